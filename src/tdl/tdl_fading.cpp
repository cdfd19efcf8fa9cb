/*
 * Shapes seeded white Gaussian noise into fading samples and interpolates them up to the output
 * rate as complex path gains. Starting a run builds one filter response per distinct Doppler kind
 * and fills each path's four-sample window; from then on a window pulls samples singly, and a path
 * filters fresh noise only once its block is used up. Paths share the responses, the scratch
 * buffer, the weights and the phase, but own their noise, tail and window. For each output block
 * the weights are set from the phase first, then the windows move as gains are written, and the
 * phase is committed last.
 */
#include "tdl/tdl_fading.hpp"

#include <cmath>
#include <cstring>

#include "dsp/complex_fft.hpp"
#include "dsp/complex_product.hpp"

namespace ormel::dravik {

bool tdl_fading_response(doppler_kind kind, double fd, const tdl_fading_design& design,
                         std::vector<complex_value>& response) {
    const std::size_t bins = fading_filter_length;
    const double width = design.fading_rate / fading_filter_length;
    std::vector<double> power(bins);
    double total = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        // Bins from the middle up stand for negative frequencies: k = 4095 gives j = -1, whose
        // power is taken from -1.5 to -0.5 bin widths.
        const double j = k < bins / 2 ? static_cast<double>(k) : static_cast<double>(k) - static_cast<double>(bins);
        power[k] = doppler_band_power(kind, fd, 0.0, (j - 0.5) * width, (j + 0.5) * width);
        total = total + power[k];
    }
    // Written as a negation so that a NaN total is refused along with zero.
    if (!(total > 0) || !std::isfinite(total)) return false;

    // Amplitudes with the phase of a delay by half the filter, so that the impulse response lies
    // within the filter's taps, centred; the taps' energy is the bins' total, 1.
    std::vector<complex_value> taps(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double a = std::sqrt(power[k] / total);
        // The alternating sign turns the phase by pi per bin, which is a delay of 2048 of the 4096
        // taps.
        taps[k] = complex_value{k % 2 == 0 ? a : -a, 0.0};
    }
    complex_fft(taps.data(), bins, -1);
    // The unscaled transform multiplies the energy by 4096, so a factor of 1/64 per tap brings it
    // back to 1.
    const double scale = 1 / std::sqrt(static_cast<double>(bins));
    // Zeros fill the upper half, since the response must have as many bins as the noise transform
    // it is multiplied with.
    response.assign(static_cast<std::size_t>(fading_transform_length), complex_value{0.0, 0.0});
    for (std::size_t n = 0; n < bins; ++n) response[n] = complex_value{taps[n].re * scale, taps[n].im * scale};
    complex_fft(response.data(), response.size(), +1);
    const double inverse = 1.0 / fading_transform_length;
    for (complex_value& r : response) r = complex_value{r.re * inverse, r.im * inverse};
    return true;
}

void tdl_fading::release() {
    // Swapping with an empty temporary gives the memory back, where clear would keep the capacity.
    std::vector<std::vector<complex_value>>().swap(responses_);
    std::vector<path_state>().swap(paths_);
    std::vector<complex_value>().swap(work_);
    std::vector<std::array<double, 4>>().swap(weights_);
    std::vector<unsigned char>().swap(steps_after_);
    phase_ = 0;
    block_ = 0;
}

bool tdl_fading::start(double fd, double dt, const std::vector<doppler_kind>& kinds,
                       const std::vector<std::uint32_t>& streams, std::uint32_t seed, std::size_t largest_block) {
    release();
    tdl_fading_design design;
    if (!design_tdl_fading(fd, dt, design)) return false;
    std::array<int, doppler_kind_count> response_of{};
    response_of.fill(-1);
    for (doppler_kind kind : kinds) {
        // An index of -1 marks a kind with no response yet: kinds a, b, a build two responses, and
        // the third path reuses index 0.
        int& index = response_of[static_cast<std::size_t>(kind)];
        if (index >= 0) continue;
        index = static_cast<int>(responses_.size());
        responses_.emplace_back();
        if (!tdl_fading_response(kind, fd, design, responses_.back())) {
            release();
            return false;
        }
    }
    design_ = design;
    work_.assign(static_cast<std::size_t>(fading_transform_length), complex_value{0.0, 0.0});
    weights_.assign(largest_block, std::array<double, 4>{});
    steps_after_.assign(largest_block, 0);
    paths_.resize(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        path_state& path = paths_[i];
        path.noise = gaussian_stream(seed, streams[i]);
        path.response = static_cast<std::size_t>(response_of[static_cast<std::size_t>(kinds[i])]);
        path.tail.resize(static_cast<std::size_t>(fading_filter_length - 1));
        // Noise before the start: the first block is already the stationary process.
        for (complex_value& x : path.tail) x = path.noise.next_complex();
        path.block.assign(static_cast<std::size_t>(fading_block_yield), complex_value{0.0, 0.0});
        // Marks the block as used up, so the first sample drawn below generates one; work_, the
        // response index and the tail must be set by then.
        path.used = path.block.size();
        for (complex_value& w : path.window) w = next_fading_sample(path);
    }
    phase_ = 0;
    return true;
}

void tdl_fading::generate_block(path_state& path) {
    const std::size_t kept = path.tail.size();
    std::memcpy(work_.data(), path.tail.data(), kept * sizeof(complex_value));
    // After the 4095 kept values come 8192 - 4095 = 4097 new ones, exactly one block's yield, so
    // successive blocks join without a gap or a repeat.
    for (std::size_t i = kept; i < work_.size(); ++i) work_[i] = path.noise.next_complex();
    // The new tail must be saved here, because the transforms below overwrite work_ in place.
    std::memcpy(path.tail.data(), work_.data() + (work_.size() - kept), kept * sizeof(complex_value));
    complex_fft(work_.data(), work_.size(), +1);
    const std::vector<complex_value>& response = responses_[path.response];
    for (std::size_t k = 0; k < work_.size(); ++k) work_[k] = complex_product(work_[k], response[k]);
    complex_fft(work_.data(), work_.size(), -1);
    // Where the circular convolution equals the linear one.
    std::memcpy(path.block.data(), work_.data() + kept, path.block.size() * sizeof(complex_value));
    path.used = 0;
}

complex_value tdl_fading::next_fading_sample(path_state& path) {
    if (path.used == path.block.size()) generate_block(path);
    return path.block[path.used++];
}

void tdl_fading::step(std::size_t path) {
    path_state& p = paths_[path];
    p.window[0] = p.window[1];
    p.window[1] = p.window[2];
    p.window[2] = p.window[3];
    p.window[3] = next_fading_sample(p);
}

namespace {

// Cubic Lagrange weights on the nodes -1, 0, 1, 2 at u.
std::array<double, 4> lagrange_weights(double u) {
    // At u = 0 the weights are 0, 1, 0, 0, which returns the second sample exactly; at u = 0.5
    // they are -0.0625, 0.5625, 0.5625, -0.0625, again summing to 1.
    const double a = u + 1;
    const double c = u - 1;
    const double d = u - 2;
    return {-(u * c * d) / 6, (a * c * d) / 2, -(a * u * d) / 2, (a * u * c) / 6};
}

}  // namespace

complex_value tdl_fading::interpolate(std::size_t path, double u) const {
    const std::array<complex_value, 4>& s = paths_[path].window;
    const std::array<double, 4> w = lagrange_weights(u);
    return complex_value{w[0] * s[0].re + w[1] * s[1].re + w[2] * s[2].re + w[3] * s[3].re,
                         w[0] * s[0].im + w[1] * s[1].im + w[2] * s[2].im + w[3] * s[3].im};
}

void tdl_fading::begin_block(std::size_t n) {
    block_ = n;
    // Counts on a copy, leaving phase_ for end_block to move. With npts 4, phase_ 2 and n 5 the
    // phases are 2, 3, 0, 1, 2, and only the second sample is followed by a step.
    std::int32_t phase = phase_;
    const double npts = design_.npts;
    for (std::size_t m = 0; m < n; ++m) {
        weights_[m] = lagrange_weights(phase / npts);
        ++phase;
        steps_after_[m] = phase == design_.npts ? 1 : 0;
        if (phase == design_.npts) phase = 0;
    }
}

void tdl_fading::path_gains(std::size_t path, double amp, complex_value* gains) {
    path_state& p = paths_[path];
    if (design_.npts == 1) {
        // One fading sample per output sample: nothing to interpolate.
        for (std::size_t m = 0; m < block_; ++m) {
            gains[m] = complex_value{amp * p.window[1].re, amp * p.window[1].im};
            step(path);
        }
        return;
    }
    for (std::size_t m = 0; m < block_; ++m) {
        const std::array<double, 4>& w = weights_[m];
        const std::array<complex_value, 4>& s = p.window;
        const double re = w[0] * s[0].re + w[1] * s[1].re + w[2] * s[2].re + w[3] * s[3].re;
        const double im = w[0] * s[0].im + w[1] * s[1].im + w[2] * s[2].im + w[3] * s[3].im;
        gains[m] = complex_value{amp * re, amp * im};
        // The window moves only after the gain is written, as the sample at phase npts - 1 still
        // lies in the old span.
        if (steps_after_[m]) step(path);
    }
}

void tdl_fading::end_block() {
    // Summed in 64 bits so that a large block cannot overflow before the remainder; phase 2 plus 5
    // samples at npts 4 leaves 3.
    const std::int64_t advanced = static_cast<std::int64_t>(phase_) + static_cast<std::int64_t>(block_);
    phase_ = static_cast<std::int32_t>(advanced % design_.npts);
    block_ = 0;
}

}  // namespace ormel::dravik
