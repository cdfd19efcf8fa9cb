// model_descriptor.hpp - the facts of one model as compile-time data: its parameters (names, kinds,
// defaults, units, ranges), its block length and path count, and the rules a host must apply the
// same way the model does (how the Doppler frequency follows from the parameters, how path powers
// are scaled, which part of a complex value the first Gaussian draw goes to).
//
// A plug-in builds its parameter tables and defaults from its descriptors; a host that is built
// with the same descriptors shows the same names, defaults and units and applies the same rules.
// What the binary interface answers itself (kinds, range texts, samples per evaluation) a host
// still asks through it: the descriptor is what the model was built from, the interface what the
// loaded library does.
#ifndef ORMEL_CHANNELS_MODEL_DESCRIPTOR_HPP
#define ORMEL_CHANNELS_MODEL_DESCRIPTOR_HPP

#include <ormel_channels/ormel_channels.h>

#include <cfloat>
#include <cstddef>
#include <string_view>

namespace ormel {

// A parameter's legal range: '(' or '[' then ')' or ']' around the two limits. A parameter
// without a range has open == 0.
struct parameter_range {
    char open = 0;
    double lower = 0.0;
    char close = 0;
    double upper = 0.0;
};

// Who sets a parameter: the user, or the model itself at prepare or at the first evaluation (a
// running-state name a host may read back or restore, always without a range).
enum class parameter_role { setting, running_state };

struct parameter_descriptor {
    const char* name;
    int kind;              // ORMEL_PARAMETER_SCALAR or ORMEL_PARAMETER_VECTOR
    double default_value;  // scalars; a vector starts empty
    const char* unit;      // empty when dimensionless
    parameter_range range;
    parameter_role role = parameter_role::setting;

    constexpr bool is_vector() const { return kind == ORMEL_PARAMETER_VECTOR; }
    constexpr bool has_range() const { return range.open != 0; }
};

// How the maximum Doppler frequency of a fading model follows from its parameters.
enum class doppler_rule {
    none,
    given,                  // the parameter named by doppler_parameter, in hertz
    speed_over_wavelength,  // doppler_parameter is a speed in km/h, over the carrier's wavelength
};

// How a fading model makes its Doppler spectrum, which decides what a host can say of it before a
// run.
enum class doppler_generation {
    none,
    // The fading generator's filter design: below a tenth of FD per bin of its 2048-point spectrum
    // the process runs slower than the signal by a whole factor, and its realised spectrum departs
    // from Clarke's where the signal runs much faster than the fading.
    filter_design,
    // A fading rate of 16 to 32 samples per Doppler period whatever the signal's: the spectrum asked
    // for at every sample interval.
    rate_per_period,
};

// How a model scales its paths' mean powers.
enum class power_scaling {
    as_given,   // path gains apply as written
    total_one,  // the paths' linear powers are scaled to a sum of one
};

// Which part of a complex value a pair of Gaussian draws fills first.
enum class draw_order { none, imaginary_first };

// The per-path vectors of a model with paths, empty where it has none: each path's delay, its
// mean power in dB, or its linear gain and phase.
struct path_parameter_names {
    const char* delays = "";
    const char* powers_db = "";
    const char* gains = "";
    const char* phases = "";
};

// What a model makes of a path delay below zero.
enum class early_delay_rule {
    none,              // nothing of its own (no paths, or the host's rules for the model decide)
    within_one_block,  // taken, down to one block before the path at delay 0
    read_ahead,        // the path reads input samples ahead of the current one
};

// What a model does to a signal: adds noise, spreads it over fixed paths, or fades it.
enum class model_role { noise, multipath, fading };

// Text assembled at compile time, so that a model's description can name its own numbers.
template <std::size_t N>
struct fixed_text {
    char chars[N + 1] = {};
    constexpr const char* c_str() const { return chars; }
};

template <std::size_t N>
constexpr fixed_text<N - 1> text_of(const char (&literal)[N]) {
    fixed_text<N - 1> out{};
    for (std::size_t i = 0; i + 1 < N; ++i) out.chars[i] = literal[i];
    return out;
}

constexpr std::size_t digit_count(std::size_t v) { return v < 10 ? 1 : 1 + digit_count(v / 10); }

template <std::size_t V>
constexpr fixed_text<digit_count(V)> digits_of() {
    fixed_text<digit_count(V)> out{};
    std::size_t v = V;
    for (std::size_t i = digit_count(V); i-- > 0; v /= 10) out.chars[i] = static_cast<char>('0' + v % 10);
    return out;
}

template <std::size_t A, std::size_t B>
constexpr fixed_text<A + B> operator+(const fixed_text<A>& a, const fixed_text<B>& b) {
    fixed_text<A + B> out{};
    for (std::size_t i = 0; i < A; ++i) out.chars[i] = a.chars[i];
    for (std::size_t i = 0; i < B; ++i) out.chars[A + i] = b.chars[i];
    return out;
}

struct model_descriptor {
    const char* name;
    const parameter_descriptor* parameters;  // settings in the order a user is shown them, then running state
    std::size_t parameter_count;
    std::size_t block_samples = 0;  // samples per evaluation when the model fixes them, else 0
    std::size_t max_paths = 0;      // 0 for models without paths
    doppler_rule doppler = doppler_rule::none;
    const char* doppler_parameter = "";
    doppler_generation generation = doppler_generation::none;
    power_scaling powers = power_scaling::as_given;
    draw_order draws = draw_order::none;
    // The scalar that counts the paths in use; empty when all max_paths paths are.
    const char* path_count_parameter = "";
    path_parameter_names path{};
    early_delay_rule early_delays = early_delay_rule::none;
    const char* summary = "";  // one line on what the model does, as a user is shown it
    model_role role = model_role::noise;
    // The signal's sample type on port 0, in and out (ORMEL_SIGNAL_REAL or ORMEL_SIGNAL_COMPLEX).
    int signal_type = ORMEL_SIGNAL_COMPLEX;
    // Input ports. A second one carries the signal power the noise is measured against, real.
    int inputs = 1;

    constexpr bool complex_noise() const { return role == model_role::noise && signal_type == ORMEL_SIGNAL_COMPLEX; }
    constexpr bool power_input() const { return inputs > 1; }

    constexpr const parameter_descriptor* begin() const { return parameters; }
    constexpr const parameter_descriptor* end() const { return parameters + parameter_count; }

    // The parameter of that exact name, or null.
    constexpr const parameter_descriptor* find(std::string_view wanted) const {
        for (const parameter_descriptor& p : *this)
            if (wanted == p.name) return &p;
        return nullptr;
    }
    // The default of a scalar the model has. Used where a constant is required, a name the model
    // lacks fails to compile.
    constexpr double default_of(std::string_view wanted) const {
        const parameter_descriptor* p = find(wanted);
        return p ? p->default_value : throw "no such parameter";
    }
    constexpr int kind_of(std::string_view wanted) const {
        const parameter_descriptor* p = find(wanted);
        return p && p->is_vector() ? ORMEL_PARAMETER_VECTOR : ORMEL_PARAMETER_SCALAR;
    }
};

// The speed of light [m/s] as the fading models take it, and km/h per m/s.
inline constexpr double speed_of_light = 300000000.0;
inline constexpr double kmh_per_ms = 3.6;

// doppler_rule::speed_over_wavelength: speed [km/h] in m/s over the wavelength of the carrier [Hz].
inline double doppler_from_speed(double speed_kmh, double carrier_frequency) {
    return (speed_kmh / kmh_per_ms) / (speed_of_light / carrier_frequency);
}
// Its inverse: the speed [km/h] that gives `doppler_hz` on the carrier.
inline double speed_for_doppler(double doppler_hz, double carrier_frequency) {
    return doppler_hz * (speed_of_light / carrier_frequency) * kmh_per_ms;
}

}  // namespace ormel

#endif
