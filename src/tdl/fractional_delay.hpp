// Delays by a fraction of a sample: a Kaiser-windowed sinc of 64 taps (beta 10) centred on the
// delay.
//
// For a delay d = whole + fraction (0 < fraction < 1), the taps sit at whole - 31 .. whole + 32 and
// tap j holds sinc(j - d) w(j - d), the window w reaching 0 at +-32 from the delay. Against the
// exact delay of a band-limited signal the response errs by less than 1.1e-5 for every frequency
// within 0.40 fs of the carrier and by less than 2.2e-5 within 0.45 fs (relative to the signal's
// amplitude, every fraction); beyond 0.45 fs it falls off towards fs / 2. A causal channel reading
// 31 samples ahead must lag its output by that much: `interpolator_lookahead`.
#ifndef ORMEL_TDL_FRACTIONAL_DELAY_HPP
#define ORMEL_TDL_FRACTIONAL_DELAY_HPP

#include <array>
#include <cstdint>

namespace ormel::dravik {

inline constexpr int interpolator_half_length = 32;
inline constexpr int interpolator_taps = 2 * interpolator_half_length;
inline constexpr int interpolator_lookahead = interpolator_half_length - 1;
inline constexpr double interpolator_beta = 10.0;

// Taps for the fraction 0 <= fraction < 1: taps[i] multiplies the sample i - 31 samples behind the
// whole part of the delay (i = 0 .. 63).
std::array<double, interpolator_taps> fractional_delay_taps(double fraction);

}  // namespace ormel::dravik

#endif
