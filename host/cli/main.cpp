// ormel-host: runs the channel-model library through its binary interface, as a simulator would.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "library_location.hpp"
#include "reference_host.hpp"
#include "text.hpp"

using namespace ormel::host;

int main(int argc, char** argv) {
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
