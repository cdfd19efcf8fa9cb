// Statistics of a fading model's gains against the Rayleigh model with the classical Doppler
// spectrum: one path at delay 0, fed with ones, so the output is the path's gain sequence.
//
// The work is a gain generator and accumulators. A run is divided into independent segments,
// each its own realisation of the process (segment 0 with the model's SEED, segment k with a seed
// derived from SEED and k); within a segment the gains are fed to the accumulators in order, in
// pieces of any size, and the segments' accumulators merge by adding. Memory is bounded whatever
// the number of samples. Two passes over each segment (the generator repeats itself exactly): the
// first measures the mean power, against which the second places the envelope's levels.
//
// Every figure measured against theory carries a standard error by batch means: each segment is
// cut into batches of batch_doppler_periods Doppler periods, long against the fading's correlation time,
// so batch totals are close to independent; the spread of the totals between batches gives the
// variance of each figure (by the delta method for ratios, including the drift of the levels with
// the measured mean power). The batch moments add across segments like the counts.
#ifndef ORMEL_HOST_FADING_STATS_HPP
#define ORMEL_HOST_FADING_STATS_HPP

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model_catalog.hpp"
#include "rayleigh_theory.hpp"
#include "reference_host.hpp"
#include "result_record.hpp"
#include "scheduler.hpp"
#include "transform.hpp"

namespace ormel::host {

struct fading_options {
    model_spec spec;
    double sample_interval = default_sample_interval;
    double carrier_frequency = default_carrier_frequency;
    std::size_t samples = 1 << 19;  // over all segments
    std::size_t segments = 1;
    std::vector<double> thresholds_db{-20.0, -10.0, -5.0, 0.0, 3.0};  // relative to the RMS level
    bool allow_out_of_range = false;
};

// The largest measurement a run makes, and the most thresholds (the figures' covariance grows as
// the square of their number).
constexpr std::size_t most_fading_samples = std::size_t{1} << 26;
constexpr std::size_t most_thresholds = 256;

// What follows from checked options.
struct fading_plan {
    model_spec spec;                  // the model set to one path at delay 0
    double doppler = 0.0;             // Hz, the maximum Doppler frequency the theory uses
    std::size_t segment_samples = 0;  // gains asked of each segment (whole model blocks)
};

// Checks the options (usage_error) and sets the model to one path at delay 0.
fading_plan plan_fading(const fading_options& options);

// The gains of one segment, block by block.
class fading_gain_generator {
public:
    fading_gain_generator(const std::shared_ptr<plugin_library>& library, const fading_options& options,
                          const fading_plan& plan, std::size_t segment);
    // Appends the next gains (at most one push of 65536) to `out`; false once the segment is done.
    bool next(std::vector<complex_value>& out);

private:
    element_runner runner_;
    std::size_t total_;
    std::size_t pushed_ = 0;
    bool finished_ = false;
};

// The first pass: the mean power of the gains.
struct power_accumulator {
    double sum = 0.0;
    std::size_t count = 0;
    void add(const complex_value* gains, std::size_t n);
    void merge(const power_accumulator& other);
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0.0; }
};

// Sums over batches of a few per-batch totals and of their products: what the batch-means
// covariance of the totals' means needs, and additive across segments.
struct batch_moments {
    std::size_t batches = 0;
    std::vector<double> sum, product;  // product[i * size + j]
    explicit batch_moments(std::size_t totals = 0) : sum(totals, 0.0), product(totals * totals, 0.0) {}
    void add_batch(const std::vector<double>& totals);
    void merge(const batch_moments& other);
    double mean(std::size_t i) const { return batches > 0 ? sum[i] / static_cast<double>(batches) : 0.0; }
    // Variance of a figure whose change is sum_i gradient[i] * (change of mean i), from the spread
    // between batches; NaN with fewer than fewest_batches batches.
    double variance(const std::vector<std::pair<std::size_t, double>>& gradient) const;
};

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
    std::vector<complex_value> first_gains;  // the start of segment 0, up to 20 Doppler periods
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

// The second pass, for a mean power `omega` from the first and `segment_gains` gains per segment.
class fading_accumulator {
public:
    fading_accumulator(const fading_options& options, const fading_plan& plan, double omega, std::size_t segment_gains);
    // The segment's next gains, in order.
    void add(const complex_value* gains, std::size_t n);
    // Adds another segment's accumulator (made with the same arguments).
    void merge(const fading_accumulator& other);
    // The sums, counts and batch moments (its open batches closed) merge adds, as one list, to
    // carry a segment to another process; counts stay exact as doubles up to 2^53.
    std::vector<double> additive_parts() const;
    void merge_parts(const std::vector<double>& parts);
    fading_report report() const;

private:
    void spectrum_segment(std::size_t start);
    std::vector<double> batch_totals() const;  // of the open batch
    void close_batch();
    // The moments with the open batches closed (a segment ends in one).
    void closed(batch_moments& main, std::vector<batch_moments>& lags, batch_moments& spectrum) const;
    std::size_t additive_parts_size() const;
    // Every sum that adds across segments, in one order, which the list of them, its length and
    // the merge all follow: visit(x) for each scalar, vector and batch_moments, with the moments
    // given (this accumulator's own, or copies with the open batches closed).
    template <class Self, class Moments, class Lags, class Visit>
    static void each_sum(Self& self, Moments& main, Lags& lags, Moments& spectrum, Visit&& visit);

    double dt_, fd_, omega_;
    std::vector<double> thresholds_db_, levels_;
    std::size_t seen_ = 0;  // gains of this segment so far
    double previous_envelope_ = 0.0;
    complex_value previous_gain_{0.0, 0.0};
    // Batches: per batch the totals [gains, power, upcrossings per level, time below per level,
    // gains at or below each envelope grid point]; per lag [gains, power, products, pairs]; and
    // per group of periodograms [total, in band, second moment]. Their places:
    static constexpr std::size_t gains_total = 0, power_total = 1;
    std::size_t up_total(std::size_t level) const { return 2 + level; }
    std::size_t below_total(std::size_t level) const { return 2 + levels_.size() + level; }
    std::size_t grid_total(std::size_t point) const { return 2 + 2 * levels_.size() + point; }
    static constexpr std::size_t lag_gains = 0, lag_power = 1, lag_products = 2, lag_pairs = 3;
    static constexpr std::size_t spectrum_total = 0, spectrum_in_band = 1, spectrum_second_moment = 2;
    std::size_t batch_samples_ = 0, in_batch_ = 0;
    std::vector<double> open_;
    std::vector<long long> open_grid_;
    batch_moments moments_;
    std::vector<std::vector<double>> open_lags_;
    std::vector<batch_moments> lag_moments_;
    std::vector<double> open_spectrum_;
    std::size_t open_periodograms_ = 0;
    batch_moments spectrum_moments_;
    power_accumulator power_;
    std::vector<long long> up_;
    std::vector<double> below_;  // seconds, interpolated between samples
    std::vector<double> grid_;
    std::vector<long long> grid_counts_;  // gains with envelope in (grid[i-1], grid[i]]
    std::vector<long long> ks_bins_;      // gains by their Rayleigh probability, in fine bins
    std::size_t max_lag_ = 0, lag_step_ = 1;
    std::vector<complex_value> history_;  // the last max_lag_ gains, as a ring
    std::vector<double> correlation_;     // per lag k of the lag list: sum of re(g[i+k] conj g[i])
    std::vector<long long> pairs_;        // and the number of terms
    std::size_t segment_length_ = 0;
    std::vector<double> window_, density_;
    double window_power_ = 0.0;
    std::size_t spectrum_segments_ = 0;
    std::vector<complex_value> spectrum_buffer_;  // the gains since the last transform's start
    std::size_t buffer_start_ = 0;
    std::vector<complex_value> first_gains_;
    std::size_t first_wanted_ = 0;
};

// Both passes over every segment, merged. progress(fraction) is called now and then. (Over the
// ranks of a process group: fading_ranks.hpp.)
fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& options,
                             const std::function<void(double)>& progress);

// The model's maximum Doppler frequency, by the catalog's rule.
double doppler_frequency(const model_spec& spec, double carrier_frequency);

}  // namespace ormel::host

#endif
