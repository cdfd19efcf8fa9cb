// The transform's twiddles come from a recurrence seeded by two sine calls per pass, and the pass
// angle uses the literal 6.28318530717959 rather than the nearest double to 2 pi: the fading and
// delay outputs are compared bit for bit against arithmetic done exactly this way.
//
// Speed without changing a bit: every butterfly of a pass touches its own pair of values, so the
// order in which a pass visits them is free. A pass's twiddles depend only on the pass, not on the
// length, so one table filled once by the same recurrence serves every length up to 2048. The
// passes then run on the real and imaginary parts held apart, block by block over contiguous
// memory, as many butterflies per operation as the widest vector unit the processor offers holds,
// chosen when the transform first runs.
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
#include "dsp/vector_target_begin.hpp"  // once per target
namespace ormel::dravik::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The plain butterflies over the tables, on interleaved data: the one-lane target, and transforms
// too short to fill two vectors.
HWY_INLINE void scalar_passes(double* data, std::size_t n, const double* wr, const double* wi) {
    for (std::size_t mmax = 1; mmax < n; mmax *= 2) {
        const double* pr = wr + (mmax - 1);
        const double* pi = wi + (mmax - 1);
        for (std::size_t block = 0; block < n; block += 2 * mmax) {
            for (std::size_t m = 0; m < mmax; ++m) {
                double* a = data + 2 * (block + m);
                double* b = a + 2 * mmax;
                const double tempr = pr[m] * b[0] - pi[m] * b[1];
                const double tempi = pr[m] * b[1] + pi[m] * b[0];
                b[0] = a[0] - tempr;
                b[1] = a[1] - tempi;
                a[0] = a[0] + tempr;
                a[1] = a[1] + tempi;
            }
        }
    }
}

// One butterfly per lane: temp = w b, then b = a - temp and a = a + temp, from the a before.
template <class V>
HWY_INLINE void butterfly(V wr, V wi, V& ar, V& ai, V& br, V& bi) {
    const V tempr = hn::Sub(hn::Mul(wr, br), hn::Mul(wi, bi));
    const V tempi = hn::Add(hn::Mul(wr, bi), hn::Mul(wi, br));
    br = hn::Sub(ar, tempr);
    bi = hn::Sub(ai, tempi);
    ar = hn::Add(ar, tempr);
    ai = hn::Add(ai, tempi);
}

// A run back in place: still split, or interleaved again after the last pass.
template <class D, class V>
HWY_INLINE void store_run(D d, V r, V i, double* at, bool interleaved) {
    if (interleaved) {
        hn::StoreInterleaved2(r, i, d, at);
    } else {
        hn::StoreU(r, d, at);
        hn::StoreU(i, d, at + hn::Lanes(d));
    }
}

// All passes of an n-point transform (n a power of two, 2 <= n <= 2048, the tables' reach) on
// interleaved data already in bit-reversed order; wr and wi are the split twiddle tables, the
// twiddles of pass mmax starting at mmax - 1.
//
// The vector form works on the real and imaginary parts apart, so each lane carries one butterfly
// and forms exactly tempr = wr re - wi im, tempi = wr im + wi re, then a - temp and a + temp.
// Passes whose blocks are narrower than a vector run inside the registers, on values moved so that
// the two operands of each butterfly sit in the same lane of two vectors.
#if HWY_TARGET != HWY_SCALAR
// The passes narrower than a vector, on each run converted to split form as it is loaded.
//
// Each run of `lanes` complex values is held in place as its real parts then its imaginary parts,
// one vector each: the passes need no shuffles and no second buffer. This first sweep converts
// the runs and carries them through the passes narrower than a vector.
//
// Those take two runs at a time: 2 * lanes values, each at first in the position of its index.
// Unzipping the pair (even positions into the first vector, odd into the second) turns every
// position right by one bit, so after j + 1 unzips the two vectors hold, lane by lane, the values
// whose indices differ in bit j alone: the butterflies of pass 2^j, one per lane. One unzip more
// after the last such pass brings every value back to its own position.
template <class D>
HWY_INLINE void passes_inside_vectors(D d, double* data, std::size_t n, const double* wr, const double* wi) {
    const std::size_t lanes = hn::Lanes(d);
    constexpr std::size_t most_inner = 3;  // log2 of the widest vector's lanes of doubles
    hn::Vec<D> lane_wr[most_inner], lane_wi[most_inner];
    std::size_t bits = 1;  // log2(2 lanes)
    for (std::size_t l = lanes; l > 1; l /= 2) ++bits;
    std::size_t inner = 0;
    for (std::size_t mmax = 1; mmax < lanes; mmax *= 2, ++inner) {
        HWY_ALIGN double twr[8], twi[8];
        const std::size_t turns = inner + 1;
        for (std::size_t s = 0; s < lanes; ++s) {
            const std::size_t index = ((s << turns) | (s >> (bits - turns))) & ((std::size_t{1} << bits) - 1);
            twr[s] = wr[mmax - 1 + (index & (mmax - 1))];
            twi[s] = wi[mmax - 1 + (index & (mmax - 1))];
        }
        lane_wr[inner] = hn::Load(d, twr);
        lane_wi[inner] = hn::Load(d, twi);
    }
    for (std::size_t k = 0; k < 2 * n; k += 4 * lanes) {
        hn::Vec<D> r0, i0, r1, i1;
        hn::LoadInterleaved2(d, data + k, r0, i0);
        hn::LoadInterleaved2(d, data + k + 2 * lanes, r1, i1);
        for (std::size_t p = 0; p <= inner; ++p) {
            auto ar = hn::ConcatEven(d, r1, r0);
            auto br = hn::ConcatOdd(d, r1, r0);
            auto ai = hn::ConcatEven(d, i1, i0);
            auto bi = hn::ConcatOdd(d, i1, i0);
            if (p < inner) butterfly(lane_wr[p], lane_wi[p], ar, ai, br, bi);
            r0 = ar;
            r1 = br;
            i0 = ai;
            i1 = bi;
        }
        hn::StoreU(r0, d, data + k);
        hn::StoreU(i0, d, data + k + lanes);
        hn::StoreU(r1, d, data + k + 2 * lanes);
        hn::StoreU(i1, d, data + k + 3 * lanes);
    }
}

// The passes whose half blocks fill whole runs, two at a time where they can: a block of the
// second pass is two blocks of the first, so each run is loaded and stored once for both.
// Offsets count doubles. Returns the half block of the pass left over, or n when none is.
template <class D>
HWY_INLINE std::size_t passes_in_pairs(D d, double* data, std::size_t n, const double* wr, const double* wi) {
    const std::size_t lanes = hn::Lanes(d);
    std::size_t mmax = lanes;
    for (; 4 * mmax <= n; mmax *= 4) {
        const double* first_r = wr + (mmax - 1);
        const double* first_i = wi + (mmax - 1);
        const double* second_r = wr + (2 * mmax - 1);
        const double* second_i = wi + (2 * mmax - 1);
        const bool last = 4 * mmax == n;
        for (std::size_t block = 0; block < 2 * n; block += 8 * mmax) {
            double* const q0 = data + block;
            double* const q1 = q0 + 2 * mmax;
            double* const q2 = q0 + 4 * mmax;
            double* const q3 = q0 + 6 * mmax;
            for (std::size_t m = 0; m < mmax; m += lanes) {
                auto r0 = hn::LoadU(d, q0 + 2 * m), i0 = hn::LoadU(d, q0 + 2 * m + lanes);
                auto r1 = hn::LoadU(d, q1 + 2 * m), i1 = hn::LoadU(d, q1 + 2 * m + lanes);
                auto r2 = hn::LoadU(d, q2 + 2 * m), i2 = hn::LoadU(d, q2 + 2 * m + lanes);
                auto r3 = hn::LoadU(d, q3 + 2 * m), i3 = hn::LoadU(d, q3 + 2 * m + lanes);
                const auto tr = hn::LoadU(d, first_r + m);
                const auto ti = hn::LoadU(d, first_i + m);
                butterfly(tr, ti, r0, i0, r1, i1);
                butterfly(tr, ti, r2, i2, r3, i3);
                butterfly(hn::LoadU(d, second_r + m), hn::LoadU(d, second_i + m), r0, i0, r2, i2);
                butterfly(hn::LoadU(d, second_r + mmax + m), hn::LoadU(d, second_i + mmax + m), r1, i1, r3, i3);
                store_run(d, r0, i0, q0 + 2 * m, last);
                store_run(d, r1, i1, q1 + 2 * m, last);
                store_run(d, r2, i2, q2 + 2 * m, last);
                store_run(d, r3, i3, q3 + 2 * m, last);
            }
        }
    }
    return mmax;
}

// The last pass on its own, of half block mmax, interleaving the runs again.
template <class D>
HWY_INLINE void last_pass(D d, double* data, std::size_t n, std::size_t mmax, const double* wr, const double* wi) {
    const std::size_t lanes = hn::Lanes(d);
    const double* pr = wr + (mmax - 1);
    const double* pi = wi + (mmax - 1);
    for (std::size_t block = 0; block < 2 * n; block += 4 * mmax) {
        double* const a = data + block;
        double* const b = a + 2 * mmax;
        for (std::size_t m = 0; m < mmax; m += lanes) {
            auto ar = hn::LoadU(d, a + 2 * m), ai = hn::LoadU(d, a + 2 * m + lanes);
            auto br = hn::LoadU(d, b + 2 * m), bi = hn::LoadU(d, b + 2 * m + lanes);
            butterfly(hn::LoadU(d, pr + m), hn::LoadU(d, pi + m), ar, ai, br, bi);
            store_run(d, ar, ai, a + 2 * m, true);
            store_run(d, br, bi, b + 2 * m, true);
        }
    }
}
#endif

void butterfly_passes(double* data, std::size_t n, const double* wr, const double* wi) {
#if HWY_TARGET == HWY_SCALAR
    scalar_passes(data, n, wr, wi);
#else
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    if (n < 2 * lanes || lanes > 8) {
        scalar_passes(data, n, wr, wi);
        return;
    }
    passes_inside_vectors(d, data, n, wr, wi);
    const std::size_t mmax = passes_in_pairs(d, data, n, wr, wi);
    if (mmax < n) last_pass(d, data, n, mmax, wr, wi);
#endif
}

}  // namespace ormel::dravik::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "dsp/transform_length.hpp"

namespace ormel::dravik {

HWY_EXPORT(butterfly_passes);

namespace {

// The tables serve every length up to the library's one transform length.
constexpr auto tabled_length = static_cast<std::size_t>(transform_length);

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
// 4, ... 1024 values, real and imaginary parts apart), and the 2048-point bit-reversal swaps in the
// order the loop makes them.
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
                wr.push_back(r);
                wi.push_back(i);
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

// Never destroyed: a host thread may still be transforming while the process exits (a daemon
// thread of an interpreter), and must not find the tables freed under it.
const transform_plan& plan_for(int direction) {
    static const transform_plan& forward = *new transform_plan(1);
    static const transform_plan& inverse = *new transform_plan(-1);
    return direction == 1 ? forward : inverse;
}

}  // namespace

const std::array<std::uint16_t, transform_length>& bit_reversed_positions() {
    static const std::array<std::uint16_t, transform_length> positions = [] {
        std::array<std::uint16_t, transform_length> p{};
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint16_t>(i);
        for_each_bit_reversal_swap(tabled_length, [&p](std::size_t i, std::size_t j) { std::swap(p[i], p[j]); });
        return p;
    }();
    return positions;
}

void complex_fft_of_bit_reversed(complex_value* x, const int& direction) {
    if (direction != 1 && direction != -1) {
        // Only the tabled directions skip the reordering; any other undoes it and runs in full.
        for (const auto& [i, j] : plan_for(1).swaps) std::swap(x[i], x[j]);
        complex_fft(x, tabled_length, direction);
        return;
    }
    const transform_plan& plan = plan_for(direction);
    HWY_DYNAMIC_DISPATCH(butterfly_passes)(&x[0].re, tabled_length, plan.wr.data(), plan.wi.data());
}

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
