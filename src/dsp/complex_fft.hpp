// In-place radix-2 discrete Fourier transform of complex baseband sequences.
#ifndef ORMEL_DSP_COMPLEX_FFT_HPP
#define ORMEL_DSP_COMPLEX_FFT_HPP

#include <cstddef>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

namespace ormel::dravik {

// Replaces x[0..n-1] by X[k] = sum_j x[j] exp(-2 pi i direction j k / n): direction +1 forward,
// -1 inverse. Unscaled, so forward then inverse gives n times the input. n must be a power of two
// (0 and 1 leave the data alone). Allocates nothing.
void complex_fft(complex_value* x, std::size_t n, const int& direction);

inline void complex_fft(std::vector<complex_value>& sequence, const int& direction) {
    complex_fft(sequence.data(), sequence.size(), direction);
}

}  // namespace ormel::dravik

#endif
