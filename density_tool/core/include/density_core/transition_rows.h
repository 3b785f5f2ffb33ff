#pragma once
// The pooled transition rows of many report files and how they are read.
//
// A report starts with four header lines, then one row of five numbers per ordered pair of states:
// value before, value after, per-frame probability, dwell fraction, number of transitions.
// P ("Peaks in report") rows-squared are read from every file; which pair a row belongs to is taken
// from its values, never from its position.

#include <string>
#include <vector>

namespace density {

// Five parallel arrays of row_total doubles. Row index = f * P * P + t for row t of the f-th file.
struct TransitionRows {
    std::vector<double> row_before;          // column 1: value of the state before the transition
    std::vector<double> row_after;           // column 2: value of the state after
    std::vector<double> row_probability;     // column 3: per-frame transition probability
    std::vector<double> row_dwell_fraction;  // column 4: kept with the row, used by nothing
    std::vector<double> row_count;           // column 5: number of such transitions; the row's weight
    int row_total = 0;

    // Makes row_total rows, all zero.
    void resize_zeroed(int total);
};

// Why a file did not supply all of its rows. Its missing numbers stay 0 and take part in nothing.
struct LoadProblem {
    enum class Kind {
        unreadable,        // could not be opened
        ended_early,       // ends before its own table is complete (a report of N < P states that
                           // holds its N * N rows is complete; its remaining rows are simply 0)
        not_a_number,      // an item that is not a number; the rest of the file is not read
        more_states_than_peaks,  // header says N > P: the rows of this file are read wrongly
    };
    std::string path;
    Kind kind;
    std::string message;  // full sentence naming the file and the problem
};

struct ReportLoad {
    TransitionRows rows;
    std::string output_dir;             // folder of the first file with its trailing '/', or "" (working folder)
    int files = 0;                      // number of files asked for
    std::vector<LoadProblem> problems;  // in file order; warnings included (see is_warning)
};

bool is_warning(const LoadProblem& problem);

// "Peaks in report" must be at least 1 and P * P * files must fit row_total; otherwise returns a
// message and nothing is read.
std::string check_load_request(int peaks_in_report, std::size_t files);

// Reads every file independently, in order; a bad file never stops the others. Safe to call on a
// worker thread (touches nothing but its arguments and the files). When check_load_request refuses
// the request, nothing is read and the result holds no rows.
ReportLoad read_report_files(const std::vector<std::string>& paths, int peaks_in_report);

// The folder part of path up to and including its last '/', or "" when it has none.
std::string folder_of(const std::string& path);

}  // namespace density
