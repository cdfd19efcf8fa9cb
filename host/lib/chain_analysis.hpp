// Figures measured on a finished chain run: the powers, each noise stage's measured SNR, and the
// chain's power delay profile.
#ifndef ORMEL_HOST_CHAIN_ANALYSIS_HPP
#define ORMEL_HOST_CHAIN_ANALYSIS_HPP

#include <optional>
#include <vector>

#include "model_catalog.hpp"
#include "scheduler.hpp"

namespace ormel::host {

double mean_power(const std::vector<complex_value>& v);  // 0 for no samples
double power_db(double ratio);

struct stage_summary {
    std::string label;
    std::size_t samples_in = 0, samples_out = 0;
    long evaluations = 0;
    double ns_per_sample = 0.0;  // evaluate's time per input sample
    double input_power = 0.0, output_power = 0.0;
    // Noise stages whose output matches their input sample for sample: the noise is the
    // difference, so the SNR they gave can be measured.
    std::optional<double> measured_snr_db;
    std::optional<double> set_snr_db;  // the SNR the spec set, if any
};

struct chain_summary {
    double input_power = 0.0, output_power = 0.0;
    std::vector<stage_summary> stages;
};

// `chain` as given to run_chain, with its input and result.
chain_summary summarize_chain(const std::vector<model_spec>& chain, const signal& input, const chain_result& result);

// |h[k]|^2 for k = 0 .. lags-1 from the input's cross-correlation with the output, which for an
// impulse (or any white input) is the chain's impulse response; 0 where the input has no power.
std::vector<double> delay_profile(const std::vector<complex_value>& input, const std::vector<complex_value>& output,
                                  std::size_t lags);

}  // namespace ormel::host

#endif
