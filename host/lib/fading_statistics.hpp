// The statistics a fading measurement keeps of a segment's gains, one accumulator each: the mean
// power, the envelope's distribution, the level crossings and fades, the autocorrelation and the
// Doppler spectrum. Each takes the segment's gains in order, in pieces of any size; closes its
// open batch when the measurement's batch ends (the spectrum groups its periodograms itself);
// writes its figures, judged against the Rayleigh theory (rayleigh_theory.hpp), into the report;
// and lists in `sums` the sums that add across segments, which one generic rule (below) carries
// to another process and merges.
#ifndef ORMEL_HOST_FADING_STATISTICS_HPP
#define ORMEL_HOST_FADING_STATISTICS_HPP

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "reference_host.hpp"
#include "result_record.hpp"

namespace ormel::host {

struct crossing_row {
    double threshold_db;
    double lcr, lcr_theory;  // crossings per second, upward, of the continuous process
    // Seconds; the time below counts the envelope of the gain on the straight line between samples.
    double afd, afd_theory;
    // The share of the theory's crossings that fall between samples (a fade or a rise shorter
    // than the sample interval that no sample sees), from the joint law of two envelope samples.
    double unseen = 0.0;
    checked_figure lcr_check, afd_check;  // against what a sampled Rayleigh process shows
};

struct fading_report {
    double doppler = 0.0;  // Hz
    double duration = 0.0;
    std::size_t samples = 0;
    std::vector<complex_value> first_gains;  // the start of segment 0, for a plot over time
    double mean_power = 0.0;
    std::size_t batches = 0, batch_samples = 0;
    checked_figure power_check;  // against 1
    double ks_distance = 0.0;    // envelope CDF against Rayleigh of the measured mean power
    // The envelope grid point of the largest CDF deviation, and the CDF there against Rayleigh.
    double cdf_worst_envelope = 0.0;
    checked_figure cdf_check;
    std::vector<double> envelope_grid, envelope_cdf, envelope_cdf_theory;
    std::vector<crossing_row> crossings;
    std::vector<double> lags, autocorrelation, autocorrelation_theory;  // seconds, real part, J0
    double autocorrelation_max_deviation = 0.0;
    double autocorrelation_worst_lag = 0.0;                      // seconds
    checked_figure autocorrelation_check;                        // at that lag, against J0
    std::vector<double> frequencies, spectrum, spectrum_theory;  // Hz, power density per Hz
    double in_band_power = 0.0;                                  // fraction of the power within +-FD
    double rms_doppler = 0.0, rms_doppler_theory = 0.0;
    // The same figures of the classical process as this estimator sees it (through its window),
    // which the verdicts use.
    double in_band_windowed = 0.0, rms_doppler_windowed = 0.0;
    checked_figure in_band_check, rms_doppler_check;
};

// The sums that add across segments. Each is a number, a vector of them, or a type whose static
// `sums(self, visit)` visits its own in one order; that one list gives their flat form, its
// length and the merge, so no copy of it is kept by hand. Counts travel as doubles, exact up to
// 2^53.
namespace additive {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// visit(number) for every number of `sums`, in the order the lists give.
template <class T, class Visit>
void each_number(T& sums, Visit& visit) {
    using type = std::remove_const_t<T>;
    if constexpr (std::is_arithmetic_v<type>) {
        visit(sums);
    } else if constexpr (is_vector<type>::value) {
        for (auto& part : sums) each_number(part, visit);
    } else {
        type::sums(sums, [&visit](auto& part) { each_number(part, visit); });
    }
}

template <class T>
std::vector<double> parts(const T& sums) {
    std::vector<double> out;
    auto append = [&out](const auto& v) { out.push_back(static_cast<double>(v)); };
    each_number(sums, append);
    return out;
}

template <class T>
std::size_t size(const T& sums) {
    std::size_t n = 0;
    auto count = [&n](const auto&) { ++n; };
    each_number(sums, count);
    return n;
}

// Adds `parts` (another's, as parts() lists them) to `sums`, number by number; false, adding
// nothing, when their count is not that of `sums`.
template <class T>
bool add_parts(T& sums, const std::vector<double>& parts) {
    if (parts.size() != size(sums)) return false;
    std::size_t at = 0;
    auto add = [&parts, &at](auto& v) { v += static_cast<std::decay_t<decltype(v)>>(parts[at++]); };
    each_number(sums, add);
    return true;
}

}  // namespace additive

// Sums over batches of a few per-batch totals and of their products: what the batch-means
// covariance of the totals' means needs, and additive across segments.
struct batch_moments {
    std::size_t batches = 0;
    std::vector<double> sum, product;  // product[i * size + j]
    explicit batch_moments(std::size_t totals = 0) : sum(totals, 0.0), product(totals * totals, 0.0) {}
    void add_batch(const std::vector<double>& totals);
    double mean(std::size_t i) const { return batches > 0 ? sum[i] / static_cast<double>(batches) : 0.0; }
    // Variance of a figure whose change is sum_i gradient[i] * (change of mean i), from the spread
    // between batches; NaN with fewer than fewest_batches batches.
    double variance(const std::vector<std::pair<std::size_t, double>>& gradient) const;
    double standard_error(const std::vector<std::pair<std::size_t, double>>& gradient) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.batches);
        visit(self.sum);
        visit(self.product);
    }
};

// The open batch's totals, its gains and their power first (the ratios' denominators), then a
// statistic's own; and the moments of the closed batches.
struct batch_totals {
    static constexpr std::size_t gains = 0, power = 1;
    static constexpr std::size_t own(std::size_t i) { return 2 + i; }
    std::vector<double> open;
    batch_moments moments;
    explicit batch_totals(std::size_t own_totals = 0) : open(2 + own_totals, 0.0), moments(2 + own_totals) {}
    void add_gain(double gain_power) {
        open[gains] += 1.0;
        open[power] += gain_power;
    }
    void close();
    double mean_gains() const { return moments.mean(gains); }
    double mean_power() const { return moments.mean(power); }

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.moments);
    }
};

// What every statistic of a run is measured with.
struct statistic_setting {
    double dt = 0.0;                // seconds between gains
    double fd = 0.0;                // Hz, the theory's maximum Doppler frequency
    double omega = 0.0;             // the mean power of the first pass
    std::size_t segment_gains = 0;  // gains in a segment
};

// The first pass: the mean power of the gains.
struct power_accumulator {
    double sum = 0.0;
    std::size_t count = 0;
    void add(const complex_value* gains, std::size_t n);
    void merge(const power_accumulator& other);
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.sum);
        visit(self.count);
    }
};

// The second pass's mean power, against 1, and the run's extent.
class power_statistic {
public:
    explicit power_statistic(const statistic_setting& setting) : dt_(setting.dt) {}
    void add(const complex_value* gains, std::size_t n);
    void close_batch() { batches_.close(); }
    // samples, duration, mean_power, batches and power_check.
    void report(fading_report& r) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.total_);
        visit(self.batches_);
    }

private:
    double dt_;
    power_accumulator total_;
    batch_totals batches_;
};

// The envelope's distribution against Rayleigh's of the measured mean power: on a grid of
// envelope_grid_points to three times the RMS level, and by its Rayleigh probability in fine bins
// for the Kolmogorov-Smirnov distance.
constexpr int envelope_grid_steps = 100;
constexpr std::size_t envelope_grid_points = envelope_grid_steps + 1;
class envelope_statistic {
public:
    explicit envelope_statistic(const statistic_setting& setting);
    void add(const complex_value* gains, std::size_t n);
    void close_batch();
    // ks_distance, the envelope grid with its CDF and Rayleigh's, and cdf_check at the grid point
    // of the largest deviation.
    void report(fading_report& r) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.gains_);
        visit(self.grid_counts_);
        visit(self.ks_bins_);
        visit(self.batches_);
    }

private:
    double omega_;
    std::vector<double> grid_;
    std::size_t gains_ = 0;
    std::vector<long long> grid_counts_;  // gains with envelope in (grid[i-1], grid[i]]
    std::vector<long long> ks_bins_;      // gains by their Rayleigh probability, in fine bins
    std::vector<long long> open_grid_;    // the open batch's grid counts
    batch_totals batches_;                // own totals: the gains at or below each grid point
};

// Upward crossings of each level and the time spent below it.
class crossing_statistic {
public:
    crossing_statistic(const statistic_setting& setting, const std::vector<double>& thresholds_db);
    void add(const complex_value* gains, std::size_t n);
    void close_batch() { batches_.close(); }
    // One crossing row per threshold.
    void report(fading_report& r) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.gains_);
        visit(self.up_);
        visit(self.below_);
        visit(self.batches_);
    }

private:
    std::size_t up_total(std::size_t level) const { return batch_totals::own(level); }
    std::size_t below_total(std::size_t level) const { return batch_totals::own(levels_.size() + level); }

    double dt_, fd_;
    std::vector<double> thresholds_db_, levels_;
    bool started_ = false;  // a gain of the segment seen, from which the next one crosses
    double previous_envelope_ = 0.0;
    complex_value previous_gain_{0.0, 0.0};
    std::size_t gains_ = 0;
    std::vector<long long> up_;
    std::vector<double> below_;  // seconds, interpolated between samples
    batch_totals batches_;       // own totals: upcrossings per level, then time below per level
};

// The real part of the normalised autocorrelation at about autocorrelation_lags lags (up to twice
// that) out to three Doppler periods (a quarter of a segment at most), against J0.
constexpr std::size_t autocorrelation_lags = 400;
class autocorrelation_statistic {
public:
    explicit autocorrelation_statistic(const statistic_setting& setting);
    void add(const complex_value* gains, std::size_t n);
    void close_batch();
    // The lags, the autocorrelation and J0 at them, and autocorrelation_check at the lag of the
    // largest deviation.
    void report(fading_report& r) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.correlation_);
        visit(self.pairs_);
        visit(self.moments_);
    }

private:
    // A lag's batch totals.
    static constexpr std::size_t lag_gains = 0, lag_power = 1, lag_products = 2, lag_pairs = 3;

    double dt_, fd_, omega_;
    std::size_t max_lag_ = 0, lag_step_ = 1;
    std::size_t seen_ = 0;                // gains of this segment so far
    std::vector<complex_value> history_;  // the last max_lag_ gains, as a ring
    std::vector<double> correlation_;     // per lag k of the lag list: sum of re(g[i+k] conj g[i])
    std::vector<long long> pairs_;        // and the number of terms
    double open_gains_ = 0.0, open_power_ = 0.0;
    std::vector<double> open_products_, open_pairs_;  // per lag, of the open batch
    std::vector<batch_moments> moments_;              // per lag
};

// The spectrum's periodograms: this many gains each, half overlapping, closed in groups of
// spectrum_group_periodograms (a segment's last group closed with it, whole or not); the groups a
// segment of segment_gains makes; and the gains of one segment that make `groups` of them.
std::size_t spectrum_periodogram_length(double dt, double fd, std::size_t segment_gains);
constexpr std::size_t spectrum_group_periodograms = 4;
std::size_t spectrum_groups(double dt, double fd, std::size_t segment_gains);
std::size_t spectrum_gains_for_groups(double dt, double fd, std::size_t groups);

// The Doppler spectrum: averaged periodograms of Hann-windowed, half-overlapping stretches of
// gains, with a resolution of about FD / 50, against the classical spectrum; batches of four
// periodograms, close to independent, give the standard errors.
class spectrum_statistic {
public:
    explicit spectrum_statistic(const statistic_setting& setting);
    void add(const complex_value* gains, std::size_t n);
    // Closes the open group of periodograms: a segment ends in it.
    void finish();
    // The spectrum, its theory, the power within +-FD and the RMS Doppler spread, each against
    // the classical process through the same window.
    void report(fading_report& r) const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.periodograms_);
        visit(self.density_);
        visit(self.moments_);
    }

private:
    void periodogram(std::size_t start);
    // The open group's totals.
    static constexpr std::size_t total = 0, in_band = 1, second_moment = 2;

    double dt_, fd_, omega_;
    std::size_t length_ = 0;  // gains a periodogram
    std::vector<double> window_, density_;
    double window_power_ = 0.0;
    std::size_t periodograms_ = 0;
    std::vector<complex_value> buffer_;  // the gains since the last periodogram's start
    std::vector<double> open_;
    std::size_t open_periodograms_ = 0;
    batch_moments moments_;
};

}  // namespace ormel::host

#endif
