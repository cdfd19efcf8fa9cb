// The fading models' vector kernels against the plain loops they replace, on every target.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/complex_product.hpp"
#include "dsp/path_kernels.hpp"

namespace {

using ormel::dravik::complex_value;

// Noise-like values, with large, tiny, signed-zero, infinite and NaN parts mixed in.
std::vector<complex_value> values(std::size_t n, std::uint32_t seed) {
    // A kernel that reorders operations can agree on ordinary numbers and still differ here, in
    // the sign of a zero, an overflow to infinity, a denormal or a NaN.
    const double special[] = {
        0.0,   -0.0, 1e300, -1e-300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
        5e-324};
    std::vector<complex_value> v(n);
    std::uint32_t state = seed * 2654435761u + 7u;
    // States below 2^28, about one in sixteen, pick a special value; the rest are read as signed
    // and divided by 2^31 into [-1, 1). Ordinary values therefore never fall in [0, 0.125).
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        if ((state >> 28) == 0) return special[(state >> 8) % std::size(special)];
        return static_cast<double>(static_cast<std::int32_t>(state)) / 2147483648.0;
    };
    for (complex_value& x : v) x = complex_value{next(), next()};
    return v;
}

// Comparing bytes tells -0.0 from 0.0 and lets equal NaN patterns match, neither of which == would
// do. The n == 0 test keeps the possibly null data pointers of empty vectors away from memcmp.
bool identical(const complex_value* a, const complex_value* b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(complex_value)) == 0;
}

// Every length up to a few vectors (the tails), a whole block, and starts off any vector boundary.
TEST(PathKernels, EveryTargetGivesThePlainLoopsBitsAtEveryLengthAndOffset) {
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        for (std::uint32_t seed = 0; seed < 6; ++seed) {
            for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 1024u}) {
                for (std::size_t offset : {0u, 1u, 3u}) {
                    // Seeds stay below 6, so adding 100 and 200 gives the factors and the starting
                    // contents seeds that never coincide.
                    const auto x = values(n + offset, seed);
                    const auto g = values(n + offset, seed + 100);
                    const auto start = values(n + offset, seed + 200);
                    // Odd seeds scale by a power of two, which is exact barring underflow; even
                    // seeds use -3.75, which rounds and flips signs.
                    const double scale = seed % 2 ? 1.0 / 2048 : -3.75;

                    auto expected_sum = start;
                    auto expected_scaled = start;
                    for (std::size_t m = offset; m < n + offset; ++m) {
                        // The product is rounded before the addition or the scaling. A kernel that
                        // fuses the steps, or scales one factor first, can differ in the last bit.
                        const complex_value p = ormel::dravik::complex_product(x[m], g[m]);
                        expected_sum[m].re = expected_sum[m].re + p.re;
                        expected_sum[m].im = expected_sum[m].im + p.im;
                        expected_scaled[m] = complex_value{p.re * scale, p.im * scale};
                    }
                    auto sum = start;
                    auto scaled = start;
                    ormel::dravik::add_products(x.data() + offset, g.data() + offset, sum.data() + offset, n);
                    ormel::dravik::scaled_products(x.data() + offset, g.data() + offset, scale, scaled.data() + offset,
                                                   n);
                    // The comparison starts at element 0, not at offset, so a kernel that writes
                    // in front of its range fails as well.
                    ASSERT_TRUE(identical(sum.data(), expected_sum.data(), n + offset))
                        << hwy::TargetName(target) << " add_products n " << n << " offset " << offset;
                    ASSERT_TRUE(identical(scaled.data(), expected_scaled.data(), n + offset))
                        << hwy::TargetName(target) << " scaled_products n " << n << " offset " << offset;
                }
            }
        }
    }
    // Zero lifts the forced target, which would otherwise stay in effect for later tests in this
    // process.
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
