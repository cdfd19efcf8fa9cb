// tdl_descriptor.hpp - the facts of the second plug-in's model, tdl, in the form of
// model_descriptor.hpp: the plug-in builds its parameters from it, a host shows and applies them.
//
// DOPPLER holds one code per path: 0 classical, 1 flat, 2 COST 207's GAUS1, 3 its GAUS2; a path
// without an entry fades with the classical spectrum.
#ifndef ORMEL_CHANNELS_TDL_DESCRIPTOR_HPP
#define ORMEL_CHANNELS_TDL_DESCRIPTOR_HPP

#include <cfloat>
#include <iterator>
#include <limits>
#include <ormel_channels/model_descriptor.hpp>

namespace ormel::models {

inline constexpr std::size_t tdl_most_paths = 48;
inline constexpr std::size_t tdl_block_samples = 1024;

inline constexpr parameter_descriptor tdl_parameters[] = {
    {"FD", ORMEL_PARAMETER_SCALAR, 10.0, "Hz", {'(', 0.0, ']', DBL_MAX}},
    {"SEED", ORMEL_PARAMETER_SCALAR, 0.0, "", {'[', 0.0, ']', 2147483647.0}},
    {"T", ORMEL_PARAMETER_VECTOR, 0.0, "s", {}},
    {"P", ORMEL_PARAMETER_VECTOR, 0.0, "dB", {}},
    {"DOPPLER", ORMEL_PARAMETER_VECTOR, 0.0, "kind", {}},
    {"K",
     ORMEL_PARAMETER_SCALAR,
     -std::numeric_limits<double>::infinity(),
     "dB",
     {'[', -std::numeric_limits<double>::infinity(), ']', std::numeric_limits<double>::infinity()}},
    {"THETA", ORMEL_PARAMETER_SCALAR, 90.0, "deg", {'[', -360.0, ']', 360.0}},
    {"PHASE", ORMEL_PARAMETER_SCALAR, 0.0, "deg", {'[', -360.0, ']', 360.0}},
    {"NORMALIZE", ORMEL_PARAMETER_SCALAR, 1.0, "", {'[', 0.0, ']', 1.0}},
    {"RIN", ORMEL_PARAMETER_SCALAR, DBL_MAX, "ohm", {'[', 0.0, ']', DBL_MAX}},
    {"ROUT", ORMEL_PARAMETER_SCALAR, 0.0, "ohm", {'[', 0.0, ']', DBL_MAX}},
};

inline constexpr auto tdl_summary =
    digits_of<tdl_most_paths>() +
    text_of("-path fading: per-path Doppler kind, fractional delays, line of sight on path 0");

inline constexpr model_descriptor tdl = [] {
    model_descriptor m{"tdl", tdl_parameters, std::size(tdl_parameters)};
    m.summary = tdl_summary.c_str();
    m.role = model_role::fading;
    m.path = {"T", "P"};
    m.block_samples = tdl_block_samples;
    m.max_paths = tdl_most_paths;
    m.doppler = doppler_rule::given;
    m.doppler_parameter = "FD";
    m.powers = power_scaling::total_one;
    return m;
}();

}  // namespace ormel::models

#endif
