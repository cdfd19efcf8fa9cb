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
// The noise is set against the transmitted mean power (a power-port model, awgnip or cawgnip,
// with the symbols' unit power on its power port), so the SNR is the average SNR Rayleigh theory
// assumes at any sample rate and Doppler frequency. A block-measuring model (awgn, cawgn) the
// user chooses keeps its meaning: over fading whose Doppler period its block does not span many
// times, its noise follows the fades (ber_notes says so).
//
// The work is divided into units: unit u of the point at Eb/N0 x is one NSAMP block of fresh
// elements whose seeds derive from (seed, the bits of x, u) alone, so a unit gives the same counts
// wherever, whenever and in whatever company it is computed. A point's counts are the sum of its
// units in order up to the first unit at which its stopping rule holds; any executor (threads,
// ranks, shards) that folds units in that order gives the same table.
#ifndef ORMEL_HOST_BER_HPP
#define ORMEL_HOST_BER_HPP

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ormel_channels/model_descriptors.hpp>
#include <string>
#include <vector>

#include "input_hazards.hpp"
#include "model_catalog.hpp"
#include "result_record.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

namespace ormel::host {

// Samples of one unit (a block-measuring noise model's NSAMP) unless the options give another.
// With fading, units are independent realisations; where a unit spans fewer than
// batch_doppler_periods Doppler periods it is one batch of the standard error, and short units give
// more independent fades for the samples run.
constexpr int default_unit_samples = 8192;
constexpr int default_slow_faded_unit_samples = 1024;
// The standard normal quantile of a two-sided 95 % interval.
constexpr double interval_z = 1.959963984540054;
// The mean power of the transmitted symbols, the power port's value.
constexpr double transmit_power = 1.0;

struct ber_options {
    modulation mod = modulation::bpsk;
    // Against the transmit power on its port, so the SNR over fading is the average SNR.
    std::string noise_model = ormel::models::cawgnip.name;
    std::optional<model_spec> fading;
    std::vector<double> ebn0_db;
    int samples_per_symbol = 1;
    long long max_errors = 100;
    long long max_bits = 10000000;
    int threads = 1;
    std::uint64_t seed = 1;
    double sample_interval = default_sample_interval;
    double carrier_frequency = default_carrier_frequency;
    int block = 0;  // NSAMP of the noise model, the samples of one unit; 0 chooses
    bool allow_out_of_range = false;
};

// The most samples a unit of work holds (each thread keeps a few units' buffers).
constexpr long long most_unit_samples = 1 << 24;

// NSAMP as a user gives it: 1 to most_unit_samples, so that no value a user writes silently
// means the default (block 0). Throws usage_error.
void set_unit_samples(ber_options& options, long long samples);

// What follows from checked options: the unit's size and how a point's units are folded.
struct ber_plan {
    int unit_samples = 0;         // NSAMP: whole symbols and whole fading blocks
    long long unit_bits = 0;      // bits a full unit counts
    std::uint64_t max_units = 0;  // units that reach max_bits
    // Without fading a point stops at the very bit of its max_errors-th error; with fading only
    // at the end of a unit, since errors come in bursts a fade long.
    bool stop_inside_unit = true;
};

// Counts that add: a point's counts are the sums over its units.
struct ber_counts {
    long long bits = 0;
    long long errors = 0;
};

// With fading, errors come in bursts a fade long, so bits are not independent trials: the
// standard error comes from the spread between batches of batch_doppler_periods Doppler periods
// within the units (the units themselves are independent). Sums that add like the counts.
// At high SNR over slow fading the errors come from the few batches in deep fades, and the spread
// means something only once ber_fewest_error_batches of the batches hold errors.
constexpr long long ber_fewest_error_batches = 10;
struct ber_spread {
    long long batches = 0;
    long long error_batches = 0;  // batches with at least one error
    bool enough() const {
        return batches >= static_cast<long long>(fewest_batches) && error_batches >= ber_fewest_error_batches;
    }
    double bits = 0.0, errors = 0.0, bits2 = 0.0, errors2 = 0.0, bits_errors = 0.0;
    void add_batch(double batch_bits, double batch_errors);
    void merge(const ber_spread& other);
};

struct ber_unit_result {
    ber_counts counts;
    // Bit offsets within the unit of its first errors (at most max_errors of them), for a rule
    // that stops inside a unit (none otherwise: ranks and shards pass them on).
    std::vector<long long> first_errors;
    ber_spread spread;  // with fading
};

// With fading, whether a point may stop at max_errors: it has the batches of a standard error and
// max(ber_fewest_error_batches, max_errors / 2) batches with errors, so a larger --errors buys
// more independent fades and not only more errors from the same few. Every count only grows with
// more units, so a subset of the units (a shard's) that allows a stop implies the whole does.
bool ber_spread_allows_stop(const ber_options& options, const ber_plan& plan, const ber_spread& spread);

// Folds one point's units, which must be added in unit order; adding to a complete point is a
// logic error the accumulator ignores.
struct ber_accumulator {
    ber_counts total;
    ber_spread spread;
    std::uint64_t units = 0;
    bool complete = false;
    void add(const ber_options& options, const ber_plan& plan, const ber_unit_result& unit);
};

struct ber_point {
    double ebn0_db = 0.0;
    double snr_db = 0.0;
    long long bits = 0;
    long long errors = 0;
    double ber = 0.0;
    // 95 % interval: without fading Wilson's (binomial), with fading BER +- 1.96 standard errors
    // (NaN without a standard error).
    double low = 0.0;
    double high = 0.0;
    double theory = 0.0;  // NaN when no closed form applies (paths at more than one delay)
    // Of the BER against theory: without fading the binomial one at the theory's rate, with
    // fading the larger of that (of the measured rate where there is no theory) and the
    // batches' (NaN with too few batches).
    double standard_error = std::nan("");
    checked_figure check() const { return {ber, theory, standard_error}; }
    bool has_verdict() const { return check().has_verdict(); }
    bool within() const { return check().within(); }
};

// Checks the combination and the host's contract for every element; throws usage_error.
ber_plan plan_ber(const std::shared_ptr<plugin_library>& library, const ber_options& options);

// What a thread keeps from one unit of a sweep to the next: the unit's elements, which the next
// unit tears down, gives its SNR and seeds and prepares again, and its buffers. Built afresh for
// every unit, they made the allocator hand their memory back to the system after each unit and
// fault it in again for the next, which cost a unit up to half its time. One workspace serves one
// sweep (one set of options) on one thread at a time.
class ber_workspace {
public:
    ber_workspace();
    ~ber_workspace();
    ber_workspace(const ber_workspace&) = delete;
    ber_workspace& operator=(const ber_workspace&) = delete;

private:
    friend ber_unit_result run_ber_unit(const std::shared_ptr<plugin_library>&, const ber_options&, const ber_plan&,
                                        double, std::uint64_t, ber_workspace&);
    std::unique_ptr<element_runner> noise_, channel_, gains_;
    std::vector<unsigned> sent_;
    std::vector<complex_value> tx_, ones_, faded_, gains_out_, rx_;
};

// Unit `unit` of the point at `ebn0_db`: counts at most max_bits - unit * unit_bits bits. Safe to
// call from several threads at once, each with its own workspace; the counts do not depend on
// the workspace. Throws run_error naming the element and the point.
ber_unit_result run_ber_unit(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                             const ber_plan& plan, double ebn0_db, std::uint64_t unit, ber_workspace& workspace);
// One unit on its own.
ber_unit_result run_ber_unit(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                             const ber_plan& plan, double ebn0_db, std::uint64_t unit);

// What the host says before the sweep: the fading's Doppler line and, for a block-measuring noise
// model after fading, what its SNR then means.
std::vector<run_note> ber_notes(const ber_options& options, const ber_plan& plan);

// Whether the receiver can undo the channel: it divides each sample by the one fading gain it
// knows, which is the whole channel only when the fading is flat (no fading, or every path at
// delay 0). Over a frequency-selective channel its BER has an error floor (up to 0.5) and no theory.
bool receiver_undoes_channel(const ber_options& options);
// The fading model's K-factor (linear): 0 without fading or a direct component.
double fading_k_factor(const ber_options& options);

// The table row for a point's folded counts, with its SNR, interval and theory.
ber_point make_ber_point(const ber_options& options, double ebn0_db, const ber_counts& counts,
                         const ber_spread& spread = {});

// Every point of options.ebn0_db on options.threads threads, which compute units ahead of a
// point's stop and discard those past it: the table is the same for every thread count.
// progress(fraction) is called from the worker threads. (Other executors: ber_sweep.hpp.)
std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                               const std::function<void(double)>& progress);

double snr_db_for(modulation m, double ebn0_db, int samples_per_symbol, bool complex_noise);
// AWGN: Q-function forms; Rayleigh (flat, receiver knows the channel): closed forms; Rician with
// K-factor k_factor > 0 (linear): the AWGN form averaged over the Rice law numerically.
double theoretical_ber(modulation m, double ebn0_db, bool rayleigh, double k_factor = 0.0);
void wilson_interval(long long errors, long long trials, double& low, double& high);

}  // namespace ormel::host

#endif
