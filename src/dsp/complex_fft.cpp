// The transform's twiddles come from a recurrence seeded by two sine calls per pass, and the pass
// angle uses the literal 6.28318530717959 rather than the nearest double to 2 pi: the fading and
// delay outputs are compared bit for bit against arithmetic done exactly this way.
//
// Speed without changing a bit: every butterfly of a pass touches its own pair of values, so the
// order in which a pass visits them is free. A pass's twiddles depend only on the pass, not on the
// length, so one table filled once by the same recurrence serves every length up to 2048. Each pass
// then walks block by block over contiguous memory, as many butterflies per operation as the widest
// vector unit the processor offers holds, chosen when the transform first runs.
//
// Invariant of the vector kernel: each lane computes exactly the scalar expression of its
// butterfly, operation for operation: products, then one addition or subtraction each, no fused
// multiply-add (plain Mul, Add and Sub only, and the build forbids contraction) and no
// reassociation. A difference stays a subtraction rather than a sum with a negated operand: the two
// agree on every number but not on the sign of a NaN passed through. So every target gives the
// plain loop's results bit for bit, NaNs included.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/complex_fft.cpp"
#include "dsp/complex_fft.hpp"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ormel::dravik::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One pass over n values, mmax butterflies per block. wr and wi hold the pass's twiddles with each
// value twice, once for the real and once for the imaginary lane: temp = w x[jj] is
// (wr re - wi im, wr im + wi re), formed as wr*(re, im) and wi*(im, re), then their difference kept
// in the real lanes and their sum in the imaginary ones.
template <class D>
HWY_INLINE void butterfly_pass(D d, double* HWY_RESTRICT data, std::size_t n, std::size_t mmax,
                               const double* HWY_RESTRICT wr, const double* HWY_RESTRICT wi) {
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = 2 * mmax;  // doubles in each half of a block
    for (std::size_t block = 0; block < 2 * n; block += 2 * half) {
        double* HWY_RESTRICT upper = data + block;
        double* HWY_RESTRICT lower = upper + half;
        for (std::size_t k = 0; k < half; k += lanes) {
            const auto b = hn::LoadU(d, lower + k);
            const auto direct = hn::Mul(hn::LoadU(d, wr + k), b);
            const auto cross = hn::Mul(hn::LoadU(d, wi + k), hn::Reverse2(d, b));
            const auto temp = hn::OddEven(hn::Add(direct, cross), hn::Sub(direct, cross));
            const auto a = hn::LoadU(d, upper + k);
            hn::StoreU(hn::Sub(a, temp), d, lower + k);
            hn::StoreU(hn::Add(a, temp), d, upper + k);
        }
    }
}

// All passes of an n-point transform (n a power of two, 2 <= n <= the table's length) on data
// already in bit-reversed order. Passes narrower than a full vector use the widest vector they fill.
void butterfly_passes(double* data, std::size_t n, const double* wr, const double* wi) {
#if HWY_TARGET == HWY_SCALAR
    // One lane holds half a complex value: the plain butterflies over the same tables.
    for (std::size_t mmax = 1; mmax < n; mmax *= 2) {
        for (std::size_t block = 0; block < n; block += 2 * mmax) {
            for (std::size_t m = 0; m < mmax; ++m) {
                double* a = data + 2 * (block + m);
                double* b = a + 2 * mmax;
                const double tempr = wr[2 * m] * b[0] - wi[2 * m] * b[1];
                const double tempi = wr[2 * m] * b[1] + wi[2 * m] * b[0];
                b[0] = a[0] - tempr;
                b[1] = a[1] - tempi;
                a[0] = a[0] + tempr;
                a[1] = a[1] + tempi;
            }
        }
        wr += 2 * mmax;
        wi += 2 * mmax;
    }
#else
    const hn::ScalableTag<double> full;
    for (std::size_t mmax = 1; mmax < n; mmax *= 2) {
        if (2 * mmax >= hn::Lanes(full)) {
            butterfly_pass(full, data, n, mmax, wr, wi);
        } else if (mmax == 1) {
            butterfly_pass(hn::CappedTag<double, 2>(), data, n, mmax, wr, wi);
        } else if (mmax == 2) {
            butterfly_pass(hn::CappedTag<double, 4>(), data, n, mmax, wr, wi);
        } else {
            butterfly_pass(hn::CappedTag<double, 8>(), data, n, mmax, wr, wi);
        }
        wr += 2 * mmax;
        wi += 2 * mmax;
    }
#endif
}

}  // namespace ormel::dravik::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace ormel::dravik {

HWY_EXPORT(butterfly_passes);

namespace {

constexpr std::size_t tabled_length = 2048;

struct pass_angle {
    double wpr;
    double wpi;
};

pass_angle angle_of(std::size_t istep, int direction) {
    // The sign is applied in integers, then the whole step converted, as the angle is defined.
    const std::int64_t signed_step = -(static_cast<std::int64_t>(direction) * static_cast<std::int64_t>(istep));
    const double theta = 6.28318530717959 / static_cast<double>(signed_step);
    const double half_sine = std::sin(0.5 * theta);
    return pass_angle{half_sine * -2.0 * half_sine, std::sin(theta)};
}

// Calls swap(i, j) for every exchange of the bit-reversal permutation, in the loop's order.
template <class Swap>
void for_each_bit_reversal_swap(std::size_t n, Swap swap) {
    std::size_t j = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (j > i) swap(i, j);
        std::size_t k = n / 2;
        while (k >= 1 && j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

void bit_reverse(complex_value* x, std::size_t n) {
    for_each_bit_reversal_swap(n, [x](std::size_t i, std::size_t j) { std::swap(x[i], x[j]); });
}

// Twiddles of every pass up to the 2048-point transform in one direction, pass after pass (1, 2,
// 4, ... 1024 values, each stored twice for the two lanes of a complex value), and the 2048-point
// bit-reversal swaps in the order the loop makes them.
struct transform_plan {
    std::vector<double> wr;
    std::vector<double> wi;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> swaps;

    explicit transform_plan(int direction) {
        for (std::size_t mmax = 1; mmax < tabled_length; mmax *= 2) {
            const pass_angle a = angle_of(2 * mmax, direction);
            double r = 1.0;
            double i = 0.0;
            for (std::size_t m = 0; m < mmax; ++m) {
                wr.insert(wr.end(), 2, r);
                wi.insert(wi.end(), 2, i);
                const double old_r = r;
                r = r + (r * a.wpr - i * a.wpi);
                i = i + (i * a.wpr + old_r * a.wpi);
            }
        }
        for_each_bit_reversal_swap(tabled_length, [this](std::size_t i, std::size_t j) {
            swaps.emplace_back(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j));
        });
    }
};

const transform_plan& plan_for(int direction) {
    static const transform_plan forward(1);
    static const transform_plan inverse(-1);
    return direction == 1 ? forward : inverse;
}

}  // namespace

void complex_fft(complex_value* x, std::size_t n, const int& direction) {
    if (n < 2) return;
    if (n <= tabled_length && (direction == 1 || direction == -1)) {
        const transform_plan& plan = plan_for(direction);
        if (n == tabled_length) {
            for (const auto& [i, j] : plan.swaps) std::swap(x[i], x[j]);
        } else {
            bit_reverse(x, n);
        }
        HWY_DYNAMIC_DISPATCH(butterfly_passes)(&x[0].re, n, plan.wr.data(), plan.wi.data());
        return;
    }

    bit_reverse(x, n);
    std::size_t mmax = 1;
    while (n > mmax) {
        const std::size_t istep = 2 * mmax;
        const pass_angle a = angle_of(istep, direction);
        double wr = 1.0;
        double wi = 0.0;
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
            wr = wr + (wr * a.wpr - wi * a.wpi);
            wi = wi + (wi * a.wpr + old_wr * a.wpi);
        }
        mmax = istep;
    }
}

}  // namespace ormel::dravik

#endif  // HWY_ONCE
