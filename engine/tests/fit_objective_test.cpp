/*
 * Checks fit_objective, which scores a parameter vector as minus the log probability of the best
 * state path and leaves that path in the FitContext. The context helper fills the trace and calls
 * prepare, which comes before any scoring. The file also replaces the global allocation functions
 * for the whole test program, so that the last test can compare the allocation count before and
 * after repeated evaluations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <vector>

#include "engine/fit_objective.h"

namespace {
std::atomic<long> allocations{0};  // counted so a test can prove the hot path does not allocate
}

// Counting replacements of the global allocation functions (malloc-backed, so free matches).
void* operator new(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);  // std::stable_sort's buffer comes from here
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace engine;
using minimise::RealVector;

namespace {

FitContext context(const std::vector<double>& ratios, int num_states) {
    FitContext ctx;
    ctx.num_states = num_states;
    // Only the ratio is set; donor and acceptor stay 0 in these tests.
    for (double r : ratios) ctx.trace.push_back({0.0, 0.0, r});
    ctx.prepare();
    return ctx;
}

RealVector vec(const std::vector<double>& values) {
    RealVector p(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) p[static_cast<int>(i)] = values[i];
    return p;
}

TEST(FitObjective, MinusBestLogProbabilityAndPath) {
    FitContext ctx = context({0.2, 0.8}, 2);
    EXPECT_NEAR(fit_objective(ctx, vec({0.2, 0.8, 0.1, 0.01, 0.01})), 2.5411, 1e-4);
    // Staying in one state would put a point six widths from its mean and cost 18 in log
    // probability, against about 4.6 for a jump of probability 0.01, so the best path switches.
    EXPECT_EQ(ctx.state_path, (std::vector<int>{0, 1}));
    EXPECT_EQ(ctx.evaluations, 1);
}

TEST(FitObjective, OrderOfMeansInVectorDoesNotMatter) {
    FitContext ctx = context({0.2, 0.25, 0.8, 0.7, 0.3}, 2);
    // Only the means change places; 0.01 and 0.02 stay where they are. The jump probabilities
    // therefore belong to the levels in sorted order, not to positions in the vector.
    EXPECT_EQ(fit_objective(ctx, vec({0.2, 0.8, 0.1, 0.01, 0.02})), fit_objective(ctx, vec({0.8, 0.2, 0.1, 0.01, 0.02})));
}

struct PenaltyCase {
    const char* name;
    int num_states;
    std::vector<double> p;
    double value;
};

void PrintTo(const PenaltyCase& c, std::ostream* os) { *os << c.name; }

class ObjectivePenalty : public testing::TestWithParam<PenaltyCase> {};

TEST_P(ObjectivePenalty, ScoresInvalidModels) {
    const PenaltyCase& c = GetParam();
    FitContext ctx = context({0.2, 0.8, 0.5}, c.num_states);
    // 5 is not a state of either model size, so any write to the path would show.
    ctx.state_path = {5, 5, 5};
    EXPECT_EQ(fit_objective(ctx, vec(c.p)), c.value);
    EXPECT_EQ(ctx.state_path, (std::vector<int>{5, 5, 5})) << "a penalty leaves the path alone";
}

// Probabilities out of range score 1e10, a width of zero or less 1e100. In row_sums_above_one the
// first row jumps with 0.6 + 0.6 = 1.2, which leaves less than nothing for staying.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectivePenalty,
    testing::Values(PenaltyCase{"negative_probability", 2, {0.2, 0.8, 0.1, -0.001, 0.01}, 1e10},
                    PenaltyCase{"row_sums_above_one", 3, {0.2, 0.5, 0.8, 0.1, 0.6, 0.6, 0.01, 0.01, 0.01, 0.01}, 1e10},
                    PenaltyCase{"zero_width", 2, {0.2, 0.8, 0.0, 0.01, 0.01}, 1e100},
                    PenaltyCase{"negative_width", 2, {0.2, 0.8, -0.1, 0.01, 0.01}, 1e100}),
    [](const testing::TestParamInfo<PenaltyCase>& info) { return std::string(info.param.name); });

TEST(FitObjective, TracesEachValueWhenAsked) {
    FitContext ctx = context({0.2, 0.8}, 2);
    std::ostringstream out;
    ctx.objective_trace = &out;
    fit_objective(ctx, vec({0.2, 0.8, 0.1, 0.01, 0.01}));
    fit_objective(ctx, vec({0.2, 0.8, 0.0, 0.01, 0.01}));
    // The trace shows the log probability, so its sign is opposite to the returned value, and
    // penalties are logged too.
    EXPECT_EQ(out.str(), "-2.54107\n-1e+100\n");
}

TEST(FitObjective, EvaluationAllocatesNothing) {
    std::vector<double> ratios;
    for (int t = 0; t < 5000; ++t) ratios.push_back((t / 50) % 3 * 0.3 + 0.1 + 0.01 * (t % 7));
    FitContext ctx = context(ratios, 3);
    const RealVector p = vec({0.1, 0.4, 0.7, 0.05, 0.01, 0.01, 0.01, 0.01, 0.01, 0.01});
    // This first call may still grow buffers, so it runs before the count is taken; the five calls
    // after it must reuse them.
    fit_objective(ctx, p);
    const long before = allocations.load();
    for (int k = 0; k < 5; ++k) fit_objective(ctx, p);
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
