/*
 * Settles what a batch command reads and where it writes before any trace is opened. Listed paths
 * are added after those already in files, an output folder is chosen if none was given, and result
 * files are then taken out of the list. An empty return means carry on; otherwise the value is the
 * exit status and say has already received the reason.
 */
#include "trace_list.h"

#include <fstream>

#include "trace_io/result_siblings.h"

namespace cli {

std::optional<std::string> read_list(const std::string& list, std::vector<std::string>& files) {
    std::ifstream in(list);
    if (!in) return "cannot read the list file " + list;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed, and a carriage return left at the end would become
        // part of the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        files.push_back(line);
    }
    // The loop also ends at a read error, which would otherwise pass for a shorter list.
    if (in.bad()) return "cannot read the list file " + list;
    return std::nullopt;
}

std::optional<int> gather_trace_files(const std::vector<std::string>& lists, bool include_results,
                                      std::vector<std::string>& files, std::filesystem::path& out,
                                      const std::function<void(const std::string&)>& say,
                                      std::vector<std::string>* set_aside) {
    constexpr int kUsageError = 2;
    for (const std::string& list : lists)
        if (auto error = read_list(list, files)) {
            say(*error);
            return kUsageError;
        }
    if (files.empty()) {
        say("no trace files given (name them, or use --list FILE)");
        return kUsageError;
    }
    if (out.empty()) out = std::filesystem::path(files.front()).parent_path();
    // A bare name such as t1.dat has an empty parent path, which stands for the current folder.
    if (out.empty()) out = ".";
    std::error_code ec;
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec)) {
        say("the output folder " + out.string() + " is a file");
        return 1;
    }
    if (!include_results) {
        const trace_io::PickedFiles picked = trace_io::set_aside_results(files);
        if (!picked.results.empty()) say(trace_io::skipped_results_message(picked));
        // Filled before the check below, so the caller has the list even when no trace is left.
        if (set_aside) *set_aside = picked.results;
        if (picked.traces.empty()) {
            say("no trace files left to read");
            return kUsageError;
        }
        files = picked.traces;
    }
    return std::nullopt;
}

}  // namespace cli
