// ormel-host profiles: the standard channel profiles PROFILE=NAME accepts; and the --model texts
// that may name one.
#include <cstdio>

#include "commands.hpp"
#include "profiles.hpp"
#include "text.hpp"

namespace ormel::host {

namespace {

// Joins the values with a comma and a space. The separator goes in front of a value once out
// already holds text, so three values get two separators, one value gets none and an empty vector
// gives an empty string.
template <class T>
std::string list(const std::vector<T>& values) {
    std::string out;
    for (const T& v : values) out += (out.empty() ? "" : ", ") + g(static_cast<double>(v));
    return out;
}

void print_listing() {
    const std::vector<profile_listing_row> rows = profile_listing();
    std::printf(
        "%zu standard profiles; delays in ns, powers in dB relative to each other. Mean delay and RMS delay\n"
        "spread weigh each path by its power normalised to a sum of one. Use one as PROFILE=NAME in a --model\n"
        "text of mrfc, mrfch, mnch or tdl.\n",
        rows.size());
    for (const profile_listing_row& p : rows) {
        std::printf("\n%s: %s\n", p.name.c_str(), p.source.c_str());
        std::printf("  paths   %zu\n", p.delays_ns.size());
        std::printf("  delays  %s\n", list(p.delays_ns).c_str());
        std::printf("  powers  %s\n", list(p.powers_db).c_str());
        std::printf("  mean delay %s ns, RMS delay spread %s ns\n", g(p.mean_delay_ns, 4).c_str(),
                    g(p.rms_delay_spread_ns, 4).c_str());
        std::printf("  Doppler: %s\n", p.doppler_note.c_str());
        std::string variants;
        // Gathered before printing so that a profile without variants prints no line for them.
        for (const doppler_variant& v : p.variants)
            variants += (variants.empty() ? "" : ", ") + v.name + " (" + g(v.doppler_hz) + " Hz)";
        if (!variants.empty()) std::printf("  with a maximum Doppler frequency: %s\n", variants.c_str());
    }
}

}  // namespace

model_spec parse_model_text(const std::string& text, const std::vector<std::string>& library_models, double dt,
                            double fc) {
    // Parsing comes first because expansion works on the parsed spec; if either throws, no note is
    // printed.
    profile_expansion expanded = expand_profile(parse_model_spec(text, library_models), dt, fc);
    // Standard error keeps standard output free for samples when a run writes with --out -.
    for (const std::string& note : expanded.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
    for (const std::string& warning : expanded.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
    // A member of a local is not moved by a plain return, so without std::move the spec would be
    // copied.
    return std::move(expanded.spec);
}

subcommand add_profiles_command(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("profiles", "list the standard channel profiles PROFILE=NAME accepts");
    // The listing comes from profile_listing alone, so the library handed in is ignored.
    return {cmd, [](const std::shared_ptr<plugin_library>&) { print_listing(); }, false};
}

}  // namespace ormel::host
