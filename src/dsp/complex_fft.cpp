// The transform's twiddles come from a recurrence seeded by two sine calls per pass, and the pass
// angle uses the literal 6.28318530717959 rather than the nearest double to 2 pi: the fading and
// delay outputs are compared bit for bit against arithmetic done exactly this way.
//
// Speed without changing a bit: every butterfly of a pass touches its own pair of values, so the
// order in which a pass visits them is free. The 2048-point transform the models run takes its
// twiddles from tables filled once by the same recurrence and its bit-reversal swaps from a list,
// and walks each pass block by block over contiguous memory, two doubles per SSE2 operation. Each
// lane computes exactly the scalar expression (a difference as the sum with a negated product,
// which IEEE arithmetic defines to be the same), so the results are identical to the plain loop.
#include "dsp/complex_fft.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace ormel::dravik {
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

// Twiddles of every pass of the 2048-point transform in one direction, pass after pass (1, 2, 4,
// ... 1024 values), and the bit-reversal swaps in the order the loop makes them.
struct transform_plan {
    std::vector<complex_value> twiddles;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> swaps;

    explicit transform_plan(int direction) {
        for (std::size_t mmax = 1; mmax < tabled_length; mmax *= 2) {
            const pass_angle a = angle_of(2 * mmax, direction);
            double wr = 1.0;
            double wi = 0.0;
            for (std::size_t m = 0; m < mmax; ++m) {
                twiddles.push_back(complex_value{wr, wi});
                const double old_wr = wr;
                wr = wr + (wr * a.wpr - wi * a.wpi);
                wi = wi + (wi * a.wpr + old_wr * a.wpi);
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

// temp = w x[jj]; x[jj] = x[i] - temp; x[i] = x[i] + temp, with
// temp = (wr re - wi im, wr im + wi re) formed lane by lane as wr*(re, im) + (-(wi im), wi re).
inline void butterfly(double* xi, double* xj, __m128d wr, __m128d wi, __m128d negate_low) {
    const __m128d b = _mm_loadu_pd(xj);
    const __m128d swapped = _mm_shuffle_pd(b, b, 1);
    const __m128d temp = _mm_add_pd(_mm_mul_pd(wr, b), _mm_xor_pd(_mm_mul_pd(wi, swapped), negate_low));
    const __m128d a = _mm_loadu_pd(xi);
    _mm_storeu_pd(xj, _mm_sub_pd(a, temp));
    _mm_storeu_pd(xi, _mm_add_pd(a, temp));
}

void tabled_transform(complex_value* x, const transform_plan& plan) {
    for (const auto& [i, j] : plan.swaps) std::swap(x[i], x[j]);
    double* data = &x[0].re;
    const __m128d negate_low = _mm_castsi128_pd(_mm_set_epi64x(0, static_cast<long long>(0x8000000000000000ull)));
    const complex_value* w = plan.twiddles.data();
    for (std::size_t mmax = 1; mmax < tabled_length; mmax *= 2) {
        const std::size_t istep = 2 * mmax;
        for (std::size_t block = 0; block < tabled_length; block += istep) {
            for (std::size_t m = 0; m < mmax; ++m) {
                const std::size_t i = block + m;
                butterfly(data + 2 * i, data + 2 * (i + mmax), _mm_set1_pd(w[m].re), _mm_set1_pd(w[m].im), negate_low);
            }
        }
        w += mmax;
    }
}

}  // namespace

void complex_fft(complex_value* x, std::size_t n, const int& direction) {
    if (n < 2) return;
    if (n == tabled_length && (direction == 1 || direction == -1)) {
        tabled_transform(x, plan_for(direction));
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
