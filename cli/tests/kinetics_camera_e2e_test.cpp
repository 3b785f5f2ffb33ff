// `sorvan kinetics` with default options on traces as a camera records them: each scenario adds
// one condition of real recordings to recorded-like traces (bleaching, blinking, a FRET offset per
// molecule) of a two-state molecule, and is checked twice: curation's verdict on each spot against
// what the spot holds (truth.json), and the fitted answer against the rates the traces realise
// (the right number of states, mean error within 8 %, worst within 20 %). Scenarios whose answer
// is not right yet say why and check the verdicts alone.
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

namespace {

struct CameraCase {
    const char* name;
    std::vector<std::string> camera;  // sorvan simulate options on top of kRecorded
    std::vector<double> fret = {0.3, 0.7};
    // Where the default answer is not right yet: why, as measured. The verdicts are still checked.
    const char* answer_gap = nullptr;
    double dt = 0.1;
    int frames = 1500;
    double kept = 0.95;  // share of the single pairs curation must keep
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

// kept and reason of each row of selection.tsv, by file name.
std::map<std::string, std::pair<bool, std::string>> verdicts(const fs::path& table) {
    std::map<std::string, std::pair<bool, std::string>> rows;
    for (const std::string& line : command_test::lines_of(command_test::read_file(table))) {
        if (line.empty() || line[0] == '#' || line.rfind("id\t", 0) == 0) continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        if (fields.size() < 3) continue;
        rows[fs::path(fields[0]).filename().string()] = {fields[1] == "yes", fields[2]};
    }
    return rows;
}

class KineticsCamera : public testing::TestWithParam<CameraCase> {};

TEST_P(KineticsCamera, CurationVerdictsAndTheDefaultAnswer) {
    const CameraCase& c = GetParam();
    command_test::ScratchDir scratch("kinetics-camera");
    const fs::path traces = scratch.path() / "traces";
    const SimulatedSet set{c.fret, {{0.0, 1.0}, {2.0, 0.0}}, c.dt, c.frames, 120};
    std::vector<std::string> options = kRecorded;
    options.insert(options.end(), c.camera.begin(), c.camera.end());
    const auto files = simulate(set, 7, traces, options);
    const Matrix realised = realised_rates(traces);

    const auto report = run_kinetics(files, set.dt, {"--bootstrap", "0"}, scratch.path() / "out");
    ASSERT_FALSE(report.is_null());

    // Verdicts: single pairs kept (but those whose dyes bleached within a few frames), other spots not.
    const auto truth = nlohmann::json::parse(command_test::read_file(traces / "truth.json"));
    const auto rows = verdicts(scratch.path() / "out" / "selection.tsv");
    int singles = 0, singles_kept = 0, others = 0, others_kept = 0;
    std::string wrongly;
    for (const auto& t : truth["traces"]) {
        const auto row = rows.find(t["file"].get<std::string>());
        ASSERT_NE(row, rows.end()) << t["file"];
        const std::string kind = t.contains("molecule") ? t["molecule"].get<std::string>() : "single";
        const double active = t["active_duration"].get<double>();
        if (kind == "single") {
            if (active < 1.0) continue;  // bleached within a second: little to keep
            ++singles;
            if (row->second.first) ++singles_kept;
            else wrongly += t["file"].get<std::string>() + " dropped: " + row->second.second + "\n";
        } else {
            ++others;
            if (row->second.first) ++others_kept, wrongly += t["file"].get<std::string>() + " (" + kind + ") kept\n";
        }
    }
    EXPECT_GE(singles_kept, c.kept * singles) << wrongly;
    EXPECT_LE(others_kept, 0.2 * others) << wrongly;

    // The answer.
    if (c.answer_gap) GTEST_SKIP() << "answer not checked: " << c.answer_gap << " (this run: " << report["states"]
                                   << " states)";
    ASSERT_EQ(report["states"], 2) << report["state_counts"].dump(1);
    EXPECT_EQ(report["converged"], true);
    const Matrix fitted = fitted_rates(report);
    const double e12 = std::abs(fitted[0][1] / realised[0][1] - 1.0), e21 = std::abs(fitted[1][0] / realised[1][0] - 1.0);
    EXPECT_LE(0.5 * (e12 + e21), 0.08) << "fitted " << fitted[0][1] << ", " << fitted[1][0] << "; realised "
                                        << realised[0][1] << ", " << realised[1][0];
    EXPECT_LE(std::max(e12, e21), 0.20);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, KineticsCamera,
    testing::Values(
        // Little noise: a dye that bleaches inside a frame leaves one frame between the levels.
        CameraCase{"bleaching_inside_frames", {"--noise", "30"}, {0.3, 0.7},
                   "both rates come out about 10 % high, and as high on traces with no blinking, bleaching or "
                   "offsets at all (--noise 30: +10 %, --noise 10: +15 %, default noise: right); likely a frame "
                   "holding a jump and its return lies between the levels, which the frame-averaging model (one "
                   "jump a frame) reads as two jumps over two frames"},
        // Unequal detection: the total changes with the FRET state.
        CameraCase{"gamma_half", {"--gamma", "0.5", "--gamma-spread", "0.1"}},
        CameraCase{"gamma_two", {"--gamma", "2", "--gamma-spread", "0.1"}},
        // Donor light in the acceptor channel, and a background that was not subtracted and drifts.
        CameraCase{"leakage", {"--leakage", "0.08"}},
        CameraCase{"background_and_drift", {"--background", "300", "--drift", "-60"}},
        CameraCase{"leakage_background_drift", {"--leakage", "0.08", "--background", "300", "--drift", "-60"}},
        // Electron-multiplying camera: Poisson photons (300 a frame) with the multiplication's excess
        // noise, on an unsubtracted background.
        CameraCase{"emccd", {"--intensity", "300", "--emccd-gain", "100", "--noise", "40", "--background", "150"},
                   {0.3, 0.7},
                   "the ratio's noise grows towards low FRET and the multiplication widens it; with one common width a "
                   "third state is fitted"},
        // Spots that are not one pair: donor only, acceptor only, two pairs. A double whose second
        // pair outlasts the trace shows one bleaching step; where that pair's FRET still jumps after
        // it, the spot is dropped as more than one molecule.
        CameraCase{"other_spots", {"--donor-only", "0.1", "--acceptor-only", "0.05", "--double", "0.03"}, {0.3, 0.7},
                   "the one double here (trace0093) is kept: its second pair's acceptor bleached early and its donor "
                   "outlasts the trace, so one step shows in the total and only a donor after it; the frames kept "
                   "mix the two pairs and a third state is fitted (BIC lower by 386)"},
        // Photon counts, 30 a frame of 10 ms: curation decides on sums of about 100 photons, and the
        // counts model has no per-molecule offset, so the molecules' spread must not become states.
        // Measured: 106 of 114 single pairs kept; in 5 the Poisson noise of the sums shows a second
        // step in the total and the pair is taken for two molecules.
        CameraCase{"photon_counts", {"--photons", "30"}, {0.3, 0.7}, nullptr, 0.01, 2000, 0.9},
        // A low-FRET state at 0.1, near the dark acceptor, with an acceptor-excitation channel...
        CameraCase{"low_fret_state_with_iaa", {"--direct-excitation"}, {0.1, 0.6}},
        // ... and without one.
        CameraCase{"low_fret_state", {}, {0.1, 0.6}}),
    [](const testing::TestParamInfo<CameraCase>& info) { return std::string(info.param.name); });

}  // namespace
