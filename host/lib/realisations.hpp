// Independent realisations of a chain, and the gains a flat channel applies.
//
// One number seeds a whole chain: an element that takes a SEED and names none runs with the SEED
// derived from that number and its position in the chain, so no two of its elements share a
// stream. Realisation k of the chain is realisation k of each element (realisation_spec): k = 0
// the chain as seeded, k > 0 each element's SEED derived from its own and k, the rule of a fading
// measurement's segments. A batch runs row k of its input through realisation k, each row with its
// own fresh elements, rows spread over threads; the rows' results do not depend on the threads.
#ifndef ORMEL_HOST_REALISATIONS_HPP
#define ORMEL_HOST_REALISATIONS_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

namespace ormel::host {

// Realisation k of `chain` seeded with `seed` (none: the SEEDs as written, or their documented
// defaults). An element whose SEED changes gets " SEED=n" appended to its text, so that its text
// reads back as the element that ran.
std::vector<model_spec> realisation_chain(const std::vector<model_spec>& chain, std::optional<std::uint64_t> seed,
                                          std::uint64_t k);

// Row k of `rows` through realisation_chain(chain, seed, k), on up to `threads` threads (1 to
// 256; the calling thread is one of them). progress(fraction) is called on the calling thread
// only. The first failure in row order is thrown once every thread has stopped.
std::vector<chain_result> run_realisations(const std::shared_ptr<plugin_library>& library,
                                           const std::vector<model_spec>& chain, const std::vector<signal>& rows,
                                           const run_options& options, std::optional<std::uint64_t> seed, int threads,
                                           const std::function<void(double)>& progress);

// The complex gain a flat channel (one fading or multipath element whose paths all lie at one
// delay) applies to each of `samples` samples: its output for an input of ones. Throws usage_error
// for a model that is not a channel, or whose paths lie at several delays (its gain differs
// across frequency).
std::vector<complex_value> channel_gains(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                         std::size_t samples, const run_options& options);

}  // namespace ormel::host

#endif
