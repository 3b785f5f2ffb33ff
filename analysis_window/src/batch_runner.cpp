/*
 * Fits a list of files on a thread pool and hands the results back on the runner's own thread in
 * list order, whatever order the fits end in. start resets the counters and submits jobs; each
 * finished job reaches fit_done, which parks its results in waiting_, delivers from next_apply_ up
 * to the first gap, submits more and ends the batch once nothing is left. Workers get copies of
 * their inputs and share only the stop flag, so the counters need no lock. The default job reads,
 * curates and fits a file through two callbacks.
 */
#include "analysis_window/batch_runner.h"

#include "curation/trace_selection.h"
#include "engine/result_files.h"
#include "prepare/tables_beside.h"
#include "trace_io/fit_file.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

namespace analysis_window {

namespace {

// A fit without curation or a trace held.
TraceOutcome outcome_of(engine::FitResult fit) {
    TraceOutcome outcome;
    outcome.fit = std::move(fit);
    return outcome;
}

// Results allowed to wait for an earlier file, per worker, before no more fits start.
constexpr int kLookaheadPerWorker = 2;

// Makes an error an ordinary result that did not converge, so the file still fills its place in
// the order of delivery.
engine::FitResult stopped_with(const std::string& file, const std::string& error) {
    engine::FitResult failed;
    failed.file = file;
    failed.status = engine::FitStatus::NotConverged;
    failed.messages.push_back(file + ": the fit stopped with an error: " + error);
    return failed;
}

}  // namespace

// Caught here on the worker, because an exception that left the job would come out of takeResult
// in the finished handler, and fit_done would not run for that file.
engine::FitResult run_fit_safely(const BatchRunner::FitJob& job, const std::string& file,
                                 const engine::FitSettings& settings) {
    try {
        return job(file, settings);
    } catch (const std::exception& e) {
        return stopped_with(file, e.what());
    } catch (...) {
        return stopped_with(file, "unknown error");
    }
}

std::vector<TraceOutcome> run_fit_safely(const BatchRunner::FileJob& job, const std::string& file,
                                         const engine::FitSettings& settings, const std::function<bool()>& stop) {
    try {
        return job(file, settings, stop);
    } catch (const std::exception& e) {
        return {outcome_of(stopped_with(file, e.what()))};
    } catch (...) {
        return {outcome_of(stopped_with(file, "unknown error"))};
    }
}

// The first callback records a trace and its curation row, the second says which frames to fit.
// The second works on rows.back(), so it relies on being called right after the first for the same
// trace.
std::vector<TraceOutcome> fit_and_curate(const std::string& file, const trace_io::ReadOptions& read,
                                         const engine::FitSettings& settings, const std::function<bool()>& stop,
                                         bool part_kept) {
    std::vector<curation::SelectionRow> rows;  // one per trace fitted, in order
    std::vector<int> firsts;                   // the frame at point 0 of each fit
    std::vector<bool> left_out;                // not fitted, not being kept
    std::vector<std::shared_ptr<const HeldTrace>> held;
    std::vector<engine::FitResult> fits =
        trace_io::fit_trace_file(file, read, settings, stop, [&](const trace_io::Trace& trace) {
            auto h = std::make_shared<HeldTrace>();
            h->intensities = {trace.donor, trace.acceptor, trace.acceptor_direct};
            // As the command curates a trace given alone; the batch is curated together at its end.
            rows.push_back(curation::recording_rows({trace.id}, {h->intensities}, {int(trace.frames())}).front());
            h->trace.id = trace.id;
            h->trace.fret = trace.fret;
            h->frame_time = {trace.id, trace.dt, trace.dt_from_time, trace.time_note, trace.column_dt};
            h->file = file;
            held.push_back(std::move(h));
        },
        [&](const trace_io::Trace& trace) {
            trace_io::FramePart part;
            if (part_kept) {
                // The table beside the trace holds the user's choice; curation decides for the others.
                const prepare::BesideRows beside = prepare::rows_beside({trace.id}, {file}, {int(trace.frames())});
                if (beside.error.empty() && beside.rows.front()) {
                    rows.back() = *beside.rows.front();
                    rows.back().id = trace.id;
                }
                // Both ends of the part are inclusive: first 5 and last 5 fit one frame. A kept
                // row whose last is below its first leaves part as constructed.
                const curation::SelectionRow& row = rows.back();
                if (!row.kept)
                    part = {false, 0, -1,
                            "not kept for Kinetics (" + curation::why_not_kept(row) +
                                "), so the part kept is nothing; fit whole traces to see it"};
                else if (row.last >= row.first) {
                    // Blinks inside the part are fitted as the global model fits them: unobserved.
                    part = {true, row.first, row.last, {}, {}};
                    for (const curation::FrameSpan& blink : row.blinks) part.blinks.emplace_back(blink.first, blink.last);
                }
            }
            // With a part of 40 to 199 this records 40, so point 3 of the fit is frame 43 of the
            // trace.
            firsts.push_back(part.fitted && part.last >= part.first ? part.first : 0);
            left_out.push_back(!part.fitted);
            return part;
        });
    std::vector<TraceOutcome> outcomes;
    outcomes.reserve(fits.size());
    for (std::size_t k = 0; k < fits.size(); ++k) {
        std::optional<curation::SelectionRow> row;
        if (k < rows.size()) row = std::move(rows[k]);  // an unreadable file gives a result but no trace
        outcomes.push_back({std::move(fits[k]), std::move(row), k < held.size() ? held[k] : nullptr,
                            k < firsts.size() ? firsts[k] : 0, k < left_out.size() && left_out[k]});
    }
    return outcomes;
}

// An empty FitJob becomes an empty FileJob, not a wrapper around nothing, so the next constructor
// can install the default job.
BatchRunner::BatchRunner(FitJob job, int parallel_fits, QObject* parent)
    : BatchRunner(job ? FileJob([job](const std::string& file, const engine::FitSettings& settings,
                                      const std::function<bool()>&) {
                      return std::vector<TraceOutcome>{outcome_of(run_fit_safely(job, file, settings))};
                  })
                      : FileJob(),
                  parallel_fits, parent) {}

BatchRunner::BatchRunner(FileJob job, int parallel_fits, QObject* parent) : QObject(parent), job_(std::move(job)) {
    if (!job_)
        job_ = [](const std::string& file, const engine::FitSettings& settings, const std::function<bool()>& stop) {
            return fit_and_curate(file, trace_io::ReadOptions{}, settings, stop);
        };
    pool_.setMaxThreadCount(parallel_fits > 0 ? parallel_fits : std::max(1, QThread::idealThreadCount()));
}

BatchRunner::~BatchRunner() {
    // The flag goes up before the wait so that a job that polls it ends early; stop_ is null until
    // the first start.
    cancelled_ = true;
    if (stop_) *stop_ = true;
    pool_.waitForDone();
}

void BatchRunner::start(const QStringList& files, const engine::FitSettings& settings) {
    if (running_) return;
    ++generation_;
    files_.clear();
    outputs_.clear();
    outputs_in_flight_.clear();
    for (const QString& f : files) {
        files_.push_back(f.toStdString());
        // Kept so that submit_more can hold back a file whose report has the same name as one
        // being fitted.
        outputs_.push_back(engine::output_names(files_.back()).report_file);
    }
    settings_ = settings;
    waiting_.assign(files_.size(), std::nullopt);
    next_submit_ = next_apply_ = in_flight_ = 0;
    cancelled_ = false;
    // A new flag, not the old one reset: jobs hold the pointer they were submitted with, so a stop
    // once raised stays raised for them.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    emit waiting_for(0, total());
    submit_more();
    finish_if_idle();  // an empty list ends at once
}

// No new file starts after this, but files already submitted still pass through fit_done and are
// handed back.
void BatchRunner::cancel() {
    if (!running_) return;
    cancelled_ = true;
    *stop_ = true;
    // Later, so a cancel from inside a result handler cannot end the batch mid-delivery.
    QMetaObject::invokeMethod(this, &BatchRunner::finish_if_idle, Qt::QueuedConnection);
}

void BatchRunner::submit_more() {
    // With 4 workers the lookahead is 8: while file 0 is slow, files 1 to 7 may finish and wait,
    // and file 8 starts only after file 0 is handed back. This bounds the results held.
    const int workers = pool_.maxThreadCount();
    while (!cancelled_ && next_submit_ < total() && in_flight_ < workers &&
           next_submit_ - next_apply_ < workers * kLookaheadPerWorker) {
        // Submission keeps list order, so a clash of names holds back the later files too.
        if (outputs_in_flight_.count(outputs_[std::size_t(next_submit_)]) > 0) break;  // wait for the earlier one
        const int index = next_submit_++;
        ++in_flight_;
        outputs_in_flight_.insert(outputs_[std::size_t(index)]);
        auto* watcher = new QFutureWatcher<std::vector<TraceOutcome>>(this);
        const unsigned generation = generation_;
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, index, generation] {
            QFuture<std::vector<TraceOutcome>> future = watcher->future();
            std::vector<TraceOutcome> results = future.takeResult();
            watcher->deleteLater();
            if (generation == generation_) fit_done(index, std::move(results));
        });
        watcher->setFuture(QtConcurrent::run(&pool_, [job = job_, file = files_[std::size_t(index)],
                                                      settings = settings_, stop = stop_] {
            return run_fit_safely(job, file, settings, [stop] { return stop->load(); });
        }));
    }
}

void BatchRunner::fit_done(int index, std::vector<TraceOutcome> results) {
    // The worker and the report name are freed and next_apply_ moves on before submit_more runs,
    // since it tests all three.
    --in_flight_;
    outputs_in_flight_.erase(outputs_in_flight_.find(outputs_[std::size_t(index)]));
    waiting_[std::size_t(index)] = std::move(results);
    hand_back_ready();
    submit_more();
    finish_if_idle();
}

void BatchRunner::hand_back_ready() {
    while (next_apply_ < total() && waiting_[std::size_t(next_apply_)]) {
        // The index moves on and the slot is emptied before the handler runs, so a handler that
        // spins the event loop cannot have the same file delivered twice.
        const int index = next_apply_++;
        std::vector<TraceOutcome> results = std::move(*waiting_[std::size_t(index)]);
        waiting_[std::size_t(index)].reset();
        if (on_result_)
            for (const TraceOutcome& result : results) on_result_(index, result);
        // After a cancel, files beyond next_submit_ will not come, so they are not announced.
        const bool more = cancelled_ ? next_apply_ < next_submit_ : next_apply_ < total();
        if (more) emit waiting_for(next_apply_, total());
    }
}

void BatchRunner::finish_if_idle() {
    if (!running_ || in_flight_ > 0) return;
    if (!cancelled_ && next_apply_ < total()) return;
    // Cleared before the signal, so a slot can start the next batch at once and a queued call from
    // cancel finds nothing to end.
    running_ = false;
    emit finished();
}

}  // namespace analysis_window
