/*
 * Prepares the engine's input from a trace and settles the names of its result files. Points are
 * built for the whole trace, marked where blinks hide them, and only then cut to the part to fit.
 * Result names come from the engine's own naming, which the clash check reuses so that both agree
 * on what would be overwritten.
 */
#include "trace_io/fit_input.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace trace_io {

std::vector<engine::TracePoint> fit_points(const Trace& trace) {
    std::vector<engine::TracePoint> points(trace.frames());
    for (std::size_t t = 0; t < points.size(); ++t) {
        if (trace.fret_only)
            points[t] = {1.0 - trace.fret[t], trace.fret[t], engine::clamp_ratio(trace.fret[t])};
        else
            points[t] = {trace.donor[t], trace.acceptor[t], trace.fret[t]};
        // A trace with no time column, or a shorter one, leaves the remaining points with their
        // default time.
        if (t < trace.time.size()) points[t].time = trace.time[t];
    }
    return points;
}

std::vector<engine::TracePoint> part_points(const Trace& trace, int first, int last,
                                            const std::vector<std::pair<int, int>>& blinks) {
    std::vector<engine::TracePoint> points = fit_points(trace);
    const int frames = static_cast<int>(points.size());
    const int from = last < first ? 0 : std::clamp(first, 0, frames);
    // The lower bound from keeps the range from turning round: with 100 frames, 10..19 gives from
    // 10 and end 20, while a first of 150 gives an empty part.
    const int end = last < first ? frames : std::clamp(last + 1, from, frames);
    // Blinks are numbered in frames of the whole trace, so they are marked before the cut. With a
    // part starting at 10, blink 5..12 marks frames 10 to 12, which become points 0 to 2.
    for (const auto& [blink_first, blink_last] : blinks)
        for (int f = std::max(blink_first, from); f <= blink_last && f < end; ++f)
            points[static_cast<std::size_t>(f)].unobserved = true;
    return std::vector<engine::TracePoint>(points.begin() + from, points.begin() + end);
}

engine::ResultFileNames trace_output_names(const std::string& file, std::size_t index, std::size_t count) {
    engine::ResultFileNames names = engine::output_names(file);
    if (count <= 1) return names;
    const std::string stem = names.path_file.substr(0, names.path_file.size() - std::string("path.dat").size());
    std::string number = std::to_string(index + 1);
    // Of 12 traces the first gets one zero, 01. The min keeps the unsigned subtraction from
    // wrapping.
    number.insert(0, std::to_string(count).size() - std::min(number.size(), std::to_string(count).size()), '0');
    const std::string trace_stem = stem + "_tr" + number;
    return {trace_stem + "path.dat", trace_stem + "dwell.dat", trace_stem + "report.dat"};
}

namespace {

std::string result_stem(const std::string& file) {
    const std::string path = engine::output_names(file).path_file;
    return path.substr(0, path.size() - std::string("path.dat").size());
}

// Works on the text of the path alone, so links are not followed; if no absolute path can be had,
// the path as given is used.
std::string normal(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace

std::vector<std::string> result_name_clashes(const std::vector<std::string>& files) {
    std::vector<std::string> clashes(files.size());
    std::map<std::string, std::pair<std::string, std::string>> first_by_stem;  // stem -> (file, its normal path)
    for (std::size_t k = 0; k < files.size(); ++k) {
        const std::string self = normal(files[k]);
        // emplace keeps the first file of a stem, so with l1.traces, l1.hdf5 and l1.txt both later
        // ones name l1.traces.
        const auto [it, added] = first_by_stem.emplace(normal(result_stem(files[k])), std::make_pair(files[k], self));
        if (!added && it->second.second != self) clashes[k] = it->second.first;
    }
    return clashes;
}

std::string result_name_clash_message(const std::string& file, const std::string& other) {
    const std::string stem = result_stem(file);
    return file + ": its result files (" + stem + "path.dat, " + stem + "_tr<K>path.dat, ...) would replace those of " +
           other + "; rename one of them";
}

}  // namespace trace_io
