#include "doppler_figures.hpp"

#include <algorithm>
#include <cstdio>
#include <ormel_channels/numbers.hpp>
#include <vector>

#include "dsp/doppler_design.hpp"
#include "rayleigh_theory.hpp"
#include "transform.hpp"

namespace ormel::host {

namespace {

using ormel::pi;

std::string percent(double ratio) {
    const double p = 100.0 * (ratio - 1.0);
    return (p >= 0.0 ? "+" : "") + short_number(p, 2) + " %";
}

}  // namespace

std::string short_number(double v, int digits) {
    // Whole numbers below a billion print in full rather than as 5e+03.
    if (std::isfinite(v) && std::fabs(v) >= 1.0 && std::fabs(v) < 1e9) {
        const int whole_digits = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
        digits = std::max(digits, whole_digits);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

const std::vector<double>& standard_crossing_levels_db() {
    // Never destroyed, so that a thread still running while the program exits finds it.
    static const std::vector<double>& levels = *new std::vector<double>{-20.0, -10.0, -5.0, 0.0, 3.0};
    return levels;
}

double doppler_figures::departure() const {
    double worst = 0.0;
    for (std::size_t i = 0; i < lcr.size(); ++i) worst = std::max(worst, std::fabs(lcr_ratio(i) - 1.0));
    return worst;
}

namespace {

// `quick`: the 0 dB level alone, with Rice's formula across the seam too (within a few tenths of a
// percent of the exact probability) and no autocorrelation, for scanning many settings.
doppler_figures figures(double fd, double dt, bool quick) {
    doppler_figures f;
    f.doppler = fd;
    f.sample_interval = dt;
    std::vector<complex_value> response;
    const dravik::doppler_design design = dravik::design_doppler_filter(fd, dt, response);
    if (!design.valid) return f;
    f.valid = true;
    f.npts = design.npts;
    f.filter_length = design.filter_length;
    f.bin_spacing = design.bin_spacing;
    f.fading_interval = (design.npts > 0 ? design.npts : 1) * dt;
    f.rms_spread_clarke = classical_rms_doppler(fd);
    f.first_zero_clarke = classical_first_zero(fd);

    // The impulse response g = IDFT(H) / N, for which a block's samples are y[i] = sum_j g[j] x[i - j]
    // (circular): each is a sum over all N noise values, so every sample has the power sum |g|^2.
    const std::size_t n = response.size();
    std::vector<complex_value> g = response;
    fft(g, +1);
    for (complex_value& v : g) v = complex_value{v.re / static_cast<double>(n), v.im / static_cast<double>(n)};
    double power = 0.0;
    for (const complex_value& v : g) power += v.re * v.re + v.im * v.im;
    // Correlation of consecutive samples within a block (all N terms of the circular lag) and
    // across a seam, where the two blocks share only the M - 1 noise values of the overlap.
    const auto lag_one = [&](std::size_t terms) {
        double re = 0.0;
        for (std::size_t j = 0; j < terms; ++j) {
            const complex_value& a = g[j];
            const complex_value& b = g[(j + 1) % n];
            re += a.re * b.re + a.im * b.im;
        }
        return re / power;
    };
    const double within = lag_one(n);
    const double seam = lag_one(static_cast<std::size_t>(design.filter_length - 1));
    const double yield = design.block_yield();
    const double tp = f.fading_interval;
    // Mean square step per fading interval, and the in-block RMS spread it implies.
    const double step_within = 2.0 * (1.0 - within), step_seam = 2.0 * (1.0 - seam);
    f.rms_spread = std::sqrt(((yield - 1.0) * step_within + step_seam) / yield) / (2.0 * pi * tp);
    const double rms_within = std::sqrt(step_within) / (2.0 * pi * tp);

    f.levels_db = quick ? std::vector<double>{0.0} : standard_crossing_levels_db();
    for (double db : f.levels_db) {
        const double rho = ormel::db_to_amplitude(db);
        // Rice within a block (steps small against the fading), the exact two-sample probability
        // across the seam, whose step is not.
        // When the process runs at the signal's rate (npts 0) its steps may be coarse against the
        // fading: both rates are then those the samples show, Clarke's with its correlation
        // J0(2 pi FD dt) between neighbours.
        const bool coarse = design.npts == 0 && !quick;
        const double inside = coarse ? (yield - 1.0) * sampled_crossing_rate(rho, within, 1.0)
                                     : rice_crossing_rate(rho, rms_within) * (yield - 1.0) * tp;
        const double across =
            quick ? rice_crossing_rate(rho, std::sqrt(step_seam) / (2.0 * pi)) : sampled_crossing_rate(rho, seam, 1.0);
        f.lcr.push_back((inside + across) / (yield * tp));
        f.lcr_clarke.push_back(coarse ? sampled_crossing_rate(rho, classical_autocorrelation(dt, fd), dt)
                                      : classical_crossing_rate(rho, fd));
    }

    if (quick) return f;
    // The autocorrelation within a block is the circular one of g: the transform of |H|^2.
    std::vector<complex_value> c(n);
    for (std::size_t k = 0; k < n; ++k)
        c[k] = complex_value{response[k].re * response[k].re + response[k].im * response[k].im, 0.0};
    fft(c, +1);
    for (std::size_t k = 1; k < n / 2; ++k)
        if (c[k].re <= 0.0) {
            const double a = c[k - 1].re, b = c[k].re;
            f.first_zero = (static_cast<double>(k - 1) + a / (a - b)) * tp;
            break;
        }
    return f;
}

}  // namespace

doppler_figures realised_doppler(double fd, double dt) { return figures(fd, dt, false); }

doppler_remedies nearest_within_threshold(double fd, double dt) {
    doppler_remedies r;
    const auto within = [](double fd_try, double dt_try) {
        const doppler_figures quick = figures(fd_try, dt_try, true);
        // A margin of a percent for the quick figures; the exact ones decide.
        if (!quick.valid || quick.departure() > doppler_departure_threshold + 0.01) return false;
        return !realised_doppler(fd_try, dt_try).departs();
    };
    // Steps of 0.1 % out to 25 % each way, where the figures swing over a few tenths of a percent
    // of fs / FD as the last line below FD nears it; then 0.5 % out to ten times: where the process
    // runs much slower than the signal, d / FD lies within a fraction of a percent of 1/10 whatever
    // the ratio, and only a change of the ratio by a large factor moves it.
    double factor = 1.0;
    for (int k = 1; factor < 10.0; ++k) {
        factor *= k <= 223 ? 1.001 : 1.005;
        const double down = 1.0 / factor, up = factor;
        if (std::isnan(r.dt_below) && within(fd, dt * down)) r.dt_below = dt * down;
        if (std::isnan(r.dt_above) && within(fd, dt * up)) r.dt_above = dt * up;
        if (std::isnan(r.fd_below) && within(fd * down, dt)) r.fd_below = fd * down;
        if (std::isnan(r.fd_above) && within(fd * up, dt)) r.fd_above = fd * up;
        if (!std::isnan(r.dt_below) && !std::isnan(r.dt_above) && !std::isnan(r.fd_below) && !std::isnan(r.fd_above))
            break;
    }
    return r;
}

std::string doppler_departure_line(const std::string& what, double fd, double dt) {
    const doppler_figures f = realised_doppler(fd, dt);
    if (!f.departs()) return {};
    double low = f.lcr_ratio(0), high = low;
    for (std::size_t i = 0; i < f.lcr.size(); ++i) {
        low = std::min(low, f.lcr_ratio(i));
        high = std::max(high, f.lcr_ratio(i));
    }
    const double mid = f.lcr_ratio(
        static_cast<std::size_t>(std::find(f.levels_db.begin(), f.levels_db.end(), 0.0) - f.levels_db.begin()));
    std::string line = what + " at dt " + short_number(dt, 8) +
                       " s: the fading generator realises an RMS Doppler spread of " + short_number(f.rms_spread) +
                       " Hz, " + percent(f.rms_ratio()) + " against Clarke's " + short_number(f.rms_spread_clarke) +
                       " Hz; level-crossing rate " + percent(low) +
                       (short_number(100.0 * (high - low), 2) == "0" ? "" : " to " + percent(high)) + " at " +
                       short_number(f.levels_db.front()) + " to " + short_number(f.levels_db.back()) +
                       " dB, fade duration " + percent(1.0 / mid) + " at 0 dB";
    if (std::isfinite(f.first_zero))
        line += ", autocorrelation's first zero " + short_number(1e3 * f.first_zero) + " ms (Clarke " +
                short_number(1e3 * f.first_zero_clarke) + " ms)";
    const doppler_remedies r = nearest_within_threshold(fd, dt);
    std::string remedies;
    const auto pair = [](double a, double b, const char* unit) {
        std::string s;
        if (!std::isnan(a)) s += short_number(a, 4);
        if (!std::isnan(b)) s += (s.empty() ? "" : " or ") + short_number(b, 4);
        return s.empty() ? s : s + unit;
    };
    const std::string at_dt = pair(r.dt_below, r.dt_above, " s"), at_fd = pair(r.fd_below, r.fd_above, " Hz");
    if (!at_dt.empty()) remedies += "dt " + at_dt;
    if (!at_fd.empty()) remedies += (remedies.empty() ? "FD " : ", or FD ") + at_fd;
    line += remedies.empty() ? "; no sample interval or FD within a factor of 10 brings it within " +
                                   short_number(100.0 * doppler_departure_threshold) + " %"
                             : "; within " + short_number(100.0 * doppler_departure_threshold) + " % at " + remedies;
    return line;
}

}  // namespace ormel::host
