// ormel-host: runs the channel-model library through its binary interface, as a simulator would.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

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
                                   add_fading_command(app), add_profiles_command(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? exit_success : exit_usage;
    }
    try {
        for (const subcommand& c : commands)
            if (c.app->parsed() && !c.needs_library) {
                c.run(nullptr);
                return exit_success;
            }
        std::shared_ptr<plugin_library> library;
        try {
            library = plugin_library::load(library_path);
        } catch (const std::exception& e) {
            throw run_error(e.what());
        }
        for (const subcommand& c : commands)
            if (c.app->parsed()) c.run(library);
    } catch (const usage_error& e) {
        std::fprintf(stderr, "ormel-host: %s\n", command_line_message(e).c_str());
        return exit_usage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return exit_run_failed;
    }
    return exit_success;
}
