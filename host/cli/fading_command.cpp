// ormel-host fading: statistics of a fading model's gains against theory.
#include <cmath>
#include <cstdio>
#include <ormel_channels/numbers.hpp>
#include <sstream>

#include "analysis_records.hpp"
#include "cluster.hpp"
#include "commands.hpp"
#include "fading_ranks.hpp"
#include "fading_stats.hpp"
#include "plots.hpp"
#include "profile_validation.hpp"
#include "signal_io.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

// The numbers of the standard errors and verdicts are the host library's own.
std::string footer() {
    // The help is a chain of raw string literals with live values spliced in, so the batch length,
    // the batch minimum and the verdict limits follow their constants, while the measured figures
    // near the end are plain text and have to be edited by hand. A literal ends at the first
    // parenthesis followed by a quote, which is why the one after "delay 0 (" closes there and the
    // next one begins with the closing parenthesis of the sentence. Line breaks inside a literal
    // are printed as they stand.
    return R"(
The model runs with one path at delay 0 ()" +
           one_path_settings() + R"(),
fed with ones, so its output is the path's gain. Measured against theory: mean power (1),
envelope distribution (Kolmogorov-Smirnov distance to Rayleigh), level crossing rate
sqrt(2 pi) FD rho exp(-rho^2) and average fade duration (exp(rho^2) - 1) / (rho FD sqrt(2 pi))
at thresholds rho relative to the RMS level, autocorrelation against J0(2 pi FD tau), and the
Doppler spectrum against the classical 1 / (pi FD sqrt(1 - (f/FD)^2)) with its RMS spread
FD / sqrt 2.

Every figure carries its standard error (s.e.) by batch means: the gains are cut into batches of
)" + g(batch_doppler_periods) +
           R"( Doppler periods, long against the fading's memory, and the spread between the batches' totals
gives each figure's variance (for ratios by the delta method, including the drift of the levels
with the measured mean power); it takes )" +
           std::to_string(fewest_batches) + R"( batches. The verdict: within )" + g(verdict_standard_errors) +
           R"( s.e. of what theory
expects of this measurement, or not, and by how many s.e. it lies off. The envelope
distribution's largest deviation and the autocorrelation's are each the worst of many points,
so each is judged against the bound the worst of that many exceeds no more often than a single
figure exceeds )" +
           g(verdict_standard_errors) + R"( s.e. (Bonferroni's: )" +
           g(worst_of_standard_errors(envelope_grid_points), 2) + R"( s.e. for the )" +
           std::to_string(envelope_grid_points) + R"( points of the envelope grid,
)" + g(worst_of_standard_errors(autocorrelation_lags), 2) +
           R"( for )" + std::to_string(autocorrelation_lags) + R"( lags).
- Crossings are counted between samples: a fade or a rise shorter than the sample interval that
  no sample falls into is not seen. "unseen %" is the share of the theory's crossings a Rayleigh
  process with correlation J0 misses when sampled every --dt (from the joint law of two envelope
  samples one interval apart; it grows as dt^2 and is largest in deep fades). LCR is judged
  against theory less those, AFD against the time below over the crossings seen. The time below
  follows the envelope of the gain on the straight line between samples, so each crossing is
  placed between them.
- The spectrum's figures are judged against the classical spectrum as these windowed
  periodograms show it: their resolution spreads its sharp edges at +-FD, partly beyond them.
What remains for mrfc and mrfch is the models' own arithmetic. Their Doppler filter holds the
classical spectrum at bins fs/2048 apart (fs/(2048 e) when the fading runs e times slower than
the signal), with nothing at or beyond the last bin below FD, in blocks of 2049 - M fading
samples that join with a small step; when e >= 2 the gains between fading samples lie on
straight lines. Measured at FD 100 Hz (s.e. about 0.1 % for the crossings):
- dt 1e-4 s, 671,000 Doppler periods (--samples 67108864 --segments 64): bins of 4.88 Hz, the
  last at 97.66 Hz, so the RMS spread within a block is 68.56 Hz, 3.0 % below FD / sqrt 2.
  Crossings 2.5 to 2.9 % fewer than theory less the unseen ones at every level (the -20 dB
  row misses 1.2 % more between samples), fades 2.5 to 2.7 % longer, the autocorrelation up to 0.072 below J0 beyond
  two Doppler periods (0.053 from the cut edge alone), 0.977 of the power within +-FD against
  0.943 for the classical spectrum through the same window (less power near the edges to
  spread), RMS spread 71.2 Hz against 70.71 Hz. A million gains (the demo) show the
  crossings and fades 1.6 to 4.6 s.e. off, the autocorrelation 13, the power within +-FD 44.
- dt 2e-5 s (e = 3), 67,000 Doppler periods: within a block 70.86 Hz (+0.2 %), yet crossings
  1.3 to 1.8 % more than theory and fades 1.0 to 1.5 % shorter; the corners of the straight
  lines and the joins, here every 7.3 Doppler periods, add quick changes, and put power at
  multiples of the fading rate: RMS spread 77.8 Hz, 0.955 of the power within +-FD.
The joins' and corners' shares are not separated here; the cut edge's is the figure above.

With PROFILE=NAME (mrfc or mrfch) the profile is measured instead: --realisations independent
impulses, each through a fresh element with its own seed, at the longest sample interval that puts
every tabled delay on a whole sample (--dt, --samples, --segments and --thresholds do not
apply). Each path's mean power is shown against the table's normalised power, and the RMS delay
spread of the measured power-delay profile against the table's, each with its standard error and
whether it lies within )" +
           g(verdict_standard_errors) + R"( of them.

Examples:
  ormel-host fading --model "mrfc FD=50 SEED=3" --dt 1e-4 --samples 1048576 --plot plots
  ormel-host fading --model "mrfc PROFILE=ETU300" --plot plots)";
}

// A standard error as a percentage of the value it belongs to; "-" without one.
std::string percent(double standard_error, double of) {
    // The finite test catches both NaN and infinity, the forms in which a missing standard error
    // arrives. The magnitude of `of` is the divisor, so a negative value still gives a positive
    // percentage: 0.002 on -0.5 gives 0.4. `of` has to be non-zero.
    return std::isfinite(standard_error) ? g(100.0 * standard_error / std::fabs(of), 2) : std::string("-");
}

// The CSV of the record's table that holds `field`.
std::string csv_of(const result_record& record, const std::string& field) {
    // The field name is what selects the table: run_profile asks for "delay_profile" and run for
    // "threshold_db". The first table that has the field wins, so the name should belong to one
    // table of the record.
    for (const result_table& t : record.tables)
        if (t.find(field)) return t.csv_text();
    // A field found in no table gives an empty text, not an error, so renaming a field in the
    // records means changing the name passed here as well.
    return {};
}

// The place CLI11 parses into and the only thing handed from the option setup to the run. The
// model and the thresholds stay as typed text here: run parses the model once the library can name
// its models, and options_of turns the thresholds into numbers. The spec inside `options` is
// therefore not yet filled while this struct is passed around.
struct fading_settings {
    fading_options options;
    // Taken from a default-constructed options object, so the default shown in the help is the
    // validation's own.
    std::size_t realisations = profile_validation_options{}.realisations;
    std::string model, thresholds, csv, plot_dir;
    bool quiet = false;
};

// Whether the value passes was decided by the validation and is read from `within`;
// `standard_errors` is only printed. It therefore has to be the limit that validation used, which
// is why run_profile passes the report's own figure. The capitals make a failed row stand out in
// the column.
std::string verdict(const measured_value& v, double standard_errors) {
    return std::string(v.within ? "within " : "OUTSIDE ") + g(standard_errors, 2) + " SE";
}

// A deviation as a signed percentage of the table's value.
std::string signed_percent(double deviation, double table) {
    // Deviation and table value must be in the same unit, whichever it is, and the table value
    // must be non-zero. A deviation of 0.01 on 0.25 gives +4.
    const double pct = 100.0 * deviation / table;
    // A negative number brings its own minus sign, so only the plus has to be added; zero gets
    // neither.
    return (pct > 0.0 ? "+" : "") + g(pct, 3);
}

// The PROFILE= branch of run, called on rank 0 alone. It reads just the carrier frequency, the
// realisations and the out-of-range flag from the settings besides the output choices, so the
// sampling options have no influence here. Measuring comes first, then the printed tables, then
// the files, so a file that can't be written still leaves the results on standard output.
void run_profile(const std::shared_ptr<plugin_library>& library, const fading_settings& c, const model_spec& spec) {
    profile_validation_options o;
    o.spec = spec;
    o.carrier_frequency = c.options.carrier_frequency;
    o.realisations = c.realisations;
    o.allow_out_of_range = c.options.allow_out_of_range;
    progress_bar bar("fading", c.quiet);
    const profile_validation r = validate_profile(library, o, progress_of(bar));
    // The bar is finished before the first line of the report is printed, so the two don't
    // interleave on a terminal.
    bar.done();
    // One limit serves the path rows and the moment rows below.
    const double se = r.verdict_standard_errors;
    std::printf("%s: %zu independent realisations, one impulse each, at %s ns (every delay a whole sample), FD %s Hz\n",
                spec.text.c_str(), r.realisations, g(r.sample_interval * 1e9, 6).c_str(), g(r.doppler, 6).c_str());
    std::printf("  path powers against the table's, normalised to a sum of one\n");
    std::printf("  %4s %10s %7s %12s %12s %8s %12s %s\n", "path", "delay ns", "sample", "measured", "table", "dev %",
                "std error", "verdict");
    // Paths are numbered from 1 in the output but `sample` is printed as stored, as the position
    // in the profile where the path falls.
    for (std::size_t k = 0; k < r.paths.size(); ++k) {
        const path_power& p = r.paths[k];
        std::printf("  %4zu %10s %7zu %12s %12s %8s %12s %s\n", k + 1, g(p.delay_s * 1e9, 6).c_str(), p.sample,
                    g(p.power.measured, 5).c_str(), g(p.power.table, 5).c_str(),
                    signed_percent(p.power.deviation(), p.power.table).c_str(), g(p.power.standard_error, 3).c_str(),
                    verdict(p.power, se).c_str());
    }
    // The rows hold references into `r`, so they must not outlive it. `scale` turns seconds into
    // nanoseconds for the printed columns and is 1 for the power, which has no time unit.
    const struct {
        const char* label;
        const measured_value& v;
        double scale;
    } moments[] = {{"total power", r.total_power, 1.0},
                   {"mean delay ns", r.mean_delay, 1e9},
                   {"RMS delay spread ns", r.rms_delay_spread, 1e9}};
    // The percentage is taken from the unscaled values because the scale would cancel: 5e-9 s on
    // 5e-8 s is 10 %, just as 5 ns on 50 ns is.
    for (const auto& m : moments)
        std::printf("  %-23s %12s %12s %8s %12s %s\n", m.label, g(m.v.measured * m.scale, 5).c_str(),
                    g(m.v.table * m.scale, 5).c_str(), signed_percent(m.v.deviation(), m.v.table).c_str(),
                    g(m.v.standard_error * m.scale, 3).c_str(), verdict(m.v, se).c_str());
    std::printf("  largest power at a sample between paths: %s\n", g(r.largest_between_paths, 3).c_str());
    std::printf("%s\n", r.all_within() ? "every value within its tolerance of the table"
                                       : "some values outside their tolerance of the table");
    // The file takes its rows from the record, not from the printed text, so changing the printed
    // precision above leaves the CSV as it is.
    if (!c.csv.empty()) write_file_atomically(c.csv, csv_of(profile_record(r), "delay_profile"));
    if (!c.plot_dir.empty()) {
        plot_writer plots(c.plot_dir);
        // Bars rise from the plot's floor, so powers in dB below it leave no bar.
        std::string pdp = "delay_ns,measured_db,table_db\n";
        // The index is the delay in whole samples: at an interval of 1e-8 s, j = 23 is written as
        // 230 ns. Both profiles are read with the same index, so the table's must be at least as
        // long as the measured one.
        for (std::size_t j = 0; j < r.delay_profile.size(); ++j) {
            // A power of zero has no value in dB. It is written as nan, which gnuplot leaves out,
            // so samples without a tabled path show no table marker.
            const double m = r.delay_profile[j], t = r.table_profile[j];
            pdp += csv_number(static_cast<double>(j) * r.sample_interval * 1e9) + "," +
                   (m > 0.0 ? csv_number(ormel::linear_to_db(m)) : std::string("nan")) + "," +
                   (t > 0.0 ? csv_number(ormel::linear_to_db(t)) : std::string("nan")) + "\n";
        }
        // Each bar is a vector that starts at the floor and has the length measured minus floor: a
        // power of -10 dB gives a length of 30 above -40 and so ends at -10. The floor is set once
        // and used for the bars and the axis, so the two can't drift apart.
        plots.add("profile_power_delay", "power-delay profile of " + spec.text + ": measured against the table", pdp,
                  "floor = -40\nset xlabel 'delay [ns]'\nset ylabel 'mean power [dB, sum 1]'\n"
                  "set yrange [floor:3]\nset offsets graph 0.03, graph 0.03, 0, 0\n"
                  "plot data using 1:(floor):(0):($2 - floor) with vectors nohead lw 6 lc rgb '#1f77b4' "
                  "title 'measured', data using 1:3 with points pt 7 ps 1.5 lc rgb '#d62728' title 'table'\n");
        for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
    }
}

// Thresholds as --thresholds takes them.
std::string threshold_list(const std::vector<double>& thresholds_db) {
    // The reverse of the parsing in options_of, used to show the default levels in the help in the
    // form a user would type: -20, -10 and 0 become "-20,-10,0".
    std::vector<std::string> items;
    for (double db : thresholds_db) items.push_back(g(db));
    return joined(items, ",");
}

// The statistics' options: the tool's, the model, and the thresholds as written.
fading_options options_of(const fading_settings& c, const model_spec& spec) {
    // A copy, so the parsed settings stay as they were. Without --thresholds the levels already in
    // the options are kept.
    fading_options o = c.options;
    o.spec = spec;
    if (!c.thresholds.empty()) {
        // A given list replaces the defaults instead of adding to them. Levels keep their typed
        // order and repeats are kept too. An empty item in the middle, as in "3,,6", is passed to
        // parse_number as empty text, while a single comma at the end adds no item.
        o.thresholds_db.clear();
        std::istringstream in(c.thresholds);
        std::string item;
        while (std::getline(in, item, ',')) o.thresholds_db.push_back(parse_number(item, "--thresholds"));
    }
    return o;
}

// The run, the batches behind the standard errors, the mean power and the envelope distribution.
void print_summary(const fading_options& o, const fading_report& r) {
    // The last figure is duration times FD, the length of the run in the fading's own time scale:
    // 104.8576 s at 50 Hz is 5242.88 periods. It tells the reader how much independent fading
    // stands behind the results.
    std::printf("%s: one path at delay 0 fed with ones, %zu gains over %s s, FD %s Hz, %s Doppler periods\n",
                o.spec.text.c_str(), r.samples, g(r.duration, 5).c_str(), g(r.doppler, 6).c_str(),
                g(r.duration * r.doppler, 5).c_str());
    // The minimum is the same constant the help quotes. The mean power and the envelope lines
    // below are printed in either case, and percent shows a standard error that isn't finite as
    // "-".
    if (r.batches >= fewest_batches)
        std::printf(
            "  standard errors (s.e.) from %zu batches of %zu gains (%s Doppler periods); verdict: within %s s.e. "
            "of theory or not\n",
            r.batches, r.batch_samples, g(batch_doppler_periods, 3).c_str(), g(verdict_standard_errors, 2).c_str());
    else
        std::printf("  no standard errors: %zu batches of %s Doppler periods, fewer than %zu (give more --samples)\n",
                    r.batches, g(batch_doppler_periods, 3).c_str(), fewest_batches);
    // Theory's mean power is 1, so the deviation is simply the measured value less one: 0.98
    // prints as -2 %.
    std::printf("  mean power of the path        %10s   (expected 1, deviation %s%%, s.e. %s%%: %s)\n",
                g(r.mean_power, 5).c_str(), g(100.0 * (r.mean_power - 1.0), 3).c_str(),
                percent(r.power_check.standard_error, r.power_check.expected).c_str(),
                verdict_text(r.power_check).c_str());
    // The distance and the deviation after it are separate fields. The second keeps its sign, so a
    // measured probability of 0.502 where 0.5 is expected shows as 0.002, meaning more small
    // envelopes than theory.
    std::printf("  envelope vs Rayleigh: KS distance %s (largest CDF deviation at %s x RMS: %s, s.e. %s: %s)\n",
                g(r.ks_distance, 4).c_str(), g(r.cdf_worst_envelope, 3).c_str(),
                g(r.cdf_check.value - r.cdf_check.expected, 3).c_str(), g(r.cdf_check.standard_error, 2).c_str(),
                verdict_text(r.cdf_check).c_str());
}

// The "dev %" columns compare with plain theory, but the verdicts come from checks that allow for
// the crossings missed between samples. A row can thus show a clear deviation and still agree: 97
// crossings against a theory of 100 is -3 %, yet with 2.9 % unseen the expected value is 97.1.
void print_crossings(const fading_report& r) {
    // The last four columns are two pairs, a standard error and then the verdict, first for LCR
    // and then for AFD. The widths here have to match those of the row format below.
    std::printf("  %12s %14s %14s %8s %14s %14s %8s %9s %7s %8s %7s %8s\n", "level dB rms", "LCR /s", "theory", "dev %",
                "AFD s", "theory", "dev %", "unseen %", "s.e. %", "LCR", "s.e. %", "AFD");
    // `unseen` is a fraction and is multiplied by 100 for the column. The standard errors are
    // relative to each check's expected value, not to the theory columns.
    for (const crossing_row& row : r.crossings)
        std::printf(
            "  %12s %14s %14s %8s %14s %14s %8s %9s %7s %8s %7s %8s\n", g(row.threshold_db, 3).c_str(),
            g(row.lcr, 5).c_str(), g(row.lcr_theory, 5).c_str(), g(100.0 * (row.lcr / row.lcr_theory - 1.0), 3).c_str(),
            g(row.afd, 5).c_str(), g(row.afd_theory, 5).c_str(), g(100.0 * (row.afd / row.afd_theory - 1.0), 3).c_str(),
            g(100.0 * row.unseen, 2).c_str(), percent(row.lcr_check.standard_error, row.lcr_check.expected).c_str(),
            short_verdict_text(row.lcr_check).c_str(),
            percent(row.afd_check.standard_error, row.afd_check.expected).c_str(),
            short_verdict_text(row.afd_check).c_str());
    std::printf(
        "  (unseen: crossings of the theory's process that fall between samples; LCR and AFD are judged against "
        "the theory less those)\n");
}

void print_correlation_and_spectrum(const fading_report& r) {
    // Needs at least one lag, since the longest is read from the end of the list.
    std::printf("  autocorrelation vs J0(2 pi FD tau), lags to %s s: largest deviation %s (at %s s, s.e. %s: %s)\n",
                g(r.lags.back(), 4).c_str(), g(r.autocorrelation_max_deviation, 3).c_str(),
                g(r.autocorrelation_worst_lag, 3).c_str(), g(r.autocorrelation_check.standard_error, 2).c_str(),
                verdict_text(r.autocorrelation_check).c_str());
    // Two references appear for each figure: the ideal one and the one seen through the window,
    // which the verdict relates to. The printed deviation uses the ideal: 71.2 Hz against 70.71 Hz
    // at FD 100 Hz is about +0.69 %.
    std::printf(
        "  Doppler spectrum: power within +-FD %s (expected 1, through the window %s, s.e. %s: %s), RMS Doppler "
        "spread %s Hz (theory %s Hz, deviation %s%%, through the window %s Hz, s.e. %s%%: %s)\n",
        g(r.in_band_power, 4).c_str(), g(r.in_band_windowed, 4).c_str(), g(r.in_band_check.standard_error, 2).c_str(),
        verdict_text(r.in_band_check).c_str(), g(r.rms_doppler, 5).c_str(), g(r.rms_doppler_theory, 5).c_str(),
        g(100.0 * (r.rms_doppler / r.rms_doppler_theory - 1.0), 3).c_str(), g(r.rms_doppler_windowed, 5).c_str(),
        percent(r.rms_doppler_check.standard_error, r.rms_doppler_check.expected).c_str(),
        verdict_text(r.rms_doppler_check).c_str());
}

// The plots' data, thinned to about 4000 points over time.
std::string envelope_over_time(const fading_report& r, double dt) {
    std::string env = "time_s,envelope_db\n";
    const std::size_t shown = r.first_gains.size();
    // The lower bound of 1 keeps the loop moving when there are fewer than 4000 gains, where the
    // division gives 0. The division rounds down, so 10000 gains give a step of 2 and 5000 points,
    // and 7999 gains are all written.
    const std::size_t step = std::max<std::size_t>(1, shown / 4000);
    for (std::size_t i = 0; i < shown; i += step) {
        // Power is the squared magnitude of the gain. Points between steps are skipped, not
        // averaged, so a fade shorter than a step may be absent from the plot though the
        // statistics count it.
        const double p = r.first_gains[i].re * r.first_gains[i].re + r.first_gains[i].im * r.first_gains[i].im;
        // Dividing by the measured mean puts 0 dB at this run's own mean power. A gain of exactly
        // zero has no logarithm and is written as -300, far below the plot's lower edge of -40.
        // The time uses the original index, so thinning doesn't stretch the axis.
        env += csv_number(static_cast<double>(i) * dt) + "," +
               csv_number(p > 0.0 ? ormel::linear_to_db(p / r.mean_power) : -300.0) + "\n";
    }
    return env;
}

// The three lists run in step, one entry per lag, and are written without thinning.
std::string autocorrelation_rows(const fading_report& r) {
    std::string ac = "lag_s,autocorrelation,j0\n";
    for (std::size_t i = 0; i < r.lags.size(); ++i)
        ac += csv_number(r.lags[i]) + "," + csv_number(r.autocorrelation[i]) + "," +
              csv_number(r.autocorrelation_theory[i]) + "\n";
    return ac;
}

// Out to twice FD, in dB.
std::string spectrum_rows(const fading_report& r) {
    std::string sp = "frequency_hz,psd_db,theory_db\n";
    for (std::size_t i = 0; i < r.frequencies.size(); ++i) {
        // Skipping instead of stopping means the frequencies need not be in ascending order. With
        // FD 50 Hz the rows from -100 to 100 Hz are kept, both ends included.
        if (std::fabs(r.frequencies[i]) > 2.0 * r.doppler) continue;
        // Zeros are treated differently in the two columns. A measured zero becomes -300 so the
        // curve stays a number, while a theory of zero, as the classical spectrum has beyond FD,
        // becomes nan and leaves its curve ending there.
        sp +=
            csv_number(r.frequencies[i]) + "," +
            csv_number(r.spectrum[i] > 0.0 ? ormel::linear_to_db(r.spectrum[i]) : -300.0) + "," +
            (r.spectrum_theory[i] > 0.0 ? csv_number(ormel::linear_to_db(r.spectrum_theory[i])) : std::string("nan")) +
            "\n";
    }
    return sp;
}

// The envelopes are divided by the measured RMS level, the root of the mean power, so the axis is
// relative: an envelope of 3 at a mean power of 4 is placed at 1.5. The probabilities are written
// as they are.
std::string envelope_cdf_rows(const fading_report& r) {
    std::string cdf = "envelope_rms,cdf,rayleigh\n";
    for (std::size_t i = 0; i < r.envelope_grid.size(); ++i)
        cdf += csv_number(r.envelope_grid[i] / std::sqrt(r.mean_power)) + "," + csv_number(r.envelope_cdf[i]) + "," +
               csv_number(r.envelope_cdf_theory[i]) + "\n";
    return cdf;
}

void write_plots(const std::string& dir, const fading_options& o, const fading_report& r) {
    plot_writer plots(dir);
    const std::string model = o.spec.text + ", FD " + g(r.doppler, 6) + " Hz";
    // Counts just the gains kept for the plot, not the whole run: 65536 of them at 1e-4 s and 50
    // Hz make 327.68 periods.
    const double shown_periods = static_cast<double>(r.first_gains.size()) * o.sample_interval * r.doppler;
    plots.add("fading_envelope",
              "envelope power of the gain over its first " + g(shown_periods, 3) + " Doppler periods (" + model + ")",
              envelope_over_time(r, o.sample_interval),
              "set xlabel 'time [s]'\nset ylabel 'envelope power [dB relative to the mean power]'\n"
              "set yrange [-40:12]\nunset key\nplot data using 1:2 with lines lw 1\n");
    // The column numbers in the plot commands refer to the order in the row functions: 1 is the
    // axis, 2 the measurement, 3 the theory. Reordering columns there means changing the commands
    // here.
    plots.add("fading_autocorrelation", "autocorrelation of the gain against J0(2 pi FD tau) (" + model + ")",
              autocorrelation_rows(r),
              "set xlabel 'lag [s]'\nset ylabel 'normalised autocorrelation (real part)'\n"
              "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
              "'J0(2 pi FD tau)'\n");
    plots.add("fading_doppler_spectrum",
              "Doppler power spectrum of the gain against the classical U-shaped spectrum (" + model + ")",
              spectrum_rows(r),
              "set xlabel 'frequency [Hz]'\nset ylabel 'power density [dB/Hz]'\n"
              "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
              "'classical'\n");
    plots.add("fading_envelope_cdf",
              "envelope distribution against Rayleigh, KS distance " + g(r.ks_distance, 3) + " (" + model + ")",
              envelope_cdf_rows(r),
              "set xlabel 'envelope [relative to the RMS level]'\nset ylabel 'cumulative probability'\n"
              "set key bottom right\n"
              "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
              "'Rayleigh'\n");
    for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
}

// Entered on every rank. The output paths are checked before anything is measured, so a bad one
// fails at once and not after a long run.
void run(const std::shared_ptr<plugin_library>& library, const fading_settings& c) {
    check_output_file(c.csv);
    check_output_directory(c.plot_dir);
    // Uses parse_model_spec and not parse_model_text, so a PROFILE= stays unexpanded and its name
    // can choose the branch below.
    const model_spec spec = parse_model_spec(c.model, library->model_names());
    process_group& group = this_process().group();
    // A profile's measurement is short next to a sweep and its realisations share one running
    // sum: rank 0 alone runs it, the other ranks have nothing to do.
    if (!spec.profile.empty()) {
        if (group.rank() == 0) run_profile(library, c, spec);
        // Outside the rank test, so every rank leaves here and none goes on to measure_fading.
        return;
    }
    // Done on every rank, since each needs the same options for its share; a malformed threshold
    // is thus met on all of them before the measurement begins.
    const fading_options o = options_of(c, spec);
    if (group.rank() == 0) print_notes(fading_notes(o));
    progress_bar bar("fading", c.quiet || group.rank() != 0);
    // Every rank has to make this call, because the work is divided over the group passed in. The
    // test that sends the other ranks home therefore comes after it, and rank 0 alone prints and
    // writes the files.
    const fading_report r = measure_fading(library, o, progress_of(bar), group);
    bar.done();
    if (group.rank() != 0) return;
    print_summary(o, r);
    print_crossings(r);
    print_correlation_and_spectrum(r);
    if (!c.csv.empty()) write_file_atomically(c.csv, csv_of(fading_record(r), "threshold_db"));
    if (!c.plot_dir.empty()) write_plots(c.plot_dir, o, r);
}

}  // namespace

// Only binds options and returns; parsing fills the settings later, and the returned function
// hands them to run.
subcommand add_fading_command(CLI::App& app) {
    // CLI11 keeps references to these members and writes through them after this function has
    // returned, so the settings live on the heap. The function returned at the end holds a copy of
    // the pointer and keeps them alive. `o` has to stay a reference: options bound to a local copy
    // would be lost.
    auto c = std::make_shared<fading_settings>();
    fading_options& o = c->options;
    CLI::App* cmd = app.add_subcommand("fading", "statistics of a fading model's gains against theory");
    cmd->add_option("--model", c->model, "fading model, e.g. \"mrfc FD=100\" or \"mrfch VM=120\"")->required();
    add_signal_attribute_options(cmd, o.sample_interval, o.carrier_frequency);
    // The default is described in words instead of being captured from the variable, since it
    // depends on the run. Both ends of the range are accepted.
    cmd->add_option("--samples", o.samples,
                    "gains to measure (default: enough for every figure's standard errors, at least " +
                        std::to_string(least_default_fading_samples) + ")")
        ->check(CLI::Range(std::size_t{4096}, most_fading_samples));
    cmd->add_option("--segments", o.segments,
                    "independent realisations the samples are split over (segment 0 keeps the model's SEED)")
        ->check(CLI::Range(1ull, 4096ull))
        ->capture_default_str();
    // At least two, because a standard error is drawn from the spread between realisations and one
    // alone has none.
    cmd->add_option("--realisations", c->realisations, "independent impulses measuring a PROFILE=")
        ->check(CLI::Range(2ull, 1000000ull))
        ->capture_default_str();
    // Bound as text without a check here, so a bad item is reported when the command runs. The
    // default is read from the options before any parsing and so shows the built-in levels.
    cmd->add_option(
        "--thresholds", c->thresholds,
        "crossing levels in dB relative to the RMS level (default " + threshold_list(o.thresholds_db) + ")");
    cmd->add_flag("--allow-out-of-range", o.allow_out_of_range,
                  "run with values the library reports outside their range");
    cmd->add_option("--csv", c->csv, "write the level-crossing table (with PROFILE=: the power-delay profile) as CSV");
    cmd->add_option("--plot", c->plot_dir,
                    "write envelope, distribution, autocorrelation and spectrum plots (with PROFILE=: the power-delay "
                    "profile) into DIR");
    cmd->add_flag("--quiet", c->quiet, "no progress bar");
    cmd->footer(footer());
    // The two flags are, in order, that the library is needed and that the command runs on every
    // rank. The second must stay true for measure_fading to have its whole group.
    return {cmd, [c](const std::shared_ptr<plugin_library>& library) { run(library, *c); }, true, true};
}

}  // namespace ormel::host
