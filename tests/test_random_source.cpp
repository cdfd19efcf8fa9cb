// The seeded generator: construction, the first Gaussian values of known seeds, the shuffle index.
//
// Values are checked to the 12 significant digits they are known to (relative 5e-12), and
// sequences from equal seeds bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

using ormel::dravik::random_source;
using ormel::dravik::shuffle_index;

namespace {

constexpr double relative_tolerance = 5e-12;

void expect_close(double expected, double actual) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative_tolerance) << "expected " << expected;
}

struct seed_case {
    std::int32_t seed;
    std::vector<std::int32_t> first_table;  // table[0..]
    std::int32_t last;                      // -1: not checked
    std::vector<double> first_values;
};

const seed_case seed_cases[] = {
    {0, {38, 7719, 21238, 2437, 8855}, 27569, {1.48439898182, 1.07486494635, 0.416832900173, -1.60410809112}},
    {1, {41, 18467, 6334, 26500, 19169}, -1, {0.243840887193, -1.748956108, -0.35954898897, 1.07663911456}},
    {2147483647, {}, 32209, {1.04954693132}},
};

}  // namespace

TEST(RandomSource, KnownSeedsFillTheTableAndStartTheSequence) {
    for (const seed_case& c : seed_cases) {
        SCOPED_TRACE(c.seed);
        random_source source(c.seed);
        for (std::size_t i = 0; i < c.first_table.size(); ++i) EXPECT_EQ(source.table_entry(int(i)), c.first_table[i]);
        if (c.last >= 0) {
            EXPECT_EQ(source.last_value(), c.last);
        }
        for (double expected : c.first_values) expect_close(expected, source.next_gaussian());
    }
}

TEST(RandomSource, SeedZeroLastTableEntry) {
    random_source source(0);
    EXPECT_EQ(source.table_entry(97), 7065);
}

TEST(RandomSource, SeedZeroFirstValueExactly) {
    // The value the noise models quote to 17 digits.
    random_source source(0);
    EXPECT_EQ(source.next_gaussian(), 1.4843989818201115);
    EXPECT_EQ(source.next_gaussian(), 1.074864946350676);
}

TEST(RandomSource, EqualSeedsGiveIdenticalSequences) {
    for (std::int32_t seed : {0, 7, -1, -2147483647 - 1, 2147483647}) {
        random_source a(seed), b(seed);
        for (int i = 0; i < 100000; ++i) ASSERT_TRUE(ormel::testing::same_bits(a.next_gaussian(), b.next_gaussian()));
    }
}

TEST(RandomSource, NegativeSeedsAreValidAndDistinct) {
    random_source a(-1), b(1);
    EXPECT_NE(a.next_gaussian(), b.next_gaussian());
}

// The integer shuffle index must equal the truncated double quotient for every possible last value.
TEST(RandomSource, ShuffleIndexMatchesDoubleQuotientForEveryLast) {
    for (std::int32_t last = 0; last <= 32767; ++last) {
        const auto expected = static_cast<std::int32_t>((last * 97.0) / 32767.0);
        ASSERT_EQ(shuffle_index(last), expected) << last;
    }
    EXPECT_EQ(shuffle_index(32767), 97);
}

TEST(RandomSource, ValuesHaveUnitVarianceAndZeroMean) {
    // 10^6 values: the standard error of the mean is 1e-3 and of the variance about 1.4e-3; 5 of each.
    constexpr int n = 1000000;
    random_source source(12345);
    double sum = 0.0, sum_sq = 0.0;
    for (int i = 0; i < n; ++i) {
        const double g = source.next_gaussian();
        sum += g;
        sum_sq += g * g;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 5 * 1e-3);
    EXPECT_NEAR(sum_sq / n - mean * mean, 1.0, 5 * 1.42e-3);
}
