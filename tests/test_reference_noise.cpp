// The four noise models and their generator against a second, deliberately plain implementation
// of the same arithmetic, written here from the model definitions without looking at the library's
// code. Every output sample is compared bit for bit, over long runs and many parameter sets, along
// with every samples_consumed answer and every hook result. Users check the library the same way
// against implementations of their own, so any difference in the order of floating-point
// operations, in which Gaussian value goes where, or in the clock of the power-driven models shows
// up here as the first differing sample.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"
#include "plain_source.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;
using ormel::testing::same_bits;
using ormel::testing::same_samples;

// NaN and infinity reach the models as seeds, SNR values, block lengths and sample intervals. The
// plain model is written so that each comparison with NaN has a defined outcome.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
// Any kind other than 0 and 1 is fixed-point to the host.
constexpr int fixed_point_kind = 2;

// --- the plain transcription ---------------------------------------------------------------------

std::int32_t plain_truncate_to_int32(double x) {
    // The bounds are open, one step outside the int range, because truncation brings fractions
    // back in: 2147483647.9 gives 2147483647 and -2147483648.9 gives -2147483648. The test is
    // negated so that NaN, which fails both comparisons, also takes the INT32_MIN branch and never
    // reaches the cast, which is undefined for a value that does not fit.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

// Truncate to 64 bits (NaN and out of range give the most negative value), keep the low 32 bits.
std::int32_t plain_low_32_bits(double x) {
    // This default stands for NaN and out-of-range input. Its low 32 bits are all zero, so a seed
    // of NaN, infinity or 1e300 ends up as 0.
    std::int64_t wide = INT64_MIN;
    // The upper bound is exclusive because 2^63 itself does not fit an int64, while the lower
    // bound -2^63 does.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) wide = static_cast<std::int64_t>(x);
    // For example, 4294967301.0 is 2^32 + 5 and keeps 5, while -4294967297.5 truncates to
    // -4294967297 and keeps 0xFFFFFFFF, which the return turns into -1.
    const std::uint32_t low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide) & 0xFFFFFFFFu);
    // The sign is restored by subtracting 2^32 in 64 bits, so no out-of-range unsigned value is
    // converted to a signed type: 0x80000000 becomes 2147483648 - 4294967296 = -2147483648.
    return low < 0x80000000u ? static_cast<std::int32_t>(low)
                             : static_cast<std::int32_t>(static_cast<std::int64_t>(low) - 4294967296LL);
}

// 10 dB gives 10 and -200 dB gives 1e-20. The results feed bit-for-bit comparisons, so a form that
// is only mathematically equal, such as an exp of a scaled value, could differ in the last bit.
double plain_db_to_linear(double db) { return std::pow(10.0, db / 10.0); }

using ormel::testing::plain_source;

// What a model sees of input sample `index` of a port: the host's sample taken as_real (re) or
// as_complex; fixed-point samples read as 0 and (0, 0). An index past the samples reads 0.
complex_value model_view(const ormel::host::input_port& in, int index, bool as_complex) {
    // The port's offset is added before the bounds test, so a block longer than the remaining
    // samples is padded with zeros instead of reading past the vector.
    const std::size_t at = in.offset + static_cast<std::size_t>(index);
    const complex_value s = at < in.samples.size() ? in.samples[at] : complex_value{0.0, 0.0};
    if (in.kind == ORMEL_SIGNAL_REAL) return complex_value{s.re, 0.0};
    // A real model fed complex samples sees the real part alone, so the imaginary part adds
    // neither signal power nor output.
    if (in.kind == ORMEL_SIGNAL_COMPLEX) return as_complex ? s : complex_value{s.re, 0.0};
    return complex_value{0.0, 0.0};
}

// awgn (is_complex false) and cawgn (true).
struct plain_block_noise {
    // The host-set values and the derived ones are kept apart: linear_snr and generator change
    // only in prepare, so a new SNR or SEED waits for the next prepare, while nsamp is read
    // directly by evaluate and consumed and takes effect at once.
    bool is_complex = false;
    double snr = 10.0;  // dB as the host set it; every prepare converts afresh
    double nsamp = 100.0;
    double seed = 0.0;
    double linear_snr = 0.0;
    // An empty generator means not prepared, or torn down, and makes evaluate answer 1.
    std::optional<plain_source> generator;
    // Running total of input samples fetched, over both passes of evaluate. The tests compare its
    // growth with the host's count of read callbacks.
    long reads = 0;

    // Port names are accepted without storing anything; an unknown name answers 1. Values are
    // stored unchecked, so NaN or a negative length goes through to the arithmetic.
    int set(const std::string& name, double value) {
        if (name == "NSAMP")
            nsamp = value;
        else if (name == "SEED")
            seed = value;
        else if (name == "SNR")
            snr = value;
        else if (name != "RIN" && name != "ROUT")
            return 1;
        return 0;
    }
    void prepare() {
        linear_snr = plain_db_to_linear(snr);
        // The seed wraps to its low 32 bits here, whereas the power-driven model below sends every
        // out-of-range seed to INT32_MIN. Emplacing a new source restarts the noise sequence even
        // when no teardown came before.
        generator.emplace(plain_low_32_bits(seed));
    }
    void teardown() { generator.reset(); }
    // The reported count is truncated, while evaluate runs for as long as nsamp > i, so a length
    // of 7.5 reports 7 and processes 8 samples.
    int consumed() const { return plain_truncate_to_int32(nsamp); }

    // Works in two passes over the same block: the first measures the signal power that sets the
    // noise level, the second draws noise and appends the sums to out. Each sample is therefore
    // read twice, so NSAMP 4 costs 8 reads.
    int evaluate(const ormel::host::input_port& in, std::vector<complex_value>& out) {
        if (!generator) return 1;
        double sum = 0.0;
        // The index is compared with the double itself, so 7.5 gives 8 passes and 0.5 gives one.
        // Zero, a negative length or NaN gives none: the block is then empty, the sigma below goes
        // unused and the answer is still 0.
        for (std::int32_t i = 0; nsamp > i; ++i) {
            const complex_value s = model_view(in, i, is_complex);
            ++reads;
            // The two squares are added to each other before they join the running sum. Adding
            // them to the sum one after the other would round differently and break the bitwise
            // match.
            if (is_complex)
                sum += s.im * s.im + s.re * s.re;
            else
                sum += s.re * s.re;
        }
        // Mean signal power over linear SNR is the noise variance. The complex model halves it
        // because the real and imaginary parts each get noise of their own. The division by nsamp
        // comes first and uses the untruncated length, so a block of 8 samples at 7.5 is divided
        // by 7.5.
        const double sigma =
            is_complex ? std::sqrt(sum / nsamp / linear_snr * 0.5) : std::sqrt(sum / nsamp / linear_snr);
        for (std::int32_t i = 0; nsamp > i; ++i) {
            if (is_complex) {
                // The first Gaussian value goes to the imaginary part and the second to the real
                // part. Separate statements fix the order of the draws; swapping them would keep
                // the statistics but change every sample.
                const double g1 = generator->next_gaussian();
                const double g2 = generator->next_gaussian();
                const complex_value s = model_view(in, i, true);
                ++reads;
                out.push_back(complex_value{s.re + g2 * sigma, s.im + g1 * sigma});
            } else {
                // The real model takes one value per sample, so its sequence advances half as fast
                // as the complex model's for the same block length.
                const double n = generator->next_gaussian() * sigma;
                const double v = model_view(in, i, false).re;
                ++reads;
                out.push_back(complex_value{v + n, 0.0});
            }
        }
        return 0;
    }
};

// awgnip (is_complex false) and cawgnip (true).
struct plain_power_noise {
    bool is_complex = false;
    double snr = 10.0;
    double seed = 0.0;
    // A variance set by name is used until the next power read overwrites it. While variance_stale
    // is true it is replaced before it is ever used.
    double m_variance = DBL_MAX;
    // Starts nonzero, so before the first prepare consumed(1) answers 0.
    std::int32_t m_flag = 2147483647;
    // Position of the signal clock within the current power interval. It can be negative when a
    // power interval has just ended: the next signal sample then brings it back towards zero.
    double m_time_pos = DBL_MAX;
    // True when a new power interval starts, so that the next evaluation reads the power port once
    // and then reuses the variance.
    bool variance_stale = true;
    double linear_snr = 0.0;
    std::optional<plain_source> generator;
    long reads = 0;

    int set(const std::string& name, double value) {
        // The flag is stored as an integer, so what matters is whether truncation gives zero: -0.9
        // becomes 0 and makes consumed(1) answer 1, while 1e12 or NaN becomes INT32_MIN and makes
        // it answer 0.
        if (name == "M_FLAG")
            m_flag = plain_truncate_to_int32(value);
        else if (name == "M_TIME_POS")
            m_time_pos = value;
        else if (name == "M_VARIANCE")
            m_variance = value;
        else if (name == "SEED")
            seed = value;
        else if (name == "SNR")
            snr = value;
        else if (name != "RIN1" && name != "RIN2" && name != "ROUT")
            return 1;
        return 0;
    }
    // Restarts the clock, the flag and the noise sequence together. Marking the variance stale
    // forces the first evaluation to read the power, which also discards an M_VARIANCE set before
    // prepare.
    void prepare() {
        linear_snr = plain_db_to_linear(snr);
        m_flag = 0;
        variance_stale = true;
        m_time_pos = 0.0;
        // Out-of-range seeds all become INT32_MIN here: 4294967301.0, which the block models turn
        // into 5, gives -2147483648.
        generator.emplace(plain_truncate_to_int32(seed));
    }
    void teardown() { generator.reset(); }
    // Port 1, the power input, is consumed only while the flag is zero; the other ports always
    // answer 1, also after an evaluation that wrote no output.
    int consumed(int port) const { return port == 1 ? (m_flag == 0 ? 1 : 0) : 1; }

    // One evaluation refreshes the variance if a new power interval has begun, writes at most one
    // output sample, then decides whether the power interval has ended. The result of that
    // decision is seen by the following consumed(1) and by the next evaluation's power read.
    int evaluate(const ormel::host::input_port& signal, const ormel::host::input_port& power,
                 std::vector<complex_value>& out) {
        if (!generator) return 1;
        if (variance_stale) {
            // Only the real part of the power sample counts, and a fixed-point power port reads as
            // 0, which gives zero variance for a nonzero SNR.
            const double p = model_view(power, 0, false).re;
            ++reads;
            m_variance = p / linear_snr;
            variance_stale = false;
        }
        // Sigma is recomputed on every evaluation because M_VARIANCE can be set between two of
        // them. A negative variance gives NaN noise until the next power read.
        const double sigma = is_complex ? std::sqrt(m_variance * 0.5) : std::sqrt(m_variance);
        // Cleared before the clock test, so after an evaluation the flag is 1 only if that same
        // evaluation ended a power interval, whatever M_FLAG was set to before.
        m_flag = 0;
        const double t0 = signal.sample_interval;
        const double t1 = power.sample_interval;
        // A signal sample is written only if it fits in the current power interval. With t0 = 1
        // and t1 = 0.5, the first evaluation has 0.5 >= 0 + 1 false and writes nothing; the
        // position then drops to -0.5, and the second has 0.5 >= -0.5 + 1 true and writes. One
        // evaluation in two gives output.
        if (t1 >= m_time_pos + t0) {
            if (is_complex) {
                const double g1 = generator->next_gaussian();
                const double g2 = generator->next_gaussian();
                const complex_value s = model_view(signal, 0, true);
                out.push_back(complex_value{s.re + g2 * sigma, s.im + g1 * sigma});
            } else {
                const double n = generator->next_gaussian() * sigma;
                const double v = model_view(signal, 0, false).re;
                out.push_back(complex_value{v + n, 0.0});
            }
            // A signal sample is counted as read only when it is output, and no Gaussian value is
            // drawn otherwise, so skipped evaluations leave the noise sequence where it was.
            ++reads;
            m_time_pos = t0 + m_time_pos;
        }
        // Asks whether one more signal step would reach the end of the power interval. With t0 =
        // 0.25 and t1 = 1, the third evaluation moves the position to 0.75; 0.75 + 0.25 >= 1
        // holds, so the flag is set and the position becomes -0.25. A NaN in either interval or in
        // the position fails both tests: nothing is written and the clock stands still.
        if (m_time_pos + t0 >= t1) {
            m_flag = 1;
            m_time_pos = m_time_pos - t1;
            variance_stale = true;
        }
        return 0;
    }
};

// --- helpers ---------------------------------------------------------------------------------------

// A fixed xorshift stream for input values, so every run sees the same signal.
class signal_stream {
public:
    // An xorshift generator never leaves a state of zero; the added 1 gives seed 0 a state of 1.
    explicit signal_stream(std::uint64_t seed) : x_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next_bits() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }
    // Uniform in [-scale, scale), with an exact zero now and then.
    double next(double scale) {
        // Each call takes exactly one step of the stream, also when it returns zero, so the
        // position depends only on the number of calls.
        const std::uint64_t b = next_bits();
        if (b % 61 == 0) return 0.0;
        // The shift leaves 53 bits, which a double holds exactly; scaling by 2^-53 gives [0, 1),
        // which is then stretched to [-1, 1).
        return (static_cast<double>(b >> 11) * 0x1.0p-53 * 2.0 - 1.0) * scale;
    }

private:
    std::uint64_t x_;
};

// Adds up the three typed read callbacks because the plain models count fetched samples without
// regard to their kind. The counters are cumulative, so callers take differences.
long sample_reads(const ormel::host::element& e) {
    return e.callback_calls[ORMEL_CALLBACK_READ_REAL_INPUT] + e.callback_calls[ORMEL_CALLBACK_READ_COMPLEX_INPUT] +
           e.callback_calls[ORMEL_CALLBACK_READ_FIXED_POINT_INPUT];
}

// The hexadecimal form shows every bit of the mantissa, so two values that differ in the last
// place do not print alike.
std::string hex(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// --- generator -------------------------------------------------------------------------------------

std::vector<std::int32_t> generator_seeds() {
    // Boundary values, small values of both signs and values around 16-bit limits come first; the
    // 300 that follow spread over the whole 32-bit range and are the same in every run.
    std::vector<std::int32_t> seeds = {
        0,      1,       -1,      2,     7,     -7,     INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1,
        214013, 2531011, -214013, 65535, 65536, -65536, 32767,     32768};
    signal_stream bits(99);
    for (int k = 0; k < 300; ++k)
        seeds.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits.next_bits())));
    return seeds;
}

// Ties the plain generator to fixed numbers. Without this, the comparisons below would show only
// that two implementations agree with each other. The rounded constants allow 1e-11; the last
// check holds one value to the exact bits.
TEST(ReferenceGenerator, TranscriptionGivesTheKnownFirstValues) {
    plain_source zero(0);
    const double seed0[] = {1.48439898182, 1.07486494635, 0.416832900173, -1.60410809112};
    for (double expected : seed0) EXPECT_NEAR(zero.next_gaussian(), expected, 1e-11);
    plain_source one(1);
    const double seed1[] = {0.243840887193, -1.748956108, -0.35954898897, 1.07663911456};
    for (double expected : seed1) EXPECT_NEAR(one.next_gaussian(), expected, 1e-11);
    EXPECT_NEAR(plain_source(INT32_MAX).next_gaussian(), 1.04954693132, 1e-11);
    EXPECT_TRUE(same_bits(plain_source(0).next_gaussian(), 1.4843989818201115));
}

TEST(ReferenceGenerator, LibrarySourceMatchesBitForBitOverManySeeds) {
    for (std::int32_t seed : generator_seeds()) {
        ormel::dravik::random_source library(seed);
        plain_source plain(seed);
        for (int k = 0; k < 5000; ++k) {
            const double a = library.next_gaussian();
            const double b = plain.next_gaussian();
            if (!same_bits(a, b)) {
                // One mismatch is enough per seed, since later values would mostly differ as well.
                // ADD_FAILURE does not end the test, so the remaining seeds are still tried.
                ADD_FAILURE() << "seed " << seed << ", value " << k << ": " << hex(a) << " vs " << hex(b);
                break;
            }
        }
    }
}

TEST(ReferenceGenerator, LibrarySourceMatchesOverLongSequences) {
    // A few seeds, the extremes among them, run for a million values each to reach differences
    // that show up only far into a sequence, beyond the 5000 values tried above.
    for (std::int32_t seed : {0, -1, INT32_MIN, INT32_MAX}) {
        ormel::dravik::random_source library(seed);
        plain_source plain(seed);
        for (long k = 0; k < 1000000; ++k) {
            const double a = library.next_gaussian();
            const double b = plain.next_gaussian();
            if (!same_bits(a, b)) {
                ADD_FAILURE() << "seed " << seed << ", value " << k << ": " << hex(a) << " vs " << hex(b);
                break;
            }
        }
    }
}

// Two sources drawn alternately stay independent of each other.
TEST(ReferenceGenerator, InterleavedSourcesKeepTheirOwnSequences) {
    // Two of the three sources share a seed and are drawn at different rates, b at one step in
    // three. If they shared state, a would run ahead of its plain twin as soon as b was drawn.
    ormel::dravik::random_source a(5), b(5), c(-9);
    plain_source pa(5), pb(5), pc(-9);
    for (int k = 0; k < 20000; ++k) {
        ASSERT_TRUE(same_bits(a.next_gaussian(), pa.next_gaussian())) << k;
        if (k % 3 == 0) {
            ASSERT_TRUE(same_bits(b.next_gaussian(), pb.next_gaussian())) << k;
        }
        if (k % 7 == 0) {
            ASSERT_TRUE(same_bits(c.next_gaussian(), pc.next_gaussian())) << k;
        }
    }
}

// The plain models themselves against worked examples, so an agreement with the library means
// agreement with the intended arithmetic.
TEST(ReferenceModels, TranscriptionGivesTheWorkedExamples) {
    ormel::host::input_port in;
    in.kind = ORMEL_SIGNAL_COMPLEX;
    in.samples = {complex_value{1.0, 0.0}};
    std::vector<complex_value> out;
    plain_block_noise block;
    block.is_complex = true;
    block.set("SNR", 0.0);
    block.set("NSAMP", 1.0);
    block.prepare();
    ASSERT_EQ(block.evaluate(in, out), 0);
    ASSERT_EQ(out.size(), 1u);
    // Signal power 1 at 0 dB gives sigma = sqrt(0.5) = 0.70711. The seed is 0, so the first two
    // Gaussian values are 1.48440 and 1.07486: the real part is 1 + 1.07486 * 0.70711 = 1.76004
    // and the imaginary part is 1.48440 * 0.70711 = 1.04963.
    EXPECT_NEAR(out[0].re, 1.76004429242, 1e-10);
    EXPECT_NEAR(out[0].im, 1.04962858603, 1e-10);

    // Intervals 0.25 and 1: power read at evaluations 1, 4, 8, 12; the power port held after
    // evaluations 3, 7, 11.
    plain_power_noise power;
    ormel::host::input_port signal;
    signal.kind = ORMEL_SIGNAL_REAL;
    signal.samples = {complex_value{0.0, 0.0}};
    signal.sample_interval = 0.25;
    ormel::host::input_port level = signal;
    level.samples = {complex_value{1.0, 0.0}};
    level.sample_interval = 1.0;
    power.prepare();
    std::vector<int> power_reads;
    std::vector<int> held;
    for (int k = 1; k <= 12; ++k) {
        const long before = power.reads;
        out.clear();
        power.evaluate(signal, level, out);
        EXPECT_EQ(out.size(), 1u);
        // Each of these evaluations writes one sample and so reads the signal once; a growth of
        // two means that the power was read as well.
        if (power.reads - before == 2) power_reads.push_back(k);
        if (power.consumed(1) == 0) held.push_back(k);
    }
    EXPECT_EQ(power_reads, (std::vector<int>{1, 4, 8, 12}));
    EXPECT_EQ(held, (std::vector<int>{3, 7, 11}));
    // SNR was never set, so the default of 10 dB applies and a power of 1 gives a variance of
    // 1/10.
    EXPECT_TRUE(same_bits(power.m_variance, 1.0 / std::pow(10.0, 1.0)));
}

// --- awgn and cawgn --------------------------------------------------------------------------------

// Drives one library element and the plain model side by side.
struct block_pair {
    std::unique_ptr<ormel::host::element> e;
    plain_block_noise plain;
    std::string label;

    // The label goes into every failure message, since one helper serves many parameter sets.
    block_pair(const std::string& model, const std::string& what) : e(make_element(model)), label(what) {
        plain.is_complex = model == "cawgn";
        e->input(0);
        e->output(0);
    }
    ::testing::AssertionResult set(const std::string& name, double value) {
        // The answer is checked straight after each set, before any prepare, because a new NSAMP
        // must show in samples_consumed at once.
        e->set_parameter(name, value);
        plain.set(name, value);
        return check_consumed();
    }
    ::testing::AssertionResult check_consumed() {
        // Both ports, and both the consumed and the produced count, must give the same truncated
        // block length.
        for (int port : {0, 1}) {
            if (e->samples_consumed(port) != plain.consumed() || e->samples_produced(port) != plain.consumed())
                return ::testing::AssertionFailure()
                       << label << ": samples_consumed/produced " << port << " " << e->samples_consumed(port) << "/"
                       << e->samples_produced(port) << ", expected " << plain.consumed();
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult prepare() {
        // Both sides are prepared together, so their noise sequences start at the same point.
        // Calling this on one side alone would make every later sample differ.
        plain.prepare();
        if (e->prepare() != 0) return ::testing::AssertionFailure() << label << ": prepare did not answer 0";
        return check_consumed();
    }
    ::testing::AssertionResult teardown() {
        plain.teardown();
        if (e->teardown() != 0) return ::testing::AssertionFailure() << label << ": teardown did not answer 0";
        return ::testing::AssertionSuccess();
    }
    // Feeds `count` fresh samples of `kind` and runs one evaluation on both sides.
    ::testing::AssertionResult step(signal_stream& signal, int count, int kind, double scale, long index) {
        // The plain model is handed the library element's own input port, so both sides see the
        // same samples, kind and offset. Return code, output bits and read count are compared in
        // turn, and the first difference ends the step.
        ormel::host::input_port& in = e->input(0);
        in.kind = kind;
        in.samples.resize(static_cast<std::size_t>(count));
        for (complex_value& s : in.samples) {
            s.re = signal.next(scale);
            // A real signal takes one value per sample from the stream and the other kinds take
            // two, so runs with different kinds drift apart in the stream even from the same seed.
            s.im = kind == ORMEL_SIGNAL_REAL ? 0.0 : signal.next(scale);
        }
        e->clear_outputs();
        std::vector<complex_value> expected;
        const long reads_before = sample_reads(*e);
        const long plain_reads_before = plain.reads;
        const int rc = e->evaluate();
        const int expected_rc = plain.evaluate(in, expected);
        // The expected answer comes from the plain model and not from a fixed 0, which lets the
        // lifecycle tests use this step on an unprepared element as well, where both must answer 1
        // and write nothing.
        if (rc != expected_rc)
            return ::testing::AssertionFailure() << label << ", evaluation " << index << ": answered " << rc;
        auto same = same_samples(e->output(0).samples, expected);
        if (!same) return ::testing::AssertionFailure() << label << ", evaluation " << index << ": " << same.message();
        // Catches an element that gives the right output but reads too often or too seldom. With
        // NSAMP 7.5 the expected growth is 16.
        if (sample_reads(*e) - reads_before != plain.reads - plain_reads_before)
            return ::testing::AssertionFailure()
                   << label << ", evaluation " << index << ": read " << sample_reads(*e) - reads_before
                   << " input samples, expected " << plain.reads - plain_reads_before;
        return check_consumed();
    }
};

struct block_case {
    double snr;
    double nsamp;
    double seed;
    int kind;
    int evaluations;
};

// The seeds cover both ends of the 32-bit and 64-bit conversions: 9223372036854774784.0 is the
// largest double below 2^63 and wraps to -1024, while 2^63 itself falls out of range and gives 0.
// The lengths include fractions, and zero, negative and NaN values that make an empty block.
const block_case block_cases[] = {
    {0.0, 4, 0, ORMEL_SIGNAL_REAL, 200},
    {10.0, 100, 0, ORMEL_SIGNAL_REAL, 300},
    {-200.0, 7, 1, ORMEL_SIGNAL_REAL, 500},
    {200.0, 7, -1, ORMEL_SIGNAL_COMPLEX, 500},
    {3.7, 1, 12345, ORMEL_SIGNAL_REAL, 4000},
    {-17.25, 1, -2147483648.0, ORMEL_SIGNAL_COMPLEX, 3000},
    {0.1, 1000, 2147483647.0, ORMEL_SIGNAL_REAL, 60},
    {-0.1, 1000, 2147483648.0, ORMEL_SIGNAL_COMPLEX, 60},
    {33.3333, 7.5, 4294967301.0, ORMEL_SIGNAL_REAL, 300},
    {-3.0, 2.25, -4294967297.5, ORMEL_SIGNAL_COMPLEX, 300},
    {6.02, 100, 1e15 + 3.0, ORMEL_SIGNAL_REAL, 100},
    {6.02, 100, -1e15 - 7.0, ORMEL_SIGNAL_COMPLEX, 100},
    {20.0, 16, 1e300, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, -1e300, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, nan_value, ORMEL_SIGNAL_COMPLEX, 50},
    {20.0, 16, inf_value, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, 99.99, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, -99.99, ORMEL_SIGNAL_COMPLEX, 50},
    {20.0, 16, 4294967295.5, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, 9223372036854775808.0, ORMEL_SIGNAL_REAL, 50},
    {20.0, 16, -9223372036854775808.0, ORMEL_SIGNAL_COMPLEX, 50},
    {20.0, 16, 9223372036854774784.0, ORMEL_SIGNAL_REAL, 50},
    {1.0, 50, 77, fixed_point_kind, 20},
    {1.0, 50, 77, 7, 20},
    // Out-of-range values stay stored and are used as they are.
    {300.0, 10, 5, ORMEL_SIGNAL_REAL, 20},
    {-300.0, 10, 5, ORMEL_SIGNAL_COMPLEX, 20},
    {nan_value, 10, 5, ORMEL_SIGNAL_REAL, 20},
    {-inf_value, 10, 5, ORMEL_SIGNAL_COMPLEX, 20},
    {10.0, 0.5, 5, ORMEL_SIGNAL_REAL, 20},
    {10.0, 0, 5, ORMEL_SIGNAL_REAL, 20},
    {10.0, -3, 5, ORMEL_SIGNAL_COMPLEX, 20},
    {10.0, nan_value, 5, ORMEL_SIGNAL_REAL, 20},
};

// A failing ASSERT_TRUE returns from this helper, so the first mismatch ends the whole table. The
// label names the case and the kind that failed.
void run_block_cases(const std::string& model) {
    int number = 0;
    for (const block_case& c : block_cases) {
        // Every case also runs with the kind the model is not made for: complex samples into the
        // real model, real samples into the complex one.
        for (int kind : {c.kind, model == "cawgn" ? int{ORMEL_SIGNAL_REAL} : int{ORMEL_SIGNAL_COMPLEX}}) {
            const std::string label = model + " case " + std::to_string(number) + " kind " + std::to_string(kind);
            block_pair pair(model, label);
            ASSERT_TRUE(pair.set("SNR", c.snr));
            ASSERT_TRUE(pair.set("NSAMP", c.nsamp));
            ASSERT_TRUE(pair.set("SEED", c.seed));
            ASSERT_TRUE(pair.prepare());
            signal_stream signal(static_cast<std::uint64_t>(number) + 1);
            // The host supplies the rounded-up length, 8 samples for 7.5, to match what evaluate
            // reads. The comparison is false for NaN, so a NaN, zero or negative length takes the
            // single-sample branch and is never cast to int.
            const int count = c.nsamp >= 1 ? static_cast<int>(std::ceil(c.nsamp)) : 1;
            for (long k = 0; k < c.evaluations; ++k) {
                // The amplitude cycles through 1e-4 to 1e4 from one evaluation to the next, so a
                // noise level carried over from the previous block would stand out.
                const double scale = std::pow(10.0, static_cast<double>(k % 9) - 4.0);
                ASSERT_TRUE(pair.step(signal, count, kind, scale, k));
            }
        }
        ++number;
    }
}

TEST(ReferenceAwgn, MatchesPlainModelOverParameterTable) { run_block_cases("awgn"); }
TEST(ReferenceCawgn, MatchesPlainModelOverParameterTable) { run_block_cases("cawgn"); }

// The same parameters repeat the same run after teardown and prepare; a second prepare without a
// teardown starts afresh too; evaluations before prepare and after teardown answer 1 and write
// nothing; NSAMP and SNR set during a run.
void run_block_lifecycle(const std::string& model) {
    block_pair pair(model, model + " lifecycle");
    signal_stream signal(4242);
    const int kind = model == "cawgn" ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
    ASSERT_TRUE(pair.set("SNR", 7.5));
    ASSERT_TRUE(pair.set("NSAMP", 5));
    ASSERT_TRUE(pair.set("SEED", -31));
    // No prepare has run yet, so both sides must answer 1 with no output and no reads.
    ASSERT_TRUE(pair.step(signal, 5, kind, 1.0, -1));
    long k = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(pair.prepare());
        for (int n = 0; n < 40; ++n, ++k) ASSERT_TRUE(pair.step(signal, 5, kind, 2.0, k));
        // Only the middle round prepares again without a teardown, so both ways of restarting are
        // covered.
        if (round == 1) {
            ASSERT_TRUE(pair.prepare());
            for (int n = 0; n < 40; ++n, ++k) ASSERT_TRUE(pair.step(signal, 5, kind, 2.0, k));
        }
        ASSERT_TRUE(pair.teardown());
        // After teardown the generator is gone, and this step expects the unprepared behaviour
        // again.
        ASSERT_TRUE(pair.step(signal, 5, kind, 1.0, k++));
    }
    // Same run once more, compared against itself as well: the first 40 blocks of a fresh run.
    ASSERT_TRUE(pair.prepare());
    // This stream and the replay below start from the same seed, so the two runs get identical
    // input. With a fresh prepare before each, equal output shows that nothing is left over from
    // the earlier run.
    signal_stream again(77);
    std::vector<complex_value> first;
    for (int n = 0; n < 40; ++n, ++k) {
        ASSERT_TRUE(pair.step(again, 5, kind, 1.0, k));
        // The outputs are cleared at the start of each step, so each block has to be saved before
        // the next one runs.
        first.insert(first.end(), pair.e->output(0).samples.begin(), pair.e->output(0).samples.end());
    }
    ASSERT_TRUE(pair.teardown());
    ASSERT_TRUE(pair.prepare());
    signal_stream replay(77);
    std::vector<complex_value> second;
    for (int n = 0; n < 40; ++n, ++k) {
        ASSERT_TRUE(pair.step(replay, 5, kind, 1.0, k));
        second.insert(second.end(), pair.e->output(0).samples.begin(), pair.e->output(0).samples.end());
    }
    EXPECT_TRUE(same_samples(second, first));
    // Block length changed between evaluations takes effect at the next one.
    for (double nsamp : {1.0, 13.0, 2.5, 64.0, 3.0}) {
        // No prepare follows here: the noise sequence carries on across the change of length, and
        // only the block size differs.
        ASSERT_TRUE(pair.set("NSAMP", nsamp));
        for (int n = 0; n < 10; ++n, ++k)
            ASSERT_TRUE(pair.step(signal, static_cast<int>(std::ceil(nsamp)), kind, 3.0, k));
    }
    // A new seed and SNR take effect at the next prepare, from the dB value.
    ASSERT_TRUE(pair.set("SEED", 8));
    ASSERT_TRUE(pair.set("SNR", -12.0));
    ASSERT_TRUE(pair.prepare());
    // Three samples per block, because the last NSAMP set in the loop above was 3.0.
    for (int n = 0; n < 30; ++n, ++k) ASSERT_TRUE(pair.step(signal, 3, kind, 3.0, k));
    // Block lengths no int can hold are only reported, never run here.
    for (double nsamp : {2147483647.0, 2147483647.9, 2147483648.0, 3e9, 1e300, -2147483648.5, -2147483649.0, inf_value,
                         -inf_value, nan_value}) {
        // The check inside set does all the work. Lengths that do not fit, and NaN, must report
        // -2147483648, while 2147483647.9 still truncates to 2147483647.
        ASSERT_TRUE(pair.set("NSAMP", nsamp));
    }
}

// Block lengths around every power of two up to 4097, the signal kind changing from block to block,
// and hosts that deliver fewer or more samples than a block (indices past the end read 0).
void run_block_sweep(const std::string& model) {
    // Six kinds against a cycle of four delivery sizes give a pattern that repeats after 12
    // evaluations, so the 24 run for shorter blocks go through it twice.
    const int kinds[] = {ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_COMPLEX, fixed_point_kind, ORMEL_SIGNAL_COMPLEX, 7,
                         ORMEL_SIGNAL_REAL};
    std::vector<double> lengths;
    for (int p = 1; p <= 4096; p *= 2) {
        for (int d : {-1, 0, 1}) {
            // The test drops the length 0 that p = 1 would give. Small lengths occur more than
            // once, but each run has its own SNR, seed and signal.
            if (p + d >= 1) lengths.push_back(p + d);
        }
    }
    // The longest and only fractional length: it reports 4097 and processes 4098 samples.
    lengths.push_back(4097.5);
    std::uint64_t number = 0;
    for (double nsamp : lengths) {
        block_pair pair(model, model + " NSAMP " + std::to_string(nsamp));
        ASSERT_TRUE(pair.set("SNR", 5.0 - static_cast<double>(number)));
        ASSERT_TRUE(pair.set("NSAMP", nsamp));
        ASSERT_TRUE(pair.set("SEED", static_cast<double>(number) * 1000003.0 - 5e6));
        ASSERT_TRUE(pair.prepare());
        // The increment comes after SNR and SEED have used the old value, so the signal seeds
        // start at 1.
        signal_stream signal(++number);
        const int block = static_cast<int>(std::ceil(nsamp));
        const int evaluations = nsamp > 600 ? 6 : 24;
        for (long k = 0; k < evaluations; ++k) {
            // The second block of every four delivers half the samples and the third delivers
            // three extra. For a length of 1 the half is 0, which leaves the input empty and the
            // whole block reading as zero.
            const int count = k % 4 == 1 ? block / 2 : (k % 4 == 2 ? block + 3 : block);
            ASSERT_TRUE(pair.step(signal, count, kinds[k % 6], 1.5, k));
        }
    }
}

TEST(ReferenceAwgn, MatchesPlainModelOverBlockLengthsAndKinds) { run_block_sweep("awgn"); }
TEST(ReferenceCawgn, MatchesPlainModelOverBlockLengthsAndKinds) { run_block_sweep("cawgn"); }

TEST(ReferenceAwgn, RepeatsRunsAcrossPrepareAndTeardown) { run_block_lifecycle("awgn"); }
TEST(ReferenceCawgn, RepeatsRunsAcrossPrepareAndTeardown) { run_block_lifecycle("cawgn"); }

// --- awgnip and cawgnip ----------------------------------------------------------------------------

struct power_pair {
    std::unique_ptr<ormel::host::element> e;
    plain_power_noise plain;
    std::string label;
    // Largest power the step may deliver. The table runner changes it before each evaluation; the
    // running-state test leaves it at 1.
    double power_scale = 1.0;

    power_pair(const std::string& model, const std::string& what) : e(make_element(model)), label(what) {
        plain.is_complex = model == "cawgnip";
        // Each port gets exactly one sample, which step then overwrites in place; without these
        // assignments it would index an empty vector.
        e->input(0).samples.assign(1, complex_value{0.0, 0.0});
        e->input(1).samples.assign(1, complex_value{1.0, 0.0});
        e->input(1).kind = ORMEL_SIGNAL_REAL;
        e->output(0);
    }
    void intervals(double t0, double t1) {
        e->input(0).sample_interval = t0;
        e->input(1).sample_interval = t1;
    }
    ::testing::AssertionResult check_consumed(long index) {
        // Port 1 is the one that changes, following the flag. The other two are checked to make
        // sure they do not follow it.
        for (int port : {0, 1, 2}) {
            const int got = e->samples_consumed(port);
            if (got != plain.consumed(port))
                return ::testing::AssertionFailure() << label << ", after evaluation " << index << ": samples_consumed("
                                                     << port << ") " << got << ", expected " << plain.consumed(port);
        }
        // One sample is reported as produced even after evaluations that write none, as happens
        // when the signal interval is longer than the power interval.
        if (e->samples_produced(0) != 1) return ::testing::AssertionFailure() << label << ": samples_produced";
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult set(const std::string& name, double value, long index = -1) {
        const int rc = e->set_parameter(name, value);
        plain.set(name, value);
        // The answer is required to be 0 only for the running-state names, recognised by their M_
        // prefix; for the others it is not looked at.
        if (name.rfind("M_", 0) == 0 && rc != 0)
            return ::testing::AssertionFailure() << label << ": " << name << " answered " << rc;
        return check_consumed(index);
    }
    ::testing::AssertionResult prepare() {
        plain.prepare();
        if (e->prepare() != 0) return ::testing::AssertionFailure() << label << ": prepare did not answer 0";
        return check_consumed(-1);
    }
    ::testing::AssertionResult teardown() {
        // The plain teardown drops the generator but leaves the flag and the clock, so the
        // consumed answers must stay as they were.
        plain.teardown();
        if (e->teardown() != 0) return ::testing::AssertionFailure() << label << ": teardown did not answer 0";
        return check_consumed(-1);
    }
    // New signal and power samples on every evaluation; the model reads the power only when its
    // interval starts.
    ::testing::AssertionResult step(signal_stream& signal, long index) {
        ormel::host::input_port& in = e->input(0);
        in.samples[0].re = signal.next(3.0);
        in.samples[0].im = in.kind == ORMEL_SIGNAL_REAL ? 0.0 : signal.next(3.0);
        ormel::host::input_port& power = e->input(1);
        // The power is made non-negative, so a freshly read variance has a real square root. It
        // changes on every evaluation, so reading it one evaluation early or late gives a
        // different sigma.
        power.samples[0].re = std::fabs(signal.next(power_scale));
        // The imaginary part of the power gets a random value because it must have no effect; a
        // model that used it for a complex power port would fail the comparison.
        power.samples[0].im = signal.next(1.0);
        e->clear_outputs();
        std::vector<complex_value> expected;
        const long reads_before = sample_reads(*e);
        const long plain_reads_before = plain.reads;
        const int rc = e->evaluate();
        const int expected_rc = plain.evaluate(in, power, expected);
        if (rc != expected_rc)
            return ::testing::AssertionFailure() << label << ", evaluation " << index << ": answered " << rc;
        auto same = same_samples(e->output(0).samples, expected);
        if (!same) return ::testing::AssertionFailure() << label << ", evaluation " << index << ": " << same.message();
        if (sample_reads(*e) - reads_before != plain.reads - plain_reads_before)
            return ::testing::AssertionFailure()
                   << label << ", evaluation " << index << ": read " << sample_reads(*e) - reads_before
                   << " input samples, expected " << plain.reads - plain_reads_before;
        return check_consumed(index);
    }
};

// The first interval belongs to the signal port and the second to the power port.
struct power_case {
    double t0;
    double t1;
    double snr;
    double seed;
    int signal_kind;
    int power_kind;
    int evaluations;
};

// The ratios cover a power interval longer than, equal to and shorter than the signal interval,
// and ratios where rounding decides: 0.2 + 0.1 comes out just above 0.3, so the end of the
// interval is found by the rounded sum. The last rows stop or distort the clock; with a signal
// interval of 0 the position never moves, every evaluation writes a sample and the power is read
// once.
const power_case power_cases[] = {
    {0.25, 1.0, 0.0, 0, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {1.0, 0.5, 10.0, 1, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {1.0, 1.0, -200.0, -1, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 3000},
    {0.3, 0.7, 200.0, 2147483647.0, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_COMPLEX, 3000},
    {1.0, 3.0, 13.37, -2147483648.0, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_COMPLEX, 3000},
    {1e-6, 1e-6 * 2.718281828459045, -6.5, 2147483648.0, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {1e-6 * 1.4142135623730951, 1e-6, 0.5, -2147483649.0, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {0.1 * 3.141592653589793, 1.0, 27.0, 1e15, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 3000},
    {1.0 / 3.0, 1.0, -33.3, nan_value, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {0.1, 0.3, 3.0, 42.9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 3000},
    {1e-3, 1.0, 3.0, -42.9, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 5000},
    {0.5, 0.5, 3.0, 1e300, fixed_point_kind, ORMEL_SIGNAL_REAL, 200},
    {0.5, 0.5, 3.0, 2147483647.9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 100},
    {0.5, 0.5, 3.0, -2147483648.9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 100},
    {0.5, 0.5, 3.0, -2147483649.0, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 100},
    {0.5, 0.5, 3.0, -inf_value, ORMEL_SIGNAL_REAL, fixed_point_kind, 200},
    {0.25, 1.0, 300.0, 9, 7, 7, 200},
    {0.25, 1.0, nan_value, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 200},
    {0.25, 1.0, -inf_value, 9, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 200},
    {nan_value, 1.0, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
    {1.0, nan_value, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
    {inf_value, 1.0, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
    {1.0, inf_value, 0.0, 9, ORMEL_SIGNAL_COMPLEX, ORMEL_SIGNAL_REAL, 50},
    {0.0, 1.0, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
    {-0.5, 1.0, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
    {1.0, -1.0, 0.0, 9, ORMEL_SIGNAL_REAL, ORMEL_SIGNAL_REAL, 50},
};

void run_power_cases(const std::string& model) {
    int number = 0;
    for (const power_case& c : power_cases) {
        power_pair pair(model, model + " case " + std::to_string(number));
        pair.intervals(c.t0, c.t1);
        // Set after the constructor, which makes the power port real, so that the case's own kinds
        // apply.
        pair.e->input(0).kind = c.signal_kind;
        pair.e->input(1).kind = c.power_kind;
        // Before the first prepare the running flag reads as not consumed.
        ASSERT_TRUE(pair.check_consumed(-1));
        ASSERT_TRUE(pair.set("SNR", c.snr));
        ASSERT_TRUE(pair.set("SEED", c.seed));
        ASSERT_TRUE(pair.prepare());
        signal_stream signal(static_cast<std::uint64_t>(number) + 1000);
        for (long k = 0; k < c.evaluations; ++k) {
            // Power levels run from 1e-5 to 1e5 in a cycle of 11, so successive power reads give
            // widely different variances.
            pair.power_scale = std::pow(10.0, static_cast<double>(k % 11) - 5.0);
            ASSERT_TRUE(pair.step(signal, k));
        }
        ++number;
    }
}

TEST(ReferenceAwgnip, MatchesPlainModelOverParameterTable) { run_power_cases("awgnip"); }
TEST(ReferenceCawgnip, MatchesPlainModelOverParameterTable) { run_power_cases("cawgnip"); }

// The running state set by name between evaluations, sample intervals changed during the run, and
// the run repeated across teardown and prepare.
void run_power_state(const std::string& model) {
    power_pair pair(model, model + " running state");
    pair.intervals(0.25, 1.0);
    pair.e->input(0).kind = model == "cawgnip" ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;
    signal_stream signal(31337);
    long k = 0;
    // Answers 1 on both sides and must leave the flag, the clock and the read count untouched.
    ASSERT_TRUE(pair.step(signal, k++));  // before any prepare
    ASSERT_TRUE(pair.set("M_FLAG", 0));
    ASSERT_TRUE(pair.set("M_FLAG", -0.9));
    ASSERT_TRUE(pair.set("SNR", 4.0));
    ASSERT_TRUE(pair.set("SEED", 606));
    ASSERT_TRUE(pair.set("M_VARIANCE", 5.0));  // overwritten by prepare's first power read
    ASSERT_TRUE(pair.prepare());

    struct state_change {
        const char* name;
        double value;
    };
    // A position of 1e300 is too large for an interval to change it: nothing is written and the
    // flag is set on every evaluation until the position is set again. With -1e300 the opposite
    // holds: every evaluation writes and the interval never ends. A variance set here lasts only
    // until the next power read.
    const state_change changes[] = {
        {"M_VARIANCE", 2.5},   {"M_TIME_POS", 0.6},       {"M_FLAG", 3.0},        {"M_FLAG", 1e12},
        {"M_FLAG", -7.8},      {"M_TIME_POS", -2.0},      {"M_VARIANCE", -1.0},   {"M_VARIANCE", 0.0},
        {"M_TIME_POS", 1e300}, {"M_TIME_POS", 0.0},       {"M_VARIANCE", 1e-300}, {"M_TIME_POS", -1e300},
        {"M_TIME_POS", 0.1},   {"M_VARIANCE", DBL_MAX},   {"M_FLAG", nan_value},  {"M_VARIANCE", nan_value},
        {"M_TIME_POS", 0.9},   {"M_TIME_POS", nan_value},
    };
    for (const state_change& change : changes) {
        // With intervals 0.25 and 1 the clock repeats every four evaluations. Since 23 is not a
        // multiple of four, the changes do not all land at the same point of that cycle.
        for (int n = 0; n < 23; ++n, ++k) ASSERT_TRUE(pair.step(signal, k));
        ASSERT_TRUE(pair.set(change.name, change.value, k));
    }
    // Runs with the NaN position left by the last change, where both clock tests fail and nothing
    // is written.
    for (int n = 0; n < 23; ++n, ++k) ASSERT_TRUE(pair.step(signal, k));

    // Intervals that change while the element runs.
    ASSERT_TRUE(pair.set("M_TIME_POS", 0.0, k));
    // The clock position is carried over from one pair of intervals to the next without a prepare,
    // so each pair starts wherever the previous one stopped.
    const double ratios[][2] = {{1.0, 1.0}, {0.3, 0.7}, {1.0, 0.5}, {1.0, 3.0}, {0.7, 0.3}, {0.25, 1.0}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& r : ratios) {
            pair.intervals(r[0], r[1]);
            for (int n = 0; n < 17; ++n, ++k) ASSERT_TRUE(pair.step(signal, k));
        }
    }

    // Teardown, prepare: the clock, the flag and the noise start again.
    pair.intervals(0.3, 0.7);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(pair.teardown());
        // An evaluation without a generator must answer 1 and change nothing.
        ASSERT_TRUE(pair.step(signal, k++));
        ASSERT_TRUE(pair.prepare());
        for (int n = 0; n < 300; ++n, ++k) ASSERT_TRUE(pair.step(signal, k));
        // A second prepare with no teardown in between must restart the clock and the noise just
        // as fully.
        ASSERT_TRUE(pair.prepare());
        for (int n = 0; n < 50; ++n, ++k) ASSERT_TRUE(pair.step(signal, k));
    }
}

TEST(ReferenceAwgnip, FollowsRunningStateSetByName) { run_power_state("awgnip"); }
TEST(ReferenceCawgnip, FollowsRunningStateSetByName) { run_power_state("cawgnip"); }

}  // namespace
