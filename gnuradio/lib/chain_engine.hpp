// The host library's elements run on a stream that arrives in pieces of any length: the part of
// the GNU Radio blocks that knows nothing of GNU Radio. One engine is one chain of elements, each
// the host library's element_runner, the output of one fed to the next, prepared once when the
// engine is made so that every mistake in a text or a value is reported there.
#ifndef GR_ORMEL_CHAIN_ENGINE_HPP
#define GR_ORMEL_CHAIN_ENGINE_HPP

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.hpp"
#include "scheduler.hpp"

namespace gr::ormel::detail {

using ::ormel::host::complex_value;

struct engine_settings {
    std::string text;        // element texts, separated by ';'
    double samp_rate = 0.0;  // Hz; the sample interval is its inverse
    double carrier_freq = ::ormel::host::default_carrier_frequency;
    std::int64_t seed = -1;        // < 0: the texts' own SEEDs
    std::string library;           // empty: the default place
    double power_samp_rate = 0.0;  // Hz of the power stream; 0: samp_rate
};

class chain_engine {
public:
    // Throws std::invalid_argument with the host library's message.
    explicit chain_engine(const engine_settings& settings);
    ~chain_engine();

    bool complex_samples() const { return complex_; }
    bool has_power_input() const { return power_; }
    // The texts the elements run, with the SEEDs in force and the live changes applied: what
    // `ormel-host run --model` needs to give the same samples.
    std::vector<std::string> element_texts() const;
    // Notes and warnings of the profile expansions since the last call (a warning is true).
    std::vector<std::pair<bool, std::string>> take_messages();

    // Changes take effect at the next evaluation: the element is prepared again with its new
    // values (SEED moved on to the next realisation, so the noise and fading that follow are
    // fresh ones), and the samples it was holding for its next evaluation go to the new one.
    // Validated at once (throws std::invalid_argument); applied by the next process().
    void set_parameter(std::size_t element, const std::string& name, std::vector<double> values);
    void set_text(std::size_t element, const std::string& text);
    std::size_t size() const { return stages_.size(); }

    // Runs `count` samples through the chain; the chain's output is appended to `out`.
    void process(const complex_value* in, std::size_t count, std::vector<complex_value>& out);
    // The same for the blocks' sample types, each float becoming a double exactly as the first
    // element stores it.
    void process(const float* in, std::size_t count, std::vector<complex_value>& out);
    void process(const std::complex<float>* in, std::size_t count, std::vector<complex_value>& out);
    // The end of the stream, element by element down the chain as `ormel-host run` ends it: what
    // waited for samples ahead runs (reading zeros past the end), and with pad a short last block
    // is filled with zeros and evaluated; the chain's output is appended.
    void finish(bool pad, std::vector<complex_value>& out);
    // Power samples for the first element's power port.
    void feed_power(const float* power, std::size_t count);
    bool needs_power() const;
    std::size_t power_ahead() const;
    // The power stream has ended: its last sample holds for the samples that follow, as
    // `ormel-host run` holds a power file's (with its note once it does). False when no power
    // sample ever arrived.
    bool end_power();

    // Samples each element holds for its next evaluation.
    std::size_t held() const;

private:
    struct stage {
        std::string text;  // as the user wrote it
        std::vector<std::pair<std::string, std::vector<double>>> changes;
        std::uint64_t restarts = 0;  // the realisation in force, counted by the live changes
        bool seeded = false;         // the model has a SEED
        bool base_seed = false;      // seed= sets it
        double base_seed_value = 0.0;
        std::unique_ptr<::ormel::host::element_runner> runner;
        std::vector<complex_value> out;  // its output, the next stage's input
        bool dirty = false;
    };

    std::string run_text(const stage& s) const;
    std::unique_ptr<::ormel::host::element_runner> start(const stage& s, std::size_t index,
                                                         const ::ormel::host::port_attributes& attributes,
                                                         std::vector<std::pair<bool, std::string>>& messages) const;
    void apply_changes();
    template <class T>
    void process_converted(const T* in, std::size_t count, std::vector<complex_value>& out);
    // The chain's run once the first element has its input (also in it: `in`, pushed to it).
    void run(const complex_value* in, std::size_t count, std::vector<complex_value>& out);

    std::shared_ptr<::ormel::host::plugin_library> library_;
    double dt_ = 0.0;
    double power_dt_ = 0.0;
    double fc_ = 0.0;
    bool complex_ = true;
    bool power_ = false;
    std::vector<stage> stages_;
    std::vector<::ormel::host::port_attributes> attributes_;  // each stage's input
    mutable std::mutex mutex_;                                // stages' texts and changes, against the setters' threads
    std::atomic<bool> pending_{false};                        // a change waits; read by process() without the lock
    std::vector<std::pair<bool, std::string>> messages_;
    bool power_ended_ = false;
    bool power_held_noted_ = false;
};

// The plug-in library at `path`, or by the host library's rule beside this module (the installed
// tree, or the build tree) when empty; loaded once per path and shared.
std::shared_ptr<::ormel::host::plugin_library> load_library(const std::string& path);

}  // namespace gr::ormel::detail

#endif
