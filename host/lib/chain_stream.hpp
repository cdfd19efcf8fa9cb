// A chain run as a stream: a block in, every element in turn, a block out, so a run of any length
// takes memory for its blocks and the elements' own state, never for the whole signal. What comes
// out is what run_chain gives for the same input, whatever the blocks. The summary's figures
// (powers, each noise stage's measured SNR) are gathered on the way, unless the caller wants none.
#ifndef ORMEL_HOST_CHAIN_STREAM_HPP
#define ORMEL_HOST_CHAIN_STREAM_HPP

#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "chain_analysis.hpp"
#include "scheduler.hpp"

namespace ormel::host {

class chain_stream {
public:
    // Starts every element (start_element), the first given real or complex samples. Throws
    // usage_error or run_error as run_chain does. Without `measured` the summary's powers and SNRs
    // are not gathered, which saves passes over every stage's samples.
    chain_stream(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                 const run_options& options, bool input_complex, bool measured = true);
    ~chain_stream();

    bool output_complex() const;

    // The chain's output for these samples appended to `out` (elements hold back what their
    // blocks and read-ahead need).
    void push(const complex_value* data, std::size_t count, std::vector<complex_value>& out);
    // The same for samples a caller holds in a type of its own (iterators whose values convert to
    // complex_value): the first element stores each converted (element_runner::append), which
    // spares the caller a buffer and a copy.
    template <class It>
    void push(It first, It last, std::vector<complex_value>& out) {
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        if (stages_.empty()) {
            const std::vector<complex_value> samples(first, last);
            push(samples.data(), count, out);
            return;
        }
        first_runner().append(first, last);
        push_appended(count, out);
    }
    // The end of the input: each element's last block, padded with options.pad, and teardown.
    void finish(std::vector<complex_value>& out);

    // After finish: one report per element (its input signal left empty), and the summary (its
    // powers and SNRs 0 and unset unless measured).
    const std::vector<stage_report>& reports() const { return reports_; }
    chain_summary summary() const;

private:
    struct stage;
    element_runner& first_runner();
    // The last `count` samples the first element holds, appended there by the caller, pushed on.
    void push_appended(std::size_t count, std::vector<complex_value>& out);
    // With `appended` the first element already holds data[0, count).
    void through(std::size_t k, const complex_value* data, std::size_t count, std::vector<complex_value>& out,
                 bool last_push, bool appended = false);
    std::vector<model_spec> chain_;
    run_options options_;
    std::vector<std::unique_ptr<stage>> stages_;
    std::vector<stage_report> reports_;
    bool measured_ = true;
    double input_energy_ = 0.0;
    std::size_t input_count_ = 0;
};

}  // namespace ormel::host

#endif
