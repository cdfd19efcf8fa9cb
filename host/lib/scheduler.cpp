#include "scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "errors.hpp"
#include "input_hazards.hpp"
#include "model_elements.hpp"
#include "parameter_values.hpp"

namespace ormel::host {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

element_runner::element_runner(std::unique_ptr<element> e, std::string label)
    : element_(std::move(e)), label_(std::move(label)) {}

void element_runner::start_streamed_power(const port_attributes& signal_port, const port_attributes& power_port) {
    power_streamed_ = true;
    start(signal_port, power_port, {});
}

// Copied whole and the other parts cleared after, rather than sample by sample through the vector.
void element_runner::append_power(const complex_value* data, std::size_t count) {
    drop_passed_power();
    std::vector<complex_value>& samples = element_->input(1).samples;
    const std::size_t at = samples.size();
    samples.insert(samples.end(), data, data + count);
    complex_value* const appended = samples.data() + at;
    for (std::size_t i = 0; i < count; ++i) appended[i].im = 0.0;
}

void element_runner::drop_passed_power() {
    input_port& p = element_->input(1);
    if (p.offset > 0 && p.offset + 1 >= p.samples.size() / 2) {
        p.samples.erase(p.samples.begin(), p.samples.begin() + static_cast<std::ptrdiff_t>(p.offset));
        p.offset = 0;
    }
}

bool element_runner::needs_power() const {
    if (!power_streamed_) return false;
    const input_port& p = element_->inputs[1];
    return p.samples.empty() || (power_move_pending_ && p.offset + 1 >= p.samples.size());
}

std::size_t element_runner::power_ahead() const {
    if (!has_power_port_) return 0;
    const input_port& p = element_->inputs[1];
    return p.samples.empty() ? 0 : p.samples.size() - p.offset - 1;
}

bool element_runner::end_power() {
    if (!power_streamed_) return true;
    if (element_->inputs[1].samples.empty()) return false;
    power_streamed_ = false;
    if (power_move_pending_) {
        power_move_pending_ = false;
        power_exhausted_ = true;
    }
    return true;
}

bool element_runner::power_ready() {
    if (!power_streamed_) return true;
    if (needs_power()) return false;
    if (power_move_pending_) {
        ++element_->input(1).offset;
        power_move_pending_ = false;
    }
    return true;
}

void element_runner::start(const port_attributes& signal_port, const port_attributes& power_port,
                           std::vector<complex_value> power) {
    element& e = *element_;
    input_ = signal_port;
    has_power_port_ = e.num_inputs() >= 2;
    input_port& in = e.input(0);
    in.kind = signal_port.kind;
    in.sample_interval = signal_port.sample_interval;
    in.carrier_frequency = signal_port.carrier_frequency;
    in.single_sample = signal_port.single_sample;
    in.samples.clear();
    in.offset = 0;
    if (has_power_port_) {
        input_port& p = e.input(1);
        p.kind = ORMEL_SIGNAL_REAL;
        p.sample_interval = power_port.sample_interval;
        p.carrier_frequency = 0.0;
        // Power arrives as one value at a time, whatever the signal's block size.
        p.single_sample = true;
        if (power.empty() && !power_streamed_)
            throw usage_error(label_ + " has a power input: give a power value or power samples", error_subject::power);
        p.samples = std::move(power);
        p.offset = 0;
        p.sample_count = 1;
    }
    output_kind_ = e.output_type(0);
    e.propagate_sample_interval();
    e.propagate_carrier_frequency();
    const int answer = e.prepare();
    if (answer != 0) throw run_error(label_ + ": prepare answered " + std::to_string(answer));
    started_ = true;
    // What an evaluation consumes follows from the parameters and the ports' attributes, which
    // stay as they are for the whole run, so it is asked once.
    need_ = e.samples_consumed(0);
    if (need_ <= 0)
        throw run_error(label_ + ": samples_consumed answered " + std::to_string(need_) +
                        " for port 0, so no evaluation can be scheduled");
}

port_attributes element_runner::output_attributes() const {
    port_attributes out = input_;
    out.kind = output_kind_;
    out.single_sample = false;
    if (!element_->outputs.empty()) {
        const output_port& o = element_->outputs[0];
        if (o.sample_interval_sets > 0) out.sample_interval = o.sample_interval;
        if (o.carrier_frequency_sets > 0) out.carrier_frequency = o.carrier_frequency;
    }
    return out;
}

void element_runner::failed(int answer, long evaluation) const {
    throw run_error(label_ + ": evaluation " + std::to_string(evaluation) + " answered " + std::to_string(answer));
}

// The model tells that its interval of the power port has ended by answering 0 for port 1 after an
// evaluation. Once the last power sample is held the answer changes nothing, so it is not asked.
bool element_runner::advance_power(element::evaluation_run& run, input_port& p) {
    if (run.samples_consumed(1) != 0) return false;
    if (p.offset + 1 < p.samples.size()) {
        ++p.offset;
        return true;
    }
    if (power_streamed_)
        power_move_pending_ = true;
    else
        power_exhausted_ = true;
    return false;
}

// While a push's evaluations run, the element writes straight into the caller's output: its output
// port holds the caller's vector (with whatever it held appended first) and hands it back when they
// end, also when one fails. Copying each evaluation's samples out instead cost a call per sample to a
// model that evaluates once per sample, and copying a push's output a pass over it.
void element_runner::hand_on(std::vector<complex_value>& out) {
    element_->output(0).samples.swap(out);
    element_->clear_outputs();
}

void element_runner::evaluate_all(std::vector<complex_value>& out, bool wait_for_power, std::size_t ahead,
                                  std::size_t coming) {
    element& e = *element_;
    input_port& in = e.input(0);
    const auto need = static_cast<std::size_t>(need_);
    const std::size_t room = (in.samples.size() - in.offset) / need * need;
    std::vector<complex_value>& port = e.output(0).samples;
    out.insert(out.end(), port.begin(), port.end());
    port.clear();
    port.swap(out);
    // Timed per piece of a push, not per evaluation: a clock read costs as much as a whole
    // evaluation of a model run a sample at a time.
    const auto start = std::chrono::steady_clock::now();
    try {
        // Grown geometrically, as appending would, for a caller that keeps appending, and once for
        // a whole push: grown piece by piece, a fresh output's pages were faulted in and copied
        // again at every step, which cost the first push of a run more than its evaluations.
        const std::size_t wanted = port.size() + room + coming;
        if (port.capacity() < wanted) e.reserve_output(0, std::max(wanted, 2 * port.capacity()));
        // Counted once the evaluations end (also when one fails), not in the element's members
        // after every evaluation.
        struct tally {
            element_runner& runner;
            std::size_t need;
            long evaluated = 0;
            std::size_t advanced = 0;
            ~tally() {
                runner.evaluations_ += evaluated;
                runner.consumed_ += advanced * need;
            }
        } counted{*this, need};
        element::evaluation_run run(e);
        in.sample_count = need_;
        const std::size_t held = in.samples.size() - in.offset;
        const std::size_t possible = held >= need + ahead ? (held - ahead) / need : 0;
        const bool streamed = wait_for_power && power_streamed_;
        // Held here rather than reached through the element after every call into the library.
        input_port* const power = has_power_port_ ? &e.inputs[1] : nullptr;
        // The ports whose offsets moved since the last evaluation: the signal's after every one,
        // the power port's only when it moves on.
        constexpr unsigned signal_moved = 1u, power_moved = 2u;
        unsigned moved = signal_moved | power_moved;
        for (std::size_t k = 0; k < possible; ++k) {
            // Only a move to the next power sample, or the first one, can wait for power.
            if (streamed && (power_move_pending_ || power->samples.empty())) {
                if (!power_ready()) break;
                moved |= power_moved;
            }
            const int answer = run.evaluate(moved);
            ++counted.evaluated;
            if (answer != 0) failed(answer, evaluations_ + counted.evaluated);
            moved = signal_moved;
            // Asked before the signal moves on, while the ports stand where the evaluation read them.
            if (power && !power_exhausted_ && advance_power(run, *power)) moved |= power_moved;
            in.offset += need;
            ++counted.advanced;
        }
    } catch (...) {
        hand_on(out);
        throw;
    }
    evaluate_seconds_ += seconds_since(start);
    hand_on(out);
}

void element_runner::push(const complex_value* data, std::size_t count, std::vector<complex_value>& out) {
    // A long push is taken in pieces, so that the input buffer and the element's output stay small
    // enough to remain in cache whatever the caller's blocks; evaluations happen as they would
    // with one push.
    constexpr std::size_t piece = 8192;
    do {
        const std::size_t n = std::min(count, piece);
        append(data, data + n);
        evaluate_all(out, true, read_ahead_, count - n);
        data += n;
        count -= n;
    } while (count > 0);
}

void element_runner::drop_consumed() {
    input_port& in = element_->input(0);
    if (in.offset > 0 && in.offset >= in.samples.size() - in.offset) {
        in.samples.erase(in.samples.begin(), in.samples.begin() + static_cast<std::ptrdiff_t>(in.offset));
        in.offset = 0;
    }
}

std::size_t element_runner::finish(bool pad, std::vector<complex_value>& out) {
    element& e = *element_;
    input_port& in = e.input(0);
    const auto need = static_cast<std::size_t>(need_);
    // What waited for samples ahead runs now; past the end they read 0, as in one whole push.
    if (read_ahead_ > 0) evaluate_all(out, true, 0);
    const std::size_t left = in.samples.size() - in.offset;
    if (left == 0) return 0;
    if (!pad) return left;
    if (need <= left) return left;
    padded_ = need - left;
    in.samples.resize(in.offset + need, complex_value{0.0, 0.0});
    // The stream has ended: the last evaluation reads the power sample held, whatever is pending.
    evaluate_all(out, false, 0);
    return 0;
}

void element_runner::teardown() {
    if (!started_) return;
    started_ = false;
    const int answer = element_->teardown();
    if (answer != 0) throw run_error(label_ + ": teardown answered " + std::to_string(answer));
}

void check_host_contract(const model_spec& spec, const port_attributes& signal) {
    check_host_contract(spec, signal.sample_interval, signal.carrier_frequency);
}

void check_thread_count(int threads) {
    if (threads < 1 || threads > 256)
        throw usage_error("the thread count must be 1 to 256", error_subject::thread_count);
}

void check_run_options(const run_options& options) {
    if (!(options.signal.carrier_frequency >= 0.0))
        throw usage_error("the carrier frequency must be 0 or more hertz", error_subject::carrier_frequency);
    if (!(options.power_interval >= 0.0) || !std::isfinite(options.power_interval))
        throw usage_error("the power input's sample interval must be a positive number of seconds",
                          error_subject::power_interval);
}

std::vector<complex_value> power_samples(signal source_signal, const std::string& source) {
    if (source_signal.samples.empty()) throw run_error(source + ": no power samples");
    for (auto& v : source_signal.samples) v.im = 0.0;
    return std::move(source_signal.samples);
}

void check_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                 bool allow_out_of_range) {
    for (const model_spec& spec : chain) make_configured_element(library, spec, allow_out_of_range);
}

std::unique_ptr<element_runner> start_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                              const std::string& label, const port_attributes& signal,
                                              const run_options& options) {
    check_run_options(options);
    check_host_contract(spec, signal);
    auto runner =
        std::make_unique<element_runner>(make_configured_element(library, spec, options.allow_out_of_range), label);
    runner->hold_back(read_ahead_of(spec));
    port_attributes power = signal;
    power.kind = ORMEL_SIGNAL_REAL;
    power.sample_interval = options.power_interval > 0.0 ? options.power_interval : signal.sample_interval;
    if (options.power_streamed && runner->get().num_inputs() >= 2)
        runner->start_streamed_power(signal, power);
    else
        runner->start(signal, power, runner->get().num_inputs() >= 2 ? options.power : std::vector<complex_value>{});
    return runner;
}

chain_result run_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                       signal input, const run_options& options, const std::function<void(double)>& progress) {
    chain_result result;
    signal current = std::move(input);
    port_attributes attributes = options.signal;
    attributes.kind = current.complex ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
    const std::size_t stages = chain.size();
    for (std::size_t k = 0; k < stages; ++k) {
        const model_spec& spec = chain[k];
        const std::unique_ptr<element_runner> started = start_element(
            library, spec, "element " + std::to_string(k + 1) + " (" + spec.model + ")", attributes, options);
        element_runner& runner = *started;
        if (k == 0) check_chain_input(current, spec, runner.get().input_type(0));
        stage_report report;
        report.label = runner.label();
        report.model = spec.model;
        report.samples_in = current.samples.size();
        std::vector<complex_value> out;
        out.reserve(current.samples.size());
        // Pushing in slices keeps the host's buffers small and the progress bar moving; the result
        // is the same as one push of everything.
        const std::size_t slice = 1 << 16;
        for (std::size_t at = 0; at < current.samples.size(); at += slice) {
            const std::size_t n = std::min(slice, current.samples.size() - at);
            runner.push(current.samples.data() + at, n, out);
            if (progress)
                progress((static_cast<double>(k) +
                          static_cast<double>(at + n) / static_cast<double>(current.samples.size())) /
                         static_cast<double>(stages));
        }
        report.left_over = runner.finish(options.pad, out);
        report.padded = runner.padded();
        runner.teardown();
        report.samples_out = out.size();
        report.evaluations = runner.evaluations();
        report.seconds = runner.evaluate_seconds();
        report.power_exhausted = runner.power_exhausted();
        attributes = runner.output_attributes();
        report.input = std::move(current);
        current = signal{};
        current.complex = attributes.kind == ORMEL_SIGNAL_COMPLEX;
        current.samples = std::move(out);
        if (!current.complex)
            for (auto& v : current.samples) v.im = 0.0;
        result.stages.push_back(std::move(report));
    }
    result.output = std::move(current);
    return result;
}

}  // namespace ormel::host
