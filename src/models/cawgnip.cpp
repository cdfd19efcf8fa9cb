// cawgnip: circular complex white Gaussian noise added to a complex signal (port 0) at a set
// signal-to-noise ratio, against a signal power delivered on a second, real port (port 1) that may
// run at a lower rate, half of the noise power in each part.
#include "library/model_registry.hpp"
#include "models/power_input_noise.hpp"

namespace ormel::dravik {

using cawgnip = power_input_noise<complex_samples, models::cawgnip>;

namespace {
const model_registration<cawgnip> registration{models::cawgnip.name};
}  // namespace

}  // namespace ormel::dravik
