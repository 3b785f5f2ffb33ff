#include "engine/trace.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace engine {

double clamp_ratio(double ratio) {
    if (ratio < -2.5) ratio = 0.0;
    if (ratio > 1.8) ratio = 1.0;
    return ratio;
}

double fret_ratio(double donor, double acceptor) {
    const double sum = donor + acceptor;
    return clamp_ratio(sum == 0.0 ? 0.0 : acceptor / sum);
}

namespace {
bool read_triple(std::istream& in, double& time, double& donor, double& acceptor) {
    return static_cast<bool>(in >> time >> donor >> acceptor);
}
}  // namespace

TraceReadResult read_trace(std::istream& in, std::vector<TracePoint>& trace, std::size_t max_points) {
    TraceReadResult result;
    trace.clear();
    double time = 0.0, donor = 0.0, acceptor = 0.0;
    while (trace.size() < max_points) {
        if (!read_triple(in, time, donor, acceptor)) break;
        trace.push_back({donor, acceptor, fret_ratio(donor, acceptor), time});
    }
    // One more complete triple means the file held points that are not used.
    if (trace.size() == max_points) result.truncated = read_triple(in, time, donor, acceptor);
    result.num_points = static_cast<int>(trace.size());
    return result;
}

TraceReadResult read_trace(const std::string& file, std::vector<TracePoint>& trace, std::size_t max_points) {
    // A folder opens as a stream on this platform but reads as nothing; name the real problem.
    struct stat info {};
    const bool is_folder = ::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::ifstream in;
    if (!is_folder) in.open(file);
    if (is_folder || !in) {
        const int error = is_folder ? EISDIR : errno;
        trace.clear();
        TraceReadResult result;
        result.opened = false;
        result.open_error = std::generic_category().message(error != 0 ? error : ENOENT);
        return result;
    }
    return read_trace(in, trace, max_points);
}

}  // namespace engine
