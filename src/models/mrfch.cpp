// mrfch: a Rayleigh fading channel of L paths (1 to 12) set up as a mobile link: whole-sample path
// delays D [samples], mean path powers P [dB] and the mobile's speed VM [km/h], from which the
// maximum Doppler frequency follows with the input's carrier frequency.
//
// Delays are applied through a time-domain delay line (no carrier phase turn), and every evaluation
// works on exactly 1024 samples. The delay line is a ring, so a block costs the same whatever the
// longest delay. It is a ring of the model's own rather than dsp/delay_line: written a block at a
// time from one start index, it keeps the flat channel about 2.5 % faster than the shared line's
// step-by-step wrap (same bits, measured side by side on one core).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <string>
#include <vector>

#include "dsp/complex_product.hpp"
#include "dsp/fading_process.hpp"
#include "dsp/path_kernels.hpp"
#include "framework/conversions.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "library/model_registry.hpp"
#include "models/fading_run.hpp"

namespace ormel::dravik {

namespace {

constexpr int block_length = static_cast<int>(models::mrfch.block_samples);
constexpr std::size_t most_paths = models::mrfch.max_paths;
static_assert(models::mrfch.powers == power_scaling::total_one);
static_assert(models::mrfch.doppler == doppler_rule::speed_over_wavelength);
// The delay line holds channel_length + 1024 samples, counted in 32 bits.
constexpr double longest_delay_line_history = 2147483647.0 - block_length;

}  // namespace

class mrfch final : public system_model_base {
public:
    mrfch();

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

    double l;               // L [paths]
    double vm;              // VM [km/h]: speed of the mobile
    double seed;            // SEED
    std::vector<double> d;  // D [samples]: whole-sample delay of each path, path 0 first
    std::vector<double> p;  // P [dB]: mean power of each path
    double rin;             // RIN [ohm]: stored only
    double rout;            // ROUT [ohm]: stored only
    // Set at prepare and settable by name; the run keeps its own count (run_paths).
    std::int32_t numpath;  // NUMPATH: paths sized at prepare
    fading_run state;      // CHANNEL_LENGTH is the longest path delay
    // A ring of channel_length + 1024 samples: the current block from ring_start on, and before it
    // (wrapping round) the channel_length samples that preceded it.
    std::vector<complex_value> delay_line;
    std::vector<complex_value> output_block;  // the 1024 summed samples
    std::vector<complex_value> gains;         // one path's 1024 fading gains
    port_resistances resistances = resistances_of(models::mrfch);

private:
    bool start_run(std::size_t paths);

    // A refused run (no positive carrier, FD and dt beyond the filter design, or a delay the delay
    // line cannot count) answers 1 until the next prepare.
    std::size_t run_paths = 0;   // paths the per-path state was sized for
    std::size_t ring_start = 0;  // where the current block begins in delay_line
};

const ormel::parameter_table& mrfch::parameter_table() {
    // Never destroyed, like every table a host thread may read while the process exits.
    static const ormel::parameter_table& table =
        *new ormel::parameter_table(ormel::make_parameter_table(models::mrfch));
    return table;
}

namespace {
constexpr scalar_parameter<mrfch> mrfch_parameters[] = {
    integer_parameter<&mrfch::state, &fading_run::channel_length>("CHANNEL_LENGTH"),
    integer_parameter<&mrfch::state, &fading_run::filter_length>("FILTER_LENGTH"),
    real_parameter<&mrfch::l>("L"),
    integer_parameter<&mrfch::state, &fading_run::npts>("NPTS"),
    integer_parameter<&mrfch::numpath>("NUMPATH"),
    real_parameter<&mrfch::rin>("RIN"),
    real_parameter<&mrfch::rout>("ROUT"),
    real_parameter<&mrfch::seed>("SEED"),
    real_parameter<&mrfch::state, &fading_run::sigma>("SIGMA"),
    real_parameter<&mrfch::vm>("VM"),
};
static_assert(binds_every_scalar(mrfch_parameters, models::mrfch));
}  // namespace

mrfch::mrfch() { set_defaults(*this, mrfch_parameters, models::mrfch); }

// One port each way; every port number answers as port 0.
int mrfch::get_input_type(const int*) { return models::mrfch.signal_type; }
int mrfch::get_output_type(const int*) { return models::mrfch.signal_type; }
double mrfch::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double mrfch::get_output_resistance(const int*) { return output_resistance(resistances); }
int mrfch::samples_consumed(const int*) { return callbacks.input_single_sample(0) ? 1 : block_length; }
int mrfch::samples_produced(const int*) { return block_length; }

std::vector<double>* mrfch::find_vector_parameter(const std::string& name) {
    if (name == "D") return &d;
    if (name == "P") return &p;
    return nullptr;
}
bool mrfch::set_text_parameter(const std::string&, const std::string&) { return false; }
int mrfch::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, mrfch_parameters, parameter_table(), name, value);
}
std::string mrfch::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}
int mrfch::get_parameter_kind(const std::string& name) { return models::mrfch.kind_of(name); }

int mrfch::prepare() {
    state.clear();
    numpath = truncate_to_int32(l);
    run_paths = numpath > 0 ? static_cast<std::size_t>(numpath) : 0;
    // Beyond the twelve paths the model is made for, only paths that D and P already describe are
    // given state: an L stored out of range would otherwise size a block per path for paths that
    // never come, without bound.
    if (run_paths > most_paths && (run_paths > d.size() || run_paths > p.size())) {
        run_paths = 0;
        return 1;
    }
    delay_line.clear();
    ring_start = 0;
    output_block.assign(block_length, complex_value{0.0, 0.0});
    gains.assign(block_length, complex_value{0.0, 0.0});
    state.arm(run_paths, seed);
    return 0;
}

// The first evaluation's derivations for `paths` paths; false when the run cannot be served.
bool mrfch::start_run(std::size_t paths) {
    // Delays are compared as given and kept truncated; negative ones leave the longest at 0.
    double longest = 0.0;
    for (std::size_t e = 0; e < paths; ++e) {
        if (d[e] > longest) longest = std::trunc(d[e]);
    }
    double total = 0.0;
    for (std::size_t e = 0; e < paths; ++e) total = total + db_to_linear(p[e]);
    state.scale_paths(total);

    const double fc = callbacks.get_input_carrier_frequency(0);
    const double fd = doppler_from_speed(vm, fc);
    const double dt = callbacks.get_input_sample_interval(0);
    const bool designed = fc > 0 && state.design(fd, dt);

    state.channel_length = truncate_to_int32(longest);
    if (!designed || longest > longest_delay_line_history) return false;
    state.run_channel_length = state.channel_length;
    delay_line.assign(static_cast<std::size_t>(state.run_channel_length) + block_length, complex_value{0.0, 0.0});
    return true;
}

int mrfch::evaluate() {
    if (!state.run.can_evaluate()) return 1;
    // L is read afresh each evaluation, but never beyond the paths sized at prepare.
    const std::int32_t k_paths = std::clamp(truncate_to_int32(l), 0, static_cast<std::int32_t>(run_paths));
    const auto paths = static_cast<std::size_t>(k_paths);
    if (d.size() < paths || p.size() < paths) return 1;
    if (!state.run.start_once([&] { return start_run(paths); })) return 1;

    const std::size_t ring = delay_line.size();
    for (int i = 0; i < block_length; ++i) {
        std::size_t at = ring_start + static_cast<std::size_t>(i);
        if (at >= ring) at -= ring;
        callbacks.read_as_complex(0, i, delay_line[at]);
    }

    // Each output sample is the sum over the paths in path order, from 0: path by path into the
    // block, each path's delayed block read as the one or two runs the ring holds it in.
    std::fill(output_block.begin(), output_block.end(), complex_value{0.0, 0.0});
    for (std::size_t e = 0; e < paths; ++e) {
        // A delay below 0 would read past the newest sample, one above the run's longest before the
        // oldest kept: both are held to the delay line.
        const std::int32_t k = std::clamp(truncate_to_int32(d[e]), 0, state.run_channel_length);
        const double amp = std::sqrt(db_to_linear(p[e])) * state.run_sigma;
        state.fading.fill_gains(e, amp, *state.generator, gains.data(), block_length);
        const std::size_t start = ring_start >= static_cast<std::size_t>(k)
                                      ? ring_start - static_cast<std::size_t>(k)
                                      : ring_start + ring - static_cast<std::size_t>(k);
        const std::size_t first = std::min<std::size_t>(block_length, ring - start);
        add_products(delay_line.data() + start, gains.data(), output_block.data(), first);
        add_products(delay_line.data(), gains.data() + first, output_block.data() + first, block_length - first);
    }
    for (const complex_value& out : output_block) callbacks.write_complex_output(0, out);

    // The block just read becomes history: the next one overwrites the oldest samples.
    ring_start = ring_start + block_length;
    if (ring_start >= ring) ring_start -= ring;
    return 0;
}

int mrfch::teardown() {
    state.teardown();
    std::vector<complex_value>().swap(delay_line);
    std::vector<complex_value>().swap(output_block);
    std::vector<complex_value>().swap(gains);
    return 0;
}

namespace {
const model_registration<mrfch> registration{models::mrfch.name};
}  // namespace

}  // namespace ormel::dravik
