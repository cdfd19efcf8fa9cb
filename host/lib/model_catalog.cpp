#include "model_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "errors.hpp"
#include "input_hazards.hpp"
#include "signals.hpp"

namespace ormel::host {

namespace {

const char* const max_double = "1.7976931348623157e+308";
constexpr double minus_infinity = -std::numeric_limits<double>::infinity();

std::vector<parameter_entry> noise_block_parameters() {
    return {{"SNR", "10", "dB"},
            {"NSAMP", "100", "samples"},
            {"SEED", "0", ""},
            {"RIN", max_double, "ohm"},
            {"ROUT", "0", "ohm"}};
}

std::vector<parameter_entry> noise_power_port_parameters() {
    return {{"SNR", "10", "dB"},
            {"SEED", "0", ""},
            {"RIN1", max_double, "ohm"},
            {"RIN2", max_double, "ohm"},
            {"ROUT", "0", "ohm"}};
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string number_text(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

// The frequency-domain delay of the fading models holds the history and one block in twice the
// block's points, so no path may lie further back than one block.
constexpr std::size_t fading_block = 1024;

double mrfc_doppler(const model_spec& spec, double) { return scalar_value(spec, *find_model("mrfc"), "FD"); }

double mrfc_doppler_setting(double doppler_hz, double) { return doppler_hz; }

// mrfch's Doppler frequency is the speed VM [km/h] over the carrier's wavelength.
constexpr double speed_of_light = 300000000.0;  // m/s, as the model takes it
constexpr double kmh_per_ms = 3.6;

double mrfch_doppler(const model_spec& spec, double carrier_frequency) {
    const double speed = scalar_value(spec, *find_model("mrfch"), "VM") / kmh_per_ms;
    return speed / (speed_of_light / carrier_frequency);
}

double mrfch_doppler_setting(double doppler_hz, double carrier_frequency) {
    if (!(carrier_frequency > 0.0) || !std::isfinite(carrier_frequency))
        throw usage_error(
            "model 'mrfch': VM follows from the Doppler frequency and the carrier frequency: give a carrier "
            "frequency > 0",
            "a carrier frequency");
    return doppler_hz * (speed_of_light / carrier_frequency) * kmh_per_ms;
}

// mrfc's paths and the L of mnch and mrfch.
constexpr std::size_t most_paths = 12;

bool mrfc_flat(const model_spec& spec) {
    const model_entry& entry = *find_model("mrfc");
    const std::vector<double> rp = filled_vector(spec, entry, "RP");
    const std::vector<double> t = filled_vector(spec, entry, "T");
    for (std::size_t i = 0; i < rp.size() && i < t.size(); ++i)
        if (std::pow(10.0, rp[i] / 10.0) != 0.0 && t[i] != 0.0) return false;
    return true;
}

// The fading models scale their paths to a total mean power of 1.
std::vector<std::pair<double, double>> normalised(std::vector<std::pair<double, double>> paths) {
    double total = 0.0;
    for (const auto& p : paths) total += p.second;
    for (auto& p : paths) p.second = total > 0.0 ? p.second / total : 0.0;
    return paths;
}

std::vector<std::pair<double, double>> mrfc_paths(const model_spec& spec, double sample_interval) {
    const model_entry& entry = *find_model("mrfc");
    const std::vector<double> rp = filled_vector(spec, entry, "RP");
    const std::vector<double> t = filled_vector(spec, entry, "T");
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < rp.size() && i < t.size(); ++i) {
        const double power = std::pow(10.0, rp[i] / 10.0);
        if (power != 0.0) out.emplace_back(t[i] / sample_interval, power);
    }
    return normalised(out);
}

std::vector<std::pair<double, double>> mrfch_paths(const model_spec& spec, double) {
    const model_entry& entry = *find_model("mrfch");
    const std::vector<double> d = filled_vector(spec, entry, "D");
    const std::vector<double> p = filled_vector(spec, entry, "P");
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < d.size() && i < p.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        out.emplace_back(std::max(0.0, std::trunc(d[i])), std::pow(10.0, p[i] / 10.0));
    return normalised(out);
}

std::vector<std::pair<double, double>> mnch_paths(const model_spec& spec, double) {
    const model_entry& entry = *find_model("mnch");
    const std::vector<double> d = filled_vector(spec, entry, "D");
    const std::vector<double> gain = filled_vector(spec, entry, "GAIN");
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < d.size() && i < gain.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        out.emplace_back(std::trunc(d[i]), gain[i] * gain[i]);
    return out;
}

bool mrfch_flat(const model_spec& spec) {
    // The model rounds delays down to whole samples; entries beyond L are not paths.
    const model_entry& entry = *find_model("mrfch");
    const std::vector<double> d = filled_vector(spec, entry, "D");
    for (std::size_t i = 0; i < d.size() && static_cast<int>(i) < path_count(spec, entry); ++i)
        if (std::trunc(d[i]) != 0.0) return false;
    return true;
}

void mrfc_check(const model_spec& spec, double sample_interval, double) {
    const model_entry& entry = *find_model("mrfc");
    const double limit = static_cast<double>(entry.block_samples) * sample_interval;
    const std::vector<double> rp = filled_vector(spec, entry, "RP");
    if (const auto* t = spec.find("T"))
        for (std::size_t i = 0; i < t->size(); ++i) {
            const bool active = i < rp.size() && std::pow(10.0, rp[i] / 10.0) != 0.0;
            if (active && (*t)[i] > limit)
                throw usage_error("model 'mrfc': path delay T=" + number_text((*t)[i]) + " s exceeds " +
                                  std::to_string(entry.block_samples) + " sample intervals (" + number_text(limit) +
                                  " s)");
        }
}

void mrfch_check(const model_spec& spec, double, double carrier_frequency) {
    if (!(carrier_frequency > 0.0))
        throw usage_error(
            "model 'mrfch': the Doppler frequency follows from the carrier frequency: give a carrier "
            "frequency > 0",
            "a carrier frequency");
    if (const auto* d = spec.find("D"))
        for (double v : *d)
            if (v < 0.0)
                throw usage_error("model 'mrfch': path delays D must be 0 or more samples, found " + number_text(v));
}

void indoorch_check(const model_spec& spec, double sample_interval, double) {
    if (const auto* ds = spec.find("DELAY_SPREAD")) {
        const double taps = std::fabs(ds->front()) * 10.0 / sample_interval;
        if (!(taps < 1e7)) throw usage_error("model 'indoorch': DELAY_SPREAD spans more than 10^6 sample intervals");
        if (ds->front() < 0.0) throw usage_error("model 'indoorch': DELAY_SPREAD must be 0 or more seconds");
    }
}

model_entry noise_model(const char* name, const char* summary, std::vector<parameter_entry> parameters,
                        bool complex_noise, bool power_input) {
    model_entry e{name, summary, std::move(parameters)};
    e.role = model_role::noise;
    e.complex_noise = complex_noise;
    e.power_input = power_input;
    return e;
}

std::vector<model_entry> make_catalog() {
    std::vector<model_entry> rows;
    rows.push_back(noise_model("awgn", "real white Gaussian noise at SNR against the measured block power",
                               noise_block_parameters(), false, false));
    rows.push_back(noise_model("awgnip", "real white Gaussian noise against a power input on port 1",
                               noise_power_port_parameters(), false, true));
    rows.push_back(noise_model("cawgn", "circular complex white Gaussian noise at SNR against the block power",
                               noise_block_parameters(), true, false));
    rows.push_back(noise_model("cawgnip", "circular complex noise against a power input on port 1",
                               noise_power_port_parameters(), true, true));

    model_entry indoorch{"indoorch",
                         "indoor multipath, exponentially decaying taps drawn at prepare",
                         {{"DELAY_SPREAD", "0", "s"}, {"RIN", max_double, "ohm"}, {"ROUT", "0", "ohm"}}};
    indoorch.role = model_role::multipath;
    indoorch.check = indoorch_check;
    rows.push_back(indoorch);

    // Missing mnch and mrfch paths are unit paths at delay 0, so "mrfch L=2" alone is two
    // equal-power paths.
    model_entry mnch{"mnch",
                     "fixed multipath channel, up to 12 paths",
                     {{"L", "3", "paths"},
                      {"D", "empty; missing: 0", "samples", 0.0},
                      {"GAIN", "empty; missing: 1", "linear", 1.0},
                      {"PHASE", "empty; missing: 0", "rad", 0.0},
                      {"RIN", max_double, "ohm"},
                      {"ROUT", "0", "ohm"}},
                     "L"};
    mnch.role = model_role::multipath;
    mnch.max_paths = most_paths;
    mnch.profile = profile_parameters{"D", true, "", "GAIN", "PHASE", "L", ""};
    mnch.paths = mnch_paths;
    rows.push_back(mnch);

    // A missing mrfc path is inactive (power -inf dB); without any RP, path 0 alone is active.
    model_entry mrfc{"mrfc",
                     "12-path Rayleigh fading with Doppler frequency FD",
                     {{"FD", "1", "Hz"},
                      {"SEED", "0", ""},
                      {"T", "empty; missing: 0", "s", 0.0},
                      {"RP", "empty; host: path 0 at 0, others -inf", "dB", minus_infinity, 0.0},
                      {"RIN", max_double, "ohm"},
                      {"ROUT", "0", "ohm"}},
                     "",
                     static_cast<int>(most_paths)};
    mrfc.role = model_role::fading;
    mrfc.block_samples = fading_block;
    mrfc.one_path_at_delay_zero = {{"T", {0.0}}, {"RP", {0.0}}};
    mrfc.doppler = mrfc_doppler;
    mrfc.doppler_setting = mrfc_doppler_setting;
    mrfc.max_paths = most_paths;
    mrfc.profile = profile_parameters{"T", false, "RP", "", "", "", "FD"};
    mrfc.flat = mrfc_flat;
    mrfc.paths = mrfc_paths;
    mrfc.check = mrfc_check;
    rows.push_back(mrfc);

    model_entry mrfch{"mrfch",
                      "Rayleigh fading from mobile speed VM and the carrier frequency",
                      {{"L", "3", "paths"},
                       {"VM", "12", "km/h"},
                       {"SEED", "0", ""},
                       {"D", "empty; missing: 0", "samples", 0.0},
                       {"P", "empty; missing: 0", "dB", 0.0},
                       {"RIN", max_double, "ohm"},
                       {"ROUT", "0", "ohm"}},
                      "L"};
    mrfch.role = model_role::fading;
    mrfch.block_samples = fading_block;
    mrfch.one_path_at_delay_zero = {{"L", {1.0}}, {"D", {0.0}}, {"P", {0.0}}};
    mrfch.doppler = mrfch_doppler;
    mrfch.doppler_setting = mrfch_doppler_setting;
    mrfch.max_paths = most_paths;
    mrfch.profile = profile_parameters{"D", true, "P", "", "", "L", "VM"};
    mrfch.flat = mrfch_flat;
    mrfch.paths = mrfch_paths;
    mrfch.check = mrfch_check;
    rows.push_back(mrfch);
    return rows;
}

// The library's range text, empty when it has none (hook 30 may answer a null pointer).
std::string range_text(element& e, const std::string& name) {
    const char* range = e.describe_parameter(name);
    return range ? range : "";
}

}  // namespace

const std::vector<model_entry>& model_catalog() {
    static const std::vector<model_entry> catalog = make_catalog();
    return catalog;
}

const model_entry* find_model(const std::string& name) {
    const std::string wanted = lower(name);
    for (const model_entry& m : model_catalog())
        if (m.name == wanted) return &m;
    return nullptr;
}

const std::vector<double>* model_spec::find(const std::string& parameter) const {
    for (const auto& [name, values] : settings)
        if (name == parameter) return &values;
    return nullptr;
}

void model_spec::set(const std::string& parameter, std::vector<double> values) {
    for (auto& [name, existing] : settings)
        if (name == parameter) {
            existing = std::move(values);
            return;
        }
    settings.emplace_back(parameter, std::move(values));
}

double parse_number(const std::string& text, const std::string& what, const std::string& subject) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw usage_error(what + ": '" + text + "' is not a number", subject);
    return v;
}

model_spec parse_model_spec(const std::string& text, const std::vector<std::string>& library_models) {
    model_spec spec;
    spec.text = text;
    std::istringstream words(text);
    std::string word;
    if (!(words >> word)) throw usage_error("empty model description (expected \"NAME PARAM=VALUE ...\")");
    spec.model = lower(word);
    if (std::find(library_models.begin(), library_models.end(), spec.model) == library_models.end())
        throw usage_error("unknown model '" + word + "' (known: " + joined(library_models) + ")");
    const model_entry* entry = find_model(spec.model);
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            throw usage_error("model '" + spec.model + "': '" + word + "' is not PARAM=VALUE");
        const std::string name = word.substr(0, eq);
        if (name == "PROFILE") {
            if (!spec.profile.empty())
                throw usage_error("model '" + spec.model + "': one PROFILE per model text (two would mix their paths)");
            spec.profile = word.substr(eq + 1);
            if (spec.profile.empty()) throw usage_error("model '" + spec.model + "': PROFILE has no name");
            continue;
        }
        if (!spec.profile.empty()) spec.after_profile.push_back(name);
        std::vector<std::string> known;
        bool found = false;
        if (entry)
            for (const parameter_entry& p : entry->parameters) {
                known.push_back(p.name);
                found = found || p.name == name;
            }
        if (!found)
            throw usage_error("model '" + spec.model + "' has no parameter '" + name +
                              "' (known: " + (known.empty() ? std::string("none") : joined(known)) + ")");
        std::vector<double> values;
        std::string item;
        std::istringstream items(word.substr(eq + 1));
        while (std::getline(items, item, ',')) values.push_back(parse_number(item, spec.model + " " + name));
        if (values.empty()) throw usage_error("model '" + spec.model + "': " + name + " has no value");
        spec.set(name, std::move(values));
    }
    return spec;
}

model_spec make_model_spec(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& settings,
                           const std::vector<std::string>& library_models) {
    std::string text = model;
    for (const auto& [name, values] : settings) {
        if (name.empty() || name.find_first_of(" \t\n=,") != std::string::npos)
            throw usage_error("model '" + model + "': '" + name + "' is not a parameter name");
        if (values.empty()) throw usage_error("model '" + model + "': " + name + " has no value");
        text += " " + name + "=";
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Seventeen significant digits read back as the same double; NaN and the infinities
            // print as words the parser reads.
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", values[i]);
            text += (i ? "," : "") + std::string(buf);
        }
    }
    return parse_model_spec(text, library_models);
}

model_description describe_model(const std::shared_ptr<plugin_library>& library, const std::string& name) {
    const auto names = library->model_names();
    const std::string wanted = lower(name);
    if (std::find(names.begin(), names.end(), wanted) == names.end())
        throw usage_error("unknown model '" + name + "' (known: " + joined(names) + ")");
    element e(library, wanted);
    model_description d;
    d.name = wanted;
    for (int p = 0; p < e.num_inputs(); ++p)
        d.inputs.push_back({e.input_type(p), e.input_resistance(p), e.samples_consumed(p), e.is_input_flagged(p)});
    for (int p = 0; p < e.num_outputs(); ++p)
        d.outputs.push_back({e.output_type(p), e.output_resistance(p), e.samples_produced(p), e.is_output_flagged(p)});
    if (const model_entry* entry = find_model(wanted)) {
        d.summary = entry->summary;
        d.known = true;
        for (const parameter_entry& p : entry->parameters)
            d.parameters.push_back(
                {p.name, parameter_kind_text(e, p.name), p.unit, range_text(e, p.name), p.default_text});
    }
    return d;
}

std::string parameter_kind_text(element& e, const std::string& name) {
    const int kind = e.parameter_kind(name);
    if (kind == ORMEL_PARAMETER_SCALAR) return "scalar";
    if (kind == ORMEL_PARAMETER_VECTOR) return "vector";
    return std::to_string(kind);
}

int path_count(const model_spec& spec, const model_entry& entry) {
    if (entry.fixed_paths > 0) return entry.fixed_paths;
    if (entry.path_count_parameter.empty()) return 0;
    if (const auto* v = spec.find(entry.path_count_parameter)) {
        const double n = v->front();
        // Paths beyond the library's range are refused (or allowed) by the library's own answer.
        if (!(n >= 0.0) || n > 4096.0) return 0;
        return static_cast<int>(n);
    }
    for (const parameter_entry& p : entry.parameters)
        if (p.name == entry.path_count_parameter) return static_cast<int>(parse_number(p.default_text, p.name));
    return 0;
}

std::vector<double> filled_vector(const model_spec& spec, const model_entry& entry, const std::string& parameter) {
    const parameter_entry* p = nullptr;
    for (const parameter_entry& candidate : entry.parameters)
        if (candidate.name == parameter) p = &candidate;
    std::vector<double> values = spec.find(parameter) ? *spec.find(parameter) : std::vector<double>{};
    if (!p) return values;
    if (values.empty() && p->first_when_empty) values.push_back(*p->first_when_empty);
    const int paths = path_count(spec, entry);
    if (static_cast<int>(values.size()) < paths) values.resize(static_cast<std::size_t>(paths), p->fill);
    return values;
}

double scalar_value(const model_spec& spec, const model_entry& entry, const std::string& parameter) {
    if (const auto* v = spec.find(parameter)) return v->front();
    for (const parameter_entry& p : entry.parameters)
        if (p.name == parameter) return parse_number(p.default_text, entry.name + " " + parameter);
    throw usage_error("model '" + entry.name + "' has no parameter '" + parameter + "'");
}

double library_seed(std::uint64_t seed) { return static_cast<double>(seed % 2147483648ull); }

model_spec realisation_spec(const model_spec& spec, std::uint64_t k) {
    if (k == 0) return spec;
    model_spec out = spec;
    const double seed = scalar_value(spec, *find_model(spec.model), "SEED");
    out.set("SEED", {library_seed(derived_seed(static_cast<std::uint64_t>(seed), k))});
    return out;
}

void check_host_contract(const model_spec& spec, double sample_interval, double carrier_frequency) {
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval))
        throw usage_error("model '" + spec.model + "': the sample interval must be a positive number of seconds",
                          "the sample interval");
    if (const model_entry* entry = find_model(spec.model); entry && entry->check)
        entry->check(spec, sample_interval, carrier_frequency);
    check_sampling(spec, sample_interval, carrier_frequency);
}

std::unique_ptr<element> make_configured_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                                 bool allow_out_of_range) {
    if (!spec.profile.empty()) throw std::logic_error("PROFILE=" + spec.profile + " was not expanded before the run");
    check_element_settings(spec, allow_out_of_range);
    auto e = std::make_unique<element>(library, spec.model);
    const model_entry* entry = find_model(spec.model);
    model_spec full = spec;
    if (entry) {
        for (const parameter_entry& p : entry->parameters) {
            if (e->parameter_kind(p.name) != ORMEL_PARAMETER_VECTOR) continue;
            full.set(p.name, filled_vector(spec, *entry, p.name));
        }
    }
    for (const auto& [name, values] : full.settings) {
        const bool vector = e->parameter_kind(name) == ORMEL_PARAMETER_VECTOR;
        if (!vector && values.size() != 1)
            throw usage_error("model '" + spec.model + "': " + name + " is a scalar parameter and takes one value");
        for (double v : values) {
            const int answer = e->set_parameter(name, v);
            if (answer == 2 && !allow_out_of_range) {
                std::ostringstream msg;
                msg.precision(17);
                msg << "model '" << spec.model << "': " << name << "=" << v << " is outside its range "
                    << range_text(*e, name) << " (allow out-of-range values to run it anyway)";
                throw usage_error(msg.str(), "allow out-of-range values");
            }
            if (answer == 1 && !vector)
                throw usage_error("model '" + spec.model + "': the library does not accept parameter '" + name + "'");
        }
    }
    return e;
}

}  // namespace ormel::host
