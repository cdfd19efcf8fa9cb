// Executors of a BER sweep's units (see ber.hpp): threads in one process, the ranks of a process
// group, and one shard of a sweep split into independent jobs, whose units a merge folds later.
// Each folds a point's units in unit order with the one stopping rule, so every executor and
// every split gives the table of the single-threaded run.
#ifndef ORMEL_HOST_BER_SWEEP_HPP
#define ORMEL_HOST_BER_SWEEP_HPP

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ber.hpp"
#include "process_group.hpp"

namespace ormel::host {

// Shard `number` of `count` (1 <= number <= count).
struct ber_shard {
    std::uint64_t number = 1;
    std::uint64_t count = 1;
};

// Shard k of n holds unit u of point i when (i * max_units + u) mod n is k - 1: consecutive
// units go to different shards, so every shard has a share of every point that lasts.
bool shard_holds(const ber_plan& plan, ber_shard shard, std::size_t point, std::uint64_t unit);

// A shard's units of one point, by unit index.
using ber_point_units = std::map<std::uint64_t, ber_unit_result>;

// The sweep on the group's ranks, options.threads threads each: ranks work in rounds of units
// handed out alike on every rank from the folded counts, and share each round's results, so all
// ranks fold the same counts. The table is rank 0's; the other ranks get an empty one. A unit
// that fails on any rank ends the run on all with group_failure.
std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                               const std::function<void(double)>& progress, process_group& group);

// The shard's units of every point, as far as the stopping rule might need them: a point's units
// end once the shard's own errors reach max_errors (the sweep's count has then been reached at or
// before that unit) or at max_bits. Spread over the group like run_ber; rank 0 holds the result.
std::vector<ber_point_units> run_ber_shard(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                                           ber_shard shard, const std::function<void(double)>& progress,
                                           process_group& group);

// The table from the units of all `shards.size()` shards of a sweep (shard k at index k - 1).
// Throws run_error naming `names[k - 1]` when a unit the stopping rule needs is not in its shard.
std::vector<ber_point> fold_ber_shards(const ber_options& options, const ber_plan& plan,
                                       const std::vector<std::vector<ber_point_units>>& shards,
                                       const std::vector<std::string>& names);

// The counts, error offsets and batch sums of a unit, for another rank; the batch sums' doubles
// travel bit for bit, so every rank folds the same standard errors.
void write_unit(byte_writer& out, const ber_unit_result& unit);
ber_unit_result read_unit(byte_reader& in);
void write_spread(byte_writer& out, const ber_spread& spread);
ber_spread read_spread(byte_reader& in);

}  // namespace ormel::host

#endif
