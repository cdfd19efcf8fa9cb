// The transform's twiddles come from a recurrence seeded by two sine calls per pass, and the pass
// angle uses the literal 6.28318530717959 rather than the nearest double to 2 pi: the fading and
// delay outputs are compared bit for bit against arithmetic done exactly this way.
#include "dsp/complex_fft.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

namespace ormel::dravik {

void complex_fft(complex_value* x, std::size_t n, const int& direction) {
    if (n < 2) return;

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

    std::size_t mmax = 1;
    while (n > mmax) {
        const std::size_t istep = 2 * mmax;
        // The sign is applied in integers, then the whole step converted, as the angle is defined.
        const std::int64_t signed_step = -(static_cast<std::int64_t>(direction) * static_cast<std::int64_t>(istep));
        const double theta = 6.28318530717959 / static_cast<double>(signed_step);
        const double half_sine = std::sin(0.5 * theta);
        const double wpr = half_sine * -2.0 * half_sine;
        const double wpi = std::sin(theta);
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
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + old_wr * wpi);
        }
        mmax = istep;
    }
}

}  // namespace ormel::dravik
