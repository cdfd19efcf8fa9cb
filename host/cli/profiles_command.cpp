#include "profiles_command.hpp"

#include <cstdio>

#include "profiles.hpp"
#include "tool_errors.hpp"

namespace ormel::host {

namespace {

std::string g(double v, int precision = 6) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    return buf;
}

template <class T>
std::string list(const std::vector<T>& values) {
    std::string out;
    for (const T& v : values) out += (out.empty() ? "" : ", ") + g(static_cast<double>(v));
    return out;
}

}  // namespace

int command_profiles() {
    const auto& profiles = channel_profiles();
    std::printf(
        "%zu standard profiles; delays in ns, powers in dB relative to each other. Mean delay and RMS delay\n"
        "spread weigh each path by its power normalised to a sum of one. Use one as PROFILE=NAME in a --model\n"
        "text of mrfc, mrfch or mnch.\n",
        profiles.size());
    for (const channel_profile& p : profiles) {
        const std::vector<double> delays = profile_delays_seconds(p);
        std::printf("\n%s: %s\n", p.name.c_str(), p.source.c_str());
        std::printf("  paths   %zu\n", p.delays_ns.size());
        std::printf("  delays  %s\n", list(p.delays_ns).c_str());
        std::printf("  powers  %s\n", list(p.powers_db).c_str());
        std::printf("  mean delay %s ns, RMS delay spread %s ns\n", g(mean_delay(delays, p.powers_db) * 1e9, 4).c_str(),
                    g(rms_delay_spread(delays, p.powers_db) * 1e9, 4).c_str());
        std::printf("  Doppler: %s\n", doppler_note(p).c_str());
        std::string variants;
        for (const doppler_variant& v : doppler_variants())
            if (v.profile == p.name)
                variants += (variants.empty() ? "" : ", ") + v.name + " (" + g(v.doppler_hz) + " Hz)";
        if (!variants.empty()) std::printf("  with a maximum Doppler frequency: %s\n", variants.c_str());
    }
    return exit_success;
}

model_spec parse_model_text(const std::string& text, const std::vector<std::string>& library_models, double dt,
                            double fc) {
    profile_expansion expanded = expand_profile(parse_model_spec(text, library_models), dt, fc);
    for (const std::string& note : expanded.notes) std::fprintf(stderr, "note: %s\n", note.c_str());
    for (const std::string& warning : expanded.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
    return std::move(expanded.spec);
}

}  // namespace ormel::host
