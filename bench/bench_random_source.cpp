// Cost of the Gaussian generator that sits under every noise and fading sample.
#include <benchmark/benchmark.h>

#include "framework/random_source.hpp"

namespace {

void BM_NextGaussian(benchmark::State& state) {
    ormel::dravik::random_source source(0);
    for (auto _ : state) benchmark::DoNotOptimize(source.next_gaussian());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NextGaussian);

void BM_Construction(benchmark::State& state) {
    int seed = 0;
    for (auto _ : state) {
        ormel::dravik::random_source source(seed++);
        benchmark::DoNotOptimize(source.last_value());
    }
}
BENCHMARK(BM_Construction);

}  // namespace

BENCHMARK_MAIN();
