// Rayleigh fading gains with the classical Doppler spectrum, shared by the fading channel models.
//
// White complex Gaussian noise is shaped by a Doppler filter through overlap-save convolution with
// 2048-point transforms. Each path keeps its own noise tail and block of fading samples; all paths
// of an element draw from the element's one random_source, in the order the model asks for gains.
// When the fading runs slower than the signal (npts >= 2), gains between fading samples lie on the
// straight line from one fading sample to the next.
#ifndef ORMEL_DSP_FADING_PROCESS_HPP
#define ORMEL_DSP_FADING_PROCESS_HPP

#include <cstddef>
#include <cstdint>
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

#include "dsp/doppler_design.hpp"
#include "dsp/transform_length.hpp"
#include "framework/random_source.hpp"

namespace ormel::dravik {

// One path's fading state. Storage is sized once per run, so generating a block allocates nothing.
struct fading_path {
    std::vector<complex_value> tail;        // last M - 1 noise values of the previous block, unfiltered
    std::vector<complex_value> block;       // the R fading samples now being handed out
    std::vector<complex_value> next_block;  // the following R samples, once they are needed early
    std::int32_t remaining = 0;             // fading samples of `block` not yet used up; 0: new block needed
    std::int32_t phase = 0;                 // position within the current fading sample's span, 0..npts-1
    bool started = false;                   // the tail has been filled for this run
    bool next_ready = false;                // next_block holds the block after `block`
};

// Fills `into` (R values) with the path's next block of fading samples and moves the path's tail on.
// amp is the path's noise scale sqrt(p) * sigma. `work` is a 2048-value scratch buffer.
void generate_fading_block(fading_path& path, double amp, const doppler_design& design,
                           const std::vector<complex_value>& filter, random_source& generator,
                           std::vector<complex_value>& work, std::vector<complex_value>& into);

// The generator as the models hold it: the run's design and filter, and one fading_path per path.
class fading_process {
public:
    // Forgets the run: `path_count` paths with empty state, filter sized to 2048 zeros, no design.
    void reset(std::size_t path_count);
    // Designs the filter and sizes every path's storage; false when the design refuses fd and dt.
    bool design(double fd, double dt);
    // Writes the gains of `path` for its next n output samples into gains[0..n-1] and advances that
    // path only; amp is the path's noise scale sqrt(p) * sigma. The gains, the state left behind and
    // the moments the path draws from `generator` are those of n calls of next_gain, so a model may
    // split a run into blocks of any length. Requires a valid design; allocates nothing.
    void fill_gains(std::size_t path, double amp, random_source& generator, complex_value* gains, std::size_t n);
    // The gain of `path` for the next output sample: fill_gains of one.
    complex_value next_gain(std::size_t path, double amp, random_source& generator);
    // Frees all per-path storage and the filter.
    void release();

    const doppler_design& current_design() const { return design_; }
    const std::vector<complex_value>& filter() const { return filter_; }
    std::size_t path_count() const { return paths_.size(); }
    const fading_path& path(std::size_t index) const { return paths_[index]; }

private:
    doppler_design design_;
    std::vector<complex_value> filter_;
    std::vector<complex_value> work_;
    std::vector<fading_path> paths_;
};

}  // namespace ormel::dravik

#endif
