/*
 * Turns model names, values and samples in memory into a checked chain run, and a finished run
 * into figures for each stage. Settings are written out as element text and read back by the
 * ordinary parser, so both ways of describing an element meet the same checks. Each element is
 * built once as a trial before the scheduler runs the chain; a single element can also be started
 * alone for pushes. Afterwards the figures come from comparing each stage's input with the input
 * of the stage after it.
 */
#include "chain_run.hpp"

#include <cmath>
#include <cstdio>

#include "tool_errors.hpp"

namespace ormel::host {

namespace {

// The match is exact and case-sensitive; a stage of any other name gets no SNR in chain_figures.
bool is_noise_model(const std::string& m) { return m == "awgn" || m == "cawgn" || m == "awgnip" || m == "cawgnip"; }

// Seventeen significant digits give every double back exactly when the text is parsed again;
// NaN and the infinities print as words strtod reads.
std::string exact_text(double v) {
    // The longest "%.17g" text of a double, such as -2.2250738585072014e-308, has 24 characters,
    // so 40 bytes leave room for the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

model_spec make_model_spec(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& settings,
                           const std::vector<std::string>& library_models) {
    std::string text = model;
    for (const auto& [name, values] : settings) {
        // A name with a blank or '=' would be read as something else; refuse it as the parser does
        // a malformed word.
        if (name.empty() || name.find_first_of(" \t\n=,") != std::string::npos)
            throw usage_error("model '" + model + "': '" + name + "' is not a parameter name");
        if (values.empty()) throw usage_error("model '" + model + "': " + name + " has no value");
        text += " " + name + "=";
        // Values are joined by commas without blanks, so a setting stays one word: P with 0.5 and
        // 2 adds " P=0.5,2".
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + exact_text(values[i]);
    }
    return parse_model_spec(text, library_models);
}

void check_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                 bool allow_out_of_range) {
    // The element made here is dropped at once; only an exception thrown while making it matters.
    for (const model_spec& spec : chain) make_configured_element(library, spec, allow_out_of_range);
}

chain_result run_checked_chain(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                               const signal& input, const run_options& options,
                               const std::function<void(double)>& progress) {
    check_chain(library, chain, options.allow_out_of_range);
    return run_chain(library, chain, input, options, progress);
}

std::unique_ptr<element_runner> start_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                              const std::string& label, const port_attributes& signal,
                                              const run_options& options) {
    check_host_contract(spec, signal);
    auto runner =
        std::make_unique<element_runner>(make_configured_element(library, spec, options.allow_out_of_range), label);
    // The power port takes over the signal's attributes except that it is real and may have its
    // own sample interval.
    port_attributes power = signal;
    power.kind = ORMEL_SIGNAL_REAL;
    power.sample_interval = options.power_interval > 0.0 ? options.power_interval : signal.sample_interval;
    // An element with fewer than two inputs has no power port, so it is handed no power samples
    // even when the options hold some.
    runner->start(signal, power, runner->get().num_inputs() >= 2 ? options.power : std::vector<complex_value>{});
    return runner;
}

double mean_power(const std::vector<complex_value>& v) {
    if (v.empty()) return 0.0;
    double s = 0.0;
    for (const complex_value& x : v) s += x.re * x.re + x.im * x.im;
    return s / static_cast<double>(v.size());
}

std::vector<stage_figures> chain_figures(const chain_result& result, const std::vector<model_spec>& chain) {
    std::vector<stage_figures> figures;
    for (std::size_t k = 0; k < result.stages.size(); ++k) {
        const stage_report& s = result.stages[k];
        const std::vector<complex_value>& in = s.input.samples;
        // A stage's output is not stored with it: it is the next stage's input, or the chain's
        // output for the last stage. This needs reports that kept their input samples, which those
        // of chain_stream do not.
        const std::vector<complex_value>& out =
            k + 1 < result.stages.size() ? result.stages[k + 1].input.samples : result.output.samples;
        stage_figures f;
        f.label = s.label;
        f.model = s.model;
        f.samples_in = s.samples_in;
        f.samples_out = s.samples_out;
        f.left_over = s.left_over;
        f.padded = s.padded;
        f.evaluations = s.evaluations;
        // For example, 0.002 s over 1000 input samples gives 2000 ns per sample.
        f.ns_per_sample = s.samples_in > 0 ? s.seconds * 1e9 / static_cast<double>(s.samples_in) : 0.0;
        f.input_power = mean_power(in);
        f.output_power = mean_power(out);
        f.power_exhausted = s.power_exhausted;
        if (is_noise_model(s.model) && out.size() == in.size() && !in.empty()) {
            double noise = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const double re = out[i].re - in[i].re, im = out[i].im - in[i].im;
                noise += re * re + im * im;
            }
            noise /= static_cast<double>(in.size());
            // Input power 1 with a mean noise power of 0.1 gives 10 dB.
            f.measured_snr_db = 10.0 * std::log10(f.input_power / noise);
            if (k < chain.size())
                if (const auto* snr = chain[k].find("SNR")) f.set_snr_db = snr->front();
        }
        figures.push_back(std::move(f));
    }
    return figures;
}

}  // namespace ormel::host
