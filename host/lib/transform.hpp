// The discrete Fourier transform the host's analyses use.
#ifndef ORMEL_HOST_TRANSFORM_HPP
#define ORMEL_HOST_TRANSFORM_HPP

#include <vector>

#include "reference_host.hpp"

namespace ormel::host {

// In-place transform of x, unscaled, of any length; sign -1 is exp(-2 pi i j k / n). Safe to call
// from several threads at once.
void fft(std::vector<complex_value>& x, int sign);

}  // namespace ormel::host

#endif
