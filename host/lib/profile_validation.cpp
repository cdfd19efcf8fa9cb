/*
 * Unit impulses go through a fading model many times, and the mean power at each output sample is
 * compared with the profile's table. validate_profile checks the options, expands the profile at
 * its own grid interval, sums the powers over the realisations and turns the sums into means and
 * variances. The order matters: fill_delay_profile sizes the vectors in the result that
 * compare_paths and compare_moments then read. Each comparison carries the standard error of the
 * measured value, which decides whether the difference is within the limit.
 */
#include "profile_validation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ormel_channels/numbers.hpp>

#include "errors.hpp"
#include "number_text.hpp"
#include "profiles.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

measured_value compared(double measured, double table, double standard_error, double verdict) {
    return {measured, table, standard_error, within_standard_errors(measured, table, standard_error, verdict)};
}

// The longest interval [ns] that is a whole divisor of every delay.
long long grid_ns(const channel_profile& p) {
    // gcd(0, d) is d, so starting from zero lets the first nonzero delay set the grid. EPA's 0,
    // 30, 70, 90, 110, 190 and 410 ns go 0, 30, 10 and stay at 10 ns.
    long long grid = 0;
    // Delays off the nanosecond grid (a scaled profile) are measured on it, rounded.
    for (double d : p.delays_ns) grid = std::gcd(grid, std::llround(d));
    // A profile whose delays all round to zero leaves the grid at 0. One nanosecond keeps the
    // divisions by the grid and the sample interval valid.
    return grid > 0 ? grid : 1;
}

}  // namespace

bool profile_validation::all_within() const {
    // largest_between_paths has no table value or standard error, so it is reported without
    // counting in this verdict.
    bool ok = total_power.within && mean_delay.within && rms_delay_spread.within;
    for (const path_power& p : paths) ok = ok && p.power.within;
    return ok;
}

namespace {

// The fading model's row; refuses a model that is not one, a text without PROFILE=, too few
// realisations, and per-path parameters that would leave no table to compare with.
const model_entry& measured_row(const profile_validation_options& o) {
    const model_entry* entry = find_model(o.spec.model);
    if (!entry || entry->role != model_role::fading || !entry->profile)
        throw usage_error(
            "a profile is measured through a fading model (" +
            joined(model_names_where([](const model_entry& m) { return m.role == model_role::fading && m.profile; }),
                   " or ") +
            "), not '" + o.spec.model + "'");
    if (o.spec.profile.empty()) throw usage_error("model '" + o.spec.model + "': no PROFILE= to measure");
    const profile_parameters& m = *entry->profile;
    // An empty name stands for a parameter the model does not have. Only these five are refused; a
    // Doppler setting, for one, may still be given beside the profile.
    for (const std::string& name : {m.delays, m.powers_db, m.gains, m.phases, m.count})
        if (!name.empty() && o.spec.find(name))
            throw usage_error("model '" + o.spec.model + "': the profile is measured against its table; leave out " +
                              name);
    // The sample variance in fill_delay_profile divides by n - 1, which needs two realisations.
    if (o.realisations < 2)
        throw usage_error("the number of realisations must be at least 2", error_subject::realisations);
    return *entry;
}

// Sums of |y|^2 and |y|^4 per sample over the realisations, each fed one impulse of `block`.
struct power_sums {
    std::vector<double> sum, sum_squares;
};

power_sums measure_impulses(const std::shared_ptr<plugin_library>& library, const profile_validation_options& o,
                            const profile_validation& r, std::size_t block, std::size_t shown,
                            const std::function<void(double)>& progress) {
    signal impulse;
    impulse.complex = true;
    impulse.samples.assign(block, complex_value{0.0, 0.0});
    // One unit sample at time zero makes output sample j the channel's gain at delay j, so its
    // squared magnitude is the power at that delay.
    impulse.samples[0] = complex_value{1.0, 0.0};
    run_options run;
    run.signal.sample_interval = r.sample_interval;
    run.signal.carrier_frequency = o.carrier_frequency;
    run.allow_out_of_range = o.allow_out_of_range;

    power_sums sums{std::vector<double>(shown, 0.0), std::vector<double>(shown, 0.0)};
    for (std::size_t k = 0; k < o.realisations; ++k) {
        // Index k gives the realisation its own seed. Repeating one seed would repeat the same
        // fading, and the standard errors, which assume independent draws, would be too small.
        const model_spec spec = realisation_spec(r.spec, k);
        const chain_result out = run_chain(library, {spec}, impulse, run, {});
        if (out.output.samples.size() < shown)
            throw run_error("model '" + spec.model + "' gave " + std::to_string(out.output.samples.size()) +
                            " samples for an impulse of " + std::to_string(block));
        for (std::size_t j = 0; j < shown; ++j) {
            const complex_value y = out.output.samples[j];
            const double p = y.re * y.re + y.im * y.im;
            sums.sum[j] += p;
            sums.sum_squares[j] += p * p;
        }
        // Reported after every 16th realisation, counting from one; validate_profile reports 1.0
        // itself once the comparisons are finished.
        if (progress && k % 16 == 15) progress(static_cast<double>(k + 1) / static_cast<double>(o.realisations));
    }
    return sums;
}

// Each sample's mean power and standard error into r; the variance of each sample's mean.
std::vector<double> fill_delay_profile(const power_sums& sums, std::size_t realisations, profile_validation& r) {
    const std::size_t shown = sums.sum.size();
    const double n = static_cast<double>(realisations);
    std::vector<double> variance(shown);
    r.delay_profile.resize(shown);
    r.delay_profile_standard_error.resize(shown);
    r.table_profile.assign(shown, 0.0);
    for (std::size_t j = 0; j < shown; ++j) {
        const double mean = sums.sum[j] / n;
        // Unbiased sample variance from the two sums, held at zero because rounding can take
        // nearly equal powers slightly below it. Powers 1 and 3 give sums 4 and 10, mean 2, spread
        // (10 - 8) / 1 = 2, and so a variance of the mean of 1.
        const double spread = std::max(0.0, (sums.sum_squares[j] - n * mean * mean) / (n - 1.0));
        variance[j] = spread / n;
        r.delay_profile[j] = mean;
        r.delay_profile_standard_error[j] = std::sqrt(variance[j]);
    }
    return variance;
}

// Every path's measured power against the table's share, and the largest power between paths.
void compare_paths(const channel_profile& table, const std::vector<double>& delays, double verdict,
                   profile_validation& r) {
    double table_total = 0.0;
    // The table's powers are relative, so each is divided by their linear total before the
    // comparison. Two paths at 0 dB are each expected to carry 0.5.
    for (double db : table.powers_db) table_total += ormel::db_to_linear(db);
    const long long grid = grid_ns(table);
    for (std::size_t k = 0; k < delays.size(); ++k) {
        // The same rounding and grid as the run's sample interval, so the index is where the
        // impulse response puts this path: 110 ns on EPA's 10 ns grid is sample 11.
        const auto at = static_cast<std::size_t>(std::llround(table.delays_ns[k]) / grid);
        const double expected = ormel::db_to_linear(table.powers_db[k]) / table_total;
        r.table_profile[at] += expected;
        r.paths.push_back(
            {delays[k], at, compared(r.delay_profile[at], expected, r.delay_profile_standard_error[at], verdict)});
    }
    // A table power of exactly zero marks a sample without a path, so this needs table_profile
    // complete from the loop above.
    for (std::size_t j = 0; j < r.delay_profile.size(); ++j)
        if (r.table_profile[j] == 0.0) r.largest_between_paths = std::max(r.largest_between_paths, r.delay_profile[j]);
}

// The total power, mean delay and RMS delay spread of the measured profile over every sample
// shown, so power at a wrong delay counts, against the table's.
void compare_moments(const channel_profile& table, const std::vector<double>& delays,
                     const std::vector<double>& variance, double verdict, profile_validation& r) {
    const std::size_t shown = r.delay_profile.size();
    double total = 0.0, total_variance = 0.0, weighted = 0.0;
    for (std::size_t j = 0; j < shown; ++j) {
        total += r.delay_profile[j];
        total_variance += variance[j];
        weighted += r.delay_profile[j] * static_cast<double>(j) * r.sample_interval;
    }
    const double mean = weighted / total;
    double second = 0.0;
    for (std::size_t j = 0; j < shown; ++j) {
        const double t = static_cast<double>(j) * r.sample_interval - mean;
        second += r.delay_profile[j] * t * t;
    }
    const double rms = std::sqrt(second / total);
    // First-order sensitivities to sample j's power: (t_j - mean) / total for the mean delay,
    // ((t_j - mean)^2 - rms^2) / (2 total rms) for the spread; the samples are independent.
    double mean_variance = 0.0, rms_variance = 0.0;
    for (std::size_t j = 0; j < shown; ++j) {
        const double t = static_cast<double>(j) * r.sample_interval - mean;
        const double dm = t / total;
        // When all the power lies at one delay the spread is zero and its sensitivity formula
        // would divide by zero; such a sample then adds nothing to the variance.
        const double ds = rms > 0.0 ? (t * t - rms * rms) / (2.0 * total * rms) : 0.0;
        mean_variance += dm * dm * variance[j];
        rms_variance += ds * ds * variance[j];
    }
    // The variances add because the samples are independent, so the total's standard error is the
    // root of their sum.
    r.total_power = compared(total, 1.0, std::sqrt(total_variance), verdict);
    r.mean_delay = compared(mean, ormel::host::mean_delay(delays, table.powers_db), std::sqrt(mean_variance), verdict);
    r.rms_delay_spread =
        compared(rms, ormel::host::rms_delay_spread(delays, table.powers_db), std::sqrt(rms_variance), verdict);
}

}  // namespace

profile_validation validate_profile(const std::shared_ptr<plugin_library>& library, const profile_validation_options& o,
                                    const std::function<void(double)>& progress) {
    const model_entry& entry = measured_row(o);
    const profile_choice choice = find_profile(o.spec.profile, o.spec.delay_spread);
    const channel_profile& table = *choice.profile;
    profile_validation r;
    r.profile = o.spec.profile;
    r.sample_interval = static_cast<double>(grid_ns(table)) / 1e9;
    // Expanded once, at the interval the impulses are later run with, so each realisation differs
    // from this one in its seed and not in its paths.
    r.spec = apply_profile(o.spec, table, choice.doppler_hz, r.sample_interval, o.carrier_frequency).spec;
    r.doppler = entry.doppler(r.spec, o.carrier_frequency);
    r.realisations = o.realisations;
    r.verdict_standard_errors = o.verdict_standard_errors;

    // Sample 0 to a little past the last path.
    std::size_t last = 0;
    for (double d : table.delays_ns) last = std::max(last, static_cast<std::size_t>(std::llround(d) / grid_ns(table)));
    const std::size_t block = entry.run_block_samples();
    // The margin is an eighth of the last path's index, at least 4 samples, and lets power that
    // arrives late be seen. EPA's last path is at sample 41, which gives 41 + 1 + 5 = 47 samples
    // when the block is that long.
    const std::size_t shown = std::min(block, last + 1 + std::max<std::size_t>(4, last / 8));

    const power_sums sums = measure_impulses(library, o, r, block, shown, progress);
    const std::vector<double> variance = fill_delay_profile(sums, o.realisations, r);
    const std::vector<double> delays = profile_delays_seconds(table);
    compare_paths(table, delays, o.verdict_standard_errors, r);
    compare_moments(table, delays, variance, o.verdict_standard_errors, r);
    if (progress) progress(1.0);
    return r;
}

}  // namespace ormel::host
