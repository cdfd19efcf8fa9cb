// Sweeps spread over ranks and shards, in-process: ranks are threads joined by an in-memory
// process group, shards write their partial results to files that the merge reads back. Every
// split must give the single process's table and report bit for bit, and the merge must refuse
// every file that is not one shard of the sweep, naming it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ber_partial.hpp"
#include "ber_sweep.hpp"
#include "fading_ranks.hpp"
#include "host_fixture.hpp"
#include "model_catalog.hpp"
#include "profiles.hpp"

namespace {

using namespace ormel::host;
using ormel::testing::plugin;
using ormel::testing::same_bits;

// N ranks in one process: collectives meet at a barrier, messages queue per pair of ranks.
struct hub {
    explicit hub(int n) : size(n), slots(static_cast<std::size_t>(n)) {}
    int size;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> slots, gathered;
    int arrived = 0;
    unsigned long generation = 0;
    std::map<std::pair<int, int>, std::deque<std::string>> mail;
};

class thread_rank final : public process_group {
public:
    thread_rank(hub& h, int rank) : hub_(h), rank_(rank) {}
    int rank() const override { return rank_; }
    int size() const override { return hub_.size; }
    std::vector<std::string> all_gather(const std::string& mine) override {
        std::unique_lock<std::mutex> lock(hub_.mutex);
        hub_.slots[static_cast<std::size_t>(rank_)] = mine;
        if (++hub_.arrived == hub_.size) {
            hub_.gathered = hub_.slots;
            hub_.arrived = 0;
            ++hub_.generation;
            hub_.changed.notify_all();
        } else {
            const unsigned long generation = hub_.generation;
            hub_.changed.wait(lock, [&] { return hub_.generation != generation; });
        }
        return hub_.gathered;
    }
    void send(int to, const std::string& bytes) override {
        std::lock_guard<std::mutex> lock(hub_.mutex);
        hub_.mail[{rank_, to}].push_back(bytes);
        hub_.changed.notify_all();
    }
    std::string receive(int from) override {
        std::unique_lock<std::mutex> lock(hub_.mutex);
        auto& queue = hub_.mail[{from, rank_}];
        hub_.changed.wait(lock, [&] { return !queue.empty(); });
        std::string bytes = queue.front();
        queue.pop_front();
        return bytes;
    }

private:
    hub& hub_;
    int rank_;
};

// Runs `work` on `ranks` thread ranks; gives rank 0's result, rethrows the first rank's failure.
template <class T>
T on_ranks(int ranks, const std::function<T(process_group&)>& work) {
    hub h(ranks);
    std::vector<T> results(static_cast<std::size_t>(ranks));
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(ranks));
    std::vector<std::thread> threads;
    for (int r = 0; r < ranks; ++r)
        threads.emplace_back([&, r] {
            thread_rank group(h, r);
            try {
                results[static_cast<std::size_t>(r)] = work(group);
            } catch (...) {
                failures[static_cast<std::size_t>(r)] = std::current_exception();
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    return results.front();
}

bool library_has(std::initializer_list<const char*> models) {
    const auto names = plugin()->model_names();
    for (const char* m : models)
        if (std::find(names.begin(), names.end(), m) == names.end()) return false;
    return true;
}

// A sweep whose low points stop at their error count inside a unit and whose high point runs to
// the bit limit, and a faded one that stops at unit ends.
std::vector<ber_options> sweeps() {
    ber_options plain;
    plain.mod = modulation::qpsk;
    plain.ebn0_db = {0.0, 3.0, 9.0};
    plain.max_errors = 200;
    plain.max_bits = 150000;
    plain.seed = 5;
    ber_options faded = plain;
    faded.fading = parse_model_spec("mrfch L=1 VM=120", plugin()->model_names());
    faded.ebn0_db = {5.0, 15.0};
    faded.max_errors = 400;
    faded.max_bits = 600000;
    return {plain, faded};
}

void expect_same_table(const std::vector<ber_point>& a, const std::vector<ber_point>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].bits, b[i].bits) << "point " << i;
        EXPECT_EQ(a[i].errors, b[i].errors) << "point " << i;
        EXPECT_TRUE(same_bits(a[i].ber, b[i].ber) && same_bits(a[i].low, b[i].low) && same_bits(a[i].high, b[i].high))
            << "point " << i;
        // With fading the standard error comes from batch sums that must travel with every unit.
        EXPECT_TRUE(same_bits(a[i].standard_error, b[i].standard_error)) << "point " << i;
        EXPECT_EQ(a[i].within(), b[i].within()) << "point " << i;
    }
}

// The faded sweep has enough batches for a standard error from their spread, so a split that
// lost a unit's batch sums would show.
void expect_batch_standard_errors(const ber_options& o, const std::vector<ber_point>& table) {
    if (!o.fading) return;
    for (const ber_point& p : table) EXPECT_TRUE(std::isfinite(p.standard_error)) << "at " << p.ebn0_db << " dB";
}

class SpreadSweeps : public ::testing::Test {
protected:
    void SetUp() override {
        if (!library_has({"cawgn", "mrfch", "mrfc"})) GTEST_SKIP() << "models missing";
        char pattern[] = "/tmp/ormel-spread-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Shards 1..n of the sweep as files, each run on `ranks` thread ranks.
    std::vector<std::string> write_shards(const ber_options& o, std::uint64_t n, int ranks, const std::string& stem) {
        std::vector<std::string> files;
        for (std::uint64_t k = 1; k <= n; ++k) {
            const std::vector<ber_point_units> units =
                on_ranks<std::vector<ber_point_units>>(ranks, [&](process_group& g) {
                    return run_ber_shard(plugin(), o, {k, n}, nullptr, g);
                });
            files.push_back(path(stem + std::to_string(k) + ".part"));
            write_file_atomically(files.back(),
                                  encode_ber_partial(make_ber_partial(o, "ormel-host ber (test)", {k, n}, units)));
        }
        return files;
    }

    std::string dir;
};

TEST_F(SpreadSweeps, BerOnAnyNumberOfRanksAndThreadsGivesTheOneThreadTable) {
    for (ber_options o : sweeps()) {
        o.threads = 1;
        const std::vector<ber_point> alone = run_ber(plugin(), o, nullptr);
        expect_batch_standard_errors(o, alone);
        for (const auto& [ranks, threads] : {std::pair{2, 1}, {3, 2}, {5, 1}}) {
            o.threads = threads;
            SCOPED_TRACE(std::to_string(ranks) + " ranks, " + std::to_string(threads) + " threads");
            expect_same_table(alone, on_ranks<std::vector<ber_point>>(
                                         ranks, [&](process_group& g) { return run_ber(plugin(), o, nullptr, g); }));
        }
    }
}

TEST_F(SpreadSweeps, AUnitThatFailsEndsTheRunOnEveryRankAsItsOwnError) {
    // An SNR of 503 dB is outside cawgn's range: the 500 dB point's first unit fails on whichever rank
    // computes it, and every rank ends with that usage error, none waiting for the others.
    ber_options o = sweeps().front();
    o.ebn0_db = {0.0, 500.0};
    const int ranks = 3;
    hub h(ranks);
    std::vector<std::string> messages(ranks);
    std::vector<std::thread> threads;
    for (int r = 0; r < ranks; ++r)
        threads.emplace_back([&, r] {
            thread_rank group(h, r);
            try {
                run_ber(plugin(), o, nullptr, group);
            } catch (const usage_error& e) {
                messages[static_cast<std::size_t>(r)] = e.what();
            } catch (const std::exception& e) {
                messages[static_cast<std::size_t>(r)] = std::string("not a usage error: ") + e.what();
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& m : messages)
        EXPECT_NE(m.find("SNR=503.01029995663981 is outside its range"), std::string::npos) << m;
}

TEST_F(SpreadSweeps, MergedShardsGiveTheSingleRunsTable) {
    // A profile in the fading text: the merge expands it again from the file's settings.
    ber_options profiled = sweeps().back();
    profiled.fading = expand_profile(parse_model_spec("mrfch PROFILE=EPA5", plugin()->model_names()),
                                     profiled.sample_interval, profiled.carrier_frequency)
                          .spec;
    profiled.ebn0_db = {10.0};
    profiled.max_bits = 200000;
    std::vector<ber_options> all = sweeps();
    all.push_back(profiled);
    for (const ber_options& o : all) {
        const std::vector<ber_point> alone = run_ber(plugin(), o, nullptr);
        for (const auto& [shards, ranks] : {std::pair{1u, 1}, {3u, 1}, {4u, 2}}) {
            SCOPED_TRACE(std::to_string(shards) + " shards");
            const std::vector<std::string> files = write_shards(o, shards, ranks, "s" + std::to_string(shards) + "-");
            expect_same_table(alone, merge_ber_partials(plugin(), files).points);
        }
    }
}

TEST_F(SpreadSweeps, ShardsStopAPointOnceTheirOwnErrorsReachTheLimit) {
    // At 0 dB a unit holds far more errors than the limit: each shard needs only its first unit
    // of that point, however many units the bit limit allows.
    ber_options o = sweeps().front();
    o.ebn0_db = {0.0};
    o.max_bits = 16384 * 30;
    solo_group alone;
    const std::vector<ber_point_units> units = run_ber_shard(plugin(), o, {2, 3}, nullptr, alone);
    ASSERT_EQ(units.size(), 1u);
    ASSERT_EQ(units[0].size(), 1u);
    EXPECT_EQ(units[0].begin()->first, 1u);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

TEST_F(SpreadSweeps, MergeRefusesAnythingButEachShardOfOneSweepOnce) {
    const ber_options o = sweeps().front();
    const std::vector<std::string> f = write_shards(o, 3, 1, "s");
    const std::string text = slurp(f[2]);
    spit(path("cut.part"), text.substr(0, text.size() / 2));
    std::string altered = text;
    altered[altered.find("unit ") + 7] ^= 1;  // one digit of a count
    spit(path("altered.part"), altered);
    ber_options other = o;
    other.seed = 6;
    const std::vector<std::string> foreign = write_shards(other, 3, 1, "other");
    const std::vector<std::string> of_two = write_shards(o, 2, 1, "two");
    spit(path("table.csv"), "ebn0_db,ber\n0,0.1\n");
    spit(path("copy.part"), slurp(f[1]));
    // A file of an earlier format, whose units lack their batches with errors.
    std::string first_format = text;
    first_format.replace(first_format.find("result 3"), 8, "result 2");
    spit(path("format1.part"), first_format);
    // A shard whose file is whole but which lacks a unit the rule needs (the last point runs to
    // the bit limit and needs all its units).
    ber_partial short_shard = read_ber_partial(f[2]);
    short_shard.points[2].clear();
    spit(path("short.part"), encode_ber_partial(short_shard));

    const struct {
        std::vector<std::string> files;
        std::string named, says;
    } cases[] = {
        {{f[0], f[1]}, f[0], "shard 3 of 3 of the sweep in"},
        {{f[0], f[1], f[1]}, f[1], "given twice"},
        {{f[0], f[1], f[2], path("copy.part")}, path("copy.part"), "again (also in"},
        {{f[0], f[1], path("cut.part")}, path("cut.part"), "truncated"},
        {{f[0], f[1], path("altered.part")}, path("altered.part"), "corrupted"},
        {{f[0], f[1], foreign[2]}, foreign[2], "from another sweep"},
        {{f[0], f[1], of_two[1]}, of_two[1], "shard 2 of 2, but"},
        {{f[0], f[1], path("table.csv")}, path("table.csv"), "not an ormel-host partial result"},
        {{f[0], f[1], path("format1.part")}, path("format1.part"), "of format 2, which this ormel-host does not read"},
        {{f[0], f[1], path("missing.part")}, path("missing.part"), "cannot open"},
        {{f[0], f[1], path("short.part")}, path("short.part"), "lacks unit"},
    };
    for (const auto& c : cases) {
        try {
            merge_ber_partials(plugin(), c.files);
            ADD_FAILURE() << "merged: " << c.says;
        } catch (const run_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.named), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

TEST_F(SpreadSweeps, FadingOnAnyNumberOfRanksGivesTheOneProcessReport) {
    fading_options o;
    o.spec = parse_model_spec("mrfc FD=100 SEED=3", plugin()->model_names());
    o.sample_interval = 1e-4;
    o.samples = 5 * 16384;
    o.segments = 5;
    const fading_report alone = measure_fading(plugin(), o, nullptr);
    for (int ranks : {2, 3, 6}) {
        SCOPED_TRACE(std::to_string(ranks) + " ranks");
        const fading_report r =
            on_ranks<fading_report>(ranks, [&](process_group& g) { return measure_fading(plugin(), o, nullptr, g); });
        EXPECT_TRUE(same_bits(r.mean_power, alone.mean_power));
        // Every figure's standard error, from batch moments the ranks must carry too.
        EXPECT_EQ(r.batches, alone.batches);
        std::vector<checked_figure> checks{r.power_check, r.cdf_check, r.autocorrelation_check, r.in_band_check,
                                           r.rms_doppler_check},
            expected{alone.power_check, alone.cdf_check, alone.autocorrelation_check, alone.in_band_check,
                     alone.rms_doppler_check};
        for (std::size_t i = 0; i < r.crossings.size() && i < alone.crossings.size(); ++i) {
            checks.insert(checks.end(), {r.crossings[i].lcr_check, r.crossings[i].afd_check});
            expected.insert(expected.end(), {alone.crossings[i].lcr_check, alone.crossings[i].afd_check});
        }
        for (std::size_t i = 0; i < checks.size(); ++i) {
            EXPECT_TRUE(std::isfinite(expected[i].standard_error)) << "figure " << i;
            EXPECT_TRUE(same_bits(checks[i].value, expected[i].value) &&
                        same_bits(checks[i].standard_error, expected[i].standard_error))
                << "figure " << i;
        }
        EXPECT_TRUE(same_bits(r.ks_distance, alone.ks_distance));
        ASSERT_EQ(r.crossings.size(), alone.crossings.size());
        for (std::size_t i = 0; i < r.crossings.size(); ++i)
            EXPECT_TRUE(same_bits(r.crossings[i].lcr, alone.crossings[i].lcr) &&
                        same_bits(r.crossings[i].afd, alone.crossings[i].afd));
        EXPECT_EQ(r.autocorrelation, alone.autocorrelation);
        EXPECT_EQ(r.spectrum, alone.spectrum);
        EXPECT_EQ(r.envelope_cdf, alone.envelope_cdf);
        EXPECT_EQ(r.first_gains.size(), alone.first_gains.size());
    }
}

}  // namespace
