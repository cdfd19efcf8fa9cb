#include "ber_sweep.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "errors.hpp"
#include "number_text.hpp"

namespace ormel::host {

namespace {

// A point's units in the order they are folded: first, first + stride, ... below max_units (the
// whole sweep: 0, 1, 2, ...; a shard: its own share). Order index j names unit first + j stride.
struct point_schedule {
    std::uint64_t first = 0, stride = 1;
    std::uint64_t handed = 0;  // order indices handed out so far
    std::uint64_t folded_units = 0;
    bool complete = false;
    ber_accumulator folded;                          // the sweep's stopping rule
    long long own_errors = 0;                        // a shard's: its own errors
    ber_spread own_spread;                           // and its own batches
    std::map<std::uint64_t, ber_unit_result> ahead;  // computed, waiting for earlier ones
    ber_point_units kept;                            // a shard keeps what it folded
};

struct sweep_schedule {
    const ber_options& options;
    const ber_plan& plan;
    bool shard = false;
    std::vector<point_schedule> points;
};

std::uint64_t unit_at(const point_schedule& p, std::uint64_t j) { return p.first + j * p.stride; }

bool has_unit(const sweep_schedule& s, const point_schedule& p, std::uint64_t j) {
    return j < (s.plan.max_units - p.first + p.stride - 1) / p.stride;
}

sweep_schedule make_schedule(const ber_options& o, const ber_plan& plan, std::optional<ber_shard> shard) {
    sweep_schedule s{o, plan, shard.has_value(), std::vector<point_schedule>(o.ebn0_db.size())};
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        point_schedule& p = s.points[i];
        if (shard) {
            const std::uint64_t n = shard->count;
            const std::uint64_t base = (static_cast<std::uint64_t>(i) * plan.max_units) % n;
            p.first = (shard->number - 1 + n - base) % n;
            p.stride = n;
        }
        p.complete = p.first >= plan.max_units;
    }
    return s;
}

// The next unit of the earliest point still open: all hands work on one point at a time, so few
// units are computed past a point's stop.
bool take(sweep_schedule& s, std::size_t& point, std::uint64_t& order) {
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        point_schedule& p = s.points[i];
        if (p.complete || !has_unit(s, p, p.handed)) continue;
        point = i;
        order = p.handed++;
        return true;
    }
    return false;
}

// Adds a computed unit; results arrive in any order and are folded in unit order.
void fold(sweep_schedule& s, std::size_t point, std::uint64_t order, ber_unit_result result) {
    point_schedule& p = s.points[point];
    if (p.complete) return;
    p.ahead.emplace(order, std::move(result));
    for (auto it = p.ahead.find(p.folded_units); it != p.ahead.end() && !p.complete;
         it = p.ahead.find(p.folded_units)) {
        if (s.shard) {
            p.own_errors += it->second.counts.errors;
            p.own_spread.merge(it->second.spread);
            p.kept.emplace(unit_at(p, p.folded_units), std::move(it->second));
            ++p.folded_units;
            p.complete =
                (p.own_errors >= s.options.max_errors && ber_spread_allows_stop(s.options, s.plan, p.own_spread)) ||
                !has_unit(s, p, p.folded_units);
        } else {
            p.folded.add(s.options, s.plan, it->second);
            ++p.folded_units;
            p.complete = p.folded.complete;
        }
        p.ahead.erase(it);
    }
    if (p.complete) p.ahead.clear();
}

double fraction_done(const sweep_schedule& s) {
    double total = 0.0;
    for (const point_schedule& p : s.points) {
        if (p.complete) {
            total += 1.0;
            continue;
        }
        const double errors = static_cast<double>(s.shard ? p.own_errors : p.folded.total.errors);
        const double units = static_cast<double>(s.shard ? unit_at(p, p.folded_units) : p.folded.units);
        total += std::min(1.0, std::max(errors / static_cast<double>(s.options.max_errors),
                                        units / static_cast<double>(s.plan.max_units)));
    }
    return s.points.empty() ? 1.0 : total / static_cast<double>(s.points.size());
}

ber_unit_result compute(const std::shared_ptr<plugin_library>& library, const sweep_schedule& s, std::size_t point,
                        std::uint64_t order, ber_workspace& workspace) {
    return run_ber_unit(library, s.options, s.plan, s.options.ebn0_db[point], unit_at(s.points[point], order),
                        workspace);
}

// One process: threads take units as they free up and fold them as they finish.
void run_on_threads(const std::shared_ptr<plugin_library>& library, sweep_schedule& s,
                    const std::function<void(double)>& progress) {
    std::mutex mutex;
    std::exception_ptr failure;
    // A thread being ended from outside (the unwinding of pthread_exit, which a front end's
    // callback meets when its interpreter shuts down) must be let through, never caught and
    // kept; the other workers stop as after a failure.
    bool ended = false;
    const auto worker = [&] {
        ber_workspace workspace;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            std::size_t point = 0;
            std::uint64_t order = 0;
            if (failure || ended || !take(s, point, order)) return;
            lock.unlock();
            ber_unit_result result;
            try {
                result = compute(library, s, point, order, workspace);
            } catch (abi::__forced_unwind&) {
                lock.lock();
                ended = true;
                throw;
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                return;
            }
            lock.lock();
            fold(s, point, order, std::move(result));
            // A progress callback may stop the sweep by throwing (an interrupted front end); the
            // other workers must still be joined, so it ends the sweep like a failed unit.
            if (progress) try {
                    progress(fraction_done(s));
                } catch (abi::__forced_unwind&) {
                    ended = true;
                    throw;
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                    return;
                }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < std::max(1, s.options.threads); ++t) pool.emplace_back(worker);
    try {
        worker();
    } catch (abi::__forced_unwind&) {
        for (std::thread& t : pool) t.join();
        throw;
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    if (ended) throw run_error("the sweep was ended with the thread that ran part of it");
}

// Several ranks: in rounds, every rank hands out the same units from the same folded counts, takes
// its share (unit r of the round goes to rank r mod size), computes it on its threads, and all
// ranks exchange their results. Rounds last about round_seconds: each rank reports how long its
// share took, and all size the next round alike from the slowest, so that waiting for it costs
// little while a point's stop wastes at most a round's units of it. The round sizes do not change
// the counts, which come from the units alone.
constexpr double round_seconds = 0.05;
constexpr std::size_t most_units_per_thread = 256;

void run_in_rounds(const std::shared_ptr<plugin_library>& library, sweep_schedule& s, process_group& group,
                   const std::function<void(double)>& progress) {
    const std::size_t ranks = static_cast<std::size_t>(group.size());
    const std::size_t rank = static_cast<std::size_t>(group.rank());
    const std::size_t threads = static_cast<std::size_t>(std::max(1, s.options.threads));
    std::size_t per_thread = 1;
    // Thread t of every round works on workspace t.
    std::vector<ber_workspace> workspaces(threads);
    for (;;) {
        const std::size_t round_units = ranks * threads * per_thread;
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::pair<std::size_t, std::uint64_t>> round;
        std::size_t point = 0;
        std::uint64_t order = 0;
        while (round.size() < round_units && take(s, point, order)) round.emplace_back(point, order);
        if (round.empty()) return;

        std::vector<std::size_t> mine;
        for (std::size_t r = rank; r < round.size(); r += ranks) mine.push_back(r);
        std::vector<ber_unit_result> results(mine.size());
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        rank_failure failure;
        const auto worker = [&](std::size_t t) {
            for (std::size_t m = next++; m < mine.size(); m = next++) {
                try {
                    results[m] = compute(library, s, round[mine[m]].first, round[mine[m]].second, workspaces[t]);
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure.failed()) failure = rank_failure::of(e);
                    next = mine.size();
                }
            }
        };
        std::vector<std::thread> pool;
        for (std::size_t t = 1; t < std::min(threads, mine.size()); ++t) pool.emplace_back(worker, t);
        worker(0);
        for (std::thread& t : pool) t.join();

        byte_writer out;
        failure.write(out);
        out.f64(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!failure.failed())
            for (std::size_t m = 0; m < mine.size(); ++m) {
                out.u64(mine[m]);
                write_unit(out, results[m]);
            }
        const std::vector<std::string> all = group.all_gather(out.bytes);
        for (std::size_t r = 0; r < all.size(); ++r) {
            byte_reader in{all[r]};
            const rank_failure failed = rank_failure::read(in);
            if (failed.failed()) failed.raise(static_cast<int>(r));
        }
        double slowest = 0.0;
        for (const std::string& bytes : all) {
            byte_reader in{bytes};
            rank_failure::read(in);
            slowest = std::max(slowest, in.f64());
            while (!in.done()) {
                const std::size_t r = static_cast<std::size_t>(in.u64());
                fold(s, round.at(r).first, round.at(r).second, read_unit(in));
            }
        }
        if (progress && rank == 0) progress(fraction_done(s));
        const double scale = slowest > 0.0 ? round_seconds / slowest : 2.0;
        per_thread = std::clamp<std::size_t>(
            static_cast<std::size_t>(static_cast<double>(per_thread) * std::min(2.0, scale)), 1, most_units_per_thread);
    }
}

void execute(const std::shared_ptr<plugin_library>& library, sweep_schedule& s, process_group& group,
             const std::function<void(double)>& progress) {
    if (group.size() == 1)
        run_on_threads(library, s, progress);
    else
        run_in_rounds(library, s, group, progress);
}

}  // namespace

bool shard_holds(const ber_plan& plan, ber_shard shard, std::size_t point, std::uint64_t unit) {
    return (static_cast<std::uint64_t>(point) * plan.max_units + unit) % shard.count == shard.number - 1;
}

std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& o,
                               const std::function<void(double)>& progress, process_group& group) {
    const ber_plan plan = plan_ber(library, o);
    sweep_schedule s = make_schedule(o, plan, std::nullopt);
    execute(library, s, group, progress);
    std::vector<ber_point> results;
    if (group.rank() != 0) return results;
    for (std::size_t i = 0; i < s.points.size(); ++i)
        results.push_back(make_ber_point(o, o.ebn0_db[i], s.points[i].folded.total, s.points[i].folded.spread));
    return results;
}

std::vector<ber_point> run_ber(const std::shared_ptr<plugin_library>& library, const ber_options& options,
                               const std::function<void(double)>& progress) {
    solo_group alone;
    return run_ber(library, options, progress, alone);
}

std::vector<ber_point_units> run_ber_shard(const std::shared_ptr<plugin_library>& library, const ber_options& o,
                                           ber_shard shard, const std::function<void(double)>& progress,
                                           process_group& group) {
    if (shard.count < 1 || shard.number < 1 || shard.number > shard.count)
        throw usage_error("shard " + std::to_string(shard.number) + " of " + std::to_string(shard.count) +
                              ": expected a shard from 1 to the number of shards",
                          error_subject::shard);
    const ber_plan plan = plan_ber(library, o);
    sweep_schedule s = make_schedule(o, plan, shard);
    execute(library, s, group, progress);
    std::vector<ber_point_units> units;
    if (group.rank() != 0) return units;
    for (point_schedule& p : s.points) units.push_back(std::move(p.kept));
    return units;
}

std::vector<ber_point> fold_ber_shards(const ber_options& o, const ber_plan& plan,
                                       const std::vector<std::vector<ber_point_units>>& shards,
                                       const std::vector<std::string>& names) {
    const std::uint64_t n = shards.size();
    std::vector<ber_point> results;
    for (std::size_t i = 0; i < o.ebn0_db.size(); ++i) {
        ber_accumulator folded;
        for (std::uint64_t u = 0; u < plan.max_units && !folded.complete; ++u) {
            const std::size_t k = static_cast<std::size_t>((static_cast<std::uint64_t>(i) * plan.max_units + u) % n);
            const ber_point_units& held = shards.at(k).at(i);
            const auto it = held.find(u);
            if (it == held.end())
                throw run_error(names.at(k) + ": lacks unit " + std::to_string(u) + " of the point at Eb/N0 " +
                                g(o.ebn0_db[i]) + " dB, which the stopping rule needs");
            folded.add(o, plan, it->second);
        }
        results.push_back(make_ber_point(o, o.ebn0_db[i], folded.total, folded.spread));
    }
    return results;
}

void write_unit(byte_writer& out, const ber_unit_result& unit) {
    out.u64(static_cast<std::uint64_t>(unit.counts.bits));
    out.u64(static_cast<std::uint64_t>(unit.counts.errors));
    out.u64(unit.first_errors.size());
    for (long long at : unit.first_errors) out.u64(static_cast<std::uint64_t>(at));
    write_spread(out, unit.spread);
}

void write_spread(byte_writer& out, const ber_spread& spread) {
    out.u64(static_cast<std::uint64_t>(spread.batches));
    out.u64(static_cast<std::uint64_t>(spread.error_batches));
    for (double v : {spread.bits, spread.errors, spread.bits2, spread.errors2, spread.bits_errors}) out.f64(v);
}

ber_spread read_spread(byte_reader& in) {
    ber_spread spread;
    spread.batches = static_cast<long long>(in.u64());
    spread.error_batches = static_cast<long long>(in.u64());
    for (double* v : {&spread.bits, &spread.errors, &spread.bits2, &spread.errors2, &spread.bits_errors}) *v = in.f64();
    return spread;
}

ber_unit_result read_unit(byte_reader& in) {
    ber_unit_result unit;
    unit.counts.bits = static_cast<long long>(in.u64());
    unit.counts.errors = static_cast<long long>(in.u64());
    const std::uint64_t n = in.count(sizeof(std::uint64_t));
    unit.first_errors.resize(n);
    for (long long& at : unit.first_errors) at = static_cast<long long>(in.u64());
    unit.spread = read_spread(in);
    return unit;
}

}  // namespace ormel::host
