/*
 * Passes blocks of samples through a chain of started elements, with each stage's output handed
 * straight to the next within the same call. Both forms of push, and finish, end in one recursive
 * step that feeds a stage, gathers its sums and goes on to the following stage. Powers and noise
 * are kept as running sums, since the samples themselves are gone after each block. The calls go
 * in the order push as often as needed, finish once, then reports and summary.
 */
#include "chain_stream.hpp"

#include "errors.hpp"
#include "host_parameters.hpp"
#include "input_hazards.hpp"

namespace ormel::host {

// State of one element that lasts from push to push; the sums and counts here are what summary
// turns into means.
struct chain_stream::stage {
    std::unique_ptr<element_runner> runner;
    bool real_output = false;
    std::vector<complex_value> out;  // this stage's output of the current push, reused
    std::size_t samples_in = 0, samples_out = 0;
    double energy_in = 0.0, energy_out = 0.0;
    // A noise stage's inputs not yet met by the output sample they became, and the noise so far.
    bool measures_noise = false;
    // First in, first out: a block of 100 inputs that yields 64 outputs leaves 36 here, to be
    // paired with the first outputs of a later push.
    std::deque<complex_value> waiting;
    double noise = 0.0;
    std::size_t noise_samples = 0;
};

namespace {

// One running sum in sample order, as mean_power adds a whole signal.
void add_energy(double& total, const complex_value* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) total += v[i].re * v[i].re + v[i].im * v[i].im;
}

}  // namespace

chain_stream::chain_stream(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                           const run_options& options, bool input_complex, bool measured)
    : chain_(chain), options_(options), measured_(measured) {
    port_attributes attributes = options.signal;
    attributes.kind = input_complex ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        auto s = std::make_unique<stage>();
        s->runner = start_element(library, chain[k], "element " + std::to_string(k + 1) + " (" + chain[k].model + ")",
                                  attributes, options);
        // The check needs the created element, as it asks for the type of its first input port, so
        // it comes after the start.
        if (k == 0) check_input_kind(input_complex, chain[k], s->runner->get().input_type(0));
        // Each element is started with the attributes its predecessor puts out, so the elements
        // must be started in chain order.
        attributes = s->runner->output_attributes();
        s->real_output = attributes.kind != ORMEL_SIGNAL_COMPLEX;
        const model_entry* entry = find_model(chain[k].model);
        s->measures_noise = measured && entry != nullptr && entry->role == model_role::noise;
        stages_.push_back(std::move(s));
    }
}

chain_stream::~chain_stream() {
    // An abandoned run still ends every element it started.
    for (auto& s : stages_) try {
            // An exception leaving a destructor would end the program, so a failing teardown is
            // dropped and the remaining stages still get theirs.
            s->runner->teardown();
        } catch (const std::exception&) {
        }
}

bool chain_stream::output_complex() const { return stages_.empty() || !stages_.back()->real_output; }

// Feeds stage k and then, by recursion, the stages after it. The data may lie in the first
// runner's own buffer, so the sums and the waiting queue take their samples before the runner's
// push can change that buffer.
void chain_stream::through(std::size_t k, const complex_value* data, std::size_t count, std::vector<complex_value>& out,
                           bool last_push, bool appended) {
    stage& s = *stages_[k];
    s.samples_in += count;
    if (measured_) add_energy(s.energy_in, data, count);
    if (s.measures_noise) s.waiting.insert(s.waiting.end(), data, data + count);
    // An output that falls this far behind its input is no sample-for-sample noise stage.
    if (s.measures_noise && s.waiting.size() > (std::size_t{1} << 22)) {
        // More than 4194304 unmatched inputs end the measurement for the rest of the run, which
        // bounds the queue's memory and leaves the measured SNR unset.
        s.measures_noise = false;
        s.waiting.clear();
    }
    std::vector<complex_value>& produced = k + 1 == stages_.size() ? out : s.out;
    // The caller's vector may already hold output of earlier pushes; only samples from this index
    // on belong to this call.
    const std::size_t before = produced.size();
    if (appended)
        s.runner->push(nullptr, 0, produced);
    else
        s.runner->push(data, count, produced);
    if (last_push) {
        // The samples this releases join those of the push above and reach the next stage as
        // ordinary input before that stage is finished in turn, so no tail is lost between
        // elements.
        reports_[k].left_over = s.runner->finish(options_.pad, produced);
        reports_[k].padded = s.runner->padded();
    }
    // Taken only after push and finish, since either may grow the vector and move its storage.
    complex_value* fresh = produced.data() + before;
    const std::size_t n = produced.size() - before;
    if (s.real_output)
        for (std::size_t i = 0; i < n; ++i) fresh[i].im = 0.0;
    s.samples_out += n;
    if (measured_) add_energy(s.energy_out, fresh, n);
    if (s.measures_noise)
        for (std::size_t i = 0; i < n && !s.waiting.empty(); ++i) {
            const complex_value x = s.waiting.front();
            s.waiting.pop_front();
            const double re = fresh[i].re - x.re, im = fresh[i].im - x.im;
            s.noise += re * re + im * im;
            ++s.noise_samples;
        }
    if (k + 1 < stages_.size()) {
        // Called even when this stage gave nothing, because the later stages must still hear of
        // the last push. The default for `appended` applies here: only the first stage can already
        // hold its input.
        through(k + 1, s.out.data(), s.out.size(), out, last_push);
        // Clearing keeps the capacity for the next push and makes the next `before` 0.
        s.out.clear();
    }
}

void chain_stream::push(const complex_value* data, std::size_t count, std::vector<complex_value>& out) {
    if (reports_.empty()) reports_.resize(stages_.size());
    // The count is still that of the samples before this block, so it gives the block's position
    // in the whole stream; it must not grow until after the check.
    check_finite_samples(data, count, input_count_);
    input_count_ += count;
    if (measured_) add_energy(input_energy_, data, count);
    if (!stages_.empty()) through(0, data, count, out, false);
}

// Needs at least one stage; the iterator form of push handles an empty chain before calling it.
element_runner& chain_stream::first_runner() { return *stages_.front()->runner; }

void chain_stream::push_appended(std::size_t count, std::vector<complex_value>& out) {
    const std::vector<complex_value>& held = first_runner().get().input(0).samples;
    // With 1000 samples held and a count of 256, the new ones start at index 744.
    const complex_value* data = held.data() + (held.size() - count);
    if (reports_.empty()) reports_.resize(stages_.size());
    check_finite_samples(data, count, input_count_);
    input_count_ += count;
    if (measured_) add_energy(input_energy_, data, count);
    through(0, data, count, out, false, true);
}

void chain_stream::finish(std::vector<complex_value>& out) {
    if (reports_.empty()) reports_.resize(stages_.size());
    // Runs with no new samples, only to flush each stage; it also sets left_over and padded, so
    // the reports must have been sized before it.
    if (!stages_.empty()) through(0, nullptr, 0, out, true);
    for (std::size_t k = 0; k < stages_.size(); ++k) {
        stage& s = *stages_[k];
        s.runner->teardown();
        stage_report& r = reports_[k];
        r.label = s.runner->label();
        r.model = chain_[k].model;
        r.samples_in = s.samples_in;
        r.samples_out = s.samples_out;
        r.evaluations = s.runner->evaluations();
        r.seconds = s.runner->evaluate_seconds();
        r.power_exhausted = s.runner->power_exhausted();
    }
}

// The labels, evaluations and times come from the reports that finish fills, while powers and
// counts come from the stages' running sums.
chain_summary chain_stream::summary() const {
    const auto mean = [](double e, std::size_t n) { return n > 0 ? e / static_cast<double>(n) : 0.0; };
    chain_summary summary;
    summary.input_power = mean(input_energy_, input_count_);
    summary.output_power =
        stages_.empty() ? summary.input_power : mean(stages_.back()->energy_out, stages_.back()->samples_out);
    for (std::size_t k = 0; k < stages_.size() && k < reports_.size(); ++k) {
        const stage& s = *stages_[k];
        stage_summary row;
        row.label = reports_[k].label;
        row.samples_in = s.samples_in;
        row.samples_out = s.samples_out;
        row.evaluations = reports_[k].evaluations;
        row.ns_per_sample = s.samples_in > 0 ? reports_[k].seconds * 1e9 / static_cast<double>(s.samples_in) : 0.0;
        row.input_power = mean(s.energy_in, s.samples_in);
        row.output_power = mean(s.energy_out, s.samples_out);
        // As on a whole run: only a noise stage whose output matched its input sample for sample.
        if (s.measures_noise && s.samples_out == s.samples_in && s.noise_samples == s.samples_in && s.samples_in > 0) {
            // The mean noise is the summed squared difference over the paired samples: 0.04 over 4
            // samples is 0.01, a ratio of 100 for input power 1.
            row.measured_snr_db = power_db(row.input_power / (s.noise / static_cast<double>(s.noise_samples)));
            if (const auto* snr = chain_[k].find(snr_parameter)) row.set_snr_db = snr->front();
        }
        summary.stages.push_back(std::move(row));
    }
    return summary;
}

}  // namespace ormel::host
