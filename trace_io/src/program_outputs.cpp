// Our programs' outputs, known by name and, where the layout is distinctive, by content.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "trace_io/result_siblings.h"
#include "text_table.h"

namespace trace_io {

namespace {

constexpr std::size_t kProbeBytes = 4096;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view without_bom(std::string_view text) {
    return starts_with(text, "\xEF\xBB\xBF") ? text.substr(3) : text;
}

// Line k (from 0) of text without its line end; empty when there are fewer lines.
std::string_view line_at(std::string_view text, std::size_t k) {
    std::size_t pos = 0;
    for (; k > 0; --k) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return {};
        pos = end + 1;
    }
    std::string_view line = text.substr(pos, text.find('\n', pos) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The last line that holds anything, when the text ends with a whole line.
std::string_view last_line(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    const std::size_t start = text.find_last_of('\n');
    return start == std::string_view::npos ? text : text.substr(start + 1);
}

// count numbers, each right-aligned in a field of width characters, and nothing else.
bool fixed_width_numbers(std::string_view line, std::size_t count, std::size_t width) {
    if (line.size() != count * width) return false;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view field = line.substr(k * width, width);
        const std::size_t first = field.find_first_not_of(' ');
        double value = 0.0;
        if (first == 0 || first == std::string_view::npos || !detail::parse_number(field.substr(first), value))
            return false;
    }
    return true;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "2,3rates.dat"
bool is_pair_rates_name(std::string_view name) {
    if (!ends_with(name, "rates.dat")) return false;
    const std::string_view pair = name.substr(0, name.size() - 9);
    const std::size_t comma = pair.find(',');
    return comma != std::string_view::npos && all_digits(pair.substr(0, comma)) && all_digits(pair.substr(comma + 1));
}

// "2 states (the lowest BIC), 40 traces, 12000 frames, dt 0.1 s"
bool is_kinetics_summary(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0) ++digits;
    if (digits == 0) return false;
    const std::string_view rest = line.substr(digits);
    return (starts_with(rest, " state (") || starts_with(rest, " states (")) &&
           rest.find(" traces, ") != std::string_view::npos && rest.find(" frames, dt ") != std::string_view::npos;
}

// "kinetics-20261218-051200.txt" (or "...-051200-2.txt") -> "kinetics.txt": an earlier run's
// result, kept under its time by the run that followed it.
std::string without_time_stamp(const std::string& name) {
    const std::size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // An optional "-N" after the stamp: a second earlier run within the same second.
    if (const std::size_t dash = stem.rfind('-'); dash != std::string::npos && dash + 1 < stem.size() &&
                                                  stem.size() - dash - 1 < 6 &&
                                                  all_digits(std::string_view(stem).substr(dash + 1)))
        stem.resize(dash);
    constexpr std::size_t kStamp = 16;  // "-YYYYMMDD-HHMMSS"
    if (stem.size() <= kStamp) return name;
    const std::string_view stamp = std::string_view(stem).substr(stem.size() - kStamp);
    if (stamp[0] != '-' || stamp[9] != '-' || !all_digits(stamp.substr(1, 8)) || !all_digits(stamp.substr(10)))
        return name;
    return stem.substr(0, stem.size() - kStamp) + extension;
}

OutputKind by_name(std::string_view file_name) {
    const std::string name = without_time_stamp(lower(file_name));
    if (name == "3dgrid.dat") return OutputKind::DensityGrid;
    if (is_pair_rates_name(name)) return OutputKind::PairRates;
    if (name == kRateLogSettingsName) return OutputKind::RateLogSettings;
    if (name == "kinetics.txt") return OutputKind::KineticsText;
    if (name == "kinetics.json") return OutputKind::KineticsJson;
    for (const char* figure : {"kinetics", "kinetics-histogram", "kinetics-dwells", "kinetics-tdp", "kinetics-traces"})
        for (const char* extension : {".png", ".svg"})
            if (name == std::string(figure) + extension) return OutputKind::KineticsFigure;
    if (name == "selection.tsv" || name == "selection-used.tsv") return OutputKind::Selection;
    if (name == "truth.json") return OutputKind::SimulationTruth;
    return OutputKind::None;
}

// "3dgridreport.dat", "kinetics_tr2path.dat": what an earlier batch wrote when it took one of
// these for a trace. Their content is a genuine report, path or dwell file, so only the name tells.
bool is_fit_of_output(const std::string& name) {
    for (const char* suffix : {"path.dat", "dwell.dat", "report.dat"}) {
        if (!ends_with(name, suffix)) continue;
        std::string xy = name.substr(0, name.size() - std::string_view(suffix).size());
        const std::size_t tr = xy.rfind("_tr");
        if (tr != std::string::npos && all_digits(std::string_view(xy).substr(tr + 3))) xy.resize(tr);
        if (xy == "log") return true;
        for (const char* extension : {".dat", ".txt", ".json", ".tsv"})
            if (by_name(xy + extension) != OutputKind::None) return true;
    }
    return false;
}

OutputKind by_content(std::string_view name, std::string_view head, std::string_view tail) {
    head = without_bom(head);
    const std::string_view first = line_at(head, 0);
    if (starts_with(first, "Number of states:") && starts_with(line_at(head, 1), "FRET peaks at:"))
        return OutputKind::TraceReport;
    if (starts_with(first, "Assumed there were ") && ends_with(first, " real states")) return OutputKind::RateLog;
    if (starts_with(first, "Orvik settings of log.dat")) return OutputKind::RateLogSettings;
    if (starts_with(first, "id\tkept\treason\t") || starts_with(first, "# Which frames of each trace are analysed"))
        return OutputKind::Selection;
    // kinetics.txt begins "# sorvan 1.2 kinetics: ..."; its rate table (the command's output)
    // begins with the summary line.
    if ((starts_with(first, "# sorvan") && first.find(" kinetics: ") != std::string_view::npos) ||
        is_kinetics_summary(first))
        return OutputKind::KineticsText;
    // The path file: frame (from 0), donor, acceptor, ratio, level, each in 15 characters.
    if (fixed_width_numbers(first, 5, 15) && first.substr(0, 15) == std::string(14, ' ') + "0")
        return OutputKind::TracePath;
    // The dwell file (level before, level after, frames) is three numbers a line like a trace: only
    // its name and its fixed fields together tell it apart.
    if (ends_with(lower(name), "dwell.dat") && fixed_width_numbers(first, 3, 10) &&
        fixed_width_numbers(line_at(head, 1), 3, 10))
        return OutputKind::TraceDwell;
    // The density grid ends with 201 rows of 201 cells of 15 characters; its transition list before
    // them is three numbers a line, so a plain reader takes it for a trace.
    const std::string_view end = tail.empty() ? head : tail;
    if (fixed_width_numbers(last_line(end), 201, 15)) return OutputKind::DensityGrid;
    const std::size_t brace = head.find_first_not_of(" \t\r\n");
    if (brace != std::string_view::npos && head[brace] == '{') {
        if (head.find("\"generator\": \"sorvan simulate\"") != std::string_view::npos)
            return OutputKind::SimulationTruth;
        if (head.find("\"program\": \"sorvan") != std::string_view::npos) return OutputKind::KineticsJson;
    }
    return OutputKind::None;
}

OutputKind named(std::string_view file_name) {
    const OutputKind kind = by_name(file_name);
    return kind != OutputKind::None || !is_fit_of_output(lower(file_name)) ? kind : OutputKind::FitOfOutput;
}

}  // namespace

const char* output_kind_description(OutputKind kind) {
    switch (kind) {
    case OutputKind::None: return "a trace";
    case OutputKind::TracePath: return "the path file of a trace fit";
    case OutputKind::TraceDwell: return "the dwell file of a trace fit";
    case OutputKind::TraceReport: return "the report of a trace fit";
    case OutputKind::DensityGrid: return "a transition density grid";
    case OutputKind::PairRates: return "the probabilities of one fitted rate";
    case OutputKind::RateLog: return "a log of fitted rates";
    case OutputKind::RateLogSettings: return "the settings of a log of fitted rates";
    case OutputKind::KineticsText: return "a kinetics report";
    case OutputKind::KineticsJson: return "a kinetics report (JSON)";
    case OutputKind::KineticsFigure: return "a kinetics figure";
    case OutputKind::Selection: return "a trace selection table";
    case OutputKind::SimulationTruth: return "the truth of a simulation";
    case OutputKind::FitOfOutput: return "the result of fitting one of these files as a trace";
    }
    return "a trace";
}

OutputKind recognise_output(std::string_view file_name, std::string_view head, std::string_view tail) {
    const OutputKind kind = named(file_name);
    return kind != OutputKind::None ? kind : by_content(file_name, head, tail);
}

OutputKind recognise_output_file(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const OutputKind kind = named(name); kind != OutputKind::None) return kind;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return OutputKind::None;  // the reader says why it cannot be read
    std::string head(kProbeBytes, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file.get()));
    // Only a density grid with its transition list (three numbers in 20 characters a line) needs
    // its end read: file dialogs ask about every name they show.
    std::string tail;
    if (head.size() == kProbeBytes && fixed_width_numbers(line_at(without_bom(head), 0), 3, 20) && std::fseek(file.get(), -long(kProbeBytes), SEEK_END) == 0) {
        tail.assign(kProbeBytes, '\0');
        tail.resize(std::fread(tail.data(), 1, tail.size(), file.get()));
    }
    return by_content(name, head, tail);
}

PickedFiles set_aside_non_reports(const std::vector<std::string>& files) {
    PickedFiles picked;
    for (const std::string& path : files) {
        OutputKind kind = recognise_output_file(path);
        if (kind == OutputKind::None) {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
            char head[32] = {};
            const std::size_t got = file ? std::fread(head, 1, sizeof head, file.get()) : 0;
            // A damaged report (its header cut short) is still a report to the loader.
            if (!file || starts_with(without_bom(std::string_view(head, got)), "Number of states:"))
                kind = OutputKind::TraceReport;
        }
        if (kind == OutputKind::TraceReport) {
            picked.traces.push_back(path);
        } else {
            picked.results.push_back(path);
            picked.kinds.push_back(kind);
        }
    }
    return picked;
}

std::string skipped_results_message(const PickedFiles& picked, const std::string& option) {
    if (picked.results.empty()) return {};
    // A batch folder holds a result file or three per trace: a message naming them all runs to
    // tens of kilobytes on one line. Count them by kind and name the first few.
    constexpr std::size_t kNamed = 3;
    std::vector<std::pair<std::string, int>> kinds;  // description, count, in order of first sight
    for (std::size_t k = 0; k < picked.results.size(); ++k) {
        const std::string kind = k < picked.kinds.size() ? output_kind_description(picked.kinds[k]) : "our output";
        auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& e) { return e.first == kind; });
        if (found == kinds.end()) kinds.emplace_back(kind, 1);
        else ++found->second;
    }
    std::string text = "skipped " + std::to_string(picked.results.size()) + " file(s) our programs wrote (" + option +
                       " reads them): ";
    for (std::size_t k = 0; k < kinds.size(); ++k)
        text += (k ? ", " : "") + kinds[k].first + " (" + std::to_string(kinds[k].second) + ")";
    text += "; ";
    for (std::size_t k = 0; k < picked.results.size() && k < kNamed; ++k) text += (k ? ", " : "") + picked.results[k];
    if (picked.results.size() > kNamed) text += ", ... (" + std::to_string(picked.results.size() - kNamed) + " more)";
    return text;
}

}  // namespace trace_io
