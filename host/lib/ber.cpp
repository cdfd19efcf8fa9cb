/*
 * Measures bit error rates over noise and optional fading by simulation, and sets each measured
 * point beside its closed form. plan_ber checks the options and fixes the size and number of
 * units; run_ber_unit sends one unit's random symbols through the elements and counts wrong bits;
 * ber_accumulator::add sums units until the point is complete; make_ber_point turns the sums into
 * a rate, an interval and a theory value. A unit's seeds come from the sweep's seed, the Eb/N0
 * value and the unit's index, so they do not depend on the order units run in. The workspace
 * carries elements and buffers from one unit to the next within one sweep.
 */
#include "ber.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ormel_channels/numbers.hpp>

#include "errors.hpp"
#include "host_parameters.hpp"
#include "model_elements.hpp"
#include "number_text.hpp"

namespace ormel::host {

namespace {

// Calling erfc directly keeps small tails accurate, where 1 - erf would cancel to zero.
double q_function(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Mean of Q(sqrt(2 s g)) over a Rayleigh-faded g with mean gbar.
double rayleigh_q(double s, double gbar) { return 0.5 * (1.0 - std::sqrt(s * gbar / (1.0 + s * gbar))); }

// Mean of a conditional error p(gain^2 * g) over a Rician gain of unit mean power and K-factor k
// (linear, > 0): Simpson's rule over the envelope r with the Rice density
// 2 (k+1) r exp(-k - (k+1) r^2) I0(2 r sqrt(k (k+1))), on 8000 intervals out to 12 standard
// deviations beyond the direct component, the Bessel function scaled by exp(-z) so that nothing
// overflows.
template <class ConditionalError>
double rician_mean(double k, ConditionalError error) {
    // The envelope of the direct component and the standard deviation of each scattered
    // quadrature, scaled so that direct^2 + 2 spread^2 = 1. For k = 1 they are 0.707 and 0.5, so
    // the integral runs to 6.707.
    const double direct = std::sqrt(k / (k + 1.0)), spread = std::sqrt(1.0 / (2.0 * (k + 1.0)));
    const double top = direct + 12.0 * spread;
    const auto density = [&](double r) {
        if (r <= 0.0) return 0.0;
        const double z = 2.0 * r * std::sqrt(k * (k + 1.0));
        // The Bessel function grows about as exp(z) and leaves the range of a double near z = 709,
        // so from 700 on the first two terms of its large-argument expansion stand in, already
        // scaled.
        const double scaled = z < 700.0 ? std::cyl_bessel_i(0.0, z) * std::exp(-z)
                                        : (1.0 + 1.0 / (8.0 * z)) / std::sqrt(2.0 * ormel::pi * z);
        const double d = r - direct;
        // -k - (k+1) r^2 + z = -(k+1) (r - direct)^2.
        return 2.0 * (k + 1.0) * r * std::exp(-(k + 1.0) * d * d) * scaled;
    };
    // Simpson's rule needs an even number of intervals; the weights run 1, 4, 2, 4, ..., 4, 1.
    const int n = 8000;
    const double h = top / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double r = i * h;
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        // The error is evaluated at r = 0 too, where the density is zero, so it must be finite
        // there: zero times infinity would turn the whole sum into NaN.
        sum += w * density(r) * error(r * r);
    }
    return sum * h / 3.0;
}

// The point's identity is its Eb/N0 value itself, bit for bit, so a point keeps its seeds
// whatever else the sweep holds.
std::uint64_t point_key(double ebn0_db) {
    // Copying the bits avoids any rounding. Values that differ in the last place get different
    // seeds, and so do 0.0 and -0.0.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &ebn0_db, sizeof bits);
    return bits;
}

// The complex noise model to suggest: the first against a power port, else the first.
std::string preferred_complex_noise() {
    // The name only goes into plan_ber's error messages; "complex" is the fallback when the
    // catalogue lists no complex noise.
    std::string block;
    for (const model_entry& m : model_catalog()) {
        if (!m.complex_noise) continue;
        if (m.power_input) return m.name;
        if (block.empty()) block = m.name;
    }
    return block.empty() ? std::string("complex") : block;
}

// Null for an unknown name and equally for a known model that is not a noise. plan_ber turns null
// into a usage error; the other callers test for it.
const model_entry* noise_entry(const ber_options& o) {
    const model_entry* entry = find_model(o.noise_model);
    return entry && entry->role == model_role::noise ? entry : nullptr;
}

// Zero stands for no usable Doppler: no fading, a model that has no Doppler function, or a result
// that is negative, NaN or infinite. Callers need only test for fd > 0.
double doppler_of(const ber_options& o) {
    if (!o.fading) return 0.0;
    const model_entry* fading = find_model(o.fading->model);
    const double fd = fading && fading->doppler ? fading->doppler(*o.fading, o.carrier_frequency) : 0.0;
    return fd > 0.0 && std::isfinite(fd) ? fd : 0.0;
}

}  // namespace

// Refuses bad options before any sizing, because the arithmetic at the end and the later stages
// rely on these checks: a zero samples_per_symbol would be a divisor, and a zero max_errors would
// break the index in ber_accumulator::add.
ber_plan plan_ber(const std::shared_ptr<plugin_library>&, const ber_options& o) {
    const model_entry* noise = noise_entry(o);
    if (!noise)
        throw usage_error(
            "noise model " + o.noise_model + ": expected " +
                listed(model_names_where([](const model_entry& m) { return m.role == model_role::noise; }), "or"),
            error_subject::noise_model);
    const std::string complex_choice = preferred_complex_noise();
    // Only BPSK may run on real noise, and only without fading; this test and the next leave no
    // other real chain.
    if (!noise->complex_noise && o.mod != modulation::bpsk)
        throw usage_error(std::string(modulation_name(o.mod)) + " is complex and " + o.noise_model +
                              " carries real samples: use noise model " + complex_choice,
                          error_subject::noise_model);
    if (!noise->complex_noise && o.fading)
        throw usage_error("fading gives complex samples and " + o.noise_model + " carries real ones: use noise model " +
                              complex_choice,
                          error_subject::noise_model);
    // Once this check has passed, a null pointer means that no fading was asked for, which the
    // sizing below relies on.
    const model_entry* fading = o.fading ? find_model(o.fading->model) : nullptr;
    if (o.fading && (!fading || fading->role != model_role::fading))
        throw usage_error(
            "fading model " + o.fading->model + ": expected " +
                listed(model_names_where([](const model_entry& m) { return m.role == model_role::fading; }), "or"),
            error_subject::fading_model);
    if (o.samples_per_symbol < 1 || o.samples_per_symbol > 1024)
        throw usage_error("samples per symbol must be 1 to 1024", error_subject::samples_per_symbol);
    if (o.max_errors < 1 || o.max_bits < 1)
        throw usage_error("the error and bit limits must be at least 1", error_subject::error_and_bit_limits);
    check_thread_count(o.threads);
    {
        // The same rule for the carrier frequency as a run's.
        run_options carrier;
        carrier.signal.carrier_frequency = o.carrier_frequency;
        check_run_options(carrier);
    }
    // Zero passes here: it means that no size was chosen, and the sizing below picks one.
    if (o.block < 0 || o.block > most_unit_samples)
        throw usage_error("NSAMP must be 1 to " + std::to_string(most_unit_samples) + " samples", error_subject::nsamp);
    // A shard writes the fading text on one line of its partial result, which must read back.
    if (o.fading && o.fading->text.find_first_of("\r\n") != std::string::npos)
        throw usage_error("fading model: its text holds a line break", error_subject::fading_model);
    if (o.fading) check_host_contract(*o.fading, o.sample_interval, o.carrier_frequency);
    {
        model_spec spec;
        spec.model = o.noise_model;
        check_host_contract(spec, o.sample_interval, o.carrier_frequency);
    }

    // Units hold whole symbols and whole fading blocks. With fading, a unit shorter than a batch of
    // the standard error is one batch, and units are short enough that max_bits holds the fewest
    // batches a standard error takes.
    ber_plan plan;
    // Noise with a power port sets no block length of its own. With fading, the fading model's
    // block decides instead. Multiplying by samples_per_symbol makes a length that holds both
    // whole blocks and whole symbols.
    const std::size_t model_block = noise->power_input ? 1 : noise->run_block_samples();
    const int whole = static_cast<int>(fading ? fading->run_block_samples() : model_block) * o.samples_per_symbol;
    int block = o.block;
    if (block <= 0) {
        block = default_unit_samples;
        const double fd = doppler_of(o);
        if (fd > 0.0) {
            // The product is the number of Doppler periods the default unit spans; under slow
            // fading it falls short of one batch, so the longer default is taken.
            if (block * o.sample_interval * fd < batch_doppler_periods) block = default_slow_faded_unit_samples;
            // The most symbols a unit may hold if max_bits is to cover fewest_batches units. Were
            // that constant 10, a million bits of QPSK would allow 50,000 symbols, or 200,000
            // samples at 4 per symbol.
            const long long symbols_for_batches =
                o.max_bits / (static_cast<long long>(fewest_batches) * bits_per_symbol(o.mod));
            const long long fit = symbols_for_batches * o.samples_per_symbol;
            // A very small max_bits makes the fit zero; at least 1 keeps the block positive, so
            // that the rounding below yields one whole length.
            if (fit < block) block = static_cast<int>(std::max<long long>(fit, 1));
        }
    }
    // Rounds up, a user's own size included: 1000 samples with a whole length of 256 become 1024.
    block = ((block + whole - 1) / whole) * whole;
    plan.unit_samples = block;
    // 1024 samples at 4 per symbol are 256 symbols, or 512 bits of QPSK. The unit count rounds up,
    // so 10,000 bits take 20 units, the last one cut short by run_ber_unit's bit limit.
    plan.unit_bits = static_cast<long long>(block / o.samples_per_symbol) * bits_per_symbol(o.mod);
    plan.max_units = static_cast<std::uint64_t>((o.max_bits + plan.unit_bits - 1) / plan.unit_bits);
    // Without fading a point may end at the very bit of its last needed error; with fading whole
    // units count, because the standard error is built from their batches.
    plan.stop_inside_unit = !o.fading;
    return plan;
}

ber_workspace::ber_workspace() = default;
ber_workspace::~ber_workspace() = default;

// Builds the elements afresh for this one unit; a caller with many units of a sweep saves that
// work by passing its own workspace.
ber_unit_result run_ber_unit(const std::shared_ptr<plugin_library>& library, const ber_options& o, const ber_plan& plan,
                             double ebn0_db, std::uint64_t unit) {
    ber_workspace workspace;
    return run_ber_unit(library, o, plan, ebn0_db, unit, workspace);
}

namespace {

// The unit's noise element: made with its settings on the first unit of a workspace, given the
// unit's SNR and seed on the element kept after that.
element_runner& noise_element(std::unique_ptr<element_runner>& kept, const std::shared_ptr<plugin_library>& library,
                              const ber_options& o, double snr_db, double seed, int block, bool power_port,
                              const std::string& label) {
    if (!kept) {
        model_spec noise;
        noise.model = o.noise_model;
        noise.text = o.noise_model;
        noise.set(snr_parameter, {snr_db});
        // The block length is set only on a model that has no power port.
        if (!power_port) noise.set(noise_block_parameter, {static_cast<double>(block)});
        noise.set(seed_parameter, {seed});
        kept = std::make_unique<element_runner>(make_configured_element(library, noise, o.allow_out_of_range), label);
    } else {
        // Only the SNR and the seed change on a kept element. Its model, block length and other
        // settings stay as first made, so a workspace must not be shared between sweeps with
        // different options or plans.
        set_scalar_parameter(kept->get(), o.noise_model, snr_parameter, snr_db, o.allow_out_of_range);
        set_scalar_parameter(kept->get(), o.noise_model, seed_parameter, seed, o.allow_out_of_range);
        kept->relabel(label);
    }
    return *kept;
}

// The fading's SEED for a unit. A SEED the user gives fixes the fading of every point alike; unit
// by unit it still moves on, or each unit would repeat the first one's fades.
double fading_seed(const model_spec& fading, std::uint64_t unit_seed, std::uint64_t unit) {
    // The user's SEED is mixed with the unit's index but not with Eb/N0, so unit 3 sees the same
    // fades at every point. Without it, unit_seed already differs by point and by unit.
    const std::uint64_t base =
        fading.find(seed_parameter)
            ? derived_seed(static_cast<std::uint64_t>(fading.find(seed_parameter)->front()), unit)
            : unit_seed;
    // Index 2 keeps this stream apart from the unit's symbols (0) and noise (1), which derive from
    // unit_seed in run_ber_unit.
    return library_seed(derived_seed(base, 2));
}

// The channel and the receiver's copy of it, made or reseeded as the noise element is.
void fading_elements(std::unique_ptr<element_runner>& channel, std::unique_ptr<element_runner>& gains,
                     const std::shared_ptr<plugin_library>& library, const ber_options& o, double seed,
                     const std::string& where) {
    // A copy, so that the unit's seed replaces the user's SEED here and not in the options.
    model_spec fading = *o.fading;
    if (!channel) {
        fading.set(seed_parameter, {seed});
        channel = std::make_unique<element_runner>(make_configured_element(library, fading, o.allow_out_of_range),
                                                   fading.model + where);
        gains = std::make_unique<element_runner>(make_configured_element(library, fading, o.allow_out_of_range),
                                                 fading.model + " (receiver's copy)" + where);
    } else {
        // Both elements must get the same seed, or the receiver would divide out gains other than
        // those the signal met.
        for (element_runner* r : {channel.get(), gains.get()})
            set_scalar_parameter(r->get(), fading.model, seed_parameter, seed, o.allow_out_of_range);
        channel->relabel(fading.model + where);
        gains->relabel(fading.model + " (receiver's copy)" + where);
    }
}

// A unit's random symbols, each held for samples_per_symbol samples.
void draw_symbols(const ber_options& o, host_random& random, int block, std::vector<unsigned>& sent,
                  std::vector<complex_value>& tx) {
    const int k = bits_per_symbol(o.mod);
    const int sps = o.samples_per_symbol;
    // The division is exact because plan_ber made the block a multiple of samples_per_symbol.
    const std::size_t symbols = static_cast<std::size_t>(block / sps);
    sent.resize(symbols);
    tx.resize(static_cast<std::size_t>(block));
    for (std::size_t s = 0; s < symbols; ++s) {
        sent[s] = random.bits(k);
        const complex_value x = map_symbol(o.mod, sent[s]);
        // With 4 samples per symbol, symbol 2 fills samples 8 to 11.
        for (int j = 0; j < sps; ++j) tx[s * static_cast<std::size_t>(sps) + static_cast<std::size_t>(j)] = x;
    }
}

// Symbols per batch of the standard error: some Doppler periods, or the whole unit without fading.
std::size_t batch_symbols_of(const ber_options& o, std::size_t usable) {
    // Were batch_doppler_periods 10, a Doppler of 100 Hz at 1 microsecond per sample and 4 samples
    // per symbol would give 10 / 0.0004 = 25,000 symbols. The result is at least 1, since
    // count_errors takes a remainder by it.
    const double fd = doppler_of(o);
    if (!(fd > 0.0)) return usable;
    return std::max<std::size_t>(
        1,
        static_cast<std::size_t>(std::ceil(batch_doppler_periods / (fd * o.sample_interval * o.samples_per_symbol))));
}

// The receiver's decisions against the sent symbols, up to bit_limit bits, in batches.
void count_errors(const ber_options& o, const ber_plan& plan, const std::vector<unsigned>& sent,
                  const std::vector<complex_value>& rx, const std::vector<complex_value>& gains, std::size_t usable,
                  long long bit_limit, ber_unit_result& result) {
    const int k = bits_per_symbol(o.mod);
    const int sps = o.samples_per_symbol;
    const std::size_t batch_symbols = batch_symbols_of(o, usable);
    long long batch_bits = 0, batch_errors = 0;
    ber_counts& c = result.counts;
    for (std::size_t s = 0; s < usable && c.bits < bit_limit; ++s) {
        const std::size_t at = s * static_cast<std::size_t>(sps);
        const complex_value z = equalise_symbol(rx.data() + at, gains.empty() ? nullptr : gains.data() + at, sps);
        // The exclusive or leaves a one at each bit decided wrongly: 10 sent and 11 decided give
        // 01, one error. The inner loop reads these bits from the lowest up and may stop within a
        // symbol at the bit limit.
        const unsigned wrong = decide_symbol(o.mod, z) ^ sent[s];
        for (int b = 0; b < k && c.bits < bit_limit; ++b) {
            if ((wrong >> b) & 1u) {
                ++c.errors;
                ++batch_errors;
                // The position is stored before the bit is counted, so it starts from zero. The
                // list stops at max_errors entries, as no point needs more.
                if (plan.stop_inside_unit && static_cast<long long>(result.first_errors.size()) < o.max_errors)
                    result.first_errors.push_back(c.bits);
            }
            ++c.bits;
            ++batch_bits;
        }
        // A batch closes when full, at the last usable symbol or at the bit limit. The last one
        // may be shorter, so each is recorded with its own number of bits.
        if ((s + 1) % batch_symbols == 0 || s + 1 == usable || c.bits >= bit_limit) {
            if (batch_bits > 0)
                result.spread.add_batch(static_cast<double>(batch_bits), static_cast<double>(batch_errors));
            batch_bits = batch_errors = 0;
        }
    }
}

// Tears the unit's elements down when it fails, for the next unit.
struct torn_down_after {
    // Null pointers are allowed, for a unit without fading. The destructor also runs on the normal
    // way out, after the explicit teardown, so teardown must bear a second call. Exceptions are
    // caught because one that left a destructor would end the program.
    element_runner *a, *b, *c;
    ~torn_down_after() {
        for (element_runner* r : {a, b, c})
            if (r) try {
                    r->teardown();
                } catch (...) {
                    // The unit's own failure is the one reported.
                }
    }
};

}  // namespace

// Sets up the noise and, with fading, two equal channel elements: one carries the symbols, the
// other carries ones and so puts out the gains the receiver divides by. The noise is added last,
// to the channel's output, and count_errors compares the result with what was sent.
ber_unit_result run_ber_unit(const std::shared_ptr<plugin_library>& library, const ber_options& o, const ber_plan& plan,
                             double ebn0_db, std::uint64_t unit, ber_workspace& w) {
    const model_entry* noise_row = noise_entry(o);
    const bool complex_noise = noise_row && noise_row->complex_noise;
    const std::string where = " at Eb/N0 " + g(ebn0_db) + " dB";
    const std::uint64_t unit_seed = derived_seed(derived_seed(o.seed, point_key(ebn0_db)), unit);
    // The last unit gets only what remains of max_bits: with 512 bits per unit and a limit of
    // 10,000, unit 19 counts 272. A unit wholly past the limit returns empty counts.
    const long long bit_limit =
        std::min<long long>(plan.unit_bits, o.max_bits - static_cast<long long>(unit) * plan.unit_bits);
    ber_unit_result result;
    if (bit_limit <= 0) return result;
    const int block = plan.unit_samples;

    port_attributes attributes;
    attributes.sample_interval = o.sample_interval;
    attributes.carrier_frequency = o.carrier_frequency;
    // Samples are real only for real noise without fading, which plan_ber admits for BPSK alone.
    attributes.kind = complex_noise || o.fading ? ORMEL_SIGNAL_COMPLEX : ORMEL_SIGNAL_REAL;

    // The unit's SNR and seeds; everything else about its elements is the sweep's.
    const double snr_db = snr_db_for(o.mod, ebn0_db, o.samples_per_symbol, complex_noise);
    const bool power_port = noise_row && noise_row->power_input;
    element_runner& noise_runner = noise_element(w.noise_, library, o, snr_db, library_seed(derived_seed(unit_seed, 1)),
                                                 block, power_port, o.noise_model + where);
    element_runner* channel = nullptr;
    element_runner* gains = nullptr;
    port_attributes noise_attributes = attributes;
    if (o.fading) {
        fading_elements(w.channel_, w.gains_, library, o, fading_seed(*o.fading, unit_seed, unit), where);
        channel = w.channel_.get();
        gains = w.gains_.get();
        channel->start(attributes, attributes, {});
        gains->start(attributes, attributes, {});
        // The noise starts from the attributes the channel puts out, so the channel must be
        // started first.
        noise_attributes = channel->output_attributes();
    }
    port_attributes power_attributes = noise_attributes;
    power_attributes.kind = ORMEL_SIGNAL_REAL;
    // A power port is given the transmit power as one constant value; other noise models get no
    // power.
    noise_runner.start(noise_attributes, power_attributes,
                       power_port ? std::vector<complex_value>{{transmit_power, 0.0}} : std::vector<complex_value>{});
    const torn_down_after release{&noise_runner, channel, gains};

    host_random random(derived_seed(unit_seed, 0));
    draw_symbols(o, random, block, w.sent_, w.tx_);
    w.ones_.assign(static_cast<std::size_t>(block), {1.0, 0.0});
    w.faded_.clear();
    // Without fading this buffer stays empty, which the usable length and count_errors take as no
    // gains to undo. The clearing matters because the buffers outlive the unit.
    w.gains_out_.clear();
    w.rx_.clear();
    if (channel) {
        channel->push(w.tx_.data(), w.tx_.size(), w.faded_);
        gains->push(w.ones_.data(), w.ones_.size(), w.gains_out_);
        noise_runner.push(w.faded_.data(), w.faded_.size(), w.rx_);
    } else {
        noise_runner.push(w.tx_.data(), w.tx_.size(), w.rx_);
    }
    // Counts only whole symbols that both outputs cover: 1022 samples at 4 per symbol give 255
    // symbols, and the two left over are dropped.
    const std::size_t usable = std::min(w.rx_.size(), w.gains_out_.empty() ? w.rx_.size() : w.gains_out_.size()) /
                               static_cast<std::size_t>(o.samples_per_symbol);
    if (usable == 0)
        throw run_error(o.noise_model + where + ": a block of " + std::to_string(block) + " samples gave no output");
    count_errors(o, plan, w.sent_, w.rx_, w.gains_out_, usable, bit_limit, result);
    // Torn down here and not left to the guard, so that a failure in teardown reaches the caller;
    // the guard would swallow it.
    noise_runner.teardown();
    if (channel) {
        channel->teardown();
        gains->teardown();
    }
    return result;
}

// Unlike plan_ber this refuses zero, since a size given outright cannot mean an automatic one. The
// range is checked before narrowing to int.
void set_unit_samples(ber_options& o, long long samples) {
    if (samples < 1 || samples > most_unit_samples)
        throw usage_error("NSAMP must be 1 to " + std::to_string(most_unit_samples) + " samples (" +
                              std::to_string(samples) + " given)",
                          error_subject::nsamp);
    o.block = static_cast<int>(samples);
}

// These sums are all make_ber_point needs to work out the spread about a rate known only at the
// end, so no batch has to be kept.
void ber_spread::add_batch(double b, double e) {
    ++batches;
    if (e > 0.0) ++error_batches;
    bits += b;
    errors += e;
    bits2 += b * b;
    errors2 += e * e;
    bits_errors += b * e;
}

void ber_spread::merge(const ber_spread& o) {
    batches += o.batches;
    error_batches += o.error_batches;
    bits += o.bits;
    errors += o.errors;
    bits2 += o.bits2;
    errors2 += o.errors2;
    bits_errors += o.bits_errors;
}

// Units should be added in the order of their index for a repeatable result, since the point ends
// at a particular error and whatever comes after is ignored.
void ber_accumulator::add(const ber_options& o, const ber_plan& plan, const ber_unit_result& unit) {
    if (complete) return;
    ++units;
    // A unit cut at an error bit ends a point without fading, whose error needs no batches.
    if (!plan.stop_inside_unit) spread.merge(unit.spread);
    // At least 1 without fading, as reaching max_errors has already completed the point. With 97
    // of 100 errors counted, a unit with 5 more ends the point at its third: if first_errors[2] is
    // 1200, 1201 bits are added.
    const long long needed = o.max_errors - total.errors;
    if (plan.stop_inside_unit && unit.counts.errors >= needed) {
        // The point ends at the bit of its max_errors-th error.
        total.bits += unit.first_errors[static_cast<std::size_t>(needed - 1)] + 1;
        total.errors = o.max_errors;
        complete = true;
        return;
    }
    total.bits += unit.counts.bits;
    total.errors += unit.counts.errors;
    // With fading, max_errors ends a point only once it has the batches of a standard error.
    complete = (total.errors >= o.max_errors && ber_spread_allows_stop(o, plan, spread)) || total.bits >= o.max_bits ||
               units >= plan.max_units;
}

bool ber_spread_allows_stop(const ber_options& o, const ber_plan& plan, const ber_spread& spread) {
    if (plan.stop_inside_unit) return true;
    // Errors over fading come in bursts, so a hundred from one deep fade say little. With
    // max_errors at 100, at least 50 batches must hold an error, or ber_fewest_error_batches if
    // that is more.
    return spread.enough() && spread.error_batches >= std::max(ber_fewest_error_batches, o.max_errors / 2);
}

// True without fading. A fading model that is unknown or does not say whether it is flat counts as
// not flat, which leaves the point without theory.
bool receiver_undoes_channel(const ber_options& o) {
    if (!o.fading) return true;
    const model_entry* fading = find_model(o.fading->model);
    return fading && fading->flat && fading->flat(*o.fading);
}

// Zero, also the answer when the model has no K-factor, makes theoretical_ber use the Rayleigh
// form.
double fading_k_factor(const ber_options& o) {
    const model_entry* fading = o.fading ? find_model(o.fading->model) : nullptr;
    return fading && fading->k_factor ? fading->k_factor(*o.fading) : 0.0;
}

ber_point make_ber_point(const ber_options& o, double ebn0_db, const ber_counts& counts, const ber_spread& spread) {
    const model_entry* noise = noise_entry(o);
    ber_point point;
    point.ebn0_db = ebn0_db;
    point.snr_db = snr_db_for(o.mod, ebn0_db, o.samples_per_symbol, noise && noise->complex_noise);
    point.theory = theoretical_ber(o.mod, ebn0_db, o.fading.has_value(), fading_k_factor(o));
    if (!receiver_undoes_channel(o)) point.theory = std::nan("");
    point.bits = counts.bits;
    point.errors = counts.errors;
    point.ber = static_cast<double>(counts.errors) / static_cast<double>(counts.bits);
    wilson_interval(counts.errors, counts.bits, point.low, point.high);
    // The error is taken at the theoretical rate where there is one, else at the measured rate. A
    // rate of 0.01 over 10,000 bits gives sqrt(0.01 * 0.99 / 10000), about 0.001.
    if (counts.bits > 0 && (std::isfinite(point.theory) || o.fading)) {
        const double n = static_cast<double>(counts.bits);
        const double rate = std::isfinite(point.theory) ? point.theory : point.ber;
        point.standard_error = std::sqrt(rate * (1.0 - rate) / n);
        if (o.fading) {
            // The ratio estimator's variance over batches: the spread of errors - BER * bits.
            const double b = static_cast<double>(spread.batches);
            if (spread.enough() && spread.bits > 0.0) {
                const double p = spread.errors / spread.bits;
                // The sum of (errors - p * bits)^2 over the batches, expanded. Two batches of 100
                // bits with 1 and 3 errors have p = 0.02 and give 10 - 16 + 8 = 2, hence an error
                // of sqrt(2 / 2) / 100 = 0.01. Rounding can push the sum just below zero, so it is
                // clamped. Dividing by b - 1 needs enough() to refuse a single batch.
                const double residual = spread.errors2 - 2.0 * p * spread.bits_errors + p * p * spread.bits2;
                const double mean_bits = spread.bits / b;
                const double batches_error = std::sqrt(std::max(0.0, residual) / (b * (b - 1.0))) / mean_bits;
                // The batches can only widen the error, never take it below that of independent
                // bits.
                point.standard_error = std::max(point.standard_error, batches_error);
            } else {
                // Too few batches give no standard error, and the NaN carries over to both ends of
                // the interval, replacing the Wilson limits.
                point.standard_error = std::nan("");
            }
            // Bits are not independent trials over fading: the interval is the verdict's error's.
            const double half = interval_z * point.standard_error;
            point.low = std::isfinite(half) ? std::max(0.0, point.ber - half) : std::nan("");
            point.high = std::isfinite(half) ? std::min(1.0, point.ber + half) : std::nan("");
        }
    }
    return point;
}

// Describes the chain in the order the signal passes it, fading before noise, with the block
// length the plan settled on.
std::vector<run_note> ber_notes(const ber_options& o, const ber_plan& plan) {
    std::vector<model_spec> chain;
    if (o.fading) chain.push_back(*o.fading);
    model_spec noise;
    noise.model = noise.text = o.noise_model;
    const model_entry* row = noise_entry(o);
    if (row && !row->power_input) noise.set(noise_block_parameter, {static_cast<double>(plan.unit_samples)});
    chain.push_back(noise);
    return chain_notes(chain, o.sample_interval, o.carrier_frequency);
}

double snr_db_for(modulation m, double ebn0_db, int samples_per_symbol, bool complex_noise) {
    const double k = bits_per_symbol(m);
    // Energy per bit becomes power per sample: k bits share samples_per_symbol samples, and real
    // noise holds half the power of complex noise. QPSK at 4 samples with complex noise gives 0.5,
    // or -3 dB; BPSK at 1 sample with real noise gives 2, or +3 dB.
    const double ratio = (complex_noise ? 1.0 : 2.0) * k / static_cast<double>(samples_per_symbol);
    return ebn0_db + ormel::linear_to_db(ratio);
}

double theoretical_ber(modulation m, double ebn0_db, bool rayleigh, double k_factor) {
    const double g = ormel::db_to_linear(ebn0_db);
    // The rayleigh flag means any flat fading here; a positive k_factor selects Rice. An infinite
    // one leaves the direct component alone, so the unfaded form applies. Otherwise that form is
    // averaged, with Eb/N0 shifted by the power of each envelope value.
    if (rayleigh && k_factor > 0.0) {
        if (std::isinf(k_factor)) return theoretical_ber(m, ebn0_db, false);
        return rician_mean(
            k_factor, [&](double power) { return theoretical_ber(m, ebn0_db + ormel::linear_to_db(power), false); });
    }
    switch (m) {
        case modulation::bpsk:
        // Each QPSK axis carries one bit as BPSK does, so the error per bit is the same. At 0 dB
        // it is 0.079 without fading and 0.146 with Rayleigh fading.
        case modulation::qpsk: return rayleigh ? rayleigh_q(1.0, g) : q_function(std::sqrt(2.0 * g));
        // The Rayleigh factors are half the squared arguments over g: 0.8 / 2 = 0.4, 9 * 0.8 / 2 =
        // 3.6 and 25 * 0.8 / 2 = 10.
        case modulation::qam16:
            // Gray 16-QAM per axis: bits see Q(a), Q(3a), Q(5a) with a^2 = 4 Eb/N0 / 5.
            if (rayleigh) return (3.0 * rayleigh_q(0.4, g) + 2.0 * rayleigh_q(3.6, g) - rayleigh_q(10.0, g)) / 4.0;
            {
                const double a = std::sqrt(0.8 * g);
                return (3.0 * q_function(a) + 2.0 * q_function(3.0 * a) - q_function(5.0 * a)) / 4.0;
            }
    }
    return 0.0;
}

void wilson_interval(long long errors, long long trials, double& low, double& high) {
    // Without trials nothing is known of the rate, so the interval is the whole range from 0 to 1.
    if (trials <= 0) {
        low = 0.0;
        high = 1.0;
        return;
    }
    const double z = interval_z;
    const double n = static_cast<double>(trials);
    const double p = static_cast<double>(errors) / n;
    const double denominator = 1.0 + z * z / n;
    // The centre is drawn from p towards one half, so that no errors still leave an interval of
    // some width: with z = 1.96, none in 1000 trials gives 0 to about 0.0038.
    const double centre = (p + z * z / (2.0 * n)) / denominator;
    const double half = z * std::sqrt(p * (1.0 - p) / n + z * z / (4.0 * n * n)) / denominator;
    low = std::max(0.0, centre - half);
    high = std::min(1.0, centre + half);
}

}  // namespace ormel::host
