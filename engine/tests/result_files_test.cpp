/*
 * Pins the names, text and numbers of the result files. The writers print into string streams, so
 * widths, spacing and digits can be compared character by character. Several tests share one
 * six-point path over the means 0.2 and 0.8, and transition_stats turns a path and the parameter
 * vector into the rows that the report writer prints.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/result_files.h"

using namespace engine;
using minimise::RealVector;

namespace {

struct NameCase {
    std::string trace, path, dwell, report;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.trace; }

class OutputNames : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNames, CutsOnlyTheFileNamesExtension) {
    const NameCase& c = GetParam();
    const ResultFileNames names = output_names(c.trace);
    EXPECT_EQ(names.path_file, c.path);
    EXPECT_EQ(names.dwell_file, c.dwell);
    EXPECT_EQ(names.report_file, c.report);
}

// A name without an extension still gets .dat, and a leading dot, as in .hidden, does not start an
// extension.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNames,
    testing::Values(NameCase{"t1.dat", "t1path.dat", "t1dwell.dat", "t1report.dat"},
                    NameCase{"/data/trace12.dat", "/data/trace12path.dat", "/data/trace12dwell.dat",
                             "/data/trace12report.dat"},
                    // a dot in a folder name is not an extension
                    NameCase{"/data/run.2/t1.dat", "/data/run.2/t1path.dat", "/data/run.2/t1dwell.dat",
                             "/data/run.2/t1report.dat"},
                    // only the last dot of the name starts the extension
                    NameCase{"m.traces_tr002.dat", "m.traces_tr002path.dat", "m.traces_tr002dwell.dat",
                             "m.traces_tr002report.dat"},
                    NameCase{"/data/t1", "/data/t1path.dat", "/data/t1dwell.dat", "/data/t1report.dat"},
                    NameCase{"./run.2/t1", "./run.2/t1path.dat", "./run.2/t1dwell.dat", "./run.2/t1report.dat"},
                    NameCase{"/data/.hidden", "/data/.hiddenpath.dat", "/data/.hiddendwell.dat",
                             "/data/.hiddenreport.dat"}));

// Transition slots follow the sorted means, so p[3] belongs to kFrets[0] -> kFrets[1] although
// p[0] is the larger mean.
RealVector two_state_fit() {
    RealVector p(5);
    p[0] = 0.8;  // means in the vector are not sorted
    p[1] = 0.2;
    p[2] = 0.05;
    p[3] = 0.01;  // from the 0.2 state to the 0.8 state
    p[4] = 0.02;
    return p;
}

// Dwells of three, two and one points; the values are indices into kFrets.
const std::vector<int> kPath{0, 0, 0, 1, 1, 0};
const std::vector<double> kFrets{0.2, 0.8};

TEST(ResultFiles, DwellFileOfExamplePath) {
    std::ostringstream out;
    write_dwell_file(out, kPath, kFrets);
    // The final dwell (one point in 0.2) is cut short by the end of the trace and not written.
    EXPECT_EQ(out.str(),
              "       0.2       0.8         3\n"
              "       0.8       0.2         2\n");
}

TEST(ResultFiles, ReportOfExamplePath) {
    const RealVector p = two_state_fit();
    std::ostringstream out;
    // Fractions are of all six points, including the unfinished last dwell: 3 / 6 = 0.5 and 2 / 6
    // = 0.333333. Diagonal rows carry -1 as probability and zeros after it. Numbers print with six
    // significant digits, so 12.3456789 becomes 12.3457.
    write_report_file(out, 2, 12.3456789, kFrets, p[2], 0.012345678, transition_stats(kPath, kFrets, p));
    EXPECT_EQ(out.str(),
              "Number of states:  2    Max probability found:  12.3457\n"
              "FRET peaks at:         0.2       0.8\n"
              "FRET sigma:  0.05    Signal sigma:  0.0123457\n"
              "Transition probability matrix:  \n"
              "            0.2            0.2             -1              0              0\n"
              "            0.2            0.8           0.01            0.5              1\n"
              "            0.8            0.2           0.02       0.333333              1\n"
              "            0.8            0.8             -1              0              0\n");
}

TEST(ResultFiles, PathWithoutChangeHasNoDwellsAndEmptyRows) {
    // Five points in state 1 form one dwell, which the end of the trace cuts short, so nothing is
    // counted.
    const std::vector<int> path(5, 1);
    std::ostringstream dwell;
    write_dwell_file(dwell, path, kFrets);
    EXPECT_EQ(dwell.str(), "");
    for (const TransitionStat& row : transition_stats(path, kFrets, two_state_fit())) {
        EXPECT_EQ(row.dwell_fraction, 0.0);
        EXPECT_EQ(row.transitions, 0.0);
    }
}

TEST(ResultFiles, ThreeStateRowsTakeRankedProbabilities) {
    RealVector p(10);
    // Distinct values, so that a probability taken from a wrong slot shows.
    for (int i = 0; i < 10; ++i) p[i] = 0.1 * i;
    // Rows are ordered by from * 3 + to: 0->2 is row 2, 2->0 is row 6 and the diagonal 1->1 is row
    // 4.
    const std::vector<TransitionStat> stats = transition_stats({0, 2, 0}, {0.1, 0.5, 0.9}, p);
    ASSERT_EQ(stats.size(), 9u);
    EXPECT_EQ(stats[2].probability, p[5]);  // 0 -> 2
    EXPECT_EQ(stats[6].probability, p[8]);  // 2 -> 0
    EXPECT_EQ(stats[4].probability, -1.0);
    EXPECT_EQ(stats[2].transitions, 1.0);
    EXPECT_DOUBLE_EQ(stats[2].dwell_fraction, 1.0 / 3.0);

    std::ostringstream out;
    write_report_file(out, 3, 1.0, {0.1, 0.5, 0.9}, 0.05, 0.0, stats);
    int lines = 0;
    for (char c : out.str()) lines += c == '\n';
    EXPECT_EQ(lines, 4 + 9);
}

TEST(ResultFiles, PathFileLine) {
    std::ostringstream out;
    // Columns are point index, donor, acceptor, ratio and the mean of the point's state, each 15
    // wide; state 1 gives 0.7.
    write_path_file(out, {{100, 300, 0.75}}, {1}, {0.2, 0.7});
    EXPECT_EQ(out.str(), "              0            100            300           0.75            0.7\n");
}

TEST(ResultFiles, SignalSigmaIsNoiseAroundPath) {
    const std::vector<TracePoint> trace{{0, 0, 0.1}, {0, 0, 0.3}, {0, 0, 0.9}, {0, 0, 0.7}};
    // Residuals are -0.1, 0.1, 0.1 and -0.1, whose root mean square is 0.1; dividing by n - 1
    // instead of n would give about 0.115.
    EXPECT_DOUBLE_EQ(signal_sigma(trace, {0, 0, 1, 1}, {0.2, 0.8}), 0.1);
}

}  // namespace
