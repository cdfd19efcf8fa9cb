/*
 * Builds the table of models the host can drive, one row per descriptor, and answers questions
 * about a spec from it. A row joins the descriptor's facts to hooks for what they cannot express:
 * Doppler frequency, path list, flatness, K-factor and extra checks. The table is made on the
 * first call of model_catalog and only read afterwards; several hooks find their own row through
 * it, so no hook may run while make_catalog is still working. A spec holds what the user gave, and
 * path_count, filled_vector and scalar_value complete it from the row. check_host_contract puts
 * the checks in their required order.
 */
#include "model_catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <ormel_channels/model_descriptors.hpp>
#include <ormel_channels/numbers.hpp>
#include <ormel_channels/tdl_descriptor.hpp>
#include <sstream>
#include <stdexcept>

#include "errors.hpp"
#include "host_parameters.hpp"
#include "input_hazards.hpp"
#include "number_text.hpp"
#include "parameter_values.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

std::string number_text(double v) { return g(v, 10); }

// A default as shown: the shortest form that reads back as the same double.
std::string default_text(double v) { return g(v, exact_digits); }

// The Doppler parameter already is the frequency, so the carrier frequency is ignored. The row is
// dereferenced untested: the spec must name a model in the catalog, as it does when the call comes
// through that model's own hook.
double given_doppler(const model_spec& spec, double) {
    const model_entry& entry = *find_model(spec.model);
    return scalar_value(spec, entry, entry.facts->doppler_parameter);
}

// The inverse of given_doppler: the setting that yields a wanted frequency is the frequency
// itself.
double given_doppler_setting(double doppler_hz, double) { return doppler_hz; }

// Here the Doppler parameter is a speed, so the same setting gives another frequency at another
// carrier. speed_doppler_setting goes the opposite way.
double speed_doppler(const model_spec& spec, double carrier_frequency) {
    const model_entry& entry = *find_model(spec.model);
    return ormel::doppler_from_speed(scalar_value(spec, entry, entry.facts->doppler_parameter), carrier_frequency);
}

// The hook is handed two numbers and no spec, so the descriptor comes in as a template argument to
// supply the names for the message.
template <const ormel::model_descriptor& Facts>
double speed_doppler_setting(double doppler_hz, double carrier_frequency) {
    // The negated comparison refuses NaN along with zero and negative values; infinity needs its
    // own test.
    if (!(carrier_frequency > 0.0) || !std::isfinite(carrier_frequency))
        throw usage_error(std::string("model '") + Facts.name + "': " + Facts.doppler_parameter +
                              " follows from the Doppler frequency and the carrier frequency: give a carrier "
                              "frequency > 0",
                          error_subject::a_carrier_frequency);
    return ormel::speed_for_doppler(doppler_hz, carrier_frequency);
}

// A row's own facts, by the descriptor it was made from.
const model_entry& row(const ormel::model_descriptor& facts) { return *find_model(facts.name); }

// Completed by filled_vector, so a delay the user left out appears with the row's fill value.
std::vector<double> path_delays(const model_spec& spec, const model_entry& entry) {
    return filled_vector(spec, entry, entry.facts->path.delays);
}
std::vector<double> path_powers_db(const model_spec& spec, const model_entry& entry) {
    return filled_vector(spec, entry, entry.facts->path.powers_db);
}

bool mrfc_flat(const model_spec& spec) {
    const model_entry& entry = row(ormel::models::mrfc);
    const std::vector<double> rp = path_powers_db(spec, entry);
    const std::vector<double> t = path_delays(spec, entry);
    // A delay counts only on a path that carries power: delays 0 and 1e-6 s with powers 0 and -inf
    // dB are still flat. With no active path at all the answer is true.
    for (std::size_t i = 0; i < rp.size() && i < t.size(); ++i)
        if (ormel::db_to_linear(rp[i]) != 0.0 && t[i] != 0.0) return false;
    return true;
}

// The paths' mean powers as the model applies them: as given, or scaled to a total of one.
std::vector<std::pair<double, double>> scaled(const model_entry& entry, std::vector<std::pair<double, double>> paths) {
    // Models with another power rule keep their powers as they stand.
    if (entry.facts->powers != ormel::power_scaling::total_one) return paths;
    double total = 0.0;
    for (const auto& p : paths) total += p.second;
    // Powers 1 and 3 become 0.25 and 0.75. A total of zero gives zeros, where dividing would give
    // NaN.
    for (auto& p : paths) p.second = total > 0.0 ? p.second / total : 0.0;
    return paths;
}

std::vector<std::pair<double, double>> mrfc_paths(const model_spec& spec, double sample_interval) {
    const model_entry& entry = row(ormel::models::mrfc);
    const std::vector<double> rp = path_powers_db(spec, entry);
    const std::vector<double> t = path_delays(spec, entry);
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < rp.size() && i < t.size(); ++i) {
        const double power = ormel::db_to_linear(rp[i]);
        // Seconds become sample intervals without rounding: 3e-6 s at dt = 2e-6 s is 1.5. Inactive
        // paths are dropped, so an index in the result need not match the index in T or RP.
        if (power != 0.0) out.emplace_back(t[i] / sample_interval, power);
    }
    return scaled(entry, out);
}

// D is in samples already, so the sample interval is not needed.
std::vector<std::pair<double, double>> mrfch_paths(const model_spec& spec, double) {
    const model_entry& entry = row(ormel::models::mrfch);
    const std::vector<double> d = path_delays(spec, entry);
    const std::vector<double> p = path_powers_db(spec, entry);
    std::vector<std::pair<double, double>> out;
    // Both vectors may be longer than L, so the path count ends the loop too. A delay of 2.7
    // becomes 2 and a negative one 0. A path without power stays in the list, unlike in
    // mrfc_paths.
    for (std::size_t i = 0; i < d.size() && i < p.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        out.emplace_back(std::max(0.0, std::trunc(d[i])), ormel::db_to_linear(p[i]));
    return scaled(entry, out);
}

std::vector<std::pair<double, double>> mnch_paths(const model_spec& spec, double) {
    const model_entry& entry = row(ormel::models::mnch);
    const std::vector<double> d = path_delays(spec, entry);
    const std::vector<double> gain = filled_vector(spec, entry, entry.facts->path.gains);
    std::vector<std::pair<double, double>> out;
    // GAIN is an amplitude, so its square is the power: 0.5 gives 0.25, and the sign does not
    // matter. PHASE has no bearing on mean power and is not read.
    for (std::size_t i = 0; i < d.size() && i < gain.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        out.emplace_back(std::trunc(d[i]), gain[i] * gain[i]);
    return scaled(entry, out);
}

bool mrfch_flat(const model_spec& spec) {
    // The model rounds delays down to whole samples; entries beyond L are not paths.
    const model_entry& entry = row(ormel::models::mrfch);
    const std::vector<double> d = path_delays(spec, entry);
    // Powers are not consulted, unlike in mrfc_flat: one counted path with a delay of a whole
    // sample or more makes the channel not flat, however weak it is.
    for (std::size_t i = 0; i < d.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        if (std::trunc(d[i]) != 0.0) return false;
    return true;
}

void mrfc_check(const model_spec& spec, double sample_interval, double) {
    const model_entry& entry = row(ormel::models::mrfc);
    // The longest delay the model takes, in seconds: its block length times the sample interval. A
    // delay equal to it passes.
    const double limit = static_cast<double>(entry.block_samples) * sample_interval;
    const std::vector<double> rp = path_powers_db(spec, entry);
    // Looks at the delays the user gave; those filled in by the host are 0 and cannot exceed the
    // limit.
    if (const auto* t = spec.find(entry.facts->path.delays))
        for (std::size_t i = 0; i < t->size(); ++i) {
            // An inactive path may hold any delay. RP is read through its fill rule, so with no RP
            // given path 0 alone is tested.
            const bool active = i < rp.size() && ormel::db_to_linear(rp[i]) != 0.0;
            if (active && (*t)[i] > limit)
                throw usage_error("model '" + entry.name + "': path delay " + entry.facts->path.delays + "=" +
                                  number_text((*t)[i]) + " s exceeds " + std::to_string(entry.block_samples) +
                                  " sample intervals (" + number_text(limit) + " s)");
        }
}

// The carrier frequency is required here because this model's Doppler parameter is a speed;
// check_sampling later turns that speed into a frequency.
void mrfch_check(const model_spec& spec, double, double carrier_frequency) {
    if (!(carrier_frequency > 0.0))
        throw usage_error(
            "model 'mrfch': the Doppler frequency follows from the carrier frequency: give a carrier "
            "frequency > 0",
            error_subject::a_carrier_frequency);
    const char* delays = ormel::models::mrfch.path.delays;
    // Every entry given is tested, including those beyond L that the model does not count as
    // paths.
    if (const auto* d = spec.find(delays))
        for (double v : *d)
            if (v < 0.0)
                throw usage_error("model 'mrfch': path delays " + std::string(delays) +
                                  " must be 0 or more samples, found " + number_text(v));
}

void indoorch_check(const model_spec& spec, double sample_interval, double) {
    if (const auto* ds = spec.find("DELAY_SPREAD")) {
        // Ten times the spread in sample intervals: 1e-6 s at dt = 1e-9 s is 1000 intervals and
        // 10^4 here, well under the limit of 10^7. The absolute value puts an oversized negative
        // spread under the same limit.
        const double taps = std::fabs(ds->front()) * 10.0 / sample_interval;
        // Written as a negated comparison so that a NaN is refused too.
        if (!(taps < 1e7)) throw usage_error("model 'indoorch': DELAY_SPREAD spans more than 10^6 sample intervals");
        if (ds->front() < 0.0) throw usage_error("model 'indoorch': DELAY_SPREAD must be 0 or more seconds");
    }
}

// tdl: active paths are those with a power above -inf dB; powers divided by their sum unless
// NORMALIZE is 0.
std::vector<std::pair<double, double>> tdl_paths(const model_spec& spec, double sample_interval) {
    const model_entry& entry = row(ormel::models::tdl);
    const std::vector<double> t = path_delays(spec, entry);
    const std::vector<double> p = path_powers_db(spec, entry);
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < t.size() && i < p.size(); ++i) {
        const double power = ormel::db_to_linear(p[i]);
        if (power != 0.0) out.emplace_back(t[i] / sample_interval, power);
    }
    // Two paths at 0 dB come out as 0.5 each when scaled to a total of one, or as 1 each with
    // NORMALIZE at 0.
    return scalar_value(spec, entry, "NORMALIZE") != 0.0 ? scaled(entry, out) : out;
}

bool tdl_flat(const model_spec& spec) {
    // What matters is whether a delay is zero, so an interval of 1.0 serves and no real one is
    // needed. Inactive paths are already gone from the list.
    for (const auto& [delay, power] : tdl_paths(spec, 1.0))
        if (delay != 0.0) return false;
    return true;
}

// The flat channel's K-factor: the direct component's share of all the power against the rest.
double tdl_k_factor(const model_spec& spec) {
    const model_entry& entry = row(ormel::models::tdl);
    const double k_db = scalar_value(spec, entry, "K");
    const auto paths = tdl_paths(spec, 1.0);
    // Without an active path, or with K at -inf dB or NaN, there is no direct component to speak
    // of and the factor is 0.
    if (paths.empty() || !(k_db > -std::numeric_limits<double>::infinity())) return 0.0;
    double total = 0.0;
    for (const auto& p : paths) total += p.second;
    const double k = ormel::db_to_linear(k_db);
    // The first path's power is split between its direct and scattered parts. With two paths of
    // 0.5 each and K = 0 dB, k is 1, direct is 0.25 and the result is 0.25 / 0.75, a third. An
    // infinite k is handled apart because k / (k + 1) would be NaN.
    const double direct = std::isinf(k) ? paths.front().second : paths.front().second * k / (k + 1);
    // A single path with infinite K leaves no scattered power, so the answer is infinity rather
    // than a division by zero.
    return total > direct ? direct / (total - direct) : std::numeric_limits<double>::infinity();
}

// The count of paths comes from T and is settled first, since the other vectors are measured
// against it.
void tdl_check(const model_spec& spec, double sample_interval, double) {
    const model_entry& entry = row(ormel::models::tdl);
    const std::size_t paths = static_cast<std::size_t>(path_count(spec, entry));
    // Too few values are fine, as filled_vector supplies the rest; surplus ones have no path to
    // belong to and are refused.
    for (const char* name : {"P", "DOPPLER"})
        if (const auto* v = spec.find(name); v && v->size() > paths)
            throw usage_error("model 'tdl': " + std::string(name) + " has " + std::to_string(v->size()) +
                              " values for " + std::to_string(paths) + " paths (one per delay in T)");
    if (paths > entry.max_paths)
        throw usage_error("model 'tdl': " + std::to_string(paths) + " paths; it takes at most " +
                          std::to_string(entry.max_paths));
    // Filled-in kinds are 0, the classical one; the list of kinds for the message is built when a
    // bad code turns up.
    for (double kind : filled_vector(spec, entry, "DOPPLER"))
        if (!ormel::models::is_tdl_doppler_code(kind)) {
            std::string kinds;
            for (std::size_t k = 0; k < std::size(ormel::models::tdl_doppler_kinds); ++k)
                kinds += (k ? ", " : "") + std::to_string(k) + " " + ormel::models::tdl_doppler_kinds[k];
            throw usage_error("model 'tdl': DOPPLER kinds are " + kinds + "; found " + number_text(kind));
        }
    const std::vector<double> t = path_delays(spec, entry);
    const std::vector<double> p = path_powers_db(spec, entry);
    for (std::size_t i = 0; i < t.size() && i < p.size(); ++i) {
        // An inactive path is passed over, so its delay may be anything.
        if (ormel::db_to_linear(p[i]) == 0.0) continue;
        if (!(t[i] >= 0.0) || !std::isfinite(t[i]))
            throw usage_error("model 'tdl': path delays T must be 0 or more seconds, found " + number_text(t[i]));
        // At dt = 1e-6 s delays have to stay below 0.06 s.
        if (!(t[i] / sample_interval < 60000.0))
            throw usage_error("model 'tdl': path delay T=" + number_text(t[i]) + " s is beyond 60000 sample intervals");
    }
}

// How the host fills a vector parameter the user leaves short: `fill` for every path not given,
// and `first_when_empty` for the first path when the user gives no entry at all.
struct vector_fill {
    const char* name;
    double fill;
    // When unset, a vector left empty gets `fill` in its first place as well.
    std::optional<double> first_when_empty{};
};

// The row's parameters: the descriptor's settings in its order, with its defaults and units, and
// for each vector the host's fill rule.
std::vector<parameter_entry> parameters_of(const ormel::model_descriptor& facts,
                                           std::initializer_list<vector_fill> fills = {}) {
    std::vector<parameter_entry> out;
    for (const ormel::parameter_descriptor& p : facts) {
        // Parameters in other roles are left out of the row, so lookups by name in the row do not
        // find them.
        if (p.role != ormel::parameter_role::setting) continue;
        parameter_entry e{p.name, default_text(p.default_value), p.unit, p.default_value};
        if (p.is_vector()) {
            const vector_fill* rule = nullptr;
            for (const vector_fill& f : fills)
                if (std::string(f.name) == p.name) rule = &f;
            // A vector parameter added to a descriptor without a fill rule in make_catalog ends
            // here, on the first use of the catalog.
            if (!rule) throw std::logic_error(std::string("no fill rule for ") + facts.name + " " + p.name);
            e.fill = rule->fill;
            e.first_when_empty = rule->first_when_empty;
            e.default_text = rule->first_when_empty ? "empty; host: path 0 at " + number_text(*rule->first_when_empty) +
                                                          ", others " + number_text(rule->fill)
                                                    : "empty; missing: " + number_text(rule->fill);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// What a standard profile sets in a model with paths, by its descriptor: the per-path vectors, the
// count and the Doppler parameter; delays in samples when the delay vector is in samples.
profile_parameters profile_of(const ormel::model_descriptor& facts) {
    const ormel::path_parameter_names& path = facts.path;
    // The delay parameter is dereferenced untested, so this is for descriptors that have a delay
    // vector. longest_delay_samples relies on the flag to tell samples from seconds.
    const bool in_samples = std::string(facts.find(path.delays)->unit) == "samples";
    return profile_parameters{path.delays,
                              in_samples,
                              path.powers_db,
                              path.gains,
                              path.phases,
                              facts.path_count_parameter,
                              facts.doppler_parameter};
}

model_entry row_of(const ormel::model_descriptor& facts, std::vector<parameter_entry> parameters) {
    model_entry e;
    // The row keeps a pointer, so the descriptor must live as long as the catalog.
    e.facts = &facts;
    e.name = facts.name;
    e.summary = facts.summary;
    e.parameters = std::move(parameters);
    e.role = facts.role;
    e.complex_noise = facts.complex_noise();
    e.power_input = facts.power_input();
    e.block_samples = facts.block_samples;
    e.max_paths = facts.max_paths;
    e.path_count_parameter = facts.path_count_parameter;
    // With no count parameter the model runs its full number of paths, which path_count then
    // returns ahead of anything else.
    if (facts.max_paths > 0 && e.path_count_parameter.empty()) e.fixed_paths = static_cast<int>(facts.max_paths);
    // Other Doppler rules leave both hooks empty; callers test `doppler` before calling it, and
    // mrfch sets its own pair.
    if (facts.doppler == ormel::doppler_rule::given) {
        e.doppler = given_doppler;
        e.doppler_setting = given_doppler_setting;
    }
    return e;
}

// The order of the rows is the order in which model_names_where lists the names.
std::vector<model_entry> make_catalog() {
    namespace models = ormel::models;
    std::vector<model_entry> rows;
    for (const ormel::model_descriptor* noise : {&models::awgn, &models::awgnip, &models::cawgn, &models::cawgnip})
        rows.push_back(row_of(*noise, parameters_of(*noise)));

    model_entry indoorch = row_of(models::indoorch, parameters_of(models::indoorch));
    indoorch.check = indoorch_check;
    rows.push_back(indoorch);

    // Missing mnch and mrfch paths are unit paths at delay 0, so "mrfch L=2" alone is two
    // equal-power paths.
    model_entry mnch = row_of(models::mnch, parameters_of(models::mnch, {{"D", 0.0}, {"GAIN", 1.0}, {"PHASE", 0.0}}));
    mnch.profile = profile_of(models::mnch);
    mnch.paths = mnch_paths;
    rows.push_back(mnch);

    // A missing mrfc path is inactive (power -inf dB); without any RP, path 0 alone is active.
    model_entry mrfc = row_of(
        models::mrfc, parameters_of(models::mrfc, {{"T", 0.0}, {"RP", -std::numeric_limits<double>::infinity(), 0.0}}));
    // T and RP are both set, and the RP fill of -inf dB then keeps the remaining paths silent.
    mrfc.one_path_at_delay_zero = {{"T", {0.0}}, {"RP", {0.0}}};
    mrfc.profile = profile_of(models::mrfc);
    mrfc.flat = mrfc_flat;
    mrfc.paths = mrfc_paths;
    mrfc.check = mrfc_check;
    rows.push_back(mrfc);

    model_entry mrfch = row_of(models::mrfch, parameters_of(models::mrfch, {{"D", 0.0}, {"P", 0.0}}));
    // L has to be set as well, because this model takes its number of paths from that parameter.
    mrfch.one_path_at_delay_zero = {{"L", {1.0}}, {"D", {0.0}}, {"P", {0.0}}};
    mrfch.doppler = speed_doppler;
    mrfch.doppler_setting = speed_doppler_setting<models::mrfch>;
    mrfch.profile = profile_of(models::mrfch);
    mrfch.flat = mrfch_flat;
    mrfch.paths = mrfch_paths;
    mrfch.check = mrfch_check;
    rows.push_back(mrfch);

    // The second plug-in's model. Missing powers and kinds are 0 dB and classical, so
    // "tdl T=0,1e-6" is two equal classical paths; without T one path at delay 0.
    model_entry tdl =
        row_of(models::tdl, parameters_of(models::tdl, {{"T", 0.0, 0.0}, {"P", 0.0, 0.0}, {"DOPPLER", 0.0}}));
    // Clears what row_of derived from max_paths; path_count would otherwise return that maximum
    // and not look at the length of T.
    tdl.fixed_paths = 0;
    tdl.path_count_vector = "T";
    tdl.one_path_at_delay_zero = {{"T", {0.0}}, {"P", {0.0}}};
    tdl.profile = profile_of(models::tdl);
    // profile_of leaves these three unset, so they can be filled in only once the profile exists.
    tdl.profile->kinds = "DOPPLER";
    tdl.profile->k_factor = "K";
    tdl.profile->los_angle = "THETA";
    tdl.flat = tdl_flat;
    tdl.paths = tdl_paths;
    tdl.check = tdl_check;
    tdl.k_factor = tdl_k_factor;
    rows.push_back(tdl);
    return rows;
}

}  // namespace

// A block size of 0 in the descriptor means the common fading block size applies.
// check_element_settings adds this to the delay when it sizes the history.
std::size_t model_entry::run_block_samples() const {
    return block_samples > 0 ? block_samples : ormel::models::fading_block_samples;
}

// The language runs this initialisation once even when threads arrive together. The vector does
// not change afterwards, so pointers returned by find_model stay valid.
const std::vector<model_entry>& model_catalog() {
    // Never destroyed, so that a thread still running while the program exits finds it.
    static const std::vector<model_entry>& catalog = *new std::vector<model_entry>(make_catalog());
    return catalog;
}

// Only the wanted name is lowered, so "MRFCH" finds mrfch, and a row's own name must be in lower
// case to be found. Returns null for an unknown model.
const model_entry* find_model(const std::string& name) {
    const std::string wanted = lower_case(name);
    for (const model_entry& m : model_catalog())
        if (m.name == wanted) return &m;
    return nullptr;
}

std::vector<std::string> model_names_where(bool (*which)(const model_entry&)) {
    std::vector<std::string> names;
    for (const model_entry& m : model_catalog())
        if (which(m)) names.push_back(m.name);
    return names;
}

// Tries the sources in turn: a fixed number, the length of a vector, a count parameter from the
// spec, then that parameter's default. A model with none of these gives 0.
int path_count(const model_spec& spec, const model_entry& entry) {
    if (entry.fixed_paths > 0) return entry.fixed_paths;
    if (!entry.path_count_vector.empty()) {
        if (const auto* v = spec.find(entry.path_count_vector)) return static_cast<int>(v->size());
        // Agrees with the fill rule for T, which supplies one delay of 0 when T is not given.
        return 1;
    }
    if (entry.path_count_parameter.empty()) return 0;
    if (const auto* v = spec.find(entry.path_count_parameter)) {
        const double n = v->front();
        // Paths beyond the library's range are refused (or allowed) by the library's own answer.
        if (!(n >= 0.0) || n > 4096.0) return 0;
        // The range test above keeps NaN and huge values away from this cast, whose result would
        // be undefined. 2.9 gives 2.
        return static_cast<int>(n);
    }
    for (const parameter_entry& p : entry.parameters)
        if (p.name == entry.path_count_parameter) return static_cast<int>(p.default_value);
    return 0;
}

// Gives a vector at least as long as the path count. For tdl with T=0,1e-6 and P=-3, P becomes -3,
// 0; a vector that is too long is returned uncut, so callers bound their loops themselves.
std::vector<double> filled_vector(const model_spec& spec, const model_entry& entry, const std::string& parameter) {
    const parameter_entry* p = nullptr;
    for (const parameter_entry& candidate : entry.parameters)
        if (candidate.name == parameter) p = &candidate;
    std::vector<double> values = spec.find(parameter) ? *spec.find(parameter) : std::vector<double>{};
    // A name that is not in the row has no fill rule, so the given values go back as they are.
    if (!p) return values;
    // Comes before the resize so that path 0 gets its special value: without RP, mrfc starts with
    // 0 dB and the rest follow at -inf dB.
    if (values.empty() && p->first_when_empty) values.push_back(*p->first_when_empty);
    const int paths = path_count(spec, entry);
    if (static_cast<int>(values.size()) < paths) values.resize(static_cast<std::size_t>(paths), p->fill);
    return values;
}

// The user's value wins over the default. For a vector parameter this is its first entry, and a
// name unknown to both throws.
double scalar_value(const model_spec& spec, const model_entry& entry, const std::string& parameter) {
    if (const auto* v = spec.find(parameter)) return v->front();
    for (const parameter_entry& p : entry.parameters)
        if (p.name == parameter) return p.default_value;
    throw usage_error("model '" + entry.name + "' has no parameter '" + parameter + "'");
}

// Reduces the seed to 0 .. 2^31 - 1, a range a double holds exactly: 2147483653 becomes 5.
double library_seed(std::uint64_t seed) { return static_cast<double>(seed % 2147483648ull); }

model_spec realisation_spec(const model_spec& spec, std::uint64_t k) {
    // Realisation 0 keeps the user's seed, so it equals a plain run of the same spec.
    if (k == 0) return spec;
    model_spec out = spec;
    const double seed = scalar_value(spec, *find_model(spec.model), seed_parameter);
    // Derived from the base seed and k, not from the previous realisation, so any k can be made
    // alone or in any order. A model without a seed parameter has already thrown in scalar_value.
    out.set(seed_parameter, {library_seed(derived_seed(static_cast<std::uint64_t>(seed), k))});
    return out;
}

void check_host_contract(const model_spec& spec, double sample_interval, double carrier_frequency) {
    // Comes first because the checks after it divide by the sample interval.
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval))
        throw usage_error("model '" + spec.model + "': the sample interval must be a positive number of seconds",
                          error_subject::sample_interval);
    check_parameter_values(spec, sample_interval);
    if (const model_entry* entry = find_model(spec.model); entry && entry->check)
        entry->check(spec, sample_interval, carrier_frequency);
    // Comes after the model's own check, so that a missing carrier frequency is reported as such
    // before it is used to work out a Doppler frequency.
    check_sampling(spec, sample_interval, carrier_frequency);
}

}  // namespace ormel::host
