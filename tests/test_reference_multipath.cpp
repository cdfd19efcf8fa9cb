// indoorch and mnch against a plain, independent rewrite of their arithmetic, compared bit for bit
// over long runs.
//
// indoorch draws its tap weights from one uniform generator that every element of the process
// shares (x = x * 214013 + 2531011 mod 2^32 from x = 1, draw = bits 16..30 of x). This program
// mirrors that generator: every indoorch prepare below that succeeds advances the mirror by one
// draw per tap, so the tests stay in step whether they run together or one per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace {

using cx = ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;

// Shared by both indoorch reference objects and by the tests, so it has to advance in the same
// order as the library's prepares. A prepare of the reference without its counterpart in the
// library, or the reverse, shifts the expected weights of the indoorch tests that follow in the
// process.
std::uint32_t uniform_state = 1;

// Unsigned overflow wraps, which supplies the modulo 2^32. From state 1 the first step gives
// 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, so the first draw is 41. Results range from
// 0 to 32767.
int next_uniform() {
    uniform_state = uniform_state * 214013u + 2531011u;
    return static_cast<int>((uniform_state >> 16) & 0x7FFFu);
}

// The same seed and length give the same signal within a build, and the signal goes to library and
// reference alike. Braces fix the evaluation order: the real part takes the earlier draw, the
// imaginary part the later one.
std::vector<cx> gaussian_signal(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<cx> x(n);
    for (cx& v : x) v = cx{normal(engine), normal(engine)};
    return x;
}

// EXPECT rather than ASSERT, so a mismatch in one case is reported and the remaining cases of the
// loop still run.
void expect_same(const std::vector<cx>& library, const std::vector<cx>& reference, const std::string& what) {
    EXPECT_TRUE(ormel::testing::same_samples(library, reference)) << what << ": library against reference";
}

// ------------------------------------------------------------------------------------------ indoorch

struct indoorch_reference {
    // In seconds. prepare replaces a value next to zero by 1e-18 and leaves the replacement here
    // for later prepares.
    double delay_spread;
    // Index of the last tap, not a count: taps and line both hold kmax + 1 entries.
    int kmax = 0;
    std::vector<cx> taps{};
    // Past input samples, newest at index 0 and older ones at rising indices.
    std::vector<cx> line{};

    // Sets K = ceil(10 * delay_spread / t), clears the delay line and draws new weights. With a
    // spread of 0.05 and t = 1 the ratio 0.5 rounds up to K = 1, so there are two taps. A refusal
    // returns 1 before the members or the shared generator are touched.
    int prepare(double t) {
        int k;
        double norm;
        // A spread of exactly zero would make the exponent of tap 0 below 0 / 0, a NaN. With 1e-18
        // in its place that exponent is 0 and the single tap has f = 1. Tiny negative values such
        // as -1e-19 take this branch too.
        if (std::fabs(delay_spread) < 1e-18) {
            delay_spread = 1e-18;
            k = 0;
            norm = 1.0;
        } else {
            const double ratio = std::ceil(delay_spread * 10.0 / t);
            // K + 1 must be a positive count of taps that fits 32 bits.
            if (!(ratio >= 0 && ratio < 2147483647.0)) return 1;
            k = static_cast<int>(ratio);
            // The reciprocal of the geometric sum of exp(-i * t / delay_spread) for i = 0 to k, so
            // those exponentials times norm add up to 1.
            norm = (1.0 - std::exp(-(t / delay_spread))) /
                   (1.0 - std::exp(-(static_cast<double>(k + 1) * t / delay_spread)));
        }
        kmax = k;
        // Reassigning the line drops the samples of an earlier run, so the output after a second
        // prepare starts from zero history.
        line.assign(static_cast<std::size_t>(k) + 1, cx{0, 0});
        taps.assign(static_cast<std::size_t>(k) + 1, cx{0, 0});
        const double s = std::sqrt(norm * 0.5);
        // Taps draw in rising index order. Another order would hand the same draws to different
        // taps, and the comparison would fail.
        for (int i = 0; i <= k; ++i) {
            // The multiplication comes before the division on purpose: regrouping as i * (t /
            // delay_spread) may round differently, and the results are compared bit for bit.
            const double f = std::exp(-(static_cast<double>(i) * t / delay_spread));
            const double a = f * s;
            // w lies in [0, 1), at most 32767 / 32768. One draw serves both parts of the tap, so
            // real and imaginary part are equal.
            const double w = next_uniform() / 32768.0;
            taps[static_cast<std::size_t>(i)] = cx{w * a, w * a};
        }
        return 0;
    }

    // Shifts the delay line and sums the products in one pass from the oldest tap down to tap 0.
    // The summation order is part of the result, since floating-point addition in another order
    // can round differently. last_tap must not exceed kmax. If it is negative, the loop does not
    // run: the result is zero and the input is not stored.
    cx evaluate(const cx& input, int last_tap) {
        cx acc{0, 0};
        for (int k = last_tap; k >= 0; --k) {
            const auto i = static_cast<std::size_t>(k);
            // Going downwards, line[i - 1] is still the previous evaluation's value when it is
            // copied. An upward pass would smear one sample over the whole line.
            if (k > 0) line[i] = line[i - 1];
            if (k == 0) line[0] = input;
            const cx x = line[i];
            const cx h = taps[i];
            acc.re += x.re * h.re - x.im * h.im;
            acc.im += x.re * h.im + x.im * h.re;
        }
        return acc;
    }
};

struct indoorch_case {
    std::string name;
    double delay_spread;  // s
    double t;             // s
    int evaluations;
    // Written to M_KMAX between prepare and the first evaluate, so the number of weights drawn
    // still follows from the delay spread.
    double m_kmax_after_prepare;  // NaN: not set
};

// Each case builds a new element, but the draw sequence runs on from case to case, so adding or
// reordering cases changes the weights of the later ones. In the case just above a whole number,
// 0.07 * 10 / 0.7 comes out slightly over 1 in double arithmetic, and ceil turns it into K = 2,
// three taps.
TEST(ReferenceIndoorch, EveryOutputSampleMatchesAcrossDelaySpreads) {
    const double unset = std::nan("");
    const std::vector<indoorch_case> cases{
        {"default delay spread: one tap", 0, 1e-6, 500, unset},
        {"51 taps", 5e-8, 1e-8, 20000, unset},
        {"ratio just above a whole number", 0.07, 0.7, 500, unset},
        {"tiny negative delay spread", -1e-19, 1e-6, 300, unset},
        {"one delay spread per sample", 1e-6, 1e-6, 2000, unset},
        {"half a sample: two taps", 0.05, 1, 500, unset},
        {"1001 taps", 1e-6, 1e-8, 10000, unset},
        {"33 taps, fractional ratio", 3.3e-7, 1e-7, 2000, unset},
        {"last tap index above K clamps to K", 5e-8, 1e-8, 1000, 1e9},
        {"shorter filter from M_KMAX", 5e-8, 1e-8, 1000, 7},
        {"negative M_KMAX gives zeros", 5e-8, 1e-8, 200, -4},
    };
    for (const indoorch_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = make_element("indoorch");
        element->set_parameter("DELAY_SPREAD", c.delay_spread);
        element->input(0).sample_interval = c.t;
        const std::vector<cx> input = gaussian_signal(static_cast<std::size_t>(c.evaluations), 3);
        ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
        indoorch_reference ref{c.delay_spread};
        // Library and reference prepare in pairs, so both take the same stretch of the draw
        // sequence. If an assertion stops the test between the two, the mirror falls behind for
        // later indoorch tests.
        ASSERT_EQ(element->prepare(), 0);
        ASSERT_EQ(ref.prepare(c.t), 0);
        int last_tap = ref.kmax;
        if (!std::isnan(c.m_kmax_after_prepare)) {
            EXPECT_EQ(element->set_parameter("M_KMAX", c.m_kmax_after_prepare), 0);
            // The expected rule is the smaller of the two: 1e9 falls back to K, 7 uses taps 0 to
            // 7, and -4 stays negative, which makes the reference return zeros.
            last_tap = std::min(static_cast<int>(c.m_kmax_after_prepare), ref.kmax);
        }
        std::vector<cx> expected;
        for (int n = 0; n < c.evaluations; ++n) {
            // The offset selects the current sample, so each evaluate handles one input sample and
            // the output grows by one.
            element->input(0).offset = static_cast<std::size_t>(n);
            ASSERT_EQ(element->evaluate(), 0);
            expected.push_back(ref.evaluate(input[static_cast<std::size_t>(n)], last_tap));
        }
        expect_same(element->output(0).samples, expected, c.name);
    }
}

// Drawn delay spreads from a hundredth of a sample to 30 samples, each over a short run.
TEST(ReferenceIndoorch, DrawnDelaySpreads) {
    std::mt19937 engine(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        const double t = std::pow(10.0, -9.0 + 6.0 * unit(engine));
        // The ratio of spread to t runs from 0.01 to about 31.6, hence K from 1 to 317, or 2 to
        // 318 taps. The 400 input samples below are enough for the longest line to fill.
        const double spread = t * std::pow(10.0, -2.0 + 3.5 * unit(engine));
        SCOPED_TRACE(std::to_string(spread) + " s at " + std::to_string(t) + " s");
        auto element = make_element("indoorch");
        element->set_parameter("DELAY_SPREAD", spread);
        element->input(0).sample_interval = t;
        const std::vector<cx> input = gaussian_signal(400, 100 + static_cast<unsigned>(k));
        ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
        indoorch_reference ref{spread};
        ASSERT_EQ(element->prepare(), 0);
        ASSERT_EQ(ref.prepare(t), 0);
        std::vector<cx> expected;
        for (std::size_t n = 0; n < input.size(); ++n) {
            element->input(0).offset = n;
            ASSERT_EQ(element->evaluate(), 0);
            expected.push_back(ref.evaluate(input[n], ref.kmax));
        }
        expect_same(element->output(0).samples, expected, "drawn delay spread");
    }
}

TEST(ReferenceIndoorch, RefusedTapCountsDrawNothing) {
    // One pair per way of failing the range test: a ratio of -10, a division by zero that gives
    // infinity, and 1e10, which is too large for 32 bits.
    const std::vector<std::pair<double, double>> refused{{-1.0, 1.0}, {1e-6, 0.0}, {1e3, 1e-6}};
    for (const auto& [spread, t] : refused) {
        auto element = make_element("indoorch");
        element->set_parameter("DELAY_SPREAD", spread);
        element->input(0).sample_interval = t;
        EXPECT_EQ(element->prepare(), 1) << spread << " s at " << t << " s";
    }
    // The shared sequence goes on where the last accepted prepare left it.
    auto element = make_element("indoorch");
    element->set_parameter("DELAY_SPREAD", 2e-8);
    element->input(0).sample_interval = 1e-8;
    const std::vector<cx> input = gaussian_signal(300, 4);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    indoorch_reference ref{2e-8};
    ASSERT_EQ(element->prepare(), 0);
    // The mirror was not advanced for the refused prepares, so equal output here shows that the
    // library did not draw for them either. A single extra draw would shift the weights of this
    // element.
    ASSERT_EQ(ref.prepare(1e-8), 0);
    std::vector<cx> expected;
    for (std::size_t n = 0; n < input.size(); ++n) {
        element->input(0).offset = n;
        ASSERT_EQ(element->evaluate(), 0);
        expected.push_back(ref.evaluate(input[n], ref.kmax));
    }
    expect_same(element->output(0).samples, expected, "after refused prepares");
}

// Within a round the first element takes its draws and the second takes the ones that follow, so
// the two get different weights despite equal settings. Three rounds show that a repeated prepare
// goes on with the sequence instead of restarting it.
TEST(ReferenceIndoorch, TwoElementsAndRepreparesShareOneDrawSequence) {
    auto a = make_element("indoorch");
    auto b = make_element("indoorch");
    const std::vector<cx> input = gaussian_signal(400, 5);
    for (auto* e : {a.get(), b.get()}) {
        e->set_parameter("DELAY_SPREAD", 3e-8);
        e->input(0).sample_interval = 1e-8;
        ormel::testing::feed(*e, 0, input, ORMEL_SIGNAL_COMPLEX);
    }
    indoorch_reference ra{3e-8};
    indoorch_reference rb{3e-8};
    std::vector<cx> expected_a;
    std::vector<cx> expected_b;
    for (int run = 0; run < 3; ++run) {
        // The order a, ra, b, rb matters: the two references share uniform_state, so preparing rb
        // before ra would swap their weights.
        ASSERT_EQ(a->prepare(), 0);
        ASSERT_EQ(ra.prepare(1e-8), 0);
        ASSERT_EQ(b->prepare(), 0);
        ASSERT_EQ(rb.prepare(1e-8), 0);
        for (std::size_t n = 0; n < input.size(); ++n) {
            a->input(0).offset = n;
            b->input(0).offset = n;
            ASSERT_EQ(a->evaluate(), 0);
            ASSERT_EQ(b->evaluate(), 0);
            expected_a.push_back(ra.evaluate(input[n], ra.kmax));
            expected_b.push_back(rb.evaluate(input[n], rb.kmax));
        }
    }
    expect_same(a->output(0).samples, expected_a, "first element");
    expect_same(b->output(0).samples, expected_b, "second element");
}

// ---------------------------------------------------------------------------------------------- mnch

struct mnch_reference {
    int num_path = 0;
    // Largest positive delay in samples, and the length of line. It is 0 when no path has a
    // positive delay.
    int channel_length = 0;
    std::vector<int> delays{};
    std::vector<cx> taps{};
    // Previous input samples, oldest first and newest at channel_length - 1, the reverse of the
    // indoorch line.
    std::vector<cx> line{};

    // Path count and delays are truncated toward zero: L = 3.7 gives 3 paths, a delay of 2.9
    // becomes 2 and -0.5 becomes 0. Vectors longer than the path count are accepted and their
    // extra entries ignored; a shorter one returns 1 with the members unchanged.
    int prepare(double l, const std::vector<double>& d, const std::vector<double>& gain,
                const std::vector<double>& phase) {
        const int n = static_cast<int>(l);
        const auto count = static_cast<std::size_t>(n);
        // The sign test comes first because a negative n turns into a huge count in the unsigned
        // conversion.
        if (n < 0 || d.size() < count || gain.size() < count || phase.size() < count) return 1;
        num_path = n;
        delays.assign(count, 0);
        taps.assign(count, cx{0, 0});
        int c = 0;
        for (std::size_t i = 0; i < count; ++i) {
            delays[i] = static_cast<int>(d[i]);
            // c starts at 0, so negative delays do not affect the line length.
            if (delays[i] > c) c = delays[i];
            // Gain and phase in polar form, the phase in radians.
            taps[i] = cx{gain[i] * std::cos(phase[i]), gain[i] * std::sin(phase[i])};
        }
        channel_length = c;
        line.assign(static_cast<std::size_t>(c), cx{0, 0});
        return 0;
    }

    // input(j) is input sample j of the current evaluation.
    template <class Input>
    cx evaluate(const Input& input, int paths) {
        cx acc{0, 0};
        for (int i = 0; i < paths; ++i) {
            const int a = delays[static_cast<std::size_t>(i)];
            // The line is read before the shift, so its last entry is the previous sample. With
            // channel_length 2 it holds x[n-2], x[n-1], and a delay of 2 reads index 0. Delays of
            // zero or less skip the line: 0 reads the current sample, -3 the one three ahead.
            const cx x = a > 0 ? line[static_cast<std::size_t>(channel_length - a)] : input(-a);
            const cx h = taps[static_cast<std::size_t>(i)];
            const cx term{x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re};
            acc.re += term.re;
            acc.im += term.im;
        }
        // Runs upwards, so each entry is read before it is overwritten. The shift covers the whole
        // line even when paths leaves out the longest delay.
        for (int j = 0; j + 1 < channel_length; ++j)
            line[static_cast<std::size_t>(j)] = line[static_cast<std::size_t>(j + 1)];
        // Without the guard an empty line would be written at index -1.
        if (channel_length > 0) line[static_cast<std::size_t>(channel_length - 1)] = input(0);
        return acc;
    }
};

struct mnch_case {
    std::string name;
    double l;
    std::vector<double> d;
    std::vector<double> gain;
    std::vector<double> phase;
    int evaluations;
    double num_path_after_prepare;        // NaN: not set
    // Goes to the library alone; the reference keeps its own length, so the expected output is
    // that of an unchanged CHANNEL_LENGTH.
    double channel_length_after_prepare;  // NaN: not set
};

TEST(ReferenceMnch, EveryOutputSampleMatchesAcrossPathSets) {
    const double unset = std::nan("");
    // Mixes whole, fractional, negative and long delays. 255.5 truncates to 255, which sets the
    // line length.
    const std::vector<double> twelve_d{0, 1, 2.9, -0.5, 7, 13, 40, 3, 100, 255.5, 2, 64};
    const std::vector<double> twelve_g{1, 0.9, 0.5, 0.3, 0.25, 0.2, 0.1, 0.7, 0.05, 0.02, 1.5, 0.33};
    const std::vector<double> twelve_p{
        0, 0.3, -1.2, 3.1, 2.2, -2.9, 6.0, 1e3, -0.001, 0.5, 1.5707963267948966, -3.141592653589793};
    const std::vector<mnch_case> cases{
        {"one path through", 1, {0}, {1}, {0}, 500, unset, unset},
        {"two paths, impulse-response case", 2, {0, 2}, {1, 0.5}, {0, 0}, 500, unset, unset},
        {"three default paths with phases", 3, {0, 1, 5}, {0.8, 0.5, 0.3}, {0.1, 2.0, -1.0}, 1000, unset, unset},
        {"twelve paths, long and fractional delays", 12, twelve_d, twelve_g, twelve_p, 20000, unset, unset},
        {"fractional L truncates", 3.7, {4, 0, 9, 50}, {1, 2, 3, 4}, {0.5, 0.25, 1, 9}, 800, unset, unset},
        {"negative delays read ahead in the current block",
         4,
         {-2, 0, 3, -7},
         {1, 0.5, 0.25, 0.125},
         {0, 1, 2, 3},
         800,
         unset,
         unset},
        {"only negative delays: no delay line", 2, {-1, -3}, {1, 2}, {0.3, -0.3}, 400, unset, unset},
        {"no paths", 0, {}, {}, {}, 100, unset, unset},
        {"signed zero gains", 2, {0, 1}, {-0.0, 0.0}, {0, 3}, 100, unset, unset},
        {"vectors longer than L", 2, {1, 2, 3, 4}, {1, 1, 1, 1}, {0, 1, 2, 3}, 300, unset, unset},
        {"NUM_PATH lowered after prepare", 5, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, 400, 2, unset},
        {"NUM_PATH raised after prepare clamps", 3, {0, 4, 2}, {1, 2, 3}, {0, 1, 2}, 400, 12, unset},
        {"CHANNEL_LENGTH raised after prepare clamps", 3, {0, 4, 2}, {1, 2, 3}, {0, 1, 2}, 400, unset, 1000},
    };
    for (const mnch_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto element = make_element("mnch");
        element->set_parameter("L", c.l);
        element->append_vector_parameter("D", c.d);
        element->append_vector_parameter("GAIN", c.gain);
        element->append_vector_parameter("PHASE", c.phase);
        const std::vector<cx> input = gaussian_signal(static_cast<std::size_t>(c.evaluations), 7);
        ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
        mnch_reference ref;
        ASSERT_EQ(element->prepare(), 0);
        ASSERT_EQ(ref.prepare(c.l, c.d, c.gain, c.phase), 0);
        int paths = ref.num_path;
        if (!std::isnan(c.num_path_after_prepare)) {
            EXPECT_EQ(element->set_parameter("NUM_PATH", c.num_path_after_prepare), 0);
            // Raising the count to 12 leaves the three prepared paths, and lowering it to 2 keeps
            // the first two.
            paths = std::min(static_cast<int>(c.num_path_after_prepare), ref.num_path);
        }
        if (!std::isnan(c.channel_length_after_prepare)) {
            EXPECT_EQ(element->set_parameter("CHANNEL_LENGTH", c.channel_length_after_prepare), 0);
        }
        std::vector<cx> expected;
        for (int n = 0; n < c.evaluations; ++n) {
            element->input(0).offset = static_cast<std::size_t>(n);
            ASSERT_EQ(element->evaluate(), 0);
            // Reads ahead of sample n, with zero beyond the end of the signal. In the case with
            // delay -7, evaluation 799 asks for index 806 of 800 samples and gets zero. j is not
            // negative here, because evaluate passes 0 or -a for a <= 0.
            auto at = [&](int j) {
                const auto i = static_cast<std::size_t>(n + j);
                return i < input.size() ? input[i] : cx{0, 0};
            };
            expected.push_back(ref.evaluate(at, paths));
        }
        expect_same(element->output(0).samples, expected, c.name);
    }
}

// Drawn path sets: 1 to 12 paths, delays from -5 to 200 samples, whole and fractional.
TEST(ReferenceMnch, DrawnPathSets) {
    std::mt19937 engine(32);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        // unit stays below 1, so the truncated product is 0 to 11 and l is 1 to 12.
        const int l = 1 + static_cast<int>(unit(engine) * 12);
        std::vector<double> d, gain, phase;
        for (int i = 0; i < l; ++i) {
            const double delay = -5 + 205 * unit(engine);
            // About half of the delays are made whole. floor and the later truncation differ below
            // zero: -4.3 becomes -5 if floored here, but -4 if left fractional.
            d.push_back(unit(engine) < 0.5 ? std::floor(delay) : delay);
            gain.push_back(2 * unit(engine) - 0.5);
            phase.push_back(20 * unit(engine) - 10);
        }
        SCOPED_TRACE(k);
        auto element = make_element("mnch");
        element->set_parameter("L", l);
        element->append_vector_parameter("D", d);
        element->append_vector_parameter("GAIN", gain);
        element->append_vector_parameter("PHASE", phase);
        // 600 samples are well beyond the longest delay of 200, so the line fills and old samples
        // reach the output.
        const std::vector<cx> input = gaussian_signal(600, 200 + static_cast<unsigned>(k));
        ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
        mnch_reference ref;
        ASSERT_EQ(element->prepare(), 0);
        ASSERT_EQ(ref.prepare(l, d, gain, phase), 0);
        std::vector<cx> expected;
        for (std::size_t n = 0; n < input.size(); ++n) {
            element->input(0).offset = n;
            ASSERT_EQ(element->evaluate(), 0);
            expected.push_back(ref.evaluate(
                [&](int j) {
                    const std::size_t i = n + static_cast<std::size_t>(j);
                    return i < input.size() ? input[i] : cx{0, 0};
                },
                ref.num_path));
        }
        expect_same(element->output(0).samples, expected, "drawn path set");
    }
}

// After the first run D reads 3, 1, 9, 9, and L is still 2. Both runs are expected to use delays 3
// and 1 and to start with a cleared line, so the second block of 300 outputs repeats the first.
TEST(ReferenceMnch, SecondRunUsesTheFirstEntriesOfTheGrownVectors) {
    auto element = make_element("mnch");
    element->set_parameter("L", 2);
    const std::vector<double> d{3, 1}, gain{0.5, 2}, phase{1, -1};
    element->append_vector_parameter("D", d);
    element->append_vector_parameter("GAIN", gain);
    element->append_vector_parameter("PHASE", phase);
    const std::vector<cx> input = gaussian_signal(600, 8);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    std::vector<cx> expected;
    for (int run = 0; run < 2; ++run) {
        mnch_reference ref;
        ASSERT_EQ(element->prepare(), 0);
        ASSERT_EQ(ref.prepare(2, d, gain, phase), 0);
        for (std::size_t n = 0; n < 300; ++n) {
            element->input(0).offset = n;
            ASSERT_EQ(element->evaluate(), 0);
            // No range check is needed: both delays are positive, so j is 0 and n stays below 300
            // of the 600 samples.
            expected.push_back(ref.evaluate([&](int j) { return input[n + static_cast<std::size_t>(j)]; }, 2));
        }
        element->append_vector_parameter("D", {9, 9});
        element->append_vector_parameter("GAIN", {9, 9});
        element->append_vector_parameter("PHASE", {9, 9});
    }
    expect_same(element->output(0).samples, expected, "two runs");
}

TEST(ReferenceMnch, PrepareRefusesShortVectorsAndNegativePathCounts) {
    struct refused {
        double l;
        std::vector<double> d, gain, phase;
    };
    // The first three cases shorten one vector each, so every length check is exercised
    // separately. The last has vectors of one entry and a negative L.
    const std::vector<refused> cases{
        {3, {0, 1}, {1, 1, 1}, {0, 0, 0}},
        {3, {0, 1, 2}, {1, 1}, {0, 0, 0}},
        {3, {0, 1, 2}, {1, 1, 1}, {0}},
        {-1, {0}, {1}, {0}},
    };
    for (const refused& c : cases) {
        auto element = make_element("mnch");
        element->set_parameter("L", c.l);
        element->append_vector_parameter("D", c.d);
        element->append_vector_parameter("GAIN", c.gain);
        element->append_vector_parameter("PHASE", c.phase);
        EXPECT_EQ(element->prepare(), 1) << "L " << c.l;
    }
}

}  // namespace
