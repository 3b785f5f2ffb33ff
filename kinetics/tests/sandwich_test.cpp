// The sandwich intervals: Student's t against tabled quantiles, and intervals that sit around the
// fitted values and shrink as the data grow.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

#include "kinetics/analysis.h"
#include "kinetics/sandwich.h"
#include "simulated_traces.h"

namespace kinetics {
namespace {

// One row of the table below. The tolerance belongs to the row because the accuracy asked for
// differs: 5e-3 at 3 degrees of freedom, 1e-3 at 5 and 1e-4 at the others.
struct QuantileCase {
    int dof;
    double tabled;  // 97.5 % quantile of Student's t (standard tables)
    double tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QuantileCase; without it a failing case would be printed as raw bytes.
void PrintTo(const QuantileCase& c, std::ostream* os) { *os << c.dof << " dof"; }

class StudentT : public ::testing::TestWithParam<QuantileCase> {};

TEST_P(StudentT, MatchesTheTable) {
    EXPECT_NEAR(student_t_975(GetParam().dof), GetParam().tabled, GetParam().tolerance);
}

// The generated names must be unique and hold only letters, digits and underscores, so two rows
// may not share a dof.
INSTANTIATE_TEST_SUITE_P(Table, StudentT,
                         ::testing::Values(QuantileCase{1, 12.7062, 1e-4}, QuantileCase{2, 4.3027, 1e-4},
                                           QuantileCase{3, 3.1824, 5e-3}, QuantileCase{5, 2.5706, 1e-3},
                                           QuantileCase{19, 2.0930, 1e-4}, QuantileCase{100, 1.9840, 1e-4},
                                           QuantileCase{100000, 1.9600, 1e-4}),
                         [](const auto& info) { return "dof_" + std::to_string(info.param.dof); });

// Names the sandwich outright, so the result does not hang on how Auto weighs the cost. The dt of
// 0.1 must match the frame time of two_state_demo, or the fitted rates would be scaled wrongly.
Analysis sandwich_analysis(const std::vector<Trace>& traces, bool molecule_offsets = false) {
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.fit.molecule_offsets = molecule_offsets;
    options.states = 2;
    options.intervals = IntervalChoice::Sandwich;
    options.jobs = 2;
    return analyse(traces, options);
}

TEST(Sandwich, IntervalsHoldTheFitAndShrinkWithMoreMolecules) {
    // Both sets use seed 4, and the random streams are keyed by seed and trace number, so the
    // large set holds the 20 small-set traces plus 60 more.
    const auto small = testing::simulate_gaussian_set(testing::two_state_demo(), 20, 300, 4, 0.08);
    const auto large = testing::simulate_gaussian_set(testing::two_state_demo(), 80, 300, 4, 0.08);
    const Analysis a = sandwich_analysis(small.traces), b = sandwich_analysis(large.traces);
    ASSERT_EQ(a.interval_method, IntervalMethod::Sandwich);
    ASSERT_TRUE(a.sandwich.computed) << a.sandwich.note;
    ASSERT_TRUE(b.sandwich.computed) << b.sandwich.note;
    EXPECT_EQ(a.sandwich.molecules, 20);
    for (int i = 0; i < 2; ++i) {
        // With two states the only other state is 1 - i, so the loop covers 0 -> 1 and 1 -> 0.
        const int j = 1 - i;
        const double rate = a.fit.model.rates(i, j);
        EXPECT_LT(a.sandwich.rate_low(i, j), rate);
        EXPECT_GT(a.sandwich.rate_high(i, j), rate);
        // On the log scale the interval is symmetric around the fitted rate.
        EXPECT_NEAR(std::log(rate) - std::log(a.sandwich.rate_low(i, j)),
                    std::log(a.sandwich.rate_high(i, j)) - std::log(rate), 1e-9);
        // Four times the molecules: about half the width.
        const double ratio = (b.sandwich.rate_high(i, j) - b.sandwich.rate_low(i, j)) /
                             (a.sandwich.rate_high(i, j) - a.sandwich.rate_low(i, j));
        // Width goes as one over the square root of the molecule count: sqrt(20 / 80) = 0.5. The
        // band around it leaves room for the scatter between simulated sets.
        EXPECT_GT(ratio, 0.3);
        EXPECT_LT(ratio, 0.75);
        EXPECT_LT(a.sandwich.levels[i].low, a.fit.model.levels[i]);
        EXPECT_GT(a.sandwich.levels[i].high, a.fit.model.levels[i]);
    }
    EXPECT_LT(a.sandwich.sigma.low, a.fit.model.sigma);
    EXPECT_GT(a.sandwich.sigma.high, a.fit.model.sigma);
}

// With each molecule's own offset and width held at the fit, only the rates get intervals: the
// levels' and sigma's would leave out the spread between molecules.
TEST(Sandwich, PerMoleculeOffsetsLeaveLevelsWithoutIntervals) {
    // No offset_sd is passed, so these traces share their levels; what is tested is the form of
    // the fitted model, not a spread in the data.
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 20, 300, 4, 0.08);
    const Analysis a = sandwich_analysis(set.traces, true);
    ASSERT_TRUE(a.fit.model.per_molecule());
    ASSERT_TRUE(a.sandwich.computed) << a.sandwich.note;
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(a.sandwich.rate_low(i, 1 - i), a.fit.model.rates(i, 1 - i));
        EXPECT_GT(a.sandwich.rate_high(i, 1 - i), a.fit.model.rates(i, 1 - i));
        // NaN marks an interval that was not computed. It compares unequal even to itself, so it
        // has to be tested with isnan.
        EXPECT_TRUE(std::isnan(a.sandwich.levels[i].low));
    }
    EXPECT_TRUE(std::isnan(a.sandwich.sigma.low));
    EXPECT_NE(a.sandwich.note.find("per-molecule offsets"), std::string::npos) << a.sandwich.note;
}

TEST(Sandwich, AutoTakesTheBootstrapOnlyWhileItIsCheap) {
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 10, 200, 5, 0.08);
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    options.intervals = IntervalChoice::Auto;
    options.bootstrap = 5;  // 5 x 2,000 frames: cheap
    EXPECT_EQ(analyse(set.traces, options).interval_method, IntervalMethod::Bootstrap);
    // 10 traces of 200 frames make 2,000 frames, so 5,000 resamples would come to exactly 1e7 and
    // 5,001 is the first count above it.
    options.bootstrap = 5001;  // 5001 x 2,000 frames > 1e7: the sandwich
    const Analysis sandwich = analyse(set.traces, options);
    EXPECT_EQ(sandwich.interval_method, IntervalMethod::Sandwich);
    // The 5,001 resamples asked for in the options must not show up as requested once the sandwich
    // has been chosen.
    EXPECT_EQ(sandwich.bootstrap.requested, 0);
    // Zero resamples under Auto means no intervals at all, not a fall back to the sandwich; the
    // explicit choice below ignores the count.
    options.bootstrap = 0;
    EXPECT_EQ(analyse(set.traces, options).interval_method, IntervalMethod::None);
    options.intervals = IntervalChoice::Sandwich;
    EXPECT_EQ(analyse(set.traces, options).interval_method, IntervalMethod::Sandwich);
}

TEST(Sandwich, StopsWhenCancelledWhileItRuns) {
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 10, 200, 7, 0.08);
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    options.intervals = IntervalChoice::Sandwich;
    std::atomic<bool> cancel{false};
    int steps = 0;
    AnalysisHooks hooks;
    hooks.cancel = &cancel;
    // The stage is compared first, so steps counts only interval reports. Raising the flag from
    // inside the second one ensures that the cancellation lands while the intervals are being
    // computed.
    hooks.progress = [&](const std::string& stage, int, int) {
        if (stage == "intervals" && ++steps == 2) cancel = true;
    };
    EXPECT_THROW(analyse(set.traces, options, hooks), Cancelled);
    // Still 2 after the throw: no further interval step was reported once the flag was up.
    EXPECT_EQ(steps, 2);
}

TEST(Sandwich, OneMoleculeHasNoIntervalsAndSaysWhy) {
    // The single trace is long, 2,000 frames, so the refusal comes from the number of molecules
    // and not from a shortage of data.
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 1, 2000, 6, 0.08);
    const Analysis a = sandwich_analysis(set.traces);
    EXPECT_FALSE(a.sandwich.computed);
    EXPECT_NE(a.sandwich.note.find("2 molecules"), std::string::npos);
    EXPECT_TRUE(std::isnan(a.sandwich.rate_low(0, 1)));
}

}  // namespace
}  // namespace kinetics
