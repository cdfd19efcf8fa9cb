// system_model_base.hpp - the C++ side of the plug-in interface: the host callback table every
// element carries, the input sample value, and the model base class the hooks reach.
//
// A host needs only ormel_channels.h. This header is for code that implements models against the
// same binary interface (the library's own models, or a model a test defines).
#ifndef ORMEL_CHANNELS_SYSTEM_MODEL_BASE_HPP
#define ORMEL_CHANNELS_SYSTEM_MODEL_BASE_HPP

#include <ormel_channels/ormel_channels.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ormel::dravik {

using complex_value = ::ormel_complex_value;

class system_model_base;

// One fixed-point input sample. `code` is in units of 2^-fraction_bits: a whole number after
// quantization, possibly fractional after overflow handling.
struct fixed_point_value {
    std::int32_t word_length = 0;    // bits, sign included
    std::int32_t fraction_bits = 0;  // bits after the binary point
    double code = 0.0;
    std::int32_t overflow_mode = 0;      // 0 wrap around, 1 saturate, 2 set to zero
    std::int32_t quantization_mode = 0;  // 0 toward -inf, 1 half up, 2 toward zero
    std::int32_t sign_mode = 0;          // 0 two's complement, 1 unsigned
};

// The overflow rule in integer units of the word. Gives the answer of repeatedly adding or
// subtracting 2^W (or high + 1 when unsigned) until the value is back in range, jumping over runs of
// steps that round alike so that it ends quickly for any input. Where that repetition would never end (an infinite s,
// or |s| so large that one step no longer changes it) the answer is s itself: the value the endless loop holds. Word
// lengths outside 1..63 use the same doubles pow(2, W) the range formula gives.
double wrap_overflow(std::int32_t word_length, double s, std::int32_t overflow_mode, std::int32_t sign_mode);

// Builds the fixed-point record of real value v: quantizes in range, applies the overflow rule
// outside it.
fixed_point_value make_fixed_point(std::int32_t word_length, std::int32_t fraction_bits, double v,
                                   std::int32_t overflow_mode, std::int32_t quantization_mode, std::int32_t sign_mode);

// One input sample as the host delivered it: kind 0 real, 1 complex, 2 fixed-point.
struct input_sample {
    enum sample_kind : std::int32_t { real = 0, complex = 1, fixed_point = 2 };

    sample_kind kind = real;
    complex_value value{0.0, 0.0};  // real: value.re; complex: both parts
    fixed_point_value fixed{};      // fixed-point only

    // What each part of a fixed-point sample reads as, whatever its code: no model takes the code,
    // and a real reading of it is not defined.
    static constexpr double fixed_point_part = 0.0;

    // Kind 0 the value, kind 1 the real part.
    double as_real() const { return kind == fixed_point ? fixed_point_part : value.re; }
    // Kind 0 (value, 0), kind 1 (re, im), kind 2 (0, 0).
    complex_value as_complex() const {
        if (kind == complex) return value;
        if (kind == real) return complex_value{value.re, 0.0};
        return complex_value{fixed_point_part, fixed_point_part};
    }
};

// The host's callbacks, indexed by storage entry. Types 1 and 2 are stored swapped (entry 1 holds
// the fixed-point reader, entry 2 the real reader), so the entries run complex, fixed, real, then
// types 3 to 28. `owner` points back to the element and is never read by the library.
//
// No operation checks that its entry was installed: calling one that was not is outside the host's
// contract.
struct host_callbacks {
    using callback = void (*)(void);

    callback entries[ORMEL_CALLBACK_TYPE_COUNT] = {};
    system_model_base* owner = nullptr;

    static constexpr unsigned entry_of(unsigned type) { return type == 1 ? 2u : type == 2 ? 1u : type; }

    // Hook 24: types above 28 are ignored.
    void install(unsigned type, callback fn) {
        if (type < ORMEL_CALLBACK_TYPE_COUNT) entries[entry_of(type)] = fn;
    }
    callback installed(unsigned type) const {
        return type < ORMEL_CALLBACK_TYPE_COUNT ? entries[entry_of(type)] : nullptr;
    }

    // Sample `index` of `port` as the host delivered it: the port's kind, then its reader.
    input_sample read_input(int port, int index) const {
        const int kind = signal_kind(port);
        input_sample sample;
        if (kind == ORMEL_SIGNAL_REAL) {
            sample.kind = input_sample::real;
            sample.value.re = as<ormel_read_real_input_fn>(ORMEL_CALLBACK_READ_REAL_INPUT)(&port, &index);
        } else if (kind == ORMEL_SIGNAL_COMPLEX) {
            sample.kind = input_sample::complex;
            sample.value = as<ormel_read_complex_input_fn>(ORMEL_CALLBACK_READ_COMPLEX_INPUT)(&port, &index);
        } else {
            sample.kind = input_sample::fixed_point;
            fixed_point_fields fields;
            const double v = read_fixed_point(port, index, fields);
            sample.fixed = make_fixed_point(fields.w, fields.f, v, fields.o, fields.q, fields.s);
        }
        return sample;
    }

    // read_input(port, index).as_complex() stored into `into`: the same calls and the same value,
    // the reader's answer going straight into place part by part. Through an input_sample the
    // compiler parks the sample on the stack and reads a part back, a store-to-load round trip on
    // every sample; copied as one value, the two narrow stores would be read back as one wide load
    // the processor cannot forward, which cost more than the rest of a fading model's work per
    // sample. A fixed-point code is not formed, since no part reads it.
    void read_as_complex(int port, int index, complex_value& into) const {
        const int kind = signal_kind(port);
        if (kind == ORMEL_SIGNAL_COMPLEX) {
            const complex_value value =
                as<ormel_read_complex_input_fn>(ORMEL_CALLBACK_READ_COMPLEX_INPUT)(&port, &index);
            double re = value.re;
            double im = value.im;
            // Each part held in its own register up to its own store: otherwise the compiler parks the
            // returned pair on the stack and moves it as one wide value.
#if defined(__x86_64__) || defined(__i386__)
            asm("" : "+x"(re), "+x"(im));
#endif
            into.re = re;
            into.im = im;
        } else if (kind == ORMEL_SIGNAL_REAL) {
            into.re = as<ormel_read_real_input_fn>(ORMEL_CALLBACK_READ_REAL_INPUT)(&port, &index);
            into.im = 0.0;
        } else {
            fixed_point_fields fields;
            read_fixed_point(port, index, fields);
            into.re = input_sample::fixed_point_part;
            into.im = input_sample::fixed_point_part;
        }
    }

    // read_input(port, index).as_real(), through the same calls, kept in a register rather than
    // parked in an input_sample on the stack and read back.
    double read_as_real(int port, int index) const {
        const int kind = signal_kind(port);
        if (kind == ORMEL_SIGNAL_REAL)
            return as<ormel_read_real_input_fn>(ORMEL_CALLBACK_READ_REAL_INPUT)(&port, &index);
        if (kind == ORMEL_SIGNAL_COMPLEX)
            return as<ormel_read_complex_input_fn>(ORMEL_CALLBACK_READ_COMPLEX_INPUT)(&port, &index).re;
        fixed_point_fields fields;
        read_fixed_point(port, index, fields);
        return input_sample::fixed_point_part;
    }

    void write_real_output(int port, double value) const {
        as<ormel_write_real_output_fn>(ORMEL_CALLBACK_WRITE_REAL_OUTPUT)(&port, &value);
    }
    void write_complex_output(int port, complex_value value) const {
        const double re = value.re;
        const double im = value.im;
        as<ormel_write_complex_output_fn>(ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT)(&port, &re, &im);
    }
    double get_input_sample_interval(int port) const {
        return as<ormel_port_double_fn>(ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL)(&port);
    }
    void set_output_sample_interval(int port, double value) const {
        as<ormel_set_port_double_fn>(ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL)(&port, &value);
    }
    double get_input_carrier_frequency(int port) const {
        return as<ormel_port_double_fn>(ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY)(&port);
    }
    void set_output_carrier_frequency(int port, double value) const {
        as<ormel_set_port_double_fn>(ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY)(&port, &value);
    }
    int get_input_sample_count(int port) const {
        return as<ormel_port_int_fn>(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT)(&port);
    }
    int signal_kind(int port) const { return as<ormel_port_int_fn>(ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND)(&port); }
    bool input_attributes_valid(int port) const { return low_byte(ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID, port); }
    bool input_single_sample(int port) const { return low_byte(ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE, port); }

private:
    template <class Fn>
    Fn as(unsigned type) const {
        return reinterpret_cast<Fn>(entries[entry_of(type)]);
    }
    // The five fields the fixed-point reader fills, each passed in as 0: word length, fraction
    // bits, overflow, quantization and sign mode.
    struct fixed_point_fields {
        int w = 0, f = 0, o = 0, q = 0, s = 0;
    };
    double read_fixed_point(int port, int index, fixed_point_fields& fields) const {
        return as<ormel_read_fixed_point_input_fn>(ORMEL_CALLBACK_READ_FIXED_POINT_INPUT)(
            &port, &index, &fields.w, &fields.f, &fields.o, &fields.q, &fields.s);
    }
    // The host's truth values count by their low byte alone; reading them as a byte keeps a host
    // that answers with a wider integer from handing the library an invalid bool.
    bool low_byte(unsigned type, int port) const {
        using byte_fn = unsigned char (*)(const int*);
        return as<byte_fn>(type)(&port) != 0;
    }
};

// Opaque words of the hooks that carry no meaning here (8-12, 15, 16, 32).
struct opaque_words {
    std::uintptr_t word[5];
};

// Base of every model. Each virtual operation has a default; a model overrides only what it needs.
//
// Binary contract: the element handle a host receives points at this object, and a host compiled
// against this class may call these operations through the object's virtual table and reach
// `callbacks` right after the table pointer, without going through the hooks. The declaration
// order below therefore is the order of the virtual-table entries such a host was built with:
// never reorder, insert or remove a virtual operation, add no data member before `callbacks`, and
// derive every model from this class alone.
class system_model_base {
public:
    system_model_base() { callbacks.owner = this; }
    system_model_base(const system_model_base&) = delete;
    system_model_base& operator=(const system_model_base&) = delete;

    virtual ~system_model_base();
    virtual int get_input_type(const int* port);            // 0
    virtual int get_output_type(const int* port);           // 0
    virtual double get_input_resistance(const int* port);   // DBL_MAX
    virtual double get_output_resistance(const int* port);  // 0.0
    virtual int num_inputs();                               // 1
    virtual int num_outputs();                              // 1
    virtual bool is_input_flagged(const int* port);         // false
    virtual bool is_output_flagged(const int* port);        // false
    virtual void action_8(const opaque_words& words);       // nothing
    virtual int query_9(const opaque_words& words);         // 0
    virtual int query_11(const opaque_words& words);        // 0
    virtual int query_10(const opaque_words& words);        // 0
    virtual double query_12(const opaque_words& words);     // 0.0
    virtual void propagate_sample_interval();               // first valid nonzero input to all outputs
    virtual void propagate_carrier_frequency();             // likewise
    virtual bool query_16(const opaque_words& words);       // false
    virtual bool query_15(const opaque_words& words);       // false
    virtual int evaluate();                                 // 0
    virtual int prepare();                                  // 0
    virtual int teardown();                                 // 0
    virtual int samples_consumed(const int* port);          // 1
    virtual int samples_produced(const int* port);          // 1
    virtual int spare_query();                              // 1; no hook reaches it
    virtual void action_18(const std::string& name, const std::uintptr_t (&words)[13]);     // nothing
    virtual bool rewrite_values(std::vector<double>& values, double x);                     // true
    virtual std::vector<double>* find_vector_parameter(const std::string& name);            // null
    virtual std::vector<std::string>* find_text_vector_parameter(const std::string& name);  // null
    virtual bool set_text_parameter(const std::string& name, const std::string& text);      // true
    virtual int set_parameter(const std::string& name, double value);                       // 0
    virtual std::string get_parameter_info(const std::string& name);                        // ""
    virtual std::string describe_parameter(const std::string& name);                        // ""
    virtual int get_parameter_kind(const std::string& name);                                // 16
    virtual int query_32(const opaque_words& words);                                        // 0

    host_callbacks callbacks;

    // Backing store of the texts hooks 29 and 30 hand out: valid until the next such call on this
    // element or its destruction.
    std::string returned_text;
};

}  // namespace ormel::dravik

#endif  // ORMEL_CHANNELS_SYSTEM_MODEL_BASE_HPP
