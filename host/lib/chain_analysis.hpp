// Figures measured on a finished chain run: the powers, each noise stage's measured SNR, and the
// chain's power delay profile.
#ifndef ORMEL_HOST_CHAIN_ANALYSIS_HPP
#define ORMEL_HOST_CHAIN_ANALYSIS_HPP

#include <optional>
#include <utility>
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
    std::optional<double> set_snr_db;  // the SNR the element text set, if any
};

struct chain_summary {
    double input_power = 0.0, output_power = 0.0;
    std::vector<stage_summary> stages;
};

// `chain` as given to run_chain, with its input and result.
chain_summary summarize_chain(const std::vector<model_spec>& chain, const signal& input, const chain_result& result);

// The mean of |h[k]|^2 for k = 0 .. lags-1, h estimated from the input's cross-correlation with
// the output over windows of `window` samples (0: the whole signal), which for an impulse (or any
// white input) is the chain's impulse response; 0 where the input has no power. A fading channel
// needs windows short against its fades: over a long one its gains average out towards 0. The
// estimate of a white input has a floor of about the output power over the window length.
std::vector<double> delay_profile(const std::vector<complex_value>& input, const std::vector<complex_value>& output,
                                  std::size_t lags, std::size_t window = 0);

// The chain's delay profile with windows a tenth of its fastest fading's Doppler period (at
// least `lags` samples), or the whole signal when nothing in it fades; `window` gets the length.
std::vector<double> chain_delay_profile(const std::vector<model_spec>& chain, const port_attributes& signal,
                                        const std::vector<complex_value>& input,
                                        const std::vector<complex_value>& output, std::size_t lags,
                                        std::size_t* window = nullptr);

// The paths the chain is configured with, (delay in samples, mean power gain), when it holds one
// channel element with configured paths and otherwise only noise; empty otherwise.
std::vector<std::pair<double, double>> configured_delay_profile(const std::vector<model_spec>& chain,
                                                                double sample_interval);

// What a receiver that knows the channel sees, as the BER receiver does: the chain's channel
// elements (all but the noise), with the same parameters and SEEDs, run again on ones give the
// gain each sample met, and the output is equalised by it sample by sample. Empty when the chain
// holds no channel element.
struct equalised_output {
    std::vector<complex_value> gains, samples;
    bool exact = false;  // every channel element is flat, so one gain per sample is the channel
};
equalised_output equalise_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                                const signal& input, const chain_result& result, const run_options& options);

// sqrt(sum |received - sent|^2 / sum |sent|^2) over the samples both hold; NaN without any.
double error_vector_magnitude(const std::vector<complex_value>& received, const std::vector<complex_value>& sent);

}  // namespace ormel::host

#endif
