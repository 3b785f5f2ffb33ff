/*
 * Loads a list of text reports into one set of parallel columns, with peaks * peaks rows for each
 * report in the order of the paths. The request is checked first, then the columns are zeroed at
 * full size, and then each report fills its own block. A report that fails therefore leaves zeros
 * in its block without shifting the others. Problems are collected in a list, and loading goes on
 * with the next path.
 */
#include "density_core/transition_rows.h"

#include <climits>
#include <fstream>
#include <sstream>

namespace density {

namespace {

constexpr int kHeaderLines = 4;
constexpr int kFieldsPerRow = 5;

// The state count the report's first line states ("Number of states:  N ..."), or 0.
int stated_state_count(const std::string& first_line) {
    static const std::string label = "Number of states:";
    // A line shorter than the label compares unequal here, so the substr below cannot start past
    // the end of the line.
    if (first_line.compare(0, label.size(), label) != 0) return 0;
    std::istringstream in(first_line.substr(label.size()));
    int n = 0;
    return (in >> n) ? n : 0;
}

LoadProblem make_problem(const std::string& path, LoadProblem::Kind kind, const std::string& what) {
    return LoadProblem{path, kind, path + ": " + what};
}

// Reads one report into rows at first_row; its missing numbers stay 0.
void read_one_report(const std::string& path, int peaks, TransitionRows& rows, int first_row,
                     std::vector<LoadProblem>& problems) {
    std::ifstream in(path);
    if (!in) {
        problems.push_back(make_problem(path, LoadProblem::Kind::unreadable, "cannot be opened; its rows are left empty"));
        return;
    }
    std::string line;
    int stated = 0;  // states the report says it has; 0 when its first line does not say
    for (int h = 0; h < kHeaderLines; ++h) {
        if (!std::getline(in, line)) {
            problems.push_back(make_problem(path, LoadProblem::Kind::ended_early,
                                            "ends inside its four header lines; its rows are left empty"));
            return;
        }
        if (h == 0) {
            stated = stated_state_count(line);
            // This is noted but does not stop the reading: the first peaks * peaks rows are still
            // taken in file order.
            if (stated > peaks)
                problems.push_back(make_problem(
                    path, LoadProblem::Kind::more_states_than_peaks,
                    "holds " + std::to_string(stated) + " states but \"Peaks in report\" is " +
                        std::to_string(peaks) + ", so its rows are read wrongly; set \"Peaks in report\" to at least " +
                        std::to_string(stated)));
        }
    }
    // The order of these pointers is the order of the five numbers in a report row.
    std::vector<double>* columns[kFieldsPerRow] = {&rows.row_before, &rows.row_after, &rows.row_probability,
                                                   &rows.row_dwell_fraction, &rows.row_count};
    const int wanted = peaks * peaks;
    for (int t = 0; t < wanted; ++t) {
        for (int field = 0; field < kFieldsPerRow; ++field) {
            double value = 0.0;
            // eof() tells a text that ran out from one that holds something else. With 3 peaks and
            // 2 stated states, nine rows are wanted; a file ending after four fails at t = 4,
            // field 0, and 4 >= 2 * 2 makes it complete. Ending after three is reported as row 4
            // of 9.
            if (!(in >> value)) {
                // A report of fewer states than P ends after its own table: complete, not short.
                if (in.eof() && field == 0 && stated > 0 && t >= static_cast<long long>(stated) * stated) return;
                const std::string where = "row " + std::to_string(t + 1) + " of " + std::to_string(wanted);
                if (in.eof())
                    problems.push_back(make_problem(path, LoadProblem::Kind::ended_early,
                                                    "ends early, at " + where + "; the missing numbers are left 0"));
                else
                    problems.push_back(make_problem(path, LoadProblem::Kind::not_a_number,
                                                    "holds something that is not a number at " + where +
                                                        "; the rest of the file is left 0"));
                return;
            }
            (*columns[field])[static_cast<std::size_t>(first_row + t)] = value;
        }
    }
}

}  // namespace

void TransitionRows::resize_zeroed(int total) {
    // assign overwrites as well as resizes, so values from an earlier load do not survive, and the
    // five columns keep one common length.
    for (auto* column : {&row_before, &row_after, &row_probability, &row_dwell_fraction, &row_count})
        column->assign(static_cast<std::size_t>(total), 0.0);
    row_total = total;
}

bool is_warning(const LoadProblem& problem) { return problem.kind == LoadProblem::Kind::more_states_than_peaks; }

std::string check_load_request(int peaks_in_report, std::size_t files) {
    if (peaks_in_report < 1)
        return "\"Peaks in report\" must be at least 1 (it is " + std::to_string(peaks_in_report) + ").";
    // The first factor is widened so that the product is not taken in int. With one file, 46341
    // peaks give 2147488281 rows, above INT_MAX, and are refused ahead of the int products in
    // read_report_files.
    const auto per_file = static_cast<unsigned long long>(peaks_in_report) * peaks_in_report;
    if (per_file * files > static_cast<unsigned long long>(INT_MAX))
        return "\"Peaks in report\" " + std::to_string(peaks_in_report) + " with " + std::to_string(files) +
               " files makes too many rows; check \"Peaks in report\".";
    return {};
}

ReportLoad read_report_files(const std::vector<std::string>& paths, int peaks_in_report) {
    ReportLoad load;
    load.files = static_cast<int>(paths.size());
    if (!paths.empty()) load.output_dir = folder_of(paths.front());
    // A refused request returns with files and output_dir set but no rows loaded and no entry in
    // problems; the reason has to be fetched from check_load_request.
    if (!check_load_request(peaks_in_report, paths.size()).empty()) return load;
    const int per_file = peaks_in_report * peaks_in_report;
    load.rows.resize_zeroed(per_file * load.files);
    // The block of file f starts at row f * per_file: with 3 peaks, the second file starts at row
    // 9.
    for (int f = 0; f < load.files; ++f)
        read_one_report(paths[static_cast<std::size_t>(f)], peaks_in_report, load.rows, f * per_file, load.problems);
    return load;
}

// The slash is kept so that file names can be appended directly: "a/b.dat" gives "a/", and a bare
// "b.dat" gives an empty string.
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace density
