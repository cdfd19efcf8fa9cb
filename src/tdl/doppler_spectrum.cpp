#include "tdl/doppler_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <ormel_channels/numbers.hpp>

namespace ormel::dravik {

namespace {

struct gaussian_part {
    double weight;  // share of the kind's power
    double centre;  // in units of fd
    double width;   // standard deviation, in units of fd
};

// A Gaussian's power is its peak times its width; the second part's peak is given in dB below the
// first's.
constexpr double gaus1_second = 0.1 * 0.1;                    // -10 dB peak, width 0.1
constexpr double gaus1_first = 0.05;                          // width 0.05
constexpr double gaus2_second = 0.15 * 0.031622776601683794;  // -15 dB peak, width 0.15
constexpr double gaus2_first = 0.1;                           // width 0.1

constexpr gaussian_part gaus1_parts[2] = {
    {gaus1_first / (gaus1_first + gaus1_second), -0.8, 0.05},
    {gaus1_second / (gaus1_first + gaus1_second), 0.4, 0.1},
};
constexpr gaussian_part gaus2_parts[2] = {
    {gaus2_first / (gaus2_first + gaus2_second), 0.7, 0.1},
    {gaus2_second / (gaus2_first + gaus2_second), -0.4, 0.15},
};

double gaussian_power(const gaussian_part (&parts)[2], double low, double high) {
    double total = 0.0;
    for (const gaussian_part& part : parts) {
        const double scale = part.width * std::sqrt(2.0);
        total = total +
                part.weight * 0.5 * (std::erf((high - part.centre) / scale) - std::erf((low - part.centre) / scale));
    }
    return total;
}

}  // namespace

double doppler_band_power(doppler_kind kind, double fd, double shift, double low, double high) {
    // In units of fd, relative to the spectrum's centre.
    const double a = (low - shift) / fd;
    const double b = (high - shift) / fd;
    switch (kind) {
        case doppler_kind::classical: {
            const double lo = std::clamp(a, -1.0, 1.0);
            const double hi = std::clamp(b, -1.0, 1.0);
            return (std::asin(hi) - std::asin(lo)) / pi;
        }
        case doppler_kind::flat: {
            const double lo = std::clamp(a, -1.0, 1.0);
            const double hi = std::clamp(b, -1.0, 1.0);
            return (hi - lo) * 0.5;
        }
        case doppler_kind::gaus1: return gaussian_power(gaus1_parts, a, b);
        case doppler_kind::gaus2: return gaussian_power(gaus2_parts, a, b);
    }
    return 0.0;
}

}  // namespace ormel::dravik
