#include "uniform_draws.hpp"

#include <atomic>

#include "random_source.hpp"

namespace ormel::dravik {

namespace {

// Constant-initialised, so it holds 1 before any static constructor of the library runs.
std::atomic<std::uint32_t> shared_state{1u};

}  // namespace

std::uint32_t lcg_skip(std::uint32_t state, std::uint64_t count) {
    // Powers of one affine map modulo 2^32 commute, so the binary powers of x -> m x + c can be
    // composed in any order: f^2 is x -> m^2 x + c (m + 1).
    std::uint32_t multiplier = lcg_multiplier;
    std::uint32_t increment = lcg_increment;
    std::uint32_t total_multiplier = 1u;
    std::uint32_t total_increment = 0u;
    while (count != 0) {
        if (count & 1u) {
            total_multiplier *= multiplier;
            total_increment = total_increment * multiplier + increment;
        }
        increment *= multiplier + 1u;
        multiplier *= multiplier;
        count >>= 1u;
    }
    return total_multiplier * state + total_increment;
}

std::uint32_t claim_uniform_draws(std::uint64_t count) {
    std::uint32_t start = shared_state.load(std::memory_order_relaxed);
    while (!shared_state.compare_exchange_weak(start, lcg_skip(start, count), std::memory_order_relaxed)) {
    }
    return start;
}

}  // namespace ormel::dravik
