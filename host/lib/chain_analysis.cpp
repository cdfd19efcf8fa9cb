/*
 * Measures a finished chain run from its recorded samples: power and timing per stage, the echoes
 * seen between input and output, and how far the received samples lie from the sent ones. The
 * measured figures come from the run's input, its output and the input kept for each stage, while
 * the model table tells noise models from channels and supplies their Doppler, paths and flatness.
 * Equalising is the exception, since it runs the chain again without its noise models to learn the
 * gains. Nothing is shared between calls.
 */
#include "chain_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <ormel_channels/numbers.hpp>

#include "host_parameters.hpp"
#include "signals.hpp"

namespace ormel::host {

// Averages |x|^2, so a lone sample 3+4i gives 25; an empty vector gives 0 instead of dividing by
// zero.
double mean_power(const std::vector<complex_value>& v) {
    if (v.empty()) return 0.0;
    double s = 0.0;
    for (const complex_value& x : v) s += x.re * x.re + x.im * x.im;
    return s / static_cast<double>(v.size());
}

double power_db(double ratio) { return ormel::linear_to_db(ratio); }

// Rows follow the order of the stages, and chain[k] is taken to be the spec behind stage k.
chain_summary summarize_chain(const std::vector<model_spec>& chain, const signal& input, const chain_result& result) {
    chain_summary summary;
    summary.input_power = mean_power(input.samples);
    summary.output_power = mean_power(result.output.samples);
    for (std::size_t k = 0; k < result.stages.size(); ++k) {
        const stage_report& s = result.stages[k];
        stage_summary row;
        row.label = s.label;
        row.samples_in = s.samples_in;
        row.samples_out = s.samples_out;
        row.evaluations = s.evaluations;
        // For example, 0.002 s over 1000 samples gives 2000 ns; a stage that took no samples
        // reports 0.
        row.ns_per_sample = s.samples_in > 0 ? s.seconds * 1e9 / static_cast<double>(s.samples_in) : 0.0;
        const std::vector<complex_value>& in = s.input.samples;
        // A stage records just its input, so its output is read from the next stage's input, or
        // from the final output for the last stage.
        const std::vector<complex_value>& out =
            k + 1 < result.stages.size() ? result.stages[k + 1].input.samples : result.output.samples;
        row.input_power = mean_power(in);
        row.output_power = mean_power(out);
        const model_entry* entry = find_model(s.model);
        // Output minus input is the noise only if samples pair up one to one, hence the equal
        // lengths.
        if (entry && entry->role == model_role::noise && out.size() == in.size() && !in.empty()) {
            double noise = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double re = out[i].re - in[i].re, im = out[i].im - in[i].im;
                noise += re * re + im * im;
            }
            noise /= static_cast<double>(in.size());
            row.measured_snr_db = power_db(row.input_power / noise);
            if (k < chain.size())
                if (const auto* snr = chain[k].find(snr_parameter)) row.set_snr_db = snr->front();
        }
        summary.stages.push_back(std::move(row));
    }
    return summary;
}

// Estimates the power gain at each lag by correlating y with delayed x. Each window gives its own
// estimate and the powers are averaged, because a gain that rotates over a long run would cancel
// itself in one long sum.
std::vector<double> delay_profile(const std::vector<complex_value>& x, const std::vector<complex_value>& y,
                                  std::size_t lags, std::size_t window) {
    const std::size_t n = std::min(x.size(), y.size());
    if (window == 0 || window > n) window = n;
    std::vector<double> profile(std::min(lags, n), 0.0);
    std::vector<std::size_t> windows(profile.size(), 0);
    // Only full windows count; a shorter tail is left out.
    for (std::size_t start = 0; start + window <= n; start += window) {
        for (std::size_t k = 0; k < profile.size(); ++k) {
            complex_value h{0.0, 0.0};
            double px = 0.0;
            // Starting at k or later keeps i - k from wrapping below zero in the first window.
            for (std::size_t i = std::max(start, k); i < start + window; ++i) {
                h.re += y[i].re * x[i - k].re + y[i].im * x[i - k].im;
                h.im += y[i].im * x[i - k].re - y[i].re * x[i - k].im;
                px += x[i - k].re * x[i - k].re + x[i - k].im * x[i - k].im;
            }
            // A window whose input holds nothing for this lag says nothing about it.
            if (px <= 0.0) continue;
            // h / px is the least-squares gain at this lag: if y is x delayed by k and halved, h
            // is 0.5 px and the window adds 0.25.
            profile[k] += (h.re * h.re + h.im * h.im) / (px * px);
            ++windows[k];
        }
    }
    // Divides by the windows that counted for this lag; a lag with none stays 0.
    for (std::size_t k = 0; k < profile.size(); ++k)
        if (windows[k] > 0) profile[k] /= static_cast<double>(windows[k]);
    return profile;
}

std::vector<double> chain_delay_profile(const std::vector<model_spec>& chain, const port_attributes& signal,
                                        const std::vector<complex_value>& input,
                                        const std::vector<complex_value>& output, std::size_t lags,
                                        std::size_t* window_used) {
    double fastest = 0.0;
    for (const model_spec& spec : chain) {
        const model_entry* entry = find_model(spec.model);
        if (entry && entry->doppler) fastest = std::max(fastest, entry->doppler(spec, signal.carrier_frequency));
    }
    std::size_t window = 0;
    // A window spans a tenth of the fastest Doppler period, so gains barely change within it, but
    // never fewer samples than lags: 100 Hz at 1 us gives 1000 samples. The 1e15 cap keeps the
    // conversion to an integer in range. Without Doppler the window stays 0, which delay_profile
    // takes as the full length.
    if (fastest > 0.0 && std::isfinite(fastest))
        window = std::max(lags, static_cast<std::size_t>(std::min(1e15, 0.1 / (fastest * signal.sample_interval))));
    if (window_used) *window_used = window > 0 ? window : std::min(input.size(), output.size());
    return delay_profile(input, output, lags, window);
}

// Paths are returned for exactly one non-noise model; a model the table lacks counts too. With
// several, no single model's list describes the whole chain, so the result is empty.
std::vector<std::pair<double, double>> configured_delay_profile(const std::vector<model_spec>& chain,
                                                                double sample_interval) {
    std::vector<std::pair<double, double>> paths;
    int channels = 0;
    for (const model_spec& spec : chain) {
        const model_entry* entry = find_model(spec.model);
        if (entry && entry->role == model_role::noise) continue;
        ++channels;
        if (entry && entry->paths) paths = entry->paths(spec, sample_interval);
    }
    return channels == 1 ? paths : std::vector<std::pair<double, double>>{};
}

// A flat channel fed with ones outputs its own gains, which then equalise the received samples one
// by one. The result is marked exact only if each non-noise model is known and reports itself
// flat.
equalised_output equalise_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                                const signal& input, const chain_result& result, const run_options& options) {
    std::vector<model_spec> channel;
    equalised_output out;
    out.exact = true;
    for (const model_spec& spec : chain) {
        const model_entry* entry = find_model(spec.model);
        if (entry && entry->role == model_role::noise) continue;
        channel.push_back(spec);
        if (!entry || !entry->flat || !entry->flat(spec)) out.exact = false;
    }
    // With no channel models there is nothing to undo: exact stays true, gains and samples stay
    // empty.
    if (channel.empty()) return out;
    signal ones;
    ones.complex = true;
    ones.samples.assign(input.samples.size(), complex_value{1.0, 0.0});
    run_options o = options;
    o.power.clear();
    out.gains = run_chain(library, channel, ones, o, {}).output.samples;
    const std::vector<complex_value>& y = result.output.samples;
    const std::size_t n = std::min(out.gains.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) out.samples.push_back(equalise_symbol(&y[i], &out.gains[i], 1));
    return out;
}

// Root of error energy over sent energy, across the common length: 1.1 received for 1 sent gives
// 0.1. Without sent energy the ratio is undefined and NaN is returned.
double error_vector_magnitude(const std::vector<complex_value>& received, const std::vector<complex_value>& sent) {
    const std::size_t n = std::min(received.size(), sent.size());
    double error = 0.0, reference = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double re = received[i].re - sent[i].re, im = received[i].im - sent[i].im;
        error += re * re + im * im;
        reference += sent[i].re * sent[i].re + sent[i].im * sent[i].im;
    }
    return reference > 0.0 ? std::sqrt(error / reference) : std::nan("");
}

}  // namespace ormel::host
