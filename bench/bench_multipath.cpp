// Cost per sample of the fixed multipath channels through the reference host, against the
// longest path delay (mnch) and the number of taps (indoorch).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "reference_host.hpp"

namespace {

namespace host = ormel::host;
using host::complex_value;

std::shared_ptr<host::plugin_library> plugin() {
    static const std::shared_ptr<host::plugin_library> library = host::plugin_library::load(ORMEL_LIBRARY_PATH);
    return library;
}

// Input the host cycles through; outputs are cleared once per block, keeping their capacity.
constexpr std::size_t block = 4096;

std::vector<complex_value> test_signal() {
    std::vector<complex_value> x(block);
    for (std::size_t n = 0; n < block; ++n) x[n] = complex_value{std::sin(0.01 * n), std::cos(0.013 * n)};
    return x;
}

void run(benchmark::State& state, host::element& e) {
    e.input(0).samples = test_signal();
    e.outputs.resize(1);
    e.output(0).samples.reserve(block);
    std::size_t n = 0;
    for (auto _ : state) {
        e.input(0).offset = n;
        benchmark::DoNotOptimize(e.evaluate());
        if (++n == block) {
            n = 0;
            e.clear_outputs();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Twelve paths spread evenly up to the longest delay [samples].
void BM_MnchTwelvePaths(benchmark::State& state) {
    const double longest = static_cast<double>(state.range(0));
    host::element e(plugin(), "mnch");
    e.set_parameter("L", 12);
    for (int i = 0; i < 12; ++i) {
        e.set_parameter("D", std::floor(longest * i / 11.0));
        e.set_parameter("GAIN", 1.0 / (1 + i));
        e.set_parameter("PHASE", 0.3 * i);
    }
    if (e.prepare() != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    run(state, e);
}
BENCHMARK(BM_MnchTwelvePaths)->Arg(10)->Arg(1000)->Arg(100000);

// K + 1 taps at a sample interval of 1 s: DELAY_SPREAD = K / 10.
void BM_IndoorchTaps(benchmark::State& state) {
    host::element e(plugin(), "indoorch");
    e.input(0).sample_interval = 1.0;
    e.set_parameter("DELAY_SPREAD", static_cast<double>(state.range(0)) / 10.0);
    if (e.prepare() != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    run(state, e);
}
BENCHMARK(BM_IndoorchTaps)->Arg(50)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
