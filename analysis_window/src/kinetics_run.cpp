#include "analysis_window/kinetics_run.h"

#include "kinetics/bootstrap.h"
#include "kinetics/report.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace analysis_window {

namespace {

// Often enough for a progress bar, rarely enough to cost the window nothing.
constexpr int kPollMilliseconds = 100;

// The analysis keeps every core busy for minutes. Run it, and the threads it starts (they inherit
// the value), at a lower priority than the window's thread, so that the window gets its turn at
// once even on a machine that is busy with other work too.
void lower_priority_of_this_thread() {
#ifdef __linux__
    constexpr int kBackgroundNice = 10;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, kBackgroundNice);  // per thread on Linux; failure only costs smoothness
#endif
}

}  // namespace

kinetics::BootstrapResult bootstrap_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                       int resamples, const kinetics::AnalysisHooks& hooks) {
    std::vector<kinetics::WeightedTrace> batch;
    for (const kinetics::Trace& t : fitted) batch.push_back({t.fret.data(), int(t.fret.size()), 1.0});
    const kinetics::AnalysisOptions& o = analysis.options;
    return kinetics::bootstrap_intervals(batch, analysis.fit.model, o.fit, resamples, o.seed, o.jobs, hooks);
}

namespace {

// The traces an analysis fitted, in its order. It leaves a trace out (and names it in `skipped`)
// only when it has fewer than 2 frames or a value that is not finite; the rest it fits in order.
std::vector<kinetics::Trace> fitted_traces(const std::vector<kinetics::Trace>& traces, const kinetics::Analysis& a) {
    std::vector<kinetics::Trace> fitted;
    for (const kinetics::Trace& t : traces) {
        const bool usable =
            t.fret.size() >= 2 && std::all_of(t.fret.begin(), t.fret.end(), [](double v) { return std::isfinite(v); });
        if (usable && fitted.size() < a.trace_ids.size() && a.trace_ids[fitted.size()] == t.id) fitted.push_back(t);
    }
    if (fitted.size() != a.trace_ids.size()) throw std::runtime_error("the fitted traces could not be matched again");
    return fitted;
}

}  // namespace

struct KineticsRun::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::string stage;  // latest progress report
    int done = 0;
    int total = 0;
    bool reported = false;  // a report arrived since the last poll
};

KineticsRun::KineticsRun(AnalyseFunction analyse, QSize figure_size, QObject* parent, BootstrapFunction bootstrap)
    : QObject(parent), analyse_(std::move(analyse)), bootstrap_(std::move(bootstrap)), figure_size_(figure_size) {
    if (!bootstrap_) bootstrap_ = bootstrap_of;
    if (!analyse_)
        analyse_ = [](const std::vector<kinetics::Trace>& traces, const kinetics::AnalysisOptions& options,
                      const kinetics::AnalysisHooks& hooks) { return kinetics::analyse(traces, options, hooks); };
    pool_.setMaxThreadCount(1);  // the analysis starts its own workers
    poll_timer_.setInterval(kPollMilliseconds);
    connect(&poll_timer_, &QTimer::timeout, this, &KineticsRun::poll);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &KineticsRun::done);
}

KineticsRun::~KineticsRun() {
    if (shared_) shared_->cancel = true;
    pool_.waitForDone();
}

void KineticsRun::start(std::shared_ptr<const std::vector<kinetics::Trace>> traces,
                        const kinetics::AnalysisOptions& options, double figure_scale) {
    if (running_) return;
    running_ = true;
    outcome_ = {};
    shared_ = std::make_shared<Shared>();
    std::shared_ptr<Shared> shared = shared_;
    const QSize figure_pixels = (QSizeF(figure_size_) * std::max(1.0, figure_scale)).toSize();
    watcher_.setFuture(QtConcurrent::run(&pool_, [analyse = analyse_, bootstrap = bootstrap_, traces, options, shared,
                                                  figure_pixels, figure_scale] {
        lower_priority_of_this_thread();
        KineticsOutcome outcome;
        kinetics::AnalysisHooks hooks;
        hooks.cancel = &shared->cancel;
        hooks.progress = [shared](const std::string& stage, int done, int total) {
            std::lock_guard lock(shared->mutex);
            shared->stage = stage;
            shared->done = done;
            shared->total = total;
            shared->reported = true;
        };
        try {
            kinetics::AnalysisOptions model_only = options;
            model_only.bootstrap = 0;
            outcome.analysis = analyse(*traces, model_only, hooks);
            outcome.analysis->options.bootstrap = options.bootstrap;
            outcome.analysis->bootstrap.requested = options.bootstrap;
            if (options.bootstrap > 0) {
                try {
                    outcome.analysis->bootstrap =
                        bootstrap(fitted_traces(*traces, *outcome.analysis), *outcome.analysis, options.bootstrap, hooks);
                } catch (const kinetics::Cancelled&) {
                    outcome.intervals_cancelled = true;  // the model stays; its intervals are missing
                }
            }
        } catch (const kinetics::Cancelled&) {
            outcome.cancelled = true;
            return outcome;
        } catch (const std::exception& e) {
            outcome.error = QString::fromStdString(e.what());
            return outcome;
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
            return outcome;
        }
        try {
            const std::string png = kinetics::figure_png(*outcome.analysis);
            QImage image;
            if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"))
                throw std::runtime_error("the PNG could not be read back");
            outcome.figure = image.scaled(figure_pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            outcome.figure.setDevicePixelRatio(std::max(1.0, figure_scale));
        } catch (const std::exception& e) {
            outcome.figure_error = QString::fromStdString(e.what());
        }
        return outcome;
    }));
    poll_timer_.start();
}

void KineticsRun::cancel() {
    if (running_ && shared_) shared_->cancel = true;
}

void KineticsRun::poll() {
    if (!shared_) return;
    QString stage;
    int done = 0, total = 0;
    {
        // The reporting threads run at a lower priority: waiting for one that was preempted while
        // holding the lock could stall the window, so a busy lock just skips this poll.
        std::unique_lock lock(shared_->mutex, std::try_to_lock);
        if (!lock.owns_lock() || !shared_->reported) return;
        shared_->reported = false;
        stage = QString::fromStdString(shared_->stage);
        done = shared_->done;
        total = shared_->total;
    }
    emit progress(stage, done, total);
}

void KineticsRun::done() {
    poll_timer_.stop();
    outcome_ = watcher_.future().takeResult();
    running_ = false;
    emit finished();
}

}  // namespace analysis_window
