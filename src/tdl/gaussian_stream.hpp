// Complex Gaussian noise for one fading path: xoshiro256** integers, Box-Muller values.
//
// Every path owns a stream of its own, seeded from the element's SEED and the path's index through
// splitmix64, so paths are independent whichever paths are active and in whatever order they are
// served. Uniforms carry 53 bits; each complex value takes two of them, one logarithm, one square
// root, one cosine and one sine, all the platform's scalar calls, so a stream is the same bit for
// bit in every build.
#ifndef ORMEL_TDL_GAUSSIAN_STREAM_HPP
#define ORMEL_TDL_GAUSSIAN_STREAM_HPP

#include <cmath>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

inline std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class gaussian_stream {
public:
    gaussian_stream() : gaussian_stream(0, 0) {}
    // The stream of path `path` of an element seeded with `seed`.
    gaussian_stream(std::uint32_t seed, std::uint32_t path) {
        std::uint64_t mix = (static_cast<std::uint64_t>(seed) << 32) | path;
        // Two rounds keep neighbouring (seed, path) pairs from starting on related states.
        std::uint64_t state = splitmix64(mix);
        for (std::uint64_t& word : s_) word = splitmix64(state);
    }

    std::uint64_t next_integer() {
        const std::uint64_t result = rotate(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotate(s_[3], 45);
        return result;
    }

    // Uniform in (0, 1): the 53-bit grid shifted by half a step, so neither end is reached.
    double next_uniform() { return (static_cast<double>(next_integer() >> 11) + 0.5) * 0x1p-53; }

    // Circularly symmetric complex Gaussian of unit mean power (each part of variance 1/2).
    complex_value next_complex() {
        const double u = next_uniform();
        const double v = next_uniform();
        const double radius = std::sqrt(-std::log(u));
        const double angle = 6.283185307179586 * v;
        return complex_value{radius * std::cos(angle), radius * std::sin(angle)};
    }

private:
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

}  // namespace ormel::dravik

#endif
