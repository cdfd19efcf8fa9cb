// Drives elements the way a dataflow simulator does: an evaluation runs once the input holds the
// samples the element says it consumes (samples_consumed, asked once prepared), and whatever the
// element writes is passed on. Block models (NSAMP, 1024-sample fading blocks) and
// single-sample models mix freely in a chain.
//
// The power port of awgnip and cawgnip (port 1) runs on the model's own clock: it holds one power
// sample for as long as the model's interval of that port lasts. The model tells the interval has
// ended by answering samples_consumed 0 for port 1 after the evaluation; the host then moves the
// port on to the next power sample (the last one is held when the power input runs out). A front
// end whose power arrives as a stream of its own (a dataflow simulator's second input) gives it
// with append_power instead: an evaluation then waits until the power sample it reads is there,
// so the result is the same as with all the power samples given at the start.
#ifndef ORMEL_HOST_SCHEDULER_HPP
#define ORMEL_HOST_SCHEDULER_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"
#include "signal_io.hpp"

namespace ormel::host {

// The one place the host's defaults for the signal's clock and carrier are written.
constexpr double default_sample_interval = 1e-4;     // seconds
constexpr double default_carrier_frequency = 900e6;  // hertz

struct port_attributes {
    double sample_interval = default_sample_interval;
    double carrier_frequency = default_carrier_frequency;
    int kind = ORMEL_SIGNAL_COMPLEX;  // what the host delivers: 0 real, 1 complex
    bool single_sample = false;
};

class element_runner {
public:
    // `label` names the element in messages ("element 2 (mrfch)").
    element_runner(std::unique_ptr<element> e, std::string label);

    // Installs the port attributes, propagates interval and carrier frequency and prepares. The
    // power input, when the element has a second port, is held by the runner.
    void start(const port_attributes& signal_port, const port_attributes& power_port, std::vector<complex_value> power);
    // Start with no power samples, which then arrive through append_power.
    void start_streamed_power(const port_attributes& signal_port, const port_attributes& power_port);
    void append_power(const complex_value* data, std::size_t count);
    // The same for power samples of a caller's own type, each converted as it is stored (an
    // iterator whose value converts to complex_value, the power in its real part, 0 in the other).
    template <class It>
    void append_power(It first, It last) {
        drop_passed_power();
        std::vector<complex_value>& samples = element_->input(1).samples;
        samples.insert(samples.end(), first, last);
    }
    // The next evaluation waits for a power sample that has not arrived yet.
    bool needs_power() const;
    // Power samples given and not yet reached.
    std::size_t power_ahead() const;
    // The streamed power has ended: its last sample holds from here on, as a power input given
    // whole holds its last sample when it runs out. False when no power sample ever arrived, so
    // there is none to hold.
    bool end_power();

    // Samples past its block that an evaluation reads (read_ahead_of): an evaluation waits until
    // they have arrived, so that a stream fed in pieces of any size gives what one piece gives.
    void hold_back(std::size_t samples) { read_ahead_ = samples; }

    // Buffers the samples and evaluates as often as whole blocks are there; outputs are appended.
    void push(const complex_value* data, std::size_t count, std::vector<complex_value>& out);
    // Buffers the samples a caller gives in a type of its own, each converted as it is stored (an
    // iterator whose value converts to complex_value), without evaluating: a push(nullptr, 0, out)
    // then evaluates them as a push of the converted samples would, with one copy of them fewer.
    template <class It>
    void append(It first, It last) {
        drop_consumed();
        std::vector<complex_value>& samples = element_->input(0).samples;
        samples.insert(samples.end(), first, last);
    }
    // End of the stream: the evaluations held back for samples ahead run (reading zeros past the
    // end); with pad a last short block is filled with zeros and evaluated. Answers
    // the samples that were left unprocessed.
    std::size_t finish(bool pad, std::vector<complex_value>& out);
    void teardown();

    element& get() { return *element_; }
    const std::string& label() const { return label_; }
    // An element run again (torn down, given new parameters, started) under another name.
    void relabel(std::string label) { label_ = std::move(label); }
    int output_kind() const { return output_kind_; }
    // The output's attributes as the element set them (or the input's, if it set none).
    port_attributes output_attributes() const;

    long evaluations() const { return evaluations_; }
    double evaluate_seconds() const { return evaluate_seconds_; }
    std::size_t consumed() const { return consumed_; }
    std::size_t padded() const { return padded_; }
    bool power_exhausted() const { return power_exhausted_; }

private:
    // Evaluates while the input holds a whole evaluation's samples (and, with wait_for_power, a
    // streamed power port the sample the evaluation reads), then hands the output on.
    // Evaluates while a block and `ahead` samples past it are there. `coming`: samples of the same
    // push still to follow, for which the output makes room now too.
    void evaluate_all(std::vector<complex_value>& out, bool wait_for_power, std::size_t ahead, std::size_t coming = 0);
    void hand_on(std::vector<complex_value>& out);
    // Consumed samples are dropped once they are as many as those kept, so that each sample is
    // moved a bounded number of times however much an element holds back for reading ahead.
    void drop_consumed();
    // The power samples already passed are dropped before the store grows.
    void drop_passed_power();
    [[noreturn, gnu::noinline]] void failed(int answer, long evaluation) const;
    // Answers whether the power port moved on.
    bool advance_power(element::evaluation_run& run, input_port& power);
    // A streamed power port: moves on to the power sample the next evaluation reads, or answers
    // false while it has not arrived.
    bool power_ready();

    std::unique_ptr<element> element_;
    std::string label_;
    port_attributes input_;
    int output_kind_ = ORMEL_SIGNAL_COMPLEX;
    bool has_power_port_ = false;
    bool started_ = false;
    int need_ = 0;  // samples each evaluation consumes
    std::size_t read_ahead_ = 0;
    long evaluations_ = 0;
    double evaluate_seconds_ = 0.0;
    std::size_t consumed_ = 0;
    std::size_t padded_ = 0;
    bool power_exhausted_ = false;
    bool power_streamed_ = false;
    bool power_move_pending_ = false;  // the interval ended before the next power sample arrived
};

struct run_options {
    port_attributes signal;       // attributes of the chain's input
    double power_interval = 0.0;  // seconds; 0: the signal's
    std::vector<complex_value> power;
    bool power_streamed = false;  // the power samples arrive later, through append_power
    bool pad = false;
    bool allow_out_of_range = false;
};

struct stage_report {
    std::string label;
    std::string model;
    std::size_t samples_in = 0;
    std::size_t samples_out = 0;
    std::size_t left_over = 0;
    std::size_t padded = 0;
    long evaluations = 0;
    double seconds = 0.0;
    bool power_exhausted = false;
    signal input;  // what the stage received, for the summary's measurements
};

struct chain_result {
    signal output;
    std::vector<stage_report> stages;
};

// The catalog's check_host_contract for these attributes. Throws usage_error.
void check_host_contract(const model_spec& spec, const port_attributes& signal);

// Refuses options no chain runs with whatever its models: a carrier frequency below 0 (or not a
// number) and a power interval that is not positive. Throws usage_error.
void check_run_options(const run_options& options);

// Refuses a count of worker threads outside 1 to 256. Throws usage_error.
void check_thread_count(int threads);

// The most power samples a run holds (the power port keeps them all).
constexpr std::size_t most_power_samples = std::size_t{1} << 24;

// Power samples for the power port from `source` (a file name, for the message): the real parts,
// and at least one of them. Throws run_error.
std::vector<complex_value> power_samples(signal source_signal, const std::string& source);

// Creates each element once with its parameters set, so that unknown names and values out of
// range are refused before any input is read or any sample runs. Throws usage_error.
void check_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                 bool allow_out_of_range);

// One element of `spec` created with its parameters, its ports given `signal` (the power port
// options.power at options.power_interval, or at the signal's interval when 0) and prepared,
// ready for pushes: one stage of run_chain, and what a front end driving an element block by
// block starts from. Throws usage_error or run_error.
std::unique_ptr<element_runner> start_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                              const std::string& label, const port_attributes& signal,
                                              const run_options& options);

// Runs the chain element by element over the whole input. progress(fraction) is called now and
// then. Throws usage_error or run_error with the element and evaluation named.
// The input is taken by value, so that a caller done with it moves it in instead of having it copied.
chain_result run_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                       signal input, const run_options& options, const std::function<void(double)>& progress);

}  // namespace ormel::host

#endif
