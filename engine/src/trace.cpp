/*
 * Reads a text of time, donor and acceptor triples into trace points, computing the FRET ratio of
 * each as it goes. The overload taking a file name deals with opening errors and passes the stream
 * on to the other.
 */
#include "engine/trace.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/plain_text.h"

namespace engine {

// Replaces outliers instead of limiting them to the bounds: -3 becomes 0 and 2 becomes 1, while
// 1.5 stays.
double clamp_ratio(double ratio) {
    if (ratio < -2.5) ratio = 0.0;
    if (ratio > 1.8) ratio = 1.0;
    return ratio;
}

double fret_ratio(double donor, double acceptor) {
    const double sum = donor + acceptor;
    return clamp_ratio(sum == 0.0 ? 0.0 : acceptor / sum);
}

TraceReadResult read_trace(std::istream& in, std::vector<TracePoint>& trace, std::size_t max_points) {
    TraceReadResult result;
    trace.clear();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    double triple[3];
    int filled = 0;
    std::size_t points = 0;  // complete triples, kept or not
    result.fault = read_plain_numbers(text, parse_plain_number, [&](double value, std::size_t) {
        triple[filled] = value;
        if (++filled < 3) return;
        filled = 0;
        // Counting goes on past max_points, which is how truncation is noticed afterwards.
        if (points++ < max_points) trace.push_back({triple[1], triple[2], fret_ratio(triple[1], triple[2]), triple[0]});
    });
    if (!result.fault.empty()) {
        // A fault leaves no partial trace behind.
        trace.clear();
        return result;
    }
    result.truncated = points > max_points;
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
        // errno is read before other calls can change it; if it is 0, the message falls back to
        // ENOENT.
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
