/*
 * Carries out the tool's commands that list models, run a signal through a chain of them, sweep
 * bit error rates and measure a fading path. The three that compute turn their text options into
 * specs, hand the work to a host library call with a progress bar, then print a report and write
 * the files asked for. Mistakes in the options are thrown as usage_error, mostly before the long
 * computation starts, and a command that finishes returns exit_success. Small helpers for
 * formatting and power are shared between them, and no state outlives a call.
 */
#include "commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "model_catalog.hpp"
#include "plots.hpp"
#include "profiles_command.hpp"
#include "progress.hpp"
#include "signal_io.hpp"
#include "signals.hpp"
#include "tool_errors.hpp"

namespace ormel::host {

namespace {

// Any value other than ORMEL_SIGNAL_COMPLEX is shown as real.
const char* type_name(int type) { return type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real"; }

// The 48 bytes are ample for the precisions used here: at 17 digits a double needs at most 24
// characters, with sign, point and exponent. A larger precision would be cut short by snprintf,
// not written past the end.
std::string g(double v, int precision = 6) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

// Twelve significant digits, more than the printed tables show. Values that are not finite are
// spelled out by hand, so the files read the same whatever the C library prints for them, and
// gnuplot can recognise nan as a missing value.
std::string csv_number(double v) {
    return std::isfinite(v) ? g(v, 12) : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
}

// Gives the count followed by each port's type, as in "2 (complex, real)", or "0 ()" for a model
// without such ports.
std::string port_types(element& e, int count, bool input) {
    std::string out = std::to_string(count) + " (";
    for (int p = 0; p < count; ++p)
        out += std::string(p ? ", " : "") + type_name(input ? e.input_type(p) : e.output_type(p));
    return out + ")";
}

// Joins two sources: names, units and defaults come from the host's catalogue entry, kinds and
// ranges from the live element. Without an entry there are no names to ask the element about, so a
// null entry ends in a remark.
void print_parameters(element& e, const model_entry* entry) {
    if (!entry) {
        std::printf("    (this host knows no parameter names for this model)\n");
        return;
    }
    std::printf("    %-13s %-7s %-8s %-32s %s\n", "parameter", "kind", "unit", "range (from the library)", "default");
    for (const parameter_entry& p : entry->parameters) {
        std::string range = e.describe_parameter(p.name);
        if (range.empty()) range = "-";
        std::printf("    %-13s %-7s %-8s %-32s %s\n", p.name.c_str(), parameter_kind_text(e, p.name).c_str(),
                    p.unit.empty() ? "-" : p.unit.c_str(), range.c_str(), p.default_text.c_str());
    }
}

// Mean of |x|^2 over the samples. The samples 3+4i and 0 give (25 + 0) / 2 = 12.5. An empty signal
// gives 0 and avoids dividing zero by zero.
double mean_power(const std::vector<complex_value>& v) {
    if (v.empty()) return 0.0;
    double s = 0.0;
    for (const complex_value& x : v) s += x.re * x.re + x.im * x.im;
    return s / static_cast<double>(v.size());
}

// For ratios of power, hence the factor 10: a ratio of 100 is 20 dB. A ratio of 0 gives minus
// infinity, which is what the report shows for a silent signal.
double db(double ratio) { return 10.0 * std::log10(ratio); }

// Decides which stages get a measured SNR in the run report. A model not named here simply has an
// empty column.
bool is_noise_model(const std::string& m) { return m == "awgn" || m == "cawgn" || m == "awgnip" || m == "cawgnip"; }

// The returned function holds a reference to the bar, so the bar has to outlive it. The callers
// keep theirs as a local variable until the computation has returned.
std::function<void(double)> progress_of(progress_bar& bar) {
    return [&bar](double f) { bar.update(f); };
}

}  // namespace

// With a name, prints every port and parameter of that model; with an empty one, prints a shorter
// block for each model in the library. Both build real elements, because port types, resistances
// and ranges are asked of an element.
int command_models(const std::shared_ptr<plugin_library>& library, const std::string& only) {
    const auto names = library->model_names();
    if (!only.empty()) {
        std::string wanted = only;
        // The name is compared in lower case, so AWGN finds awgn. The cast to unsigned char
        // matters because std::tolower is undefined for negative char values.
        for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(names.begin(), names.end(), wanted) == names.end()) {
            std::string known;
            for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
            throw usage_error("unknown model '" + only + "' (known: " + known + ")");
        }
        element e(library, wanted);
        // May be null for a model the host's catalogue does not list. The heading then shows the
        // name alone, and print_parameters() handles the null.
        const model_entry* entry = find_model(wanted);
        std::printf("%s%s%s\n", wanted.c_str(), entry ? ": " : "", entry ? entry->summary.c_str() : "");
        const int inputs = e.num_inputs(), outputs = e.num_outputs();
        // Resistances are printed with 17 significant digits, enough to give back exactly the
        // double the library reported.
        for (int p = 0; p < inputs; ++p)
            std::printf("  input %d: %-7s resistance %s ohm, consumes %d sample(s) per evaluation%s\n", p,
                        type_name(e.input_type(p)), g(e.input_resistance(p), 17).c_str(), e.samples_consumed(p),
                        e.is_input_flagged(p) ? ", flagged" : "");
        for (int p = 0; p < outputs; ++p)
            std::printf("  output %d: %-7s resistance %s ohm, produces %d sample(s) per evaluation%s\n", p,
                        type_name(e.output_type(p)), g(e.output_resistance(p), 17).c_str(), e.samples_produced(p),
                        e.is_output_flagged(p) ? ", flagged" : "");
        print_parameters(e, entry);
        std::printf(
            "  Kinds and ranges are the library's answers (hooks 31 and 30); defaults are the model's\n"
            "  documented ones, kept by this host.\n");
        return exit_success;
    }
    std::printf("%zu models in the library\n", names.size());
    for (const std::string& name : names) {
        element e(library, name);
        const model_entry* entry = find_model(name);
        std::printf("\n%s%s%s\n", name.c_str(), entry ? ": " : "", entry ? entry->summary.c_str() : "");
        // The sample counts in this short form are those of port 0; the form for a single model
        // lists them port by port.
        std::printf("  inputs %s, outputs %s, samples per evaluation: %d in, %d out\n",
                    port_types(e, e.num_inputs(), true).c_str(), port_types(e, e.num_outputs(), false).c_str(),
                    e.samples_consumed(0), e.samples_produced(0));
        print_parameters(e, entry);
    }
    return exit_success;
}

// Runs an input through a chain of models and reports on each stage. The order is deliberate:
// conflicting options, model texts, file formats and parameters are all checked first, then input
// is read or made, the chain is run, and only after that is anything written.
int command_run(const std::shared_ptr<plugin_library>& library, const run_command& c) {
    if (c.models.empty()) throw usage_error("give at least one --model \"NAME PARAM=VALUE ...\"");
    if (!c.in.empty() && !c.signal_spec.empty()) throw usage_error("give --in or --signal, not both");
    if (c.power && !c.power_in.empty()) throw usage_error("give --power or --power-in, not both");
    const auto names = library->model_names();
    std::vector<model_spec> chain;
    // Every text is parsed before any element is built, so a mistake in the last model is found as
    // early as one in the first.
    for (const std::string& text : c.models) chain.push_back(parse_model_text(text, names, c.dt, c.fc));
    // Check what can be checked before reading or writing anything.
    const file_format out_format = c.out.empty() ? file_format::csv : format_for(c.out, c.out_format);
    // Without an input path the csv value is only a placeholder; the format is looked at only when
    // there is a file to read.
    const file_format in_format = c.in.empty() ? file_format::csv : format_for(c.in, c.in_format);
    // The elements made here are dropped at once. Building them is the check: a parameter that
    // cannot be set fails now, before a large input file has been read.
    for (const model_spec& spec : chain) make_configured_element(library, spec, c.allow_out_of_range);

    signal input;
    if (!c.in.empty()) {
        input = read_signal(c.in, in_format);
    } else {
        // A generated input has to match the chain, so the type of the first model's port 0
        // decides between complex and real samples. Noise is used when no signal is named.
        element first(library, chain.front().model);
        const bool complex = first.input_type(0) == ORMEL_SIGNAL_COMPLEX;
        input = make_signal(c.signal_spec.empty() ? "noise" : c.signal_spec, c.samples, complex, c.dt, c.seed);
    }
    run_options options;
    options.signal.sample_interval = c.dt;
    options.signal.carrier_frequency = c.fc;
    options.power_interval = c.power_dt;
    options.pad = c.pad;
    options.allow_out_of_range = c.allow_out_of_range;
    // A fixed power is passed on as a series of one value, with a zero imaginary part because
    // power is a real quantity.
    if (c.power) options.power = {complex_value{*c.power, 0.0}};
    if (!c.power_in.empty()) {
        signal p = read_signal(c.power_in, format_for(c.power_in, ""));
        // An empty power file is refused here, since it would leave no first value to use or hold.
        // Because the fault lies in the data and not in the options, it is a run_error.
        if (p.samples.empty()) throw run_error(c.power_in + ": no power samples");
        for (auto& v : p.samples) v.im = 0.0;
        options.power = std::move(p.samples);
    }

    // The bar is finished before any notes are printed, so the two do not mix on the terminal.
    progress_bar bar("run", c.quiet);
    const chain_result result = run_chain(library, chain, input, options, progress_of(bar));
    bar.done();

    // The samples are written before the report, so they are already stored by the time the notes
    // and the table appear.
    if (!c.out.empty()) write_signal(c.out, out_format, result.output);
    for (const stage_report& s : result.stages) {
        // These notes go to stderr, which keeps them out of samples or a report sent to stdout. A
        // block model working on 1000 samples at a time and given 2500 would, without padding,
        // leave 500 over.
        if (s.left_over > 0)
            std::fprintf(stderr,
                         "note: %s: %zu sample(s) at the end fell short of a block and were not processed (--pad fills "
                         "them with zeros)\n",
                         s.label.c_str(), s.left_over);
        if (s.padded > 0)
            std::fprintf(stderr, "note: %s: the last block was filled with %zu zero(s)\n", s.label.c_str(), s.padded);
        // A power given with --power is a single value that is held by design, so running out is
        // worth a note only when the values came from a file.
        if (s.power_exhausted && !c.power_in.empty())
            std::fprintf(stderr, "note: %s: the power input ran out; its last value was held\n", s.label.c_str());
    }

    // With "-" as the output, stdout is left to the samples and the report moves to stderr, so a
    // pipe receives data only.
    FILE* report = c.out == "-" ? stderr : stdout;
    // Without an output file the report is the only result, so it is printed even when no summary
    // was asked for.
    if (c.summary || c.out.empty()) {
        std::fprintf(report, "input:  %zu %s samples, power %s (%s dB)\n", input.samples.size(),
                     input.complex ? "complex" : "real", g(mean_power(input.samples)).c_str(),
                     g(db(mean_power(input.samples)), 4).c_str());
        std::fprintf(report, "output: %zu %s samples, power %s (%s dB)\n", result.output.samples.size(),
                     result.output.complex ? "complex" : "real", g(mean_power(result.output.samples)).c_str(),
                     g(db(mean_power(result.output.samples)), 4).c_str());
        std::fprintf(report, "%-22s %10s %10s %12s %14s %s\n", "element", "in", "out", "evaluations", "ns/sample",
                     "measured");
        for (std::size_t k = 0; k < result.stages.size(); ++k) {
            const stage_report& s = result.stages[k];
            const std::vector<complex_value>& in = s.input.samples;
            // A stage report holds its input but not its output. The output of stage k is
            // therefore the input of stage k + 1, and for the last stage the output of the whole
            // chain.
            const std::vector<complex_value>& out =
                k + 1 < result.stages.size() ? result.stages[k + 1].input.samples : result.output.samples;
            std::string measured;
            // Noise stages write sample i of the output for sample i of the input, so the noise
            // itself is the difference.
            if (is_noise_model(s.model) && out.size() == in.size() && !in.empty()) {
                double noise = 0.0;
                for (std::size_t i = 0; i < in.size(); ++i) {
                    const double re = out[i].re - in[i].re, im = out[i].im - in[i].im;
                    noise += re * re + im * im;
                }
                noise /= static_cast<double>(in.size());
                // Signal power over noise power, both measured over the same samples: an input
                // power of 1 and a mean squared difference of 0.1 give 10 dB. If the stage changed
                // nothing the ratio is infinite and is printed as inf.
                measured = "SNR " + g(db(mean_power(in) / noise), 4) + " dB";
                // Stage k of the result is matched with spec k of the chain, so the two lists must
                // keep the same order. The requested value is added only when the spec names SNR.
                if (const auto* snr = c.models.empty() ? nullptr : chain[k].find("SNR"))
                    measured += " (set " + g(snr->front(), 4) + " dB)";
            }
            // Time per input sample: 0.002 s for a million samples is 2 ns. A stage that took in
            // nothing shows 0 instead of dividing by zero.
            const double ns = s.samples_in > 0 ? s.seconds * 1e9 / static_cast<double>(s.samples_in) : 0.0;
            std::fprintf(report, "%-22s %10zu %10zu %12ld %14s %s\n", s.label.c_str(), s.samples_in, s.samples_out,
                         s.evaluations, g(ns, 4).c_str(), measured.c_str());
        }
    }

    if (!c.plot_dir.empty()) {
        plot_writer plots(c.plot_dir);
        const auto& y = result.output.samples;
        std::string csv = "re,im\n";
        // Thins long outputs for the scatter plot by taking evenly spaced samples. 50000 samples
        // give a step of 2 and 25000 points; since the division rounds down, the plot always stays
        // below 40000 points. The lower limit of 1 keeps the loop moving for short outputs.
        const std::size_t step = std::max<std::size_t>(1, y.size() / 20000);
        for (std::size_t i = 0; i < y.size(); i += step) csv += csv_number(y[i].re) + "," + csv_number(y[i].im) + "\n";
        plots.add("constellation", "output constellation", csv,
                  "set size ratio -1\nset xlabel 'in-phase'\nset ylabel 'quadrature'\n"
                  "plot data using 1:2 with dots lc rgb '#1f77b4' title 'output samples'\n");
        // Power delay profile of the whole chain: the input's cross-correlation with the output,
        // which for an impulse (or any white input) is the chain's impulse response.
        const auto& x = input.samples;
        // A chain can return fewer samples than it was given, for instance when an incomplete
        // block is left over, so only the common length is correlated.
        const std::size_t n = std::min(x.size(), y.size());
        // The input energy over the common length. Dividing by its square below puts a chain that
        // passes its input unchanged at 0 dB for delay 0, because the correlation there equals
        // this energy.
        const double px = mean_power(x) * static_cast<double>(n);
        std::string pdp = "delay_samples,power_db\n";
        // At most 64 delays are estimated, fewer for a very short signal. Each delay costs a pass
        // over the samples, so this limit also bounds the running time.
        for (std::size_t k = 0; k < std::min<std::size_t>(64, n); ++k) {
            complex_value h{0.0, 0.0};
            for (std::size_t i = k; i < n; ++i) {
                // Adds y[i] times the complex conjugate of x[i - k], written out in real and
                // imaginary parts. Starting i at k keeps the index into x from going below zero.
                h.re += y[i].re * x[i - k].re + y[i].im * x[i - k].im;
                h.im += y[i].im * x[i - k].re - y[i].re * x[i - k].im;
            }
            const double p = px > 0.0 ? (h.re * h.re + h.im * h.im) / (px * px) : 0.0;
            pdp += std::to_string(k) + "," + csv_number(p > 0.0 ? db(p) : -300.0) + "\n";
        }
        plots.add("power_delay_profile", "power delay profile of the chain", pdp,
                  "set xlabel 'delay [samples]'\nset ylabel 'power [dB]'\nset yrange [-60:*]\n"
                  "plot data using 1:2 with impulses lw 2 title 'estimated |h[k]|^2'\n");
        for (const std::string& line : plots.report()) std::fprintf(report, "%s\n", line.c_str());
    }
    return exit_success;
}

// Runs a sweep from text options and prints one row per point, gathering the CSV text on the way
// so that both show the same points.
int command_ber(const std::shared_ptr<plugin_library>& library, const ber_command& c) {
    // The caller's options stay as they were; the parsed modulation, points and fading go into
    // this copy.
    ber_options o = c.options;
    o.mod = parse_modulation(c.modulation);
    o.ebn0_db = parse_ebn0_range(c.ebn0);
    if (!c.fading.empty())
        o.fading = parse_model_text(c.fading, library->model_names(), o.sample_interval, o.carrier_frequency);
    progress_bar bar("ber", c.quiet);
    const std::vector<ber_point> points = run_ber(library, o, progress_of(bar));
    bar.done();
    const char* theory = o.fading ? "flat Rayleigh" : "AWGN";
    std::printf("%s over %s%s%s, %d sample(s) per symbol, seed %llu\n", modulation_name(o.mod),
                o.fading ? (o.fading->text + " then ").c_str() : "", o.noise_model.c_str(), "", o.samples_per_symbol,
                static_cast<unsigned long long>(o.seed));
    std::printf("%8s %9s %12s %9s %12s %25s %12s\n", "Eb/N0 dB", "SNR dB", "bits", "errors", "BER", "95% interval",
                (std::string("theory ") + (o.fading ? "Rayl." : "AWGN")).c_str());
    // The column order here must match the order in which the loop below appends its values. The
    // file gets twelve digits where the table shows four or five.
    std::string csv = "ebn0_db,snr_db,bits,errors,ber,ci_low,ci_high,theory\n";
    for (const ber_point& p : points) {
        const std::string interval = "[" + g(p.low, 4) + ", " + g(p.high, 4) + "]";
        std::printf("%8s %9s %12lld %9lld %12s %25s %12s\n", g(p.ebn0_db, 4).c_str(), g(p.snr_db, 5).c_str(), p.bits,
                    p.errors, g(p.ber, 5).c_str(), interval.c_str(),
                    std::isnan(p.theory) ? "-" : g(p.theory, 5).c_str());
        csv += csv_number(p.ebn0_db) + "," + csv_number(p.snr_db) + "," + std::to_string(p.bits) + "," +
               std::to_string(p.errors) + "," + csv_number(p.ber) + "," + csv_number(p.low) + "," + csv_number(p.high) +
               "," + csv_number(p.theory) + "\n";
    }
    if (o.fading && std::isnan(points.front().theory))
        std::printf("(no theory column: the fading channel has paths at more than one delay)\n");
    // Written only once all points are in the text, and atomically, so a reader does not meet a
    // half-written table.
    if (!c.csv.empty()) write_file_atomically(c.csv, csv);
    if (!c.plot_dir.empty()) {
        plot_writer plots(c.plot_dir);
        // The plotted file leaves out points without errors, which a log scale cannot show.
        std::string plotted = "ebn0_db,ber,ci_low,ci_high,theory\n";
        for (const ber_point& p : points)
            plotted += csv_number(p.ebn0_db) + "," + (p.errors > 0 ? csv_number(p.ber) : "nan") + "," +
                       csv_number(p.low) + "," + csv_number(p.high) + "," + csv_number(p.theory) + "\n";
        // Built from the modulation, the fading model if there is one, and the noise model, so
        // that plots of different channels do not overwrite each other in one directory.
        const std::string name = std::string("ber_") + modulation_name(o.mod) +
                                 (o.fading ? "_" + o.fading->model : "") + "_" + o.noise_model;
        plots.add(name,
                  std::string(modulation_name(o.mod)) + " bit error rate, " + (o.fading ? o.fading->text + " + " : "") +
                      o.noise_model,
                  plotted,
                  "set logscale y\nset format y '%.0e'\nset xlabel 'Eb/N0 [dB]'\nset ylabel 'bit error rate'\n"
                  "set key bottom left\n"
                  "plot data using 1:2:3:4 with yerrorbars pt 7 title 'simulated (95% interval)', \\\n"
                  "     data using 1:5 with lines lw 2 title 'theory (" +
                      std::string(theory) + ")'\n");
        for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
    }
    return exit_success;
}

// Measures the gain of one fading path and sets its statistics beside theory: mean power, envelope
// distribution, level crossings, autocorrelation and Doppler spectrum. The printed report is
// always given; the CSV and the curves are extras.
int command_fading(const std::shared_ptr<plugin_library>& library, const fading_command& c) {
    fading_options o = c.options;
    // parse_model_spec() leaves a profile unexpanded, which is what allows the next test to see it
    // and refuse it.
    o.spec = parse_model_spec(c.model, library->model_names());
    if (!o.spec.profile.empty())
        throw usage_error("fading measures one path at delay 0; measuring a profile path by path is not there yet");
    if (!c.thresholds.empty()) {
        // Thresholds from the command line replace the default list, so it has to be emptied
        // before the new values are added.
        o.thresholds_db.clear();
        std::istringstream in(c.thresholds);
        std::string item;
        while (std::getline(in, item, ',')) o.thresholds_db.push_back(parse_number(item, "--thresholds"));
    }
    progress_bar bar("fading", c.quiet);
    const fading_report r = measure_fading(library, o, progress_of(bar));
    bar.done();
    // Duration times Doppler frequency gives the number of Doppler periods: 2 s at 120 Hz is 240.
    // The more periods there are, the more independent fades the statistics rest on.
    std::printf("%s: one path at delay 0 fed with ones, %zu gains over %s s, FD %s Hz, %s Doppler periods\n",
                o.spec.text.c_str(), r.gains.size(), g(r.duration, 5).c_str(), g(r.doppler, 6).c_str(),
                g(r.duration * r.doppler, 5).c_str());
    // The expected power is 1, so the deviation is simply the excess in percent: 1.02 is printed
    // as 2.
    std::printf("  mean power of the path        %10s   (expected 1, deviation %s%%)\n", g(r.mean_power, 5).c_str(),
                g(100.0 * (r.mean_power - 1.0), 3).c_str());
    std::printf("  envelope vs Rayleigh: KS distance %s\n", g(r.ks_distance, 4).c_str());
    std::printf("  %12s %14s %14s %8s %14s %14s %8s\n", "level dB rms", "LCR /s", "theory", "dev %", "AFD s", "theory",
                "dev %");
    // Deviations are relative to theory, in percent: a measured crossing rate of 95 against 100
    // gives -5. The level is in dB relative to the RMS envelope.
    for (const crossing_row& row : r.crossings)
        std::printf("  %12s %14s %14s %8s %14s %14s %8s\n", g(row.threshold_db, 3).c_str(), g(row.lcr, 5).c_str(),
                    g(row.lcr_theory, 5).c_str(), g(100.0 * (row.lcr / row.lcr_theory - 1.0), 3).c_str(),
                    g(row.afd, 5).c_str(), g(row.afd_theory, 5).c_str(),
                    g(100.0 * (row.afd / row.afd_theory - 1.0), 3).c_str());
    // The last lag is quoted as the reach of the comparison, so the lags must not be empty and
    // must run in rising order.
    std::printf("  autocorrelation vs J0(2 pi FD tau), lags to %s s: largest deviation %s\n",
                g(r.lags.back(), 4).c_str(), g(r.autocorrelation_max_deviation, 3).c_str());
    std::printf(
        "  Doppler spectrum: power within +-FD %s (expected 1), RMS Doppler spread %s Hz (theory %s Hz, deviation "
        "%s%%)\n",
        g(r.in_band_power, 4).c_str(), g(r.rms_doppler, 5).c_str(), g(r.rms_doppler_theory, 5).c_str(),
        g(100.0 * (r.rms_doppler / r.rms_doppler_theory - 1.0), 3).c_str());
    // The CSV holds only the level crossing table; the sampled curves go to the plot directory.
    if (!c.csv.empty()) {
        std::string csv = "threshold_db,lcr,lcr_theory,afd,afd_theory\n";
        for (const crossing_row& row : r.crossings)
            csv += csv_number(row.threshold_db) + "," + csv_number(row.lcr) + "," + csv_number(row.lcr_theory) + "," +
                   csv_number(row.afd) + "," + csv_number(row.afd_theory) + "\n";
        write_file_atomically(c.csv, csv);
    }
    if (!c.plot_dir.empty()) {
        plot_writer plots(c.plot_dir);
        std::string env = "time_s,envelope_db\n";
        // Twenty Doppler periods as a number of samples, but no more than were measured. At 120 Hz
        // and a sample interval of 0.00001 s this is 20 / 0.0012, rounded up to 16667.
        const std::size_t shown = std::min<std::size_t>(
            r.gains.size(), static_cast<std::size_t>(std::ceil(20.0 / (r.doppler * o.sample_interval))));
        // Thins the curve to fewer than 8000 rows. The 16667 samples above give a step of 4 and
        // 4167 rows.
        const std::size_t step = std::max<std::size_t>(1, shown / 4000);
        for (std::size_t i = 0; i < shown; i += step) {
            const double p = r.gains[i].re * r.gains[i].re + r.gains[i].im * r.gains[i].im;
            // Power is divided by the mean measured in this run, not by the expected 1, so 0 dB is
            // the actual RMS level. A gain of exactly zero has no logarithm and gets -300, well
            // under the axis limit of -40.
            env += csv_number(static_cast<double>(i) * o.sample_interval) + "," +
                   csv_number(p > 0.0 ? 10.0 * std::log10(p / r.mean_power) : -300.0) + "\n";
        }
        plots.add("fading_envelope", "envelope over time (20 Doppler periods), dB relative to RMS", env,
                  "set xlabel 'time [s]'\nset ylabel 'envelope power [dB rel. mean]'\nset yrange [-40:10]\n"
                  "plot data using 1:2 with lines lw 1 title 'envelope'\n");
        std::string ac = "lag_s,autocorrelation,j0\n";
        // The lags, the measured values and the theory are parallel arrays, so one index serves
        // all three.
        for (std::size_t i = 0; i < r.lags.size(); ++i)
            ac += csv_number(r.lags[i]) + "," + csv_number(r.autocorrelation[i]) + "," +
                  csv_number(r.autocorrelation_theory[i]) + "\n";
        plots.add("fading_autocorrelation", "autocorrelation of the gain against J0(2 pi FD tau)", ac,
                  "set xlabel 'lag [s]'\nset ylabel 'normalised autocorrelation (real part)'\n"
                  "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
                  "'J0(2 pi FD tau)'\n");
        std::string sp = "frequency_hz,psd_db,theory_db\n";
        for (std::size_t i = 0; i < r.frequencies.size(); ++i) {
            // The classical spectrum ends at plus and minus the Doppler frequency. Showing twice
            // that range leaves room to see power leaking past the edges without squeezing the
            // part that matters.
            if (std::fabs(r.frequencies[i]) > 2.0 * r.doppler) continue;
            // Zero measured power becomes -300 dB, but zero theory becomes nan, so the theoretical
            // curve stops at the Doppler edge instead of plunging down the plot.
            sp += csv_number(r.frequencies[i]) + "," +
                  csv_number(r.spectrum[i] > 0.0 ? 10.0 * std::log10(r.spectrum[i]) : -300.0) + "," +
                  (r.spectrum_theory[i] > 0.0 ? csv_number(10.0 * std::log10(r.spectrum_theory[i]))
                                              : std::string("nan")) +
                  "\n";
        }
        plots.add("fading_doppler_spectrum", "Doppler power spectrum against the classical U-shaped spectrum", sp,
                  "set xlabel 'frequency [Hz]'\nset ylabel 'power density [dB/Hz]'\n"
                  "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
                  "'classical'\n");
        std::string cdf = "envelope,cdf,rayleigh\n";
        // Both distributions are given on the same grid of envelope values, so the gap between the
        // two curves can be read off directly at each point.
        for (std::size_t i = 0; i < r.envelope_grid.size(); ++i)
            cdf += csv_number(r.envelope_grid[i]) + "," + csv_number(r.envelope_cdf[i]) + "," +
                   csv_number(r.envelope_cdf_theory[i]) + "\n";
        plots.add("fading_envelope_cdf", "envelope distribution against Rayleigh", cdf,
                  "set xlabel 'envelope'\nset ylabel 'cumulative probability'\nset key bottom right\n"
                  "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
                  "'Rayleigh'\n");
        // The report is asked for once all plots have been added, so that it can cover every one
        // of them.
        for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
    }
    return exit_success;
}

}  // namespace ormel::host
