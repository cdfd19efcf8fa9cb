#include "model_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tool_errors.hpp"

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

}  // namespace

const std::vector<model_entry>& model_catalog() {
    // Vector fills: a missing mrfc path is inactive (power -inf dB); missing mnch and mrfch paths
    // are unit paths at delay 0, so "mrfch L=2" alone is two equal-power paths.
    static const std::vector<model_entry> catalog{
        {"awgn", "real white Gaussian noise at SNR against the measured block power", noise_block_parameters()},
        {"awgnip", "real white Gaussian noise against a power input on port 1", noise_power_port_parameters()},
        {"cawgn", "circular complex white Gaussian noise at SNR against the block power", noise_block_parameters()},
        {"cawgnip", "circular complex noise against a power input on port 1", noise_power_port_parameters()},
        {"indoorch",
         "indoor multipath, exponentially decaying taps drawn at prepare",
         {{"DELAY_SPREAD", "0", "s"}, {"RIN", max_double, "ohm"}, {"ROUT", "0", "ohm"}}},
        {"mnch",
         "fixed multipath channel, up to 12 paths",
         {{"L", "3", "paths"},
          {"D", "empty; missing: 0", "samples", 0.0},
          {"GAIN", "empty; missing: 1", "linear", 1.0},
          {"PHASE", "empty; missing: 0", "rad", 0.0},
          {"RIN", max_double, "ohm"},
          {"ROUT", "0", "ohm"}},
         "L"},
        {"mrfc",
         "12-path Rayleigh fading with Doppler frequency FD",
         {{"FD", "1", "Hz"},
          {"SEED", "0", ""},
          {"T", "empty; missing: 0", "s", 0.0},
          {"RP", "empty; host: path 0 at 0, others -inf", "dB", minus_infinity},
          {"RIN", max_double, "ohm"},
          {"ROUT", "0", "ohm"}},
         "",
         12},
        {"mrfch",
         "Rayleigh fading from mobile speed VM and the carrier frequency",
         {{"L", "3", "paths"},
          {"VM", "12", "km/h"},
          {"SEED", "0", ""},
          {"D", "empty; missing: 0", "samples", 0.0},
          {"P", "empty; missing: 0", "dB", 0.0},
          {"RIN", max_double, "ohm"},
          {"ROUT", "0", "ohm"}},
         "L"},
    };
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

double parse_number(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw usage_error(what + ": '" + text + "' is not a number");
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

std::string parameter_kind_text(element& e, const std::string& name) {
    const int kind = e.parameter_kind(name);
    if (kind == 16) return "scalar";
    if (kind == 32) return "vector";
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

std::unique_ptr<element> make_configured_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                                 bool allow_out_of_range) {
    if (!spec.profile.empty()) throw std::logic_error("PROFILE=" + spec.profile + " was not expanded before the run");
    auto e = std::make_unique<element>(library, spec.model);
    const model_entry* entry = find_model(spec.model);
    model_spec full = spec;
    if (entry) {
        const int paths = path_count(spec, *entry);
        for (const parameter_entry& p : entry->parameters) {
            if (e->parameter_kind(p.name) != 32) continue;
            std::vector<double> values = spec.find(p.name) ? *spec.find(p.name) : std::vector<double>{};
            if (values.empty() && spec.model == "mrfc" && p.name == "RP") values.push_back(0.0);
            if (static_cast<int>(values.size()) < paths) values.resize(static_cast<std::size_t>(paths), p.fill);
            full.set(p.name, std::move(values));
        }
    }
    for (const auto& [name, values] : full.settings) {
        const bool vector = e->parameter_kind(name) == 32;
        if (!vector && values.size() != 1)
            throw usage_error("model '" + spec.model + "': " + name + " is a scalar parameter and takes one value");
        for (double v : values) {
            const int answer = e->set_parameter(name, v);
            if (answer == 2 && !allow_out_of_range) {
                std::ostringstream msg;
                msg.precision(17);
                msg << "model '" << spec.model << "': " << name << "=" << v << " is outside its range "
                    << e->describe_parameter(name) << " (use --allow-out-of-range to run it anyway)";
                throw usage_error(msg.str());
            }
            if (answer == 1 && !vector)
                throw usage_error("model '" + spec.model + "': the library does not accept parameter '" + name + "'");
        }
    }
    return e;
}

}  // namespace ormel::host
