// A standard profile through a fading model, measured against its table: the mean power of every
// path against the table's powers normalised to a sum of one, and the RMS delay spread of the
// measured power-delay profile against the table's.
//
// The measurement runs at the profile's own grid, the longest sample interval that puts every
// tabled delay on a whole sample, so each path has a sample of its own and nothing is rounded.
// Each realisation is a fresh element with its own seed (realisation 0 the model's SEED, the
// others seeds derived from it), fed with one impulse: the output is every path's gain once, at
// its delay. The realisations are independent, so a sample's mean power has the standard error
// of its sample deviation over sqrt(realisations), and the RMS spread's follows from those by its
// first-order sensitivity to each sample's power.
#ifndef ORMEL_HOST_PROFILE_VALIDATION_HPP
#define ORMEL_HOST_PROFILE_VALIDATION_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"
#include "result_record.hpp"
#include "scheduler.hpp"

namespace ormel::host {

struct profile_validation_options {
    model_spec spec;  // a fading model with PROFILE=, not yet expanded
    double carrier_frequency = default_carrier_frequency;
    std::size_t realisations = 2000;
    bool allow_out_of_range = false;
    double verdict_standard_errors = ormel::host::verdict_standard_errors;  // a value within this many agrees
};

// One measured quantity against the table's value.
struct measured_value {
    double measured = 0.0, table = 0.0;
    double standard_error = 0.0;  // of the measured value
    bool within = false;          // |measured - table| <= verdict_standard_errors * standard_error
    double deviation() const { return measured - table; }
};

struct path_power {
    double delay_s = 0.0;    // the table's
    std::size_t sample = 0;  // where the path lies at the grid interval
    measured_value power;    // against the table's normalised power
};

struct profile_validation {
    std::string profile;  // the name as given
    model_spec spec;      // the model as run (realisation 0)
    double sample_interval = 0.0;
    double doppler = 0.0;  // Hz
    std::size_t realisations = 0;
    double verdict_standard_errors = 0.0;
    std::vector<path_power> paths;
    // The measured power-delay profile, sample 0 to a little past the last path, with each
    // sample's standard error, and the table's normalised power at each sample (0 between paths).
    std::vector<double> delay_profile, delay_profile_standard_error, table_profile;
    measured_value total_power;          // against 1: the models normalise the paths' sum
    measured_value mean_delay;           // seconds
    measured_value rms_delay_spread;     // seconds
    double largest_between_paths = 0.0;  // the largest measured power at a sample without a path
    bool all_within() const;
};

// Throws usage_error (a model without paths a profile applies to, or not fading; a text without
// PROFILE=; per-path parameters replaced after it, which leave no table to compare with) and
// run_error. progress(fraction) is called now and then.
profile_validation validate_profile(const std::shared_ptr<plugin_library>& library,
                                    const profile_validation_options& options,
                                    const std::function<void(double)>& progress);

}  // namespace ormel::host

#endif
