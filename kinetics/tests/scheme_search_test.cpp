// The schemes the search enumerates, against counts of connected graphs worked out by hand
// (Burnside's lemma over the relabellings within each level).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "kinetics/scheme_search.h"

namespace kinetics {
namespace {

struct EnumerationCase {
    std::string name;
    int states, levels;
    int schemes, pruned, relabellings;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) { *os << c.name; }

class Enumeration : public ::testing::TestWithParam<EnumerationCase> {};

// Four states: 38 connected labelled graphs on 4 vertices, 25 of the 63 non-empty edge sets are
// not connected. On levels (1,3) and (3,1) the classes are the 11 rooted connected graphs; on
// (2,2) Burnside gives (38 + 8 + 8 + 10) / 4 = 16. On one level: the 6 connected graphs.
TEST_P(Enumeration, CountsMatchTheGraphsUpToRelabelling) {
    const EnumerationCase& c = GetParam();
    const SchemeEnumeration e = enumerate_schemes(c.states, c.levels);
    EXPECT_EQ(static_cast<int>(e.schemes.size()), c.schemes);
    EXPECT_EQ(e.pruned, c.pruned);
    EXPECT_EQ(e.relabellings, c.relabellings);
    std::set<std::pair<std::vector<int>, std::vector<std::pair<int, int>>>> seen;
    for (const SchemeCandidate& s : e.schemes) {
        EXPECT_TRUE(seen.insert({s.level_of, s.connections}).second) << "a scheme twice";
        EXPECT_TRUE(std::is_sorted(s.level_of.begin(), s.level_of.end()));
        EXPECT_EQ(*std::max_element(s.level_of.begin(), s.level_of.end()), c.levels - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, Enumeration,
                         ::testing::Values(EnumerationCase{"two_states_two_levels", 2, 2, 1, 0, 0},
                                           EnumerationCase{"three_states_three_levels", 3, 3, 4, 3, 0},
                                           EnumerationCase{"three_states_two_levels", 3, 2, 6, 6, 2},
                                           EnumerationCase{"four_states_two_levels", 4, 2, 38, 75, 76},
                                           EnumerationCase{"four_states_one_level", 4, 1, 6, 25, 32}),
                         [](const auto& info) { return info.param.name; });

TEST(Enumeration, ForbiddenPairsAreEveryOrderedPairNotConnected) {
    const SchemeCandidate line{{0, 0, 1}, {{0, 1}, {1, 2}}};
    const auto forbidden = forbidden_pairs(line);
    EXPECT_EQ(forbidden, (std::vector<std::pair<int, int>>{{0, 2}, {2, 0}}));
}

}  // namespace
}  // namespace kinetics
