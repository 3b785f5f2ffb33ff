/*
 * Cuts a batch of traces into runs of neighbouring traces, works through them on a worker pool and
 * joins the results in chunk order, so the total does not depend on which worker took which chunk.
 * Each worker has an evaluator of its own. The chunk list, chunk sums and evaluators are members
 * reused from call to call, so calls on one object must not overlap.
 */
#include "kinetics/batch_likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "worker_pool.h"

namespace kinetics {
namespace {
// Frames per chunk: large enough that a chunk's work dwarfs handing it out, small enough that a
// typical batch (tens of thousands of frames) still gives every core several chunks.
constexpr long kChunkFrames = 4096;
}  // namespace

BatchLikelihood::BatchLikelihood(const ParameterLayout& layout, double dt, bool blur, int longest_trace, int jobs)
    : layout_(layout), pool_(std::make_unique<WorkerPool>(std::max(jobs, 1))) {
    // Tasks index this list by their worker number, so no two workers touch the same evaluator.
    for (int w = 0; w < pool_->workers(); ++w)
        evaluators_.push_back(std::make_unique<LikelihoodEvaluator>(layout, dt, blur, longest_trace));
}

// Deleting through unique_ptr needs the complete WorkerPool type, which worker_pool.h provides
// here.
BatchLikelihood::~BatchLikelihood() = default;

// Packs greedily, in order, into half-open ranges [first, last). Traces of 3000, 1000, 200 and
// 5000 frames give [0,2), [2,3) and [3,4): 4000 + 200 and 200 + 5000 both pass 4096.
void BatchLikelihood::make_chunks(const std::vector<WeightedTrace>& traces) {
    chunks_.clear();
    const int count = static_cast<int>(traces.size());
    for (int first = 0; first < count;) {
        long frames = 0;
        int last = first;
        // The last == first case takes a trace longer than the limit as a chunk of its own;
        // without it the outer loop would never advance.
        while (last < count && (last == first || frames + traces[last].frames <= kChunkFrames))
            frames += traces[last++].frames;
        chunks_.emplace_back(first, last);
        first = last;
    }
}

// Returns minus infinity if any trace fails; the gradient is then unfinished and must not be used.
double BatchLikelihood::evaluate(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces,
                                 Eigen::VectorXd* gradient) {
    make_chunks(traces);
    const int count = static_cast<int>(chunks_.size());
    chunk_sums_.resize(count);
    chunk_ok_.assign(count, 1);
    // One char per worker, not vector<bool>, whose packed bits workers could not set at the same
    // time without a data race.
    std::vector<char> prepared(evaluators_.size(), 0);
    const bool derivatives = gradient != nullptr;
    const bool per_molecule = layout_.molecules > 0;
    if (gradient) gradient->resize(layout_.size());
    pool_->run(count, [&](int worker, int c) {
        LikelihoodEvaluator& evaluator = *evaluators_[worker];
        if (!prepared[worker]) {
            evaluator.prepare(theta);
            prepared[worker] = 1;
        }
        LikelihoodEvaluator::Sums& sums = chunk_sums_[c];
        // The sums keep their values from the previous call, so they are cleared before adding.
        sums = {};
        std::pair<double, double> own;
        for (int k = chunks_[c].first; k < chunks_[c].second; ++k) {
            if (!evaluator.add_trace(theta, k, traces[k], derivatives, sums, &own)) {
                chunk_ok_[c] = 0;
                return;
            }
            // A molecule's own terms have their own entries: no sum, no order.
            if (derivatives && per_molecule) {
                (*gradient)(layout_.offset_index(k)) = own.first;
                (*gradient)(layout_.log_width_index(k)) = own.second;
            }
        }
    });
    LikelihoodEvaluator::Sums total;
    // Floating-point sums depend on their order, so the chunks are added by index and not as they
    // finish.
    for (int c = 0; c < count; ++c) {
        if (!chunk_ok_[c]) return -std::numeric_limits<double>::infinity();
        total += chunk_sums_[c];
    }
    if (gradient) {
        // Worker 0 may have received no chunk, and its evaluator would then not be prepared for
        // this theta.
        if (!prepared[0]) evaluators_[0]->prepare(theta);
        evaluators_[0]->finish(total, *gradient);
    }
    return total.log_likelihood;
}

Eigen::MatrixXd BatchLikelihood::expected_transitions(const Eigen::VectorXd& theta,
                                                      const std::vector<WeightedTrace>& traces) {
    make_chunks(traces);
    const int count = static_cast<int>(chunks_.size());
    std::vector<Eigen::MatrixXd> parts(count);
    pool_->run(count, [&](int worker, int c) {
        const std::vector<WeightedTrace> chunk(traces.begin() + chunks_[c].first, traces.begin() + chunks_[c].second);
        parts[c] = evaluators_[worker]->expected_transitions(theta, chunk);
    });
    Eigen::MatrixXd total = Eigen::MatrixXd::Zero(layout_.states, layout_.states);
    for (const Eigen::MatrixXd& part : parts) total += part;
    return total;
}

// Row k is the gradient of trace k alone; workers write different rows, so they need no lock.
Eigen::MatrixXd BatchLikelihood::trace_gradients(const Eigen::VectorXd& theta, const std::vector<WeightedTrace>& traces) {
    make_chunks(traces);
    const int count = static_cast<int>(chunks_.size());
    Eigen::MatrixXd rows(static_cast<Eigen::Index>(traces.size()), layout_.size());
    std::vector<char> prepared(evaluators_.size(), 0);
    pool_->run(count, [&](int worker, int c) {
        LikelihoodEvaluator& evaluator = *evaluators_[worker];
        if (!prepared[worker]) {
            evaluator.prepare(theta);
            prepared[worker] = 1;
        }
        Eigen::VectorXd gradient = Eigen::VectorXd::Zero(layout_.size());
        std::pair<double, double> own;
        for (int k = chunks_[c].first; k < chunks_[c].second; ++k) {
            LikelihoodEvaluator::Sums sums;
            if (evaluator.add_trace(theta, k, traces[k], true, sums, &own)) {
                evaluator.finish(sums, gradient);
                rows.row(k) = gradient.transpose();
                if (layout_.molecules > 0) {
                    // Only molecule k's own two entries can differ from zero: with 3 molecules, 4
                    // of the last 6 columns stay 0.
                    rows.row(k).tail(2 * layout_.molecules).setZero();
                    rows(k, layout_.offset_index(k)) = own.first;
                    rows(k, layout_.log_width_index(k)) = own.second;
                }
            } else {
                // A failed trace marks just its own row with NaN, and the rest of the chunk goes
                // on.
                rows.row(k).setConstant(std::numeric_limits<double>::quiet_NaN());
            }
        }
    });
    return rows;
}

}  // namespace kinetics
