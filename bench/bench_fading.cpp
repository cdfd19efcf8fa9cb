// Cost of the fading channels per output sample through the reference host, and of the 2048-point
// transform under them. Sample interval 1 us; FD 10 Hz runs the fading with interpolation (npts 489),
// FD 500 Hz with npts 10.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/complex_fft.hpp"
#include "reference_host.hpp"

namespace {

using ormel::host::complex_value;

std::shared_ptr<ormel::host::plugin_library> plugin() {
    static const auto library = ormel::host::plugin_library::load(ORMEL_LIBRARY_PATH);
    return library;
}

constexpr double dt = 1e-6;

void feed_block(ormel::host::element& e) {
    ormel::host::input_port& in = e.input(0);
    in.kind = ORMEL_SIGNAL_COMPLEX;
    in.samples.assign(1024, complex_value{1.0, 0.5});
    in.sample_interval = dt;
}

// Runs evaluations of 1024 samples, discarding the host's record of the output between them. The
// ns_per_sample counter is an inverted rate, so Google Benchmark prints it with an "s" suffix: read
// it as nanoseconds per output sample.
void run_blocks(benchmark::State& state, ormel::host::element& e) {
    e.prepare();
    e.evaluate();  // the first evaluation designs the filter and sizes the run
    e.clear_outputs();
    for (auto _ : state) {
        if (e.evaluate() != 0) state.SkipWithError("evaluation refused");
        e.clear_outputs();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024 * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: active paths, FD [Hz].
void BM_Mrfc(benchmark::State& state) {
    const auto paths = static_cast<int>(state.range(0));
    ormel::host::element e(plugin(), "mrfc");
    e.set_parameter("FD", static_cast<double>(state.range(1)));
    for (int p = 0; p < 12; ++p) {
        e.set_parameter("T", p * 1e-5 / 3);
        e.set_parameter("RP", p < paths ? -p * 0.5 : -std::numeric_limits<double>::infinity());
    }
    feed_block(e);
    e.input(0).carrier_frequency = 2e9;
    run_blocks(state, e);
}
BENCHMARK(BM_Mrfc)->ArgsProduct({{1, 6, 12}, {10, 500}});

// Arguments: paths, FD [Hz] (set through VM at 900 MHz).
void BM_Mrfch(benchmark::State& state) {
    const auto paths = static_cast<int>(state.range(0));
    ormel::host::element e(plugin(), "mrfch");
    e.set_parameter("L", paths);
    e.set_parameter("VM", static_cast<double>(state.range(1)) * 1.2);
    for (int p = 0; p < paths; ++p) {
        e.set_parameter("D", 3 * p);
        e.set_parameter("P", -p * 0.5);
    }
    feed_block(e);
    e.input(0).carrier_frequency = 900e6;
    run_blocks(state, e);
}
BENCHMARK(BM_Mrfch)->ArgsProduct({{1, 12}, {10, 500}});

// Twelve paths spread evenly up to the longest delay [samples], FD 100 Hz: the delay line is a
// ring, so the cost per sample should not grow with the delay.
void BM_MrfchLongestDelay(benchmark::State& state) {
    const double longest = static_cast<double>(state.range(0));
    ormel::host::element e(plugin(), "mrfch");
    e.set_parameter("L", 12);
    e.set_parameter("VM", 120);
    for (int p = 0; p < 12; ++p) {
        e.set_parameter("D", std::floor(longest * p / 11.0));
        e.set_parameter("P", -p * 0.5);
    }
    feed_block(e);
    e.input(0).carrier_frequency = 900e6;
    run_blocks(state, e);
}
BENCHMARK(BM_MrfchLongestDelay)->Arg(10)->Arg(1000)->Arg(100000);

void BM_ComplexFft2048(benchmark::State& state) {
    std::vector<complex_value> x(2048);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = complex_value{std::sin(0.1 * i), std::cos(0.3 * i)};
    int direction = +1;
    for (auto _ : state) {
        ormel::dravik::complex_fft(x, direction);
        direction = -direction;
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComplexFft2048);

}  // namespace

BENCHMARK_MAIN();
