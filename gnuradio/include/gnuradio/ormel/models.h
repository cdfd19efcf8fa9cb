#ifndef INCLUDED_ORMEL_MODELS_H
#define INCLUDED_ORMEL_MODELS_H

#include <gnuradio/ormel/api.h>

#include <string>
#include <vector>

namespace gr {
namespace ormel {

//! A model's parameter as the host library describes it (kind and range are the plug-in's answers).
struct parameter_info {
    std::string name, kind, unit, range, default_text;
};

//! The models the plug-in library offers (\p library empty: the one beside this module).
ORMEL_API std::vector<std::string> model_names(const std::string& library = "");
//! A model's parameters; throws std::invalid_argument for a model the library does not offer.
ORMEL_API std::vector<parameter_info> describe(const std::string& model, const std::string& library = "");
//! True when the model takes complex samples (channel_cc), false for real ones (channel_ff).
ORMEL_API bool complex_model(const std::string& model, const std::string& library = "");
//! True when the model takes its power on a second input.
ORMEL_API bool power_model(const std::string& model, const std::string& library = "");
//! Every name PROFILE= accepts.
ORMEL_API std::vector<std::string> profile_names();

}  // namespace ormel
}  // namespace gr

#endif
