// ormel-host: runs the channel-model library through its binary interface, as a simulator would.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "cluster.hpp"
#include "commands.hpp"
#include "reference_host.hpp"
#include "text.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    cluster_session cluster(argc, argv);
    // In an MPI job every rank reads the same command line and fails alike on a bad one; rank 0
    // alone says so.
    const bool speaks = cluster.group().rank() == 0;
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
    const subcommand commands[] = {add_models_command(app), add_run_command(app), add_ber_command(app),
                                   add_fading_command(app), add_merge_command(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostream silent(nullptr);
        const int code = speaks ? app.exit(e) : app.exit(e, silent, silent);
        return code == 0 ? exit_success : exit_usage;
    }
    try {
        if (!cluster.refusal().empty()) throw run_error(cluster.refusal());
        std::shared_ptr<plugin_library> library;
        std::string failure;
        try {
            library = plugin_library::load(library_path);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Every rank loads the library on its own node; the job goes on only where all could.
        agree_on_failure(cluster.group(), failure);
        for (const subcommand& c : commands)
            if (c.app->parsed() && (speaks || c.spreads_over_ranks)) c.run(library);
    } catch (const usage_error& e) {
        if (speaks) std::fprintf(stderr, "ormel-host: %s\n", command_line_message(e).c_str());
        return exit_usage;
    } catch (const group_failure& e) {
        if (speaks) std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_run_failed;
    } catch (const std::exception& e) {
        // A failure of this rank alone, outside the work the ranks share: the others may be
        // waiting for it, so the whole job ends here.
        if (cluster.group().size() > 1) {
            std::fprintf(stderr, "ormel-host: rank %d: %s\n", cluster.group().rank(), e.what());
            cluster.abort(exit_run_failed);
        }
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_run_failed;
    }
    return exit_success;
}
