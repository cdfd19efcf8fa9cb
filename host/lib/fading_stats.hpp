// Statistics of a fading model's gains against the Rayleigh model with the classical Doppler
// spectrum: one path at delay 0, fed with ones, so the output is the path's gain sequence.
//
// The work is a gain generator and accumulators. A run is divided into independent segments,
// each its own realisation of the process (segment 0 with the model's SEED, segment k with a seed
// derived from SEED and k); within a segment the gains are fed to the accumulators in order, in
// pieces of any size, and the segments' accumulators merge by adding. Memory is bounded whatever
// the number of samples. Two passes over each segment (the generator repeats itself exactly): the
// first measures the mean power, against which the second places the envelope's levels.
#ifndef ORMEL_HOST_FADING_STATS_HPP
#define ORMEL_HOST_FADING_STATS_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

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

struct crossing_row {
    double threshold_db;
    double lcr, lcr_theory;  // crossings per second, upward
    double afd, afd_theory;  // seconds
};

struct fading_report {
    double doppler = 0.0;  // Hz
    double duration = 0.0;
    std::size_t samples = 0;
    std::vector<complex_value> first_gains;  // the start of segment 0, up to 20 Doppler periods
    double mean_power = 0.0;
    double ks_distance = 0.0;  // envelope CDF against Rayleigh of the measured mean power
    std::vector<double> envelope_grid, envelope_cdf, envelope_cdf_theory;
    std::vector<crossing_row> crossings;
    std::vector<double> lags, autocorrelation, autocorrelation_theory;  // seconds, real part, J0
    double autocorrelation_max_deviation = 0.0;
    std::vector<double> frequencies, spectrum, spectrum_theory;  // Hz, power density per Hz
    double in_band_power = 0.0;                                  // fraction of the power within +-FD
    double rms_doppler = 0.0, rms_doppler_theory = 0.0;
};

// The second pass, for a mean power `omega` from the first and `segment_gains` gains per segment.
class fading_accumulator {
public:
    fading_accumulator(const fading_options& options, const fading_plan& plan, double omega, std::size_t segment_gains);
    // The segment's next gains, in order.
    void add(const complex_value* gains, std::size_t n);
    // Adds another segment's accumulator (made with the same arguments).
    void merge(const fading_accumulator& other);
    // The sums and counts merge adds, as one list, to carry a segment to another process; counts
    // stay exact as doubles up to 2^53.
    std::vector<double> additive_parts() const;
    void merge_parts(const std::vector<double>& parts);
    fading_report report() const;

private:
    void spectrum_segment(std::size_t start);
    std::size_t additive_parts_size() const;

    double dt_, fd_, omega_;
    std::vector<double> thresholds_db_, levels_;
    std::size_t seen_ = 0;  // gains of this segment so far
    double previous_envelope_ = 0.0;
    power_accumulator power_;
    std::vector<long long> up_, below_;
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
