// What mrfc and mrfch derive for a run and hold from prepare to teardown: the generator, the fading
// process, where the run stands, the noise scale that brings the paths to a total mean power of one,
// and the running state a host may set by name.
#ifndef ORMEL_MODELS_FADING_RUN_HPP
#define ORMEL_MODELS_FADING_RUN_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/fading_process.hpp"
#include "framework/conversions.hpp"
#include "framework/deferred_run.hpp"
#include "framework/random_source.hpp"

namespace ormel::dravik {

struct fading_run {
    // Derived at prepare or the first evaluation and settable by name. A value set during a run is
    // stored here, but the run keeps its own copies (run_*) until the next prepare.
    std::int32_t channel_length;  // CHANNEL_LENGTH [samples]
    std::int32_t npts;            // NPTS: output samples per fading sample
    std::int32_t filter_length;   // FILTER_LENGTH [fading samples]
    double sigma;                 // SIGMA: noise scale common to all paths

    std::unique_ptr<random_source> generator;
    fading_process fading;
    // A refused run answers 1 until the next prepare.
    deferred_run run;
    std::int32_t run_channel_length = 0;
    double run_sigma = 0.0;

    // The start of every prepare: no run, nothing derived.
    void clear() {
        run.stop();
        channel_length = 0;
        npts = 0;
        filter_length = 0;
        sigma = 0.0;
    }
    // The end of a successful prepare: `paths` fading paths, a generator seeded with the low 32
    // bits of SEED, and the next evaluation sets the run up.
    void arm(std::size_t paths, double seed) {
        fading.reset(paths);
        generator = std::make_unique<random_source>(seed_from_low_32_bits(seed));
        run_channel_length = 0;
        run_sigma = 0.0;
        run.arm();
    }
    // The noise scale for paths whose linear powers sum to `total`: each complex gain has two
    // parts, so the paths' mean powers, sigma^2 times twice their linear powers, sum to one.
    void scale_paths(double total) {
        sigma = 1 / std::sqrt(total + total);
        run_sigma = sigma;
    }
    // The Doppler filter for fd [Hz] at dt [s]; false when the design cannot serve them.
    bool design(double fd, double dt) {
        const bool designed = fading.design(fd, dt);
        npts = fading.current_design().npts;
        filter_length = fading.current_design().filter_length;
        return designed;
    }
    void teardown() {
        run.stop();
        generator.reset();
        fading.release();
    }
};

}  // namespace ormel::dravik

#endif
