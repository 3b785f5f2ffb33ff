/*
 * Tests the density map from transition rows to finished output: the summed grid, its colouring,
 * the 3dgrid file and the placeholder image. Rows are built in memory, so no report is parsed. The
 * value before a transition selects the grid row and the value after it the column, both times
 * 200, so 0.5 and 0.25 peak at cell 100, 50. Single rows are checked against values worked by
 * hand; larger random sets are checked against density_grid_direct and a plain text stream.
 */
#include "density_core/density_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "density_core/density_tool_state.h"
#include "test_support.h"

namespace density {
namespace {

TransitionRows rows_of(const std::vector<density_test::ReportRow>& list) {
    TransitionRows rows;
    // The columns must have their full length first, because the loop below assigns by index and
    // does not append.
    rows.resize_zeroed(static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        rows.row_before[i] = list[i].before;
        rows.row_after[i] = list[i].after;
        rows.row_probability[i] = list[i].probability;
        rows.row_dwell_fraction[i] = list[i].dwell_fraction;
        rows.row_count[i] = list[i].count;
    }
    return rows;
}

// Cells are stored row by row: cell 100, 50 is at 100 * 201 + 50 = 20150.
double at(const DensityGrid& grid, int r, int c) { return grid[static_cast<std::size_t>(r) * kMapSize + c]; }

// Entry k has red k, so a cell's level can be read back from its colour.
ColourTable level_table() {
    ColourTable table;
    for (unsigned k = 0; k < 256; ++k) table[k] = ColourEntry{k, 255 - k, 7};
    return table;
}

// Red sits in bits 16 to 23, and level_table makes it equal to the entry index: entry 242 packs to
// 0xF20D07 and reads back as 242.
int level_of(PackedPixel p) { return static_cast<int>((p >> 16) & 0xFF); }

TEST(DensityGrid, SingleRowPeaksAtItsCellWithItsCount) {
    const auto rows = rows_of({{0.5, 0.25, 0.01, 0.1, 3}});
    const DensityGrid grid = density_grid(rows, true);
    EXPECT_NEAR(at(grid, 100, 50), 3.0, 1e-12);
    // One cell from the centre the density falls by the factor e^-0.05, and the fall depends on
    // the squared distance. The count of 3 scales the whole spot.
    EXPECT_NEAR(at(grid, 101, 50), 3 * std::exp(-0.05), 1e-12);
    EXPECT_NEAR(at(grid, 101, 50), 2.8537, 1e-4);
    EXPECT_DOUBLE_EQ(grid_maximum(grid), at(grid, 100, 50));

    MapImage image;
    colour_density_grid(grid, level_table(), image);
    EXPECT_EQ(level_of(image.cell(100, 50)), 255);
    // Levels are relative to the grid maximum and truncated: e^-0.05 * 255 = 242.6 gives 242. The
    // count cancels out in the ratio.
    EXPECT_EQ(level_of(image.cell(101, 50)), 242);
    EXPECT_EQ(level_of(image.cell(0, 200)), 0);
}

TEST(DensityGrid, WeightingMultipliesEveryCellByTheCount) {
    const auto rows = rows_of({{0.5, 0.25, 0.01, 0.1, 3}});
    const DensityGrid on = density_grid(rows, true);
    const DensityGrid off = density_grid(rows, false);
    EXPECT_NEAR(at(off, 100, 50), 1.0, 1e-12);
    // The tolerance scales with the cell because the values span many orders of magnitude. Cell
    // 100, 80 is 30 columns from the peak and holds about e^-45, so a fixed 1e-12 would accept
    // nearly anything there.
    for (const auto& [r, c] : {std::pair{100, 50}, {95, 47}, {110, 60}, {100, 80}})
        EXPECT_NEAR(at(on, r, c), 3 * at(off, r, c), 1e-12 * at(on, r, c)) << r << "," << c;
}

TEST(DensityGrid, WeightingMakesTheHeavierSpotStronger) {
    // Two mirrored spots, at cell 40, 160 with count 1 and at 160, 40 with count 5. They are 120
    // cells apart on both axes, too far to add to each other noticeably.
    const auto rows = rows_of({{0.2, 0.8, 0.01, 0, 1}, {0.8, 0.2, 0.01, 0, 5}});
    EXPECT_NEAR(at(density_grid(rows, true), 160, 40), 5 * at(density_grid(rows, true), 40, 160), 1e-9);
    EXPECT_NEAR(at(density_grid(rows, false), 160, 40), at(density_grid(rows, false), 40, 160), 1e-12);
}

struct NonContributing {
    const char* why;
    density_test::ReportRow row;
};

void PrintTo(const NonContributing& c, std::ostream* os) { *os << c.why; }

class RowsThatAddNothing : public ::testing::TestWithParam<NonContributing> {};

// The predicate and both ways of summing have to agree on which rows are skipped.
TEST_P(RowsThatAddNothing, LeaveTheGridEmpty) {
    const auto rows = rows_of({GetParam().row});
    EXPECT_FALSE(row_contributes(rows, 0));
    EXPECT_EQ(grid_maximum(density_grid(rows, true)), 0.0);
    EXPECT_EQ(grid_maximum(density_grid_direct(rows, true)), 0.0);
}

// The first three rows each break one condition and meet the others: equal values, a zero count,
// and a probability that is not above the limit, as 1e-5 itself does not count. The diagonal row
// breaks all three.
INSTANTIATE_TEST_SUITE_P(Rows, RowsThatAddNothing,
                         ::testing::Values(NonContributing{"same_values", {0.4, 0.4, 0.01, 0, 2}},
                                           NonContributing{"count_zero", {0.4, 0.6, 0.01, 0, 0}},
                                           NonContributing{"probability_at_limit", {0.4, 0.6, 1e-5, 0, 2}},
                                           NonContributing{"diagonal_row", {0.3, 0.3, -1, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.why); });

TEST(DensityGrid, NegativeCountSubtractsAndItsCellsTakeEntryZero) {
    // The first row peaks at cell 40, 100 with 2, and the second at 140, 20 with -1. Scaled by the
    // maximum, the second gives a negative level, which must end at entry 0 and not index before
    // the table.
    const auto rows = rows_of({{0.2, 0.2 + 0.3, 0.01, 0, 2}, {0.7, 0.1, 0.01, 0, -1}});
    const DensityGrid grid = density_grid(rows, true);
    EXPECT_NEAR(at(grid, 140, 20), -1.0, 1e-12);
    MapImage image;
    const ColourTable table = level_table();
    colour_density_grid(grid, table, image);
    EXPECT_EQ(image.cell(140, 20), packed_colour(table[0]));
    EXPECT_EQ(image.cell(40, 100), packed_colour(table[255]));
}

TEST(DensityGrid, NoRowsGiveZerosAndEntryZeroEverywhere) {
    // With a maximum of 0 there is nothing to scale by, yet each cell must still get a colour,
    // that of entry 0.
    const DensityGrid grid = density_grid(TransitionRows{}, true);
    EXPECT_EQ(grid_maximum(grid), 0.0);
    MapImage image;
    const ColourTable table = level_table();
    colour_density_grid(grid, table, image);
    for (const PackedPixel p : image.pixels) ASSERT_EQ(p, packed_colour(table[0]));
}

// The fast grid must equal the one-exponential-per-row-and-cell sum. Rows are spread over and just
// beyond the map, with a spot of many rows close together, counts 1..7.
TEST(DensityGrid, FastSumEqualsDirectSum) {
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> value(-0.15, 1.15);
    std::uniform_real_distribution<double> near_spot(0.3, 0.32);
    std::uniform_int_distribution<int> count(1, 7);
    TransitionRows rows;
    rows.resize_zeroed(1500);
    for (int i = 0; i < rows.row_total; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Each third row goes into the dense spot, with before in 0.3 to 0.32 and after 0.4
        // higher. The others scatter from -0.15 to 1.15, so some centres lie off the map but still
        // reach into it.
        const bool spot = i % 3 == 0;
        rows.row_before[k] = spot ? near_spot(random) : value(random);
        rows.row_after[k] = spot ? near_spot(random) + 0.4 : value(random);
        rows.row_probability[k] = 0.02;
        rows.row_count[k] = count(random);
    }
    for (const bool weight : {true, false}) {
        const DensityGrid fast = density_grid(rows, weight);
        const DensityGrid direct = density_grid_direct(rows, weight);
        for (std::size_t cell = 0; cell < direct.size(); ++cell) {
            // Cells above 1e-6 must agree to a relative 1e-9. Nearly empty cells get an absolute
            // bound instead, since a relative one shrinks to nothing as the value approaches 0.
            if (direct[cell] > 1e-6)
                ASSERT_NEAR(fast[cell], direct[cell], 1e-9 * direct[cell]) << "cell " << cell;
            else
                ASSERT_NEAR(fast[cell], direct[cell], 1e-12) << "cell " << cell;
        }
    }
}

TEST(GridFile, ListsEveryRowThenTheGrid) {
    const auto folder = density_test::fresh_folder();
    // Only the first row adds to the grid: the second has equal values, and the third has a
    // probability of 1e-6, below the limit. The file must list all three anyway.
    const auto rows = rows_of({{0.5, 0.25, 0.01, 0.1, 1}, {0.3, 0.3, -1, 0, 0}, {0.123456789, 0.7, 1e-6, 0, 2}});
    const DensityGrid grid = density_grid(rows, true);
    std::string error;
    ASSERT_TRUE(write_3dgrid((folder / "3dgrid.dat").string(), rows, grid, error)) << error;
    std::istringstream in(density_test::read_file(folder / "3dgrid.dat"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u + 201u);
    // Each value is right-aligned in 20 characters with six significant digits: 17 blanks plus
    // "0.5" here, and 0.123456789 becomes "0.123457" in the third line.
    EXPECT_EQ(lines[0], std::string(17, ' ') + "0.5" + std::string(16, ' ') + "0.25" + std::string(16, ' ') + "0.01");
    EXPECT_EQ(lines[1], std::string(17, ' ') + "0.3" + std::string(17, ' ') + "0.3" + std::string(18, ' ') + "-1");
    EXPECT_EQ(lines[2], std::string(12, ' ') + "0.123457" + std::string(17, ' ') + "0.7" + std::string(15, ' ') + "1e-06");
    const std::string& row100 = lines[3 + 100];
    // A grid line is 201 fields of 15 characters without separators, so column c starts at
    // character c * 15.
    ASSERT_EQ(row100.size(), 201u * 15);
    EXPECT_EQ(row100.substr(50 * 15, 15), std::string(14, ' ') + "1");
    EXPECT_EQ(row100.substr(51 * 15, 15), std::string(9, ' ') + "0.9512");  // e^-0.05, 4 digits
    EXPECT_EQ(row100.substr(0, 15), std::string(14, ' ') + "0");             // 0.01 or less is written as 0
    EXPECT_EQ(lines[3 + 200], [] {
        std::string zeros;
        for (int c = 0; c < 201; ++c) zeros += std::string(14, ' ') + "0";
        return zeros;
    }());
}

// The file as a text stream in its default notation writes it, for rows of many magnitudes.
TEST(GridFile, MatchesTheStreamsDefaultNotation) {
    const auto folder = density_test::fresh_folder();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> exponent(-12, 8);
    std::uniform_real_distribution<double> unit(-1.2, 1.2);
    TransitionRows rows;
    rows.resize_zeroed(400);
    for (std::size_t i = 0; i < 400; ++i) {
        rows.row_before[i] = unit(random);
        // Exponents from -12 to 8 cross both points where default notation changes to the
        // scientific form, below 1e-4 and from 1e6 at six digits. The alternating sign covers
        // negative numbers as well.
        rows.row_after[i] = std::pow(10.0, exponent(random)) * (i % 2 ? 1 : -1);
        // Each seventh row has probability 0: it adds nothing to the grid but must still be
        // written, as "0".
        rows.row_probability[i] = i % 7 == 0 ? 0.0 : std::pow(10.0, exponent(random));
        rows.row_count[i] = 1 + static_cast<double>(i % 50);
    }
    const DensityGrid grid = density_grid(rows, true);
    std::string error;
    ASSERT_TRUE(write_3dgrid((folder / "3dgrid.dat").string(), rows, grid, error)) << error;
    std::ostringstream expected;
    for (std::size_t i = 0; i < 400; ++i)
        expected << std::setw(20) << rows.row_before[i] << std::setw(20) << rows.row_after[i] << std::setw(20)
                 << rows.row_probability[i] << '\n';
    // Precision stays set for all grid values that follow, while setw has to be repeated for each
    // one.
    expected << std::setprecision(4);
    for (int r = 0; r < kMapSize; ++r) {
        for (int c = 0; c < kMapSize; ++c) expected << std::setw(15) << (at(grid, r, c) > 0.01 ? at(grid, r, c) : 0.0);
        expected << '\n';
    }
    EXPECT_EQ(density_test::read_file(folder / "3dgrid.dat"), expected.str());
}

TEST(GridFile, UnwritableFolderIsReportedAndTheMapStillBuilt) {
    const auto folder = density_test::fresh_folder();
    const auto rows = rows_of({{0.5, 0.25, 0.01, 0.1, 1}});
    // The folder "missing" is not created, so the file cannot be written. The trailing slash is
    // needed because the file name is appended directly.
    const DensityMapBuild build = build_density_map(rows, true, level_table(), (folder / "missing/").string());
    EXPECT_FALSE(build.file_written);
    EXPECT_NE(build.file_error.find("missing/3dgrid.dat"), std::string::npos) << build.file_error;
    EXPECT_EQ(level_of(build.base_image.cell(100, 50)), 255);
}

TEST(Placeholder, IsADarkBlueSpotOnBlack) {
    MapImage image;
    draw_placeholder_map(image);
    EXPECT_EQ(image.cell(100, 100), 100u);
    // The spot is stored as a plain number from 0 to 100, which fills only the low byte and so
    // shows as blue. Ten columns out, 100 * e^-0.1 = 90.5 truncates to 90.
    EXPECT_EQ(image.cell(100, 110), static_cast<PackedPixel>(100 * std::exp(-0.1)));  // 90
    EXPECT_EQ(image.cell(0, 0), 0u);
}

}  // namespace
}  // namespace density
