// The elements of a loaded library and the callbacks a model makes under every sample, kept in one
// place so they inline into each other; loading the library is plugin_library.cpp's.
#include "reference_host.hpp"

#include <algorithm>
#include <stdexcept>

namespace ormel::host {

namespace {

// The running element and where its ports stand, taken when a hook starts (a host changes its
// ports only between hook calls), so that a callback reaches a sample through the ports' array
// instead of through the element and its vector's bounds. Nothing is copied per port: a host running
// a model a sample at a time starts a hook for every sample, and copying each port's view then cost
// more than the look-ups it saved.
struct running_state {
    element* e = nullptr;
    const input_port* inputs = nullptr;  // the element's input ports
    std::size_t input_count = 0;
    std::vector<complex_value>* first_output = nullptr;  // the samples of output port 0, if it exists
    // The current evaluation's samples of the first two input ports (every model has at most two),
    // so that a read goes from the port number straight to its sample: sample i is first[port][i]
    // when i < left[port]. A port that does not exist has none left.
    std::array<const complex_value*, 2> first{};
    std::array<std::size_t, 2> left{};
};
// The running hook's state lives in the thread itself, so a callback reads it straight off the
// thread pointer instead of first loading where it is; a running_scope keeps the element it replaced.
// Initial-exec: the library is built position-independent, and the general model would reach the
// state through a run-time call (or, relaxed in a program, an extra load) in every callback.
thread_local running_state t_running __attribute__((tls_model("initial-exec")));

// Samples from the offset on; none when the offset is past them.
inline std::size_t samples_left(const input_port& in) {
    const std::size_t size = in.samples.size();
    return in.offset < size ? size - in.offset : 0;
}

void take_state(element* e, running_state& state) {
    state.e = e;
    state.inputs = e->inputs.data();
    state.input_count = e->inputs.size();
    state.first_output = e->outputs.empty() ? nullptr : &e->outputs[0].samples;
    for (std::size_t p = 0; p < 2; ++p) {
        if (p < state.input_count) {
            const input_port& in = state.inputs[p];
            state.first[p] = in.samples.data() + in.offset;
            state.left[p] = samples_left(in);
        } else {
            state.first[p] = nullptr;
            state.left[p] = 0;
        }
    }
}

// --- callbacks ----------------------------------------------------------------------------------
// Each callback reads the running element once and takes the fast path when the port exists; they
// sit under every sample, so benchmarks through this host measure the library, not the host.

inline element& running_element() { return *t_running.e; }

inline const complex_value* sample_of(const element& e, int port, int index) {
    if (static_cast<unsigned>(port) >= e.inputs.size() || index < 0) return nullptr;
    const input_port& in = e.inputs[static_cast<std::size_t>(port)];
    const std::size_t at = in.offset + static_cast<std::size_t>(index);
    return at < in.samples.size() ? &in.samples[at] : nullptr;
}

// The processor first matches a read against earlier writes by the low 12 address bits alone, so
// output storage that starts just past input storage modulo a page makes each read of the next
// input sample wait for the write of the previous output sample. Output starting up to a kilobyte
// past an input, modulo 4096, counts as too close.
constexpr std::uintptr_t page_bytes = 4096;
constexpr std::uintptr_t alias_reach = 1024;

bool placed_apart(const complex_value* out, const element& e) {
    for (const input_port& in : e.inputs) {
        // An input of a few samples read over and over meets every output position in turn,
        // wherever the output lies; only inputs streamed through matter.
        if (in.samples.capacity() * sizeof(complex_value) < page_bytes) continue;
        const auto gap = (reinterpret_cast<std::uintptr_t>(out) - reinterpret_cast<std::uintptr_t>(in.samples.data())) &
                         (page_bytes - 1);
        if (gap != 0 && gap <= alias_reach) return false;
    }
    return true;
}

// Gives `samples` room for `capacity` samples, keeping what it holds, in storage placed apart from
// the element's inputs. Where the allocator's first offer is too close, a few more are taken, each
// after a half-page spacer, while the rejected ones are held so that it cannot hand them back; with
// none suitable an ordinary one is taken, which costs speed only.
void reserve_apart(std::vector<complex_value>& samples, std::size_t capacity, const element& e) {
    if (capacity <= samples.capacity() && placed_apart(samples.data(), e)) return;
    capacity = std::max(capacity, samples.capacity());
    std::vector<std::vector<complex_value>> held;
    std::vector<complex_value> offer;
    for (int attempt = 0; attempt < 16; ++attempt) {
        offer.reserve(capacity);
        if (placed_apart(offer.data(), e)) break;
        // Allocators mostly carve blocks this size one after the other, each with a 16-byte
        // header: a spacer sized to put the next offer half a page from the first input.
        const std::uintptr_t gap = (reinterpret_cast<std::uintptr_t>(offer.data()) -
                                    reinterpret_cast<std::uintptr_t>(e.inputs[0].samples.data())) &
                                   (page_bytes - 1);
        const std::uintptr_t bytes = capacity * sizeof(complex_value);
        const std::uintptr_t spacer = page_bytes + ((page_bytes / 2 - gap - bytes - 32) & (page_bytes - 1));
        held.push_back(std::move(offer));
        held.emplace_back().reserve(spacer / sizeof(complex_value));
        offer = std::vector<complex_value>();
    }
    offer.reserve(capacity);
    offer.assign(samples.begin(), samples.end());
    samples.swap(offer);
}

inline input_port* input_of(element& e, int port) {
    return static_cast<unsigned>(port) < e.inputs.size() ? &e.inputs[static_cast<std::size_t>(port)] : nullptr;
}

inline output_port& output_of(element& e, int port) {
    return static_cast<unsigned>(port) < e.outputs.size() ? e.outputs[static_cast<std::size_t>(port)] : e.output(port);
}

// Counting is for tests that check which callbacks a model makes; a run leaves it off, so each
// callback costs what its answer costs.
template <bool Counted>
inline void count(element& e, unsigned type) {
    if constexpr (Counted) ++e.callback_calls[type];
}

// The two parts are stored one by one: a sample built whole on the stack and copied in is read
// back at once as one wide value, which the processor cannot forward from the two narrow stores
// that built it, and that stall was most of the reference host's cost per sample.
inline void store(std::vector<complex_value>& samples, double re, double im) {
    complex_value& s = samples.emplace_back();
    s.re = re;
    s.im = im;
}

// An index taken as an unsigned count of samples from the offset: a negative one sign-extends past
// any count of samples, so one compare against what is left tests both ends.
inline std::size_t index_of(int index) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(index)); }

// The sample itself rather than a pointer to it: a pointer would be tested against null once more
// after the bounds were checked.
template <bool Counted>
complex_value read_complex_input(const int* port, const int* index) {
    const running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_READ_COMPLEX_INPUT);
    const auto p = static_cast<unsigned>(*port);
    const std::size_t i = index_of(*index);
    if (p < 2) return i < state.left[p] ? state.first[p][i] : complex_value{0.0, 0.0};
    if (p < state.input_count) {
        const input_port& in = state.inputs[p];
        if (i < samples_left(in)) return in.samples.data()[in.offset + i];
    }
    return complex_value{0.0, 0.0};
}
template <bool Counted>
double read_real_input(const int* port, const int* index) {
    const running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_READ_REAL_INPUT);
    const auto p = static_cast<unsigned>(*port);
    const std::size_t i = index_of(*index);
    if (p < 2) return i < state.left[p] ? state.first[p][i].re : 0.0;
    if (p < state.input_count) {
        const input_port& in = state.inputs[p];
        if (i < samples_left(in)) return in.samples.data()[in.offset + i].re;
    }
    return 0.0;
}
template <bool Counted>
double read_fixed_point_input(const int* port, const int* index, int* word_length, int* fraction_bits,
                              int* overflow_mode, int* quantization_mode, int* sign_mode) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_READ_FIXED_POINT_INPUT);
    if (const input_port* in = input_of(e, *port)) {
        *word_length = in->word_length;
        *fraction_bits = in->fraction_bits;
        *overflow_mode = in->overflow_mode;
        *quantization_mode = in->quantization_mode;
        *sign_mode = in->sign_mode;
    }
    const complex_value* s = sample_of(e, *port, *index);
    return s ? s->re : 0.0;
}
// Appends a sample to output `port`: in place while port 0's storage has room, which is every
// write of a steady run, and otherwise through the port (grown on demand) and a growing vector.
[[gnu::noinline]] void append_output(running_state& state, int port, double re, double im) {
    std::vector<complex_value>& samples = output_of(*state.e, port).samples;
    state.first_output = &state.e->outputs[0].samples;  // the ports may have moved
    if (samples.size() == samples.capacity())
        reserve_apart(samples, std::max<std::size_t>(16, 2 * samples.capacity()), *state.e);
    store(samples, re, im);
}
inline void write_output(running_state& state, int port, double re, double im) {
    std::vector<complex_value>* samples = state.first_output;
    if (port == 0 && samples && samples->size() < samples->capacity()) {
        // Said again in the vector's own terms, so that the growth emplace_back would otherwise
        // carry (and the frame it needs) leaves the path of every write.
        if (samples->end() == samples->begin() + static_cast<std::ptrdiff_t>(samples->capacity()))
            __builtin_unreachable();
        store(*samples, re, im);
    } else {
        append_output(state, port, re, im);
    }
}

template <bool Counted>
void write_real_output(const int* port, const double* value) {
    running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_WRITE_REAL_OUTPUT);
    write_output(state, *port, *value, 0.0);
    if constexpr (Counted) ++output_of(*state.e, *port).real_writes;
}
template <bool Counted>
void write_complex_output(const int* port, const double* re, const double* im) {
    running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT);
    write_output(state, *port, *re, *im);
    if constexpr (Counted) ++output_of(*state.e, *port).complex_writes;
}
template <bool Counted>
double get_input_sample_interval(const int* port) {
    const running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL);
    const auto p = static_cast<unsigned>(*port);
    return p < state.input_count ? state.inputs[p].sample_interval : 0.0;
}
template <bool Counted>
void set_output_sample_interval(const int* port, const double* value) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL);
    output_port& out = output_of(e, *port);
    out.sample_interval = *value;
    ++out.sample_interval_sets;
}
template <bool Counted>
double get_input_carrier_frequency(const int* port) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY);
    const input_port* in = input_of(e, *port);
    return in ? in->carrier_frequency : 0.0;
}
template <bool Counted>
void set_output_carrier_frequency(const int* port, const double* value) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY);
    output_port& out = output_of(e, *port);
    out.carrier_frequency = *value;
    ++out.carrier_frequency_sets;
}
template <bool Counted>
int get_input_sample_count(const int* port) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT);
    const input_port* in = input_of(e, *port);
    if (!in) return 0;
    if (in->sample_count >= 0) return in->sample_count;
    const std::size_t left = in->samples.size() > in->offset ? in->samples.size() - in->offset : 0;
    return left > 2147483647u ? 2147483647 : static_cast<int>(left);
}
template <bool Counted>
int get_input_signal_kind(const int* port) {
    const running_state& state = t_running;
    count<Counted>(*state.e, ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND);
    const auto p = static_cast<unsigned>(*port);
    return p < state.input_count ? state.inputs[p].kind : ORMEL_SIGNAL_COMPLEX;
}
template <bool Counted>
bool input_attributes_valid(const int* port) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID);
    const input_port* in = input_of(e, *port);
    return in && in->attributes_valid;
}
template <bool Counted>
bool input_single_sample(const int* port) {
    element& e = running_element();
    count<Counted>(e, ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE);
    const input_port* in = input_of(e, *port);
    return in && in->single_sample;
}
// Types the library stores but never calls.
void spare_callback() {}

using callback = void (*)(void);
template <class Fn>
callback erase(Fn* fn) {
    return reinterpret_cast<callback>(fn);
}

template <bool Counted>
callback callback_of(unsigned type) {
    switch (type) {
        case ORMEL_CALLBACK_READ_COMPLEX_INPUT: return erase(read_complex_input<Counted>);
        case ORMEL_CALLBACK_READ_REAL_INPUT: return erase(read_real_input<Counted>);
        case ORMEL_CALLBACK_READ_FIXED_POINT_INPUT: return erase(read_fixed_point_input<Counted>);
        case ORMEL_CALLBACK_WRITE_REAL_OUTPUT: return erase(write_real_output<Counted>);
        case ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT: return erase(write_complex_output<Counted>);
        case ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL: return erase(get_input_sample_interval<Counted>);
        case ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL: return erase(set_output_sample_interval<Counted>);
        case ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY: return erase(get_input_carrier_frequency<Counted>);
        case ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY: return erase(set_output_carrier_frequency<Counted>);
        case ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT: return erase(get_input_sample_count<Counted>);
        case ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND: return erase(get_input_signal_kind<Counted>);
        case ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID: return erase(input_attributes_valid<Counted>);
        case ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE: return erase(input_single_sample<Counted>);
        default: return erase(spare_callback);
    }
}

}  // namespace

// Marks an element as the running one for the length of a hook call; nests, so a callback that
// drives another element (a host chaining elements) restores the outer one afterwards.
// Only the outer element is kept: its ports' state is taken afresh when it resumes, which is also
// right when the inner call changed them, and saving and restoring the whole state cost a good part
// of a hook that runs once per sample.
struct running_scope {
    explicit running_scope(element* e) : previous(t_running.e) { take_state(e, t_running); }
    ~running_scope() {
        if (previous) {
            take_state(previous, t_running);
        } else {
            t_running = running_state{};
        }
    }
    running_scope(const running_scope&) = delete;
    running_scope& operator=(const running_scope&) = delete;
    element* previous;
};

element::evaluation_run::evaluation_run(element& e)
    : element_(e),
      previous_(t_running.e),
      evaluate_(e.library_->hook_as<ormel_hook_int_fn>(ORMEL_HOOK_EVALUATE)),
      samples_consumed_(e.library_->hook_as<ormel_hook_port_int_fn>(ORMEL_HOOK_SAMPLES_CONSUMED)) {}

element::evaluation_run::~evaluation_run() {
    if (previous_) {
        take_state(previous_, t_running);
    } else {
        t_running = running_state{};
    }
}

// The host moves only the inputs' offsets between evaluations; every other part of the state
// stays as taken (a callback that grows the outputs updates it itself, and a nested hook takes it
// afresh when it returns).
namespace {

void refresh_input(running_state& state, std::size_t p) {
    const input_port& in = state.inputs[p];
    state.first[p] = in.samples.data() + in.offset;
    state.left[p] = samples_left(in);
}

void refresh_inputs(running_state& state) {
    const std::size_t ports = std::min<std::size_t>(state.input_count, 2);
    for (std::size_t p = 0; p < ports; ++p) refresh_input(state, p);
}

}  // namespace

int element::evaluation_run::evaluate() {
    running_state& state = t_running;
    if (state.e != &element_) take_state(&element_, state);
    refresh_inputs(state);
    return evaluate_(element_.handle_);
}

// A host that runs a model a sample at a time moves the signal's offset after every evaluation
// and the power port's only now and then; refreshing just the ports that moved spares a port's
// view out of every evaluation.
int element::evaluation_run::evaluate(unsigned moved) {
    running_state& state = t_running;
    if (state.e != &element_) {
        take_state(&element_, state);
    } else {
        // A run that starts on an element already marked takes every port's view first.
        moved |= untaken_;
        const std::size_t ports = std::min<std::size_t>(state.input_count, 2);
        for (std::size_t p = 0; p < ports; ++p)
            if (moved & (1u << p)) refresh_input(state, p);
    }
    untaken_ = 0;
    return evaluate_(element_.handle_);
}

namespace {

// Out of line, and the port passed from the run rather than from this frame, so that the question
// asked with the element marked ends in a tail call.
[[gnu::noinline, gnu::cold]] int asked_unmarked(element& e, int port) { return e.samples_consumed(port); }

}  // namespace

// The view of the inputs is still the one the evaluation took (the offsets have not moved, and a
// hook nested in the evaluation took it afresh when it returned), so it is not refreshed: doing
// so cost as much as the rest of the question.
int element::evaluation_run::samples_consumed(int port) {
    if (t_running.e != &element_) [[unlikely]]
        return asked_unmarked(element_, port);
    asked_ = port;
    return samples_consumed_(element_.handle_, &asked_);
}

// --- element ------------------------------------------------------------------------------------

element::element(std::shared_ptr<plugin_library> library, const std::string& model, bool install_callbacks,
                 bool count_calls)
    : library_(std::move(library)), counts_calls_(count_calls) {
    if (auto owner = library_->owner_of(model)) library_ = std::move(owner);
    handle_ = library_->exports().get_element_handle(model.c_str(), false, 0, 0);
    if (!handle_) throw std::invalid_argument("no model named '" + model + "'");
    if (install_callbacks) install_all_callbacks();
}

element::~element() { library_->exports().destroy_element(handle_); }

element* element::running() { return t_running.e; }

void element::install_raw_callback(unsigned type, void (*fn)(void)) {
    running_scope scope(this);
    library_->hook_as<ormel_hook_set_host_callback_fn>(ORMEL_HOOK_SET_HOST_CALLBACK)(handle_, type, fn);
}
void element::install_callback(unsigned type) {
    install_raw_callback(type, counts_calls_ ? callback_of<true>(type) : callback_of<false>(type));
}
void element::install_all_callbacks() {
    for (unsigned type = 0; type < ORMEL_CALLBACK_TYPE_COUNT; ++type) install_callback(type);
}

void element::reserve_output(int port, std::size_t samples) { reserve_apart(output(port).samples, samples, *this); }

void element::clear_outputs() {
    for (output_port& out : outputs) {
        out.samples.clear();
        out.real_writes = 0;
        out.complex_writes = 0;
    }
}

#define ORMEL_HOOK(fn_type, number) library_->hook_as<fn_type>(number)

int element::num_inputs() {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_int_fn, ORMEL_HOOK_NUM_INPUTS)(handle_);
}
int element::num_outputs() {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_int_fn, ORMEL_HOOK_NUM_OUTPUTS)(handle_);
}
bool element::is_input_flagged(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_bool_fn, ORMEL_HOOK_IS_INPUT_FLAGGED)(handle_, &port);
}
bool element::is_output_flagged(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_bool_fn, ORMEL_HOOK_IS_OUTPUT_FLAGGED)(handle_, &port);
}
int element::input_type(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_int_fn, ORMEL_HOOK_GET_INPUT_TYPE)(handle_, &port);
}
int element::output_type(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_int_fn, ORMEL_HOOK_GET_OUTPUT_TYPE)(handle_, &port);
}
double element::input_resistance(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_double_fn, ORMEL_HOOK_GET_INPUT_RESISTANCE)(handle_, &port);
}
double element::output_resistance(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_double_fn, ORMEL_HOOK_GET_OUTPUT_RESISTANCE)(handle_, &port);
}
void element::propagate_sample_interval() {
    running_scope scope(this);
    ORMEL_HOOK(ormel_hook_void_fn, ORMEL_HOOK_PROPAGATE_SAMPLE_INTERVAL)(handle_);
}
void element::propagate_carrier_frequency() {
    running_scope scope(this);
    ORMEL_HOOK(ormel_hook_void_fn, ORMEL_HOOK_PROPAGATE_CARRIER_FREQUENCY)(handle_);
}
int element::evaluate() {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_int_fn, ORMEL_HOOK_EVALUATE)(handle_);
}
int element::prepare() {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_int_fn, ORMEL_HOOK_PREPARE)(handle_);
}
int element::teardown() {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_int_fn, ORMEL_HOOK_TEARDOWN)(handle_);
}
bool element::rewrite_values(double* values, int count, double x) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_rewrite_values_fn, ORMEL_HOOK_REWRITE_VALUES)(handle_, values, count, x);
}
int element::samples_consumed(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_int_fn, ORMEL_HOOK_SAMPLES_CONSUMED)(handle_, &port);
}
int element::samples_produced(int port) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_port_int_fn, ORMEL_HOOK_SAMPLES_PRODUCED)(handle_, &port);
}
bool element::set_vector_parameter_element(const std::string& name, double value, int index) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_set_vector_parameter_element_fn, ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT)(
        handle_, name.c_str(), &value, index);
}
bool element::set_text_vector_parameter_element(const std::string& name, const std::string& text, int index) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_set_text_vector_parameter_element_fn, ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT)(
        handle_, name.c_str(), text.c_str(), index);
}
bool element::set_text_parameter(const std::string& name, const std::string& text) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_set_text_parameter_fn, ORMEL_HOOK_SET_TEXT_PARAMETER)(handle_, name.c_str(),
                                                                                       text.c_str());
}
int element::set_parameter(const std::string& name, double value) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_set_parameter_fn, ORMEL_HOOK_SET_PARAMETER)(handle_, name.c_str(), value);
}
void element::append_vector_parameter(const std::string& name, const std::vector<double>& values) {
    for (double v : values) set_parameter(name, v);
}
const char* element::parameter_info(const std::string& name) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_text_fn, ORMEL_HOOK_GET_PARAMETER_INFO)(handle_, name.c_str());
}
const char* element::describe_parameter(const std::string& name) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_text_fn, ORMEL_HOOK_DESCRIBE_PARAMETER)(handle_, name.c_str());
}
int element::parameter_kind(const std::string& name) {
    running_scope scope(this);
    return ORMEL_HOOK(ormel_hook_name_int_fn, ORMEL_HOOK_GET_PARAMETER_KIND)(handle_, name.c_str());
}

#undef ORMEL_HOOK

}  // namespace ormel::host
