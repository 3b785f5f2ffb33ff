// The histogram panel, read back pixel by pixel.
#include "density_core/histogram_panel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "density_core/density_tool_state.h"

namespace density {
namespace {

constexpr PackedPixel kWhite = 0xFFFFFF;
constexpr PackedPixel kGrey = 0xC8C8C8;
constexpr PackedPixel kGreen = 0x00C800;
constexpr PackedPixel kBlue = 0x0000C8;

struct PixelCase {
    int x, y;
    PackedPixel colour;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << "(" << c.x << "," << c.y << ")"; }

class EmptyPanel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(EmptyPanel, IsWhiteWithTheGreyGrid) {
    PanelImage panel;
    draw_empty_panel(panel);
    EXPECT_EQ(panel.at(GetParam().x, GetParam().y), GetParam().colour) << GetParam().x << "," << GetParam().y;
}

// Grid lines are two pixels thick: columns 39 and 40 are grey and 38 and 41 white, and likewise
// rows 32 and 33 are grey with 34 white. Vertical lines reach the bottom row, but horizontal ones
// stop at column 398.
INSTANTIATE_TEST_SUITE_P(
    Pixels, EmptyPanel,
    ::testing::Values(PixelCase{0, 0, kWhite}, PixelCase{40, 10, kGrey}, PixelCase{39, 10, kGrey},
                      PixelCase{38, 10, kWhite}, PixelCase{41, 10, kWhite}, PixelCase{360, 199, kGrey},
                      PixelCase{200, 0, kGrey}, PixelCase{10, 33, kGrey}, PixelCase{10, 32, kGrey},
                      PixelCase{10, 34, kWhite}, PixelCase{0, 166, kGrey}, PixelCase{398, 100, kGrey},
                      PixelCase{399, 100, kWhite}, PixelCase{399, 199, kWhite}, PixelCase{10, 198, kWhite}));

TEST(PanelGeometry, BinPointsRunFrom3To396) {
    EXPECT_EQ(panel_x(-9.9), 3);
    EXPECT_EQ(panel_x(bin_centre(0)), 3);
    EXPECT_EQ(panel_x(bin_centre(49)), 396);
    EXPECT_EQ(panel_x(bin_centre(26)), 211);  // 26.5 * 8 exactly, a hair below 212 in doubles
    EXPECT_EQ(panel_y(3, 3), 2);
    EXPECT_EQ(panel_y(0, 3), 198);
    // Heights are truncated on a scale of 196 pixels above row 198: 1 / 3 * 196 = 65.3 gives 65,
    // and a full-height value ends at row 2.
    EXPECT_EQ(panel_y(1, 3), 198 - 65);
    EXPECT_EQ(panel_y(0, 0), 198);  // 0 / 0 converts to 0
    // 2 / 0 is infinite and must not reach the conversion to a pixel row; it lands on the baseline
    // too.
    EXPECT_EQ(panel_y(2, 0), 198);
}

TEST(HistogramPanelDrawing, DataCurveThroughEveryBinPoint) {
    BinArray centres{}, counts{};
    build_histogram({0.01, 0.01, 0.01, 0.02, 0.5}, centres, counts);  // 3 in bin 26, 1 in 30 and 46
    PanelImage panel;
    // The return value is the largest count, which sets the vertical scale for both curves.
    EXPECT_EQ(draw_histogram_panel(panel, centres, counts, nullptr), 3.0);
    EXPECT_EQ(panel.at(211, 2), kGreen);                       // the peak
    EXPECT_EQ(panel.at(panel_x(centres[30]), 133), kGreen);    // 1 / 3 * 196 = 65 -> y 133
    EXPECT_EQ(panel.at(3, 198), kGreen);
    EXPECT_EQ(panel.at(396, 198), kGreen);
    EXPECT_EQ(panel.at(100, 198), kGreen);                     // baseline between bins
    EXPECT_EQ(panel.at(211, 1), kWhite);
    // A null curve means that no fit is drawn, so no blue may appear anywhere.
    for (const PackedPixel p : panel.pixels) ASSERT_NE(p, kBlue);
}

TEST(HistogramPanelDrawing, EmptyHistogramLiesOnTheBaseline) {
    BinArray centres{}, counts{};
    build_histogram({}, centres, counts);
    PanelImage panel;
    // The curve has a height of 20, but the peak of the counts is 0, so there is no scale and it
    // lies flat on the baseline.
    const FittedCurve curve{20, -3, 1};
    EXPECT_EQ(draw_histogram_panel(panel, centres, counts, &curve), 0.0);
    for (int x = 3; x <= 396; ++x) ASSERT_EQ(panel.at(x, 198), kBlue) << x;  // blue drawn over green
    EXPECT_EQ(panel.at(2, 198), kWhite);
}

TEST(HistogramPanelDrawing, FittedCurveFollowsTheGaussian) {
    BinArray centres{}, counts{};
    build_histogram({}, centres, counts);
    // Rounding down keeps the counts whole and puts them slightly below the curve they come from.
    for (int k = 0; k < 50; ++k) counts[k] = std::floor(gaussian_value(30, -5, 1.5, centres[k]));
    PanelImage panel;
    const FittedCurve curve{30, -5, 1.5};
    const double peak = draw_histogram_panel(panel, centres, counts, &curve);
    for (int k = 0; k < 50; ++k) {
        const int x = panel_x(centres[k]);
        const int y = panel_y(gaussian_value(30, -5, 1.5, centres[k]), peak);
        // The curve can rise above the tallest count: near its centre it is about 29.9 while the
        // peak is 29, which gives a y above row 0. Such points are off the panel and cannot be
        // read back.
        if (y >= 0) {
            EXPECT_EQ(panel.at(x, y), kBlue) << "bin " << k;
        }
    }
}

TEST(HistogramPanelDrawing, SteepSegmentsHaveNoGaps) {
    PanelImage panel;
    panel.fill(0);
    draw_segment(panel, 10, 190, 18, 10, 1);
    for (int y = 10; y <= 190; ++y) {
        int lit = 0;
        // The segment covers 181 rows in only 9 columns, so stepping by column alone would leave
        // gaps. Exactly one lit pixel per row also rules out a thickened line.
        for (int x = 10; x <= 18; ++x) lit += panel.at(x, y) == 1;
        ASSERT_EQ(lit, 1) << "row " << y;
    }
    draw_segment(panel, 30, -1000000, 38, 198, 2);  // far off the top: only its visible part
    EXPECT_EQ(panel.at(38, 198), 2u);
}

TEST(ToolPanel, StartsEmptyAndLockShowsPairOneToOne) {
    DensityToolState state;
    PanelImage empty;
    draw_empty_panel(empty);
    EXPECT_EQ(state.panel_image.pixels, empty.pixels);
    state.SetStateCount(2);
    // No rows are loaded, so the histogram of the pair is empty: its data curve lies on the
    // baseline and the peak stays 0.
    state.LockCutoffs();
    EXPECT_EQ(state.panel_image.at(3, 198), kGreen);
    EXPECT_EQ(state.pick_from, 1);
    EXPECT_EQ(state.histogram_peak, 0.0);
}

}  // namespace
}  // namespace density
