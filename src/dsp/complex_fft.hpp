// In-place radix-2 discrete Fourier transform of complex baseband sequences.
#ifndef ORMEL_DSP_COMPLEX_FFT_HPP
#define ORMEL_DSP_COMPLEX_FFT_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

#include "dsp/transform_length.hpp"

namespace ormel::dravik {

// Replaces x[0..n-1] by X[k] = sum_j x[j] exp(-2 pi i direction j k / n): direction +1 forward,
// -1 inverse. Unscaled, so forward then inverse gives n times the input. n must be a power of two
// (0 and 1 leave the data alone). Allocates nothing.
void complex_fft(complex_value* x, std::size_t n, const int& direction);

inline void complex_fft(std::vector<complex_value>& sequence, const int& direction) {
    complex_fft(sequence.data(), sequence.size(), direction);
}

// The transform of transform_length values begins by moving value i to position
// bit_reversed_positions()[i] (i's 11 bits reversed). A caller that writes its values there itself
// saves that pass: complex_fft_of_bit_reversed then gives complex_fft's results bit for bit.
const std::array<std::uint16_t, transform_length>& bit_reversed_positions();
void complex_fft_of_bit_reversed(complex_value* x, const int& direction);

}  // namespace ormel::dravik

#endif
