#pragma once
// --list FILE: the trace files a batch command reads, one per line; and the files and output folder
// of a command that writes one set of reports for all its traces.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Appends the paths listed in `list` (one per line; blank lines and a Windows line end are
// ignored) to files. Returns a message when the list cannot be read.
std::optional<std::string> read_list(const std::string& list, std::vector<std::string>& files);

// The trace files named and listed, with the files our programs wrote set aside unless
// include_results (each named through say), and the folder for the reports (given, else the folder
// of the first trace). Returns the exit status when the command must stop: 2 when no trace file is
// left, 1 when the output folder is a file.
// set_aside, when given, receives the files set aside.
std::optional<int> gather_trace_files(const std::vector<std::string>& lists, bool include_results,
                                      std::vector<std::string>& files, std::filesystem::path& out,
                                      const std::function<void(const std::string&)>& say,
                                      std::vector<std::string>* set_aside = nullptr);

}  // namespace cli
