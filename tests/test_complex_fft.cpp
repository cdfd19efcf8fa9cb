// The radix-2 transform against its definition X[k] = sum_j x[j] exp(-2 pi i s j k / n).
//
// Tolerance: the transform's error grows with the number of passes, so agreement with the direct sum
// (computed in long double) is required within 8 * eps * log2(n) of the signal's RMS, and a forward
// then inverse round trip within 16 * eps * log2(n). The twiddle constant 6.28318530717959 differs
// from 2 pi by about 3 ulp, well inside these bounds.
#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/complex_fft.hpp"

namespace {

using ormel::dravik::complex_fft;
using ormel::dravik::complex_value;

std::vector<complex_value> random_sequence(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<complex_value> x(n);
    for (complex_value& v : x) v = complex_value{uniform(engine), uniform(engine)};
    return x;
}

std::vector<complex_value> direct_sum(const std::vector<complex_value>& x, int direction) {
    const std::size_t n = x.size();
    const long double two_pi = 6.283185307179586476925286766559L;
    std::vector<long double> c(n), s(n);
    for (std::size_t m = 0; m < n; ++m) {
        const long double angle = -two_pi * direction * static_cast<long double>(m) / n;
        c[m] = std::cos(angle);
        s[m] = std::sin(angle);
    }
    std::vector<complex_value> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0.0L, im = 0.0L;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t m = (j * k) % n;
            re += x[j].re * c[m] - x[j].im * s[m];
            im += x[j].re * s[m] + x[j].im * c[m];
        }
        out[k] = complex_value{static_cast<double>(re), static_cast<double>(im)};
    }
    return out;
}

// RMS of a - b relative to the RMS of b.
double relative_rms_error(const std::vector<complex_value>& a, const std::vector<complex_value>& b) {
    double error = 0.0, norm = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        error += (a[i].re - b[i].re) * (a[i].re - b[i].re) + (a[i].im - b[i].im) * (a[i].im - b[i].im);
        norm += b[i].re * b[i].re + b[i].im * b[i].im;
    }
    return std::sqrt(error / norm);
}

TEST(ComplexFft, LengthsZeroAndOneLeaveTheDataAlone) {
    std::vector<complex_value> empty;
    complex_fft(empty, +1);
    EXPECT_TRUE(empty.empty());
    for (int direction : {+1, -1}) {
        std::vector<complex_value> one{{0.25, -3.5}};
        complex_fft(one, direction);
        EXPECT_EQ(one[0].re, 0.25);
        EXPECT_EQ(one[0].im, -3.5);
    }
}

TEST(ComplexFft, LengthTwoIsSumAndDifferenceInBothDirections) {
    for (int direction : {+1, -1}) {
        std::vector<complex_value> x{{1.5, -2.0}, {0.25, 4.0}};
        complex_fft(x, direction);
        EXPECT_EQ(x[0].re, 1.75);
        EXPECT_EQ(x[0].im, 2.0);
        EXPECT_EQ(x[1].re, 1.25);
        EXPECT_EQ(x[1].im, -6.0);
    }
}

TEST(ComplexFft, ImpulseAtZeroGivesAllOnes) {
    for (std::size_t n : {8u, 2048u}) {
        for (int direction : {+1, -1}) {
            std::vector<complex_value> x(n, complex_value{0.0, 0.0});
            x[0] = complex_value{1.0, 0.0};
            complex_fft(x, direction);
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(x[k].re, 1.0) << "n " << n << " k " << k;
                EXPECT_EQ(x[k].im, 0.0) << "n " << n << " k " << k;
            }
        }
    }
}

TEST(ComplexFft, ImpulseAtOneGivesTheRootsOfUnityWithTheDirectionsSign) {
    for (int direction : {+1, -1}) {
        std::vector<complex_value> x(8, complex_value{0.0, 0.0});
        x[1] = complex_value{1.0, 0.0};
        complex_fft(x, direction);
        for (int k = 0; k < 8; ++k) {
            const double angle = -direction * 2.0 * M_PI * k / 8.0;
            EXPECT_NEAR(x[static_cast<std::size_t>(k)].re, std::cos(angle), 1e-14) << direction << " " << k;
            EXPECT_NEAR(x[static_cast<std::size_t>(k)].im, std::sin(angle), 1e-14) << direction << " " << k;
        }
    }
}

TEST(ComplexFft, AgreesWithTheDirectSumAtEveryPowerOfTwo) {
    for (std::size_t n = 2, bits = 1; n <= 2048; n *= 2, ++bits) {
        for (int direction : {+1, -1}) {
            const std::vector<complex_value> x = random_sequence(n, static_cast<unsigned>(n));
            std::vector<complex_value> fast = x;
            complex_fft(fast, direction);
            EXPECT_LT(relative_rms_error(fast, direct_sum(x, direction)), 8 * DBL_EPSILON * bits)
                << "n " << n << " direction " << direction;
        }
    }
}

TEST(ComplexFft, ForwardThenInverseReturnsTheInputTimesN) {
    for (std::size_t n = 2, bits = 1; n <= 2048; n *= 2, ++bits) {
        const std::vector<complex_value> x = random_sequence(n, 7u + static_cast<unsigned>(n));
        std::vector<complex_value> y = x;
        complex_fft(y, +1);
        complex_fft(y, -1);
        std::vector<complex_value> scaled = x;
        for (complex_value& v : scaled) v = complex_value{v.re * n, v.im * n};
        EXPECT_LT(relative_rms_error(y, scaled), 16 * DBL_EPSILON * bits) << "n " << n;
    }
}

}  // namespace

namespace {

// The transform exactly as defined: bit reversal, then passes whose twiddles come from the
// recurrence, visited m by m.
void plain_transform(std::vector<complex_value>& x, int direction) {
    const std::size_t n = x.size();
    std::size_t j = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (j > i) std::swap(x[i], x[j]);
        std::size_t k = n / 2;
        while (k >= 1 && j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    for (std::size_t mmax = 1; n > mmax; mmax *= 2) {
        const std::size_t istep = 2 * mmax;
        const double theta = 6.28318530717959 / static_cast<double>(-(direction * static_cast<long long>(istep)));
        const double wpr = std::sin(0.5 * theta) * -2.0 * std::sin(0.5 * theta);
        const double wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (std::size_t m = 0; m < mmax; ++m) {
            for (std::size_t i = m; i < n; i += istep) {
                const std::size_t jj = i + mmax;
                const double tempr = wr * x[jj].re - wi * x[jj].im;
                const double tempi = wr * x[jj].im + wi * x[jj].re;
                x[jj].re = x[i].re - tempr;
                x[jj].im = x[i].im - tempi;
                x[i].re = x[i].re + tempr;
                x[i].im = x[i].im + tempi;
            }
            const double old_wr = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + old_wr * wpi);
        }
    }
}

bool identical(const std::vector<complex_value>& a, const std::vector<complex_value>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(complex_value)) == 0;
}

}  // namespace

// The vector butterflies (tabled twiddles, block order, as many lanes per operation as the target
// holds) must give the plain loop's results bit for bit on every vector target this processor
// offers, in both directions and at every length they serve and beyond.
TEST(ComplexFft, EveryVectorTargetIsBitIdenticalToThePlainLoop) {
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        for (unsigned seed = 0; seed < 40; ++seed) {
            for (int direction : {1, -1}) {
                for (std::size_t n : {2048u, 1024u, 256u, 16u, 8u, 4u, 2u, 4096u}) {
                    auto expected = random_sequence(n, seed);
                    if (seed % 3 == 0) {  // large, tiny, signed-zero and non-finite values as well
                        expected[0] = complex_value{1e300, -1e-300};
                        expected[1] = complex_value{-0.0, 0.0};
                        if (seed % 2 == 0) expected[n - 1] = complex_value{INFINITY, -0.0};
                    }
                    auto actual = expected;
                    plain_transform(expected, direction);
                    complex_fft(actual, direction);
                    ASSERT_TRUE(identical(actual, expected))
                        << hwy::TargetName(target) << " seed " << seed << " n " << n << " direction " << direction;
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Values written where the reordering would move them, then the passes alone: the full transform's
// results bit for bit, in both directions, on every target.
TEST(ComplexFft, ValuesPlacedInBitReversedOrderGiveTheFullTransform) {
    const auto& positions = ormel::dravik::bit_reversed_positions();
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        for (unsigned seed = 0; seed < 4; ++seed) {
            for (int direction : {1, -1}) {
                auto expected = random_sequence(2048, 100 + seed);
                std::vector<complex_value> placed(expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i) placed[positions[i]] = expected[i];
                complex_fft(expected, direction);
                ormel::dravik::complex_fft_of_bit_reversed(placed.data(), direction);
                ASSERT_TRUE(identical(placed, expected)) << hwy::TargetName(target) << " direction " << direction;
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The vector targets may use instructions the build's baseline lacks, fused multiply-add among
// them, and a compiler can emit those on its own (GCC's vectoriser does, despite
// -ffp-contract=off). Any fused instruction in this program, which carries the transform's code for
// every target, would round once where the plain loop rounds twice.
TEST(ComplexFft, NoTargetCarriesAFusedMultiplyAdd) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    FILE* listing = popen(("objdump -d --no-show-raw-insn '" + std::string(self) + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(listing, nullptr);
    char line[512];
    std::size_t lines = 0;
    std::vector<std::string> fused;
    while (std::fgets(line, sizeof line, listing)) {
        ++lines;
        const std::string text(line);
        for (const char* mnemonic : {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"})
            if (text.find(std::string("\t") + mnemonic) != std::string::npos) fused.push_back(text);
    }
    pclose(listing);
    if (lines == 0) GTEST_SKIP() << "objdump gave no listing";
    EXPECT_TRUE(fused.empty()) << fused.size() << " fused instructions, the first: " << fused.front();
}
