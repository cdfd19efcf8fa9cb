// awgnip through the reference host: the power-input clock, samples_consumed, the running state set
// by name, values to the last bit, and noise that follows a changing power input.
//
// Statistics: 10^6 evaluations split evenly between two power levels, 5e5 noise samples each; the
// relative standard error of each variance is sqrt(2 / 5e5) = 2e-3 and the tolerance 5 of those.
// Fixed seed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::dravik::random_source;
using ormel::testing::feed_real;
using ormel::testing::make_element;
using ormel::testing::same_bits;

std::unique_ptr<ormel::host::element> prepared(double snr_db, double t0, double t1, double power) {
    auto e = make_element("awgnip");
    e->set_parameter("SNR", snr_db);
    feed_real(*e, 0, {0.5});
    feed_real(*e, 1, {power});
    e->input(0).sample_interval = t0;
    e->input(1).sample_interval = t1;
    EXPECT_EQ(e->prepare(), 0);
    return e;
}

}  // namespace

TEST(Awgnip, OutputIntervalFollowsTheSignalPort) {
    auto e = make_element("awgnip");
    e->input(0).sample_interval = 0.25;
    e->input(1).sample_interval = 1.0;
    e->propagate_sample_interval();
    EXPECT_EQ(e->output(0).sample_interval, 0.25);
    EXPECT_EQ(e->output(0).sample_interval_sets, 1);
}

TEST(Awgnip, ClockWritesAndReadsPowerAsTheTwoSampleIntervalsDictate) {
    // Per evaluation: whether it writes an output, whether it reads a power sample, and what
    // samples_consumed answers for port 1 afterwards.
    struct clock_case {
        double t0, t1;
        std::vector<bool> writes, reads_power;
        std::vector<int> consumed;
    };
    const clock_case cases[] = {
        // The first interval is one evaluation shorter: power at evaluations 1, 4, 8, 12.
        {0.25,
         1.0,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1}},
        // Port 1 faster than port 0: every other evaluation writes nothing.
        {1.0, 0.5, {0, 1, 0, 1, 0, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {0.5, 0.5, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const clock_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t0) + " / " + std::to_string(c.t1));
        auto e = prepared(0.0, c.t0, c.t1, 4.0);
        random_source reference(0);
        long reads = 0, writes = 0;
        for (std::size_t k = 0; k < c.writes.size(); ++k) {
            SCOPED_TRACE(k + 1);
            ASSERT_EQ(e->evaluate(), 0);
            const long new_writes = e->callback_calls[ORMEL_CALLBACK_WRITE_REAL_OUTPUT] - writes;
            const long new_reads = e->callback_calls[ORMEL_CALLBACK_READ_REAL_INPUT] - reads;
            writes += new_writes;
            reads += new_reads;
            EXPECT_EQ(new_writes, c.writes[k] ? 1 : 0);
            EXPECT_EQ(new_reads - new_writes, c.reads_power[k] ? 1 : 0);
            EXPECT_EQ(e->samples_consumed(1), c.consumed[k]);
        }
        // One Gaussian value per written sample, none for an evaluation that writes nothing;
        // power 4 at 0 dB gives sigma 2.
        ASSERT_EQ(e->output(0).samples.size(), std::size_t(writes));
        for (const auto& s : e->output(0).samples) EXPECT_TRUE(same_bits(s.re, 0.5 + reference.next_gaussian() * 2.0));
    }
}

TEST(Awgnip, NegativePowerGivesNaN) {
    auto e = prepared(0.0, 1e-3, 1e-3, -1.0);
    ASSERT_EQ(e->evaluate(), 0);
    EXPECT_TRUE(std::isnan(e->output(0).samples.at(0).re));
}

TEST(Awgnip, RunningStateSetByName) {
    auto e = prepared(0.0, 0.25, 1.0, 1.0);
    for (const char* name : {"M_FLAG", "M_TIME_POS", "M_VARIANCE"})
        EXPECT_EQ(e->set_parameter(name, std::numeric_limits<double>::quiet_NaN()), 0) << name;
    // Prepare again: the power read at the first evaluation overrides any M_VARIANCE set before it.
    ASSERT_EQ(e->prepare(), 0);
    EXPECT_EQ(e->set_parameter("M_VARIANCE", 100.0), 0);
    ASSERT_EQ(e->evaluate(), 0);
    // Within the interval the variance set by name is the one in use.
    EXPECT_EQ(e->set_parameter("M_VARIANCE", 9.0), 0);
    ASSERT_EQ(e->evaluate(), 0);
    random_source reference(0);
    EXPECT_EQ(e->output(0).samples.at(0).re, 0.5 + reference.next_gaussian() * 1.0);
    EXPECT_EQ(e->output(0).samples.at(1).re, 0.5 + reference.next_gaussian() * 3.0);
    // M_FLAG set by name decides what port 1 reports.
    EXPECT_EQ(e->set_parameter("M_FLAG", 1.9), 0);
    EXPECT_EQ(e->samples_consumed(1), 0);
    EXPECT_EQ(e->set_parameter("M_FLAG", 0.0), 0);
    EXPECT_EQ(e->samples_consumed(1), 1);
}

TEST(Awgnip, NoiseFollowsAChangingPowerInput) {
    // Power 1 and 100 in alternate intervals of port 1 (four evaluations each, the first three),
    // delivered as a new port 1 sample at every evaluation; SNR 0 dB, so the variance is the power.
    constexpr int evaluations = 1000000;
    auto e = make_element("awgnip");
    e->set_parameter("SNR", 0.0);
    e->set_parameter("SEED", 31.0);
    e->input(0).sample_interval = 0.25;
    e->input(1).sample_interval = 1.0;
    feed_real(*e, 0, {0.0});
    std::vector<double> power(evaluations);
    for (int k = 0; k < evaluations; ++k) power[k] = ((k + 1) / 4) % 2 == 0 ? 1.0 : 100.0;
    feed_real(*e, 1, power);
    ASSERT_EQ(e->prepare(), 0);
    double sum[2] = {0.0, 0.0};
    long count[2] = {0, 0};
    for (int k = 0; k < evaluations; ++k) {
        e->input(1).offset = std::size_t(k);
        e->clear_outputs();
        ASSERT_EQ(e->evaluate(), 0);
        const double n = e->output(0).samples.at(0).re;
        const int level = power[k] == 1.0 ? 0 : 1;
        sum[level] += n * n;
        ++count[level];
    }
    const double tolerance = 5.0 * std::sqrt(2.0 / (evaluations / 2));
    EXPECT_NEAR(sum[0] / count[0] / 1.0, 1.0, tolerance);
    EXPECT_NEAR(sum[1] / count[1] / 100.0, 1.0, tolerance);
}
