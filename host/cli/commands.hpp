// The subcommands of ormel-host, one file each: a subcommand binds its options to a CLI11
// subcommand when added and, once parsed, runs against the loaded library, printing to standard
// output. Failures are thrown as the host library's usage_error and run_error; main maps them to
// exit statuses and to this tool's option names.
#ifndef ORMEL_CLI_COMMANDS_HPP
#define ORMEL_CLI_COMMANDS_HPP

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ber.hpp"
#include "model_catalog.hpp"
#include "reference_host.hpp"

namespace ormel::host {

struct subcommand {
    CLI::App* app = nullptr;
    std::function<void(const std::shared_ptr<plugin_library>&)> run;
    bool needs_library = true;  // false: runs without loading it (and is given none)
    // Runs on every rank of an MPI job (the others run only on rank 0).
    bool spreads_over_ranks = false;
};

subcommand add_models_command(CLI::App& app);
subcommand add_run_command(CLI::App& app);
subcommand add_ber_command(CLI::App& app);
subcommand add_fading_command(CLI::App& app);
subcommand add_profiles_command(CLI::App& app);
subcommand add_merge_command(CLI::App& app);

// A number above 0 (or with `zero_too` at least 0), finite, refused in a short message: CLI11's own
// checks print the largest double in full.
inline CLI::Validator number_at_least_zero(bool zero_too) {
    return CLI::Validator(
        [zero_too](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            const bool ok = end != text.c_str() && *end == '\0' && std::isfinite(v) && (zero_too ? v >= 0.0 : v > 0.0);
            return ok ? std::string() : "'" + text + "' is not a number " + (zero_too ? "of 0 or more" : "above 0");
        },
        zero_too ? "NONNEGATIVE" : "POSITIVE");
}

// --dt [s] and --fc [Hz], the signal attributes every running subcommand takes, with the same
// checks; `of` names what they describe in the help ("" or " of the input").
inline void add_signal_attribute_options(CLI::App* cmd, double& dt, double& fc, const std::string& of = "") {
    cmd->add_option("--dt", dt, "sample interval" + of + ", seconds")
        ->check(number_at_least_zero(false))
        ->capture_default_str();
    cmd->add_option("--fc", fc, "carrier frequency" + of + ", hertz")
        ->check(number_at_least_zero(true))
        ->capture_default_str();
}

// --allow-out-of-range, which every subcommand that runs models takes.
inline void add_allow_out_of_range_flag(CLI::App* cmd, bool& allow) {
    cmd->add_flag("--allow-out-of-range", allow, "run with values the library reports outside their range");
}

// --csv and --plot of a BER table, which a sweep and the merge of its shards write alike.
inline void add_ber_table_options(CLI::App* cmd, std::string& csv, std::string& plot_dir) {
    cmd->add_option("--csv", csv, "write the table as CSV");
    cmd->add_option("--plot", plot_dir, "write the BER plot into DIR");
}

// parse_model_spec, then a PROFILE= in it expanded for a run at sample interval dt [s] and carrier
// frequency fc [Hz]; the expansion's notes and warnings go to standard error.
model_spec parse_model_text(const std::string& text, const std::vector<std::string>& library_models, double dt,
                            double fc);

// The table on standard output, and the CSV and plot files a BER sweep writes (none for an empty
// path), whether the counts come from one run or from merged shards.
void write_ber_outputs(const ber_options& options, const std::vector<ber_point>& points, const std::string& csv_path,
                       const std::string& plot_dir);

}  // namespace ormel::host

#endif
