// Fading statistics over the ranks of a process group: segment k is rank (k mod ranks)'s. The
// first pass's power sums are shared with every rank, which fold them in segment order into the
// same mean power; rank 0 folds the second pass's accumulators in segment order as the owners
// send them. Folded in the single process's order, the report is the same bit for bit for any
// number of ranks.
#ifndef ORMEL_HOST_FADING_RANKS_HPP
#define ORMEL_HOST_FADING_RANKS_HPP

#include "fading_stats.hpp"
#include "process_group.hpp"

namespace ormel::host {

// Rank 0 gets the report, the other ranks an empty one. A failure on any rank ends the run on rank
// 0 with group_failure once every rank has handed in what it had; alone, failures are thrown as
// they happen.
fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& options,
                             const std::function<void(double)>& progress, process_group& group);

}  // namespace ormel::host

#endif
