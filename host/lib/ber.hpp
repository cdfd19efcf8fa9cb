// Monte Carlo bit error rate of a modulation over a noise model, optionally through a fading
// model first, with a receiver that knows the channel: a second fading element with the same
// parameters and SEED, fed with ones, gives the exact gain sequence to equalise with.
//
// Eb/N0 to the noise models' SNR (signal power over noise power per sample, with the signal at
// unit mean power and k bits per symbol over sps samples per symbol):
//   complex noise (cawgn): N0 is the noise power of a complex sample, so
//       SNR = Eb/N0 * k / sps                 SNR_dB = EbN0_dB + 10 log10(k / sps)
//   real noise (awgn, BPSK only): N0/2 is the noise power of a real sample, so
//       SNR = 2 * Eb/N0 * k / sps             SNR_dB = EbN0_dB + 10 log10(2 k / sps)
// The noise models measure the signal power per NSAMP block, so blocks are long enough to
// average over the fading.
#ifndef ORMEL_HOST_BER_HPP
#define ORMEL_HOST_BER_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_catalog.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

namespace ormel::host {

struct ber_options {
    modulation mod = modulation::bpsk;
    std::string noise_model = "awgn";
    std::optional<model_spec> fading;
    std::vector<double> ebn0_db;
    int samples_per_symbol = 1;
    long long max_errors = 100;
    long long max_bits = 1000000;
    int threads = 1;
    std::uint64_t seed = 1;
    double sample_interval = 1e-4;
    double carrier_frequency = 900e6;
    int block = 0;  // NSAMP of the noise model; 0 chooses
    bool allow_out_of_range = false;
};

struct ber_point {
    double ebn0_db = 0.0;
    double snr_db = 0.0;
    long long bits = 0;
    long long errors = 0;
    double ber = 0.0;
    double low = 0.0;  // 95 % Wilson interval
    double high = 0.0;
    double theory = 0.0;
};

double snr_db_for(modulation m, double ebn0_db, int samples_per_symbol, bool complex_noise);
// AWGN: Q-function forms; Rayleigh (flat, receiver knows the channel): closed forms.
double theoretical_ber(modulation m, double ebn0_db, bool rayleigh);
void wilson_interval(long long errors, long long trials, double& low, double& high);

// Checks the combination (usage_error) and runs every point; identical for every thread count.
std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                               const std::function<void(double)>& progress);

// Parses "start:step:stop" or a comma list.
std::vector<double> parse_ebn0_range(const std::string& text);

}  // namespace ormel::host

#endif
