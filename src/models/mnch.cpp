// mnch: a fixed multipath channel of up to twelve paths for complex baseband signals.
//
// Each path delays the input by a whole number of samples and multiplies it by a complex gain
// GAIN e^(j PHASE); the output is the sum over the paths in path order. A path with a delay of 0 or
// less reads the current evaluation's input sample -delay directly instead of the delay line.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <vector>

#include "dsp/complex_product.hpp"
#include "dsp/delay_line.hpp"
#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "library/model_registry.hpp"

namespace ormel::dravik {

namespace {

// -a for a negative delay, the index of a sample ahead. The most negative delay (what a NaN or a
// huge delay truncates to) has no positive negation; it reads the farthest index there is instead,
// since a host is never handed a negative index.
std::int32_t negated(std::int32_t a) {
    return a == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -a;
}

}  // namespace

class mnch final : public system_model_base {
public:
    mnch();

    static const ormel::parameter_table& parameter_table();

    int get_input_type(const int* port) override;
    int get_output_type(const int* port) override;
    double get_input_resistance(const int* port) override;
    double get_output_resistance(const int* port) override;
    std::vector<double>* find_vector_parameter(const std::string& name) override;
    bool set_text_parameter(const std::string& name, const std::string& text) override;
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override;
    int get_parameter_kind(const std::string& name) override;
    int prepare() override;
    int evaluate() override;

    double l;                               // L [paths]
    std::vector<double> d;                  // D [samples] per path, truncated toward zero; the host only appends
    std::vector<double> gain;               // GAIN [linear amplitude] per path
    std::vector<double> phase;              // PHASE [rad] per path
    double rin;                             // RIN [ohm], stored only
    double rout;                            // ROUT [ohm], stored only
    std::int32_t channel_length;            // CHANNEL_LENGTH [samples]: prepare sets the largest delay
    std::vector<std::int32_t> path_delays;  // [samples]
    std::vector<complex_value> taps;        // complex gain of each path
    // The last channel_length inputs, oldest first; a shortened CHANNEL_LENGTH shifts only the first
    // CHANNEL_LENGTH entries and leaves the rest where they are.
    delay_line inputs;
    std::vector<complex_value> path_terms;  // each path's share of the latest output
    std::int32_t num_path;                  // NUM_PATH: prepare sets L truncated
    port_resistances resistances = resistances_of(models::mnch);

private:
    void plan_evaluations();

    bool prepared = false;
    // What plan_evaluations derived, and the NUM_PATH and CHANNEL_LENGTH it derived it from.
    bool planned = false;
    std::size_t planned_paths = 0;
    std::size_t planned_size = 0;
    std::int32_t planned_num_path = 0;
    std::int32_t planned_channel_length = 0;
};

const ormel::parameter_table& mnch::parameter_table() {
    // Never destroyed, like every table a host thread may read while the process exits.
    static const ormel::parameter_table& table = *new ormel::parameter_table(ormel::make_parameter_table(models::mnch));
    return table;
}

namespace {
constexpr scalar_parameter<mnch> mnch_parameters[] = {
    integer_parameter<&mnch::channel_length>("CHANNEL_LENGTH"),
    real_parameter<&mnch::l>("L"),
    integer_parameter<&mnch::num_path>("NUM_PATH"),
    real_parameter<&mnch::rin>("RIN"),
    real_parameter<&mnch::rout>("ROUT"),
};
static_assert(binds_every_scalar(mnch_parameters, models::mnch));
}  // namespace

mnch::mnch() { set_defaults(*this, mnch_parameters, models::mnch); }

// One port each way; every port number answers as port 0.
int mnch::get_input_type(const int*) { return models::mnch.signal_type; }
int mnch::get_output_type(const int*) { return models::mnch.signal_type; }
double mnch::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double mnch::get_output_resistance(const int*) { return output_resistance(resistances); }

std::vector<double>* mnch::find_vector_parameter(const std::string& name) {
    if (name == "D") return &d;
    if (name == "GAIN") return &gain;
    if (name == "PHASE") return &phase;
    return nullptr;
}

bool mnch::set_text_parameter(const std::string&, const std::string&) { return false; }

int mnch::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, mnch_parameters, parameter_table(), name, value);
}

std::string mnch::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int mnch::get_parameter_kind(const std::string& name) { return models::mnch.kind_of(name); }

int mnch::prepare() {
    prepared = false;
    planned = false;
    path_delays.clear();
    taps.clear();
    inputs.clear();
    path_terms.clear();

    num_path = truncate_to_int32(l);
    // Every path needs its entry in each vector; a negative count (L below 0, or NaN) has no paths
    // to take.
    if (num_path < 0) return 1;
    const std::size_t paths = static_cast<std::size_t>(num_path);
    if (d.size() < paths || gain.size() < paths || phase.size() < paths) return 1;

    path_delays.assign(paths, 0);
    taps.resize(paths);
    path_terms.resize(paths);
    std::int32_t longest = 0;
    for (std::size_t i = 0; i < paths; ++i) {
        path_delays[i] = truncate_to_int32(d[i]);
        longest = std::max(longest, path_delays[i]);
        taps[i] = complex_value{gain[i] * std::cos(phase[i]), gain[i] * std::sin(phase[i])};
        path_terms[i] = complex_value{0.0, 0.0};
    }
    channel_length = longest;
    inputs.assign(static_cast<std::size_t>(channel_length));
    prepared = true;
    return 0;
}

// The paths in use and the delay line's size, for the NUM_PATH and CHANNEL_LENGTH a host has set
// since prepare. They take effect only within the prepared vectors: at most the prepared paths, and
// a delay line no longer than prepared and long enough for the longest delay among the paths in use.
void mnch::plan_evaluations() {
    const std::size_t paths = num_path <= 0 ? 0 : std::min(static_cast<std::size_t>(num_path), path_delays.size());
    std::int32_t longest = 0;
    for (std::size_t i = 0; i < paths; ++i) longest = std::max(longest, path_delays[i]);
    planned_paths = paths;
    planned_size =
        static_cast<std::size_t>(std::clamp(channel_length, longest, static_cast<std::int32_t>(inputs.length())));
    planned_num_path = num_path;
    planned_channel_length = channel_length;
    planned = true;
}

int mnch::evaluate() {
    if (!prepared) return 1;

    // Worked out again only when a host has changed what it depends on.
    if (!planned || num_path != planned_num_path || channel_length != planned_channel_length) plan_evaluations();
    const std::size_t paths = planned_paths;
    const std::size_t size = planned_size;
    if (size != inputs.window()) inputs.set_window(size);

    // Held in locals: the host calls within the loop would otherwise make every member a fresh load.
    const std::int32_t* delays = path_delays.data();
    const complex_value* h = taps.data();
    complex_value* terms = path_terms.data();
    const delay_line::runs window = inputs.window_runs();
    complex_value acc{0.0, 0.0};
    for (std::size_t i = 0; i < paths; ++i) {
        const std::int32_t a = delays[i];
        complex_value x;
        if (a > 0) {
            // Entry size - a, the input of a evaluations ago.
            const std::size_t j = size - static_cast<std::size_t>(a);
            x = j < window.front_size ? window.front[j] : window.back[j - window.front_size];
        } else {
            callbacks.read_as_complex(0, negated(a), x);
        }
        const complex_value term = complex_product(x, h[i]);
        terms[i] = term;
        acc.re += term.re;
        acc.im += term.im;
    }
    callbacks.write_complex_output(0, acc);

    // The current input enters after the output is formed: it replaces the oldest entry.
    if (size > 0) callbacks.read_as_complex(0, 0, inputs.push_back_slot());
    return 0;
}

namespace {
const model_registration<mnch> registration{models::mnch.name};
}  // namespace

}  // namespace ormel::dravik
