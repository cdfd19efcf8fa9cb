/*
 * Turns a stream of complex gains into the fading report's figures: mean power, envelope
 * distribution, level crossings and fades, autocorrelation and Doppler spectrum, set beside their
 * theoretical values. The statistics take gains piece by piece in add and compute their figures in
 * report. Beside the running totals they keep totals per batch, whose scatter gives the standard
 * errors: report hands batch_moments the derivatives of a figure by the batch totals. The
 * envelope, crossing and autocorrelation statistics scale by omega, the mean power, which is fixed
 * when they are constructed. The spectrum closes its own batches after a fixed number of
 * periodograms.
 */
#include "fading_statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ormel_channels/numbers.hpp>

#include "rayleigh_theory.hpp"
#include "transform.hpp"

namespace ormel::host {

namespace {

using ormel::pi;

double power(complex_value v) { return v.re * v.re + v.im * v.im; }

std::size_t next_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The Rayleigh distribution's probabilities fall into this many bins for the Kolmogorov-Smirnov
// distance, which is then known to within half a bin (5e-7) without holding the sample.
constexpr std::size_t ks_bins = 1 << 20;

// The share of the interval from gain a to gain b in which the envelope lies below `level`, with
// the gain taken on the straight line between them: the complex gain is smooth where its envelope
// is not (near a deep fade the envelope has a sharp dip), so this places the crossings closely.
double fraction_below(complex_value a, complex_value b, double level) {
    const complex_value d{b.re - a.re, b.im - a.im};
    // |a + d u|^2 < level^2: q u^2 + 2 h u + c < 0 on 0 <= u <= 1.
    const double q = power(d), h = a.re * d.re + a.im * d.im, c = power(a) - level * level;
    // A gain that does not move keeps its envelope, so the interval lies wholly below the level or
    // not at all; this also keeps the divisions by q further down from dividing by zero.
    if (q <= 0.0) return c < 0.0 ? 1.0 : 0.0;
    const double discriminant = h * h - q * c;
    if (discriminant <= 0.0) return 0.0;
    const double root = std::sqrt(discriminant);
    // The roots without cancellation: (-h - root) / q and c / (q * first).
    const double far = h >= 0.0 ? -h - root : -h + root;
    // far adds two terms of like sign and root is positive, so far is not zero here. From 2 to -2
    // at level 1: q = 16, h = -8, c = 3, root = 4, far = 12, giving 0.75 and 0.25, so half the
    // interval is below though both ends are above.
    double u1 = far / q, u2 = c / far;
    if (u1 > u2) std::swap(u1, u2);
    return std::max(0.0, std::min(1.0, u2) - std::max(0.0, u1));
}

checked_figure figure(double value, double expected, double standard_error) {
    checked_figure f;
    f.value = value;
    f.expected = expected;
    f.standard_error = standard_error;
    return f;
}

}  // namespace

void batch_moments::add_batch(const std::vector<double>& totals) {
    const std::size_t n = sum.size();
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] += totals[i];
        for (std::size_t j = 0; j < n; ++j) product[i * n + j] += totals[i] * totals[j];
    }
    ++batches;
}

// Propagates errors linearly: gradient lists (total, derivative) pairs, and totals left out count
// as derivative 0. For one total with batches 1, 2, 3 the sum is 6 and the product 14, so the
// formula gives a covariance of (14 - 12) / 2 = 1 and a variance of the mean of 1/3. Too few
// batches give NaN.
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
    // Rounding in the covariances can bring a variance near zero below it, where the square root
    // would be NaN.
    return std::max(v, 0.0);
}

double batch_moments::standard_error(const std::vector<std::pair<std::size_t, double>>& gradient) const {
    return std::sqrt(variance(gradient));
}

void batch_totals::close() {
    moments.add_batch(open);
    open.assign(open.size(), 0.0);
}

void power_accumulator::add(const complex_value* gains, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sum += power(gains[i]);
    count += n;
}

void power_accumulator::merge(const power_accumulator& other) {
    sum += other.sum;
    count += other.count;
}

void power_statistic::add(const complex_value* gains, std::size_t n) {
    total_.add(gains, n);
    for (std::size_t i = 0; i < n; ++i) batches_.add_gain(power(gains[i]));
}

void power_statistic::report(fading_report& r) const {
    r.samples = total_.count;
    r.duration = static_cast<double>(total_.count) * dt_;
    r.mean_power = total_.mean();
    r.batches = batches_.moments.batches;
    // The mean power is the ratio of the batch means of power and gains, P / N, so its derivatives
    // are 1 / N and -(P / N) / N; the gains term accounts for batches of unequal length.
    const double mean_n = batches_.mean_gains();
    r.power_check = figure(r.mean_power, 1.0,
                           batches_.moments.standard_error(
                               {{batch_totals::gains, -r.mean_power / mean_n}, {batch_totals::power, 1.0 / mean_n}}));
}

// Grid points run from 0 to 3 RMS levels, both ends included. The counts have one bin more than
// the grid, for envelopes beyond its last point.
envelope_statistic::envelope_statistic(const statistic_setting& s) : omega_(s.omega) {
    for (int i = 0; i <= envelope_grid_steps; ++i)
        grid_.push_back(3.0 * std::sqrt(omega_) * i / static_cast<double>(envelope_grid_steps));
    grid_counts_.assign(grid_.size() + 1, 0);
    ks_bins_.assign(ks_bins, 0);
    open_grid_.assign(grid_.size() + 1, 0);
    batches_ = batch_totals(grid_.size());
}

void envelope_statistic::add(const complex_value* gains, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const double p = power(gains[i]);
        const double envelope = std::sqrt(p);
        batches_.add_gain(p);
        // Bin i takes envelopes above grid point i - 1 and up to point i, so the sum of bins 0 to
        // i is the number of gains at or below point i.
        const auto bin =
            static_cast<std::size_t>(std::lower_bound(grid_.begin(), grid_.end(), envelope) - grid_.begin());
        ++grid_counts_[bin];
        ++open_grid_[bin];
        const double u = rayleigh_cdf(envelope, omega_);
        // The min keeps a probability that rounds to 1 inside the last bin.
        ++ks_bins_[std::min(ks_bins - 1, static_cast<std::size_t>(u * static_cast<double>(ks_bins)))];
    }
    gains_ += n;
}

void envelope_statistic::close_batch() {
    // Cumulative counts are formed only here, so add needs one increment per gain rather than one
    // per grid point above it. They must be in open before close, which records and clears it.
    long long upto = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i)
        batches_.open[batch_totals::own(i)] = static_cast<double>(upto += open_grid_[i]);
    batches_.close();
    open_grid_.assign(open_grid_.size(), 0);
}

void envelope_statistic::report(fading_report& r) const {
    const double n = static_cast<double>(gains_);
    // Against Rayleigh with the measured mean power; the gains of a bin are taken at its centre.
    long long before = 0;
    // The measured CDF steps only at occupied bins, so its largest distance from the theory lies
    // just before or just after such a step and empty bins can be skipped.
    for (std::size_t j = 0; j < ks_bins_.size(); ++j) {
        if (ks_bins_[j] == 0) continue;
        const double f = (static_cast<double>(j) + 0.5) / static_cast<double>(ks_bins_.size());
        const double below = static_cast<double>(before) / n;
        before += ks_bins_[j];
        const double upto = static_cast<double>(before) / n;
        r.ks_distance = std::max({r.ks_distance, std::fabs(f - below), std::fabs(upto - f)});
    }
    long long upto = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i) {
        upto += grid_counts_[i];
        r.envelope_grid.push_back(grid_[i]);
        r.envelope_cdf.push_back(static_cast<double>(upto) / n);
        r.envelope_cdf_theory.push_back(rayleigh_cdf(grid_[i], omega_));
    }
    // The CDF at the grid point of its largest deviation; the grid moves with the measured mean
    // power, which the error includes.
    std::size_t worst = 0;
    for (std::size_t i = 0; i < grid_.size(); ++i)
        if (std::fabs(r.envelope_cdf[i] - r.envelope_cdf_theory[i]) >
            std::fabs(r.envelope_cdf[worst] - r.envelope_cdf_theory[worst]))
            worst = i;
    const double x2 = grid_[worst] * grid_[worst] / omega_, f = r.envelope_cdf[worst];
    // The squared grid values are proportional to omega = P / N, so a relative change of omega
    // moves f by f * drift times that change. This gives the power derivative f * drift / P and
    // adds -f * drift / N to the gains derivative, beside the plain -f / N of a count ratio.
    const double drift = rayleigh_share_below_elasticity(x2);
    const double mean_n = batches_.mean_gains(), mean_p = batches_.mean_power();
    r.cdf_worst_envelope = grid_[worst] / std::sqrt(omega_);
    r.cdf_check = figure(f, r.envelope_cdf_theory[worst],
                         batches_.moments.standard_error({{batch_totals::own(worst), 1.0 / mean_n},
                                                          {batch_totals::gains, -f * (1.0 + drift) / mean_n},
                                                          {batch_totals::power, f * drift / mean_p}}));
    // The worst of many points tends to deviate more than one picked beforehand, so the bound is
    // set from the number of points searched.
    r.cdf_check.bound = worst_of_standard_errors(grid_.size());
}

crossing_statistic::crossing_statistic(const statistic_setting& s, const std::vector<double>& thresholds_db)
    : dt_(s.dt), fd_(s.fd), thresholds_db_(thresholds_db) {
    // Each threshold is relative to the measured RMS level, so 0 dB is sqrt(omega) itself; each
    // level has two batch totals, its upcrossings and its time below.
    for (double db : thresholds_db_) levels_.push_back(ormel::db_to_amplitude(db) * std::sqrt(s.omega));
    up_.assign(levels_.size(), 0);
    below_.assign(levels_.size(), 0.0);
    batches_ = batch_totals(2 * levels_.size());
}

void crossing_statistic::add(const complex_value* gains, std::size_t n) {
    const std::size_t nl = levels_.size();
    for (std::size_t j = 0; j < n; ++j) {
        const complex_value g = gains[j];
        const double p = power(g);
        const double envelope = std::sqrt(p);
        batches_.add_gain(p);
        // The first gain has no predecessor and only starts the record. After that the previous
        // gain outlives the call, so an interval across two pieces is counted, in the batch where
        // it ends.
        for (std::size_t l = 0; started_ && l < nl; ++l) {
            const double level = levels_[l];
            // Strict on one side only, so landing on the level counts once: envelopes 0.9, 1.0,
            // 1.1 at level 1.0 give one upcrossing, at the first step.
            if (previous_envelope_ < level && envelope >= level) {
                ++up_[l];
                batches_.open[up_total(l)] += 1.0;
            }
            // A dip between two samples that are both above the level adds time here but no
            // upcrossing.
            const double below = dt_ * fraction_below(previous_gain_, g, level);
            below_[l] += below;
            batches_.open[below_total(l)] += below;
        }
        started_ = true;
        previous_gain_ = g;
        previous_envelope_ = envelope;
    }
    gains_ += n;
}

void crossing_statistic::report(fading_report& r) const {
    const double duration = static_cast<double>(gains_) * dt_;
    const batch_moments& m = batches_.moments;
    const double mean_n = batches_.mean_gains(), mean_p = batches_.mean_power();
    for (std::size_t l = 0; l < levels_.size(); ++l) {
        const double rho = ormel::db_to_amplitude(thresholds_db_[l]);
        crossing_row row;
        row.threshold_db = thresholds_db_[l];
        row.lcr = static_cast<double>(up_[l]) / duration;
        row.lcr_theory = classical_crossing_rate(rho, fd_);
        row.afd = up_[l] > 0 ? below_[l] / static_cast<double>(up_[l]) : std::nan("");
        row.afd_theory = classical_fade_duration(rho, fd_);
        // What a sampled Rayleigh process with the classical correlation would show.
        const double seen = sampled_crossing_rate(rho, classical_autocorrelation(dt_, fd_), dt_);
        row.unseen = 1.0 - seen / row.lcr_theory;
        // The levels sit at rho times the measured RMS level, so they drift with it: the rate
        // and the time below move as their theory does with rho^2.
        const double s_lcr = classical_crossing_rate_elasticity(rho);
        const double s_below = rayleigh_share_below_elasticity(rho * rho);
        row.lcr_check = figure(row.lcr, seen,
                               m.standard_error({{up_total(l), 1.0 / (mean_n * dt_)},
                                                 {batch_totals::gains, -row.lcr * (1.0 + s_lcr) / mean_n},
                                                 {batch_totals::power, row.lcr * s_lcr / mean_p}}));
        // The expected duration divides the share of time below by the sampled rate, because the
        // measured one divides by the upcrossings seen. Its standard error stays NaN unless the
        // batches hold an upcrossing.
        row.afd_check = figure(row.afd, seen > 0.0 ? rayleigh_share_below(rho) / seen : std::nan(""), std::nan(""));
        // A duration is time below over upcrossings, so the gains and the power enter only through
        // the level's drift, weighted by the difference of the two elasticities.
        const double mean_up = m.mean(up_total(l)), s_afd = s_below - s_lcr;
        if (mean_up > 0.0)
            row.afd_check.standard_error = m.standard_error({{below_total(l), 1.0 / mean_up},
                                                             {up_total(l), -row.afd / mean_up},
                                                             {batch_totals::gains, -row.afd * s_afd / mean_n},
                                                             {batch_totals::power, row.afd * s_afd / mean_p}});
        r.crossings.push_back(row);
    }
}

autocorrelation_statistic::autocorrelation_statistic(const statistic_setting& s)
    : dt_(s.dt), fd_(s.fd), omega_(s.omega) {
    // Three periods of the maximum Doppler frequency, but at most a quarter of the segment: fd *
    // dt = 1/64 asks for 192 lags, which a segment of 400 gains cuts to 100.
    max_lag_ = std::min<std::size_t>(s.segment_gains / 4, static_cast<std::size_t>(std::ceil(3.0 / (fd_ * dt_))));
    // Rounding the step down can leave up to twice autocorrelation_lags slots.
    lag_step_ = std::max<std::size_t>(1, max_lag_ / autocorrelation_lags);
    history_.assign(max_lag_ + 1, complex_value{0.0, 0.0});
    correlation_.assign(max_lag_ / lag_step_ + 1, 0.0);
    pairs_.assign(correlation_.size(), 0);
    open_products_.assign(correlation_.size(), 0.0);
    open_pairs_.assign(correlation_.size(), 0.0);
    moments_.assign(correlation_.size(), batch_moments(4));
}

void autocorrelation_statistic::add(const complex_value* gains, std::size_t n) {
    const std::size_t ring = history_.size();
    const std::size_t step = lag_step_;
    std::size_t newest = seen_ % ring;
    for (std::size_t j = 0; j < n; ++j) {
        const complex_value g = gains[j];
        const std::size_t t = seen_ + j;
        open_gains_ += 1.0;
        open_power_ += power(g);
        // Stored before the products are taken, since lag 0 pairs the gain with itself.
        history_[newest] = g;
        // The lags k = 0, step, ... up to max_lag_ that gain t has a partner for. Their partners'
        // positions step down from the newest gain's and wrap once at most (step <= max_lag_ <
        // ring), so they are taken in runs that do not wrap: a division per lag cost more than its
        // product, and a run is a plain loop the compiler can widen. Each lag keeps its own sums.
        const std::size_t lags = std::min(max_lag_, t) / step + 1;
        std::size_t at = newest;
        for (std::size_t c = 0; c < lags;) {
            const std::size_t run = std::min(lags - c, at / step + 1);
            double* correlation = correlation_.data() + c;
            double* open = open_products_.data() + c;
            const complex_value* partner = history_.data() + at;
            for (std::size_t r = 0; r < run; ++r) {
                const complex_value h = *(partner - r * step);
                const double product = g.re * h.re + g.im * h.im;
                correlation[r] += product;
                open[r] += product;
            }
            c += run;
            // With ring 8, step 3 and newest 4, the first run takes positions 4 and 1; then at = 4
            // - 3 + 8 - 3 = 6, the place of lag 6.
            at = at - (run - 1) * step + ring - step;  // past position 0: the ring's far end
        }
        newest = newest + 1 == ring ? 0 : newest + 1;
    }
    // Each lag's pairs in this piece, which never spans two batches: the gains t with t >= k.
    const std::size_t end = seen_ + n;
    for (std::size_t c = 0; c < pairs_.size(); ++c) {
        // Gain t has a partner at lag k only from t = k on: a first piece of 10 gains gives lag 6
        // four pairs.
        const std::size_t first = std::max(seen_, c * step);
        const std::size_t count = end > first ? end - first : 0;
        pairs_[c] += static_cast<long long>(count);
        open_pairs_[c] += static_cast<double>(count);
    }
    seen_ += n;
}

void autocorrelation_statistic::close_batch() {
    // The order of the four totals must match the lag_ indices by which report reads their means.
    for (std::size_t c = 0; c < moments_.size(); ++c)
        moments_[c].add_batch({open_gains_, open_power_, open_products_[c], open_pairs_[c]});
    open_gains_ = open_power_ = 0.0;
    open_products_.assign(open_products_.size(), 0.0);
    open_pairs_.assign(open_pairs_.size(), 0.0);
}

void autocorrelation_statistic::report(fading_report& r) const {
    for (std::size_t c = 0; c < correlation_.size(); ++c) {
        const double tau = static_cast<double>(c * lag_step_) * dt_;
        const double value = correlation_[c] / static_cast<double>(pairs_[c]) / omega_;
        const double theory = classical_autocorrelation(tau, fd_);
        r.lags.push_back(tau);
        r.autocorrelation.push_back(value);
        r.autocorrelation_theory.push_back(theory);
        // Lag 0 is always taken, so the check is filled in even when no lag deviates.
        if (std::fabs(value - theory) > r.autocorrelation_max_deviation || c == 0) {
            r.autocorrelation_max_deviation = std::fabs(value - theory);
            r.autocorrelation_worst_lag = tau;
            const batch_moments& m = moments_[c];
            const double n_mean = m.mean(lag_gains), p_mean = m.mean(lag_power), k_mean = m.mean(lag_pairs);
            r.autocorrelation_check = figure(value, theory,
                                             m.standard_error({{lag_products, n_mean / (k_mean * p_mean)},
                                                               {lag_pairs, -value / k_mean},
                                                               {lag_gains, value / n_mean},
                                                               {lag_power, -value / p_mean}}));
        }
    }
    r.autocorrelation_check.bound = worst_of_standard_errors(correlation_.size());
}

std::size_t spectrum_periodogram_length(double dt, double fd, std::size_t segment_gains) {
    const double fs = 1.0 / dt;
    const std::size_t length = next_power_of_two(static_cast<std::size_t>(std::ceil(50.0 * fs / fd)));
    // The second term of the min is the largest power of two up to an eighth of the segment. For
    // fs / fd = 100 the aim is 5000, raised to 8192; a segment of 40000 gains allows only 4096, as
    // an eighth of it is 5000.
    return std::max<std::size_t>(64, std::min(length, next_power_of_two(segment_gains / 8 + 1) / 2));
}

std::size_t spectrum_groups(double dt, double fd, std::size_t segment_gains) {
    const std::size_t length = spectrum_periodogram_length(dt, fd, segment_gains);
    const std::size_t periodograms = segment_gains < length ? 0 : (segment_gains - length) / (length / 2) + 1;
    // Rounded up, because finish also closes a group that is not full.
    return (periodograms + spectrum_group_periodograms - 1) / spectrum_group_periodograms;
}

// So many gains never shorten the periodograms below their aim (a segment of 20 groups is over 40
// of them), so the aim alone sets the length.
std::size_t spectrum_gains_for_groups(double dt, double fd, std::size_t groups) {
    const std::size_t length = spectrum_periodogram_length(dt, fd, std::numeric_limits<std::size_t>::max() / 16);
    // A run of m half-overlapping periodograms needs m + 1 half lengths: at length 64, 20 groups
    // of four take 81 * 32 = 2592 gains.
    return (groups * spectrum_group_periodograms + 1) * (length / 2);
}

spectrum_statistic::spectrum_statistic(const statistic_setting& s)
    : dt_(s.dt), fd_(s.fd), omega_(s.omega), open_(3, 0.0), moments_(3) {
    length_ = spectrum_periodogram_length(dt_, fd_, s.segment_gains);
    window_.resize(length_);
    density_.assign(length_, 0.0);
    for (std::size_t i = 0; i < length_; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(length_));
        window_power_ += window_[i] * window_[i];
    }
}

void spectrum_statistic::add(const complex_value* gains, std::size_t n) {
    buffer_.insert(buffer_.end(), gains, gains + n);
    std::size_t start = 0;
    while (start + length_ <= buffer_.size()) {
        periodogram(start);
        start += length_ / 2;
    }
    // Fewer than length_ gains remain, the half shared with the next periodogram among them, so
    // where the stream is cut into pieces does not move the periodograms.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
}

void spectrum_statistic::periodogram(std::size_t start) {
    std::vector<complex_value> x(length_);
    for (std::size_t i = 0; i < length_; ++i) {
        const complex_value g = buffer_[start + i];
        x[i] = {g.re * window_[i], g.im * window_[i]};
    }
    fft(x, -1);
    const double df = 1.0 / (dt_ * static_cast<double>(length_));
    for (std::size_t i = 0; i < length_; ++i) {
        const double p = power(x[i]);
        density_[i] += p;
        // Maps bins to signed frequencies: with length 8, bin 3 is 3 df, bin 4 is -4 df and bin 7
        // is -df.
        const double f = (static_cast<double>((i + length_ / 2) % length_) - static_cast<double>(length_ / 2)) * df;
        open_[total] += p;
        if (std::fabs(f) <= fd_) open_[in_band] += p;
        open_[second_moment] += f * f * p;
    }
    ++periodograms_;
    // Neighbouring periodograms overlap by half; groups of four are close to independent.
    if (++open_periodograms_ == spectrum_group_periodograms) finish();
}

void spectrum_statistic::finish() {
    // An empty group is not recorded, so a call when none is open adds no batch of zeros.
    if (open_periodograms_ == 0) return;
    moments_.add_batch(open_);
    open_.assign(3, 0.0);
    open_periodograms_ = 0;
}

void spectrum_statistic::report(fading_report& r) const {
    const double fs = 1.0 / dt_;
    const double df = fs / static_cast<double>(length_);
    double sum = 0.0, within = 0.0, second = 0.0;
    for (std::size_t j = 0; j < length_; ++j) {
        // Bin order from the most negative frequency up.
        const std::size_t bin = (j + length_ / 2) % length_;
        const double f = (static_cast<double>(j) - static_cast<double>(length_ / 2)) * df;
        // Dividing by fs times the window's summed squares makes the sum of s * df an estimate of
        // the gains' mean power, whatever the window's scale.
        const double s = density_[bin] / static_cast<double>(periodograms_) / (fs * window_power_);
        r.frequencies.push_back(f);
        r.spectrum.push_back(s);
        r.spectrum_theory.push_back(classical_spectrum(f, fd_, omega_));
        sum += s * df;
        second += f * f * s * df;
        if (std::fabs(f) <= fd_) within += s * df;
    }
    r.in_band_power = within / sum;
    r.rms_doppler = std::sqrt(second / sum);
    r.rms_doppler_theory = classical_rms_doppler(fd_);
    // The window spreads some power beyond fd, so the checks compare with the classical spectrum
    // seen through the same window rather than with the ideal values.
    const windowed_spectrum_figures windowed = windowed_classical_spectrum(window_, window_power_, fd_, dt_);
    r.in_band_windowed = windowed.in_band;
    r.rms_doppler_windowed = windowed.rms_doppler;
    const double t = moments_.mean(total), i = moments_.mean(in_band), m2 = moments_.mean(second_moment);
    r.in_band_check = figure(r.in_band_power, r.in_band_windowed,
                             moments_.standard_error({{in_band, 1.0 / t}, {total, -(i / t) / t}}));
    // The derivatives of sqrt(m2 / t) are rms / (2 m2) by the second moment and -rms / (2 t) by
    // the total.
    const double rms = std::sqrt(m2 / t);
    r.rms_doppler_check =
        figure(r.rms_doppler, r.rms_doppler_windowed,
               moments_.standard_error({{second_moment, rms / (2.0 * m2)}, {total, -rms / (2.0 * t)}}));
}

}  // namespace ormel::host
