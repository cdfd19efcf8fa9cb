#include "transform.hpp"

#include <fftw3.h>

#include <mutex>
#include <string>

#include "errors.hpp"

namespace ormel::host {

namespace {

// FFTW's planner is not safe to call from several threads at once; executing a plan is.
std::mutex planner_mutex;

}  // namespace

void fft(std::vector<complex_value>& x, int sign) {
    static_assert(sizeof(complex_value) == sizeof(fftw_complex), "complex_value is laid out as fftw_complex");
    auto* data = reinterpret_cast<fftw_complex*>(x.data());
    fftw_plan plan;
    {
        std::lock_guard<std::mutex> lock(planner_mutex);
        plan = fftw_plan_dft_1d(static_cast<int>(x.size()), data, data, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                FFTW_ESTIMATE);
    }
    if (!plan) throw run_error("no transform of " + std::to_string(x.size()) + " points");
    fftw_execute(plan);
    std::lock_guard<std::mutex> lock(planner_mutex);
    fftw_destroy_plan(plan);
}

}  // namespace ormel::host
