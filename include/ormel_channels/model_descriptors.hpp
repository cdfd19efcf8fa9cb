// model_descriptors.hpp - the descriptors of this library's eight models, in the order the
// library lists them. The models build their parameters from these; a host built with this header
// takes names, defaults, units and rules from the same place.
#ifndef ORMEL_CHANNELS_MODEL_DESCRIPTORS_HPP
#define ORMEL_CHANNELS_MODEL_DESCRIPTORS_HPP

#include <cfloat>
#include <cstddef>
#include <iterator>
#include <ormel_channels/model_descriptor.hpp>

namespace ormel::models {

// The fading models' block; the host also cuts runs of models that take any count into blocks
// this long.
inline constexpr std::size_t fading_block_samples = 1024;
// The most paths of mnch, mrfc and mrfch.
inline constexpr std::size_t most_paths = 12;
inline constexpr double largest_int32 = 2147483647.0;

constexpr parameter_range closed(double lower, double upper) { return {'[', lower, ']', upper}; }
constexpr parameter_range above(double lower, double upper) { return {'(', lower, ']', upper}; }

constexpr parameter_descriptor scalar(const char* name, double default_value, const char* unit,
                                      parameter_range range = {}) {
    return {name, ORMEL_PARAMETER_SCALAR, default_value, unit, range, parameter_role::setting};
}
constexpr parameter_descriptor vector(const char* name, const char* unit) {
    return {name, ORMEL_PARAMETER_VECTOR, 0.0, unit, {}, parameter_role::setting};
}
// Running state starts at a value no run derives: the largest integer or the largest double.
constexpr parameter_descriptor state(const char* name, double initial, const char* unit = "") {
    return {name, ORMEL_PARAMETER_SCALAR, initial, unit, {}, parameter_role::running_state};
}

inline constexpr parameter_range resistance_range = closed(0.0, DBL_MAX);
inline constexpr parameter_range seed_range = closed(0.0, largest_int32);
inline constexpr parameter_range snr_range = closed(-200.0, 200.0);
inline constexpr parameter_range path_count_range = closed(1.0, static_cast<double>(most_paths));

inline constexpr parameter_descriptor noise_block_parameters[] = {
    scalar("SNR", 10.0, "dB", snr_range),         scalar("NSAMP", 100.0, "samples", closed(1.0, largest_int32)),
    scalar("SEED", 0.0, "", seed_range),          scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
};

inline constexpr parameter_descriptor noise_power_input_parameters[] = {
    scalar("SNR", 10.0, "dB", snr_range),
    scalar("SEED", 0.0, "", seed_range),
    scalar("RIN1", DBL_MAX, "ohm", resistance_range),
    scalar("RIN2", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
    state("M_FLAG", largest_int32),
    state("M_TIME_POS", DBL_MAX, "s"),
    state("M_VARIANCE", DBL_MAX),
};

inline constexpr parameter_descriptor indoorch_parameters[] = {
    scalar("DELAY_SPREAD", 0.0, "s", closed(0.0, DBL_MAX)),
    // Unlike the other models, a resistance of 0 is out of range here.
    scalar("RIN", DBL_MAX, "ohm", above(0.0, DBL_MAX)),
    scalar("ROUT", 0.0, "ohm", above(0.0, DBL_MAX)),
    state("M_KMAX", largest_int32),
};

inline constexpr parameter_descriptor mnch_parameters[] = {
    scalar("L", 3.0, "paths", path_count_range),
    vector("D", "samples"),
    vector("GAIN", "linear"),
    vector("PHASE", "rad"),
    scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
    state("CHANNEL_LENGTH", largest_int32, "samples"),
    state("NUM_PATH", largest_int32),
};

inline constexpr parameter_descriptor mrfc_parameters[] = {
    scalar("FD", 1.0, "Hz", above(0.0, DBL_MAX)),
    scalar("SEED", 0.0, "", seed_range),
    vector("T", "s"),
    vector("RP", "dB"),
    scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
    state("CHANNEL_LENGTH", largest_int32, "samples"),
    state("FILTER_LENGTH", largest_int32),
    state("NPTS", largest_int32),
    state("SIGMA", DBL_MAX),
};

inline constexpr parameter_descriptor mrfch_parameters[] = {
    scalar("L", 3.0, "paths", path_count_range),
    scalar("VM", 12.0, "km/h", above(0.0, DBL_MAX)),
    scalar("SEED", 0.0, "", seed_range),
    vector("D", "samples"),
    vector("P", "dB"),
    scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
    state("CHANNEL_LENGTH", largest_int32, "samples"),
    state("FILTER_LENGTH", largest_int32),
    state("NPTS", largest_int32),
    state("NUMPATH", largest_int32),
    state("SIGMA", DBL_MAX),
};

template <std::size_t N>
constexpr model_descriptor noise_model(const char* name, const parameter_descriptor (&parameters)[N],
                                       draw_order draws) {
    model_descriptor m{name, parameters, N};
    m.draws = draws;
    return m;
}

// Path gains as given, at most most_paths paths, the count `count_parameter`.
template <std::size_t N>
constexpr model_descriptor multipath_model(const char* name, const parameter_descriptor (&parameters)[N],
                                           const char* count_parameter) {
    model_descriptor m{name, parameters, N};
    m.max_paths = most_paths;
    m.path_count_parameter = count_parameter;
    return m;
}

// Blocks of fading_block_samples, paths scaled to a total mean power of one, complex draws.
template <std::size_t N>
constexpr model_descriptor fading_model(const char* name, const parameter_descriptor (&parameters)[N],
                                        doppler_rule doppler, const char* doppler_parameter,
                                        const char* count_parameter) {
    model_descriptor m = multipath_model(name, parameters, count_parameter);
    m.block_samples = fading_block_samples;
    m.doppler = doppler;
    m.doppler_parameter = doppler_parameter;
    m.powers = power_scaling::total_one;
    m.draws = draw_order::imaginary_first;
    return m;
}

inline constexpr model_descriptor awgn = noise_model("awgn", noise_block_parameters, draw_order::none);
inline constexpr model_descriptor awgnip = noise_model("awgnip", noise_power_input_parameters, draw_order::none);
inline constexpr model_descriptor cawgn = noise_model("cawgn", noise_block_parameters, draw_order::imaginary_first);
inline constexpr model_descriptor cawgnip =
    noise_model("cawgnip", noise_power_input_parameters, draw_order::imaginary_first);
inline constexpr model_descriptor indoorch{"indoorch", indoorch_parameters, std::size(indoorch_parameters)};
inline constexpr model_descriptor mnch = multipath_model("mnch", mnch_parameters, "L");
// Every one of mrfc's twelve paths is in use; a path without power is inactive.
inline constexpr model_descriptor mrfc = fading_model("mrfc", mrfc_parameters, doppler_rule::given, "FD", "");
inline constexpr model_descriptor mrfch =
    fading_model("mrfch", mrfch_parameters, doppler_rule::speed_over_wavelength, "VM", "L");

inline constexpr const model_descriptor* all[] = {&awgn, &awgnip, &cawgn, &cawgnip, &indoorch, &mnch, &mrfc, &mrfch};

}  // namespace ormel::models

#endif
