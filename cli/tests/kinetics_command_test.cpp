// `sorvan kinetics` as a user runs it: usage errors, bad trace files in a batch, where the
// reports go, and results that do not depend on --jobs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fit_test_support.h"

namespace fs = std::filesystem;
using namespace fit_test;

namespace {

// args is taken by value, so putting the command in front leaves the caller's list unchanged and a
// test can reuse it for a second run. The program runs in folder, which is why tests pass bare
// file names and look for the reports there.
CommandResult run_kinetics(std::vector<std::string> args, const fs::path& folder) {
    args.insert(args.begin(), "kinetics");
    return command_test::run_command(SORVAN_EXE, args, folder);
}

// One of the three main reports is enough for true, so EXPECT_FALSE on this means that none of
// them was written. Tests of refused runs use it, while has_all_reports serves the successful
// ones.
bool has_any_report(const fs::path& folder) {
    for (const char* name : {"kinetics.txt", "kinetics.json", "kinetics.png"})
        if (fs::exists(folder / name)) return true;
    return false;
}

// The reports, and every figure with its SVG twin: those of the frames and traces too, which
// need the traces the command read.
bool has_all_reports(const fs::path& folder) {
    // Stops at the first missing file. Together with the five figures in two formats below, twelve
    // regular files must exist for a true result.
    for (const char* name : {"kinetics.txt", "kinetics.json"})
        if (!fs::is_regular_file(folder / name)) return false;
    for (const char* figure : {"kinetics", "kinetics-dwells", "kinetics-tdp", "kinetics-histogram", "kinetics-traces"})
        for (const char* ending : {".png", ".svg"})
            if (!fs::is_regular_file(folder / (std::string(figure) + ending))) return false;
    return true;
}

// The unnamed namespace gives this type internal linkage, so it does not clash with the type of
// the same name in fit_command_test.cpp, even when both are linked into one program.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // traces a.dat (400 frames) and tiny.dat (3 frames) exist
    const char* message;            // part of what stderr must say
};

// Has to stay in the namespace of UsageCase, where GoogleTest looks it up; failures then show the
// case's name.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class KineticsUsage : public testing::TestWithParam<UsageCase> {};

// Each case runs in a fresh folder with the same two traces. Besides the exit status and the
// message, the test demands an empty stdout and no reports, so a refusal has to come before any
// result is shown or saved.
TEST_P(KineticsUsage, ExitsTwoWithAMessageAndWritesNothing) {
    const UsageCase& c = GetParam();
    Scratch scratch("kinetics-usage");
    write_trace(scratch.path() / "a.dat", 400, 1);
    // Three frames are too few for the four states that the last case of the table asks for.
    std::ofstream(scratch.path() / "tiny.dat") << "0 500 500\n1 400 600\n2 500 500\n";
    const CommandResult r = run_kinetics(c.args, scratch.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(has_any_report(scratch.path()));
    // Only the last case passes --out reports. For it this line shows that the output folder is
    // not left behind when the data turn out too short for the model.
    EXPECT_FALSE(fs::exists(scratch.path() / "reports"));
}

// States and levels count from 1, so with --states 2 both 0-1 and 1-3 lie outside. In --level-of
// the position is the state and the value its level: 1,1,2 describes three states, of which the
// first two share level 1, and 1,1,3,3 leaves level 2 without a state. The generated traces number
// their frames 0, 1, 2, which gives no time, so a.dat without --dt is refused.
INSTANTIATE_TEST_SUITE_P(
    Errors, KineticsUsage,
    testing::Values(
        UsageCase{"dt_zero", {"--dt", "0", "a.dat"}, "--dt must be a positive number"},
        UsageCase{"dt_negative", {"--dt", "-0.1", "a.dat"}, "--dt must be a positive number"},
        UsageCase{"dt_not_finite", {"--dt", "inf", "a.dat"}, "--dt must be a positive number"},
        UsageCase{"dt_missing_for_frame_numbers", {"a.dat"}, "--dt is needed: the traces carry no frame time"},
        UsageCase{"force_dt_without_dt", {"--force-dt", "a.dat"}, "--force-dt requires --dt"},
        UsageCase{"states_and_max_states", {"--dt", "0.1", "--states", "2", "--max-states", "3", "a.dat"},
                  "excludes"},
        UsageCase{"states_zero", {"--dt", "0.1", "--states", "0", "a.dat"}, "--states"},
        UsageCase{"forbid_outside_states", {"--dt", "0.1", "--states", "2", "--forbid", "1-3", "a.dat"},
                  "--forbid: 1-3 names a state outside 1..2"},
        UsageCase{"forbid_outside_max_states", {"--dt", "0.1", "--max-states", "3", "--forbid", "4-1", "a.dat"},
                  "--forbid: 4-1 names a state outside 1..3"},
        UsageCase{"forbid_state_zero", {"--dt", "0.1", "--states", "2", "--forbid", "0-1", "a.dat"},
                  "--forbid: 0-1 names a state outside 1..2"},
        UsageCase{"forbid_not_a_pair", {"--dt", "0.1", "--states", "2", "--forbid", "1to2", "a.dat"},
                  "--forbid: \"1to2\" is not a pair"},
        UsageCase{"forbid_same_state", {"--dt", "0.1", "--states", "2", "--forbid", "2-2", "a.dat"},
                  "--forbid: 2-2 is not a transition"},
        UsageCase{"no_files", {"--dt", "0.1"}, "no trace files given"},
        UsageCase{"list_missing", {"--dt", "0.1", "--list", "absent.txt"}, "cannot read the list file absent.txt"},
        UsageCase{"levels_above_states", {"--dt", "0.1", "--states", "2", "--levels", "3", "a.dat"},
                  "--levels 3 is more than the 2 states"},
        UsageCase{"levels_above_max_states", {"--dt", "0.1", "--max-states", "3", "--levels", "4", "a.dat"},
                  "--levels 4 is more than the 3 states"},
        UsageCase{"level_map_too_short", {"--dt", "0.1", "--states", "4", "--level-of", "1,1,2", "a.dat"},
                  "--level-of names 3 states but --states is 4"},
        UsageCase{"level_map_with_an_empty_level", {"--dt", "0.1", "--level-of", "1,1,3,3", "a.dat"},
                  "--level-of: level 2 has no state"},
        UsageCase{"level_map_not_numbers", {"--dt", "0.1", "--level-of", "1,a", "a.dat"},
                  "--level-of: \"a\" is not a level number"},
        UsageCase{"level_map_and_levels", {"--dt", "0.1", "--level-of", "1,1,2", "--levels", "2", "a.dat"},
                  "excludes"},
        UsageCase{"levels_with_forbid", {"--dt", "0.1", "--states", "3", "--levels", "2", "--forbid", "1-3", "a.dat"},
                  "--levels searches the level map and the connections itself"},
        // State 3 is left only towards 1, and 1 and 2 never reach it.
        UsageCase{"forbid_cuts_a_tied_state_off",
                  {"--dt", "0.1", "--level-of", "1,1,2", "--forbid", "1-3,2-3", "--bootstrap", "0", "a.dat"},
                  "cuts some states off"},
        UsageCase{"more_states_than_the_data_hold",
                  {"--dt", "0.1", "--states", "4", "--bootstrap", "0", "--out", "reports", "tiny.dat"}, "states"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The frame time from the traces' own time column, and a --dt that disagrees with it.
struct FrameTimeCase {
    // Also becomes the last part of the test's name, so it is limited to letters, digits and
    // underscores.
    const char* name;
    // Must hold exactly one conversion for a double. The test appends two more for donor and
    // acceptor and passes three doubles, so another count or type would be undefined behaviour.
    std::string first_column;  // printf format of frame k's time
    // A double, so the product with the integer frame number is a double too, as the format
    // expects.
    double scale;              // time of frame k = k * scale
    // Placed after the common options and before the two trace names.
    std::vector<std::string> args;
    // Selects the checks as well: 2 means a refusal without reports, any other value means a fit
    // whose kinetics.txt is read.
    int exit_code;
    // Some cases span two lines of kinetics.txt, so the order and spacing of dt and dt_source
    // there matter to the match.
    std::string says;  // in stderr (a refusal) or in kinetics.txt (a fit)
};

// Prints the name alone; the format string and arguments of a failing case are found in the table
// under it.
void PrintTo(const FrameTimeCase& c, std::ostream* os) { *os << c.name; }

class KineticsFrameTime : public testing::TestWithParam<FrameTimeCase> {};

// Writes two traces, replaces their first column by times in the case's unit, and runs one fit
// over both. The expected exit status then decides whether stderr or the report must contain the
// case's text.
TEST_P(KineticsFrameTime, TakesItFromTheTracesAndRefusesADisagreement) {
    const FrameTimeCase& c = GetParam();
    Scratch scratch("kinetics-dt");
    for (const char* name : {"a.dat", "b.dat"}) {
        // The first letter of the file name serves as the seed, so a.dat and b.dat hold different
        // traces and still come out the same on each run.
        write_trace(scratch.path() / name, 300, name[0]);
        // The same trace with its first column in the case's unit.
        std::ifstream in(scratch.path() / name);
        std::string text;
        // Frames are counted here instead of taken from the file; the first number of each row is
        // read into t only to step over it.
        int frame = 0;
        double d = 0, a = 0, t = 0;
        // Ends when no further group of three numbers can be read, which is the end of the file
        // for these traces.
        while (in >> t >> d >> a) {
            char line[96];
            // %g keeps six significant digits, as many as write_trace's stream wrote, so donor and
            // acceptor values survive the round trip. snprintf cuts at the size of the buffer, and
            // 96 characters hold three such numbers easily.
            std::snprintf(line, sizeof line, (c.first_column + " %g %g\n").c_str(), frame++ * c.scale, d, a);
            text += line;
        }
        // The same file is opened for writing next, which empties it. Its whole new text is
        // already held in memory by then.
        in.close();
        std::ofstream(scratch.path() / name) << text;
    }
    // Two states fit the generated traces, and leaving out the bootstrap keeps the cases short,
    // since only the frame time is under test.
    std::vector<std::string> args{"--states", "2", "--bootstrap", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"a.dat", "b.dat"});
    const CommandResult r = run_kinetics(args, scratch.path());
    // An ASSERT, because the checks below depend on which outcome really happened: a refused run
    // would leave no kinetics.txt to read.
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code == 2) {
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(has_any_report(scratch.path()));
    } else {
        const std::string report = read_file(scratch.path() / "kinetics.txt");
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
    }
}

// A column rising by 0.2 is taken as seconds, and one rising by 10 as milliseconds, giving 0.01 s.
// A step of 1 may just be a frame number, so it counts as 0.001 s only with --time-unit ms and
// otherwise needs --dt. A --dt of 0.201 against 0.2 is half a percent off and passes as agreeing;
// 0.1 is half the value and is refused unless --force-dt is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, KineticsFrameTime,
    testing::Values(
        FrameTimeCase{"seconds_without_dt", "%.1f", 0.2, {}, 0,
                      "dt           0.2 s\ndt_source    the traces' time step (a.dat: the first column: rising by 0.2, "
                      "taken as seconds"},
        FrameTimeCase{"milliseconds_without_dt", "%g", 10, {}, 0, "dt           0.01 s\n"},
        FrameTimeCase{"ms_of_step_1_when_told", "%g", 1, {"--time-unit", "ms"}, 0, "dt           0.001 s\n"},
        FrameTimeCase{"agreeing_dt", "%.1f", 0.2, {"--dt", "0.201"}, 0, "dt_source    --dt, agreeing with"},
        FrameTimeCase{"disagreeing_dt", "%.1f", 0.2, {"--dt", "0.1"}, 2,
                      "--dt 0.1 s disagrees with the frame time 0.2 s of a.dat"},
        FrameTimeCase{"forced_dt", "%.1f", 0.2, {"--dt", "0.1", "--force-dt"}, 0,
                      "dt           0.1 s\ndt_source    --dt, forced over the traces' time step of 0.2 s"},
        FrameTimeCase{"frame_numbers_with_dt", "%g", 1, {"--dt", "0.05"}, 0,
                      "dt_source    --dt (the traces carry no frame time of their own)"}),
    [](const testing::TestParamInfo<FrameTimeCase>& info) { return std::string(info.param.name); });

// Nine names are given: six sound traces, one with a single frame, one that does not exist and one
// with a header only. The bad ones stand between the good ones, so the fit has to go on after each
// of them.
TEST(KineticsCommand, BadFilesAreNamedAndTheRestIsFitted) {
    Scratch scratch("kinetics-batch");
    const fs::path dir = scratch.path();
    for (int k = 0; k < 6; ++k) write_trace(dir / ("t" + std::to_string(k) + ".dat"), 400, 10 + k);
    std::ofstream(dir / "one.dat") << "0 500 500\n";
    std::ofstream(dir / "words.dat") << "time donor acceptor\n";
    const CommandResult r = run_kinetics({"--dt", "0.1", "--states", "2", "--bootstrap", "0", "t0.dat", "t1.dat",
                                          "one.dat", "t2.dat", "missing.dat", "t3.dat", "words.dat", "t4.dat",
                                          "t5.dat"},
                                         dir);
    EXPECT_EQ(r.exit_code, 1) << r.err;  // a file could not be opened
    EXPECT_NE(r.err.find("missing.dat: cannot open"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("one.dat: skipped"), std::string::npos) << r.err;
    // a header line with no numbers under it is a table without rows, not an empty trace
    EXPECT_NE(r.err.find("words.dat: no rows of numbers"), std::string::npos) << r.err;
    // Stdout still carries the rate table although the exit status is 1, so the status reports the
    // unread files and not a failed fit.
    EXPECT_NE(r.out.find("1->2"), std::string::npos) << r.out;
    ASSERT_TRUE(has_all_reports(dir));
    const std::string report = read_file(dir / "kinetics.txt");
    // Only one.dat counts as skipped, because it was read and found too short. missing.dat and
    // words.dat gave no trace at all and are not in this count.
    EXPECT_NE(report.find("traces       6 fitted, 1 skipped"), std::string::npos) << report;
    // The newline in front and the tab behind tie the match to a table row that starts with the
    // file name.
    EXPECT_NE(report.find("\none.dat\t"), std::string::npos) << report;
}

TEST(KineticsCommand, ReadsEveryTraceOfAMultiTraceFileAndSkipsResultFiles) {
    // Four molecules as one frame-numbered "D1 A1 D2 A2 ..." table, and the same four as plain files:
    // the fit must see the same traces either way.
    Scratch scratch("kinetics-layouts");
    const fs::path dir = scratch.path();
    // rows[t] collects frame t over the molecules: the frame number first, then a donor and an
    // acceptor value for each. Four molecules give 1 + 2 * 4 = 9 columns.
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < 4; ++k) {
        const fs::path plain = dir / ("m" + std::to_string(k) + ".dat");
        write_trace(plain, 300, 40 + k);
        std::ifstream in(plain);
        // Kept as text so that the table repeats the digits of the plain files exactly. Parsing
        // and printing them again could change a value and with it the fit.
        std::string frame, donor, acceptor;
        for (std::size_t t = 0; in >> frame >> donor >> acceptor; ++t) {
            // The first molecule creates the rows with their frame number, and the later ones find
            // them and only append. This needs traces of equal length, here 300 frames, or the
            // columns would shift.
            if (rows.size() <= t) rows.push_back({frame});
            rows[t].push_back(donor);
            rows[t].push_back(acceptor);
        }
    }
    {
        // The braces around this block close the table before the program reads it.
        std::ofstream table(dir / "molecules.txt");
        for (const auto& row : rows) {
            // The space goes before each value but the first, so no line begins or ends with a
            // blank.
            for (std::size_t c = 0; c < row.size(); ++c) table << (c ? " " : "") << row[c];
            table << '\n';
        }
    }
    std::ofstream(dir / "m0path.dat") << "0 500 500 0.5 0.5\n";  // a result of m0.dat, not a trace

    // The two runs have their own output folders, so the reports of both can be read afterwards.
    const CommandResult table = run_kinetics({"--dt", "0.1", "--states", "2", "--bootstrap", "0", "--out", "table",
                                              "molecules.txt"},
                                             dir);
    ASSERT_EQ(table.exit_code, 0) << table.err;
    const CommandResult plain = run_kinetics({"--dt", "0.1", "--states", "2", "--bootstrap", "0", "--out", "plain",
                                              "m0.dat", "m1.dat", "m2.dat", "m3.dat", "m0path.dat"},
                                             dir);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    // The result file is left out with a note on stderr. It does not change the exit status, and
    // the report below still says 0 skipped, so it is not counted as a trace.
    EXPECT_NE(plain.err.find("skipped 1 file(s) our programs wrote"), std::string::npos) << plain.err;
    EXPECT_NE(read_file(dir / "table/kinetics.txt").find("traces       4 fitted, 0 skipped"), std::string::npos);
    EXPECT_NE(read_file(dir / "plain/kinetics.txt").find("traces       4 fitted, 0 skipped"), std::string::npos);
    // Molecule order and values agree in both layouts, so the printed text must be equal to the
    // last digit. It also follows that stdout cannot name the input files or the output folder,
    // which differ between the runs.
    EXPECT_EQ(table.out, plain.out);  // the same rate table
}

// The counterpart of the batch with a missing file, which exits with 1: here each file can be
// read, and one is merely too short to use. Such a trace is named on stderr, and the status stays
// 0.
TEST(KineticsCommand, SkippedTracesAloneDoNotFailTheRun) {
    Scratch scratch("kinetics-skip");
    const fs::path dir = scratch.path();
    for (int k = 0; k < 4; ++k) write_trace(dir / ("t" + std::to_string(k) + ".dat"), 400, 20 + k);
    std::ofstream(dir / "one.dat") << "0 500 500\n";
    const CommandResult r =
        run_kinetics({"--dt", "0.1", "--states", "2", "--bootstrap", "0", "t0.dat", "t1.dat", "one.dat", "t2.dat", "t3.dat"}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("one.dat: skipped"), std::string::npos) << r.err;
}

TEST(KineticsCommand, EachMoleculeHasItsOwnOffsetUnlessNoOffsets) {
    Scratch scratch("kinetics-offsets");
    const fs::path dir = scratch.path();
    for (int k = 0; k < 4; ++k) write_trace(dir / ("t" + std::to_string(k) + ".dat"), 300, 60 + k);
    // Shared by both runs, so --no-offsets is the only difference between them.
    const std::vector<std::string> common = {"--dt", "0.1", "--states", "2", "--bootstrap", "0",
                                             "t0.dat", "t1.dat", "t2.dat", "t3.dat"};
    CommandResult r = run_kinetics(common, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(dir / "kinetics.txt").find("molecules    each its own FRET offset"), std::string::npos);
    std::vector<std::string> plain = common;
    // Stands after the trace names, so options are accepted there as well.
    plain.push_back("--no-offsets");
    // Runs in the same folder as before. The new report takes the name kinetics.txt, so the check
    // below reads the second run's text and not the first one's.
    r = run_kinetics(plain, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(dir / "kinetics.txt").find("molecules    no (one set of levels"), std::string::npos);
}

// A mistyped command is a usage error that names it, with --help too (which alone would print the
// general help and exit 0, as if the command had run).
TEST(KineticsCommand, AMistypedCommandIsNamedNotHelped) {
    Scratch scratch("kinetics-typo");
    // The first entry spells out its type because a range-for gives a bare list of braces no type
    // to convert to; the second entry then follows the first.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"kinetic", "--help"}, {"kinetic", "a.dat"}}) {
        const CommandResult r = command_test::run_command(SORVAN_EXE, args, scratch.path());
        // Calls run_command directly, since the local run_kinetics would put the correct command
        // in front of the mistyped one.
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("\"kinetic\" is not a command; did you mean kinetics?"), std::string::npos) << r.err;
    }
    // The control case: with the command spelled correctly, --help exits with 0, so the refusals
    // above come from the spelling alone.
    EXPECT_EQ(command_test::run_command(SORVAN_EXE, {"kinetics", "--help"}, scratch.path()).exit_code, 0);
}

// The command line itself is valid, so the status is 1 and not the 2 of a usage error. Both files
// are still named with their own reason, and no empty reports are left behind.
TEST(KineticsCommand, NothingToFitFailsAndNamesTheFiles) {
    Scratch scratch("kinetics-nothing");
    std::ofstream(scratch.path() / "one.dat") << "0 500 500\n";
    std::ofstream(scratch.path() / "words.dat") << "time donor acceptor\n";
    const CommandResult r = run_kinetics({"--dt", "0.1", "one.dat", "words.dat"}, scratch.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("one.dat: skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("words.dat: no rows of numbers"), std::string::npos) << r.err;
    EXPECT_FALSE(has_any_report(scratch.path()));
}

TEST(KineticsCommand, ReportsGoBesideTheFirstTraceOrIntoOut) {
    Scratch scratch("kinetics-out");
    const fs::path data = scratch.path() / "data";
    fs::create_directories(data);
    for (int k = 0; k < 4; ++k) write_trace(data / ("t" + std::to_string(k) + ".dat"), 300, 30 + k);
    // The names are relative to the folder the program runs in. An empty line and a Windows line
    // ending are mixed in, and the count of 4 fitted traces below shows that neither disturbs the
    // reading.
    std::ofstream(scratch.path() / "list.txt") << "data/t0.dat\n\ndata/t1.dat\r\ndata/t2.dat\ndata/t3.dat\n";

    // No --out is given, so the reports belong in data, beside data/t0.dat, and not in the folder
    // the run was started from.
    CommandResult r = run_kinetics({"--dt", "0.05", "--states", "2", "--bootstrap", "0", "--list", "list.txt"},
                                   scratch.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_all_reports(data));
    EXPECT_NE(read_file(data / "kinetics.txt").find("traces       4 fitted"), std::string::npos);

    // Neither new nor new/folder exists yet, so the program has to create both levels.
    r = run_kinetics({"--dt", "0.05", "--states", "2", "--bootstrap", "0", "--out", "new/folder", "data/t0.dat",
                      "data/t1.dat"},
                     scratch.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_all_reports(scratch.path() / "new/folder"));

    // A folder that cannot be made: a plain file is in the way.
    std::ofstream(scratch.path() / "blocked") << "x";
    // blocked is a regular file, so no folder can be made beneath it. The trace is sound, which
    // leaves the output folder as the only cause of failure.
    r = run_kinetics({"--dt", "0.05", "--states", "2", "--bootstrap", "0", "--out", "blocked/sub", "data/t0.dat"},
                     scratch.path());
    // 1 and not 2: the arguments are well formed, and it is the file system that refuses.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot create the output folder blocked/sub"), std::string::npos) << r.err;
    // An empty stdout shows that the folder is tried before the fit, so a long computation is not
    // lost for want of a place to save it.
    EXPECT_TRUE(r.out.empty()) << "found only after the fit: " << r.out;
}

// A second run into the same folder keeps the first one's reports, and every report says when, by
// what and from which files it was made.
TEST(KineticsCommand, ASecondRunKeepsTheFirstRunsReportsAndEachSaysWhereItCameFrom) {
    Scratch scratch("kinetics-again");
    const fs::path dir = scratch.path();
    for (int k = 0; k < 4; ++k) write_trace(dir / ("t" + std::to_string(k) + ".dat"), 300, 60 + k);
    const std::vector<std::string> first_args = {"--dt", "0.1", "--states", "2", "--bootstrap", "0", "t0.dat",
                                                 "t1.dat", "missing.dat", "t2.dat", "t3.dat"};
    // Status 1 comes from missing.dat, yet the four other traces are fitted and the reports
    // written, which the rest of the test builds on.
    ASSERT_EQ(run_kinetics(first_args, dir).exit_code, 1);  // a file could not be read
    // Read now, because the second run puts its own report under this name. The copy is compared
    // later with the file that was set aside.
    const std::string first = read_file(dir / "kinetics.txt");
    EXPECT_NE(first.find("command      sorvan kinetics --dt 0.1 --states 2 --bootstrap 0 t0.dat"), std::string::npos)
        << first;
    // Matches the start of a year from 2000 to 2099, which checks that a date is there without
    // depending on the day of the run.
    EXPECT_NE(first.find("\nmade         20"), std::string::npos) << first;
    EXPECT_NE(first.find("files        5 given, 1 not read"), std::string::npos) << first;
    // <TAB> is literal text in the section's heading, while the row beneath it has a real tab
    // between the file and the reason.
    EXPECT_NE(first.find("\n[not_read]  file<TAB>why it was not read\nmissing.dat\tmissing.dat: cannot open"),
              std::string::npos) << first;
    const auto json = nlohmann::json::parse(read_file(dir / "kinetics.json"));
    // The missing file is listed among the five as well, so files records what was asked for and
    // not_read what failed.
    EXPECT_EQ(json["origin"]["files"].size(), 5u);
    EXPECT_EQ(json["origin"]["not_read"][0]["file"], "missing.dat");
    EXPECT_EQ(json["origin"]["command_line"].get<std::string>().rfind("sorvan kinetics --dt 0.1", 0), 0u);
    // In selection.tsv the origin stands in lines that begin with #, apart from the rows of the
    // table.
    EXPECT_NE(read_file(dir / "selection.tsv").find("\n# command: sorvan kinetics --dt 0.1"), std::string::npos);

    // One state instead of two makes this report differ from the first, so the checks can tell
    // which run wrote which file.
    const CommandResult second =
        run_kinetics({"--dt", "0.1", "--states", "1", "--bootstrap", "0", "t0.dat", "t1.dat", "t2.dat", "t3.dat"}, dir);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // The message ends at the hyphen because the rest of the new name is left open here. The loop
    // below finds the file by that prefix.
    EXPECT_NE(second.err.find("kept the earlier run's kinetics.txt as kinetics-"), std::string::npos) << second.err;
    EXPECT_NE(read_file(dir / "kinetics.txt").find("states       1"), std::string::npos);
    std::set<std::string> kept;  // extensions of the first run's files kept
    // The order of a directory listing is unspecified, so the extensions go into a set and are
    // checked after the loop.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The current kinetics.txt and kinetics.json have no hyphen after the name and are passed
        // over, so a .txt file that gets past this line is one kept from before.
        if (name.rfind("kinetics-", 0) != 0) continue;
        kept.insert(entry.path().extension().string());
        if (entry.path().extension() == ".txt") {
            // Keeping means renaming, not rewriting: the text must equal what the first run wrote,
            // byte for byte.
            EXPECT_EQ(read_file(entry.path()), first);
        }
    }
    for (const char* extension : {".txt", ".json", ".png"}) EXPECT_TRUE(kept.count(extension)) << extension;
}

// Two runs into one folder cannot interleave: the second is refused while the first holds it.
TEST(KineticsCommand, ARunIsRefusedWhileAnotherWritesIntoItsFolder) {
    Scratch scratch("kinetics-locked");
    const fs::path dir = scratch.path();
    for (int k = 0; k < 2; ++k) write_trace(dir / ("t" + std::to_string(k) + ".dat"), 300, 70 + k);
    // open with O_CREAT creates the file but not its folder, so the folder has to exist first.
    fs::create_directories(dir / "out");
    const std::vector<std::string> args = {"--dt", "0.1", "--states", "2", "--bootstrap", "0", "--out", "out",
                                           "t0.dat", "t1.dat"};
    {
        // The test plays the other run. flock ties the lock to this open file, so the program,
        // which opens the same path for itself, finds it taken as long as fd stays open.
        const int fd = ::open((dir / "out" / ".sorvan.lock").c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // LOCK_NB makes the call fail at once instead of waiting, so an unexpected holder fails
        // the test rather than hanging it.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // Two lines, the process and its command. The refusal quotes both, joined by a comma, as
        // the expected message below shows.
        const std::string holder = "process 1\nsorvan kinetics --out out other.dat\n";
        // write may store fewer bytes than asked, which would cut the quoted text, so the count is
        // checked. It is signed, hence the cast.
        ASSERT_EQ(::write(fd, holder.data(), holder.size()), ssize_t(holder.size()));
        const CommandResult refused = run_kinetics(args, dir);
        EXPECT_EQ(refused.exit_code, 1);
        EXPECT_NE(refused.err.find("another run is writing into out (process 1, sorvan kinetics --out out other.dat)"),
                  std::string::npos) << refused.err;
        // Nothing on stdout and no reports: the lock is tested before results are printed or
        // saved.
        EXPECT_TRUE(refused.out.empty()) << refused.out;
        EXPECT_FALSE(has_any_report(dir / "out"));
        ::close(fd);
    }
    // Closing fd released the lock but left the file and its text behind. The same arguments now
    // succeed, so it is the lock that counts and not the mere presence of the file.
    EXPECT_EQ(run_kinetics(args, dir).exit_code, 0);
    EXPECT_TRUE(has_all_reports(dir / "out"));
    // The run removes the lock file when it finishes, including one it did not create.
    EXPECT_FALSE(fs::exists(dir / "out" / ".sorvan.lock"));
}

TEST(KineticsCommand, ReadsEveryFrameOfATraceLongerThanTheClassicFitLimit) {
    Scratch scratch("kinetics-long");
    const int frames = 60000;  // more than the 49,999 points the classic fit takes
    write_trace(scratch.path() / "long.dat", frames, 5);
    // One state keeps the fit of 60000 frames short; the test is about the number of frames read
    // and not about the rates.
    const CommandResult r =
        run_kinetics({"--dt", "0.001", "--states", "1", "--bootstrap", "0", "long.dat"}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A trace cut to a limit would be announced with these words, so their absence and the full
    // count below are checked together.
    EXPECT_EQ(r.err.find("only the first"), std::string::npos) << r.err;
    // The newline after the number keeps a longer one, such as 600000, from matching.
    EXPECT_NE(read_file(scratch.path() / "kinetics.txt").find("frames       60000\n"), std::string::npos);
}

TEST(KineticsCommand, ResultsDoNotDependOnJobs) {
    Scratch scratch("kinetics-jobs");
    const fs::path dir = scratch.path();
    std::vector<std::string> traces;
    for (int k = 0; k < 8; ++k) {
        traces.push_back("t" + std::to_string(k) + ".dat");
        // Seeds 40 to 47 make eight different traces, which gives two jobs enough separate work to
        // finish out of order.
        write_trace(dir / traces.back(), 300, 40 + k);
    }
    // Covers both the search over the number of states and the bootstrap. The fixed seed makes the
    // 20 random resamples repeatable, so a difference can only come from how the work was shared
    // out.
    std::vector<std::string> args{"--dt", "0.1", "--max-states", "2", "--bootstrap", "20", "--seed", "3"};
    args.insert(args.end(), traces.begin(), traces.end());
    std::vector<std::string> one = args, two = args;
    // Separate folders keep the second run from setting the first one's reports aside, so both can
    // be read at the end.
    one.insert(one.end(), {"--jobs", "1", "--out", "one"});
    two.insert(two.end(), {"--jobs", "2", "--out", "two"});
    const CommandResult r1 = run_kinetics(one, dir);
    const CommandResult r2 = run_kinetics(two, dir);
    ASSERT_EQ(r1.exit_code, 0) << r1.err;
    ASSERT_EQ(r2.exit_code, 0) << r2.err;
    // Stdout must match as text, which means that neither the output folder nor the number of jobs
    // may be printed there.
    EXPECT_EQ(r1.out, r2.out);
    // The same but for the record of the command line.
    auto report_one = nlohmann::json::parse(read_file(dir / "one/kinetics.json"));
    auto report_two = nlohmann::json::parse(read_file(dir / "two/kinetics.json"));
    // Confirms that the recorded command lines do differ, as --jobs and --out must make them,
    // before the section is taken out of the comparison.
    EXPECT_NE(report_one["origin"]["command_line"], report_two["origin"]["command_line"]);
    report_one.erase("origin");
    report_two.erase("origin");
    // Parsed values are compared, so layout does not matter, but numbers have to be exactly equal:
    // even a different order of summation between threads would show.
    EXPECT_EQ(report_one, report_two);
}

// --emission counts on values that are not photon counts: a usage error naming the file and the
// line (a header line counts), nothing written.
struct CountsUsageCase {
    // Names the test in the output, so the same limits on characters apply as in the other tables.
    const char* name;
    // The complete text of the file, with its own separators, blank lines and header, since these
    // decide which line number is right.
    const char* content;  // of bad.dat
    // Includes the option and the file name, so a message that blames good.dat would not match.
    const char* message;  // part of what stderr must say
};

void PrintTo(const CountsUsageCase& c, std::ostream* os) { *os << c.name; }

class KineticsCountsUsage : public testing::TestWithParam<CountsUsageCase> {};

// good.dat holds whole counts and comes first, so reading it gives no reason to refuse. One bad
// file is enough to refuse the whole run, in contrast to unreadable files, which are left out
// while the rest is fitted.
TEST_P(KineticsCountsUsage, ExitsTwoNamingTheFileAndLine) {
    const CountsUsageCase& c = GetParam();
    Scratch scratch("kinetics-counts-usage");
    std::ofstream(scratch.path() / "good.dat") << "0 3 2\n0.1 2 1\n0.2 0 4\n0.3 1 1\n";
    std::ofstream(scratch.path() / "bad.dat") << c.content;
    // --select none turns curation off, so the values themselves are what the program objects to.
    const CommandResult r =
        run_kinetics({"--dt", "0.1", "--emission", "counts", "--select", "none", "good.dat", "bad.dat"}, scratch.path());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(has_any_report(scratch.path()));
    // Checked separately, because has_any_report looks only at the three main reports and would
    // miss the selection table.
    EXPECT_FALSE(fs::exists(scratch.path() / "selection.tsv"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, KineticsCountsUsage,
    testing::Values(
        CountsUsageCase{"not_whole", "0 3 2\n0.1 2 1.5\n0.2 1 4\n",
                        "--emission counts: bad.dat: line 2: the acceptor value 1.5 is not a whole number"},
        CountsUsageCase{"negative", "0 3 2\n\n0.1 2 1\n0.2 -1 4\n",
                        "--emission counts: bad.dat: line 4: the donor value -1 is negative"},
        CountsUsageCase{"table_with_header", "time\tdonor\tacceptor\n0\t3\t2\n0.1\t2.5\t1\n",
                        "--emission counts: bad.dat: line 3: the donor value 2.5 is not a whole number"},
        CountsUsageCase{"fret_only", "time,fret\n0,0.3\n0.1,0.7\n0.2,0.6\n",
                        "--emission counts: bad.dat holds FRET values, not photon counts"}),
    [](const testing::TestParamInfo<CountsUsageCase>& info) { return std::string(info.param.name); });

TEST(KineticsCommand, PhotonCountsAreFoundAndATraceWithoutPhotonsIsSkipped) {
    Scratch scratch("kinetics-counts");
    const fs::path dir = scratch.path();
    // Simulated traces are needed here because write_trace produces fractional intensities, which
    // would not be recognised as photon counts.
    const CommandResult made = command_test::run_command(
        SORVAN_EXE,
        {"simulate", "--photons", "6", "--frames", "400", "--traces", "4", "--dt", "0.05", "--out", "traces", "--quiet"},
        dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    {
        // The inner braces close the stream, so the 50 dark frames are on disk before the fit.
        // Their zeros are whole numbers too, so this file does not speak against counts.
        std::ofstream dark(dir / "traces/dark.dat");
        for (int t = 0; t < 50; ++t) dark << t * 0.05 << " 0 0\n";
    }
    // No --emission is given, so the program has to find the model itself, and no --dt, so the
    // frame time comes from the files' time column. The output folder is the element at index 7,
    // which is replaced for the second run.
    std::vector<std::string> args{"--states", "2", "--bootstrap", "0", "--select", "none", "--out", "auto"};
    // The dark trace stands in the middle, so two good traces come after it and must still be
    // read.
    for (const char* f : {"trace0001.dat", "trace0002.dat", "dark.dat", "trace0003.dat", "trace0004.dat"})
        args.push_back((fs::path("traces") / f).string());
    CommandResult r = run_kinetics(args, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("dark.dat: skipped: no frame has any photons"), std::string::npos) << r.err;
    const std::string text = read_file(dir / "auto/kinetics.txt");
    EXPECT_NE(text.find("emission     counts"), std::string::npos) << text;
    EXPECT_NE(text.find("chosen automatically: every intensity is a whole number of photons"), std::string::npos);
    // The newline and the space around the word look for a line of that name, so sigma elsewhere
    // in the report does not matter.
    EXPECT_EQ(text.find("\nsigma "), std::string::npos) << "no noise width under photon counts";
    EXPECT_NE(r.out.find("emission: counts"), std::string::npos) << r.out;

    // The Gaussian on the ratios of a few photons may well not converge (exit 1); the report says
    // which model it was.
    args[7] = "gaussian";
    // Inserting in front moves the later elements by two places, so the folder had to be changed
    // before this line: afterwards index 7 holds the value of --select and the folder is at 9.
    args.insert(args.begin(), {"--emission", "gaussian"});
    r = run_kinetics(args, dir);
    // Accepts 0 and 1 but not 2: the fit may fail to converge, while the option itself must be
    // understood.
    ASSERT_NE(r.exit_code, 2) << r.err;
    // The report has to be there even after a fit that did not converge. It says that the model
    // was given on the command line, where the first run's report says it was chosen
    // automatically.
    EXPECT_NE(read_file(dir / "gaussian/kinetics.txt").find("emission     gaussian (a Gaussian on each frame's FRET "
                                                            "value); given (--emission gaussian)"),
              std::string::npos);
}

}  // namespace
