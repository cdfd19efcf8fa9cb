/*
 * Converts the one-line model text into the model_spec the host works with. parse_model_spec
 * checks parameter names against the model's catalog row and stores their numbers in the settings,
 * while PROFILE and DS go to fields of their own. make_model_spec serves callers that hold values
 * instead of text: it writes the text and passes it to the same parser, so both routes obey the
 * same rules. Parameter ranges are not checked here.
 */
#include "model_text.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "errors.hpp"
#include "model_catalog.hpp"
#include "number_text.hpp"

namespace ormel::host {

std::string lower_case(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string known_model(const std::string& written, const std::vector<std::string>& library_models) {
    const std::string name = lower_case(written);
    if (std::find(library_models.begin(), library_models.end(), name) == library_models.end())
        throw usage_error("unknown model '" + written + "' (known: " + joined(library_models) + ")");
    return name;
}

// The result points into the settings, so it should not be kept across a call of set, which can
// replace the values or grow the list. A null pointer means the parameter was not written.
const std::vector<double>* model_spec::find(const std::string& parameter) const {
    for (const auto& [name, values] : settings)
        if (name == parameter) return &values;
    return nullptr;
}

// Keeps one entry per name: a repeated parameter takes its last value but its first position, so
// A=1 B=2 A=3 ends as A=3, B=2.
void model_spec::set(const std::string& parameter, std::vector<double> values) {
    for (auto& [name, existing] : settings)
        if (name == parameter) {
            existing = std::move(values);
            return;
        }
    settings.emplace_back(parameter, std::move(values));
}

double parse_number(const std::string& text, const std::string& what, error_subject subject) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use and skips leading blanks, so both ends are
    // tested: "1.5x" fails because end is not at the terminator, " 1" because of its first
    // character.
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
    spec.model = known_model(word, library_models);
    const model_entry* entry = find_model(spec.model);
    while (words >> word) {
        // The first '=' splits the word, so A=B=3 has the name A and fails later on the value
        // "B=3". A word starting with '=' has no name.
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
        if (name == "DS") {
            // Not a model parameter: the delay spread of a profile tabled in units of it.
            spec.delay_spread = parse_number(word.substr(eq + 1), spec.model + " DS");
            // Written as a negated comparison so that NaN, for which every ordering test is false,
            // is refused too.
            if (!(spec.delay_spread > 0.0) || !std::isfinite(spec.delay_spread))
                throw usage_error("model '" + spec.model + "': DS must be a delay spread of more than 0 seconds");
            continue;
        }
        // The settings do not show where PROFILE stood, so names written after it are noted: with
        // A=1 PROFILE=X B=2 only B is listed.
        if (!spec.profile.empty()) spec.after_profile.push_back(name);
        std::vector<std::string> known;
        bool found = false;
        // A model without a catalog row has no known names, so any parameter written for it is
        // refused.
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
        // An empty item between commas, as in "1,,2", reaches parse_number and is refused. A
        // single trailing comma yields no further item, so "1,2," gives two values.
        std::istringstream items(word.substr(eq + 1));
        while (std::getline(items, item, ',')) values.push_back(parse_number(item, spec.model + " " + name));
        if (values.empty()) throw usage_error("model '" + spec.model + "': " + name + " has no value");
        spec.set(name, std::move(values));
    }
    return spec;
}

model_spec make_model_spec(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& settings,
                           const std::vector<std::string>& library_models,
                           const std::optional<keyword_profile>& profile) {
    // A blank, '=' or comma inside a name would change how the assembled text splits: the name "A
    // B" would become two words.
    const auto one_word = [](const std::string& word) { return word.find_first_of(" \t\n=,") == std::string::npos; };
    if (profile && !one_word(profile->name))
        throw usage_error("model '" + model + "': '" + profile->name + "' is not a profile name");
    std::string text = model;
    // Runs one step past the last setting so that a profile placed at the end is still written.
    // With two settings, at=0 puts it before both, and at=5 is cut to 2 and puts it after both.
    // The place matters because the parser records which names follow it.
    for (std::size_t k = 0; k <= settings.size(); ++k) {
        if (profile && std::min(profile->at, settings.size()) == k) text += " PROFILE=" + profile->name;
        if (k == settings.size()) break;
        const auto& [name, values] = settings[k];
        if (name.empty() || !one_word(name))
            throw usage_error("model '" + model + "': '" + name + "' is not a parameter name");
        if (values.empty()) throw usage_error("model '" + model + "': " + name + " has no value");
        text += " " + name + "=";
        // NaN and the infinities print as words the parser reads.
        for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + g(values[i], exact_digits);
    }
    return parse_model_spec(text, library_models);
}

}  // namespace ormel::host
