// `sorvan fit` and `sorvan convert` on files of many traces and with headers, and the result files
// of earlier fits left out of a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fit_test_support.h"

namespace fs = std::filesystem;
using namespace fit_test;

namespace {

// frame D1 A1 ... Dn An: trace k switches between FRET 0.25 and 0.75, with its own noise.
void write_pairs(const fs::path& file, int traces, int frames, unsigned seed) {
    // A fixed seed repeats the same noise on each run. All traces draw from this one generator in
    // turn, so changing the number of traces changes the noise of each.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::ofstream out(file);
    out << "frame";
    for (int k = 1; k <= traces; ++k) out << " D" << k << " A" << k;
    out << "\n";
    for (int f = 0; f < frames; ++f) {
        out << f + 1;
        for (int k = 0; k < traces; ++k) {
            // Trace k changes level every 30 + 5k frames, by the parity of an integer division.
            // For k = 0, frames 0 to 29 give 0 and the low level, and frame 30 gives 1 and the
            // high one; for k = 9 the first change is at frame 75.
            const double fret = ((f / (30 + 5 * k)) % 2 == 0 ? 0.25 : 0.75) + noise(random);
            // Donor and acceptor add up to 1000, so acceptor / (donor + acceptor) gives back fret,
            // noise included.
            out << ' ' << 1000.0 * (1.0 - fret) << ' ' << 1000.0 * fret;
        }
        out << "\n";
    }
}

// Ten traces make the numbers in the file names two digits wide, tr01 to tr10, while the printed
// labels stay #1 to #10. With two jobs the lines must still come out in trace order.
TEST(TraceFilesCommand, MultiTraceFileWritesNumberedResultsPerTrace) {
    Scratch scratch("fit-pairs");
    write_pairs(scratch.path() / "run.txt", 10, 200, 1);
    const CommandResult r = run_fit({"--jobs", "2", "run.txt"}, scratch.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 10u) << r.out;
    EXPECT_EQ(out[0].rfind("run.txt#1: 200 points", 0), 0u) << out[0];
    EXPECT_EQ(out[9].rfind("run.txt#10: 200 points", 0), 0u) << out[9];
    for (const char* name : {"run_tr01path.dat", "run_tr01dwell.dat", "run_tr01report.dat", "run_tr10report.dat"})
        EXPECT_TRUE(fs::is_regular_file(scratch.path() / name)) << name;
    // The name without a trace number must not be used, or the traces would share one report.
    EXPECT_FALSE(fs::exists(scratch.path() / "runreport.dat"));
}

TEST(TraceFilesCommand, ResultFilesBesideTheirTraceAreSkippedUnlessAsked) {
    Scratch scratch("fit-skip");
    write_trace(scratch.path() / "t1.dat", 200, 2);
    // This fit makes the path and report files that the next command is given.
    ASSERT_EQ(run_fit({"t1.dat"}, scratch.path()).exit_code, 0);
    const CommandResult skipped = run_fit({"t1.dat", "t1path.dat", "t1report.dat"}, scratch.path());
    EXPECT_EQ(skipped.exit_code, 0) << skipped.err;
    // Compares the whole of stderr, so any further warning fails the test too. The message lists
    // each kind with its count, then the file names.
    EXPECT_EQ(skipped.err, "sorvan fit: skipped 2 file(s) our programs wrote (--include-results reads them): "
                           "the path file of a trace fit (1), the report of a trace fit (1); t1path.dat, t1report.dat\n");
    EXPECT_EQ(lines_of(skipped.out).size(), 1u);
    // This is the name a fit of t1path.dat would have written.
    EXPECT_FALSE(fs::exists(scratch.path() / "t1pathpath.dat"));

    // Asked for, a path file (index, donor, acceptor, ratio, fit) is read as a time column and two pairs.
    const CommandResult included = run_fit({"--include-results", "t1path.dat"}, scratch.path());
    EXPECT_EQ(included.exit_code, 0) << included.err;
    // The five columns make one time column and two pairs, so the file counts as two traces and
    // its results carry a trace number. That is why the name differs from the one checked above.
    EXPECT_TRUE(fs::exists(scratch.path() / "t1path_tr1path.dat"));
}

// Every file our programs write beside traces, made by the programs themselves, is left out of a
// batch by name, and a renamed one by its content.
TEST(TraceFilesCommand, OutputsOfOurProgramsAreNotFittedAsTraces) {
    Scratch scratch("fit-outputs");
    // A reference into scratch, valid as long as scratch lives.
    const fs::path& dir = scratch.path();
    write_trace(dir / "t1.dat", 300, 3);
    write_trace(dir / "t2.dat", 300, 4);
    // Order matters from here on: tdp reads the reports of this fit, and the copies below need the
    // files that tdp and kinetics write.
    ASSERT_EQ(run_fit({"t1.dat", "t2.dat"}, dir).exit_code, 0);
    const CommandResult tdp = command_test::run_command(
        SORVAN_EXE, {"tdp", "--peaks", "2", "--states", "2", "t1report.dat", "t2report.dat"}, dir);
    ASSERT_EQ(tdp.exit_code, 0) << tdp.err;
    const CommandResult kinetics = command_test::run_command(
        SORVAN_EXE, {"kinetics", "--dt", "0.1", "--states", "2", "--bootstrap", "0", "t1.dat", "t2.dat"}, dir);
    ASSERT_EQ(kinetics.exit_code, 0) << kinetics.err;
    // The new names say nothing of where the files came from, so these copies can be recognized
    // only by their content.
    fs::copy_file(dir / "3dgrid.dat", dir / "grid copy.txt");
    fs::copy_file(dir / "log.dat", dir / "rates of monday.txt");
    fs::copy_file(dir / "kinetics.txt", dir / "old kinetics.txt");
    fs::copy_file(dir / "t1report.dat", dir / "moved.dat");

    // A directory is listed in no fixed order. Sorting makes the order of the fitted traces and
    // the first names in the message predictable. Names that begin with a dot are left out.
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string()[0] != '.') all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    const CommandResult batch = run_fit(all, dir);
    EXPECT_EQ(batch.exit_code, 0) << batch.err;
    const std::vector<std::string> fitted = lines_of(batch.out);
    // Of everything in the folder only the two original traces may be fitted.
    ASSERT_EQ(fitted.size(), 2u) << batch.out;
    EXPECT_EQ(fitted[0].rfind("t1.dat: 300 points", 0), 0u) << fitted[0];
    EXPECT_EQ(fitted[1].rfind("t2.dat: 300 points", 0), 0u) << fitted[1];
    // Counted by kind (by name or by content), the first few named.
    for (const char* kind : {"a transition density grid (2)", "a log of fitted rates (2)", "a kinetics report (2)",
                             "a kinetics report (JSON) (1)", "a kinetics figure (10)",
                             "the probabilities of one fitted rate (2)", "the report of a trace fit (3)",
                             "the dwell file of a trace fit (2)"})
        EXPECT_NE(batch.err.find(kind), std::string::npos) << kind << " in " << batch.err;
    // The counts in the loop above add up to 24; the other 3 files show only in this total.
    EXPECT_NE(batch.err.find("skipped 27 file(s) our programs wrote"), std::string::npos) << batch.err;
    // The first three names in sorted order, and 27 - 3 = 24 left unnamed.
    EXPECT_NE(batch.err.find("1,2rates.dat, 2,1rates.dat, 3dgrid.dat, ... (24 more)"), std::string::npos) << batch.err;
    EXPECT_FALSE(fs::exists(dir / "3dgridpath.dat"));
    EXPECT_FALSE(fs::exists(dir / "grid copypath.dat"));
}

TEST(TraceFilesCommand, HeaderFileWithColumnOptionsIsFitted) {
    Scratch scratch("fit-header");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program opens it.
    std::ofstream(scratch.path() / "h.txt") << "%t (s)\tIdd (a.u.)\tIda (a.u.)\tIaa (a.u.)\tFRET E\n"
                                            << "+0.000e+00\t+4.354e+03\t+1.200e+03\t+9.000e+02\t+2.160e-01\n"
                                            << "+1.000e-01\t+1.100e+03\t+4.500e+03\t+9.100e+02\t+8.030e-01\n"
                                            << "+2.000e-01\t+4.300e+03\t+1.250e+03\t+8.900e+02\t+2.250e-01\n"
                                            << "+3.000e-01\t+1.000e+03\t+4.400e+03\t+8.900e+02\t+8.150e-01\n";
    const CommandResult r = run_fit({"h.txt"}, scratch.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Four data rows give four points: the header line is not counted, and the columns are found
    // without any option.
    EXPECT_EQ(r.out.rfind("h.txt: 4 points", 0), 0u) << r.out;
    // "Dem" is not in the header. That is a fault found in a file, so the exit is 1; the unknown
    // format further down is a usage error and exits 2.
    const CommandResult bad = run_fit({"--donor-col", "Dem", "--acceptor-col", "Ida", "h.txt"}, scratch.path());
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("h.txt: --donor-col \"Dem\": no such column"), std::string::npos) << bad.err;
    const CommandResult usage = run_fit({"--format", "csv", "h.txt"}, scratch.path());
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("not one of auto, plain, columns, pairs, stacked, traces, smd"), std::string::npos)
        << usage.err;
}

TEST(TraceFilesCommand, ConvertedTracesFitAsTheOriginals) {
    Scratch scratch("convert");
    write_pairs(scratch.path() / "run.txt", 3, 150, 4);
    // Writes each trace to a file of its own in plain/, printing one line for each. With only
    // three traces the numbers have a single digit.
    const CommandResult converted = command_test::run_command(SORVAN_EXE, {"convert", "--out", "plain", "run.txt"},
                                                              scratch.path());
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_EQ(lines_of(converted.out).size(), 3u) << converted.out;
    const CommandResult direct = run_fit({"run.txt"}, scratch.path());
    // Results go beside their trace, so these land in plain/ and do not overwrite those of the
    // direct fit, although the file names are the same.
    const CommandResult again = run_fit({"plain/run_tr1.dat", "plain/run_tr2.dat", "plain/run_tr3.dat"}, scratch.path());
    ASSERT_EQ(direct.exit_code, 0) << direct.err;
    ASSERT_EQ(again.exit_code, 0) << again.err;
    for (int k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        // The reports must match byte for byte, so conversion may not lose any precision that
        // shows in a fit.
        EXPECT_EQ(read_file(scratch.path() / ("run_tr" + n + "report.dat")),
                  read_file(scratch.path() / "plain" / ("run_tr" + n + "report.dat")))
            << k;
    }
    // Without --out the converted file would get the name and folder of its own source, and the
    // command stops rather than overwrite it.
    const CommandResult refused = command_test::run_command(SORVAN_EXE, {"convert", "plain/run_tr1.dat"}, scratch.path());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("would replace the file itself"), std::string::npos) << refused.err;
}

// The classic fit cuts a long trace to its 49,999 points with a warning; conversion and
// Baum-Welch take every point.
TEST(TraceFilesCommand, OnlyTheClassicFitCutsALongTrace) {
    Scratch scratch("long");
    // Eleven points over the limit of 49,999, enough to tell a cut trace from a whole one by its
    // number of lines.
    const int points = 50010;
    write_trace(scratch.path() / "long.dat", points, 3);
    const CommandResult converted =
        command_test::run_command(SORVAN_EXE, {"convert", "--out", "plain", "long.dat"}, scratch.path());
    ASSERT_EQ(converted.exit_code, 0) << converted.err;
    EXPECT_NE(converted.out.find("(50010 frames)"), std::string::npos) << converted.out;
    // One line per frame, so a plain file has no header line.
    EXPECT_EQ(lines_of(read_file(scratch.path() / "plain/long.dat")).size(), static_cast<std::size_t>(points));

    const CommandResult classic = run_fit({"long.dat"}, scratch.path());
    EXPECT_EQ(classic.exit_code, 0) << classic.err;
    EXPECT_NE(classic.err.find("only the first 49999 were fitted"), std::string::npos) << classic.err;
    // Must be read before the next fit, which writes to the same longpath.dat.
    EXPECT_EQ(lines_of(read_file(scratch.path() / "longpath.dat")).size(), 49999u);

    const CommandResult bw = run_fit({"--method", "baum-welch", "long.dat"}, scratch.path());
    EXPECT_EQ(bw.exit_code, 0) << bw.err;
    EXPECT_EQ(bw.err.find("only the first"), std::string::npos) << bw.err;
    // The classic fit left 49,999 lines in this file, so 50,010 also proves that Baum-Welch wrote
    // it anew.
    EXPECT_EQ(lines_of(read_file(scratch.path() / "longpath.dat")).size(), static_cast<std::size_t>(points));
}

}  // namespace
