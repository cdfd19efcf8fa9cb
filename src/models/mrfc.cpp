// mrfc: a frequency-selective Rayleigh fading channel of twelve paths, each with a delay [s], a mean
// power [dB] and a fading gain of maximum Doppler frequency FD [Hz].
//
// Each evaluation takes the new input block (up to 1024 samples) behind the input history the
// longest delay needs, delays it per path in the frequency domain (an exact fractional delay with the
// carrier phase turn of the delay), multiplies it by the path's fading gain and sums the paths.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <vector>

#include "dsp/complex_fft.hpp"
#include "dsp/complex_product.hpp"
#include "dsp/fading_process.hpp"
#include "dsp/path_kernels.hpp"
#include "dsp/transform_length.hpp"
#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "library/model_registry.hpp"
#include "models/fading_run.hpp"

namespace ormel::dravik {

namespace {

constexpr std::size_t path_count = models::mrfc.max_paths;
constexpr int largest_block = static_cast<int>(models::mrfc.block_samples);
static_assert(models::mrfc.powers == power_scaling::total_one);

std::uint64_t bits_of(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The 2048 factors (cos phi, sin phi) that delay one path's spectrum, for the bin frequencies
// f0 + k df, with phi reduced into (-2 pi, 0]. They depend only on dt, fc and the delay, so they are
// kept while those three are unchanged (bit for bit) and the results are those of computing them in
// every evaluation.
struct delay_rotation {
    std::vector<complex_value> factors;
    std::uint64_t dt_bits = 0;
    std::uint64_t fc_bits = 0;
    std::uint64_t delay_bits = 0;
    bool valid = false;

    const std::vector<complex_value>& for_delay(double delay, double dt, double fc, double f0, double df) {
        if (valid && dt_bits == bits_of(dt) && fc_bits == bits_of(fc) && delay_bits == bits_of(delay)) return factors;
        // f is a running sum, not f0 + k df: the delay's phase follows the same rounding.
        double f = f0;
        for (complex_value& factor : factors) {
            double phi = pi * (-2) * delay * f;
            phi = phi - (2 * std::ceil(phi / (pi * 2))) * pi;
            factor = complex_value{std::cos(phi), std::sin(phi)};
            f = f + df;
        }
        dt_bits = bits_of(dt);
        fc_bits = bits_of(fc);
        delay_bits = bits_of(delay);
        valid = true;
        return factors;
    }
};

}  // namespace

class mrfc final : public system_model_base {
public:
    mrfc();

    static const ormel::parameter_table& parameter_table();

    int get_input_type(const int* port) override;
    int get_output_type(const int* port) override;
    double get_input_resistance(const int* port) override;
    double get_output_resistance(const int* port) override;
    int samples_consumed(const int* port) override;
    int samples_produced(const int* port) override;
    std::vector<double>* find_vector_parameter(const std::string& name) override;
    bool set_text_parameter(const std::string& name, const std::string& text) override;
    int set_parameter(const std::string& name, double value) override;
    std::string describe_parameter(const std::string& name) override;
    int get_parameter_kind(const std::string& name) override;
    int prepare() override;
    int evaluate() override;
    int teardown() override;

    double fd;                                  // FD [Hz]: maximum Doppler frequency
    double seed;                                // SEED
    std::vector<double> t;                      // T [s]: delay of each path, path 0 first
    std::vector<double> rp;                     // RP [dB]: mean power of each path
    double rin;                                 // RIN [ohm]: stored only
    double rout;                                // ROUT [ohm]: stored only
    fading_run state;                           // CHANNEL_LENGTH is the input history
    std::vector<complex_value> history;         // last channel_length input samples, oldest first
    std::vector<complex_value> input_spectrum;  // 2048 bins, most negative frequency first
    std::vector<complex_value> path_signal;     // the block as delayed by one path
    std::vector<complex_value> output_block;    // up to 1024 summed samples
    std::vector<complex_value> gains;           // one path's fading gains for the block
    std::array<delay_rotation, path_count> rotations;
    port_resistances resistances = resistances_of(models::mrfc);

private:
    // Linear power of path e; a path that T or RP does not reach is inactive, as at -inf dB.
    double path_power(std::size_t e) const { return e < t.size() && e < rp.size() ? db_to_linear(rp[e]) : 0.0; }
    // A refused run (FD and dt beyond the filter design) answers 1 until the next prepare; the
    // run's channel length lies above 2048 when the longest delay cannot fit any block.
    bool start_run();
};

const ormel::parameter_table& mrfc::parameter_table() {
    // Never destroyed, like every table a host thread may read while the process exits.
    static const ormel::parameter_table& table = *new ormel::parameter_table(ormel::make_parameter_table(models::mrfc));
    return table;
}

namespace {
constexpr scalar_parameter<mrfc> mrfc_parameters[] = {
    integer_parameter<&mrfc::state, &fading_run::channel_length>("CHANNEL_LENGTH"),
    real_parameter<&mrfc::fd>("FD"),
    integer_parameter<&mrfc::state, &fading_run::filter_length>("FILTER_LENGTH"),
    integer_parameter<&mrfc::state, &fading_run::npts>("NPTS"),
    real_parameter<&mrfc::rin>("RIN"),
    real_parameter<&mrfc::rout>("ROUT"),
    real_parameter<&mrfc::seed>("SEED"),
    real_parameter<&mrfc::state, &fading_run::sigma>("SIGMA"),
};
static_assert(binds_every_scalar(mrfc_parameters, models::mrfc));
}  // namespace

mrfc::mrfc() { set_defaults(*this, mrfc_parameters, models::mrfc); }

// One port each way; every port number answers as port 0.
int mrfc::get_input_type(const int*) { return models::mrfc.signal_type; }
int mrfc::get_output_type(const int*) { return models::mrfc.signal_type; }
double mrfc::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double mrfc::get_output_resistance(const int*) { return output_resistance(resistances); }
int mrfc::samples_consumed(const int*) { return callbacks.input_single_sample(0) ? 1 : largest_block; }
int mrfc::samples_produced(const int*) { return largest_block; }

std::vector<double>* mrfc::find_vector_parameter(const std::string& name) {
    if (name == "T") return &t;
    if (name == "RP") return &rp;
    return nullptr;
}
bool mrfc::set_text_parameter(const std::string&, const std::string&) { return false; }
int mrfc::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, mrfc_parameters, parameter_table(), name, value);
}
std::string mrfc::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}
int mrfc::get_parameter_kind(const std::string& name) { return models::mrfc.kind_of(name); }

int mrfc::prepare() {
    state.clear();
    history.clear();
    input_spectrum.assign(transform_length, complex_value{0.0, 0.0});
    path_signal.assign(transform_length, complex_value{0.0, 0.0});
    output_block.assign(largest_block, complex_value{0.0, 0.0});
    gains.assign(largest_block, complex_value{0.0, 0.0});
    for (delay_rotation& rotation : rotations) {
        rotation.factors.assign(transform_length, complex_value{0.0, 0.0});
        rotation.valid = false;
    }
    state.arm(path_count, seed);
    return 0;
}

// The first evaluation's derivations; false when the filter design cannot serve FD and dt.
bool mrfc::start_run() {
    double longest_delay = 0.0;
    for (std::size_t e = 0; e < path_count; ++e) {
        // Only paths with power count; a negative delay never raises the longest.
        if (path_power(e) != 0.0 && t[e] > longest_delay) longest_delay = t[e];
    }
    double total = 0.0;
    for (std::size_t e = 0; e < path_count; ++e) total = total + path_power(e);
    state.scale_paths(total);

    const bool designed = state.design(fd, callbacks.get_input_sample_interval(0));

    const double length = std::ceil(longest_delay / callbacks.get_input_sample_interval(0));
    state.channel_length = truncate_to_int32(length);
    if (!designed) return false;
    // A history longer than the transform leaves no room for any input: such a run writes nothing,
    // so no history is kept for it.
    if (length <= transform_length) {
        state.run_channel_length = state.channel_length;
        history.assign(static_cast<std::size_t>(state.run_channel_length), complex_value{0.0, 0.0});
    } else {
        state.run_channel_length = transform_length + 1;
    }
    return true;
}

int mrfc::evaluate() {
    if (!state.run.start_once([&] { return start_run(); })) return 1;

    const double fc = callbacks.get_input_carrier_frequency(0);
    const int count = std::max(callbacks.get_input_sample_count(0), 0);
    const int n = std::min(count, largest_block);
    const int history_length = state.run_channel_length;
    // The delayed block is read at positions channel_length .. channel_length + n - 1 of the transform.
    if (history_length > transform_length - n) return 1;

    // The history, then the new block, then zeros up to the transform length, each value written
    // straight to where the transform's reordering would move it.
    const std::array<std::uint16_t, transform_length>& reversed = bit_reversed_positions();
    const auto kept = static_cast<std::size_t>(history_length);
    const auto block = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < kept; ++i) input_spectrum[reversed[i]] = history[i];
    for (int j = 0; j < n; ++j)
        callbacks.read_as_complex(0, j, input_spectrum[reversed[kept + static_cast<std::size_t>(j)]]);
    for (std::size_t i = kept + block; i < static_cast<std::size_t>(transform_length); ++i)
        input_spectrum[reversed[i]] = complex_value{0.0, 0.0};
    // Old history followed by the new samples: keep its last channel_length values.
    for (std::size_t i = 0; i < kept; ++i)
        history[i] = block + i < kept ? history[block + i] : input_spectrum[reversed[block + i]];

    complex_fft_of_bit_reversed(input_spectrum.data(), +1);
    std::swap_ranges(input_spectrum.begin(), input_spectrum.begin() + nyquist_bin,
                     input_spectrum.begin() + nyquist_bin);

    const double dt = callbacks.get_input_sample_interval(0);
    const double df = 1 / (dt * transform_length);
    const double f0 = fc - nyquist_bin * df;

    std::fill(output_block.begin(), output_block.begin() + n, complex_value{0.0, 0.0});
    for (std::size_t e = 0; e < path_count; ++e) {
        const double p = path_power(e);
        if (p == 0) continue;  // an inactive path's fading does not advance
        const double amp = std::sqrt(p) * state.run_sigma;

        const std::vector<complex_value>& factors = rotations[e].for_delay(t[e], dt, fc, f0, df);
        // Rotated, moved back to transform bin order and divided by 2048 in one pass; each value
        // sees the same operations as in three. Bins 0 .. 1023 of the centred spectrum go to the
        // upper half of the transform's order, the rest to the lower half.
        // Each value again goes straight to where the inverse transform's reordering would move it.
        const auto half = static_cast<std::size_t>(nyquist_bin);
        scaled_products_at(input_spectrum.data(), factors.data(), inverse_transform_length, path_signal.data(),
                           reversed.data() + half, half);
        scaled_products_at(input_spectrum.data() + half, factors.data() + half, inverse_transform_length,
                           path_signal.data(), reversed.data(), half);
        complex_fft_of_bit_reversed(path_signal.data(), -1);

        state.fading.fill_gains(e, amp, *state.generator, gains.data(), static_cast<std::size_t>(n));
        const complex_value* delayed = path_signal.data() + history_length;
        if (fc != 0) {
            add_products(delayed, gains.data(), output_block.data(), static_cast<std::size_t>(n));
            continue;
        }
        // With no carrier the gain is applied as its power, not its magnitude.
        for (int m = 0; m < n; ++m) {
            const complex_value& g = gains[static_cast<std::size_t>(m)];
            const complex_value faded = complex_product(delayed[m], complex_value{g.re * g.re + g.im * g.im, 0.0});
            complex_value& out = output_block[static_cast<std::size_t>(m)];
            out.re = out.re + faded.re;
            out.im = out.im + faded.im;
        }
    }

    for (int m = 0; m < n; ++m) callbacks.write_complex_output(0, output_block[static_cast<std::size_t>(m)]);
    return 0;
}

int mrfc::teardown() {
    state.teardown();
    std::vector<complex_value>().swap(history);
    std::vector<complex_value>().swap(input_spectrum);
    std::vector<complex_value>().swap(path_signal);
    std::vector<complex_value>().swap(output_block);
    std::vector<complex_value>().swap(gains);
    for (delay_rotation& rotation : rotations) {
        std::vector<complex_value>().swap(rotation.factors);
        rotation.valid = false;
    }
    return 0;
}

namespace {
const model_registration<mrfc> registration{models::mrfc.name};
}  // namespace

}  // namespace ormel::dravik
