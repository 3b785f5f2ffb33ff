// The generator and the draws that make simulations repeatable on every platform.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "simulate/random_stream.h"

using simulate::RandomStream;
using simulate::SplitMix64;

// Reference outputs of the published algorithms, computed with an independent implementation.
TEST(SimulateRandom, SplitMix64MatchesReferenceOutputs) {
    SplitMix64 mixer(0);
    EXPECT_EQ(mixer.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(mixer.next(), 0x6e789e6aa1b965f4ULL);
    EXPECT_EQ(mixer.next(), 0x06c45d188009454fULL);
    EXPECT_EQ(mixer.next(), 0xf88bb8a8724c81ecULL);
}

TEST(SimulateRandom, Xoshiro256StarStarMatchesReferenceOutputs) {
    RandomStream stream(42);  // state words = the first four SplitMix64 outputs from 42
    EXPECT_EQ(stream.next_u64(), 0x15780b2e0c2ec716ULL);
    EXPECT_EQ(stream.next_u64(), 0x6104d9866d113a7eULL);
    EXPECT_EQ(stream.next_u64(), 0xae17533239e499a1ULL);
    EXPECT_EQ(stream.next_u64(), 0xecb8ad4703b360a1ULL);
    EXPECT_EQ(stream.next_u64(), 0xfde6dc7fe2ec5e64ULL);
}

TEST(SimulateRandom, TraceStreamsDifferByTraceAndPurpose) {
    using simulate::StreamPurpose;
    auto first = [](std::uint64_t trace, StreamPurpose purpose) {
        return RandomStream::for_trace(7, trace, purpose).next_u64();
    };
    EXPECT_EQ(first(3, StreamPurpose::Noise), first(3, StreamPurpose::Noise));
    EXPECT_NE(first(3, StreamPurpose::Noise), first(4, StreamPurpose::Noise));
    EXPECT_NE(first(3, StreamPurpose::Noise), first(3, StreamPurpose::Path));
    // 4 * trace + purpose + 1 would give the camera's purposes the streams of the next trace.
    EXPECT_NE(first(3, StreamPurpose::Molecule), first(4, StreamPurpose::Path));
    EXPECT_NE(first(3, StreamPurpose::Camera), first(4, StreamPurpose::Photophysics));
    EXPECT_NE(first(3, StreamPurpose::AcceptorExcitation), first(4, StreamPurpose::Noise));
    EXPECT_NE(RandomStream::for_trace(7, 0, StreamPurpose::Path).next_u64(),
              RandomStream::for_trace(8, 0, StreamPurpose::Path).next_u64());
}

TEST(SimulateRandom, UniformStaysInUnitInterval) {
    RandomStream stream(1);
    for (int i = 0; i < 100000; ++i) {
        const double u = stream.uniform();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

// Sample moments against the distributions' known mean and variance; the bounds are five standard
// errors of the estimates, so a correct generator fails about once in a million runs, and the
// fixed seeds make the outcome the same on every run.
struct MomentCase {
    const char* name;
    double mean;
    double variance;
    double (*draw)(RandomStream&);
};

void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.name; }

class SimulateDistribution : public testing::TestWithParam<MomentCase> {};

TEST_P(SimulateDistribution, SampleMomentsMatch) {
    const auto& c = GetParam();
    RandomStream stream(2024);
    const int n = 200000;
    double sum = 0.0, sum_sq = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = c.draw(stream);
        sum += x;
        sum_sq += x * x;
    }
    const double mean = sum / n;
    const double variance = sum_sq / n - mean * mean;
    EXPECT_NEAR(mean, c.mean, 5.0 * std::sqrt(c.variance / n)) << c.name;
    EXPECT_NEAR(variance, c.variance, 5.0 * c.variance * std::sqrt(3.0 / n)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Draws, SimulateDistribution,
    testing::Values(
        MomentCase{"normal", 0.0, 1.0, [](RandomStream& s) { return s.normal(); }},
        MomentCase{"exponential rate 2", 0.5, 0.25, [](RandomStream& s) { return s.exponential(2.0); }},
        MomentCase{"poisson 3 (multiplication)", 3.0, 3.0, [](RandomStream& s) { return s.poisson(3.0); }},
        MomentCase{"poisson 29.9 (multiplication)", 29.9, 29.9, [](RandomStream& s) { return s.poisson(29.9); }},
        MomentCase{"poisson 30 (rejection)", 30.0, 30.0, [](RandomStream& s) { return s.poisson(30.0); }},
        MomentCase{"poisson 750 (rejection)", 750.0, 750.0, [](RandomStream& s) { return s.poisson(750.0); }},
        MomentCase{"gamma 3.5", 3.5, 3.5, [](RandomStream& s) { return s.gamma(3.5); }},
        MomentCase{"gamma 900", 900.0, 900.0, [](RandomStream& s) { return s.gamma(900.0); }}),
    [](const testing::TestParamInfo<MomentCase>& info) { return "case" + std::to_string(info.index); });

TEST(SimulateRandom, PoissonGivesWholeNumbersAndZeroForZeroMean) {
    RandomStream stream(5);
    EXPECT_EQ(stream.poisson(0.0), 0.0);
    for (double mean : {0.5, 12.0, 80.0, 1e4})
        for (int i = 0; i < 1000; ++i) {
            const double k = stream.poisson(mean);
            ASSERT_EQ(k, std::floor(k));
            ASSERT_GE(k, 0.0);
        }
}

// Poisson probabilities from the formula, against the rejection branch's frequencies at a mean
// where the acceptance test (and its log-factorial) decides many draws.
TEST(SimulateRandom, PoissonRejectionBranchFollowsTheProbabilities) {
    RandomStream stream(11);
    const double mean = 40.0;
    const int n = 400000;
    std::vector<int> counts(200, 0);
    for (int i = 0; i < n; ++i) ++counts[static_cast<int>(stream.poisson(mean))];
    for (int k : {25, 32, 40, 48, 55}) {
        const double p = std::exp(-mean + k * std::log(mean) - std::lgamma(k + 1.0));
        EXPECT_NEAR(counts[k] / static_cast<double>(n), p, 5.0 * std::sqrt(p / n)) << "k = " << k;
    }
}

// Shapes at and below 1 (the boosted branch) have long tails: the variance of a sample variance of
// Gamma(k) is (2 + 6 / k) k^2 / n, wider than the table's bound allows.
TEST(SimulateRandom, GammaAtSmallShapesHasItsMoments) {
    RandomStream stream(77);
    const int n = 200000;
    for (double shape : {0.4, 1.0}) {
        double sum = 0.0, sum_sq = 0.0;
        for (int i = 0; i < n; ++i) {
            const double x = stream.gamma(shape);
            ASSERT_GE(x, 0.0);
            sum += x;
            sum_sq += x * x;
        }
        const double mean = sum / n;
        EXPECT_NEAR(mean, shape, 5.0 * std::sqrt(shape / n)) << shape;
        EXPECT_NEAR(sum_sq / n - mean * mean, shape, 5.0 * shape * std::sqrt((2.0 + 6.0 / shape) / n)) << shape;
    }
}
