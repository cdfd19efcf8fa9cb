// The seeded Gaussian generator every noise and fading element owns.
//
// A 32-bit linear congruential core (x * 214013 + 2531011, output bits 16..30) feeds a 98-entry
// shuffle table; Gaussian values come from the polar method in pairs, the second of a pair held
// back for the next call. For a given seed the integer sequence is exact; the Gaussian values
// follow through IEEE double arithmetic and the platform's log and sqrt, so runs are reproducible
// bit for bit.
#ifndef ORMEL_FRAMEWORK_RANDOM_SOURCE_HPP
#define ORMEL_FRAMEWORK_RANDOM_SOURCE_HPP

#include <array>
#include <cmath>
#include <cstdint>

namespace ormel::dravik {

// One step of the congruential core: new state and its bits 16..30 (0..32767).
inline std::int32_t lcg_next(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

// The shuffle index (last * 97.0) / 32767.0 truncated. For 0 <= last <= 32767 the exact quotient
// is either a whole number or at least 1/32767 away from one, far beyond the rounding error of the
// double division, so integer division gives the same index (the tests check every last).
constexpr std::int32_t shuffle_index(std::int32_t last) { return (last * 97) / 32767; }

class random_source {
public:
    explicit random_source(std::int32_t seed) : state(static_cast<std::uint32_t>(seed)) {
        for (std::int32_t& entry : table) entry = lcg_next(state);
        last = lcg_next(state);
    }

    // Standard normal deviate. The first value of a pair is built from the second uniform; the
    // value held back from the first.
    double next_gaussian() {
        if (need_pair == 0) {
            need_pair = 1;
            return held_value;
        }
        double u1;
        double u2;
        double s;
        do {
            double q = shuffle_draw() / 32767.0;
            u1 = (q + q) - 1.0;
            q = shuffle_draw() / 32767.0;
            u2 = (q + q) - 1.0;
            s = u2 * u2 + u1 * u1;
        } while (s >= 1.0);
        const double f = std::sqrt(std::log(s) * -2.0 / s);
        held_value = f * u1;
        need_pair = 0;
        return f * u2;
    }

    // Read access for tests of the construction.
    std::int32_t table_entry(int i) const { return table[static_cast<std::size_t>(i)]; }
    std::int32_t last_value() const { return last; }

private:
    std::int32_t shuffle_draw() {
        const std::size_t j = static_cast<std::size_t>(shuffle_index(last));
        last = table[j];
        table[j] = lcg_next(state);
        return last;
    }

    std::array<std::int32_t, 98> table{};
    std::uint32_t state;
    double held_value = 0.0;
    std::int32_t need_pair = 1;
    std::int32_t last = 0;
};

}  // namespace ormel::dravik

#endif
