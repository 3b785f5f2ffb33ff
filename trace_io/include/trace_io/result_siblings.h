#pragma once
// Files our programs write, among picked traces. Fitting one of them as a trace gives a result
// that looks right and is not (3dgrid.dat read as a 13,000-frame trace, a report read as five
// molecules), so every command that reads traces leaves them out unless the user asks for them.
//
// A file XYpath.dat, XYdwell.dat or XYreport.dat is the result of a trace beside it when the same
// folder holds XY or XY.<ext> (the trace that writes it), or, for a trace of a multi-trace file
// (XY = S_tr<K>), S or S.<ext>. Every output is also known by its own name (3dgrid.dat,
// 2,3rates.dat, log.dat, kinetics.txt, ...) and, where its layout is distinctive, by its content,
// so a renamed or moved output is still found.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trace_io {

enum class OutputKind {
    None,             // not one of ours: read it as a trace
    TracePath,        // Xpath.dat of a trace fit
    TraceDwell,       // Xdwell.dat
    TraceReport,      // Xreport.dat, the input of Orvik
    DensityGrid,      // 3dgrid.dat of Orvik and `sorvan tdp`
    PairRates,        // i,jrates.dat: the probabilities one rate was fitted to
    RateLog,          // log.dat: the fitted rates
    RateLogSettings,  // log_settings.txt: exposure and cutoffs of log.dat
    KineticsText,     // kinetics.txt
    KineticsJson,     // kinetics.json
    KineticsFigure,   // kinetics.png
    Selection,        // selection.tsv: which traces a kinetic fit kept
    SimulationTruth,  // truth.json of `sorvan simulate`
    FitOfOutput,      // 3dgridreport.dat, logpath.dat, ...: one of these fitted as if it were a trace
};

// "the report of a trace fit", "Orvik's density grid", ... for messages that say why a file was left out.
const char* output_kind_description(OutputKind kind);

// The name and the first bytes of a file (head; the last bytes in tail when the file is longer).
// Decides by name or by content; nothing is read from disk.
OutputKind recognise_output(std::string_view file_name, std::string_view head, std::string_view tail = {});

// The same for a file on disk: reads at most a few kilobytes of its start and end.
OutputKind recognise_output_file(const std::string& path);

// The name of Orvik's record of the exposure and cutoffs behind log.dat, beside it.
inline constexpr const char* kRateLogSettingsName = "log_settings.txt";

struct PickedFiles {
    std::vector<std::string> traces;    // to read, in the order given
    std::vector<std::string> results;   // left out, in the order given
    std::vector<OutputKind> kinds;      // what each of results is
};

// Answers for many files, reading each folder's names once (a file dialog asks for every name it
// shows). Not thread-safe: one finder per thread.
class ResultFileFinder {
public:
    // Any output of ours, by its sibling trace, its name or its content.
    bool is_result(const std::string& path) { return kind(path) != OutputKind::None; }
    OutputKind kind(const std::string& path);

private:
    std::map<std::string, std::set<std::string>> stems_;  // folder -> stems of the names in it
};

// Splits files (paths as given) by looking at each file's folder once.
PickedFiles set_aside_results(const std::vector<std::string>& files);

// For a tool that reads only the reports of trace fits: traces holds the reports, results every
// other file with its kind (None: a file that is not ours at all, a trace for instance). A file
// that cannot be opened, or whose header is a report's, stays with the reports so that the loader
// names its problem.
PickedFiles set_aside_non_reports(const std::vector<std::string>& files);

// "skipped 2 file(s) our programs wrote (--include-results reads them): a/3dgrid.dat (Orvik's
// density grid), ..."; empty when nothing was left out. option names the flag of the command.
std::string skipped_results_message(const PickedFiles& picked, const std::string& option = "--include-results");

// The sibling test alone, when the names in its folder are already known (without folders).
bool is_result_of_sibling(const std::string& file_name, const std::vector<std::string>& folder_names);

}  // namespace trace_io
