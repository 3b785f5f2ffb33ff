// `sorvan fit` as a user runs it: batches with good and bad files, exit status, messages, files,
// parallel jobs, lists of traces and usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fit_test_support.h"

namespace fs = std::filesystem;
using namespace fit_test;

namespace {

const char* kOutputs[] = {"path.dat", "dwell.dat", "report.dat"};

// Stops at the first name that is missing or is not a regular file. It is not the opposite of
// has_any_output: with only one or two of the files present this returns false and has_any_output
// returns true, so partial output fails a check for either outcome.
bool has_outputs(const fs::path& folder, const std::string& stem) {
    for (const char* suffix : kOutputs)
        if (!fs::is_regular_file(folder / (stem + suffix))) return false;
    return true;
}

// One existing name is enough, whatever kind of file it is, so EXPECT_FALSE on this function
// demands that none of the three was written.
bool has_any_output(const fs::path& folder, const std::string& stem) {
    for (const char* suffix : kOutputs)
        if (fs::exists(folder / (stem + suffix))) return true;
    return false;
}

TEST(FitCommand, BatchWithBadFilesFitsTheRestAndFails) {
    Scratch scratch("fit-batch");
    const fs::path dir = scratch.path();
    write_trace(dir / "a.dat", 400, 1);
    // The stream is a temporary, closed at the end of the statement, so its text is on disk before
    // run_fit starts the program.
    std::ofstream(dir / "words.dat") << "time donor acceptor\n";
    // Opening the stream is enough to create the file; nothing is written, so it stays at zero
    // bytes.
    std::ofstream(dir / "empty.dat");
    write_trace(dir / "b.traces_tr002.dat", 300, 2);
    // The good files stand first and last with the three bad ones between them, so a run that
    // stopped at the first bad file would lose b.traces_tr002.dat.
    const CommandResult r = run_fit({"--jobs", "2", "a.dat", "words.dat", "missing.dat", "empty.dat",
                                     "b.traces_tr002.dat"}, dir);
    EXPECT_EQ(r.exit_code, 1);

    // One summary line per fitted trace, in input order.
    const std::vector<std::string> out = lines_of(r.out);
    // An ASSERT, because the lines below index out[0] and out[1] and a shorter output must end the
    // test first.
    ASSERT_EQ(out.size(), 2u) << r.out;
    // rfind with position 0 can match only at the start, which makes this a prefix test. No
    // --states was given, so the 2 states in the text are the default.
    EXPECT_EQ(out[0].rfind("a.dat: 400 points, 2 states, max log probability ", 0), 0u) << out[0];
    // The traces switch between FRET 0.25 and 0.75 with noise 0.06. The lower mean must therefore
    // print as 0.2 and something and the width as 0.0 and something, which leaves room for the
    // scatter of the seed.
    EXPECT_NE(out[0].find(", means 0.2"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find(", width 0.0"), std::string::npos) << out[0];
    EXPECT_EQ(out[1].rfind("b.traces_tr002.dat: 300 points", 0), 0u) << out[1];

    // One clear message per bad file, naming it, in input order.
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "sorvan fit: error: words.dat: no rows of numbers after 1 header line(s); nothing fitted, "
                      "no files written");
    EXPECT_EQ(err[1].rfind("sorvan fit: error: missing.dat: cannot open: No such file or directory", 0), 0u) << err[1];
    EXPECT_EQ(err[2].rfind("sorvan fit: error: empty.dat: no trace points", 0), 0u) << err[2];

    EXPECT_TRUE(has_outputs(dir, "a"));
    EXPECT_TRUE(has_outputs(dir, "b.traces_tr002"));
    EXPECT_FALSE(has_any_output(dir, "words"));
    EXPECT_FALSE(has_any_output(dir, "missing"));
    EXPECT_FALSE(has_any_output(dir, "empty"));
    EXPECT_FALSE(has_any_output(dir, "b"));  // the name is cut at its last dot only
}

// A plain trace with its line `line` (from 1) replaced.
void write_trace_with_line(const fs::path& file, int points, unsigned seed, std::size_t line, const std::string& with) {
    // write_trace closes its file on return, so the lines read back next are complete.
    write_trace(file, points, seed);
    std::vector<std::string> lines = lines_of(read_file(file));
    // Line numbers count from 1 and the vector from 0. at() throws if the trace has fewer lines
    // than asked for, instead of writing outside it.
    lines.at(line - 1) = with;
    std::ofstream out(file);
    for (const std::string& l : lines) out << l << '\n';
}

// Read up to the fault, such a file gave a trace of its first lines; re-paired after a short line,
// a scrambled one. Either was fitted without a word.
TEST(FitCommand, PlainFileWithAFaultIsNamedWithItsLineAndNotFitted) {
    Scratch scratch("fit-plain-faults");
    const fs::path dir = scratch.path();
    write_trace_with_line(dir / "nan.dat", 292, 1, 10, "9 NaN 900");
    write_trace(dir / "good.dat", 300, 2);
    write_trace_with_line(dir / "short.dat", 292, 3, 100, "99 412.5");
    const CommandResult r = run_fit({"--jobs", "2", "nan.dat", "good.dat", "short.dat"}, dir);
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    EXPECT_EQ(out[0].rfind("good.dat: 300 points", 0), 0u) << out[0];
    // Comparing whole vectors checks the number of messages, their order and their full text at
    // once. One line of the 292 in short.dat is short, hence 291 lines that hold 3 numbers.
    EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                   "sorvan fit: error: nan.dat: line 10, column 2: \"NaN\" is not a finite number; "
                                   "nothing fitted, no files written",
                                   "sorvan fit: error: short.dat: line 100: 2 numbers where 291 of the file's 292 "
                                   "lines hold 3; nothing fitted, no files written"}));
    EXPECT_TRUE(has_outputs(dir, "good"));
    EXPECT_FALSE(has_any_output(dir, "nan"));
    EXPECT_FALSE(has_any_output(dir, "short"));
}

TEST(FitCommand, AllFittedExitsZeroAndQuietPrintsNothing) {
    Scratch scratch("fit-quiet");
    write_trace(scratch.path() / "t1.dat", 300, 3);
    const CommandResult r = run_fit({"--quiet", "--states", "3", "t1.dat"}, scratch.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Quiet silences the terminal but not the files. Finding 3 states in the report also shows
    // that --states reached the fit, as the default is 2.
    EXPECT_NE(read_file(scratch.path() / "t1report.dat").find("Number of states:  3"), std::string::npos);
}

// The folder "one" is the reference for the other three. "again" repeats its single job, so a
// difference there comes from the run itself, while one seen only in "two" or "four" comes from
// the number of jobs.
TEST(FitCommand, AnyNumberOfJobsAndRepeatedRunsWriteIdenticalFiles) {
    Scratch scratch("fit-jobs");
    // Each run works in its own folder on the same traces: 1, 2 and 4 jobs, then 1 job again.
    const std::vector<std::pair<std::string, std::string>> runs{{"one", "1"}, {"two", "2"}, {"four", "4"}, {"again", "1"}};
    std::vector<std::string> names;
    for (const auto& run : runs) fs::create_directory(scratch.path() / run.first);
    for (unsigned k = 0; k < 5; ++k) {
        names.push_back("t" + std::to_string(k) + ".dat");
        // The lengths grow from 300 to 700 points and the seeds from 10 to 14, so the jobs have
        // unequal work and may finish in another order than they were given.
        write_trace(scratch.path() / "one" / names.back(), 300 + 100 * k, 10 + k);
        for (std::size_t r = 1; r < runs.size(); ++r)
            fs::copy_file(scratch.path() / "one" / names.back(), scratch.path() / runs[r].first / names.back());
    }
    // Summary lines come in input order whatever finishes first; they differ only in the seconds.
    const auto strip_seconds = [](const std::string& text) {
        std::vector<std::string> lines = lines_of(text);
        // Cuts at the last comma and space, after which the seconds stand. A line without that
        // separator is kept whole, because substr with npos runs to the end.
        for (std::string& line : lines) line = line.substr(0, line.rfind(", "));
        return lines;
    };
    std::vector<CommandResult> results;
    for (const auto& run : runs) {
        std::vector<std::string> args{"--jobs", run.second, "--states", "3"};
        args.insert(args.end(), names.begin(), names.end());
        results.push_back(run_fit(args, scratch.path() / run.first));
        // results and runs share their indices, and the comparisons below rely on it, so a failed
        // run ends the test here.
        ASSERT_EQ(results.back().exit_code, 0) << run.first << ": " << results.back().err;
    }
    for (std::size_t r = 1; r < runs.size(); ++r) {
        for (unsigned k = 0; k < 5; ++k) {
            for (const char* suffix : kOutputs) {
                const std::string file = "t" + std::to_string(k) + suffix;
                const std::string a = read_file(scratch.path() / "one" / file);
                // Two empty files would compare as equal, so the path and report files must hold
                // something. dwell.dat is exempt and may be empty.
                EXPECT_FALSE(a.empty() && std::string(suffix) != "dwell.dat") << file;
                EXPECT_EQ(a, read_file(scratch.path() / runs[r].first / file)) << runs[r].first << "/" << file;
            }
        }
        EXPECT_EQ(strip_seconds(results[0].out), strip_seconds(results[r].out)) << runs[r].first;
    }
}

TEST(FitCommand, InputsThatWouldWriteTheSameResultFilesAreRefusedByName) {
    // t1.dat and t1.txt both write t1path.dat, t1dwell.dat and t1report.dat: the second is not
    // fitted, whatever the jobs, and the first one's files are its own.
    Scratch scratch("fit-same-stem");
    write_trace(scratch.path() / "t1.dat", 300, 3);
    write_trace(scratch.path() / "t1.txt", 200, 4);
    write_trace(scratch.path() / "t2.dat", 200, 5);
    // Both rounds use the same folder, so the second one also shows that result files left by an
    // earlier run do not change the verdict.
    for (const char* jobs : {"1", "2"}) {
        const CommandResult r = run_fit({"--jobs", jobs, "t1.dat", "t1.txt", "t2.dat", "t1.dat"}, scratch.path());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "sorvan fit: error: t1.txt: its result files (t1path.dat, t1_tr<K>path.dat, ...) would "
                         "replace those of t1.dat; rename one of them; not fitted\n");
        EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;  // t1.dat twice (the same file) and t2.dat
        // t1.dat has 300 points and t1.txt has 200, so the line count tells whose path is in the
        // file.
        EXPECT_EQ(lines_of(read_file(scratch.path() / "t1path.dat")).size(), 300u);
    }
}

TEST(FitCommand, TraceObjectivePrintsEveryEvaluationBeforeTheSummary) {
    Scratch scratch("fit-objective");
    write_trace(scratch.path() / "t.dat", 200, 4);
    const CommandResult r = run_fit({"--trace-objective", "t.dat"}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // At least one evaluation and the summary must be there; back() on an empty vector would be
    // undefined.
    ASSERT_GE(lines.size(), 2u);
    const std::string& summary = lines.back();
    const std::size_t at = summary.find(" evaluations");
    ASSERT_NE(at, std::string::npos) << summary;
    // Takes the number between the last comma before " evaluations" and that word: in ", 57
    // evaluations" it yields 57, and the output must then have 58 lines, 57 values and the
    // summary.
    const std::size_t from = summary.rfind(", ", at) + 2;
    EXPECT_EQ(std::to_string(lines.size() - 1), summary.substr(from, at - from));
    // The bound k + 1 < size leaves out the summary line. stod accepts a line that begins with a
    // number, whatever follows it.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_NO_THROW((void)std::stod(lines[k])) << lines[k];
}

TEST(FitCommand, ListFileNamesTracesOnePerLine) {
    Scratch scratch("fit-list");
    const fs::path dir = scratch.path();
    write_trace(dir / "x.dat", 200, 5);
    write_trace(dir / "y.dat", 200, 6);
    write_trace(dir / "z.dat", 200, 7);
    // The list holds an empty line, a line of blanks and a Windows line ending, none of which may
    // become part of a name or a trace of its own. y comes before x, so sorting the names would
    // show.
    std::ofstream(dir / "traces.txt") << "y.dat\n\n   \nx.dat\r\n";
    // The trace named directly comes first in the output and those of the list follow in the
    // list's order.
    const CommandResult r = run_fit({"z.dat", "--list", "traces.txt"}, dir);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0].rfind("z.dat: ", 0), 0u);
    EXPECT_EQ(out[1].rfind("y.dat: ", 0), 0u);
    EXPECT_EQ(out[2].rfind("x.dat: ", 0), 0u);
    EXPECT_TRUE(has_outputs(dir, "x"));
}

// args is what follows "fit" on the command line, and says is a fragment that stderr must contain.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class FitCommandUsage : public testing::TestWithParam<UsageCase> {};

// t.dat is a sound trace of 100 points, so the refusal has to come from the arguments. Its stem is
// the one looked for afterwards.
TEST_P(FitCommandUsage, ExitsTwoAndWritesNothing) {
    Scratch scratch("fit-usage");
    write_trace(scratch.path() / "t.dat", 100, 8);
    const CommandResult r = run_fit(GetParam().args, scratch.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_FALSE(has_any_output(scratch.path(), "t"));
}

// The lambda turns each case's name into part of the test's name, so names must be unique and use
// only letters, digits and underscores. guess_count gives no --states and is measured against the
// default of 2. no_files runs in a folder that holds t.dat, which must not be picked up by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, FitCommandUsage,
    testing::Values(UsageCase{"too_many_states", {"--states", "11", "t.dat"}, "--states"},
                    UsageCase{"too_few_states", {"--states", "1", "t.dat"}, "--states"},
                    UsageCase{"guess_count", {"--guesses", "0.2", "t.dat"}, "--guesses has 1 values but --states is 2"},
                    UsageCase{"guess_not_number", {"--guesses", "0.2,high", "t.dat"}, "\"high\" is not a number"},
                    UsageCase{"no_jobs", {"--jobs", "0", "t.dat"}, "--jobs"},
                    UsageCase{"unknown_method", {"--method", "viterbi", "t.dat"}, "--method"},
                    UsageCase{"no_files", {}, "no trace files given"},
                    UsageCase{"missing_list", {"--list", "nothing.txt"}, "cannot read the list file nothing.txt"},
                    UsageCase{"unknown_option", {"--fast", "t.dat"}, "--fast"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

}  // namespace
