// `sorvan tdp` as a user runs it, on report files written here in the report format.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.h"

namespace fs = std::filesystem;

namespace {

using command_test::read_file;
using CommandRun = command_test::CommandResult;

// Gives each test a folder of its own with the reports in a subfolder, and runs the program from
// that folder. Tests can therefore check both which files appear and which do not.
class TdpCommand : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Parameterized tests have slashes in both names, such as Flags/TdpUsage and
        // ExitsTwoAndWritesNothing/0. They become underscores so that the name stays a single
        // folder.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root = fs::path(testing::TempDir()) / "tdp_command" / name;
        // Files left by an earlier run would satisfy the checks that a file exists and break those
        // that it does not. Nothing clears the folder after the test.
        fs::remove_all(root);
        reports = root / "results";
        fs::create_directories(reports);
    }

    // args is a copy, so putting the subcommand in front leaves the caller's list alone.
    CommandRun tdp(std::vector<std::string> args) {
        args.insert(args.begin(), "tdp");
        return command_test::run_command(SORVAN_EXE, args, root);
    }

    // A 2-state report: states near 0.3 and 0.7, probabilities spread around e^-3 (1 -> 2) and
    // e^-2 (2 -> 1), counts 1..3.
    std::string write_two_state_report(int k) {
        // The cycles of 5, 7 and 11 keep the values from moving in step: a runs from 0.300 to
        // 0.308 and b from 0.688 to 0.700.
        const double a = 0.3 + 0.002 * (k % 5);
        const double b = 0.7 - 0.002 * (k % 7);
        // Runs from -0.4 to 0.4 and is 0 when k % 11 is 5. It enters the two probabilities with
        // opposite signs: k = 0 gives p12 = e^-3.4 = 0.033 and p21 = e^-1.6 = 0.202.
        const double spread = 0.08 * ((k % 11) - 5);
        const double p12 = std::exp(-3 + spread);
        const double p21 = std::exp(-2 - spread);
        // Over any three reports in a row the counts add up to 6, so 30 reports give the 60 that
        // the weighted test looks for.
        const double count = 1 + k % 3;
        const fs::path path = reports / ("t" + std::to_string(k) + "report.dat");
        std::ofstream out(path);
        out << "Number of states:  2    Max probability found:  812.5\n"
            << "FRET peaks at:  " << std::setw(10) << a << std::setw(10) << b << "\n"
            << "FRET sigma:  0.05    Signal sigma:  0.01\nTransition probability matrix:  \n";
        // One row for each ordered pair of states: from, to, probability, a further value, count.
        // Rows that stay in the same state carry -1 and 0, which is why the tests expect no values
        // for pair 1->1.
        const double rows[4][5] = {{a, a, -1, 0, 0}, {a, b, p12, 0.3, count}, {b, a, p21, 0.2, count}, {b, b, -1, 0, 0}};
        for (const auto& row : rows) {
            for (double v : row) out << std::setw(15) << v;
            out << '\n';
        }
        return path.string();
    }

    std::vector<std::string> write_reports(int n) {
        std::vector<std::string> paths;
        for (int k = 0; k < n; ++k) paths.push_back(write_two_state_report(k));
        return paths;
    }

    // Puts the options before the report paths. Both lists stay as they were, so a test can use
    // its paths again.
    static std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    fs::path root;
    fs::path reports;
};

TEST_F(TdpCommand, FitsEveryPairWithValuesAndWritesEveryFileBesideTheReports) {
    const auto files = write_reports(30);
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2", "--exposure", "0.1"}, files));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* name : {"3dgrid.dat", "1,2rates.dat", "2,1rates.dat", "log.dat"})
        EXPECT_TRUE(fs::exists(reports / name)) << name;
    // The pairs that stay in one state have no values, so they get no rates file.
    EXPECT_FALSE(fs::exists(reports / "1,1rates.dat"));
    const std::string log = read_file(reports / "log.dat");
    EXPECT_EQ(run.out, log);  // the printed table is the log
    // rfind from position 0 can match only at the start, so this tests the first lines of the log.
    EXPECT_EQ(log.rfind("Assumed there were 2 real states\n\n", 0), 0u);
    // The leading line break ties the match to the start of a table row.
    EXPECT_NE(log.find("\n1->2 "), std::string::npos);
    EXPECT_NE(log.find("\n2->1 "), std::string::npos);
    // 1 -> 2 was centred on e^-3: the rate is about e^-3 / 0.1 = 0.498 s^-1.
    std::istringstream line(log.substr(log.find("\n1->2") + 5));
    // The stream begins just after "1->2", so the first number read is the rate. If none can be
    // read, rate is 0 and the comparison below fails.
    double rate = 0;
    line >> rate;
    EXPECT_NEAR(rate, std::exp(-3) / 0.1, 0.05);
    // 30 rows of counts 1, 2, 3 weighted: 60 values in the list.
    EXPECT_NE(log.find(" 60\n"), std::string::npos) << log;
}

// Leaves out --peaks, so two-state reports are read with the program's default.
TEST_F(TdpCommand, DefaultPeakCountReadsReportsOfFewerStates) {
    const auto files = write_reports(20);
    const CommandRun run = tdp(with({"--states", "2"}, files));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("1->2"), std::string::npos);
}

TEST_F(TdpCommand, NoWeightCountsEveryRowOnce) {
    const auto files = write_reports(30);
    // Each report has one 1 -> 2 row, so 30 reports give 30 values here against 60 with weights.
    // --pairs also keeps 2->1 out of the table.
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2", "--no-weight", "--pairs", "1-2"}, files));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(" 30\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("2->1"), std::string::npos);
}

TEST_F(TdpCommand, OutFolderReceivesTheFilesAndThePng) {
    const auto files = write_reports(20);
    // Neither this folder nor its parent exists yet, so the command has to create both.
    const fs::path out = root / "elsewhere" / "run1";
    const fs::path png = root / "map.png";
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2", "--out", out.string(), "--png", png.string()}, files));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* name : {"3dgrid.dat", "1,2rates.dat", "log.dat"}) EXPECT_TRUE(fs::exists(out / name)) << name;
    EXPECT_FALSE(fs::exists(reports / "log.dat"));
    const std::string image = read_file(png);
    // Guards the header reads below, which reach byte 23.
    ASSERT_GT(image.size(), 24u);
    // A PNG file starts with an 8-byte signature whose second to fourth bytes are these letters.
    // The IHDR chunk follows: 4 bytes of length, 4 of type, then the width at byte 16 and the
    // height at byte 20.
    EXPECT_EQ(image.substr(1, 3), "PNG");
    // the 402 pixels of cells with room for the axes, their labels and the colour scale
    auto header_number = [&](std::size_t at) {
        std::uint32_t v = 0;
        // PNG numbers put the high byte first: 00 00 02 58 gives 2 * 256 + 88 = 600. The cast
        // keeps bytes from 0x80 up from turning negative where char is signed.
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(image[at + k]);
        return v;
    };
    EXPECT_GT(header_number(16), 402u + 150u);  // IHDR width
    EXPECT_GT(header_number(20), 402u + 50u);   // IHDR height
    EXPECT_NE(run.err.find("Colour table: "), std::string::npos) << run.err;
}

TEST_F(TdpCommand, CutoffsDecideWhichPairARowBelongsTo) {
    const auto files = write_reports(20);
    // With a border at 0.2 both states of every report lie in state 2: all rows go to pair 2 -> 2.
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2", "--cutoffs", "0.2"}, files));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\n2->2 "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("1->2"), std::string::npos);
}

TEST_F(TdpCommand, MissingReportIsListedTheOthersAreUsedAndTheExitIsOne) {
    auto files = write_reports(20);
    // Placed fourth, between readable reports, so the test also shows that reading goes on after
    // the failure.
    files.insert(files.begin() + 3, (reports / "lost_report.dat").string());
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2"}, files));
    // Exit 1 goes together with complete output here: the table is printed and the log written
    // from the other 20 reports.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("lost_report.dat"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("1->2"), std::string::npos);
    EXPECT_TRUE(fs::exists(reports / "log.dat"));
}

TEST_F(TdpCommand, RequestedPairWithoutValuesExitsOne) {
    const auto files = write_reports(10);
    // The rows for 1 -> 1 have a count of 0, so that pair fails while 1 -> 2 is still fitted and
    // printed.
    const CommandRun run = tdp(with({"--peaks", "2", "--states", "2", "--pairs", "1-1,1-2"}, files));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Pair 1->1"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("1->2"), std::string::npos);
}

TEST_F(TdpCommand, ReportsWithMoreStatesThanPeaksAreFlagged) {
    const auto files = write_reports(5);
    const CommandRun run = tdp(with({"--peaks", "1", "--states", "2"}, files));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("warning: "), std::string::npos) << run.err;
}

// Flags that must be refused, and a piece of the message expected on stderr.
struct UsageCase {
    std::vector<std::string> args;
    const char* says;
};

// GoogleTest finds this through the namespace of UsageCase, so the two must stay together. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}

// Inherits the folders and helpers of TdpCommand, so each case starts with fresh reports.
class TdpUsage : public TdpCommand, public testing::WithParamInterface<UsageCase> {};

TEST_P(TdpUsage, ExitsTwoAndWritesNothing) {
    // The reports are good, so the flags alone must cause the refusal, and it must come before any
    // output is written.
    const auto files = write_reports(3);
    const CommandRun run = tdp(with(GetParam().args, files));
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(reports / "3dgrid.dat"));
    EXPECT_FALSE(fs::exists(reports / "log.dat"));
}

// The limits are tried from just outside: 0 and 11 for a range of 1 to 10, and state 3 where there
// are 2. Cutoffs are borders between neighbouring states, so 3 states need 2 of them.
INSTANTIATE_TEST_SUITE_P(
    Flags, TdpUsage,
    testing::Values(UsageCase{{"--peaks", "2"}, "--states"}, UsageCase{{"--states", "11"}, "1 to 10"},
                    UsageCase{{"--states", "0"}, "1 to 10"}, UsageCase{{"--states", "2", "--peaks", "0"}, "at least 1"},
                    UsageCase{{"--states", "2", "--exposure", "0"}, "--exposure"},
                    UsageCase{{"--states", "3", "--cutoffs", "0.3"}, "needs 2 values"},
                    UsageCase{{"--states", "2", "--cutoffs", "abc"}, "not a number"},
                    UsageCase{{"--states", "2", "--pairs", "1-3"}, "outside states 1..2"},
                    UsageCase{{"--states", "2", "--pairs", "12"}, "not a pair"},
                    UsageCase{{"--states", "2", "--bogus"}, "bogus"}));

TEST_F(TdpCommand, NoReportsIsAUsageError) {
    EXPECT_EQ(tdp({"--states", "2"}).exit_code, 2);
}

}  // namespace
