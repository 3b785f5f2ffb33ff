// `sorvan select`: curates every trace (bleaching, blinking, a verdict) and writes selection.tsv
// alone, to look at or edit before `sorvan kinetics --select FILE`.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "curation/selection_table.h"
#include "minimise/atomic_file.h"
#include "prepare/run_folder.h"
#include "prepare/selection_rows.h"
#include "prepare/tables_beside.h"
#include "prepare/trace_load.h"
#include "trace_io/result_siblings.h"
#include "trace_list.h"
#include "trace_options.h"

namespace cli {
namespace {

constexpr int kUsageError = 2;

struct SelectArguments {
    std::string out;
    std::vector<std::string> lists;
    std::vector<std::string> files;
    TraceFileOptions traces;
    bool include_results = false;
    std::string command_line;
};

// Messages go to standard error, so standard output carries only the closing summary.
void say(const std::string& text) { std::cerr << "sorvan select: " << text << '\n'; }


// Sets any earlier table aside only once there are traces to write, so a run that reads none
// leaves the folder's table alone.
int run_select(SelectArguments args) {
    std::filesystem::path out = args.out;
    // A value is the exit status to stop with; nullopt means go on. Without --out the path starts
    // empty, so use it only after this call.
    if (const std::optional<int> stop = gather_trace_files(args.lists, args.include_results, args.files, out, say))
        return *stop;
    const prepare::TraceLoad load = prepare::read_traces(args.files, read_options(args.traces));
    for (const std::string& warning : load.warnings) say("warning: " + warning);
    for (const std::string& error : load.errors) say("error: " + error);
    // Unreadable files alone do not stop the run: with one good and one bad file the table is
    // still written, and the last line returns 1.
    if (load.traces.empty()) {
        say("no trace could be read; nothing written");
        return 1;
    }
    const std::vector<curation::SelectionRow> rows = prepare::curated_rows(load);
    // Dropped traces are only reported here. Their rows stay in the list and reach the table,
    // where the verdict can be edited.
    for (const curation::SelectionRow& row : rows)
        if (!row.kept) say(row.id + ": not kept: " + curation::reason_words(row.reason));

    // A table already there may hold the user's edits: it is kept under its time, never written over.
    std::string error;
    const std::unique_ptr<prepare::RunFolder> folder = prepare::RunFolder::open(out, args.command_line, error);
    if (!folder) {
        say("error: " + error);
        return 1;
    }
    // Must come before the write below, which goes to the same path. An empty name alone does not
    // tell success from failure, so error is checked first.
    const std::string kept = folder->keep_earlier(prepare::kSelectionFile, error);
    if (!error.empty()) {
        say("error: " + error);
        return 1;
    }
    if (!kept.empty()) say("kept the earlier selection.tsv as " + kept);
    const std::string path = (out / prepare::kSelectionFile).string();
    const std::vector<std::string> about = {"Written " + prepare::local_time_now() + " by sorvan " + SORVAN_VERSION,
                                            "command: " + args.command_line};
    if (!minimise::write_file_atomically(
            path, [&](std::ostream& o) { o << curation::selection_text(rows, about); }, error)) {
        say("error: " + error);
        return 1;
    }
    const kinetics::SelectionSummary summary = curation::summarise_selection(rows, "curated");
    std::cout << summary.kept << " of " << summary.traces << " traces kept";
    // Each pair prints its second member before its first. The first pair opens the list and later
    // ones follow a comma; with nothing dropped the line ends after "kept".
    for (std::size_t k = 0; k < summary.dropped.size(); ++k)
        std::cout << (k ? ", " : "; not kept: ") << summary.dropped[k].second << " " << summary.dropped[k].first;
    std::cout << "\nwrote " << path << "\n";
    return load.errors.empty() ? 0 : 1;
}

}  // namespace

void add_select_command(CLI::App& app, int& exit_code, const std::string& command_line) {
    auto args = std::make_shared<SelectArguments>();
    auto* cmd = app.add_subcommand(
        "select",
        "Find where each trace's acceptor and donor bleached and its acceptor blinked, decide whether to keep it,\n"
        "and write selection.tsv (one row per trace) to look at or edit before sorvan kinetics --select FILE.\n"
        "Exit status 0 when every file was read, 1 when any could not be (the others are still curated), 2 for a\n"
        "usage error.");
    cmd->add_option("--out", args->out, "Folder for selection.tsv (default: the folder of the first trace)");
    // One value per --list: without this limit the vector option would also take the trace files
    // that follow it.
    cmd->add_option("--list", args->lists, "A file naming one trace per line (blank lines ignored); may repeat")
        ->allow_extra_args(false);
    add_trace_file_options(cmd, args->traces, /*with_dt=*/false);  // curation counts frames, not seconds
    cmd->add_flag("--include-results", args->include_results,
                  "Also read files that look like the path, dwell or report files of a trace beside them");
    cmd->add_option("files", args->files, "Trace files");
    // Runs while main parses, after this function has returned: the captured pointer keeps the
    // bound arguments alive, and exit_code is main's own variable.
    cmd->callback([args, &exit_code, command_line] {
        args->command_line = command_line;
        exit_code = run_select(*args);
    });
}

}  // namespace cli
