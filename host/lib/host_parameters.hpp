// The parameters the host itself sets or reads on the models it drives, by the names every model
// that has them uses (the catalog test checks them against the models' descriptors).
#ifndef ORMEL_HOST_HOST_PARAMETERS_HPP
#define ORMEL_HOST_HOST_PARAMETERS_HPP

namespace ormel::host {

// The seed of a model's own generator: the host derives one per independent realisation.
inline constexpr const char* seed_parameter = "SEED";
// Noise models: the signal-to-noise ratio in dB, and the samples each measures its signal over.
inline constexpr const char* snr_parameter = "SNR";
inline constexpr const char* noise_block_parameter = "NSAMP";

}  // namespace ormel::host

#endif
