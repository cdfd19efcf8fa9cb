// The rate at which a tapped-delay-line channel's fading runs, from the Doppler frequency and the
// sample interval. Kept apart from the fading itself so that a host can tell before a run whether
// the model will serve a setting, from the code the model runs.
#ifndef ORMEL_TDL_TDL_FADING_DESIGN_HPP
#define ORMEL_TDL_TDL_FADING_DESIGN_HPP

#include <cstdint>

namespace ormel::dravik {

inline constexpr std::int32_t fading_filter_length = 4096;                         // taps = spectrum bins
inline constexpr std::int32_t fading_transform_length = 2 * fading_filter_length;  // overlap-save
inline constexpr std::int32_t fading_block_yield = fading_transform_length - fading_filter_length + 1;
inline constexpr double fewest_fading_samples_per_period = 16.0;
// The largest fs / fd a design serves: npts = floor(fs / (16 fd)) must fit 31 bits.
inline constexpr double largest_tdl_fading_ratio = fewest_fading_samples_per_period * 2147483648.0;

struct tdl_fading_design {
    std::int32_t npts = 0;       // output samples per fading sample, >= 1
    double fading_rate = 0.0;    // Hz
    double bins_below_fd = 0.0;  // spectrum bins between 0 and fd
};

// The rate of one run's fading: false (design untouched) when fd or dt is not a finite number
// greater than 0, or when fs / fd is so large that npts would not fit 31 bits.
bool design_tdl_fading(double fd, double dt, tdl_fading_design& design);

}  // namespace ormel::dravik

#endif
