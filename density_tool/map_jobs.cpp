#include "map_jobs.h"

#include <algorithm>
#include <utility>

namespace {

void append_rows(density::TransitionRows& into, const density::TransitionRows& from) {
    auto append = [](std::vector<double>& a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
    };
    append(into.row_before, from.row_before);
    append(into.row_after, from.row_after);
    append(into.row_probability, from.row_probability);
    append(into.row_dwell_fraction, from.row_dwell_fraction);
    append(into.row_count, from.row_count);
    into.row_total += from.row_total;
}

}  // namespace

LoadJobResult run_load_job(const std::vector<std::string>& paths, int peaks_in_report,
                           bool weight_by_count, const density::ColourTable& table,
                           const JobProgress& progress) {
    LoadJobResult result;
    const int total = static_cast<int>(paths.size());
    for (int first = 0; first < total; first += kFilesPerSlice) {
        if (progress && !progress(first, total)) {
            result.cancelled = true;
            return result;
        }
        const int last = std::min(total, first + kFilesPerSlice);
        std::vector<std::string> slice(paths.begin() + first, paths.begin() + last);
        density::ReportLoad part = density::read_report_files(slice, peaks_in_report);
        if (first == 0) {
            result.load.rows = std::move(part.rows);
            result.load.output_dir = part.output_dir;
        } else {
            append_rows(result.load.rows, part.rows);
        }
        result.load.files += part.files;
        for (auto& problem : part.problems) result.load.problems.push_back(std::move(problem));
    }
    if (progress) progress(total, total);
    result.build = density::build_density_map(result.load.rows, weight_by_count, table,
                                              result.load.output_dir);
    return result;
}
