#pragma once
// The likelihood-and-gradient pass over a batch of traces on several threads.
//
// The traces are cut into chunks of consecutive traces (by frame count alone); each worker has its
// own LikelihoodEvaluator and sums whole chunks; the chunk sums are added in chunk order. The
// chunks do not depend on the number of workers, so neither does any digit of the result.

#include <memory>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "kinetics/likelihood.h"

namespace kinetics {

class WorkerPool;

class BatchLikelihood {
public:
    // jobs >= 1 threads (the caller's included); longest_trace sizes each worker's arrays.
    BatchLikelihood(const ParameterLayout& layout, double dt, bool blur, int longest_trace, int jobs);
    ~BatchLikelihood();

    // As LikelihoodEvaluator::evaluate.
    double evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                    Eigen::VectorXd* gradient = nullptr);

    // As LikelihoodEvaluator::expected_transitions.
    Eigen::MatrixXd expected_transitions(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces);

    // Row k: the gradient of log L of trace k alone, times its weight (the molecule's score; with
    // per-molecule terms, 0 in the other molecules' entries). A trace that cannot be explained at
    // all gets a row of NaN.
    Eigen::MatrixXd trace_gradients(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces);

    const ParameterLayout& layout() const { return layout_; }

private:
    // [first, last) of each chunk.
    void make_chunks(const std::vector<WeightedTrace>& traces);

    ParameterLayout layout_;
    std::vector<std::unique_ptr<LikelihoodEvaluator>> evaluators_;  // one per worker
    std::unique_ptr<WorkerPool> pool_;
    std::vector<std::pair<int, int>> chunks_;
    std::vector<LikelihoodEvaluator::Sums> chunk_sums_;
    std::vector<char> chunk_ok_;
};

}  // namespace kinetics
