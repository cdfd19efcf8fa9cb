// cawgn: circular complex white Gaussian noise added to a complex baseband signal at a set
// signal-to-noise ratio, measured against the mean power of each input block of NSAMP samples and
// split equally between the real and the imaginary part.
#include "library/model_registry.hpp"
#include "models/block_noise.hpp"

namespace ormel::dravik {

using cawgn = block_noise<complex_samples, models::cawgn>;

namespace {
const model_registration<cawgn> registration{models::cawgn.name};
}  // namespace

}  // namespace ormel::dravik
