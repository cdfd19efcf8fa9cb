// indoorch: an indoor multipath channel for complex baseband signals.
//
// A fixed FIR filter with one tap per sample interval. Tap k has phase 45 degrees and a magnitude
// that falls off as exp(-k T / DELAY_SPREAD), times a uniform draw in [0, 1) taken at prepare from
// the process-wide generator (framework/uniform_draws.hpp). The taps end about ten delay spreads
// after the first; their common scale sqrt(norm / 2) takes norm as 1 / sum of exp(-k T /
// DELAY_SPREAD) over the taps, in the closed form of that geometric series rather than summed.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <vector>

#include "dsp/complex_product.hpp"
#include "dsp/delay_line.hpp"
#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "framework/uniform_draws.hpp"
#include "library/model_registry.hpp"

namespace ormel::dravik {

namespace {

// Below this magnitude a delay spread counts as none: one tap.
constexpr double smallest_delay_spread = 1e-18;
// K + 1 taps must be a count that fits a signed 32-bit integer.
constexpr double largest_last_tap = 2147483646.0;

}  // namespace

class indoorch final : public system_model_base {
public:
    indoorch();

    static const ormel::parameter_table& parameter_table();

    int get_input_type(const int* port) override;
    int get_output_type(const int* port) override;
    double get_input_resistance(const int* port) override;
    double get_output_resistance(const int* port) override;
    bool set_text_parameter(const std::string& name, const std::string& text) override;
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override;
    int prepare() override;
    int evaluate() override;

    double delay_spread;              // DELAY_SPREAD [s]: decay constant of the tap magnitudes
    double rin;                       // RIN [ohm], stored only
    double rout;                      // ROUT [ohm], stored only
    std::vector<complex_value> taps;  // taps[k] weighs the input of k evaluations ago; empty: unprepared
    // The last K + 1 inputs, newest first; a shortened M_KMAX shifts only the first M_KMAX + 1 and
    // leaves the older ones where they are.
    delay_line inputs;
    std::int32_t m_kmax;  // M_KMAX: index of the last tap used; prepare sets it to K
    port_resistances resistances = resistances_of(models::indoorch);
};

const ormel::parameter_table& indoorch::parameter_table() {
    // Never destroyed, like every table a host thread may read while the process exits.
    static const ormel::parameter_table& table =
        *new ormel::parameter_table(ormel::make_parameter_table(models::indoorch));
    return table;
}

namespace {
constexpr scalar_parameter<indoorch> indoorch_parameters[] = {
    real_parameter<&indoorch::delay_spread>("DELAY_SPREAD"),
    integer_parameter<&indoorch::m_kmax>("M_KMAX"),
    real_parameter<&indoorch::rin>("RIN"),
    real_parameter<&indoorch::rout>("ROUT"),
};
static_assert(binds_every_scalar(indoorch_parameters, models::indoorch));
}  // namespace

indoorch::indoorch() { set_defaults(*this, indoorch_parameters, models::indoorch); }

// One port each way; every port number answers as port 0.
int indoorch::get_input_type(const int*) { return models::indoorch.signal_type; }
int indoorch::get_output_type(const int*) { return models::indoorch.signal_type; }
double indoorch::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double indoorch::get_output_resistance(const int*) { return output_resistance(resistances); }

bool indoorch::set_text_parameter(const std::string&, const std::string&) { return false; }

int indoorch::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, indoorch_parameters, parameter_table(), name, value);
}

std::string indoorch::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int indoorch::prepare() {
    taps.clear();
    inputs.clear();

    const double t = callbacks.get_input_sample_interval(0);  // [s]
    std::int32_t k_last = 0;
    double norm = 1.0;
    if (std::fabs(delay_spread) < smallest_delay_spread) {
        delay_spread = smallest_delay_spread;
    } else {
        // A sample interval that is not positive, a negative delay spread, or a ratio whose K + 1
        // overflows has no tap count: the element stays unprepared.
        if (!(t > 0.0) || delay_spread < 0.0) return 1;
        const double last = std::ceil(delay_spread * 10.0 / t);
        if (!(last <= largest_last_tap)) return 1;
        k_last = truncate_to_int32(last);
        const double count = static_cast<double>(k_last + 1);
        norm = (1.0 - std::exp(-(t / delay_spread))) / (1.0 - std::exp(-(count * t / delay_spread)));
    }
    m_kmax = k_last;

    const std::size_t count = static_cast<std::size_t>(k_last) + 1;
    inputs.assign(count);
    taps.resize(count);

    const double s = std::sqrt(norm * 0.5);
    std::uint32_t draws = claim_uniform_draws(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double f = std::exp(-(static_cast<double>(k) * t / delay_spread));
        const double a = f * s;
        // u / 32768, exact: both parts scaled by the same draw keep the tap at 45 degrees.
        const double w = lcg_next(draws) * (1.0 / 32768.0);
        taps[k] = complex_value{w * a, w * a};
    }
    return 0;
}

int indoorch::evaluate() {
    if (taps.empty()) return 1;

    complex_value acc{0.0, 0.0};
    // A negative M_KMAX uses no tap and reads nothing; one past the prepared taps is clamped.
    if (m_kmax >= 0) {
        const std::size_t k_last = std::min(static_cast<std::size_t>(m_kmax), taps.size() - 1);
        const std::size_t size = k_last + 1;
        if (size != inputs.window()) inputs.set_window(size);

        // Entering the newest sample before summing changes no term: each still meets the sample
        // k evaluations old.
        callbacks.read_as_complex(0, 0, inputs.push_front_slot());

        // Oldest term first, as the direct form adds them: the window's back run, then its front.
        const delay_line::runs window = inputs.window_runs();
        const complex_value* h = taps.data();
        for (std::size_t k = size; k-- > window.front_size;) {
            const complex_value term = complex_product(window.back[k - window.front_size], h[k]);
            acc.re += term.re;
            acc.im += term.im;
        }
        for (std::size_t k = window.front_size; k-- > 0;) {
            const complex_value term = complex_product(window.front[k], h[k]);
            acc.re += term.re;
            acc.im += term.im;
        }
    }
    callbacks.write_complex_output(0, acc);
    return 0;
}

namespace {
const model_registration<indoorch> registration{models::indoorch.name};
}  // namespace

}  // namespace ormel::dravik
