// The exp and erfc work at every vector width this machine runs against the scalar functions, and
// the likelihood and its gradient at the widest width against the scalar path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kinetics/likelihood.h"
#include "kinetics/vector_math.h"

namespace kinetics {
namespace {

std::vector<VectorWidth> widths_here() {
    std::vector<VectorWidth> widths;
    for (VectorWidth w : {VectorWidth::Scalar, VectorWidth::Sse2, VectorWidth::Avx2, VectorWidth::Avx512})
        if (runs_vector_width(w)) widths.push_back(w);
    return widths;
}

std::string name_of(VectorWidth w) { return std::to_string(static_cast<int>(w)) + " wide"; }

TEST(VectorWidth, TheWidestRunsHereAndScalarAlwaysDoes) {
    EXPECT_TRUE(runs_vector_width(widest_vector_width()));
    EXPECT_TRUE(runs_vector_width(VectorWidth::Scalar));
    for (VectorWidth w : widths_here()) EXPECT_LE(static_cast<int>(w), static_cast<int>(widest_vector_width()));
}

// Frame counts that leave 1..7 values past the last full vector, values at a level, in both tails
// and far out (erfc near its underflow), blurred and plain.
TEST(TraceStateTerms, EveryWidthGivesTheScalarFunctions) {
    const double levels[3] = {0.2, 0.5, 0.8};
    const std::vector<double> x = {0.2, 0.5, 0.81, -0.3, 1.4, 0.35, 2.9, -2.5, 0.66, 0.0, 1.0};
    for (bool blur : {true, false})
        for (int frames = 1; frames <= static_cast<int>(x.size()); ++frames)
            for (VectorWidth w : widths_here()) {
                const FrameModel model{3, levels, 0.1, blur};
                std::vector<double> phi(frames * 3), tail(frames * 3);
                trace_state_terms(x.data(), frames, model, phi.data(), tail.data(), w);
                for (int t = 0; t < frames; ++t)
                    for (int k = 0; k < 3; ++k) {
                        const double z = (x[t] - levels[k]) * (1.0 / 0.1);  // as the pass computes it
                        const double want_phi = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
                        const double want_tail = blur ? 0.5 * std::erfc(std::abs(z) * 0.70710678118654752440) : 0.0;
                        const std::string where = name_of(w) + ", frames " + std::to_string(frames) + ", t " +
                                                  std::to_string(t) + ", state " + std::to_string(k);
                        EXPECT_NEAR(phi[t * 3 + k], want_phi, 1e-14 * want_phi) << where;
                        EXPECT_NEAR(tail[t * 3 + k], want_tail, 1e-14 * want_tail) << where;
                    }
            }
}

struct WidthCase {
    std::string name;
    bool blur;
    bool molecules;
    double spread;  // of the noise around the levels; large: frames far from every level
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class LikelihoodAtEveryWidth : public ::testing::TestWithParam<WidthCase> {};

// Traces of uneven lengths (the last vector of a trace not full) from a 3-state chain with some
// unobserved frames; the widest path must give the scalar path's log L and gradient.
TEST_P(LikelihoodAtEveryWidth, MatchesTheScalarPath) {
    const WidthCase& c = GetParam();
    const double levels[3] = {0.2, 0.5, 0.8};
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, c.spread);
    std::vector<std::vector<double>> values;
    std::vector<std::vector<unsigned char>> unobserved;
    int state = 0;
    for (int frames : {37, 180, 5, 91, 2}) {
        std::vector<double> v;
        std::vector<unsigned char> hidden;
        for (int t = 0; t < frames; ++t) {
            if (random() % 7 == 0) state = static_cast<int>(random() % 3);
            v.push_back(levels[state] + noise(random));
            hidden.push_back(random() % 23 == 0);
        }
        values.push_back(v);
        unobserved.push_back(hidden);
    }
    std::vector<WeightedTrace> batch;
    for (std::size_t m = 0; m < values.size(); ++m)
        batch.push_back({values[m].data(), static_cast<int>(values[m].size()), 1.0 + m % 2, unobserved[m].data()});

    Model model;
    model.levels = {0.21, 0.48, 0.83};
    model.sigma = 0.09;
    model.rates.resize(3, 3);
    model.rates << 0, 1.5, 0.4, 2.0, 0, 0.7, 0.3, 3.0, 0;
    for (int i = 0; i < 3; ++i) model.rates(i, i) = -model.rates.row(i).sum();
    if (c.molecules) {
        model.offsets = {0.01, -0.02, 0.0, 0.03, -0.01};
        model.widths = {0.08, 0.1, 0.09, 0.07, 0.12};
    }
    const ParameterLayout layout = make_layout(3, {}, c.molecules ? 5 : 0);
    const Eigen::VectorXd theta = pack(model, layout);

    LikelihoodEvaluator scalar(layout, 0.1, c.blur, 180);
    scalar.set_vector_width(VectorWidth::Scalar);
    Eigen::VectorXd scalar_gradient;
    const double scalar_log_l = scalar.evaluate(theta, batch, &scalar_gradient);
    ASSERT_TRUE(std::isfinite(scalar_log_l));
    for (VectorWidth w : widths_here()) {
        LikelihoodEvaluator vector(layout, 0.1, c.blur, 180);
        vector.set_vector_width(w);
        Eigen::VectorXd gradient;
        const double log_l = vector.evaluate(theta, batch, &gradient);
        EXPECT_NEAR(log_l, scalar_log_l, 1e-12 * std::abs(scalar_log_l)) << name_of(w);
        ASSERT_EQ(gradient.size(), scalar_gradient.size());
        for (Eigen::Index k = 0; k < gradient.size(); ++k)
            EXPECT_NEAR(gradient(k), scalar_gradient(k), 1e-9 * (1.0 + std::abs(scalar_gradient(k))))
                << name_of(w) << ", entry " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, LikelihoodAtEveryWidth,
                         ::testing::Values(WidthCase{"blur", true, false, 0.08},
                                           WidthCase{"blur_molecules", true, true, 0.08},
                                           WidthCase{"plain_molecules", false, true, 0.08},
                                           // Frames many widths from every level: the log-scaled form.
                                           WidthCase{"blur_far_frames", true, false, 2.5}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kinetics
