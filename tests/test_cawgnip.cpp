// cawgnip through the reference host: complex signal and real power ports, two Gaussian values per
// written sample (imaginary part first), none in an evaluation that writes nothing, and a power
// sample that the host delivers as complex counting by its real part.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::testing::feed;
using ormel::testing::feed_real;
using ormel::testing::make_element;
using ormel::testing::same_bits;

}  // namespace

TEST(Cawgnip, RealSignalAndComplexPowerSample) {
    // Port 0 delivered as real reads as (v, 0); the complex power (4, 100) counts as 4, so at 0 dB
    // each part's sigma is sqrt(4 * 0.5).
    auto e = make_element("cawgnip");
    e->set_parameter("SNR", 0.0);
    e->set_parameter("SEED", 5.0);
    feed_real(*e, 0, {-0.75});
    feed(*e, 1, {{4.0, 100.0}}, ORMEL_SIGNAL_COMPLEX);
    e->input(0).sample_interval = e->input(1).sample_interval = 1e-6;
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    random_source reference(5);
    const double g1 = reference.next_gaussian();
    const double g2 = reference.next_gaussian();
    const double sigma = std::sqrt(4.0 * 0.5);
    ASSERT_EQ(e->output(0).samples.size(), 1u);
    EXPECT_TRUE(same_bits(e->output(0).samples[0].re, -0.75 + g2 * sigma));
    EXPECT_TRUE(same_bits(e->output(0).samples[0].im, 0.0 + g1 * sigma));
}

TEST(Cawgnip, NoDrawsInEvaluationsThatWriteNothing) {
    // T0 = 1.0, T1 = 0.5: evaluations 1, 3, 5 write nothing; every evaluation reads a new power.
    auto e = make_element("cawgnip");
    e->set_parameter("SNR", 0.0);
    feed(*e, 0, {{0.25, -0.5}}, ORMEL_SIGNAL_COMPLEX);
    feed_real(*e, 1, {1.0, 1.0, 4.0, 4.0, 16.0, 16.0});
    e->input(0).sample_interval = 1.0;
    e->input(1).sample_interval = 0.5;
    ASSERT_EQ(e->prepare(), 0);
    for (int k = 0; k < 6; ++k) {
        e->input(1).offset = std::size_t(k);
        ASSERT_EQ(e->evaluate(), 0);
        EXPECT_EQ(e->output(0).samples.size(), std::size_t((k + 1) / 2)) << "after evaluation " << k + 1;
    }
    random_source reference(0);
    const double sigmas[] = {std::sqrt(1.0 * 0.5), std::sqrt(4.0 * 0.5), std::sqrt(16.0 * 0.5)};
    for (int i = 0; i < 3; ++i) {
        const double g1 = reference.next_gaussian();
        const double g2 = reference.next_gaussian();
        EXPECT_TRUE(same_bits(e->output(0).samples[i].re, 0.25 + g2 * sigmas[i])) << i;
        EXPECT_TRUE(same_bits(e->output(0).samples[i].im, -0.5 + g1 * sigmas[i])) << i;
    }
}
