/*
 * Builds the names of the output files and writes two kinds of them: a plain list of doubles, one
 * per line, and a log of the fit results. One private writer produces the log text for both
 * format_log and write_log, so the string and the file agree. The file writers pass their content
 * as a callback to write_file_atomically and hand its result and error text straight back.
 */
#include "density_core/result_files.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "minimise/atomic_file.h"

namespace density {

namespace {

constexpr int kLogField = 25;

std::string log_label_line() {
    return "Transition:" + std::string(8, ' ') + "Rate (s^-1):" + std::string(13, ' ') + "Width (s^-1):" +
           std::string(9, ' ') + "Number of transitions:";
}

void write_log_to(std::ostream& out, const FitResultTable& results, int state_count) {
    // The heading below prints state_count as given; only the loop bound is clamped, which keeps
    // the indices inside the table.
    const int n = std::clamp(state_count, 0, kMaxStates);
    out << "Assumed there were " << state_count << " real states\n\n" << log_label_line() << '\n';
    for (int from = 0; from < n; ++from)
        for (int to = 0; to < n; ++to) {
            const RateFitResult& r = results[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
            if (!r.fitted) continue;
            // setw holds for one item only, so it is repeated before each number.
            out << from + 1 << "->" << to + 1 << std::setw(kLogField) << r.rate << std::setw(kLogField) << r.width
                << std::setw(kLogField) << r.count << '\n';
        }
}

}  // namespace

std::string rates_file_name(const std::string& output_dir, int from, int to) {
    // The folder is joined as it stands, so it must end in a slash or be empty: "out/", 0, 1 gives
    // "out/1,2rates.dat".
    return output_dir + std::to_string(from + 1) + "," + std::to_string(to + 1) + "rates.dat";
}

std::string log_file_name(const std::string& output_dir) { return output_dir + "log.dat"; }

std::string grid_file_name(const std::string& output_dir) { return output_dir + "3dgrid.dat"; }

bool write_rates_file(const std::string& path, const std::vector<double>& values, std::string& error) {
    return minimise::write_file_atomically(
        path,
        [&](std::ostream& out) {
            for (const double v : values) out << v << '\n';
        },
        error);
}

std::string format_log(const FitResultTable& results, int state_count) {
    std::ostringstream out;
    write_log_to(out, results, state_count);
    return out.str();
}

bool write_log(const std::string& path, const FitResultTable& results, int state_count, std::string& error) {
    return minimise::write_file_atomically(
        path, [&](std::ostream& out) { write_log_to(out, results, state_count); }, error);
}

}  // namespace density
