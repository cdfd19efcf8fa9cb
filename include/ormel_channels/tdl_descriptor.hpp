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
#include <ormel_channels/model_descriptors.hpp>

namespace ormel::models {

inline constexpr std::size_t tdl_most_paths = 48;
inline constexpr std::size_t tdl_block_samples = 1024;

// The settings the eight models share (SEED, RIN, ROUT) take their ranges from theirs.
inline constexpr double tdl_infinity = std::numeric_limits<double>::infinity();
inline constexpr parameter_range tdl_angle_range = closed(-360.0, 360.0);

inline constexpr parameter_descriptor tdl_parameters[] = {
    scalar("FD", 10.0, "Hz", above(0.0, DBL_MAX)),
    scalar("SEED", 0.0, "", seed_range),
    vector("T", "s"),
    vector("P", "dB"),
    vector("DOPPLER", "kind"),
    scalar("K", -tdl_infinity, "dB", closed(-tdl_infinity, tdl_infinity)),
    scalar("THETA", 90.0, "deg", tdl_angle_range),
    scalar("PHASE", 0.0, "deg", tdl_angle_range),
    scalar("NORMALIZE", 1.0, "", closed(0.0, 1.0)),
    scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
};

// DOPPLER's codes: a path's code is its kind's place in this list.
inline constexpr const char* tdl_doppler_kinds[] = {"classical", "flat", "GAUS1", "GAUS2"};

inline constexpr bool is_tdl_doppler_code(double code) {
    for (std::size_t k = 0; k < std::size(tdl_doppler_kinds); ++k)
        if (code == static_cast<double>(k)) return true;
    return false;
}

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
    m.generation = doppler_generation::rate_per_period;
    m.powers = power_scaling::total_one;
    return m;
}();

}  // namespace ormel::models

#endif
