// awgnip: white Gaussian noise added to a real signal (port 0) at a set signal-to-noise ratio,
// against a signal power delivered on a second real port (port 1) that may run at a lower rate.
#include "library/model_registry.hpp"
#include "models/power_input_noise.hpp"

namespace ormel::dravik {

using awgnip = power_input_noise<real_samples, models::awgnip>;

namespace {
const model_registration<awgnip> registration{models::awgnip.name};
}  // namespace

}  // namespace ormel::dravik
