// The standard profiles on the command line: the listing, and --model texts that may name one.
#ifndef ORMEL_HOST_PROFILES_COMMAND_HPP
#define ORMEL_HOST_PROFILES_COMMAND_HPP

#include <string>
#include <vector>

#include "model_catalog.hpp"

namespace ormel::host {

// ormel-host profiles: every profile with its source, paths, delays, powers, mean delay, RMS delay
// spread and Doppler note.
int command_profiles();

// parse_model_spec, then the profile expanded for a run at dt [s] and fc [Hz]; the expansion's
// notes and warnings go to standard error. Throws usage_error or profile_error.
model_spec parse_model_text(const std::string& text, const std::vector<std::string>& library_models, double dt,
                            double fc);

}  // namespace ormel::host

#endif
