// mnch through the reference host: ports, scalar and vector parameters, impulse responses, the
// ring-buffer delay line against the shifting one, and the answers of an element without paths
// to take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host_fixture.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;
namespace host = ormel::host;

// Entry i of d, gain and phase describes path i: its delay in samples, its amplitude and its
// rotation in radians. l is a double because that is what the parameter takes, so a case can pass
// 2.7, 0 or NaN, and the vectors may be longer or shorter than it.
struct paths {
    double l;
    std::vector<double> d;
    std::vector<double> gain;
    std::vector<double> phase;
};

// Leaves prepare to the caller, since some tests expect it to fail. An L outside 1 to 12 answers 2
// but is stored all the same: the "L 0: no paths" case depends on that, as the default of 3 would
// fail without entries. NaN fails both comparisons and so also expects 2.
std::unique_ptr<host::element> make_mnch(const paths& p) {
    auto e = make_element("mnch");
    EXPECT_EQ(e->set_parameter("L", p.l), p.l >= 1.0 && p.l <= 12.0 ? 0 : 2);
    e->append_vector_parameter("D", p.d);
    e->append_vector_parameter("GAIN", p.gain);
    e->append_vector_parameter("PHASE", p.phase);
    return e;
}

// One evaluation per entry of `input`, evaluation n seeing input[n] as its sample 0 (and the later
// entries as samples 1, 2, ...).
std::vector<complex_value> run(host::element& e, const std::vector<complex_value>& input) {
    // There is no prepare here, so the delay line carries over from one run to the next on the
    // same element. Clearing the outputs first makes entry n of the result belong to evaluation n
    // of this run alone.
    ormel::testing::feed(e, 0, input, ORMEL_SIGNAL_COMPLEX);
    e.clear_outputs();
    for (std::size_t n = 0; n < input.size(); ++n) {
        e.input(0).offset = n;
        EXPECT_EQ(e.evaluate(), 0);
    }
    return e.output(0).samples;
}

// The length must be at least 1, because entry 0 is written unconditionally.
std::vector<complex_value> impulse(std::size_t length) {
    std::vector<complex_value> x(length, complex_value{0.0, 0.0});
    x[0] = complex_value{1.0, 0.0};
    return x;
}

// Stricter than ==: 0.0 and -0.0 count as different, so expected values need the right sign of
// zero and the same rounding as the channel.
bool same(const complex_value& a, const complex_value& b) { return same_bits(a.re, b.re) && same_bits(a.im, b.im); }

// --- ports and parameters ---------------------------------------------------------------------------

// The ports are in the table of test_models.cpp.
TEST(Mnch, DGainAndPhaseAreVectorsAndLIsRangedOneToTwelve) {
    auto e = make_element("mnch");
    EXPECT_FALSE(e->set_text_parameter("L", "2"));

    EXPECT_STREQ(e->describe_parameter("L"), "[1,12]");
    EXPECT_STREQ(e->describe_parameter("RIN"), "[0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("ROUT"), "[0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("D"), "");

    for (const char* name : {"D", "GAIN", "PHASE"}) EXPECT_EQ(e->parameter_kind(name), ORMEL_PARAMETER_VECTOR);
    // Parameter names are case-sensitive, unlike model names: "gain" is not the vector GAIN. A
    // name that is no vector, even an empty one, answers scalar.
    for (const char* name : {"L", "gain", "NUM_PATH", "P", ""})
        EXPECT_EQ(e->parameter_kind(name), ORMEL_PARAMETER_SCALAR);

    // The answers are 0 for a value in range, 2 for one outside it and 1 for a name that is no
    // scalar parameter. NaN is out of range for L, yet NUM_PATH, which has no range, takes it with
    // 0.
    const struct {
        const char* name;
        double value;
        int answer;
    } cases[] = {
        {"L", 1.0, 0},         {"L", 12.0, 0},       {"L", 12.5, 2},    {"L", 0.0, 2},
        {"L", NAN, 2},         {"RIN", 0.0, 0},      {"ROUT", -1.0, 2}, {"CHANNEL_LENGTH", -9.0, 0},
        {"NUM_PATH", 1e12, 0}, {"NUM_PATH", NAN, 0}, {"l", 2.0, 1},     {"SEED", 1.0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(e->set_parameter(c.name, c.value), c.answer) << c.name << " " << c.value;
}

// --- impulse responses ------------------------------------------------------------------------------

TEST(Mnch, ImpulseComesOutOncePerPathAtItsTruncatedDelayWithItsGain) {
    // Delays are cut toward zero, not rounded down: -0.5 becomes 0, whereas -1 would read one
    // sample ahead. L is cut the same way, so 2.7 uses delays 1 and 3 and ignores 5.
    const struct {
        const char* what;
        paths p;
        std::vector<complex_value> want;  // then zeros
    } cases[] = {
        {"through", {1, {0}, {1}, {0}}, {{1, 0}}},
        {"two paths", {2, {0, 2}, {1, 0.5}, {0, 0}}, {{1, 0}, {0, 0}, {0.5, 0}}},
        {"delay 2.9 counts as 2", {1, {2.9}, {2}, {0}}, {{0, 0}, {0, 0}, {2, 0}}},
        {"delay -0.5 counts as 0", {1, {-0.5}, {3}, {0}}, {{3, 0}}},
        {"same delay twice adds up", {2, {1, 1}, {1, 1}, {0, 0}}, {{0, 0}, {2, 0}}},
        {"L 0: no paths", {0, {}, {}, {}}, {}},
        {"L 2.7 takes two paths", {2.7, {1, 3, 5}, {1, 1, 1}, {0, 0, 0}}, {{0, 0}, {1, 0}, {0, 0}, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = make_mnch(c.p);
        ASSERT_EQ(e->prepare(), 0);
        // Four samples beyond the expected ones show that nothing comes out late. For L 2.7 that
        // makes eight outputs, enough to catch the unused path with delay 5.
        const std::vector<complex_value> y = run(*e, impulse(c.want.size() + 4));
        ASSERT_EQ(y.size(), c.want.size() + 4);
        for (std::size_t n = 0; n < y.size(); ++n) {
            const complex_value want = n < c.want.size() ? c.want[n] : complex_value{0.0, 0.0};
            EXPECT_TRUE(same(y[n], want)) << "n " << n << ": " << y[n].re << " " << y[n].im;
        }
    }
}

TEST(Mnch, PhaseRotatesThePath) {
    auto e = make_mnch({1, {1}, {2}, {0.75}});
    ASSERT_EQ(e->prepare(), 0);
    const std::vector<complex_value> y = run(*e, {{0.5, -0.25}, {0, 0}});
    // The expected value uses the products of the complex multiplication x * h in the channel's
    // own order, because a bit-for-bit comparison allows no other rounding.
    const double hr = 2 * std::cos(0.75);
    const double hi = 2 * std::sin(0.75);
    EXPECT_TRUE(same(y[0], complex_value{0, 0}));
    EXPECT_TRUE(same(y[1], complex_value{0.5 * hr - -0.25 * hi, 0.5 * hi + -0.25 * hr}));
}

TEST(Mnch, NegativeDelayReadsAheadInTheCurrentEvaluation) {
    // Path 0 looks two samples ahead, path 1 one sample back.
    auto e = make_mnch({2, {-2, 1}, {1, 10}, {0, 0}});
    // At evaluation 1, path 0 takes x[3] = 4 times 1 and path 1 takes x[0] = 1 times 10, giving 4
    // + 10. The delay line still receives the current sample, not the one read ahead.
    ASSERT_EQ(e->prepare(), 0);
    const std::vector<complex_value> x = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    const std::vector<complex_value> y = run(*e, x);
    // The host reads 0 past its last sample.
    const double want[] = {3, 4 + 10, 5 + 20, 0 + 30, 0 + 40};
    for (std::size_t n = 0; n < x.size(); ++n) EXPECT_TRUE(same(y[n], complex_value{want[n], 0})) << n;
    // Per evaluation: one read for path 0, one for the sample entering the delay line.
    EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_READ_COMPLEX_INPUT], 10);
}

TEST(Mnch, VectorParametersAcrossTwoRuns) {
    auto e = make_element("mnch");
    EXPECT_EQ(e->set_parameter("L", 2), 0);
    // Setting a vector by its scalar name answers 1, but the value is appended, so D is now (0, 9,
    // 3) and the next step replaces the 9.
    for (double v : {0.0, 9.0, 3.0}) EXPECT_EQ(e->set_parameter("D", v), 1);
    // Hook 25: index 1 overwrites, an index at the end or negative appends one value.
    EXPECT_TRUE(e->set_vector_parameter_element("D", 1.0, 1));
    EXPECT_TRUE(e->set_vector_parameter_element("GAIN", 1.0, 0));
    EXPECT_TRUE(e->set_vector_parameter_element("GAIN", 0.5, 7));
    EXPECT_TRUE(e->set_vector_parameter_element("PHASE", 0.0, -1));
    EXPECT_TRUE(e->set_vector_parameter_element("PHASE", 0.0, 1));  // index 1 is the end: appends
    EXPECT_TRUE(e->set_vector_parameter_element("NOT_A_VECTOR", 1.0, 0));
    ASSERT_EQ(e->prepare(), 0);
    // D = (0, 1, 3): paths 0 and 1 are used.
    std::vector<complex_value> y = run(*e, impulse(5));
    const std::vector<complex_value> first = {{1, 0}, {0.5, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (std::size_t n = 0; n < y.size(); ++n) EXPECT_TRUE(same(y[n], first[n])) << n;

    // A second run: values appended now land after the old ones, which prepare still takes first.
    EXPECT_EQ(e->set_parameter("L", 3), 0);
    // GAIN becomes (1, 0.5, 0.25, 99) and D becomes (0, 1, 3, 7). With L at 3 the third path pairs
    // delay 3, left from the first run, with gain 0.25; the 99s and the 7 stay unused.
    e->append_vector_parameter("GAIN", {0.25, 99});
    e->append_vector_parameter("PHASE", {0.0, 99});
    e->append_vector_parameter("D", {7});
    ASSERT_EQ(e->prepare(), 0);
    y = run(*e, impulse(6));
    const std::vector<complex_value> second = {{1, 0}, {0.5, 0}, {0, 0}, {0.25, 0}, {0, 0}, {0, 0}};
    for (std::size_t n = 0; n < y.size(); ++n) EXPECT_TRUE(same(y[n], second[n])) << n;
}

// --- the delay line ---------------------------------------------------------------------------------

// The channel with a shifting delay line, oldest first, paths added in order. NUM_PATH and
// CHANNEL_LENGTH are kept within the prepared vectors the way the library keeps them.
struct direct_channel {
    std::vector<std::int32_t> path_delays;
    std::vector<complex_value> taps;
    std::vector<complex_value> line;
    std::int32_t num_path = 0;
    std::int32_t channel_length = 0;

    // Computes the output of evaluation n and then moves the line on by one sample, so it has to
    // be called once per evaluation, in order.
    complex_value step(const std::vector<complex_value>& input, std::size_t n) {
        // Callers pass only 0 or a positive offset, so the index needs an upper check but no lower
        // one.
        auto sample = [&](std::int64_t i) {
            const std::int64_t at = static_cast<std::int64_t>(n) + i;
            return at < static_cast<std::int64_t>(input.size()) ? input[static_cast<std::size_t>(at)]
                                                                : complex_value{0.0, 0.0};
        };
        const std::int32_t p = std::clamp<std::int32_t>(num_path, 0, static_cast<std::int32_t>(path_delays.size()));
        std::int32_t longest = 0;
        for (std::int32_t i = 0; i < p; ++i) longest = std::max(longest, path_delays[i]);
        // The lower bound is the longest delay among the paths in use, the upper one the prepared
        // line. The line is sized to the longest delay of all paths, so the bounds cannot cross,
        // which std::clamp requires.
        const std::int32_t c =
            std::clamp<std::int32_t>(channel_length, longest, static_cast<std::int32_t>(line.size()));
        complex_value acc{0.0, 0.0};
        for (std::int32_t i = 0; i < p; ++i) {
            const std::int32_t a = path_delays[i];
            // The newest stored sample sits at c - 1, so c - a is the one from a evaluations ago:
            // with c = 3, delay 1 reads entry 2 and delay 3 entry 0. As a never exceeds c, the
            // index stays valid. Delay 0 reads the input directly, since the current sample enters
            // the line only after the sum.
            const complex_value x = a > 0 ? line[c - a] : sample(-a);
            const complex_value h = taps[i];
            const complex_value term{x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re};
            acc.re += term.re;
            acc.im += term.im;
        }
        // Only the first c entries move; those from c on keep their old values until the channel
        // is widened again. With no positive delay c is 0 and nothing is stored.
        for (std::int32_t j = 0; j + 1 < c; ++j) line[j] = line[j + 1];
        if (c > 0) line[c - 1] = sample(0);
        return acc;
    }
};

TEST(Mnch, RingBufferMatchesShiftingDelayLineBitForBit) {
    // The fixed seed makes each run draw the same sets, so a failing set number can be reproduced.
    std::mt19937_64 rng(77031);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> path_count(1, 12);
    for (int set = 0; set < 60; ++set) {
        const int longest_allowed = set % 3 == 0 ? 5 : set % 3 == 1 ? 60 : 700;
        std::uniform_real_distribution<double> delay(-3.0, longest_allowed + 0.99);
        paths p;
        p.l = path_count(rng);
        // All twelve entries are filled whatever L is, so the library must also ignore the surplus
        // ones.
        for (int i = 0; i < 12; ++i) {
            p.d.push_back(delay(rng));
            p.gain.push_back(value(rng));
            p.phase.push_back(value(rng) * 4.0);
        }
        SCOPED_TRACE(testing::Message() << "set " << set << " L " << p.l);
        auto e = make_mnch(p);
        ASSERT_EQ(e->prepare(), 0);

        direct_channel direct;
        // Starting at 0 keeps the line empty when the drawn delays are all zero or negative.
        std::int32_t c = 0;
        for (int i = 0; i < static_cast<int>(p.l); ++i) {
            direct.path_delays.push_back(static_cast<std::int32_t>(p.d[i]));
            direct.taps.push_back({p.gain[i] * std::cos(p.phase[i]), p.gain[i] * std::sin(p.phase[i])});
            c = std::max(c, direct.path_delays.back());
        }
        direct.line.assign(static_cast<std::size_t>(c), complex_value{0.0, 0.0});
        direct.num_path = static_cast<std::int32_t>(p.l);
        direct.channel_length = c;

        std::vector<complex_value> x(4000);
        for (complex_value& v : x) v = complex_value{value(rng), value(rng)};
        ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);
        e->clear_outputs();
        // Both ranges reach past the valid values at either end, so the clamping is exercised
        // along with the narrowing and widening.
        std::uniform_int_distribution<int> paths_set(-1, static_cast<int>(p.l) + 2);
        std::uniform_int_distribution<int> length_set(-2, c + 3);
        std::vector<complex_value> want;
        for (std::size_t n = 0; n < x.size(); ++n) {
            // Now and then the host narrows or widens the channel while it runs.
            if (n % 700 == 699) {
                // The model gets the raw number and so does the library; each clamps it for
                // itself. The change comes before evaluate and step, so both apply it from
                // evaluation n on.
                direct.num_path = paths_set(rng);
                EXPECT_EQ(e->set_parameter("NUM_PATH", direct.num_path), 0);
            }
            if (n % 900 == 899) {
                direct.channel_length = length_set(rng);
                EXPECT_EQ(e->set_parameter("CHANNEL_LENGTH", direct.channel_length), 0);
            }
            e->input(0).offset = n;
            ASSERT_EQ(e->evaluate(), 0);
            want.push_back(direct.step(x, n));
        }
        const std::vector<complex_value>& got = e->output(0).samples;
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t n = 0; n < want.size(); ++n) ASSERT_TRUE(same(got[n], want[n])) << "n " << n;
    }
}

TEST(Mnch, NumPathAndChannelLengthAfterPrepareStayInsideThePreparedPaths) {
    // D = (0, 1, 3): an impulse comes out at 0, 1 and 3 with gains 1, 2, 4.
    const struct {
        // NUM_PATH 2 drops the path with delay 3, and 0 or less leaves none, yet evaluations still
        // succeed and write zeros. Values above the prepared count act as 3.
        const char* name;
        double value;
        std::vector<double> want;
    } cases[] = {
        {"NUM_PATH", 3, {1, 2, 0, 4}},
        {"NUM_PATH", 1e9, {1, 2, 0, 4}},
        {"NUM_PATH", 2, {1, 2, 0, 0}},
        {"NUM_PATH", 0, {0, 0, 0, 0}},
        {"NUM_PATH", -4, {0, 0, 0, 0}},
        {"CHANNEL_LENGTH", 3, {1, 2, 0, 4}},
        {"CHANNEL_LENGTH", 2147483647, {1, 2, 0, 4}},
        {"CHANNEL_LENGTH", 1, {1, 2, 0, 4}},  // too short for delay 3: kept at 3
        {"CHANNEL_LENGTH", -5, {1, 2, 0, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
        auto e = make_mnch({3, {0, 1, 3}, {1, 2, 4}, {0, 0, 0}});
        ASSERT_EQ(e->prepare(), 0);
        // Set after prepare and without another one, so the next evaluation must pick up the value
        // and limit it by itself.
        EXPECT_EQ(e->set_parameter(c.name, c.value), 0);
        const std::vector<complex_value> y = run(*e, impulse(6));
        for (std::size_t n = 0; n < y.size(); ++n) {
            const double want = n < c.want.size() ? c.want[n] : 0.0;
            EXPECT_TRUE(same(y[n], complex_value{want, 0})) << n;
        }
    }
}

TEST(Mnch, ShortenedDelayLineFreezesItsTail) {
    // Only path 0 (delay 1) in use: a delay line of 1 keeps the older entries where they were, and
    // they come back when the full channel is restored. Path 0 reads entry CHANNEL_LENGTH - 1.
    auto e = make_mnch({2, {1, 3}, {1, 10}, {0, 0}});
    ASSERT_EQ(e->prepare(), 0);
    std::vector<complex_value> x = {{1, 0}, {2, 0}, {3, 0}};
    run(*e, x);  // line now (1, 2, 3), oldest first
    // NUM_PATH has to drop to 1 as well: with path 1 in use, its delay of 3 would hold the line at
    // 3 entries.
    e->set_parameter("NUM_PATH", 1);
    e->set_parameter("CHANNEL_LENGTH", 1);
    std::vector<complex_value> y = run(*e, {{4, 0}, {5, 0}});  // line (4, 2, 3) then (5, 2, 3)
    // With length 1, path 0 reads entry 0, which holds 1, although the sample before this one was
    // 3. The 4 then replaces that entry and is what the next evaluation reads.
    EXPECT_TRUE(same(y[0], complex_value{1, 0}));
    EXPECT_TRUE(same(y[1], complex_value{4, 0}));
    e->set_parameter("NUM_PATH", 2);
    e->set_parameter("CHANNEL_LENGTH", 3);
    y = run(*e, {{6, 0}});
    // Path 0 reads entry 2 (3), path 1 entry 0 (5).
    EXPECT_TRUE(same(y[0], complex_value{3 + 10 * 5, 0}));
}

// --- elements without paths to take -----------------------------------------------------------------

TEST(Mnch, WithoutPreparedPathsAnswersOneAndWritesNothing) {
    const struct {
        const char* what;
        paths p;
    } cases[] = {
        {"one delay short", {2, {0}, {1, 1}, {0, 0}}}, {"one gain short", {2, {0, 1}, {1}, {0, 0}}},
        {"one phase short", {2, {0, 1}, {1, 1}, {0}}}, {"defaults: L 3, no entries", {3, {}, {}, {}}},
        {"negative L", {-1, {0}, {1}, {0}}},           {"NaN L", {NAN, {0}, {1}, {0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = make_mnch(c.p);
        EXPECT_EQ(e->evaluate(), 1) << "before any prepare";
        EXPECT_EQ(e->prepare(), 1);
        EXPECT_EQ(e->evaluate(), 1);
        // Raising NUM_PATH cannot stand in for a successful prepare. The refusal also comes before
        // any input is read, as the read count of 0 shows.
        EXPECT_EQ(e->set_parameter("NUM_PATH", 1), 0);
        EXPECT_EQ(e->evaluate(), 1);
        EXPECT_EQ(e->output(0).complex_writes, 0u);
        EXPECT_EQ(e->callback_calls[ORMEL_CALLBACK_READ_COMPLEX_INPUT], 0);

        // With one complete path it runs; a failing prepare afterwards stops it again.
        e->set_parameter("L", 1);
        // Index 0 overwrites where an entry exists and appends where the vector is empty, so each
        // case ends up with delay 1, gain 1 and phase 1 in path 0. The input 2 therefore appears
        // at evaluation 1, rotated by one radian.
        for (const char* name : {"D", "GAIN", "PHASE"}) e->set_vector_parameter_element(name, 1.0, 0);
        ASSERT_EQ(e->prepare(), 0);
        const std::vector<complex_value> y = run(*e, {{2, 0}, {0, 0}});
        EXPECT_TRUE(same(y[1], complex_value{2 * std::cos(1.0), 2 * std::sin(1.0)}));
        // No case has twelve entries, so this prepare fails, and the paths prepared before must
        // not stay in use. The outputs are cleared first because the run above has written to
        // them.
        e->set_parameter("L", 12);
        e->clear_outputs();
        EXPECT_EQ(e->prepare(), 1);
        EXPECT_EQ(e->evaluate(), 1);
        EXPECT_EQ(e->output(0).complex_writes, 0u);
    }
}

}  // namespace
