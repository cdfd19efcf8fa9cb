// Drives the real library (or, built as fuzz_tdl_hooks, the second plug-in) through its exports and hooks with a host
// whose every choice comes from the fuzzer's input: which models, which callbacks, which parameters and values (hostile
// doubles among them), which hooks in which order, and what signals the callbacks answer with.
//
// The input is read as a script of one-byte operations, each followed by its arguments. A script
// that runs out of bytes reads zeros, so every input is a valid script.
//
// The host keeps to the binary contract and nothing more: valid pointers, every callback a hook may
// use installed before the hook runs, one thread, non-negative sample counts. Within that it checks
// what the interface promises: an evaluation that answers nonzero has written nothing, and one
// without a successful prepare before it answers nonzero; callbacks see only the element's own
// ports and non-negative indices; texts stay readable as long as the header says; answer codes come from their
// documented sets. Work per input is bounded (at most 4096 samples per port per evaluation, a fixed number of
// evaluations), so a per-input timeout only fires on a real hang.
#include <ormel_channels/ormel_channels.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

// Memory running out is part of the contract (hooks answer failure), and a huge delay or filter is
// a legal request: simulate a small machine on which allocations above 64 MiB fail, so such inputs
// get bad_alloc as a real host would rather than tripping the fuzzer's memory limit. The sanitizer's
// own operator new reports every failure as fatal, so these replace it and allocate through malloc,
// which it still watches (overflows, use after free, leaks).
extern "C" const char* __asan_default_options() {
    // Without allocator_may_return_null the sanitizer would end the process at the first oversized
    // malloc. With it malloc returns null, which allocate turns into bad_alloc and the nothrow
    // forms pass on.
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1";
}

namespace {
// Backs the throwing forms of operator new. A size of 0 becomes 1 because malloc(0) may return
// null, which would be mistaken for memory running out.
void* allocate(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 gives 163 / 64 = 2 blocks, hence 128 bytes.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms must return null on failure, so they call malloc directly instead of going
// through allocate, which throws.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
// Each form of delete ends in free, which is right for storage from malloc and from aligned_alloc
// alike. If one form of new moved to another allocator, its matching deletes would have to move
// with it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Sizes the in array of host_element. create stops the run if an element reports more ports than
// this, so later indexing by port stays inside the array.
constexpr int max_input_ports = 3;
constexpr int max_output_ports = 2;
constexpr std::size_t max_samples = 4096;
// A budget for the whole input, not for each element: the counter lives in LLVMFuzzerTestOneInput
// and both slots draw on it.
constexpr int max_evaluations = 48;
constexpr int element_slots = 2;

// Aborting is what makes the fuzzer record the input as a failure. It never returns, so callers
// may rely on the checked condition afterwards.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "contract violated: %s\n", what);
    std::abort();
}

// Values at the edges of conversions and comparisons: 2147483648.0 is one past the largest 32-bit
// int, and from 9007199254740992.0 (2^53) on, doubles no longer hold every whole number. The first
// entry is NaN, which is therefore what script::value gives once the input has run out.
const double hostile_doubles[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2147483648.0,
    -2147483648.0,
    2147483647.0,
    -2147483649.0,
    4294967296.0,
    9007199254740992.0,
    9223372036854775808.0,
    18446744073709551616.0,
    -1e-18,
    1e-18,
    1e-300,
    1e300,
    -1e300,
    1e-12,
    1e12,
    1e-6,
    1e-8,
    5e-8,
    9e8,
    0.5,
    1.0,
    -1.0,
    2.9,
    -0.5,
    3.0,
    12.0,
    13.0,
    100.0,
    1024.0,
    1025.0,
    2048.0,
    4096.0,
    200.0,
    -200.0,
    200.0000001,
    0.7,
    0.07,
};
// This count, now 48, also sets the byte ranges in script::value, so adding an entry changes how
// saved inputs decode. Above 158 entries the later branches there would begin to disappear.
constexpr int hostile_double_count = sizeof hostile_doubles / sizeof hostile_doubles[0];

// Zero comes first, so an exhausted script yields 0 from script::integer. The lowest 32-bit value
// is written as a subtraction because 2147483648 does not fit an int literal.
const std::int32_t hostile_ints[] = {
    0,     1,     2,       3,          -1,
    -2,    7,     8,       12,         16,
    31,    32,    53,      63,         64,
    1023,  1024,  1025,    2048,       4095,
    4096,  65536, 1 << 30, 2147483647, -2147483647 - 1,
    -1024,
};
constexpr int hostile_int_count = sizeof hostile_ints / sizeof hostile_ints[0];

// Every parameter name some model knows, lower-case and padded look-alikes, and strangers.
const char* const parameter_names[] = {
    "SNR",
    "NSAMP",
    "SEED",
    "RIN",
    "ROUT",
    "RIN1",
    "RIN2",
    "M_FLAG",
    "M_TIME_POS",
    "M_VARIANCE",
    "DELAY_SPREAD",
    "M_KMAX",
    "L",
    "D",
    "GAIN",
    "PHASE",
    "CHANNEL_LENGTH",
    "NUM_PATH",
    "FD",
    "T",
    "RP",
    "NPTS",
    "FILTER_LENGTH",
    "SIGMA",
    "VM",
    "P",
    "NUMPATH",
    "snr",
    "d",
    "SNR ",
    "",
    "X",
    "RIN3",
    "ROUT1",
#ifdef ORMEL_FUZZ_SECOND_PLUGIN
    "K",
    "THETA",
    "NORMALIZE",
    "DOPPLER",
#endif
};
constexpr int parameter_name_count = sizeof parameter_names / sizeof parameter_names[0];

const char* const vector_names[] = {
    "D",       "GAIN", "PHASE", "T", "RP", "P", "L", "SNR", "t",
#ifdef ORMEL_FUZZ_SECOND_PLUGIN
    "DOPPLER",
#endif
};
constexpr int vector_name_count = sizeof vector_names / sizeof vector_names[0];

// A cursor over bytes it does not own, so the buffer must outlive it. The other readers get their
// bytes through byte(), which leaves the end of input to be handled in one place.
class script {
public:
    script(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool done() const { return n_ == 0; }
    std::uint8_t byte() {
        // Testing the length before touching p_ keeps the pointer inside the buffer however often
        // a reader asks for more.
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
    std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }
    double raw_double() {
        const std::uint64_t bits = u64();
        double d;
        // Copying the bits rather than casting the pointer respects the aliasing rules and can
        // produce any double, including NaNs with odd payloads and denormals.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A value as a hostile host would pick it: from the table, a small whole number, a simple
    // fraction, or any bit pattern.
    double value() {
        // With 48 table entries, bytes 0 to 47 pick from the table, 48 to 143 give the whole
        // numbers -16 to 79, 144 to 254 read one more byte as sixteenths from -8 to 7.9375, and
        // 255 reads eight bytes as a raw double.
        const int b = byte();
        if (b < hostile_double_count) return hostile_doubles[b];
        if (b < hostile_double_count + 96) return static_cast<double>(b - hostile_double_count - 16);
        if (b < 255) return static_cast<double>(static_cast<std::int8_t>(byte())) / 16.0;
        return raw_double();
    }
    std::int32_t integer() {
        // With 26 table entries, bytes 0 to 25 pick from the table, 26 to 249 give -8 to 215, and
        // 250 to 255 read four more bytes as any 32-bit value.
        const int b = byte();
        if (b < hostile_int_count) return hostile_ints[b];
        if (b < 250) return b - hostile_int_count - 8;
        return static_cast<std::int32_t>(u32());
    }
    std::string text() {
        // Lengths run from 0 to 23. If the input ends partway the remaining characters become 'A',
        // so a length of 5 followed only by "SN" gives "SNAAA".
        const int length = byte() % 24;
        std::string s;
        for (int i = 0; i < length; ++i) {
            const char c = static_cast<char>(byte());
            // A zero byte would cut the string short once it is passed as c_str(), so it is
            // replaced.
            s.push_back(c == '\0' ? 'A' : c);
        }
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// What the callbacks report about one input. The fields are set independently by configure and
// fill, so they may contradict each other, such as a real kind over complex samples. The defaults
// describe an ordinary complex signal.
struct input_port {
    std::int32_t kind = ORMEL_SIGNAL_COMPLEX;
    std::int32_t word_length = 16;
    std::int32_t fraction_bits = 8;
    std::int32_t overflow_mode = 0;
    std::int32_t quantization_mode = 0;
    std::int32_t sign_mode = 0;
    double sample_interval = 1e-6;
    double carrier_frequency = 9e8;
    std::int32_t sample_count = -1;  // -1: the number of samples held
    bool attributes_valid = true;
    bool single_sample = false;
    std::vector<ormel_complex_value> samples;
};

// One element and the host's side of it. It owns the handle, and only destroy releases that, so
// overwriting a host_element that still holds one would leak the element.
struct host_element {
    void* handle = nullptr;
    int inputs = 0;
    int outputs = 0;
    input_port in[max_input_ports];
    // Counts the samples written through write_real and write_complex over the element's life.
    // call_hook compares it before and after an evaluation to see whether a failed one wrote
    // anything.
    long writes = 0;
    bool prepared = false;  // the last prepare answered 0
};

host_element slots[element_slots];
// The element whose hook is now running. Callbacks receive port and index but no element, so this
// is how they find their data. It is null while elements are being made or destroyed and during
// exports, when a callback counts as a violation.
host_element* running = nullptr;

const input_port& input_at(const int* port) {
    if (running == nullptr) fault("callback outside a hook");
    // The limit is the element's own port count, not the array size: for an element with one
    // input, port 1 is a violation although in[1] exists.
    if (*port < 0 || *port >= running->inputs || *port >= max_input_ports) fault("input port out of range");
    return running->in[*port];
}

void check_output(const int* port) {
    if (running == nullptr) fault("callback outside a hook");
    if (*port < 0 || *port >= running->outputs) fault("output port out of range");
}

ormel_complex_value sample_at(const input_port& in, const int* index) {
    // A negative index is the library's error, while one past the samples held reads zero, since
    // configure and sample_count_large may announce more samples than exist.
    if (*index < 0) fault("negative sample index");
    const auto i = static_cast<std::size_t>(*index);
    return i < in.samples.size() ? in.samples[i] : ormel_complex_value{0.0, 0.0};
}

// --- the host's callbacks ---------------------------------------------------------------------------
ormel_complex_value read_complex(const int* port, const int* index) { return sample_at(input_at(port), index); }
double read_real(const int* port, const int* index) { return sample_at(input_at(port), index).re; }
// Reports the fixed-point format exactly as configure stored it, valid or not. The returned value
// is not rounded or clipped to that format, so it may be NaN or far outside the format's range.
double read_fixed(const int* port, const int* index, int* wl, int* fb, int* om, int* qm, int* sm) {
    const input_port& in = input_at(port);
    *wl = in.word_length;
    *fb = in.fraction_bits;
    *om = in.overflow_mode;
    *qm = in.quantization_mode;
    *sm = in.sign_mode;
    return sample_at(in, index).re;
}
void write_real(const int* port, const double* value) {
    check_output(port);
    // The volatile store forces the value to be read even though it is thrown away, so the
    // sanitizer notices if the library passes a dangling pointer.
    volatile double sink = *value;
    (void)sink;
    ++running->writes;
}
void write_complex(const int* port, const double* re, const double* im) {
    check_output(port);
    volatile double sink = *re + *im;
    (void)sink;
    ++running->writes;
}
double sample_interval(const int* port) { return input_at(port).sample_interval; }
double carrier_frequency(const int* port) { return input_at(port).carrier_frequency; }
// Serves both the sample interval and the carrier frequency of an output. It does not add to
// writes, so an evaluation that sets these and then fails is not reported.
void set_output_double(const int* port, const double* value) {
    check_output(port);
    volatile double sink = *value;
    (void)sink;
}
int sample_count(const int* port) {
    const input_port& in = input_at(port);
    // The held count is at most 4096, because fill limits it, so the cast to int cannot overflow.
    return in.sample_count >= 0 ? in.sample_count : static_cast<int>(in.samples.size());
}
int signal_kind(const int* port) { return input_at(port).kind; }
bool attributes_valid(const int* port) { return input_at(port).attributes_valid; }
bool single_sample(const int* port) { return input_at(port).single_sample; }

// Replacements a host may install instead, same signatures, other answers.
ormel_complex_value read_complex_hostile(const int* port, const int* index) {
    (void)sample_at(input_at(port), index);
    // The port and index have been checked as in the ordinary callback; only the answer differs.
    return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
}
double read_real_hostile(const int* port, const int* index) {
    (void)sample_at(input_at(port), index);
    return -DBL_MAX;
}
int sample_count_large(const int* port) {
    (void)input_at(port);
    // Promises the largest int whatever is held, so a loop that trusts the count, or arithmetic
    // that adds to it, is put to the test. Reads past the held samples give zeros.
    return 2147483647;
}
int signal_kind_fixed(const int* port) {
    (void)input_at(port);
    return 7;
}
// Installed under types the library should store or ignore but not call, so that any call to it
// ends the run.
void spare() { fault("a spare callback was called"); }

using callback = void (*)(void);
template <class Fn>
callback as_callback(Fn fn) {
    // The cast drops the signature. The library has to cast back to the exact type before calling,
    // so each type number must be paired with a function of the matching signature.
    return reinterpret_cast<callback>(fn);
}

// --- hooks ------------------------------------------------------------------------------------------
void* hook(unsigned number) { return get_model_hook_server(number); }
// Fn must be the signature that belongs to this hook number. A mismatch compiles without complaint
// and only misbehaves at the call.
template <class Fn>
Fn hook_as(unsigned number) {
    return reinterpret_cast<Fn>(hook(number));
}

// Marks an element as running for a scope. Restoring the previous value instead of null matters
// for nesting: create holds one scope while install opens more, and the outer one must still be in
// force afterwards. The destructor also covers the early returns in call_hook.
struct run_as {
    explicit run_as(host_element& e) : previous(running) { running = &e; }
    ~run_as() { running = previous; }
    host_element* previous;
};

void install(host_element& e, unsigned type, callback fn) {
    run_as scope(e);
    hook_as<ormel_hook_set_host_callback_fn>(ORMEL_HOOK_SET_HOST_CALLBACK)(e.handle, type, fn);
}

// Installs the full ordinary set. create calls it so that no callback is missing when a hook needs
// it, and install_variant calls it again to undo the hostile replacements.
void install_all(host_element& e) {
    install(e, ORMEL_CALLBACK_READ_COMPLEX_INPUT, as_callback(read_complex));
    install(e, ORMEL_CALLBACK_READ_REAL_INPUT, as_callback(read_real));
    install(e, ORMEL_CALLBACK_READ_FIXED_POINT_INPUT, as_callback(read_fixed));
    install(e, ORMEL_CALLBACK_WRITE_REAL_OUTPUT, as_callback(write_real));
    install(e, ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT, as_callback(write_complex));
    install(e, ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL, as_callback(sample_interval));
    install(e, ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL, as_callback(set_output_double));
    install(e, ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY, as_callback(carrier_frequency));
    install(e, ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY, as_callback(set_output_double));
    install(e, ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT, as_callback(sample_count));
    install(e, ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND, as_callback(signal_kind));
    install(e, ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID, as_callback(attributes_valid));
    install(e, ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE, as_callback(single_sample));
}

void destroy(host_element& e) {
    if (e.handle != nullptr) destroy_element(e.handle);
    // Resetting the slot clears the handle, so a second destroy does nothing, and the next element
    // does not inherit signals, write counts or a prepared flag.
    e = host_element{};
}

void create(host_element& e, script& s) {
    // The slot may still hold an element, which would leak if its handle were overwritten.
    destroy(e);
    const int count = num_models_supported();
    const int choice = s.byte();
    std::string name;
    // Bytes below 240 pick a model the library lists; the rest try arbitrary text. With 5 models,
    // 67 picks model 2 (67 % 5) and, having bit 0x40 set, also changes the case of its name.
    if (choice < 240 && count > 0) {
        const char* known = model_name(choice % count);
        if (known == nullptr) fault("model_name answered null inside its range");
        name = known;
        if (choice & 0x40)
            for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
    } else {
        name = s.text();
    }
    e.handle = get_element_handle(name.c_str(), s.byte() & 1, s.integer(), s.integer());
    // Refusing is a legal answer to an unknown name or odd arguments. The slot stays empty, and
    // later operations on it are skipped.
    if (e.handle == nullptr) return;
    run_as scope(e);
    // The counts must be stored before any callback can run, since input_at and check_output judge
    // ports by them. These two hooks are called before install_all, so they have to answer without
    // callbacks.
    e.inputs = hook_as<ormel_hook_int_fn>(ORMEL_HOOK_NUM_INPUTS)(e.handle);
    e.outputs = hook_as<ormel_hook_int_fn>(ORMEL_HOOK_NUM_OUTPUTS)(e.handle);
    if (e.inputs < 0 || e.inputs > max_input_ports || e.outputs < 0 || e.outputs > max_output_ports)
        fault("port counts out of range");
    for (auto& in : e.in) in.samples.reserve(max_samples);
    install_all(e);
}

void fill(input_port& in, script& s) {
    // The count is 0 to 4096, which fits the capacity create reserved. The samples start as zeros,
    // so a mode that stops early leaves a quiet tail.
    const std::size_t count = s.u16() % (max_samples + 1);
    in.samples.assign(count, ormel_complex_value{0.0, 0.0});
    const int mode = s.byte() % 4;
    if (mode == 0) {
        const ormel_complex_value v{s.value(), s.value()};
        for (auto& x : in.samples) x = v;
    } else if (mode == 1) {
        const double start = s.value(), step = s.value();
        // A ramp in the real part beside a constant imaginary part. An infinite or huge step makes
        // later samples overflow or turn into NaN.
        for (std::size_t i = 0; i < count; ++i) in.samples[i] = {start + step * static_cast<double>(i), -start};
    } else if (mode == 2) {
        // A deterministic noise-like signal, with hostile values sprinkled at a density from the input.
        std::uint64_t state = s.u32() | 1u;
        const double amplitude = s.value();
        const int density = s.byte();
        for (auto& x : in.samples) {
            // A linear congruential step, so a few script bytes describe thousands of samples and
            // the same input repeats exactly. Only the high bits are used, because the low bits of
            // such a generator have short periods.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto r = static_cast<std::uint32_t>(state >> 33);
            // The density is out of 256: 0 never inserts a hostile value, while 255 does so for
            // about 255 samples in 256.
            if (static_cast<int>(r & 0xff) < density) {
                x = {hostile_doubles[(r >> 8) % hostile_double_count],
                     hostile_doubles[(r >> 16) % hostile_double_count]};
            } else {
                const double u = static_cast<double>(r & 0xffff) / 32768.0 - 1.0;
                // The shift by 33 leaves 31 bits, so after 16 for the real part only 15 remain.
                // Dividing them by 16384 instead of 32768 gives both parts the range from -1 up to
                // but not including 1.
                const double w = static_cast<double>((r >> 16) & 0x7fff) / 16384.0 - 1.0;
                x = {amplitude * u, amplitude * w};
            }
        }
    } else {
        for (auto& x : in.samples) {
            // Without this, an exhausted script would fill the rest with NaN, the first table
            // entry, instead of leaving the zeros.
            if (s.done()) break;
            x = {s.value(), s.value()};
        }
    }
}

void configure(input_port& in, script& s) {
    switch (s.byte() % 8) {
        case 0: in.kind = s.integer(); break;
        case 1:
            in.word_length = s.integer();
            in.fraction_bits = s.integer();
            break;
        case 2:
            in.overflow_mode = s.integer();
            in.quantization_mode = s.integer();
            in.sign_mode = s.integer();
            break;
        case 3: in.sample_interval = s.value(); break;
        case 4: in.carrier_frequency = s.value(); break;
        case 5: {
            // Counts beyond the samples held read zeros; a negative count is outside the contract.
            const std::int32_t c = s.integer();
            // Anything below -1 becomes -1, which sample_count reads as the number of samples
            // held, so no negative count reaches the library.
            in.sample_count = c < -1 ? -1 : c;
            break;
        }
        case 6: in.attributes_valid = s.byte() & 1; break;
        default: in.single_sample = s.byte() & 1; break;
    }
}

bool texts_equal(const char* a, const std::string& b) { return a != nullptr && b == a; }

// An arbitrary pointer-sized word for the hooks that take untyped words. A hook that treated one
// as an address would most likely crash.
std::uintptr_t word(script& s) { return static_cast<std::uintptr_t>(s.u64()); }

void call_hook(host_element& e, script& s, int& evaluations) {
    run_as scope(e);
    void* h = e.handle;
    const unsigned number = s.byte() % ORMEL_HOOK_COUNT;
    // Read for each hook, even those that ignore it. It may well be negative or huge, so the port
    // hooks must cope with ports that do not exist; if one passes such a port on to a callback,
    // input_at or check_output stops the run.
    int port = s.integer();
    switch (number) {
        case ORMEL_HOOK_NUM_INPUTS:
        case ORMEL_HOOK_NUM_OUTPUTS: (void)hook_as<ormel_hook_int_fn>(number)(h); break;
        case ORMEL_HOOK_EVALUATE: {
            if (evaluations >= max_evaluations) break;
            // A host offers at most max_samples per port and evaluation; an element asking for more
            // (a legal but large block size) is not run by this host.
            for (int p = 0; p < e.inputs; ++p) {
                // The sizes are asked for again each time because parameters may have changed
                // since the last evaluation. Returning here still restores running through the
                // scope object.
                const int consumed = hook_as<ormel_hook_port_int_fn>(ORMEL_HOOK_SAMPLES_CONSUMED)(h, &p);
                if (consumed > static_cast<int>(max_samples)) return;
            }
            for (int p = 0; p < e.outputs; ++p) {
                const int produced = hook_as<ormel_hook_port_int_fn>(ORMEL_HOOK_SAMPLES_PRODUCED)(h, &p);
                if (produced > static_cast<int>(max_samples)) return;
            }
            // One to eight evaluations in a row without changes between them, so state carried
            // from one block to the next is exercised too.
            const int repeats = 1 + s.byte() % 8;
            for (int r = 0; r < repeats && evaluations < max_evaluations; ++r, ++evaluations) {
                // Taken afresh for each repeat, so samples written by an earlier successful
                // evaluation are not blamed on a later failure.
                const long before = e.writes;
                const int answer = hook_as<ormel_hook_int_fn>(number)(h);
                if (answer != 0 && e.writes != before) fault("evaluate failed after writing samples");
                if (answer == 0 && !e.prepared) fault("evaluate ran without a successful prepare");
            }
            break;
        }
        // A failed prepare clears the flag even after an earlier success, so from then on an
        // evaluation that answers 0 is a violation.
        case ORMEL_HOOK_PREPARE: e.prepared = hook_as<ormel_hook_int_fn>(number)(h) == 0; break;
        case ORMEL_HOOK_TEARDOWN: (void)hook_as<ormel_hook_int_fn>(number)(h); break;
        case ORMEL_HOOK_IS_INPUT_FLAGGED:
        case ORMEL_HOOK_IS_OUTPUT_FLAGGED: (void)hook_as<ormel_hook_port_bool_fn>(number)(h, &port); break;
        case ORMEL_HOOK_GET_INPUT_TYPE:
        case ORMEL_HOOK_GET_OUTPUT_TYPE:
        case ORMEL_HOOK_SAMPLES_CONSUMED:
        case ORMEL_HOOK_SAMPLES_PRODUCED: (void)hook_as<ormel_hook_port_int_fn>(number)(h, &port); break;
        case ORMEL_HOOK_GET_INPUT_RESISTANCE:
        case ORMEL_HOOK_GET_OUTPUT_RESISTANCE: (void)hook_as<ormel_hook_port_double_fn>(number)(h, &port); break;
        case ORMEL_HOOK_ACTION_8:
            hook_as<ormel_hook_words_void_fn>(number)(h, word(s), word(s), word(s), word(s), word(s));
            break;
        case ORMEL_HOOK_QUERY_9:
        case ORMEL_HOOK_QUERY_10:
        case ORMEL_HOOK_QUERY_11:
        case ORMEL_HOOK_QUERY_32:
            (void)hook_as<ormel_hook_words_int_fn>(number)(h, word(s), word(s), word(s), word(s), word(s));
            break;
        case ORMEL_HOOK_QUERY_12:
            (void)hook_as<ormel_hook_words_double_fn>(number)(h, word(s), word(s), word(s), word(s), word(s));
            break;
        case ORMEL_HOOK_QUERY_15:
        case ORMEL_HOOK_QUERY_16:
            (void)hook_as<ormel_hook_words_bool_fn>(number)(h, word(s), word(s), word(s), word(s), word(s));
            break;
        case ORMEL_HOOK_PROPAGATE_SAMPLE_INTERVAL:
        case ORMEL_HOOK_PROPAGATE_CARRIER_FREQUENCY: hook_as<ormel_hook_void_fn>(number)(h); break;
        case ORMEL_HOOK_ACTION_18: {
            const std::string name = s.text();
            std::uintptr_t w[13];
            for (auto& x : w) x = word(s);
            hook_as<ormel_hook_action_18_fn>(number)(h, name.c_str(), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                                                     w[8], w[9], w[10], w[11], w[12]);
            break;
        }
        case ORMEL_HOOK_REWRITE_VALUES: {
            double values[16];
            for (double& v : values) v = s.value();
            double before[16];
            std::memcpy(before, values, sizeof values);
            // Counts run from -3 to 16, so the hook is never told of more values than the array
            // holds. A byte of 25 gives 25 % 20 - 3 = 2.
            const int count = static_cast<int>(s.byte() % 20) - 3;
            const double x = s.value();
            const bool answer = hook_as<ormel_hook_rewrite_values_fn>(number)(h, values, count, x);
            if (count < 0 && answer) fault("hook 21 accepted a negative count");
            // Bytes are compared because the values include NaN, which is unequal to itself, and
            // -0.0, which equals 0.0; comparing as doubles would raise false alarms and miss real
            // changes.
            if (!answer && std::memcmp(before, values, sizeof values) != 0) fault("hook 21 refused but wrote");
            // For a count of 2 this compares the last 14 doubles; for 16 it compares nothing.
            if (count >= 0 && std::memcmp(before + count, values + count, sizeof(double) * (16 - count)) != 0)
                fault("hook 21 wrote past the count");
            break;
        }
        case ORMEL_HOOK_SET_HOST_CALLBACK: break;  // installations are their own operation
        case ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT: {
            const double v = s.value();
            const char* name = vector_names[s.byte() % vector_name_count];
            // The index may be negative or as large as an int allows, yet the hook must answer
            // true for any name, value and index.
            if (!hook_as<ormel_hook_set_vector_parameter_element_fn>(number)(h, name, &v, s.integer()))
                fault("hook 25 answered false");
            break;
        }
        case ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT: {
            const std::string name = s.byte() & 1 ? vector_names[s.byte() % vector_name_count] : s.text();
            const std::string text = s.text();
            if (!hook_as<ormel_hook_set_text_vector_parameter_element_fn>(number)(h, name.c_str(), text.c_str(),
                                                                                  s.integer()))
                fault("hook 26 answered false");
            break;
        }
        case ORMEL_HOOK_SET_TEXT_PARAMETER: {
            const std::string name = parameter_names[s.byte() % parameter_name_count];
            const std::string text = s.text();
            (void)hook_as<ormel_hook_set_text_parameter_fn>(number)(h, name.c_str(), text.c_str());
            break;
        }
        case ORMEL_HOOK_SET_PARAMETER: {
            const std::string name = s.byte() < 250 ? parameter_names[s.byte() % parameter_name_count] : s.text();
            const int answer = hook_as<ormel_hook_set_parameter_fn>(number)(h, name.c_str(), s.value());
            if (answer < 0 || answer > 2) fault("hook 28 answer outside 0..2");
            break;
        }
        case ORMEL_HOOK_GET_PARAMETER_INFO:
        case ORMEL_HOOK_DESCRIBE_PARAMETER: {
            const std::string name = s.byte() < 250 ? parameter_names[s.byte() % parameter_name_count] : s.text();
            const char* text = hook_as<ormel_hook_text_fn>(number)(h, name.c_str());
            if (text == nullptr) break;  // memory ran out
            // The text belongs to the library, so it is copied at once to have something to
            // compare with after the next hook.
            const std::string copy = text;
            // Still readable, and unchanged, after a hook that is not 29 or 30.
            (void)hook_as<ormel_hook_name_int_fn>(ORMEL_HOOK_GET_PARAMETER_KIND)(h, name.c_str());
            // Comparing also reads the text again, so the sanitizer catches a buffer that was
            // freed in between.
            if (!texts_equal(text, copy)) fault("parameter text changed before the next text hook");
            break;
        }
        case ORMEL_HOOK_GET_PARAMETER_KIND: {
            const std::string name = s.byte() < 250 ? parameter_names[s.byte() % parameter_name_count] : s.text();
            const int kind = hook_as<ormel_hook_name_int_fn>(number)(h, name.c_str());
            if (kind != ORMEL_PARAMETER_SCALAR && kind != ORMEL_PARAMETER_VECTOR) fault("hook 31 answer");
            break;
        }
        default: break;
    }
}

// A replacement stays in force until a choice of 7 reinstalls the ordinary set or the element is
// recreated, so later hooks and evaluations run against it.
void install_variant(host_element& e, script& s) {
    const int choice = s.byte() % 8;
    switch (choice) {
        case 0: {
            // A spare type: stored, never called.
            static const unsigned spares[] = {5, 7, 10, 12, 14, 15, 16, 17, 20, 22, 23, 24, 25, 26, 27, 28};
            install(e, spares[s.byte() % (sizeof spares / sizeof spares[0])], spare);
            break;
        }
        // Types 29 to 284. The library has to reject these by range, since storing them in a table
        // indexed by type would write past its end.
        case 1: install(e, 29 + s.byte(), spare); break;  // ignored
        case 2: install(e, 0xFFFFFFFFu, spare); break;    // ignored
        case 3: install(e, ORMEL_CALLBACK_READ_COMPLEX_INPUT, as_callback(read_complex_hostile)); break;
        case 4: install(e, ORMEL_CALLBACK_READ_REAL_INPUT, as_callback(read_real_hostile)); break;
        case 5: install(e, ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT, as_callback(sample_count_large)); break;
        case 6: install(e, ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND, as_callback(signal_kind_fixed)); break;
        default: install_all(e); break;
    }
}

// Calls the exports that need no element, including with arguments outside their range. An answer
// to an out-of-range model number is not judged; it only has to come back without a crash.
void exports(script& s) {
    const int count = num_models_supported();
    if (count < 0) fault("negative model count");
    for (int i = 0; i < count; ++i)
        if (model_name(i) == nullptr) fault("model_name answered null inside its range");
    (void)model_name(count + (s.byte() & 3));
    (void)model_name(s.integer());
    // The last number comes from the script and may be a real hook, such as 0 when the input has
    // run out, so the check applies only above 32.
    for (unsigned n : {33u, 0xFFFFFFFFu, static_cast<unsigned>(s.u32())})
        if (n > 32 && get_model_hook_server(n) != nullptr) fault("hook beyond 32");
    destroy_element(nullptr);
}

}  // namespace

// Runs one input from empty slots to empty slots. Each turn of the loop uses at least one byte, so
// the script ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    script s(data, size);
    int evaluations = 0;
    while (!s.done()) {
        const int op = s.byte();
        // The top bit of the operation picks the slot, and the remainder by 12 of the whole byte
        // picks the action: 140 means slot 1 and action 8, a hook call. Two live elements can show
        // state wrongly shared between them.
        host_element& e = slots[(op >> 7) & 1];
        switch (op % 12) {
            case 0: create(e, s); break;
            case 1: destroy(e); break;
            case 2:
                // An element without inputs is skipped, as the remainder by zero would be
                // undefined.
                if (e.handle && e.inputs > 0) fill(e.in[s.byte() % e.inputs], s);
                break;
            case 3:
                if (e.handle && e.inputs > 0) configure(e.in[s.byte() % e.inputs], s);
                break;
            case 4:
                if (e.handle) install_variant(e, s);
                break;
            case 5: exports(s); break;
            default:
                // Hooks are the bulk of a host's work: most operations call one.
                if (e.handle) call_hook(e, s, evaluations);
                break;
        }
    }
    // The slots are global, so anything left here would leak into the next input and make a
    // failure impossible to reproduce from its own bytes.
    for (auto& e : slots) destroy(e);
    return 0;
}
