// model_descriptors.hpp - the descriptors of this library's eight models, in the order the
// library lists them. The models build their parameters from these; a host built with this header
// takes names, defaults, units and rules from the same place.
#ifndef ORMEL_CHANNELS_MODEL_DESCRIPTORS_HPP
#define ORMEL_CHANNELS_MODEL_DESCRIPTORS_HPP

#include <cfloat>
#include <cstddef>
#include <iterator>
#include <ormel_channels/model_descriptor.hpp>
#include <string_view>
#include <vector>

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

// mrfc's Doppler frequency, also named in its summary.
inline constexpr char mrfc_doppler_parameter[] = "FD";

inline constexpr parameter_descriptor mrfc_parameters[] = {
    scalar(mrfc_doppler_parameter, 1.0, "Hz", above(0.0, DBL_MAX)),
    scalar("SEED", 0.0, "", seed_range),
    vector("T", "s"),
    vector("RP", "dB"),
    scalar("RIN", DBL_MAX, "ohm", resistance_range),
    scalar("ROUT", 0.0, "ohm", resistance_range),
    state("CHANNEL_LENGTH", largest_int32, "samples"),
    state("NPTS", largest_int32),
    state("FILTER_LENGTH", largest_int32),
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

// Noise added to a signal of `signal_type` samples, measured against the signal itself or, with
// `inputs` 2, against the power on port 1.
template <std::size_t N>
constexpr model_descriptor noise_model(const char* name, const parameter_descriptor (&parameters)[N],
                                       const char* summary, int signal_type, int inputs) {
    model_descriptor m{name, parameters, N};
    m.summary = summary;
    m.signal_type = signal_type;
    m.inputs = inputs;
    m.draws = signal_type == ORMEL_SIGNAL_COMPLEX ? draw_order::imaginary_first : draw_order::none;
    return m;
}

// Path gains as given, at most most_paths paths, the count `count_parameter`.
template <std::size_t N>
constexpr model_descriptor multipath_model(const char* name, const parameter_descriptor (&parameters)[N],
                                           const char* summary, const char* count_parameter,
                                           path_parameter_names path) {
    model_descriptor m{name, parameters, N};
    m.summary = summary;
    m.role = model_role::multipath;
    m.max_paths = most_paths;
    m.path_count_parameter = count_parameter;
    m.path = path;
    return m;
}

// Blocks of fading_block_samples, paths scaled to a total mean power of one, complex draws.
template <std::size_t N>
constexpr model_descriptor fading_model(const char* name, const parameter_descriptor (&parameters)[N],
                                        const char* summary, doppler_rule doppler, const char* doppler_parameter,
                                        const char* count_parameter, path_parameter_names path) {
    model_descriptor m = multipath_model(name, parameters, summary, count_parameter, path);
    m.role = model_role::fading;
    m.block_samples = fading_block_samples;
    m.doppler = doppler;
    m.doppler_parameter = doppler_parameter;
    m.generation = doppler_generation::filter_design;
    m.powers = power_scaling::total_one;
    m.draws = draw_order::imaginary_first;
    return m;
}

inline constexpr model_descriptor awgn =
    noise_model("awgn", noise_block_parameters, "real white Gaussian noise at SNR against the measured block power",
                ORMEL_SIGNAL_REAL, 1);
inline constexpr model_descriptor awgnip =
    noise_model("awgnip", noise_power_input_parameters, "real white Gaussian noise against a power input on port 1",
                ORMEL_SIGNAL_REAL, 2);
inline constexpr model_descriptor cawgn =
    noise_model("cawgn", noise_block_parameters, "circular complex white Gaussian noise at SNR against the block power",
                ORMEL_SIGNAL_COMPLEX, 1);
inline constexpr model_descriptor cawgnip =
    noise_model("cawgnip", noise_power_input_parameters, "circular complex noise against a power input on port 1",
                ORMEL_SIGNAL_COMPLEX, 2);
inline constexpr model_descriptor indoorch = [] {
    model_descriptor m{"indoorch", indoorch_parameters, std::size(indoorch_parameters)};
    m.summary = "indoor multipath, exponentially decaying taps drawn at prepare";
    m.role = model_role::multipath;
    return m;
}();

inline constexpr auto mnch_summary =
    text_of("fixed multipath channel, up to ") + digits_of<most_paths>() + text_of(" paths");
// A negative delay D reads ahead of the current sample.
inline constexpr model_descriptor mnch = [] {
    model_descriptor m =
        multipath_model("mnch", mnch_parameters, mnch_summary.c_str(), "L", {"D", "", "GAIN", "PHASE"});
    m.early_delays = early_delay_rule::read_ahead;
    return m;
}();

// Every one of mrfc's twelve paths is in use; a path without power is inactive.
inline constexpr auto mrfc_summary = digits_of<most_paths>() +
                                     text_of("-path Rayleigh fading with Doppler frequency ") +
                                     text_of(mrfc_doppler_parameter);
// A delay T may lie up to one block before the path at delay 0.
inline constexpr model_descriptor mrfc = [] {
    model_descriptor m = fading_model("mrfc", mrfc_parameters, mrfc_summary.c_str(), doppler_rule::given,
                                      mrfc_doppler_parameter, "", {"T", "RP"});
    m.early_delays = early_delay_rule::within_one_block;
    return m;
}();
inline constexpr model_descriptor mrfch =
    fading_model("mrfch", mrfch_parameters, "Rayleigh fading from mobile speed VM and the carrier frequency",
                 doppler_rule::speed_over_wavelength, "VM", "L", {"D", "P"});

inline constexpr const model_descriptor* all[] = {&awgn, &awgnip, &cawgn, &cawgnip, &indoorch, &mnch, &mrfc, &mrfch};

// Every parameter name of the eight models, each once, in the order the models first list them.
inline std::vector<const char*> every_parameter_name() {
    std::vector<const char*> names;
    for (const model_descriptor* m : all)
        for (const parameter_descriptor& p : *m) {
            bool seen = false;
            for (const char* n : names) seen = seen || std::string_view(n) == p.name;
            if (!seen) names.push_back(p.name);
        }
    return names;
}

}  // namespace ormel::models

#endif
