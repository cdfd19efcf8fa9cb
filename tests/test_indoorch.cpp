// indoorch through the reference host: ports and parameters, the tap design against a direct
// transcription of its arithmetic, the ring-buffer filter against the shifting one, and the
// answers of an element that has no taps.
//
// The library draws its taps from one process-wide generator that starts at state 1. Every prepare
// in this program goes through expect_prepared, which keeps count of the draws made so far, so the
// expected taps follow whether the tests run one per process or all in one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "framework/uniform_draws.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;
namespace host = ormel::host;

// Draws this program has made from the library's generator, in order.
std::atomic<std::uint64_t> draws_made{0};

// The generator's draw number `index` (from 0), stepping plainly from state 1.
std::vector<std::int32_t> plain_draws(std::uint64_t first, std::size_t count) {
    std::uint32_t x = 1u;
    std::vector<std::int32_t> out;
    for (std::uint64_t i = 0; i < first + count; ++i) {
        x = x * 214013u + 2531011u;
        if (i >= first) out.push_back(static_cast<std::int32_t>((x >> 16) & 0x7FFFu));
    }
    return out;
}

struct design {
    bool valid = false;
    int k_last = 0;
    double norm = 0.0;
    double s = 0.0;
    std::vector<double> unscaled;  // f * s per tap, before the draw
    std::vector<complex_value> taps;
};

// The tap design written out plainly, with draws from number `first` on.
design reference_design(double t, double delay_spread, std::uint64_t first) {
    design r;
    double ds = delay_spread;
    double norm = 1.0;
    int k_last = 0;
    if (std::fabs(ds) < 1e-18) {
        ds = 1e-18;
    } else {
        if (!(t > 0.0) || ds < 0.0) return r;
        const double last = std::ceil(ds * 10.0 / t);
        if (!(last <= 2147483646.0)) return r;
        k_last = static_cast<int>(last);
        norm = (1.0 - std::exp(-(t / ds))) / (1.0 - std::exp(-((double)(k_last + 1) * t / ds)));
    }
    r.valid = true;
    r.k_last = k_last;
    r.norm = norm;
    r.s = std::sqrt(norm * 0.5);
    const std::vector<std::int32_t> u = plain_draws(first, static_cast<std::size_t>(k_last) + 1);
    for (int k = 0; k <= k_last; ++k) {
        const double f = std::exp(-((double)k * t / ds));
        const double a = f * r.s;
        const double w = u[static_cast<std::size_t>(k)] / 32768.0;
        r.unscaled.push_back(a);
        r.taps.push_back(complex_value{w * a, w * a});
    }
    return r;
}

std::unique_ptr<host::element> make_indoorch(double t, double delay_spread) {
    auto e = make_element("indoorch");
    e->input(0).sample_interval = t;
    e->set_parameter("DELAY_SPREAD", delay_spread);
    return e;
}

// Prepares and answers the design the library should have made. Counts the draws it consumed.
design expect_prepared(host::element& e, double t, double delay_spread) {
    design r = reference_design(t, delay_spread, draws_made.load());
    EXPECT_EQ(e.prepare(), r.valid ? 0 : 1);
    draws_made += r.taps.size();
    return r;
}

// One evaluation per input sample; sample n of `input` is the current sample of evaluation n.
std::vector<complex_value> run(host::element& e, const std::vector<complex_value>& input) {
    ormel::testing::feed(e, 0, input, ORMEL_SIGNAL_COMPLEX);
    e.clear_outputs();
    for (std::size_t n = 0; n < input.size(); ++n) {
        e.input(0).offset = n;
        EXPECT_EQ(e.evaluate(), 0);
    }
    return e.output(0).samples;
}

std::vector<complex_value> impulse(std::size_t length) {
    std::vector<complex_value> x(length, complex_value{0.0, 0.0});
    x[0] = complex_value{1.0, 0.0};
    return x;
}

bool same(const complex_value& a, const complex_value& b) { return same_bits(a.re, b.re) && same_bits(a.im, b.im); }

// --- ports and parameters ---------------------------------------------------------------------------

// The ports are in the table of test_models.cpp.
TEST(Indoorch, ResistancesOfZeroAreOutOfRangeAndNoStoredValueReachesThePorts) {
    auto e = make_element("indoorch");
    EXPECT_FALSE(e->set_text_parameter("DELAY_SPREAD", "1"));
    EXPECT_EQ(e->parameter_kind("DELAY_SPREAD"), ORMEL_PARAMETER_SCALAR);

    EXPECT_STREQ(e->describe_parameter("DELAY_SPREAD"), "[0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("RIN"), "(0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("ROUT"), "(0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("M_KMAX"), "");

    const struct {
        const char* name;
        double value;
        int answer;
    } cases[] = {
        {"DELAY_SPREAD", 5e-8, 0}, {"DELAY_SPREAD", -1e-9, 2}, {"DELAY_SPREAD", HUGE_VAL, 2}, {"RIN", 0.0, 2},
        {"RIN", 50.0, 0},          {"ROUT", 0.0, 2},           {"ROUT", DBL_MAX, 0},          {"M_KMAX", -7.0, 0},
        {"M_KMAX", NAN, 0},        {"M_KMAX", 1e300, 0},       {"delay_spread", 1.0, 1},      {"SEED", 1.0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(e->set_parameter(c.name, c.value), c.answer) << c.name << " " << c.value;
    // Stored resistances never reach the port answers.
    EXPECT_EQ(e->input_resistance(0), DBL_MAX);
}

// --- the tap design ---------------------------------------------------------------------------------

TEST(Indoorch, FirstTapFollowsGeneratorStartingAtOne) {
    const std::uint64_t before = draws_made.load();
    auto e = make_indoorch(1e-6, 0.0);
    const design r = expect_prepared(*e, 1e-6, 0.0);
    ASSERT_EQ(r.taps.size(), 1u);
    const std::vector<complex_value> y = run(*e, {{1.0, 0.0}, {0.0, 0.0}, {2.0, -3.0}});
    ASSERT_EQ(y.size(), 3u);
    EXPECT_TRUE(same(y[0], r.taps[0]));
    EXPECT_TRUE(same(y[1], complex_value{0.0, 0.0}));
    // A single tap multiplies the input.
    const complex_value h = r.taps[0];
    EXPECT_TRUE(same(y[2], complex_value{2.0 * h.re - -3.0 * h.im, 2.0 * h.im + -3.0 * h.re}));
    // In a fresh process the first draw of the sequence from state 1 is 41.
    if (before == 0) {
        EXPECT_TRUE(same_bits(y[0].re, (41.0 / 32768.0) * 0.7071067811865476));
        EXPECT_TRUE(same_bits(y[0].im, y[0].re));
    }
}

TEST(Indoorch, ImpulseResponseIsTheTapsThenZeros) {
    const struct {
        double t;
        double delay_spread;
        int k_last;
    } cases[] = {
        {1e-6, 0.0, 0},     // default: one tap
        {1e-8, 5e-8, 50},   //
        {0.7, 0.07, 2},     // 0.07 * 10 / 0.7 rounds up past 1
        {1e-6, 5e-19, 0},   // below the floor
        {1e-6, -5e-19, 0},  // negative, below the floor
        {1.0, 1e-18, 1},    // at the floor: kept, ceil(1e-17) = 1
        {1.0, 13.0, 130},   //
        {3.0, 1.0, 4},      //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t << " DELAY_SPREAD " << c.delay_spread);
        auto e = make_indoorch(c.t, c.delay_spread);
        const design r = expect_prepared(*e, c.t, c.delay_spread);
        ASSERT_EQ(r.k_last, c.k_last);
        const std::size_t n_taps = r.taps.size();
        const std::vector<complex_value> y = run(*e, impulse(n_taps + 4));
        ASSERT_EQ(y.size(), n_taps + 4);
        for (std::size_t k = 0; k < y.size(); ++k) {
            const complex_value want = k < n_taps ? r.taps[k] : complex_value{0.0, 0.0};
            EXPECT_TRUE(same(y[k], want)) << "k " << k << ": " << y[k].re << " " << y[k].im;
        }
        // Phase 45 degrees, magnitude exp(-k T / DELAY_SPREAD) times the draw.
        const double ds = std::fabs(c.delay_spread) < 1e-18 ? 1e-18 : c.delay_spread;
        for (std::size_t k = 0; k < n_taps; ++k) {
            EXPECT_TRUE(same_bits(y[k].re, y[k].im));
            const double w = y[k].re / r.s;
            EXPECT_GE(w, 0.0);
            EXPECT_LE(w, std::exp(-(double)k * c.t / ds) * (1.0 + 1e-12));
        }
    }
}

TEST(Indoorch, FiftyTapsNormAndUnscaledTap) {
    // T = 1e-8 and DELAY_SPREAD = 5e-8: the reference constants of the design.
    const design r = reference_design(1e-8, 5e-8, 0);
    EXPECT_EQ(r.k_last, 50);
    EXPECT_TRUE(same_bits(r.norm, 0.1812759850081507));
    EXPECT_TRUE(same_bits(r.s, 0.3010614430711368));
    EXPECT_TRUE(same_bits(r.unscaled[1], 0.24648826200837579));

    // The library's tap 1 is that value scaled by the second draw of its prepare.
    auto e = make_indoorch(1e-8, 5e-8);
    const std::uint64_t first = draws_made.load();
    expect_prepared(*e, 1e-8, 5e-8);
    const std::vector<complex_value> y = run(*e, impulse(52));
    const double w = plain_draws(first + 1, 1)[0] / 32768.0;
    EXPECT_TRUE(same_bits(y[1].re, w * 0.24648826200837579));
    EXPECT_TRUE(same_bits(y[1].im, w * 0.24648826200837579));
    EXPECT_TRUE(same(y[51], complex_value{0.0, 0.0}));
}

TEST(Indoorch, LaterPrepareDrawsNewTapsAndClearsTheLine) {
    auto e = make_indoorch(1.0, 0.5);
    const design first = expect_prepared(*e, 1.0, 0.5);
    std::vector<complex_value> x(20, complex_value{1.0, 1.0});
    run(*e, x);
    const design second = expect_prepared(*e, 1.0, 0.5);
    const std::vector<complex_value> y = run(*e, impulse(second.taps.size() + 1));
    for (std::size_t k = 0; k < second.taps.size(); ++k) EXPECT_TRUE(same(y[k], second.taps[k])) << k;
    EXPECT_FALSE(same(first.taps[0], second.taps[0]));
}

TEST(Indoorch, ElementsPreparingOnManyThreadsShareOneSequence) {
    constexpr int threads = 8;
    constexpr int prepares_per_thread = 25;
    constexpr double t = 1.0;
    constexpr double ds = 5.0;  // 51 taps
    const std::uint64_t first = draws_made.load();
    std::vector<std::vector<std::vector<complex_value>>> seen(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            auto e = make_indoorch(t, ds);
            for (int p = 0; p < prepares_per_thread; ++p) {
                if (e->prepare() != 0) return;
                std::vector<complex_value> y = run(*e, impulse(51));
                seen[static_cast<std::size_t>(i)].push_back(y);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    const std::uint64_t total = static_cast<std::uint64_t>(threads) * prepares_per_thread * 51;
    draws_made += total;

    // Every prepare got one of the consecutive blocks of 51 draws, each block exactly once.
    std::vector<int> block_used(threads * prepares_per_thread, 0);
    std::vector<std::vector<complex_value>> blocks;
    for (int b = 0; b < threads * prepares_per_thread; ++b)
        blocks.push_back(reference_design(t, ds, first + static_cast<std::uint64_t>(b) * 51).taps);
    for (const auto& per_thread : seen) {
        ASSERT_EQ(per_thread.size(), static_cast<std::size_t>(prepares_per_thread));
        for (const auto& y : per_thread) {
            int match = -1;
            for (std::size_t b = 0; b < blocks.size() && match < 0; ++b)
                if (std::equal(y.begin(), y.end(), blocks[b].begin(), same)) match = static_cast<int>(b);
            ASSERT_GE(match, 0);
            ++block_used[static_cast<std::size_t>(match)];
        }
    }
    EXPECT_TRUE(std::all_of(block_used.begin(), block_used.end(), [](int n) { return n == 1; }));
}

TEST(Indoorch, SkippingAheadMatchesSteppingOneByOne) {
    for (std::uint64_t n : {0ull, 1ull, 2ull, 3ull, 97ull, 1000ull, 65537ull}) {
        std::uint32_t x = 12345u;
        for (std::uint64_t i = 0; i < n; ++i) ormel::dravik::lcg_next(x);
        EXPECT_EQ(ormel::dravik::lcg_skip(12345u, n), x) << n;
    }
    // A full period of 2^32 steps comes back to the start.
    EXPECT_EQ(ormel::dravik::lcg_skip(7u, 1ull << 32), 7u);
}

// --- evaluation -------------------------------------------------------------------------------------

// The filter as a shifting delay line, newest first, oldest term added first.
struct direct_filter {
    std::vector<complex_value> taps;
    std::vector<complex_value> line;
    std::int32_t m_kmax = 0;

    complex_value step(complex_value input) {
        complex_value acc{0.0, 0.0};
        const std::int32_t k_last = std::min<std::int64_t>(m_kmax, static_cast<std::int64_t>(taps.size()) - 1);
        for (std::int32_t k = k_last; k >= 0; --k) {
            if (k > 0) line[k] = line[k - 1];
            if (k == 0) line[0] = input;
            const complex_value x = line[k];
            const complex_value h = taps[k];
            acc.re += x.re * h.re - x.im * h.im;
            acc.im += x.re * h.im + x.im * h.re;
        }
        return acc;
    }
};

TEST(Indoorch, RingBufferMatchesShiftingDelayLineBitForBit) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::uniform_real_distribution<double> spread(0.0, 30.0);
    for (int set = 0; set < 40; ++set) {
        const double t = 1.0;
        const double ds = set == 0 ? 0.0 : spread(rng);
        SCOPED_TRACE(testing::Message() << "set " << set << " DELAY_SPREAD " << ds);
        auto e = make_indoorch(t, ds);
        const design r = expect_prepared(*e, t, ds);
        direct_filter direct{r.taps, std::vector<complex_value>(r.taps.size(), complex_value{0.0, 0.0}), r.k_last};

        const int k = r.k_last;
        std::uniform_int_distribution<int> kmax(-2, k + 5);
        std::vector<complex_value> x(3000);
        for (complex_value& v : x) v = complex_value{sample(rng), sample(rng)};
        ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);
        e->clear_outputs();
        std::vector<complex_value> want;
        for (std::size_t n = 0; n < x.size(); ++n) {
            // Now and then the host shortens, restores or overreaches the filter.
            if (n % 500 == 499) {
                const std::int32_t m = kmax(rng);
                EXPECT_EQ(e->set_parameter("M_KMAX", m), 0);
                direct.m_kmax = m;
            }
            e->input(0).offset = n;
            ASSERT_EQ(e->evaluate(), 0);
            want.push_back(direct.step(x[n]));
        }
        const std::vector<complex_value>& got = e->output(0).samples;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t n = 0; n < want.size(); ++n) ASSERT_TRUE(same(got[n], want[n])) << "n " << n;
    }
}

TEST(Indoorch, MKmaxSetAfterPrepareUsesThatManyTapsClampedToThePreparedOnes) {
    // K = 4: five taps.
    const struct {
        double m_kmax;
        int taps_used;  // -1: nothing used, input not read
    } cases[] = {{4.0, 5}, {2.0, 3}, {0.0, 1}, {5.0, 5}, {1e9, 5}, {-1.0, -1}, {NAN, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "M_KMAX " << c.m_kmax);
        auto e = make_indoorch(1.0, 0.4);
        const design r = expect_prepared(*e, 1.0, 0.4);
        ASSERT_EQ(r.k_last, 4);
        EXPECT_EQ(e->set_parameter("M_KMAX", c.m_kmax), 0);
        const std::vector<complex_value> y = run(*e, impulse(8));
        ASSERT_EQ(y.size(), 8u);
        for (std::size_t k = 0; k < y.size(); ++k) {
            const bool used = static_cast<int>(k) < c.taps_used;
            EXPECT_TRUE(same(y[k], used ? r.taps[k] : complex_value{0.0, 0.0})) << k;
        }
        if (c.taps_used < 0) {
            EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_READ_COMPLEX_INPUT], 0);
        }
    }
}

// --- elements without taps --------------------------------------------------------------------------

TEST(Indoorch, WithoutTapsAnswersOneAndWritesNothing) {
    const struct {
        const char* what;
        double t;
        double delay_spread;
    } cases[] = {
        {"interval 0", 0.0, 5e-8},          {"negative interval", -1e-6, 5e-8},
        {"NaN interval", NAN, 5e-8},        {"negative spread at the floor", 1e-6, -1e-18},
        {"negative spread", 1.0, -3.0},     {"NaN spread", 1.0, NAN},
        {"infinite spread", 1.0, HUGE_VAL}, {"ratio 2.2e8", 1.0, 2.2e8},
        {"ratio 2^31", 1.0, 214748364.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = make_indoorch(c.t, c.delay_spread);
        EXPECT_EQ(e->evaluate(), 1) << "before any prepare";
        const design r = expect_prepared(*e, c.t, c.delay_spread);
        ASSERT_FALSE(r.valid);
        EXPECT_EQ(e->evaluate(), 1);
        EXPECT_EQ(e->set_parameter("M_KMAX", 3.0), 0);
        EXPECT_EQ(e->evaluate(), 1);
        EXPECT_EQ(e->output(0).complex_writes, 0u);
        EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_READ_COMPLEX_INPUT], 0);

        // A prepare that succeeds brings it to life, drawing where the sequence stands; a failing
        // one afterwards takes the taps away again.
        e->input(0).sample_interval = 1.0;
        e->set_parameter("DELAY_SPREAD", 0.2);
        const design ok = expect_prepared(*e, 1.0, 0.2);
        ASSERT_TRUE(ok.valid);
        const std::vector<complex_value> y = run(*e, impulse(ok.taps.size()));
        for (std::size_t k = 0; k < ok.taps.size(); ++k) EXPECT_TRUE(same(y[k], ok.taps[k])) << k;
        e->set_parameter("DELAY_SPREAD", c.delay_spread);
        e->input(0).sample_interval = c.t;
        expect_prepared(*e, c.t, c.delay_spread);
        e->clear_outputs();
        EXPECT_EQ(e->evaluate(), 1);
        EXPECT_EQ(e->output(0).complex_writes, 0u);
    }
}

}  // namespace
