#include "trace_list.h"

#include <fstream>

namespace cli {

std::optional<std::string> read_list(const std::string& list, std::vector<std::string>& files) {
    std::ifstream in(list);
    if (!in) return "cannot read the list file " + list;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        files.push_back(line);
    }
    if (in.bad()) return "cannot read the list file " + list;
    return std::nullopt;
}

}  // namespace cli
