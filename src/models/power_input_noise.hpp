// awgnip and cawgnip: white Gaussian noise added to a signal (port 0) at a set signal-to-noise
// ratio, against a signal power delivered on a second, real port (port 1) that may run at a lower
// rate. The power divided by the linear ratio is the noise power of a sample, shared out over the
// parts by the sample type (noise_common.hpp): one implementation serves both.
#ifndef ORMEL_MODELS_POWER_INPUT_NOISE_HPP
#define ORMEL_MODELS_POWER_INPUT_NOISE_HPP

#include <cmath>
#include <cstdint>
#include <string>

#include "models/noise_common.hpp"

namespace ormel::dravik {

template <class Samples, const model_descriptor& Facts>
class power_input_noise final : public system_model_base {
    static_assert(Samples::signal_type == Facts.signal_type && Facts.power_input());

public:
    power_input_noise();

    static const ormel::parameter_table& parameter_table() {
        static const ormel::parameter_table table = ormel::make_parameter_table(Facts);
        return table;
    }

    // Signal in on port 0 and out, the power in on port 1 always real; port numbers beyond these
    // answer real.
    int get_input_type(const int* port) override { return *port == 0 ? Samples::signal_type : ORMEL_SIGNAL_REAL; }
    int get_output_type(const int* port) override { return *port == 0 ? Samples::signal_type : ORMEL_SIGNAL_REAL; }
    double get_input_resistance(const int* port) override { return input_resistance(resistances, port, true); }
    double get_output_resistance(const int*) override { return output_resistance(resistances); }
    int num_inputs() override { return Facts.inputs; }
    void propagate_sample_interval() override { propagate_signal_interval(callbacks); }
    bool query_15(const opaque_words&) override { return true; }
    int samples_consumed(const int* port) override { return *port == 1 ? clock.power_samples_consumed() : 1; }
    bool set_text_parameter(const std::string&, const std::string&) override { return false; }
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override {
        return describe_parameter_range(parameter_table(), name);
    }
    int prepare() override {
        clock.restart();
        noise.start_power(snr, seed);
        return 0;
    }
    int evaluate() override;
    int teardown() override {
        noise.stop();
        return 0;
    }

    double rin1;              // RIN1 [ohm], port 0, stored only
    double rin2;              // RIN2 [ohm], port 1, stored only
    double rout;              // ROUT [ohm], stored only
    double snr;               // SNR [dB], as the host set it
    double seed;              // SEED
    noise_run noise;          // generator and SNR ratio, from prepare to teardown
    power_input_clock clock;  // M_FLAG, M_TIME_POS, M_VARIANCE
    port_resistances resistances = resistances_of(Facts);
};

// The running state comes first and has no range: a host may restore it by name.
template <class Samples, const model_descriptor& Facts>
inline constexpr scalar_parameter<power_input_noise<Samples, Facts>> power_input_noise_parameters[] = {
    integer_parameter<&power_input_noise<Samples, Facts>::clock, &power_input_clock::flag>("M_FLAG"),
    real_parameter<&power_input_noise<Samples, Facts>::clock, &power_input_clock::time_pos>("M_TIME_POS"),
    real_parameter<&power_input_noise<Samples, Facts>::clock, &power_input_clock::variance>("M_VARIANCE"),
    real_parameter<&power_input_noise<Samples, Facts>::rin1>("RIN1"),
    real_parameter<&power_input_noise<Samples, Facts>::rin2>("RIN2"),
    real_parameter<&power_input_noise<Samples, Facts>::rout>("ROUT"),
    real_parameter<&power_input_noise<Samples, Facts>::seed>("SEED"),
    real_parameter<&power_input_noise<Samples, Facts>::snr>("SNR"),
};

template <class Samples, const model_descriptor& Facts>
power_input_noise<Samples, Facts>::power_input_noise() {
    static_assert(binds_every_scalar(power_input_noise_parameters<Samples, Facts>, Facts));
    set_defaults(*this, power_input_noise_parameters<Samples, Facts>, Facts);
}

template <class Samples, const model_descriptor& Facts>
int power_input_noise<Samples, Facts>::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, power_input_noise_parameters<Samples, Facts>, parameter_table(), name, value);
}

// The noise is drawn before the signal sample is read.
template <class Samples, const model_descriptor& Facts>
int power_input_noise<Samples, Facts>::evaluate() {
    if (!noise.running()) return 1;
    clock.tick(callbacks, noise.snr_linear, [this](double variance) {
        const double sigma = std::sqrt(Samples::part_variance(variance));
        const typename Samples::value n = Samples::draw(*noise.generator);
        Samples::write_noisy(callbacks, Samples::read(callbacks, 0), n, sigma);
    });
    return 0;
}

}  // namespace ormel::dravik

#endif
