// Values a model accepts and then answers with NaN or infinity for every sample, or silently reads
// as something else: refused before anything runs, whatever the front end.
#ifndef ORMEL_HOST_PARAMETER_VALUES_HPP
#define ORMEL_HOST_PARAMETER_VALUES_HPP

#include "model_catalog.hpp"

namespace ormel::host {

// NaN in any parameter; a delay, gain or phase that is not finite; a path power (dB) of +inf or
// one whose linear power, or the paths' total, is past float64's range (-inf, an inactive path,
// stays); a delay earlier than the one block a model that takes early delays (mrfc) reaches back.
// Throws usage_error naming the model, parameter and value.
void check_parameter_values(const model_spec& spec, double sample_interval);

// How many samples past the current one an element of `spec` reads in an evaluation (mnch's
// negative delays), which a host feeding it in pieces holds back until they have arrived. Throws
// usage_error beyond `most_read_ahead`, more than any host holds back.
constexpr std::size_t most_read_ahead = std::size_t{1} << 20;
std::size_t read_ahead_of(const model_spec& spec);

}  // namespace ormel::host

#endif
