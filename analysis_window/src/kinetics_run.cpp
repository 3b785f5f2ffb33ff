#include "analysis_window/kinetics_run.h"

#include "kinetics/bootstrap.h"
#include "kinetics/photon_table.h"
#include "kinetics/profile_bounds.h"
#include "kinetics/report.h"
#include "kinetics/sandwich.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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

// The batch analyse() fits from these traces (each already one it fits), weight 1 per molecule,
// read as its likelihood read them: photon counts through one table of counts, else FRET values.
struct FittedBatch {
    std::unique_ptr<kinetics::PhotonCounts> photons = std::make_unique<kinetics::PhotonCounts>();
    std::vector<kinetics::WeightedTrace> traces;
};

FittedBatch batch_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis) {
    FittedBatch batch;
    const bool counted = analysis.options.fit.emission == kinetics::Emission::Counts;
    for (const kinetics::Trace& t : fitted) {
        kinetics::WeightedTrace weighted{t.fret.data(), int(t.fret.size()), 1.0,
                                         t.unobserved.empty() ? nullptr : t.unobserved.data()};
        if (counted) {
            if (const std::string problem = batch.photons->add(t); !problem.empty())
                throw std::runtime_error(t.id + ": " + problem);
            weighted.values = batch.photons->shares.back().data();
            weighted.unobserved = batch.photons->masks.back().data();
            weighted.photon_index = batch.photons->index.back().data();
            weighted.photon_table = &batch.photons->table;
        }
        batch.traces.push_back(weighted);
    }
    return batch;
}

// The options analyse() gives the intervals: those of the model it chose (a search writes the
// chosen level map and forbidden pairs into them), over every job.
kinetics::FitOptions chosen_fit_options(const kinetics::Analysis& analysis) {
    kinetics::FitOptions options = analysis.options.fit;
    options.jobs = analysis.options.jobs;
    return options;
}

}  // namespace

kinetics::BootstrapResult bootstrap_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                       int resamples, const kinetics::AnalysisHooks& hooks) {
    const kinetics::AnalysisOptions& o = analysis.options;
    const FittedBatch fitted_batch = batch_of(fitted, analysis);
    const auto& batch = fitted_batch.traces;
    kinetics::BootstrapResult result = kinetics::bootstrap_intervals(batch, analysis.fit.model,
                                                                     chosen_fit_options(analysis), resamples, o.seed,
                                                                     o.jobs, hooks);
    if (result.completed > 0)
        kinetics::bound_rare_rates(batch, analysis.fit, chosen_fit_options(analysis), result.rate_low, result.rate_high,
                                   hooks.cancel);
    return result;
}

kinetics::SandwichResult sandwich_of(const std::vector<kinetics::Trace>& fitted, const kinetics::Analysis& analysis,
                                     const kinetics::AnalysisHooks& hooks) {
    const FittedBatch fitted_batch = batch_of(fitted, analysis);
    const auto& batch = fitted_batch.traces;
    kinetics::SandwichResult result = kinetics::sandwich_intervals(batch, analysis.fit, chosen_fit_options(analysis), hooks);
    if (result.computed)
        kinetics::bound_rare_rates(batch, analysis.fit, chosen_fit_options(analysis), result.rate_low, result.rate_high,
                                   hooks.cancel);
    return result;
}

namespace {

// Does analyse() fit this trace? It leaves one out (and names it in `skipped`) when it has fewer
// than 2 frames, unobserved-frame flags of another length, an observed value that is not finite,
// or no observed frame.
bool fitted_by_analyse(const kinetics::Trace& t) {
    const std::size_t length = t.fret.size();
    if (length < 2 || (!t.unobserved.empty() && t.unobserved.size() != length)) return false;
    bool seen = false;
    for (std::size_t k = 0; k < length; ++k) {
        if (!t.unobserved.empty() && t.unobserved[k]) continue;
        if (!std::isfinite(t.fret[k])) return false;
        seen = true;
    }
    return seen;
}

// The traces an analysis fitted, in its order.
std::vector<kinetics::Trace> fitted_traces(const std::vector<kinetics::Trace>& traces, const kinetics::Analysis& a) {
    std::vector<kinetics::Trace> fitted;
    for (const kinetics::Trace& t : traces)
        if (fitted.size() < a.trace_ids.size() && a.trace_ids[fitted.size()] == t.id && fitted_by_analyse(t))
            fitted.push_back(t);
    if (fitted.size() != a.trace_ids.size()) throw std::runtime_error("the fitted traces could not be matched again");
    return fitted;
}

// The report figure of the analysis, scaled into `pixels` for a screen of `scale` device pixels per
// logical pixel; on failure `error` says why.
QImage figure_of(const kinetics::Analysis& analysis, QSize pixels, double scale, QString& error) {
    try {
        const std::string png = kinetics::figure_png(analysis);
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG"))
            throw std::runtime_error("the PNG could not be read back");
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(std::max(1.0, scale));
        return image;
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    return {};
}

}  // namespace

struct KineticsRun::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::string stage;  // latest progress report
    int done = 0;
    int total = 0;
    bool reported = false;  // a report arrived since the last poll
    std::optional<KineticsOutcome> fitted;  // the model without intervals, not yet handed over
};

KineticsRun::KineticsRun(AnalyseFunction analyse, QSize figure_size, QObject* parent, BootstrapFunction bootstrap,
                         SandwichFunction sandwich)
    : QObject(parent),
      analyse_(std::move(analyse)),
      bootstrap_(std::move(bootstrap)),
      sandwich_(std::move(sandwich)),
      figure_size_(figure_size) {
    if (!bootstrap_) bootstrap_ = bootstrap_of;
    if (!sandwich_) sandwich_ = sandwich_of;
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
    watcher_.setFuture(QtConcurrent::run(&pool_, [analyse = analyse_, bootstrap = bootstrap_, sandwich = sandwich_,
                                                  traces, options, shared, figure_pixels, figure_scale] {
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
        kinetics::IntervalMethod method = kinetics::IntervalMethod::None;
        try {
            // The model alone first (a bootstrap of no resamples asks for no intervals), so that it
            // can be shown while its intervals are computed.
            kinetics::AnalysisOptions model_only = options;
            model_only.bootstrap = 0;
            model_only.intervals = kinetics::IntervalChoice::Bootstrap;
            outcome.analysis = analyse(*traces, model_only, hooks);
            kinetics::Analysis& a = *outcome.analysis;
            // The options asked for, with the level map and forbidden pairs the analysis chose.
            a.options.bootstrap = options.bootstrap;
            a.options.intervals = options.intervals;
            a.interval_method = kinetics::IntervalMethod::None;
            method = kinetics::interval_method(options, a.frames);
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
        // The figure shows no intervals: drawn once, for the model on its own and the whole outcome.
        outcome.figure = figure_of(*outcome.analysis, figure_pixels, figure_scale, outcome.figure_error);
        if (method == kinetics::IntervalMethod::None) return outcome;
        {
            KineticsOutcome fitted = outcome;
            fitted.intervals_pending = method;
            std::lock_guard lock(shared->mutex);
            shared->fitted = std::move(fitted);
            shared->reported = false;  // the fit's last step is no news once the model is handed over
        }
        kinetics::Analysis& a = *outcome.analysis;
        try {
            const std::vector<kinetics::Trace> fitted = fitted_traces(*traces, a);
            if (method == kinetics::IntervalMethod::Bootstrap)
                a.bootstrap = bootstrap(fitted, a, options.bootstrap, hooks);
            else
                a.sandwich = sandwich(fitted, a, hooks);
            a.interval_method = method;
        } catch (const kinetics::Cancelled&) {
            outcome.intervals_cancelled = true;  // the model stays; its intervals are missing
        } catch (const std::exception& e) {
            outcome.intervals_error = QString::fromStdString(e.what());
        } catch (...) {
            outcome.intervals_error = QStringLiteral("unknown error");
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
    std::optional<KineticsOutcome> fitted;
    bool reported = false;
    {
        // The reporting threads run at a lower priority: waiting for one that was preempted while
        // holding the lock could stall the window, so a busy lock just skips this poll.
        std::unique_lock lock(shared_->mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        fitted.swap(shared_->fitted);
        reported = shared_->reported;
        shared_->reported = false;
        stage = QString::fromStdString(shared_->stage);
        done = shared_->done;
        total = shared_->total;
    }
    if (fitted) {
        outcome_ = std::move(*fitted);
        emit model_fitted();
    }
    if (reported) emit progress(stage, done, total);
}

void KineticsRun::done() {
    poll_timer_.stop();  // a model not yet handed over is in the whole outcome
    outcome_ = watcher_.future().takeResult();
    running_ = false;
    emit finished();
}

}  // namespace analysis_window
