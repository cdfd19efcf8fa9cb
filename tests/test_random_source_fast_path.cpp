// The block-ahead generator against a plain, one-value-at-a-time transcription of the same
// arithmetic: every value must agree bit for bit, over many seeds and millions of values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"
#include "plain_source.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::testing::same_bits;

using ormel::testing::plain_source;

}  // namespace

TEST(RandomSourceFastPath, DivisionFreeUniformMatchesDivisionForEveryValue) {
    for (std::int32_t v = 0; v <= 32767; ++v)
        ASSERT_TRUE(same_bits(ormel::dravik::divide_by_32767(v), v / 32767.0)) << v;
}

TEST(RandomSourceFastPath, MatchesPlainTranscriptionOverManySeeds) {
    // 200 seeds spread over the whole 32-bit range (the extremes and small values among them),
    // 50 000 values each, plus three seeds run for 4 million values.
    std::uint32_t spread = 0x9E3779B9u;
    for (int n = 0; n < 200; ++n) {
        std::int32_t seed;
        if (n == 0)
            seed = 0;
        else if (n == 1)
            seed = 2147483647;
        else if (n == 2)
            seed = -2147483647 - 1;
        else if (n < 10)
            seed = n - 5;
        else {
            spread = spread * 1664525u + 1013904223u;
            seed = static_cast<std::int32_t>(spread >> 1) - static_cast<std::int32_t>(spread & 1u) * 1073741824;
        }
        random_source fast(seed);
        plain_source plain(seed);
        for (int i = 0; i < 50000; ++i)
            ASSERT_TRUE(same_bits(fast.next_gaussian(), plain.next_gaussian())) << "seed " << seed << " value " << i;
    }
    for (std::int32_t seed : {0, 1, -1}) {
        random_source fast(seed);
        plain_source plain(seed);
        for (int i = 0; i < 4000000; ++i)
            ASSERT_TRUE(same_bits(fast.next_gaussian(), plain.next_gaussian())) << "seed " << seed << " value " << i;
    }
}

TEST(RandomSourceFastPath, CopyContinuesTheSameSequence) {
    // The block under way is part of the state: a copy taken mid-block carries on exactly where
    // the original stands.
    random_source original(42);
    for (int i = 0; i < 137; ++i) original.next_gaussian();
    random_source copy = original;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(same_bits(copy.next_gaussian(), original.next_gaussian())) << i;
}
