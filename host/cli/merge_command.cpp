// ormel-host merge: the table, CSV and plots of a BER sweep from the partial results of its shards.
#include "ber_partial.hpp"
#include "commands.hpp"

namespace ormel::host {

namespace {

const char* const footer = R"(
Each file is the partial result of one `ormel-host ber ... --shard K/N --partial FILE` run. They
must all come from the same sweep (the same settings, which each file records with a checksum),
with every shard 1..N once; a file cut short, altered, from another sweep, a shard given twice or
missing is refused, naming the file, and nothing is written. The merge folds every point's units
in unit order with the sweep's stopping rule, so it writes what the single run writes.

Example (three jobs, then the merge):
  ormel-host ber --ebn0 0:2:10 --errors 500 --shard 1/3 --partial ber.1.part
  ormel-host ber --ebn0 0:2:10 --errors 500 --shard 2/3 --partial ber.2.part
  ormel-host ber --ebn0 0:2:10 --errors 500 --shard 3/3 --partial ber.3.part
  ormel-host merge ber.*.part --csv ber.csv --plot plots)";

struct merge_settings {
    std::vector<std::string> files;
    std::string csv, plot_dir;
};

}  // namespace

subcommand add_merge_command(CLI::App& app) {
    // The options are bound to these fields by reference and filled when the app parses, after
    // this function has returned, so the settings live on the heap and the callback's copy of the
    // pointer keeps them alive until the command has run.
    auto c = std::make_shared<merge_settings>();
    CLI::App* cmd = app.add_subcommand("merge", "the BER table of a sweep from the partial results of its shards");
    // Being required, a merge without a file ends as a parse error before the callback can run.
    cmd->add_option("files", c->files, "the partial result of every shard")->required();
    add_ber_table_options(cmd, c->csv, c->plot_dir);
    cmd->footer(footer);
    return {cmd, [c](const std::shared_ptr<plugin_library>& library) {
                // The merge finishes before the first output is written, so an exception from it
                // leaves the CSV and plots untouched. The sweep's options come back with the
                // points, because this command line gives only the partial files and where the
                // outputs go.
                const ber_merged merged = merge_ber_partials(library, c->files);
                write_ber_outputs(merged.options, merged.points, c->csv, c->plot_dir);
            }};
}

}  // namespace ormel::host
