// The subcommands of ormel-host, each given its parsed options. They print tables to standard
// output and throw usage_error or run_error for anything that fails.
#ifndef ORMEL_HOST_COMMANDS_HPP
#define ORMEL_HOST_COMMANDS_HPP

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ber.hpp"
#include "fading_stats.hpp"
#include "reference_host.hpp"
#include "scheduler.hpp"

namespace ormel::host {

int command_models(const std::shared_ptr<plugin_library>& library, const std::string& only);

struct run_command {
    std::vector<std::string> models;
    std::string in, in_format, signal_spec, out, out_format, power_in, plot_dir;
    std::size_t samples = 4096;
    std::uint64_t seed = 1;
    double dt = 1e-4, fc = 900e6, power_dt = 0.0;
    std::optional<double> power;
    bool pad = false, summary = false, allow_out_of_range = false, quiet = false;
};
int command_run(const std::shared_ptr<plugin_library>& library, const run_command& c);

struct ber_command {
    ber_options options;
    std::string modulation = "bpsk", fading, ebn0 = "0:2:12", csv, plot_dir;
    bool quiet = false;
};
int command_ber(const std::shared_ptr<plugin_library>& library, const ber_command& c);

struct fading_command {
    fading_options options;
    std::string model, thresholds, csv, plot_dir;
    bool quiet = false;
};
int command_fading(const std::shared_ptr<plugin_library>& library, const fading_command& c);

}  // namespace ormel::host

#endif
