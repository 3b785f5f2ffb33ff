// `sorvan fit --method`: the traditional fit is the default and unchanged, baum-welch writes the
// same files with the maximum log-likelihood and says so in its summary line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fit_test_support.h"

namespace fs = std::filesystem;
using namespace fit_test;

namespace {

// These are joined to the stem as they stand, so t.dat leads to tpath.dat, tdwell.dat and
// treport.dat.
const char* kOutputs[] = {"path.dat", "dwell.dat", "report.dat"};

// Summary lines without their wall time, which differs from run to run.
std::string without_seconds(const std::string& out) {
    // The pattern includes the newline, so only a time at the end of a line goes: "..., 0.12 s"
    // and its newline become "..." and a newline. Other numbers in the line still count in the
    // comparison.
    return std::regex_replace(out, std::regex(", [0-9.]+ s\n"), "\n");
}

TEST(FitMethod, TraditionalIsTheDefaultAndWritesTheSameBytes) {
    Scratch scratch("fit-method-default");
    // Both runs write the same result names, so each needs its own folder or the second would
    // replace what the first is compared with.
    const fs::path plain = scratch.path() / "plain", named = scratch.path() / "named";
    fs::create_directories(plain);
    fs::create_directories(named);
    write_trace(plain / "t.dat", 400, 21);
    fs::copy_file(plain / "t.dat", named / "t.dat");
    const CommandResult a = run_fit({"--states", "2", "--trace-objective", "t.dat"}, plain);
    // --trace-objective makes the comparison of stdout cover each printed evaluation as well as
    // the final summary.
    const CommandResult b = run_fit({"--method", "traditional", "--states", "2", "--trace-objective", "t.dat"}, named);
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(without_seconds(a.out), without_seconds(b.out));
    EXPECT_NE(a.out.find(", max log probability "), std::string::npos) << a.out;
    for (const char* suffix : kOutputs)
        EXPECT_EQ(read_file(plain / (std::string("t") + suffix)), read_file(named / (std::string("t") + suffix)))
            << suffix;
}

TEST(FitMethod, BaumWelchNamesItselfAndReportsTheLikelihoodWithAnyJobs) {
    Scratch scratch("fit-method-bw");
    std::vector<std::string> names;
    for (const char* folder : {"one", "two"}) {
        fs::create_directories(scratch.path() / folder);
        // Seeds depend only on k, so both folders receive the same three traces.
        for (unsigned k = 0; k < 3; ++k) write_trace(scratch.path() / folder / ("t" + std::to_string(k) + ".dat"), 500, 30 + k);
    }
    for (unsigned k = 0; k < 3; ++k) names.push_back("t" + std::to_string(k) + ".dat");
    // names is captured by reference and is already filled when the lambda is called. Only the job
    // count differs between the two command lines.
    auto args = [&](const char* jobs) {
        std::vector<std::string> a{"--method", "baum-welch", "--jobs", jobs};
        a.insert(a.end(), names.begin(), names.end());
        return a;
    };
    const CommandResult one = run_fit(args("1"), scratch.path() / "one");
    const CommandResult two = run_fit(args("2"), scratch.path() / "two");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_EQ(two.exit_code, 0) << two.err;

    const std::vector<std::string> lines = lines_of(one.out);
    ASSERT_EQ(lines.size(), 3u) << one.out;
    // The group captures the likelihood as text, so the report below must show the same digits,
    // not merely a close number.
    const std::regex summary(R"(t0\.dat: 500 points, 2 states, Baum-Welch, max log-likelihood (\S+), means \S+ \S+, width \S+, \d+ iterations, [0-9.]+ s)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, summary)) << lines[0];
    const std::string report = read_file(scratch.path() / "one" / "t0report.dat");
    EXPECT_EQ(report.rfind("Number of states:  2    Max probability found:  " + match[1].str() + "\n", 0), 0u) << report;

    for (const std::string& name : names)
        for (const char* suffix : kOutputs) {
            // Dropping the four characters of ".dat" leaves the stem: t0.dat gives t0 and then
            // t0path.dat.
            const std::string file = name.substr(0, name.size() - 4) + suffix;
            EXPECT_EQ(read_file(scratch.path() / "one" / file), read_file(scratch.path() / "two" / file)) << file;
        }
}

}  // namespace
