// What the four noise models share: their parameter tables, the block loop of awgn and cawgn, and
// two small state types the models hold: the run (generator and SNR ratio) of all four and the
// power-input clock of awgnip and cawgnip.
#ifndef ORMEL_MODELS_NOISE_COMMON_HPP
#define ORMEL_MODELS_NOISE_COMMON_HPP

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ormel_channels/system_model_base.hpp>

#include "dsp/complex_input.hpp"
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

// The run of each of the four: the generator, alive from prepare to teardown (evaluating without
// one answers 1), and the SNR as a power ratio. The host's SNR stays in dB in the model's
// parameter; each prepare converts it afresh, so prepare, teardown, prepare repeats the first run
// exactly.
struct noise_run {
    std::unique_ptr<random_source> generator;
    double snr_linear = 0.0;

    // awgn and cawgn: the seed keeps the low 32 bits of its 64-bit truncation.
    void start_block(double snr, double seed) {
        snr_linear = db_to_linear(snr);
        generator = std::make_unique<random_source>(seed_from_low_32_bits(seed));
    }
    // awgnip and cawgnip: the seed is truncated to 32 bits directly.
    void start_power(double snr, double seed) {
        snr_linear = db_to_linear(snr);
        generator = std::make_unique<random_source>(truncate_to_int32(seed));
    }
    void stop() { generator.reset(); }
    bool running() const { return generator != nullptr; }
};

// --- awgnip and cawgnip -------------------------------------------------------------------------

// The power-input clock. It counts port 0's time (time_pos, seconds) against port 1's sample
// interval: a power sample is read at the first evaluation after the previous interval ran out, and
// an output sample is written only while the signal sample still falls inside the current
// interval. The three named fields are parameters a host may read back or restore by name.
struct power_input_clock {
    double variance = DBL_MAX;       // M_VARIANCE: noise variance in use [power units of port 1]
    std::int32_t flag = 2147483647;  // M_FLAG: 1 after an evaluation that used up a power interval
    double time_pos = DBL_MAX;       // M_TIME_POS [s]: position within the power interval
    bool variance_stale = true;      // the next evaluation reads a new power sample

    // The start of a run: at the beginning of a power interval, with a power sample due.
    void restart() {
        flag = 0;
        variance_stale = true;
        time_pos = 0.0;
    }

    // Samples port 1 gives up per evaluation: it advances only after an evaluation that used up one
    // of its sample intervals.
    int power_samples_consumed() const { return flag == 0 ? 1 : 0; }

    // One evaluation: emit(variance) draws the noise and writes one output sample when the signal
    // sample lies inside the interval; snr_linear is the run's signal-to-noise power ratio. Any
    // sample intervals the host reports are used as they are: a NaN makes both comparisons false.
    template <class Emit>
    void tick(const host_callbacks& callbacks, double snr_linear, Emit emit) {
        if (variance_stale) {
            const double power = read_real_input(callbacks, 1, 0);
            variance = power / snr_linear;
            variance_stale = false;
        }
        flag = 0;
        const double t0 = callbacks.get_input_sample_interval(0);
        const double t1 = callbacks.get_input_sample_interval(1);
        if (t1 >= time_pos + t0) {
            emit(variance);
            time_pos = t0 + time_pos;
        }
        if (time_pos + t0 >= t1) {
            flag = 1;
            time_pos = time_pos - t1;
            variance_stale = true;
        }
    }
};

// The output runs at the signal's rate; the power port's interval plays no part.
inline void propagate_signal_interval(const host_callbacks& callbacks) {
    const double interval = callbacks.get_input_sample_interval(0);
    callbacks.set_output_sample_interval(0, interval);
}

}  // namespace ormel::dravik

#endif
