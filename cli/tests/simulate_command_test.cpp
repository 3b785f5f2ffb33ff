// `sorvan simulate` as a user runs it: flags, files, repeatability and the truth it writes.
#include <cmath>
#include <filesystem>
#include <string>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "simulate_test_support.h"

namespace fs = std::filesystem;
using namespace simulate_test;

namespace {

// The list is taken by value, so the subcommand can go in front without changing the caller's
// copy. Tests reuse one flag list for several runs and rely on this. The second argument is the
// folder the run belongs to: a relative `--out iaa` is later read back as `scratch / "iaa"`.
CommandResult simulate(std::vector<std::string> args, const fs::path& scratch) {
    args.insert(args.begin(), "simulate");
    return run(SORVAN_EXE, args, scratch);
}

}  // namespace

// One refused command line. `args` leaves out `--out`, which the test adds itself, and
// `message_part` is searched for as a substring of stderr, so a case can pin just the words that
// matter.
struct BadFlags {
    std::vector<std::string> args;
    const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// `BadFlags`. Without it a failing case would not print as its command line.
void PrintTo(const BadFlags& c, std::ostream* os) {
    for (const auto& arg : c.args) *os << arg << ' ';
}

class SimulateCommandBadFlags : public testing::TestWithParam<BadFlags> {};

TEST_P(SimulateCommandBadFlags, ExitTwoWithAClearMessageAndWriteNothing) {
    ScratchDir scratch("simulate-bad");
    const fs::path out = scratch.path() / "out";
    // `GetParam()` returns a const reference, hence the copy. With a valid `--out` added, a
    // refusal cannot be put down to a missing output folder, and there is a definite path to look
    // for afterwards.
    std::vector<std::string> args = GetParam().args;
    args.push_back("--out");
    args.push_back(out.string());
    const auto result = simulate(args, scratch.path());
    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_NE(result.err.find(GetParam().message_part), std::string::npos) << result.err;
    // The folder itself must be absent, not just empty, so the flags and the model have to be
    // checked before any output folder is created.
    EXPECT_FALSE(fs::exists(out));
}

// Each case should break one rule and keep the others, so that the expected message is the one
// reached. For example, 100 frames is no multiple of 3 and tests the binning rule, while the
// bleaching case uses `--bin 4`, which divides 100 evenly. Case names come from the position in
// this list, so a case inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Flags, SimulateCommandBadFlags,
    testing::Values(
        BadFlags{{"--rates", "0,1;2"}, "--rates: the matrix has 2 rows, so every row needs 2 values, but row 2 has 1"},
        BadFlags{{"--fret", "0.2,0.5,0.8", "--rates", "0,1;2,0"}, "--rates is a 2 x 2 matrix but the model has 3 states"},
        BadFlags{{"--states", "3", "--fret", "0.2,0.8"}, "--fret has 2 values but the model has 3 states"},
        BadFlags{{"--states", "3"}, "--states 3 needs --fret with 3 efficiencies"},
        BadFlags{{"--states", "11"}, "--states must be 1 to 10"},
        BadFlags{{"--fret", "0.2,abc"}, "--fret: \"abc\" is not a number"},
        BadFlags{{"--fret", "0.2,1.5"}, "FRET efficiency of state 2 is 1.5"},
        BadFlags{{"--rates", "0,-1;2,0"}, "rate from state 1 to state 2 is -1"},
        BadFlags{{"--dt", "0"}, "exposure time is 0 s"},
        BadFlags{{"--dt", "-0.1"}, "exposure time is -0.1 s"},
        BadFlags{{"--frames", "0"}, "number of frames is 0"},
        BadFlags{{"--traces", "0"}, "--traces must be 1 or more"},
        BadFlags{{"--noise", "-3"}, "the noise is -3"},
        BadFlags{{"--bleach", "-1"}, "bleaching lifetime is -1"},
        BadFlags{{"--dt", "fast"}, "--dt"},
        BadFlags{{"--fret", "0.3,0.7", "--level-of", "1,1,3"}, "--level-of: 3 is not a level 1..2"},
        BadFlags{{"--fret", "0.3,0.7,0.9", "--level-of", "1,1,3"}, "--level-of: level 2 has no state"},
        BadFlags{{"--level-of", "1,2"}, "--level-of: give the efficiency of each level with --fret"},
        BadFlags{{"--fret", "0.3,0.7", "--level-of", "1,2,2", "--rates", "0,1;1,0"},
                 "--rates is a 2 x 2 matrix but the model has 3 states"},
        BadFlags{{"--photons=-2"}, "--photons must be a positive mean number of photons per frame"},
        BadFlags{{"--photons", "5", "--noise", "1"}, "excludes"},
        BadFlags{{"--bin", "3", "--frames", "100"},
                 "--bin: binning 3 frames into one needs a number of frames that is a multiple of it, not 100"},
        BadFlags{{"--bin", "4", "--frames", "100", "--bleach", "5"}, "--bin: binning keeps whole traces"},
        BadFlags{{"--gamma", "-1"}, "gamma is -1; it must be a finite number above 0"},
        BadFlags{{"--leakage", "1.5"}, "the leakage is 1.5; it must be 0 to 1"},
        BadFlags{{"--donor-only", "0.6", "--double", "0.6"}, "shares add up to 1.2"},
        BadFlags{{"--acceptor-only", "-0.1"}, "the acceptor-only share is -0.1"},
        BadFlags{{"--drift", "-5"}, "the drift is -5; the background 0 must stay 0 or more"},
        BadFlags{{"--emccd-gain", "0.5"}, "the EMCCD gain is 0.5"},
        BadFlags{{"--photons", "5", "--emccd-gain", "100"}, "excludes"},
        BadFlags{{"--bin", "4", "--frames", "100", "--double", "0.1"}, "--bin: binning keeps whole traces"},
        BadFlags{{"--bleach", "5", "--donor-only", "0.1"}, "cannot be combined with donor-only"},
        BadFlags{{"--no-such-flag"}, "--no-such-flag"}),
    [](const testing::TestParamInfo<BadFlags>& info) { return "case" + std::to_string(info.index); });

// States that share a level: the map gives each state its level's efficiency, and the truth keeps
// the states apart (their jumps are counted though the FRET does not change).
TEST(SimulateCommand, StatesThatShareALevelShowItsEfficiency) {
    ScratchDir scratch("simulate-levels");
    const fs::path out = scratch.path() / "out";
    // Both `--no-blur` and `--noise 0` are needed for the check on single frames below: a blurred
    // frame with a jump in it would show a value between 0.3 and 0.75, and noise would move every
    // ratio off its level.
    const auto result = simulate({"--fret", "0.3,0.75", "--level-of", "1,2,1", "--rates", "0,2,3;1,0,0;4,0,0",
                                  "--no-blur", "--noise", "0", "--frames", "400", "--traces", "2", "--out", out.string()},
                                 scratch.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json truth = Json::parse(read_file(out / "truth.json"));
    // The map `1,2,1` is 1-based: states 1 and 3 take the first efficiency and state 2 the second,
    // which gives 0.3, 0.75, 0.3. The truth lists one efficiency per state, not per level.
    EXPECT_EQ(truth["model"]["fret"].numbers(), (std::vector<double>{0.3, 0.75, 0.3}));
    EXPECT_GT(truth["pooled"]["transitions"].matrix()[0][2], 0.0);  // 1 -> 3: unseen in FRET, counted in the truth
    const auto columns = read_trace_columns(out / "trace0001.dat");
    ASSERT_EQ(columns.time.size(), 400u);
    for (std::size_t f = 0; f < columns.time.size(); ++f) {
        const double e = columns.acceptor[f] / (columns.donor[f] + columns.acceptor[f]);
        EXPECT_TRUE(std::abs(e - 0.3) < 1e-4 || std::abs(e - 0.75) < 1e-4) << "frame " << f << ": " << e;
    }
}

// A photon budget gives whole numbers of photons, and --bin the same photons in longer frames:
// every binned frame is the sum of its frames, and its truth is the same path at the longer dt.
TEST(SimulateCommand, PhotonsBinnedIntoLongerFramesAreTheSamePhotons) {
    ScratchDir scratch("simulate-photons");
    const fs::path out = scratch.path() / "out";
    // 40 frames of 0.01 s in groups of 10 make 4 frames of 0.1 s. The fine traces stay in the
    // output folder and the binned copy goes to its subfolder `bin10`, with the same file names
    // and a truth file of its own.
    const auto result = simulate({"--photons", "4", "--dt", "0.01", "--frames", "40", "--traces", "2", "--bin", "10",
                                  "--out", out.string()},
                                 scratch.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    for (int k = 1; k <= 2; ++k) {
        const std::string name = k == 1 ? "trace0001.dat" : "trace0002.dat";
        const auto fine = read_trace_columns(out / name);
        const auto coarse = read_trace_columns(out / "bin10" / name);
        ASSERT_EQ(fine.time.size(), 40u);
        ASSERT_EQ(coarse.time.size(), 4u);
        for (std::size_t f = 0; f < 4; ++f) {
            double donor = 0.0, acceptor = 0.0;
            // Bin f covers the fine frames 10f to 10f + 9, so bin 3 is the sum of frames 30 to 39
            // and no frame is left over.
            for (std::size_t t = 10 * f; t < 10 * f + 10; ++t) {
                EXPECT_EQ(fine.donor[t], std::floor(fine.donor[t])) << "frame " << t;
                EXPECT_EQ(fine.acceptor[t], std::floor(fine.acceptor[t])) << "frame " << t;
                donor += fine.donor[t];
                acceptor += fine.acceptor[t];
            }
            // Exact comparison is right here: the summands are whole numbers, and a double holds
            // sums of small whole numbers without rounding.
            EXPECT_EQ(coarse.donor[f], donor) << name << " bin " << f;
            EXPECT_EQ(coarse.acceptor[f], acceptor) << name << " bin " << f;
            // A binned frame carries the time of its first fine frame, not of its middle: bin 2
            // starts at 0.2 s.
            EXPECT_NEAR(coarse.time[f], 0.1 * f, 1e-12);
        }
    }
    const Json truth = Json::parse(read_file(out / "truth.json"));
    const Json binned = Json::parse(read_file(out / "bin10" / "truth.json"));
    EXPECT_EQ(truth["settings"]["binned_copy"].string, "bin10");
    EXPECT_EQ(binned["settings"]["binned_from"].number, 10.0);
    EXPECT_DOUBLE_EQ(binned["model"]["dt"].number, 0.1);
    EXPECT_EQ(binned["traces"][0]["frames"].number, 4.0);
    // Jumps and times belong to the underlying path and are not counted again from the frames, so
    // they must be equal to the last digit. A recount at 0.1 s could miss a visit shorter than a
    // frame.
    EXPECT_EQ(binned["pooled"]["transitions"].matrix(), truth["pooled"]["transitions"].matrix());
    EXPECT_EQ(binned["pooled"]["time_in_state"].numbers(), truth["pooled"]["time_in_state"].numbers());
}

TEST(SimulateCommand, OutIsRequired) {
    ScratchDir scratch("simulate-noout");
    const auto result = simulate({"--traces", "1"}, scratch.path());
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("--out"), std::string::npos) << result.err;
}

TEST(SimulateCommand, WritesNumberedTracesAndTruth) {
    ScratchDir scratch("simulate-files");
    // Neither `new` nor `folder` exists yet, so this also requires the command to create missing
    // parent folders.
    const fs::path out = scratch.path() / "new" / "folder";
    const auto result = simulate({"--traces", "3", "--frames", "50", "--out", out.string()}, scratch.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Wrote 3 traces"), std::string::npos) << result.out;
    for (const char* name : {"trace0001.dat", "trace0002.dat", "trace0003.dat", "truth.json"})
        EXPECT_TRUE(fs::exists(out / name)) << name;
    // Numbering starts at 1 and ends at the number of traces. These two lines catch a count that
    // is off by one at either end.
    EXPECT_FALSE(fs::exists(out / "trace0000.dat"));
    EXPECT_FALSE(fs::exists(out / "trace0004.dat"));

    const auto columns = read_trace_columns(out / "trace0002.dat");
    ASSERT_EQ(columns.time.size(), 50u);
    EXPECT_DOUBLE_EQ(columns.time[0], 0.0);
    // Times mark the start of a frame and begin at 0, so the last of 50 frames of 0.1 s is at 49 *
    // 0.1 = 4.9 s, not 5.0 s.
    EXPECT_DOUBLE_EQ(columns.time[49], 4.9);

    const Json truth = Json::parse(read_file(out / "truth.json"));
    EXPECT_EQ(truth["seed"].number, 1.0);  // the default seed
    // These lines pin the default model. Other tests in this file leave the flags out and compute
    // with the same values, efficiencies 0.25 and 0.75, rates 1 and 2 per second and 0.1 s frames,
    // so a changed default has to be changed there too.
    EXPECT_EQ(truth["model"]["fret"].numbers(), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(truth["model"]["rates"].matrix(), (std::vector<std::vector<double>>{{0, 1}, {2, 0}}));
    EXPECT_EQ(truth["model"]["dt"].number, 0.1);
    ASSERT_EQ(truth["traces"].array.size(), 3u);
    EXPECT_EQ(truth["traces"][1]["file"].string, "trace0002.dat");
    EXPECT_EQ(truth["traces"][1]["frames"].number, 50.0);
}

TEST(SimulateCommand, SameSeedSameBytesOtherSeedOtherTraces) {
    ScratchDir scratch("simulate-seed");
    // Shot noise, bleaching and intensity spread are all switched on so that their random draws
    // are covered by the comparison as well as the state path.
    const std::vector<std::string> model{"--fret", "0.2,0.5,0.8", "--rates", "0,0.8,0.1;0.1,0,0.6;0.4,0.1,0",
                                         "--dt", "0.05", "--frames", "300", "--traces", "4", "--shot-noise",
                                         "--bleach", "20", "--intensity-spread", "0.1"};
    // Only the seed and the folder differ between the runs, since each call starts again from a
    // fresh copy of `model`.
    auto with = [&](const std::string& seed, const std::string& dir) {
        auto args = model;
        args.insert(args.end(), {"--seed", seed, "--out", (scratch.path() / dir).string()});
        return simulate(args, scratch.path()).exit_code;
    };
    ASSERT_EQ(with("77", "a"), 0);
    ASSERT_EQ(with("77", "b"), 0);
    ASSERT_EQ(with("78", "c"), 0);
    // `truth.json` is compared byte for byte between two different folders, so it must not record
    // the output path or the time of the run. The last trace is included to show that the runs are
    // still in step after all the earlier draws.
    for (const char* name : {"trace0001.dat", "trace0004.dat", "truth.json"})
        EXPECT_EQ(read_file(scratch.path() / "a" / name), read_file(scratch.path() / "b" / name)) << name;
    EXPECT_NE(read_file(scratch.path() / "a" / "trace0001.dat"), read_file(scratch.path() / "c" / "trace0001.dat"));
}

// The truth must describe the traces written: without noise, the blurred FRET of the frames of a
// two-state trace adds up to the true time in the upper state, and the pooled jumps over the true
// times give back the model's rates.
TEST(SimulateCommand, TruthAgreesWithTheNoiselessTraces) {
    ScratchDir scratch("simulate-truth");
    const fs::path out = scratch.path() / "out";
    // 40 traces of 1000 frames at 0.1 s are 4000 s in total. With rates 1 up and 2 down the
    // molecule spends about two thirds of that in the lower state, which gives the roughly 2700
    // jumps each way used for the tolerances below.
    ASSERT_EQ(simulate({"--noise", "0", "--traces", "40", "--frames", "1000", "--seed", "12", "--out", out.string()},
                       scratch.path())
                  .exit_code,
              0);
    const Json truth = Json::parse(read_file(out / "truth.json"));
    double jumps_up = 0.0, jumps_down = 0.0, time_low = 0.0, time_high = 0.0;
    for (const auto& entry : truth["traces"].array) {
        const auto columns = read_trace_columns(out / entry["file"].string);
        ASSERT_EQ(columns.time.size(), 1000u);
        double upper_time = 0.0;
        for (std::size_t f = 0; f < columns.time.size(); ++f) {
            const double e = columns.acceptor[f] / (columns.donor[f] + columns.acceptor[f]);
            // Inverts the blur. A frame that spends a fraction p in the upper state shows 0.25 +
            // 0.5p, so (e - 0.25) / 0.5 gives p back, and p times 0.1 s is the time. A frame at
            // 0.5 adds 0.05 s. This holds because there is no noise.
            upper_time += (e - 0.25) / 0.5 * 0.1;
        }
        const auto times = entry["time_in_state"].numbers();
        const auto jumps = entry["transitions"].matrix();
        // The file holds the counts to 3 decimals of 1000: FRET to about 1e-6 per frame.
        EXPECT_NEAR(upper_time, times[1], 1000 * 0.1 * 2e-6) << entry["file"].string;
        EXPECT_NEAR(times[0] + times[1], 100.0, 1e-9);
        EXPECT_LE(std::fabs(jumps[0][1] - jumps[1][0]), 1.0);  // two states alternate
        jumps_up += jumps[0][1];
        jumps_down += jumps[1][0];
        time_low += times[0];
        time_high += times[1];
    }
    // About 2700 jumps each way: five standard errors of a Poisson count.
    EXPECT_NEAR(jumps_up / time_low, 1.0, 5.0 / std::sqrt(jumps_up));
    EXPECT_NEAR(jumps_down / time_high, 2.0, 5.0 * 2.0 / std::sqrt(jumps_down));
    const auto pooled = truth["pooled"]["realised_rates"].matrix();
    // The pooled rate is all jumps over all the time spent in the state they leave, summed over
    // the traces first. An average of the rates of single traces would give another number and
    // fail at 1e-9.
    EXPECT_NEAR(pooled[0][1], jumps_up / time_low, 1e-9);
    EXPECT_NEAR(pooled[1][0], jumps_down / time_high, 1e-9);
}

// --no-blur: every frame shows one state; a frame shows the state at its start, so the frames'
// time in a state differs from the true time by at most one frame per jump.
TEST(SimulateCommand, NoBlurFramesShowWholeStates) {
    ScratchDir scratch("simulate-noblur");
    const fs::path blurred = scratch.path() / "blurred";
    const fs::path sharp = scratch.path() / "sharp";
    const std::vector<std::string> common{"--rates", "0,3;4,0", "--noise", "0", "--traces", "5", "--frames", "800"};
    auto args = common;
    // Neither run sets a seed, so both use the default one and can be compared trace by trace.
    args.insert(args.end(), {"--out", blurred.string()});
    ASSERT_EQ(simulate(args, scratch.path()).exit_code, 0);
    args = common;
    args.insert(args.end(), {"--no-blur", "--out", sharp.string()});
    ASSERT_EQ(simulate(args, scratch.path()).exit_code, 0);

    const Json truth = Json::parse(read_file(sharp / "truth.json"));
    const Json truth_blurred = Json::parse(read_file(blurred / "truth.json"));
    int mixed_blurred = 0;
    for (std::size_t t = 0; t < 5; ++t) {
        const auto& entry = truth["traces"][t];
        // Switching blur off may change only how a frame is rendered, not the path drawn. Equal
        // jump counts here are what makes the blurred run a fair comparison at the end.
        EXPECT_EQ(entry["transitions"].matrix(), truth_blurred["traces"][t]["transitions"].matrix());
        const auto columns = read_trace_columns(sharp / entry["file"].string);
        double upper_frames = 0.0;
        int changes = 0;
        // -1 stands for no frame seen yet, so the first frame is not counted as a change. After
        // that it holds 0 for the lower level and 1 for the upper.
        int previous = -1;
        for (std::size_t f = 0; f < columns.time.size(); ++f) {
            const double e = columns.acceptor[f] / (columns.donor[f] + columns.acceptor[f]);
            const bool low = std::fabs(e - 0.25) < 1e-6, high = std::fabs(e - 0.75) < 1e-6;
            ASSERT_TRUE(low || high) << "frame " << f << " shows " << e;
            upper_frames += high;
            if (previous >= 0 && previous != high) ++changes;
            previous = high;
        }
        const auto jumps = entry["transitions"].matrix();
        const double true_jumps = jumps[0][1] + jumps[1][0];
        // An inequality, because a jump up and back between the starts of two neighbouring frames
        // counts as two true jumps but leaves no change in the frames.
        EXPECT_LE(changes, true_jumps);
        EXPECT_LE(std::fabs(upper_frames * 0.1 - entry["time_in_state"].numbers()[1]), true_jumps * 0.1);

        const auto soft = read_trace_columns(blurred / entry["file"].string);
        for (std::size_t f = 0; f < soft.time.size(); ++f) {
            const double e = soft.acceptor[f] / (soft.donor[f] + soft.acceptor[f]);
            mixed_blurred += std::fabs(e - 0.25) > 1e-6 && std::fabs(e - 0.75) > 1e-6;
        }
    }
    EXPECT_GT(mixed_blurred, 100);  // the same jumps blur frames when blur is on
}

TEST(SimulateCommand, BleachedTracesEndEarlyAndTruthSaysWhen) {
    ScratchDir scratch("simulate-bleach");
    const fs::path out = scratch.path() / "out";
    ASSERT_EQ(simulate({"--bleach", "5", "--traces", "20", "--out", out.string()}, scratch.path()).exit_code, 0);
    const Json truth = Json::parse(read_file(out / "truth.json"));
    int shortened = 0;
    for (const auto& entry : truth["traces"].array) {
        const auto columns = read_trace_columns(out / entry["file"].string);
        EXPECT_EQ(static_cast<double>(columns.time.size()), entry["frames"].number);
        EXPECT_NEAR(entry["duration"].number, entry["frames"].number * 0.1, 1e-9);
        // One frame is kept even when the dye bleaches within it.
        EXPECT_LE(entry["duration"].number, std::max(entry["bleach_time"].number, 0.1) + 1e-9);
        // The run does not set `--frames`, so 1000 is the default length, 100 s at the default
        // frame time.
        shortened += columns.time.size() < 1000;
    }
    EXPECT_EQ(shortened, 20);  // a 5 s lifetime outlasting 100 s has odds of e^-20
}

TEST(SimulateCommand, UnwritableFolderFailsWithItsName) {
    ScratchDir scratch("simulate-unwritable");
    // A regular file sits where the output folder should go, so the folder cannot be created. This
    // is a failure while running and exits with 1, unlike refused flags, which exit with 2.
    const fs::path blocker = scratch.path() / "file";
    { std::ofstream(blocker) << "not a folder"; }
    const auto result = simulate({"--traces", "2", "--out", blocker.string()}, scratch.path());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(blocker.string()), std::string::npos) << result.err;
}

TEST(SimulateCommand, WarnsAboutTraceFilesOfAnEarlierLargerRun) {
    ScratchDir scratch("simulate-stale");
    const fs::path out = scratch.path() / "out";
    ASSERT_EQ(simulate({"--traces", "5", "--frames", "20", "--out", out.string()}, scratch.path()).exit_code, 0);
    const auto result = simulate({"--traces", "2", "--frames", "20", "--out", out.string()}, scratch.path());
    EXPECT_EQ(result.exit_code, 0);
    // The first run wrote five traces and the second accounts for two, which leaves three. It is
    // only a warning: the exit code stays 0, and the new truth lists just the two traces of its
    // own run.
    EXPECT_NE(result.err.find("3 other trace file(s)"), std::string::npos) << result.err;
    EXPECT_EQ(Json::parse(read_file(out / "truth.json"))["traces"].array.size(), 2u);
}

// With --direct-excitation each file names its columns and carries the acceptor under its own
// excitation, which curation reads: a FRET level of 0.05 then is not taken for a dark acceptor, as
// it is from the same traces without the column.
TEST(SimulateCommand, DirectExcitationWritesANamedIaaColumnThatCurationReads) {
    ScratchDir scratch("simulate-iaa");
    const fs::path dir = scratch.path();
    ASSERT_EQ(simulate({"--fret", "0.05,0.6", "--rates", "0,0.5;0.5,0", "--frames", "300", "--traces", "6", "--noise",
                        "40", "--direct-excitation", "--out", "iaa", "--quiet"},
                       dir)
                  .exit_code,
              0);
    // The copies hold the same donor and acceptor values without the header line and the fourth
    // column, so any difference in curation comes from the named column alone.
    fs::create_directory(dir / "plain");
    for (int k = 1; k <= 6; ++k) {
        const std::string name = "trace000" + std::to_string(k) + ".dat";
        const auto lines = command_test::lines_of(read_file(dir / "iaa" / name));
        ASSERT_EQ(lines.size(), 301u);
        ASSERT_EQ(lines[0], "# time_s donor acceptor Iaa");
        std::ofstream plain(dir / "plain" / name);
        for (std::size_t l = 1; l < lines.size(); ++l) {
            std::istringstream row(lines[l]);
            double t, d, a, iaa;
            ASSERT_TRUE(row >> t >> d >> a >> iaa) << lines[l];
            // The allowance is six standard deviations of the noise of 40, so 760 to 1240 around
            // the mean of 1000. It has to hold for 1800 values, which a band of two or three
            // deviations would not.
            EXPECT_NEAR(iaa, 1000.0, 6 * 40.0) << name << " line " << l + 1;
            plain << t << ' ' << d << ' ' << a << '\n';
        }
    }
    const Json truth = Json::parse(read_file(dir / "iaa" / "truth.json"));
    EXPECT_TRUE(truth["settings"]["direct_excitation"].boolean);
    EXPECT_EQ(truth["traces"][0]["molecule"].string, "single");

    auto blinks_column = [&](const std::string& folder) {
        std::vector<std::string> files;
        for (int k = 1; k <= 6; ++k) files.push_back(folder + "/trace000" + std::to_string(k) + ".dat");
        std::vector<std::string> args{"select", "--out", folder + "-sel"};
        args.insert(args.end(), files.begin(), files.end());
        // `EXPECT` and not `ASSERT`: the fatal form returns without a value, which does not
        // compile in a lambda that returns a vector.
        EXPECT_EQ(run(SORVAN_EXE, args, dir).exit_code, 0);
        std::vector<std::string> blinks;
        for (const auto& line : command_test::lines_of(read_file(dir / (folder + "-sel") / "selection.tsv"))) {
            if (line.empty() || line[0] == '#' || line.rfind("id\t", 0) == 0) continue;
            std::vector<std::string> cells;
            std::istringstream row(line);
            for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
            // Index 7 is the blinks column of the table. `at` throws on a row that is too short,
            // which fails the test instead of reading past the end.
            blinks.push_back(cells.at(7));
        }
        return blinks;
    };
    const auto with = blinks_column("iaa");
    const auto without = blinks_column("plain");
    ASSERT_EQ(with.size(), 6u);
    ASSERT_EQ(without.size(), 6u);
    // With the Iaa column the 0.05 level is no blink. Without it, it is the lowest level the
    // molecule visits, never marked dark as such; a dip of a frame or two far below it may pass
    // for a blink caught part-way, no more.
    int marked = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(with[k], "-") << "trace " << k + 1;
        if (without[k] == "-") continue;
        std::istringstream spans(without[k]);
        // `stoi` stops at the dash, so `12-14` gives 14 - 12 + 1 = 3 frames. For a span without a
        // dash `find` returns `npos`, and adding 1 wraps to 0, so both calls read the same number
        // and the span counts as 1 frame.
        for (std::string span; std::getline(spans, span, ',');)
            marked += std::stoi(span.substr(span.find('-') + 1)) - std::stoi(span) + 1;
    }
    EXPECT_LE(marked, 12) << "of 1800 frames";
}

// truth.json names what each spot holds; a double carries its second pair, and the pooled truth
// counts single pairs only.
TEST(SimulateCommand, TruthSaysWhatEachSpotHolds) {
    ScratchDir scratch("simulate-kinds");
    const fs::path out = scratch.path() / "out";
    // The shares add up to 0.6, which leaves 0.4 for single pairs: about 10 donor-only, 6
    // acceptor-only, 8 double and 16 single spots out of 40. That is enough for each kind to turn
    // up, and the default seed keeps the outcome repeatable.
    const auto result = simulate({"--donor-only", "0.25", "--acceptor-only", "0.15", "--double", "0.2", "--donor-bleach",
                                  "30", "--frames", "500", "--traces", "40", "--gamma", "0.7", "--out", out.string()},
                                 scratch.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const Json truth = Json::parse(read_file(out / "truth.json"));
    EXPECT_EQ(truth["settings"]["gamma"].number, 0.7);
    EXPECT_EQ(truth["settings"]["double"].number, 0.2);
    std::map<std::string, int> kinds;
    std::vector<std::vector<double>> single_jumps{{0, 0}, {0, 0}};
    for (const auto& entry : truth["traces"].array) {
        const std::string kind = entry["molecule"].string;
        ++kinds[kind];
        // For the other kinds the key must be missing altogether; a key present with a null value
        // would count as 1 and fail.
        EXPECT_EQ(entry.object.count("second_molecule"), kind == "double" ? 1u : 0u) << entry["file"].string;
        if (kind == "double") {
            EXPECT_GT(entry["second_molecule"]["intensity"].number, 0.0);
        }
        if (kind == "acceptor-only") {
            // Here the value is an explicit null, although `--donor-bleach` was given for the run:
            // a spot without a donor has no donor bleach time.
            EXPECT_EQ(entry["donor_bleach_time"].kind, Json::Kind::Null);
        }
        // The checks on the kind come before this line because the rest is for single pairs only.
        // Moving them below it would skip them for the very kinds they test.
        if (kind != "single") continue;
        const auto jumps = entry["transitions"].matrix();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) single_jumps[i][j] += jumps[i][j];
    }
    // Indexing the map creates a missing kind with a count of 0, so an absent kind fails this
    // comparison instead of throwing.
    for (const char* kind : {"single", "donor-only", "acceptor-only", "double"}) EXPECT_GT(kinds[kind], 0) << kind;
    EXPECT_EQ(truth["pooled"]["transitions"].matrix(), single_jumps);
    // The expected summary is built from the kinds counted in `truth.json`, so the test ties the
    // printed line to the file and needs no fixed numbers.
    std::ostringstream line;
    line << "Spots: " << kinds["single"] << " single, " << kinds["donor-only"] << " donor-only, " << kinds["acceptor-only"]
         << " acceptor-only, " << kinds["double"] << " double";
    EXPECT_NE(result.out.find(line.str()), std::string::npos) << result.out;
}
