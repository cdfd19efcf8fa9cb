// Doppler filter design of the fading generator.
//
// The order of floating-point operations (the rotation of the response, the normalisation) is
// fixed, so a given FD and sample interval give the same response bit for bit on every build.
#include "dsp/doppler_design.hpp"

#include <cmath>
#include <cstdint>

namespace ormel::dravik {

doppler_design design_doppler_filter(double fd, double dt, std::vector<complex_value>& filter) {
    doppler_design design;
    if (!(std::isfinite(fd) && fd > 0.0 && std::isfinite(dt) && dt > 0.0)) return design;
    const double fs = 1.0 / dt;
    if (!std::isfinite(fs)) return design;

    // The fading process must be sampled finely enough that one bin of its 2048-point spectrum is at
    // most a tenth of fd; when the signal rate is too high for that, the process runs at fs / e.
    std::int32_t npts = 0;
    double d = fs * inverse_transform_length;
    const double finest_bin = fd / 10.0;
    if (d > finest_bin) {
        // The bin spacing only falls as e grows, so if the largest e allowed does not reach the target,
        // no e does: refuse instead of looping into an overflowing product.
        if (fs / static_cast<double>(largest_rate_reduction << 11) > finest_bin) return design;
        std::int32_t e = 0;
        do {
            e = e + 1;
            d = fs / static_cast<double>(e << 11);
        } while (d > finest_bin);
        npts = e;
    }

    // The impulse response spans five periods of fd.
    const double length = std::ceil(d * transform_length * 10 / (2 * fd));
    if (!(length >= 1.0 && length <= static_cast<double>(transform_length))) return design;
    const auto m = static_cast<std::int32_t>(length);
    const std::int32_t half = m / 2;

    filter.resize(static_cast<std::size_t>(transform_length));
    double sum = 0.0;
    for (std::int32_t i = 0; i < transform_length; ++i) {
        complex_value h;
        if (i <= nyquist_bin) {
            const double f = i * d;
            double a = 0.0;
            if (fd > f) a = 1.0 / std::sqrt(std::sqrt(1.0 - std::pow(f / fd, 2.0)));
            // Both parts carry the amplitude; the rotation delays the response by `half` fading
            // samples so that its main part lies within positions 0 to M - 1.
            const double phi = pi * (-2) * half * i * inverse_transform_length;
            const double c = std::cos(phi);
            const double s = std::sin(phi);
            h = complex_value{c * a - s * a, s * a + c * a};
        } else {
            const complex_value& mirror = filter[static_cast<std::size_t>(transform_length - i)];
            h = complex_value{mirror.re, -mirror.im};
        }
        filter[static_cast<std::size_t>(i)] = h;
        sum = sum + (h.re * h.re + h.im * h.im);
    }
    const double scale = std::sqrt(transform_length / sum);
    for (complex_value& h : filter) {
        h.re = h.re * scale;
        h.im = h.im * scale;
    }

    design.valid = true;
    design.npts = npts;
    design.filter_length = m;
    design.bin_spacing = d;
    return design;
}

}  // namespace ormel::dravik
