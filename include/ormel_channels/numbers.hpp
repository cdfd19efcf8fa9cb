// numbers.hpp - the few numbers and conversions the models and their hosts must share exactly.
#ifndef ORMEL_CHANNELS_NUMBERS_HPP
#define ORMEL_CHANNELS_NUMBERS_HPP

#include <cmath>

namespace ormel {

// The nearest double to pi.
inline constexpr double pi = 3.141592653589793;

// A power ratio in dB to a linear ratio, dividing first.
inline double db_to_linear(double x) { return std::pow(10.0, x / 10.0); }
// And a linear power ratio in dB.
inline double linear_to_db(double x) { return 10.0 * std::log10(x); }

}  // namespace ormel

#endif
