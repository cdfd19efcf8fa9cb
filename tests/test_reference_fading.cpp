// mrfc and mrfch against a plain, independent rewrite of their arithmetic: the radix-2 transform,
// the Doppler filter design, the overlap-save fading blocks, the per-sample gains and both channels'
// evaluations, each written in the textbook order of operations with nothing shared with the
// library but the Gaussian source. Every output sample must agree bit for bit over long runs.
//
// The interpolating fader (npts >= 2) makes the block after the current one at the first gain of the
// current block's last span, so that is when the reference draws it too.
//
// Runs are long enough to cross several fading blocks on every path; under the sanitizers they are
// shortened by run_scale but still cross block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/random_source.hpp"
#include "host_fixture.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by this macro and Clang through __has_feature, which is
// tested in a nested #if because a preprocessor without it cannot parse the call. The divisor
// shortens the loops: long_run drops from 300 evaluations to 75 and the drawn sets from 60 to 15.
constexpr int run_scale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int run_scale = 4;
#else
constexpr int run_scale = 1;
#endif
#else
constexpr int run_scale = 1;
#endif

using cx = ormel::testing::complex_value;
using ormel::dravik::random_source;
using ormel::testing::make_element;
using ormel::testing::same_bits;

constexpr double pi = 3.141592653589793;
// As a path power in dB this switches the path off: db_power turns it into exactly 0, which
// mrfc_reference tests with ==.
constexpr double minus_inf = -std::numeric_limits<double>::infinity();

// Spelled out in plain products, with no special treatment of infinities or NaN, so an infinite or
// NaN gain spreads into both parts of the result.
cx mul(const cx& x, const cx& h) { return cx{x.re * h.re - x.im * h.im, x.re * h.im + x.im * h.re}; }

double db_power(double db) { return std::pow(10.0, db / 10.0); }

// Reduces a seed parameter to 32 bits: the fraction is cut toward zero, then the value wraps
// modulo 2^32. 41.9 gives 41, 4294967301.0 (2^32 + 5) gives 5, and -5 stays -5. Going through 64
// bits matters, since converting an out-of-range double straight to a 32-bit integer is undefined.
std::int32_t seed_of(double seed) {
    const auto wide = static_cast<std::int64_t>(seed);
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide));
    return static_cast<std::int32_t>(low);
}

// Radix-2 decimation in time, twiddles by recurrence from two sines per pass, unscaled.
void fft(std::vector<cx>& x, int s) {
    // The length must be a power of two: the reordering and the passes below both work by halving
    // and doubling.
    const int n = static_cast<int>(x.size());
    int j = 0;
    // Bit-reversal reordering. j runs through the bit-reversed counterpart of i, and swapping only
    // when j > i exchanges each pair once. For n = 8 the swaps are 1 with 4 and 3 with 6.
    for (int i = 0; i < n - 1; ++i) {
        if (j > i) std::swap(x[i], x[j]);
        int k = n / 2;
        // Adds one to j from the top bit downwards: each set bit is cleared and the carry moves to
        // the next lower one, until a clear bit is found and set.
        while (k >= 1 && j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    int mmax = 1;
    // Each pass joins pairs of transforms of length mmax into transforms of length 2 * mmax, until
    // one of length n is left.
    while (n > mmax) {
        const int istep = 2 * mmax;
        // s = +1 gives the negative exponent of the forward transform and s = -1 the inverse. The
        // constant is not the double nearest to 2 pi, so writing 2 * pi here could change the
        // twiddles' last bits, which the bit-for-bit comparison would notice.
        const double theta = 6.28318530717959 / static_cast<double>(-(s * istep));
        // This is cos(theta) - 1 written as -2 sin^2(theta / 2), which avoids the cancellation of
        // subtracting 1 from a cosine close to 1.
        const double wpr = std::sin(0.5 * theta) * -2.0 * std::sin(0.5 * theta);
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < mmax; ++m) {
            for (int i = m; i < n; i += istep) {
                const int jj = i + mmax;
                const double tempr = wr * x[jj].re - wi * x[jj].im;
                const double tempi = wr * x[jj].im + wi * x[jj].re;
                x[jj].re = x[i].re - tempr;
                x[jj].im = x[i].im - tempi;
                x[i].re = x[i].re + tempr;
                x[i].im = x[i].im + tempi;
            }
            // The update of wi needs the real part from before this step, so it is kept before wr
            // is overwritten.
            const double old_wr = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + old_wr * wpi);
        }
        mmax = istep;
    }
}

// The outcome of the filter design, fixed for a run. npts is the number of output samples per
// fading sample, or 0 when every output sample has its own fading sample; m is the filter length
// that sets the overlap of the blocks; h is the response at 2048 frequency bins.
struct design {
    int npts = 0;
    int m = 0;
    std::vector<cx> h;
};

// Designs the Doppler filter so that the bins are no wider than a tenth of the Doppler frequency,
// slowing the fading sample rate when needed. fd must be positive, because the search below ends
// only once the spacing has come down to fd / 10.
design design_filter(double fd, double dt) {
    design out;
    const double fs = 1 / dt;
    out.npts = 0;
    // Bin spacing at the full sample rate: the factor is 1 / 2048.
    double d = fs * 0.00048828125;
    if (d > fd / 10) {
        // Finds the smallest whole factor that makes the bins narrow enough. The first try, e = 1,
        // repeats the spacing that has just failed, so npts is either 0 or at least 2. For fd =
        // 100 and dt = 1e-6 the spacing starts at 488.3 Hz; 48 still gives 10.17 Hz, 49 gives 9.97
        // Hz.
        int e = 0;
        do {
            e = e + 1;
            d = fs / static_cast<double>(e << 11);
        } while (!(d <= fd / 10));
        out.npts = e;
    }
    // d * 2048 is the fading sample rate, so m is five times that rate over fd, rounded up. With
    // fd = 200 and dt = 1e-3 it is 10000 / 400 = 25. As d is at most fd / 10, m stays within 1024
    // apart from rounding, and a block therefore yields at least about half its length.
    out.m = static_cast<int>(std::ceil(d * 2048 * 10 / (2 * fd)));
    const int half = out.m / 2;
    out.h.assign(2048, cx{0, 0});
    double sum = 0;
    for (int i = 0; i < 2048; ++i) {
        if (i <= 1024) {
            const double f = i * d;
            double h = 0;
            // The fourth root is the amplitude belonging to the classical Doppler power spectrum.
            // The comparison is strict because the formula divides by zero at f = fd: with fd =
            // 9.765625 and dt = 1e-3, bin 20 falls exactly on fd and gets 0.
            if (fd > f) h = 1 / std::sqrt(std::sqrt(1 - std::pow(f / fd, 2.0)));
            const cx v{h, h};
            // A linear phase that delays the filter's impulse response by half = m / 2 samples.
            const double phi = pi * (-2) * half * i * 0.00048828125;
            const double c = std::cos(phi);
            const double s = std::sin(phi);
            out.h[i] = cx{c * v.re - s * v.im, s * v.re + c * v.im};
        } else {
            // The upper bins are the conjugates of the lower ones, from bin 1023 for i = 1025 down
            // to bin 1 for i = 2047. They can be copied because the ascending loop has already
            // filled them.
            out.h[i] = cx{out.h[2048 - i].re, -out.h[2048 - i].im};
        }
        sum += out.h[i].re * out.h[i].re + out.h[i].im * out.h[i].im;
    }
    // Makes the squared magnitudes sum to 2048, an average of 1 per bin, so filtering leaves the
    // variance of the noise unchanged and amp alone sets a path's power.
    const double scale = std::sqrt(2048 / sum);
    for (cx& v : out.h) {
        v.re = v.re * scale;
        v.im = v.im * scale;
    }
    return out;
}

// The fading state of one path. tail holds the last m - 1 noise samples, which the next block
// starts with; remaining counts the fading samples of block not yet used up; phase counts the
// gains already taken from the current interpolation span, 0 to npts - 1.
struct path_state {
    std::vector<cx> tail;
    std::vector<cx> block;
    // The block made ahead of time; its contents count only while next_ready is set, apart from
    // the first sample, which the interpolation reads during the last span.
    std::vector<cx> next;
    bool next_ready = false;
    int remaining = 0;
    int phase = 0;
};

// Produces the fading gains of all paths. Each path has its own blocks, but they all draw from one
// generator, so the order in which paths ask for gains decides which random values each receives.
// dsg, gen and paths must be set before the first call of gain.
struct fader {
    design dsg;
    // Not owned: it points at the generator held by the channel reference, which must outlive its
    // use here.
    random_source* gen = nullptr;
    std::vector<path_state> paths;

    // Usable fading samples per block: 2048 less the m - 1 that overlap with the block before. m =
    // 25 gives 2024.
    int yield() const { return 2049 - dsg.m; }

    cx noise(double amp) {
        // The first value drawn becomes the imaginary part and the second the real part. The order
        // is part of the sequence being compared, so the two draws must not be swapped.
        const double g1 = gen->next_gaussian();
        const double g2 = gen->next_gaussian();
        return cx{amp * g2, amp * g1};
    }

    // Makes one overlap-save block: m - 1 old noise samples followed by fresh ones are filtered in
    // the frequency domain, and the part free of the overlap is returned. Consecutive blocks of a
    // path join without a seam because each begins with the noise the last one ended with.
    std::vector<cx> make_block(path_state& p, double amp) {
        const int n = 2048;
        const int m = dsg.m;
        // Before the first block there is no earlier noise, so the overlap is drawn too and the
        // fading starts at full strength. With m = 1 the tail stays empty for good, but then this
        // loop draws nothing.
        if (p.tail.empty())
            for (int i = 0; i < m - 1; ++i) p.tail.push_back(noise(amp));
        std::vector<cx> x(n);
        for (int i = 0; i < m - 1; ++i) x[i] = p.tail[i];
        for (int i = m - 1; i < n; ++i) x[i] = noise(amp);
        // The transform works in place, so the noise for the next overlap must be saved before it.
        p.tail.assign(x.begin() + (n - m + 1), x.end());
        fft(x, +1);
        for (int k = 0; k < n; ++k) x[k] = mul(x[k], dsg.h[k]);
        fft(x, -1);
        for (cx& v : x) {
            v.re = v.re * (1.0 / 2048);
            v.im = v.im * (1.0 / 2048);
        }
        // Drops the first m - 1 samples, which carry the wrap-around of the circular convolution.
        return std::vector<cx>(x.begin() + (m - 1), x.end());
    }

    // Answers the next gain of path e and moves that path on by one output sample. amp is used
    // only when a call has to make a block, so a power changed during a run shows in the fading
    // from the next block made, not at once.
    cx gain(int e, double amp) {
        path_state& p = paths[static_cast<std::size_t>(e)];
        const int r = yield();
        if (p.remaining == 0) {
            // A block made ahead is taken over before anything new is drawn; making another one
            // here would skip a block and shift the random sequence for every path.
            if (p.next_ready) {
                p.block = p.next;
                p.next_ready = false;
            } else {
                p.block = make_block(p, amp);
            }
            p.remaining = r;
        }
        // Position in the block, from 0 to r - 1.
        const int q = r - p.remaining;
        if (dsg.npts == 0) {
            p.remaining -= 1;
            return p.block[q];
        }
        // The last span interpolates towards the first sample of the following block, so that
        // block must exist now. This point also fixes when its noise is drawn relative to the
        // other paths, which share the generator.
        if (q == r - 1 && p.phase == 0 && !p.next_ready) {
            p.next = make_block(p, amp);
            p.next_ready = true;
        }
        const cx s0 = p.block[q];
        const cx s1 = q + 1 < r ? p.block[q + 1] : p.next[0];
        const double k = p.phase;
        // Linear interpolation, dividing the step by npts before multiplying by k; the other order
        // can round differently. With npts 5, phases 0 to 4 give s0 and then one to four fifths of
        // the way to s1, and the next span starts at s1 itself.
        const cx g{s0.re + k * ((s1.re - s0.re) / dsg.npts), s0.im + k * ((s1.im - s0.im) / dsg.npts)};
        p.phase += 1;
        if (p.phase == dsg.npts) {
            p.phase = 0;
            p.remaining -= 1;
        }
        return g;
    }
};

// The standard does not fix how normal_distribution computes its values, so the signal may differ
// between standard libraries. That does no harm, because the library and the reference are always
// fed the same vector.
std::vector<cx> gaussian_signal(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<cx> x(n);
    for (cx& v : x) v = cx{normal(engine), normal(engine)};
    return x;
}

void expect_same(const std::vector<cx>& library, const std::vector<cx>& reference, const std::string& what) {
    EXPECT_TRUE(ormel::testing::same_samples(library, reference)) << what << ": library against reference";
}

// ---------------------------------------------------------------------------------------------- mrfc

struct mrfc_reference {
    double fd;
    double seed;
    // Delays in seconds, unlike the case tables, which give them in sample intervals.
    std::vector<double> t;
    std::vector<double> rp;

    std::unique_ptr<random_source> gen{};
    fader fade{};
    bool first = true;
    int channel_length = 0;
    double sigma = 0;
    // The last channel_length input samples, carried from one evaluation to the next so that
    // delayed paths can reach back over the block edge.
    std::vector<cx> history{};

    // A path missing from either vector counts as silent: with four delays and two powers, paths 2
    // and 3 have power 0. A nonzero answer therefore also guarantees that t[e] exists, which
    // evaluate relies on.
    double power(int e) const {
        const auto i = static_cast<std::size_t>(e);
        return i < t.size() && i < rp.size() ? db_power(rp[i]) : 0.0;
    }

    // Starts a run afresh from the seed. The generator pointer has to be set after fade is
    // replaced, since that resets it to null. Whatever depends on the sample interval waits for
    // the first evaluation, where dt is known.
    void prepare() {
        gen = std::make_unique<random_source>(seed_of(seed));
        fade = fader{};
        fade.gen = gen.get();
        fade.paths.assign(12, path_state{});
        history.clear();
        channel_length = 0;
        first = true;
    }

    // Answers what the element answers; appends the written samples to `out`.
    int evaluate(const std::vector<cx>& input, std::size_t offset, int count, double dt, double fc,
                 std::vector<cx>& out) {
        // Derived once per run, from the vectors as they stand at the first evaluation. Later
        // changes to t or rp alter the paths but leave sigma, the filter and the history length
        // alone.
        if (first) {
            double pmax_t = 0;
            double total = 0;
            for (int e = 0; e < 12; ++e) {
                const double p = power(e);
                // Silent paths do not lengthen the history, so a delay of 5000 samples at minus
                // infinity dB costs nothing. Starting from 0 also leaves out negative delays.
                if (p != 0 && t[static_cast<std::size_t>(e)] > pmax_t) pmax_t = t[static_cast<std::size_t>(e)];
            }
            for (int e = 0; e < 12; ++e) total += power(e);
            // Normalizes the total power. A path's gain has variance p * sigma^2 in each of its
            // two parts, together p / total, so the paths' mean powers add up to 1. Without an
            // active path this is infinite, but then every path is skipped below.
            sigma = 1 / std::sqrt(total + total);
            fade.dsg = design_filter(fd, dt);
            // Rounded up so that a fractional delay is covered: 7.5 sample intervals need 8
            // samples of history.
            channel_length = static_cast<int>(std::ceil(pmax_t / dt));
            if (channel_length > 0) history.assign(static_cast<std::size_t>(channel_length), cx{0, 0});
            first = false;
        }
        const int n = count < 0 ? 0 : (count < 1024 ? count : 1024);
        // History and new samples must fit into one transform. With 1500 samples of history, 548
        // new ones fit and 549 are refused, before any noise is drawn or the history changes.
        if (channel_length + n > 2048) return 1;
        auto in = [&](int j) {
            const std::size_t at = offset + static_cast<std::size_t>(j);
            // Reading past the end of the input gives zeros.
            return at < input.size() ? input[at] : cx{0, 0};
        };
        std::vector<cx> spectrum(2048);
        // The transform's input is the history, then the n new samples, then zeros up to 2048.
        for (int i = 0; i < 2048; ++i) {
            const int j = i - channel_length;
            if (j < 0)
                spectrum[i] = history[static_cast<std::size_t>(i)];
            else if (j < n)
                spectrum[i] = in(j);
            else
                spectrum[i] = cx{0, 0};
        }
        std::vector<cx> joined = history;
        for (int j = 0; j < n; ++j) joined.push_back(in(j));
        // Keeps the last channel_length samples of old history and new input together, which is
        // also right when n is 0 or smaller than the history. It has to follow the filling of
        // spectrum, which still reads the old history.
        history.assign(joined.end() - channel_length, joined.end());
        fft(spectrum, +1);
        // Moves frequency zero to index 1024, so that index k stands for the absolute frequency fc
        // + (k - 1024) * df and f can simply rise along the array.
        for (int i = 0; i < 1024; ++i) std::swap(spectrum[i], spectrum[i + 1024]);
        const double df = 1 / (dt * 2048);
        const double f0 = fc - 1024 * df;
        std::vector<cx> sum(static_cast<std::size_t>(n), cx{0, 0});
        std::vector<cx> path(2048);
        for (int e = 0; e < 12; ++e) {
            const double p = power(e);
            // A silent path asks for no gains and so draws no noise. In mrfch a path without power
            // still draws.
            if (p == 0) continue;
            const double amp = std::sqrt(p) * sigma;
            const double te = t[static_cast<std::size_t>(e)];
            double f = f0;
            for (int k = 0; k < 2048; ++k) {
                double phi = pi * (-2) * te * f;
                // Takes off whole turns, leaving a phase between -2 pi and 0: 7 becomes 7 - 4 pi =
                // -5.57 and -7 becomes -7 + 2 pi = -0.72.
                phi = phi - (2 * std::ceil(phi / (pi * 2))) * pi;
                path[k] = mul(spectrum[k], cx{std::cos(phi), std::sin(phi)});
                // The frequency is accumulated rather than computed as f0 + k * df, since the two
                // can round differently.
                f += df;
            }
            // Undoes the exchange of halves before the inverse transform, and applies its factor 1
            // / 2048 in the same loop.
            for (int i = 0; i < 1024; ++i) {
                std::swap(path[i], path[i + 1024]);
                path[i].re = path[i].re * 0.00048828125;
                path[i].im = path[i].im * 0.00048828125;
                path[i + 1024].re = path[i + 1024].re * 0.00048828125;
                path[i + 1024].im = path[i + 1024].im * 0.00048828125;
            }
            fft(path, -1);
            // All n gains of one path are taken before the next path starts. Exchanging the two
            // loops would interleave the draws from the shared generator and change the fading of
            // every path.
            for (int m = 0; m < n; ++m) {
                cx g = fade.gain(e, amp);
                // With carrier 0 the gain becomes its squared magnitude, which is real and scales
                // the signal without rotating it. The gain is drawn first in either case, so the
                // carrier does not affect the random sequence.
                if (fc == 0) g = cx{g.re * g.re + g.im * g.im, 0};
                // The first channel_length positions belong to the history, so output sample m
                // lies behind them.
                const cx y = mul(path[channel_length + m], g);
                sum[m].re += y.re;
                sum[m].im += y.im;
            }
        }
        out.insert(out.end(), sum.begin(), sum.end());
        return 0;
    }
};

struct mrfc_case {
    std::string name;
    double fd;
    double dt;
    double fc;
    double seed;
    std::vector<double> t;  // in sample intervals; multiplied by dt
    std::vector<double> rp;
    std::vector<int> counts;  // cycled
    int evaluations;
};

std::vector<double> delays(std::vector<double> samples, double dt) {
    for (double& v : samples) v *= dt;
    return samples;
}

const std::vector<double> twelve_off(12, minus_inf);

// Switches on the listed paths, given as index and power in dB, and leaves the others of base as
// they are.
std::vector<double> with_active(std::vector<double> base, std::vector<std::pair<int, double>> on) {
    for (auto& [e, db] : on) base[static_cast<std::size_t>(e)] = db;
    return base;
}

// The reference host answers a negative sample count with the samples it has left, so the count is
// answered here instead, negative values included.
int count_answer = 0;
// Installed as the sample count callback. It takes no context, so the count travels through the
// global above, which must be set before each evaluation.
int answer_count(const int*) { return count_answer; }

// Runs the library and the reference side by side over the same input and sample counts.
void run_mrfc(const mrfc_case& c) {
    SCOPED_TRACE(c.name);
    auto element = make_element("mrfc");
    mrfc_reference ref{c.fd, c.seed, delays(c.t, c.dt), c.rp};
    EXPECT_EQ(element->set_parameter("FD", c.fd), 0);
    element->set_parameter("SEED", c.seed);
    element->append_vector_parameter("T", ref.t);
    element->append_vector_parameter("RP", ref.rp);
    // Covers the largest use, 1024 samples per evaluation, with 2048 to spare.
    const std::vector<cx> input = gaussian_signal(static_cast<std::size_t>(c.evaluations) * 1024 + 2048, 11);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = c.dt;
    element->input(0).carrier_frequency = c.fc;
    element->install_raw_callback(ORMEL_CALLBACK_GET_INPUT_SAMPLE_COUNT,
                                  reinterpret_cast<void (*)(void)>(&answer_count));
    ASSERT_EQ(element->prepare(), 0);
    ref.prepare();
    std::vector<cx> expected;
    std::size_t offset = 0;
    for (int k = 0; k < c.evaluations; ++k) {
        const int count = c.counts[static_cast<std::size_t>(k) % c.counts.size()];
        element->input(0).offset = offset;
        count_answer = count;
        const int answer = element->evaluate();
        // Both sides run one evaluation on the same offset and count, so a differing answer is
        // reported where it first occurs. The samples are compared only after the loop.
        ASSERT_EQ(answer, ref.evaluate(input, offset, count, c.dt, c.fc, expected)) << "evaluation " << k;
        // Moves on by the samples actually consumed: none for a negative count, 1024 for 1500. A
        // refused evaluation consumes nothing, so the next one sees the same input again.
        if (answer == 0) offset += static_cast<std::size_t>(count < 0 ? 0 : std::min(count, 1024));
    }
    expect_same(element->output(0).samples, expected, c.name);
}

// Sample counts, path tables and run lengths shared by the comparisons below.
constexpr int long_run = 300 / run_scale;
const std::vector<int> full{1024};
// Nine counts in a cycle, taking in an empty block, a single sample, a negative count that acts as
// 0 and one above the limit that acts as 1024. Blocks of fading and blocks of signal thus drift
// against each other.
const std::vector<int> mixed{1024, 700, 0, 1, 1024, 513, -3, 1500, 1023};
const std::vector<double> twelve_db{0, -1, -2, -3, -4, -5, -6, -8, -10, -12, -15, -20};
const std::vector<double> twelve_whole{0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};  // [samples]
const std::vector<double> twelve_fraction{0, 0.5, 1.25, 2.75, 3.1, 7.9, 10.5, 20.01, 33.3, 60.6, 99.9, 150.2};

// Here a fading block lasts 2049 - M output samples, 1949 for M = 100, so a path needs a new block
// about every second full evaluation.
TEST(ReferenceMrfc, OneFadingSamplePerOutputSample) {
    const std::vector<mrfc_case> cases{
        // one fading sample per output sample (npts 0)
        {"one path, no delay, fc 0, M 100", 500, 1e-4, 0, 0, {0}, with_active(twelve_off, {{0, 0}}), full, long_run},
        {"six paths, fractional delays, fc 1 MHz",
         500,
         1e-4,
         1e6,
         3,
         {0, 0.5, 1.25, 2.75, 10.5, 33.3, 0, 0, 0, 0, 0, 0},
         with_active(twelve_off, {{0, 0}, {1, -3}, {2, -6}, {3, -1}, {4, -9}, {5, -2}}),
         mixed,
         long_run},
        {"twelve paths, whole delays, fc 0, M 25", 200, 1e-3, 0, 12345, twelve_whole, twelve_db, mixed, long_run},
        {"twelve paths, fractional delays, fc 2.4 GHz, M 250", 2000, 1e-5, 2.4e9, 99, twelve_fraction, twelve_db, full,
         long_run},
        {"Doppler frequency exactly on bin 20", 9.765625, 1e-3, 1e3, 2, {0, 1}, {0, -2}, full, long_run / 2},
        {"filter length 1 (Doppler above the sample rate)", 5000, 1e-3, 1e3, 5, {0, 4}, {0, -3}, mixed, long_run / 2},
    };
    for (const mrfc_case& c : cases) run_mrfc(c);
}

// A fading block now lasts (2049 - M) * npts output samples. For npts 49 and M 1021 that is 50372,
// so the 120 evaluations of the last case, 122880 samples, cross two block boundaries; that count
// is therefore not shortened by run_scale.
TEST(ReferenceMrfc, InterpolatedFading) {
    const std::vector<mrfc_case> cases{
        // interpolated fading (npts >= 2)
        {"npts 2, M 834, six paths",
         30,
         1e-4,
         5e5,
         17,
         {0, 1, 2.5, 4, 6.5, 9},
         {0, -2, -4, -6, -8, -10},
         mixed,
         long_run},
        {"npts 5, M 1000, twelve paths, fc 0", 1, 1e-3, 0, 2, twelve_whole, twelve_db, full, long_run / 2},
        {"npts 5, M 1000, mixed counts, fc 2 kHz", 1, 1e-3, 2e3, 2, {0, 0.3, 7}, {0, -3, -7}, mixed, long_run},
        {"npts 49, M 1021, twelve paths, fc 900 MHz", 100, 1e-6, 9e8, 8, twelve_fraction, twelve_db, full, 120},
    };
    for (const mrfc_case& c : cases) run_mrfc(c);
}

TEST(ReferenceMrfc, ShortVectorsLongDelaysNoPathsAndSeeds) {
    const std::vector<mrfc_case> cases{
        // short vectors leave the missing paths inactive
        {"three of twelve paths given", 500, 1e-4, 1e6, 4, {0, 2, 5}, {0, -1, -2}, full, 40},
        {"T longer than RP", 500, 1e-4, 1e6, 4, {0, 2, 5, 9}, {0, -1}, full, 40},
        {"silent path with a delay far beyond the block",
         500,
         1e-4,
         1e6,
         4,
         {0, 5000, 3},
         {0, minus_inf, -2},
         full,
         40},
        // delay close to the transform length: 1000 + 1024 still fits
        {"history of 1000 samples", 200, 1e-3, 0, 6, {1000, 0}, {0, -3}, full, 60},
        {"history of 1500 samples, counts at and over the limit",
         200,
         1e-3,
         7,
         6,
         {1500, 3},
         {-1, 0},
         {549, 547, 548, 549, 1024, 1, 0, 547, 300},
         60},
        {"negative and fractional delays, negative carrier",
         500,
         1e-4,
         -3e5,
         10,
         {-2.5, 0, 1.5, -40},
         {0, -2, -4, -1},
         mixed,
         long_run / 2},
        {"first evaluation without samples", 200, 1e-3, 1e4, 13, {0, 6.5}, {0, -1}, {0, 1024, 3, 0, 1000}, 50},
        // no active path at all: sigma is infinite and the sum stays zero
        {"no active path", 500, 1e-4, 1e6, 1, {0}, {minus_inf}, mixed, 20},
        // seeds as the generator takes them
        {"seed truncated toward zero", 200, 1e-3, 1e4, 41.9, {0, 1}, {0, 0}, full, 30},
        {"largest seed", 200, 1e-3, 1e4, 2147483647, {0, 1}, {0, 0}, full, 30},
        {"negative seed stored out of range", 200, 1e-3, 1e4, -5, {0, 1}, {0, 0}, full, 30},
        {"seed above 32 bits", 200, 1e-3, 1e4, 4294967301.0, {0, 1}, {0, 0}, full, 30},
    };
    for (const mrfc_case& c : cases) run_mrfc(c);
}

// Many drawn parameter sets, each over a shorter run: Doppler frequencies from far below to above
// the block's bin spacing, 1 to 12 active paths with delays up to 300 samples, carriers 0 and not.
TEST(ReferenceMrfc, DrawnParameterSets) {
    std::mt19937 engine(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sets = 60 / run_scale;
    for (int k = 0; k < sets; ++k) {
        const double dt = std::pow(10.0, -6.0 + 3.0 * unit(engine));
        // The Doppler frequency lies between 1e-5 and about 3.2 times the sample rate, so both the
        // interpolated and the direct fading occur. At the lowest ratio npts would be 489.
        const double fd = (1 / dt) * std::pow(10.0, -5.0 + 5.5 * unit(engine));
        const int active = 1 + static_cast<int>(unit(engine) * 12);
        std::vector<double> t(12, 0.0), rp(12, minus_inf);
        for (int e = 0; e < 12; ++e) {
            // About half of the delays are whole samples. Silent paths get delays as well, which
            // must not influence the result.
            t[static_cast<std::size_t>(e)] = unit(engine) < 0.5 ? std::floor(unit(engine) * 300) : unit(engine) * 300;
            if (e < active) rp[static_cast<std::size_t>(e)] = -20 * unit(engine);
        }
        const double fc = unit(engine) < 0.3 ? 0.0 : std::pow(10.0, 3 + 7 * unit(engine));
        const mrfc_case c{"drawn set " + std::to_string(k) + ": fd " + std::to_string(fd) + " Hz, dt " +
                              std::to_string(dt) + " s, " + std::to_string(active) + " paths",
                          fd,
                          dt,
                          fc,
                          std::floor(unit(engine) * 1e6),
                          t,
                          rp,
                          mixed,
                          12};
        run_mrfc(c);
    }
}

TEST(ReferenceMrfc, SecondRunAfterTeardownRepeatsTheFirst) {
    auto element = make_element("mrfc");
    const double dt = 1e-3;
    mrfc_reference ref{1, 9, {0, 2.5 * dt}, {0, -3}};
    element->set_parameter("FD", ref.fd);
    element->set_parameter("SEED", ref.seed);
    element->append_vector_parameter("T", ref.t);
    element->append_vector_parameter("RP", ref.rp);
    const std::vector<cx> input = gaussian_signal(40 * 1024, 5);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = dt;
    element->input(0).carrier_frequency = 3e3;
    std::vector<cx> expected;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(element->prepare(), 0);
        ref.prepare();
        for (int k = 0; k < 40; ++k) {
            element->input(0).offset = static_cast<std::size_t>(k) * 1024;
            element->input(0).sample_count = 1024;
            ASSERT_EQ(element->evaluate(), 0);
            ref.evaluate(input, static_cast<std::size_t>(k) * 1024, 1024, dt, 3e3, expected);
        }
        ASSERT_EQ(element->teardown(), 0);
    }
    // expected holds the samples of both runs one after the other, and so must the element's
    // output. The reference is reseeded by its own prepare, so the second half repeats the first
    // only if the element restarts just as completely.
    expect_same(element->output(0).samples, expected, "two runs");
}

TEST(ReferenceMrfc, DerivedValuesSetDuringARunChangeNothing) {
    auto element = make_element("mrfc");
    const double dt = 1e-4;
    mrfc_reference ref{30, 2, {0, 3 * dt}, {0, -2}};
    element->set_parameter("FD", ref.fd);
    element->set_parameter("SEED", ref.seed);
    element->append_vector_parameter("T", ref.t);
    element->append_vector_parameter("RP", ref.rp);
    const std::vector<cx> input = gaussian_signal(60 * 1024, 6);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = dt;
    element->input(0).carrier_frequency = 1e5;
    ASSERT_EQ(element->prepare(), 0);
    ref.prepare();
    std::vector<cx> expected;
    for (int k = 0; k < 60; ++k) {
        // These names belong to values worked out at the first evaluation. Setting them must be
        // accepted, yet the reference is not told, so any influence on the output shows up as a
        // mismatch. The case runs with npts 2 and M 834, far from the values set here.
        if (k == 3) {
            EXPECT_EQ(element->set_parameter("CHANNEL_LENGTH", 700), 0);
            EXPECT_EQ(element->set_parameter("NPTS", 0), 0);
            EXPECT_EQ(element->set_parameter("FILTER_LENGTH", 5), 0);
            EXPECT_EQ(element->set_parameter("SIGMA", 100), 0);
        }
        element->input(0).offset = static_cast<std::size_t>(k) * 1024;
        element->input(0).sample_count = 1024;
        ASSERT_EQ(element->evaluate(), 0);
        ref.evaluate(input, static_cast<std::size_t>(k) * 1024, 1024, dt, 1e5, expected);
    }
    expect_same(element->output(0).samples, expected, "derived values set by name");
}

TEST(ReferenceMrfc, PathVectorsChangedDuringARunTakeEffectAtTheNextEvaluation) {
    auto element = make_element("mrfc");
    const double dt = 1e-4;
    mrfc_reference ref{500, 5, {0, 2 * dt, 7.5 * dt}, {0, minus_inf, -3}};
    element->set_parameter("FD", ref.fd);
    element->set_parameter("SEED", ref.seed);
    element->append_vector_parameter("T", ref.t);
    element->append_vector_parameter("RP", ref.rp);
    const std::vector<cx> input = gaussian_signal(40 * 1024, 13);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = dt;
    element->input(0).carrier_frequency = 2e6;
    ASSERT_EQ(element->prepare(), 0);
    ref.prepare();
    std::vector<cx> expected;
    for (int k = 0; k < 40; ++k) {
        // sigma still counts only paths 0 and 2, and the history keeps ceil(7.5) = 8 samples
        // although the longest delay is now 2. Path 1 draws its first noise at this point, after
        // the others have been running.
        if (k == 5) {
            // a silent path wakes up, another moves and weakens; sigma and the history stay as derived
            EXPECT_TRUE(element->set_vector_parameter_element("RP", -1, 1));
            EXPECT_TRUE(element->set_vector_parameter_element("T", 0.3 * dt, 2));
            EXPECT_TRUE(element->set_vector_parameter_element("RP", -9, 2));
            ref.rp[1] = -1;
            ref.t[2] = 0.3 * dt;
            ref.rp[2] = -9;
        }
        element->input(0).offset = static_cast<std::size_t>(k) * 1024;
        element->input(0).sample_count = 1024;
        ASSERT_EQ(element->evaluate(), 0);
        ref.evaluate(input, static_cast<std::size_t>(k) * 1024, 1024, dt, 2e6, expected);
    }
    expect_same(element->output(0).samples, expected, "vectors changed during the run");
}

TEST(ReferenceMrfc, UnpreparedEvaluationAnswersOneAndWritesNothing) {
    auto element = make_element("mrfc");
    element->append_vector_parameter("T", {0});
    element->append_vector_parameter("RP", {0});
    ormel::testing::feed(*element, 0, gaussian_signal(1024, 1), ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(element->evaluate(), 1);
    EXPECT_TRUE(element->output(0).samples.empty());
}

// --------------------------------------------------------------------------------------------- mrfch

struct mrfch_reference {
    // The number of paths, kept as a double like the parameter and truncated at each use: 2.9
    // means two paths.
    double l;
    double vm;
    double seed;
    // Delays in samples, where mrfc takes seconds; fractions are cut off.
    std::vector<double> d;
    std::vector<double> p;

    std::unique_ptr<random_source> gen{};
    fader fade{};
    bool first = true;
    int channel_length = 0;
    double sigma = 0;
    // channel_length old samples followed by the 1024 new ones.
    std::vector<cx> delay_line{};

    void prepare() {
        const int numpath = static_cast<int>(l);
        gen = std::make_unique<random_source>(seed_of(seed));
        fade = fader{};
        fade.gen = gen.get();
        // The path states are sized once, by L at this moment. L may be lowered during a run,
        // which leaves the last states idle, but must not rise above this number because gain
        // indexes into them.
        fade.paths.assign(static_cast<std::size_t>(numpath), path_state{});
        delay_line.clear();
        channel_length = 0;
        first = true;
    }

    int evaluate(const std::vector<cx>& input, std::size_t offset, double dt, double fc, std::vector<cx>& out) {
        const int k_paths = static_cast<int>(l);
        // Refused before anything is derived or drawn, so the run still counts as not begun.
        if (d.size() < static_cast<std::size_t>(k_paths) || p.size() < static_cast<std::size_t>(k_paths)) return 1;
        if (first) {
            int c = 0;
            for (int e = 0; e < k_paths; ++e)
                if (d[static_cast<std::size_t>(e)] > c) c = static_cast<int>(d[static_cast<std::size_t>(e)]);
            double total = 0;
            for (int e = 0; e < k_paths; ++e) total += db_power(p[static_cast<std::size_t>(e)]);
            sigma = 1 / std::sqrt(total + total);
            // Speed in m/s over the wavelength: 12 km/h is 3.33 m/s and 900 MHz has a wavelength
            // of 0.333 m, which gives 10 Hz.
            const double fd = (vm / 3.6) / (300000000.0 / fc);
            fade.dsg = design_filter(fd, dt);
            channel_length = c;
            delay_line.assign(static_cast<std::size_t>(c) + 1024, cx{0, 0});
            first = false;
        }
        for (int i = 0; i < 1024; ++i) {
            const std::size_t at = offset + static_cast<std::size_t>(i);
            delay_line[static_cast<std::size_t>(channel_length + i)] = at < input.size() ? input[at] : cx{0, 0};
        }
        std::vector<std::vector<cx>> paths(static_cast<std::size_t>(k_paths), std::vector<cx>(1024));
        for (int e = 0; e < k_paths; ++e) {
            int k = static_cast<int>(d[static_cast<std::size_t>(e)]);
            // A negative delay would read beyond the newest sample, so it is treated as none.
            if (k < 0) k = 0;
            const double amp = std::sqrt(db_power(p[static_cast<std::size_t>(e)])) * sigma;
            for (int m = 0; m < 1024; ++m) {
                // Asked for even when the path has no power, so a silent path uses up random
                // values and shifts those of the paths after it.
                const cx g = fade.gain(e, amp);
                // Reads k samples back from new sample m. For k = channel_length and m = 0 this is
                // the first entry of the line.
                paths[static_cast<std::size_t>(e)][static_cast<std::size_t>(m)] =
                    mul(delay_line[static_cast<std::size_t>(channel_length - k + m)], g);
            }
        }
        std::vector<cx> block(1024, cx{0, 0});
        // The paths are added in ascending order onto zero. Floating-point addition depends on the
        // order, so another one could change the last bits.
        for (int e = 0; e < k_paths; ++e)
            for (int m = 0; m < 1024; ++m) {
                block[m].re += paths[static_cast<std::size_t>(e)][static_cast<std::size_t>(m)].re;
                block[m].im += paths[static_cast<std::size_t>(e)][static_cast<std::size_t>(m)].im;
            }
        out.insert(out.end(), block.begin(), block.end());
        // Moves the newest channel_length samples to the front for the next evaluation. With more
        // than 1024 of them the two ranges overlap, and copying upwards from index 0 reads each
        // sample before it is overwritten.
        for (int i = 0; i < channel_length; ++i)
            delay_line[static_cast<std::size_t>(i)] = delay_line[static_cast<std::size_t>(i + 1024)];
        return 0;
    }
};

struct mrfch_case {
    std::string name;
    double l;
    std::vector<double> d;
    std::vector<double> p;
    double vm;  // km/h
    double fc;  // Hz
    double dt;  // s
    double seed;
    int evaluations;
};

void run_mrfch(const mrfch_case& c) {
    SCOPED_TRACE(c.name);
    auto element = make_element("mrfch");
    mrfch_reference ref{c.l, c.vm, c.seed, c.d, c.p};
    element->set_parameter("L", c.l);
    element->set_parameter("VM", c.vm);
    element->set_parameter("SEED", c.seed);
    element->append_vector_parameter("D", c.d);
    element->append_vector_parameter("P", c.p);
    const std::vector<cx> input = gaussian_signal(static_cast<std::size_t>(c.evaluations) * 1024, 21);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = c.dt;
    element->input(0).carrier_frequency = c.fc;
    ASSERT_EQ(element->prepare(), 0);
    ref.prepare();
    std::vector<cx> expected;
    for (int k = 0; k < c.evaluations; ++k) {
        const std::size_t offset = static_cast<std::size_t>(k) * 1024;
        element->input(0).offset = offset;
        // When D or P is shorter than L both sides answer 1 every time, and the final comparison
        // is between two empty outputs.
        ASSERT_EQ(element->evaluate(), ref.evaluate(input, offset, c.dt, c.fc, expected)) << "evaluation " << k;
    }
    expect_same(element->output(0).samples, expected, c.name);
}

// The delay of 1500 samples exceeds a block of 1024, so a path reads input from two evaluations
// back. The npts 49 case again has blocks of 50372 output samples, and its 110 evaluations cross
// two boundaries.
TEST(ReferenceMrfch, EveryOutputSampleMatchesAcrossParameterSets) {
    const std::vector<double> twelve_d{0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 1500};
    const std::vector<double> twelve_p{0, -1, -2, -3, -4, -5, -6, -8, -10, -12, -15, -20};
    const std::vector<mrfch_case> cases{
        // 12 km/h at 900 MHz: FD 10 Hz; at 100 us npts 5, M 1000
        {"one path, no delay, npts 5", 1, {0}, {0}, 12, 9e8, 1e-4, 0, long_run},
        // 120 km/h at 2 GHz: FD 222 Hz; at 10 us npts 3
        {"three paths, whole delays, npts 3", 3, {0, 3, 7}, {0, -3, -6}, 120, 2e9, 1e-5, 7, long_run},
        // 300 km/h at 5 GHz: FD 1389 Hz; at 100 us npts 0
        {"twelve paths up to 1500 samples, npts 0", 12, twelve_d, twelve_p, 300, 5e9, 1e-4, 123, long_run},
        {"fractional L and delays truncate", 2.9, {2.7, 0.4, 9}, {0, -1, -2}, 50, 1.8e9, 1e-4, 3, long_run / 2},
        {"negative delay runs as no delay", 2, {-3, 2}, {0, -3}, 50, 1.8e9, 1e-4, 3, long_run / 2},
        // no power at all: sigma is infinite and every gain is 0 * inf
        {"single silent path", 1, {0}, {minus_inf}, 60, 9e8, 1e-4, 11, 10},
        {"zero-power path still draws", 3, {0, 1, 2}, {0, minus_inf, -3}, 60, 9e8, 1e-4, 11, long_run / 2},
        // 1000 km/h at 10 GHz: FD 9259 Hz, above fs/2 at 100 us, so M is 1
        {"filter length 1", 2, {0, 1}, {0, 0}, 1000, 1e10, 1e-4, 4, long_run / 2},
        // very slow fading: npts 49 at 1 us with FD 100 Hz (10.8 km/h at 10 GHz)
        {"npts 49, M 1021", 6, {0, 1, 2, 3, 4, 5}, {0, -1, -2, -3, -4, -5}, 10.8, 1e10, 1e-6, 5, 110},
        {"largest seed", 1, {0}, {0}, 12, 9e8, 1e-4, 2147483647, 30},
        {"fractional seed above 32 bits", 2, {0, 1}, {0, -1}, 12, 9e8, 1e-4, 4294967301.7, 30},
        {"negative seed stored out of range", 2, {0, 1}, {0, -1}, 12, 9e8, 1e-4, -77, 30},
        // D or P shorter than L: every evaluation answers 1
        {"fewer delays than paths", 3, {0, 1}, {0, 0, 0}, 12, 9e8, 1e-4, 0, 3},
        {"fewer powers than paths", 2, {0, 1}, {0}, 12, 9e8, 1e-4, 0, 3},
    };
    for (const mrfch_case& c : cases) run_mrfch(c);
}

TEST(ReferenceMrfch, DrawnParameterSets) {
    std::mt19937 engine(78);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int sets = 60 / run_scale;
    for (int k = 0; k < sets; ++k) {
        const double dt = std::pow(10.0, -7.0 + 3.0 * unit(engine));
        const double fc = std::pow(10.0, 8 + 2 * unit(engine));
        // From 1 to 10000 km/h, which with carriers of 100 MHz to 10 GHz puts the Doppler
        // frequency between about 0.09 Hz and 93 kHz.
        const double vm = std::pow(10.0, 4 * unit(engine));
        const int l = 1 + static_cast<int>(unit(engine) * 12);
        std::vector<double> d(static_cast<std::size_t>(l)), p(static_cast<std::size_t>(l));
        for (std::size_t e = 0; e < d.size(); ++e) {
            // Four in five delays are whole and below 100 samples; the others are fractional and
            // reach 3000, well past one block.
            d[e] = unit(engine) < 0.8 ? std::floor(unit(engine) * 100) : unit(engine) * 3000;
            p[e] = -25 * unit(engine);
        }
        const mrfch_case c{"drawn set " + std::to_string(k) + ": " + std::to_string(vm) + " km/h at " +
                               std::to_string(fc) + " Hz, dt " + std::to_string(dt) + " s, " + std::to_string(l) +
                               " paths",
                           static_cast<double>(l),
                           d,
                           p,
                           vm,
                           fc,
                           dt,
                           std::floor(unit(engine) * 1e6),
                           12};
        run_mrfch(c);
    }
}

TEST(ReferenceMrfch, SecondRunAfterTeardownRepeatsTheFirst) {
    auto element = make_element("mrfch");
    const double dt = 1e-5;
    mrfch_reference ref{3, 120, 21, {0, 2, 5}, {0, -2, -4}};
    element->set_parameter("L", ref.l);
    element->set_parameter("VM", ref.vm);
    element->set_parameter("SEED", ref.seed);
    element->append_vector_parameter("D", ref.d);
    element->append_vector_parameter("P", ref.p);
    const std::vector<cx> input = gaussian_signal(40 * 1024, 12);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = dt;
    element->input(0).carrier_frequency = 2e9;
    std::vector<cx> expected;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(element->prepare(), 0);
        ref.prepare();
        for (int k = 0; k < 40; ++k) {
            const std::size_t offset = static_cast<std::size_t>(k) * 1024;
            element->input(0).offset = offset;
            ASSERT_EQ(element->evaluate(), 0);
            ref.evaluate(input, offset, dt, 2e9, expected);
        }
        ASSERT_EQ(element->teardown(), 0);
    }
    expect_same(element->output(0).samples, expected, "two runs");
}

// L is read afresh at every evaluation: lowering it drops the last paths (they stop drawing), and
// lowering it between prepare and the first evaluation also narrows the longest delay and sigma.
// P is read afresh too.
TEST(ReferenceMrfch, LowerPathCountAndNewPowersDuringARun) {
    // Lowered at evaluation 0, the run is derived from two paths only, with a longest delay of 3
    // samples. Lowered at 7, the delay line for 30 samples and the sigma of all four paths stay in
    // force.
    for (const int lowered_at : {0, 7}) {
        SCOPED_TRACE(lowered_at);
        auto element = make_element("mrfch");
        const double dt = 1e-4;
        mrfch_reference ref{4, 60, 8, {0, 3, 9, 30}, {0, -1, -2, -3}};
        element->set_parameter("L", ref.l);
        element->set_parameter("VM", ref.vm);
        element->set_parameter("SEED", ref.seed);
        element->append_vector_parameter("D", ref.d);
        element->append_vector_parameter("P", ref.p);
        const std::vector<cx> input = gaussian_signal(40 * 1024, 14);
        ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
        element->input(0).sample_interval = dt;
        element->input(0).carrier_frequency = 1.8e9;
        ASSERT_EQ(element->prepare(), 0);
        ref.prepare();
        std::vector<cx> expected;
        for (int k = 0; k < 40; ++k) {
            if (k == lowered_at) {
                EXPECT_EQ(element->set_parameter("L", 2), 0);
                ref.l = 2;
            }
            if (k == 20) {
                EXPECT_TRUE(element->set_vector_parameter_element("P", -6, 1));
                // The weaker power reaches the fading only with the next block path 1 makes, and
                // sigma is not worked out again.
                ref.p[1] = -6;
            }
            const std::size_t offset = static_cast<std::size_t>(k) * 1024;
            element->input(0).offset = offset;
            ASSERT_EQ(element->evaluate(), 0);
            ref.evaluate(input, offset, dt, 1.8e9, expected);
        }
        expect_same(element->output(0).samples, expected, "L lowered");
    }
}

TEST(ReferenceMrfch, DerivedValuesSetDuringARunChangeNothing) {
    auto element = make_element("mrfch");
    const double dt = 1e-4;
    // VM is not set on the element here, so the comparison relies on its default being the 12 km/h
    // given to the reference.
    mrfch_reference ref{2, 12, 3, {0, 4}, {0, -3}};
    element->set_parameter("L", ref.l);
    element->set_parameter("SEED", ref.seed);
    element->append_vector_parameter("D", ref.d);
    element->append_vector_parameter("P", ref.p);
    const std::vector<cx> input = gaussian_signal(80 * 1024, 9);
    ormel::testing::feed(*element, 0, input, ORMEL_SIGNAL_COMPLEX);
    element->input(0).sample_interval = dt;
    element->input(0).carrier_frequency = 9e8;
    ASSERT_EQ(element->prepare(), 0);
    ref.prepare();
    std::vector<cx> expected;
    for (int k = 0; k < 80; ++k) {
        if (k == 2) {
            EXPECT_EQ(element->set_parameter("CHANNEL_LENGTH", 100), 0);
            EXPECT_EQ(element->set_parameter("NPTS", 0), 0);
            EXPECT_EQ(element->set_parameter("FILTER_LENGTH", 7), 0);
            EXPECT_EQ(element->set_parameter("SIGMA", 3), 0);
        }
        const std::size_t offset = static_cast<std::size_t>(k) * 1024;
        element->input(0).offset = offset;
        ASSERT_EQ(element->evaluate(), 0);
        ref.evaluate(input, offset, dt, 9e8, expected);
    }
    expect_same(element->output(0).samples, expected, "derived values set by name");
}

TEST(ReferenceMrfch, UnpreparedEvaluationAnswersOneAndWritesNothing) {
    auto element = make_element("mrfch");
    element->append_vector_parameter("D", {0, 0, 0});
    element->append_vector_parameter("P", {0, 0, 0});
    ormel::testing::feed(*element, 0, gaussian_signal(1024, 1), ORMEL_SIGNAL_COMPLEX);
    EXPECT_EQ(element->evaluate(), 1);
    EXPECT_TRUE(element->output(0).samples.empty());
}

// A quick self-check of the reference pieces against values worked out by hand, so that a
// disagreement above points at the library rather than at this file.
TEST(ReferencePieces, DesignAndTransformMatchWorkedValues) {
    const design a = design_filter(100, 1e-6);
    // 1e6 / (49 * 2048) = 9.965 Hz is the first spacing within 10 Hz, and the length is 9.965 *
    // 20480 / 200 = 1020.4, rounded up.
    EXPECT_EQ(a.npts, 49);
    EXPECT_EQ(a.m, 1021);
    const design b = design_filter(1, 1e-3);
    // The spacing of 0.488 Hz must fall to 0.1 Hz; a factor of 5 gives 0.0977 Hz, and 0.0977 *
    // 20480 / 2 = 1000.
    EXPECT_EQ(b.npts, 5);
    EXPECT_EQ(b.m, 1000);
    const design c = design_filter(200, 1e-3);
    // 0.488 Hz is already below 20 Hz, so nothing is interpolated.
    EXPECT_EQ(c.npts, 0);
    EXPECT_EQ(c.m, 25);
    double power = 0;
    for (const cx& v : c.h) power += v.re * v.re + v.im * v.im;
    EXPECT_NEAR(power, 2048, 1e-9);
    std::vector<cx> x(8, cx{0, 0});
    // A single one at index 1 transforms into exp(-2 pi i k / 8), which pins down the sign of the
    // exponent for s = +1 and, since that sample is moved to index 4 first, the reordering as
    // well.
    x[1] = cx{1, 0};
    fft(x, +1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(x[k].re, std::cos(-2 * pi * k / 8), 1e-12);
        EXPECT_NEAR(x[k].im, std::sin(-2 * pi * k / 8), 1e-12);
    }
}

}  // namespace
