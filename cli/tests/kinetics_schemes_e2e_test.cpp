// The scheme search on `sorvan simulate` data with states hidden behind shared FRET levels: the
// true scheme (or one the data cannot tell from it) must rank first, and a set with one state per
// level must not come out with hidden states. Where the traces determine the hidden rates
// (rates_pinned), every rate of the true scheme must come within 25 % of the rate the traces
// realise, the mean error within 10 %, and the 95 % intervals must contain the realised rates.
// Labelled slow: each search fits every scheme of 4 states on 2 levels; the true scheme of a pinned
// case is then fitted alone with a bootstrap.
#include <algorithm>
#include <map>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics_e2e_support.h"

using namespace kinetics_e2e;

namespace {

struct HiddenCase {
    const char* name;
    std::vector<double> fret;  // of each level
    std::vector<int> level_of;  // of each state, from 1, non-decreasing
    Matrix rates;
    bool rates_pinned = true;  // 150 traces of 300 frames determine every rate (the accuracy bar holds)
};

void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

std::string level_text(const std::vector<int>& level_of) {
    std::string text;
    for (std::size_t i = 0; i < level_of.size(); ++i) text += (i ? "," : "") + std::to_string(level_of[i]);
    return text;
}

// The pairs a rate matrix connects (either direction), as 1-based [i, j] with i < j.
std::vector<std::vector<int>> connections_of(const Matrix& rates) {
    std::vector<std::vector<int>> pairs;
    for (std::size_t i = 0; i < rates.size(); ++i)
        for (std::size_t j = i + 1; j < rates.size(); ++j)
            if (rates[i][j] > 0 || rates[j][i] > 0) pairs.push_back({int(i) + 1, int(j) + 1});
    return pairs;
}

// The relabellings p (true state i is reported state p[i]) under which the reported scheme is the
// true one. A scheme may map onto itself (the cycle under swapping both pairs of tied states), so
// there can be several; the rates then tell which one the fit is.
std::vector<std::vector<int>> matches(const HiddenCase& c, const nlohmann::json& scheme) {
    std::vector<std::vector<int>> found;
    const auto level_of = scheme["level_of"].get<std::vector<int>>();
    if (level_of != c.level_of) return found;
    auto reported = scheme["connections"].get<std::vector<std::vector<int>>>();
    std::sort(reported.begin(), reported.end());
    std::vector<int> p(c.level_of.size());
    std::iota(p.begin(), p.end(), 0);
    do {
        bool keeps_levels = true;
        for (std::size_t i = 0; i < p.size(); ++i) keeps_levels = keeps_levels && c.level_of[p[i]] == c.level_of[i];
        if (!keeps_levels) continue;
        std::vector<std::vector<int>> mapped;
        for (const auto& e : connections_of(c.rates)) {
            const int a = p[e[0] - 1] + 1, b = p[e[1] - 1] + 1;
            mapped.push_back({std::min(a, b), std::max(a, b)});
        }
        std::sort(mapped.begin(), mapped.end());
        if (mapped == reported) found.push_back(p);
    } while (std::next_permutation(p.begin(), p.end()));
    return found;
}

// Summed relative error of the true rates against the fitted ones relabelled by p.
double total_error(const HiddenCase& c, const Matrix& realised, const Matrix& fitted, const std::vector<int>& p) {
    double total = 0.0;
    for (std::size_t i = 0; i < realised.size(); ++i)
        for (std::size_t j = 0; j < realised.size(); ++j)
            if (i != j && c.rates[i][j] > 0) total += std::abs(fitted[p[i]][p[j]] / realised[i][j] - 1.0);
    return total;
}

class HiddenStates : public testing::TestWithParam<HiddenCase> {};

// One simulation and search per case, shared by the tests of the case.
struct SearchOutcome {
    nlohmann::json report;
    nlohmann::json fixed;  // the true scheme fitted alone, with bootstrap intervals (when rates_pinned)
    Matrix realised;
    std::string problem;  // why there is no report
};

const SearchOutcome& search(const HiddenCase& c) {
    static std::map<std::string, SearchOutcome> done;
    if (auto it = done.find(c.name); it != done.end()) return it->second;
    SearchOutcome& out = done[c.name];
    command_test::ScratchDir scratch("kinetics-schemes");
    const fs::path traces = scratch.path() / "traces";
    const auto r = command_test::run_command(
        SORVAN_EXE,
        {"simulate", "--fret", join(c.fret, ","), "--level-of", level_text(c.level_of), "--rates", rate_text(c.rates),
         "--dt", "0.2", "--frames", "300", "--traces", "150", "--seed", "1", "--out", traces.string(), "--quiet"},
        scratch.path());
    if (r.exit_code != 0) {
        out.problem = "simulate failed: " + r.err;
        return out;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(traces))
        if (entry.path().extension() == ".dat") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    out.report = run_kinetics(files, 0.2,
                              {"--states", std::to_string(c.level_of.size()), "--levels", std::to_string(c.fret.size()),
                               "--bootstrap", "0", "--jobs", "2"},
                              scratch.path() / "out");
    if (out.report.is_null()) out.problem = "no kinetics.json";
    // The intervals of the true scheme itself: the search reports those of its top scheme, which
    // may be another scheme of the same class, with other rates.
    if (c.rates_pinned) {
        std::string forbid;
        for (std::size_t i = 0; i < c.rates.size(); ++i)
            for (std::size_t j = 0; j < c.rates.size(); ++j)
                if (i != j && c.rates[i][j] <= 0)
                    forbid += (forbid.empty() ? "" : ",") + std::to_string(i + 1) + "-" + std::to_string(j + 1);
        out.fixed = run_kinetics(
            files, 0.2,
            {"--level-of", level_text(c.level_of), "--forbid", forbid, "--bootstrap", "100", "--jobs", "2"},
            scratch.path() / "fixed");
        if (out.fixed.is_null()) out.problem = "no kinetics.json of the true scheme";
    }
    out.realised = realised_rates(traces);
    return out;
}

// The true scheme among the top one and those equivalent to it: its rank (0-based) and the
// relabelling that makes it the truth, or an empty relabelling.
std::pair<std::size_t, std::vector<int>> true_scheme(const HiddenCase& c, const SearchOutcome& s) {
    const auto& ranked = s.report["schemes"]["ranked"];
    for (std::size_t k = 0; k < ranked.size(); ++k) {
        if (k > 0 && ranked[k]["equivalent_to"] != 1) continue;
        const Matrix candidate = ranked[k]["rate_matrix"].get<Matrix>();
        std::vector<int> p;
        for (const auto& q : matches(c, ranked[k]))
            if (p.empty() || total_error(c, s.realised, candidate, q) < total_error(c, s.realised, candidate, p)) p = q;
        if (!p.empty()) return {k, p};
    }
    return {0, {}};
}

TEST_P(HiddenStates, TrueSchemeRanksFirst) {
    const HiddenCase& c = GetParam();
    const SearchOutcome& s = search(c);
    ASSERT_TRUE(s.problem.empty()) << s.problem;
    EXPECT_EQ(s.report["converged"], true);
    EXPECT_EQ(s.report["schemes"]["fitted"], 38);
    EXPECT_FALSE(true_scheme(c, s).second.empty())
        << "the true scheme is not ranked first:\n" << s.report["schemes"]["ranked"].dump(1);
}

TEST_P(HiddenStates, RatesMatchTheRealisedRates) {
    const HiddenCase& c = GetParam();
    if (!c.rates_pinned) GTEST_SKIP() << "these traces do not determine the rates of " << c.name;
    const SearchOutcome& s = search(c);
    ASSERT_TRUE(s.problem.empty()) << s.problem;
    const auto [found, p] = true_scheme(c, s);
    ASSERT_FALSE(p.empty());
    const Matrix& realised = s.realised;
    const Matrix fitted = s.report["schemes"]["ranked"][found]["rate_matrix"].get<Matrix>();
    double total = 0.0;
    int rates = 0;
    for (std::size_t i = 0; i < realised.size(); ++i)
        for (std::size_t j = 0; j < realised.size(); ++j) {
            if (i == j || c.rates[i][j] <= 0) continue;
            const double value = fitted[p[i]][p[j]];
            const double error = std::abs(value / realised[i][j] - 1.0);
            EXPECT_LE(error, 0.25) << i + 1 << "->" << j + 1 << ": realised " << realised[i][j] << ", fitted " << value;
            total += error;
            ++rates;
        }
    EXPECT_LE(total / rates, 0.10);

    // The 95 % intervals of the true scheme fitted alone (its states may come out relabelled the
    // way the scheme maps onto itself).
    const nlohmann::json own{{"level_of", c.level_of}, {"connections", connections_of(c.rates)}};
    const Matrix alone = s.fixed["rate_matrix"].get<Matrix>();
    std::vector<int> q;
    for (const auto& r : matches(c, own))
        if (q.empty() || total_error(c, realised, alone, r) < total_error(c, realised, alone, q)) q = r;
    ASSERT_FALSE(q.empty()) << s.fixed.dump(1);
    int bounded = 0;  // rates whose interval was checked
    for (const auto& rate : s.fixed["rates"]) {
        if (rate["forbidden"] == true) continue;
        ++bounded;
        const int i = rate["from"].get<int>() - 1, j = rate["to"].get<int>() - 1;
        int ti = 0, tj = 0;  // the true states reported as i and j
        for (std::size_t k = 0; k < q.size(); ++k) {
            if (q[k] == i) ti = static_cast<int>(k);
            if (q[k] == j) tj = static_cast<int>(k);
        }
        const auto& interval = rate["interval"];
        ASSERT_FALSE(interval["low"].is_null());
        EXPECT_LE(interval["low"].get<double>(), realised[ti][tj]) << ti + 1 << "->" << tj + 1;
        EXPECT_GE(interval["high"].get<double>(), realised[ti][tj]) << ti + 1 << "->" << tj + 1;
    }
    EXPECT_EQ(bounded, rates);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, HiddenStates,
    testing::Values(
        // 1 -> 2 -> 4 -> 3 -> 1 and back: 1, 2 at 0.3 (1 leaves fast, 2 slowly), 3, 4 at 0.75. Not
        // pinned at this size: the traces go between the levels by two routes, told apart only by
        // the shapes of the dwells around the jumps, and the fitted rates scatter by 20 to 50 %
        // from one seed to the next. The fit is at the maximum (its log L is above that at the
        // realised rates, by what eight free rates allow by chance), so the scatter is the data's.
        HiddenCase{"cycle_of_four_on_two_levels",
                   {0.3, 0.75},
                   {1, 1, 2, 2},
                   {{0, 0.2, 0.85, 0}, {0.1, 0, 0, 0.15}, {0.5, 0, 0, 0.3}, {0, 0.12, 0.01, 0}},
                   false},
        // 1 - 2 - 3 - 4: the first and last jumps are hidden. The end states last 10 and 20 s, the
        // middle ones about 1 s, so at each level the dwells are plainly two exponentials and each
        // hidden state is entered a few hundred times. (With the states of a level leaving at
        // nearly the same rate their dwells would be one exponential and no data could split them.)
        HiddenCase{"line_of_four_on_two_levels",
                   {0.3, 0.75},
                   {1, 1, 2, 2},
                   {{0, 0.1, 0, 0}, {0.3, 0, 0.85, 0}, {0, 0.6, 0, 0.2}, {0, 0, 0.05, 0}}}),
    [](const testing::TestParamInfo<HiddenCase>& info) { return std::string(info.param.name); });

// Two states at two levels, searched with up to 3 states: BIC keeps one state per level, and the
// dwells at each level are one exponential.
TEST(HiddenStates, OneStatePerLevelHasNoHiddenStates) {
    const SimulatedSet set{{0.3, 0.75}, {{0.0, 0.5}, {0.8, 0.0}}, 0.2, 300, 150};
    command_test::ScratchDir scratch("kinetics-schemes-plain");
    const auto files = simulate(set, 1, scratch.path() / "traces");
    const auto report = run_kinetics(files, set.dt, {"--max-states", "3", "--levels", "2", "--bootstrap", "0"},
                                     scratch.path() / "out");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["states"], 2) << report["schemes"]["ranked"].dump(1);
    ASSERT_EQ(report["level_dwells"].size(), 2u);
    for (const auto& level : report["level_dwells"]) EXPECT_EQ(level["chosen_exponentials"], 1) << level.dump(1);
}

}  // namespace
