// Doppler filter design, block generation and per-sample gains of the fading generator.
//
// Every step keeps a fixed order of floating-point operations (the draw that goes to the imaginary
// part, the tail kept before filtering, the rotation of the response, the normalisation, the
// interpolation formula), so a given seed gives the same gains bit for bit on every build.
#include "dsp/fading_process.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "dsp/complex_fft.hpp"
#include "dsp/complex_product.hpp"

namespace ormel::dravik {

namespace {

complex_value noise_value(double amp, random_source& generator) {
    const complex_value g = next_complex_gaussian(generator);
    return complex_value{amp * g.re, amp * g.im};
}

// A design is a function of FD and the sample interval alone, and a host that makes many short
// runs (a BER sweep prepares its fading elements afresh for every unit of a thousand samples)
// designs the same few filters over and over, each costing more than a run's first block. The
// last few valid designs are kept for the life of the process, shared by all elements and threads;
// a kept one is the very result the design gave, so nothing downstream changes.
class kept_designs {
public:
    doppler_design design(double fd, double dt, std::vector<complex_value>& filter) {
        const std::uint64_t key_fd = bits_of(fd), key_dt = bits_of(dt);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            for (const kept& k : kept_)
                if (k.design.valid && k.fd == key_fd && k.dt == key_dt) {
                    filter = k.filter;
                    return k.design;
                }
        }
        const doppler_design designed = design_doppler_filter(fd, dt, filter);
        if (designed.valid) {
            const std::lock_guard<std::mutex> hold(lock_);
            kept& slot = kept_[next_];
            next_ = (next_ + 1) % kept_.size();
            slot.filter = filter;
            slot.fd = key_fd;
            slot.dt = key_dt;
            slot.design = designed;
        }
        return designed;
    }

private:
    // Compared bit for bit: the design is exact only for the very same values.
    static std::uint64_t bits_of(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    struct kept {
        std::uint64_t fd = 0, dt = 0;
        doppler_design design;  // invalid: the slot is empty
        std::vector<complex_value> filter;
    };
    std::mutex lock_;
    std::array<kept, 4> kept_;
    std::size_t next_ = 0;
};

// Never destroyed: elements on other threads may still be preparing while the process exits.
kept_designs& designs() {
    static kept_designs& kept = *new kept_designs;
    return kept;
}

}  // namespace

void generate_fading_block(fading_path& path, double amp, const doppler_design& design,
                           const std::vector<complex_value>& filter, random_source& generator,
                           std::vector<complex_value>& work, std::vector<complex_value>& into) {
    const auto n = static_cast<std::size_t>(transform_length);
    const auto overlap = static_cast<std::size_t>(design.filter_length - 1);
    if (!path.started) {
        for (std::size_t i = 0; i < overlap; ++i) path.tail[i] = noise_value(amp, generator);
        path.started = true;
    }
    for (std::size_t i = 0; i < overlap; ++i) work[i] = path.tail[i];
    for (std::size_t i = overlap; i < n; ++i) work[i] = noise_value(amp, generator);
    // The next block overlaps this one by the raw noise, not by filtered values.
    for (std::size_t i = 0; i < overlap; ++i) path.tail[i] = work[n - overlap + i];

    complex_fft(work, +1);
    for (std::size_t k = 0; k < n; ++k) work[k] = complex_product(work[k], filter[k]);
    complex_fft(work, -1);
    // Only positions M - 1 onwards equal the linear convolution; the scaling is per value, so it is
    // applied to those alone.
    const auto yield = static_cast<std::size_t>(design.block_yield());
    for (std::size_t i = 0; i < yield; ++i) {
        const complex_value& y = work[overlap + i];
        into[i] = complex_value{y.re * inverse_transform_length, y.im * inverse_transform_length};
    }
}

void fading_process::reset(std::size_t path_count) {
    design_ = doppler_design{};
    filter_.assign(static_cast<std::size_t>(transform_length), complex_value{0.0, 0.0});
    paths_.assign(path_count, fading_path{});
}

bool fading_process::design(double fd, double dt) {
    design_ = designs().design(fd, dt, filter_);
    if (!design_.valid) return false;
    const auto overlap = static_cast<std::size_t>(design_.filter_length - 1);
    const auto yield = static_cast<std::size_t>(design_.block_yield());
    work_.resize(static_cast<std::size_t>(transform_length));
    for (fading_path& path : paths_) {
        path.tail.resize(overlap);
        path.block.resize(yield);
        if (design_.npts != 0) path.next_block.resize(yield);
    }
    return true;
}

// With npts >= 2 the gains of a block's last span interpolate towards the first sample of the next
// block. That next block is generated at the first gain of the last span, the first moment any of
// its values is needed, and becomes the current block once the span is used up. With npts = 0 no
// sample of a block is needed early, so a block is generated when the one before is used up. Either
// way a path draws for its next block exactly when it first needs it, which fixes the order in which
// the paths of an element draw from their shared generator.
//
// The gains are written a run at a time: with npts = 0 a run of fading samples of the current block,
// otherwise the rest of one fading sample's span. Each gain is the expression a gain-by-gain loop
// evaluates, s + k ((s1 - s) / npts) for the k-th of the span, so the split changes no bit.
void fading_process::fill_gains(std::size_t index, double amp, random_source& generator, complex_value* gains,
                                std::size_t n) {
    fading_path& path = paths_[index];
    const std::int32_t yield = design_.block_yield();
    const std::int32_t npts = design_.npts;
    std::size_t written = 0;
    while (written < n) {
        if (path.remaining == 0) {
            if (path.next_ready) {
                std::swap(path.block, path.next_block);
                path.next_ready = false;
            } else {
                generate_fading_block(path, amp, design_, filter_, generator, work_, path.block);
            }
            path.remaining = yield;
        }
        const std::int32_t q = yield - path.remaining;
        const complex_value* samples = path.block.data() + q;
        if (npts == 0) {
            const std::size_t run = std::min(static_cast<std::size_t>(path.remaining), n - written);
            std::copy(samples, samples + run, gains + written);
            path.remaining = path.remaining - static_cast<std::int32_t>(run);
            written = written + run;
            continue;
        }

        if (q + 1 == yield && !path.next_ready) {
            generate_fading_block(path, amp, design_, filter_, generator, work_, path.next_block);
            path.next_ready = true;
        }
        const complex_value s = samples[0];
        const complex_value s1 = q + 1 < yield ? samples[1] : path.next_block[0];
        const double span = npts;
        const complex_value slope{(s1.re - s.re) / span, (s1.im - s.im) / span};
        const std::size_t run = std::min(static_cast<std::size_t>(npts - path.phase), n - written);
        complex_value* out = gains + written;
        for (std::size_t j = 0; j < run; ++j) {
            const double k = path.phase + static_cast<std::int32_t>(j);
            out[j] = complex_value{s.re + k * slope.re, s.im + k * slope.im};
        }
        path.phase = path.phase + static_cast<std::int32_t>(run);
        written = written + run;
        if (path.phase == npts) {
            path.phase = 0;
            path.remaining = path.remaining - 1;
        }
    }
}

complex_value fading_process::next_gain(std::size_t index, double amp, random_source& generator) {
    complex_value gain;
    fill_gains(index, amp, generator, &gain, 1);
    return gain;
}

void fading_process::release() {
    design_ = doppler_design{};
    std::vector<complex_value>().swap(filter_);
    std::vector<complex_value>().swap(work_);
    std::vector<fading_path>().swap(paths_);
}

}  // namespace ormel::dravik
