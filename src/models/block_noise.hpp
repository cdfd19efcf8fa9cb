// awgn and cawgn: white Gaussian noise added to a signal at a set signal-to-noise ratio, measured
// against the mean power of each input block of NSAMP samples. The two differ only in their sample
// type (noise_common.hpp): one implementation serves both.
#ifndef ORMEL_MODELS_BLOCK_NOISE_HPP
#define ORMEL_MODELS_BLOCK_NOISE_HPP

#include <cmath>
#include <cstdint>
#include <string>

#include "models/noise_common.hpp"

namespace ormel::dravik {

template <class Samples, const model_descriptor& Facts>
class block_noise final : public system_model_base {
    static_assert(Samples::signal_type == Facts.signal_type && !Facts.power_input());

public:
    block_noise();

    static const ormel::parameter_table& parameter_table() {
        static const ormel::parameter_table table = ormel::make_parameter_table(Facts);
        return table;
    }

    // One port each way; any port number answers as port 0.
    int get_input_type(const int*) override { return Samples::signal_type; }
    int get_output_type(const int*) override { return Samples::signal_type; }
    double get_input_resistance(const int* port) override { return input_resistance(resistances, port, false); }
    double get_output_resistance(const int*) override { return output_resistance(resistances); }
    int samples_consumed(const int*) override { return truncate_to_int32(nsamp); }
    int samples_produced(const int*) override { return truncate_to_int32(nsamp); }
    bool set_text_parameter(const std::string&, const std::string&) override { return false; }
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override {
        return describe_parameter_range(parameter_table(), name);
    }
    int prepare() override {
        noise.start_block(snr, seed);
        return 0;
    }
    int evaluate() override;
    int teardown() override {
        noise.stop();
        return 0;
    }

    double snr;       // SNR [dB], as the host set it
    double nsamp;     // NSAMP [samples per block]
    double seed;      // SEED
    double rin;       // RIN [ohm], stored only
    double rout;      // ROUT [ohm], stored only
    noise_run noise;  // generator and SNR ratio, from prepare to teardown
    port_resistances resistances = resistances_of(Facts);
};

template <class Samples, const model_descriptor& Facts>
inline constexpr scalar_parameter<block_noise<Samples, Facts>> block_noise_parameters[] = {
    real_parameter<&block_noise<Samples, Facts>::nsamp>("NSAMP"),
    real_parameter<&block_noise<Samples, Facts>::rin>("RIN"),
    real_parameter<&block_noise<Samples, Facts>::rout>("ROUT"),
    real_parameter<&block_noise<Samples, Facts>::seed>("SEED"),
    real_parameter<&block_noise<Samples, Facts>::snr>("SNR"),
};

template <class Samples, const model_descriptor& Facts>
block_noise<Samples, Facts>::block_noise() {
    static_assert(binds_every_scalar(block_noise_parameters<Samples, Facts>, Facts));
    set_defaults(*this, block_noise_parameters<Samples, Facts>, Facts);
}

template <class Samples, const model_descriptor& Facts>
int block_noise<Samples, Facts>::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, block_noise_parameters<Samples, Facts>, parameter_table(), name, value);
}

// The block's noise power is (mean of the samples' power) / linear SNR, shared out over the parts
// by the sample type. The noise for a sample is drawn before the sample is read the second time.
template <class Samples, const model_descriptor& Facts>
int block_noise<Samples, Facts>::evaluate() {
    if (!noise.running() || !block_size_servable(nsamp)) return 1;
    double sum = 0.0;
    for_each_block_sample(nsamp, [&](std::int32_t i) { sum += Samples::power(Samples::read(callbacks, i)); });
    const double sigma = std::sqrt(Samples::part_variance(sum / nsamp / noise.snr_linear));
    random_source& generator = *noise.generator;
    for_each_block_sample(nsamp, [&](std::int32_t i) {
        const typename Samples::value n = Samples::draw(generator);
        Samples::write_noisy(callbacks, Samples::read(callbacks, i), n, sigma);
    });
    return 0;
}

}  // namespace ormel::dravik

#endif
