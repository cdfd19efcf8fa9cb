// A chain run over samples held in memory, as every front end asks for it: element texts parsed
// and every element checked before any sample runs (so a bad last element fails before the first
// one has spent its time), then the scheduler over the whole input, and the per-element figures
// a summary shows.
#ifndef ORMEL_HOST_CHAIN_RUN_HPP
#define ORMEL_HOST_CHAIN_RUN_HPP

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

namespace ormel::host {

// The spec of one element from a model name and its settings, checked exactly as the written
// text "NAME PARAM=v1,v2 ..." would be (unknown model or parameter, empty values).
model_spec make_model_spec(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& settings,
                           const std::vector<std::string>& library_models);

// Creates each element once with its parameters set, so ranges and unknown names are refused
// before anything runs. Throws usage_error.
void check_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                 bool allow_out_of_range);

// check_chain, then run_chain.
chain_result run_checked_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                               const signal& input, const run_options& options,
                               const std::function<void(double)>& progress);

// One element of `spec` created, its ports given `signal` (the power port `options.power` at
// options.power_interval, or the signal's interval when 0) and prepared, ready for pushes: the
// step-by-step counterpart of one stage of run_chain. Throws usage_error or run_error.
std::unique_ptr<element_runner> start_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                              const std::string& label, const port_attributes& signal,
                                              const run_options& options);

double mean_power(const std::vector<complex_value>& samples);  // 0 for no samples

struct stage_figures {
    std::string label;
    std::string model;
    std::size_t samples_in = 0, samples_out = 0, left_over = 0, padded = 0;
    long evaluations = 0;
    double ns_per_sample = 0.0;  // time inside evaluate per input sample
    double input_power = 0.0, output_power = 0.0;
    // Noise stages write output sample i for input sample i, so the noise is the difference; the
    // SNR measured from it, and the SNR the element was set to.
    std::optional<double> measured_snr_db, set_snr_db;
    bool power_exhausted = false;
};

std::vector<stage_figures> chain_figures(const chain_result& result, const std::vector<model_spec>& chain);

}  // namespace ormel::host

#endif
