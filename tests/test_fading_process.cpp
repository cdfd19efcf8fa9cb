// The fading generator's pieces on their own: the Doppler filter design, block generation by
// overlap-save, and the per-sample gains with and without interpolation.
//
// Tolerances: comparisons with an independent time-domain evaluation allow 1e-12 of the values' RMS
// (two 2048-point transforms add a few hundred ulp at most); sums of |H|^2 allow 1e-12 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/fading_process.hpp"

namespace {

using namespace ormel::dravik;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct design_case {
    double dt, fd;
    std::int32_t npts;
    double bin_spacing;
    std::int32_t filter_length;
    std::int32_t block_yield;
};

const design_case worked_designs[] = {
    {1e-6, 100.0, 49, 9.964923469387756, 1021, 1028},
    {1e-3, 1.0, 5, 0.09765625, 1000, 1049},
    {1e-3, 200.0, 0, 0.48828125, 25, 2024},
};

TEST(DopplerFilter, WorkedDesignsGiveTheirRateReductionBinSpacingAndLength) {
    for (const design_case& c : worked_designs) {
        std::vector<complex_value> filter;
        const doppler_design design = design_doppler_filter(c.fd, c.dt, filter);
        ASSERT_TRUE(design.valid) << c.dt << " " << c.fd;
        EXPECT_EQ(design.npts, c.npts) << c.dt << " " << c.fd;
        EXPECT_DOUBLE_EQ(design.bin_spacing, c.bin_spacing) << c.dt << " " << c.fd;
        EXPECT_EQ(design.filter_length, c.filter_length) << c.dt << " " << c.fd;
        EXPECT_EQ(design.block_yield(), c.block_yield) << c.dt << " " << c.fd;
    }
}

TEST(DopplerFilter, ResponseHasUnitPowerConjugateSymmetryAndTheDopplerShape) {
    for (const design_case& c : worked_designs) {
        std::vector<complex_value> h;
        const doppler_design design = design_doppler_filter(c.fd, c.dt, h);
        ASSERT_EQ(h.size(), 2048u);
        double power = 0.0;
        for (const complex_value& v : h) power += v.re * v.re + v.im * v.im;
        EXPECT_NEAR(power, 2048.0, 2048.0 * 1e-12);
        for (std::size_t i = 1; i < 1024; ++i) {
            EXPECT_EQ(h[2048 - i].re, h[i].re) << i;
            EXPECT_EQ(h[2048 - i].im, -h[i].im) << i;
        }
        // Bin 0 starts as (1, 1); every other bin's magnitude relative to it is the classical
        // spectrum's amplitude (1 - (f/fd)^2)^(-1/4), and nothing at or above fd passes.
        EXPECT_EQ(h[0].re, h[0].im);
        const double reference = std::hypot(h[0].re, h[0].im);
        for (std::size_t i = 1; i <= 1024; ++i) {
            const double f = static_cast<double>(i) * design.bin_spacing;
            const double expected = f < c.fd ? std::pow(1.0 - (f / c.fd) * (f / c.fd), -0.25) : 0.0;
            EXPECT_NEAR(std::hypot(h[i].re, h[i].im) / reference, expected, 1e-12 * (1.0 + expected)) << i;
        }
    }
}

TEST(DopplerFilter, RefusesWhatItCannotServeAndLeavesTheFilterAlone) {
    struct refused_case {
        double fd, dt;
        const char* why;
    };
    const refused_case cases[] = {
        {0.0, 1e-6, "fd zero"},
        {-5.0, 1e-6, "fd negative"},
        {nan, 1e-6, "fd nan"},
        {inf, 1e-6, "fd infinite"},
        {10.0, 0.0, "dt zero"},
        {10.0, -1e-6, "dt negative"},
        {10.0, nan, "dt nan"},
        {10.0, inf, "dt infinite"},
        {10.0, 4.9e-324, "fs infinite"},
        {4.6, 1e-9, "rate reduction beyond 32 bits"},
        {1.0, 1e-12, "far beyond the rate reduction"},
        {1e300, 1e300, "filter length below 1"},
    };
    for (const refused_case& c : cases) {
        std::vector<complex_value> filter(3, complex_value{7.0, 7.0});
        const doppler_design design = design_doppler_filter(c.fd, c.dt, filter);
        EXPECT_FALSE(design.valid) << c.why;
        EXPECT_EQ(filter.size(), 3u) << c.why;
    }
}

TEST(DopplerFilter, LargestRateReductionStillDesigns) {
    // fs/fd = 2.13e8 needs e = 1038897, just below the 32-bit limit of e * 2048.
    std::vector<complex_value> filter;
    const doppler_design design = design_doppler_filter(4.7, 1e-9, filter);
    ASSERT_TRUE(design.valid);
    EXPECT_EQ(design.npts, 1038897);
    EXPECT_LE(design.bin_spacing, 0.47);
    EXPECT_GT(1e9 / ((design.npts - 1) * 2048.0), 0.47);
}

// The circular convolution of one block's 2048 inputs with the filter's impulse response, in the

// Runs take designs from those kept for earlier runs: more distinct designs than are kept, in
// turn and back again, each as the design itself gives it, and a refusal never taken for one.
TEST(DopplerFilter, RunsGetTheDesignItselfGivesWhateverRanBefore) {
    const struct {
        double fd, dt;
    } order[] = {{100.0, 1e-6}, {1.0, 1e-3}, {200.0, 1e-3}, {100.0, 1e-6}, {50.0, 1e-6}, {100.0, 2e-6},
                 {10.0, 1e-4},  {0.0, 1e-6}, {200.0, 1e-3}, {100.0, 1e-6}, {-0.0, 1e-3}, {100.0, 1e-6 * (1 + 1e-15)},
                 {1.0, 1e-3},   {50.0, 1e-6}};
    for (const auto& c : order) {
        SCOPED_TRACE(testing::Message() << c.fd << " Hz at " << c.dt << " s");
        std::vector<complex_value> expected;
        const doppler_design want = design_doppler_filter(c.fd, c.dt, expected);
        fading_process fading;
        fading.reset(1);
        ASSERT_EQ(fading.design(c.fd, c.dt), want.valid);
        const doppler_design& got = fading.current_design();
        EXPECT_EQ(got.npts, want.npts);
        EXPECT_EQ(got.filter_length, want.filter_length);
        EXPECT_EQ(got.bin_spacing, want.bin_spacing);
        if (!want.valid) continue;
        ASSERT_EQ(fading.filter().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(fading.filter()[i].re, expected[i].re) << i;
            ASSERT_EQ(fading.filter()[i].im, expected[i].im) << i;
        }
    }
}
// time domain: what overlap-save must hand out at positions M - 1 to 2047.
struct reference_filter {
    std::vector<complex_value> impulse;  // h[j] = (1/2048) sum_k H[k] exp(+2 pi i j k / 2048)

    explicit reference_filter(const std::vector<complex_value>& h) : impulse(2048) {
        const long double two_pi = 6.283185307179586476925286766559L;
        std::vector<long double> c(2048), s(2048);
        for (std::size_t m = 0; m < 2048; ++m) {
            c[m] = std::cos(two_pi * static_cast<long double>(m) / 2048.0L);
            s[m] = std::sin(two_pi * static_cast<long double>(m) / 2048.0L);
        }
        for (std::size_t j = 0; j < 2048; ++j) {
            long double re = 0.0L, im = 0.0L;
            for (std::size_t k = 0; k < 2048; ++k) {
                const std::size_t m = (j * k) % 2048;
                re += h[k].re * c[m] - h[k].im * s[m];
                im += h[k].re * s[m] + h[k].im * c[m];
            }
            impulse[j] = complex_value{static_cast<double>(re / 2048), static_cast<double>(im / 2048)};
        }
    }

    complex_value output(const complex_value* x, std::size_t n) const {
        double re = 0.0, im = 0.0;
        for (std::size_t j = 0; j < 2048; ++j) {
            const complex_value& a = impulse[j];
            const complex_value& b = x[(n + 2048 - j) % 2048];
            re += a.re * b.re - a.im * b.im;
            im += a.re * b.im + a.im * b.re;
        }
        return complex_value{re, im};
    }
};

// The noise stream a path draws: the first Gaussian of each pair goes to the imaginary part.
std::vector<complex_value> noise_stream(std::int32_t seed, double amp, std::size_t count) {
    random_source generator(seed);
    std::vector<complex_value> w(count);
    for (complex_value& v : w) {
        const double g1 = generator.next_gaussian();
        const double g2 = generator.next_gaussian();
        v = complex_value{amp * g2, amp * g1};
    }
    return w;
}

TEST(FadingGains, ConsecutiveGainsFollowOverlappingNoiseBlocksWithoutASeam) {
    const double amp = 0.7;
    fading_process fading;
    fading.reset(1);
    ASSERT_TRUE(fading.design(200.0, 1e-3));  // npts 0, M 25, R 2024
    const std::size_t m = 25, r = 2024;
    random_source generator(11);
    std::vector<complex_value> gains(2 * r + 5);
    for (complex_value& g : gains) g = fading.next_gain(0, amp, generator);

    // Block b filters stream values b*R .. b*R + 2047: the raw tail of one block opens the next.
    const std::vector<complex_value> w = noise_stream(11, amp, 3 * r + m);
    const reference_filter reference(fading.filter());
    double error = 0.0, power = 0.0;
    for (std::size_t q = 0; q < gains.size(); ++q) {
        const std::size_t block = q / r;
        const complex_value y = reference.output(&w[block * r], m - 1 + q % r);
        error += std::pow(gains[q].re - y.re, 2) + std::pow(gains[q].im - y.im, 2);
        power += y.re * y.re + y.im * y.im;
        ASSERT_NEAR(gains[q].re, y.re, 1e-11) << q;
        ASSERT_NEAR(gains[q].im, y.im, 1e-11) << q;
    }
    EXPECT_LT(std::sqrt(error / power), 1e-12);
}

TEST(FadingGains, InterpolatedGainsHitEveryFadingSampleAndLieOnStraightLinesBetween) {
    const double amp = 1.3;
    fading_process fading;
    fading.reset(1);
    ASSERT_TRUE(fading.design(1.0, 1e-3));  // npts 5, M 1000, R 1049
    const doppler_design& design = fading.current_design();
    const auto npts = static_cast<std::size_t>(design.npts);
    const auto r = static_cast<std::size_t>(design.block_yield());
    random_source generator(3);
    std::vector<complex_value> gains(2 * r * npts);
    for (complex_value& g : gains) g = fading.next_gain(0, amp, generator);

    // The same blocks made one after another from the same seed: the fading sequence s.
    random_source reference_generator(3);
    fading_path path;
    path.tail.resize(static_cast<std::size_t>(design.filter_length - 1));
    std::vector<complex_value> work(2048), block(r), s;
    for (int b = 0; b < 3; ++b) {
        generate_fading_block(path, amp, design, fading.filter(), reference_generator, work, block);
        s.insert(s.end(), block.begin(), block.end());
    }
    for (std::size_t q = 0; q < 2 * r; ++q) {
        const complex_value& at = gains[q * npts];
        EXPECT_EQ(at.re, s[q].re) << q;
        EXPECT_EQ(at.im, s[q].im) << q;
        for (std::size_t k = 1; k < npts; ++k) {
            const double w = static_cast<double>(k) / npts;
            const complex_value& g = gains[q * npts + k];
            // The last span of each block heads for the next block's first sample.
            EXPECT_NEAR(g.re, s[q].re + w * (s[q + 1].re - s[q].re), 1e-15) << q << " " << k;
            EXPECT_NEAR(g.im, s[q].im + w * (s[q + 1].im - s[q].im), 1e-15) << q << " " << k;
        }
    }
}

TEST(FadingGains, PathsDrawFromTheSharedSourceInCallOrderAndRepeatForTheSameSeed) {
    const double amp = 0.5;
    auto run = [&](std::int32_t seed) {
        fading_process fading;
        fading.reset(3);
        EXPECT_TRUE(fading.design(200.0, 1e-3));  // each first block draws 2 * 2048 Gaussians
        random_source generator(seed);
        std::vector<complex_value> gains;
        for (int m = 0; m < 2100; ++m)
            for (std::size_t path = 0; path < 3; ++path) gains.push_back(fading.next_gain(path, amp, generator));
        return gains;
    };
    const std::vector<complex_value> a = run(9), b = run(9), other = run(10);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].re, b[i].re) << i;
        ASSERT_EQ(a[i].im, b[i].im) << i;
    }
    EXPECT_NE(a[0].re, other[0].re);

    // Path 1 asked second gets the noise after path 0's first block: a lone path whose source has
    // already given 2 * 2048 values matches it exactly.
    fading_process lone;
    lone.reset(1);
    ASSERT_TRUE(lone.design(200.0, 1e-3));
    random_source skipped(9);
    for (int i = 0; i < 2 * 2048; ++i) skipped.next_gaussian();
    const complex_value g = lone.next_gain(0, amp, skipped);
    EXPECT_EQ(g.re, a[1].re);
    EXPECT_EQ(g.im, a[1].im);
    EXPECT_NE(a[1].re, a[0].re);
}

TEST(FadingGains, BlocksOfAnyLengthGiveTheGainsAndDrawOrderOfOneGainAtATime) {
    // Paths take turns a block at a time, so a block that ends early or late in a fading sample's
    // span, or that crosses a fading block, would shift what the next path draws.
    const struct {
        const char* what;
        double fd, dt;
    } designs[] = {{"one gain per fading sample", 200.0, 1e-3}, {"interpolated, npts 5", 1.0, 1e-3}};
    const std::size_t block_lengths[] = {1, 7, 1024, 2023, 2024, 2025, 3001, 5, 1049, 4};
    const double amps[] = {0.3, 0.9, 1.7};
    for (const auto& d : designs) {
        SCOPED_TRACE(d.what);
        fading_process stepped, filled;
        stepped.reset(3);
        filled.reset(3);
        ASSERT_TRUE(stepped.design(d.fd, d.dt));
        ASSERT_TRUE(filled.design(d.fd, d.dt));
        random_source stepped_source(21), filled_source(21);
        std::vector<complex_value> block;
        std::size_t at = 0;
        for (int round = 0; round < 3; ++round) {
            for (const std::size_t n : block_lengths) {
                for (std::size_t path = 0; path < 3; ++path) {
                    block.assign(n + 1, complex_value{-1.0, -1.0});
                    filled.fill_gains(path, amps[path], filled_source, block.data(), n);
                    ASSERT_EQ(block[n].re, -1.0) << "wrote past the block";
                    for (std::size_t m = 0; m < n; ++m, ++at) {
                        const complex_value g = stepped.next_gain(path, amps[path], stepped_source);
                        ASSERT_EQ(block[m].re, g.re) << at;
                        ASSERT_EQ(block[m].im, g.im) << at;
                    }
                }
            }
        }
        EXPECT_EQ(filled_source.next_gaussian(), stepped_source.next_gaussian());
    }
}

}  // namespace
