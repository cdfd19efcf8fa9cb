// cawgnip: circular complex white Gaussian noise added to a complex signal (port 0) at a set
// signal-to-noise ratio, against a signal power delivered on a second, real port (port 1) that may
// run at a lower rate. The power divided by the linear ratio is the total noise power of a sample,
// half of it in each part.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/complex_input.hpp"
#include "library/model_registry.hpp"
#include "models/noise_common.hpp"

namespace ormel::dravik {

class cawgnip final : public system_model_base {
public:
    cawgnip() : resistances{{"RIN1", DBL_MAX}, {"RIN2", DBL_MAX}, {"ROUT", 0.0}} {}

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

const ormel::parameter_table& cawgnip::parameter_table() {
    static const ormel::parameter_table table = build_power_noise_parameter_table();
    return table;
}

namespace {
// The running state comes first and has no range: a host may restore it by name.
const scalar_parameter<cawgnip> cawgnip_parameters[] = {
    integer_parameter<&cawgnip::clock, &power_input_clock::flag>("M_FLAG"),
    real_parameter<&cawgnip::clock, &power_input_clock::time_pos>("M_TIME_POS"),
    real_parameter<&cawgnip::clock, &power_input_clock::variance>("M_VARIANCE"),
    real_parameter<&cawgnip::rin1>("RIN1"),
    real_parameter<&cawgnip::rin2>("RIN2"),
    real_parameter<&cawgnip::rout>("ROUT"),
    real_parameter<&cawgnip::seed>("SEED"),
    real_parameter<&cawgnip::snr>("SNR"),
};
}  // namespace

// Complex signal and real power in, complex signal out; port numbers beyond these answer real.
int cawgnip::get_input_type(const int* port) { return *port == 0 ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL; }
int cawgnip::get_output_type(const int* port) { return *port == 0 ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL; }
double cawgnip::get_input_resistance(const int* port) { return input_resistance(resistances, port, true); }
double cawgnip::get_output_resistance(const int*) { return output_resistance(resistances); }
int cawgnip::num_inputs() { return 2; }
void cawgnip::propagate_sample_interval() { propagate_signal_interval(callbacks); }
bool cawgnip::query_15(const opaque_words&) { return true; }
int cawgnip::samples_consumed(const int* port) { return *port == 1 ? clock.power_samples_consumed() : 1; }

bool cawgnip::set_text_parameter(const std::string&, const std::string&) { return false; }
int cawgnip::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, cawgnip_parameters, parameter_table(), name, value);
}
std::string cawgnip::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int cawgnip::prepare() {
    clock.restart();
    noise.start_power(snr, seed);
    return 0;
}

// The noise is drawn before the signal sample is read: the first value for the imaginary part,
// the second for the real part.
int cawgnip::evaluate() {
    if (!noise.running()) return 1;
    clock.tick(callbacks, noise.snr_linear, [this](double variance) {
        const double sigma = std::sqrt(variance * 0.5);
        const double g1 = noise.generator->next_gaussian();
        const double g2 = noise.generator->next_gaussian();
        complex_value x;
        read_complex_input(callbacks, 0, 0, x);
        callbacks.write_complex_output(0, complex_value{x.re + g2 * sigma, x.im + g1 * sigma});
    });
    return 0;
}

int cawgnip::teardown() {
    noise.stop();
    return 0;
}

namespace {
const model_registration<cawgnip> registration{"cawgnip"};
}  // namespace

}  // namespace ormel::dravik
