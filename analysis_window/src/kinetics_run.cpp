#include "analysis_window/kinetics_run.h"

#include "kinetics/report.h"

#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace analysis_window {

namespace {

// Often enough for a progress bar, rarely enough to cost the window nothing.
constexpr int kPollMilliseconds = 100;

}  // namespace

struct KineticsRun::Shared {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::string stage;  // latest progress report
    int done = 0;
    int total = 0;
    bool reported = false;  // a report arrived since the last poll
};

KineticsRun::KineticsRun(AnalyseFunction analyse, QObject* parent)
    : QObject(parent), analyse_(std::move(analyse)) {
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
    watcher_.setFuture(QtConcurrent::run(&pool_, [analyse = analyse_, traces, options, shared] {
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
            outcome.figure_png = kinetics::figure_png(*outcome.analysis);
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
        std::lock_guard lock(shared_->mutex);
        if (!shared_->reported) return;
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
