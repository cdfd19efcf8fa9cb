// ormel-host: runs the channel-model library through its binary interface, as a simulator would.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "cluster.hpp"
#include "commands.hpp"
#include "library_location.hpp"
#include "reference_host.hpp"
#include "signal_io.hpp"
#include "text.hpp"

using namespace ormel::host;

namespace {

// Tables and listings go to standard output through its buffer: a write that failed there (a full
// disk, a closed pipe's reader gone) is found when it is flushed, and the run has failed.
int flushed(int status, bool speaks) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (speaks)
        std::fprintf(stderr, "ormel-host: <stdout>: cannot write: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return status == exit_success ? exit_run_failed : status;
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // An interrupted or terminated run leaves no half-written output file.
    remove_temporaries_on_signals();
    return run(argc, argv);
}

namespace {

int run(int argc, char** argv) {
    cluster_session cluster(argc, argv);
    // In an MPI job every rank reads the same command line and fails alike on a bad one; rank 0
    // alone says so.
    const bool speaks = cluster.group().rank() == 0;
    CLI::App app{"ormel-host: run, sweep and validate the ormel channel models through their plug-in interface"};
    app.set_version_flag("--version", std::string("ormel-host ") + ORMEL_VERSION);
    app.footer("\nExit status: 0 success, 1 a failed run, 2 a usage error.\nSee 'ormel-host SUBCOMMAND --help'.");
    // The library built beside the tool, or installed in the prefix's library directory.
    std::string library_path =
        default_library_path(executable_directory(), {library_file_name, std::string("../lib/") + library_file_name});
    app.add_option("--library", library_path, "plug-in library to load (default: beside the tool, or $ORMEL_LIBRARY)");
    app.require_subcommand(1);
    app.fallthrough();
    // Every failure is one line on standard error.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("ormel-host: ") + e.what() + " (see --help)\n";
    });
    const subcommand commands[] = {add_models_command(app), add_run_command(app),      add_ber_command(app),
                                   add_fading_command(app), add_profiles_command(app), add_merge_command(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostream silent(nullptr);
        const int code = speaks ? app.exit(e) : app.exit(e, silent, silent);
        return flushed(code == 0 ? exit_success : exit_usage, speaks);
    }
    try {
        if (!cluster.refusal().empty()) throw run_error(cluster.refusal());
        // A command that needs no library (a listing) is rank 0's alone.
        for (const subcommand& c : commands)
            if (c.app->parsed() && !c.needs_library) {
                if (speaks) c.run(nullptr);
                return flushed(exit_success, speaks);
            }
        std::shared_ptr<plugin_library> library;
        std::string failure;
        try {
            library = load_plugins(library_path);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Every rank loads the library on its own node; the job goes on only where all could.
        agree_on_failure(cluster.group(), failure);
        for (const subcommand& c : commands)
            if (c.app->parsed() && (speaks || c.spreads_over_ranks)) c.run(library);
    } catch (const usage_error& e) {
        if (speaks) std::fprintf(stderr, "ormel-host: %s\n", command_line_message(e).c_str());
        return flushed(exit_usage, speaks);
    } catch (const group_failure& e) {
        if (speaks) std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return flushed(exit_run_failed, speaks);
    } catch (const std::exception& e) {
        // A failure of this rank alone, outside the work the ranks share: the others may be
        // waiting for it, so the whole job ends here.
        if (cluster.group().size() > 1) {
            std::fprintf(stderr, "ormel-host: rank %d: %s\n", cluster.group().rank(), e.what());
            cluster.abort(exit_run_failed);
        }
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return flushed(exit_run_failed, speaks);
    }
    return flushed(exit_success, speaks);
}

}  // namespace
