#include "fading_stats.hpp"

#include <algorithm>
#include <cmath>
#include <ormel_channels/numbers.hpp>
#include <type_traits>

#include "errors.hpp"
#include "fading_ranks.hpp"
#include "model_elements.hpp"
#include "rayleigh_theory.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

using ormel::pi;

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

// The share of the interval from gain a to gain b in which the envelope lies below `level`, with
// the gain taken on the straight line between them: the complex gain is smooth where its envelope
// is not (near a deep fade the envelope has a sharp dip), so this places the crossings closely.
double fraction_below(complex_value a, complex_value b, double level) {
    const complex_value d{b.re - a.re, b.im - a.im};
    // |a + d u|^2 < level^2: q u^2 + 2 h u + c < 0 on 0 <= u <= 1.
    const double q = power(d), h = a.re * d.re + a.im * d.im, c = power(a) - level * level;
    if (q <= 0.0) return c < 0.0 ? 1.0 : 0.0;
    const double discriminant = h * h - q * c;
    if (discriminant <= 0.0) return 0.0;
    const double root = std::sqrt(discriminant);
    // The roots without cancellation: (-h - root) / q and c / (q * first).
    const double far = h >= 0.0 ? -h - root : -h + root;
    double u1 = far / q, u2 = c / far;
    if (u1 > u2) std::swap(u1, u2);
    return std::max(0.0, std::min(1.0, u2) - std::max(0.0, u1));
}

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
    if (!o.spec.profile.empty())
        throw usage_error("model '" + o.spec.model + "' PROFILE=" + o.spec.profile +
                          ": the fading statistics measure one path; a profile is measured against its table "
                          "(validate_profile)");
    fading_plan plan;
    plan.spec = o.spec;
    for (const auto& [name, values] : entry->one_path_at_delay_zero) {
        if (o.spec.find(name)) throw usage_error("the statistics use one path at delay 0; leave out " + name);
        plan.spec.set(name, values);
    }
    if (o.segments < 1) throw usage_error("the number of segments must be at least 1", error_subject::segments);
    if (o.samples < 4096 || o.samples > most_fading_samples)
        throw usage_error("the number of samples must be 4096 to " + std::to_string(most_fading_samples),
                          error_subject::samples);
    if (o.thresholds_db.size() > most_thresholds)
        throw usage_error("at most " + std::to_string(most_thresholds) + " thresholds (" +
                              std::to_string(o.thresholds_db.size()) + " given)",
                          error_subject::thresholds);
    if (o.samples / o.segments < 4096)
        throw usage_error("each segment needs at least 4096 samples", error_subject::segments);
    check_host_contract(plan.spec, o.sample_interval, o.carrier_frequency);
    plan.doppler = doppler_frequency(plan.spec, o.carrier_frequency);
    if (!(plan.doppler > 0.0) || !std::isfinite(plan.doppler))
        throw usage_error("the maximum Doppler frequency must be positive");
    const std::size_t block = entry->block_samples > 0 ? entry->block_samples : 1;
    const std::size_t per_segment = (o.samples + o.segments - 1) / o.segments;
    plan.segment_samples = ((per_segment + block - 1) / block) * block;
    return plan;
}

fading_gain_generator::fading_gain_generator(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                                             const fading_plan& plan, std::size_t segment)
    : runner_(make_configured_element(library, realisation_spec(plan.spec, segment), o.allow_out_of_range),
              "element 1 (" + plan.spec.model + ")"),
      total_(plan.segment_samples) {
    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    runner_.start(attributes, attributes, {});
}

bool fading_gain_generator::next(std::vector<complex_value>& out) {
    // Never destroyed: a thread still measuring while the program exits (a daemon thread of an
    // interpreter) must not find it gone.
    static const std::vector<complex_value>& ones = *new std::vector<complex_value>(push_length, {1.0, 0.0});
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

void batch_moments::add_batch(const std::vector<double>& totals) {
    const std::size_t n = sum.size();
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] += totals[i];
        for (std::size_t j = 0; j < n; ++j) product[i * n + j] += totals[i] * totals[j];
    }
    ++batches;
}

void batch_moments::merge(const batch_moments& o) {
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += o.sum[i];
    for (std::size_t i = 0; i < product.size(); ++i) product[i] += o.product[i];
    batches += o.batches;
}

double batch_moments::variance(const std::vector<std::pair<std::size_t, double>>& gradient) const {
    if (batches < fewest_batches) return std::nan("");
    const double b = static_cast<double>(batches);
    const std::size_t n = sum.size();
    double v = 0.0;
    for (const auto& [i, gi] : gradient)
        for (const auto& [j, gj] : gradient) {
            // The covariance of batch totals i and j, over the batches; the means' covariance is
            // that over the number of batches.
            const double covariance = (product[i * n + j] - sum[i] * sum[j] / b) / (b - 1.0);
            v += gi * gj * covariance / b;
        }
    return std::max(v, 0.0);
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
    below_.assign(levels_.size(), 0.0);
    for (int i = 0; i <= 100; ++i) grid_.push_back(3.0 * std::sqrt(omega_) * i / 100.0);
    grid_counts_.assign(grid_.size() + 1, 0);
    ks_bins_.assign(ks_bins, 0);
    batch_samples_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(batch_doppler_periods / (fd_ * dt_))));
    open_.assign(grid_total(0), 0.0);
    open_grid_.assign(grid_.size() + 1, 0);
    moments_ = batch_moments(open_.size() + grid_.size());

    max_lag_ = std::min<std::size_t>(n / 4, static_cast<std::size_t>(std::ceil(3.0 / (fd_ * dt_))));
    lag_step_ = std::max<std::size_t>(1, max_lag_ / 400);
    history_.assign(max_lag_ + 1, complex_value{0.0, 0.0});
    correlation_.assign(max_lag_ / lag_step_ + 1, 0.0);
    pairs_.assign(correlation_.size(), 0);
    open_lags_.assign(correlation_.size(), std::vector<double>(2, 0.0));
    lag_moments_.assign(correlation_.size(), batch_moments(4));
    open_spectrum_.assign(3, 0.0);
    spectrum_moments_ = batch_moments(3);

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
    const double df = 1.0 / (dt_ * static_cast<double>(segment_length_));
    for (std::size_t i = 0; i < segment_length_; ++i) {
        const double p = power(x[i]);
        density_[i] += p;
        const double f = (static_cast<double>((i + segment_length_ / 2) % segment_length_) -
                          static_cast<double>(segment_length_ / 2)) *
                         df;
        open_spectrum_[spectrum_total] += p;
        if (std::fabs(f) <= fd_) open_spectrum_[spectrum_in_band] += p;
        open_spectrum_[spectrum_second_moment] += f * f * p;
    }
    ++spectrum_segments_;
    // Neighbouring periodograms overlap by half; groups of four are close to independent.
    if (++open_periodograms_ == 4) {
        spectrum_moments_.add_batch(open_spectrum_);
        open_spectrum_.assign(3, 0.0);
        open_periodograms_ = 0;
    }
}

std::vector<double> fading_accumulator::batch_totals() const {
    std::vector<double> totals = open_;
    long long upto = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i) totals.push_back(static_cast<double>(upto += open_grid_[i]));
    return totals;
}

void fading_accumulator::close_batch() {
    if (in_batch_ == 0) return;
    moments_.add_batch(batch_totals());
    for (std::size_t c = 0; c < open_lags_.size(); ++c) {
        lag_moments_[c].add_batch({open_[gains_total], open_[power_total], open_lags_[c][0], open_lags_[c][1]});
        open_lags_[c].assign(2, 0.0);
    }
    open_.assign(open_.size(), 0.0);
    open_grid_.assign(open_grid_.size(), 0);
    in_batch_ = 0;
}

void fading_accumulator::closed(batch_moments& main, std::vector<batch_moments>& lags, batch_moments& spectrum) const {
    main = moments_;
    lags = lag_moments_;
    spectrum = spectrum_moments_;
    if (in_batch_ > 0) {
        main.add_batch(batch_totals());
        for (std::size_t c = 0; c < open_lags_.size(); ++c)
            lags[c].add_batch({open_[gains_total], open_[power_total], open_lags_[c][0], open_lags_[c][1]});
    }
    if (open_periodograms_ > 0) spectrum.add_batch(open_spectrum_);
}

void fading_accumulator::add(const complex_value* gains, std::size_t n) {
    power_.add(gains, n);
    const std::size_t ring = history_.size();
    for (std::size_t j = 0; j < n; ++j) {
        const complex_value g = gains[j];
        const std::size_t t = seen_ + j;
        const double p = power(g);
        const double envelope = std::sqrt(p);
        const std::size_t nl = levels_.size();
        open_[gains_total] += 1.0;
        open_[power_total] += p;
        for (std::size_t l = 0; t > 0 && l < nl; ++l) {
            const double level = levels_[l];
            if (previous_envelope_ < level && envelope >= level) {
                ++up_[l];
                open_[up_total(l)] += 1.0;
            }
            const double below = dt_ * fraction_below(previous_gain_, g, level);
            below_[l] += below;
            open_[below_total(l)] += below;
        }
        previous_gain_ = g;
        previous_envelope_ = envelope;
        const auto bin =
            static_cast<std::size_t>(std::lower_bound(grid_.begin(), grid_.end(), envelope) - grid_.begin());
        ++grid_counts_[bin];
        ++open_grid_[bin];
        const double u = rayleigh_cdf(envelope, omega_);
        ++ks_bins_[std::min(ks_bins - 1, static_cast<std::size_t>(u * static_cast<double>(ks_bins)))];
        history_[t % ring] = g;
        for (std::size_t k = 0, c = 0; k <= max_lag_ && k <= t; k += lag_step_, ++c) {
            const complex_value h = history_[(t - k) % ring];
            const double product = g.re * h.re + g.im * h.im;
            correlation_[c] += product;
            ++pairs_[c];
            open_lags_[c][0] += product;
            open_lags_[c][1] += 1.0;
        }
        if (first_gains_.size() < first_wanted_) first_gains_.push_back(g);
        if (++in_batch_ == batch_samples_) close_batch();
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

template <class Self, class Moments, class Lags, class Visit>
void fading_accumulator::each_sum(Self& self, Moments& main, Lags& lags, Moments& spectrum, Visit&& visit) {
    visit(self.power_.sum);
    visit(self.power_.count);
    visit(self.spectrum_segments_);
    visit(self.up_);
    visit(self.below_);
    visit(self.grid_counts_);
    visit(self.ks_bins_);
    visit(self.correlation_);
    visit(self.pairs_);
    visit(self.density_);
    visit(main);
    for (auto& lag : lags) visit(lag);
    visit(spectrum);
}

std::vector<double> fading_accumulator::additive_parts() const {
    // A segment ends in its open batches, which close with it.
    batch_moments main, spectrum;
    std::vector<batch_moments> lags;
    closed(main, lags, spectrum);
    std::vector<double> parts;
    each_sum(*this, main, lags, spectrum, [&parts](const auto& sums) {
        using sums_type = std::decay_t<decltype(sums)>;
        const auto append = [&parts](const auto& values) {
            for (const auto v : values) parts.push_back(static_cast<double>(v));
        };
        if constexpr (std::is_same_v<sums_type, batch_moments>) {
            parts.push_back(static_cast<double>(sums.batches));
            append(sums.sum);
            append(sums.product);
        } else if constexpr (std::is_arithmetic_v<sums_type>) {
            parts.push_back(static_cast<double>(sums));
        } else {
            append(sums);
        }
    });
    return parts;
}

void fading_accumulator::merge_parts(const std::vector<double>& parts) {
    if (parts.size() != additive_parts_size())
        throw run_error("a fading segment's sums of " + std::to_string(parts.size()) + " values, expected " +
                        std::to_string(additive_parts_size()));
    // This side's open batch ends with its segment too.
    closed(moments_, lag_moments_, spectrum_moments_);
    in_batch_ = 0;
    open_.assign(open_.size(), 0.0);
    open_grid_.assign(open_grid_.size(), 0);
    for (auto& lag : open_lags_) lag.assign(2, 0.0);
    open_spectrum_.assign(3, 0.0);
    open_periodograms_ = 0;
    std::size_t at = 0;
    each_sum(*this, moments_, lag_moments_, spectrum_moments_, [&parts, &at](auto& sums) {
        using sums_type = std::decay_t<decltype(sums)>;
        if constexpr (std::is_same_v<sums_type, batch_moments>) {
            // In the order batch_moments::merge adds, so a merge gives the same sums either way.
            batch_moments other(sums.sum.size());
            other.batches = static_cast<std::size_t>(parts[at++]);
            for (double& v : other.sum) v = parts[at++];
            for (double& v : other.product) v = parts[at++];
            sums.merge(other);
        } else if constexpr (std::is_arithmetic_v<sums_type>) {
            sums += static_cast<sums_type>(parts[at++]);
        } else {
            for (auto& v : sums) v += static_cast<typename sums_type::value_type>(parts[at++]);
        }
    });
}

std::size_t fading_accumulator::additive_parts_size() const {
    // The members' own moments have the shapes of the closed ones additive_parts lists.
    std::size_t size = 0;
    each_sum(*this, moments_, lag_moments_, spectrum_moments_, [&size](const auto& sums) {
        using sums_type = std::decay_t<decltype(sums)>;
        if constexpr (std::is_same_v<sums_type, batch_moments>)
            size += 1 + sums.sum.size() + sums.product.size();
        else if constexpr (std::is_arithmetic_v<sums_type>)
            size += 1;
        else
            size += sums.size();
    });
    return size;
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
    batch_moments main, spectrum;
    std::vector<batch_moments> lags;
    closed(main, lags, spectrum);
    r.batches = main.batches;
    r.batch_samples = batch_samples_;
    const double mean_n = main.mean(gains_total), mean_p = main.mean(power_total);
    const auto standard_error = [](const batch_moments& m, const std::vector<std::pair<std::size_t, double>>& grad) {
        return std::sqrt(m.variance(grad));
    };
    r.power_check.value = r.mean_power;
    r.power_check.expected = 1.0;
    r.power_check.standard_error =
        standard_error(main, {{gains_total, -r.mean_power / mean_n}, {power_total, 1.0 / mean_n}});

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
        r.envelope_cdf_theory.push_back(rayleigh_cdf(grid_[i], omega));
    }
    {
        // The CDF at the grid point of its largest deviation; the grid moves with the measured
        // mean power, which the error includes.
        std::size_t worst = 0;
        for (std::size_t i = 0; i < grid_.size(); ++i)
            if (std::fabs(r.envelope_cdf[i] - r.envelope_cdf_theory[i]) >
                std::fabs(r.envelope_cdf[worst] - r.envelope_cdf_theory[worst]))
                worst = i;
        const double x2 = grid_[worst] * grid_[worst] / omega, f = r.envelope_cdf[worst];
        const double drift = rayleigh_share_below_elasticity(x2);
        r.cdf_worst_envelope = grid_[worst] / std::sqrt(omega);
        r.cdf_check.value = f;
        r.cdf_check.expected = r.envelope_cdf_theory[worst];
        r.cdf_check.standard_error = standard_error(main, {{grid_total(worst), 1.0 / mean_n},
                                                           {gains_total, -f * (1.0 + drift) / mean_n},
                                                           {power_total, f * drift / mean_p}});
    }

    // Level crossings upward through R, and the time spent below it.
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        const double rho = std::pow(10.0, thresholds_db_[l] / 20.0);
        crossing_row row;
        row.threshold_db = thresholds_db_[l];
        row.lcr = static_cast<double>(up_[l]) / r.duration;
        row.lcr_theory = classical_crossing_rate(rho, fd);
        row.afd = up_[l] > 0 ? below_[l] / static_cast<double>(up_[l]) : std::nan("");
        row.afd_theory = classical_fade_duration(rho, fd);
        // What a sampled Rayleigh process with the classical correlation would show.
        const double seen = sampled_crossing_rate(rho, classical_autocorrelation(dt, fd), dt);
        row.unseen = 1.0 - seen / row.lcr_theory;
        // The levels sit at rho times the measured RMS level, so they drift with it: d ln LCR / d ln
        // omega is (1 - 2 rho^2) / 2, and the time below moves by rho^2 exp(-rho^2) / (1 - exp(-rho^2)).
        const double s_lcr = classical_crossing_rate_elasticity(rho);
        const double s_below = rayleigh_share_below_elasticity(rho * rho);
        row.lcr_check.value = row.lcr;
        row.lcr_check.expected = seen;
        row.lcr_check.standard_error = standard_error(main, {{up_total(l), 1.0 / (mean_n * dt)},
                                                             {gains_total, -row.lcr * (1.0 + s_lcr) / mean_n},
                                                             {power_total, row.lcr * s_lcr / mean_p}});
        row.afd_check.value = row.afd;
        row.afd_check.expected = seen > 0.0 ? rayleigh_share_below(rho) / seen : std::nan("");
        const double mean_up = main.mean(up_total(l)), s_afd = s_below - s_lcr;
        if (mean_up > 0.0)
            row.afd_check.standard_error = standard_error(main, {{below_total(l), 1.0 / mean_up},
                                                                 {up_total(l), -row.afd / mean_up},
                                                                 {gains_total, -row.afd * s_afd / mean_n},
                                                                 {power_total, row.afd * s_afd / mean_p}});
        r.crossings.push_back(row);
    }

    for (std::size_t c = 0; c < correlation_.size(); ++c) {
        const double tau = static_cast<double>(c * lag_step_) * dt;
        const double value = correlation_[c] / static_cast<double>(pairs_[c]) / omega;
        const double theory = classical_autocorrelation(tau, fd);
        r.lags.push_back(tau);
        r.autocorrelation.push_back(value);
        r.autocorrelation_theory.push_back(theory);
        if (std::fabs(value - theory) > r.autocorrelation_max_deviation || c == 0) {
            r.autocorrelation_max_deviation = std::fabs(value - theory);
            r.autocorrelation_worst_lag = tau;
            const batch_moments& m = lags[c];
            const double n_mean = m.mean(lag_gains), p_mean = m.mean(lag_power), k_mean = m.mean(lag_pairs);
            r.autocorrelation_check.value = value;
            r.autocorrelation_check.expected = theory;
            r.autocorrelation_check.standard_error = standard_error(m, {{lag_products, n_mean / (k_mean * p_mean)},
                                                                        {lag_pairs, -value / k_mean},
                                                                        {lag_gains, value / n_mean},
                                                                        {lag_power, -value / p_mean}});
        }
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
        r.spectrum_theory.push_back(classical_spectrum(f, fd, omega));
        total += s * df;
        second_moment += f * f * s * df;
        if (std::fabs(f) <= fd) in_band += s * df;
    }
    r.in_band_power = in_band / total;
    r.rms_doppler = std::sqrt(second_moment / total);
    r.rms_doppler_theory = classical_rms_doppler(fd);
    const windowed_spectrum_figures windowed = windowed_classical_spectrum(window_, window_power_, fd, dt);
    r.in_band_windowed = windowed.in_band;
    r.rms_doppler_windowed = windowed.rms_doppler;
    {
        const double t = spectrum.mean(spectrum_total), i = spectrum.mean(spectrum_in_band),
                     m2 = spectrum.mean(spectrum_second_moment);
        r.in_band_check.value = r.in_band_power;
        r.in_band_check.expected = r.in_band_windowed;
        r.in_band_check.standard_error =
            standard_error(spectrum, {{spectrum_in_band, 1.0 / t}, {spectrum_total, -(i / t) / t}});
        const double rms = std::sqrt(m2 / t);
        r.rms_doppler_check.value = r.rms_doppler;
        r.rms_doppler_check.expected = r.rms_doppler_windowed;
        r.rms_doppler_check.standard_error =
            standard_error(spectrum, {{spectrum_second_moment, rms / (2.0 * m2)}, {spectrum_total, -rms / (2.0 * t)}});
    }
    return r;
}

fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                             const std::function<void(double)>& progress) {
    solo_group alone;
    return measure_fading(library, o, progress, alone);
}

}  // namespace ormel::host
