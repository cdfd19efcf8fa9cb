#include "profiles.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ormel_channels/numbers.hpp>

#include "number_text.hpp"

namespace ormel::host {

namespace {

const char* const lte = "3GPP TS 36.101 Annex B.2";

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A move of a delay that is already on the grid is a rounding residue of the division, not a move.
double shown_ns(double seconds) {
    const double ns = seconds * 1e9;
    return std::fabs(ns) < 1e-6 ? 0.0 : ns;
}

std::string signed_ns(double seconds) {
    const double ns = shown_ns(seconds);
    return (ns > 0.0 ? "+" : "") + g(ns, 4) + " ns";
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The tables are never destroyed, so that a thread still running while the program exits finds them.
const std::vector<channel_profile>& channel_profiles() {
    static const std::vector<channel_profile>& table = *new std::vector<channel_profile>{
        {"EPA", lte, {0, 30, 70, 90, 110, 190, 410}, {0, -1, -2, -3, -8, -17.2, -20.8}},
        {"EVA", lte, {0, 30, 150, 310, 370, 710, 1090, 1730, 2510}, {0, -1.5, -1.4, -3.6, -0.6, -9.1, -7, -12, -16.9}},
        {"ETU", lte, {0, 50, 120, 200, 230, 500, 1600, 2300, 5000}, {-1, -1, -1, 0, 0, 0, -3, -5, -7}},
        {"PEDA", "ITU-R M.1225, Pedestrian A", {0, 110, 190, 410}, {0, -9.7, -19.2, -22.8}},
        {"PEDB", "ITU-R M.1225, Pedestrian B", {0, 200, 800, 1200, 2300, 3700}, {0, -0.9, -4.9, -8, -7.8, -23.9}},
        {"VEHA", "ITU-R M.1225, Vehicular A", {0, 310, 710, 1090, 1730, 2510}, {0, -1, -9, -10, -15, -20}},
        {"VEHB", "ITU-R M.1225, Vehicular B", {0, 300, 8900, 12900, 17100, 20000}, {-2.5, 0, -12.8, -10, -25.2, -16}},
        {"TU6",
         "COST 207 typical urban, 6 paths",
         {0, 200, 600, 1600, 2400, 5000},
         {-3, 0, -2, -6, -8, -10},
         doppler_spectrum::gaussian_tail},
        {"RA6",
         "COST 207 rural area, 6 paths",
         {0, 100, 200, 300, 400, 500},
         {0, -4, -8, -12, -16, -20},
         doppler_spectrum::rice_first},
        {"BU6",
         "COST 207 bad urban, 6 paths",
         {0, 400, 1000, 1600, 5000, 6600},
         {-3, 0, -3, -5, -2, -4},
         doppler_spectrum::gaussian_tail},
        {"HT6",
         "COST 207 hilly terrain, 6 paths",
         {0, 200, 400, 600, 15000, 17200},
         {0, -2, -4, -7, -6, -12},
         doppler_spectrum::gaussian_tail},
    };
    return table;
}

const std::vector<doppler_variant>& doppler_variants() {
    static const std::vector<doppler_variant>& table = *new std::vector<doppler_variant>{
        {"EPA5", "EPA", 5.0},   {"EVA5", "EVA", 5.0},     {"EVA70", "EVA", 70.0},
        {"ETU70", "ETU", 70.0}, {"ETU300", "ETU", 300.0},
    };
    return table;
}

std::vector<std::string> profile_names() {
    std::vector<std::string> names;
    for (const channel_profile& p : channel_profiles()) names.push_back(p.name);
    for (const doppler_variant& v : doppler_variants()) names.push_back(v.name);
    return names;
}

profile_choice find_profile(const std::string& name) {
    const std::string wanted = upper(name);
    std::string base = wanted;
    profile_choice choice;
    for (const doppler_variant& v : doppler_variants())
        if (v.name == wanted) {
            base = v.profile;
            choice.doppler_hz = v.doppler_hz;
        }
    for (const channel_profile& p : channel_profiles())
        if (p.name == base) {
            choice.profile = &p;
            return choice;
        }
    throw profile_error("unknown profile '" + name + "' (known: " + joined(profile_names()) + ")");
}

// Both operands are exact doubles and IEEE division rounds correctly, so the quotient is the
// nearest double to the decimal delay, as if "30e-9" had been parsed.
double delay_seconds(int delay_ns) { return static_cast<double>(delay_ns) / 1e9; }

std::vector<double> profile_delays_seconds(const channel_profile& p) {
    std::vector<double> out;
    for (int ns : p.delays_ns) out.push_back(delay_seconds(ns));
    return out;
}

double mean_delay(const std::vector<double>& delays_s, const std::vector<double>& powers_db) {
    double total = 0.0, weighted = 0.0;
    for (std::size_t k = 0; k < delays_s.size() && k < powers_db.size(); ++k) {
        total += ormel::db_to_linear(powers_db[k]);
        weighted += ormel::db_to_linear(powers_db[k]) * delays_s[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double rms_delay_spread(const std::vector<double>& delays_s, const std::vector<double>& powers_db) {
    // Second moment about the mean, not E[t^2] - E[t]^2, which cancels badly for long common delays.
    const double mean = mean_delay(delays_s, powers_db);
    double total = 0.0, weighted = 0.0;
    for (std::size_t k = 0; k < delays_s.size() && k < powers_db.size(); ++k) {
        total += ormel::db_to_linear(powers_db[k]);
        weighted += ormel::db_to_linear(powers_db[k]) * (delays_s[k] - mean) * (delays_s[k] - mean);
    }
    return total > 0.0 ? std::sqrt(weighted / total) : 0.0;
}

std::string doppler_note(const channel_profile& p) {
    if (p.spectrum == doppler_spectrum::gaussian_tail)
        return "every path fades with the classical spectrum; the standard gives its longer delays Gaussian "
               "spectra, so the fading spectrum differs from the standard's";
    if (p.spectrum == doppler_spectrum::rice_first)
        return "every path fades with the classical spectrum; the standard gives its first path a Rician "
               "spectrum (a direct ray at 0.7 FD, K = 0.91/0.41) and the others the classical one, so its first "
               "path's fading differs from the standard's";
    return "every path fades with the classical spectrum, as the standard specifies";
}

std::vector<profile_listing_row> profile_listing() {
    std::vector<profile_listing_row> rows;
    for (const channel_profile& p : channel_profiles()) {
        const std::vector<double> delays = profile_delays_seconds(p);
        profile_listing_row row{p.name,
                                p.source,
                                p.delays_ns,
                                p.powers_db,
                                mean_delay(delays, p.powers_db) * 1e9,
                                rms_delay_spread(delays, p.powers_db) * 1e9,
                                doppler_note(p),
                                {}};
        for (const doppler_variant& v : doppler_variants())
            if (v.profile == p.name) row.variants.push_back(v);
        rows.push_back(std::move(row));
    }
    return rows;
}

profile_expansion expand_profile(const model_spec& spec, double dt, double fc) {
    if (spec.profile.empty()) return profile_expansion{spec, {}, {}, {}};
    const profile_choice choice = find_profile(spec.profile);
    return apply_profile(spec, *choice.profile, choice.doppler_hz, dt, fc);
}

profile_expansion apply_profile(const model_spec& spec, const channel_profile& profile, double doppler_hz, double dt,
                                double fc) {
    const std::string who =
        "model '" + spec.model + "' PROFILE=" + upper(spec.profile.empty() ? profile.name : spec.profile);
    const model_entry* entry = find_model(spec.model);
    if (!entry || !entry->profile) {
        std::vector<std::string> models;
        for (const model_entry& m : model_catalog())
            if (m.profile) models.push_back(m.name);
        const std::string last = models.back();
        models.pop_back();
        throw profile_error(who + ": profiles apply to " + joined(models) + " and " + last);
    }
    const profile_parameters& m = *entry->profile;
    const std::size_t n = profile.delays_ns.size();
    if (n == 0 || n != profile.powers_db.size()) throw profile_error(who + ": the profile needs one power per delay");
    if (n > entry->max_paths)
        throw profile_error(who + ": the profile has " + std::to_string(n) + " paths; " + spec.model +
                            " takes at most " + std::to_string(entry->max_paths));

    // What the profile sets in this model: its per-path parameters, then the count, then the
    // Doppler parameter when the name carries a Doppler frequency.
    std::vector<std::string> per_path;
    for (const std::string& name : {m.delays, m.powers_db, m.gains, m.phases})
        if (!name.empty()) per_path.push_back(name);
    std::vector<std::string> sets = per_path;
    if (!m.count.empty()) sets.push_back(m.count);
    const bool sets_doppler = doppler_hz > 0.0 && !m.doppler.empty();
    if (sets_doppler) sets.push_back(m.doppler);
    for (const auto& [name, values] : spec.settings)
        if (contains(sets, name) && !contains(spec.after_profile, name))
            throw profile_error(who + ": " + name + " is written before the profile, which sets it too; write it " +
                                "after PROFILE= to replace the profile's value");

    profile_expansion out;
    out.spec = spec;
    out.spec.profile.clear();
    out.spec.after_profile.clear();
    auto set_unless_written = [&](const std::string& name, std::vector<double> values) {
        if (!name.empty() && !contains(spec.after_profile, name)) out.spec.set(name, std::move(values));
    };

    const std::vector<double> delays = profile_delays_seconds(profile);
    if (!m.delays_in_samples) {
        set_unless_written(m.delays, delays);
    } else {
        if (!(dt > 0.0) || !std::isfinite(dt))
            throw profile_error(who + ": delays in samples need a positive sample interval",
                                error_subject::sample_interval);
        std::vector<double> samples;
        for (double d : delays) {
            const double s = std::round(d / dt);
            if (!(s <= static_cast<double>(INT_MAX)))
                throw profile_error(who + ": a delay of " + g(d) + " s is beyond " + std::to_string(INT_MAX) +
                                    " samples of " + g(dt) + " s");
            samples.push_back(s);
            out.rounding.push_back(delay_rounding{d, static_cast<int>(s), s * dt - d});
        }
        set_unless_written(m.delays, samples);
    }
    set_unless_written(m.powers_db, profile.powers_db);
    if (!m.gains.empty()) {
        std::vector<double> gains;
        for (double p : profile.powers_db) gains.push_back(std::sqrt(ormel::db_to_linear(p)));
        set_unless_written(m.gains, gains);
    }
    set_unless_written(m.phases, std::vector<double>(n, 0.0));
    set_unless_written(m.count, {static_cast<double>(n)});
    if (sets_doppler && !contains(spec.after_profile, m.doppler)) {
        const double value = entry->doppler_setting(doppler_hz, fc);
        out.spec.set(m.doppler, {value});
        if (value != doppler_hz) {
            std::string unit;
            for (const parameter_entry& p : entry->parameters)
                if (p.name == m.doppler && !p.unit.empty()) unit = " " + p.unit;
            out.notes.push_back(who + ": " + m.doppler + " = " + g(value, 8) + unit + " for a Doppler frequency of " +
                                g(doppler_hz) + " Hz at a carrier of " + g(fc) + " Hz");
        }
    }

    if (m.delays_in_samples) {
        if (contains(spec.after_profile, m.delays)) {
            out.rounding.clear();
        } else {
            std::string moves;
            double largest = 0.0;
            std::vector<double> rounded;
            for (const delay_rounding& r : out.rounding) {
                moves += std::string(moves.empty() ? "" : ", ") + g(r.delay_s * 1e9) + " ns -> " +
                         std::to_string(r.samples) + " (" + signed_ns(r.moved_s) + ")";
                largest = std::max(largest, std::fabs(r.moved_s));
                rounded.push_back(r.samples * dt);
            }
            out.notes.push_back(who + ": delays rounded to whole samples of " + g(dt) + " s: " + moves +
                                "; largest move " + g(shown_ns(largest), 4) + " ns");
            double spacing = delays.back() - delays.front();
            for (std::size_t k = 1; k < n; ++k) spacing = std::min(spacing, delays[k] - delays[k - 1]);
            if (n > 1 && dt > spacing)
                out.warnings.push_back(
                    who + ": the sample interval " + g(dt) + " s is longer than the profile's " +
                    "smallest path spacing " + g(spacing * 1e9) + " ns, so the closest paths are not resolved " +
                    "in time; the rounded delays give an RMS delay spread of " +
                    g(rms_delay_spread(rounded, profile.powers_db) * 1e9, 4) +
                    " ns (table: " + g(rms_delay_spread(delays, profile.powers_db) * 1e9, 4) + " ns)");
        }
    }

    // Replacing one per-path parameter with a vector of another length (or the count with another
    // number) would pair the user's paths with the profile's, entry by entry.
    std::vector<std::string> lengths;
    std::size_t first = 0;
    bool mixed = false, replaced = false;
    for (const std::string& name : sets) {
        if (name == m.doppler) continue;
        const std::vector<double>& v = *out.spec.find(name);
        const std::size_t count = name == m.count ? static_cast<std::size_t>(std::max(v.front(), 0.0)) : v.size();
        if (lengths.empty()) first = count;
        mixed = mixed || count != first;
        replaced = replaced || contains(spec.after_profile, name);
        lengths.push_back(name + (name == m.count ? "=" : " has ") + std::to_string(count) +
                          (name == m.count ? "" : " values"));
    }
    if (replaced && mixed)
        throw profile_error(who + " is ambiguous: " + joined(lengths) +
                            "; replace every per-path parameter with one value per path, or none");
    return out;
}

}  // namespace ormel::host
