// awgnip: white Gaussian noise added to a real signal (port 0) at a set signal-to-noise ratio,
// against a signal power delivered on a second real port (port 1) that may run at a lower rate.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/complex_input.hpp"
#include "library/model_registry.hpp"
#include "models/noise_common.hpp"

namespace ormel::dravik {

class awgnip final : public system_model_base {
public:
    awgnip() : resistances{{"RIN1", DBL_MAX}, {"RIN2", DBL_MAX}, {"ROUT", 0.0}} {}

    static const ormel::parameter_table& parameter_table();

    int get_input_type(const int* port) override;
    int get_output_type(const int* port) override;
    double get_input_resistance(const int* port) override;
    double get_output_resistance(const int* port) override;
    int num_inputs() override;
    void propagate_sample_interval() override;
    bool query_15(const opaque_words& words) override;
    int samples_consumed(const int* port) override;
    bool set_text_parameter(const std::string& name, const std::string& text) override;
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override;
    int prepare() override;
    int evaluate() override;
    int teardown() override;

    double rin1 = DBL_MAX;    // RIN1 [ohm] >= 0, port 0, stored only
    double rin2 = DBL_MAX;    // RIN2 [ohm] >= 0, port 1, stored only
    double rout = 0.0;        // ROUT [ohm] >= 0, stored only
    double snr = 10.0;        // SNR [dB], -200..200, as the host set it
    double seed = 0.0;        // SEED, 0..2147483647
    noise_run noise;          // generator and SNR ratio, from prepare to teardown
    power_input_clock clock;  // M_FLAG, M_TIME_POS, M_VARIANCE
    port_resistances resistances;
};

const ormel::parameter_table& awgnip::parameter_table() {
    static const ormel::parameter_table table = build_power_noise_parameter_table();
    return table;
}

namespace {
// The running state comes first and has no range: a host may restore it by name.
const scalar_parameter<awgnip> awgnip_parameters[] = {
    integer_parameter<&awgnip::clock, &power_input_clock::flag>("M_FLAG"),
    real_parameter<&awgnip::clock, &power_input_clock::time_pos>("M_TIME_POS"),
    real_parameter<&awgnip::clock, &power_input_clock::variance>("M_VARIANCE"),
    real_parameter<&awgnip::rin1>("RIN1"),
    real_parameter<&awgnip::rin2>("RIN2"),
    real_parameter<&awgnip::rout>("ROUT"),
    real_parameter<&awgnip::seed>("SEED"),
    real_parameter<&awgnip::snr>("SNR"),
};
}  // namespace

// Signal and power in, noisy signal out, all real; any port number answers real.
int awgnip::get_input_type(const int*) { return ORMEL_SIGNAL_REAL; }
int awgnip::get_output_type(const int*) { return ORMEL_SIGNAL_REAL; }
double awgnip::get_input_resistance(const int* port) { return input_resistance(resistances, port, true); }
double awgnip::get_output_resistance(const int*) { return output_resistance(resistances); }
int awgnip::num_inputs() { return 2; }
void awgnip::propagate_sample_interval() { propagate_signal_interval(callbacks); }
bool awgnip::query_15(const opaque_words&) { return true; }
int awgnip::samples_consumed(const int* port) { return *port == 1 ? clock.power_samples_consumed() : 1; }

bool awgnip::set_text_parameter(const std::string&, const std::string&) { return false; }
int awgnip::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, awgnip_parameters, parameter_table(), name, value);
}
std::string awgnip::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int awgnip::prepare() {
    clock.restart();
    noise.start_power(snr, seed);
    return 0;
}

// The noise is drawn before the signal sample is read.
int awgnip::evaluate() {
    if (!noise.running()) return 1;
    clock.tick(callbacks, noise.snr_linear, [this](double variance) {
        const double sigma = std::sqrt(variance);
        const double n = noise.generator->next_gaussian() * sigma;
        const double v = read_real_input(callbacks, 0, 0);
        callbacks.write_real_output(0, v + n);
    });
    return 0;
}

int awgnip::teardown() {
    noise.stop();
    return 0;
}

namespace {
const model_registration<awgnip> registration{"awgnip"};
}  // namespace

}  // namespace ormel::dravik
