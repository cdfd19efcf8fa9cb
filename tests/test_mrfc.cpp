// mrfc through the reference host: twelve paths with delays T [s] applied in the frequency domain,
// powers RP [dB] and fading of maximum Doppler frequency FD [Hz].
//
// Statistics use seed 0 and fd * dt = 0.05 (fd 500 Hz at dt 100 us) over 2^20 samples. The gain is
// correlated over about 1/fd, so a mean of |g|^2 has standard error sqrt(v / N) with
// v = 1 + 2 * sum over lags of J0^2(2 pi fd dt lag) (about 30 here: se ~ 0.005). Statistical checks
// allow 5 standard errors. The frequency-domain delay leaves transform round-off of about 1e-15 on a
// unit signal; comparisons with the gain itself allow 1e-12.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "dsp/complex_fft.hpp"
#include "dsp/fading_process.hpp"
#include "framework/parameter_values.hpp"
#include "host_fixture.hpp"

namespace {

using ormel::db_to_linear;
using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;
using ormel::testing::same_samples;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;

// The defaults describe one path at 0 dB without delay, with fd * dt = 500 * 1e-4 = 0.05. `t` and
// `rp` may differ in length; a path counts as active only when both have an entry and its power is
// not zero.
struct setup {
    std::vector<double> t{0};
    std::vector<double> rp{0};
    double fd = 500.0;  // Hz
    double fc = 1e6;    // Hz
    double dt = 1e-4;   // s
    double seed = 0;
};

// Leaves the element unprepared and without input. Tests call prepare themselves, since the run's
// seed, filter design and delay history are settled there.
std::unique_ptr<ormel::host::element> make_mrfc(const setup& s) {
    auto e = make_element("mrfc");
    e->set_parameter("FD", s.fd);
    e->set_parameter("SEED", s.seed);
    e->append_vector_parameter("T", s.t);
    e->append_vector_parameter("RP", s.rp);
    e->input(0).carrier_frequency = s.fc;
    e->input(0).sample_interval = s.dt;
    return e;
}

// Evaluates once on the next `n` samples of the fed input, moving the input's offset on.
int evaluate_next(ormel::host::element& e, int n) {
    // The offset moves by the requested count, even if the evaluation is refused or takes fewer
    // samples. With a count of 2000 it would move 2000 although only 1024 are processed, so such a
    // test has to set the offset itself.
    e.input(0).sample_count = n;
    const int answer = e.evaluate();
    e.input(0).offset += static_cast<std::size_t>(std::max(n, 0));
    return answer;
}

// The input must hold at least `blocks` * 1024 samples. The result is everything the element has
// written so far, so a repeated run on one element needs clear_outputs first.
std::vector<complex_value> run(ormel::host::element& e, const std::vector<complex_value>& input, int blocks) {
    ormel::testing::feed(e, 0, input, ORMEL_SIGNAL_COMPLEX);
    for (int b = 0; b < blocks; ++b) EXPECT_EQ(evaluate_next(e, 1024), 0) << "block " << b;
    return e.output(0).samples;
}

std::vector<complex_value> ones(std::size_t n) { return std::vector<complex_value>(n, complex_value{1.0, 0.0}); }

// The engine starts from the same seed on each call, so equal lengths give equal signals. Braced
// initialisation evaluates left to right, which fixes that re is drawn before im.
std::vector<complex_value> random_signal(std::size_t n) {
    std::mt19937 engine(2);
    std::normal_distribution<double> normal;
    std::vector<complex_value> x(n);
    for (complex_value& v : x) v = complex_value{normal(engine), normal(engine)};
    return x;
}

// The products are written out because the bit-for-bit test depends on their rounding; another
// arrangement of the same formula could differ in the last bit.
complex_value times(const complex_value& x, const complex_value& h) {
    return complex_value{x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re};
}

// The channel computed the plain way: every evaluation turns each bin by cos/sin of its own phase.
struct reference_mrfc {
    // One generator serves all the paths, so the order in which gains are drawn is part of the
    // expected result.
    ormel::dravik::random_source generator;
    ormel::dravik::fading_process fading;
    std::vector<double> t, rp;
    double sigma = 0.0;
    int history_length = 0;
    std::vector<complex_value> history;

    // Settles what stays fixed for the whole run: sigma, the fading design and the history length.
    // A longest delay of 1.37e-4 s at dt 1e-4 s, for example, gives ceil(1.37) = 2 samples of
    // history, all zero at the start.
    reference_mrfc(const setup& s) : generator(static_cast<std::int32_t>(s.seed)), t(s.t), rp(s.rp) {
        fading.reset(12);
        double longest = 0.0, total = 0.0;
        for (std::size_t e = 0; e < 12; ++e) {
            // The power test must come first: it is zero for a path missing from either vector,
            // which keeps t[e] from being read past the end of a short `t`.
            if (power(e) != 0 && t[e] > longest) longest = t[e];
            total += power(e);
        }
        // The doubling accounts for the real and imaginary parts. One path at 0 dB gets amplitude
        // 1 / sqrt(2) per part and so a mean |g|^2 of 1; two equal paths get 1/2 each.
        sigma = 1 / std::sqrt(total + total);
        EXPECT_TRUE(fading.design(s.fd, s.dt));
        history_length = static_cast<int>(std::ceil(longest / s.dt));
        history.assign(static_cast<std::size_t>(history_length), complex_value{0.0, 0.0});
    }
    double power(std::size_t e) const { return e < t.size() && e < rp.size() ? db_to_linear(rp[e]) : 0.0; }

    // Filters history and new block together in one 2048-point window, delays each active path by
    // a phase per bin, then applies that path's gains in time. The caller must keep history_length
    // + n within 2048. `dt` and `fc` are those of this evaluation and may differ from the ones
    // used at construction.
    std::vector<complex_value> evaluate(const complex_value* x, int n, double dt, double fc) {
        std::vector<complex_value> spectrum(2048, complex_value{0.0, 0.0});
        // The window holds the history, then the block, then zeros. With 3 history samples and n =
        // 700, positions 0 to 2 are old input, 3 to 702 are new, and the rest stay zero.
        for (int i = 0; i < 2048; ++i) {
            const int j = i - history_length;
            if (j < 0)
                spectrum[i] = history[i];
            else if (j < n)
                spectrum[i] = x[j];
        }
        // The window has already read the old history, so it can be replaced now. Taking the tail
        // of history plus block also works for short blocks: with 3 samples of history and n = 2,
        // one old sample is kept and two new ones follow.
        std::vector<complex_value> joined = history;
        joined.insert(joined.end(), x, x + n);
        std::copy(joined.end() - history_length, joined.end(), history.begin());
        ormel::dravik::complex_fft(spectrum, +1);
        // Swapping the halves puts the zero bin at index 1024, so the index rises with frequency
        // and the loop below can start at f0 and step by df.
        for (int i = 0; i < 1024; ++i) std::swap(spectrum[i], spectrum[i + 1024]);
        // At dt 1e-4 s the bins are 10000 / 2048 = 4.8828125 Hz apart and f0 lies 5000 Hz below
        // the carrier. Because the carrier is part of f, a delay also turns the phase of the whole
        // signal.
        const double df = 1 / (dt * 2048);
        const double f0 = fc - 1024 * df;
        std::vector<complex_value> out(static_cast<std::size_t>(n), complex_value{0.0, 0.0});
        for (std::size_t e = 0; e < 12; ++e) {
            const double p = power(e);
            // A silent path draws no gains, so it leaves the generator and the gains of the other
            // paths untouched.
            if (p == 0) continue;
            const double amp = std::sqrt(p) * sigma;
            std::vector<complex_value> delayed(2048);
            double f = f0;
            for (int k = 0; k < 2048; ++k) {
                double phi = pi * (-2) * t[e] * f;
                // Brings the phase into (-2 pi, 0]. For phi = -3 pi, ceil(-1.5) is -1 and the
                // result is -pi; for phi = 3 pi, ceil(1.5) is 2 and the result is again -pi.
                phi = phi - (2 * std::ceil(phi / (pi * 2))) * pi;
                delayed[k] = times(spectrum[k], complex_value{std::cos(phi), std::sin(phi)});
                // The frequency is built up by repeated addition. Computing f0 + k * df instead
                // could round differently and break the bit comparison.
                f = f + df;
            }
            // Puts the bins back in transform order and scales by 1 / 2048, since the two
            // transforms together multiply the signal by their length.
            for (int i = 0; i < 1024; ++i) {
                std::swap(delayed[i], delayed[i + 1024]);
                for (complex_value* v : {&delayed[i], &delayed[i + 1024]})
                    *v = {v->re * 0.00048828125, v->im * 0.00048828125};
            }
            ormel::dravik::complex_fft(delayed, -1);
            // All n gains of one path are drawn before the next path begins; exchanging the two
            // loops would hand the random numbers to different paths.
            for (int m = 0; m < n; ++m) {
                complex_value g = fading.next_gain(e, amp, generator);
                // The gain is drawn before this choice, so a carrier of zero uses up the same
                // random numbers. Only then is it replaced by its squared magnitude.
                if (fc == 0) g = complex_value{g.re * g.re + g.im * g.im, 0.0};
                // Reading starts behind the history, so a delayed sample reaches back into real
                // earlier input and not round the end of the window.
                const complex_value y = times(delayed[history_length + m], g);
                out[m] = complex_value{out[m].re + y.re, out[m].im + y.im};
            }
        }
        return out;
    }
};

TEST(Mrfc, MatchesThePlainComputationBitForBitAsDtCarrierAndDelaysChange) {
    setup s;
    // Paths 3 to 10 are silent and path 11 is active, so the last of the twelve is exercised as
    // well as a gap between active ones.
    s.t = {0, 1.37e-4, 3e-4, 0, 0, 0, 0, 0, 0, 0, 0, 2.5e-5};
    s.rp = {0, -3, -6.5, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -1};
    s.seed = 4;
    auto e = make_mrfc(s);
    e->prepare();
    reference_mrfc reference(s);
    const std::vector<complex_value> x = random_signal(8 * 1024);
    ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);

    struct step {
        int n;
        double dt, fc;
        int path;  // path whose delay changes before the step, or -1
        double delay;
    };
    // The steps mix short blocks with changes of interval, carrier and delay. The reference keeps
    // the history length from its construction, so the match also requires that later changes do
    // not resize the history: 3.1e-4 s at dt 2e-4 s is only 1.55 samples and still fits.
    const step steps[] = {
        {1024, 1e-4, 1e6, -1, 0}, {700, 1e-4, 1e6, -1, 0},      {1024, 1e-4, 0.0, -1, 0}, {1024, 1e-4, 0.0, 2, 1e-4},
        {900, 2e-4, 0.0, -1, 0},  {1024, 2e-4, 3e5, 1, 3.1e-4}, {1024, 2e-4, 3e5, -1, 0},
    };
    std::size_t at = 0;
    for (const step& st : steps) {
        if (st.path >= 0) {
            EXPECT_TRUE(e->set_vector_parameter_element("T", st.delay, st.path));
            reference.t[static_cast<std::size_t>(st.path)] = st.delay;
        }
        e->input(0).sample_interval = st.dt;
        e->input(0).carrier_frequency = st.fc;
        // Output accumulates over the steps, so the size beforehand marks where this step's
        // samples begin.
        const std::size_t before = e->output(0).samples.size();
        // Stopping on a failure matters because both sides carry history and fading state; once
        // they are out of step, each later comparison would fail too.
        ASSERT_EQ(evaluate_next(*e, st.n), 0);
        const std::vector<complex_value> expected = reference.evaluate(&x[at], st.n, st.dt, st.fc);
        const std::vector<complex_value> got(e->output(0).samples.begin() + static_cast<std::ptrdiff_t>(before),
                                             e->output(0).samples.end());
        EXPECT_TRUE(same_samples(got, expected)) << "step at sample " << at;
        at += static_cast<std::size_t>(st.n);
    }
}

// Computes the v of the header comment. Past 20000 lags it uses that J0^2(x) averages 1 / (pi x),
// which sums to a logarithm: for n = 2^20 and fd * dt = 0.05 the tail is ln(52.4) / 0.987, about
// 4.0, and counts twice in the result.
double variance_inflation(double fd_dt, std::size_t n) {
    const double a = 2 * pi * fd_dt;
    const std::size_t exact = std::min<std::size_t>(n, 20000);
    double sum = 0.0;
    for (std::size_t lag = 1; lag < exact; ++lag) sum += std::pow(std::cyl_bessel_j(0.0, a * lag), 2);
    if (n > exact) sum += std::log(static_cast<double>(n) / exact) / (pi * a);
    return 1 + 2 * sum;
}

constexpr int statistics_blocks = 1024;

TEST(Mrfc, OnePathWithoutDelayIsTheInputTimesAGainOfUnitPower) {
    setup s;
    s.t = {0, 1e-3};
    s.rp = {0};  // the second path has no power entry: inactive
    auto e = make_mrfc(s);
    e->prepare();
    const std::vector<complex_value> x = random_signal(statistics_blocks * 1024);
    const std::vector<complex_value> out = run(*e, x, statistics_blocks);

    // Rebuilds the gains outside the model from the same seed, design and amplitude. A process
    // with a single path is enough, since the inactive second path draws nothing.
    ormel::dravik::fading_process fading;
    fading.reset(1);
    ASSERT_TRUE(fading.design(s.fd, s.dt));
    ormel::dravik::random_source generator(0);
    double power = 0.0;
    for (std::size_t m = 0; m < out.size(); ++m) {
        const complex_value g = fading.next_gain(0, 1 / std::sqrt(2.0), generator);
        const complex_value y = times(x[m], g);
        ASSERT_NEAR(out[m].re, y.re, 1e-12) << m;
        ASSERT_NEAR(out[m].im, y.im, 1e-12) << m;
        power += g.re * g.re + g.im * g.im;
    }
    // With v near 30 and 2^20 samples this is about 0.005, so the mean power may miss 1 by roughly
    // 0.027.
    const double se = std::sqrt(variance_inflation(s.fd * s.dt, out.size()) / out.size());
    EXPECT_NEAR(power / out.size(), 1.0, 5 * se);
}

TEST(Mrfc, WithoutCarrierGainsAreRealNonNegativeAndEqualPathsShareThePower) {
    // Pulses every 8 samples; path 1 is 3 samples late, so output 8i carries path 0's gain and 8i + 3
    // path 1's. With fc = 0 each is the gain's squared magnitude.
    setup s;
    s.t = {0, 3e-4};
    // The shared level cancels in sigma: with equal powers each path gets half of the total,
    // whatever the dB value.
    s.rp = {-2, -2};
    s.fc = 0.0;
    auto e = make_mrfc(s);
    e->prepare();
    std::vector<complex_value> pulses(statistics_blocks * 1024, complex_value{0.0, 0.0});
    for (std::size_t i = 0; i < pulses.size(); i += 8) pulses[i] = complex_value{1.0, 0.0};
    const std::vector<complex_value> out = run(*e, pulses, statistics_blocks);
    double sum[2] = {0.0, 0.0};
    for (std::size_t i = 0; i + 3 < out.size(); i += 8) {
        for (int path = 0; path < 2; ++path) {
            const complex_value& y = out[i + 3 * path];
            // The squared magnitude cannot be negative, but transform round-off can push a value
            // near zero slightly below it.
            ASSERT_GT(y.re, -1e-12) << i;
            ASSERT_NEAR(y.im, 0.0, 1e-12) << i;
            sum[path] += y.re;
        }
    }
    const std::size_t n = out.size() / 8;
    // Each path is seen once in 8 samples, so the lag step is 8 * 0.05 = 0.4 and n is an eighth of
    // the output. The factor 0.5 below scales the error to the expected mean.
    const double se = std::sqrt(variance_inflation(8 * s.fd * s.dt, n) / n);
    EXPECT_NEAR(sum[0] / n, 0.5, 5 * se * 0.5);
    EXPECT_NEAR(sum[1] / n, 0.5, 5 * se * 0.5);
}

TEST(Mrfc, WholeSampleDelayWithoutCarrierShiftsTheInput) {
    // The same seed and a single path give the same gains whatever the delay; the undelayed run on
    // ones shows them (as |g|^2, since fc = 0).
    setup delayed;
    delayed.t = {3e-4};
    delayed.fc = 0.0;
    // The copy keeps seed, powers and carrier the same, leaving the delay as the only difference
    // between the two runs.
    setup gains = delayed;
    gains.t = {0};
    auto a = make_mrfc(delayed);
    auto b = make_mrfc(gains);
    a->prepare();
    b->prepare();
    const std::vector<complex_value> x = random_signal(2 * 1024);
    const std::vector<complex_value> out = run(*a, x, 2);
    const std::vector<complex_value> g = run(*b, ones(2 * 1024), 2);
    for (std::size_t m = 0; m < out.size(); ++m) {
        // The history starts at zero.
        const complex_value in = m < 3 ? complex_value{0.0, 0.0} : x[m - 3];
        ASSERT_NEAR(out[m].re, in.re * g[m].re, 1e-12) << m;
        ASSERT_NEAR(out[m].im, in.im * g[m].re, 1e-12) << m;
    }
}

TEST(Mrfc, SampleCountsAreCutTo1024AndZeroOrNegativeCountsLeaveTheFadingAlone) {
    const std::vector<complex_value> x = random_signal(3 * 1024);
    auto plain = make_mrfc(setup{});
    plain->prepare();
    const std::vector<complex_value> expected = run(*plain, x, 2);

    auto e = make_mrfc(setup{});
    e->prepare();
    ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(evaluate_next(*e, 0), 0);
    // The reference host reads a negative setting as "all samples left", so a host that answers a
    // negative count is played by a callback of its own.
    e->install_raw_callback(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT,
                            reinterpret_cast<void (*)(void)>(+[](const int*) -> int { return -5; }));
    // Called directly, as the host's own count setting plays no part while the replaced callback
    // answers.
    EXPECT_EQ(e->evaluate(), 0);
    // The host's callback must be back before the next block, or that evaluation would still be
    // told -5.
    e->install_callback(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT);
    EXPECT_TRUE(e->output(0).samples.empty());
    // The call bypasses evaluate_next because the model takes 1024 of the 2000 samples; the offset
    // is then set to 1024 by hand so that the second block follows on.
    e->input(0).sample_count = 2000;
    EXPECT_EQ(e->evaluate(), 0);
    EXPECT_EQ(e->output(0).samples.size(), 1024u);
    e->input(0).offset = 1024;
    // A zero count between the two blocks would show up in the final comparison if it drew a gain
    // or moved the history.
    EXPECT_EQ(evaluate_next(*e, 0), 0);
    EXPECT_EQ(evaluate_next(*e, 1024), 0);
    EXPECT_TRUE(same_samples(e->output(0).samples, expected));
}

TEST(Mrfc, RunsEqualToAReferenceRun) {
    setup reference;
    reference.t = {0, 2e-4};
    reference.rp = {0, -4};
    auto reference_element = make_mrfc(reference);
    reference_element->prepare();
    const std::vector<complex_value> x = random_signal(2 * 1024);
    const std::vector<complex_value> expected = run(*reference_element, x, 2);

    // Padding to twelve entries with -inf dB has to give the same run as leaving those entries
    // out.
    setup padded = reference;
    padded.t.resize(12, 0.0);
    padded.rp.resize(12, -inf);
    // The change is applied between the two blocks. It is a plain function pointer, so a lambda
    // used here cannot capture anything.
    struct equal_case {
        const char* what;
        setup s;
        void (*during_run)(ormel::host::element&);
    };
    auto no_change = [](ormel::host::element&) {};
    const equal_case cases[] = {
        {"short T and RP are paths at -inf dB", padded, no_change},
        {"derived values set during the run are kept for the next prepare", reference,
         [](ormel::host::element& e) {
             for (const char* name : {"CHANNEL_LENGTH", "NPTS", "FILTER_LENGTH", "SIGMA"})
                 EXPECT_EQ(e.set_parameter(name, 7.0), 0) << name;
         }},
    };
    for (const equal_case& c : cases) {
        auto e = make_mrfc(c.s);
        e->prepare();
        ormel::testing::feed(*e, 0, x, ORMEL_SIGNAL_COMPLEX);
        EXPECT_EQ(evaluate_next(*e, 1024), 0) << c.what;
        c.during_run(*e);
        EXPECT_EQ(evaluate_next(*e, 1024), 0) << c.what;
        EXPECT_TRUE(same_samples(e->output(0).samples, expected)) << c.what;
    }

    // A new prepare repeats the run from the seed; another seed fades differently.
    EXPECT_EQ(reference_element->teardown(), 0);
    // Without this, run would return the earlier 2048 samples together with the new ones and the
    // comparison could not hold.
    reference_element->clear_outputs();
    reference_element->prepare();
    EXPECT_TRUE(same_samples(run(*reference_element, x, 2), expected));
    reference_element->clear_outputs();
    // Set before prepare because the generator is started from the seed there.
    reference_element->set_parameter("SEED", 1);
    reference_element->prepare();
    EXPECT_FALSE(same_samples(run(*reference_element, x, 2), expected));
}

TEST(Mrfc, NoActivePathWritesZeros) {
    setup s;
    s.rp = {-inf};
    auto e = make_mrfc(s);
    e->prepare();
    for (const complex_value& y : run(*e, random_signal(1024), 1)) {
        // Comparing bits is stricter than comparing values: a negative zero would equal 0.0 but
        // fails here.
        EXPECT_TRUE(same_bits(y.re, 0.0));
        EXPECT_TRUE(same_bits(y.im, 0.0));
    }
}

// History and block have to share the 2048-sample window. 1500 + 1024 does not fit, 1500 + 548
// fills it exactly, and 549 is one too many. A refusal for size does not end the run, as the
// 548-sample block succeeds right after one.
TEST(Mrfc, DelayBeyondTheTransformWindowAnswersOneAndWritesNothing) {
    setup s;
    s.t = {0, 1500e-4};  // 1500 samples of history leave room for 548 new ones
    s.rp = {0, 0};
    auto e = make_mrfc(s);
    e->prepare();
    ormel::testing::feed(*e, 0, random_signal(2048), ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(evaluate_next(*e, 1024), 1);
    EXPECT_TRUE(e->output(0).samples.empty());
    EXPECT_EQ(evaluate_next(*e, 548), 0);
    EXPECT_EQ(e->output(0).samples.size(), 548u);
    EXPECT_EQ(evaluate_next(*e, 549), 1);

    setup far = s;
    // 1.0 s at dt 1e-4 s exceeds the window by the history alone, so even a single sample is
    // refused.
    far.t = {1.0};  // 10000 samples: no block fits
    auto f = make_mrfc(far);
    f->prepare();
    ormel::testing::feed(*f, 0, random_signal(1024), ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(evaluate_next(*f, 1024), 1);
    EXPECT_EQ(evaluate_next(*f, 1), 1);
    EXPECT_TRUE(f->output(0).samples.empty());
}

// Unlike a block that is too long, an unusable fd or dt spoils the whole run, even when both are
// put right before the next evaluation.
TEST(Mrfc, RunsTheFilterDesignCannotServeAnswerOneUntilTheNextPrepare) {
    struct refused_case {
        const char* what;
        double fd, dt;
    };
    const refused_case cases[] = {
        {"FD zero", 0.0, 1e-4},          {"FD negative", -3.0, 1e-4},
        {"FD not a number", nan, 1e-4},  {"FD infinite", inf, 1e-4},
        {"dt zero", 500.0, 0.0},         {"dt negative", 500.0, -1e-4},
        {"dt not a number", 500.0, nan}, {"fs / FD beyond the design", 1.0, 1e-9},
    };
    for (const refused_case& c : cases) {
        setup s;
        s.fd = c.fd;
        s.dt = c.dt;
        auto e = make_mrfc(s);
        e->prepare();
        ormel::testing::feed(*e, 0, ones(2048), ORMEL_SIGNAL_COMPLEX);
        EXPECT_EQ(evaluate_next(*e, 1024), 1) << c.what;
        // Mends both values, whichever of them the case had spoiled, to show that only a new
        // prepare lifts the refusal.
        e->input(0).sample_interval = 1e-4;
        e->set_parameter("FD", 500.0);
        EXPECT_EQ(evaluate_next(*e, 1024), 1) << c.what;
        EXPECT_TRUE(e->output(0).samples.empty()) << c.what;
        e->prepare();
        // Zero samples are enough to tell a usable run from a refused one, as they answer 0
        // without needing input.
        EXPECT_EQ(evaluate_next(*e, 0), 0) << c.what;
    }
}

// The ports and block sizes are in the table of test_models.cpp.
TEST(Mrfc, TAndRpAreVectorsAndTheDerivedValuesHaveNoRange) {
    auto e = make_element("mrfc");
    EXPECT_FALSE(e->set_text_parameter("FD", "5"));

    // The answer tells how the value was received: 2 for one outside the described range, 0 for a
    // plain scalar, and 1 for T, which is a vector.
    EXPECT_EQ(e->set_parameter("FD", 0), 2);
    EXPECT_EQ(e->set_parameter("NPTS", 5), 0);
    EXPECT_EQ(e->set_parameter("SEED", -1), 2);
    EXPECT_EQ(e->set_parameter("T", 0), 1);
    EXPECT_EQ(e->parameter_kind("T"), ORMEL_PARAMETER_VECTOR);
    EXPECT_EQ(e->parameter_kind("RP"), ORMEL_PARAMETER_VECTOR);
    // Names are case-sensitive: lower-case t is not the vector T.
    EXPECT_EQ(e->parameter_kind("t"), ORMEL_PARAMETER_SCALAR);
    EXPECT_EQ(e->parameter_kind("FD"), ORMEL_PARAMETER_SCALAR);
    EXPECT_STREQ(e->describe_parameter("FD"), "(0,1.7976931348623157e+308]");
    EXPECT_STREQ(e->describe_parameter("SEED"), "[0,2147483647]");
    EXPECT_STREQ(e->describe_parameter("NPTS"), "");
}

}  // namespace
