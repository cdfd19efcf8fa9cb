// ormel-host: runs the channel-model library through its binary interface, as a simulator would.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "commands.hpp"
#include "profiles.hpp"
#include "profiles_command.hpp"
#include "reference_host.hpp"
#include "tool_errors.hpp"

namespace {

using namespace ormel::host;

// The library built or installed beside the tool, unless ORMEL_LIBRARY names another.
std::string default_library_path() {
    if (const char* env = std::getenv("ORMEL_LIBRARY"); env && *env) return env;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libormel_channels.so";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* candidate : {"/libormel_channels.so", "/../lib/libormel_channels.so"}) {
        const std::string path = dir + candidate;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return dir + "/libormel_channels.so";
}

const char* const models_footer = R"(
Example:
  ormel-host models          every model with its ports and parameters
  ormel-host models mrfch    one model in full
Kinds (scalar or vector) and range texts are the library's own answers; the defaults shown are
the models' documented defaults, which this host keeps with the parameter names.)";

const char* const run_footer = R"(
A chain runs in order, each element fed by the one before. Parameters: NAME=VALUE for scalars,
NAME=v1,v2,... for vectors (one value per path). Vectors shorter than the number of paths are
filled by the host (mrfc: inactive paths; mnch, mrfch: unit paths at delay 0).
PROFILE=NAME in a mrfc, mrfch or mnch text stands for a standard profile's delays and powers
(delays rounded to whole samples of --dt for mrfch and mnch); parameters written after it replace
the profile's. 'ormel-host profiles' lists the names.
File formats by extension (or --in-format/--out-format, needed with -): .csv (header "re" or
"re,im"), .npy (float64 or complex128), .f64 (real float64), .c64 (interleaved float64 I/Q),
.cf32 (interleaved float32 I/Q).
The power port of awgnip/cawgnip takes --power VALUE or --power-in FILE (real), one sample per
--power-dt seconds (default: --dt).

Examples:
  ormel-host run --signal qpsk --samples 8192 \
      --model "mrfch L=2 D=0,3 P=0,-3 VM=120" --model "cawgn SNR=15 NSAMP=1024" --out faded.npy --summary
  ormel-host run --signal const:value=1 --samples 4000 --model "awgnip SNR=10" --power 1 \
      --power-dt 4e-4 --out noisy.csv)";

const char* const ber_footer = R"(
Eb/N0 to the noise model's SNR (per-sample signal power over noise power; symbols at unit mean
power, k bits per symbol, S samples per symbol):
  cawgn (complex noise, N0 per complex sample):  SNR_dB = EbN0_dB + 10 log10(k / S)
  awgn  (real noise, N0/2 per real sample, BPSK only):  SNR_dB = EbN0_dB + 10 log10(2 k / S)
k is 1 for bpsk, 2 for qpsk, 4 for 16qam. The receiver averages each symbol's S samples; with
--fading it knows the channel exactly (a second fading element with the same parameters and SEED,
fed with ones) and equalises with it. Theory: AWGN in Q-function form; flat Rayleigh in closed
form (shown when every fading path lies at delay 0). A point stops at --errors or --bits; with
--fading it stops on --errors only at the end of a whole NSAMP block, since errors come in bursts
a fade long and the interval counts bits as independent. Each Eb/N0 point has its own seeds derived
from --seed and the point's index, so the results are the same for any --threads.

Examples:
  ormel-host ber --modulation bpsk --channel awgn --ebn0 0:2:8 --errors 200
  ormel-host ber --modulation qpsk --channel cawgn --fading "mrfch L=1 VM=120" --ebn0 0:5:25 \
      --threads 4 --csv ber.csv --plot plots)";

const char* const fading_footer = R"(
The model runs with one path at delay 0 (mrfc: T=0 RP=0; mrfch: L=1 D=0 P=0), fed with ones, so
its output is the path's gain. Measured against theory: mean power (1), envelope distribution
(Kolmogorov-Smirnov distance to Rayleigh), level crossing rate sqrt(2 pi) FD rho exp(-rho^2) and
average fade duration (exp(rho^2) - 1) / (rho FD sqrt(2 pi)) at thresholds rho relative to the RMS
level, autocorrelation against J0(2 pi FD tau), and the Doppler spectrum against the classical
1 / (pi FD sqrt(1 - (f/FD)^2)) with its RMS spread FD / sqrt 2.

Example:
  ormel-host fading --model "mrfc FD=50 SEED=3" --dt 1e-4 --samples 1048576 --plot plots)";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ormel-host: run, sweep and validate the ormel channel models through their plug-in interface"};
    app.set_version_flag("--version", std::string("ormel-host ") + ORMEL_VERSION);
    app.footer("\nExit status: 0 success, 1 a failed run, 2 a usage error.\nSee 'ormel-host SUBCOMMAND --help'.");
    std::string library_path = default_library_path();
    app.add_option("--library", library_path, "plug-in library to load (default: beside the tool, or $ORMEL_LIBRARY)");
    app.require_subcommand(1);
    app.fallthrough();
    // Every failure is one line on standard error.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("ormel-host: ") + e.what() + " (see --help)\n";
    });

    auto* models = app.add_subcommand("models", "list the models the library offers, or show one in full");
    std::string only;
    models->add_option("NAME", only, "one model to show in full");
    models->footer(models_footer);

    run_command run;
    auto* run_cmd = app.add_subcommand("run", "run a chain of elements over a signal");
    run_cmd->add_option("--model", run.models, "element \"NAME PARAM=VALUE VECTOR=v1,v2 ...\", repeated for a chain")
        ->required();
    run_cmd->add_option("--in", run.in, "input signal file (- for standard input)");
    run_cmd->add_option("--in-format", run.in_format, "input format: csv, npy, f64, c64, cf32 (default: by extension)");
    run_cmd->add_option(
        "--signal", run.signal_spec,
        "generated input: impulse, tone:freq=HZ, noise, bpsk, qpsk, 16qam, const:value=X (default noise)");
    run_cmd->add_option("--samples", run.samples, "samples to generate with --signal")
        ->check(CLI::Range(1ull, 1ull << 28))
        ->capture_default_str();
    run_cmd->add_option("--seed", run.seed, "seed of the host's generated signal")->capture_default_str();
    run_cmd->add_option("--dt", run.dt, "sample interval of the input, seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run_cmd->add_option("--fc", run.fc, "carrier frequency of the input, hertz")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    run_cmd->add_option("--power", run.power, "constant power sample for awgnip/cawgnip");
    run_cmd->add_option("--power-in", run.power_in, "power samples for awgnip/cawgnip from a file (real part)");
    run_cmd->add_option("--power-dt", run.power_dt, "sample interval of the power input, seconds (default --dt)")
        ->check(CLI::PositiveNumber);
    run_cmd->add_option("--out", run.out, "output file (- for standard output)");
    run_cmd->add_option("--out-format", run.out_format,
                        "output format: csv, npy, f64, c64, cf32 (default: by extension)");
    run_cmd->add_flag("--pad", run.pad, "fill a last short block with zeros instead of leaving it unprocessed");
    run_cmd->add_flag("--summary", run.summary, "print powers, measured SNR, samples, evaluations and time per sample");
    run_cmd->add_flag("--allow-out-of-range", run.allow_out_of_range,
                      "run with values the library reports outside their range");
    run_cmd->add_option("--plot", run.plot_dir, "write constellation and power delay profile plots into DIR");
    run_cmd->add_flag("--quiet", run.quiet, "no progress bar");
    run_cmd->footer(run_footer);

    ber_command ber;
    auto* ber_cmd = app.add_subcommand("ber", "Monte Carlo bit error rate against Eb/N0, with theory");
    ber_cmd->add_option("--modulation", ber.modulation, "bpsk, qpsk or 16qam")->capture_default_str();
    ber.options.noise_model = "cawgn";
    ber_cmd->add_option("--channel", ber.options.noise_model, "noise model: awgn (real, bpsk) or cawgn")
        ->capture_default_str();
    ber_cmd->add_option("--fading", ber.fading, "fading model before the noise, e.g. \"mrfch L=1 VM=120\"");
    ber_cmd->add_option("--ebn0", ber.ebn0, "Eb/N0 points in dB: START:STEP:STOP or a comma list")
        ->capture_default_str();
    ber_cmd->add_option("--sps", ber.options.samples_per_symbol, "samples per symbol")->capture_default_str();
    ber_cmd->add_option("--errors", ber.options.max_errors, "stop a point at this many bit errors")
        ->capture_default_str();
    ber_cmd->add_option("--bits", ber.options.max_bits, "stop a point at this many bits")->capture_default_str();
    ber_cmd->add_option("--threads", ber.options.threads, "worker threads, one element set per thread")
        ->capture_default_str();
    ber_cmd->add_option("--seed", ber.options.seed, "base seed; each point derives its own")->capture_default_str();
    ber_cmd->add_option("--dt", ber.options.sample_interval, "sample interval, seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    ber_cmd->add_option("--fc", ber.options.carrier_frequency, "carrier frequency, hertz")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    ber_cmd->add_option("--nsamp", ber.options.block, "NSAMP of the noise model (default 8192, with fading 65536)");
    ber_cmd->add_flag("--allow-out-of-range", ber.options.allow_out_of_range,
                      "run with values the library reports outside their range");
    ber_cmd->add_option("--csv", ber.csv, "write the table as CSV");
    ber_cmd->add_option("--plot", ber.plot_dir, "write the BER plot into DIR");
    ber_cmd->add_flag("--quiet", ber.quiet, "no progress bar");
    ber_cmd->footer(ber_footer);

    fading_command fading;
    auto* fading_cmd = app.add_subcommand("fading", "statistics of a fading model's gains against theory");
    fading_cmd->add_option("--model", fading.model, "fading model, e.g. \"mrfc FD=100\" or \"mrfch VM=120\"")
        ->required();
    fading_cmd->add_option("--dt", fading.options.sample_interval, "sample interval, seconds")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    fading_cmd->add_option("--fc", fading.options.carrier_frequency, "carrier frequency, hertz")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    fading_cmd->add_option("--samples", fading.options.samples, "gains to measure")
        ->check(CLI::Range(4096ull, 1ull << 26))
        ->capture_default_str();
    fading_cmd->add_option("--thresholds", fading.thresholds,
                           "crossing levels in dB relative to the RMS level (default -20,-10,-5,0,3)");
    fading_cmd->add_flag("--allow-out-of-range", fading.options.allow_out_of_range,
                         "run with values the library reports outside their range");
    fading_cmd->add_option("--csv", fading.csv, "write the level-crossing table as CSV");
    fading_cmd->add_option("--plot", fading.plot_dir,
                           "write envelope, distribution, autocorrelation and spectrum plots into DIR");
    fading_cmd->add_flag("--quiet", fading.quiet, "no progress bar");
    fading_cmd->footer(fading_footer);

    auto* profiles = app.add_subcommand("profiles", "list the standard channel profiles PROFILE=NAME accepts");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? exit_success : exit_usage;
    }
    if (profiles->parsed()) return command_profiles();
    try {
        std::shared_ptr<plugin_library> library;
        try {
            library = plugin_library::load(library_path);
        } catch (const std::exception& e) {
            throw run_error(e.what());
        }
        if (models->parsed()) return command_models(library, only);
        if (run_cmd->parsed()) return command_run(library, run);
        if (ber_cmd->parsed()) return command_ber(library, ber);
        if (fading_cmd->parsed()) return command_fading(library, fading);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_usage;
    } catch (const profile_error& e) {
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_usage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_run_failed;
    }
    return exit_success;
}
