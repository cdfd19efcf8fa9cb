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
// Whether the host states how far a model's fading departs from Clarke's: only the filter design's
// can (a fading rate per Doppler period follows the spectrum at every sample interval).
bool may_depart_from_clarke(const model_entry& entry);

// A note on the layout a file name leaves open: .c64 is read as interleaved float64 pairs (.cf64),
// where numpy's complex64 is float32 pairs (.cf32). Empty when the name is unambiguous or an
// explicit format is given.
std::string layout_note(const std::string& path, const std::string& explicit_format);

// An output file whose directory does not exist (or is no directory), or an output directory whose
// parent does not, refused before any work. Throws usage_error.
void check_output_file(const std::string& path);
void check_output_directory(const std::string& path);

// Complex samples into a model that takes real ones, whose imaginary parts would be dropped:
// refused by kind, whatever the values, as a generated signal and a Python block are. Throws
// usage_error.
void check_input_kind(bool input_complex, const model_spec& first, int first_input_type);
// Samples that are not finite (a NaN makes a noise model's whole block NaN), naming the first by
// its index in the whole input (`offset` the index of data[0]). Throws usage_error.
void check_finite_samples(const complex_value* data, std::size_t count, std::size_t offset);
// Both, for a whole input.
void check_chain_input(const signal& input, const model_spec& first, int first_input_type);

}  // namespace ormel::host

#endif
