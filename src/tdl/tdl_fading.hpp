// Fading gains for the paths of a tapped-delay-line channel, right at any ratio of sample rate to
// Doppler frequency.
//
// Each path's fading runs at a rate of its own choosing, fs / npts, with npts = floor(fs / (16 fd))
// (at least 1): 16 to 32 fading samples per Doppler period whenever the signal is that much faster,
// the signal's own rate otherwise. At that rate white complex Gaussian noise is shaped by an FIR
// filter of filter_length taps through overlap-save transforms. The filter is the inverse transform
// of the square roots of the spectrum's power in each of filter_length bins (the density's
// integral over the bin, normalised to a total of 1), so at 16 to 32 samples per period more than
// 128 bins lie below fd, at every sample rate, and the process has unit mean power.
//
// Between fading samples the gain is the cubic Lagrange interpolant through the four nearest
// (two on each side). For a spectrum within +-fd and at least 16 fading samples per Doppler period
// its error is below 6.2e-7 of the mean power (-62 dB) at its worst, half-way between samples: each
// part of a tone's error is at most |u (u-1) (u+1) (u-2)| / 24 <= 0.0234 times (2 pi fd / rate)^4
// <= 0.0238, the bound of the Lagrange remainder.
//
// The paths of an element share the position within a fading sample's span (they all run at the
// same rate), so the interpolation weights of a block are computed once for all of them.
#ifndef ORMEL_TDL_TDL_FADING_HPP
#define ORMEL_TDL_TDL_FADING_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

#include "tdl/doppler_spectrum.hpp"
#include "tdl/gaussian_stream.hpp"
#include "tdl/tdl_fading_design.hpp"

namespace ormel::dravik {

// The frequency response (fading_transform_length bins, transform order) of the filter for `kind`,
// scaled by 1 / fading_transform_length for the inverse transform. False as design_tdl_fading.
bool tdl_fading_response(doppler_kind kind, double fd, const tdl_fading_design& design,
                         std::vector<complex_value>& response);

class tdl_fading {
public:
    // Forgets the run and frees its storage.
    void release();
    // Sets up `kinds.size()` paths, path i fading with kinds[i], each drawing from its own stream
    // seeded from `seed` and streams[i]. False when the design refuses fd and dt. Allocates every
    // buffer the run uses, for blocks of up to `largest_block` output samples.
    bool start(double fd, double dt, const std::vector<doppler_kind>& kinds, const std::vector<std::uint32_t>& streams,
               std::uint32_t seed, std::size_t largest_block);

    // A block of n <= largest_block output samples: begin_block, then path_gains for any of the
    // paths (each at most once), then end_block. Paths left out of a block do not advance.
    void begin_block(std::size_t n);
    // gains[m] = amp times the path's interpolated fading gain at output sample m of the block.
    void path_gains(std::size_t path, double amp, complex_value* gains);
    void end_block();

    const tdl_fading_design& design() const { return design_; }
    // The interpolant of `path` at fraction u (0 <= u < 1) of the current fading sample's span,
    // without advancing: what path_gains hands out where u = phase / npts.
    complex_value interpolate(std::size_t path, double u) const;
    // Advances `path` by one fading sample.
    void step(std::size_t path);

private:
    struct path_state {
        gaussian_stream noise;
        std::size_t response = 0;               // index into responses_
        std::vector<complex_value> tail;        // the last filter_length - 1 noise values, unfiltered
        std::vector<complex_value> block;       // fading_block_yield fading samples
        std::size_t used = fading_block_yield;  // fading samples of `block` handed to the window
        std::array<complex_value, 4> window{};  // fading samples q - 1 .. q + 2
    };
    complex_value next_fading_sample(path_state& path);
    void generate_block(path_state& path);

    tdl_fading_design design_;
    std::vector<std::vector<complex_value>> responses_;  // one per kind in use
    std::vector<path_state> paths_;
    std::vector<complex_value> work_;
    std::int32_t phase_ = 0;  // output samples since the current fading sample, 0 .. npts - 1
    std::size_t block_ = 0;
    std::vector<std::array<double, 4>> weights_;  // per output sample of the block
    std::vector<unsigned char> steps_after_;      // 1: the window moves on after this sample
};

}  // namespace ormel::dravik

#endif
