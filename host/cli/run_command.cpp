// ormel-host run: a chain of elements over a generated or read signal.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "analysis_records.hpp"
#include "chain_analysis.hpp"
#include "chain_stream.hpp"
#include "commands.hpp"
#include "model_catalog.hpp"
#include "plots.hpp"
#include "scheduler.hpp"
#include "signal_io.hpp"
#include "signals.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

// Printed below the option list of 'run'. The raw literal keeps the quotes and the backslashes at
// the ends of the example lines as they stand; in an ordinary literal such a backslash would join
// the lines. It ends at the first closing parenthesis followed by a double quote, so the text must
// not contain that pair.
const char* const footer = R"(
A chain runs in order, each element fed by the one before. Parameters: NAME=VALUE for scalars,
NAME=v1,v2,... for vectors (one value per path). Vectors shorter than the number of paths are
filled by the host (mrfc: inactive paths; mnch, mrfch: unit paths at delay 0).
PROFILE=NAME in a mrfc, mrfch or mnch text stands for a standard profile's delays and powers
(delays rounded to whole samples of --dt for mrfch and mnch); parameters written after it replace
the profile's. 'ormel-host profiles' lists the names.
File formats by extension (or --in-format/--out-format, needed with -): .csv (header "re" or
"re,im"), .npy (float32, float64, complex64 or complex128, either byte order, one dimension),
.f64 (real float64), .c64 (interleaved float64 I/Q), .cf32 (interleaved float32 I/Q).
A .npy output is float64 or complex128 unless --out-format names f4, f8, c8 or c16 (or float32,
float64, complex64, complex128): real output into c8 or c16 gets zero imaginary parts, complex
output into f4 or f8 is refused, and a value beyond float32's range refuses f4, c8 and .cf32.
The power port of awgnip/cawgnip takes --power VALUE or --power-in FILE (real), one sample per
--power-dt seconds (default: --dt).

Examples:
  ormel-host run --signal qpsk --samples 8192 \
      --model "mrfch L=2 D=0,3 P=0,-3 VM=120" --model "cawgnip SNR=15" --power 1 --out faded.npy --summary
  ormel-host run --signal const:value=1 --samples 4000 --model "awgnip SNR=10" --power 1 \
      --power-dt 4e-4 --out noisy.csv)";

// What the options of 'run' fill in. An empty string means the option was not given, which run()
// and the functions below test for; power is optional so that a given 0 differs from no --power at
// all.
struct run_settings {
    std::vector<std::string> models;
    std::string in, in_format, signal_spec, out, out_format, power_in, plot_dir;
    std::size_t samples = 4096;
    std::uint64_t seed = default_signal_seed;
    run_options options;
    std::optional<double> power;
    bool summary = false, quiet = false;
};

// The summary of a run whose input and output held these many samples of these kinds.
void print_summary(FILE* report, const chain_summary& s, std::size_t input_samples, bool input_complex,
                   std::size_t output_samples, bool output_complex) {
    std::fprintf(report, "input:  %zu %s samples, power %s (%s dB)\n", input_samples,
                 input_complex ? "complex" : "real", g(s.input_power).c_str(), g(power_db(s.input_power), 4).c_str());
    std::fprintf(report, "output: %zu %s samples, power %s (%s dB)\n", output_samples,
                 output_complex ? "complex" : "real", g(s.output_power).c_str(),
                 g(power_db(s.output_power), 4).c_str());
    // The field widths here must match those of the row format below, or the columns drift apart.
    std::fprintf(report, "%-22s %10s %10s %12s %14s %s\n", "element", "in", "out", "evaluations", "ns/sample",
                 "measured");
    for (const stage_summary& row : s.stages) {
        std::string measured;
        // A stage without a measured SNR leaves the cell empty, and the set SNR appears only
        // beside a measured one, as in "SNR 14.9 dB (set 15 dB)".
        if (row.measured_snr_db) {
            measured = "SNR " + g(*row.measured_snr_db, 4) + " dB";
            if (row.set_snr_db) measured += " (set " + g(*row.set_snr_db, 4) + " dB)";
        }
        std::fprintf(report, "%-22s %10zu %10zu %12ld %14s %s\n", row.label.c_str(), row.samples_in, row.samples_out,
                     row.evaluations, g(row.ns_per_sample, 4).c_str(), measured.c_str());
    }
}

// A constant --power is passed on as a single sample, so running out of power samples is worth a
// note only when they came from --power-in; hence the flag handed to stage_notes.
void print_notes(const run_settings& c, const std::vector<stage_report>& stages) {
    for (const stage_report& s : stages)
        for (const std::string& note : stage_notes(s, !c.power_in.empty(), "--pad"))
            std::fprintf(stderr, "note: %s\n", note.c_str());
}

// The constellation points of the generated signal, when it is a modulation.
std::vector<complex_value> ideal_points(const std::string& signal_spec) {
    // Stays empty unless the spec equals a modulation's name exactly, as for noise, a tone or a
    // file; callers take empty to mean that there is no constellation to compare with.
    std::vector<complex_value> points;
    // Each symbol value is mapped once, so b bits per symbol give 2^b points: 2 bits give 4
    // points, 4 bits give 16.
    for (modulation m : {modulation::bpsk, modulation::qpsk, modulation::qam16})
        if (signal_spec == modulation_name(m))
            for (unsigned s = 0; s < (1u << bits_per_symbol(m)); ++s) points.push_back(map_symbol(m, s));
    return points;
}

// Gives the amplitude ratio as a percentage and in dB, with 20 log10 because it is not a power:
// 0.1 becomes 10 % and -20 dB.
std::string evm_text(double evm) { return "EVM " + g(100.0 * evm, 3) + " % (" + g(20.0 * std::log10(evm), 4) + " dB)"; }

// The constellation: the output, beside the equalised output when the chain fades.
void plot_constellation(plot_writer& plots, const run_settings& c, const std::vector<complex_value>& y,
                        const std::vector<complex_value>& ideal, const equalised_output& equalised, double evm) {
    const bool faded = !equalised.samples.empty();
    // The gnuplot commands below address these columns by number: 1:2 is the output, 3:4 the
    // equalised output, 5:6 the ideal points. A change of order here has to be made there too.
    std::string csv = "re,im,equalised_re,equalised_im,ideal_re,ideal_im\n";
    // Thins long outputs so that fewer than 40000 rows carry samples: 100000 samples give step 5
    // and 20000 rows, while 39999 samples still give step 1.
    const std::size_t step = std::max<std::size_t>(1, y.size() / 20000);
    // i jumps by step through the samples while row goes one at a time through the ideal points,
    // and the loop runs until both are used up. With 4 output samples and 16 ideal points it
    // writes 16 rows, the last 12 with nan for the samples.
    for (std::size_t i = 0, row = 0; i < y.size() || row < ideal.size(); i += step, ++row) {
        // Both branches write the same number of fields, so a list that has run out still keeps
        // the columns aligned; gnuplot leaves nan points out.
        csv += i < y.size() ? csv_number(y[i].re) + "," + csv_number(y[i].im) : std::string("nan,nan");
        csv += i < equalised.samples.size()
                   ? "," + csv_number(equalised.samples[i].re) + "," + csv_number(equalised.samples[i].im)
                   : std::string(",nan,nan");
        csv += row < ideal.size() ? "," + csv_number(ideal[row].re) + "," + csv_number(ideal[row].im)
                                  : std::string(",nan,nan");
        csv += "\n";
    }
    // Starts with a comma because it continues a plot command already begun; without ideal points
    // it adds nothing.
    const std::string ideal_plot =
        ideal.empty() ? "" : ", data using 5:6 with points pt 6 ps 2 lw 2 lc rgb '#d62728' title 'ideal points'";
    const std::string samples_style = " with points pt 7 ps 0.25 lc rgb '#1f77b4'";
    const std::string panel = "set size ratio -1\nset xlabel 'in-phase'\nset ylabel 'quadrature'\nset key below\n";
    // The ranges are set after the first plot command, so only the equalised panel is held to -1.8
    // to 1.8; dividing by a small gain can throw samples far out and would otherwise stretch its
    // axes. That panel's title stands in double quotes because gnuplot turns \n into a line break
    // there but not in single quotes.
    if (faded) {
        // Side by side: what arrives, and what a receiver that knows the channel makes of it.
        plots.add("constellation", "constellation received and after equalising with the known channel", csv,
                  "set terminal pngcairo size 1400,700 noenhanced font 'sans,10'\nset output outfile\n" + panel +
                      "set multiplot layout 1,2 title 'constellation: " + c.signal_spec +
                      " through the chain, before and after a receiver that knows the channel'\n"
                      "set title 'received (faded, with noise)'\n"
                      "plot data using 1:2" +
                      samples_style + " title 'received samples'" + ideal_plot +
                      "\nset title \"equalised by the channel gains (a copy fed with ones)" +
                      (ideal.empty() ? std::string() : ", " + evm_text(evm)) +
                      (equalised.exact ? std::string()
                                       : "\\npaths at more than one delay: one gain per sample cannot undo them") +
                      "\"\nset xrange [-1.8:1.8]\nset yrange [-1.8:1.8]\n"
                      "plot data using 3:4" +
                      samples_style + " title 'equalised samples'" + ideal_plot + "\nunset multiplot\n");
    } else {
        plots.add("constellation",
                  "constellation of the output" + (ideal.empty() ? std::string() : " (" + evm_text(evm) + ")"), csv,
                  panel + "plot data using 1:2" + samples_style + " title 'output samples'" + ideal_plot + "\n");
    }
}

// The power delay profile measured from input and output, with the paths as configured.
void plot_delay_profile(plot_writer& plots, const std::vector<model_spec>& chain, const signal& input,
                        const std::vector<complex_value>& y, const run_options& options) {
    std::string pdp = "delay_samples,power_db,configured_delay_samples,configured_power_db\n";
    std::size_t window = 0;
    // The call also fills window, the length from which the floor below is worked out. Taking at
    // least 1 there keeps the division defined if window stays 0.
    const std::vector<double> profile = chain_delay_profile(chain, options.signal, input.samples, y, 64, &window);
    // A white input leaves an estimate floor of about the output's power over the window.
    const double floor_db = power_db(mean_power(y) / static_cast<double>(std::max<std::size_t>(1, window)));
    // Rounds the floor down to a multiple of 10 and leaves another 10 dB below it, but ends no
    // higher than -40: a floor of -43 dB gives -60, one of -12 dB gives -40.
    const double bottom = std::min(-40.0, 10.0 * std::floor(floor_db / 10.0) - 10.0);
    const std::vector<std::pair<double, double>> configured =
        configured_delay_profile(chain, options.signal.sample_interval);
    // Runs over the longer of the two lists, which share rows but not delays: in the measured pair
    // row k is delay k, while the configured pair carries its own delay.
    for (std::size_t k = 0; k < std::max(profile.size(), configured.size()); ++k) {
        // Zero power has no finite value in dB, so -300 stands in for it, far below ordinary
        // levels.
        pdp += k < profile.size()
                   ? std::to_string(k) + "," + csv_number(profile[k] > 0.0 ? power_db(profile[k]) : -300.0)
                   : std::string("nan,nan");
        // A configured path without power is written as nan and so gets no marker.
        pdp += k < configured.size() && configured[k].second > 0.0
                   ? "," + csv_number(configured[k].first) + "," + csv_number(power_db(configured[k].second))
                   : std::string(",nan,nan");
        pdp += "\n";
    }
    // Each measured delay is drawn as an upright vector from the bottom edge: with bottom at -40,
    // a value of -12 dB starts at -40 and has the height -12-(-40) = 28. The parentheses around
    // the bottom value keep the two minus signs apart.
    plots.add("power_delay_profile",
              "power delay profile: mean power per delay, measured from input and output" +
                  std::string(configured.empty() ? "" : ", and the paths as configured"),
              pdp,
              "set xlabel 'delay [samples of " + g(options.signal.sample_interval, 4) +
                  " s]'\nset ylabel 'mean power gain [dB]'\nset yrange [" + g(bottom, 3) +
                  ":5]\nset xrange [-1:65]\nset key below\n"
                  "plot data using 1:(" +
                  g(bottom, 3) + "):(0):($2-(" + g(bottom, 3) +
                  ")) with vectors nohead lw 3 lc rgb '#1f77b4' title 'measured mean "
                  "|h[k]|^2 (estimate floor about " +
                  g(floor_db, 3) + " dB, windows of " + std::to_string(window) + " samples)'" +
                  (configured.empty() ? std::string()
                                      : ", data using 3:4 with points pt 6 ps 2.5 lw 2 lc rgb '#d62728' title "
                                        "'configured path power'") +
                  "\n");
}

// Equalising has to come first, because both the error vector and the constellation depend on
// whether it yields samples; when it yields none, the output itself is compared with the input.
void write_plots(FILE* report, const run_settings& c, const std::shared_ptr<plugin_library>& library,
                 const std::vector<model_spec>& chain, const signal& input, const chain_result& result,
                 const run_options& options) {
    plot_writer plots(c.plot_dir);
    const auto& y = result.output.samples;
    const std::vector<complex_value> ideal = ideal_points(c.signal_spec);
    const equalised_output equalised = equalise_chain(library, chain, input, result, options);
    const bool faded = !equalised.samples.empty();
    // The error vector against the input, which a generated constellation makes the ideal points.
    const double evm = error_vector_magnitude(faded ? equalised.samples : y, input.samples);
    if (!ideal.empty())
        std::fprintf(report, "%s: %s against the input\n", faded ? "equalised output" : "output",
                     evm_text(evm).c_str());

    plot_constellation(plots, c, y, ideal, equalised, evm);
    plot_delay_profile(plots, chain, input, y, options);
    for (const std::string& line : plots.report()) std::fprintf(report, "%s\n", line.c_str());
}

// The chain as written, each text parsed against the library's models.
std::vector<model_spec> checked_chain(const std::shared_ptr<plugin_library>& library, const run_settings& c) {
    // Gives one spec per text in the order written, which is the order of the chain. Profiles are
    // expanded at the run's own sample interval and carrier frequency, so --dt affects the rounded
    // delays of a profile in mrfch or mnch.
    const auto names = library->model_names();
    std::vector<model_spec> chain;
    for (const std::string& text : c.models)
        chain.push_back(
            parse_model_text(text, names, c.options.signal.sample_interval, c.options.signal.carrier_frequency));
    return chain;
}

// Plots look at the whole run at once.
void run_whole(const std::shared_ptr<plugin_library>& library, const run_settings& c,
               const std::vector<model_spec>& chain, const run_options& options, file_format in_format,
               const output_format& out_format, bool complex_input, const std::string& signal_spec, progress_bar& bar) {
    // The input is held in memory as a whole here, so reading a file takes an upper limit on
    // samples, which run_streaming does without.
    const signal input =
        !c.in.empty() ? read_signal(c.in, in_format, most_generated_samples, "a run with plots")
                      : make_signal(signal_spec, c.samples, complex_input, c.options.signal.sample_interval, c.seed);
    const chain_result result = run_chain(library, chain, input, options, progress_of(bar));
    // Wipes the bar before notes and figures are printed to what may be the same terminal.
    bar.done();
    // Written before the report and the plots, so the samples have already been handed over if
    // plotting throws.
    if (!c.out.empty()) write_signal(c.out, out_format, result.output);
    print_notes(c, result.stages);
    // With --out - the samples occupy standard output, so the text report moves to standard error;
    // mixed in, it would corrupt them.
    FILE* report = c.out == "-" ? stderr : stdout;
    // A run without --out delivers no samples, so the summary is printed even when --summary was
    // not given.
    if (c.summary || c.out.empty())
        print_summary(report, summarize_chain(chain, input, result), input.samples.size(), input.complex,
                      result.output.samples.size(), result.output.complex);
    write_plots(report, c, library, chain, input, result, options);
}

// Without plots the run streams, in any length.
void run_streaming(const std::shared_ptr<plugin_library>& library, const run_settings& c,
                   const std::vector<model_spec>& chain, const run_options& options, file_format in_format,
                   const output_format& out_format, bool complex_input, const std::string& signal_spec,
                   progress_bar& bar) {
    // Exactly one of these two is created, and the loop below tests which: a reader for --in,
    // otherwise a generator.
    std::unique_ptr<signal_reader> reader;
    std::unique_ptr<signal_generator> generator;
    if (!c.in.empty())
        reader = std::make_unique<signal_reader>(c.in, in_format);
    else
        generator =
            std::make_unique<signal_generator>(signal_spec, complex_input, c.options.signal.sample_interval, c.seed);
    // A file decides for itself whether the input is complex; complex_input counts only for a
    // generated signal.
    const bool input_is_complex = reader ? reader->complex() : complex_input;
    chain_stream stream(library, chain, options, input_is_complex);
    std::unique_ptr<signal_writer> writer;
    // Created after the stream, because the writer has to be told whether the chain's output is
    // complex.
    if (!c.out.empty()) writer = std::make_unique<signal_writer>(c.out, out_format, stream.output_complex());
    // Blocks small enough that the run's buffers stay in cache and a run's first block faults in
    // few fresh pages; the output is the same whatever the blocks.
    const std::size_t block = std::size_t{1} << 13;
    // Both buffers are reused from block to block; clear() keeps their capacity, so later blocks
    // need little or no allocation.
    std::vector<complex_value> in, out;
    in.reserve(block);
    std::size_t read = 0, written = 0;
    // Input is pulled in blocks until the reader returns 0 or the generator has made c.samples.
    // The last generated block may be shorter: 20000 samples come as 8192, 8192 and 3616.
    for (;;) {
        in.clear();
        if (reader) {
            if (reader->read(in, block) == 0) break;
        } else {
            if (read == c.samples) break;
            generator->generate(std::min(block, c.samples - read), in);
        }
        // Counts what arrived rather than what was asked for, since a block can be short.
        read += in.size();
        out.clear();
        stream.push(in.data(), in.size(), out);
        // A push need not give as many samples as it takes, so the output is counted apart from
        // the input.
        written += out.size();
        if (writer) writer->write(out.data(), out.size());
        // Only a generated run has a known length to measure progress against; a run from a file
        // shows no bar.
        if (generator) bar.update(static_cast<double>(read) / static_cast<double>(c.samples));
    }
    out.clear();
    // This can still add samples after the input has ended, so they are written before the writer
    // is finished, and the reports and summary are read only afterwards.
    stream.finish(out);
    written += out.size();
    if (writer) {
        writer->write(out.data(), out.size());
        writer->finish();
    }
    bar.done();
    print_notes(c, stream.reports());
    FILE* report = c.out == "-" ? stderr : stdout;
    if (c.summary || c.out.empty())
        print_summary(report, stream.summary(), read, input_is_complex, written, stream.output_complex());
}

void run(const std::shared_ptr<plugin_library>& library, const run_settings& c) {
    // As checked_chain yields one spec per text, refusing an empty list here guarantees that
    // chain.front() below exists.
    if (c.models.empty()) throw usage_error("give at least one --model \"NAME PARAM=VALUE ...\"");
    if (!c.in.empty() && !c.signal_spec.empty()) throw usage_error("give --in or --signal, not both");
    if (c.power && !c.power_in.empty()) throw usage_error("give --power or --power-in, not both");
    const std::vector<model_spec> chain = checked_chain(library, c);
    // Check what can be checked before reading or writing anything.
    const output_format out_format = c.out.empty() ? output_format{} : output_format_for(c.out, c.out_format);
    if (c.in == "-" && c.in_format.empty())
        throw usage_error(
            "--in - reads standard input, which has no file extension to choose its format by: give "
            "--in-format (csv, npy, f64, cf64, cf32)");
    // csv is a mere placeholder when there is no --in; both run functions use the format for a
    // file alone.
    const file_format in_format = c.in.empty() ? file_format::csv : format_for(c.in, c.in_format);
    if (const std::string note = layout_note(c.in, c.in_format); !note.empty())
        std::fprintf(stderr, "note: %s\n", note.c_str());
    // Works on the expanded specs, so values that came from a profile are checked along with those
    // typed in.
    check_chain(library, chain, c.options.allow_out_of_range);
    for (const model_spec& spec : chain) check_host_contract(spec, c.options.signal);
    // This is the one-argument print_notes of text.hpp. The function of that name above hides it
    // from ordinary lookup, so it is found through the namespace of run_note in the argument's
    // type.
    print_notes(chain_notes(chain, c.options.signal.sample_interval, c.options.signal.carrier_frequency));

    // A copy, because the settings are const and the power samples have to be filled in.
    run_options options = c.options;
    // The constant travels as a power input of one sample with imaginary part 0.
    if (c.power) options.power = {complex_value{*c.power, 0.0}};
    // --in-format is not consulted here; it applies to --in.
    if (!c.power_in.empty())
        options.power = power_samples(
            read_signal(c.power_in, format_for(c.power_in, ""), most_power_samples, "a power input"), c.power_in);
    // A generated signal takes the kind that input 0 of the first element expects, found from a
    // temporary element that is gone when the lambda returns. For a file the false has no effect,
    // as the file's own kind counts.
    const bool complex_input = [&] {
        if (!c.in.empty()) return false;
        element first(library, chain.front().model);
        return first.input_type(0) == ORMEL_SIGNAL_COMPLEX;
    }();
    const std::string signal_spec = c.signal_spec.empty() ? "noise" : c.signal_spec;
    // Must outlive the run below, because progress_of keeps a reference to it. If the run throws,
    // the destructor wipes the line.
    progress_bar bar("run", c.quiet);
    if (!c.plot_dir.empty())
        run_whole(library, c, chain, options, in_format, out_format, complex_input, signal_spec, bar);
    else
        run_streaming(library, c, chain, options, in_format, out_format, complex_input, signal_spec, bar);
}

}  // namespace

subcommand add_run_command(CLI::App& app) {
    // Shared ownership is needed because CLI11 writes into these members while parsing and the
    // callback reads them later, both after this function has returned. The copy in the callback
    // keeps them alive.
    auto c = std::make_shared<run_settings>();
    CLI::App* cmd = app.add_subcommand("run", "run a chain of elements over a signal");
    cmd->add_option("--model", c->models, "element \"NAME PARAM=VALUE VECTOR=v1,v2 ...\", repeated for a chain")
        ->required();
    cmd->add_option("--in", c->in, "input signal file (- for standard input)");
    cmd->add_option("--in-format", c->in_format,
                    "input format: csv, npy, f64, cf64, cf32 (default: by extension; needed with -)");
    cmd->add_option("--signal", c->signal_spec,
                    "generated input: impulse, tone:freq=HZ, noise, bpsk, qpsk, 16qam, const:value=X (default noise)");
    // The check limits a generated signal to 1 to 2^28 = 268435456 samples, so c.samples is never
    // 0 where run_streaming divides by it.
    cmd->add_option("--samples", c->samples, "samples to generate with --signal")
        ->check(CLI::Range(1ull, 1ull << 28))
        ->capture_default_str();
    cmd->add_option("--seed", c->seed, "seed of the host's generated signal")
        ->check(seed_text())
        ->capture_default_str();
    add_signal_attribute_options(cmd, c->options.signal.sample_interval, c->options.signal.carrier_frequency,
                                 " of the input");
    cmd->add_option("--power", c->power, "constant power sample for awgnip/cawgnip");
    cmd->add_option("--power-in", c->power_in, "power samples for awgnip/cawgnip from a file (real part)");
    cmd->add_option("--power-dt", c->options.power_interval,
                    "sample interval of the power input, seconds (default --dt)")
        ->check(number_at_least_zero(false));
    cmd->add_option("--out", c->out, "output file (- for standard output)");
    cmd->add_option("--out-format", c->out_format,
                    "output format: csv, npy, f64, c64, cf32, or a .npy element type f4, f8, c8, c16 (default: "
                    "by extension)");
    cmd->add_flag("--pad", c->options.pad, "fill a last short block with zeros instead of leaving it unprocessed");
    cmd->add_flag("--summary", c->summary, "print powers, measured SNR, samples, evaluations and time per sample");
    add_allow_out_of_range_flag(cmd, c->options.allow_out_of_range);
    cmd->add_option("--plot", c->plot_dir, "write constellation and power delay profile plots into DIR");
    cmd->add_flag("--quiet", c->quiet, "no progress bar");
    cmd->footer(footer);
    return {cmd, [c](const std::shared_ptr<plugin_library>& library) { run(library, *c); }};
}

}  // namespace ormel::host
