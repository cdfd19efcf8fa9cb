// Settings and inputs the library would run without complaint but whose result a user would not
// expect, or whose memory the machine cannot give: each is refused with one message before any
// element runs, or said in one line before the run. Every front end goes through these.
#ifndef ORMEL_HOST_INPUT_HAZARDS_HPP
#define ORMEL_HOST_INPUT_HAZARDS_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "model_catalog.hpp"
#include "signal_io.hpp"

namespace ormel::host {

// The most memory the host lets one element's history take.
constexpr double element_history_bound_bytes = 268435456.0;  // 256 MiB

// A block model's NSAMP that is not a whole number (the model loops ceil(NSAMP) times but
// declares NSAMP truncated, so it writes more samples than it consumes) unless allowed; a history
// beyond element_history_bound_bytes, naming the parameter and the bytes. Throws usage_error.
void check_element_settings(const model_spec& spec, bool allow_out_of_range);

// A Doppler frequency beyond the Nyquist frequency of the sample interval (the Doppler spectrum
// would be cut off there), or one the Doppler design cannot serve at all. Throws usage_error.
void check_sampling(const model_spec& spec, double sample_interval, double carrier_frequency);

// What the host says before a run, one line each.
struct run_note {
    bool warning = false;  // else a note
    std::string text;
};
// For every fading element whose realised process departs from Clarke's (doppler_figures.hpp);
// for every noise element that measures its input's power per block when it follows a fading
// element and its blocks span fewer than measured_noise_periods Doppler periods; for a
// non-integer NSAMP that is allowed to run.
constexpr double measured_noise_periods = 100.0;
std::vector<run_note> chain_notes(const std::vector<model_spec>& chain, double sample_interval,
                                  double carrier_frequency);
// The Doppler line of one fading element, empty when it does not depart or is no fading model.
std::string doppler_note(const model_spec& spec, double sample_interval, double carrier_frequency);

// The chain's input against its first element: complex samples into a model that takes real
// ones (the imaginary parts would be dropped), and samples that are not finite (a NaN makes a
// noise model's whole block NaN), naming the first. Throws usage_error.
void check_chain_input(const signal& input, const model_spec& first, int first_input_type);

}  // namespace ormel::host

#endif
