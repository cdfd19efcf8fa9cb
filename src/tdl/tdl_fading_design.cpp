/*
 * Picks how many output samples each fading sample spans, writing the result only when every check
 * passes.
 */
#include "tdl/tdl_fading_design.hpp"

#include <cmath>

namespace ormel::dravik {

bool design_tdl_fading(double fd, double dt, tdl_fading_design& design) {
    if (!(fd > 0) || !(dt > 0) || !std::isfinite(fd) || !std::isfinite(dt)) return false;
    const double ratio = 1 / (dt * fd);
    if (!(ratio > 0) || !std::isfinite(ratio)) return false;
    const double span = std::floor(ratio / fewest_fading_samples_per_period);
    if (span > 2147483647.0) return false;
    tdl_fading_design d;
    // A ratio of 10000 gives 625 and 16 fading samples per period; a ratio below 16 floors to 0
    // and becomes 1.
    d.npts = span < 1 ? 1 : static_cast<std::int32_t>(span);
    d.fading_rate = 1 / (dt * d.npts);
    d.bins_below_fd = fd / (d.fading_rate / fading_filter_length);
    if (!std::isfinite(d.fading_rate)) return false;
    design = d;
    return true;
}

}  // namespace ormel::dravik
