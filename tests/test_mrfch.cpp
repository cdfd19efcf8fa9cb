// mrfch through the reference host: L paths with whole-sample delays D, powers P [dB] and a Doppler
// frequency from the mobile speed VM [km/h] and the input's carrier frequency.
//
// Statistics use seed 0 and a gain with fd * dt = 0.05 (fd 5000 Hz at dt 10 us) over 2^21 samples.
// The gain is correlated over about 1/fd, so the standard error of a mean of |g|^2 is
// sqrt(v / N) with v = 1 + 2 * sum over lags of J0^2(2 pi fd dt lag), computed below (about 30 here:
// se ~ 0.004). Every statistical check allows 5 standard errors.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ormel_channels/numbers.hpp>
#include <random>
#include <string>
#include <vector>

#include "dsp/fading_process.hpp"
#include "framework/parameter_values.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;
using ormel::testing::same_samples;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using ormel::pi;

struct setup {
    double l = 1;
    std::vector<double> d{0};
    std::vector<double> p{0};
    double vm = 12.0;   // km/h
    double fc = 900e6;  // Hz
    double dt = 1e-6;   // s
    double seed = 0;
};

std::unique_ptr<ormel::host::element> make_mrfch(const setup& s) {
    auto e = make_element("mrfch");
    e->set_parameter("L", s.l);
    e->set_parameter("VM", s.vm);
    e->set_parameter("SEED", s.seed);
    e->append_vector_parameter("D", s.d);
    e->append_vector_parameter("P", s.p);
    e->input(0).carrier_frequency = s.fc;
    e->input(0).sample_interval = s.dt;
    return e;
}

// Runs `blocks` evaluations over `input` (1024 samples each); every answer must be `answer`.
std::vector<complex_value> run(ormel::host::element& e, const std::vector<complex_value>& input, int blocks,
                               int answer = 0) {
    ormel::testing::feed(e, 0, input, ORMEL_SIGNAL_COMPLEX);
    for (int b = 0; b < blocks; ++b) {
        e.input(0).offset = static_cast<std::size_t>(b) * 1024;
        EXPECT_EQ(e.evaluate(), answer) << "block " << b;
    }
    return e.output(0).samples;
}

std::vector<complex_value> ones(std::size_t n) { return std::vector<complex_value>(n, complex_value{1.0, 0.0}); }

std::vector<complex_value> random_signal(std::size_t n) {
    std::mt19937 engine(1);
    std::normal_distribution<double> normal;
    std::vector<complex_value> x(n);
    for (complex_value& v : x) v = complex_value{normal(engine), normal(engine)};
    return x;
}

// v of the header for a gain sampled every `step` samples of fd * dt = fd_dt, over n samples.
double variance_inflation(double fd_dt, std::size_t n) {
    const double a = 2 * pi * fd_dt;
    const std::size_t exact = std::min<std::size_t>(n, 20000);
    double sum = 0.0;
    for (std::size_t lag = 1; lag < exact; ++lag) sum += std::pow(std::cyl_bessel_j(0.0, a * lag), 2);
    // Beyond, J0^2(x) averages 1 / (pi x).
    if (n > exact) sum += std::log(static_cast<double>(n) / exact) / (pi * a);
    return 1 + 2 * sum;
}

double mean_power(const std::vector<complex_value>& g, std::size_t first, std::size_t step) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = first; i < g.size(); i += step, ++count) sum += g[i].re * g[i].re + g[i].im * g[i].im;
    return sum / count;
}

// The statistics fixture: one path at 0 dB, ones in, so the output is the gain itself.
constexpr int statistics_blocks = 2048;
constexpr double statistics_fd = 5000.0;
constexpr double statistics_dt = 1e-5;

const std::vector<complex_value>& single_path_gains() {
    static const std::vector<complex_value> gains = [] {
        setup s;
        s.dt = statistics_dt;
        s.vm = statistics_fd * 3.6 / 3.0;  // fc 900 MHz: wavelength 1/3 m
        auto e = make_mrfch(s);
        e->prepare();
        return run(*e, ones(statistics_blocks * 1024), statistics_blocks);
    }();
    return gains;
}

TEST(Mrfch, GainOfOnePathHasUnitMeanPower) {
    const std::vector<complex_value>& g = single_path_gains();
    const double se = std::sqrt(variance_inflation(statistics_fd * statistics_dt, g.size()) / g.size());
    EXPECT_NEAR(mean_power(g, 0, 1), 1.0, 5 * se);
}

TEST(Mrfch, GainAutocorrelationFollowsBesselJ0ToItsFirstZero) {
    const std::vector<complex_value>& g = single_path_gains();
    const double se = std::sqrt(variance_inflation(statistics_fd * statistics_dt, g.size()) / g.size());
    const double power = mean_power(g, 0, 1);
    // First zero of J0 at 2.405 / (2 pi fd dt) = 7.7 lags.
    for (std::size_t lag = 1; lag <= 7; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + lag < g.size(); ++i) sum += g[i + lag].re * g[i].re + g[i + lag].im * g[i].im;
        const double rho = sum / (g.size() - lag) / power;
        EXPECT_NEAR(rho, std::cyl_bessel_j(0.0, 2 * pi * statistics_fd * statistics_dt * lag), 5 * se) << lag;
    }
}

TEST(Mrfch, GainEnvelopeIsRayleigh) {
    const std::vector<complex_value>& g = single_path_gains();
    const double v = variance_inflation(statistics_fd * statistics_dt, g.size());
    const double power = mean_power(g, 0, 1);
    // P(|g|^2 <= x * power) = 1 - exp(-x) for an exponential power.
    for (double x : {0.1, std::log(2.0), 2.0}) {
        std::size_t below = 0;
        for (const complex_value& s : g) below += (s.re * s.re + s.im * s.im) <= x * power;
        const double expected = 1 - std::exp(-x);
        const double se = std::sqrt(expected * (1 - expected) * v / g.size());
        EXPECT_NEAR(static_cast<double>(below) / g.size(), expected, 5 * se) << x;
    }
}

TEST(Mrfch, PathPowersSplitByTheirDecibels) {
    // Pulses every 8 samples: output m = 8i is path 0's gain, m = 8i + 3 path 1's (delay 3).
    setup s;
    s.l = 2;
    s.d = {0, 3};
    s.p = {0, -3};
    s.dt = statistics_dt;
    s.vm = statistics_fd * 3.6 / 3.0;
    auto e = make_mrfch(s);
    e->prepare();
    std::vector<complex_value> pulses(statistics_blocks * 1024, complex_value{0.0, 0.0});
    for (std::size_t i = 0; i < pulses.size(); i += 8) pulses[i] = complex_value{1.0, 0.0};
    const std::vector<complex_value> out = run(*e, pulses, statistics_blocks);
    const std::size_t n = out.size() / 8;
    const double se = std::sqrt(variance_inflation(8 * statistics_fd * statistics_dt, n) / n);
    const double weak = std::pow(10.0, -0.3);
    EXPECT_NEAR(mean_power(out, 0, 8), 1 / (1 + weak), 5 * se * (1 / (1 + weak)));
    EXPECT_NEAR(mean_power(out, 3, 8), weak / (1 + weak), 5 * se * (weak / (1 + weak)));
}

// The gains the run must apply: the same generator and design, sigma from the path powers, and fd
// from the speed over the wavelength.
std::vector<complex_value> expected_gains(const setup& s, std::size_t count, double sigma, double power_db) {
    ormel::dravik::fading_process fading;
    fading.reset(1);
    EXPECT_TRUE(fading.design((s.vm / 3.6) / (300000000.0 / s.fc), s.dt));
    ormel::dravik::random_source generator(static_cast<std::int32_t>(s.seed));
    const double amp = std::sqrt(ormel::db_to_linear(power_db)) * sigma;
    std::vector<complex_value> g(count);
    for (complex_value& v : g) v = fading.next_gain(0, amp, generator);
    return g;
}

TEST(Mrfch, DelayOfThreeSamplesShiftsTheInputThroughTheDelayLine) {
    setup s;
    s.d = {3};
    s.p = {-2};
    s.seed = 17;
    auto e = make_mrfch(s);
    e->prepare();
    const std::vector<complex_value> x = random_signal(3 * 1024);
    const std::vector<complex_value> out = run(*e, x, 3);
    const std::vector<complex_value> g = expected_gains(s, out.size(), 1 / std::sqrt(2 * std::pow(10.0, -0.2)), -2);
    ASSERT_EQ(out.size(), x.size());
    for (std::size_t m = 0; m < out.size(); ++m) {
        // The delay line starts at zero: the first three outputs see no input yet.
        const complex_value in = m < 3 ? complex_value{0.0, 0.0} : x[m - 3];
        const complex_value y{in.re * g[m].re - in.im * g[m].im, in.re * g[m].im + in.im * g[m].re};
        ASSERT_TRUE(same_bits(out[m].re, 0.0 + y.re) && same_bits(out[m].im, 0.0 + y.im)) << m;
    }
}

TEST(Mrfch, SpeedAndCarrierGiveTheDopplerFrequency) {
    // 12 km/h at 900 MHz is 10 Hz; at dt 1 ms the run must fade exactly as a 10 Hz design does.
    setup s;
    s.dt = 1e-3;
    auto e = make_mrfch(s);
    e->prepare();
    const std::vector<complex_value> out = run(*e, ones(2048), 2);
    const std::vector<complex_value> g = expected_gains(s, out.size(), 1 / std::sqrt(2.0), 0);
    ormel::dravik::fading_process ten_hz;
    ten_hz.reset(1);
    ASSERT_TRUE(ten_hz.design(10.0, 1e-3));
    ormel::dravik::random_source generator(0);
    for (std::size_t m = 0; m < out.size(); ++m) {
        const complex_value at_ten = ten_hz.next_gain(0, 1 / std::sqrt(2.0), generator);
        ASSERT_NEAR(out[m].re, at_ten.re, 1e-9) << m;
        ASSERT_NEAR(out[m].im, at_ten.im, 1e-9) << m;
        ASSERT_TRUE(same_bits(out[m].re, g[m].re)) << m;
    }
}

TEST(Mrfch, RunsEqualToAReferenceRun) {
    // Each case differs from the reference setup in a way that must not change the output.
    setup reference;
    reference.l = 2;
    reference.d = {0, 4};
    reference.p = {0, -1};
    auto reference_element = make_mrfch(reference);
    reference_element->prepare();
    const std::vector<complex_value> x = random_signal(2 * 1024);
    const std::vector<complex_value> expected = run(*reference_element, x, 2);

    struct equal_case {
        const char* what;
        setup s;
        void (*during_run)(ormel::host::element&);
    };
    auto no_change = [](ormel::host::element&) {};
    const equal_case cases[] = {
        {"L 2.9 takes two paths", {2.9, {0, 4}, {0, -1}}, no_change},
        {"longer D and P than L needs", {2, {0, 4, 9}, {0, -1, 5}}, no_change},
        {"derived values set during the run are kept for the next prepare",
         {2, {0, 4}, {0, -1}},
         [](ormel::host::element& e) {
             for (const char* name : {"CHANNEL_LENGTH", "NPTS", "FILTER_LENGTH", "SIGMA", "NUMPATH"})
                 EXPECT_EQ(e.set_parameter(name, 5.0), 0) << name;
         }},
        {"L raised after prepare stays at the paths prepared",
         {2, {0, 4, 1}, {0, -1, 0}},
         [](ormel::host::element& e) { EXPECT_EQ(e.set_parameter("L", 3.0), 0); }},
    };
    for (const equal_case& c : cases) {
        auto e = make_mrfch(c.s);
        e->prepare();
        ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);
        EXPECT_EQ(e->evaluate(), 0) << c.what;
        c.during_run(*e);
        e->input(0).offset = 1024;
        EXPECT_EQ(e->evaluate(), 0) << c.what;
        EXPECT_TRUE(same_samples(e->output(0).samples, expected)) << c.what;
    }
}

TEST(Mrfch, NegativeDelayActsAsNone) {
    const std::vector<complex_value> x = random_signal(2 * 1024);
    setup at_zero;
    at_zero.l = 2;
    at_zero.d = {0, 2};
    at_zero.p = {0, 0};
    setup negative = at_zero;
    negative.d = {-5, 2};
    auto a = make_mrfch(at_zero);
    auto b = make_mrfch(negative);
    a->prepare();
    b->prepare();
    EXPECT_TRUE(same_samples(run(*a, x, 2), run(*b, x, 2)));
}

TEST(Mrfch, DelayRaisedDuringTheRunIsHeldToTheLongestPrepared) {
    setup s;
    s.d = {2};
    auto steady = make_mrfch(s);
    auto raised = make_mrfch(s);
    steady->prepare();
    raised->prepare();
    const std::vector<complex_value> x = random_signal(2 * 1024);
    const std::vector<complex_value> expected = run(*steady, x, 2);
    ormel::testing::feed(*raised, 0, x, ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(raised->evaluate(), 0);
    EXPECT_TRUE(raised->set_vector_parameter_element("D", 5000.0, 0));
    raised->input(0).offset = 1024;
    EXPECT_EQ(raised->evaluate(), 0);
    EXPECT_TRUE(same_samples(raised->output(0).samples, expected));
}

TEST(Mrfch, RunsThatCannotBeServedAnswerOneAndWriteNothing) {
    struct refused_case {
        const char* what;
        setup s;
        bool until_prepare;  // every later evaluation of the run is refused too
    };
    const refused_case cases[] = {
        {"D shorter than L", {2, {0}, {0, 0}}, false},
        {"P shorter than L", {2, {0, 1}, {0}}, false},
        {"carrier frequency zero", {1, {0}, {0}, 12.0, 0.0}, true},
        {"carrier frequency negative, speed negative", {1, {0}, {0}, -12.0, -900e6}, true},
        {"speed zero", {1, {0}, {0}, 0.0}, true},
        {"speed not a number", {1, {0}, {0}, nan}, true},
        {"sample interval zero", {1, {0}, {0}, 12.0, 900e6, 0.0}, true},
        {"sample interval not a number", {1, {0}, {0}, 12.0, 900e6, nan}, true},
        {"fs / fd beyond the design", {1, {0}, {0}, 12.0, 900e6, 1e-12}, true},
        {"delay beyond a 32-bit delay line", {1, {3e9}, {0}}, true},
    };
    for (const refused_case& c : cases) {
        auto e = make_mrfch(c.s);
        e->prepare();
        ormel::testing::feed(*e, 0, ones(1024), ORMEL_SIGNAL_COMPLEX);
        EXPECT_EQ(e->evaluate(), 1) << c.what;
        EXPECT_EQ(e->evaluate(), 1) << c.what;
        EXPECT_TRUE(e->output(0).samples.empty()) << c.what;
        // Mended: short vectors refuse only while they are short; the others until a new prepare.
        e->append_vector_parameter("D", {0});
        e->append_vector_parameter("P", {0});
        EXPECT_EQ(e->evaluate(), c.until_prepare ? 1 : 0) << c.what;
    }
}

// The ports and block sizes are in the table of test_models.cpp.
TEST(Mrfch, DAndPAreVectorsAndLIsRangedOneToTwelve) {
    auto e = make_element("mrfch");
    EXPECT_FALSE(e->set_text_parameter("L", "3"));

    EXPECT_STREQ(e->describe_parameter("L"), "[1,12]");
    EXPECT_STREQ(e->describe_parameter("VM"), "(0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("SEED"), "[0,2147483647]");
    EXPECT_STREQ(e->describe_parameter("NUMPATH"), "");
    EXPECT_EQ(e->parameter_kind("D"), ORMEL_PARAMETER_VECTOR);
    EXPECT_EQ(e->parameter_kind("P"), ORMEL_PARAMETER_VECTOR);
    EXPECT_EQ(e->parameter_kind("T"), ORMEL_PARAMETER_SCALAR);
    EXPECT_EQ(e->set_parameter("L", 13), 2);
    EXPECT_EQ(e->set_parameter("VM", 0), 2);
    EXPECT_EQ(e->set_parameter("NUMPATH", nan), 0);
    EXPECT_EQ(e->set_parameter("D", 1), 1);  // appended to D
    EXPECT_TRUE(e->set_vector_parameter_element("D", 2.0, 0));
}

}  // namespace
