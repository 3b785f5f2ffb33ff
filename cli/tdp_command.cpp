// `sorvan tdp`: the transition density map tool without its window. Loads report files, rebuilds
// the map (3dgrid.dat, optionally a PNG), locks the cutoffs, fits the pairs, writes the rates files
// and log.dat, and prints the log table.
#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "density_core/density_tool_state.h"
#include "density_core/map_figure.h"
#include "minimise/atomic_file.h"

namespace cli {
namespace {

// Adds a subcommand whose options land in one shared struct, and runs the whole analysis from the
// parser's callback. A bad argument ends the run with exit code 2. After that one DensityToolState
// carries everything: the loaded rows and map go in first, then the locked cutoffs, the optional
// image, one fit per pair and the log, each step working on what the earlier ones left there. An
// output folder that can't be made or refused cutoffs stop the run; most later failures are only
// reported and remembered, so the remaining results are still produced and the exit code becomes
// 1.
constexpr int kUsageError = 2;

struct TdpArguments {
    std::vector<std::string> reports;
    int peaks = 10;
    int states = 0;
    double exposure = 0.1;
    // Cutoffs and pairs stay raw text until run_tdp, because checking them needs the number of
    // states. Empty text counts as not given.
    std::string cutoffs;
    std::string pairs;
    bool no_weight = false;
    std::string out;
    std::string png;
};

// Messages go to stderr, which leaves stdout to the log table alone.
void say(const std::string& text) { std::cerr << "sorvan tdp: " << text << '\n'; }

// Empty text gives no parts and a trailing separator adds none, but an inner gap does: "1,,2"
// gives "1", "" and "2", while "1,2," gives just two parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

bool parse_double(const std::string& text, double& value) {
    std::istringstream in(text);
    // The whole text must be used up: "0.4 " passes, "0.4x" does not. The test is eof() and not
    // the stream's state, because reading "0.4" already reaches the end and skipping blanks there
    // can set the fail bit.
    return (in >> value) && (in >> std::ws).eof() && std::isfinite(value);
}

// "1.5" is refused because ".5" is left over, and a number too large for int fails to read. The
// range is for the caller to check.
bool parse_int(const std::string& text, int& value) {
    std::istringstream in(text);
    return (in >> value) && (in >> std::ws).eof();
}

// "c1,c2,..." with exactly n - 1 numbers, or a message.
std::string parse_cutoffs(const std::string& text, int n, std::vector<double>& cutoffs) {
    for (const auto& part : split(text, ',')) {
        double v = 0;
        if (!parse_double(part, v)) return "--cutoffs: \"" + part + "\" is not a number";
        cutoffs.push_back(v);
    }
    // N states have N - 1 borders between them: 3 states take "0.4,0.7", and a single state takes
    // no value at all.
    if (static_cast<int>(cutoffs.size()) != n - 1)
        return "--cutoffs needs " + std::to_string(n - 1) + " values for " + std::to_string(n) + " states, not " +
               std::to_string(cutoffs.size());
    return {};
}

// "1-2,2-1" as 0-based pairs inside n states, or a message.
std::string parse_pairs(const std::string& text, int n, std::vector<std::pair<int, int>>& pairs) {
    for (const auto& part : split(text, ',')) {
        // "1-2" splits into "1" and "2" and is stored as (0, 1). A leading minus makes a third
        // field, so "-1-2" is refused here.
        const auto fields = split(part, '-');
        int from = 0, to = 0;
        if (fields.size() != 2 || !parse_int(fields[0], from) || !parse_int(fields[1], to))
            return "--pairs: \"" + part + "\" is not a pair such as 1-2";
        if (from < 1 || from > n || to < 1 || to > n)
            return "--pairs: " + part + " is outside states 1.." + std::to_string(n);
        pairs.emplace_back(from - 1, to - 1);
    }
    if (pairs.empty()) return "--pairs: no pair given";
    return {};
}

std::string with_separator(const std::string& folder) {
    // Empty stays empty, since a lone "/" would turn the working folder into the root.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

int run_tdp(const TdpArguments& args) {
    // Everything the arguments can get wrong is checked before any file is touched.
    if (!density::is_valid_state_count(args.states)) {
        say("--states: " + density::state_count_range_message());
        return kUsageError;
    }
    if (const std::string problem = density::check_load_request(args.peaks, args.reports.size()); !problem.empty()) {
        say("--peaks: " + problem);
        return kUsageError;
    }
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too; infinity needs the second test.
    if (!(args.exposure > 0) || !std::isfinite(args.exposure)) {
        say("--exposure must be a positive number of seconds");
        return kUsageError;
    }
    std::vector<double> cutoffs;
    if (!args.cutoffs.empty())
        if (const std::string problem = parse_cutoffs(args.cutoffs, args.states, cutoffs); !problem.empty()) {
            say(problem);
            return kUsageError;
        }
    std::vector<std::pair<int, int>> pairs;
    if (!args.pairs.empty())
        if (const std::string problem = parse_pairs(args.pairs, args.states, pairs); !problem.empty()) {
            say(problem);
            return kUsageError;
        }

    bool failed = false;
    auto state = std::make_unique<density::DensityToolState>();
    state->peaks_in_report = args.peaks;
    state->weight_by_count = !args.no_weight;
    state->exposure_time = args.exposure;
    // Has to come before build_density_map, which is handed the colour table.
    if (!args.png.empty()) say(state->LoadColourTable().description);

    density::ReportLoad load = density::read_report_files(args.reports, args.peaks);
    if (!args.out.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(args.out, ec);
        if (ec) {
            say("cannot create the output folder " + args.out + ": " + ec.message());
            return 1;
        }
        // Replaced before the map is built and the load adopted, so both get the folder from
        // --out.
        load.output_dir = with_separator(args.out);
    }
    // Must run before AdoptLoad, because load is moved away there and its rows can't be read
    // afterwards.
    density::DensityMapBuild build =
        density::build_density_map(load.rows, state->weight_by_count, state->colour_table, load.output_dir);
    const density::LoadOutcome loaded = state->AdoptLoad(std::move(load), std::move(build));
    for (const auto& problem : loaded.problems) say((density::is_warning(problem) ? "warning: " : "") + problem.message);
    for (const auto& error : loaded.file_errors) say(error);
    // Warnings count as well: a load with nothing worse than a warning still ends in exit code 1,
    // although the fits go ahead.
    failed = !loaded.problems.empty() || !loaded.file_errors.empty();
    say("loaded " + std::to_string(loaded.rows) + " rows from " + std::to_string(loaded.files) + " files; writing to " +
        (state->output_dir.empty() ? std::string("the working folder") : state->output_dir));

    state->SetStateCount(args.states);
    // Written between setting the count and locking, so the lock sees the given borders. Without
    // --cutoffs the loop does nothing and the state keeps its own.
    for (std::size_t k = 0; k < cutoffs.size(); ++k) state->cutoffs[k] = cutoffs[k];
    if (const density::CommandResult locked = state->LockCutoffs(); !locked.ok) {
        say(locked.message);
        return 1;
    }

    if (!args.png.empty()) {
        state->highlight_selection = false;  // the map with its cutoff lines, no selected pair
        state->RedrawMap();
        std::string error;
        try {
            // The image is complete in memory before the target is opened, so an exception while
            // drawing leaves an existing file alone.
            const std::string png = density::map_figure_png(state->display_image, state->colour_table);
            if (!minimise::write_file_atomically(args.png, [&](std::ostream& o) { o << png; }, error)) {
                say(error);
                failed = true;
            }
        } catch (const std::exception& e) {
            say(args.png + ": " + e.what());
            failed = true;
        }
    }

    if (pairs.empty()) {
        // Tries all N x N ordered pairs, the diagonal included, so 3 states give 9 candidates. A
        // pair without values is passed over silently, and skipping one here does not count as a
        // failure. Pairs named with --pairs bypass this filter.
        for (int i = 0; i < args.states; ++i)
            for (int j = 0; j < args.states; ++j) {
                if (density::select_fit_values(state->PairList(i, j)).usable())
                    pairs.emplace_back(i, j);
                else if (!state->PairList(i, j).empty())
                    say("pair " + std::to_string(i + 1) + "->" + std::to_string(j + 1) +
                        " has values but none between e^-10 and 1; not fitted");
            }
        if (pairs.empty()) say("no pair has values to fit");
    }
    for (const auto& [from, to] : pairs) {
        // FitGaussian takes no arguments and works on the selection held in the state, so the pair
        // must be set first.
        state->selected_from = from;
        state->selected_to = to;
        state->DrawHistogramPanel();  // shows the pair, as stepping to it in the window does
        const density::FitOutcome fit = state->FitGaussian();
        for (const auto& error : fit.file_errors) say(error);
        // A refusal, or a rate too fast for the frames (a file error is said above).
        if (!fit.ok || (fit.file_errors.empty() && !fit.message.empty())) say(fit.message);
        // A successful fit that carries a message is reported but leaves the exit code alone. A
        // refused fit doesn't stop the loop.
        failed = failed || !fit.ok || !fit.file_errors.empty();
    }

    const density::CommandResult log = state->DumpLog();
    for (const auto& error : log.file_errors) say(error);
    failed = failed || !log.file_errors.empty();
    // Printed from the results in memory, so the table appears even when log.dat could not be
    // written.
    std::cout << density::format_log(state->fit_results, state->state_count) << std::flush;
    return failed ? 1 : 0;
}

}  // namespace

// The options keep references into args and the callback runs during parsing, after this function
// has returned; the lambda's copy of the shared pointer keeps the struct alive. The caller's
// exit_code must outlive the parse too, and is set only when this subcommand runs.
void add_tdp_command(CLI::App& app, int& exit_code) {
    auto args = std::make_shared<TdpArguments>();
    auto* cmd = app.add_subcommand(
        "tdp", "Transition density map and rate fits from report files (writes 3dgrid.dat, i,jrates.dat, log.dat)");
    cmd->add_option("reports", args->reports, "Report files written by the trace fit (*report.dat)")->required();
    cmd->add_option("--peaks", args->peaks, "Number of states P in each report file (\"Peaks in report\")")
        ->capture_default_str();
    cmd->add_option("--states", args->states, "Number of states N, 1..10")->required();
    cmd->add_option("--exposure", args->exposure, "Exposure time of one frame, s")->capture_default_str();
    cmd->add_option("--cutoffs", args->cutoffs, "The N-1 borders between states, e.g. 0.4,0.7 (default: even)");
    cmd->add_option("--pairs", args->pairs, "Pairs to fit, e.g. 1-2,2-1 (default: every pair with values)");
    cmd->add_flag("--no-weight", args->no_weight, "Count every row once instead of once per transition");
    cmd->add_option("--out", args->out, "Folder for the result files (default: the folder of the first report)");
    cmd->add_option("--png", args->png, "Also write the map, with its cutoff lines, as a PNG image");
    cmd->callback([args, &exit_code] { exit_code = run_tdp(*args); });
}

}  // namespace cli
