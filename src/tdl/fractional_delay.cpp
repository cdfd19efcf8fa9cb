#include "tdl/fractional_delay.hpp"

#include <cmath>
#include <ormel_channels/numbers.hpp>

namespace ormel::dravik {

namespace {

// The modified Bessel function I0 by its power series, which converges for every argument used
// here (at most beta) to the last bit within 40 terms.
double bessel_i0(double x) {
    const double q = x * x / 4;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 60; ++k) {
        term = term * q / (static_cast<double>(k) * k);
        sum = sum + term;
    }
    return sum;
}

double sinc(double x) { return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x); }

}  // namespace

std::array<double, interpolator_taps> fractional_delay_taps(double fraction) {
    std::array<double, interpolator_taps> taps{};
    const double window_norm = bessel_i0(interpolator_beta);
    for (int i = 0; i < interpolator_taps; ++i) {
        const double x = static_cast<double>(i - interpolator_lookahead) - fraction;
        const double r = x / interpolator_half_length;
        const double inside = 1 - r * r;
        const double w = inside > 0 ? bessel_i0(interpolator_beta * std::sqrt(inside)) / window_norm : 0.0;
        taps[static_cast<std::size_t>(i)] = sinc(x) * w;
    }
    return taps;
}

}  // namespace ormel::dravik
