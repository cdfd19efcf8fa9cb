// Statistics of a fading model's gains against the Rayleigh model with the classical Doppler
// spectrum: one path at delay 0, fed with ones, so the output is the path's gain sequence.
#ifndef ORMEL_HOST_FADING_STATS_HPP
#define ORMEL_HOST_FADING_STATS_HPP

#include <functional>
#include <memory>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"

namespace ormel::host {

struct fading_options {
    model_spec spec;
    double sample_interval = 1e-4;
    double carrier_frequency = 900e6;
    std::size_t samples = 1 << 19;
    std::vector<double> thresholds_db{-20.0, -10.0, -5.0, 0.0, 3.0};  // relative to the RMS level
    bool allow_out_of_range = false;
};

struct crossing_row {
    double threshold_db;
    double lcr, lcr_theory;  // crossings per second, upward
    double afd, afd_theory;  // seconds
};

struct fading_report {
    double doppler = 0.0;  // Hz, the maximum Doppler frequency the theory uses
    double duration = 0.0;
    std::vector<complex_value> gains;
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

// The model's maximum Doppler frequency as the host derives it from the parameters.
double doppler_frequency(const model_spec& spec, double carrier_frequency);

fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& options,
                             const std::function<void(double)>& progress);

}  // namespace ormel::host

#endif
