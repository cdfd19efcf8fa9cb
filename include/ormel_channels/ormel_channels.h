/*
 * ormel_channels.h - binary interface of the ormel channel-model plug-in library.
 *
 * This header is plain C (C99 and later) and C++ (C++11 and later). It is all a host needs to load
 * libormel_channels.so, create elements, install its callbacks and drive them. It depends on no
 * other header of the library.
 *
 * Platform: x86-64 System V. Every port number and sample index travels as a pointer to a 32-bit
 * signed integer counted from 0; the pointee belongs to the caller and is only read during the call.
 *
 * Life of an element, in the order the models rely on:
 *   1. get_element_handle()                      create (all parameters at their defaults)
 *   2. hook 24 set_host_callback, per type        install the host's callbacks
 *   3. hooks 0-7, 22, 23, 25-31                   query ports, set parameters, read range texts
 *   4. hooks 13, 14                               propagate sample interval / carrier frequency
 *   5. hook 19 prepare                            turn parameters into their run form
 *   6. hook 17 evaluate, once per step            read inputs, write outputs via the callbacks
 *   7. hook 20 teardown                           release what prepare created
 *   8. destroy_element()                          delete
 * Steps 5-7 may repeat; a prepare after teardown with the same parameters repeats the same run
 * (except indoorch, whose taps take their draws from one process-wide sequence that goes on across
 * prepares and elements).
 *
 * Threads: the library starts none and takes no locks. num_models_supported, model_name and
 * get_element_handle may be called from any thread at once. Hooks of one element must not overlap;
 * different elements may run on different threads. Every host callback is called on the thread of
 * the hook that is running, and only from within a hook call.
 *
 * Failures are answered by values, never by messages, and no C++ exception ever leaves the library.
 */
#ifndef ORMEL_CHANNELS_H
#define ORMEL_CHANNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define ORMEL_EXPORT __attribute__((visibility("default")))
#else
#define ORMEL_EXPORT
#endif

/* ------------------------------------------------------------------------------------------------
 * Exports
 * ---------------------------------------------------------------------------------------------- */

/* Number of models the library offers (8). Thread-safe. */
ORMEL_EXPORT int num_models_supported(void);

/* Name of the model at `index`, 0 <= index < num_models_supported(), in byte order of the lower-case
 * names: "awgn", "awgnip", "cawgn", "cawgnip", "indoorch", "mnch", "mrfc", "mrfch".
 * The text belongs to the library and stays valid until it is unloaded.
 * Any other index: NULL. Thread-safe. */
ORMEL_EXPORT const char* model_name(int index);

/* Create an element of the model named `name` (NUL-terminated, must not be NULL). Names match
 * case-insensitively for ASCII letters and otherwise exactly (no trimming). `try_args` (low byte
 * only), `first_value` and `second_value` select a second registry of models built with two
 * arguments, which this library leaves empty: they never change the answer.
 * Returns the element handle, owned by the host until destroy_element(); NULL for an unknown name
 * or when memory runs out. Thread-safe. */
ORMEL_EXPORT void* get_element_handle(const char* name, bool try_args, int first_value, int second_value);

/* Destroy an element and release everything it owns. NULL is ignored. The handle is invalid after. */
ORMEL_EXPORT void destroy_element(void* element);

/* Address of hook `number` (0..32), the same for every element of every model, so a host may fetch
 * each hook once. Cast it to the matching ormel_hook_*_fn type below. Any other number: NULL. */
ORMEL_EXPORT void* get_model_hook_server(unsigned int number);

/* 0x40000 (262144). */
ORMEL_EXPORT int get_version(void);

/* "Release" and "msvc": fixed texts that identify the binary interface generation, not this build.
 * Static storage. */
ORMEL_EXPORT const char* get_build_type(void);
ORMEL_EXPORT const char* get_compiler_name(void);

/* ------------------------------------------------------------------------------------------------
 * Hooks. Every hook takes the element handle first; the library never checks it, nor the name, port
 * or index pointers: all must be valid. A name or text argument is a NUL-terminated string owned by
 * the host; the hook copies it and keeps no pointer to it.
 * ---------------------------------------------------------------------------------------------- */

enum ormel_hook_number {
    ORMEL_HOOK_NUM_INPUTS = 0,                         /* ormel_hook_int_fn */
    ORMEL_HOOK_NUM_OUTPUTS = 1,                        /* ormel_hook_int_fn */
    ORMEL_HOOK_IS_INPUT_FLAGGED = 2,                   /* ormel_hook_port_bool_fn */
    ORMEL_HOOK_IS_OUTPUT_FLAGGED = 3,                  /* ormel_hook_port_bool_fn */
    ORMEL_HOOK_GET_INPUT_TYPE = 4,                     /* ormel_hook_port_int_fn: 0 real, 1 complex */
    ORMEL_HOOK_GET_OUTPUT_TYPE = 5,                    /* ormel_hook_port_int_fn: 0 real, 1 complex */
    ORMEL_HOOK_GET_INPUT_RESISTANCE = 6,               /* ormel_hook_port_double_fn, ohms */
    ORMEL_HOOK_GET_OUTPUT_RESISTANCE = 7,              /* ormel_hook_port_double_fn, ohms */
    ORMEL_HOOK_ACTION_8 = 8,                           /* ormel_hook_words_void_fn */
    ORMEL_HOOK_QUERY_9 = 9,                            /* ormel_hook_words_int_fn */
    ORMEL_HOOK_QUERY_10 = 10,                          /* ormel_hook_words_int_fn */
    ORMEL_HOOK_QUERY_11 = 11,                          /* ormel_hook_words_int_fn */
    ORMEL_HOOK_QUERY_12 = 12,                          /* ormel_hook_words_double_fn */
    ORMEL_HOOK_PROPAGATE_SAMPLE_INTERVAL = 13,         /* ormel_hook_void_fn */
    ORMEL_HOOK_PROPAGATE_CARRIER_FREQUENCY = 14,       /* ormel_hook_void_fn */
    ORMEL_HOOK_QUERY_15 = 15,                          /* ormel_hook_words_bool_fn */
    ORMEL_HOOK_QUERY_16 = 16,                          /* ormel_hook_words_bool_fn */
    ORMEL_HOOK_EVALUATE = 17,                          /* ormel_hook_int_fn */
    ORMEL_HOOK_ACTION_18 = 18,                         /* ormel_hook_action_18_fn */
    ORMEL_HOOK_PREPARE = 19,                           /* ormel_hook_int_fn */
    ORMEL_HOOK_TEARDOWN = 20,                          /* ormel_hook_int_fn */
    ORMEL_HOOK_REWRITE_VALUES = 21,                    /* ormel_hook_rewrite_values_fn */
    ORMEL_HOOK_SAMPLES_CONSUMED = 22,                  /* ormel_hook_port_int_fn */
    ORMEL_HOOK_SAMPLES_PRODUCED = 23,                  /* ormel_hook_port_int_fn */
    ORMEL_HOOK_SET_HOST_CALLBACK = 24,                 /* ormel_hook_set_host_callback_fn */
    ORMEL_HOOK_SET_VECTOR_PARAMETER_ELEMENT = 25,      /* ormel_hook_set_vector_parameter_element_fn */
    ORMEL_HOOK_SET_TEXT_VECTOR_PARAMETER_ELEMENT = 26, /* ormel_hook_set_text_vector_parameter_element_fn */
    ORMEL_HOOK_SET_TEXT_PARAMETER = 27,                /* ormel_hook_set_text_parameter_fn */
    ORMEL_HOOK_SET_PARAMETER = 28,                     /* ormel_hook_set_parameter_fn */
    ORMEL_HOOK_GET_PARAMETER_INFO = 29,                /* ormel_hook_text_fn */
    ORMEL_HOOK_DESCRIBE_PARAMETER = 30,                /* ormel_hook_text_fn */
    ORMEL_HOOK_GET_PARAMETER_KIND = 31,                /* ormel_hook_name_int_fn: 16 scalar, 32 vector */
    ORMEL_HOOK_QUERY_32 = 32,                          /* ormel_hook_words_int_fn */
    ORMEL_HOOK_COUNT = 33
};

/* Answers of hook 28. */
enum ormel_set_parameter_result {
    ORMEL_PARAMETER_ACCEPTED = 0,    /* a scalar parameter of the model; stored; in range or unranged */
    ORMEL_PARAMETER_UNKNOWN = 1,     /* no scalar parameter of that name; if a vector parameter has
                                        the name, the value was appended to it */
    ORMEL_PARAMETER_OUT_OF_RANGE = 2 /* outside the range; stored all the same */
};

/* Answers of hook 31. */
enum ormel_parameter_kind { ORMEL_PARAMETER_SCALAR = 16, ORMEL_PARAMETER_VECTOR = 32 };

/* Signal type codes of hooks 4 and 5. */
enum ormel_signal_type { ORMEL_SIGNAL_REAL = 0, ORMEL_SIGNAL_COMPLEX = 1 };

/* Hooks 0, 1 (port counts), 17 evaluate, 19 prepare, 20 teardown.
 * 17: one evaluation step; reads this step's input samples and appends its output samples through
 *     the callbacks. 0 on success. Nonzero when the element cannot run (never prepared, torn down,
 *     or parameters the run cannot serve); then no sample has been written. indoorch and mnch keep
 *     their taps through teardown, so they go on evaluating until the next prepare.
 * 19: turns parameters into their run form (seeds the generator, designs taps, sizes buffers) and
 *     releases whatever an earlier prepare created. 0 on success, nonzero when the parameters cannot
 *     make a run; the element then evaluates as unprepared until a prepare succeeds.
 * 20: releases what prepare created (indoorch and mnch release nothing: their taps and delay line
 *     stay until the next prepare or destruction). 0. */
typedef int (*ormel_hook_int_fn)(void* element);

/* Hooks 13 and 14: copy the sample interval (13) or carrier frequency (14) of the first input whose
 * value is nonzero and whose attributes the host calls valid to every output, or 0.0 to every output
 * when none qualifies. Need callbacks 6, 19, 8 (13) or 9, 19, 11 (14) installed.
 * awgnip and cawgnip: hook 13 copies the interval of input 0 (the signal) as it is, whatever its
 * value and validity; it needs callbacks 6 and 8 only. */
typedef void (*ormel_hook_void_fn)(void* element);

/* Hooks 2, 3 (flagged ports: false in every model). */
typedef bool (*ormel_hook_port_bool_fn)(void* element, int* port);

/* Hooks 4, 5 (signal type), 22, 23 (samples taken from / written to the port per evaluation).
 * Hook 22 of the fading models asks the host's callback 21 for port 0. */
typedef int (*ormel_hook_port_int_fn)(void* element, int* port);

/* Hooks 6, 7: port resistance in ohms, fixed at construction (inputs DBL_MAX, outputs 0); setting
 * RIN/ROUT does not change it. A numbered input beyond the model's inputs reads 0, and so does any
 * port when memory runs out. */
typedef double (*ormel_hook_port_double_fn)(void* element, int* port);

/* Hooks 8-12, 15, 16, 32 carry no meaning in this library: they forward up to five opaque words and
 * answer a constant (nothing, 0, 0.0 or false; hook 15 answers true in awgnip and cawgnip). */
typedef void (*ormel_hook_words_void_fn)(void* element, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef int (*ormel_hook_words_int_fn)(void* element, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef double (*ormel_hook_words_double_fn)(void* element, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef bool (*ormel_hook_words_bool_fn)(void* element, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

/* Hook 18: a name and 13 opaque words, passed on as the host gave them; no model acts on it. */
typedef void (*ormel_hook_action_18_fn)(void* element, const char* name, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                        uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                        uintptr_t, uintptr_t);

/* Hook 21: offers values[0..count-1] to the element, which may rewrite them in place given x.
 * Answers the element's verdict; only on true are the values copied back. count 0 reads nothing.
 * A negative count answers false and leaves the array untouched. */
typedef bool (*ormel_hook_rewrite_values_fn)(void* element, double* values, int count, double x);

/* Hook 24: installs `fn` as the host callback of `type` (0..28, see ormel_callback_type), replacing
 * any earlier one; a type above 28 is ignored. Install a callback before any hook that uses it. The
 * function pointer stays the host's; the element keeps it until replaced or destroyed. */
typedef void (*ormel_hook_set_host_callback_fn)(void* element, unsigned int type, void (*fn)(void));

/* Hook 25: sets element `index` of the vector parameter `name` to *value when 0 <= index < length,
 * otherwise appends *value (never grows by more than one). A name without a vector of doubles:
 * nothing changes. True; false only when memory runs out, with the vector unchanged. */
typedef bool (*ormel_hook_set_vector_parameter_element_fn)(void* element, const char* name, const double* value,
                                                           int index);

/* Hook 26: as hook 25 for vectors of texts (no model has one). True; false only when memory runs
 * out. */
typedef bool (*ormel_hook_set_text_vector_parameter_element_fn)(void* element, const char* name, const char* text,
                                                                int index);

/* Hook 27: text parameters; every model answers false (none has one). */
typedef bool (*ormel_hook_set_text_parameter_fn)(void* element, const char* name, const char* text);

/* Hook 28: sets scalar parameter `name` (exact, case-sensitive) to `value`; see
 * ormel_set_parameter_result. An integer parameter takes the value truncated toward zero (NaN and
 * values outside the int32 range give -2147483648). A vector parameter is filled by calling this
 * once per value: the answer is 1 and the value is appended. When memory runs out the answer is 1
 * and nothing is stored or appended. */
typedef int (*ormel_hook_set_parameter_fn)(void* element, const char* name, double value);

/* Hooks 29, 30: a text about parameter `name`: 29 is empty in every model; 30 is the range, e.g.
 * "[-200,200]" or "(0,1.7976931348623157e+308]", or "" for a name without a range.
 * The text belongs to the element and stays readable until the next call of hook 29 or 30 on the
 * same element or its destruction. NULL only when memory runs out. */
typedef const char* (*ormel_hook_text_fn)(void* element, const char* name);

/* Hook 31: 32 for a vector parameter of the model, 16 for any other name. */
typedef int (*ormel_hook_name_int_fn)(void* element, const char* name);

/* ------------------------------------------------------------------------------------------------
 * Host callbacks, installed through hook 24. They receive no element pointer: the library calls
 * them only from within a hook on that hook's thread, so the host knows which element is running.
 * ---------------------------------------------------------------------------------------------- */

enum ormel_callback_type {
    ORMEL_CALLBACK_READ_COMPLEX_INPUT = 0,            /* ormel_read_complex_input_fn */
    ORMEL_CALLBACK_READ_REAL_INPUT = 1,               /* ormel_read_real_input_fn */
    ORMEL_CALLBACK_READ_FIXED_POINT_INPUT = 2,        /* ormel_read_fixed_point_input_fn */
    ORMEL_CALLBACK_WRITE_REAL_OUTPUT = 3,             /* ormel_write_real_output_fn */
    ORMEL_CALLBACK_WRITE_COMPLEX_OUTPUT = 4,          /* ormel_write_complex_output_fn */
    ORMEL_CALLBACK_GET_INPUT_SAMPLE_INTERVAL = 6,     /* ormel_port_double_fn, seconds */
    ORMEL_CALLBACK_SET_OUTPUT_SAMPLE_INTERVAL = 8,    /* ormel_set_port_double_fn, seconds */
    ORMEL_CALLBACK_GET_INPUT_CARRIER_FREQUENCY = 9,   /* ormel_port_double_fn, hertz */
    ORMEL_CALLBACK_SET_OUTPUT_CARRIER_FREQUENCY = 11, /* ormel_set_port_double_fn, hertz */
    ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT = 13,       /* ormel_port_int_fn */
    ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND = 18,        /* ormel_port_int_fn: 0 real, 1 complex, else fixed */
    ORMEL_CALLBACK_INPUT_ATTRIBUTES_VALID = 19,       /* ormel_port_bool_fn, low byte only */
    ORMEL_CALLBACK_INPUT_SINGLE_SAMPLE = 21,          /* ormel_port_bool_fn, low byte only */
    ORMEL_CALLBACK_TYPE_COUNT = 29                    /* types 5, 7, 10, 12, 14-17, 20, 22-28 are
                                                         stored but never called */
};

/* A complex sample: baseband value relative to the port's carrier frequency, real part first. */
typedef struct ormel_complex_value {
    double re;
    double im;
} ormel_complex_value;

/* Type 0: sample *index of input *port, complex. Returned by value (xmm0, xmm1). */
typedef ormel_complex_value (*ormel_read_complex_input_fn)(const int* port, const int* index);
/* Type 1: sample *index of input *port, real. */
typedef double (*ormel_read_real_input_fn)(const int* port, const int* index);
/* Type 2: sample *index of input *port in real units; the host fills the five integers: word length
 * (bits, sign included), fraction bits, overflow mode (0 wrap, 1 saturate, 2 zero), quantization
 * mode (0 toward -inf, 1 half up, 2 toward zero), sign mode (0 two's complement, 1 unsigned). */
typedef double (*ormel_read_fixed_point_input_fn)(const int* port, const int* index, int* word_length,
                                                  int* fraction_bits, int* overflow_mode, int* quantization_mode,
                                                  int* sign_mode);
/* Type 3: append *value as the next real sample of output *port for this evaluation. */
typedef void (*ormel_write_real_output_fn)(const int* port, const double* value);
/* Type 4: append (*re, *im) as the next complex sample of output *port for this evaluation. */
typedef void (*ormel_write_complex_output_fn)(const int* port, const double* re, const double* im);
/* Types 6, 9: sample interval (s) or carrier frequency (Hz) of input *port. */
typedef double (*ormel_port_double_fn)(const int* port);
/* Types 8, 11: set the sample interval or carrier frequency of output *port. */
typedef void (*ormel_set_port_double_fn)(const int* port, const double* value);
/* Types 13, 18: samples the host holds at input *port for this evaluation; signal kind of *port. */
typedef int (*ormel_port_int_fn)(const int* port);
/* Types 19, 21: attributes of input *port valid; input *port delivers one sample per evaluation.
 * Only the low byte of the answer is tested. */
typedef bool (*ormel_port_bool_fn)(const int* port);

#ifdef __cplusplus
}
#endif

#endif /* ORMEL_CHANNELS_H */
