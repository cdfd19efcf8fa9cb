// The Rayleigh fading process with the classical Doppler spectrum: a circular complex Gaussian
// gain of mean power omega whose autocorrelation is omega J0(2 pi FD tau), FD the maximum Doppler
// frequency. Its envelope law, level crossings, fades, correlation and spectrum are what a fading
// model's measured statistics are judged against, and what the realised Doppler design is compared
// with. A level rho is relative to the RMS level sqrt(omega).
#ifndef ORMEL_HOST_RAYLEIGH_THEORY_HPP
#define ORMEL_HOST_RAYLEIGH_THEORY_HPP

#include <cstddef>
#include <vector>

namespace ormel::host {

// P(|g| <= envelope) for mean power omega: 1 - exp(-envelope^2 / omega).
double rayleigh_cdf(double envelope, double omega);

// The share of the time the envelope spends below rho, 1 - exp(-rho^2), accurate in deep fades.
double rayleigh_share_below(double rho);

// How that share moves with the squared level x = rho^2: d ln P / d ln x = x exp(-x) / (1 - exp(-x)),
// 1 at x = 0. A measured level placed at rho times the measured RMS level drifts with it by this.
double rayleigh_share_below_elasticity(double x);

// Upcrossings per second through rho: sqrt(2 pi) FD rho exp(-rho^2).
double classical_crossing_rate(double rho, double fd);

// How the crossing rate moves with rho^2: d ln N / d ln rho^2 = (1 - 2 rho^2) / 2.
double classical_crossing_rate_elasticity(double rho);

// Seconds per fade below rho: (exp(rho^2) - 1) / (rho FD sqrt(2 pi)).
double classical_fade_duration(double rho, double fd);

// Upcrossings per second of a process with any Doppler spectrum of RMS spread `rms_spread` Hz
// (Rice): 2 sqrt(pi) rms_spread rho exp(-rho^2); the classical spectrum's is FD / sqrt 2.
double rice_crossing_rate(double rho, double rms_spread);

// The normalised autocorrelation at lag tau seconds: J0(2 pi FD tau).
double classical_autocorrelation(double tau, double fd);

// The first zero of that autocorrelation, seconds: 2.4048 / (2 pi FD).
double classical_first_zero(double fd);

// The power density per hertz at Doppler shift f: omega / (pi FD sqrt(1 - (f / FD)^2)) inside
// +-FD, 0 outside.
double classical_spectrum(double f, double fd, double omega);

// The RMS Doppler spread of the classical spectrum: FD / sqrt 2.
double classical_rms_doppler(double fd);

// Upcrossings per second through rho that a Rayleigh envelope shows when sampled every dt seconds,
// its neighbouring complex samples correlated by `correlation`: P(r[k] < rho <= r[k+1]) / dt. A
// fade or a rise shorter than the interval that no sample falls into is not seen, so this lies
// below the continuous rate.
double sampled_crossing_rate(double rho, double correlation, double dt);

// The classical spectrum's share of power within +-FD and its RMS Doppler spread as averaged
// periodograms show them, each of window.size() gains spaced dt, weighted by `window` (whose
// squares sum to window_power): the window spreads the spectrum's sharp edges at +-FD over a few
// bins, partly beyond them.
struct windowed_spectrum_figures {
    double in_band = 0.0, rms_doppler = 0.0;
};
windowed_spectrum_figures windowed_classical_spectrum(const std::vector<double>& window, double window_power, double fd,
                                                      double dt);

// Gauss-Legendre nodes and weights on [-1, 1], eight points.
inline constexpr double gauss_legendre_nodes[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                                   -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                                   0.7966664774136267,  0.9602898564975363};
inline constexpr double gauss_legendre_weights[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                                     0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                                     0.2223810344533745, 0.1012285362903763};

// The integral of f over [a, b] by eight-point Gauss-Legendre on `panels` equal panels; 0 unless
// b > a. Exact for polynomials up to degree 15 on each panel.
template <class F>
double integrate(double a, double b, int panels, const F& f) {
    if (!(b > a)) return 0.0;
    const double h = (b - a) / panels;
    double total = 0.0;
    for (int p = 0; p < panels; ++p) {
        const double mid = a + (p + 0.5) * h;
        for (int k = 0; k < 8; ++k) total += gauss_legendre_weights[k] * f(mid + 0.5 * h * gauss_legendre_nodes[k]);
    }
    return 0.5 * h * total;
}

}  // namespace ormel::host

#endif
