// Histograms of ln(probability), the Gaussian objective and the rate fit.
#include <gtest/gtest.h>

#include <cmath>

#include "density_core/density_tool_state.h"
#include "density_core/gaussian_fit.h"
#include "density_core/histogram.h"
#include "test_support.h"

namespace density {
namespace {

// A probability and the bin it should fall into.
struct BinCase {
    double v;
    int bin;  // -1: not counted
};

void PrintTo(const BinCase& c, std::ostream* os) { *os << "v=" << c.v; }

class HistogramBins : public ::testing::TestWithParam<BinCase> {};

// The bin is (ln v + 10) / 0.2 with the fraction cut off. For 0.01 that is (-4.605 + 10) / 0.2 =
// 26.97, so bin 26. For 4.0e-5 it is -0.63, which truncates to bin 0 where rounding down would
// reject it; 3.0e-5 gives -2.07 and is not counted. 1.0 gives 50, one past the last bin.
TEST_P(HistogramBins, TruncateTowardZero) { EXPECT_EQ(histogram_bin(GetParam().v), GetParam().bin); }

INSTANTIATE_TEST_SUITE_P(Values, HistogramBins,
                         ::testing::Values(BinCase{0.01, 26}, BinCase{0.02, 30}, BinCase{0.5, 46}, BinCase{1.0, -1},
                                           BinCase{4.6e-5, 0}, BinCase{4.0e-5, 0}, BinCase{3.0e-5, -1},
                                           BinCase{0.0, -1}, BinCase{-0.3, -1}, BinCase{0.9999, 49}));

TEST(Histogram, CentresRunFromMinus9_9ToMinus0_1AndCountsAreRebuilt) {
    BinArray centres{}, counts{};
    // Filled with a wrong value first, to show that old counts are overwritten and not added to.
    counts.fill(7);
    build_histogram({0.01, 0.02, 0.5, 0.5, 1.0, 0.0}, centres, counts);
    EXPECT_NEAR(centres[0], -9.9, 1e-12);
    EXPECT_NEAR(centres[49], -0.1, 1e-12);
    EXPECT_EQ(counts[26], 1);
    EXPECT_EQ(counts[30], 1);
    EXPECT_EQ(counts[46], 2);
    double total = 0;
    for (double c : counts) total += c;
    // Six values go in, but 1.0 lies past the last bin and 0.0 has no finite logarithm, so four
    // are counted.
    EXPECT_EQ(total, 4);
}

// The limits are stricter than those of the histogram: ln 4.0e-5 is -10.13, so the value is
// dropped here although bin 0 counts it. The kept values stay in input order. The mean for the
// example is (-4.605 - 3.912 - 0.693) / 3 = -3.070.
TEST(FitValues, OnlyLnStrictlyBetweenMinus10AndZeroAndTheirMeanStartsTheFit) {
    const FitValues v = select_fit_values({0.01, 1.0, 0.02, 4.6e-5, 4.0e-5, 0.5, 0.0, -1.0});
    EXPECT_EQ(v.values, (std::vector<double>{0.01, 0.02, 4.6e-5, 0.5}));
    const FitValues example = select_fit_values({0.01, 0.02, 0.5});
    EXPECT_NEAR(example.mean_ln(), -3.0701, 1e-4);
    EXPECT_NEAR(example.mean_ln(), (std::log(0.01) + std::log(0.02) + std::log(0.5)) / 3, 1e-15);
    EXPECT_FALSE(select_fit_values({1.0, 0.0, 3e-5}).usable());
}

// e^-3 / 0.1 = 0.0498 / 0.1 = 0.498. The fitted width is two standard deviations of ln p, so the
// spread of the rate is 0.6 / 2 times the rate, or 0.149.
TEST(Rate, IsTheExponentialOfTheCentreOverTheExposure) {
    const double rate = kinetic_rate_of(-3, 0.1);
    EXPECT_NEAR(rate, 0.49787, 1e-5);
    EXPECT_NEAR(rate_stdev_of(0.6, rate), 0.14936, 1e-5);
}

// S for a histogram of zeros: the sum of the squared Gaussian, written out here independently.
double zero_histogram_objective(double a, double mu, double w) {
    double s = 0;
    for (int k = 0; k < 50; ++k) {
        const double x = k * 0.2 - 10 + 0.1;
        // Dividing by the root of half pi times w makes a the area under the curve. The factor -2
        // in the exponent makes w twice the standard deviation.
        const double g = a / (std::sqrt(1.5707963267945) * w) * std::exp(-2 * ((x - mu) / w) * ((x - mu) / w));
        s += g * g;
    }
    return s;
}

// One set of parameters at or just beyond a limit, and whether the objective should penalise it.
struct BoundaryCase {
    double a, mu, w;
    bool penalised;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << "A=" << c.a << " mu=" << c.mu << " w=" << c.w; }

class ObjectiveBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

// The allowed range is area from 1, centre from -9 to -1 and width from 0.5, with the limits
// themselves included. Outside it the objective returns 1e300 in place of the sum of squares.
TEST_P(ObjectiveBoundaries, BoundaryValuesAreAllowed) {
    const BoundaryCase& c = GetParam();
    BinArray centres{}, counts{};
    // An empty list still fills in the bin centres and leaves each count at zero, so the objective
    // reduces to the sum of the squared model.
    build_histogram({}, centres, counts);
    GaussianObjective objective(centres, counts);
    minimise::RealVector p(3);
    // The order is area, centre, width.
    p[0] = c.a;
    p[1] = c.mu;
    p[2] = c.w;
    const double value = objective(p);
    if (c.penalised)
        EXPECT_EQ(value, 1e300);
    else
        EXPECT_NEAR(value, zero_histogram_objective(c.a, c.mu, c.w), 1e-12 * value);
    EXPECT_EQ(objective.fit_area, c.a);  // remembered before any test
    EXPECT_EQ(objective.fit_width, c.w);
}

INSTANTIATE_TEST_SUITE_P(Limits, ObjectiveBoundaries,
                         ::testing::Values(BoundaryCase{20, -3, 0.4999, true}, BoundaryCase{20, -3, 0.5, false},
                                           BoundaryCase{20, -0.999, 1, true}, BoundaryCase{20, -1.0, 1, false},
                                           BoundaryCase{20, -9.0, 1, false}, BoundaryCase{20, -9.001, 1, true},
                                           BoundaryCase{1.0, -3, 1, false}, BoundaryCase{0.999, -3, 1, true}));

// Puts one row per probability into pair 1 -> 2 of two states (0.2 -> 0.8, count 1), locks the
// cutoffs and selects that pair.
void select_pair_of(DensityToolState& state, const std::vector<double>& probabilities) {
    state.resize_zeroed(static_cast<int>(probabilities.size()));
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        state.row_before[i] = 0.2;
        state.row_after[i] = 0.8;
        state.row_probability[i] = probabilities[i];
        state.row_count[i] = 1;
    }
    // The rows must be in place before the lock, which sorts them and builds the histograms. The
    // lock selects 1 -> 1, so one step reaches the wanted pair.
    state.SetStateCount(2);
    state.LockCutoffs();
    state.StepSelection(true);  // 1 -> 2
}

// The example list 0.01, 0.02, 0.5 through the tool: its rates file and its start centre.
TEST(FitExample, RatesFileAndStartCentre) {
    const auto folder = density_test::fresh_folder();
    DensityToolState state;
    // The separator is needed because file names are appended directly to this text.
    state.output_dir = folder.string() + "/";
    select_pair_of(state, {0.01, 0.02, 0.5});
    // The histogram exists before the fit is asked for, because locking has already built it.
    EXPECT_EQ(state.hist_counts[0][1][26], 1);
    EXPECT_EQ(state.hist_counts[0][1][30], 1);
    EXPECT_EQ(state.hist_counts[0][1][46], 1);
    // Success is not checked, as three single counts need not give a good fit. The start centre
    // and the rates file are expected in either case.
    const FitOutcome fit = state.FitGaussian();
    EXPECT_NEAR(fit.summary.start_centre, -3.0701, 1e-4);
    EXPECT_EQ(density_test::read_file(folder / "1,2rates.dat"), "0.01\n0.02\n0.5\n");
}

// A histogram that is exactly a Gaussian (zero residual) is recovered.
TEST(GaussianFit, RecoversAnExactGaussian) {
    BinArray centres{}, counts{};
    build_histogram({}, centres, counts);
    // The counts are replaced by values of the model itself, so the best fit has no residual and
    // the parameters can be checked tightly. The start of -3.7 is deliberately a little off the
    // true centre of -4.
    for (int k = 0; k < 50; ++k) counts[k] = gaussian_value(40, -4, 1.2, centres[k]);
    const GaussianFitSummary fit = fit_gaussian(centres, counts, -3.7);
    ASSERT_EQ(fit.status, GaussianFitSummary::Status::converged) << fit.message;
    EXPECT_NEAR(fit.area, 40, 1e-4);
    EXPECT_NEAR(fit.centre, -4, 1e-6);
    EXPECT_NEAR(fit.width, 1.2, 1e-6);
}

// Rows whose ln probabilities spread around a known centre, all in pair 1 -> 2 of two states.
class FitThroughTheTool : public ::testing::Test {
protected:
    // Builds a triangular spread of ln p from -4.2 to -1.8 around -3. The symmetry makes the mean
    // of the usable values -3, which is the expected start centre.
    void SetUp() override {
        folder = density_test::fresh_folder();
        state.output_dir = folder.string() + "/";
        std::vector<double> probabilities;
        for (int k = -12; k <= 12; ++k) {
            // The copies rise from 1 to 13 and fall back to 1, 169 values in all.
            const int copies = 13 - std::abs(k);
            for (int j = 0; j < copies; ++j) probabilities.push_back(std::exp(-3.0 + k * 0.1));
        }
        probabilities.push_back(1.0);  // listed and counted in the log, not fitted
        select_pair_of(state, probabilities);
    }
    std::filesystem::path folder;
    DensityToolState state;
};

// The start centre comes from the values themselves and is exact to rounding. The fitted centre
// sees only bins 0.2 wide, hence its looser tolerance.
TEST_F(FitThroughTheTool, RecordsTheRateAndWritesTheRatesFile) {
    state.exposure_time = 0.1;
    const FitOutcome fit = state.FitGaussian();
    ASSERT_TRUE(fit.ok) << fit.message;
    EXPECT_NEAR(fit.summary.start_centre, -3.0, 1e-9);
    EXPECT_NEAR(fit.summary.centre, -3.0, 0.05);
    EXPECT_NEAR(state.kinetic_rate, std::exp(fit.summary.centre) / 0.1, 1e-12);
    EXPECT_NEAR(state.rate_stdev, fit.summary.width / 2 * state.kinetic_rate, 1e-12);
    EXPECT_EQ(state.gauss_amplitude, fit.summary.area);
    const RateFitResult& r = state.fit_results[0][1];
    EXPECT_TRUE(r.fitted);
    EXPECT_EQ(r.rate, state.kinetic_rate);
    EXPECT_EQ(r.count, 170);  // every value of the list, the unusable 1.0 included
    const std::string rates = density_test::read_file(folder / "1,2rates.dat");
    // One less than the recorded count, since the value 1.0 is left out of the file.
    EXPECT_EQ(std::count(rates.begin(), rates.end(), '\n'), 169);
    EXPECT_EQ(rates.substr(0, rates.find('\n')), "0.0149956");  // e^-4.2
}

// The curve belongs to the moment of the fit. Stepping to another pair and back redraws the panel
// without it, although the result is still stored.
TEST_F(FitThroughTheTool, CurveIsDrawnFromTheReturnedParametersOnce) {
    const FitOutcome fit = state.FitGaussian();
    ASSERT_TRUE(fit.ok);
    EXPECT_EQ(state.fit_area, fit.summary.area);
    EXPECT_EQ(state.fit_centre, fit.summary.centre);
    EXPECT_EQ(state.fit_width, fit.summary.width);
    // Blue at every bin's point of the returned curve that lies on the panel.
    const auto& centres = state.hist_centres[0][1];
    int blue = 0;
    for (int k = 0; k < 50; ++k) {
        const int x = panel_x(centres[k]);
        const int y = panel_y(gaussian_value(fit.summary.area, fit.summary.centre, fit.summary.width, centres[k]),
                              state.histogram_peak);
        // The fitted curve can rise above the histogram peak that scales the panel, so points off
        // the panel are skipped before the pixel is read. The threshold of 45 out of 50 leaves
        // room for them.
        if (y >= 0 && y < 200 && state.panel_image.at(x, y) == kPanelFit) ++blue;
    }
    EXPECT_GE(blue, 45);
    state.StepSelection(true);
    state.StepSelection(false);
    for (const PackedPixel p : state.panel_image.pixels) ASSERT_NE(p, kPanelFit);
}

// Changing the exposure changes the rate, so a stale entry in the table would differ from the rate
// just computed.
TEST_F(FitThroughTheTool, FittingAgainOverwritesOnlyThatPair) {
    state.FitGaussian();
    state.exposure_time = 0.05;
    state.FitGaussian();
    EXPECT_NEAR(state.fit_results[0][1].rate, state.kinetic_rate, 1e-12);
    EXPECT_FALSE(state.fit_results[0][0].fitted);
}

// A histogram whose squared residuals overflow leaves the line search nothing to compare: the
// minimiser gives up, the tool says so and keeps every earlier result.
TEST_F(FitThroughTheTool, MinimiserGivingUpIsReportedAndChangesNoResult) {
    // The square of 1e200 is 1e400, beyond the range of a double, so the objective becomes
    // infinite. Writing to the counts directly works because the fit uses the stored histogram and
    // does not rebuild it from the list.
    state.hist_counts[0][1].fill(1e200);
    const FitOutcome fit = state.FitGaussian();
    EXPECT_FALSE(fit.ok);
    EXPECT_EQ(fit.summary.status, GaussianFitSummary::Status::numerical_error);
    EXPECT_NE(fit.message.find("gave up"), std::string::npos) << fit.message;
    EXPECT_FALSE(state.fit_results[0][1].fitted);
    EXPECT_EQ(state.kinetic_rate, 0.0);
    EXPECT_FALSE(state.draw_gaussian);
}

// One reason to refuse a fit: the exposure to set, whether to move to a pair without values, and a
// piece of text the message must contain.
struct RefusalCase {
    const char* name;
    double exposure;
    bool empty_pair;
    const char* says;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FitRefusals : public FitThroughTheTool, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FitRefusals, ChangeNothing) {
    // This earlier fit supplies the values that the refused one must leave alone.
    state.FitGaussian();
    // Removed so that its absence at the end proves the refused fit wrote nothing.
    std::filesystem::remove(folder / "1,2rates.dat");
    const auto before = state.fit_results;
    const double rate = state.kinetic_rate;
    state.exposure_time = GetParam().exposure;
    if (GetParam().empty_pair) state.StepSelection(true);  // 2 -> 1 has no values
    const FitOutcome fit = state.FitGaussian();
    EXPECT_FALSE(fit.ok);
    EXPECT_NE(fit.message.find(GetParam().says), std::string::npos) << fit.message;
    EXPECT_EQ(state.kinetic_rate, rate);
    EXPECT_EQ(state.fit_results[0][1].rate, before[0][1].rate);
    EXPECT_FALSE(state.fit_results[1][0].fitted);
    EXPECT_FALSE(std::filesystem::exists(folder / "1,2rates.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder / "2,1rates.dat"));
}

// The NaN case matters because comparisons with NaN are false: a test for exposure <= 0 alone
// would let it through.
INSTANTIATE_TEST_SUITE_P(Inputs, FitRefusals,
                         ::testing::Values(RefusalCase{"zero_exposure", 0.0, false, "Exposure time"},
                                           RefusalCase{"negative_exposure", -0.1, false, "Exposure time"},
                                           RefusalCase{"nan_exposure", std::nan(""), false, "Exposure time"},
                                           RefusalCase{"no_usable_value", 0.1, true, "no probability"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitRefusal, BeforeAnyLockCutoffs) {
    DensityToolState state;
    state.SetStateCount(2);
    // The pair is chosen by hand, so the missing lists are the only reason left to refuse.
    state.pick_from = 1;
    state.pick_to = 2;
    const FitOutcome fit = state.FitGaussian();
    EXPECT_FALSE(fit.ok);
    EXPECT_NE(fit.message.find("Lock cutoffs"), std::string::npos);
}

// Probabilities near 1 put the start above the penalised edge ln p = -1: the rate that comes out is
// never given silently, and a centre above ln p = 0 (a probability per frame above 1) gives none.
TEST(FitRefusal, ACentreAboveTheLimitIsNamed) {
    const auto folder = density_test::fresh_folder();
    DensityToolState state;
    state.output_dir = folder.string() + "/";
    std::vector<double> probabilities;
    // The values run from 0.958 to 0.97, with ln p between about -0.043 and -0.030, so all sixty
    // fall into the last bin. A start there is in the penalised region, where the objective
    // returns the same 1e300 everywhere and gives the search no slope to follow.
    for (int k = 0; k < 60; ++k) probabilities.push_back(0.97 - 0.002 * (k % 7));
    select_pair_of(state, probabilities);
    state.exposure_time = 0.1;
    const FitOutcome fit = state.FitGaussian();
    const double centre = fit.summary.centre;
    ASSERT_GT(centre, kMaxCentre);
    // Where the search ends is left open, so both outcomes are accepted. A centre above 0 must
    // give no rate, since e^centre would exceed 1; one between the limit and 0 gives a rate with a
    // warning.
    if (centre > 0.0) {
        EXPECT_FALSE(fit.ok);
        EXPECT_NE(fit.message.find("probability per frame above 1"), std::string::npos) << fit.message;
        EXPECT_FALSE(state.fit_results[0][1].fitted);
    } else {
        EXPECT_TRUE(fit.ok);
        EXPECT_NE(fit.message.find("too fast for these frames"), std::string::npos) << fit.message;
    }
}

}  // namespace
}  // namespace density
