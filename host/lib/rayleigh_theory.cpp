#include "rayleigh_theory.hpp"

#include <algorithm>
#include <cmath>
#include <ormel_channels/numbers.hpp>

#include "transform.hpp"

namespace ormel::host {

namespace {

using ormel::pi;

constexpr double j0_first_zero = 2.404825557695773;

}  // namespace

double rayleigh_cdf(double envelope, double omega) { return 1.0 - std::exp(-envelope * envelope / omega); }

double rayleigh_share_below(double rho) { return -std::expm1(-rho * rho); }

double rayleigh_share_below_elasticity(double x) { return x > 0.0 ? x * std::exp(-x) / -std::expm1(-x) : 1.0; }

double classical_crossing_rate(double rho, double fd) { return std::sqrt(2.0 * pi) * fd * rho * std::exp(-rho * rho); }

double classical_crossing_rate_elasticity(double rho) { return (1.0 - 2.0 * rho * rho) / 2.0; }

double classical_fade_duration(double rho, double fd) {
    return (std::exp(rho * rho) - 1.0) / (rho * fd * std::sqrt(2.0 * pi));
}

double rice_crossing_rate(double rho, double rms_spread) {
    return 2.0 * std::sqrt(pi) * rms_spread * (rho * std::exp(-rho * rho));
}

double classical_autocorrelation(double tau, double fd) { return std::cyl_bessel_j(0.0, 2.0 * pi * fd * tau); }

double classical_first_zero(double fd) { return j0_first_zero / (2.0 * pi * fd); }

double classical_spectrum(double f, double fd, double omega) {
    const double u = f / fd;
    return std::fabs(u) < 1.0 ? omega / (pi * fd * std::sqrt(1.0 - u * u)) : 0.0;
}

double classical_rms_doppler(double fd) { return fd / std::sqrt(2.0); }

double sampled_crossing_rate(double rho, double correlation, double dt) {
    const double c = std::fabs(correlation);
    const double s2 = (1.0 - c) * (1.0 + c) / 2.0;  // per real dimension, of the next sample given this one
    if (!(rho > 0.0) || !(dt > 0.0) || !(s2 > 0.0)) return 0.0;
    const double s = std::sqrt(s2);
    // Given |g[k]| = r, g[k+1] = c r + n with n circular Gaussian; the probability that it lies
    // within rho, over the angle a where the circle meets the line c r + n1 = rho cos a.
    const auto inside = [&](double r) {
        const double low = std::max(-1.0, (c * r - 10.0 * s) / rho);
        const double top = low >= 1.0 ? 0.0 : std::acos(low);
        return integrate(0.0, top, 16, [&](double a) {
            const double n1 = rho * std::cos(a) - c * r, height = rho * std::sin(a);
            return std::exp(-n1 * n1 / (2.0 * s2)) / (s * std::sqrt(2.0 * pi)) *
                   std::erf(height / (s * std::sqrt(2.0))) * height;
        });
    };
    // Below rho now and above it one sample later: only envelopes within some s of rho can.
    const double from = c > 0.0 ? std::max(0.0, (rho - 10.0 * s) / c) : 0.0;
    const double p = integrate(std::min(from, rho), rho, 16,
                               [&](double r) { return 2.0 * r * std::exp(-r * r) * std::max(0.0, 1.0 - inside(r)); });
    return p / dt;
}

windowed_spectrum_figures windowed_classical_spectrum(const std::vector<double>& window, double window_power, double fd,
                                                      double dt) {
    // On average a periodogram shows the transform of J0 at the sampled lags times the window's
    // own correlation.
    const std::size_t segment = window.size();
    const double df = 1.0 / dt / static_cast<double>(segment);
    std::vector<complex_value> w(2 * segment, complex_value{0.0, 0.0});
    for (std::size_t i = 0; i < segment; ++i) w[i] = {window[i], 0.0};
    fft(w, -1);
    for (complex_value& v : w) v = {v.re * v.re + v.im * v.im, 0.0};
    fft(w, +1);  // 2 segment times the window's correlation at each lag
    std::vector<complex_value> x(segment);
    // The spectrum at the periodogram's bins folds lags m and m - segment together.
    const auto term = [&](std::size_t lag) {
        const double window_correlation = w[lag].re / (2.0 * static_cast<double>(segment) * window_power);
        return std::cyl_bessel_j(0.0, 2.0 * pi * fd * static_cast<double>(lag) * dt) * window_correlation;
    };
    for (std::size_t k = 0; k < segment; ++k) x[k] = {term(k) + (k > 0 ? term(segment - k) : 0.0), 0.0};
    fft(x, -1);
    double t = 0.0, i = 0.0, m2 = 0.0;
    for (std::size_t k = 0; k < segment; ++k) {
        const double f = (static_cast<double>((k + segment / 2) % segment) - static_cast<double>(segment / 2)) * df;
        const double p = std::max(0.0, x[k].re);
        t += p;
        if (std::fabs(f) <= fd) i += p;
        m2 += f * f * p;
    }
    return {i / t, std::sqrt(m2 / t)};
}

}  // namespace ormel::host
