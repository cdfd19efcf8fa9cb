// The seeded Gaussian generator every noise and fading element owns.
//
// A 32-bit linear congruential core (x * 214013 + 2531011, output bits 16..30) feeds a 98-entry
// shuffle table; Gaussian values come from the polar method in pairs, the second of a pair held
// back for the next call. For a given seed the integer sequence is exact; the Gaussian values
// follow through IEEE double arithmetic and the platform's log and sqrt, so runs are reproducible
// bit for bit.
//
// Values are made a block at a time, ahead of the caller. The value sequence depends only on how
// many values have been taken, never on when they were made, so this changes no output; it lets
// the shuffle chain (one table look-up after another) run alongside the logarithms, divisions and
// square roots instead of waiting for them.
#ifndef ORMEL_FRAMEWORK_RANDOM_SOURCE_HPP
#define ORMEL_FRAMEWORK_RANDOM_SOURCE_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ormel::dravik {

// The congruential core x -> x * lcg_multiplier + lcg_increment, modulo 2^32.
inline constexpr std::uint32_t lcg_multiplier = 214013u;
inline constexpr std::uint32_t lcg_increment = 2531011u;

// One step of the congruential core: new state and its bits 16..30 (0..32767).
inline std::int32_t lcg_next(std::uint32_t& state) {
    state = state * lcg_multiplier + lcg_increment;
    return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

// The shuffle index (last * 97.0) / 32767.0 truncated. For 0 <= last <= 32767 the exact quotient
// is either a whole number or at least 1/32767 away from one, far beyond the rounding error of the
// double division, so integer division gives the same index (the tests check every last).
constexpr std::int32_t shuffle_index(std::int32_t last) { return (last * 97) / 32767; }

// v / 32767.0 for an integer 0 <= v <= 32767, correctly rounded, without a division.
// 1/32767 = 2^-15 + 2^-30 + 2^-45 + 2^-60 + ...: v times the first three terms is exact in a double
// (15 + 38 bits), the tail adds far less than half an ulp, and the exact quotient, a repeating
// 15-bit pattern, never lies close enough to a rounding midpoint for the tail's own rounding to
// matter. The tests compare it with the division for every v.
inline double divide_by_32767(std::int32_t v) {
    const double x = static_cast<double>(v);
    return x * 0x1.00020004p-15 + x * 0x1.0002p-60;
}

class random_source {
public:
    explicit random_source(std::int32_t seed) : state(static_cast<std::uint32_t>(seed)) {
        for (std::uint32_t& entry : entries) entry = make_entry(lcg_next(state));
        last = lcg_next(state);
    }

    // Standard normal deviate. The first value of a pair is built from the second uniform; the
    // value held back from the first.
    double next_gaussian() {
        while (ready_next == ready_end) refill();
        return ready[ready_next++];
    }

    // Read access for tests of the construction (the values are made ahead of the caller, so after
    // the first next_gaussian these describe the block being prepared, not the values taken).
    std::int32_t table_entry(int i) const { return entry_value(entries[static_cast<std::size_t>(i)]); }
    std::int32_t last_value() const { return last; }

private:
    // Attempts per block: each gives a pair with probability pi/4, about 100 values per block.
    static constexpr int block = 64;

    // A table entry keeps its shuffle index next to its value, so the next look-up's address is a
    // shift away from the current load instead of a multiply-and-divide.
    static std::uint32_t make_entry(std::int32_t value) {
        return static_cast<std::uint32_t>(value) | (static_cast<std::uint32_t>(shuffle_index(value)) << 16);
    }
    static std::int32_t entry_value(std::uint32_t entry) { return static_cast<std::int32_t>(entry & 0xFFFFu); }

    // Draws the two uniforms' integers of every attempt of the next block, and meanwhile takes
    // the logarithms of the first `pending` accepted attempts of the current one.
    void draw_block(int pending) {
        // Kept in a local: as a member, every table store could alias it, and the core's state
        // would make a round trip through memory on each step.
        std::uint32_t core = state;
        std::size_t j = static_cast<std::size_t>(shuffle_index(last));
        std::uint32_t entry = 0;
        for (int k = 0; k < block; ++k) {
            entry = entries[j];
            entries[j] = make_entry(lcg_next(core));
            j = entry >> 16;
            first[k] = entry_value(entry);
            entry = entries[j];
            entries[j] = make_entry(lcg_next(core));
            j = entry >> 16;
            second[k] = entry_value(entry);
            if (k < pending) logs[k] = std::log(s[k]);
        }
        last = entry_value(entry);
        state = core;
    }

    // Out of line: it runs once per hundred values, and inlined into a model's loop of host calls
    // it took the registers and the code space of that loop, which cost awgn a tenth of its time.
    [[gnu::noinline]] void refill() {
        if (!block_drawn) {
            draw_block(0);
            block_drawn = true;
        }
        for (int k = 0; k < block; ++k) {
            double q = divide_by_32767(first[k]);
            const double x1 = (q + q) - 1.0;
            q = divide_by_32767(second[k]);
            const double x2 = (q + q) - 1.0;
            u1[k] = x1;
            u2[k] = x2;
            s[k] = x2 * x2 + x1 * x1;
        }
        // Rejected attempts are dropped whole; the accepted ones keep their order.
        int accepted = 0;
        for (int k = 0; k < block; ++k) {
            const double sk = s[k];
            u1[accepted] = u1[k];
            u2[accepted] = u2[k];
            s[accepted] = sk;
            accepted += sk < 1.0 ? 1 : 0;
        }
        draw_block(accepted);
        // (log(s) * -2.0) / s, then the square root: each lane is the scalar IEEE operation.
        int i = 0;
#if defined(__SSE2__)
        const __m128d minus_two = _mm_set1_pd(-2.0);
        for (; i + 2 <= accepted; i += 2) {
            const __m128d f =
                _mm_sqrt_pd(_mm_div_pd(_mm_mul_pd(_mm_loadu_pd(&logs[i]), minus_two), _mm_loadu_pd(&s[i])));
            const __m128d from_second = _mm_mul_pd(f, _mm_loadu_pd(&u2[i]));
            const __m128d from_first = _mm_mul_pd(f, _mm_loadu_pd(&u1[i]));
            _mm_storeu_pd(&ready[2 * i], _mm_unpacklo_pd(from_second, from_first));
            _mm_storeu_pd(&ready[2 * i + 2], _mm_unpackhi_pd(from_second, from_first));
        }
#endif
        for (; i < accepted; ++i) {
            const double f = std::sqrt(logs[i] * -2.0 / s[i]);
            ready[2 * i] = f * u2[i];
            ready[2 * i + 1] = f * u1[i];
        }
        ready_next = 0;
        ready_end = 2 * accepted;
    }

    std::array<std::uint32_t, 98> entries{};
    std::uint32_t state;
    std::int32_t last = 0;
    bool block_drawn = false;
    int ready_next = 0;
    int ready_end = 0;
    // Working storage of one block.
    std::array<std::int32_t, block> first{};
    std::array<std::int32_t, block> second{};
    std::array<double, block> u1{};
    std::array<double, block> u2{};
    std::array<double, block> s{};
    std::array<double, block> logs{};
    std::array<double, 2 * block> ready{};
};

// A complex Gaussian value from the next two draws: the first draw goes to the imaginary part,
// the second to the real part.
inline complex_value next_complex_gaussian(random_source& generator) {
    const double first = generator.next_gaussian();
    const double second = generator.next_gaussian();
    return complex_value{second, first};
}

}  // namespace ormel::dravik

#endif
