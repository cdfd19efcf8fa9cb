// The uniform integer draws indoorch builds its taps from.
//
// One generator for the whole process, shared by every indoorch element and never seeded: its
// 32-bit state starts at 1 and steps as x * 214013 + 2531011, each draw being bits 16..30 of the
// new state (0..32767, see lcg_next). The sequence goes on across prepares and elements, so the
// taps of a run depend on every draw made before them in the process.
#ifndef ORMEL_FRAMEWORK_UNIFORM_DRAWS_HPP
#define ORMEL_FRAMEWORK_UNIFORM_DRAWS_HPP

#include <cstdint>

#include "random_source.hpp"

namespace ormel::dravik {

// The state `count` steps of the congruential core after `state`, in O(log count) steps.
std::uint32_t lcg_skip(std::uint32_t state, std::uint64_t count);

// Claims the next `count` draws for the caller alone and returns the state they step from: the
// caller makes them with `count` calls of lcg_next on its own copy. The claim is a single
// compare-exchange of the shared state against its value `count` steps on, so elements preparing on
// different threads at once each get a contiguous run of the sequence, and no draw is made twice
// or skipped.
std::uint32_t claim_uniform_draws(std::uint64_t count);

}  // namespace ormel::dravik

#endif
