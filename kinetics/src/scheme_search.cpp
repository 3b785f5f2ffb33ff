/*
 * Lists the connected graphs over each state count in a range, one per set of relabelled twins,
 * fits them all to the same traces and ranks the fits by BIC. A graph is a bit mask over state
 * pairs beside a level map, so relabelling and subset tests are integer operations. Jobs are
 * sorted by state count and edge count and fitted in batches that share both; a batch starts only
 * after the previous one has joined, because its starting points come from earlier fits. Ranking
 * begins once all fits are in.
 */
#include "kinetics/scheme_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <limits>
#include <numeric>
#include <thread>

#include "kinetics/model_fit.h"

namespace kinetics {
namespace {

// Two schemes whose log-likelihoods differ by less than this (with as many parameters) are
// reported as equivalent. Fits converge to far better than this (the gradient test asks for 1 %
// of each parameter's statistical error, a change of log L around 1e-4 per parameter), so a
// larger gap is a real difference in fit, a smaller one is not evidence of anything.
constexpr double kEquivalentLogLikelihood = 0.05;

using Pairs = std::vector<std::pair<int, int>>;

// The position of a pair in this list is its bit number in a mask, so the order must stay the one
// pair_index computes.
Pairs all_pairs(int n) {
    Pairs pairs;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
    return pairs;
}

// Closed form of the position in all_pairs, for i and j in either order but not equal. With n = 4
// the pair (1, 3) gives 4 - 1 + 1 = 4, after 01, 02, 03 and 12.
int pair_index(int n, int i, int j) {
    if (i > j) std::swap(i, j);
    return i * n - i * (i + 1) / 2 + (j - i - 1);
}

// Merges the two groups at the ends of each edge in the mask, then asks whether all states share
// the root of state 0.
bool connected(int n, unsigned mask, const Pairs& pairs) {
    std::vector<int> group(n);
    std::iota(group.begin(), group.end(), 0);
    auto root = [&](int a) {
        while (group[a] != a) a = group[a];
        return a;
    };
    for (std::size_t e = 0; e < pairs.size(); ++e)
        if (mask >> e & 1u) group[root(pairs[e].first)] = root(pairs[e].second);
    for (int i = 1; i < n; ++i)
        if (root(i) != root(0)) return false;
    return true;
}

// Every permutation of the states that keeps each state on its level.
std::vector<std::vector<int>> level_permutations(const std::vector<int>& level_of) {
    std::vector<int> p(level_of.size());
    // next_permutation reaches all orders only from the sorted one; it also puts the identity
    // first in the result.
    std::iota(p.begin(), p.end(), 0);
    std::vector<std::vector<int>> out;
    // level_of is non-decreasing, so permuting within each block and combining is next_permutation
    // over the whole vector restricted to level-preserving orders.
    do {
        bool keeps = true;
        // For levels {0, 0, 1} this keeps 012 and 102 out of the six orders.
        for (std::size_t i = 0; i < p.size() && keeps; ++i) keeps = level_of[p[i]] == level_of[i];
        if (keeps) out.push_back(p);
    } while (std::next_permutation(p.begin(), p.end()));
    return out;
}

// The mask after state i is renamed p[i]. With three states, mask 2 (edge 0-2) under p = {1, 0, 2}
// becomes edge 1-2, bit 2, so mask 4.
unsigned permuted(unsigned mask, const std::vector<int>& p, const Pairs& pairs) {
    const int n = static_cast<int>(p.size());
    unsigned out = 0;
    for (std::size_t e = 0; e < pairs.size(); ++e)
        if (mask >> e & 1u) out |= 1u << pair_index(n, p[pairs[e].first], p[pairs[e].second]);
    return out;
}

// Level maps: the states level by level, every level at least one state.
void level_maps(int states, int levels, std::vector<int>& prefix, std::vector<std::vector<int>>& out) {
    const int used = static_cast<int>(prefix.size());
    const int level = used == 0 ? 0 : prefix.back() + 1;
    if (level == levels) {
        if (used == states) out.push_back(prefix);
        return;
    }
    // Each level still to come needs one state, which caps the size of this block. Four states on
    // two levels give 0111, 0011 and 0001; more levels than states give nothing.
    const int left_levels = levels - level - 1;
    for (int size = 1; used + size + left_levels <= states; ++size) {
        // The last level has to take all the states that remain.
        if (level == levels - 1 && used + size != states) continue;
        std::vector<int> next = prefix;
        next.insert(next.end(), size, level);
        level_maps(states, levels, next, out);
    }
}

struct Job {
    SchemeCandidate scheme;
    unsigned mask = 0;
    int states = 0;
    int map_id = 0;  // which level map (within its state count)
};

int popcount(unsigned x) { return __builtin_popcount(x); }

// The fit of `from` (a scheme with one edge fewer, relabelled onto `to` by p) as a start for
// `to`: its rates where it has them, the new pair's rates at half the slowest exit rate of the
// two states (a jump the simpler scheme did without cannot have been frequent).
Model warm_start(const Model& from, const std::vector<int>& p, const SchemeCandidate& to) {
    const int n = from.num_states();
    Model m;
    m.sigma = from.sigma;
    m.level_of = to.level_of;
    m.levels.assign(n, 0.0);
    m.rates = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        // Levels and rates move together under p, so state i of the simpler fit becomes state p[i]
        // here.
        m.levels[p[i]] = from.levels[i];
        for (int j = 0; j < n; ++j)
            if (i != j) m.rates(p[i], p[j]) = from.rates(i, j);
    }
    // The added pair is recognised by having no rate in either direction after the copy.
    for (const auto& [i, j] : to.connections)
        if (m.rates(i, j) == 0.0 && m.rates(j, i) == 0.0) {
            // Exit sums of 4 and 10 give a rate of 2 both ways. The floor below keeps the new
            // rates positive when one of the states has no exits yet.
            const double slow = 0.5 * std::min(m.rates.row(i).sum(), m.rates.row(j).sum());  // diagonal still 0
            const double rate = std::max(slow, 1e-6);
            m.rates(i, j) = rate;
            m.rates(j, i) = rate;
        }
    for (int i = 0; i < n; ++i) {
        // The diagonal is cleared before the sum so that it takes in only the exits, and each row
        // then adds up to zero.
        m.rates(i, i) = 0.0;
        m.rates(i, i) = -m.rates.row(i).sum();
    }
    return m;
}

}  // namespace

// Connections have no direction but rates do, so a missing pair is listed both ways: the chain
// 0-1, 1-2 forbids (0, 2) and (2, 0). The lookup expects connections stored with the smaller state
// first.
std::vector<std::pair<int, int>> forbidden_pairs(const SchemeCandidate& scheme) {
    const int n = static_cast<int>(scheme.level_of.size());
    std::vector<std::pair<int, int>> forbidden;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            const std::pair<int, int> pair{std::min(i, j), std::max(i, j)};
            if (std::find(scheme.connections.begin(), scheme.connections.end(), pair) == scheme.connections.end())
                forbidden.emplace_back(i, j);
        }
    return forbidden;
}

SchemeEnumeration enumerate_schemes(int states, int levels) {
    SchemeEnumeration out;
    const Pairs pairs = all_pairs(states);
    std::vector<std::vector<int>> maps;
    std::vector<int> prefix;
    level_maps(states, levels, prefix, maps);
    for (const std::vector<int>& level_of : maps) {
        const auto perms = level_permutations(level_of);
        // Three states on one level have seven masks: the three single edges are pruned, masks 5
        // and 6 are relabellings of 3, and 3 and 7 remain.
        for (unsigned mask = 1; mask < (1u << pairs.size()); ++mask) {
            if (!connected(states, mask, pairs)) {
                ++out.pruned;
                continue;
            }
            // Of all masks that relabelling within levels turns into each other, only the
            // numerically smallest is kept, so each such family appears once whatever order it is
            // met in.
            bool smallest = true;
            for (const auto& p : perms)
                if (permuted(mask, p, pairs) < mask) {
                    smallest = false;
                    break;
                }
            if (!smallest) {
                ++out.relabellings;
                continue;
            }
            SchemeCandidate c;
            c.level_of = level_of;
            for (std::size_t e = 0; e < pairs.size(); ++e)
                if (mask >> e & 1u) c.connections.push_back(pairs[e]);
            out.schemes.push_back(std::move(c));
        }
    }
    // A single state has no pairs, so the mask loop does not run and its one scheme is added by
    // hand.
    if (states == 1) out.schemes.push_back({{0}, {}});
    return out;
}

SchemeSearchOutcome search_schemes(const std::vector<WeightedTrace>& batch, int first, int last, int levels,
                                   const FitOptions& fit, long frames, int jobs, int reported,
                                   const AnalysisHooks& hooks) {
    SchemeSearchOutcome outcome;
    SchemeSearch& search = outcome.search;
    search.tolerance = kEquivalentLogLikelihood;
    std::vector<Job> all;
    for (int n = first; n <= last; ++n) {
        const SchemeEnumeration e = enumerate_schemes(n, levels);
        search.pruned += e.pruned;
        search.relabellings += e.relabellings;
        const Pairs pairs = all_pairs(n);
        std::map<std::vector<int>, int> map_ids;
        for (const SchemeCandidate& c : e.schemes) {
            Job job;
            job.scheme = c;
            job.states = n;
            for (const auto& [i, j] : c.connections) job.mask |= 1u << pair_index(n, i, j);
            // emplace leaves an existing entry alone, so a level map seen before returns its first
            // number and a new one gets the next.
            job.map_id = map_ids.emplace(c.level_of, static_cast<int>(map_ids.size())).first->second;
            all.push_back(std::move(job));
        }
    }
    // Fewer states first, then fewer edges: every simpler scheme is fitted before it is needed.
    std::stable_sort(all.begin(), all.end(), [](const Job& a, const Job& b) {
        return std::pair{a.states, popcount(a.mask)} < std::pair{b.states, popcount(b.mask)};
    });
    const int total = static_cast<int>(all.size());
    // Sized up front so that each thread writes its own element without a lock.
    std::vector<FitResult> fits(total);
    std::atomic<int> done{0};
    const double log_frames = std::log(static_cast<double>(frames));

    // Reads only fits with one edge fewer, which belong to an earlier batch and are complete.
    // Schemes with the fewest edges that still connect the states find no such fit and use the
    // generic starts alone.
    auto start_models = [&](int k) {
        const Job& job = all[k];
        FitOptions options = fit;
        options.level_of = job.scheme.level_of;
        options.forbidden = forbidden_pairs(job.scheme);
        std::vector<Model> starts;
        // The best fitted scheme of this level map with one edge fewer, relabelled onto this one.
        const Pairs pairs = all_pairs(job.states);
        const auto perms = level_permutations(job.scheme.level_of);
        int best = -1;
        std::vector<int> best_perm;
        for (int s = 0; s < k; ++s) {
            const Job& other = all[s];
            if (other.states != job.states || other.map_id != job.map_id || popcount(other.mask) + 1 != popcount(job.mask))
                continue;
            if (!std::isfinite(fits[s].log_likelihood)) continue;
            for (const auto& p : perms) {
                const unsigned image = permuted(other.mask, p, pairs);
                // The image lies inside this mask and has one edge fewer, so exactly one pair is
                // new. The first permutation that fits is enough, as others would carry the same
                // log-likelihood.
                if ((image & job.mask) == image) {
                    if (best < 0 || fits[s].log_likelihood > fits[best].log_likelihood) {
                        best = s;
                        best_perm = p;
                    }
                    break;
                }
            }
        }
        if (best >= 0) starts.push_back(warm_start(fits[best].model, best_perm, job.scheme));
        std::vector<Model> generic = starting_models(batch, job.states, options);
        // A warm start replaces all but the first generic start, which stays as a second,
        // independent point.
        if (best >= 0 && generic.size() > 1) generic.resize(1);
        starts.insert(starts.end(), generic.begin(), generic.end());
        return std::pair{options, starts};
    };

    // A batch is the run of jobs with equal state and edge counts. None of them needs another's
    // result, so they can be fitted in any order.
    for (int from = 0; from < total;) {
        int to = from;
        while (to < total && all[to].states == all[from].states && popcount(all[to].mask) == popcount(all[from].mask))
            ++to;
        std::atomic<int> next{from};
        std::exception_ptr failure;
        std::mutex failure_mutex;
        auto worker = [&] {
            try {
                for (int k = next++; k < to; k = next++) {
                    if (hooks.cancel && hooks.cancel->load()) throw Cancelled();
                    const auto [options, starts] = start_models(k);
                    fits[k] = fit_model(batch, all[k].states, options, starts, hooks.cancel);
                    const int finished = ++done;
                    // Called from the fitting threads, so calls can overlap and counts can arrive
                    // out of order.
                    if (hooks.progress) hooks.progress("schemes", finished, total);
                }
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                // Moving the counter to the end stops new jobs being handed out; fits already
                // running finish or throw, and only the first exception is kept.
                next = to;
            }
        };
        const int threads = std::max(1, std::min(jobs, to - from));
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
        for (auto& t : pool) t.join();
        // Rethrown only after the joins, since destroying a running std::thread ends the program.
        if (failure) std::rethrow_exception(failure);
        from = to;
    }
    search.fitted = total;

    std::vector<SchemeRow> rows(total);
    for (int k = 0; k < total; ++k) {
        SchemeRow& row = rows[k];
        row.num_states = all[k].states;
        row.level_of = all[k].scheme.level_of;
        row.connections = all[k].scheme.connections;
        row.model = fits[k].model;
        row.log_likelihood = fits[k].log_likelihood;
        row.num_parameters = fits[k].num_parameters;
        // A log-likelihood of -1000 with 6 parameters and 1000 frames gives 2000 + 6 * 6.908 =
        // 2041.4. A fit that is not finite gets infinity, which sorts last and keeps NaN out of
        // the comparison.
        row.bic = std::isfinite(row.log_likelihood) ? -2.0 * row.log_likelihood + row.num_parameters * log_frames
                                                    : std::numeric_limits<double>::infinity();
        row.converged = fits[k].converged;
        row.rate_at_bound = fits[k].rate_at_bound;
    }
    std::vector<int> order(total);
    std::iota(order.begin(), order.end(), 0);
    // The stable sort leaves equal BICs in job order, the simpler scheme first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[a].bic < rows[b].bic; });

    // The chosen scheme: lowest BIC among converged fits off the rate bound (flicker at the bound
    // only reshapes the noise), else the lowest BIC of all.
    int chosen = order.front();
    for (int k : order)
        if (rows[k].converged && !rows[k].rate_at_bound) {
            chosen = k;
            break;
        }
    // The chosen scheme need not be rank 1, because the table below is ordered by BIC alone.
    outcome.chosen = all[chosen].scheme;
    outcome.chosen_fit = fits[chosen];

    const SchemeRow& top = rows[order.front()];
    std::vector<SchemeRow> ranked;
    for (int k : order) {
        SchemeRow row = rows[k];
        row.rank = static_cast<int>(ranked.size()) + 1;
        row.delta_bic = row.bic - top.bic;
        for (const SchemeRow& better : ranked)
            if (better.num_parameters == row.num_parameters &&
                std::abs(better.log_likelihood - row.log_likelihood) < kEquivalentLogLikelihood) {
                // Points to the head of the group, not to the neighbour. Log-likelihoods -100.00,
                // -100.04 and -100.08 make rank 3 match rank 2 only, yet it is recorded as
                // equivalent to rank 1.
                row.equivalent_to = better.equivalent_to > 0 ? better.equivalent_to : better.rank;
                break;
            }
        row.equivalent_to_top = row.equivalent_to == 1;
        ranked.push_back(std::move(row));
    }
    for (SchemeRow& row : ranked)
        if (row.rank <= std::max(reported, 1) || row.equivalent_to_top) search.ranked.push_back(std::move(row));
    for (int n = first; n <= last; ++n) {
        for (int k : order)
            if (rows[k].num_states == n) {
                // The first hit in BIC order is the best for this state count, converged or not,
                // so the flags are copied along with it.
                StateCountRow r;
                r.num_states = n;
                r.log_likelihood = rows[k].log_likelihood;
                r.num_parameters = rows[k].num_parameters;
                r.bic = rows[k].bic;
                r.converged = rows[k].converged;
                r.rate_at_bound = rows[k].rate_at_bound;
                outcome.best_per_count.push_back(r);
                break;
            }
    }
    return outcome;
}

}  // namespace kinetics
