// The second plug-in and its tdl model as a host sees them: the registry and exports, parameters,
// refused runs, delays (whole and fractional), the direct component, and the gains against the
// fading generator run in-process.
//
// The fractional delay's stated error is 2.2e-5 of the amplitude within 0.45 fs; tones are checked
// against the exact delay with that bound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_fixture.hpp"
#include "tdl/tdl_fading.hpp"
#include "tdl_runs.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_tdl;
using ormel::testing::run_tdl;
using ormel::testing::same_samples;
using ormel::testing::tdl_setup;

constexpr double pi = 3.141592653589793;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<complex_value> ones(std::size_t n) { return std::vector<complex_value>(n, complex_value{1.0, 0.0}); }

TEST(TdlPlugin, HasItsOwnRegistryOfOneModel) {
    const auto& tdl = ormel::testing::tdl_plugin()->exports();
    ASSERT_EQ(tdl.num_models_supported(), 1);
    EXPECT_STREQ(tdl.model_name(0), "tdl");
    EXPECT_EQ(tdl.model_name(1), nullptr);
    void* handle = tdl.get_element_handle("TDL", false, 0, 0);
    ASSERT_NE(handle, nullptr);
    tdl.destroy_element(handle);
    EXPECT_EQ(tdl.get_element_handle("mrfc", false, 0, 0), nullptr);

    // The first library keeps its eight and does not know the new model.
    const auto& first = ormel::testing::plugin()->exports();
    EXPECT_EQ(first.num_models_supported(), 8);
    EXPECT_EQ(first.get_element_handle("tdl", false, 0, 0), nullptr);
}

TEST(TdlPlugin, DescribesItsParameters) {
    auto e = make_tdl({});
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {"FD", "(0,1.7976931348623157e+308]"},
        {"SEED", "[0,2147483647]"},
        {"K", "[-inf,inf]"},
        {"THETA", "[-360,360]"},
        {"PHASE", "[-360,360]"},
        {"NORMALIZE", "[0,1]"},
        {"T", ""},
    };
    for (const auto& [name, text] : ranges) EXPECT_EQ(e->describe_parameter(name), text) << name;
    for (const char* vector : {"T", "P", "DOPPLER"}) EXPECT_EQ(e->parameter_kind(vector), ORMEL_PARAMETER_VECTOR);
    EXPECT_EQ(e->parameter_kind("FD"), ORMEL_PARAMETER_SCALAR);
    EXPECT_EQ(e->set_parameter("K", -inf), 0);
    EXPECT_EQ(e->set_parameter("K", nan), 2);
    EXPECT_EQ(e->set_parameter("k", 3), 1);
}

TEST(TdlPlugin, RefusesRunsItCannotServe) {
    struct refused {
        const char* why;
        tdl_setup setup;
    };
    std::vector<double> many(49, 0.0);
    const std::vector<refused> cases = {
        {"more delays than powers", {{}, {0, 1e-3}, {0}, {}}},
        {"more than 48 paths", {{}, many, many, {}}},
        {"a Doppler kind that does not exist", {{}, {0}, {0}, {4}}},
        {"a fractional Doppler kind", {{}, {0}, {0}, {1.5}}},
        {"a negative delay", {{}, {-1e-3}, {0}, {}}},
        {"a delay that is not a number", {{}, {nan}, {0}, {}}},
        {"a delay beyond the transforms", {{}, {100.0}, {0}, {}}},
        {"a power of +inf dB", {{}, {0}, {inf}, {}}},
        {"a K-factor that is not a number", {{{"K", nan}}, {0}, {0}, {}}},
        {"fs / FD beyond 31 bits of fading span", {{{"FD", 1e-12}}, {0}, {0}, {}}},
    };
    for (const refused& c : cases) {
        auto e = make_tdl(c.setup);
        std::vector<complex_value> out;
        EXPECT_EQ(run_tdl(*e, ones(100), out), 1) << c.why;
        EXPECT_TRUE(out.empty()) << c.why;
        // It stays refused until the next prepare.
        e->input(0).sample_count = 10;
        EXPECT_EQ(e->evaluate(), 1) << c.why;
    }
    // An inactive path's delay does not matter.
    auto e = make_tdl({{}, {0, -5.0}, {0, -inf}, {}});
    std::vector<complex_value> out;
    EXPECT_EQ(run_tdl(*e, ones(100), out), 0);
    EXPECT_EQ(out.size(), 100u);
}

// One path at delay 0 fed with ones hands out its gains, which are the in-process generator's.
TEST(TdlPlugin, FlatPathOutputIsTheFadingGenerator) {
    for (const double fs_over_fd : {10.0, 100.0, 1e4}) {
        const double fd = 50.0, dt = 1 / (fs_over_fd * fd);
        auto e = make_tdl({{{"FD", fd}, {"SEED", 11}}, {0}, {-3}, {}, dt});
        std::vector<complex_value> out;
        const std::size_t n = 5000;
        ASSERT_EQ(run_tdl(*e, ones(n), out), 0);

        ormel::dravik::tdl_fading fading;
        ASSERT_TRUE(fading.start(fd, dt, {ormel::dravik::doppler_kind::classical}, {0}, 11, n));
        std::vector<complex_value> gains(n);
        fading.begin_block(n);
        fading.path_gains(0, 1.0, gains.data());
        EXPECT_TRUE(same_samples(out, gains)) << fs_over_fd;
    }
}

TEST(TdlPlugin, SeedRepeatsTheRunAndPathsDrawTheirOwnNoise) {
    const tdl_setup two{{{"FD", 20}, {"SEED", 5}, {"NORMALIZE", 0}}, {0, 3e-3}, {0, 0}, {0, 2}};
    std::vector<complex_value> a, b, second_alone;
    auto e = make_tdl(two);
    ASSERT_EQ(run_tdl(*e, ones(4000), a), 0);
    ASSERT_EQ(run_tdl(*e, ones(4000), b), 0);
    EXPECT_TRUE(same_samples(a, b));

    // With the first path off, the output is the second path alone: the same numbers as its share
    // of the two-path run, which is the difference of that run and the first path alone.
    tdl_setup only_second = two;
    only_second.p = {-inf, 0};
    auto s = make_tdl(only_second);
    ASSERT_EQ(run_tdl(*s, ones(4000), second_alone), 0);
    tdl_setup only_first = two;
    only_first.p = {0, -inf};
    std::vector<complex_value> first_alone;
    auto f = make_tdl(only_first);
    ASSERT_EQ(run_tdl(*f, ones(4000), first_alone), 0);
    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::hypot(a[i].re - first_alone[i].re - second_alone[i].re,
                                               a[i].im - first_alone[i].im - second_alone[i].im));
    }
    EXPECT_LT(largest, 1e-15);
}

// A direct component alone (K = +inf) is a fixed gain of unit power: the channel is then a pure
// delay, checked on tones against the exact delay.
TEST(TdlPlugin, DelaysMatchTheExactDelayOfTones) {
    const double dt = 1e-3;
    const std::vector<double> frequencies = {0.0, 0.05, -0.21, 0.33, -0.45};  // of fs
    std::vector<complex_value> in(6000);
    const auto tone_sum = [&](double at) {
        complex_value x{0.0, 0.0};
        for (double f : frequencies) {
            x.re = x.re + std::cos(2 * pi * f * at) / 5;
            x.im = x.im + std::sin(2 * pi * f * at) / 5;
        }
        return x;
    };
    for (std::size_t n = 0; n < in.size(); ++n) in[n] = tone_sum(static_cast<double>(n));

    struct delay_case {
        double samples;  // the delay
        double lag;      // the channel's lag in all: the delay, and the look-ahead for a fraction
        double bound;
    };
    for (const delay_case& c : std::vector<delay_case>{{0, 0, 1e-15},
                                                       {7, 7, 1e-15},
                                                       {0.25, 31.25, 2.2e-5},
                                                       {3.5, 34.5, 2.2e-5},
                                                       {700.9, 731.9, 2.2e-5},
                                                       {1500.1, 1531.1, 2.2e-5}}) {
        auto e = make_tdl({{{"K", inf}, {"PHASE", 0}}, {c.samples * dt}, {0}, {}, dt});
        std::vector<complex_value> out;
        ASSERT_EQ(run_tdl(*e, in, out), 0);
        double worst = 0;
        // After the history has filled with input.
        for (std::size_t n = static_cast<std::size_t>(c.lag) + 40; n < out.size(); ++n) {
            const complex_value want = tone_sum(static_cast<double>(n) - c.lag);
            worst = std::max(worst, std::hypot(out[n].re - want.re, out[n].im - want.im));
        }
        EXPECT_LT(worst, c.bound) << c.samples;
    }
}

TEST(TdlPlugin, DirectComponentTurnsAtItsDopplerShift) {
    const double fd = 40.0, dt = 1e-3;
    struct los_case {
        double theta, phase;  // degrees
        double shift;         // Hz
    };
    for (const los_case& c : std::vector<los_case>{{90, 30, 0.0}, {0, 0, fd}, {120, -45, -fd / 2}}) {
        auto e = make_tdl({{{"FD", fd}, {"K", inf}, {"THETA", c.theta}, {"PHASE", c.phase}}, {0}, {0}, {}, dt});
        std::vector<complex_value> out;
        ASSERT_EQ(run_tdl(*e, ones(3000), out), 0);
        double worst = 0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            const double angle = c.phase * pi / 180 + 2 * pi * c.shift * static_cast<double>(n) * dt;
            worst = std::max(worst, std::hypot(out[n].re - std::cos(angle), out[n].im - std::sin(angle)));
        }
        EXPECT_LT(worst, 1e-12) << c.theta;
    }
}

}  // namespace
