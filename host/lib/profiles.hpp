// Standard channel profiles by name: the published delay and power tables, and their expansion
// into the parameters of the multipath models (mrfc, mrfch, mnch) inside a model text
// ("mrfc PROFILE=EVA70 SEED=3").
//
// Precedence: a parameter written after PROFILE= replaces the profile's value for it; one the
// profile also sets, written before PROFILE=, is refused (which of the two was meant is not
// clear). After the replacements every per-path parameter (and L) must still describe the same
// number of paths: a T or D of another length, or a different L, would pair the user's paths with
// the profile's powers entry by entry, so it is refused. A second PROFILE= in one text is refused
// in parse_model_spec.
#ifndef ORMEL_HOST_PROFILES_HPP
#define ORMEL_HOST_PROFILES_HPP

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "errors.hpp"
#include "model_catalog.hpp"

namespace ormel::host {

// A profile that does not exist, does not fit the model, or clashes with explicit parameters: a
// usage error like any other value that cannot be run.
struct profile_error : usage_error {
    using usage_error::usage_error;
};

enum class doppler_spectrum {
    classical,     // the standard asks for the classical spectrum on every path, as the models give
    gaussian_tail  // the standard asks for Gaussian spectra on its longer delays; the models do not
};

// The Doppler kinds of models that fade each path with its own spectrum (tdl's DOPPLER codes).
enum class path_doppler { classical = 0, flat = 1, gaus1 = 2, gaus2 = 3 };

struct channel_profile {
    std::string name;
    std::string source;
    std::vector<double> delays_ns;  // one per path, ascending
    std::vector<double> powers_db;  // relative mean power of each path (a direct component's included)
    doppler_spectrum spectrum = doppler_spectrum::classical;
    // The standard's spectrum of each path, for models that take one per path (empty: classical).
    std::vector<path_doppler> kinds{};
    // A direct component on the first path: its K-factor [dB] (-inf: none) and the cosine of its
    // angle to the motion (its Doppler shift over the maximum Doppler frequency).
    double k_factor_db = -std::numeric_limits<double>::infinity();
    double los_cosine = 0.0;
};

// A TR 38.901 profile, tabled in units of its RMS delay spread: TDL-A ... TDL-E.
struct scaled_profile {
    std::string name;
    std::string source;
    std::vector<double> delays;     // in units of the delay spread
    std::vector<double> powers_db;  // with a line of sight, entry 0 is the direct component
    bool line_of_sight = false;     // entries 0 and 1 both lie at delay 0
    double table_rms = 1.0;         // the table's own RMS delay spread, in its units
};
const std::vector<scaled_profile>& scaled_profiles();
// A scaled profile at delay spread ds [s] as a profile of the table's kind, named `name`: the direct
// component and the fading path at delay 0 joined into one first path with its K-factor.
channel_profile scale_profile(const scaled_profile& p, double ds, const std::string& name);

// A name that sets a profile and its maximum Doppler frequency together ("EVA70").
struct doppler_variant {
    std::string name;
    std::string profile;
    double doppler_hz;
};

const std::vector<channel_profile>& channel_profiles();
const std::vector<doppler_variant>& doppler_variants();

// Every name PROFILE= accepts alone, profiles first, then the Doppler variants (the scaled ones
// need a delay spread as well).
std::vector<std::string> profile_names();

// The row and the Doppler a name stands for (0 for a name without one); case is ignored. A scaled
// profile takes its delay spread from the name (TDL-C300: 300 ns) or from delay_spread [s] (DS=).
// Throws profile_error listing the known names.
struct profile_choice {
    std::shared_ptr<const channel_profile> profile;
    double doppler_hz = 0.0;
};
profile_choice find_profile(const std::string& name, double delay_spread = 0.0);

// Delay of path k in seconds: for a whole number of nanoseconds the nearest double to the decimal value.
double delay_seconds(double delay_ns);

// Power-weighted mean delay and RMS delay spread [s] of delays [s] and powers [dB], the powers
// normalised to a sum of one.
double mean_delay(const std::vector<double>& delays_s, const std::vector<double>& powers_db);
double rms_delay_spread(const std::vector<double>& delays_s, const std::vector<double>& powers_db);
std::vector<double> profile_delays_seconds(const channel_profile& p);

// One line on how the profile's fading spectrum compares with its standard's.
std::string doppler_note(const channel_profile& p);

// A profile as `profiles` lists it (and other front ends show it): the table with the moments
// computed from it, the Doppler note and the names that add a Doppler frequency to it.
struct profile_listing_row {
    std::string name, source;
    std::vector<double> delays_ns;
    std::vector<double> powers_db;
    double mean_delay_ns = 0.0, rms_delay_spread_ns = 0.0;
    std::string doppler_note;
    std::vector<doppler_variant> variants;
};
std::vector<profile_listing_row> profile_listing();

// How rounding onto the sample grid moved one path.
struct delay_rounding {
    double delay_s;  // the table's
    int samples;     // what the model is given
    double moved_s;  // samples * dt - delay_s
};

struct profile_expansion {
    model_spec spec;                       // the profile replaced by the parameters it stands for
    std::vector<delay_rounding> rounding;  // per path, when the model takes whole-sample delays
    std::vector<std::string> notes;        // how far the rounding moved the delays
    std::vector<std::string> warnings;     // a delay spread the sample interval collapses
};

// Expands spec.profile (a spec without one comes back unchanged) for a run at sample interval
// dt [s] and carrier frequency fc [Hz], by the parameters the model's catalog row names. Throws
// profile_error, or the row's usage_error for a Doppler the carrier cannot give.
profile_expansion expand_profile(const model_spec& spec, double dt, double fc);
// The same with the row and Doppler given, for rows outside the table.
profile_expansion apply_profile(const model_spec& spec, const channel_profile& profile, double doppler_hz, double dt,
                                double fc);

}  // namespace ormel::host

#endif
