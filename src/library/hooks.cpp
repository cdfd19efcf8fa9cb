// The 33 numbered hooks. Most forward to one virtual operation of the element; the adapters turn
// the host's plain forms (NUL-terminated strings, arrays of doubles) into owned ones and back.
//
// No exception leaves a hook: a failure (in practice only memory running out) gives the hook's
// failure answer and leaves the element usable and destroyable.
#include <ormel_channels/ormel_channels.h>

#include <array>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <utility>
#include <vector>

using ormel::dravik::opaque_words;
using ormel::dravik::system_model_base;

namespace {

// The handle must be one that get_element_handle returned and destroy_element has not yet taken.
// That function converts a system_model_base pointer to void*, so this cast back to the same type
// restores it exactly, while a pointer to a derived model passed as void* would carry no such
// guarantee. There is no null check, so every hook needs a live element.
system_model_base& as_element(void* element) { return *static_cast<system_model_base*>(element); }

int num_inputs(void* e) { return as_element(e).num_inputs(); }
int num_outputs(void* e) { return as_element(e).num_outputs(); }
// Port numbers travel by pointer and reach the element unread, so the element alone decides what a
// port means. The models with one port each way answer their type for any port as for port 0.
bool is_input_flagged(void* e, int* port) { return as_element(e).is_input_flagged(port); }
bool is_output_flagged(void* e, int* port) { return as_element(e).is_output_flagged(port); }
int get_input_type(void* e, int* port) { return as_element(e).get_input_type(port); }
int get_output_type(void* e, int* port) { return as_element(e).get_output_type(port); }
double get_input_resistance(void* e, int* port) {
    try {
        return as_element(e).get_input_resistance(port);
    } catch (...) {
        // 0.0 is also a number a resistance could have, so the host cannot tell this failure
        // answer from a real one.
        return 0.0;
    }
}
double get_output_resistance(void* e, int* port) {
    try {
        return as_element(e).get_output_resistance(port);
    } catch (...) {
        return 0.0;
    }
}
// The five words are packed in argument order and handed on uninterpreted. The other hooks that
// take five words pack them the same way.
void action_8(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    as_element(e).action_8(opaque_words{{a, b, c, d, f}});
}
int query_9(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_9(opaque_words{{a, b, c, d, f}});
}
int query_10(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_10(opaque_words{{a, b, c, d, f}});
}
int query_11(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_11(opaque_words{{a, b, c, d, f}});
}
double query_12(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_12(opaque_words{{a, b, c, d, f}});
}
void propagate_sample_interval(void* e) { as_element(e).propagate_sample_interval(); }
void propagate_carrier_frequency(void* e) { as_element(e).propagate_carrier_frequency(); }
bool query_15(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_15(opaque_words{{a, b, c, d, f}});
}
bool query_16(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_16(opaque_words{{a, b, c, d, f}});
}
int evaluate(void* e) {
    try {
        return as_element(e).evaluate();
    } catch (...) {
        // The same 1 that the elements answer when they cannot run, as indoorch does while it has
        // no taps, so the host needs only one test for both cases.
        return 1;
    }
}
void action_18(void* e, const char* name, std::uintptr_t w1, std::uintptr_t w2, std::uintptr_t w3, std::uintptr_t w4,
               std::uintptr_t w5, std::uintptr_t w6, std::uintptr_t w7, std::uintptr_t w8, std::uintptr_t w9,
               std::uintptr_t w10, std::uintptr_t w11, std::uintptr_t w12, std::uintptr_t w13) {
    try {
        // The array lives on this call's stack, so the pointer the element receives is good only
        // until action_18 returns. Words that are needed later must be copied.
        const std::uintptr_t words[13] = {w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13};
        as_element(e).action_18(std::string(name), words);
    } catch (...) {
    }
}
int prepare(void* e) {
    try {
        return as_element(e).prepare();
    } catch (...) {
        // An element can be left half prepared here, so its prepare has to put it in a refusing
        // state before it allocates. indoorch clears its taps first: if memory runs out while it
        // sizes its delay line or taps, they are still empty and evaluate answers 1.
        return 1;
    }
}
// Ends a run but does not free the element, which lives on until destroy_element.
int teardown(void* e) {
    try {
        return as_element(e).teardown();
    } catch (...) {
        return 1;
    }
}
bool rewrite_values(void* e, double* values, int count, double x) {
    // A negative count has no array to describe: refuse it rather than size a vector from it.
    if (count < 0) return false;
    try {
        // The element works on its own copy because it may resize the vector, which the host's
        // array could not follow. It also means that a false answer or an exception leaves the
        // host's values untouched.
        std::vector<double> copy(values, values + count);
        const bool answer = as_element(e).rewrite_values(copy, x);
        // Copy back only what the operation left; a shorter vector must not be read past its end.
        if (answer) {
            // With a count of 4, an operation that leaves 2 values overwrites values[0] and
            // values[1] only, and one that leaves 6 writes the first 4 and drops the rest.
            const std::size_t n =
                copy.size() < static_cast<std::size_t>(count) ? copy.size() : static_cast<std::size_t>(count);
            for (std::size_t i = 0; i < n; ++i) values[i] = copy[i];
        }
        return answer;
    } catch (...) {
        return false;
    }
}
// The answer can depend on parameters: the block noise models give NSAMP truncated to 32 bits, so
// it changes when NSAMP is set.
int samples_consumed(void* e, int* port) { return as_element(e).samples_consumed(port); }
int samples_produced(void* e, int* port) { return as_element(e).samples_produced(port); }
// The function arrives with its real signature erased, and type is what tells install which
// callback it is. Elements use the callbacks as early as prepare, where indoorch reads the input
// sample interval, so install them before that.
void set_host_callback(void* e, unsigned int type, void (*fn)(void)) { as_element(e).callbacks.install(type, fn); }

// Index widened with its sign and compared unsigned: negative indices and those at or past the end
// append, so a call grows the vector by one element at most.
template <class T>
void set_or_append(std::vector<T>& vector, int index, T value) {
    // Index -1 becomes 2^64 - 1, which is past any size. In a vector of 3, index 2 replaces the
    // last value, while 3, 7 and -1 all append at position 3 and leave no gap.
    const auto position = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
    if (position < vector.size())
        vector[position] = std::move(value);
    else
        vector.push_back(std::move(value));
}

bool set_vector_parameter_element(void* e, const char* name, const double* value, int index) {
    try {
        std::vector<double>* vector = as_element(e).find_vector_parameter(std::string(name));
        // A name without a vector is ignored and still answers true, so false means only that an
        // exception was caught. The value is read only when a vector was found.
        if (vector) set_or_append(*vector, index, *value);
        return true;
    } catch (...) {
        return false;
    }
}
bool set_text_vector_parameter_element(void* e, const char* name, const char* text, int index) {
    try {
        std::vector<std::string>* vector = as_element(e).find_text_vector_parameter(std::string(name));
        if (vector) set_or_append(*vector, index, std::string(text));
        return true;
    } catch (...) {
        return false;
    }
}
bool set_text_parameter(void* e, const char* name, const char* text) {
    try {
        // The element's own answer passes through, so false can mean a refused name as well as a
        // failure. The noise models and indoorch refuse every text parameter.
        return as_element(e).set_text_parameter(std::string(name), std::string(text));
    } catch (...) {
        return false;
    }
}
int set_parameter(void* e, const char* name, double value) {
    try {
        const std::string key(name);
        system_model_base& element = as_element(e);
        const int answer = element.set_parameter(key, value);
        // An answer of 1 from the scalar path leads to a second try, as a vector parameter of that
        // name. Setting such a name to 0.5 and then 0.25 appends both in that order.
        if (answer == 1) {
            if (std::vector<double>* vector = element.find_vector_parameter(key)) vector->push_back(value);
        }
        // The answer stays 1 even when the value was appended to a vector, so the host cannot read
        // 1 as proof that nothing was stored.
        return answer;
    } catch (...) {
        return 1;
    }
}
const char* get_parameter_info(void* e, const char* name) {
    try {
        system_model_base& element = as_element(e);
        // The text is kept in the element because the host gets a bare pointer. That pointer holds
        // until the next get_parameter_info or describe_parameter on the same element, which share
        // this one string, or until the element is destroyed. The host must copy the text to keep
        // it longer.
        element.returned_text = element.get_parameter_info(std::string(name));
        return element.returned_text.c_str();
    } catch (...) {
        return nullptr;
    }
}
const char* describe_parameter(void* e, const char* name) {
    try {
        system_model_base& element = as_element(e);
        element.returned_text = element.describe_parameter(std::string(name));
        return element.returned_text.c_str();
    } catch (...) {
        return nullptr;
    }
}
int get_parameter_kind(void* e, const char* name) {
    try {
        return as_element(e).get_parameter_kind(std::string(name));
    } catch (...) {
        // A failure reads as a scalar parameter, so this answer alone does not prove that the name
        // was looked up.
        return ORMEL_PARAMETER_SCALAR;
    }
}
int query_32(void* e, std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d, std::uintptr_t f) {
    return as_element(e).query_32(opaque_words{{a, b, c, d, f}});
}

// Each hook number names its function and the header's function type for it. A number left out,
// given twice, or paired with a function of another signature does not compile, so the table below
// cannot drift from the numbering the header publishes.
template <unsigned Number>
struct hook;  // no definition: every number from 0 to ORMEL_HOOK_COUNT - 1 needs a specialisation

// F is a template argument of type Fn, so the compiler checks the exact signature where a
// specialisation names its base.
template <class Fn, Fn F>
struct hook_function {
    static constexpr Fn function = F;
};

// The order of these specialisations has no effect, since a function's slot comes from its hook
// number. A new hook needs its number in the header, its adapter above and one entry here.
template <>
struct hook<ORMEL_HOOK_NUM_INPUTS> : hook_function<ormel_hook_int_fn, num_inputs> {};
template <>
struct hook<ORMEL_HOOK_NUM_OUTPUTS> : hook_function<ormel_hook_int_fn, num_outputs> {};
template <>
struct hook<ORMEL_HOOK_IS_INPUT_FLAGGED> : hook_function<ormel_hook_port_bool_fn, is_input_flagged> {};
template <>
struct hook<ORMEL_HOOK_IS_OUTPUT_FLAGGED> : hook_function<ormel_hook_port_bool_fn, is_output_flagged> {};
// Functions that share a signature, such as the input and output forms of a query, satisfy the
// same type check, so match the number to the function by name when editing these pairs.
template <>
struct hook<ORMEL_HOOK_GET_INPUT_TYPE> : hook_function<ormel_hook_port_int_fn, get_input_type> {};
template <>
struct hook<ORMEL_HOOK_GET_OUTPUT_TYPE> : hook_function<ormel_hook_port_int_fn, get_output_type> {};
template <>
struct hook<ORMEL_HOOK_GET_INPUT_RESISTANCE> : hook_function<ormel_hook_port_double_fn, get_input_resistance> {};
template <>
struct hook<ORMEL_HOOK_GET_OUTPUT_RESISTANCE> : hook_function<ormel_hook_port_double_fn, get_output_resistance> {};
template <>
struct hook<ORMEL_HOOK_ACTION_8> : hook_function<ormel_hook_words_void_fn, action_8> {};
template <>
struct hook<ORMEL_HOOK_QUERY_9> : hook_function<ormel_hook_words_int_fn, query_9> {};
template <>
struct hook<ORMEL_HOOK_QUERY_10> : hook_function<ormel_hook_words_int_fn, query_10> {};
template <>
struct hook<ORMEL_HOOK_QUERY_11> : hook_function<ormel_hook_words_int_fn, query_11> {};
template <>
struct hook<ORMEL_HOOK_QUERY_12> : hook_function<ormel_hook_words_double_fn, query_12> {};
template <>
struct hook<ORMEL_HOOK_PROPAGATE_SAMPLE_INTERVAL> : hook_function<ormel_hook_void_fn, propagate_sample_interval> {};
template <>
struct hook<ORMEL_HOOK_PROPAGATE_CARRIER_FREQUENCY> : hook_function<ormel_hook_void_fn, propagate_carrier_frequency> {};
template <>
struct hook<ORMEL_HOOK_QUERY_15> : hook_function<ormel_hook_words_bool_fn, query_15> {};
template <>
struct hook<ORMEL_HOOK_QUERY_16> : hook_function<ormel_hook_words_bool_fn, query_16> {};
template <>
struct hook<ORMEL_HOOK_EVALUATE> : hook_function<ormel_hook_int_fn, evaluate> {};
template <>
struct hook<ORMEL_HOOK_ACTION_18> : hook_function<ormel_hook_action_18_fn, action_18> {};
template <>
struct hook<ORMEL_HOOK_PREPARE> : hook_function<ormel_hook_int_fn, prepare> {};
template <>
struct hook<ORMEL_HOOK_TEARDOWN> : hook_function<ormel_hook_int_fn, teardown> {};
template <>
struct hook<ORMEL_HOOK_REWRITE_VALUES> : hook_function<ormel_hook_rewrite_values_fn, rewrite_values> {};
template <>
struct hook<ORMEL_HOOK_SAMPLES_CONSUMED> : hook_function<ormel_hook_port_int_fn, samples_consumed> {};
template <>
struct hook<ORMEL_HOOK_SAMPLES_PRODUCED> : hook_function<ormel_hook_port_int_fn, samples_produced> {};
template <>
struct hook<ORMEL_HOOK_SET_HOST_CALLBACK> : hook_function<ormel_hook_set_host_callback_fn, set_host_callback> {};
template <>
struct hook<ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT>
    : hook_function<ormel_hook_set_vector_parameter_element_fn, set_vector_parameter_element> {};
template <>
struct hook<ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT>
    : hook_function<ormel_hook_set_text_vector_parameter_element_fn, set_text_vector_parameter_element> {};
template <>
struct hook<ORMEL_HOOK_SET_TEXT_PARAMETER> : hook_function<ormel_hook_set_text_parameter_fn, set_text_parameter> {};
template <>
struct hook<ORMEL_HOOK_SET_PARAMETER> : hook_function<ormel_hook_set_parameter_fn, set_parameter> {};
template <>
struct hook<ORMEL_HOOK_GET_PARAMETER_INFO> : hook_function<ormel_hook_text_fn, get_parameter_info> {};
template <>
struct hook<ORMEL_HOOK_DESCRIBE_PARAMETER> : hook_function<ormel_hook_text_fn, describe_parameter> {};
template <>
struct hook<ORMEL_HOOK_GET_PARAMETER_KIND> : hook_function<ormel_hook_name_int_fn, get_parameter_kind> {};
template <>
struct hook<ORMEL_HOOK_QUERY_32> : hook_function<ormel_hook_words_int_fn, query_32> {};

// Takes the numbers 0 to ORMEL_HOOK_COUNT - 1 as a pack, so slot n holds the function of hook n
// and the array's size follows from the pack.
template <unsigned... Numbers>
std::array<void*, sizeof...(Numbers)> hook_table(std::integer_sequence<unsigned, Numbers...>) {
    // The cast erases each function's type to fit one array. The host must cast an entry back to
    // the header's function type for that number before calling it.
    return {{reinterpret_cast<void*>(hook<Numbers>::function)...}};
}

}  // namespace

extern "C" void* get_model_hook_server(unsigned int number) {
    // Built once, on the first call. Initialisation of a local static is thread-safe, so threads
    // asking at the same time all see the finished table.
    static const std::array<void*, ORMEL_HOOK_COUNT> table =
        hook_table(std::make_integer_sequence<unsigned, ORMEL_HOOK_COUNT>{});
    // The number is unsigned, so one comparison covers the whole range: ORMEL_HOOK_COUNT itself
    // and anything above it answer null.
    return number < ORMEL_HOOK_COUNT ? table[number] : nullptr;
}
