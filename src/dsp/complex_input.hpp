// One input sample read as complex, straight into where the model keeps it.
#ifndef ORMEL_DSP_COMPLEX_INPUT_HPP
#define ORMEL_DSP_COMPLEX_INPUT_HPP

#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

// Stores input_sample::as_complex() of sample `index` of `port` into `into`, the same calls and
// the same value. The parts are stored one by one: copied as one value, the sample the host returns
// in two registers goes through memory as two narrow stores read back as one wide load, a load the
// processor cannot forward from the stores, and that stall cost more than the rest of a
// fading model's work per sample.
inline void read_complex_input(const host_callbacks& callbacks, int port, int index, complex_value& into) {
    const input_sample sample = callbacks.read_input(port, index);
    if (sample.kind == input_sample::complex) {
        into.re = sample.value.re;
        into.im = sample.value.im;
    } else if (sample.kind == input_sample::real) {
        into.re = sample.value.re;
        into.im = 0.0;
    } else {
        into.re = 0.0;
        into.im = 0.0;
    }
}

}  // namespace ormel::dravik

#endif
