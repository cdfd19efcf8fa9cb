// Vector forms of the fading models' per-sample loops (see path_kernels.hpp for the invariant).
//
// Samples stay interleaved (re, im) as the models hold them; one vector carries whole samples.
// For x = (xr, xi) and g = (gr, gi): a = x * (gr, gr) = (xr gr, xi gr) and
// b = (xi, xr) * (gi, gi) = (xi gi, xr gi), so the real lane of a - b is xr gr - xi gi and the
// imaginary lane of b + a is xr gi + xi gr: complex_product's two expressions, each one rounding per
// operation. The lanes are then picked from the two results rather than formed as a sum with a
// negated operand, which would differ in the sign of a NaN passed through.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/path_kernels.cpp"
#include "dsp/path_kernels.hpp"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "dsp/complex_product.hpp"

HWY_BEFORE_NAMESPACE();
#include "dsp/vector_target_begin.hpp"  // once per target
namespace ormel::dravik::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One lane holds no whole sample: the one-lane target runs the plain loops only.
#if HWY_TARGET != HWY_SCALAR
template <class D, class V>
HWY_INLINE V product(D, V x, V g) {
    const V a = hn::Mul(x, hn::DupEven(g));
    const V b = hn::Mul(hn::Reverse2(hn::DFromV<V>(), x), hn::DupOdd(g));
    return hn::OddEven(hn::Add(b, a), hn::Sub(a, b));
}
#endif

void add_products(const complex_value* x, const complex_value* g, complex_value* sum, std::size_t n) {
    std::size_t m = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<double> d;
    const std::size_t per_vector = hn::Lanes(d) / 2;
    for (; m + per_vector <= n; m += per_vector) {
        const auto p = product(d, hn::LoadU(d, &x[m].re), hn::LoadU(d, &g[m].re));
        hn::StoreU(hn::Add(hn::LoadU(d, &sum[m].re), p), d, &sum[m].re);
    }
#endif
    for (; m < n; ++m) {
        const complex_value p = complex_product(x[m], g[m]);
        sum[m].re = sum[m].re + p.re;
        sum[m].im = sum[m].im + p.im;
    }
}

void scaled_products(const complex_value* x, const complex_value* f, double scale, complex_value* out, std::size_t n) {
    std::size_t m = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<double> d;
    const std::size_t per_vector = hn::Lanes(d) / 2;
    const auto s = hn::Set(d, scale);
    for (; m + per_vector <= n; m += per_vector) {
        const auto p = product(d, hn::LoadU(d, &x[m].re), hn::LoadU(d, &f[m].re));
        hn::StoreU(hn::Mul(p, s), d, &out[m].re);
    }
#endif
    for (; m < n; ++m) {
        const complex_value p = complex_product(x[m], f[m]);
        out[m] = complex_value{p.re * scale, p.im * scale};
    }
}

void scaled_products_at(const complex_value* x, const complex_value* f, double scale, complex_value* out,
                        const std::uint16_t* positions, std::size_t n) {
    std::size_t m = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<double> d;
    const std::size_t per_vector = hn::Lanes(d) / 2;
    const auto s = hn::Set(d, scale);
    HWY_ALIGN double lanes[HWY_MAX_BYTES / sizeof(double)];
    for (; m + per_vector <= n; m += per_vector) {
        const auto p = product(d, hn::LoadU(d, &x[m].re), hn::LoadU(d, &f[m].re));
        hn::Store(hn::Mul(p, s), d, lanes);
        for (std::size_t j = 0; j < per_vector; ++j) {
            complex_value& to = out[positions[m + j]];
            to.re = lanes[2 * j];
            to.im = lanes[2 * j + 1];
        }
    }
#endif
    for (; m < n; ++m) {
        const complex_value p = complex_product(x[m], f[m]);
        out[positions[m]] = complex_value{p.re * scale, p.im * scale};
    }
}

}  // namespace ormel::dravik::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ormel::dravik {

HWY_EXPORT(add_products);
HWY_EXPORT(scaled_products);
HWY_EXPORT(scaled_products_at);

void add_products(const complex_value* x, const complex_value* g, complex_value* sum, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(add_products)(x, g, sum, n);
}

void scaled_products(const complex_value* x, const complex_value* f, double scale, complex_value* out, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(scaled_products)(x, f, scale, out, n);
}

void scaled_products_at(const complex_value* x, const complex_value* f, double scale, complex_value* out,
                        const std::uint16_t* positions, std::size_t n) {
    HWY_DYNAMIC_DISPATCH(scaled_products_at)(x, f, scale, out, positions, n);
}

}  // namespace ormel::dravik
#endif  // HWY_ONCE
