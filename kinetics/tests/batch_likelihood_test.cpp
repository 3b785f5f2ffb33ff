// The likelihood pass over molecules on several threads: the same digits for any number of jobs,
// the single-thread evaluator's value, and per-molecule gradients that add up to the whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kinetics/batch_likelihood.h"
#include "kinetics/likelihood.h"

namespace kinetics {
namespace {

// Two-level values with jumps; lengths vary so the traces fall into several uneven chunks.
std::vector<std::vector<double>> make_values(int traces, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.08);
    std::uniform_int_distribution<int> length(20, 1500);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::vector<double>> values(traces);
    for (auto& v : values) {
        int state = 0;
        // The length is drawn once, in the initialiser. Calling length(random) in the condition
        // would draw a new limit at every frame.
        for (int t = 0, n = length(random); t < n; ++t) {
            // A 5% chance per frame of switching level, so a state lasts 20 frames on average.
            if (uniform(random) < 0.05) state = 1 - state;
            v.push_back((state ? 0.75 : 0.25) + noise(random));
        }
    }
    return values;
}

Model two_state_model() {
    Model m;
    m.levels = {0.27, 0.73};
    m.sigma = 0.09;
    m.rates.resize(2, 2);
    m.rates << -0.6, 0.6, 0.4, -0.4;
    return m;
}

TEST(BatchLikelihood, SameDigitsForAnyJobsAndTheSingleEvaluatorsValue) {
    const auto values = make_values(40, 3);
    std::vector<WeightedTrace> batch;
    int longest = 0;
    for (const auto& v : values) {
        // The batch stores pointers into values, so values must stay alive and unresized while any
        // evaluator reads it.
        batch.push_back({v.data(), static_cast<int>(v.size()), 1.0});
        longest = std::max(longest, static_cast<int>(v.size()));
    }
    // One unequal weight makes the comparisons below notice a weight that is dropped or applied
    // twice.
    batch[5].weight = 3.0;
    const ParameterLayout layout = make_layout(2, {});
    const Eigen::VectorXd theta = pack(two_state_model(), layout);

    LikelihoodEvaluator single(layout, 0.1, true, longest);
    Eigen::VectorXd reference_gradient;
    const double reference = single.evaluate(theta, batch, &reference_gradient);

    Eigen::VectorXd first_gradient;
    double first = 0.0;
    for (int jobs : {1, 2, 3}) {
        BatchLikelihood batched(layout, 0.1, true, longest, jobs);
        Eigen::VectorXd gradient;
        for (int repeat = 0; repeat < 3; ++repeat) {  // the pool's threads are reused
            const double value = batched.evaluate(theta, batch, &gradient);
            // The first single-job result becomes the yardstick for the later repeats and job
            // counts, which must match it bit for bit.
            if (jobs == 1 && repeat == 0) {
                first = value;
                first_gradient = gradient;
            }
            EXPECT_EQ(value, first) << jobs << " jobs";
            EXPECT_EQ(gradient, first_gradient) << jobs << " jobs";
            EXPECT_EQ(batched.evaluate(theta, batch), first) << jobs << " jobs, no gradient";
        }
    }
    // A tolerance here, unlike the exact checks above: adding the same terms in another order can
    // change the last digits.
    EXPECT_NEAR(first, reference, 1e-9 * std::abs(reference));
    for (int k = 0; k < layout.size(); ++k)
        EXPECT_NEAR(first_gradient(k), reference_gradient(k), 1e-7 * std::max(1.0, std::abs(reference_gradient(k))));

    // Each molecule's gradient, from its own pass; together they are the batch's.
    BatchLikelihood batched(layout, 0.1, true, longest, 2);
    // One row per trace and one column per parameter, so summing down the columns gives the batch
    // gradient.
    const Eigen::MatrixXd rows = batched.trace_gradients(theta, batch);
    ASSERT_EQ(rows.rows(), static_cast<Eigen::Index>(batch.size()));
    const Eigen::VectorXd sum = rows.colwise().sum().transpose();
    for (int k = 0; k < layout.size(); ++k)
        EXPECT_NEAR(sum(k), reference_gradient(k), 1e-7 * std::max(1.0, std::abs(reference_gradient(k))));
    Eigen::VectorXd alone;
    // The copied entry keeps its weight of 3, so agreement shows that the rows are already
    // weighted.
    single.evaluate(theta, {batch[5]}, &alone);
    for (int k = 0; k < layout.size(); ++k) EXPECT_NEAR(rows(5, k), alone(k), 1e-9 * std::max(1.0, std::abs(alone(k))));
}

TEST(BatchLikelihood, AFrameNothingExplainsMakesTheWholeBatchImpossible) {
    // An infinite value has zero Gaussian density at every level, so its trace has log-likelihood
    // minus infinity.
    std::vector<double> fine(300, 0.25), impossible = {0.25, 0.26, std::numeric_limits<double>::infinity()};
    std::vector<WeightedTrace> batch;
    // The 20 entries share one buffer, which works because a batch entry is just a pointer, a
    // length and a weight.
    for (int k = 0; k < 20; ++k) batch.push_back({fine.data(), 300, 1.0});
    batch.push_back({impossible.data(), 3, 1.0});
    const ParameterLayout layout = make_layout(2, {});
    BatchLikelihood batched(layout, 0.1, true, 300, 2);
    // The one impossible trace must carry through the sum over threads as minus infinity, not turn
    // into NaN or be dropped.
    EXPECT_EQ(batched.evaluate(pack(two_state_model(), layout), batch), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace kinetics
