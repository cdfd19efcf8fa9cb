/*
 * Refuses settings whose values a model cannot take, and works out how many samples ahead a model
 * reads. Both functions start from the model's catalog row, whose facts name the parameters that
 * hold delays, powers, gains and phases. The row's rule for early delays decides which function
 * acts on them: one bounds them by a block, the other turns them into a sample count. Refusals are
 * thrown as usage_error.
 */
#include "parameter_values.hpp"

#include <cmath>
#include <limits>
#include <ormel_channels/numbers.hpp>

#include "errors.hpp"
#include "number_text.hpp"

namespace ormel::host {

namespace {

std::string shown(double v) { return g(v, exact_digits); }

[[noreturn]] void refuse(const model_spec& spec, const std::string& name, double v, const std::string& why) {
    throw usage_error("model '" + spec.model + "': " + name + "=" + shown(v) + " " + why);
}

// Empty entries in names are skipped, so they match no parameter.
bool one_of(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (*n != '\0' && name == n) return true;
    return false;
}

}  // namespace

void check_parameter_values(const model_spec& spec, double sample_interval) {
    const model_entry* entry = find_model(spec.model);
    const ormel::path_parameter_names path = entry ? entry->facts->path : ormel::path_parameter_names{};
    const bool early_within_block =
        entry && entry->facts->early_delays == ormel::early_delay_rule::within_one_block && entry->block_samples > 0;
    for (const auto& [name, values] : spec.settings) {
        const bool delay = one_of(name, {path.delays});
        const bool power_db = one_of(name, {path.powers_db});
        const bool gain = one_of(name, {path.gains, path.phases});
        double total = 0.0;
        for (const double v : values) {
            if (std::isnan(v)) refuse(spec, name, v, "is not a number");
            if ((delay || gain) && !std::isfinite(v)) refuse(spec, name, v, "is not a finite value");
            if (power_db) {
                if (v == std::numeric_limits<double>::infinity())
                    refuse(spec, name, v, "dB is no path power (-inf leaves a path out)");
                // Checked after conversion because a finite dB value can still overflow: 4000 dB
                // is a factor of 1e400. The running total catches sums, such as two paths of 3080
                // dB at 1e308 each.
                const double linear = ormel::db_to_linear(v);
                if (!std::isfinite(linear)) refuse(spec, name, v, "dB is a path power past the range of float64");
                total += linear;
                if (!std::isfinite(total))
                    refuse(spec, name, v, "dB takes the paths' total power past the range of float64");
            }
            if (delay && early_within_block) {
                // With 64 samples of 1e-6 s the limit is 6.4e-5 s; a delay of exactly minus that
                // passes.
                const double limit = static_cast<double>(entry->block_samples) * sample_interval;
                if (v < -limit)
                    refuse(spec, name, v,
                           "s is earlier than " + std::to_string(entry->block_samples) + " sample intervals (" +
                               shown(limit) + " s) before the path at delay 0");
            }
        }
    }
}

std::size_t read_ahead_of(const model_spec& spec) {
    const model_entry* entry = find_model(spec.model);
    if (!entry || entry->facts->early_delays != ormel::early_delay_rule::read_ahead) return 0;
    const std::vector<double> d = filled_vector(spec, *entry, entry->facts->path.delays);
    const int paths = path_count(spec, *entry);
    // Starting from 0 makes positive delays count for nothing. Truncation drops the fraction, so a
    // delay of -2.7 samples needs 2 ahead, and the largest need among the paths in use wins.
    double ahead = 0.0;
    for (std::size_t i = 0; i < d.size() && static_cast<int>(i) < paths; ++i)
        ahead = std::max(ahead, -std::trunc(d[i]));
    // Must come before the cast below, which is undefined for a value too large for size_t.
    if (ahead > static_cast<double>(most_read_ahead))
        throw usage_error("model '" + entry->name + "': a path delay of " + shown(-ahead) + " samples reads " +
                          shown(ahead) + " samples ahead of the current one, more than the " +
                          std::to_string(most_read_ahead) + " a host holds back");
    return static_cast<std::size_t>(ahead);
}

}  // namespace ormel::host
