// The bootstrap over molecules: the same intervals for any number of jobs, and sensible ones.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "kinetics/analysis.h"
#include "kinetics/bootstrap.h"
#include "simulated_traces.h"

namespace kinetics {
namespace {

// Checks the bootstrap from the drawing of resamples up to the intervals analyse() reports. A
// resample is a vector of counts, one per molecule, that add up to the number of molecules: 50
// here. Because a draw is fixed by its seed and index, worker threads can take resamples in any
// order and still produce identical intervals. With no resamples the intervals are NaN.
TEST(Bootstrap, ResamplesDependOnSeedAndIndexOnly) {
    const std::vector<int> a = resample_counts(50, 7, 3);
    EXPECT_EQ(a, resample_counts(50, 7, 3));
    EXPECT_NE(a, resample_counts(50, 7, 4));
    EXPECT_NE(a, resample_counts(50, 8, 3));
    int total = 0;
    for (int c : a) total += c;
    EXPECT_EQ(total, 50);
}

TEST(Bootstrap, SameIntervalsForAnyNumberOfJobs) {
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 20, 300, 9, 0.07);
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    options.bootstrap = 12;
    options.seed = 99;
    std::mutex mutex;
    int last_done = 0;
    AnalysisHooks hooks;
    hooks.progress = [&](const std::string& stage, int done, int total) {
        // The callback may be called from worker threads, so the lock guards last_done. Keeping
        // the maximum makes the order in which reports arrive irrelevant.
        std::lock_guard lock(mutex);
        if (stage == "bootstrap") {
            EXPECT_EQ(total, 12);
            last_done = std::max(last_done, done);
        }
    };
    options.jobs = 1;
    const Analysis one = analyse(set.traces, options, hooks);
    EXPECT_EQ(last_done, 12);
    options.jobs = 3;
    const Analysis three = analyse(set.traces, options);
    EXPECT_EQ(one.bootstrap.completed, three.bootstrap.completed);
    // Up to two of the 12 refits may fail to complete without failing the test.
    EXPECT_GE(one.bootstrap.completed, 10);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            if (i == j) continue;
            EXPECT_EQ(one.bootstrap.rate_low(i, j), three.bootstrap.rate_low(i, j));
            EXPECT_EQ(one.bootstrap.rate_high(i, j), three.bootstrap.rate_high(i, j));
            // The bounds must lie strictly on either side of the fitted rate, so an interval
            // collapsed to a point fails.
            EXPECT_LT(one.bootstrap.rate_low(i, j), one.fit.model.rates(i, j));
            EXPECT_GT(one.bootstrap.rate_high(i, j), one.fit.model.rates(i, j));
        }
        EXPECT_EQ(one.bootstrap.levels[i].low, three.bootstrap.levels[i].low);
        EXPECT_LT(one.bootstrap.levels[i].low, one.fit.model.levels[i]);
        EXPECT_GT(one.bootstrap.levels[i].high, one.fit.model.levels[i]);
    }
    EXPECT_EQ(one.bootstrap.sigma.high, three.bootstrap.sigma.high);
}

TEST(Bootstrap, NoResamplesGivesNoIntervals) {
    const auto set = testing::simulate_gaussian_set(testing::two_state_demo(), 5, 200, 9, 0.07);
    AnalysisOptions options;
    options.fit.dt = 0.1;
    options.states = 2;
    options.bootstrap = 0;
    const Analysis a = analyse(set.traces, options);
    EXPECT_EQ(a.bootstrap.completed, 0);
    // NaN marks an interval that was never computed, which a reader could not tell from a real
    // bound if it were 0.
    EXPECT_TRUE(std::isnan(a.bootstrap.rate_low(0, 1)));
    EXPECT_TRUE(std::isnan(a.bootstrap.sigma.low));
}

}  // namespace
}  // namespace kinetics
