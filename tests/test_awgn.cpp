// awgn through the reference host: ports, the block arithmetic to the last bit, and the measured
// signal-to-noise ratio.
//
// Statistics: 10^6 noise samples per case. The relative standard error of a mean of squared
// Gaussians is sqrt(2 / n) = 1.41e-3; the tolerance is 5 of those, so about 0.031 dB. Fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::testing::feed_real;
using ormel::testing::make_element;
using ormel::testing::same_bits;

// Both counts feed the tolerance and the number of blocks run, so changing this keeps the two in
// step.
constexpr int statistics_samples = 1000000;
// Comes to about 7.07e-3, taken relative to the expected ratio. The division is in floating point
// because 2.0 is a double.
const double statistics_tolerance = 5.0 * std::sqrt(2.0 / statistics_samples);

}  // namespace

// The ports and the default block of 100 are in the table of test_models.cpp.
TEST(Awgn, BlockSizeIsNsampTruncated) {
    auto e = make_element("awgn");
    EXPECT_EQ(e->set_parameter("NSAMP", 3.7), 0);
    EXPECT_EQ(e->samples_consumed(0), 3);
    EXPECT_EQ(e->samples_produced(0), 3);
}

// The reference generator is drawn once per sample, in sample order, from the same seed as the
// element. An extra, missing or reordered draw shifts every later comparison.
TEST(Awgn, OutputsAreInputPlusSigmaTimesTheSequence) {
    // sigma^2 = mean(v^2) / 10^(SNR/10), divided in that order.
    struct block_case {
        double snr_db;
        double seed;
        std::vector<double> input;
    };
    // The extreme settings keep the noise visible in the bits: at 200 dB an input of 4 gives sigma
    // 4e-10, still far above the rounding step of a double near 4.
    const block_case cases[] = {
        {0.0, 0.0, {1.0, -1.0, 1.0, -1.0}},  // sigma = 1
        {10.0, 3.0, {0.5, 2.0, -3.25}},
        {-200.0, 11.0, {1e-3, 2e-3}},
        {200.0, 12.0, {4.0}},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.snr_db);
        auto e = make_element("awgn");
        e->set_parameter("SNR", c.snr_db);
        e->set_parameter("SEED", c.seed);
        e->set_parameter("NSAMP", double(c.input.size()));
        feed_real(*e, 0, c.input);
        ASSERT_EQ(e->prepare(), 0);
        ASSERT_EQ(e->evaluate(), 0);
        double sum = 0.0;
        for (double v : c.input) sum += v * v;
        // For the second case the mean square is 14.8125 / 3 = 4.9375, divided by 10 gives
        // 0.49375, so sigma is about 0.703. Regrouping the divisions could change the last bit and
        // fail the exact comparison.
        const double sigma = std::sqrt(sum / double(c.input.size()) / std::pow(10.0, c.snr_db / 10.0));
        random_source reference(static_cast<std::int32_t>(c.seed));
        ASSERT_EQ(e->output(0).samples.size(), c.input.size());
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            EXPECT_TRUE(same_bits(e->output(0).samples[i].re, c.input[i] + reference.next_gaussian() * sigma)) << i;
            EXPECT_EQ(e->output(0).samples[i].im, 0.0);
        }
    }
}

// The outputs are not cleared between the two evaluations, so four samples collect. One reference
// generator runs through all four, which a restart of the sequence at the second block would fail.
TEST(Awgn, NoiseSequenceContinuesAcrossBlocks) {
    auto e = make_element("awgn");
    e->set_parameter("SNR", 0.0);
    e->set_parameter("NSAMP", 2.0);
    feed_real(*e, 0, {1.0, 1.0});
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    random_source reference(0);
    ASSERT_EQ(e->output(0).samples.size(), 4u);
    for (const auto& s : e->output(0).samples) EXPECT_TRUE(same_bits(s.re, 1.0 + reference.next_gaussian() * 1.0));
}

TEST(Awgn, SilentBlockPassesUnchanged) {
    auto e = make_element("awgn");
    e->set_parameter("NSAMP", 3.0);
    feed_real(*e, 0, {0.0, -0.0, 0.0});
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    ASSERT_EQ(e->output(0).samples.size(), 3u);
    // Compares by value, so 0.0 and -0.0 both pass and the sign of a zero is not checked.
    for (const auto& s : e->output(0).samples) EXPECT_EQ(s.re, 0.0);
}

TEST(Awgn, FractionalBlockSizeRunsRoundedUpAndDividesByItself) {
    auto e = make_element("awgn");
    e->set_parameter("SNR", 0.0);
    e->set_parameter("NSAMP", 2.5);
    feed_real(*e, 0, {1.0, 2.0, 3.0});
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    ASSERT_EQ(e->output(0).samples.size(), 3u);
    // The sum runs over all three samples, 1 + 4 + 9 = 14, but the divisor is 2.5: sigma is
    // sqrt(5.6), about 2.366, where dividing by 3 would give about 2.160.
    const double sigma = std::sqrt(14.0 / 2.5 / 1.0);
    random_source reference(0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(same_bits(e->output(0).samples[i].re, (i + 1.0) + reference.next_gaussian() * sigma));
}

TEST(Awgn, ReadsEachSampleTwicePerBlock) {
    auto e = make_element("awgn");
    e->set_parameter("NSAMP", 5.0);
    feed_real(*e, 0, {1.0, 2.0, 3.0, 4.0, 5.0});
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    // The block's power must be known before its first noise value can be scaled, hence 5 reads to
    // measure and 5 more to add the noise.
    EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_READ_REAL_INPUT], 10);
    EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_WRITE_REAL_OUTPUT], 5);
}

TEST(Awgn, MeasuredSnrMatchesTheSetting) {
    // A sine of period 20 fills each block of 1000 with whole periods, so each block's power is the
    // signal's power, 1.
    constexpr int block = 1000;
    std::vector<double> signal(block);
    // The amplitude sqrt(2) makes the mean square 1 over the 50 whole periods in a block.
    for (int i = 0; i < block; ++i) signal[i] = std::sqrt(2.0) * std::sin(2.0 * M_PI * i / 20.0);
    for (double snr_db : {0.0, 10.0, 30.0}) {
        SCOPED_TRACE(snr_db);
        auto e = make_element("awgn");
        e->set_parameter("SNR", snr_db);
        e->set_parameter("SEED", 12345.0);
        e->set_parameter("NSAMP", double(block));
        feed_real(*e, 0, signal);
        ASSERT_EQ(e->prepare(), 0);
        double signal_power = 0.0, noise_power = 0.0;
        for (int b = 0; b < statistics_samples / block; ++b) {
            // Outputs accumulate across evaluations, so without this the index i below would keep
            // reading the first block.
            e->clear_outputs();
            ASSERT_EQ(e->evaluate(), 0);
            for (int i = 0; i < block; ++i) {
                const double n = e->output(0).samples[i].re - signal[i];
                signal_power += signal[i] * signal[i];
                noise_power += n * n;
            }
        }
        // Both sums cover the same samples, so their ratio equals the ratio of the mean powers.
        const double measured_ratio = signal_power / noise_power;
        // Dividing by the expected linear ratio lets one relative tolerance serve every setting;
        // at 30 dB it allows 1000 plus or minus about 7.
        EXPECT_NEAR(measured_ratio / std::pow(10.0, snr_db / 10.0), 1.0, statistics_tolerance);
    }
}
