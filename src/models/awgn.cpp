// awgn: white Gaussian noise added to a real signal at a set signal-to-noise ratio, measured
// against the mean power of each input block of NSAMP samples.
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "dsp/complex_input.hpp"
#include "library/model_registry.hpp"
#include "models/noise_common.hpp"

namespace ormel::dravik {

class awgn final : public system_model_base {
public:
    awgn() : resistances{{"RIN", DBL_MAX}, {"ROUT", 0.0}} {}

    static const ormel::parameter_table& parameter_table();

    int get_input_type(const int* port) override;
    int get_output_type(const int* port) override;
    double get_input_resistance(const int* port) override;
    double get_output_resistance(const int* port) override;
    int samples_consumed(const int* port) override;
    int samples_produced(const int* port) override;
    bool set_text_parameter(const std::string& name, const std::string& text) override;
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override;
    int prepare() override;
    int evaluate() override;
    int teardown() override;

    double snr = 10.0;     // SNR [dB], -200..200, as the host set it
    double nsamp = 100.0;  // NSAMP [samples per block], 1..2147483647
    double seed = 0.0;     // SEED, 0..2147483647
    double rin = DBL_MAX;  // RIN [ohm] >= 0, stored only
    double rout = 0.0;     // ROUT [ohm] >= 0, stored only
    noise_run noise;       // generator and SNR ratio, from prepare to teardown
    port_resistances resistances;
};

const ormel::parameter_table& awgn::parameter_table() {
    static const ormel::parameter_table table = build_noise_parameter_table();
    return table;
}

namespace {
const scalar_parameter<awgn> awgn_parameters[] = {
    real_parameter<&awgn::nsamp>("NSAMP"), real_parameter<&awgn::rin>("RIN"), real_parameter<&awgn::rout>("ROUT"),
    real_parameter<&awgn::seed>("SEED"),   real_parameter<&awgn::snr>("SNR"),
};
}  // namespace

// One real port each way; any port number answers as port 0.
int awgn::get_input_type(const int*) { return ORMEL_SIGNAL_REAL; }
int awgn::get_output_type(const int*) { return ORMEL_SIGNAL_REAL; }
double awgn::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double awgn::get_output_resistance(const int*) { return output_resistance(resistances); }
int awgn::samples_consumed(const int*) { return truncate_to_int32(nsamp); }
int awgn::samples_produced(const int*) { return truncate_to_int32(nsamp); }

bool awgn::set_text_parameter(const std::string&, const std::string&) { return false; }
int awgn::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, awgn_parameters, parameter_table(), name, value);
}
std::string awgn::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int awgn::prepare() {
    noise.start_block(snr, seed);
    return 0;
}

// sigma^2 = (mean of v^2 over the block) / linear SNR. The noise for a sample is drawn before the
// sample is read the second time.
int awgn::evaluate() {
    if (!noise.running() || !block_size_servable(nsamp)) return 1;
    double sum = 0.0;
    for_each_block_sample(nsamp, [&](std::int32_t i) {
        const double v = read_real_input(callbacks, 0, i);
        sum += v * v;
    });
    const double sigma = std::sqrt(sum / nsamp / noise.snr_linear);
    random_source& generator = *noise.generator;
    for_each_block_sample(nsamp, [&](std::int32_t i) {
        const double n = generator.next_gaussian() * sigma;
        const double v = read_real_input(callbacks, 0, i);
        callbacks.write_real_output(0, v + n);
    });
    return 0;
}

int awgn::teardown() {
    noise.stop();
    return 0;
}

namespace {
const model_registration<awgn> registration{"awgn"};
}  // namespace

}  // namespace ormel::dravik
