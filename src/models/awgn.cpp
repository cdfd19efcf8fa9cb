// awgn: white Gaussian noise added to a real signal at a set signal-to-noise ratio, measured
// against the mean power of each input block of NSAMP samples.
#include "library/model_registry.hpp"
#include "models/block_noise.hpp"

namespace ormel::dravik {

using awgn = block_noise<real_samples, models::awgn>;

namespace {
const model_registration<awgn> registration{models::awgn.name};
}  // namespace

}  // namespace ormel::dravik
