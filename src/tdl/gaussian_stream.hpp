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
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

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

    double next_uniform() { return open_unit_uniform(next_integer()); }

    // Circularly symmetric complex Gaussian of unit mean power (each part of variance 1/2).
    complex_value next_complex() {
        const double u = next_uniform();
        const double v = next_uniform();
        const double radius = std::sqrt(-std::log(u));
        const double angle = 2.0 * pi * v;
        return complex_value{radius * std::cos(angle), radius * std::sin(angle)};
    }

private:
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

}  // namespace ormel::dravik

#endif
