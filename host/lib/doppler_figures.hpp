// What the fading models' Doppler design realises for a maximum Doppler frequency and a sample
// interval, against the classical (Clarke) process a user expects, computed from the library's own
// design code.
//
// The generator filters white noise block by block with a 2048-bin response sampled every d hertz.
// Within a block the process has the line spectrum |H[k]|^2 at k d; from one block to the next it
// shares only the M - 1 noise values of the overlap, so the step across each block seam is far
// larger than the steps within. When fs / 2048 > FD / 10 the process runs at fs / npts with d just
// under FD / 10: about ten lines below FD, the last one weighted by (1 - f^2/FD^2)^(-1/2), which
// swings with the exact ratio fs / FD. The figures follow from the filter's impulse response: the
// mean square step within a block and across a seam gives the RMS Doppler spread of the output,
// Rice's formula within blocks plus the crossing probability of the seam step gives the
// level-crossing rate, and the circular autocorrelation its first zero.
#ifndef ORMEL_HOST_DOPPLER_FIGURES_HPP
#define ORMEL_HOST_DOPPLER_FIGURES_HPP

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ormel::host {

// printf's %g at `digits` significant digits: numbers in messages stay short.
std::string short_number(double v, int digits = 3);

// A departure of the level-crossing rate (and so of the fade duration) from Clarke's larger than
// this (relative) is said before a run. The crossing rate is the figure that shapes error bursts;
// the RMS spread is stated with it but not judged, since the seams' steps, too small to move
// the envelope across a level often, raise it at every setting where the process runs slower than
// the signal.
constexpr double doppler_departure_threshold = 0.05;
// The envelope levels, in dB relative to the RMS level, at which crossings are figured.
const std::vector<double>& standard_crossing_levels_db();

struct doppler_figures {
    bool valid = false;                           // the design serves this FD and interval
    double doppler = 0.0, sample_interval = 0.0;  // Hz, s
    std::int32_t npts = 0, filter_length = 0;
    double bin_spacing = 0.0;        // d, Hz
    double fading_interval = 0.0;    // seconds between fading samples (npts dt, or dt)
    double rms_spread = 0.0;         // Hz, of the output's gains
    double rms_spread_clarke = 0.0;  // FD / sqrt 2
    std::vector<double> levels_db;   // standard_crossing_levels_db
    std::vector<double> lcr;         // upcrossings per second at each level
    std::vector<double> lcr_clarke;  // sqrt(2 pi) FD rho exp(-rho^2)
    // Fade durations follow: the envelope's distribution is Rayleigh at every sample, so the time
    // below a level is Clarke's and the duration is its ratio to the crossing rate.
    double first_zero = std::nan("");  // s, of the autocorrelation's real part
    double first_zero_clarke = 0.0;    // 2.4048 / (2 pi FD)

    double rms_ratio() const { return rms_spread / rms_spread_clarke; }
    double lcr_ratio(std::size_t level) const { return lcr[level] / lcr_clarke[level]; }
    // The largest relative departure of the crossing rates.
    double departure() const;
    bool departs() const { return valid && departure() > doppler_departure_threshold; }
};

// Throws nothing; valid false when the design refuses fd and dt.
doppler_figures realised_doppler(double fd, double dt);

// The values near a setting at which the realised figures lie within the threshold: the nearest
// sample intervals below and above dt (fd held) and Doppler frequencies below and above fd (dt
// held), within a factor of ten each way; NaN where none is found.
struct doppler_remedies {
    double dt_below = std::nan(""), dt_above = std::nan("");
    double fd_below = std::nan(""), fd_above = std::nan("");
};
doppler_remedies nearest_within_threshold(double fd, double dt);

// One line saying how the realised process departs from Clarke's, with the nearest settings that
// bring it within the threshold; empty when it does not depart. `what` names the setting
// ("mrfch VM=12: FD 10 Hz").
std::string doppler_departure_line(const std::string& what, double fd, double dt);

}  // namespace ormel::host

#endif
