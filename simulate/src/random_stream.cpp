#include "simulate/random_stream.h"

#include <cmath>

namespace simulate {
namespace {

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

std::uint64_t mix_once(std::uint64_t value) { return SplitMix64(value).next(); }

// ln(k!) for the PTRS acceptance test: exact sum below 10, Stirling's series above (error < 1e-10).
double log_factorial(double k) {
    if (k < 10.0) {
        double sum = 0.0;
        for (double i = 2.0; i <= k; i += 1.0) sum += std::log(i);
        return sum;
    }
    const double inv = 1.0 / (k + 1.0);
    const double inv2 = inv * inv;
    // ln Gamma(x) with x = k + 1
    return (k + 0.5) * std::log(k + 1.0) - (k + 1.0) + 0.91893853320467274178 +
           inv * (1.0 / 12.0 - inv2 * (1.0 / 360.0 - inv2 * (1.0 / 1260.0)));
}

}  // namespace

std::uint64_t SplitMix64::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

RandomStream::RandomStream(std::uint64_t seed) {
    SplitMix64 filler(seed);
    for (auto& word : s_) word = filler.next();
}

RandomStream RandomStream::for_trace(std::uint64_t seed, std::uint64_t trace, StreamPurpose purpose) {
    const auto number = static_cast<std::uint64_t>(purpose);
    const std::uint64_t counter = number < 4 ? 4 * trace + number + 1 : ~(4 * trace + (number - 4) + 1);
    return RandomStream(mix_once(seed) ^ mix_once(counter));
}

std::uint64_t RandomStream::next_u64() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double RandomStream::uniform() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }

double RandomStream::exponential(double rate) {
    // 1 - u lies in (0, 1], so the logarithm is finite.
    return -std::log(1.0 - uniform()) / rate;
}

double RandomStream::normal() {
    if (has_spare_normal_) {
        has_spare_normal_ = false;
        return spare_normal_;
    }
    double u, v, s;  // a point uniform in the unit disc, and its squared radius
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare_normal_ = v * factor;
    has_spare_normal_ = true;
    return u * factor;
}

double RandomStream::poisson(double mean) {
    if (mean <= 0.0) return 0.0;
    if (mean < 30.0) {
        // Knuth: count uniforms until their product drops below e^-mean.
        const double limit = std::exp(-mean);
        double product = uniform();
        double count = 0.0;
        while (product > limit) {
            product *= uniform();
            count += 1.0;
        }
        return count;
    }
    // PTRS, W. Hormann, "The transformed rejection method for generating Poisson random
    // variables", Insurance: Mathematics and Economics 12 (1993) 39-45.
    const double slam = std::sqrt(mean);
    const double loglam = std::log(mean);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
    const double v_r = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        const double u = uniform() - 0.5;
        const double v = uniform();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
        if (us >= 0.07 && v <= v_r) return k;
        if (k < 0.0 || (us < 0.013 && v > us)) continue;
        if (std::log(v) + std::log(inv_alpha) - std::log(a / (us * us) + b) <=
            -mean + k * loglam - log_factorial(k))
            return k;
    }
}

double RandomStream::gamma(double shape) {
    // G. Marsaglia and W. W. Tsang, "A simple method for generating gamma variables", ACM
    // Transactions on Mathematical Software 26 (2000) 363-372. Below shape 1: Gamma(shape + 1) times
    // U^(1 / shape).
    if (shape < 1.0) {
        const double boosted = gamma(shape + 1.0);
        return boosted * std::exp(std::log(1.0 - uniform()) / shape);
    }
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        const double x = normal();
        double v = 1.0 + c * x;
        if (v <= 0.0) continue;
        v = v * v * v;
        const double u = 1.0 - uniform();  // (0, 1]: its logarithm is finite
        const double x2 = x * x;
        if (u < 1.0 - 0.0331 * x2 * x2) return d * v;
        if (std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) return d * v;
    }
}

}  // namespace simulate
