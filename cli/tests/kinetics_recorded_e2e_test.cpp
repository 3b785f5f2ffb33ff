// `sorvan kinetics` on recorded traces: `sorvan simulate` data that keep their frames after the
// acceptor and the donor bleached, with acceptor blinks and a FRET offset per molecule (sd 0.03).
// Curated (the default), the fit must find the molecule's number of states, every rate within 10 %
// of the rate the traces realise before their first bleaching and the mean error within 6 %; the
// bleaching frames in selection.tsv within 2 frames of the truth for at least 95 % of the traces.
// Fitted on every frame (--select none) the same data must give a wrong answer: that is what
// curation is for.
#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

namespace {

struct RecordedCase {
    const char* name;
    SimulatedSet set;
};

void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.name; }

// Is the fit right: the number of states, every rate within max_error (pairs the traces never
// took: below 0.05 s^-1), the mean error within mean_error? The reasons when not.
std::string wrong(const nlohmann::json& report, const Matrix& realised, double max_error, double mean_error) {
    std::ostringstream why;
    const std::size_t n = realised.size();
    if (report["states"] != static_cast<int>(n)) {
        why << report["states"] << " states instead of " << n;
        return why.str();
    }
    const Matrix fitted = fitted_rates(report);
    double total = 0.0;
    int pairs = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            if (realised[i][j] == 0.0) {
                if (fitted[i][j] > 0.05) why << i + 1 << "->" << j + 1 << " fitted " << fitted[i][j] << ", never taken; ";
                continue;
            }
            const double error = std::abs(fitted[i][j] / realised[i][j] - 1.0);
            if (error > max_error)
                why << i + 1 << "->" << j + 1 << ": fitted " << fitted[i][j] << ", realised " << realised[i][j] << "; ";
            total += error;
            ++pairs;
        }
    if (total / pairs > mean_error) why << "mean error " << total / pairs;
    return why.str();
}

// First bleaching frames per trace file name from selection.tsv (- as nothing).
struct Found {
    std::optional<int> acceptor, donor;
};

std::map<std::string, Found> bleaching_in_table(const fs::path& table) {
    std::map<std::string, Found> found;
    for (const std::string& line : command_test::lines_of(command_test::read_file(table))) {
        if (line.empty() || line[0] == '#' || line.rfind("id\t", 0) == 0) continue;
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        if (fields.size() != 11) {
            ADD_FAILURE() << "row of " << fields.size() << " fields: " << line;
            continue;
        }
        auto frame = [](const std::string& text) { return text == "-" ? std::nullopt : std::optional<int>(std::stoi(text)); };
        found[fs::path(fields[0]).filename().string()] = {frame(fields[5]), frame(fields[6])};
    }
    return found;
}

bool near(const std::optional<int>& found, const nlohmann::json& truth) {
    if (truth.is_null()) return !found;
    return found && std::abs(*found - truth.get<int>()) <= 2;
}

class KineticsRecorded : public testing::TestWithParam<RecordedCase> {};

TEST_P(KineticsRecorded, CuratedFitIsRightAndEveryFrameIsNot) {
    const RecordedCase& c = GetParam();
    command_test::ScratchDir scratch("kinetics-recorded");
    const fs::path traces = scratch.path() / "traces";
    const auto files = simulate(c.set, 3, traces, kRecorded);
    const Matrix realised = realised_rates(traces);
    const std::vector<std::string> options{"--max-states", std::to_string(c.set.fret.size() + 1), "--bootstrap", "0"};

    const auto curated = run_kinetics(files, c.set.dt, options, scratch.path() / "curated");
    ASSERT_FALSE(curated.is_null());
    EXPECT_EQ(curated["converged"], true);
    EXPECT_EQ(wrong(curated, realised, 0.10, 0.06), "") << curated["state_counts"].dump(1);

    const auto truth = nlohmann::json::parse(command_test::read_file(traces / "truth.json"));
    const auto found = bleaching_in_table(scratch.path() / "curated" / "selection.tsv");
    int right = 0, counted = 0;
    for (const auto& t : truth["traces"]) {
        // A donor that bleached within the first two frames leaves no step to find.
        if (!t["donor_bleach_frame"].is_null() && t["donor_bleach_frame"].get<int>() < 2) continue;
        ++counted;
        const auto row = found.find(t["file"].get<std::string>());
        ASSERT_NE(row, found.end()) << t["file"];
        if (near(row->second.acceptor, t["acceptor_bleach_frame"]) && near(row->second.donor, t["donor_bleach_frame"]))
            ++right;
    }
    EXPECT_GE(right, 0.95 * counted) << right << " of " << counted;

    const auto every_frame = run_kinetics(files, c.set.dt, {"--select", "none", "--max-states",
                                                            std::to_string(c.set.fret.size() + 1), "--bootstrap", "0"},
                                          scratch.path() / "every-frame");
    ASSERT_FALSE(every_frame.is_null());
    EXPECT_NE(wrong(every_frame, realised, 0.10, 0.06), "") << "every frame fitted gave the right answer too";
}

INSTANTIATE_TEST_SUITE_P(
    Sets, KineticsRecorded,
    testing::Values(RecordedCase{"two_states", {{0.3, 0.7}, {{0.0, 1.0}, {2.0, 0.0}}, 0.1, 1500, 150}},
                    RecordedCase{"three_states_in_a_line",
                                 {{0.2, 0.5, 0.8}, {{0.0, 1.0, 0.0}, {0.8, 0.0, 1.2}, {0.0, 1.5, 0.0}}, 0.1, 1500, 150}}),
    [](const testing::TestParamInfo<RecordedCase>& info) { return std::string(info.param.name); });

}  // namespace
