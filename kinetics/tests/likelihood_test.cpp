// The batch likelihood against a brute-force sum over every path of a tiny model, and its
// gradient against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "kinetics/likelihood.h"
#include "reference_densities.h"

namespace kinetics {
namespace {

using reference::averaged_gaussian;
using reference::gaussian;

// The analytic gradient of the batch's log-likelihood against central differences, parameter by parameter.
void expect_gradient_matches_differences(LikelihoodEvaluator& evaluator, const Eigen::VectorXd& theta,
                                         const std::vector<WeightedTrace>& batch) {
    Eigen::VectorXd gradient;
    evaluator.evaluate(theta, batch, &gradient);
    ASSERT_EQ(gradient.size(), evaluator.layout().size());
    for (int k = 0; k < theta.size(); ++k) {
        const double h = 1e-6;
        Eigen::VectorXd up = theta, down = theta;
        up(k) += h;
        down(k) -= h;
        const double numeric = (evaluator.evaluate(up, batch) - evaluator.evaluate(down, batch)) / (2 * h);
        EXPECT_NEAR(gradient(k), numeric, 1e-5 * std::max(1.0, std::abs(numeric))) << "parameter " << k;
    }
}

// exp(M) by its Taylor series (M small here), independent of the library's expm.
Eigen::MatrixXd taylor_exp(const Eigen::MatrixXd& m) {
    Eigen::MatrixXd sum = Eigen::MatrixXd::Identity(m.rows(), m.cols()), term = sum;
    for (int k = 1; k < 60; ++k) {
        term = term * m / k;
        sum += term;
    }
    return sum;
}

// Stationary distribution by running the chain for a long time.
Eigen::RowVectorXd long_run(const Eigen::MatrixXd& a) {
    Eigen::RowVectorXd p = Eigen::RowVectorXd::Constant(a.rows(), 1.0 / a.rows());
    for (int k = 0; k < 20000; ++k) p = p * a;
    return p;
}

// Frame density by a direct average of Gaussians over the jump time.
double frame_density(double x, double mu_i, double mu_j, double sigma, bool blur) {
    return blur ? averaged_gaussian(x, mu_i, mu_j, sigma) : gaussian(x, mu_i, sigma);
}

// Sum over every sequence of states at the frame boundaries, with density(t, i, j) the density of
// frame t between states i and j.
template <class Density>
double brute_force_sum(const Model& model, double dt, int frames, Density density) {
    const int n = model.num_states();
    const Eigen::MatrixXd a = taylor_exp(model.rates * dt);
    const Eigen::RowVectorXd pi = long_run(a);
    long paths = 1;
    for (int t = 0; t <= frames; ++t) paths *= n;
    double total = 0.0;
    std::vector<int> s(frames + 1);
    for (long code = 0; code < paths; ++code) {
        long c = code;
        for (int t = 0; t <= frames; ++t) {
            s[t] = static_cast<int>(c % n);
            c /= n;
        }
        double p = pi(s[0]);
        for (int t = 0; t < frames; ++t) p *= a(s[t], s[t + 1]) * density(t, s[t], s[t + 1]);
        total += p;
    }
    return std::log(total);
}

// An unobserved frame's density is 1.
double brute_force_log_likelihood(const Model& model, double dt, bool blur, const std::vector<double>& x,
                                  const std::vector<unsigned char>& unobserved = {}) {
    return brute_force_sum(model, dt, static_cast<int>(x.size()), [&](int t, int i, int j) {
        if (!unobserved.empty() && unobserved[t]) return 1.0;
        return frame_density(x[t], model.levels[i], model.levels[j], model.sigma, blur);
    });
}

Model three_state_model() {
    Model m;
    m.levels = {0.2, 0.5, 0.8};
    m.sigma = 0.08;
    m.rates.resize(3, 3);
    m.rates << 0, 1.5, 0.4, 2.0, 0, 0.7, 0.3, 3.0, 0;
    for (int i = 0; i < 3; ++i) m.rates(i, i) = -m.rates.row(i).sum();
    return m;
}

struct LikelihoodCase {
    std::string name;
    bool blur;
    int states;
    std::vector<unsigned char> unobserved;  // flags of the first trace's frames (empty: all observed)
    bool molecules = false;                 // each trace its own offset and width
};

void PrintTo(const LikelihoodCase& c, std::ostream* os) { *os << c.name; }

class BruteForce : public ::testing::TestWithParam<LikelihoodCase> {};

TEST_P(BruteForce, ForwardMatchesTheSumOverAllPaths) {
    const LikelihoodCase& c = GetParam();
    Model model = three_state_model();
    if (c.states == 2) {
        model.levels = {0.25, 0.75};
        model.rates.resize(2, 2);
        model.rates << -1.0, 1.0, 2.0, -2.0;
    }
    const double dt = 0.1;
    std::vector<std::vector<double>> traces = {{0.21, 0.4, 0.77, 0.52, 0.18}, {0.8, 0.69, 0.3}};
    // An unobserved frame's value must not matter: give it one no state could explain.
    for (std::size_t t = 0; t < c.unobserved.size(); ++t)
        if (c.unobserved[t]) traces[0][t] = t % 2 ? 40.0 : std::nan("");
    // Each molecule's own model, written out: levels shifted by its offset, its own width.
    std::vector<Model> seen = {model, model};
    if (c.molecules) {
        model.offsets = {0.04, -0.06};
        model.widths = {0.06, 0.11};
        for (int m = 0; m < 2; ++m) {
            for (double& level : seen[m].levels) level += model.offsets[m];
            seen[m].sigma = model.widths[m];
        }
    }
    const ParameterLayout layout = make_layout(model.num_states(), {}, c.molecules ? 2 : 0);
    LikelihoodEvaluator evaluator(layout, dt, c.blur, 5);
    std::vector<WeightedTrace> batch;
    double expected = 0.0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
        const auto& t = traces[k];
        const std::vector<unsigned char> flags = k == 0 ? c.unobserved : std::vector<unsigned char>{};
        batch.push_back({t.data(), static_cast<int>(t.size()), 1.0, flags.empty() ? nullptr : c.unobserved.data()});
        expected += brute_force_log_likelihood(seen[k], dt, c.blur, t, flags);
    }
    // A trace counted twice counts twice.
    batch[1].weight = 2.0;
    expected += brute_force_log_likelihood(seen[1], dt, c.blur, traces[1]);
    EXPECT_NEAR(evaluator.evaluate(pack(model, layout), batch), expected, 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Models, BruteForce,
                         ::testing::Values(LikelihoodCase{"blur_2_states", true, 2, {}},
                                           LikelihoodCase{"blur_3_states", true, 3, {}},
                                           LikelihoodCase{"plain_2_states", false, 2, {}},
                                           LikelihoodCase{"plain_3_states", false, 3, {}},
                                           // a blink inside, and the first and last frames unseen
                                           LikelihoodCase{"blur_3_states_unobserved", true, 3, {0, 1, 1, 0, 0}},
                                           LikelihoodCase{"blur_2_states_ends_unobserved", true, 2, {1, 0, 0, 0, 1}},
                                           LikelihoodCase{"plain_3_states_unobserved", false, 3, {0, 0, 1, 0, 0}},
                                           LikelihoodCase{"blur_3_states_molecules", true, 3, {}, true},
                                           LikelihoodCase{"blur_2_states_molecules_unobserved", true, 2,
                                                          {0, 1, 0, 0, 0}, true},
                                           LikelihoodCase{"plain_2_states_molecules", false, 2, {}, true}),
                         [](const auto& info) { return info.param.name; });

struct GradientCase {
    std::string name;
    bool blur;
    std::vector<std::pair<int, int>> forbidden;
    std::vector<double> levels;   // of the three states
    std::vector<double> values;   // one trace
    std::vector<unsigned char> unobserved = {};  // its frames' flags (empty: all observed)
    bool molecules = false;                      // each trace its own offset and width
};

void PrintTo(const GradientCase& c, std::ostream* os) { *os << c.name; }

class Gradient : public ::testing::TestWithParam<GradientCase> {};

TEST_P(Gradient, MatchesCentralDifferences) {
    const GradientCase& c = GetParam();
    Model model = three_state_model();
    model.levels = c.levels;
    if (c.molecules) {
        model.offsets = {0.03, -0.05};
        model.widths = {0.07, 0.1};
    }
    const ParameterLayout layout = make_layout(3, c.forbidden, c.molecules ? 2 : 0);
    const double dt = 0.1;
    std::vector<double> second = {0.3, 0.35, 0.6, 0.75, 0.8, 0.5};
    std::vector<WeightedTrace> batch = {
        {c.values.data(), static_cast<int>(c.values.size()), 1.0, c.unobserved.empty() ? nullptr : c.unobserved.data()},
        {second.data(), static_cast<int>(second.size()), 3.0}};
    LikelihoodEvaluator evaluator(layout, dt, c.blur, 64);
    const Eigen::VectorXd theta = pack(model, layout);
    expect_gradient_matches_differences(evaluator, theta, batch);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Gradient,
    ::testing::Values(
        GradientCase{"blur", true, {}, {0.2, 0.5, 0.8}, {0.21, 0.4, 0.77, 0.52, 0.18, 0.6, 0.62, 0.2}},
        GradientCase{"plain", false, {}, {0.2, 0.5, 0.8}, {0.21, 0.4, 0.77, 0.52, 0.18, 0.6, 0.62, 0.2}},
        GradientCase{"blur_forbidden_1_3_and_3_1", true, {{0, 2}, {2, 0}}, {0.2, 0.5, 0.8}, {0.21, 0.4, 0.77, 0.52}},
        GradientCase{"blur_levels_almost_equal", true, {}, {0.2, 0.5, 0.5 + 1e-7}, {0.21, 0.4, 0.77, 0.52, 0.5}},
        GradientCase{"blur_frame_60_sigma_out", true, {}, {0.2, 0.5, 0.8}, {0.21, 0.4, 5.6, 0.52, 0.18}},
        GradientCase{"blur_unobserved_frames", true, {}, {0.2, 0.5, 0.8},
                     {0.21, 0.4, 0.03, 0.01, 0.52, 0.18, 5.6, 0.62}, {0, 0, 1, 1, 0, 0, 1, 0}},
        GradientCase{"blur_levels_almost_equal_unobserved", true, {}, {0.2, 0.5, 0.5 + 1e-7},
                     {0.21, 0.4, 0.77, 0.52, 0.5}, {1, 0, 0, 1, 0}},
        // Offsets, widths and unobserved frames together; the second trace's width makes its
        // levels close enough for the series form while the first's are apart.
        GradientCase{"blur_molecules_unobserved", true, {{0, 2}}, {0.2, 0.5, 0.8},
                     {0.21, 0.4, 0.03, 0.01, 0.52, 0.18, 5.6, 0.62}, {0, 0, 1, 1, 0, 0, 0, 0}, true},
        GradientCase{"blur_molecules_close_levels", true, {}, {0.2, 0.5, 0.5008},
                     {0.21, 0.4, 0.77, 0.52, 0.5}, {0, 0, 0, 1, 0}, true},
        GradientCase{"plain_molecules", false, {}, {0.2, 0.5, 0.8}, {0.21, 0.4, 0.77, 0.52, 0.18, 0.6}, {}, true}),
    [](const auto& info) { return info.param.name; });

// States that share a level: one level parameter serves them all, and the likelihood is the sum
// over paths of the states (not of the levels), so the hidden states' rates matter.
struct TiedCase {
    std::string name;
    bool blur;
    std::vector<int> level_of;                 // of the four states
    std::vector<std::pair<int, int>> forbidden;
};

void PrintTo(const TiedCase& c, std::ostream* os) { *os << c.name; }

Model four_state_model(const std::vector<int>& level_of) {
    const std::vector<double> values = {0.3, 0.75, 0.5, 0.9};  // of levels 1..4 of the map
    Model m;
    for (int l : level_of) m.levels.push_back(values[l]);
    m.level_of = level_of;
    m.sigma = 0.09;
    m.rates.resize(4, 4);
    m.rates << 0, 1.5, 0.4, 0.2, 2.0, 0, 0.7, 0.9, 0.3, 3.0, 0, 1.1, 0.6, 0.25, 1.8, 0;
    for (int i = 0; i < 4; ++i) m.rates(i, i) = -m.rates.row(i).sum();
    return m;
}

class Tied : public ::testing::TestWithParam<TiedCase> {};

TEST_P(Tied, ForwardMatchesTheSumOverAllPaths) {
    const TiedCase& c = GetParam();
    Model model = four_state_model(c.level_of);
    for (const auto& [i, j] : c.forbidden) {
        model.rates(i, i) += model.rates(i, j);
        model.rates(i, j) = 0.0;
    }
    const double dt = 0.2;
    const std::vector<double> trace = {0.28, 0.35, 0.8, 0.71, 0.3};
    const ParameterLayout layout = make_layout(4, c.forbidden, 0, c.level_of);
    LikelihoodEvaluator evaluator(layout, dt, c.blur, 5);
    const std::vector<WeightedTrace> batch = {{trace.data(), 5, 1.0}};
    EXPECT_NEAR(evaluator.evaluate(pack(model, layout), batch), brute_force_log_likelihood(model, dt, c.blur, trace),
                1e-8);
}

TEST_P(Tied, GradientMatchesCentralDifferences) {
    const TiedCase& c = GetParam();
    const Model model = four_state_model(c.level_of);
    const ParameterLayout layout = make_layout(4, c.forbidden, 0, c.level_of);
    const std::vector<double> first = {0.28, 0.35, 0.8, 0.71, 0.3, 0.52, 0.9, 0.33};
    const std::vector<double> second = {0.7, 0.77, 0.31, 0.29, 0.95, 0.5};
    const std::vector<WeightedTrace> batch = {{first.data(), 8, 1.0}, {second.data(), 6, 2.0}};
    LikelihoodEvaluator evaluator(layout, 0.2, c.blur, 8);
    const Eigen::VectorXd theta = pack(model, layout);
    expect_gradient_matches_differences(evaluator, theta, batch);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, Tied,
    ::testing::Values(TiedCase{"blur_two_levels_of_two", true, {0, 0, 1, 1}, {}},
                      TiedCase{"plain_two_levels_of_two", false, {0, 0, 1, 1}, {}},
                      // States 1 and 3 share a level, 2 and 4 have their own: tied and untied in one model.
                      TiedCase{"blur_one_tied_pair_among_untied", true, {0, 1, 0, 2}, {{0, 3}, {3, 0}}},
                      TiedCase{"blur_three_states_on_one_level", true, {1, 1, 0, 1}, {{1, 3}}}),
    [](const auto& info) { return info.param.name; });

TEST(Layout, TiedStatesShareOneLevelParameter) {
    const ParameterLayout layout = make_layout(4, {}, 0, {0, 1, 0, 1});
    EXPECT_EQ(layout.size(), 12 + 2 + 1);
    Eigen::VectorXd theta = Eigen::VectorXd::Zero(layout.size());
    theta(layout.level_index(0)) = 0.25;
    theta(layout.level_index(1)) = 0.8;
    const Model model = unpack(theta, layout);
    EXPECT_EQ(model.levels, (std::vector<double>{0.25, 0.8, 0.25, 0.8}));
}

TEST(Layout, LevelMapsThatCannotServeTheStatesAreNamed) {
    EXPECT_EQ(check_level_map({0, 0, 1, 1}, 4), "");
    EXPECT_NE(check_level_map({0, 0, 1}, 4), "");      // wrong length
    EXPECT_NE(check_level_map({0, 0, 2, 2}, 4), "");    // level 2 has no state
    EXPECT_NE(check_level_map({0, -1, 1, 1}, 4), "");   // no such level
}

TEST(Layout, ForbiddenRatesAreZeroAndNotParameters) {
    const ParameterLayout layout = make_layout(3, {{0, 2}, {2, 0}});
    EXPECT_EQ(layout.size(), 4 + 3 + 1);
    Model model = unpack(Eigen::VectorXd::Zero(layout.size()), layout);
    EXPECT_EQ(model.rates(0, 2), 0.0);
    EXPECT_EQ(model.rates(2, 0), 0.0);
    EXPECT_NEAR(model.rates.row(1).sum(), 0.0, 1e-15);
}

// A held rate is in the model but not in theta: the likelihood is that of the free model at the
// same rates, and the gradient of what stays free is still exact.
TEST(Layout, HeldRateIsUsedButNotAParameter) {
    const Model model = three_state_model();
    const ParameterLayout free = make_layout(3, {});
    const ParameterLayout held = make_layout(3, {}, 0, {}, Emission::Gaussian, {{0, 2, model.rates(0, 2)}});
    ASSERT_EQ(held.size(), free.size() - 1);
    EXPECT_EQ(unpack(pack(model, held), held).rates(0, 2), model.rates(0, 2));
    const std::vector<double> x = {0.21, 0.35, 0.52, 0.8, 0.77, 0.49, 0.2, 0.18};
    const std::vector<WeightedTrace> batch = {{x.data(), static_cast<int>(x.size())}};
    LikelihoodEvaluator with_free(free, 0.1, true, 8), with_held(held, 0.1, true, 8);
    EXPECT_NEAR(with_held.evaluate(pack(model, held), batch), with_free.evaluate(pack(model, free), batch), 1e-12);
    expect_gradient_matches_differences(with_held, pack(model, held), batch);
}

// With every frame unobserved the posterior is the model itself: over F frames of dt it expects
// pi_i k_ij F dt i -> j jumps, though at k dt ~ 0.3 many frames hold two jumps (1 -> 2 -> 3 in one
// frame is no 1 -> 3 jump, and 1 -> 2 -> 1 is two); and none of a forbidden pair.
TEST(ExpectedTransitions, CountDirectJumpsNotFramePairs) {
    Model model = three_state_model();
    model.rates(0, 2) = model.rates(2, 0) = 0.0;
    for (int i = 0; i < 3; ++i) {
        model.rates(i, i) = 0.0;
        model.rates(i, i) = -model.rates.row(i).sum();
    }
    const ParameterLayout layout = make_layout(3, {{0, 2}, {2, 0}});
    const int frames = 50;
    const double dt = 0.15;
    const std::vector<double> x(frames, 0.5);
    const std::vector<unsigned char> unobserved(frames, 1);
    const std::vector<WeightedTrace> batch = {{x.data(), frames, 2.0, unobserved.data()}};
    LikelihoodEvaluator evaluator(layout, dt, true, frames);
    const Eigen::MatrixXd expected = evaluator.expected_transitions(pack(model, layout), batch);
    const Eigen::MatrixXd k = model.rates;
    // pi of the chain 1 - 2 - 3 (detailed balance).
    Eigen::Vector3d pi(1.0, k(0, 1) / k(1, 0), k(0, 1) / k(1, 0) * k(1, 2) / k(2, 1));
    pi /= pi.sum();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j) EXPECT_NEAR(expected(i, j), 2.0 * pi(i) * k(i, j) * frames * dt, 1e-9) << i << "->" << j;
}

// Photon counts: the same checks with the binomial frame model, levels being efficiencies.
namespace counts {

struct CountLikelihoodCase {
    std::string name;
    bool blur;
    std::vector<double> efficiencies;  // of each state
    std::vector<int> level_of = {};    // states that share levels (empty: one each)
    std::vector<std::pair<int, int>> forbidden = {};
};

void PrintTo(const CountLikelihoodCase& c, std::ostream* os) { *os << c.name; }

Model count_model(const CountLikelihoodCase& c) {
    Model m = c.efficiencies.size() == 4 ? four_state_model({0, 1, 2, 3}) : three_state_model();
    const int n = static_cast<int>(c.efficiencies.size());
    if (n == 2) {
        m.rates.resize(2, 2);
        m.rates << -1.0, 1.0, 2.0, -2.0;
    }
    m.levels = c.efficiencies;
    m.level_of = c.level_of;
    m.sigma = 0.0;
    for (const auto& [i, j] : c.forbidden) {
        m.rates(i, i) += m.rates(i, j);
        m.rates(i, j) = 0.0;
    }
    return m;
}

// Two traces over one table of counts; frames without photons and an unobserved frame among them.
struct CountBatch {
    std::vector<PhotonCount> table = {{1, 3}, {0, 2}, {4, 5}, {0, 0}, {2, 2}, {3, 7}, {0, 1}};
    std::vector<int> first = {0, 1, 2, 3, 4, 5};
    std::vector<int> second = {5, 6, 3, 2, 0};
    std::vector<unsigned char> first_unobserved = {0, 0, 1, 0, 0, 0};
    std::vector<double> unused = std::vector<double>(6, 0.5);  // values: not read under counts
    std::vector<WeightedTrace> traces() const {
        std::vector<WeightedTrace> batch = {{unused.data(), 6, 1.0, first_unobserved.data()}, {unused.data(), 5, 2.0}};
        batch[0].photon_index = first.data();
        batch[1].photon_index = second.data();
        for (WeightedTrace& t : batch) t.photon_table = &table;
        return batch;
    }
};

class CountLikelihood : public ::testing::TestWithParam<CountLikelihoodCase> {};

TEST_P(CountLikelihood, ForwardMatchesTheSumOverAllPaths) {
    const CountLikelihoodCase& c = GetParam();
    const Model model = count_model(c);
    const double dt = 0.15;
    const CountBatch data;
    const ParameterLayout layout = make_layout(model.num_states(), c.forbidden, 0, c.level_of, Emission::Counts);
    LikelihoodEvaluator evaluator(layout, dt, c.blur, 6);
    const int n = model.num_states();
    auto trace_sum = [&](const std::vector<int>& index, const std::vector<unsigned char>& unobserved) {
        std::vector<double> density;  // per frame, per pair: worked out once, not once per path
        for (std::size_t t = 0; t < index.size(); ++t)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const PhotonCount k = data.table[index[t]];
                    const double e_i = model.levels[i], e_j = model.levels[j];
                    density.push_back(!unobserved.empty() && unobserved[t] ? 1.0
                                      : c.blur && i != j ? reference::averaged_binomial(k.acceptor, k.total, e_i, e_j)
                                                         : reference::binomial(k.acceptor, k.total, e_i));
                }
        return brute_force_sum(model, dt, static_cast<int>(index.size()),
                               [&](int t, int i, int j) { return density[(t * n + i) * n + j]; });
    };
    const double expected = trace_sum(data.first, data.first_unobserved) + 2.0 * trace_sum(data.second, {});
    EXPECT_NEAR(evaluator.evaluate(pack(model, layout), data.traces()), expected, 1e-8);
}

TEST_P(CountLikelihood, GradientMatchesCentralDifferences) {
    const CountLikelihoodCase& c = GetParam();
    const Model model = count_model(c);
    const CountBatch data;
    const ParameterLayout layout = make_layout(model.num_states(), c.forbidden, 0, c.level_of, Emission::Counts);
    LikelihoodEvaluator evaluator(layout, 0.15, c.blur, 6);
    expect_gradient_matches_differences(evaluator, pack(model, layout), data.traces());
}

INSTANTIATE_TEST_SUITE_P(
    Models, CountLikelihood,
    ::testing::Values(CountLikelihoodCase{"blur_2_states", true, {0.3, 0.7}},
                      CountLikelihoodCase{"plain_2_states", false, {0.3, 0.7}},
                      CountLikelihoodCase{"blur_3_states_forbidden_1_3", true, {0.15, 0.5, 0.85}, {}, {{0, 2}}},
                      CountLikelihoodCase{"blur_levels_almost_equal", true, {0.2, 0.6, 0.6 + 1e-6}},
                      CountLikelihoodCase{"blur_two_levels_of_two", true, {0.25, 0.25, 0.8, 0.8}, {0, 0, 1, 1}},
                      CountLikelihoodCase{"plain_one_tied_pair", false, {0.3, 0.7, 0.3, 0.9}, {0, 1, 0, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(CountLayout, EfficienciesOnTheLogitScaleAndNoSigma) {
    const ParameterLayout layout = make_layout(2, {}, 5, {}, Emission::Counts);
    EXPECT_EQ(layout.molecules, 0);
    EXPECT_EQ(layout.size(), 2 + 2);
    Model model = count_model({"", true, {0.3, 0.7}});
    const Eigen::VectorXd theta = pack(model, layout);
    EXPECT_NEAR(theta(layout.level_index(0)), std::log(0.3 / 0.7), 1e-12);
    const Model back = unpack(theta, layout);
    EXPECT_NEAR(back.levels[1], 0.7, 1e-12);
    EXPECT_EQ(back.sigma, 0.0);
}

}  // namespace counts
}  // namespace
}  // namespace kinetics
