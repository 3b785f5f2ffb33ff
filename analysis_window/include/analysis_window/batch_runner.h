#pragma once
// Runs the fits of one batch on worker threads, several at a time, and hands the results back on
// the thread that owns the runner (the GUI thread) strictly in the order the files were picked.
// A file of many traces is one job: its traces are fitted one after the other and handed back in
// file order, each with the file's index.
// A result that finishes early waits until every file before it has been handed back; at most a
// few results wait at once, so a batch of any length needs little memory.
//
// Two files that write the same result files (the same trace picked twice, or names that differ
// only after the cut) never run at once: the later one starts after the earlier one is done, so
// the later pick's results remain, as in a sequential run.
//
// Cancel stops handing out new files and a multi-trace file in progress stops before its next
// trace; fits already running finish (their files are written
// atomically by the engine, so nothing half-written remains) and are handed back in order before
// finished() is emitted. Destroying the runner cancels and waits for the running fits.

#include "analysis_window/held_trace.h"
#include "curation/selection_table.h"
#include "engine/fit_driver.h"
#include "trace_io/trace_file.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace analysis_window {

// One trace as a batch hands it back: its fit and, when the job curated the trace, the row that
// says whether and which of its frames a kinetic analysis uses.
struct TraceOutcome {
    engine::FitResult fit;
    std::optional<curation::SelectionRow> selection;
    std::shared_ptr<const HeldTrace> held;  // the trace as read, whole, when the job read it
    int first_frame = 0;                    // the trace's frame at point 0 of the fit
    bool left_out = false;                  // not fitted: its part kept is nothing
};

class BatchRunner : public QObject {
    Q_OBJECT
public:
    // What fits one file; engine::analyze_trace without a view unless a test injects another.
    using FitJob = std::function<engine::FitResult(const std::string& file, const engine::FitSettings&)>;
    // What fits every trace of one file, asking stop() before each; fit_and_curate by default.
    using FileJob = std::function<std::vector<TraceOutcome>(const std::string& file, const engine::FitSettings&,
                                                            const std::function<bool()>& stop)>;
    // Called on the owning thread for each result, in picked order.
    using ResultHandler = std::function<void(int index, const TraceOutcome& result)>;

    // parallel_fits <= 0 means one fit per available core.
    explicit BatchRunner(FitJob job = {}, int parallel_fits = 0, QObject* parent = nullptr);
    BatchRunner(FileJob job, int parallel_fits, QObject* parent = nullptr);
    ~BatchRunner() override;

    void set_result_handler(ResultHandler handler) { on_result_ = std::move(handler); }
    // What fits the files of the next batch (how they are read may change between batches).
    // Ignored while running.
    void set_file_job(FileJob job) {
        if (!running_ && job) job_ = std::move(job);
    }

    // Starts a batch; the settings are copied and used for every file. Ignored while running.
    void start(const QStringList& files, const engine::FitSettings& settings);
    void cancel();

    bool running() const { return running_; }
    bool cancelled() const { return cancelled_; }
    int total() const { return int(files_.size()); }
    int handed_back() const { return next_apply_; }   // results delivered so far
    int fits_in_flight() const { return in_flight_; }
    int parallel_fits() const { return pool_.maxThreadCount(); }
    QString file_at(int index) const { return QString::fromStdString(files_.at(std::size_t(index))); }

signals:
    // The batch now waits for file `index` (0-based) of `total`.
    void waiting_for(int index, int total);
    void finished();

private:
    void submit_more();
    void fit_done(int index, std::vector<TraceOutcome> results);
    void hand_back_ready();
    void finish_if_idle();

    FileJob job_;
    ResultHandler on_result_;
    QThreadPool pool_;
    std::vector<std::string> files_;
    engine::FitSettings settings_;
    std::vector<std::optional<std::vector<TraceOutcome>>> waiting_;  // finished, not yet handed back
    std::shared_ptr<std::atomic<bool>> stop_;                 // the current batch's cancel, seen by its jobs
    std::vector<std::string> outputs_;                       // report file of each file
    std::multiset<std::string> outputs_in_flight_;
    int next_submit_ = 0;
    int next_apply_ = 0;
    int in_flight_ = 0;
    bool running_ = false;
    bool cancelled_ = false;
    unsigned generation_ = 0;  // ignores completions of an earlier batch
};

// Runs job and turns an escaping exception into a failed result naming the file.
engine::FitResult run_fit_safely(const BatchRunner::FitJob& job, const std::string& file,
                                 const engine::FitSettings& settings);
std::vector<TraceOutcome> run_fit_safely(const BatchRunner::FileJob& job, const std::string& file,
                                         const engine::FitSettings& settings, const std::function<bool()>& stop);

// Fits every trace of the file (trace_io::fit_trace_file) and curates each from the intensities the
// reader gave; a trace of FRET values only is kept whole, with a reason that says so.
// part_kept: each trace is fitted from the first to the last frame of its row (the selection.tsv beside
// it, else curation), and a trace not kept is not fitted, as `sorvan fit --select beside`.
std::vector<TraceOutcome> fit_and_curate(const std::string& file, const trace_io::ReadOptions& read,
                                         const engine::FitSettings& settings, const std::function<bool()>& stop,
                                         bool part_kept = false);

}  // namespace analysis_window
