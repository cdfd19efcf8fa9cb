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
#include <optional>
#include <vector>

#include "doppler_figures.hpp"
#include "fading_statistics.hpp"
#include "input_hazards.hpp"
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
    std::optional<std::size_t> samples;  // over all segments; none: default_fading_samples
    std::size_t segments = 1;
    std::vector<double> thresholds_db = standard_crossing_levels_db();  // relative to the RMS level
    bool allow_out_of_range = false;
};

// The largest measurement a run makes, and the most thresholds (the figures' covariance grows as
// the square of their number).
constexpr std::size_t most_fading_samples = std::size_t{1} << 26;
constexpr std::size_t most_thresholds = 256;

// The gains of one batch of the standard errors (batch_doppler_periods) at FD `doppler` and dt.
std::size_t batch_gains(double doppler, double sample_interval);
// The gains a run measures when none are asked for: enough for the standard errors' fewest
// batches, and at least least_default_fading_samples. At MHz rates a fixed count spans a few
// Doppler periods and gives no standard errors at all. Where they would take more than
// most_fading_samples, the least, and the run's notes say so.
constexpr std::size_t least_default_fading_samples = std::size_t{1} << 19;
std::size_t default_fading_samples(double doppler, double sample_interval);

// The gains shown over time: this many Doppler periods, but never more than most_first_gains.
constexpr double first_gains_doppler_periods = 20.0;
constexpr std::size_t most_first_gains = 1 << 20;

// What follows from checked options.
struct fading_plan {
    model_spec spec;                  // the model set to one path at delay 0
    double doppler = 0.0;             // Hz, the maximum Doppler frequency the theory uses
    std::size_t samples = 0;          // gains over all segments, as asked or by default
    std::size_t segment_samples = 0;  // gains asked of each segment (whole model blocks)
};

// The settings that give each fading model one path at delay 0: "mrfc: T=0 RP=0; ...".
std::string one_path_settings();

// Checks the options (usage_error) and sets the model to one path at delay 0.
fading_plan plan_fading(const fading_options& options);

// What a user should know before the statistics run: the notes on the model as it will run.
std::vector<run_note> fading_notes(const fading_options& options);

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

// The second pass, for a mean power `omega` from the first and `segment_gains` gains per segment:
// the statistics of fading_statistics.hpp, fed the same gains and cut into the same batches.
class fading_accumulator {
public:
    fading_accumulator(const fading_options& options, const fading_plan& plan, double omega, std::size_t segment_gains);
    // The segment's next gains, in order.
    void add(const complex_value* gains, std::size_t n);
    // Adds another segment's accumulator (made with the same arguments).
    void merge(const fading_accumulator& other);
    // The sums, counts and batch moments (its open batches closed) merge adds, as one list, to
    // carry a segment to another process.
    std::vector<double> additive_parts() const;
    void merge_parts(const std::vector<double>& parts);
    fading_report report() const;

    template <class Self, class Visit>
    static void sums(Self& self, Visit&& visit) {
        visit(self.power_);
        visit(self.envelope_);
        visit(self.crossings_);
        visit(self.autocorrelation_);
        visit(self.spectrum_);
    }

private:
    // Closes the open batches: a segment ends in them.
    void finish();
    void close_batch();

    statistic_setting setting_;
    std::size_t batch_samples_ = 0, in_batch_ = 0;
    power_statistic power_;
    envelope_statistic envelope_;
    crossing_statistic crossings_;
    autocorrelation_statistic autocorrelation_;
    spectrum_statistic spectrum_;
    std::vector<complex_value> first_gains_;  // of the segment this accumulator began with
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
