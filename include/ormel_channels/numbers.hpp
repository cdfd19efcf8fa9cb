// numbers.hpp - the few numbers and conversions the models and their hosts must share exactly.
#ifndef ORMEL_CHANNELS_NUMBERS_HPP
#define ORMEL_CHANNELS_NUMBERS_HPP

#include <cmath>
#include <cstdint>

namespace ormel {

// The nearest double to pi.
inline constexpr double pi = 3.141592653589793;

// A power ratio in dB to a linear ratio, dividing first.
inline double db_to_linear(double x) { return std::pow(10.0, x / 10.0); }
// And a linear power ratio in dB.
inline double linear_to_db(double x) { return 10.0 * std::log10(x); }
// An amplitude ratio in dB to a linear amplitude ratio.
inline double db_to_amplitude(double x) { return std::pow(10.0, x / 20.0); }

// splitmix64: advances `state` by the golden-ratio step and returns the new state mixed. Seeds
// generators, and derives seeds from seeds.
inline std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// 64 random bits as a uniform in (0, 1): the top 53 on the grid of 2^-53 shifted by half a step,
// so neither end is reached.
inline double open_unit_uniform(std::uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) * 0x1p-53; }

}  // namespace ormel

#endif
