// `sorvan fit`: fits an N-state model to every trace of every file given and writes its path, dwell
// and report files beside the file. Traces are fitted in parallel; everything printed comes out in
// the order of the input, and the files do not depend on the number of jobs.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "engine/fit_driver.h"
#include "engine/result_files.h"
#include "trace_io/fit_file.h"
#include "trace_io/fit_input.h"
#include "trace_io/result_siblings.h"
#include "trace_options.h"
#include "trace_list.h"
#include "prepare/selection_rows.h"
#include "prepare/tables_beside.h"

namespace cli {
namespace {

// CLI11 fills this while the command line is parsed, and run_fit then receives a copy whose file
// list it extends and replaces. The initial values are also the defaults that --help shows,
// because options with capture_default_str read them from here.
struct FitArguments {
    int states = 2;
    std::string method = "traditional";
    std::string guesses;  // comma-separated starting means
    int jobs = 0;  // 0: one per core
    bool trace_objective = false;
    bool quiet = false;
    bool include_results = false;
    TraceFileOptions traces;
    std::vector<std::string> lists;
    std::vector<std::string> files;
    std::string select;  // a selection table: fit the part used of the traces it keeps
};

// "0.2,0.5,0.8" -> {0.2, 0.5, 0.8}; every value must be a whole finite number.
std::optional<std::string> parse_guesses(const std::string& text, std::vector<double>& values) {
    // Items are cut at commas and converted one by one. An empty item in the middle, as in
    // "0.2,,0.8", makes stod throw and is refused like a word would be.
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        std::size_t used = 0;
        double value = 0.0;
        try {
            value = std::stod(item, &used);
        } catch (const std::exception&) {
            // stod throws both when nothing converts and when the value is out of range; a used of
            // 0 leads either case to the one refusal below.
            used = 0;
        }
        // used is the number of characters stod consumed, and only blanks may follow them: "0.5 "
        // passes, while "0.5x" stops after 3 characters and is refused. The finiteness test is
        // needed because stod accepts "nan" and "inf".
        if (used == 0 || item.find_first_not_of(" \t", used) != std::string::npos || !std::isfinite(value))
            return "\"" + item + "\" is not a number";
        values.push_back(value);
    }
    // getline yields no item after a final comma, so "0.2,0.5," would otherwise pass as two good
    // values.
    if (!text.empty() && text.back() == ',') return "empty value at the end";
    return std::nullopt;
}

std::string summary_line(const engine::FitResult& r) {
    const bool baum_welch = r.method == engine::FitMethod::BaumWelch;
    std::ostringstream line;
    line << r.file << ": " << r.num_points << " points, " << r.num_states << " states, ";
    if (baum_welch) line << engine::method_name(r.method) << ", max log-likelihood ";
    else line << "max log probability ";
    line << r.max_probability() << ", means";
    for (double mean : r.frets) line << ' ' << mean;
    // The width is read from the element after the first num_states values of fitted, so from
    // fitted[2] for 2 states. A shorter vector prints 0 instead of being read past its end.
    line << ", width " << (r.fitted.size() > static_cast<std::size_t>(r.num_states) ? r.fitted[r.num_states] : 0.0)
         << ", ";
    if (baum_welch) line << r.iterations << " iterations, ";
    else line << r.evaluations << " evaluations, ";
    // Fixed notation starts only here, so the probability, means and width before it keep the
    // stream's default of six significant digits.
    line << std::fixed << std::setprecision(2) << r.seconds << " s";
    return line.str();
}

// What a worker hands to the printing thread for one trace.
struct Slot {
    engine::FitResult result;
    std::string objective_trace;  // the objective values of this fit, when asked for
    // The printing thread waits for this flag on the next slot in input order, so a slot finished
    // early stays stored until the ones before it are printed.
    bool done = false;
};

// One trace to fit. A file of one trace is read again by the worker that fits it, so a batch of
// many files holds no more than the traces being fitted; the traces of a multi-trace file are kept
// from the first reading so that they can be fitted side by side.
struct Task {
    std::string file;                              // the file as given
    std::string read_error;                        // the file could not be read: nothing to fit
    std::shared_ptr<const trace_io::Trace> trace;  // a trace of a multi-trace file; null: read the file
    engine::ResultFileNames outputs;
    int frames = 0;                                // of the trace, as first read
    int first = 0, last = -1;                      // --select: the frames fitted; last < first: all
    std::vector<std::pair<int, int>> blinks{};     // --select: frames fitted as unobserved

    // A lone trace is not kept in the task, so its file name serves as its id, in the messages and
    // when rows of a selection table are looked up.
    const std::string& id() const { return trace ? trace->id : file; }
};

std::vector<Task> tasks_of(const std::vector<std::string>& files, const trace_io::ReadOptions& options) {
    std::vector<Task> tasks;
    for (const std::string& file : files) {
        trace_io::TraceFile read = trace_io::read_trace_file(file, options);
        if (!read.ok()) {
            // An unreadable file becomes a task as well, so that its error is printed at its place
            // in the input order and counts as a failure of the batch.
            tasks.push_back({file, read.error, nullptr, engine::output_names(file)});
            continue;
        }
        const std::size_t count = read.traces.size();
        for (std::size_t k = 0; k < count; ++k) {
            // Taken before the trace is moved out on the next line, since a moved-from trace need
            // not keep its frames.
            const int frames = static_cast<int>(read.traces[k].frames());
            // A null pointer tells fit_task to read the file again. A file of 3 traces instead
            // gives three tasks, each owning its trace, numbered k = 0, 1, 2 for the output names.
            auto trace = count == 1 ? nullptr : std::make_shared<const trace_io::Trace>(std::move(read.traces[k]));
            tasks.push_back({file, std::string(), std::move(trace), trace_io::trace_output_names(file, k, count), frames});
        }
    }
    return tasks;
}

// Traces that write the same result files (the same trace named twice; different files that would
// are refused before) are fitted one after the other, in input order, as with one job.
std::vector<std::vector<std::size_t>> chains_by_output(const std::vector<Task>& tasks) {
    // If tasks 0, 1 and 2 write reports a, b and a, the chains are {0, 2} and {1}. A worker takes
    // a chain whole, so no two threads write the same report at once.
    std::vector<std::vector<std::size_t>> chains;
    std::map<std::string, std::size_t> chain_of_output;
    for (std::size_t k = 0; k < tasks.size(); ++k) {
        const std::string& report = tasks[k].outputs.report_file;
        // Made absolute and normalized so that "x/../a.dat" and "a.dat" give one key. This works
        // on the text of the path, so the report need not exist yet.
        const std::string key = std::filesystem::absolute(report).lexically_normal().string();
        // chains.size() is the index a new chain is about to get. emplace leaves an existing entry
        // alone, so a repeated key returns the index of the chain already made for it.
        const auto [it, added] = chain_of_output.emplace(key, chains.size());
        if (added) chains.emplace_back();
        chains[it->second].push_back(k);
    }
    return chains;
}

// Worker threads take chains from next_, fit their tasks and store each result in the slot with
// the task's index; the thread inside run prints the slots in that order. mutex_ guards slots_ and
// finished_, while the tasks, settings and chains are only read once the threads run. tasks_ is a
// reference, so the caller's vector must outlive the batch and stay unchanged.
class Batch {
public:
    Batch(const std::vector<Task>& tasks, const trace_io::ReadOptions& options, const engine::FitSettings& settings)
        : tasks_(tasks), options_(options), settings_(settings), slots_(tasks.size()),
          chains_(chains_by_output(tasks)) {}

    // Fits every file on `jobs` threads and prints as results arrive, in input order.
    // Returns true when every file was fitted and written.
    bool run(int jobs, bool quiet) {
        // Progress redraws one line on stderr with control codes, which would only litter a file
        // or pipe.
        const bool progress = !quiet && ::isatty(STDERR_FILENO) != 0;
        std::vector<std::thread> workers;
        for (int k = 0; k < jobs; ++k) workers.emplace_back([this] { work(); });
        bool all_ok = true;
        std::size_t printed = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        while (printed < slots_.size()) {
            // The condition is tested before sleeping, so a worker that finished before this point
            // is not missed. A changed count wakes the thread too, because a later trace may
            // finish while the next one to print is still being fitted.
            changed_.wait(lock, [&] { return slots_[printed].done || finished_ != shown_finished_; });
            if (finished_ != shown_finished_) {
                shown_finished_ = finished_;
                if (progress)
                    std::cerr << "\r\033[Kfitted " << finished_ << " of " << slots_.size() << " traces" << std::flush;
            }
            // Prints the unbroken run of finished slots: with 0, 1 and 3 done it prints 0 and 1
            // and stops, and 3 waits for 2.
            while (printed < slots_.size() && slots_[printed].done) {
                // Moved out so that printing needs no lock and the memory of the result is freed
                // once it is printed.
                Slot slot = std::move(slots_[printed]);
                ++printed;
                // Released while printing, so that a slow terminal or pipe does not hold up
                // workers that want to store results.
                lock.unlock();
                if (progress) std::cerr << "\r\033[K" << std::flush;
                // print stands on the right of &=, which does not short-circuit, so later results
                // are still printed after a failure.
                all_ok &= print(slot, quiet);
                // Redraws the line cleared above. It uses shown_finished_ because finished_ may
                // not be read while the mutex is released.
                if (progress && printed < slots_.size())
                    std::cerr << "fitted " << shown_finished_ << " of " << slots_.size() << " traces" << std::flush;
                lock.lock();
            }
        }
        lock.unlock();
        // By now each slot has been stored, so the workers have no fit left. They must still be
        // joined, because destroying a joinable std::thread ends the program.
        for (std::thread& w : workers) w.join();
        return all_ok;
    }

private:
    void work() {
        for (;;) {
            // The atomic increment gives each caller a different index, so no chain is taken
            // twice. Each worker ends when its own index lies past the last chain.
            const std::size_t c = next_.fetch_add(1);
            if (c >= chains_.size()) return;
            for (const std::size_t k : chains_[c]) fit(k);
        }
    }

    // The settings are copied for each trace because objective_stream points to a stream local to
    // this call; one shared stream would mix the objective values of fits running side by side.
    void fit(std::size_t k) {
        Slot slot;
        std::ostringstream trace;
        engine::FitSettings settings = settings_;
        settings.objective_stream = &trace;
        const Task& task = tasks_[k];
        try {
            slot.result = fit_task(task, settings);
        } catch (const std::exception& error) {
            // An exception that left the thread function would end the whole program, so it is
            // turned into a result with a message and the other traces go on.
            slot.result.file = task.file;
            slot.result.status = engine::FitStatus::NotConverged;
            slot.result.messages = {task.file + ": could not be fitted: " + error.what()};
        }
        slot.objective_trace = trace.str();
        // Set after a failed fit too: the printing thread takes the slots in turn and would wait
        // for good on one never marked.
        slot.done = true;
        {
            // Held for the move and the count only, not for the fit, so that the workers run in
            // parallel and the printing thread sees both changes together.
            std::lock_guard<std::mutex> guard(mutex_);
            slots_[k] = std::move(slot);
            ++finished_;
        }
        // Only the thread in run waits on this, so waking one is enough. The lock is already
        // released, so that thread does not wake just to block on it.
        changed_.notify_one();
    }

    // The points fitted: every point, or the part a selection table keeps, its blinks unobserved.
    static std::vector<engine::TracePoint> points_of(const Task& task, const trace_io::Trace& trace) {
        return trace_io::part_points(trace, task.first, task.last, task.blinks);
    }

    // Fits the trace the task holds, or reads its file again when it holds none. Both ways end in
    // the same analyze_trace call with the task's output names and frame range.
    engine::FitResult fit_task(const Task& task, const engine::FitSettings& settings) const {
        if (task.trace)
            return engine::analyze_trace(task.trace->id, points_of(task, *task.trace), false, task.outputs, settings);
        trace_io::TraceFile read;
        read.path = task.file;
        // An error from the first reading is carried over, which skips the second reading and
        // leaves through the same unreadable result as a new failure.
        read.error = task.read_error;
        if (read.ok()) read = trace_io::read_trace_file(task.file, options_);
        // The output names and frame range were settled for a file of one trace, so any other
        // count now means they no longer belong to what was read.
        if (read.ok() && read.traces.size() != 1) read.error = task.file + ": changed while the batch ran";
        if (!read.ok()) return trace_io::unreadable(read);
        const trace_io::Trace& trace = read.traces.front();
        return engine::analyze_trace(trace.id, points_of(task, trace), false, task.outputs, settings);
    }

    // Runs on the printing thread alone. Objective values and the summary go to stdout and
    // messages to stderr, labelled as warnings when the fit succeeded and as errors when it did
    // not.
    static bool print(const Slot& slot, bool quiet) {
        const engine::FitResult& r = slot.result;
        std::cout << slot.objective_trace;
        const char* kind = r.ok() ? "warning: " : "error: ";
        for (const std::string& message : r.messages) std::cerr << "sorvan fit: " << kind << message << "\n";
        if (r.ok() && !quiet) std::cout << summary_line(r) << "\n";
        std::cout.flush();
        return r.ok();
    }

    const std::vector<Task>& tasks_;
    const trace_io::ReadOptions options_;
    const engine::FitSettings settings_;
    std::vector<Slot> slots_;
    const std::vector<std::vector<std::size_t>> chains_;  // task indices, grouped by result files
    std::atomic<std::size_t> next_{0};                    // next chain to take
    std::mutex mutex_;
    std::condition_variable changed_;
    // Fits stored so far, in whatever order they end; read and written under mutex_.
    std::size_t finished_ = 0;
    // The count last taken over for display. Only the printing thread uses it, so it needs no
    // lock.
    std::size_t shown_finished_ = 0;
};

// Returns 2 for a usage error, 1 when a trace failed, clashed or none was kept, and 0 otherwise.
// The steps narrow args.files in order: lists are added, result files set aside, clashing names
// dropped, and only then are the files read into tasks.
int run_fit(FitArguments args) {
    for (const std::string& list : args.lists) {
        if (auto error = read_list(list, args.files)) {
            std::cerr << "sorvan fit: " << *error << "\n";
            return 2;
        }
    }
    if (args.files.empty()) {
        std::cerr << "sorvan fit: no trace files given (name them, or use --list FILE)\n";
        return 2;
    }
    curation::SelectionRead table;
    // The word is tested before it is tried as a file name, so a table that is itself called
    // beside has to be given as ./beside.
    const bool beside = args.select == "beside";
    if (!args.select.empty() && !beside) {
        table = curation::read_selection(args.select);
        if (!table.ok()) {
            std::cerr << "sorvan fit: --select: " << table.error << "\n";
            return 2;
        }
    }
    engine::FitSettings settings;
    settings.num_states = args.states;
    // The option's check admits two words only, so anything other than baum-welch here is
    // traditional.
    settings.method = args.method == "baum-welch" ? engine::FitMethod::BaumWelch : engine::FitMethod::Traditional;
    if (!args.guesses.empty()) {
        std::vector<double> guesses;
        if (auto error = parse_guesses(args.guesses, guesses)) {
            std::cerr << "sorvan fit: --guesses: " << *error << "\n";
            return 2;
        }
        // Must come before the copy into fret_guesses, which does no bounds check: equality with
        // --states, itself limited by kMaxStates, bounds the number copied.
        if (static_cast<int>(guesses.size()) != args.states) {
            std::cerr << "sorvan fit: --guesses has " << guesses.size() << " values but --states is " << args.states
                      << "\n";
            return 2;
        }
        settings.use_guesses = true;
        std::copy(guesses.begin(), guesses.end(), settings.fret_guesses.begin());
    }
    settings.trace_objective = args.trace_objective;
    if (!args.include_results) {
        // Done before the clash test, so that result files caught by a wildcard such as *.dat are
        // not compared with the traces.
        const trace_io::PickedFiles picked = trace_io::set_aside_results(args.files);
        if (!picked.results.empty()) std::cerr << "sorvan fit: " << trace_io::skipped_results_message(picked) << "\n";
        if (picked.traces.empty()) {
            std::cerr << "sorvan fit: no trace files left to fit\n";
            return 2;
        }
        args.files = picked.traces;
    }
    // Two inputs that would write the same result files: the later one is not fitted.
    bool clashed = false;
    // The entries line up with args.files. An empty one lets the file through, any other names the
    // input it clashes with.
    const std::vector<std::string> clashes = trace_io::result_name_clashes(args.files);
    std::vector<std::string> unclashed;
    for (std::size_t k = 0; k < args.files.size(); ++k) {
        if (clashes[k].empty()) {
            unclashed.push_back(args.files[k]);
            continue;
        }
        std::cerr << "sorvan fit: error: " << trace_io::result_name_clash_message(args.files[k], clashes[k])
                  << "; not fitted\n";
        // The remaining files are still fitted; the flag only turns the final exit status into 1.
        clashed = true;
    }
    args.files = std::move(unclashed);
    const trace_io::ReadOptions options = read_options(args.traces);
    std::vector<Task> tasks = tasks_of(args.files, options);
    if (!args.select.empty()) {
        // Only the traces the table keeps, each on its part used; the state goes on through blinks,
        // whose values are fitted to no level, as the global model fits them.
        std::vector<std::string> ids, files;
        // ids, files and frames run in parallel, with one entry for each readable task in task
        // order.
        std::vector<int> frames;
        for (const Task& task : tasks)
            if (task.read_error.empty()) ids.push_back(task.id()), files.push_back(task.file), frames.push_back(task.frames);
        std::vector<curation::SelectionRow> rows;
        if (beside) {
            // The table beside each trace; a trace no table names is fitted whole, as without --select.
            prepare::BesideRows found = prepare::rows_beside(ids, files, frames);
            if (!found.error.empty()) {
                std::cerr << "sorvan fit: --select beside: " << found.error << "; nothing fitted\n";
                return 2;
            }
            int whole = 0;
            for (std::size_t k = 0; k < ids.size(); ++k) {
                if (found.rows[k]) {
                    rows.push_back(std::move(*found.rows[k]));
                    continue;
                }
                curation::SelectionRow row;
                row.id = ids[k];
                // last is inclusive, so a trace of 100 frames ends at 99. The fields not set here
                // keep their defaults.
                row.last = frames[k] - 1;
                rows.push_back(std::move(row));
                ++whole;
            }
            std::string tables;
            for (const std::string& t : found.tables) tables += (tables.empty() ? "" : ", ") + t;
            std::cerr << "sorvan fit: --select beside: "
                      << (tables.empty() ? std::string("no selection.tsv beside the traces names them")
                                         : "using " + tables)
                      << (whole ? "; " + std::to_string(whole) + " trace(s) it does not name fitted whole" : "") << "\n";
        } else if (auto problem = prepare::table_rows(table, args.select, ids, frames, rows)) {
            std::cerr << "sorvan fit: --select: " << *problem << "; nothing fitted\n";
            return 2;
        }
        std::vector<Task> kept;
        // Unreadable files have no row, so this index advances only for readable tasks. With a, an
        // unreadable b, and c, the rows are those of a and c, and c takes rows[1] although it is
        // the third task.
        std::size_t row = 0;
        for (Task& task : tasks) {
            if (!task.read_error.empty()) {
                // Kept so that the batch still reports the read error and counts it as a failure.
                kept.push_back(std::move(task));
                continue;
            }
            const curation::SelectionRow& r = rows[row++];
            if (!r.kept) {
                // A trace left out by the table is not a failure and does not change the exit
                // status as long as a task remains.
                std::cerr << "sorvan fit: " << task.id() << ": skipped: " << curation::why_not_kept(r) << "\n";
                continue;
            }
            task.first = r.first;
            task.last = r.last;
            for (const curation::FrameSpan& blink : r.blinks) task.blinks.emplace_back(blink.first, blink.last);
            kept.push_back(std::move(task));
        }
        tasks = std::move(kept);
        // Counts the blink frames inside the part fitted, both ends included. A blink 5-12 in a
        // part 8-20 adds 12 - 8 + 1 = 5; one outside the part gives zero or less, which max turns
        // into 0.
        long blink_frames = 0;
        for (const Task& task : tasks)
            for (const auto& [first, last] : task.blinks)
                blink_frames += std::max(0, std::min(last, task.last) - std::max(first, task.first) + 1);
        if (blink_frames > 0)
            std::cerr << "sorvan fit: " << args.select << ": " << blink_frames
                      << " frame(s) of blinks in the parts fitted are unobserved: the path goes on through them, "
                         "their values fitted to no level\n";
        // Unreadable files were kept above, so the list is empty only when none of those is left
        // to report either.
        if (tasks.empty()) {
            std::cerr << "sorvan fit: " << args.select << " keeps none of the traces given; nothing fitted\n";
            return 1;
        }
    }
    // hardware_concurrency may return 0 when the number of cores is unknown; max turns that into
    // one thread.
    int jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // More threads than tasks would find nothing to do: 16 cores and 3 traces give 3 jobs.
    jobs = std::max(1, std::min<int>(jobs, static_cast<int>(tasks.size())));
    Batch batch(tasks, options, settings);
    // run comes first in the condition, so a clash never keeps the other traces from being fitted.
    return batch.run(jobs, args.quiet) && !clashed ? 0 : 1;
}

}  // namespace

// CLI11 keeps references to the argument fields and parses after this function has returned, so
// they live in a shared_ptr that the callback holds too. exit_code is captured by reference and
// must outlive the parsing.
void add_fit_command(CLI::App& app, int& exit_code) {
    auto args = std::make_shared<FitArguments>();
    auto* cmd = app.add_subcommand(
        "fit",
        "Fit an N-state hidden Markov model to every trace of each file and write Xpath.dat, Xdwell.dat and\n"
        "Xreport.dat beside every trace file X.dat (X_tr<K>path.dat ... for trace K of a multi-trace file).\n"
        "Exit status 0 when every trace was fitted and written, 1 when any failed (the others are still\n"
        "fitted), 2 for a usage error.");
    cmd->add_option("--states", args->states, "Number of states N, 2..10")
        ->check(CLI::Range(engine::kMinStates, engine::kMaxStates))
        ->capture_default_str();
    cmd->add_option("--method", args->method,
                    "traditional: most probable state path (Powell); baum-welch: maximum likelihood (EM)")
        ->check(CLI::IsMember({"traditional", "baum-welch"}))
        ->capture_default_str();
    cmd->add_option("--guesses", args->guesses, "Starting FRET means, exactly N values, e.g. 0.2,0.8");
    // No default is captured, since the stored 0 only stands for one per core; the check refuses a
    // 0 that is typed.
    cmd->add_option("--jobs", args->jobs, "Traces fitted in parallel (default: the number of cores)")
        ->check(CLI::Range(1, 4096));
    cmd->add_flag("--trace-objective", args->trace_objective,
                  "Print every objective value (log probability of the best path; baum-welch: the\n"
                  "log-likelihood at each iteration) to stdout");
    cmd->add_flag("--quiet", args->quiet, "Print no summary lines and no progress; problems are still reported");
    // Each --list takes one value. A vector option would otherwise go on taking words, and in
    // "--list a.txt x.dat" the trace x.dat would be read as a second list.
    cmd->add_option("--list", args->lists, "A file naming one trace per line (blank lines ignored); may repeat")
        ->allow_extra_args(false);
    cmd->add_flag("--include-results", args->include_results,
                  "Also fit files our programs wrote (XYpath.dat, XYdwell.dat, XYreport.dat of a trace beside them,\n"
                  "3dgrid.dat, i,jrates.dat, log.dat, kinetics.txt, ...), found by name or content");
    add_trace_file_options(cmd, args->traces);
    cmd->add_option("--select", args->select,
                    "A selection table (selection.tsv): fit only the traces it keeps, each from its first to its last "
                    "frame (point 0 of the results is the first frame fitted), its blinks as unobserved frames (the "
                    "state goes on through them); beside: the selection.tsv in each trace's folder (a trace it does "
                    "not name is fitted whole)");
    cmd->add_option("files", args->files, "Trace files");
    cmd->callback([args, &exit_code] { exit_code = run_fit(*args); });
}

}  // namespace cli
