// What analyse() refuses, what it skips, and that it stops when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "kinetics/analysis.h"
#include "simulated_traces.h"

namespace kinetics {
namespace {

// Runs analyse() end to end on small simulated or hand-written trace sets and checks what it
// throws, what it leaves out and what it fits. The refusal cases start from one valid setup and
// break it in one respect, so the exception can be traced to that change. The remaining tests
// damage individual traces, compare fits with means and spreads worked out by hand, repeat a run
// with other job counts, or cancel it. Simulated sets come from fixed seeds, which keeps
// tolerances and trace indices meaningful from run to run.
std::vector<Trace> small_set() {
    return testing::simulate_gaussian_set(testing::two_state_demo(), 10, 200, 3, 0.07).traces;
}

struct RefusalCase {
    std::string name;
    // A plain function pointer, so the lambdas in the table must capture nothing. It gets both
    // arguments because some cases spoil the options and others the traces.
    void (*change)(AnalysisOptions&, std::vector<Trace>&);
    std::string message_part;  // the message says what to change
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// object's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The change is applied after the valid defaults, so a case can override any of them, as
// bootstrap_negative does with bootstrap. An exception of another type is not caught here and
// fails the test as well.
TEST_P(Refusal, ThrowsInvalidArgumentSayingWhy) {
    const RefusalCase& c = GetParam();
    std::vector<Trace> traces = small_set();
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.bootstrap = 0;
    // The case forbid_outside_max_states leaves the state count alone and relies on this limit:
    // its message must contain "outside 1..2".
    options.max_states = 2;
    c.change(options, traces);
    try {
        analyse(traces, options);
        // Reached when analyse() returns normally. FAIL() also leaves the test function, so a
        // missing exception cannot pass unnoticed.
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, Refusal,
    ::testing::Values(
        RefusalCase{"dt_zero", [](AnalysisOptions& o, std::vector<Trace>&) { o.fit.dt = 0.0; }, "--dt"},
        RefusalCase{"dt_negative", [](AnalysisOptions& o, std::vector<Trace>&) { o.fit.dt = -0.1; }, "--dt"},
        RefusalCase{"dt_nan", [](AnalysisOptions& o, std::vector<Trace>&) { o.fit.dt = std::nan(""); }, "--dt"},
        RefusalCase{"states_above_the_data",
                    [](AnalysisOptions& o, std::vector<Trace>& t) {
                        // With one trace there are no extra offset and width parameters, 2 * (1 -
                        // 1) = 0, so the count is 4 levels + 4 * 3 rates + 1 sigma = 17.
                        t.resize(1);
                        t[0].fret.resize(12);  // 12 frames cannot hold 4 states' 17 parameters
                        o.states = 4;
                    },
                    "--states"},
        RefusalCase{"forbid_state_outside_n",
                    [](AnalysisOptions& o, std::vector<Trace>&) {
                        o.states = 2;
                        // Pairs are zero-based and messages one-based: index 2 is reported as
                        // state 3, one past the two states asked for.
                        o.fit.forbidden = {{0, 2}};
                    },
                    "--forbid names state 3"},
        RefusalCase{"forbid_outside_max_states",
                    [](AnalysisOptions& o, std::vector<Trace>&) { o.fit.forbidden = {{3, 0}}; }, "outside 1..2"},
        RefusalCase{"forbid_same_state",
                    [](AnalysisOptions& o, std::vector<Trace>&) { o.fit.forbidden = {{1, 1}}; }, "not a transition"},
        RefusalCase{"forbid_cuts_a_state_off",
                    [](AnalysisOptions& o, std::vector<Trace>&) {
                        o.states = 2;
                        // With two states, 0 -> 1 is the one way into the second state, so
                        // forbidding it leaves that state unreachable.
                        o.fit.forbidden = {{0, 1}};
                    },
                    "reachable"},
        RefusalCase{"no_usable_trace",
                    [](AnalysisOptions&, std::vector<Trace>& t) {
                        // One frame is below the two a trace needs, so every trace is skipped and
                        // nothing remains to fit. A single short trace would merely be listed as
                        // skipped.
                        for (auto& trace : t) trace.fret.resize(1);
                    },
                    "no trace"},
        RefusalCase{"bootstrap_negative", [](AnalysisOptions& o, std::vector<Trace>&) { o.bootstrap = -1; },
                    "--bootstrap"},
        RefusalCase{"no_jobs", [](AnalysisOptions& o, std::vector<Trace>&) { o.jobs = 0; }, "--jobs"}),
    [](const auto& info) { return info.param.name; });

TEST(Analysis, SkipsShortAndNonFiniteTracesAndNamesThem) {
    std::vector<Trace> traces = small_set();
    traces[2].fret.resize(1);
    // Index 17 must come back as "frame 18" in the reason, since frames are counted from 1 for the
    // reader.
    traces[5].fret[17] = std::numeric_limits<double>::quiet_NaN();
    traces[7].fret[0] = std::numeric_limits<double>::infinity();
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    options.bootstrap = 0;
    const Analysis a = analyse(traces, options);
    // An assertion rather than an expectation, because the lines below index three entries. They
    // also fix the order: skipped traces are listed in input order.
    ASSERT_EQ(a.skipped.size(), 3u);
    EXPECT_EQ(a.skipped[0].id, traces[2].id);
    EXPECT_NE(a.skipped[0].reason.find("fewer than 2 frames"), std::string::npos);
    EXPECT_EQ(a.skipped[1].id, traces[5].id);
    EXPECT_NE(a.skipped[1].reason.find("frame 18"), std::string::npos);
    EXPECT_EQ(a.skipped[2].id, traces[7].id);
    EXPECT_EQ(a.trace_ids.size(), 7u);
    // Frames of skipped traces do not count: 10 - 3 = 7 traces of 200 frames give 1400.
    EXPECT_EQ(a.frames, 7 * 200);
    EXPECT_TRUE(std::isfinite(a.fit.log_likelihood));
}

TEST(Analysis, UnobservedFramesAreNotCountedAndMayHoldAnyValue) {
    std::vector<Trace> traces = small_set();
    traces[1].unobserved.assign(200, 0);
    // Two flagged frames, one made NaN below and one keeping its finite value: both must be left
    // out of the frame count.
    traces[1].unobserved[40] = traces[1].unobserved[41] = 1;
    traces[1].fret[40] = std::numeric_limits<double>::quiet_NaN();  // a blink's 0 / 0
    traces[3].unobserved.assign(150, 0);                             // flags for the wrong length
    traces[4].unobserved.assign(200, 1);                             // nothing observed
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    // Resampling is switched on so that the refits also have to cope with the NaN behind an
    // unobserved flag.
    options.bootstrap = 2;
    const Analysis a = analyse(traces, options);
    ASSERT_EQ(a.skipped.size(), 2u);
    EXPECT_EQ(a.skipped[0].id, traces[3].id);
    EXPECT_NE(a.skipped[0].reason.find("150 frames of 200"), std::string::npos) << a.skipped[0].reason;
    EXPECT_EQ(a.skipped[1].id, traces[4].id);
    EXPECT_NE(a.skipped[1].reason.find("unobserved"), std::string::npos) << a.skipped[1].reason;
    // Ten traces less two skipped leave 8 * 200 = 1600 frames, less the two flagged ones, 1598.
    // The 200 flags of the wholly unobserved trace are not in unobserved_frames, because that
    // trace was skipped.
    EXPECT_EQ(a.frames, 8 * 200 - 2);
    EXPECT_EQ(a.unobserved_frames, 2);
    EXPECT_TRUE(std::isfinite(a.fit.log_likelihood));
    EXPECT_TRUE(std::isfinite(a.fit.model.levels[0]) && std::isfinite(a.fit.model.sigma));
    EXPECT_EQ(a.bootstrap.completed, 2);
}

TEST(Analysis, OneStateHasNoRatesAndIsTheMeanAndSpread) {
    std::vector<Trace> traces = {{"a", {0.1, 0.3, 0.2, 0.4}, {}}, {"b", {0.3, 0.2}, {}}};
    AnalysisOptions options;
    options.fit.dt = 0.1;
    // Turned off so both traces share one level and one sigma, which makes the parameter count 2
    // and the answer the pooled mean, 1.5 / 6 = 0.25.
    options.fit.molecule_offsets = false;
    options.states = 1;
    options.bootstrap = 0;
    const Analysis a = analyse(traces, options);
    EXPECT_EQ(a.fit.num_parameters, 2);
    EXPECT_NEAR(a.fit.model.levels[0], 0.25, 1e-6);
    // Squared deviations from 0.25, divided by 6 and not by 5: the maximum-likelihood spread,
    // about 0.0957, not the unbiased estimate.
    const double sd = std::sqrt((0.0225 + 0.0025 + 0.0025 + 0.0225 + 0.0025 + 0.0025) / 6.0);
    EXPECT_NEAR(a.fit.model.sigma, sd, 1e-6);
    // A diagonal entry is minus the sum of the rates out of its state, and a lone state has none.
    EXPECT_EQ(a.fit.model.rates(0, 0), 0.0);
}

// With its own offset and width, each molecule's level is its mean and its width its spread; the
// offsets average to 0, so the level is the mean of the molecules' means. (Traces of 100 and 75
// frames: the weak priors that hold a short trace's terms near the population's pull these by less
// than 1e-3.)
TEST(Analysis, OneStatePerMoleculeIsEachTracesMeanAndSpread) {
    std::vector<Trace> traces = {{"a", {}, {}}, {"b", {}, {}}};
    for (int k = 0; k < 25; ++k) {
        traces[0].fret.insert(traces[0].fret.end(), {0.1, 0.3, 0.2, 0.4});
        traces[1].fret.insert(traces[1].fret.end(), {0.3, 0.2, 0.4});
    }
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 1;
    options.bootstrap = 0;
    const Analysis a = analyse(traces, options);
    // One level and one sigma, plus an offset and a width for each molecule beyond the first.
    EXPECT_EQ(a.fit.num_parameters, 2 + 2);
    // The molecules' means are 0.25 and 0.3, and they weigh equally: 0.275. Weighting by frames
    // would give (100 * 0.25 + 75 * 0.3) / 175, about 0.271, which this tolerance rejects.
    EXPECT_NEAR(a.fit.model.levels[0], 0.275, 1e-5);
    ASSERT_EQ(a.fit.model.offsets.size(), 2u);
    EXPECT_NEAR(a.fit.model.offsets[0], -0.025, 1e-3);
    EXPECT_NEAR(a.fit.model.offsets[1], 0.025, 1e-3);
    const double sd_a = std::sqrt(0.0125), sd_b = std::sqrt(0.02 / 3.0);
    EXPECT_NEAR(a.fit.model.widths[0], sd_a, 1e-3);
    EXPECT_NEAR(a.fit.model.widths[1], sd_b, 1e-3);
    // The shared sigma is the geometric mean of the widths: the square root of 0.1118 * 0.0816 is
    // about 0.0955. Their arithmetic mean, about 0.0967, would fall outside the tolerance.
    EXPECT_NEAR(a.fit.model.sigma, std::sqrt(sd_a * sd_b), 1e-3);
}

// Traces cut short (2 to 6 frames) beside long ones: a short trace's own width rests on a few
// values, and must neither stop the fit nor pull the shared model away. Two equal values are the
// worst case: without a prior the likelihood of such a trace grows without bound as its own width
// goes to 0, and fits of every N stop short; the prior holds its width near the population's.
TEST(Analysis, ShortTracesWithTheirOwnOffsetAndWidth) {
    std::vector<Trace> traces = testing::simulate_gaussian_set(testing::two_state_demo(), 40, 300, 9, 0.07, 0.03).traces;
    // Lengths run 2, 3, 4, 5, 6 and repeat, so none drops below the two-frame minimum and no trace
    // is skipped.
    for (int k = 0; k < 10; ++k) traces[k].fret.resize(2 + k % 5);
    for (int k = 0; k < 4; ++k) traces.push_back({"flat" + std::to_string(k), {0.31, 0.31}, {}, {}});
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.max_states = 3;
    options.bootstrap = 0;
    const Analysis a = analyse(traces, options);
    EXPECT_EQ(a.chosen_states, 2);
    EXPECT_TRUE(a.fit.converged) << a.fit.message;
    EXPECT_NEAR(a.fit.model.sigma, 0.07, 0.01);
    for (const StateCountRow& row : a.state_counts) EXPECT_TRUE(row.converged) << row.num_states;
    // The flat traces were appended after the 40 simulated ones, so their widths start at index
    // 40. This indexing holds only while no earlier trace is skipped.
    for (std::size_t m = 40; m < a.fit.model.widths.size(); ++m)
        EXPECT_GT(a.fit.model.widths[m], 0.1 * a.fit.model.sigma) << m;
}

// Fits of several state counts, and the scouts of one fit's starts, run side by side: any number
// of jobs must give the same digits, intervals included.
TEST(Analysis, StateCountAndIntervalsDoNotDependOnJobs) {
    const std::vector<Trace> traces = testing::simulate_set(testing::linear_three_state(), 24, 150, 5).traces;
    // 0 lets the analysis compare state counts up to max_states, while 3 fits that count directly,
    // so both kinds of parallel work are exercised.
    for (int states : {0, 3}) {
        AnalysisOptions options;
        options.fit.dt = 0.1;
        options.states = states;
        options.max_states = 3;
        options.intervals = IntervalChoice::Sandwich;
        options.bootstrap = 0;
        options.jobs = 1;
        const Analysis one = analyse(traces, options);
        ASSERT_TRUE(one.sandwich.computed) << one.sandwich.note;
        for (int jobs : {2, 3}) {
            options.jobs = jobs;
            const Analysis many = analyse(traces, options);
            const std::string where = "states " + std::to_string(states) + ", " + std::to_string(jobs) + " jobs";
            EXPECT_EQ(many.chosen_states, one.chosen_states) << where;
            ASSERT_EQ(many.state_counts.size(), one.state_counts.size()) << where;
            for (std::size_t k = 0; k < one.state_counts.size(); ++k) {
                // Exact equality on doubles is intended: a sum taken in an order that depends on
                // the jobs would differ in its last digits and fail.
                EXPECT_EQ(many.state_counts[k].log_likelihood, one.state_counts[k].log_likelihood) << where;
                EXPECT_EQ(many.state_counts[k].passed_over, one.state_counts[k].passed_over) << where;
            }
            EXPECT_EQ(many.fit.model.rates, one.fit.model.rates) << where;
            // Equal evaluation counts show that the optimiser took the same path, not just that it
            // ended at the same optimum.
            EXPECT_EQ(many.fit.evaluations, one.fit.evaluations) << where;
            const int n = one.chosen_states;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (i != j) {
                        // NaN never equals itself, so this also fails if a bound could not be
                        // worked out.
                        EXPECT_EQ(many.sandwich.rate_low(i, j), one.sandwich.rate_low(i, j)) << where;
                        EXPECT_EQ(many.sandwich.rate_high(i, j), one.sandwich.rate_high(i, j)) << where;
                    }
        }
    }
}

TEST(Analysis, StopsWhenCancelled) {
    // Already set before the call, so the outcome does not depend on timing. The hooks hold a
    // pointer to it, so it has to outlive analyse().
    std::atomic<bool> cancel{true};
    AnalysisOptions options;
    options.fit.dt = 0.1;
    AnalysisHooks hooks;
    hooks.cancel = &cancel;
    EXPECT_THROW(analyse(small_set(), options, hooks), Cancelled);
}

}  // namespace
}  // namespace kinetics
