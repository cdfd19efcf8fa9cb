/*
 * Tabled delay profiles are looked up by name and written into a model's per-path parameters.
 * expand_profile asks find_profile for the table, either a permanent one or a copy scaled to a
 * delay spread, and apply_profile then sets delays, powers, gains, kinds and Doppler frequency in
 * the terms the model's catalog entry asks for. Settings written after PROFILE= win over the
 * profile's, those written before it are refused, and lengths are compared last, when all values
 * are in place. Profile delays are kept in nanoseconds and turned into seconds by
 * profile_delays_seconds before a model or a moment uses them.
 */
#include "profiles.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/tdl_descriptor.hpp>

#include "number_text.hpp"

namespace ormel::host {

namespace {

const char* const lte = "3GPP TS 36.101 Annex B.2";

std::string upper(std::string s) {
    // toupper is undefined for a negative char other than EOF, so a byte above 127 must pass
    // through unsigned char first.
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
    // A negative number brings its own minus sign and zero takes none, so just the plus has to be
    // added.
    return (ns > 0.0 ? "+" : "") + g(ns, 4) + " ns";
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

const char* const nr_conformance = "3GPP TS 38.104 / TS 38.141 Annex G";

// apply_profile writes a path_doppler straight into the model as a number, so the enumerators must
// keep the order of tdl's codes. This compares the counts; a reordering has to be matched by hand.
static_assert(static_cast<std::size_t>(path_doppler::gaus2) + 1 == std::size(ormel::models::tdl_doppler_kinds),
              "a profile's path kinds are tdl's DOPPLER codes");

// COST 207's kinds by delay: classical up to 0.5 us, GAUS1 up to 2 us, GAUS2 beyond.
std::vector<path_doppler> cost207_kinds(const std::vector<double>& delays_ns) {
    // Both limits belong to the lower kind: exactly 500 ns is classical and exactly 2000 ns is
    // GAUS1. TU6's 0, 200, 600, 1600, 2400 and 5000 ns become two classical, two GAUS1 and two
    // GAUS2 paths.
    std::vector<path_doppler> kinds;
    for (double d : delays_ns)
        kinds.push_back(d <= 500 ? path_doppler::classical : d <= 2000 ? path_doppler::gaus1 : path_doppler::gaus2);
    return kinds;
}

channel_profile cost207(std::string name, std::string source, std::vector<double> delays, std::vector<double> powers) {
    // The delays are copied where the other arguments are moved, because the next line still reads
    // them to choose the kinds.
    channel_profile p{std::move(name), std::move(source), delays, std::move(powers), doppler_spectrum::gaussian_tail};
    p.kinds = cost207_kinds(delays);
    return p;
}

// RA6: COST 207's RICE spectrum on the first tap, a classical part of 0.41 and a direct path of
// 0.91 at 0.7 fd; classical on the others.
channel_profile cost207_rural() {
    channel_profile p{"RA6",
                      "COST 207 rural area, 6 paths",
                      {0, 100, 200, 300, 400, 500},
                      {0, -4, -8, -12, -16, -20},
                      doppler_spectrum::gaussian_tail};
    p.kinds.assign(6, path_doppler::classical);
    // The K-factor is the direct power over the scattered power, 0.91 / 0.41 = 2.22 or about 3.46
    // dB. Being finite, it also marks the profile as having a direct path, which targets_of and
    // doppler_note test for.
    p.k_factor_db = ormel::linear_to_db(0.91 / 0.41);
    p.los_cosine = 0.7;
    return p;
}

// The scaled name's delay spread: "TDL-C300" is TDL-C at 300 ns; "TDL-C" alone has none.
bool scaled_name(const std::string& wanted, const scaled_profile& p, double& ds_ns) {
    // The text must already be in upper case, as find_profile passes it. False means that the name
    // is not this table's, and the search goes on.
    if (wanted.compare(0, p.name.size(), p.name) != 0) return false;
    const std::string rest = wanted.substr(p.name.size());
    if (rest.empty()) {
        // Zero reports a match without a spread of its own, which tells find_profile to take DS=
        // instead.
        ds_ns = 0.0;
        return true;
    }
    // strtod alone would also accept signs, exponents, leading blanks, hexadecimal, "inf" and
    // "nan". Letting through digits and points only keeps "TDL-C1E3" from being read as 1000 ns.
    if (rest.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    ds_ns = std::strtod(rest.c_str(), &end);
    // The whole rest must be one number: for "1.2.3" strtod stops at the second point and the name
    // is refused. A spread of 0 is refused too, since zero already stands for a name without one.
    return end && *end == '\0' && ds_ns > 0.0 && std::isfinite(ds_ns);
}

}  // namespace

const std::vector<scaled_profile>& scaled_profiles() {
    // Delays are in units of the delay spread and are not all in ascending order. In a table
    // marked as line of sight the first two entries must be the direct component and the fading
    // path at delay 0, because scale_profile merges them by position.
    static const std::vector<scaled_profile>& table = *new std::vector<scaled_profile>{
        {"TDL-A",
         "3GPP TR 38.901 Table 7.7.2-1",
         {0.0000, 0.3819, 0.4025, 0.5868, 0.4610, 0.5375, 0.6708, 0.5750, 0.7618, 1.5375, 1.8978, 2.2242,
          2.1718, 2.4942, 2.5119, 3.0582, 4.0810, 4.4579, 4.5695, 4.7966, 5.0066, 5.3043, 9.6586},
         {-13.4, 0,     -2.2,  -4,    -6,    -8.2,  -9.9,  -10.5, -7.5,  -15.9, -6.6, -16.7,
          -12.4, -15.2, -10.8, -11.3, -12.7, -16.2, -18.3, -18.9, -16.6, -19.9, -29.7},
         false,
         1.0001},
        {"TDL-B",
         "3GPP TR 38.901 Table 7.7.2-2",
         {0.0000, 0.1072, 0.2155, 0.2095, 0.2870, 0.2986, 0.3752, 0.5055, 0.3681, 0.3697, 0.5700, 0.5283,
          1.1021, 1.2756, 1.5474, 1.7842, 2.0169, 2.8294, 3.0219, 3.6187, 4.1067, 4.2790, 4.7834},
         {0,    -2.2, -4,   -3.2, -9.8, -1.2,  -3.4, -5.2,  -7.6,  -3,   -8.9, -9,
          -4.8, -5.7, -7.5, -1.9, -7.6, -12.2, -9.8, -11.4, -14.9, -9.2, -11.3},
         false,
         1.0000},
        {"TDL-C",
         "3GPP TR 38.901 Table 7.7.2-3",
         {0.0000, 0.2099, 0.2219, 0.2329, 0.2176, 0.6366, 0.6448, 0.6560, 0.6584, 0.7935, 0.8213, 0.9336,
          1.2285, 1.3083, 2.1704, 2.7105, 4.2589, 4.6003, 5.4902, 5.6077, 6.3065, 6.6374, 7.0427, 8.6523},
         {-4.4, -1.2, -3.5, -5.2,  -2.5,  0,     -2.2,  -3.9,  -7.4, -7.1,  -10.7, -11.1,
          -5.1, -6.8, -8.7, -13.2, -13.9, -13.9, -15.8, -17.1, -16,  -15.7, -21.6, -22.8},
         false,
         1.0000},
        {"TDL-D",
         "3GPP TR 38.901 Table 7.7.2-4",
         {0, 0.000, 0.035, 0.612, 1.363, 1.405, 1.804, 2.596, 1.775, 4.042, 7.937, 9.424, 9.708, 12.525},
         {-0.2, -13.5, -18.8, -21, -22.8, -17.9, -20.1, -21.9, -22.9, -27.8, -23.6, -24.8, -30.0, -27.7},
         true,
         0.9937},
        {"TDL-E",
         "3GPP TR 38.901 Table 7.7.2-5",
         {0, 0.0000, 0.5133, 0.5440, 0.5630, 0.5440, 0.7112, 1.9092, 1.9293, 1.9589, 2.6426, 3.7136, 5.4524, 12.0034,
          20.6519},
         {-0.03, -22.03, -15.8, -18.1, -19.8, -22.9, -22.4, -18.6, -20.8, -22.6, -22.3, -25.6, -20.2, -29.8, -29.2},
         true,
         1.0002},
    };
    return table;
}

channel_profile scale_profile(const scaled_profile& p, double ds, const std::string& name) {
    channel_profile out{name, p.source, {}, {}, doppler_spectrum::classical};
    std::size_t first = 0;
    if (p.line_of_sight) {
        // The direct component and the fading path at delay 0 as one path with its K-factor.
        out.delays_ns.push_back(0.0);
        // Powers add in linear terms, not in dB. TDL-D's -0.2 and -13.5 dB are 0.955 and 0.045,
        // together very nearly 0 dB, and their difference gives a K-factor of 13.3 dB.
        out.powers_db.push_back(10 *
                                std::log10(ormel::db_to_linear(p.powers_db[0]) + ormel::db_to_linear(p.powers_db[1])));
        out.k_factor_db = p.powers_db[0] - p.powers_db[1];
        // Both entries are now in the merged path, so the loop starts after them; copying them
        // again would count their power twice.
        first = 2;
    }
    for (std::size_t k = first; k < p.delays.size(); ++k) {
        // ds is in seconds and a channel_profile holds nanoseconds. TDL-C's second delay, 0.2099,
        // at a spread of 300 ns becomes 62.97 ns.
        out.delays_ns.push_back(p.delays[k] * ds * 1e9);
        out.powers_db.push_back(p.powers_db[k]);
    }
    // Sized from the output, not from the table, because a line-of-sight profile has one path
    // fewer than its table has entries.
    out.kinds.assign(out.delays_ns.size(), path_doppler::classical);
    return out;
}

// The tables are never destroyed, so that a thread still running while the program exits finds them.
const std::vector<channel_profile>& channel_profiles() {
    // Names must be in upper case, since find_profile compares them with the upper-cased request.
    // Rows built without kinds keep that vector empty, and targets_of then leaves the model's
    // kinds parameter alone.
    static const std::vector<channel_profile>& table = *new std::vector<channel_profile>{
        {"EPA", lte, {0, 30, 70, 90, 110, 190, 410}, {0, -1, -2, -3, -8, -17.2, -20.8}},
        {"EVA", lte, {0, 30, 150, 310, 370, 710, 1090, 1730, 2510}, {0, -1.5, -1.4, -3.6, -0.6, -9.1, -7, -12, -16.9}},
        {"ETU", lte, {0, 50, 120, 200, 230, 500, 1600, 2300, 5000}, {-1, -1, -1, 0, 0, 0, -3, -5, -7}},
        {"PEDA", "ITU-R M.1225, Pedestrian A", {0, 110, 190, 410}, {0, -9.7, -19.2, -22.8}},
        {"PEDB", "ITU-R M.1225, Pedestrian B", {0, 200, 800, 1200, 2300, 3700}, {0, -0.9, -4.9, -8, -7.8, -23.9}},
        {"VEHA", "ITU-R M.1225, Vehicular A", {0, 310, 710, 1090, 1730, 2510}, {0, -1, -9, -10, -15, -20}},
        {"VEHB", "ITU-R M.1225, Vehicular B", {0, 300, 8900, 12900, 17100, 20000}, {-2.5, 0, -12.8, -10, -25.2, -16}},
        cost207("TU6", "COST 207 typical urban, 6 paths", {0, 200, 600, 1600, 2400, 5000}, {-3, 0, -2, -6, -8, -10}),
        cost207_rural(),
        cost207("BU6", "COST 207 bad urban, 6 paths", {0, 400, 1000, 1600, 5000, 6600}, {-3, 0, -3, -5, -2, -4}),
        cost207("HT6", "COST 207 hilly terrain, 6 paths", {0, 200, 400, 600, 15000, 17200}, {0, -2, -4, -7, -6, -12}),
        {"TDLA30",
         nr_conformance,
         {0, 10, 15, 20, 25, 50, 65, 75, 105, 135, 150, 290},
         {-15.5, 0, -5.1, -5.1, -9.6, -8.2, -13.1, -11.5, -11.0, -16.2, -16.6, -26.2}},
        {"TDLB100",
         nr_conformance,
         {0, 10, 20, 30, 35, 45, 55, 120, 170, 245, 330, 480},
         {0, -2.2, -0.6, -0.6, -0.3, -1.2, -5.9, -2.2, -0.8, -6.3, -7.5, -7.1}},
        {"TDLC300",
         nr_conformance,
         {0, 65, 70, 190, 195, 200, 240, 325, 520, 1045, 1510, 2595},
         {-6.9, 0, -7.7, -2.5, -2.4, -9.9, -8.0, -6.6, -7.1, -13.0, -14.2, -16.0}},
    };
    return table;
}

const std::vector<doppler_variant>& doppler_variants() {
    // The second field must be the exact name of a row in channel_profiles; find_profile looks it
    // up there, and a name without a row would be reported as an unknown profile.
    static const std::vector<doppler_variant>& table = *new std::vector<doppler_variant>{
        {"EPA5", "EPA", 5.0},
        {"EVA5", "EVA", 5.0},
        {"EVA70", "EVA", 70.0},
        {"ETU70", "ETU", 70.0},
        {"ETU300", "ETU", 300.0},
        {"TDLA30-5", "TDLA30", 5.0},
        {"TDLA30-10", "TDLA30", 10.0},
        {"TDLB100-400", "TDLB100", 400.0},
        {"TDLC300-100", "TDLC300", 100.0},
    };
    return table;
}

std::vector<std::string> profile_names() {
    std::vector<std::string> names;
    for (const channel_profile& p : channel_profiles()) names.push_back(p.name);
    for (const doppler_variant& v : doppler_variants()) names.push_back(v.name);
    return names;
}

// Scaled names are tried first, and the hyphen keeps the families apart: "TDL-C300" is the scaled
// TDL-C at 300 ns, while "TDLC300" is a fixed table. Throws profile_error for an unknown name, and
// for a delay spread that is missing, given twice or given to a fixed table.
profile_choice find_profile(const std::string& name, double delay_spread) {
    const std::string wanted = upper(name);
    for (const scaled_profile& p : scaled_profiles()) {
        double ds_ns = 0.0;
        if (!scaled_name(wanted, p, ds_ns)) continue;
        if (ds_ns > 0.0 && delay_spread > 0.0)
            throw profile_error("profile " + wanted + " names its delay spread; DS= would give it a second one");
        // The spread in the name is in nanoseconds and DS= is in seconds, so only the first is
        // divided.
        const double ds = ds_ns > 0.0 ? ds_ns / 1e9 : delay_spread;
        // Written as a negation so that a NaN spread is refused along with zero and negative ones.
        if (!(ds > 0.0))
            throw profile_error("profile " + wanted + " is tabled in units of its delay spread: give DS=SECONDS or a " +
                                "name such as " + p.name + "300 (300 ns)");
        profile_choice choice;
        // The scaled copy is made for this call, so the choice has to own it, unlike the fixed
        // tables below. It takes the requested name, so later messages show what was asked for.
        choice.profile = std::make_shared<const channel_profile>(scale_profile(p, ds, wanted));
        return choice;
    }
    if (delay_spread > 0.0)
        throw profile_error("DS= scales the profiles tabled in units of their delay spread (TDL-A ... TDL-E), not " +
                            wanted);
    // A name such as "EPA5" is replaced by its table "EPA" and brings 5 Hz along. A name that is
    // no variant stays as it is and is searched for directly.
    std::string base = wanted;
    profile_choice choice;
    for (const doppler_variant& v : doppler_variants())
        if (v.name == wanted) {
            base = v.profile;
            choice.doppler_hz = v.doppler_hz;
        }
    for (const channel_profile& p : channel_profiles())
        if (p.name == base) {
            // The table lives until exit: a pointer that owns nothing.
            choice.profile = std::shared_ptr<const channel_profile>(&p, [](const channel_profile*) {});
            return choice;
        }
    std::vector<std::string> scaled;
    for (const scaled_profile& p : scaled_profiles()) scaled.push_back(p.name);
    throw profile_error("unknown profile '" + name + "' (known: " + joined(profile_names()) + "; and " +
                        joined(scaled) + " with DS=SECONDS or as NAME<ns>)");
}

// Both operands are exact doubles and IEEE division rounds correctly, so the quotient is the
// nearest double to the decimal delay, as if "30e-9" had been parsed.
double delay_seconds(double delay_ns) { return delay_ns / 1e9; }

std::vector<double> profile_delays_seconds(const channel_profile& p) {
    std::vector<double> out;
    for (double ns : p.delays_ns) out.push_back(delay_seconds(ns));
    return out;
}

// Each delay is weighted by its linear power, so only the ratios of the powers matter. Entries
// beyond the shorter vector are ignored, and no power at all gives 0. Equal powers at 0 and 100 ns
// give a mean of 50 ns.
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
        // Equal powers at 0 and 100 ns lie 50 ns either side of their mean, so the spread is 50
        // ns. Moving both by the same delay leaves it unchanged.
        weighted += ormel::db_to_linear(powers_db[k]) * (delays_s[k] - mean) * (delays_s[k] - mean);
    }
    return total > 0.0 ? std::sqrt(weighted / total) : 0.0;
}

std::string doppler_note(const channel_profile& p) {
    // Minus infinity in dB is a direct path of zero power, the mark of a profile without one.
    const bool direct = p.k_factor_db > -std::numeric_limits<double>::infinity();
    std::string los;
    if (direct)
        los = "its first path is Rician (K " + g(p.k_factor_db, 4) + " dB" +
              (p.los_cosine != 0.0 ? ", direct path at " + g(p.los_cosine) + " fd" : std::string()) + ")";
    if (p.spectrum == doppler_spectrum::gaussian_tail)
        return "tdl fades each path with the standard's spectrum (classical up to 0.5 us, GAUS1 to 2 us, GAUS2 "
               "beyond" +
               (direct ? "; " + los : std::string()) +
               "); mrfc, mrfch and mnch give every path the classical spectrum" +
               (direct ? " and a Rayleigh first path" : "") + ", so their fading differs from the standard's";
    if (direct) return "the classical spectrum on every fading path, as the standard specifies; " + los + " (tdl)";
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
    // The scaled tables at 100 ns, one of their usual spreads.
    for (const scaled_profile& s : scaled_profiles()) {
        // Scaling to 100 ns makes each listed delay 100 times the table's number. The plain name
        // is passed so that the row is not listed as a profile fixed at that spread.
        const channel_profile p = scale_profile(s, 100e-9, s.name);
        const std::vector<double> delays = profile_delays_seconds(p);
        rows.push_back(profile_listing_row{p.name,
                                           p.source + "; delays shown for DS = 100 ns, scaled by DS=SECONDS or named " +
                                               s.name + "<ns> (" + s.name + "300: 300 ns); tdl only",
                                           p.delays_ns,
                                           p.powers_db,
                                           mean_delay(delays, p.powers_db) * 1e9,
                                           rms_delay_spread(delays, p.powers_db) * 1e9,
                                           doppler_note(p),
                                           {}});
    }
    return rows;
}

profile_expansion expand_profile(const model_spec& spec, double dt, double fc) {
    // A text without PROFILE= comes back unchanged with no notes, so a caller need not test for
    // one first.
    if (spec.profile.empty()) return profile_expansion{spec, {}, {}, {}};
    const profile_choice choice = find_profile(spec.profile, spec.delay_spread);
    return apply_profile(spec, *choice.profile, choice.doppler_hz, dt, fc);
}

namespace {

// The row of a model a profile applies to; refuses the others, naming those it applies to.
const model_entry& profile_row(const model_spec& spec, const std::string& who) {
    const model_entry* entry = find_model(spec.model);
    if (entry && entry->profile) return *entry;
    throw profile_error(who + ": profiles apply to " +
                        listed(model_names_where([](const model_entry& m) { return m.profile.has_value(); }), "and"));
}

void check_profile_fits(const channel_profile& profile, const model_entry& entry, const model_spec& spec,
                        const std::string& who) {
    const std::size_t n = profile.delays_ns.size();
    // The delay and power vectors are paired by index from here on, and note_rounding takes the
    // first and last delay, so an empty profile has to be stopped here.
    if (n == 0 || n != profile.powers_db.size()) throw profile_error(who + ": the profile needs one power per delay");
    if (n > entry.max_paths)
        throw profile_error(who + ": the profile has " + std::to_string(n) + " paths; " + spec.model +
                            " takes at most " + std::to_string(entry.max_paths));
}

// What a profile sets in a model: its per-path parameters, then the count, then the Doppler
// parameter when the name carries a Doppler frequency, then the kinds and the direct component
// where the model takes them and the profile has them.
struct profile_targets {
    std::vector<std::string> names;
    bool doppler = false, kinds = false, direct = false;
};

// These names serve two checks: refuse_settings_before_profile looks for conflicts among them, and
// refuse_mixed_lengths compares their sizes. A parameter that apply_profile sets must therefore be
// listed here under the same condition, or a user's earlier value would be overwritten without a
// message.
profile_targets targets_of(const profile_parameters& m, const channel_profile& profile, double doppler_hz) {
    profile_targets t;
    for (const std::string& name : {m.delays, m.powers_db, m.gains, m.phases})
        if (!name.empty()) t.names.push_back(name);
    if (!m.count.empty()) t.names.push_back(m.count);
    t.doppler = doppler_hz > 0.0 && !m.doppler.empty();
    if (t.doppler) t.names.push_back(m.doppler);
    t.kinds = !m.kinds.empty() && !profile.kinds.empty();
    // Both sides are needed: the model must have a K-factor parameter and the profile a direct
    // path. Without either the first path keeps its total power but is not given a direct part.
    t.direct = !m.k_factor.empty() && profile.k_factor_db > -std::numeric_limits<double>::infinity();
    if (t.kinds) t.names.push_back(m.kinds);
    if (t.direct) {
        t.names.push_back(m.k_factor);
        t.names.push_back(m.los_angle);
    }
    return t;
}

void refuse_settings_before_profile(const model_spec& spec, const profile_targets& targets, const std::string& who) {
    // A setting that comes after PROFILE= is in after_profile and passes; it is kept later as a
    // replacement. One that comes before would be silently lost when the profile is applied.
    for (const auto& [name, values] : spec.settings)
        if (contains(targets.names, name) && !contains(spec.after_profile, name))
            throw profile_error(who + ": " + name + " is written before the profile, which sets it too; write it " +
                                "after PROFILE= to replace the profile's value");
}

// The delays in whole samples of dt, and how far each moved.
std::vector<double> delays_in_samples(const std::vector<double>& delays, double dt, const std::string& who,
                                      std::vector<delay_rounding>& rounding) {
    // The negated test also catches NaN, which every ordinary comparison would let through to the
    // division.
    if (!(dt > 0.0) || !std::isfinite(dt))
        throw profile_error(who + ": delays in samples need a positive sample interval",
                            error_subject::sample_interval);
    std::vector<double> samples;
    for (double d : delays) {
        // Halves round away from zero. With dt = 50 ns, 30 ns is 0.6 samples and becomes 1, a move
        // of +20 ns, while 70 ns is 1.4 samples and also becomes 1, a move of -20 ns.
        const double s = std::round(d / dt);
        // Tested while still a double, because converting a value beyond int's range is undefined.
        if (!(s <= static_cast<double>(INT_MAX)))
            throw profile_error(who + ": a delay of " + g(d) + " s is beyond " + std::to_string(INT_MAX) +
                                " samples of " + g(dt) + " s");
        samples.push_back(s);
        rounding.push_back(delay_rounding{d, static_cast<int>(s), s * dt - d});
    }
    return samples;
}

// The profile's Doppler frequency as the model's Doppler parameter, with a note when the model
// takes it in other terms.
void set_doppler(const model_entry& entry, const std::string& parameter, double doppler_hz, double fc,
                 const std::string& who, profile_expansion& out) {
    // The catalog entry converts hertz into whatever its parameter is expressed in. An unchanged
    // value means the model takes hertz itself, and no note is needed.
    const double value = entry.doppler_setting(doppler_hz, fc);
    out.spec.set(parameter, {value});
    if (value == doppler_hz) return;
    std::string unit;
    for (const parameter_entry& p : entry.parameters)
        if (p.name == parameter && !p.unit.empty()) unit = " " + p.unit;
    out.notes.push_back(who + ": " + parameter + " = " + g(value, 8) + unit + " for a Doppler frequency of " +
                        g(doppler_hz) + " Hz at a carrier of " + g(fc) + " Hz");
}

// How far rounding to whole samples moved the delays, and a warning when dt is too coarse to
// keep the closest paths apart.
void note_rounding(const channel_profile& profile, const std::vector<double>& delays, double dt, const std::string& who,
                   profile_expansion& out) {
    std::string moves;
    double largest = 0.0;
    std::vector<double> rounded;
    for (const delay_rounding& r : out.rounding) {
        moves += std::string(moves.empty() ? "" : ", ") + g(r.delay_s * 1e9) + " ns -> " + std::to_string(r.samples) +
                 " (" + signed_ns(r.moved_s) + ")";
        largest = std::max(largest, std::fabs(r.moved_s));
        rounded.push_back(r.samples * dt);
    }
    out.notes.push_back(who + ": delays rounded to whole samples of " + g(dt) + " s: " + moves + "; largest move " +
                        g(shown_ns(largest), 4) + " ns");
    const std::size_t n = delays.size();
    // The whole span is the starting bound and each gap between neighbours can lower it. A single
    // path has a span of 0, which the n > 1 test below keeps from causing a warning.
    double spacing = delays.back() - delays.front();
    for (std::size_t k = 1; k < n; ++k) spacing = std::min(spacing, delays[k] - delays[k - 1]);
    // EPA's closest paths, at 70 and 90 ns, are 20 ns apart, so an interval of 50 ns warns. Both
    // spreads in the message use the table's powers, so they differ by the rounding alone.
    if (n > 1 && dt > spacing)
        out.warnings.push_back(who + ": the sample interval " + g(dt) + " s is longer than the profile's " +
                               "smallest path spacing " + g(spacing * 1e9) + " ns, so the closest paths are not " +
                               "resolved in time; the rounded delays give an RMS delay spread of " +
                               g(rms_delay_spread(rounded, profile.powers_db) * 1e9, 4) +
                               " ns (table: " + g(rms_delay_spread(delays, profile.powers_db) * 1e9, 4) + " ns)");
}

// Replacing one per-path parameter with a vector of another length (or the count with another
// number) would pair the user's paths with the profile's, entry by entry.
void refuse_mixed_lengths(const profile_parameters& m, const profile_targets& targets, const model_spec& spec,
                          const model_spec& expanded, const std::string& who) {
    std::vector<std::string> lengths;
    std::size_t first = 0;
    bool mixed = false, replaced = false;
    for (const std::string& name : targets.names) {
        // These hold one value for the whole model, so their length says nothing about the number
        // of paths.
        if (name == m.doppler || name == m.k_factor || name == m.los_angle) continue;
        // The result is dereferenced without a test, so this must run after apply_profile has set
        // each target that the user did not write.
        const std::vector<double>& v = *expanded.find(name);
        // The count parameter is compared by its value and the others by their length. A negative
        // count is raised to 0 first, since converting it to an unsigned type would be undefined.
        const std::size_t count = name == m.count ? static_cast<std::size_t>(std::max(v.front(), 0.0)) : v.size();
        if (lengths.empty()) first = count;
        mixed = mixed || count != first;
        replaced = replaced || contains(spec.after_profile, name);
        lengths.push_back(name + (name == m.count ? "=" : " has ") + std::to_string(count) +
                          (name == m.count ? "" : " values"));
    }
    // Both conditions are needed. Replacing EPA's seven powers with three values is refused
    // because the delays still number seven; replacing every per-path parameter, and the count
    // where there is one, with three passes.
    if (replaced && mixed)
        throw profile_error(who + " is ambiguous: " + joined(lengths) +
                            "; replace every per-path parameter with one value per path, or none");
}

}  // namespace

profile_expansion apply_profile(const model_spec& spec, const channel_profile& profile, double doppler_hz, double dt,
                                double fc) {
    const std::string who =
        "model '" + spec.model + "' PROFILE=" + upper(spec.profile.empty() ? profile.name : spec.profile);
    const model_entry& entry = profile_row(spec, who);
    check_profile_fits(profile, entry, spec, who);
    const profile_parameters& m = *entry.profile;
    const profile_targets targets = targets_of(m, profile, doppler_hz);
    refuse_settings_before_profile(spec, targets, who);

    profile_expansion out;
    out.spec = spec;
    // The result holds plain parameters only, so expanding it again changes nothing. The list of
    // later settings is cleared in the copy, and the lambdas below therefore read it from the
    // original spec.
    out.spec.profile.clear();
    out.spec.after_profile.clear();
    const auto written = [&](const std::string& name) { return contains(spec.after_profile, name); };
    const auto set_unless_written = [&](const std::string& name, std::vector<double> values) {
        // An empty name is a parameter the model lacks, so the steps below can offer it every
        // value without asking first.
        if (!name.empty() && !written(name)) out.spec.set(name, std::move(values));
    };

    const std::vector<double> delays = profile_delays_seconds(profile);
    set_unless_written(m.delays, m.delays_in_samples ? delays_in_samples(delays, dt, who, out.rounding) : delays);
    set_unless_written(m.powers_db, profile.powers_db);
    if (!m.gains.empty()) {
        std::vector<double> gains;
        // Gains are amplitudes, hence the square root of the linear power: -20 dB is a power of
        // 0.01 and a gain of 0.1.
        for (double p : profile.powers_db) gains.push_back(std::sqrt(ormel::db_to_linear(p)));
        set_unless_written(m.gains, gains);
    }
    const std::size_t n = delays.size();
    // One zero per path, so that the phases have the same length as the delays and pass the length
    // check.
    set_unless_written(m.phases, std::vector<double>(n, 0.0));
    if (targets.kinds) {
        std::vector<double> kinds;
        for (path_doppler k : profile.kinds) kinds.push_back(static_cast<double>(k));
        set_unless_written(m.kinds, kinds);
    }
    if (targets.direct) {
        set_unless_written(m.k_factor, {profile.k_factor_db});
        // The profile stores the cosine of the direct path's angle, the model takes degrees. RA6's
        // 0.7 becomes about 45.6 degrees, and a cosine of 0 becomes 90, a direct path without
        // Doppler shift.
        set_unless_written(m.los_angle, {std::acos(profile.los_cosine) * (180.0 / ormel::pi)});
    }
    set_unless_written(m.count, {static_cast<double>(n)});
    if (targets.doppler && !written(m.doppler)) set_doppler(entry, m.doppler, doppler_hz, fc, who, out);

    if (m.delays_in_samples) {
        // The rounding was worked out for the profile's delays before it was known whether they
        // would be used. When the user's own delays replace them it describes nothing in the run,
        // so it is dropped and no note is made.
        if (written(m.delays))
            out.rounding.clear();
        else
            note_rounding(profile, delays, dt, who, out);
    }
    refuse_mixed_lengths(m, targets, spec, out.spec, who);
    return out;
}

}  // namespace ormel::host
