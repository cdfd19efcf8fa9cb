// The one transform length of the library: the fading generator's blocks and its Doppler filter's
// frequency response, and the spectra through which mrfc delays each path, all have this many bins.
#ifndef ORMEL_DSP_TRANSFORM_LENGTH_HPP
#define ORMEL_DSP_TRANSFORM_LENGTH_HPP

#include <cstdint>

namespace ormel::dravik {

inline constexpr std::int32_t transform_length = 2048;
// Bin of the highest frequency, fs / 2; the bins above it hold the negative frequencies.
inline constexpr std::int32_t nyquist_bin = transform_length / 2;
// 1 / 2048, a power of two and so exact: multiplying by it scales as dividing by the length would.
inline constexpr double inverse_transform_length = 1.0 / transform_length;
static_assert(inverse_transform_length * transform_length == 1.0, "the length must be a power of two");

}  // namespace ormel::dravik

#endif
