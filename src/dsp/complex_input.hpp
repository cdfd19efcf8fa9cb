// One input sample read as complex, straight into where the model keeps it, or as real.
#ifndef ORMEL_DSP_COMPLEX_INPUT_HPP
#define ORMEL_DSP_COMPLEX_INPUT_HPP

#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

// Stores input_sample::as_complex() of sample `index` of `port` into `into`: the same calls (the
// port's kind, then its reader) and the same value. The reader's answer goes straight into place,
// part by part. Through an input_sample the compiler parks the sample on the stack and reads a
// part back, a store-to-load round trip on every sample; copied as one value, the two narrow stores
// would be read back as one wide load the processor cannot forward, which cost more than the rest
// of a fading model's work per sample. A fixed-point sample reads as 0 whatever its code, so its
// code is not formed.
inline void read_complex_input(const host_callbacks& callbacks, int port, int index, complex_value& into) {
    const int kind = callbacks.signal_kind(port);
    if (kind == ORMEL_SIGNAL_COMPLEX) {
        const auto read =
            reinterpret_cast<ormel_read_complex_input_fn>(callbacks.installed(ORMEL_CALLBACK_READ_COMPLEX_INPUT));
        const complex_value value = read(&port, &index);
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
        const auto read =
            reinterpret_cast<ormel_read_real_input_fn>(callbacks.installed(ORMEL_CALLBACK_READ_REAL_INPUT));
        into.re = read(&port, &index);
        into.im = 0.0;
    } else {
        const auto read = reinterpret_cast<ormel_read_fixed_point_input_fn>(
            callbacks.installed(ORMEL_CALLBACK_READ_FIXED_POINT_INPUT));
        int w = 0, f = 0, o = 0, q = 0, s = 0;
        read(&port, &index, &w, &f, &o, &q, &s);
        into.re = 0.0;
        into.im = 0.0;
    }
}

// input_sample::as_real() of sample `index` of `port`, through the same calls, the answer kept in
// a register rather than parked in an input_sample on the stack and read back.
inline double read_real_input(const host_callbacks& callbacks, int port, int index) {
    const int kind = callbacks.signal_kind(port);
    if (kind == ORMEL_SIGNAL_REAL) {
        const auto read =
            reinterpret_cast<ormel_read_real_input_fn>(callbacks.installed(ORMEL_CALLBACK_READ_REAL_INPUT));
        return read(&port, &index);
    }
    if (kind == ORMEL_SIGNAL_COMPLEX) {
        const auto read =
            reinterpret_cast<ormel_read_complex_input_fn>(callbacks.installed(ORMEL_CALLBACK_READ_COMPLEX_INPUT));
        return read(&port, &index).re;
    }
    const auto read =
        reinterpret_cast<ormel_read_fixed_point_input_fn>(callbacks.installed(ORMEL_CALLBACK_READ_FIXED_POINT_INPUT));
    int w = 0, f = 0, o = 0, q = 0, s = 0;
    read(&port, &index, &w, &f, &o, &q, &s);
    return 0.0;
}

}  // namespace ormel::dravik

#endif
