// ormel-host: runs the channel-model library through its binary interface, as a simulator would.
#include "reference_host.hpp"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The library built or installed beside the tool, unless ORMEL_LIBRARY names another.
std::string default_library_path() {
    // An empty ORMEL_LIBRARY counts as unset, so the search beside the tool still runs.
    if (const char* env = std::getenv("ORMEL_LIBRARY"); env && *env) return env;
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the '\0' stored at self[n].
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "libormel_channels.so";
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    // Tried in order: the tool's own directory, then a sibling lib directory, so /opt/x/bin/tool
    // finds /opt/x/lib.
    for (const char* candidate : {"/libormel_channels.so", "/../lib/libormel_channels.so"}) {
        const std::string path = dir + candidate;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    // Neither candidate is readable. A path is still returned, because this runs before parsing
    // and --library may yet replace it.
    return dir + "/libormel_channels.so";
}

const char* type_name(int type) { return type == ORMEL_SIGNAL_COMPLEX ? "complex" : "real"; }

int list_models(ormel::host::plugin_library& library) {
    const auto names = library.model_names();
    std::printf("%zu models\n", names.size());
    for (const std::string& name : names) {
        // The deleter does nothing because the caller keeps ownership; this pointer only lends the
        // library to the element, which is gone by the end of each pass.
        auto shared = std::shared_ptr<ormel::host::plugin_library>(&library, [](ormel::host::plugin_library*) {});
        ormel::host::element e(shared, name);
        const int inputs = e.num_inputs();
        const int outputs = e.num_outputs();
        std::printf("  %-10s inputs:", name.c_str());
        for (int p = 0; p < inputs; ++p) std::printf(" %s", type_name(e.input_type(p)));
        std::printf("  outputs:");
        for (int p = 0; p < outputs; ++p) std::printf(" %s", type_name(e.output_type(p)));
        // No parameter has been set on this element, so the figure is the one for default
        // settings.
        std::printf("  samples/evaluation: %d\n", e.samples_produced(0));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ormel-host: drive the ormel channel models through their plug-in interface"};
    app.set_version_flag("--version", std::string("ormel-host ") + ORMEL_VERSION);
    std::string library_path = default_library_path();
    app.add_option("--library", library_path, "plug-in library to load (default: beside the tool, or $ORMEL_LIBRARY)");
    auto* models = app.add_subcommand("models", "list the models the library offers");
    app.require_subcommand(1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, version or error text and gives 0 for the first two; every other
        // CLI11 code becomes 2, the usage status.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    try {
        auto library = ormel::host::plugin_library::load(library_path);
        if (models->parsed()) return list_models(*library);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ormel-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
