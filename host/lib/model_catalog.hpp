// What the host knows about each model, in one row per model: the names of the parameters a user
// sets, their defaults and units (taken from the model's descriptor, which the library is built
// from), the fill rules for vector entries the user leaves out, and the rules the host applies
// around the model (what it is for, its block length, its Doppler frequency, which settings make it
// a flat channel, what the host refuses before running it). Code outside this file reads the row
// and never compares model names. Kinds and ranges are never kept here: they are asked of the
// library (hooks 31 and 30) whenever they are shown or checked.
#ifndef ORMEL_HOST_MODEL_CATALOG_HPP
#define ORMEL_HOST_MODEL_CATALOG_HPP

#include <cstdint>
#include <optional>
#include <ormel_channels/model_descriptor.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model_text.hpp"

namespace ormel::host {

struct parameter_entry {
    std::string name;
    std::string default_text;    // the model's default, as shown to users
    std::string unit{};          // empty when dimensionless
    double default_value = 0.0;  // scalars
    // For vector parameters: the value the host fills in for paths the user did not describe,
    // and, when the user gives no entry at all, the value of the first path if it differs.
    double fill = 0.0;
    std::optional<double> first_when_empty{};
};

using ormel::model_role;

// The parameters a standard delay profile (profiles.hpp) sets in a model with paths. Delays go to
// `delays`, in seconds or in whole samples of the run's interval; the powers either to `powers_db`
// as tabled, or to `gains` as linear amplitudes with `phases` at zero; the number of paths to
// `count` when the model has one; a profile's Doppler frequency to `doppler`, through the row's
// doppler_setting. An empty name is a parameter the model does not have.
struct profile_parameters {
    std::string delays;
    bool delays_in_samples = false;
    std::string powers_db{}, gains{}, phases{};
    std::string count{};
    std::string doppler{};
    // Models that fade each path with its own spectrum and carry a direct component: the per-path
    // Doppler kinds, the first path's K-factor [dB] and the direct path's angle [deg].
    std::string kinds{}, k_factor{}, los_angle{};
};

struct model_entry {
    const ormel::model_descriptor* facts = nullptr;  // what the library builds the model from
    std::string name;
    std::string summary;
    std::vector<parameter_entry> parameters;
    // Vector parameters that must hold one entry per path, and how many paths: the scalar that
    // counts them, or a fixed count.
    std::string path_count_parameter{};
    int fixed_paths = 0;
    // Or the vector whose length is the number of paths.
    std::string path_count_vector{};
    // From the descriptor: what the model does, whether it is noise of the complex form (N0 per
    // complex sample), and whether it measures the noise against a power input on port 1.
    model_role role = model_role::noise;
    bool complex_noise = false;
    bool power_input = false;
    std::size_t block_samples = 0;  // samples per evaluation when fixed by the model, else 0

    // The samples the host runs a model over at a time: its own block, or for a model that takes
    // any count, blocks as long as the fading models' so every run is cut the same way.
    std::size_t run_block_samples() const;
    // Settings that leave one path at delay 0 with unit power (fading models only).
    std::vector<std::pair<std::string, std::vector<double>>> one_path_at_delay_zero{};
    // Fading models: the maximum Doppler frequency in hertz for a carrier frequency in hertz.
    double (*doppler)(const model_spec& spec, double carrier_frequency) = nullptr;
    // Its inverse: the value of profile->doppler that gives `doppler_hz` on the carrier; throws
    // usage_error when the carrier cannot give it.
    double (*doppler_setting)(double doppler_hz, double carrier_frequency) = nullptr;
    // The most paths the model takes (0 for models without paths), and how a standard profile
    // becomes its parameters (absent for models a profile does not apply to).
    std::size_t max_paths = 0;
    std::optional<profile_parameters> profile{};
    // Fading models with a direct component: the flat channel's K-factor (linear, 0 for Rayleigh).
    double (*k_factor)(const model_spec& spec) = nullptr;
    // Fading models: every active path lies at delay 0, so one gain is the whole channel.
    bool (*flat)(const model_spec& spec) = nullptr;
    // Channels with configured paths: each active path's delay in samples at a sample interval in
    // seconds and its mean power gain (linear), as the model applies them.
    std::vector<std::pair<double, double>> (*paths)(const model_spec& spec, double sample_interval) = nullptr;
    // What the model leaves to the host to refuse for this sample interval and carrier; throws
    // usage_error.
    void (*check)(const model_spec& spec, double sample_interval, double carrier_frequency) = nullptr;
};

// The eight models, in the library's order; a model the library offers beyond these is shown
// without parameters.
const std::vector<model_entry>& model_catalog();
const model_entry* find_model(const std::string& name);
// The names of the models for which `which` holds, in the catalog's order, for messages that say
// which models a use accepts.
std::vector<std::string> model_names_where(bool (*which)(const model_entry&));

// The vector `parameter` of `spec` filled to one entry per path by the row's rules.
std::vector<double> filled_vector(const model_spec& spec, const model_entry& entry, const std::string& parameter);
// A scalar's value as set in `spec`, else its documented default.
double scalar_value(const model_spec& spec, const model_entry& entry, const std::string& parameter);

// A derived 64-bit seed as a value of the models' SEED, whose range is [0, 2^31 - 1].
double library_seed(std::uint64_t seed);
// Realisation k of an element: k = 0 as written, k > 0 with a SEED derived from its SEED (or the
// documented default) and k, so that independent realisations (a fading measurement's segments,
// a profile measurement's impulses) never share one.
model_spec realisation_spec(const model_spec& spec, std::uint64_t k);

// Refuses what the model leaves to the host to refuse (a sample interval that is not positive,
// and the row's own rules). Throws usage_error.
void check_host_contract(const model_spec& spec, double sample_interval, double carrier_frequency);

// Number of paths the element text describes (for vector filling and checks); 0 for models without paths.
int path_count(const model_spec& spec, const model_entry& entry);

}  // namespace ormel::host

#endif
