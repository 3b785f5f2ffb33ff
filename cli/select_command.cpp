// `sorvan select`: curates every trace (bleaching, blinking, a verdict) and writes selection.tsv
// alone, to look at or edit before `sorvan kinetics --select FILE`.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "curation/selection_table.h"
#include "kinetics_traces.h"
#include "minimise/atomic_file.h"
#include "trace_io/result_siblings.h"
#include "trace_list.h"
#include "trace_options.h"
#include "trace_selection.h"

namespace cli {
namespace {

constexpr int kUsageError = 2;

struct SelectArguments {
    std::string out;
    std::vector<std::string> lists;
    std::vector<std::string> files;
    TraceFileOptions traces;
    bool include_results = false;
};

void say(const std::string& text) { std::cerr << "sorvan select: " << text << '\n'; }

int run_select(SelectArguments args) {
    for (const std::string& list : args.lists)
        if (auto error = read_list(list, args.files)) {
            say(*error);
            return kUsageError;
        }
    if (args.files.empty()) {
        say("no trace files given (name them, or use --list FILE)");
        return kUsageError;
    }
    std::filesystem::path out = args.out;
    if (out.empty()) out = std::filesystem::path(args.files.front()).parent_path();
    if (out.empty()) out = ".";
    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec)) {
        say("the output folder " + out.string() + " is a file");
        return 1;
    }
    if (!args.include_results) {
        const trace_io::PickedFiles picked = trace_io::set_aside_results(args.files);
        if (!picked.results.empty()) {
            std::string names;
            for (const std::string& file : picked.results) names += ' ' + file;
            say("skipped " + std::to_string(picked.results.size()) +
                " result file(s) of traces beside them (--include-results reads them):" + names);
        }
        args.files = picked.traces;
    }

    const KineticsTraceLoad load = read_kinetics_traces(args.files, read_options(args.traces));
    for (const std::string& warning : load.warnings) say("warning: " + warning);
    for (const std::string& error : load.errors) say("error: " + error);
    if (load.traces.empty()) {
        say("no trace could be read; nothing written");
        return 1;
    }
    const std::vector<curation::SelectionRow> rows = curated_rows(load);
    for (const curation::SelectionRow& row : rows)
        if (!row.kept) say(row.id + ": not kept: " + reason_words(row.reason));

    std::filesystem::create_directories(out, ec);
    if (ec) {
        say("error: cannot create the output folder " + out.string() + ": " + ec.message());
        return 1;
    }
    const std::string path = (out / "selection.tsv").string();
    std::string error;
    if (!minimise::write_file_atomically(path, [&](std::ostream& o) { o << curation::selection_text(rows); }, error)) {
        say("error: " + error);
        return 1;
    }
    const kinetics::SelectionSummary summary = summarise_selection(rows, "curated");
    std::cout << summary.kept << " of " << summary.traces << " traces kept";
    for (std::size_t k = 0; k < summary.dropped.size(); ++k)
        std::cout << (k ? ", " : "; not kept: ") << summary.dropped[k].second << " " << summary.dropped[k].first;
    std::cout << "\nwrote " << path << "\n";
    return load.errors.empty() ? 0 : 1;
}

}  // namespace

void add_select_command(CLI::App& app, int& exit_code) {
    auto args = std::make_shared<SelectArguments>();
    auto* cmd = app.add_subcommand(
        "select",
        "Find where each trace's acceptor and donor bleached and its acceptor blinked, decide whether to keep it,\n"
        "and write selection.tsv (one row per trace) to look at or edit before sorvan kinetics --select FILE.\n"
        "Exit status 0 when every file was read, 1 when any could not be (the others are still curated), 2 for a\n"
        "usage error.");
    cmd->add_option("--out", args->out, "Folder for selection.tsv (default: the folder of the first trace)");
    cmd->add_option("--list", args->lists, "A file naming one trace per line (blank lines ignored); may repeat")
        ->allow_extra_args(false);
    add_trace_file_options(cmd, args->traces);
    cmd->add_flag("--include-results", args->include_results,
                  "Also read files that look like the path, dwell or report files of a trace beside them");
    cmd->add_option("files", args->files, "Trace files");
    cmd->callback([args, &exit_code] { exit_code = run_select(*args); });
}

}  // namespace cli
