// ormel-host fading: statistics of a fading model's gains against theory.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "cluster.hpp"
#include "commands.hpp"
#include "fading_ranks.hpp"
#include "fading_stats.hpp"
#include "plots.hpp"
#include "signal_io.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

const char* const footer = R"(
The model runs with one path at delay 0 (mrfc: T=0 RP=0; mrfch: L=1 D=0 P=0), fed with ones, so
its output is the path's gain. Measured against theory: mean power (1), envelope distribution
(Kolmogorov-Smirnov distance to Rayleigh), level crossing rate sqrt(2 pi) FD rho exp(-rho^2) and
average fade duration (exp(rho^2) - 1) / (rho FD sqrt(2 pi)) at thresholds rho relative to the RMS
level, autocorrelation against J0(2 pi FD tau), and the Doppler spectrum against the classical
1 / (pi FD sqrt(1 - (f/FD)^2)) with its RMS spread FD / sqrt 2.

Example:
  ormel-host fading --model "mrfc FD=50 SEED=3" --dt 1e-4 --samples 1048576 --plot plots)";

struct fading_settings {
    fading_options options;
    std::string model, thresholds, csv, plot_dir;
    bool quiet = false;
};

void run(const std::shared_ptr<plugin_library>& library, const fading_settings& c) {
    fading_options o = c.options;
    o.spec = parse_model_spec(c.model, library->model_names());
    if (!c.thresholds.empty()) {
        o.thresholds_db.clear();
        std::istringstream in(c.thresholds);
        std::string item;
        while (std::getline(in, item, ',')) o.thresholds_db.push_back(parse_number(item, "--thresholds"));
    }
    process_group& group = this_process().group();
    progress_bar bar("fading", c.quiet || group.rank() != 0);
    const fading_report r = measure_fading(library, o, progress_of(bar), group);
    bar.done();
    if (group.rank() != 0) return;
    std::printf("%s: one path at delay 0 fed with ones, %zu gains over %s s, FD %s Hz, %s Doppler periods\n",
                o.spec.text.c_str(), r.samples, g(r.duration, 5).c_str(), g(r.doppler, 6).c_str(),
                g(r.duration * r.doppler, 5).c_str());
    std::printf("  mean power of the path        %10s   (expected 1, deviation %s%%)\n", g(r.mean_power, 5).c_str(),
                g(100.0 * (r.mean_power - 1.0), 3).c_str());
    std::printf("  envelope vs Rayleigh: KS distance %s\n", g(r.ks_distance, 4).c_str());
    std::printf("  %12s %14s %14s %8s %14s %14s %8s\n", "level dB rms", "LCR /s", "theory", "dev %", "AFD s", "theory",
                "dev %");
    for (const crossing_row& row : r.crossings)
        std::printf("  %12s %14s %14s %8s %14s %14s %8s\n", g(row.threshold_db, 3).c_str(), g(row.lcr, 5).c_str(),
                    g(row.lcr_theory, 5).c_str(), g(100.0 * (row.lcr / row.lcr_theory - 1.0), 3).c_str(),
                    g(row.afd, 5).c_str(), g(row.afd_theory, 5).c_str(),
                    g(100.0 * (row.afd / row.afd_theory - 1.0), 3).c_str());
    std::printf("  autocorrelation vs J0(2 pi FD tau), lags to %s s: largest deviation %s\n",
                g(r.lags.back(), 4).c_str(), g(r.autocorrelation_max_deviation, 3).c_str());
    std::printf(
        "  Doppler spectrum: power within +-FD %s (expected 1), RMS Doppler spread %s Hz (theory %s Hz, deviation "
        "%s%%)\n",
        g(r.in_band_power, 4).c_str(), g(r.rms_doppler, 5).c_str(), g(r.rms_doppler_theory, 5).c_str(),
        g(100.0 * (r.rms_doppler / r.rms_doppler_theory - 1.0), 3).c_str());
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
        const std::size_t shown = r.first_gains.size();
        const std::size_t step = std::max<std::size_t>(1, shown / 4000);
        for (std::size_t i = 0; i < shown; i += step) {
            const double p = r.first_gains[i].re * r.first_gains[i].re + r.first_gains[i].im * r.first_gains[i].im;
            env += csv_number(static_cast<double>(i) * o.sample_interval) + "," +
                   csv_number(p > 0.0 ? 10.0 * std::log10(p / r.mean_power) : -300.0) + "\n";
        }
        plots.add("fading_envelope", "envelope over time (20 Doppler periods), dB relative to RMS", env,
                  "set xlabel 'time [s]'\nset ylabel 'envelope power [dB rel. mean]'\nset yrange [-40:10]\n"
                  "plot data using 1:2 with lines lw 1 title 'envelope'\n");
        std::string ac = "lag_s,autocorrelation,j0\n";
        for (std::size_t i = 0; i < r.lags.size(); ++i)
            ac += csv_number(r.lags[i]) + "," + csv_number(r.autocorrelation[i]) + "," +
                  csv_number(r.autocorrelation_theory[i]) + "\n";
        plots.add("fading_autocorrelation", "autocorrelation of the gain against J0(2 pi FD tau)", ac,
                  "set xlabel 'lag [s]'\nset ylabel 'normalised autocorrelation (real part)'\n"
                  "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
                  "'J0(2 pi FD tau)'\n");
        std::string sp = "frequency_hz,psd_db,theory_db\n";
        for (std::size_t i = 0; i < r.frequencies.size(); ++i) {
            if (std::fabs(r.frequencies[i]) > 2.0 * r.doppler) continue;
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
        for (std::size_t i = 0; i < r.envelope_grid.size(); ++i)
            cdf += csv_number(r.envelope_grid[i]) + "," + csv_number(r.envelope_cdf[i]) + "," +
                   csv_number(r.envelope_cdf_theory[i]) + "\n";
        plots.add("fading_envelope_cdf", "envelope distribution against Rayleigh", cdf,
                  "set xlabel 'envelope'\nset ylabel 'cumulative probability'\nset key bottom right\n"
                  "plot data using 1:2 with lines lw 2 title 'measured', data using 1:3 with lines dt 2 lw 2 title "
                  "'Rayleigh'\n");
        for (const std::string& line : plots.report()) std::printf("%s\n", line.c_str());
    }
}

}  // namespace

subcommand add_fading_command(CLI::App& app) {
    auto c = std::make_shared<fading_settings>();
    fading_options& o = c->options;
    CLI::App* cmd = app.add_subcommand("fading", "statistics of a fading model's gains against theory");
    cmd->add_option("--model", c->model, "fading model, e.g. \"mrfc FD=100\" or \"mrfch VM=120\"")->required();
    cmd->add_option("--dt", o.sample_interval, "sample interval, seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    cmd->add_option("--fc", o.carrier_frequency, "carrier frequency, hertz")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    cmd->add_option("--samples", o.samples, "gains to measure")
        ->check(CLI::Range(4096ull, 1ull << 26))
        ->capture_default_str();
    cmd->add_option("--segments", o.segments,
                    "independent realisations the samples are split over (segment 0 keeps the model's SEED)")
        ->check(CLI::Range(1ull, 4096ull))
        ->capture_default_str();
    cmd->add_option("--thresholds", c->thresholds,
                    "crossing levels in dB relative to the RMS level (default -20,-10,-5,0,3)");
    cmd->add_flag("--allow-out-of-range", o.allow_out_of_range,
                  "run with values the library reports outside their range");
    cmd->add_option("--csv", c->csv, "write the level-crossing table as CSV");
    cmd->add_option("--plot", c->plot_dir, "write envelope, distribution, autocorrelation and spectrum plots into DIR");
    cmd->add_flag("--quiet", c->quiet, "no progress bar");
    cmd->footer(footer);
    return {cmd, [c](const std::shared_ptr<plugin_library>& library) { run(library, *c); }, true};
}

}  // namespace ormel::host
