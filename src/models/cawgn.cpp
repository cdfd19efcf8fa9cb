// cawgn: circular complex white Gaussian noise added to a complex baseband signal at a set
// signal-to-noise ratio, measured against the mean power of each input block of NSAMP samples and
// split equally between the real and the imaginary part.
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "dsp/complex_input.hpp"
#include "library/model_registry.hpp"
#include "models/noise_common.hpp"

namespace ormel::dravik {

class cawgn final : public system_model_base {
public:
    cawgn() : resistances{{"RIN", DBL_MAX}, {"ROUT", 0.0}} {}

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

const ormel::parameter_table& cawgn::parameter_table() {
    static const ormel::parameter_table table = build_noise_parameter_table();
    return table;
}

namespace {
const scalar_parameter<cawgn> cawgn_parameters[] = {
    real_parameter<&cawgn::nsamp>("NSAMP"), real_parameter<&cawgn::rin>("RIN"), real_parameter<&cawgn::rout>("ROUT"),
    real_parameter<&cawgn::seed>("SEED"),   real_parameter<&cawgn::snr>("SNR"),
};
}  // namespace

// One complex port each way; any port number answers as port 0.
int cawgn::get_input_type(const int*) { return ORMEL_SIGNAL_COMPLEX; }
int cawgn::get_output_type(const int*) { return ORMEL_SIGNAL_COMPLEX; }
double cawgn::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double cawgn::get_output_resistance(const int*) { return output_resistance(resistances); }
int cawgn::samples_consumed(const int*) { return truncate_to_int32(nsamp); }
int cawgn::samples_produced(const int*) { return truncate_to_int32(nsamp); }

bool cawgn::set_text_parameter(const std::string&, const std::string&) { return false; }
int cawgn::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, cawgn_parameters, parameter_table(), name, value);
}
std::string cawgn::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}

int cawgn::prepare() {
    noise.start_block(snr, seed);
    return 0;
}

// The block's noise power is (mean of |x|^2) / linear SNR, half of it in each part. Each sample
// takes two Gaussian values before it is read the second time: the first for the imaginary part,
// the second for the real part.
int cawgn::evaluate() {
    if (!noise.running() || !block_size_servable(nsamp)) return 1;
    double sum = 0.0;
    for_each_block_sample(nsamp, [&](std::int32_t i) {
        complex_value x;
        read_complex_input(callbacks, 0, i, x);
        sum += x.im * x.im + x.re * x.re;
    });
    const double sigma = std::sqrt(sum / nsamp / noise.snr_linear * 0.5);
    random_source& generator = *noise.generator;
    for_each_block_sample(nsamp, [&](std::int32_t i) {
        const double g1 = generator.next_gaussian();
        const double g2 = generator.next_gaussian();
        complex_value x;
        read_complex_input(callbacks, 0, i, x);
        callbacks.write_complex_output(0, complex_value{x.re + g2 * sigma, x.im + g1 * sigma});
    });
    return 0;
}

int cawgn::teardown() {
    noise.stop();
    return 0;
}

namespace {
const model_registration<cawgn> registration{"cawgn"};
}  // namespace

}  // namespace ormel::dravik
