// tdl: a tapped-delay-line fading channel of up to 48 paths, each with a delay T [s], a mean power
// P [dB] and a Doppler spectrum kind (DOPPLER: 0 classical, 1 flat, 2 gaus1, 3 gaus2), with a
// line-of-sight component on the first path (K-factor K [dB], Doppler shift FD cos THETA, initial
// phase PHASE), for maximum Doppler frequency FD [Hz].
//
// Fading comes from tdl_fading, right at every ratio of sample rate to FD. A delay that is a whole
// number of samples is read from the input history; any other is realised by the 64-tap
// interpolator of fractional_delay.hpp through overlap-save transforms, and then the whole channel
// lags by the interpolator's 31 samples of look-ahead, so that every path keeps its delay relative
// to the others. A delay counts as whole when it lies within 1e-9 samples of one.
//
// The powers are divided by their sum (the line of sight included) unless NORMALIZE is 0, so the
// channel's mean power gain is 1. The K-factor splits the first path's power: K/(K+1) of it in the
// direct component, 1/(K+1) fading. K = -inf (the default) makes the first path Rayleigh like the
// others, K = +inf leaves only its direct component.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/system_model_base.hpp>
#include <ormel_channels/tdl_descriptor.hpp>
#include <string>
#include <vector>

#include "dsp/complex_fft.hpp"
#include "dsp/path_kernels.hpp"
#include "framework/conversions.hpp"
#include "framework/deferred_run.hpp"
#include "framework/parameter_bounds.hpp"
#include "framework/parameter_values.hpp"
#include "library/model_registry.hpp"
#include "tdl/fractional_delay.hpp"
#include "tdl/tdl_fading.hpp"

namespace ormel::dravik {

namespace {

constexpr std::size_t most_paths = models::tdl.max_paths;
constexpr int largest_block = static_cast<int>(models::tdl.block_samples);
static_assert(static_cast<std::size_t>(doppler_kind_count) == std::size(models::tdl_doppler_kinds),
              "a DOPPLER code for every spectrum kind");
// Room for the longest delay the transforms are allowed to hold: 2^16 bins.
constexpr std::size_t largest_delay_transform = std::size_t{1} << 16;
constexpr double whole_sample_tolerance = 1e-9;

// cos of an angle in degrees, exact at the multiples of 90 (so THETA = 90 gives no shift at all).
double cos_degrees(double degrees) {
    const double r = std::fmod(degrees, 360.0);
    const double quarter = std::nearbyint(r / 90.0);
    const double x = (r - 90.0 * quarter) * (pi / 180.0);
    switch ((static_cast<int>(quarter) % 4 + 4) % 4) {
        case 0: return std::cos(x);
        case 1: return -std::sin(x);
        case 2: return -std::cos(x);
        default: return std::sin(x);
    }
}

}  // namespace

class tdl final : public system_model_base {
public:
    tdl();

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

    // Defaults from the descriptor.
    double fd;                    // FD [Hz] > 0: maximum Doppler frequency
    double seed;                  // SEED, 0..2147483647
    double k_db;                  // K [dB]: first path's K-factor; -inf: Rayleigh
    double theta;                 // THETA [deg]: direct path's angle to the motion; 90: no shift
    double phase;                 // PHASE [deg]: direct path's phase at the first sample
    double normalize;             // NORMALIZE: nonzero divides the powers by their sum
    double rin;                   // RIN [ohm]: stored only
    double rout;                  // ROUT [ohm]: stored only
    std::vector<double> t;        // T [s]: delay of each path
    std::vector<double> p;        // P [dB]: mean power of each path
    std::vector<double> doppler;  // DOPPLER: spectrum kind of each path; missing entries classical
    port_resistances resistances = resistances_of(models::tdl);

private:
    struct path_run {
        bool whole = true;                    // read from the history, not interpolated
        std::size_t position = 0;             // whole: the delay in samples, latency included
        std::size_t fading = 0;               // index in `fading_`
        bool fades = false;                   // has a fading part (false: direct component only)
        double amp = 0.0;                     // of the fading part
        std::vector<complex_value> response;  // interpolated: the delay's transform, scaled
    };
    bool start_run();
    // start_run's steps; each false for what the run cannot serve.
    bool linear_powers(std::vector<double>& power, double& scale) const;
    bool delays_in_samples(const std::vector<double>& power, double dt, std::vector<double>& delay);
    bool place_paths(const std::vector<double>& power, double scale, const std::vector<double>& delay,
                     std::vector<doppler_kind>& kinds, std::vector<std::uint32_t>& streams);
    void prepare_interpolation(const std::vector<double>& power, const std::vector<double>& delay);

    deferred_run run_;
    tdl_fading fading_;
    std::vector<path_run> paths_;
    bool any_interpolated_ = false;
    std::size_t history_ = 0;  // input samples kept from block to block
    std::size_t transform_ = 0;
    std::vector<complex_value> window_;    // history_ then the new block, oldest first
    std::vector<complex_value> spectrum_;  // of the window
    std::vector<complex_value> delayed_;
    std::vector<complex_value> gains_;
    std::vector<complex_value> output_;
    // Direct component of path 0.
    bool los_ = false;
    double los_amp_ = 0.0;
    double los_cycles_per_sample_ = 0.0;
    double los_phase_ = 0.0;  // rad, at the first sample
    std::int64_t samples_done_ = 0;
};

namespace {

constexpr scalar_parameter<tdl> tdl_parameters[] = {
    real_parameter<&tdl::fd>("FD"),
    real_parameter<&tdl::k_db>("K"),
    real_parameter<&tdl::normalize>("NORMALIZE"),
    real_parameter<&tdl::phase>("PHASE"),
    real_parameter<&tdl::rin>("RIN"),
    real_parameter<&tdl::rout>("ROUT"),
    real_parameter<&tdl::seed>("SEED"),
    real_parameter<&tdl::theta>("THETA"),
};
static_assert(binds_every_scalar(tdl_parameters, models::tdl));

}  // namespace

tdl::tdl() { set_defaults(*this, tdl_parameters, models::tdl); }

const ormel::parameter_table& tdl::parameter_table() {
    // Never destroyed, like every table a host thread may read while the process exits.
    static const ormel::parameter_table& table = *new ormel::parameter_table(ormel::make_parameter_table(models::tdl));
    return table;
}

int tdl::get_input_type(const int*) { return models::tdl.signal_type; }
int tdl::get_output_type(const int*) { return models::tdl.signal_type; }
double tdl::get_input_resistance(const int* port) { return input_resistance(resistances, port, false); }
double tdl::get_output_resistance(const int*) { return output_resistance(resistances); }
int tdl::samples_consumed(const int*) { return callbacks.input_single_sample(0) ? 1 : largest_block; }
int tdl::samples_produced(const int*) { return largest_block; }

std::vector<double>* tdl::find_vector_parameter(const std::string& name) {
    if (name == "T") return &t;
    if (name == "P") return &p;
    if (name == "DOPPLER") return &doppler;
    return nullptr;
}
bool tdl::set_text_parameter(const std::string&, const std::string&) { return false; }
int tdl::set_parameter(const std::string& name, double value) {
    return set_scalar_parameter(*this, tdl_parameters, parameter_table(), name, value);
}
std::string tdl::describe_parameter(const std::string& name) {
    return describe_parameter_range(parameter_table(), name);
}
int tdl::get_parameter_kind(const std::string& name) { return models::tdl.kind_of(name); }

int tdl::prepare() {
    run_.stop();
    fading_.release();
    paths_.clear();
    samples_done_ = 0;
    run_.arm();
    return 0;
}

// Each path's power, linear, and the scale that normalises their sum (1 without NORMALIZE).
bool tdl::linear_powers(std::vector<double>& power, double& scale) const {
    const std::size_t count = t.size();
    power.assign(count, 0.0);
    double total = 0.0;
    for (std::size_t e = 0; e < count; ++e) {
        if (std::isnan(p[e]) || p[e] == std::numeric_limits<double>::infinity()) return false;
        power[e] = db_to_linear(p[e]);
        if (!std::isfinite(power[e])) return false;
        total = total + power[e];
    }
    if (!std::isfinite(total)) return false;
    scale = normalize != 0 && total > 0 ? 1 / total : 1.0;
    return true;
}

// The active paths' delays in samples, and whether any needs the interpolator.
bool tdl::delays_in_samples(const std::vector<double>& power, double dt, std::vector<double>& delay) {
    const std::size_t count = t.size();
    delay.assign(count, 0.0);
    any_interpolated_ = false;
    for (std::size_t e = 0; e < count; ++e) {
        if (power[e] == 0) continue;
        if (!(t[e] >= 0) || !std::isfinite(t[e])) return false;
        delay[e] = t[e] / dt;
        if (!(delay[e] < static_cast<double>(largest_delay_transform))) return false;
        if (std::fabs(delay[e] - std::nearbyint(delay[e])) > whole_sample_tolerance) any_interpolated_ = true;
    }
    return true;
}

// The paths, the direct component's share of the first, their positions in the history and the
// fading each needs (its kind and its stream, the path's index).
bool tdl::place_paths(const std::vector<double>& power, double scale, const std::vector<double>& delay,
                      std::vector<doppler_kind>& kinds, std::vector<std::uint32_t>& streams) {
    const std::size_t count = t.size();
    const std::size_t latency = any_interpolated_ ? interpolator_lookahead : 0;
    paths_.assign(count, path_run{});
    history_ = 0;
    los_ = false;
    for (std::size_t e = 0; e < count; ++e) {
        if (power[e] == 0) continue;
        path_run& path = paths_[e];
        double fading_power = power[e] * scale;
        if (e == 0 && k_db > -std::numeric_limits<double>::infinity()) {
            los_ = true;
            if (k_db == std::numeric_limits<double>::infinity()) {
                los_amp_ = std::sqrt(fading_power);
                fading_power = 0.0;
            } else {
                const double k = db_to_linear(k_db);
                los_amp_ = std::sqrt(fading_power * (k / (k + 1)));
                fading_power = fading_power / (k + 1);
            }
        }
        path.amp = std::sqrt(fading_power);
        path.fades = fading_power > 0;
        if (path.fades) {
            const double code = e < doppler.size() ? doppler[e] : 0.0;
            if (!models::is_tdl_doppler_code(code)) return false;
            path.fading = kinds.size();
            kinds.push_back(static_cast<doppler_kind>(static_cast<int>(code)));
            streams.push_back(static_cast<std::uint32_t>(e));
        }
        const double nearest = std::nearbyint(delay[e]);
        path.whole = std::fabs(delay[e] - nearest) <= whole_sample_tolerance;
        const std::size_t whole_part = static_cast<std::size_t>(path.whole ? nearest : std::floor(delay[e]));
        path.position = latency + whole_part;
        const std::size_t reach = path.whole ? path.position : whole_part + interpolator_taps - 1;
        history_ = std::max(history_, reach);
    }
    return true;
}

// The transform length that holds the window, and each interpolated path's delay as a scaled
// transform of its taps.
void tdl::prepare_interpolation(const std::vector<double>& power, const std::vector<double>& delay) {
    transform_ = static_cast<std::size_t>(transform_length);
    while (transform_ < history_ + largest_block) transform_ *= 2;
    spectrum_.assign(transform_, complex_value{0.0, 0.0});
    delayed_.assign(transform_, complex_value{0.0, 0.0});
    const double inverse = 1 / static_cast<double>(transform_);
    for (std::size_t e = 0; e < paths_.size(); ++e) {
        path_run& path = paths_[e];
        if (power[e] == 0 || path.whole) continue;
        const double whole_part = std::floor(delay[e]);
        const std::array<double, interpolator_taps> taps = fractional_delay_taps(delay[e] - whole_part);
        path.response.assign(transform_, complex_value{0.0, 0.0});
        // With the look-ahead, tap i lies i samples behind the whole part.
        const auto first = static_cast<std::size_t>(whole_part);
        for (std::size_t i = 0; i < taps.size(); ++i) path.response[first + i] = complex_value{taps[i], 0.0};
        complex_fft(path.response.data(), transform_, +1);
        for (complex_value& r : path.response) r = complex_value{r.re * inverse, r.im * inverse};
    }
}

// The first evaluation's set-up; false for parameters or a sample interval the run cannot serve.
bool tdl::start_run() {
    const double dt = callbacks.get_input_sample_interval(0);
    if (!(dt > 0) || !std::isfinite(dt)) return false;
    const std::size_t count = t.size();
    if (count != p.size() || count > most_paths || doppler.size() > count) return false;
    if (std::isnan(k_db) || !std::isfinite(theta) || !std::isfinite(phase) || std::isnan(normalize)) return false;

    std::vector<double> power, delay;
    double scale = 1.0;
    if (!linear_powers(power, scale) || !delays_in_samples(power, dt, delay)) return false;
    std::vector<doppler_kind> kinds;
    std::vector<std::uint32_t> streams;
    if (!place_paths(power, scale, delay, kinds, streams)) return false;
    if (history_ + largest_block > largest_delay_transform) return false;

    const std::uint32_t seed_bits = static_cast<std::uint32_t>(seed_from_low_32_bits(seed));
    if (!fading_.start(fd, dt, kinds, streams, seed_bits, largest_block)) return false;

    window_.assign(history_ + largest_block, complex_value{0.0, 0.0});
    gains_.assign(largest_block, complex_value{0.0, 0.0});
    output_.assign(largest_block, complex_value{0.0, 0.0});
    transform_ = 0;
    if (any_interpolated_) prepare_interpolation(power, delay);

    if (los_) {
        los_cycles_per_sample_ = fd * cos_degrees(theta) * dt;
        los_phase_ = phase * (pi / 180.0);
        if (!std::isfinite(los_cycles_per_sample_)) return false;
    }
    samples_done_ = 0;
    return true;
}

int tdl::evaluate() {
    if (!run_.start_once([&] { return start_run(); })) return 1;

    const int count = std::max(callbacks.get_input_sample_count(0), 0);
    const int n = std::min(count, largest_block);
    const auto block = static_cast<std::size_t>(n);
    for (int j = 0; j < n; ++j) callbacks.read_as_complex(0, j, window_[history_ + static_cast<std::size_t>(j)]);

    if (any_interpolated_) {
        std::memcpy(spectrum_.data(), window_.data(), (history_ + block) * sizeof(complex_value));
        std::fill(spectrum_.begin() + static_cast<std::ptrdiff_t>(history_ + block), spectrum_.end(),
                  complex_value{0.0, 0.0});
        complex_fft(spectrum_.data(), transform_, +1);
    }

    std::fill(output_.begin(), output_.begin() + n, complex_value{0.0, 0.0});
    fading_.begin_block(block);
    for (std::size_t e = 0; e < paths_.size(); ++e) {
        const path_run& path = paths_[e];
        if (!path.fades && !(e == 0 && los_)) continue;
        if (path.fades)
            fading_.path_gains(path.fading, path.amp, gains_.data());
        else
            std::fill(gains_.begin(), gains_.begin() + n, complex_value{0.0, 0.0});
        if (e == 0 && los_) {
            if (los_cycles_per_sample_ == 0) {
                const double re = los_amp_ * std::cos(los_phase_);
                const double im = los_amp_ * std::sin(los_phase_);
                for (std::size_t m = 0; m < block; ++m) {
                    gains_[m].re = gains_[m].re + re;
                    gains_[m].im = gains_[m].im + im;
                }
            }
            // The direct component's phase from the sample count, so it carries no rounding drift.
            for (std::size_t m = 0; los_cycles_per_sample_ != 0 && m < block; ++m) {
                const double cycles =
                    los_cycles_per_sample_ * static_cast<double>(samples_done_ + static_cast<std::int64_t>(m));
                const double angle = los_phase_ + 2 * pi * (cycles - std::floor(cycles));
                gains_[m].re = gains_[m].re + los_amp_ * std::cos(angle);
                gains_[m].im = gains_[m].im + los_amp_ * std::sin(angle);
            }
        }
        const complex_value* delayed;
        if (path.whole) {
            delayed = window_.data() + (history_ - path.position);
        } else {
            scaled_products(spectrum_.data(), path.response.data(), 1.0, delayed_.data(), transform_);
            complex_fft(delayed_.data(), transform_, -1);
            delayed = delayed_.data() + history_;
        }
        add_products(delayed, gains_.data(), output_.data(), block);
    }
    fading_.end_block();

    for (int m = 0; m < n; ++m) callbacks.write_complex_output(0, output_[static_cast<std::size_t>(m)]);
    // The last history_ samples of the window move to its start.
    std::memmove(window_.data(), window_.data() + block, history_ * sizeof(complex_value));
    samples_done_ += n;
    return 0;
}

int tdl::teardown() {
    run_.stop();
    fading_.release();
    std::vector<path_run>().swap(paths_);
    std::vector<complex_value>().swap(window_);
    std::vector<complex_value>().swap(spectrum_);
    std::vector<complex_value>().swap(delayed_);
    std::vector<complex_value>().swap(gains_);
    std::vector<complex_value>().swap(output_);
    return 0;
}

namespace {
const model_registration<tdl> registration{"tdl"};
}  // namespace

}  // namespace ormel::dravik
