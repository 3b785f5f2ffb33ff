#pragma once
// --list FILE: the trace files a batch command reads, one per line.
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Appends the paths listed in `list` (one per line; blank lines and a Windows line end are
// ignored) to files. Returns a message when the list cannot be read.
std::optional<std::string> read_list(const std::string& list, std::vector<std::string>& files);

}  // namespace cli
