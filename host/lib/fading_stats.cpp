#include "fading_stats.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "errors.hpp"
#include "fading_ranks.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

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

// The Rayleigh distribution's probabilities fall into this many bins for the Kolmogorov-Smirnov
// distance, which is then known to within half a bin (5e-7) without holding the sample.
constexpr std::size_t ks_bins = 1 << 20;
// The gains shown over time: 20 Doppler periods, but never more than this.
constexpr std::size_t most_first_gains = 1 << 20;
constexpr std::size_t push_length = 1 << 16;

}  // namespace

double doppler_frequency(const model_spec& spec, double carrier_frequency) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || !entry->doppler) throw usage_error("model '" + spec.model + "' has no Doppler frequency");
    return entry->doppler(spec, carrier_frequency);
}

fading_plan plan_fading(const fading_options& o) {
    const model_entry* entry = find_model(o.spec.model);
    if (!entry || entry->role != model_role::fading) {
        std::string names;
        for (const model_entry& m : model_catalog())
            if (m.role == model_role::fading) names += (names.empty() ? "" : " or ") + m.name;
        throw usage_error("fading statistics need a fading model (" + names + "), not '" + o.spec.model + "'");
    }
    fading_plan plan;
    plan.spec = o.spec;
    for (const auto& [name, values] : entry->one_path_at_delay_zero) {
        if (o.spec.find(name)) throw usage_error("the statistics use one path at delay 0; leave out " + name);
        plan.spec.set(name, values);
    }
    if (o.segments < 1) throw usage_error("the number of segments must be at least 1", "the number of segments");
    if (o.samples < 4096) throw usage_error("the number of samples must be at least 4096", "the number of samples");
    if (o.samples / o.segments < 4096)
        throw usage_error("each segment needs at least 4096 samples", "the number of segments");
    check_host_contract(plan.spec, o.sample_interval, o.carrier_frequency);
    plan.doppler = doppler_frequency(plan.spec, o.carrier_frequency);
    if (!(plan.doppler > 0.0) || !std::isfinite(plan.doppler))
        throw usage_error("the maximum Doppler frequency must be positive");
    const std::size_t block = entry->block_samples > 0 ? entry->block_samples : 1;
    const std::size_t per_segment = (o.samples + o.segments - 1) / o.segments;
    plan.segment_samples = ((per_segment + block - 1) / block) * block;
    return plan;
}

namespace {

model_spec segment_spec(const fading_plan& plan, std::size_t segment) {
    model_spec spec = plan.spec;
    if (segment == 0) return spec;
    const double seed = scalar_value(spec, *find_model(spec.model), "SEED");
    spec.set("SEED", {static_cast<double>(derived_seed(static_cast<std::uint64_t>(seed), segment) % 2147483648ull)});
    return spec;
}

}  // namespace

fading_gain_generator::fading_gain_generator(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                                             const fading_plan& plan, std::size_t segment)
    : runner_(make_configured_element(library, segment_spec(plan, segment), o.allow_out_of_range),
              "element 1 (" + plan.spec.model + ")"),
      total_(plan.segment_samples) {
    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    runner_.start(attributes, attributes, {});
}

bool fading_gain_generator::next(std::vector<complex_value>& out) {
    static const std::vector<complex_value> ones(push_length, complex_value{1.0, 0.0});
    if (pushed_ < total_) {
        const std::size_t n = std::min(push_length, total_ - pushed_);
        runner_.push(ones.data(), n, out);
        pushed_ += n;
        return true;
    }
    if (finished_) return false;
    finished_ = true;
    runner_.finish(false, out);
    runner_.teardown();
    return true;
}

void power_accumulator::add(const complex_value* gains, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sum += power(gains[i]);
    count += n;
}

void power_accumulator::merge(const power_accumulator& other) {
    sum += other.sum;
    count += other.count;
}

fading_accumulator::fading_accumulator(const fading_options& o, const fading_plan& plan, double omega, std::size_t n)
    : dt_(o.sample_interval), fd_(plan.doppler), omega_(omega), thresholds_db_(o.thresholds_db) {
    for (double db : thresholds_db_) levels_.push_back(std::pow(10.0, db / 20.0) * std::sqrt(omega_));
    up_.assign(levels_.size(), 0);
    below_.assign(levels_.size(), 0);
    for (int i = 0; i <= 100; ++i) grid_.push_back(3.0 * std::sqrt(omega_) * i / 100.0);
    grid_counts_.assign(grid_.size() + 1, 0);
    ks_bins_.assign(ks_bins, 0);

    max_lag_ = std::min<std::size_t>(n / 4, static_cast<std::size_t>(std::ceil(3.0 / (fd_ * dt_))));
    lag_step_ = std::max<std::size_t>(1, max_lag_ / 400);
    history_.assign(max_lag_ + 1, complex_value{0.0, 0.0});
    correlation_.assign(max_lag_ / lag_step_ + 1, 0.0);
    pairs_.assign(correlation_.size(), 0);

    // Doppler spectrum: averaged periodograms of Hann-windowed, half-overlapping segments, with a
    // resolution of about FD / 50.
    const double fs = 1.0 / dt_;
    std::size_t segment = next_power_of_two(static_cast<std::size_t>(std::ceil(50.0 * fs / fd_)));
    segment_length_ = std::max<std::size_t>(64, std::min(segment, next_power_of_two(n / 8 + 1) / 2));
    window_.resize(segment_length_);
    density_.assign(segment_length_, 0.0);
    for (std::size_t i = 0; i < segment_length_; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(segment_length_));
        window_power_ += window_[i] * window_[i];
    }
    first_wanted_ =
        std::min<std::size_t>({n, most_first_gains, static_cast<std::size_t>(std::ceil(20.0 / (fd_ * dt_)))});
}

void fading_accumulator::spectrum_segment(std::size_t start) {
    std::vector<complex_value> x(segment_length_);
    for (std::size_t i = 0; i < segment_length_; ++i) {
        const complex_value g = spectrum_buffer_[start + i];
        x[i] = {g.re * window_[i], g.im * window_[i]};
    }
    fft(x, -1);
    for (std::size_t i = 0; i < segment_length_; ++i) density_[i] += power(x[i]);
    ++spectrum_segments_;
}

void fading_accumulator::add(const complex_value* gains, std::size_t n) {
    power_.add(gains, n);
    const std::size_t ring = history_.size();
    for (std::size_t j = 0; j < n; ++j) {
        const complex_value g = gains[j];
        const std::size_t t = seen_ + j;
        const double p = power(g);
        const double envelope = std::sqrt(p);
        for (std::size_t l = 0; l < levels_.size(); ++l) {
            if (envelope < levels_[l]) ++below_[l];
            if (t > 0 && previous_envelope_ < levels_[l] && envelope >= levels_[l]) ++up_[l];
        }
        previous_envelope_ = envelope;
        ++grid_counts_[static_cast<std::size_t>(std::lower_bound(grid_.begin(), grid_.end(), envelope) -
                                                grid_.begin())];
        const double u = 1.0 - std::exp(-envelope * envelope / omega_);
        ++ks_bins_[std::min(ks_bins - 1, static_cast<std::size_t>(u * static_cast<double>(ks_bins)))];
        history_[t % ring] = g;
        for (std::size_t k = 0, c = 0; k <= max_lag_ && k <= t; k += lag_step_, ++c) {
            const complex_value h = history_[(t - k) % ring];
            correlation_[c] += g.re * h.re + g.im * h.im;
            ++pairs_[c];
        }
        if (first_gains_.size() < first_wanted_) first_gains_.push_back(g);
    }
    seen_ += n;
    spectrum_buffer_.insert(spectrum_buffer_.end(), gains, gains + n);
    std::size_t start = 0;
    while (start + segment_length_ <= spectrum_buffer_.size()) {
        spectrum_segment(start);
        start += segment_length_ / 2;
    }
    spectrum_buffer_.erase(spectrum_buffer_.begin(), spectrum_buffer_.begin() + static_cast<std::ptrdiff_t>(start));
}

void fading_accumulator::merge(const fading_accumulator& o) { merge_parts(o.additive_parts()); }

std::vector<double> fading_accumulator::additive_parts() const {
    std::vector<double> parts{power_.sum, static_cast<double>(power_.count), static_cast<double>(spectrum_segments_)};
    const auto append = [&parts](const auto& values) {
        for (const auto v : values) parts.push_back(static_cast<double>(v));
    };
    append(up_);
    append(below_);
    append(grid_counts_);
    append(ks_bins_);
    append(correlation_);
    append(pairs_);
    append(density_);
    return parts;
}

void fading_accumulator::merge_parts(const std::vector<double>& parts) {
    if (parts.size() != additive_parts_size())
        throw run_error("a fading segment's sums of " + std::to_string(parts.size()) + " values, expected " +
                        std::to_string(additive_parts_size()));
    std::size_t at = 0;
    power_.sum += parts[at++];
    power_.count += static_cast<std::size_t>(parts[at++]);
    spectrum_segments_ += static_cast<std::size_t>(parts[at++]);
    const auto add = [&parts, &at](auto& values) {
        using value = typename std::decay_t<decltype(values)>::value_type;
        for (auto& v : values) v += static_cast<value>(parts[at++]);
    };
    add(up_);
    add(below_);
    add(grid_counts_);
    add(ks_bins_);
    add(correlation_);
    add(pairs_);
    add(density_);
}

std::size_t fading_accumulator::additive_parts_size() const {
    return 3 + up_.size() + below_.size() + grid_counts_.size() + ks_bins_.size() + correlation_.size() +
           pairs_.size() + density_.size();
}

fading_report fading_accumulator::report() const {
    fading_report r;
    const double dt = dt_, fd = fd_, omega = omega_;
    const std::size_t n = power_.count;
    r.doppler = fd;
    r.samples = n;
    r.duration = static_cast<double>(n) * dt;
    r.mean_power = power_.mean();
    r.first_gains = first_gains_;

    // Envelope distribution against Rayleigh with the measured mean power; the gains of a bin
    // are taken at its centre.
    long long before = 0;
    for (std::size_t j = 0; j < ks_bins_.size(); ++j) {
        if (ks_bins_[j] == 0) continue;
        const double f = (static_cast<double>(j) + 0.5) / static_cast<double>(ks_bins_.size());
        const double below = static_cast<double>(before) / static_cast<double>(n);
        before += ks_bins_[j];
        const double upto = static_cast<double>(before) / static_cast<double>(n);
        r.ks_distance = std::max({r.ks_distance, std::fabs(f - below), std::fabs(upto - f)});
    }
    long long upto = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        upto += grid_counts_[i];
        r.envelope_grid.push_back(grid_[i]);
        r.envelope_cdf.push_back(static_cast<double>(upto) / static_cast<double>(n));
        r.envelope_cdf_theory.push_back(1.0 - std::exp(-grid_[i] * grid_[i] / omega));
    }

    // Level crossings upward through R, and the time spent below it.
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        const double rho = std::pow(10.0, thresholds_db_[l] / 20.0);
        crossing_row row;
        row.threshold_db = thresholds_db_[l];
        row.lcr = static_cast<double>(up_[l]) / r.duration;
        row.lcr_theory = std::sqrt(2.0 * pi) * fd * rho * std::exp(-rho * rho);
        row.afd = up_[l] > 0 ? static_cast<double>(below_[l]) * dt / static_cast<double>(up_[l]) : std::nan("");
        row.afd_theory = (std::exp(rho * rho) - 1.0) / (rho * fd * std::sqrt(2.0 * pi));
        r.crossings.push_back(row);
    }

    for (std::size_t c = 0; c < correlation_.size(); ++c) {
        const double tau = static_cast<double>(c * lag_step_) * dt;
        const double value = correlation_[c] / static_cast<double>(pairs_[c]) / omega;
        const double theory = std::cyl_bessel_j(0.0, 2.0 * pi * fd * tau);
        r.lags.push_back(tau);
        r.autocorrelation.push_back(value);
        r.autocorrelation_theory.push_back(theory);
        r.autocorrelation_max_deviation = std::max(r.autocorrelation_max_deviation, std::fabs(value - theory));
    }

    const double fs = 1.0 / dt;
    const std::size_t segment = segment_length_;
    const double df = fs / static_cast<double>(segment);
    double total = 0.0, in_band = 0.0, second_moment = 0.0;
    for (std::size_t j = 0; j < segment; ++j) {
        // Bin order from the most negative frequency up.
        const std::size_t bin = (j + segment / 2) % segment;
        const double f = (static_cast<double>(j) - static_cast<double>(segment / 2)) * df;
        const double s = density_[bin] / static_cast<double>(spectrum_segments_) / (fs * window_power_);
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
    return r;
}

fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                             const std::function<void(double)>& progress) {
    solo_group alone;
    return measure_fading(library, o, progress, alone);
}

}  // namespace ormel::host
