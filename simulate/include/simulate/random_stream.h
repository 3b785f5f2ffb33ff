#pragma once
// Random numbers that come out the same for a seed on every platform.
//
// The standard library fixes its engines but not its distributions, so a simulation built on
// std::normal_distribution can change with the compiler. Everything here is spelled out:
//   - xoshiro256** 1.0 (Blackman and Vigna, 2018) as the generator, its state filled by SplitMix64;
//   - uniform doubles from the top 53 bits;
//   - exponential draws by inversion, normal draws by Marsaglia's polar method, Poisson draws by
//     multiplication of uniforms (small means) or Hormann's PTRS rejection (large means), gamma
//     draws by Marsaglia and Tsang's squeeze method (shapes below 1 boosted by a uniform power).
// Only IEEE arithmetic, std::sqrt (exact) and std::log/std::exp are used.

#include <cstdint>

namespace simulate {

// SplitMix64 (Steele, Lea and Flood, 2014): a 64-bit mixer, used to expand one seed into a state.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();

private:
    std::uint64_t state_;
};

// Which independent stream of a trace a generator serves. Separate streams keep the state path
// unchanged when only the noise or the photophysics settings change. Dyes serves the bleaching
// and blinking of a recorded trace and the molecule's FRET offset, so that turning those on
// changes neither the path, the noise nor the intensity of a trace. The camera's streams came
// later, each for draws that an older setting never made: Molecule (what the spot holds, its
// gamma, the seed of a second molecule), Camera (the photons and electron multiplication of the
// donor-excitation channels) and AcceptorExcitation (everything of the Iaa channel).
enum class StreamPurpose : std::uint64_t {
    Path = 0,
    Photophysics = 1,
    Noise = 2,
    Dyes = 3,
    Molecule = 4,
    Camera = 5,
    AcceptorExcitation = 6,
};

class RandomStream {
public:
    // Seeds the four state words with four SplitMix64 outputs from seed.
    explicit RandomStream(std::uint64_t seed);
    // The stream of one trace for one purpose: SplitMix64 seeded with
    // mix(seed) XOR mix(4 * trace + purpose + 1), where mix is one SplitMix64 step from that value.
    // Purposes from 4 on use the complement ~(4 * trace + purpose - 4 + 1) instead, so that they
    // never meet the first four purposes of another trace.
    static RandomStream for_trace(std::uint64_t seed, std::uint64_t trace, StreamPurpose purpose);

    std::uint64_t next_u64();   // xoshiro256**
    double uniform();           // [0, 1), multiples of 2^-53
    double exponential(double rate);  // mean 1 / rate; rate > 0
    double normal();            // mean 0, standard deviation 1
    double poisson(double mean);  // mean >= 0; returned as a double holding an integer
    double gamma(double shape);   // scale 1: mean and variance equal shape; shape > 0

private:
    std::uint64_t s_[4];
    bool has_spare_normal_ = false;  // the polar method makes normals in pairs
    double spare_normal_ = 0.0;
};

}  // namespace simulate
