// Fixed-point samples: quantization, the three overflow modes, and the overflow loop in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ormel_channels/system_model_base.hpp>
#include <random>

#include "host_fixture.hpp"

using ormel::dravik::make_fixed_point;
using ormel::dravik::wrap_overflow;
using ormel::testing::same_bits;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The overflow loop as written, for inputs where it ends within `limit` steps.
bool literal_wrap(int w, double s, int sign, double& answer, long limit = 1L << 22) {
    const double W = w;
    double low = 0.0, high = 0.0;
    if (sign == 0) {
        low = -std::pow(2.0, W - 1.0);
        high = std::pow(2.0, W - 1.0) - 1.0;
    } else if (sign == 1) {
        high = std::pow(2.0, W) - 1.0;
    }
    double r = s;
    long steps = 0;
    if (s > high) {
        do {
            r = sign == 0 ? r + 2.0 * low : r - high - 1.0;
            if (++steps > limit) return false;
        } while (r > high);
    } else if (s < low) {
        do {
            r = sign == 0 ? r - 2.0 * low : r + high + 1.0;
            if (++steps > limit) return false;
        } while (r < low);
    } else {
        r = 0.0;
    }
    answer = r;
    return true;
}

struct fixed_case {
    int w, f;
    double v;
    int overflow, quantization, sign;
    double code;
};

}  // namespace

TEST(FixedPoint, QuantizationAndOverflowCases) {
    const fixed_case cases[] = {
        {8, 0, 130.0, 0, 0, 0, -126.0}, {8, 0, 130.0, 1, 0, 0, 127.0},   {8, 0, 130.0, 2, 0, 0, 0.0},
        {8, 0, -129.0, 0, 0, 0, 127.0}, {8, 0, -129.0, 1, 0, 0, -128.0}, {8, 2, 1.3, 0, 0, 0, 5.0},
        {8, 2, 1.3, 0, 1, 0, 5.0},      {8, 2, 1.3, 0, 2, 0, 5.0},       {8, 2, -1.3, 0, 0, 0, -6.0},
        {8, 2, -1.3, 0, 1, 0, -5.0},    {8, 2, -1.3, 0, 2, 0, -5.0},     {8, 0, 2.5, 0, 1, 0, 3.0},
        {8, 0, -2.5, 0, 1, 0, -2.0},    {4, 0, -1.0, 0, 0, 1, 15.0},     {4, 0, -1.0, 1, 0, 1, 0.0},
        {4, 0, 16.0, 0, 0, 1, 0.0},     {8, 2, 31.75, 0, 0, 0, 127.0},   {8, 2, -32.0, 0, 0, 0, -128.0},
    };
    for (const fixed_case& c : cases) {
        const auto fx = make_fixed_point(c.w, c.f, c.v, c.overflow, c.quantization, c.sign);
        EXPECT_EQ(fx.code, c.code) << "W=" << c.w << " F=" << c.f << " v=" << c.v << " O=" << c.overflow
                                   << " Q=" << c.quantization << " S=" << c.sign;
        EXPECT_EQ(fx.word_length, c.w);
        EXPECT_EQ(fx.fraction_bits, c.f);
    }
}

TEST(FixedPoint, TowardZeroOfZeroIsNegativeZero) {
    EXPECT_TRUE(same_bits(make_fixed_point(8, 0, 0.0, 0, 2, 0).code, -0.0));
}

TEST(FixedPoint, NanIsInRangeAndQuantizesToNan) {
    for (int q = 0; q < 3; ++q) EXPECT_TRUE(std::isnan(make_fixed_point(8, 0, std::nan(""), 0, q, 0).code));
}

TEST(FixedPoint, WrapKeepsTheFractionOfAnUnroundedValue) {
    // 130.5 is outside an 8-bit signed word: no rounding, one subtraction of 256.
    EXPECT_EQ(make_fixed_point(8, 0, 130.5, 0, 0, 0).code, -125.5);
}

TEST(FixedPoint, OtherSignModeHasAnEmptyRange) {
    // low = high = 0: steps of one down to the first value at or below 0.
    EXPECT_EQ(wrap_overflow(8, 3.5, 0, 7), -0.5);
    EXPECT_EQ(wrap_overflow(8, -3.5, 0, 7), 0.5);
    EXPECT_EQ(wrap_overflow(8, 3.5, 1, 7), 0.0);
}

// Wherever the loop ends in a feasible number of steps, the closed form gives its answer bit for bit.
TEST(FixedPoint, WrapMatchesTheLiteralLoop) {
    std::mt19937_64 random(42);
    int compared = 0;
    for (int trial = 0; trial < 60000; ++trial) {
        const int w = int(random() % 70) - 3;  // includes 0, negatives and lengths past 63
        const int sign = int(random() % 3);
        const double scale = std::ldexp(1.0, int(random() % 80) - 10);
        double s = (double(random() >> 11) * 0x1p-53 * 2.0 - 1.0) * scale;
        if (random() % 4 == 0) s = std::floor(s);
        double expected;
        if (!literal_wrap(w, s, sign, expected, 1L << 12)) continue;
        ++compared;
        const double actual = wrap_overflow(w, s, 0, sign);
        ASSERT_TRUE(same_bits(actual, expected))
            << "W=" << w << " S=" << sign << " s=" << s << " got " << actual << " want " << expected;
    }
    EXPECT_GT(compared, 20000);
}

TEST(FixedPoint, WrapOfFarValuesEndsWithTheLoopsAnswer) {
    // Millions of steps that are all exact: the answer is s reduced into the word's range.
    EXPECT_EQ(wrap_overflow(4, 0x1p40 + 3.25, 0, 0), 3.25);
    EXPECT_EQ(wrap_overflow(4, -0x1p40 - 3.25, 0, 0), -3.25);
    EXPECT_EQ(wrap_overflow(8, 1e12, 0, 0),
              std::fmod(1e12, 256.0) > 127 ? std::fmod(1e12, 256.0) - 256 : std::fmod(1e12, 256.0));
    EXPECT_EQ(wrap_overflow(4, 0x1p45 + 1.0, 0, 1), 1.0);
    EXPECT_EQ(wrap_overflow(16, 0x1p52 + 7.0, 0, 0), 7.0);
}

TEST(FixedPoint, WrapWhereTheLoopWouldNeverEndHoldsTheValue) {
    // Subtracting 2^W no longer changes these values; the loop would spin on them for ever.
    EXPECT_EQ(wrap_overflow(8, 1e300, 0, 0), 1e300);
    EXPECT_EQ(wrap_overflow(8, -1e300, 0, 1), -1e300);
    EXPECT_EQ(wrap_overflow(8, inf, 0, 0), inf);
    EXPECT_EQ(wrap_overflow(8, -inf, 0, 0), -inf);
    EXPECT_EQ(wrap_overflow(8, inf, 1, 0), 127.0);
    EXPECT_EQ(wrap_overflow(8, std::nan(""), 0, 0), 0.0);
}

TEST(FixedPoint, HostileWordLengthsStayDefined) {
    for (int w : {0, -1, 64, 1000, 2147483647, -2147483647 - 1}) {
        for (int sign : {0, 1, 2}) {
            for (double v : {1.0, -1.0, 1e10, -1e10, inf}) {
                const auto fx = make_fixed_point(w, w, v, 0, 0, sign);
                (void)fx;
                const auto fy = make_fixed_point(w, w == -2147483647 - 1 ? 2147483647 : -w, v, 0, 1, sign);
                (void)fy;
            }
        }
    }
    SUCCEED();
}
