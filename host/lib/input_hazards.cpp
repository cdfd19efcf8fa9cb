/*
 * Tests what a run is about to use and throws usage_error where it must be refused; lesser
 * surprises come back as text for the caller to show. Checks on a model's settings look its row up
 * with find_model and pass an unknown name without complaint, so they can be called in any state
 * of the spec. check_host_contract calls check_sampling, while the path, input and note functions
 * stand alone. The one state kept here between calls is the cache of Doppler lines in
 * doppler_note, which a mutex guards.
 */
#include "input_hazards.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include "doppler_figures.hpp"
#include "dsp/doppler_design.hpp"
#include "errors.hpp"
#include "host_parameters.hpp"
#include "number_text.hpp"
#include "tdl/tdl_fading_design.hpp"

namespace ormel::host {

namespace {

constexpr double bytes_per_sample = 16.0;  // one complex value

// Divides by 1024 until the number is below 1024 or the last unit is reached: 268435456 bytes take
// two steps and read as 256 MiB. The bound on u also ends the loop for an infinite count.
std::string bytes_text(double bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 5) {
        bytes /= 1024.0;
        ++u;
    }
    return short_number(bytes) + " " + units[u];
}

// Makes a cache key that matches when two doubles are the same bit for bit. As keys, raw doubles
// would let a NaN upset the map's ordering.
std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool has_parameter(const model_entry& entry, const std::string& name) {
    return std::any_of(entry.parameters.begin(), entry.parameters.end(),
                       [&](const parameter_entry& p) { return p.name == name; });
}

// What a block of a fractional NSAMP does.
std::string fractional_block(double nsamp) {
    // NSAMP=2.5 reads as 2 samples consumed and 3 written.
    return "each block consumes " + short_number(std::trunc(nsamp), 6) + " sample(s) and writes " +
           short_number(std::ceil(nsamp), 6);
}

// The longest delay, in whole samples, of a model whose delays are given in samples and held in a
// history (the paths the model counts only).
double longest_delay_samples(const model_spec& spec, const model_entry& entry) {
    if (entry.role != model_role::fading || !entry.profile || !entry.profile->delays_in_samples) return 0.0;
    const std::vector<double> d = filled_vector(spec, entry, entry.profile->delays);
    double longest = 0.0;
    const int paths = path_count(spec, entry);
    // Delays 3.2, 7.9, 7.5 give 7: 7.9 is cut to 7, then 7.5 passes the comparison but is cut to 7
    // again. A negative delay or a NaN fails the comparison and changes nothing.
    for (std::size_t i = 0; i < d.size() && static_cast<int>(i) < paths; ++i)
        if (d[i] > longest) longest = std::trunc(d[i]);
    return longest;
}

}  // namespace

// allow_out_of_range lifts the whole-number rule on NSAMP but not the memory bound below it.
void check_element_settings(const model_spec& spec, bool allow_out_of_range) {
    const model_entry* entry = find_model(spec.model);
    if (!entry) return;
    if (entry->role == model_role::noise && has_parameter(*entry, noise_block_parameter) && !allow_out_of_range)
        if (const auto* n = spec.find(noise_block_parameter);
            n && std::isfinite(n->front()) && n->front() != std::trunc(n->front())) {
            const double v = n->front();
            throw usage_error("model '" + spec.model + "': " + noise_block_parameter + "=" + short_number(v, 6) +
                                  " is not a whole number: " + fractional_block(v) + run_anyway_hint(),
                              error_subject::out_of_range);
        }
    // The history is reckoned as the longest delay plus one run block, at 16 bytes a sample. The
    // bound of 268435456 bytes thus holds 16777216 samples, and the message offers what is left
    // after the block as the largest delay.
    const double longest = longest_delay_samples(spec, *entry);
    const double block = static_cast<double>(entry->run_block_samples());
    const double bytes = (longest + block) * bytes_per_sample;
    if (bytes > element_history_bound_bytes)
        throw usage_error("model '" + spec.model + "': " + entry->profile->delays + " up to " + short_number(longest) +
                          " samples needs a history of " + bytes_text(bytes) + ", beyond the host's bound of " +
                          bytes_text(element_history_bound_bytes) + " per element (delays of at most " +
                          short_number(element_history_bound_bytes / bytes_per_sample - block, 6) + " samples)");
}

// Gets the Doppler frequency from the model's own hook and tests it from both sides: too high for
// the sample interval, then too low for the model's design. check_host_contract calls this last,
// when the interval has been validated and mrfch has already refused a missing carrier frequency.
void check_sampling(const model_spec& spec, double sample_interval, double carrier_frequency) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || !entry->doppler || !(sample_interval > 0.0)) return;
    const double fd = entry->doppler(spec, carrier_frequency);
    // The negated comparison catches a NaN as well as zero, so a model with no Doppler spread set
    // has nothing to test.
    if (!(fd > 0.0) || !std::isfinite(fd)) return;
    // Half the sample rate: dt = 0.001 s gives 500 Hz, and a Doppler frequency equal to the limit
    // still passes.
    const double nyquist = 0.5 / sample_interval;
    if (fd > nyquist)
        throw usage_error("model '" + spec.model + "': the Doppler frequency " + short_number(fd) +
                              " Hz lies beyond the Nyquist frequency " + short_number(nyquist) + " Hz of dt " +
                              short_number(sample_interval) +
                              " s, where the model cuts its Doppler spectrum off: make the sample interval shorter or "
                              "the Doppler frequency lower",
                          error_subject::sample_interval);
    // Each way of making the fading has its own bound on fs / FD, asked of the code the model runs.
    double largest_ratio = 0.0;
    // Stays true for a generation that is neither of the two below, so such a model meets no lower
    // limit here.
    bool served = true;
    if (entry->facts->generation == doppler_generation::filter_design) {
        std::vector<complex_value> response;
        // The design is made for its verdict alone; the response is dropped on return.
        served = dravik::design_doppler_filter(fd, sample_interval, response).valid;
        largest_ratio = dravik::largest_design_ratio;
    } else if (entry->facts->generation == doppler_generation::rate_per_period) {
        dravik::tdl_fading_design design;
        served = dravik::design_tdl_fading(fd, sample_interval, design);
        largest_ratio = dravik::largest_tdl_fading_ratio;
    }
    if (!served)
        throw usage_error("model '" + spec.model + "': the Doppler frequency " + short_number(fd) + " Hz at dt " +
                              short_number(sample_interval) +
                              " s is too low for the model's Doppler design (fs / FD above about " +
                              g(largest_ratio, 2) + ")",
                          error_subject::sample_interval);
}

bool may_depart_from_clarke(const model_entry& entry) {
    return entry.doppler && entry.facts->generation == doppler_generation::filter_design;
}

// Looks the line up under the lock, works it out unlocked and locks again to store it, so a slow
// search does not hold up other threads. Two threads may then compute the same line; emplace keeps
// the one stored first.
std::string doppler_note(const model_spec& spec, double sample_interval, double carrier_frequency) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || !may_depart_from_clarke(*entry)) return {};
    const double fd = entry->doppler(spec, carrier_frequency);
    if (!(fd > 0.0) || !std::isfinite(fd)) return {};
    const std::string what =
        "'" + (spec.text.empty() ? spec.model : spec.text) + "': FD " + short_number(fd, 4) + " Hz";
    // The line searches many designs for the nearest settings (tens of milliseconds), and a front
    // end asks again for every run of the same chain, so each line is kept for the life of the
    // process (a few; left to the process's end, so a thread still running at exit finds them).
    using key = std::tuple<std::string, std::uint64_t, std::uint64_t>;
    static std::mutex& mutex = *new std::mutex;
    static std::map<key, std::string>& lines = *new std::map<key, std::string>;
    // The text rounds FD, so two close frequencies can share it; the exact bits of both numbers
    // keep their lines apart.
    const key k{what, bits_of(fd), bits_of(sample_interval)};
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = lines.find(k); found != lines.end()) return found->second;
    }
    std::string line = doppler_departure_line(what, fd, sample_interval);
    const std::lock_guard<std::mutex> lock(mutex);
    // Bounds the memory by emptying the whole map at 256 lines. Callers hold copies, so they lose
    // nothing, and a dropped line is worked out again when next asked for.
    if (lines.size() >= 256) lines.clear();
    lines.emplace(k, line);
    return line;
}

// Walks the chain in order and carries the fastest Doppler frequency forward, so a noise element
// is judged against the fading before it and not against fading that comes later.
std::vector<run_note> chain_notes(const std::vector<model_spec>& chain, double sample_interval,
                                  double carrier_frequency) {
    std::vector<run_note> notes;
    double fastest = 0.0;  // the highest Doppler frequency of the fading so far
    std::string fading_text;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const model_spec& spec = chain[k];
        const model_entry* entry = find_model(spec.model);
        if (!entry) continue;
        const std::string label = "element " + std::to_string(k + 1) + " (" + spec.model + ")";
        if (entry->role == model_role::fading && entry->doppler) {
            const std::string line = doppler_note(spec, sample_interval, carrier_frequency);
            if (!line.empty()) notes.push_back({false, line});
            const double fd = entry->doppler(spec, carrier_frequency);
            // A NaN fails the comparison and an infinity the second test. On a tie the earlier
            // element keeps its name in the message.
            if (fd > fastest && std::isfinite(fd)) {
                fastest = fd;
                fading_text = spec.text.empty() ? spec.model : spec.text;
            }
        }
        if (entry->role == model_role::noise && has_parameter(*entry, noise_block_parameter)) {
            // Takes the row's default when the spec gives no NSAMP, so an unset block length is
            // judged too.
            const double nsamp = scalar_value(spec, *entry, noise_block_parameter);
            if (std::isfinite(nsamp) && nsamp != std::trunc(nsamp))
                notes.push_back({true, label + ": " + noise_block_parameter + "=" + short_number(nsamp, 6) +
                                           " runs anyway: " + fractional_block(nsamp)});
            // The block length in Doppler periods: 160 samples at dt = 1/1024 s under 64 Hz fading
            // span 10, short of 100, and the advice becomes 100 / 0.0625 = 1600 samples. Without
            // fading before the noise, fastest is 0 and the advice would divide by zero, hence the
            // test on it.
            const double periods = nsamp * sample_interval * fastest;
            if (fastest > 0.0 && periods < measured_noise_periods)
                notes.push_back(
                    {true, label + " sets its noise against the power it measures in each block of " +
                               short_number(nsamp, 6) + " samples, " + short_number(periods, 2) +
                               " Doppler periods of '" + fading_text +
                               "': the noise follows the fades, so the SNR holds within each block and is not the "
                               "average SNR against the mean received power that Rayleigh theory assumes; put the "
                               "noise against the transmit power (cawgnip with it on its power port) or use NSAMP of "
                               "at least " +
                               short_number(std::ceil(measured_noise_periods / (sample_interval * fastest)), 6) + " (" +
                               short_number(measured_noise_periods) + " Doppler periods)"});
        }
    }
    return notes;
}

std::string layout_note(const std::string& path, const std::string& explicit_format) {
    const std::string suffix = ".c64";
    // The length is tested first because the subtraction after it would wrap around for a path
    // shorter than the suffix. The comparison heeds case and takes in the dot, so "x.cf64" does
    // not match.
    if (!explicit_format.empty() || path.size() < suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    return path +
           ": read as interleaved float64 (I, Q) pairs, the layout .cf64 names; numpy's complex64 "
           "(tofile) is float32 pairs, .cf32";
}

namespace {

// The directory a path lies in ("." for a bare name).
std::filesystem::path directory_of(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

void require_directory(const std::filesystem::path& directory, const std::string& path) {
    // With an error code the query returns false instead of throwing, so a directory that cannot
    // be examined is reported in the same words as a missing one.
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw usage_error(path + ": the directory " + directory.string() + " does not exist");
}

}  // namespace

void check_output_file(const std::string& path) {
    if (path.empty() || path == "-") return;
    require_directory(directory_of(path), path);
}

// A directory that exists is accepted. One still to be made needs its parent: "runs/a" passes when
// "runs" exists, but "runs/a/b" is refused while "runs/a" is missing.
void check_output_directory(const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        if (!std::filesystem::is_directory(path, error)) throw usage_error(path + ": exists and is not a directory");
        return;
    }
    require_directory(directory_of(path), path);
}

// The refusal goes one way: real input into a model that takes complex samples passes.
void check_input_kind(bool input_complex, const model_spec& first, int first_input_type) {
    if (input_complex && first_input_type != ORMEL_SIGNAL_COMPLEX)
        throw usage_error("model '" + first.model +
                          "' takes real samples and the input is complex: its imaginary parts would be dropped (give "
                          "the real part alone, or a model that takes complex samples)");
}

namespace {

// Whether any part is infinite or NaN, by its exponent bits: a pass with no branch and only
// integer masks and additions in it, which the compiler vectorises on any x86-64, since every
// block of a run's input goes through it. An exponent of all ones plus one sets the top bit.
bool any_not_finite(const complex_value* data, std::size_t count) {
    // The mask drops sign and fraction. 1.0 leaves 0x3ff0000000000000, which becomes
    // 0x4000000000000000 with the top bit clear; the largest finite exponent, 0x7fe, only reaches
    // 0x7ff; infinity and NaN carry over to 0x8000000000000000.
    constexpr std::uint64_t exponent = 0x7ff0000000000000, one = 0x0010000000000000;
    // The loop reads the array as 2 * count doubles end to end, so a sample must be two 8-byte
    // parts without padding.
    static_assert(sizeof(complex_value) == 2 * sizeof(std::uint64_t));
    const auto* parts = reinterpret_cast<const unsigned char*>(data);
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, parts + i * sizeof bits, sizeof bits);
        found |= (bits & exponent) + one;
    }
    return (found >> 63) != 0;
}

}  // namespace

// The quick pass decides, and the search for the first bad sample runs only after it has found
// one. Index 3 of a block whose offset is 4096 is reported as sample 4099.
void check_finite_samples(const complex_value* data, std::size_t count, std::size_t offset) {
    if (!any_not_finite(data, count)) return;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(data[i].re) || !std::isfinite(data[i].im))
            throw usage_error("input sample " + std::to_string(offset + i) + " is not a finite number (" +
                              short_number(data[i].re) + ", " + short_number(data[i].im) +
                              "): a noise model would turn its whole block into NaN");
}

// Kind comes before values, so complex input to a real model is refused without a scan.
void check_chain_input(const signal& input, const model_spec& first, int first_input_type) {
    check_input_kind(input.complex, first, first_input_type);
    check_finite_samples(input.samples.data(), input.samples.size(), 0);
}

}  // namespace ormel::host
