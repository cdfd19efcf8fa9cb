/*
 * Plans a fading measurement, generates each segment's gains and gathers the statistics judged
 * against the Rayleigh theory. Options first go through plan_fading, whose plan fixes the one-path
 * model, the Doppler frequency and the segment length that the later steps rely on. A
 * fading_gain_generator then feeds ones through the model for one segment, and a
 * fading_accumulator, which needs the mean power of an earlier pass, takes those gains in order.
 * The accumulator cuts them into batches, merges with other segments through one flat list of
 * sums, and reports from a closed copy of itself.
 */
#include "fading_stats.hpp"

#include <algorithm>
#include <cmath>

#include "errors.hpp"
#include "fading_ranks.hpp"
#include "model_elements.hpp"
#include "number_text.hpp"
#include "scheduler.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

// Also the length of the shared block of ones in fading_gain_generator::next, so no push may be
// longer than this.
constexpr std::size_t push_length = 1 << 16;

}  // namespace

double doppler_frequency(const model_spec& spec, double carrier_frequency) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || !entry->doppler) throw usage_error("model '" + spec.model + "' has no Doppler frequency");
    return entry->doppler(spec, carrier_frequency);
}

// Reads the same catalog lists that plan_fading applies, so the text shown and the settings made
// cannot drift apart. Models without such settings are skipped.
std::string one_path_settings() {
    std::string text;
    for (const model_entry& m : model_catalog()) {
        if (m.one_path_at_delay_zero.empty()) continue;
        text += (text.empty() ? "" : "; ") + m.name + ":";
        for (const auto& [name, values] : m.one_path_at_delay_zero) {
            std::vector<std::string> numbers;
            for (double v : values) numbers.push_back(g(v));
            text += " " + name + "=" + joined(numbers, ",");
        }
    }
    return text;
}

// One Doppler period is 1 / (doppler * sample_interval) gains: 100 Hz at 1 microsecond gives
// 10000, and a batch is batch_doppler_periods times that, rounded up.
std::size_t batch_gains(double doppler, double sample_interval) {
    const double gains = std::ceil(batch_doppler_periods / (doppler * sample_interval));
    // Far beyond any run (and a NaN) stands at a bound that still converts and multiplies safely.
    constexpr double beyond_any_run = 1e17;
    // The comparison is negated because a NaN compares false with everything, and converting a NaN
    // or too large a double to an integer is undefined.
    if (!(gains < beyond_any_run)) return static_cast<std::size_t>(beyond_any_run);
    // A batch of 0 gains would divide by zero in fading_notes and keep fading_accumulator::add
    // from advancing.
    return std::max<std::size_t>(1, static_cast<std::size_t>(gains));
}

namespace {

// The gains in one segment that give the batched statistics, and the spectrum's groups of
// half-overlapping periodograms, their fewest batches.
std::size_t batched_need(double doppler, double dt) { return fewest_batches * batch_gains(doppler, dt); }
// The spectrum functions take dt before the Doppler frequency, the batch functions the reverse;
// both are doubles, so a swap would compile.
std::size_t spectrum_need(double doppler, double dt) { return spectrum_gains_for_groups(dt, doppler, fewest_batches); }

}  // namespace

// Gives up the spectrum's verdict before the batched ones. With a batched need of 1000000 gains
// and a spectrum need of 80000000, the second exceeds most_fading_samples (67108864), so the
// result is 1000000. When even the batched need is too large, the least default of 524288 is used.
std::size_t default_fading_samples(double doppler, double sample_interval) {
    const std::size_t batched = batched_need(doppler, sample_interval);
    const std::size_t every = std::max(batched, spectrum_need(doppler, sample_interval));
    if (every <= most_fading_samples) return std::max(least_default_fading_samples, every);
    if (batched <= most_fading_samples) return std::max(least_default_fading_samples, batched);
    return least_default_fading_samples;
}

// The order matters: the model's entry is checked before it is used, the one-path settings are in
// the plan before the host contract and the Doppler frequency are worked out from it, and the
// segment count is known to be nonzero before anything is divided by it.
fading_plan plan_fading(const fading_options& o) {
    const model_entry* entry = find_model(o.spec.model);
    if (!entry || entry->role != model_role::fading) {
        std::string names;
        for (const model_entry& m : model_catalog())
            if (m.role == model_role::fading) names += (names.empty() ? "" : " or ") + m.name;
        throw usage_error("fading statistics need a fading model (" + names + "), not '" + o.spec.model + "'");
    }
    if (!o.spec.profile.empty())
        throw usage_error("model '" + o.spec.model + "' PROFILE=" + o.spec.profile +
                          ": the fading statistics measure one path; a profile is measured against its table "
                          "(validate_profile)");
    // The theory is the Rayleigh process with the classical spectrum: a direct component or
    // another Doppler spectrum would be judged against it, every figure off by many s.e.
    if (entry->k_factor && entry->profile && entry->k_factor(o.spec) > 0.0)
        throw usage_error("model '" + o.spec.model + "': the fading statistics judge Rayleigh fading, and " +
                          entry->profile->k_factor + " gives the path a direct component; leave out " +
                          entry->profile->k_factor);
    // A list of kinds is accepted as long as every entry is 0.
    if (entry->profile && !entry->profile->kinds.empty())
        if (const auto* kinds = o.spec.find(entry->profile->kinds))
            for (double kind : *kinds)
                if (kind != 0.0)
                    throw usage_error("model '" + o.spec.model +
                                      "': the fading statistics judge the classical Doppler spectrum, and " +
                                      entry->profile->kinds + "=" + g(kind) + " gives the path another; leave out " +
                                      entry->profile->kinds);
    fading_plan plan;
    plan.spec = o.spec;
    for (const auto& [name, values] : entry->one_path_at_delay_zero) {
        // Refused even when the value given equals the one that would be set here.
        if (o.spec.find(name)) throw usage_error("the statistics use one path at delay 0; leave out " + name);
        plan.spec.set(name, values);
    }
    if (o.segments < 1) throw usage_error("the number of segments must be at least 1", error_subject::segments);
    // Only a count that was asked for needs this check; the default already lies between 2^19 and
    // 2^26.
    if (o.samples && (*o.samples < 4096 || *o.samples > most_fading_samples))
        throw usage_error("the number of samples must be 4096 to " + std::to_string(most_fading_samples),
                          error_subject::samples);
    if (o.thresholds_db.size() > most_thresholds)
        throw usage_error("at most " + std::to_string(most_thresholds) + " thresholds (" +
                              std::to_string(o.thresholds_db.size()) + " given)",
                          error_subject::thresholds);
    check_host_contract(plan.spec, o.sample_interval, o.carrier_frequency);
    plan.doppler = doppler_frequency(plan.spec, o.carrier_frequency);
    // Written as a negation so that a NaN is refused too. The batch length is later found by
    // dividing by this frequency.
    if (!(plan.doppler > 0.0) || !std::isfinite(plan.doppler))
        throw usage_error("the maximum Doppler frequency must be positive");
    plan.samples = o.samples ? *o.samples : default_fading_samples(plan.doppler, o.sample_interval);
    // The division rounds down, so 8191 samples in 2 segments (4095 each) are refused and 8192
    // pass.
    if (plan.samples / o.segments < 4096)
        throw usage_error("each segment needs at least 4096 samples", error_subject::segments);
    const std::size_t block = entry->block_samples > 0 ? entry->block_samples : 1;
    // Both roundings go up, so a run may measure more than plan.samples: 10001 samples in 2
    // segments with blocks of 512 give 5001 each, then 10 blocks or 5120 gains, 10240 in all.
    const std::size_t per_segment = (plan.samples + o.segments - 1) / o.segments;
    plan.segment_samples = ((per_segment + block - 1) / block) * block;
    return plan;
}

// Plans the run again from the options, so it throws the same usage errors as plan_fading.
std::vector<run_note> fading_notes(const fading_options& o) {
    const fading_plan plan = plan_fading(o);
    std::vector<run_note> notes = chain_notes({plan.spec}, o.sample_interval, o.carrier_frequency);
    const double dt = o.sample_interval;
    // Each segment closes its last batch and its last group of periodograms, whole or not.
    const std::size_t segment = plan.segment_samples;
    const std::size_t batch = batch_gains(plan.doppler, dt);
    // Rounded up per segment, not over the run: segments of 10000 gains with batches of 3000 make
    // 4 batches each, so 2 segments make 8.
    const std::size_t batches = o.segments * ((segment + batch - 1) / batch);
    const std::size_t groups = o.segments * spectrum_groups(dt, plan.doppler, segment);
    // A count above most_fading_samples must not be offered as a remedy, since plan_fading would
    // refuse it.
    const auto remedy = [](std::size_t wanted) {
        return wanted <= most_fading_samples
                   ? std::to_string(wanted) + " samples give them"
                   : "they take " + std::to_string(wanted) + " gains, more than the " +
                         std::to_string(most_fading_samples) +
                         " a run measures (a longer sample interval or a higher FD gives them)";
    };
    const std::string fewer = ", fewer than the " + std::to_string(fewest_batches) + " the standard errors need";
    // At most one of these two notes is added; the one on batches already speaks for every figure.
    if (batches < fewest_batches)
        notes.push_back({false, std::to_string(plan.samples) + " gains make " + std::to_string(batches) +
                                    " batch(es) of " + g(batch_doppler_periods, 3) + " Doppler periods" + fewer +
                                    ", so no figure gets a verdict: " + remedy(batched_need(plan.doppler, dt))});
    else if (groups < fewest_batches)
        notes.push_back({false, "the Doppler spectrum gets no verdict: " + std::to_string(plan.samples) +
                                    " gains make " + std::to_string(groups) + " group(s) of " +
                                    std::to_string(spectrum_group_periodograms) + " periodograms of " +
                                    std::to_string(spectrum_periodogram_length(dt, plan.doppler, segment)) + " gains" +
                                    fewer + ": " + remedy(spectrum_need(plan.doppler, dt))});
    return notes;
}

// Built from the plan's spec, not the options', so that the one-path settings hold. The segment
// number picks the realisation, and a generator made again with the same arguments repeats it for
// the second pass.
fading_gain_generator::fading_gain_generator(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                                             const fading_plan& plan, std::size_t segment)
    : runner_(make_configured_element(library, realisation_spec(plan.spec, segment), o.allow_out_of_range),
              "element 1 (" + plan.spec.model + ")"),
      total_(plan.segment_samples) {
    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    runner_.start(attributes, attributes, {});
}

// A segment of 100000 gains takes pushes of 65536 and 34464, a third call that finishes and tears
// down the element, and a fourth that returns false. Callers should loop on the returned value,
// not on whether `out` grew.
bool fading_gain_generator::next(std::vector<complex_value>& out) {
    // Never destroyed: a thread still measuring while the program exits (a daemon thread of an
    // interpreter) must not find it gone.
    static const std::vector<complex_value>& ones = *new std::vector<complex_value>(push_length, {1.0, 0.0});
    if (pushed_ < total_) {
        const std::size_t n = std::min(push_length, total_ - pushed_);
        runner_.push(ones.data(), n, out);
        pushed_ += n;
        return true;
    }
    if (finished_) return false;
    // Set before finishing, so that if finish throws, a later call ends the segment instead of
    // finishing the element twice.
    finished_ = true;
    runner_.finish(false, out);
    runner_.teardown();
    return true;
}

// setting_ is declared ahead of the statistics in the class, and must stay so, because they are
// constructed from it. The gains kept for the plot are the fewest of the segment's length,
// most_first_gains and 20 Doppler periods, about 200000 gains at 100 Hz and 1 microsecond.
fading_accumulator::fading_accumulator(const fading_options& o, const fading_plan& plan, double omega, std::size_t n)
    : setting_{o.sample_interval, plan.doppler, omega, n},
      batch_samples_(batch_gains(plan.doppler, o.sample_interval)),
      power_(setting_),
      envelope_(setting_),
      crossings_(setting_, o.thresholds_db),
      autocorrelation_(setting_),
      spectrum_(setting_),
      first_wanted_(std::min<std::size_t>(
          {n, most_first_gains,
           static_cast<std::size_t>(std::ceil(first_gains_doppler_periods / (plan.doppler * o.sample_interval)))})) {}

// Splitting at batch boundaries makes the batches independent of the caller's piece sizes: with
// batches of 1000 and 900 gains already in the open one, 1500 new gains go in as 100, 1000 and
// 400.
void fading_accumulator::add(const complex_value* gains, std::size_t n) {
    // The batched statistics take the gains batch by batch.
    for (std::size_t at = 0; at < n;) {
        const std::size_t piece = std::min(n - at, batch_samples_ - in_batch_);
        power_.add(gains + at, piece);
        envelope_.add(gains + at, piece);
        crossings_.add(gains + at, piece);
        autocorrelation_.add(gains + at, piece);
        at += piece;
        // Closing as soon as the batch is full keeps in_batch_ below batch_samples_, so the next
        // piece is never empty and the loop always advances.
        if ((in_batch_ += piece) == batch_samples_) close_batch();
    }
    spectrum_.add(gains, n);
    // first_gains_ never grows past first_wanted_, so the subtraction cannot wrap; once it is
    // full, nothing more is copied.
    const std::size_t first = std::min(n, first_wanted_ - first_gains_.size());
    first_gains_.insert(first_gains_.end(), gains, gains + first);
}

void fading_accumulator::close_batch() {
    power_.close_batch();
    envelope_.close_batch();
    crossings_.close_batch();
    autocorrelation_.close_batch();
    in_batch_ = 0;
}

// The test keeps a segment that ended exactly on a batch boundary from adding an empty batch to
// the moments, and lets a repeated call close no second one.
void fading_accumulator::finish() {
    if (in_batch_ > 0) close_batch();
    spectrum_.finish();
}

// Uses the same flat list as a merge between processes, so both give the same sums. The settings
// and first_gains_ are not in the list and stay this side's.
void fading_accumulator::merge(const fading_accumulator& o) { merge_parts(o.additive_parts()); }

// Closes the batches of a copy, so this accumulator can still take gains into its open batch.
std::vector<double> fading_accumulator::additive_parts() const {
    fading_accumulator finished = *this;
    finished.finish();
    return additive::parts(finished);
}

// Only the length of the list is checked, so it must come from an accumulator made with the same
// arguments. On a mismatch no sum is added, but this side's open batch has already been closed.
void fading_accumulator::merge_parts(const std::vector<double>& parts) {
    // This side's open batch ends with its segment too.
    finish();
    if (!additive::add_parts(*this, parts))
        throw run_error("a fading segment's sums of " + std::to_string(parts.size()) + " values, expected " +
                        std::to_string(additive::size(*this)));
}

// Works on a finished copy, so a report can be taken midway without cutting the open batch short.
// Each statistic fills its own fields of the report.
fading_report fading_accumulator::report() const {
    fading_accumulator finished = *this;
    finished.finish();
    fading_report r;
    r.doppler = setting_.fd;
    r.batch_samples = batch_samples_;
    r.first_gains = first_gains_;
    finished.power_.report(r);
    finished.envelope_.report(r);
    finished.crossings_.report(r);
    finished.autocorrelation_.report(r);
    finished.spectrum_.report(r);
    return r;
}

// Runs as a group of one through the overload that takes a group, so the single-process run has no
// separate measuring code to keep in step.
fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                             const std::function<void(double)>& progress) {
    solo_group alone;
    return measure_fading(library, o, progress, alone);
}

}  // namespace ormel::host
