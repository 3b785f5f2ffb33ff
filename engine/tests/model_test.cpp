/*
 * Checks how a model is packed into the flat parameter vector and unpacked again. For N states the
 * vector holds N means, then sigma, then the N * (N - 1) off-diagonal transition probabilities;
 * the diagonal is not stored but derived when unpacking. Further tests cover the starting values,
 * the initial step sizes and the sorting helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/model.h"

using namespace engine;
using minimise::RealVector;

namespace {

struct LayoutCase {
    int num_states;
    int parameters;
    int sigma_at;
    std::vector<std::array<int, 3>> transitions;  // from, to, index in p
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << "N=" << c.num_states; }

class PackingLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PackingLayout, PlacesEachParameter) {
    const LayoutCase& c = GetParam();
    EXPECT_EQ(parameter_count(c.num_states), c.parameters);
    const RealVector p = starting_point(c.num_states);
    ASSERT_EQ(p.size(), c.parameters);
    EXPECT_EQ(p[c.sigma_at], 0.1);
    for (const auto& [from, to, index] : c.transitions)
        EXPECT_EQ(transition_index(c.num_states, from, to), index) << from << "->" << to;

    // Every off-diagonal pair has its own slot after sigma, row by row.
    std::vector<int> seen;
    for (int i = 0; i < c.num_states; ++i)
        for (int j = 0; j < c.num_states; ++j)
            if (i != j) seen.push_back(transition_index(c.num_states, i, j));
    // seen lists the pairs in row order, so consecutive slots prove both the order and that no two
    // pairs share one.
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], c.sigma_at + 1 + static_cast<int>(k));
}

// With N = 10, sigma is at 10 and each row has 9 slots, so 9->8 is at 11 + 9 * 9 + 8 = 100, the
// last of 101.
INSTANTIATE_TEST_SUITE_P(
    Table, PackingLayout,
    testing::Values(LayoutCase{2, 5, 2, {{0, 1, 3}, {1, 0, 4}}},
                    LayoutCase{3, 10, 3, {{0, 1, 4}, {0, 2, 5}, {1, 0, 6}, {1, 2, 7}, {2, 0, 8}, {2, 1, 9}}},
                    LayoutCase{10, 101, 10, {{0, 1, 11}, {0, 9, 19}, {1, 0, 20}, {9, 0, 92}, {9, 8, 100}}}));

TEST(StartingPoint, EvenlySpacedMeansOrGuesses) {
    const RealVector p = starting_point(2);
    // Without guesses, mean i is (i + 1) / (N + 1), which leaves a gap at both ends of the range 0
    // to 1.
    const std::vector<double> expected{1.0 / 3.0, 2.0 / 3.0, 0.1, 0.005, 0.005};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(p[i], expected[static_cast<std::size_t>(i)]) << i;

    // Guesses are taken for the N states in use only; later entries are ignored.
    const double guesses[] = {0.2, 0.8, 0.5, 0.9};
    const RealVector g = starting_point(3, guesses);
    EXPECT_EQ(g[0], 0.2);
    EXPECT_EQ(g[1], 0.8);
    EXPECT_EQ(g[2], 0.5);
    EXPECT_EQ(g[3], 0.1);
    EXPECT_EQ(g[9], 0.005);
}

TEST(InitialDirections, DiagonalStepScales) {
    const minimise::RealMatrix xi = initial_directions(2);
    // Steps for two means, sigma and two transition probabilities; the zeros elsewhere make each
    // direction move one parameter alone.
    const double diagonal[] = {0.1, 0.1, 0.05, 0.001, 0.001};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(xi[i][j], i == j ? diagonal[i] : 0.0) << i << "," << j;
}

TEST(SortAscending, SortsCopyAndLeavesSource) {
    const double source[] = {0.7, 0.2, 0.5};
    double sorted[3];
    sort_ascending(source, sorted, 3);
    EXPECT_EQ(sorted[0], 0.2);
    EXPECT_EQ(sorted[1], 0.5);
    EXPECT_EQ(sorted[2], 0.7);
    EXPECT_EQ(source[0], 0.7);
    EXPECT_EQ(source[1], 0.2);
}

TEST(SortAscending, KeepsValuesItCannotRankInPlace) {
    // NaN compares false with everything, so only the places of 0.1 and 0.3 are fixed; whether NaN
    // or 1e300 comes third is left open.
    const double source[] = {NAN, 0.3, 1e300, 0.1};
    double sorted[4];
    sort_ascending(source, sorted, 4);
    EXPECT_EQ(sorted[0], 0.1);
    EXPECT_EQ(sorted[1], 0.3);
    EXPECT_TRUE(std::isnan(sorted[2]) || std::isnan(sorted[3]));
}

TEST(UnpackModel, DiagonalCompletesEachRow) {
    RealVector p = starting_point(3);
    p[4] = 0.01;
    p[5] = 0.02;
    UnpackedModel model;
    unpack_model(p, 3, model);
    // 1 - 0.01 - 0.02, compared with a tolerance for rounding, while the stored entries must come
    // back exactly.
    EXPECT_DOUBLE_EQ(model.transition_probs[0][0], 0.97);
    EXPECT_EQ(model.transition_probs[0][1], 0.01);
    EXPECT_EQ(model.transition_probs[0][2], 0.02);
    EXPECT_EQ(model.sigma, 0.1);
}

TEST(UnpackModel, ProbabilitiesBelongToRanksNotPositions) {
    RealVector p(5);
    p[0] = 0.8;
    p[1] = 0.2;
    p[2] = 0.1;
    p[3] = 0.03;  // from the lower state (0.2) to the higher (0.8)
    p[4] = 0.07;
    UnpackedModel model;
    // Unpacking swaps the means 0.8 and 0.2 but must leave p[3] in row 0, or the two probabilities
    // would be exchanged.
    unpack_model(p, 2, model);
    EXPECT_EQ(model.fret_means[0], 0.2);
    EXPECT_EQ(model.fret_means[1], 0.8);
    EXPECT_EQ(model.transition_probs[0][1], 0.03);
    EXPECT_EQ(model.transition_probs[1][0], 0.07);
}

}  // namespace
