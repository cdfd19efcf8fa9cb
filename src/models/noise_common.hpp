// What the four noise models share: the sample types that tell the real models from the complex
// ones, the block loop of awgn and cawgn, and two small state types: the run (generator and SNR
// ratio) of all four and the power-input clock of awgnip and cawgnip.
#ifndef ORMEL_MODELS_NOISE_COMMON_HPP
#define ORMEL_MODELS_NOISE_COMMON_HPP

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/system_model_base.hpp>

#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "framework/random_source.hpp"

namespace ormel::dravik {

inline constexpr double largest_int32 = models::largest_int32;

// The sample type of a noise model: how it reads port 0, the power of a sample, how the noise
// power splits over the parts, and how the noise of one sample is drawn and added.
struct real_samples {
    using value = double;
    static constexpr int signal_type = ORMEL_SIGNAL_REAL;
    static double read(const host_callbacks& callbacks, int index) { return callbacks.read_as_real(0, index); }
    static double power(double v) { return v * v; }
    static double part_variance(double variance) { return variance; }
    static double draw(random_source& generator) { return generator.next_gaussian(); }
    static void write_noisy(const host_callbacks& callbacks, double v, double n, double sigma) {
        callbacks.write_real_output(0, v + n * sigma);
    }
};

// Circular noise: half the noise power in each part.
struct complex_samples {
    using value = complex_value;
    static constexpr int signal_type = ORMEL_SIGNAL_COMPLEX;
    static complex_value read(const host_callbacks& callbacks, int index) {
        complex_value x;
        callbacks.read_as_complex(0, index, x);
        return x;
    }
    static double power(const complex_value& x) { return x.im * x.im + x.re * x.re; }
    static double part_variance(double variance) { return variance * 0.5; }
    static complex_value draw(random_source& generator) { return next_complex_gaussian(generator); }
    static void write_noisy(const host_callbacks& callbacks, const complex_value& x, const complex_value& n,
                            double sigma) {
        callbacks.write_complex_output(0, complex_value{x.re + n.re * sigma, x.im + n.im * sigma});
    }
};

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
    double variance = 0.0;       // M_VARIANCE: noise variance in use [power units of port 1]
    std::int32_t flag = 0;       // M_FLAG: 1 after an evaluation that used up a power interval
    double time_pos = 0.0;       // M_TIME_POS [s]: position within the power interval
    bool variance_stale = true;  // the next evaluation reads a new power sample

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
            const double power = callbacks.read_as_real(1, 0);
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
