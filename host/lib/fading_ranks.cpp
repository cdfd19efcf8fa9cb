/*
 * Runs the fading measurement in two passes over the same segments, because the levels and grids
 * of the second are scaled by the mean power that only a complete first pass gives. The gains are
 * generated again rather than kept. Between the passes the ranks meet once in all_gather;
 * afterwards each owner sends rank 0 one message per segment. Failures travel inside these
 * messages, so a rank that fails still takes its part in the exchange and does not leave the
 * others waiting.
 */
#include "fading_ranks.hpp"

#include <memory>

#include "errors.hpp"

namespace ormel::host {

namespace {

power_accumulator segment_power(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                                const fading_plan& plan, std::size_t k) {
    fading_gain_generator generator(library, o, plan, k);
    power_accumulator segment;
    std::vector<complex_value> gains;
    while (gains.clear(), generator.next(gains)) segment.add(gains.data(), gains.size());
    // A segment with fewer than 4096 gains fails in the first pass, before any statistics are
    // gathered from it; exactly 4096 is enough.
    if (segment.count < 4096)
        throw run_error("element 1 (" + plan.spec.model + ") gave " + std::to_string(segment.count) + " gains for " +
                        std::to_string(plan.segment_samples) + " inputs");
    return segment;
}

fading_accumulator segment_statistics(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                                      const fading_plan& plan, double omega, std::size_t first_count, std::size_t k) {
    fading_gain_generator generator(library, o, plan, k);
    fading_accumulator segment(o, plan, omega, first_count);
    std::vector<complex_value> gains;
    while (gains.clear(), generator.next(gains)) segment.add(gains.data(), gains.size());
    return segment;
}

// Alone, a failure is thrown as it happens; in a group it is kept as a message for the others.
template <class F>
void attempt(bool alone, rank_failure& failure, F&& work) {
    if (alone) return work();
    // After its first failure a rank skips the work of its later segments but still runs through
    // the loops, so the first message is the one kept and the expected exchanges still happen.
    if (failure.failed()) return;
    try {
        work();
    } catch (const std::exception& e) {
        failure = rank_failure::of(e);
    }
}

}  // namespace

fading_report measure_fading(const std::shared_ptr<plugin_library>& library, const fading_options& o,
                             const std::function<void(double)>& progress, process_group& group) {
    const fading_plan plan = plan_fading(o);
    const std::size_t ranks = static_cast<std::size_t>(group.size());
    const std::size_t rank = static_cast<std::size_t>(group.rank());
    const bool alone = ranks == 1;
    // Both passes count towards progress: with 10 segments on 2 ranks, rank 0 reports 1, 3, 5, 7,
    // 9 and then 11 to 20, out of 20.
    const double steps = 2.0 * static_cast<double>(o.segments);
    const auto report_progress = [&](std::size_t done) {
        if (progress && rank == 0) progress(static_cast<double>(done) / steps);
    };

    // The first pass: every rank its own segments, then everyone every segment's sums.
    std::vector<power_accumulator> powers(o.segments);
    rank_failure failure;
    for (std::size_t k = rank; k < o.segments; k += ranks) {
        attempt(alone, failure, [&] { powers[k] = segment_power(library, o, plan, k); });
        report_progress(k + 1);
    }
    if (!alone) {
        byte_writer out;
        // The failure goes first and the sums follow in ascending segment order; the reading loop
        // below relies on both, as the message carries no segment numbers.
        failure.write(out);
        for (std::size_t k = rank; k < o.segments; k += ranks)
            for (double v : additive::parts(powers[k])) out.f64(v);
        const std::vector<std::string> all = group.all_gather(out.bytes);
        for (std::size_t r = 0; r < ranks; ++r) {
            byte_reader in{all[r]};
            const rank_failure failed = rank_failure::read(in);
            // All ranks read the same messages in the same order, so they stop at the same failed
            // rank and none enters the second pass alone.
            if (failed.failed()) failed.raise(static_cast<int>(r));
            for (std::size_t k = r; k < o.segments; k += ranks) {
                std::vector<double> parts(additive::size(powers[k]));
                for (double& v : parts) v = in.f64();
                // Every rank's own included, so each rank folds the same values.
                powers[k] = {};
                additive::add_parts(powers[k], parts);
            }
        }
    }
    power_accumulator power;
    for (const power_accumulator& segment : powers) power.merge(segment);
    const double omega = power.mean();
    // Each second-pass accumulator is built with segment 0's count, whatever its own, so that all
    // are laid out alike and can be merged.
    const std::size_t first_count = powers.front().count;

    // The second pass: the owners send their segments' sums to rank 0, which folds them in order.
    if (rank != 0) {
        for (std::size_t k = rank; k < o.segments; k += ranks) {
            std::vector<double> parts;
            attempt(false, failure,
                    [&] { parts = segment_statistics(library, o, plan, omega, first_count, k).additive_parts(); });
            byte_writer out;
            failure.write(out);
            for (double v : parts) out.f64(v);
            // One message goes out for each segment even after a failure, then without sums,
            // because rank 0 waits for exactly one per segment it does not own.
            group.send(0, out.bytes);
        }
        // Rank 0 reports the failure once every rank has handed in its segments.
        if (failure.failed()) throw group_failure(failure.message);
        return {};
    }
    std::unique_ptr<fading_accumulator> merged;
    int failure_rank = 0;
    // Segment 0 is rank 0's, so merged exists before another rank's parts arrive; if that segment
    // failed, attempt skips the merge and the null pointer is not touched.
    for (std::size_t k = 0; k < o.segments; ++k) {
        const std::size_t owner = k % ranks;
        if (owner == 0) {
            attempt(alone, failure, [&] {
                fading_accumulator segment = segment_statistics(library, o, plan, omega, first_count, k);
                if (merged)
                    merged->merge(segment);
                else
                    merged = std::make_unique<fading_accumulator>(std::move(segment));
            });
        } else {
            const std::string bytes = group.receive(static_cast<int>(owner));
            byte_reader in{bytes};
            rank_failure failed = rank_failure::read(in);
            if (!failure.failed() && failed.failed()) {
                failure = failed;
                failure_rank = static_cast<int>(owner);
            }
            std::vector<double> parts;
            while (!in.done()) parts.push_back(in.f64());
            attempt(false, failure, [&] { merged->merge_parts(parts); });
        }
        report_progress(o.segments + k + 1);
    }
    if (failure.failed()) failure.raise(failure_rank);
    return merged->report();
}

}  // namespace ormel::host
