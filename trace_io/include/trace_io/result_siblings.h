#pragma once
// Our own result files among picked traces. A file XYpath.dat, XYdwell.dat or XYreport.dat is the
// result of a trace beside it when the same folder holds XY or XY.<ext> (the trace that writes it),
// or, for a trace of a multi-trace file (XY = S_tr<K>), S or S.<ext>. Fitting such a file as a
// trace would only produce XYpathpath.dat and the like.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace trace_io {

struct PickedFiles {
    std::vector<std::string> traces;   // to read, in the order given
    std::vector<std::string> results;  // left out, in the order given
};

// Answers for many files, reading each folder's names once (a file dialog asks for every name it
// shows). Not thread-safe: one finder per thread.
class ResultFileFinder {
public:
    bool is_result(const std::string& path);

private:
    std::map<std::string, std::set<std::string>> stems_;  // folder -> stems of the names in it
};

// Splits files (paths as given) by looking at each file's folder once.
PickedFiles set_aside_results(const std::vector<std::string>& files);

// The same test for one file, when the names in its folder are already known (without folders).
bool is_result_of_sibling(const std::string& file_name, const std::vector<std::string>& folder_names);

}  // namespace trace_io
