// `sorvan kinetics`: one kinetic model fitted to all traces at once, with 95 % intervals from a
// bootstrap over molecules and the number of states chosen by BIC. Prints the rate table and
// writes kinetics.txt, kinetics.json, kinetics.png and the selection table selection.tsv.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands.h"
#include "kinetics/analysis.h"
#include "kinetics/report.h"
#include "curation/trace_selection.h"
#include "prepare/model_choice.h"
#include "prepare/prepared_traces.h"
#include "prepare/run_folder.h"
#include "prepare/selection_output.h"
#include "prepare/trace_load.h"
#include "trace_io/result_siblings.h"
#include "trace_list.h"
#include "trace_options.h"

namespace cli {
namespace {

constexpr int kUsageError = 2;
constexpr int kMaxKineticStates = prepare::kMaxKineticStates;

// Zero and empty mostly stand for not given: states 0 leaves the number to BIC, and an empty out
// or select leads to a default found later. dt has a flag of its own so that a typed --dt 0 can be
// told from no --dt and refused.
struct KineticsArguments {
    double dt = 0.0;
    bool dt_given = false;  // else the traces' own time step
    bool force_dt = false;
    int states = 0;
    int max_states = 4;
    std::string forbid;
    std::string level_of;  // "1,1,2,2": the level of each state
    int levels = 0;        // > 0: search the schemes of the states over this many levels
    bool no_blur = false;
    bool no_offsets = false;
    int bootstrap = 200;
    std::string intervals = "auto";
    std::string emission = "auto";
    std::uint64_t seed = 1;
    int jobs = 0;  // 0: one per core
    std::string out;
    std::vector<std::string> lists;
    std::vector<std::string> files;
    TraceFileOptions traces;  // layout and columns of the trace files
    bool include_results = false;
    std::string select;  // empty: a selection.tsv beside the traces, else curation; curate; none; or a table
    std::string command_line;  // as typed, for the reports
};

// Messages go to stderr, which leaves stdout to the rate table.
void say(const std::string& text) { std::cerr << "sorvan kinetics: " << text << '\n'; }

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// Traces left out, one line each; a long list is cut after the first few, counted by reason, and
// left whole to the reports.
void say_skipped(const std::vector<kinetics::SkippedTrace>& skipped) {
    // The first ten are named with their reasons. With 13 skipped, ten lines are followed by one
    // that says "and 3 more" and counts the reasons of those three.
    constexpr std::size_t kNamed = 10;
    for (std::size_t k = 0; k < skipped.size() && k < kNamed; ++k)
        say("warning: " + skipped[k].id + ": skipped: " + skipped[k].reason);
    if (skipped.size() <= kNamed) return;
    // A vector searched in order, rather than a map, keeps the reasons in the order they first
    // appear. The traces already named above are not counted again.
    std::vector<std::pair<std::string, int>> reasons;
    for (std::size_t k = kNamed; k < skipped.size(); ++k) {
        auto found = std::find_if(reasons.begin(), reasons.end(),
                                  [&](const auto& r) { return r.first == skipped[k].reason; });
        if (found == reasons.end()) reasons.emplace_back(skipped[k].reason, 1);
        else ++found->second;
    }
    std::string counts;
    for (const auto& [reason, traces] : reasons) counts += (counts.empty() ? "" : "; ") + std::to_string(traces) + " " + reason;
    say("warning: and " + std::to_string(skipped.size() - kNamed) + " more traces skipped (" + counts +
        "); kinetics.txt lists them all");
}

// What the reports say about the run itself.
kinetics::RunOrigin run_origin(const KineticsArguments& args, const std::string& started,
                               const std::vector<std::string>& set_aside, const prepare::TraceLoad& load) {
    // Files set aside as results and files that could not be read both end up in refused, each
    // with its reason, so the reports can account for inputs that gave no trace.
    kinetics::RunOrigin origin;
    origin.started = started;
    origin.command_line = args.command_line;
    origin.files = args.files;
    for (const std::string& file : set_aside)
        origin.refused.emplace_back(file, "written by our programs (--include-results reads it)");
    // Errors lead the loop. One without a file name at its index is kept under an empty name
    // instead of reading past the end of failed_files.
    for (std::size_t k = 0; k < load.errors.size(); ++k)
        origin.refused.emplace_back(k < load.failed_files.size() ? load.failed_files[k] : std::string(), load.errors[k]);
    return origin;
}

std::vector<std::string> origin_lines(const kinetics::RunOrigin& origin) {
    // These lines are handed to the selection table, both when preparation fails and after a
    // complete run.
    std::vector<std::string> lines = {"Written " + origin.started + " by sorvan " + SORVAN_VERSION};
    if (!origin.command_line.empty()) lines.push_back("command: " + origin.command_line);
    return lines;
}

// Progress on a terminal only, from whichever thread reports it.
class ProgressLine {
public:
    // Whether to draw is decided once, so later calls can test shown_ without the lock. The mutex
    // keeps lines from different threads from mixing and guards dirty_.
    ProgressLine() : shown_(::isatty(STDERR_FILENO) != 0) {}
    ~ProgressLine() { clear(); }
    void update(const std::string& stage, int done, int total) {
        if (!shown_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        std::cerr << "\r\033[K" << stage << ": " << done << " of " << total << std::flush;
        dirty_ = true;
    }
    // Does nothing unless a line is on the screen, so it may be called before a message and again
    // by the destructor.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dirty_) std::cerr << "\r\033[K" << std::flush;
        dirty_ = false;
    }

private:
    const bool shown_;
    std::mutex mutex_;
    bool dirty_ = false;
};

// Returns 2 for a usage error, 1 when reading, writing or fitting failed, and 0 otherwise. A file
// that cannot be read does not stop the run: the rest are fitted and reported, and only the final
// status shows it.
int run_kinetics(KineticsArguments args) {
    // Everything the arguments can get wrong is checked before a trace is read.
    if (args.dt_given && (!(args.dt > 0.0) || !std::isfinite(args.dt))) {
        // The test is written as !(dt > 0) so that NaN, for which every such comparison is false,
        // is refused too; infinity is caught by isfinite.
        say("--dt must be a positive number of seconds (the frame time)");
        return kUsageError;
    }
    kinetics::AnalysisOptions options;
    options.fit.blur = !args.no_blur;
    options.fit.molecule_offsets = !args.no_offsets;
    options.bootstrap = args.bootstrap;
    // The option's check admits three words, so what is left for the last branch is auto.
    options.intervals = args.intervals == "sandwich"    ? kinetics::IntervalChoice::Sandwich
                        : args.intervals == "bootstrap" ? kinetics::IntervalChoice::Bootstrap
                                                        : kinetics::IntervalChoice::Auto;
    options.seed = args.seed;
    prepare::ModelChoices model;
    model.states = args.states;
    model.max_states = args.max_states;
    model.levels = args.levels;
    model.level_of = args.level_of;
    model.forbid = args.forbid;
    if (const std::string problem = prepare::choose_model(model, options); !problem.empty()) {
        say(problem);
        return kUsageError;
    }
    // hardware_concurrency may return 0 when the number of cores is unknown, hence the lower bound
    // of 1.
    options.jobs = args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A table the user named is read whole before any trace: a malformed row is a usage error.
    const bool from_table = !args.select.empty() && args.select != "none" && args.select != "curate";
    if (from_table) {
        // Read here only to be checked. The result is dropped at the end of the block, and
        // prepare_traces gets the table's name through choices.select.
        const curation::SelectionRead table = curation::read_selection(args.select);
        if (!table.ok()) {
            say("--select: " + table.error);
            return kUsageError;
        }
    }
    // Taken before the reading and the fit, so the reports carry the time the run began.
    const std::string started = prepare::local_time_now();
    // Empty when --out was not given; gather_trace_files takes it by reference and can settle the
    // folder along with the file list.
    std::filesystem::path out = args.out;
    std::vector<std::string> set_aside;
    // A value returned here is the exit status to stop with; no value means there are files to go
    // on with.
    if (const std::optional<int> stop =
            gather_trace_files(args.lists, args.include_results, args.files, out, say, &set_aside))
        return *stop;
    // The folder is made, checked for writing and held now, so that a folder that cannot take the
    // reports, or another run writing there, is found before the fit rather than after it.
    std::string folder_error;
    // The pointer must live until the last report is written, because it is what holds the folder.
    // The steps that put aside earlier reports and write the selection table go through it as
    // well.
    const std::unique_ptr<prepare::RunFolder> folder = prepare::RunFolder::open(out, args.command_line, folder_error);
    if (!folder) {
        say("error: " + folder_error);
        return 1;
    }

    trace_io::ReadOptions read = read_options(args.traces);
    read.dt = args.dt;  // the frame time, for files whose header gives no time unit
    prepare::TraceLoad load = prepare::read_traces(args.files, read);
    for (const std::string& warning : load.warnings) say("warning: " + warning);
    for (const std::string& error : load.errors) say("error: " + error);
    // Remembered for the last line of the function, since the readable traces are fitted all the
    // same.
    const bool failed = !load.errors.empty();
    // Built before the preparation, because a run that stops there already needs it to head the
    // selection table it leaves behind.
    kinetics::RunOrigin origin = run_origin(args, started, set_aside, load);
    if (load.traces.empty()) {
        say("no trace could be read; nothing fitted");
        return 1;
    }
    prepare::Choices choices;
    choices.dt = args.dt;
    choices.force_dt = args.force_dt;
    choices.emission = args.emission;
    choices.select = args.select;
    prepare::Prepared prepared = prepare::prepare_traces(load, choices, read);
    // Notes and warnings come out before the two error tests, so they are seen for a run that
    // stops here too.
    for (const std::string& note : prepared.notes) say(note);
    for (const std::string& warning : prepared.warnings) say("warning: " + warning);
    if (!prepared.usage_error.empty()) {
        say(prepared.usage_error);
        return kUsageError;
    }
    // Unlike a usage error, a failure gives status 1. If rows exist, the selection table is still
    // written, so the user can see why each trace was dropped and edit it.
    if (!prepared.failure.empty()) {
        say(prepared.failure);
        for (const std::string& hint : prepared.failure_hints) say(hint);
        if (!prepared.rows.empty()) {
            const prepare::SelectionWritten written =
                prepare::write_used_selection(*folder, prepared, origin_lines(origin), args.select);
            if (!written.error.empty()) say("error: " + written.error);
            else say("wrote " + (out / written.file).string() + ": why each trace was not kept");
        }
        return 1;
    }
    // Has to come before analyse, which receives the options as completed by the preparation.
    prepared.apply_to(options);

    kinetics::Analysis analysis;
    {
        // Lives in a block of its own so that its destructor wipes the line before the messages
        // and the rate table are printed.
        ProgressLine progress;
        kinetics::AnalysisHooks hooks;
        // The hook refers to progress, so progress is declared before hooks and is destroyed after
        // it.
        hooks.progress = [&progress](const std::string& stage, int done, int total) {
            progress.update(stage, done, total);
        };
        try {
            analysis = kinetics::analyse(prepared.selected, options, hooks);
        } catch (const std::invalid_argument& e) {
            // Wiped by hand, since the message below is printed while progress still exists. This
            // handler must stand before the one for std::exception, the base class, which would
            // otherwise catch this too and return 1 instead of 2.
            progress.clear();
            say(e.what());
            return kUsageError;
        } catch (const std::exception& e) {
            progress.clear();
            say(std::string("error: the fit failed: ") + e.what());
            return 1;
        }
    }
    // Traces not kept join those the fit skipped, in input order, in the messages and the reports.
    analysis.skipped = prepare::left_out(prepared.rows, analysis.skipped);
    say_skipped(analysis.skipped);
    analysis.selection = curation::summarise_selection(prepared.rows, prepared.method);
    // origin is moved from here, so the selection table further down takes its lines from
    // analysis.origin.
    analysis.origin = std::move(origin);

    // Printed before anything is written to the folder, so the rates reach stdout even when a
    // report cannot be written.
    std::cout << kinetics::rate_table(analysis) << std::flush;
    std::vector<std::string> kept;
    {
        std::string error;
        // Must run before write_reports: files of an earlier run under the report names are given
        // other names first, so the new ones do not overwrite them. The loop collects each pair of
        // names for the message below.
        for (const auto& [name, renamed] : folder->keep_earlier(kinetics::report_file_names(), error))
            kept.push_back(name + " as " + renamed);
        if (!error.empty()) {
            say("error: " + error);
            return 1;
        }
    }
    if (!kept.empty()) say("kept the earlier run's " + join(kept, ", "));
    std::string error;
    // Holds pointers, not copies, so load and prepared must stay alive and unchanged until the
    // reports are written.
    const kinetics::ReportTraces shown{&load.traces, &prepared.rows};  // for the figures of frames and traces
    if (!kinetics::write_reports(analysis, out.string(), std::string("sorvan ") + SORVAN_VERSION, error, shown)) {
        say("error: " + error);
        return 1;
    }
    const prepare::SelectionWritten selection =
        prepare::write_used_selection(*folder, prepared, origin_lines(analysis.origin), args.select);
    if (!selection.error.empty()) {
        say("error: " + selection.error);
        return 1;
    }
    if (!selection.note.empty()) say(selection.note);
    say("wrote kinetics.txt, kinetics.json, the figures (kinetics*.png, kinetics*.svg) and " + selection.file + " to " +
        out.string() + " (" +
        std::to_string(analysis.selection.kept) + " of " + std::to_string(analysis.selection.traces) +
        " traces kept)");
    // Tested only after the reports are written, so a fit that did not converge still leaves its
    // files for inspection, while the status 1 tells scripts not to use them.
    if (!analysis.fit.converged) {
        say("error: the fit of " + std::to_string(analysis.chosen_states) + " states did not converge" +
            (analysis.fit.message.empty() ? "" : " (" + analysis.fit.message + ")") +
            "; the reports say so, do not trust the rates");
        return 1;
    }
    // The fit itself succeeded at this point; the status is 1 if some file could not be read.
    return failed ? 1 : 0;
}

}  // namespace

// As the fields are filled after this function returns, the arguments are shared with the
// callback. command_line is copied into it, while exit_code is captured by reference and must
// outlive the parsing.
void add_kinetics_command(CLI::App& app, int& exit_code, const std::string& command_line) {
    auto args = std::make_shared<KineticsArguments>();
    auto* cmd = app.add_subcommand(
        "kinetics",
        "Fit one kinetic model to all trace files at once (rates shared by every molecule, a frame averages\n"
        "the levels visited during it), with 95 % intervals over molecules (a bootstrap, or the sandwich\n"
        "covariance for large batches). Prints the rate table and writes kinetics.txt, kinetics.json,\n"
        "kinetics.png and selection.tsv. Exit status 0 on success, 1 when a file could not be read or written\n"
        "or the fit did not converge, 2 for a usage error.");
    // The option's pointer is kept because --force-dt requires it and the callback asks whether it
    // was given.
    auto* dt = cmd->add_option("--dt", args->dt,
                               "Frame time, s (default: the step of the traces' time column; needed when they have none)");
    cmd->add_flag("--force-dt", args->force_dt, "Fit with --dt even when the traces' time step says otherwise")
        ->needs(dt);
    // No default is shown, since the stored 0 means undecided. The range check applies to a typed
    // value only, so that 0 passes while "--states 0" is refused.
    auto* states = cmd->add_option("--states", args->states, "Number of states N (default: the lowest BIC)")
                       ->check(CLI::Range(1, kMaxKineticStates));
    // Only bounds the search over N, so CLI11 refuses it together with --states, which leaves
    // nothing to search.
    cmd->add_option("--max-states", args->max_states, "Largest N tried when --states is not given")
        ->check(CLI::Range(1, kMaxKineticStates))
        ->capture_default_str()
        ->excludes(states);
    cmd->add_option("--forbid", args->forbid, "Transitions fixed to rate 0, e.g. 1-3,3-1");
    auto* level_of = cmd->add_option("--level-of", args->level_of,
                                     "The FRET level of each state, e.g. 1,1,2,2: states 1 and 2 share level 1, "
                                     "3 and 4 level 2 (one level each when not given)");
    // Excludes --level-of, because that option fixes which states share a level and this one
    // searches for it. "--states 4 --levels 2" tries schemes of 4 states on 2 levels.
    cmd->add_option("--levels", args->levels,
                    "Search the kinetic schemes of --states (or every N up to --max-states) states on this many "
                    "FRET levels: which states share a level, which pairs may jump; ranked by BIC")
        ->check(CLI::Range(1, kMaxKineticStates))
        ->excludes(level_of);
    cmd->add_flag("--no-blur", args->no_blur, "A frame shows one state (plain hidden Markov model), for comparison");
    cmd->add_flag("--no-offsets", args->no_offsets,
                  "One set of levels and one noise width for every molecule (default: each molecule its own\n"
                  "FRET offset and width, so a spread of levels between molecules is not read as extra states)");
    cmd->add_option("--bootstrap", args->bootstrap, "Resamples over molecules for the intervals (0: none)")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    cmd->add_option("--intervals", args->intervals,
                    "bootstrap, sandwich (covariance over molecules, one pass), or auto: the bootstrap while "
                    "resamples x frames <= 1e7")
        ->check(CLI::IsMember({"auto", "sandwich", "bootstrap"}))
        ->capture_default_str();
    cmd->add_option("--emission", args->emission,
                    "counts (photon counts: acceptor photons of each frame's total are binomial, levels are "
                    "efficiencies, no per-molecule offsets), gaussian (a Gaussian on the FRET value), or auto: counts "
                    "when every donor and acceptor value is a whole number of photons and a frame holds fewer than "
                    "50 on average")
        ->check(CLI::IsMember({"auto", "counts", "gaussian"}))
        ->capture_default_str();
    cmd->add_option("--seed", args->seed, "Seed of the bootstrap; the same seed gives the same intervals")
        ->capture_default_str();
    cmd->add_option("--jobs", args->jobs, "Threads (default: the number of cores); the result does not depend on it")
        ->check(CLI::Range(1, 4096));
    cmd->add_option("--out", args->out, "Folder for the reports (default: the folder of the first trace)");
    // One value per --list, so that trace files typed after it are not taken for further lists.
    cmd->add_option("--list", args->lists, "A file naming one trace per line (blank lines ignored); may repeat")
        ->allow_extra_args(false);
    // This command defines --dt itself, and CLI11 throws when an option name is added twice to one
    // command, so the shared options must leave theirs out.
    add_trace_file_options(cmd, args->traces, /*with_dt=*/false);
    cmd->add_flag("--include-results", args->include_results,
                  "Also read files our programs wrote (path, dwell and report files of a trace beside them,\n"
                  "3dgrid.dat, i,jrates.dat, log.dat, kinetics.txt, ...), found by name or content");
    cmd->add_option("--select", args->select,
                    "Which traces and frames to fit: curate (curation from the intensities, ignoring any table), none "
                    "(every frame of every trace), or a selection table to fit what it keeps (default: the rows of "
                    "the selection.tsv beside the traces where it names them, curation for the others)");
    cmd->add_option("files", args->files, "Trace files");
    // Runs once this subcommand has been parsed, the earliest point at which count() tells whether
    // --dt was typed. dt is owned by cmd and so stays valid as long as the app does.
    cmd->callback([args, dt, &exit_code, command_line] {
        args->dt_given = dt->count() > 0;
        args->command_line = command_line;
        exit_code = run_kinetics(*args);
    });
}

}  // namespace cli
