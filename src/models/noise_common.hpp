// What the four noise models share: their parameter tables, the run set-up of the block models
// (awgn, cawgn) and of the power-input models (awgnip, cawgnip), and the power-input models' clock.
//
// The models are separate classes, each derived directly from system_model_base, so the shared
// steps are templates over the model and reach its members by name.
#ifndef ORMEL_MODELS_NOISE_COMMON_HPP
#define ORMEL_MODELS_NOISE_COMMON_HPP

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ormel_channels/system_model_base.hpp>

#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "framework/random_source.hpp"

namespace ormel::dravik {

inline constexpr double largest_int32 = 2147483647.0;

// awgn and cawgn: SNR [dB], NSAMP [samples per block], SEED, RIN [ohm], ROUT [ohm].
inline ormel::parameter_table build_noise_parameter_table() {
    ormel::parameter_table table;
    table["SNR"] = ormel::make_bounds('[', -200.0, ']', 200.0);
    table["NSAMP"] = ormel::make_bounds('[', 1.0, ']', largest_int32);
    table["SEED"] = ormel::make_bounds('[', 0.0, ']', largest_int32);
    table["RIN"] = ormel::make_bounds('[', 0.0, ']', DBL_MAX);
    table["ROUT"] = ormel::make_bounds('[', 0.0, ']', DBL_MAX);
    return table;
}

// awgnip and cawgnip: RIN1, RIN2, ROUT [ohm], SNR [dB], SEED.
inline ormel::parameter_table build_power_noise_parameter_table() {
    ormel::parameter_table table;
    table["RIN1"] = ormel::make_bounds('[', 0.0, ']', DBL_MAX);
    table["RIN2"] = ormel::make_bounds('[', 0.0, ']', DBL_MAX);
    table["ROUT"] = ormel::make_bounds('[', 0.0, ']', DBL_MAX);
    table["SNR"] = ormel::make_bounds('[', -200.0, ']', 200.0);
    table["SEED"] = ormel::make_bounds('[', 0.0, ']', largest_int32);
    return table;
}

// Runs body(i) for i = 0, 1, ... while nsamp > i, compared as doubles, so a fractional block size
// rounds up. Sample indices are 32-bit, so a stored NSAMP beyond the largest index (the range
// check answers 2 for it but keeps it) stops at that index instead of wrapping.
template <class Body>
void for_each_block_sample(double nsamp, Body body) {
    for (std::int32_t i = 0; nsamp > i; ++i) {
        body(i);
        if (i == std::numeric_limits<std::int32_t>::max()) break;
    }
}

// A block longer than the largest sample index cannot be offered by any host (the block-size hooks
// then answer the integer indefinite), and reading it would take 2^31 host calls per loop: such a
// block is refused.
inline bool block_size_servable(double nsamp) { return !(nsamp > largest_int32); }

// All four: the generator lives from prepare to teardown; evaluating without one answers 1.
template <class Model>
int teardown_noise(Model& model) {
    model.generator.reset();
    return 0;
}

// --- awgn and cawgn -----------------------------------------------------------------------------

// The host's SNR stays in dB in `snr`; each prepare converts it afresh, so prepare, teardown,
// prepare repeats the first run exactly.
template <class Model>
int prepare_block_noise(Model& model) {
    model.snr_linear = db_to_linear(model.snr);
    model.generator = std::make_unique<random_source>(seed_from_low_32_bits(model.seed));
    return 0;
}

// --- awgnip and cawgnip -------------------------------------------------------------------------

template <class Model>
int prepare_power_noise(Model& model) {
    model.snr_linear = db_to_linear(model.snr);
    model.m_flag = 0;
    model.variance_stale = true;
    model.m_time_pos = 0.0;
    model.generator = std::make_unique<random_source>(truncate_to_int32(model.seed));
    return 0;
}

// The output runs at the signal's rate; the power port's interval plays no part.
template <class Model>
void propagate_signal_interval(Model& model) {
    const double interval = model.callbacks.get_input_sample_interval(0);
    model.callbacks.set_output_sample_interval(0, interval);
}

// The power port advances only after an evaluation that used up one of its sample intervals.
template <class Model>
int power_noise_samples_consumed(const Model& model, const int* port) {
    if (*port == 1) return model.m_flag == 0 ? 1 : 0;
    return 1;
}

// One evaluation of the power-input clock. The clock counts port 0's time (m_time_pos, seconds)
// against port 1's sample interval: a power sample is read at the first evaluation after the
// previous interval ran out, and an output sample is written only while the signal sample still
// falls inside the current interval. sigma_of turns the variance into the noise scale of one part;
// emit draws the noise and writes one output sample. Any sample intervals the host reports are
// used as they are: a NaN makes both comparisons false.
template <class Model, class SigmaOf, class Emit>
int evaluate_power_noise(Model& model, SigmaOf sigma_of, Emit emit) {
    if (!model.generator) return 1;
    if (model.variance_stale) {
        const double power = model.callbacks.read_input(1, 0).as_real();
        model.m_variance = power / model.snr_linear;
        model.variance_stale = false;
    }
    const double sigma = sigma_of(model.m_variance);
    model.m_flag = 0;
    const double t0 = model.callbacks.get_input_sample_interval(0);
    const double t1 = model.callbacks.get_input_sample_interval(1);
    if (t1 >= model.m_time_pos + t0) {
        emit(sigma);
        model.m_time_pos = t0 + model.m_time_pos;
    }
    if (model.m_time_pos + t0 >= t1) {
        model.m_flag = 1;
        model.m_time_pos = model.m_time_pos - t1;
        model.variance_stale = true;
    }
    return 0;
}

}  // namespace ormel::dravik

#endif
