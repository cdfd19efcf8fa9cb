// cawgn through the reference host: complex ports, which Gaussian value goes to which part, real
// input read as value plus 0 j, the measured signal-to-noise ratio and the circularity of the noise.
//
// Statistics: 10^6 noise samples per case, fixed seed. A mean of squared Gaussians has relative
// standard error sqrt(2 / n) = 1.41e-3, the correlation coefficient of independent parts 1 / sqrt(n)
// = 1e-3, the ratio of the two parts' powers sqrt(4 / n) = 2e-3; each tolerance is 5 of those.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::host::complex_value;
using ormel::testing::feed;
using ormel::testing::feed_real;
using ormel::testing::make_element;
using ormel::testing::same_bits;

constexpr int statistics_samples = 1000000;
constexpr int block = 1000;

// Noise samples of a run over a fixed signal of unit power in both parts.
struct noise_run {
    std::vector<double> re, im;
};

noise_run run_noise(double snr_db, double seed) {
    std::vector<complex_value> signal(block);
    for (int i = 0; i < block; ++i) {
        const double phase = 2.0 * M_PI * i / 20.0;
        signal[i] = {std::cos(phase), std::sin(phase)};
    }
    auto e = make_element("cawgn");
    e->set_parameter("SNR", snr_db);
    e->set_parameter("SEED", seed);
    e->set_parameter("NSAMP", double(block));
    feed(*e, 0, signal, ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(e->prepare(), 0);
    noise_run noise;
    noise.re.reserve(statistics_samples);
    noise.im.reserve(statistics_samples);
    for (int b = 0; b < statistics_samples / block; ++b) {
        e->clear_outputs();
        EXPECT_EQ(e->evaluate(), 0);
        for (int i = 0; i < block; ++i) {
            noise.re.push_back(e->output(0).samples[i].re - signal[i].re);
            noise.im.push_back(e->output(0).samples[i].im - signal[i].im);
        }
    }
    return noise;
}

double mean_square(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return sum / double(x.size());
}

}  // namespace

TEST(Cawgn, TwoValuesPerSampleImaginaryPartFirst) {
    // sigma^2 = mean(|x|^2) / linear SNR * 0.5; sample i takes values 2i (imaginary) and 2i + 1 (real).
    const std::vector<complex_value> input = {{0.5, -1.0}, {2.0, 0.25}, {-3.0, 1.5}};
    auto e = make_element("cawgn");
    e->set_parameter("SNR", 6.0);
    e->set_parameter("SEED", 9.0);
    e->set_parameter("NSAMP", 3.0);
    feed(*e, 0, input, ORMEL_SIGNAL_COMPLEX);
    ASSERT_EQ(e->prepare(), 0);
    ASSERT_EQ(e->evaluate(), 0);
    double sum = 0.0;
    for (const auto& x : input) sum += x.im * x.im + x.re * x.re;
    const double sigma = std::sqrt(sum / 3.0 / std::pow(10.0, 0.6) * 0.5);
    random_source reference(9);
    ASSERT_EQ(e->output(0).samples.size(), 3u);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double g1 = reference.next_gaussian();
        const double g2 = reference.next_gaussian();
        EXPECT_TRUE(same_bits(e->output(0).samples[i].re, input[i].re + g2 * sigma)) << i;
        EXPECT_TRUE(same_bits(e->output(0).samples[i].im, input[i].im + g1 * sigma)) << i;
    }
}

TEST(Cawgn, RealInputReadsAsValuePlusZeroJ) {
    const std::vector<double> values = {1.0, -2.0, 0.5};
    auto real_fed = make_element("cawgn");
    auto complex_fed = make_element("cawgn");
    for (auto* e : {real_fed.get(), complex_fed.get()}) {
        e->set_parameter("NSAMP", 3.0);
        e->set_parameter("SEED", 4.0);
    }
    feed_real(*real_fed, 0, values);
    feed(*complex_fed, 0, {{1.0, 0.0}, {-2.0, 0.0}, {0.5, 0.0}}, ORMEL_SIGNAL_COMPLEX);
    for (auto* e : {real_fed.get(), complex_fed.get()}) {
        ASSERT_EQ(e->prepare(), 0);
        ASSERT_EQ(e->evaluate(), 0);
    }
    EXPECT_GT(real_fed->callback_calls[ORMEL_CALLBACK_READ_REAL_INPUT], 0);
    ASSERT_EQ(real_fed->output(0).samples.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(same_bits(real_fed->output(0).samples[i].re, complex_fed->output(0).samples[i].re));
        EXPECT_TRUE(same_bits(real_fed->output(0).samples[i].im, complex_fed->output(0).samples[i].im));
        EXPECT_NE(real_fed->output(0).samples[i].im, 0.0) << "a real signal gains complex noise";
    }
}

TEST(Cawgn, MeasuredSnrMatchesTheSetting) {
    const double tolerance = 5.0 * std::sqrt(2.0 / statistics_samples);
    for (double snr_db : {0.0, 10.0, 30.0}) {
        SCOPED_TRACE(snr_db);
        const noise_run noise = run_noise(snr_db, 2024.0);
        const double noise_power = mean_square(noise.re) + mean_square(noise.im);
        // The signal's power is 1 in every block.
        EXPECT_NEAR((1.0 / noise_power) / std::pow(10.0, snr_db / 10.0), 1.0, tolerance);
    }
}

TEST(Cawgn, NoiseIsCircular) {
    const noise_run noise = run_noise(10.0, 77.0);
    const double power_re = mean_square(noise.re);
    const double power_im = mean_square(noise.im);
    EXPECT_NEAR(power_re / power_im, 1.0, 5.0 * std::sqrt(4.0 / statistics_samples));
    double cross = 0.0;
    for (std::size_t i = 0; i < noise.re.size(); ++i) cross += noise.re[i] * noise.im[i];
    const double correlation = cross / double(noise.re.size()) / std::sqrt(power_re * power_im);
    EXPECT_NEAR(correlation, 0.0, 5.0 / std::sqrt(double(statistics_samples)));
}
