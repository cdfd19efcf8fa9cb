// Cost per output sample of each noise model driven through the reference host's callbacks, next
// to the cost of the Gaussian draws alone (one per sample for the real models, two for the complex
// ones). Outputs are cleared between evaluations with their capacity kept, so a steady run
// allocates nothing on either side.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/random_source.hpp"
#include "reference_host.hpp"

namespace {

std::shared_ptr<ormel::host::plugin_library> plugin() {
    static const auto library = ormel::host::plugin_library::load(ORMEL_LIBRARY_PATH);
    return library;
}

void BM_NextGaussian(benchmark::State& state) {
    ormel::dravik::random_source source(0);
    for (auto _ : state) benchmark::DoNotOptimize(source.next_gaussian());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextGaussian);

// One block of NSAMP samples per evaluation.
void run_block_model(benchmark::State& state, const char* model, int kind) {
    const int block = static_cast<int>(state.range(0));
    ormel::host::element e(plugin(), model);
    e.set_parameter("NSAMP", block);
    ormel::host::input_port& in = e.input(0);
    in.kind = kind;
    in.samples.resize(static_cast<std::size_t>(block));
    for (int i = 0; i < block; ++i) in.samples[static_cast<std::size_t>(i)] = {0.001 * i - 0.5, 0.5 - 0.002 * i};
    e.prepare();
    e.output(0).samples.reserve(static_cast<std::size_t>(block));
    for (auto _ : state) {
        e.clear_outputs();
        benchmark::DoNotOptimize(e.evaluate());
    }
    state.SetItemsProcessed(state.iterations() * block);
    e.teardown();
}

// One output sample per evaluation: equal sample intervals on both ports.
void run_power_model(benchmark::State& state, const char* model, int kind) {
    ormel::host::element e(plugin(), model);
    e.input(0).kind = kind;
    e.input(0).samples = {{0.25, -0.5}};
    e.input(1).kind = 0;
    e.input(1).samples = {{2.0, 0.0}};
    e.input(0).sample_interval = e.input(1).sample_interval = 1e-6;
    e.prepare();
    e.output(0).samples.reserve(1);
    for (auto _ : state) {
        e.clear_outputs();
        benchmark::DoNotOptimize(e.evaluate());
    }
    state.SetItemsProcessed(state.iterations());
    e.teardown();
}

void BM_Awgn(benchmark::State& state) { run_block_model(state, "awgn", 0); }
void BM_Cawgn(benchmark::State& state) { run_block_model(state, "cawgn", 1); }
void BM_Awgnip(benchmark::State& state) { run_power_model(state, "awgnip", 0); }
void BM_Cawgnip(benchmark::State& state) { run_power_model(state, "cawgnip", 1); }
BENCHMARK(BM_Awgn)->RangeMultiplier(8)->Range(64, 4096);
BENCHMARK(BM_Cawgn)->RangeMultiplier(8)->Range(64, 4096);
BENCHMARK(BM_Awgnip);
BENCHMARK(BM_Cawgnip);

}  // namespace

BENCHMARK_MAIN();
