// The fast idealisation against the literal one that copies whole survivor paths: same path and
// the same log probability (1e-9 relative) on randomised models and traces, with flat stretches,
// outliers whose densities underflow, zero and tiny transition probabilities, and exact ties.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/viterbi.h"
#include "literal_viterbi.h"

using namespace engine;

namespace {

struct Model {
    int num_states = 2;
    std::vector<double> means;
    double sigma = 0.1;
    TransitionMatrix a{};
};

enum class Kind {
    Random,       // random means, width and transitions, some exactly 0 or tiny
    UniformTies,  // every transition equal and means mirrored around 0.5: ties at every flat point
    Narrow,       // narrow width: densities of outliers underflow, products near the normal limit
};

Model random_model(std::mt19937_64& rng, int N, Kind kind) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Model m;
    m.num_states = N;
    if (kind == Kind::UniformTies) {
        // Dyadic means mirrored around 0.5, so (0.5 - mean)^2 is bitwise equal for mirrored states.
        for (int i = 0; i < N; ++i) m.means.push_back(0.5 + (i - (N - 1) / 2.0) / 16.0);
        m.sigma = 0.05 + 0.1 * u(rng);
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) m.a[i][j] = 1.0 / N;
        return m;
    }
    for (int i = 0; i < N; ++i) m.means.push_back(-0.2 + 1.4 * u(rng));
    std::sort(m.means.begin(), m.means.end());
    m.sigma = kind == Kind::Narrow ? 0.012 + 0.01 * u(rng) : std::exp(std::log(0.02) + u(rng) * std::log(15.0));
    for (int i = 0; i < N; ++i) {
        double left = 1.0;
        for (int j = 0; j < N; ++j) {
            if (j == i) continue;
            const double pick = u(rng);
            double value = pick < 0.1 ? 0.0 : pick < 0.15 ? 1e-30 * u(rng) : 0.05 * u(rng) / N;
            if (kind == Kind::Narrow && pick > 0.9) value = 1e-200;
            m.a[i][j] = value;
            left -= value;
        }
        m.a[i][i] = left;
    }
    return m;
}

std::vector<TracePoint> random_trace(std::mt19937_64& rng, const Model& m, int T) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<TracePoint> points;
    int state = 0;
    while (static_cast<int>(points.size()) < T) {
        const int run = 1 + static_cast<int>(u(rng) * 60);
        const double kind = u(rng);
        state = static_cast<int>(u(rng) * m.num_states);
        // flat stretches: exactly a mean, exactly the mirror point 0.5, or a clamped value
        const double flat = kind < 0.2 ? m.means[static_cast<std::size_t>(state)] : 0.5;
        for (int k = 0; k < run && static_cast<int>(points.size()) < T; ++k) {
            double r;
            if (kind < 0.3) r = flat;
            else if (kind < 0.4) r = 0.5;
            else if (u(rng) < 0.03) {
                // outlier 30 to 38.5 widths from a mean: its density is near or below the smallest
                // normal double, where products with small transition probabilities underflow
                const double side = u(rng) < 0.5 ? -1.0 : 1.0;
                r = m.means[static_cast<std::size_t>(state)] + side * (30.0 + 8.5 * u(rng)) * m.sigma;
            }
            else r = m.means[static_cast<std::size_t>(state)] + m.sigma * noise(rng);
            points.push_back({0.0, 0.0, r});
        }
    }
    return points;
}

// Returns true when a path was found, so that the callers can tell that the cases say something.
bool expect_same(const Model& m, const std::vector<TracePoint>& points, const std::string& what) {
    std::vector<int> fast_path(points.size(), -5), literal_path(points.size(), -5);
    ViterbiWorkspace work;
    literal::LiteralWorkspace literal_work;
    const double fast = viterbi(fast_path, points, m.a, m.means.data(), m.sigma, m.num_states, work);
    const double reference = literal::viterbi(literal_path, points, m.a, m.means.data(), m.sigma, m.num_states,
                                              literal::Copying::Whole, literal_work);
    if (reference <= -1e100 || fast <= -1e100) {
        EXPECT_EQ(fast, reference) << what;
    } else {
        EXPECT_LE(std::fabs(fast - reference), 1e-9 * std::fabs(reference)) << what << " fast " << fast
                                                                             << " literal " << reference;
    }
    EXPECT_EQ(fast_path, literal_path) << what;
    return reference > -1e100;
}

struct OracleCase {
    int num_states;
    int points;
    int repeats;
    Kind kind;
};

void PrintTo(const OracleCase& c, std::ostream* os) {
    *os << (c.kind == Kind::Random ? "random" : c.kind == Kind::Narrow ? "narrow" : "ties") << " N=" << c.num_states
        << " T=" << c.points << " x" << c.repeats;
}

class ViterbiOracle : public testing::TestWithParam<OracleCase> {};

TEST_P(ViterbiOracle, FastMatchesLiteral) {
    const OracleCase c = GetParam();
    std::mt19937_64 rng(1000003u * static_cast<unsigned>(c.num_states) + static_cast<unsigned>(c.points) +
                        17u * static_cast<unsigned>(c.kind));
    std::uniform_int_distribution<int> length(1, c.points);
    int with_path = 0;
    for (int k = 0; k < c.repeats && !HasFailure(); ++k) {
        const Model m = random_model(rng, c.num_states, c.kind);
        const int T = c.repeats == 1 ? c.points : length(rng);
        with_path += expect_same(m, random_trace(rng, m, T), "case " + std::to_string(k) + " T " + std::to_string(T));
    }
    // A long trace almost surely meets a dead end somewhere (an outlier only an unreachable state
    // can emit); draw again until one has a path, so the long case compares a real path.
    for (int attempt = 0; c.repeats == 1 && with_path == 0 && attempt < 20 && !HasFailure(); ++attempt) {
        const Model m = random_model(rng, c.num_states, c.kind);
        with_path += expect_same(m, random_trace(rng, m, c.points), "attempt " + std::to_string(attempt));
    }
    EXPECT_GE(2 * with_path, c.repeats) << "most cases should have a path to compare";
}

std::vector<OracleCase> cases() {
    std::vector<OracleCase> all;
    for (int N = 2; N <= 10; ++N) {
        all.push_back({N, 600, 40, Kind::Random});
        all.push_back({N, 600, 20, Kind::Narrow});
    }
    for (int N : {2, 4, 8}) all.push_back({N, 600, 20, Kind::UniformTies});
    // A few long traces, up to the longest a file may give.
    all.push_back({2, kMaxTracePoints, 1, Kind::Random});
    all.push_back({3, 20000, 1, Kind::Narrow});
    all.push_back({4, 20000, 1, Kind::UniformTies});
    all.push_back({6, kMaxTracePoints, 1, Kind::Narrow});
    all.push_back({10, kMaxTracePoints, 1, Kind::Random});
    return all;
}

std::string case_name(const testing::TestParamInfo<OracleCase>& info) {
    const char* kind = info.param.kind == Kind::Random ? "random" : info.param.kind == Kind::Narrow ? "narrow" : "ties";
    return std::string(kind) + "_N" + std::to_string(info.param.num_states) + "_T" + std::to_string(info.param.points) +
           "_x" + std::to_string(info.param.repeats);
}

INSTANTIATE_TEST_SUITE_P(Randomised, ViterbiOracle, testing::ValuesIn(cases()), case_name);

TEST(ViterbiOracle, ExampleTieAtMirrorPoint) {
    Model m;
    m.num_states = 2;
    m.means = {0.4, 0.6};
    m.sigma = 0.1;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) m.a[i][j] = 0.5;
    expect_same(m, std::vector<TracePoint>(50, TracePoint{0, 0, 0.5}), "flat mirror point");
}

}  // namespace
