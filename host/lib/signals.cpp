/*
 * Makes the test signals named by a text spec and holds the symbol mapping that goes with them. A
 * spec is parsed once, when a generator is constructed; after that, generate appends blocks of
 * samples, carrying a running sample index and the random state from one call to the next. Symbols
 * go from random bits through the constellation mapping, and the receiving side undoes this by
 * equalising first and then deciding, since the decisions assume unit gain. Equal specs, settings
 * and seeds give equal samples.
 */
#include "signals.hpp"

#include <cmath>
#include <map>
#include <ormel_channels/numbers.hpp>
#include <sstream>

#include "errors.hpp"
#include "model_catalog.hpp"

namespace ormel::host {

namespace {

using ormel::pi;

// splitmix64 of x, leaving x as it was.
std::uint64_t mixed(std::uint64_t x) { return ormel::splitmix64(x); }

}  // namespace

double host_random::uniform() { return ormel::open_unit_uniform(engine_()); }

// Box-Muller: two uniform draws give two independent normal values, the cosine one returned now
// and the sine one held for the next call. The held value is part of the generator's state, so
// engine draws made between two calls do not change the second result.
double host_random::gaussian() {
    if (held_) {
        held_ = false;
        return held_value_;
    }
    // The logarithm needs a uniform value above 0.
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double a = 2.0 * pi * uniform();
    held_ = true;
    held_value_ = r * std::sin(a);
    return r * std::cos(a);
}

// Takes the top bits of the 64-bit draw. count must be at least 1, because a shift by 64 is
// undefined.
unsigned host_random::bits(int count) { return static_cast<unsigned>(engine_() >> (64 - count)); }

// The base is mixed before the index goes in, so neighbouring bases do not give overlapping runs
// of seeds. Adding 1 makes index 0 change the mixed base too.
std::uint64_t derived_seed(std::uint64_t base, std::uint64_t index) { return mixed(mixed(base) ^ (index + 1)); }

modulation parse_modulation(const std::string& name) {
    if (name == "bpsk") return modulation::bpsk;
    if (name == "qpsk") return modulation::qpsk;
    if (name == "16qam") return modulation::qam16;
    throw usage_error("unknown modulation '" + name + "' (bpsk, qpsk, 16qam)");
}

const char* modulation_name(modulation m) {
    switch (m) {
        case modulation::bpsk: return "bpsk";
        case modulation::qpsk: return "qpsk";
        case modulation::qam16: return "16qam";
    }
    return "?";
}

// Anything other than bpsk and qpsk counts as 4 bits.
int bits_per_symbol(modulation m) { return m == modulation::bpsk ? 1 : m == modulation::qpsk ? 2 : 4; }

namespace {

double pam4_level(unsigned two_bits) {
    // Gray order along the axis: 10, 11, 01, 00 for -3, -1, 1, 3.
    static const double level[4] = {3.0, 1.0, -3.0, -1.0};
    // The mask lets callers pass a wider word; only the low two bits count.
    return level[two_bits & 3u];
}

// Inverse of pam4_level, with thresholds at -2, 0 and 2. For example -0.5 gives sign 1 and inner
// 1, so 11, the level -1.
unsigned pam4_bits(double x) {
    const unsigned sign = x < 0.0 ? 1u : 0u;
    const unsigned inner = std::fabs(x) < 2.0 ? 1u : 0u;
    return (sign << 1) | inner;
}

}  // namespace

complex_value map_symbol(modulation m, unsigned bits) {
    switch (m) {
        case modulation::bpsk: return {bits & 1u ? -1.0 : 1.0, 0.0};
        case modulation::qpsk: {
            const double s = 1.0 / std::sqrt(2.0);
            return {(bits & 2u) ? -s : s, (bits & 1u) ? -s : s};
        }
        case modulation::qam16: {
            // The levels 1 and 3 have mean square 5 on each axis, 10 for both, so this scale gives
            // unit mean power. Bits 1001 become (-3, 1) / sqrt(10), about (-0.95, 0.32).
            const double s = 1.0 / std::sqrt(10.0);
            return {pam4_level(bits >> 2) * s, pam4_level(bits) * s};
        }
    }
    return {0.0, 0.0};
}

// Undoes map_symbol by nearest point; a part of exactly 0 counts as positive. In 16qam the
// amplitude carries bits, so z must already be at map_symbol's scale: (-0.9, 0.3) scales to about
// (-2.85, 0.95) and gives 1001.
unsigned decide_symbol(modulation m, complex_value z) {
    switch (m) {
        case modulation::bpsk: return z.re < 0.0 ? 1u : 0u;
        case modulation::qpsk: return (z.re < 0.0 ? 2u : 0u) | (z.im < 0.0 ? 1u : 0u);
        case modulation::qam16: {
            const double s = std::sqrt(10.0);
            return (pam4_bits(z.re * s) << 2) | pam4_bits(z.im * s);
        }
    }
    return 0u;
}

complex_value equalise_symbol(const complex_value* received, const complex_value* gains, int sps) {
    // Matched filter over the symbol's samples, weighted by the known gains.
    complex_value num{0.0, 0.0};
    double den = 0.0;
    for (int j = 0; j < sps; ++j) {
        const complex_value r = received[j];
        // Null gains mean a gain of 1, which makes the result the plain mean of the samples.
        const complex_value h = gains ? gains[j] : complex_value{1.0, 0.0};
        // Adds r times the conjugate of h, which turns the channel's phase back; dividing by the
        // summed gain power then restores the amplitude. With h = 2i and r = 2i the sums are 4 and
        // 4, giving 1.
        num.re += r.re * h.re + r.im * h.im;
        num.im += r.im * h.re - r.re * h.im;
        den += h.re * h.re + h.im * h.im;
    }
    // With no gain power there is nothing to divide by, and the symbol comes out as 0.
    return {den > 0.0 ? num.re / den : 0.0, den > 0.0 ? num.im / den : 0.0};
}

signal_generator::signal_generator(const std::string& spec, bool complex, double dt, std::uint64_t seed)
    : complex_(complex), dt_(dt), random_(seed) {
    // Written as a negation so that NaN is refused as well. The check applies to every kind, even
    // those that do not use the interval.
    if (!(dt > 0.0) || !std::isfinite(dt))
        throw usage_error("signal " + spec + ": give a sample interval > 0", error_subject::sample_interval);
    const auto colon = spec.find(':');
    const std::string name = spec.substr(0, colon);
    std::map<std::string, double> options;
    if (colon != std::string::npos) {
        std::istringstream items(spec.substr(colon + 1));
        std::string item;
        while (std::getline(items, item, ',')) {
            const auto eq = item.find('=');
            if (eq == std::string::npos)
                throw usage_error("signal " + spec + ": '" + item + "' is not KEY=VALUE", error_subject::signal);
            // A repeated key keeps its last value.
            options[item.substr(0, eq)] =
                parse_number(item.substr(eq + 1), "signal " + item.substr(0, eq), error_subject::signal);
        }
    }
    const auto option = [&](const std::string& key, double fallback) {
        const auto it = options.find(key);
        return it == options.end() ? fallback : it->second;
    };
    // Called before the options are read, so a misspelt key is an error rather than a silent
    // default. An empty list refuses every option.
    const auto allow = [&](std::initializer_list<const char*> keys) {
        for (const auto& [key, value] : options) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) throw usage_error("signal " + name + " has no option '" + key + "'", error_subject::signal);
        }
    };
    if (name == "impulse") {
        allow({});
        kind_ = kind::impulse;
    } else if (name == "tone") {
        allow({"freq"});
        kind_ = kind::tone;
        frequency_ = option("freq", 1000.0);
    } else if (name == "noise") {
        allow({});
        kind_ = kind::noise;
    } else if (name == "bpsk" || name == "qpsk" || name == "16qam") {
        allow({});
        kind_ = kind::symbols;
        modulation_ = parse_modulation(name);
        if (!complex && modulation_ != modulation::bpsk)
            throw usage_error("signal " + name + " is complex; the first model takes real samples",
                              error_subject::signal);
    } else if (name == "const") {
        allow({"value", "im"});
        kind_ = kind::constant;
        value_ = {option("value", 1.0), option("im", 0.0)};
    } else {
        throw usage_error(
            "unknown signal '" + name + "' (impulse, tone:freq=HZ, noise, bpsk, qpsk, 16qam, const:value=X)",
            error_subject::signal);
    }
}

void signal_generator::generate(std::size_t count, std::vector<complex_value>& out) {
    const std::size_t first = out.size();
    out.resize(first + count, complex_value{0.0, 0.0});
    // Taken after the resize, which may move the storage.
    complex_value* s = out.data() + first;
    switch (kind_) {
        case kind::impulse:
            // Only the first sample of the whole stream is 1, not the first of each block.
            if (index_ == 0 && count > 0) s[0] = {1.0, 0.0};
            break;
        case kind::tone:
            for (std::size_t i = 0; i < count; ++i) {
                // The phase comes from the absolute index, so it runs on across blocks and
                // rounding does not build up. At 1000 Hz and an interval of 0.00025 s each sample
                // advances a quarter turn.
                const double phase = 2.0 * pi * frequency_ * dt_ * static_cast<double>(index_ + i);
                s[i] = {std::cos(phase), std::sin(phase)};
            }
            break;
        case kind::noise: {
            // Unit power in either form: circular complex noise splits it over the two parts.
            const double scale = complex_ ? std::sqrt(0.5) : 1.0;
            for (std::size_t i = 0; i < count; ++i) {
                const double re = random_.gaussian();
                // Drawn for real signals too, though cleared below, so both forms use up the
                // random stream at the same rate.
                const double im = random_.gaussian();
                s[i] = {re * scale, im * scale};
            }
            break;
        }
        case kind::symbols:
            for (std::size_t i = 0; i < count; ++i)
                s[i] = map_symbol(modulation_, random_.bits(bits_per_symbol(modulation_)));
            break;
        case kind::constant:
            for (std::size_t i = 0; i < count; ++i) s[i] = value_;
            break;
    }
    // A real signal keeps only the real parts: a tone becomes its cosine, and a constant loses its
    // im option.
    if (!complex_)
        for (std::size_t i = 0; i < count; ++i) s[i].im = 0.0;
    index_ += count;
}

signal make_signal(const std::string& spec, std::size_t samples, bool complex, double dt, std::uint64_t seed) {
    // Constructed before the length check, so a bad spec is reported first; the samples are
    // allocated only after both pass.
    signal_generator generator(spec, complex, dt, seed);
    if (samples > most_generated_samples)
        throw usage_error("a generated signal holds at most " + std::to_string(most_generated_samples) + " samples (" +
                              std::to_string(samples) + " asked for)",
                          error_subject::samples);
    signal s;
    s.complex = complex;
    generator.generate(samples, s.samples);
    return s;
}

}  // namespace ormel::host
