#include "fading_stats.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "errors.hpp"
#include "scheduler.hpp"

namespace ormel::host {

namespace {

constexpr double pi = 3.141592653589793;

// FFTW's planner is not safe to call from several threads at once; executing a plan is.
std::mutex planner_mutex;

// In-place transform of x; sign -1 (FFTW_FORWARD) is exp(-2 pi i j k / n).
void fft(std::vector<complex_value>& x, int sign) {
    static_assert(sizeof(complex_value) == sizeof(fftw_complex), "complex_value is laid out as fftw_complex");
    auto* data = reinterpret_cast<fftw_complex*>(x.data());
    fftw_plan plan;
    {
        std::lock_guard<std::mutex> lock(planner_mutex);
        plan = fftw_plan_dft_1d(static_cast<int>(x.size()), data, data, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                FFTW_ESTIMATE);
    }
    if (!plan) throw run_error("no transform of " + std::to_string(x.size()) + " points");
    fftw_execute(plan);
    std::lock_guard<std::mutex> lock(planner_mutex);
    fftw_destroy_plan(plan);
}

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

double power(complex_value v) { return v.re * v.re + v.im * v.im; }

}  // namespace

double doppler_frequency(const model_spec& spec, double carrier_frequency) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || !entry->doppler) throw usage_error("model '" + spec.model + "' has no Doppler frequency");
    return entry->doppler(spec, carrier_frequency);
}

fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                             const std::function<void(double)>& progress) {
    const model_entry* entry = find_model(o.spec.model);
    if (!entry || entry->role != model_role::fading) {
        std::string names;
        for (const model_entry& m : model_catalog())
            if (m.role == model_role::fading) names += (names.empty() ? "" : " or ") + m.name;
        throw usage_error("fading statistics need a fading model (" + names + "), not '" + o.spec.model + "'");
    }
    model_spec spec = o.spec;
    for (const auto& [name, values] : entry->one_path_at_delay_zero) {
        if (o.spec.find(name)) throw usage_error("the statistics use one path at delay 0; leave out " + name);
        spec.set(name, values);
    }
    if (o.samples < 4096) throw usage_error("the number of samples must be at least 4096", "the number of samples");
    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    check_host_contract(spec, attributes);
    fading_report r;
    r.doppler = doppler_frequency(spec, o.carrier_frequency);
    if (!(r.doppler > 0.0) || !std::isfinite(r.doppler))
        throw usage_error("the maximum Doppler frequency must be positive");

    element_runner runner(make_configured_element(library, spec, o.allow_out_of_range),
                          "element 1 (" + spec.model + ")");
    runner.start(attributes, attributes, {});
    const std::size_t block = entry->block_samples > 0 ? entry->block_samples : 1;
    const std::size_t total = ((o.samples + block - 1) / block) * block;
    const std::vector<complex_value> ones(1 << 16, complex_value{1.0, 0.0});
    r.gains.reserve(total);
    for (std::size_t at = 0; at < total; at += ones.size()) {
        runner.push(ones.data(), std::min(ones.size(), total - at), r.gains);
        if (progress) progress(0.8 * static_cast<double>(at) / static_cast<double>(total));
    }
    runner.finish(false, r.gains);
    runner.teardown();
    const std::size_t n = r.gains.size();
    if (n < 4096)
        throw run_error(runner.label() + " gave " + std::to_string(n) + " gains for " + std::to_string(total) +
                        " inputs");
    const double dt = o.sample_interval;
    const double fd = r.doppler;
    r.duration = static_cast<double>(n) * dt;

    double sum = 0.0;
    std::vector<double> envelope(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = power(r.gains[i]);
        sum += p;
        envelope[i] = std::sqrt(p);
    }
    r.mean_power = sum / static_cast<double>(n);
    const double omega = r.mean_power;

    // Envelope distribution against Rayleigh with the measured mean power.
    std::vector<double> sorted = envelope;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i) {
        const double f = 1.0 - std::exp(-sorted[i] * sorted[i] / omega);
        const double below = static_cast<double>(i) / static_cast<double>(n);
        const double upto = static_cast<double>(i + 1) / static_cast<double>(n);
        r.ks_distance = std::max({r.ks_distance, std::fabs(f - below), std::fabs(upto - f)});
    }
    for (int i = 0; i <= 100; ++i) {
        const double level = 3.0 * std::sqrt(omega) * i / 100.0;
        r.envelope_grid.push_back(level);
        r.envelope_cdf.push_back(
            static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), level) - sorted.begin()) /
            static_cast<double>(n));
        r.envelope_cdf_theory.push_back(1.0 - std::exp(-level * level / omega));
    }

    // Level crossings upward through R, and the time spent below it.
    for (double db : o.thresholds_db) {
        const double rho = std::pow(10.0, db / 20.0);
        const double level = rho * std::sqrt(omega);
        long long up = 0, below = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (envelope[i] < level) ++below;
            if (i > 0 && envelope[i - 1] < level && envelope[i] >= level) ++up;
        }
        crossing_row row;
        row.threshold_db = db;
        row.lcr = static_cast<double>(up) / r.duration;
        row.lcr_theory = std::sqrt(2.0 * pi) * fd * rho * std::exp(-rho * rho);
        row.afd = up > 0 ? static_cast<double>(below) * dt / static_cast<double>(up) : std::nan("");
        row.afd_theory = (std::exp(rho * rho) - 1.0) / (rho * fd * std::sqrt(2.0 * pi));
        r.crossings.push_back(row);
    }
    if (progress) progress(0.85);

    // Autocorrelation through the transform of the zero-padded sequence.
    {
        const std::size_t max_lag = std::min<std::size_t>(n / 4, static_cast<std::size_t>(std::ceil(3.0 / (fd * dt))));
        std::vector<complex_value> x(next_power_of_two(2 * n), complex_value{0.0, 0.0});
        std::copy(r.gains.begin(), r.gains.end(), x.begin());
        fft(x, -1);
        for (auto& v : x) v = {power(v), 0.0};
        fft(x, +1);
        const double scale = 1.0 / static_cast<double>(x.size());
        const std::size_t step = std::max<std::size_t>(1, max_lag / 400);
        for (std::size_t k = 0; k <= max_lag; k += step) {
            const double tau = static_cast<double>(k) * dt;
            const double value = x[k].re * scale / static_cast<double>(n - k) / omega;
            const double theory = std::cyl_bessel_j(0.0, 2.0 * pi * fd * tau);
            r.lags.push_back(tau);
            r.autocorrelation.push_back(value);
            r.autocorrelation_theory.push_back(theory);
            r.autocorrelation_max_deviation = std::max(r.autocorrelation_max_deviation, std::fabs(value - theory));
        }
    }
    if (progress) progress(0.92);

    // Doppler spectrum: averaged periodograms of Hann-windowed, half-overlapping segments, with a
    // resolution of about FD / 50.
    {
        const double fs = 1.0 / dt;
        std::size_t segment = next_power_of_two(static_cast<std::size_t>(std::ceil(50.0 * fs / fd)));
        segment = std::max<std::size_t>(64, std::min(segment, next_power_of_two(n / 8 + 1) / 2));
        std::vector<double> window(segment), density(segment, 0.0);
        double window_power = 0.0;
        for (std::size_t i = 0; i < segment; ++i) {
            window[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(segment));
            window_power += window[i] * window[i];
        }
        std::size_t segments = 0;
        std::vector<complex_value> x(segment);
        for (std::size_t start = 0; start + segment <= n; start += segment / 2) {
            for (std::size_t i = 0; i < segment; ++i)
                x[i] = {r.gains[start + i].re * window[i], r.gains[start + i].im * window[i]};
            fft(x, -1);
            for (std::size_t i = 0; i < segment; ++i) density[i] += power(x[i]);
            ++segments;
        }
        const double df = fs / static_cast<double>(segment);
        double total = 0.0, in_band = 0.0, second_moment = 0.0;
        for (std::size_t j = 0; j < segment; ++j) {
            // Bin order from the most negative frequency up.
            const std::size_t bin = (j + segment / 2) % segment;
            const double f = (static_cast<double>(j) - static_cast<double>(segment / 2)) * df;
            const double s = density[bin] / static_cast<double>(segments) / (fs * window_power);
            r.frequencies.push_back(f);
            r.spectrum.push_back(s);
            const double u = f / fd;
            r.spectrum_theory.push_back(std::fabs(u) < 1.0 ? omega / (pi * fd * std::sqrt(1.0 - u * u)) : 0.0);
            total += s * df;
            second_moment += f * f * s * df;
            if (std::fabs(f) <= fd) in_band += s * df;
        }
        r.in_band_power = in_band / total;
        r.rms_doppler = std::sqrt(second_moment / total);
        r.rms_doppler_theory = fd / std::sqrt(2.0);
    }
    if (progress) progress(1.0);
    return r;
}

}  // namespace ormel::host
