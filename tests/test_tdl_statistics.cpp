// tdl's fading against theory, with standard errors and verdicts: the classical process at
// fs / fd = 10 ... 10^6 and with the sample interval changed in its ninth digit (level-crossing
// rate and average fade duration at -20 ... +3 dB, autocorrelation against J0, RMS Doppler spread,
// mean power); the flat and COST 207 Gaussian kinds' autocorrelation, mean shift and RMS spread
// against their closed forms; the Rician envelope against the Rice law and the K-factor by moments;
// every tap's mean power and the power-delay profile's mean delay and RMS spread.
//
// The classical cases run the fading generator in-process (the plug-in hands out exactly its
// gains, test_tdl checks that bit for bit) on a grid of output instants: every output sample up to
// 16 per fading sample, otherwise every npts/G-th with G the largest divisor of npts up to 16, so
// that 10^6 samples per Doppler period need not all be formed. The theory is that of the process
// sampled on the same grid (the crossing rate a sampled envelope shows, from the joint law of two
// neighbouring samples, and the correlation at the grid step for the spread). The Rician and
// power-delay cases run through the plug-in.
//
// Standard errors by the jackknife over 40 consecutive groups of the run, each hundreds of Doppler
// periods long and so close to independent. Verdict: within 1 % of theory, or within 3 standard
// errors that are themselves at most 1 % (of the theory; of 1 for correlations and probabilities).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fading_stats.hpp"
#include "host_fixture.hpp"
#include "tdl/tdl_fading.hpp"
#include "tdl_runs.hpp"

namespace {

using ormel::dravik::doppler_kind;
using ormel::dravik::tdl_fading;
using ormel::testing::complex_value;
using cplx = std::complex<double>;

constexpr double pi = 3.141592653589793;
constexpr std::size_t groups = 40;
constexpr double verdict_share = 0.01;
constexpr double verdict_errors = 3.0;
const std::vector<double> levels_db = {-20.0, -10.0, -5.0, 0.0, 3.0};

// Running sums of one group of consecutive gains on a uniform grid of step `step` seconds.
struct gain_sums {
    std::vector<double> v;
};

class gain_statistics {
public:
    gain_statistics(std::size_t total, std::vector<std::size_t> lags, std::vector<double> cdf_grid)
        : total_(total), lags_(std::move(lags)), cdf_grid_(std::move(cdf_grid)) {
        for (double l : levels_db) levels_.push_back(std::pow(10.0, l / 20.0));
        size_ = index_cdf() + cdf_grid_.size();
        group_sums_.assign(groups, std::vector<double>(size_, 0.0));
        ring_.assign(max_lag() + 1, cplx{});
    }

    void add(cplx g) {
        std::vector<double>& s = group_sums_[std::min(groups - 1, seen_ * groups / total_)];
        const double p = std::norm(g), r = std::sqrt(p);
        s[0] += 1;
        s[1] += p;
        s[2] += p * p;
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            if (seen_ > 0 && previous_ < levels_[l] && r >= levels_[l]) s[3 + l] += 1;
            if (r < levels_[l]) s[3 + levels_.size() + l] += 1;
        }
        for (std::size_t k = 0; k < lags_.size(); ++k) {
            if (seen_ < lags_[k]) continue;
            const cplx c = g * std::conj(ring_[(seen_ - lags_[k]) % ring_.size()]);
            s[index_lags() + 3 * k] += c.real();
            s[index_lags() + 3 * k + 1] += c.imag();
            s[index_lags() + 3 * k + 2] += 1;
        }
        for (std::size_t i = 0; i < cdf_grid_.size(); ++i)
            if (r <= cdf_grid_[i]) s[index_cdf() + i] += 1;
        ring_[seen_ % ring_.size()] = g;
        previous_ = r;
        ++seen_;
    }

    // A figure of the sums, with its jackknife standard error.
    struct estimate {
        double value, standard_error;
    };
    estimate figure(const std::function<double(const std::vector<double>&)>& f) const {
        std::vector<double> all(size_, 0.0);
        for (const auto& g : group_sums_)
            for (std::size_t i = 0; i < size_; ++i) all[i] += g[i];
        const double value = f(all);
        std::vector<double> left(groups);
        double mean = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            std::vector<double> rest = all;
            for (std::size_t i = 0; i < size_; ++i) rest[i] -= group_sums_[g][i];
            left[g] = f(rest);
            mean += left[g] / groups;
        }
        double spread = 0;
        for (double x : left) spread += (x - mean) * (x - mean);
        return {value, std::sqrt(spread * (groups - 1) / groups)};
    }

    estimate power() const {
        return figure([](const std::vector<double>& s) { return s[1] / s[0]; });
    }
    estimate crossing_rate(std::size_t l, double step) const {
        return figure([=](const std::vector<double>& s) { return s[3 + l] / (s[0] * step); });
    }
    estimate fade_duration(std::size_t l, double step) const {
        const std::size_t n = levels_.size();
        return figure([=](const std::vector<double>& s) { return s[3 + n + l] * step / s[3 + l]; });
    }
    // Real or imaginary part of the normalised autocorrelation at lag k of the list.
    estimate correlation(std::size_t k, bool imaginary) const {
        const std::size_t at = index_lags() + 3 * k;
        return figure(
            [=](const std::vector<double>& s) { return s[at + (imaginary ? 1 : 0)] / s[at + 2] / (s[1] / s[0]); });
    }
    // RMS Doppler spread from the correlation at lag k (the grid step when k is lag 1) as a finite
    // difference: second moment 2 (1 - Re R) / (2 pi tau)^2, mean Im R / (2 pi tau).
    estimate doppler_spread(std::size_t k, double tau) const {
        const std::size_t at = index_lags() + 3 * k;
        return figure([=](const std::vector<double>& s) {
            const double power = s[1] / s[0];
            const double re = s[at] / s[at + 2] / power, im = s[at + 1] / s[at + 2] / power;
            const double w = 2 * pi * tau;
            return std::sqrt(2 * (1 - re) / (w * w) - (im / w) * (im / w));
        });
    }
    estimate cdf(std::size_t i) const {
        return figure([=](const std::vector<double>& s) { return s[index_cdf() + i] / s[0]; });
    }
    // K from the envelope's second and fourth moments.
    estimate k_factor() const {
        return figure([](const std::vector<double>& s) {
            const double m2 = s[1] / s[0], m4 = s[2] / s[0];
            const double direct = std::sqrt(std::max(0.0, 2 * m2 * m2 - m4)) / m2;
            return direct / (1 - direct);
        });
    }

private:
    std::size_t max_lag() const { return lags_.empty() ? 0 : *std::max_element(lags_.begin(), lags_.end()); }
    std::size_t index_lags() const { return 3 + 2 * levels_.size(); }
    std::size_t index_cdf() const { return index_lags() + 3 * lags_.size(); }

    std::size_t total_, size_ = 0, seen_ = 0;
    std::vector<std::size_t> lags_;
    std::vector<double> cdf_grid_, levels_;
    std::vector<std::vector<double>> group_sums_;
    std::vector<cplx> ring_;
    double previous_ = 0;
};

// The verdict, with the figure's name for the message. `scale` is what 1 % is taken of.
void expect_verdict(const std::string& what, gain_statistics::estimate e, double expected, double scale) {
    const double error = std::fabs(e.value - expected);
    const double share = verdict_share * std::fabs(scale);
    EXPECT_TRUE(error <= share || (error <= verdict_errors * e.standard_error && e.standard_error <= share))
        << what << ": " << e.value << " +- " << e.standard_error << " against " << expected;
}

// Autocorrelation of each kind at lag tau [s], in closed form from the published spectra.
cplx kind_correlation(doppler_kind kind, double fd, double tau) {
    const double x = 2 * pi * fd * tau;
    switch (kind) {
        case doppler_kind::classical: return std::cyl_bessel_j(0.0, x);
        case doppler_kind::flat: return x == 0 ? 1.0 : std::sin(x) / x;
        default: break;
    }
    struct part {
        double peak, centre, width;
    };
    const std::vector<part> parts = kind == doppler_kind::gaus1
                                        ? std::vector<part>{{1.0, -0.8, 0.05}, {0.1, 0.4, 0.1}}
                                        : std::vector<part>{{1.0, 0.7, 0.1}, {std::pow(10.0, -1.5), -0.4, 0.15}};
    cplx sum = 0;
    double total = 0;
    for (const part& p : parts) {
        const double w = p.peak * p.width;  // a Gaussian's power: peak times width
        const double s = p.width * fd;
        sum += w * std::exp(cplx(0, 2 * pi * p.centre * fd * tau)) * std::exp(-2 * pi * pi * s * s * tau * tau);
        total += w;
    }
    return sum / total;
}

// The grid step in output samples: npts / G, G the largest divisor of npts up to 16.
std::int32_t grid_stride(std::int32_t npts) {
    for (std::int32_t g = std::min(npts, 16); g >= 1; --g)
        if (npts % g == 0) return npts / g;
    return npts;
}

// Runs one path of the generator for `periods` Doppler periods on the grid.
gain_statistics run_generator(doppler_kind kind, double fd, double dt, double periods, std::uint32_t seed,
                              const std::vector<double>& lag_periods, double& step, std::vector<std::size_t>& lags) {
    tdl_fading fading;
    EXPECT_TRUE(fading.start(fd, dt, {kind}, {0}, seed, 1));
    const std::int32_t npts = fading.design().npts;
    const std::int32_t stride = grid_stride(npts);
    step = stride * dt;
    lags.assign(1, 1);
    for (double l : lag_periods) lags.push_back(static_cast<std::size_t>(std::llround(l / (fd * step))));
    const auto total = static_cast<std::size_t>(periods / (fd * step));
    gain_statistics stats(total, lags, {});
    std::int32_t phase = 0;
    for (std::size_t i = 0; i < total; ++i) {
        const complex_value g = fading.interpolate(0, static_cast<double>(phase) / npts);
        stats.add(cplx(g.re, g.im));
        phase += stride;
        if (phase == npts) {
            phase = 0;
            fading.step(0);
        }
    }
    return stats;
}

struct rate_case {
    double fs_over_fd;
    double interval_change;  // relative change of the sample interval
};

TEST(TdlStatistics, ClassicalFadingIsRightAtEveryRate) {
    const double fd = 100.0;
    const std::vector<double> lag_periods = {0.1, 0.25, 0.5, 1.0, 2.0};
    std::uint32_t seed = 1;
    for (const rate_case& c : std::vector<rate_case>{{10, 0},
                                                     {100, 0},
                                                     {1e3, 0},
                                                     {1e4, 0},
                                                     {1e5, 0},
                                                     {1e6, 0},
                                                     {100, 1e-8},
                                                     {100, -1e-8},
                                                     {1e4, 1e-8},
                                                     {1e4, -1e-8},
                                                     {1e6, 1e-8},
                                                     {1e6, -1e-8}}) {
        const double dt = 1 / (c.fs_over_fd * fd) * (1 + c.interval_change);
        const std::string where =
            "fs/fd " + std::to_string(c.fs_over_fd) + " dt x (1 + " + std::to_string(c.interval_change) + ")";
        double step = 0;
        std::vector<std::size_t> lags;
        const gain_statistics s =
            run_generator(doppler_kind::classical, fd, dt, 100000, seed++, lag_periods, step, lags);

        expect_verdict(where + " mean power", s.power(), 1.0, 1.0);
        const double neighbour = std::cyl_bessel_j(0.0, 2 * pi * fd * step);
        for (std::size_t l = 0; l < levels_db.size(); ++l) {
            const double rho = std::pow(10.0, levels_db[l] / 20.0);
            const double lcr = ormel::host::sampled_crossing_rate(rho, neighbour, step);
            const std::string level = where + " at " + std::to_string(levels_db[l]) + " dB";
            expect_verdict(level + " crossing rate", s.crossing_rate(l, step), lcr, lcr);
            const double afd = -std::expm1(-rho * rho) / lcr;
            expect_verdict(level + " fade duration", s.fade_duration(l, step), afd, afd);
        }
        for (std::size_t k = 1; k < lags.size(); ++k) {
            const double tau = static_cast<double>(lags[k]) * step;
            expect_verdict(where + " correlation at " + std::to_string(tau * fd) + " periods", s.correlation(k, false),
                           std::cyl_bessel_j(0.0, 2 * pi * fd * tau), 1.0);
        }
        // The finite difference over the grid step; it tends to fd / sqrt(2) as the step shrinks.
        const double w = 2 * pi * step;
        const double spread = std::sqrt(2 * (1 - neighbour)) / w;
        expect_verdict(where + " RMS Doppler spread", s.doppler_spread(0, step), spread, spread);
        if (c.fs_over_fd >= 1e3) {
            EXPECT_NEAR(spread, fd / std::sqrt(2.0), 1e-3 * fd) << where;
        }
        // One line per case: the figures the README quotes, measured over theory.
        const double lcr0 = ormel::host::sampled_crossing_rate(1.0, neighbour, step);
        const auto l20 = s.crossing_rate(0, step), l0 = s.crossing_rate(3, step), a0 = s.fade_duration(3, step);
        const double lcr20 = ormel::host::sampled_crossing_rate(0.1, neighbour, step);
        std::printf(
            "fs/fd %-8g dt x(1%+g): LCR -20 dB %.4f+-%.4f, 0 dB %.4f+-%.4f, AFD 0 dB %.4f+-%.4f, "
            "R(1 period)-J0 %+.4f+-%.4f, spread %.4f+-%.4f (of theory)\n",
            c.fs_over_fd, c.interval_change, l20.value / lcr20, l20.standard_error / lcr20, l0.value / lcr0,
            l0.standard_error / lcr0, a0.value * lcr0 / -std::expm1(-1.0), a0.standard_error * lcr0 / -std::expm1(-1.0),
            s.correlation(4, false).value - std::cyl_bessel_j(0.0, 2 * pi * fd * lags[4] * step),
            s.correlation(4, false).standard_error, s.doppler_spread(0, step).value / spread,
            s.doppler_spread(0, step).standard_error / spread);
    }
}

TEST(TdlStatistics, EveryKindHasItsSpectrumsCorrelationAndSpread) {
    const double fd = 50.0;
    const std::vector<double> lag_periods = {0.2, 0.5, 1.0, 3.0};
    struct kind_case {
        doppler_kind kind;
        double mean_shift, rms_spread;  // of fd, from the spectrum's moments
    };
    // Gaussian mixtures: mean sum w c, spread sqrt(sum w (c^2 + s^2) - mean^2), w = peak x width.
    const auto moments = [](std::vector<std::array<double, 3>> parts) {
        double total = 0, m1 = 0, m2 = 0;
        for (const auto& [w, c, s] : parts) total += w;
        for (const auto& [w, c, s] : parts) {
            m1 += w / total * c;
            m2 += w / total * (c * c + s * s);
        }
        return std::array<double, 2>{m1, std::sqrt(m2 - m1 * m1)};
    };
    const auto g1 = moments({{0.05, -0.8, 0.05}, {0.01, 0.4, 0.1}});
    const auto g2 = moments({{0.1, 0.7, 0.1}, {0.15 * std::pow(10.0, -1.5), -0.4, 0.15}});
    for (const kind_case& c : std::vector<kind_case>{{doppler_kind::classical, 0.0, 1 / std::sqrt(2.0)},
                                                     {doppler_kind::flat, 0.0, 1 / std::sqrt(3.0)},
                                                     {doppler_kind::gaus1, g1[0], g1[1]},
                                                     {doppler_kind::gaus2, g2[0], g2[1]}}) {
        for (const double fs_over_fd : {20.0, 1e5}) {
            const std::string where =
                "kind " + std::to_string(static_cast<int>(c.kind)) + " fs/fd " + std::to_string(fs_over_fd);
            double step = 0;
            std::vector<std::size_t> lags;
            const gain_statistics s =
                run_generator(c.kind, fd, 1 / (fs_over_fd * fd), 50000, 2, lag_periods, step, lags);
            expect_verdict(where + " mean power", s.power(), 1.0, 1.0);
            for (std::size_t k = 0; k < lags.size(); ++k) {
                const double tau = static_cast<double>(lags[k]) * step;
                const cplx r = kind_correlation(c.kind, fd, tau);
                expect_verdict(where + " Re R(" + std::to_string(tau * fd) + ")", s.correlation(k, false), r.real(),
                               1.0);
                expect_verdict(where + " Im R(" + std::to_string(tau * fd) + ")", s.correlation(k, true), r.imag(),
                               1.0);
            }
            const cplx r1 = kind_correlation(c.kind, fd, step);
            const double w = 2 * pi * step;
            const double spread = std::sqrt(2 * (1 - r1.real()) / (w * w) - (r1.imag() / w) * (r1.imag() / w));
            expect_verdict(where + " RMS Doppler spread", s.doppler_spread(0, step), spread, spread);
            // At a fine grid the finite difference is the spectrum's own spread.
            if (fs_over_fd >= 1e5) {
                EXPECT_NEAR(spread, c.rms_spread * fd, 2e-3 * fd) << where;
            }
        }
    }
}

// The Rice law's CDF by Simpson's rule over its density, for unit mean power and K-factor k.
double rice_cdf(double r, double k) {
    const double a = std::sqrt(k / (k + 1)), s2 = 1 / (k + 1);
    const auto density = [&](double x) {
        if (x <= 0) return 0.0;
        const double z = 2 * a * x / s2;
        // I0(z) e^-z, so that neither factor overflows.
        const double scaled =
            z < 500 ? std::cyl_bessel_i(0.0, z) * std::exp(-z) : 1 / std::sqrt(2 * pi * z) * (1 + 1 / (8 * z));
        return 2 * x / s2 * std::exp(-(x - a) * (x - a) / s2) * scaled;
    };
    const int n = 4000;
    const double h = r / n;
    double sum = density(0) + density(r);
    for (int i = 1; i < n; ++i) sum += density(i * h) * (i % 2 ? 4 : 2);
    return sum * h / 3;
}

// A flat Rician channel through the plug-in, fed with ones: its output is the gain.
TEST(TdlStatistics, RicianEnvelopeFollowsTheRiceLaw) {
    const double fd = 100.0, dt = 1e-4, periods = 20000;
    for (const double k_db : {3.0, 13.3, 22.0}) {
        const double k = std::pow(10.0, k_db / 10);
        // Envelope grid at quantiles of the law, found by bisection.
        std::vector<double> grid;
        for (const double q : {0.05, 0.25, 0.5, 0.75, 0.95}) {
            double lo = 0, hi = 3;
            for (int i = 0; i < 50; ++i) (rice_cdf((lo + hi) / 2, k) < q ? lo : hi) = (lo + hi) / 2;
            grid.push_back((lo + hi) / 2);
        }
        auto e = ormel::testing::make_tdl({{{"FD", fd}, {"K", k_db}, {"SEED", 3}}, {0}, {0}, {}, dt});
        const auto total = static_cast<std::size_t>(periods / (fd * dt));
        std::vector<complex_value> out;
        ASSERT_EQ(ormel::testing::run_tdl(*e, std::vector<complex_value>(total, complex_value{1.0, 0.0}), out), 0);
        gain_statistics s(total, {}, grid);
        for (const complex_value& g : out) s.add(cplx(g.re, g.im));

        const std::string where = "K " + std::to_string(k_db) + " dB";
        expect_verdict(where + " mean power", s.power(), 1.0, 1.0);
        for (std::size_t i = 0; i < grid.size(); ++i)
            expect_verdict(where + " CDF at " + std::to_string(grid[i]), s.cdf(i), rice_cdf(grid[i], k), 1.0);
        expect_verdict(where + " K by moments", s.k_factor(), k, k);

        // Kolmogorov-Smirnov distance on a fine grid of the law's range.
        std::vector<double> sorted;
        for (const complex_value& g : out) sorted.push_back(std::hypot(g.re, g.im));
        std::sort(sorted.begin(), sorted.end());
        double distance = 0;
        for (std::size_t i = 1; i < 200; ++i) {
            const std::size_t at = i * sorted.size() / 200;
            distance = std::max(distance, std::fabs(rice_cdf(sorted[at], k) - static_cast<double>(at) / sorted.size()));
        }
        EXPECT_LT(distance, 0.01) << where;
    }
}

// Every tap of a profile at its own whole delay, sounded by an impulse every 32 samples: the
// output right after an impulse holds each tap's gain at its delay, so every tap's mean power and
// the profile's mean delay and RMS delay spread are measured from the channel's own output.
TEST(TdlStatistics, EveryTapHasItsMeanPowerAndTheProfileItsDelaySpread) {
    // TDL-A's powers [dB]; TDL-D's first tap with its K-factor 13.3 dB.
    struct profile_case {
        const char* name;
        std::vector<double> powers;
        double k_db;
    };
    const double la = 10 * std::log10(std::pow(10.0, -0.02) + std::pow(10.0, -1.35));
    for (const profile_case& c : std::vector<profile_case>{
             {"TDL-A",
              {-13.4, 0,     -2.2,  -4,    -6,    -8.2,  -9.9,  -10.5, -7.5,  -15.9, -6.6, -16.7,
               -12.4, -15.2, -10.8, -11.3, -12.7, -16.2, -18.3, -18.9, -16.6, -19.9, -29.7},
              -std::numeric_limits<double>::infinity()},
             {"TDL-D", {la, -18.8, -21, -22.8, -17.9, -20.1, -21.9, -22.9, -27.8, -23.6, -24.8, -30.0, -27.7}, 13.3}}) {
        const std::size_t taps = c.powers.size();
        const double fd = 10.0, dt = 1e-3;  // 100 samples per Doppler period
        std::vector<double> delays;
        for (std::size_t i = 0; i < taps; ++i) delays.push_back(static_cast<double>(i) * dt);
        auto e = ormel::testing::make_tdl({{{"FD", fd}, {"K", c.k_db}, {"SEED", 9}}, delays, c.powers, {}, dt});
        const std::size_t sounding = 32, soundings = 100000;
        std::vector<complex_value> in(sounding * soundings, complex_value{0.0, 0.0});
        for (std::size_t i = 0; i < soundings; ++i) in[i * sounding] = complex_value{1.0, 0.0};
        std::vector<complex_value> out;
        ASSERT_EQ(ormel::testing::run_tdl(*e, in, out), 0);

        double total = 0;
        for (double p : c.powers) total += std::pow(10.0, p / 10);
        std::vector<gain_statistics> tap;
        for (std::size_t d = 0; d < taps; ++d)
            tap.emplace_back(soundings, std::vector<std::size_t>{}, std::vector<double>{});
        for (std::size_t i = 0; i < soundings; ++i)
            for (std::size_t d = 0; d < taps; ++d) {
                const complex_value& g = out[i * sounding + d];
                tap[d].add(cplx(g.re, g.im));
            }
        double mean = 0, second = 0, mean_theory = 0, second_theory = 0, measured_total = 0;
        for (std::size_t d = 0; d < taps; ++d) {
            const double share = std::pow(10.0, c.powers[d] / 10) / total;
            const auto p = tap[d].power();
            expect_verdict(std::string(c.name) + " tap " + std::to_string(d) + " power", p, share, share);
            measured_total += p.value;
            mean += p.value * d;
            second += p.value * d * d;
            mean_theory += share * d;
            second_theory += share * d * d;
        }
        mean /= measured_total;
        second /= measured_total;
        const double spread = std::sqrt(second - mean * mean);
        const double spread_theory = std::sqrt(second_theory - mean_theory * mean_theory);
        EXPECT_NEAR(mean, mean_theory, 0.01 * mean_theory + 0.01) << c.name;
        EXPECT_NEAR(spread, spread_theory, 0.01 * spread_theory) << c.name;
    }
}

}  // namespace
