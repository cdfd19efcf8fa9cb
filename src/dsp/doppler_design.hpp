// The Doppler filter of the fading generator: from the maximum Doppler frequency and the sample
// interval, the rate at which the fading process runs and the frequency response that shapes it.
// Kept apart from the generator so that a host can ask what a run will realise from the very code
// the models run, without the generator's transforms and random source.
#ifndef ORMEL_DSP_DOPPLER_DESIGN_HPP
#define ORMEL_DSP_DOPPLER_DESIGN_HPP

#include <cstdint>
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

#include "dsp/transform_length.hpp"

namespace ormel::dravik {

// What the filter design derived for one run.
struct doppler_design {
    bool valid = false;              // false: FD and dt lie outside what the design can serve
    std::int32_t npts = 0;           // output samples per fading sample; 0 means one each
    std::int32_t filter_length = 0;  // M [fading samples], 1..2048
    double bin_spacing = 0.0;        // d [Hz] of a 2048-point spectrum of the fading process

    // R: fading samples each block yields.
    std::int32_t block_yield() const { return transform_length + 1 - filter_length; }
};

// The largest rate reduction e: the design forms e * 2048 in a 32-bit integer.
inline constexpr std::int32_t largest_rate_reduction = 0x7FFFFFFF >> 11;
// The largest fs / fd the design serves, near enough to say it: beyond it even the largest e leaves
// the bins of the fading spectrum wider than fd / 10.
inline constexpr double largest_design_ratio = static_cast<double>(largest_rate_reduction << 11) / 10.0;

// Designs the Doppler filter for maximum Doppler frequency fd [Hz] > 0 at sample interval dt [s] > 0,
// writing its 2048-bin frequency response (bin 0 at 0 Hz, 1024 at Nyquist, then the negative
// frequencies) into `filter`, resized to 2048. The response is scaled so that the sum of |H|^2 is
// 2048, i.e. it passes white noise at unit power.
//
// Refused (valid false, filter untouched) when fd or dt is not a finite number greater than 0, when
// fs/fd is so large that the rate reduction e would overflow e * 2048 in 32 bits, or when the
// filter length would fall outside 1..2048. Every loop is bounded.
doppler_design design_doppler_filter(double fd, double dt, std::vector<complex_value>& filter);

}  // namespace ormel::dravik

#endif
