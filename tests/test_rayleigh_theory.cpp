// The Rayleigh process with the classical Doppler spectrum, against closed forms worked out apart
// from the code: tabled values of the formulas and of J0, the rates' product with the durations,
// the spectrum's integrals, and finite differences of the functions whose derivatives the
// standard errors use. Tolerances are relative, a few hundred times the rounding of doubles
// unless a quadrature or a difference quotient sets them.
#include <gtest/gtest.h>

#include <cmath>
#include <ormel_channels/numbers.hpp>
#include <vector>

#include "rayleigh_theory.hpp"

namespace {

using namespace ormel::host;
using ormel::pi;

TEST(RayleighTheory, CrossingRatesAndFadeDurationsMatchTheirTabledValues) {
    const struct {
        double rho, fd, crossings, duration;
    } cases[] = {
        // sqrt(2 pi) FD rho exp(-rho^2) and (exp(rho^2) - 1) / (rho FD sqrt(2 pi)), evaluated by hand.
        {1.0, 100.0, 92.2137008895789, 0.006854952710177949},
        {0.1, 50.0, 12.40843453284693, 0.0008018873149946759},
        {std::sqrt(2.0), 20.0, 9.595021757444915, 0.09011597249297346},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(classical_crossing_rate(c.rho, c.fd), c.crossings, 1e-13 * c.crossings) << c.rho;
        EXPECT_NEAR(classical_fade_duration(c.rho, c.fd), c.duration, 1e-13 * c.duration) << c.rho;
        // Fades per second times seconds per fade is the share of time below the level.
        EXPECT_NEAR(classical_crossing_rate(c.rho, c.fd) * classical_fade_duration(c.rho, c.fd),
                    rayleigh_share_below(c.rho), 1e-14)
            << c.rho;
        // Rice's rate for the classical spectrum's RMS spread is the classical rate.
        EXPECT_NEAR(rice_crossing_rate(c.rho, classical_rms_doppler(c.fd)), c.crossings, 1e-13 * c.crossings);
    }
}

TEST(RayleighTheory, EnvelopeLawHoldsInDeepFades) {
    EXPECT_NEAR(rayleigh_cdf(std::sqrt(2.0), 2.0), 1.0 - std::exp(-1.0), 1e-15);
    EXPECT_NEAR(rayleigh_share_below(1.0), rayleigh_cdf(3.0, 9.0), 1e-15);
    // rho = 1e-5 (-100 dB): 1e-10 (1 - 5e-11), to the full precision 1 - exp loses.
    EXPECT_NEAR(rayleigh_share_below(1e-5), 1e-10 * (1.0 - 5e-11), 1e-24);
}

TEST(RayleighTheory, AutocorrelationIsJ0WithItsFirstZero) {
    const double fd = 40.0;
    EXPECT_EQ(classical_autocorrelation(0.0, fd), 1.0);
    // J0(1) and J0(5) from the tables.
    EXPECT_NEAR(classical_autocorrelation(1.0 / (2.0 * pi * fd), fd), 0.7651976865579666, 1e-14);
    EXPECT_NEAR(classical_autocorrelation(5.0 / (2.0 * pi * fd), fd), -0.1775967713143383, 1e-14);
    EXPECT_NEAR(classical_autocorrelation(classical_first_zero(fd), fd), 0.0, 1e-14);
    EXPECT_GT(classical_autocorrelation(0.99 * classical_first_zero(fd), fd), 0.0);
}

TEST(RayleighTheory, SpectrumHoldsThePowerWithinTheDopplerFrequencyAndItsRmsSpread) {
    const double fd = 80.0, omega = 2.5;
    EXPECT_NEAR(classical_spectrum(0.0, fd, omega), omega / (pi * fd), 1e-16);
    EXPECT_EQ(classical_spectrum(fd, fd, omega), 0.0);
    EXPECT_EQ(classical_spectrum(-1.5 * fd, fd, omega), 0.0);
    // With f = FD sin(t) the edges' singularities go: S df = S(f) FD cos(t) dt.
    const auto moment = [&](int power) {
        return integrate(-pi / 2.0, pi / 2.0, 64, [&](double t) {
            const double f = fd * std::sin(t);
            return std::pow(f, power) * classical_spectrum(f, fd, omega) * fd * std::cos(t);
        });
    };
    EXPECT_NEAR(moment(0), omega, 1e-12 * omega);
    EXPECT_NEAR(std::sqrt(moment(2) / moment(0)), classical_rms_doppler(fd), 1e-9 * fd);
}

TEST(RayleighTheory, DriftsOfTheLevelsAreTheFormulasDerivatives) {
    // d ln y / d ln x by a central difference in ln x, against the functions the standard errors use.
    const auto elasticity = [](auto y, double x) {
        const double h = 1e-5;
        return (std::log(y(x * std::exp(h))) - std::log(y(x * std::exp(-h)))) / (2.0 * h);
    };
    for (double rho : {0.1, 0.5, 1.0, 1.4}) {
        const double x = rho * rho;
        EXPECT_NEAR(rayleigh_share_below_elasticity(x),
                    elasticity([](double v) { return rayleigh_share_below(std::sqrt(v)); }, x), 1e-8)
            << rho;
        EXPECT_NEAR(classical_crossing_rate_elasticity(rho),
                    elasticity([](double v) { return classical_crossing_rate(std::sqrt(v), 1.0); }, x), 1e-8)
            << rho;
    }
    EXPECT_EQ(rayleigh_share_below_elasticity(0.0), 1.0);
}

TEST(RayleighTheory, SampledCrossingRateOfIndependentSamplesIsTheProductOfTheirLaws) {
    // Uncorrelated neighbours: P(r[k] < rho) P(r[k+1] >= rho) = (1 - exp(-rho^2)) exp(-rho^2).
    const double dt = 1e-3;
    for (double rho : {0.1, 0.7, 1.0, 2.0}) {
        const double p = -std::expm1(-rho * rho) * std::exp(-rho * rho);
        EXPECT_NEAR(sampled_crossing_rate(rho, 0.0, dt), p / dt, 1e-9 * p / dt) << rho;
    }
    EXPECT_EQ(sampled_crossing_rate(0.0, 0.5, dt), 0.0);
}

TEST(RayleighTheory, WindowedSpectrumTendsToTheClassicalOneAsTheWindowGrows) {
    const double fd = 100.0, dt = 1e-4;
    double previous_error = 1.0, in_band = 0.0;
    for (std::size_t n : {1024u, 16384u, 262144u}) {
        std::vector<double> window(n);
        double window_power = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n));
            window_power += window[i] * window[i];
        }
        const windowed_spectrum_figures w = windowed_classical_spectrum(window, window_power, fd, dt);
        // The window spreads power beyond +-FD; how much swings with where the bins fall.
        EXPECT_LT(w.in_band, 1.0) << n;
        const double error = std::fabs(w.rms_doppler / classical_rms_doppler(fd) - 1.0);
        EXPECT_LT(error, previous_error / 10.0) << n;
        previous_error = error;
        in_band = w.in_band;
    }
    EXPECT_LT(previous_error, 1e-6);
    EXPECT_GT(in_band, 0.99);
}

}  // namespace
