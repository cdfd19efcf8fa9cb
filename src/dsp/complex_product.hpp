// The product of two complex values, in the one order of operations every bit-exact comparison of
// the fading models relies on.
#ifndef ORMEL_DSP_COMPLEX_PRODUCT_HPP
#define ORMEL_DSP_COMPLEX_PRODUCT_HPP

#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

// (x.re h.re - x.im h.im, x.re h.im + x.im h.re).
inline complex_value complex_product(const complex_value& x, const complex_value& h) {
    return complex_value{x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re};
}

}  // namespace ormel::dravik

#endif
