#include "trace_io/result_siblings.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace trace_io {

namespace {

namespace fs = std::filesystem;

// The part of a name that result files start with: the name without the extension after its last
// dot (a leading dot is no extension), as the fit names its files.
std::string stem_of(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// "S_tr012" -> "S"; empty when the name does not end like a trace of a multi-trace file.
std::string multi_trace_source(const std::string& stem) {
    std::size_t digits = stem.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(stem[digits - 1])) != 0) --digits;
    if (digits == stem.size() || digits < 4 || stem.compare(digits - 3, 3, "_tr") != 0) return {};
    return stem.substr(0, digits - 3);
}

OutputKind result_of(const std::string& file_name, const std::set<std::string>& stems_of_others) {
    constexpr std::pair<const char*, OutputKind> kSuffixes[] = {
        {"path.dat", OutputKind::TracePath}, {"dwell.dat", OutputKind::TraceDwell}, {"report.dat", OutputKind::TraceReport}};
    for (const auto& [suffix, kind] : kSuffixes) {
        const std::string s(suffix);
        if (file_name.size() <= s.size() || file_name.compare(file_name.size() - s.size(), s.size(), s) != 0) continue;
        const std::string xy = file_name.substr(0, file_name.size() - s.size());
        if (stems_of_others.count(xy)) return kind;
        const std::string source = multi_trace_source(xy);
        if (!source.empty() && stems_of_others.count(source)) return kind;
    }
    return OutputKind::None;
}

// A result file's own stem (XYpath) is never its XY or S, so it need not be left out.
std::set<std::string> stems_of(const std::vector<std::string>& names) {
    std::set<std::string> stems;
    for (const std::string& n : names) stems.insert(stem_of(n));
    return stems;
}

}  // namespace

bool is_result_of_sibling(const std::string& file_name, const std::vector<std::string>& folder_names) {
    return result_of(file_name, stems_of(folder_names)) != OutputKind::None;
}

OutputKind ResultFileFinder::kind(const std::string& file) {
    const fs::path path(file);
    const std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    auto it = stems_.find(folder);
    if (it == stems_.end()) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            names.push_back(entry->path().filename().string());
        it = stems_.emplace(folder, stems_of(names)).first;
    }
    const OutputKind sibling = result_of(path.filename().string(), it->second);
    return sibling != OutputKind::None ? sibling : recognise_output_file(file);
}

PickedFiles set_aside_results(const std::vector<std::string>& files) {
    ResultFileFinder finder;
    PickedFiles picked;
    for (const std::string& file : files) {
        const OutputKind kind = finder.kind(file);
        if (kind == OutputKind::None) {
            picked.traces.push_back(file);
        } else {
            picked.results.push_back(file);
            picked.kinds.push_back(kind);
        }
    }
    return picked;
}

}  // namespace trace_io
