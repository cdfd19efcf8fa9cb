// FFTW's 2048-point complex transform, double precision, with a measured plan. Built against FFTW
// only when CMake finds it; otherwise its row reads "missing".
#include <cmath>

#include "side_by_side.hpp"

#ifdef ORMEL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace side_by_side {

#ifdef ORMEL_HAVE_FFTW
// Planning comes before the fill because FFTW_MEASURE tries transforms on x and overwrites it.
// Both plans work in place on x, so each call takes the previous call's output as its input.
void measure_fftw(const timing& t, peer_results& r) {
    fftw_complex* x = fftw_alloc_complex(transform_length);
    const fftw_plan forward = fftw_plan_dft_1d(transform_length, x, x, FFTW_FORWARD, FFTW_MEASURE);
    const fftw_plan inverse = fftw_plan_dft_1d(transform_length, x, x, FFTW_BACKWARD, FFTW_MEASURE);
    for (int i = 0; i < transform_length; ++i) {
        x[i][0] = std::sin(0.1 * i);
        x[i][1] = std::cos(0.3 * i);
    }
    bool forward_next = true;
    const double us = t.us_per_call([&] {
        fftw_execute(forward_next ? forward : inverse);
        // FFTW leaves its transforms unscaled, so a forward and inverse pair multiplies the data
        // by transform_length. Dividing that out after each inverse stops the values growing from
        // call to call. The reported time is therefore a mean over plain forward calls and inverse
        // calls with scaling.
        if (!forward_next)
            for (int i = 0; i < transform_length; ++i) {
                x[i][0] = x[i][0] * (1.0 / transform_length);
                x[i][1] = x[i][1] * (1.0 / transform_length);
            }
        forward_next = !forward_next;
    });
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(x);
    r.transform.push_back({"FFTW double, measured plan", "", us});
}
#else
// No time can be negative, so -1 marks the row as unmeasured.
void measure_fftw(const timing&, peer_results& r) { r.transform.push_back({"FFTW double, measured plan", "", -1}); }
#endif

}  // namespace side_by_side
