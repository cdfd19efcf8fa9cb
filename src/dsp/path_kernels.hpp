// The per-sample loops of the fading models, on the widest vector unit the processor offers,
// chosen when they first run.
//
// Each output value sees exactly the operations of the plain loop it replaces, in the same order:
// the complex product as complex_product writes it (two products, then one subtraction or
// addition), then one scaling or one addition to the running sum. Lanes only ever hold different
// samples, so a sum over paths stays in path order (one call per path), and nothing is fused or
// reassociated. So every target gives the plain loop's results bit for bit.
#ifndef ORMEL_DSP_PATH_KERNELS_HPP
#define ORMEL_DSP_PATH_KERNELS_HPP

#include <cstddef>
#include <cstdint>
#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {

// sum[m] = sum[m] + complex_product(x[m], g[m]) for m < n, part by part.
void add_products(const complex_value* x, const complex_value* g, complex_value* sum, std::size_t n);

// out[m] = complex_product(x[m], f[m]) with each part then multiplied by scale, for m < n.
void scaled_products(const complex_value* x, const complex_value* f, double scale, complex_value* out, std::size_t n);

// scaled_products with value m stored at out[positions[m]] instead of out[m].
void scaled_products_at(const complex_value* x, const complex_value* f, double scale, complex_value* out,
                        const std::uint16_t* positions, std::size_t n);

}  // namespace ormel::dravik

#endif
