// The reference host: plays the simulator's part against the library's binary interface.
//
// plugin_library loads a library (dlopen) or wraps entry points linked into the same program, and
// fetches its 33 hooks. element creates one element of a model, installs the host's callbacks and
// keeps, per input port, the samples and attributes the callbacks answer from, and per output port
// every sample, interval and carrier frequency the element writes.
//
// Callbacks get no element pointer, so each element marks itself as the running one (per thread)
// for the length of every hook call; elements on different threads therefore run independently.
#ifndef ORMEL_HOST_REFERENCE_HOST_HPP
#define ORMEL_HOST_REFERENCE_HOST_HPP

#include <ormel_channels/ormel_channels.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ormel::host {

using complex_value = ::ormel_complex_value;

// The eight exports of a plug-in library.
struct library_exports {
    int (*num_models_supported)(void) = nullptr;
    const char* (*model_name)(int) = nullptr;
    void* (*get_element_handle)(const char*, bool, int, int) = nullptr;
    void (*destroy_element)(void*) = nullptr;
    void* (*get_model_hook_server)(unsigned int) = nullptr;
    int (*get_version)(void) = nullptr;
    const char* (*get_build_type)(void) = nullptr;
    const char* (*get_compiler_name)(void) = nullptr;
};

// A library may carry companions, further plug-ins loaded beside it: it then offers their models
// after its own, and an element of a companion's model is made by (and runs through) the companion.
class plugin_library : public std::enable_shared_from_this<plugin_library> {
public:
    // Loads the shared library at `path`; throws std::runtime_error naming the path and the loader's
    // message, or the missing export.
    static std::shared_ptr<plugin_library> load(const std::string& path);
    // Entry points linked into this program (tests of the framework with their own models).
    static std::shared_ptr<plugin_library> in_process(const library_exports& exports);

    ~plugin_library();
    plugin_library(const plugin_library&) = delete;
    plugin_library& operator=(const plugin_library&) = delete;

    const library_exports& exports() const { return exports_; }
    void* hook(unsigned number) const { return number < ORMEL_HOOK_COUNT ? hooks_[number] : nullptr; }
    template <class Fn>
    Fn hook_as(unsigned number) const {
        return reinterpret_cast<Fn>(hook(number));
    }

    // Its own models, then each companion's.
    std::vector<std::string> model_names() const;

    void add_companion(std::shared_ptr<plugin_library> companion);
    // This library or the companion whose registry holds `model` (ASCII case ignored), or null;
    // a library without companions is its own answer for every name.
    std::shared_ptr<plugin_library> owner_of(const std::string& model);
    // The plug-in's file name without directory, "lib" and suffix ("ormel_tdl"); empty in-process.
    std::string plugin_name() const;

private:
    plugin_library(void* handle, const library_exports& exports);
    void* handle_ = nullptr;
    std::string path_;
    library_exports exports_;
    std::vector<std::shared_ptr<plugin_library>> companions_;
    std::array<void*, ORMEL_HOOK_COUNT> hooks_{};
};

struct input_port {
    // What get_input_signal_kind answers: 0 real, 1 complex, anything else fixed-point.
    int kind = ORMEL_SIGNAL_COMPLEX;
    // Sample i of the current evaluation is samples[offset + i]; real and fixed-point samples use re.
    // An index outside the samples reads 0.
    std::vector<complex_value> samples;
    std::size_t offset = 0;
    // Answered with every fixed-point sample.
    int word_length = 16;
    int fraction_bits = 8;
    int overflow_mode = 0;
    int quantization_mode = 0;
    int sign_mode = 0;
    double sample_interval = 1e-6;   // seconds
    double carrier_frequency = 0.0;  // hertz
    int sample_count = -1;           // answered by callback 13; -1: samples left from offset
    bool attributes_valid = true;
    bool single_sample = false;
};

struct output_port {
    std::vector<complex_value> samples;  // real writes land in re with im 0
    std::size_t real_writes = 0;         // counted only by an element that counts its calls
    std::size_t complex_writes = 0;
    double sample_interval = 0.0;
    double carrier_frequency = 0.0;
    int sample_interval_sets = 0;
    int carrier_frequency_sets = 0;
};

class element {
public:
    // Creates an element of `model`; throws std::invalid_argument when the library has no such
    // model. With install_callbacks the host installs every callback type 0..28 at once. With
    // count_calls its callbacks count themselves in callback_calls and the output ports' write
    // counts, for tests of what a model calls; without, a run pays for no bookkeeping.
    element(std::shared_ptr<plugin_library> library, const std::string& model, bool install_callbacks = true,
            bool count_calls = false);
    ~element();
    element(const element&) = delete;
    element& operator=(const element&) = delete;

    void* handle() const { return handle_; }
    plugin_library& library() const { return *library_; }

    // Installs the host's callback of `type` (hook 24); types above 28 are passed on as they are.
    void install_callback(unsigned type);
    void install_all_callbacks();
    // Hook 24 with any function (tests of the table itself).
    void install_raw_callback(unsigned type, void (*fn)(void));

    // Port state the callbacks answer from and record into; grown on demand. Inline: a host that
    // runs a model a sample at a time sets a port's offset before every evaluation.
    input_port& input(int port) {
        const auto at = static_cast<std::size_t>(port < 0 ? 0 : port);
        if (at >= inputs.size()) inputs.resize(at + 1);
        return inputs[at];
    }
    output_port& output(int port) {
        const auto at = static_cast<std::size_t>(port < 0 ? 0 : port);
        if (at >= outputs.size()) outputs.resize(at + 1);
        return outputs[at];
    }
    std::vector<input_port> inputs;
    std::vector<output_port> outputs;
    void clear_outputs();  // keeps the capacity, so a steady run allocates nothing on the host side
    // Room for `samples` samples on output `port`, in storage placed so that writing it does not
    // stall reading the inputs as they stand now (set the inputs first). Output that outgrows its
    // room is placed the same way as it grows.
    void reserve_output(int port, std::size_t samples);

    // How often the library called each callback type (by type number), when counting.
    std::array<long, ORMEL_CALLBACK_TYPE_COUNT> callback_calls{};

    // Hooks, each run with this element marked as the running one.
    int num_inputs();
    int num_outputs();
    bool is_input_flagged(int port);
    bool is_output_flagged(int port);
    int input_type(int port);
    int output_type(int port);
    double input_resistance(int port);
    double output_resistance(int port);
    void propagate_sample_interval();
    void propagate_carrier_frequency();
    int evaluate();
    int prepare();
    int teardown();
    bool rewrite_values(double* values, int count, double x);
    int samples_consumed(int port);
    int samples_produced(int port);
    bool set_vector_parameter_element(const std::string& name, double value, int index);
    bool set_text_vector_parameter_element(const std::string& name, const std::string& text, int index);
    bool set_text_parameter(const std::string& name, const std::string& text);
    int set_parameter(const std::string& name, double value);
    // Fills a vector parameter the way hosts do: one hook-28 call per value, in order.
    void append_vector_parameter(const std::string& name, const std::vector<double>& values);
    const char* parameter_info(const std::string& name);
    const char* describe_parameter(const std::string& name);
    int parameter_kind(const std::string& name);

    // The element whose hook runs on this thread, or null.
    static element* running();

    // Marks the element as the running one for many evaluations in a row, for a host that runs a
    // model a sample at a time: each evaluation then only takes where the ports stand, instead of
    // marking the element and restoring the thread's state around every sample. Other hooks called
    // meanwhile work as ever. Lives on one thread, within one element's lifetime.
    class evaluation_run {
    public:
        explicit evaluation_run(element& e);
        ~evaluation_run();
        evaluation_run(const evaluation_run&) = delete;
        evaluation_run& operator=(const evaluation_run&) = delete;
        int evaluate();
        // The same for a host that moved only the offsets of the ports in `moved` (bit p for
        // port p) since the last evaluation of this run: the others' view is kept. The first
        // evaluation of a run takes every port's.
        int evaluate(unsigned moved);
        // Hook 22 for `port` about the evaluation just made, asked before the host moves any
        // port's offset on from it: the callbacks it makes see the samples that evaluation read,
        // so a host that asks after every evaluation whether a port moves on pays no more than
        // the call.
        int samples_consumed(int port);

    private:
        element& element_;
        element* previous_;
        ormel_hook_int_fn evaluate_;
        ormel_hook_port_int_fn samples_consumed_;
        int asked_ = 0;           // the port samples_consumed passes
        unsigned untaken_ = ~0u;  // ports whose view this run has not taken yet
    };

private:
    friend struct running_scope;
    std::shared_ptr<plugin_library> library_;
    void* handle_ = nullptr;
    bool counts_calls_ = false;
};

}  // namespace ormel::host

#endif
