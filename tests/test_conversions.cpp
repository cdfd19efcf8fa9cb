// Truncation helpers: the cast's answer where defined, the most negative value everywhere else.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/conversions.hpp"

using namespace ormel::dravik;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// The range is judged after the fraction is dropped, so -2147483648.9 still fits, while
// -2147483649.0 and 2147483648.0 are the first whole numbers outside.
TEST(Conversions, TruncateToInt32GoesTowardZeroAndAnswersTheMostNegativeOutsideTheRange) {
    const struct {
        double in;
        // The minimum is spelled -2147483647 - 1 because the literal 2147483648 does not fit a
        // 32-bit int before the minus sign applies.
        std::int32_t out;
    } cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {-2147483648.9, -2147483647 - 1},
        {2147483648.0, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {1e300, -2147483647 - 1},
        {inf, -2147483647 - 1},
        {-inf, -2147483647 - 1},
        {qnan, -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_to_int32(c.in), c.out) << c.in;
}

TEST(Conversions, TruncateToInt64) {
    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(truncate_to_int64(-3.7), -3);
    EXPECT_EQ(truncate_to_int64(0x1p63), min64);
    // -2^63 is in range, so this result is a genuine conversion that equals the out-of-range
    // answer; callers cannot tell the two apart.
    EXPECT_EQ(truncate_to_int64(-0x1p63), min64);
    // The largest double below 2^63 is 2^63 - 1024, as doubles there are 1024 apart.
    EXPECT_EQ(truncate_to_int64(0x1.fffffffffffffp62), 9223372036854774784LL);
    EXPECT_EQ(truncate_to_int64(qnan), min64);
    EXPECT_EQ(truncate_to_int64(inf), min64);
}

TEST(Conversions, SeedKeepsLowThirtyTwoBits) {
    EXPECT_EQ(seed_from_low_32_bits(0.0), 0);
    EXPECT_EQ(seed_from_low_32_bits(12.7), 12);
    EXPECT_EQ(seed_from_low_32_bits(4294967296.0 + 5.0), 5);
    // Bit 31 becomes the sign: 2^31 is 0x80000000, the most negative int32.
    EXPECT_EQ(seed_from_low_32_bits(2147483648.0), -2147483647 - 1);
    EXPECT_EQ(seed_from_low_32_bits(4294967295.0), -1);
    // As a 64-bit integer -1 has every bit set, so its low half matches that of 4294967295.
    EXPECT_EQ(seed_from_low_32_bits(-1.0), -1);
    // NaN and out-of-range give 2^63's low bits: 0.
    EXPECT_EQ(seed_from_low_32_bits(qnan), 0);
    EXPECT_EQ(seed_from_low_32_bits(1e30), 0);
}
