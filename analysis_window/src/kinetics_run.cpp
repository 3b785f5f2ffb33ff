#include "analysis_window/kinetics_run.h"

#include "kinetics/report.h"

#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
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

struct KineticsRun::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::string stage;  // latest progress report
    int done = 0;
    int total = 0;
    bool reported = false;  // a report arrived since the last poll
};

KineticsRun::KineticsRun(AnalyseFunction analyse, QSize figure_size, QObject* parent)
    : QObject(parent), analyse_(std::move(analyse)), figure_size_(figure_size) {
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
                        const kinetics::AnalysisOptions& options) {
    if (running_) return;
    running_ = true;
    outcome_ = {};
    shared_ = std::make_shared<Shared>();
    std::shared_ptr<Shared> shared = shared_;
    watcher_.setFuture(QtConcurrent::run(&pool_, [analyse = analyse_, traces, options, shared,
                                                  figure_size = figure_size_] {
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
            outcome.analysis = analyse(*traces, options, hooks);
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
            outcome.figure = image.scaled(figure_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
