// The likelihood-and-gradient pass runs millions of times in a fit: after the evaluator is built
// it must not touch the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "kinetics/likelihood.h"

namespace {
// Running total since the program started, gtest's own allocations included, so the tests compare
// two readings and not the value itself.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must release with free because the replaced operator new takes its memory from
// malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kinetics {
namespace {

TEST(LikelihoodPass, DoesNotAllocate) {
    Model model;
    model.levels = {0.2, 0.5, 0.8, 0.81};  // two levels close enough for the series branch
    model.sigma = 0.07;
    model.rates = Eigen::MatrixXd::Constant(4, 4, 0.7);
    for (int i = 0; i < 4; ++i) model.rates(i, i) = -2.1;
    std::vector<double> values;
    for (int t = 0; t < 300; ++t) values.push_back(0.2 + 0.6 * ((t * 37) % 11) / 10.0);
    values[100] = 9.0;  // far from every level: the log-scaled branch
    // Flags count from the second trace's own start, ten values in: its frame 50 is values[60],
    // and the far value is its frame 90.
    std::vector<unsigned char> blink(200, 0);
    for (int t = 50; t < 53; ++t) blink[t] = 1;  // unobserved frames
    const std::vector<WeightedTrace> batch = {{values.data(), 300, 1.0}, {values.data() + 10, 200, 2.0, blink.data()}};
    model.offsets = {0.02, -0.02};  // per-molecule offsets and widths
    model.widths = {0.06, 0.08};
    const ParameterLayout layout = make_layout(4, {{0, 3}}, 2);
    LikelihoodEvaluator evaluator(layout, 0.1, true, 300);
    const Eigen::VectorXd theta = pack(model, layout);
    Eigen::VectorXd gradient(layout.size());
    // One pass before the count is read, so the comparison covers repeated passes only.
    evaluator.evaluate(theta, batch, &gradient);
    const long before = allocations.load();
    for (int k = 0; k < 3; ++k) evaluator.evaluate(theta, batch, &gradient);
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(LikelihoodPass, DoesNotAllocateWithPhotonCounts) {
    Model model;
    model.levels = {0.3, 0.7, 0.7005};  // two efficiencies close enough for quadrature
    model.rates = Eigen::MatrixXd::Constant(3, 3, 0.7);
    for (int i = 0; i < 3; ++i) model.rates(i, i) = -1.4;
    // Acceptor and total photons: an empty frame, all acceptor, and 0 of 2000, whose probability
    // at efficiency 0.7 is 0.3^2000, about e^-2408, too small for a double.
    const std::vector<PhotonCount> table = {{0, 0}, {1, 3}, {4, 4}, {0, 2000}, {2, 5}};
    std::vector<int> index;
    std::vector<double> values(300, 0.5);
    // Steps through the table as 0, 2, 4, 1, 3, so both traces meet every row.
    for (int t = 0; t < 300; ++t) index.push_back((t * 7) % 5);
    std::vector<WeightedTrace> batch = {{values.data(), 300, 1.0}, {values.data(), 200, 2.0}};
    // Traces hold pointers only, so index and table must outlive the batch and stay unresized.
    for (WeightedTrace& t : batch) {
        t.photon_index = index.data();
        t.photon_table = &table;
    }
    const ParameterLayout layout = make_layout(3, {}, 0, {}, Emission::Counts);
    LikelihoodEvaluator evaluator(layout, 0.1, true, 300);
    const Eigen::VectorXd theta = pack(model, layout);
    Eigen::VectorXd gradient(layout.size());
    evaluator.evaluate(theta, batch, &gradient);
    const long before = allocations.load();
    for (int k = 0; k < 3; ++k) evaluator.evaluate(theta, batch, &gradient);
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace kinetics
