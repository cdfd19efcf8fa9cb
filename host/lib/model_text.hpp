// An element of a chain as a user writes it, "NAME PARAM=VALUE VECTOR=v1,v2,...", and how such a
// text is read: names checked against the catalog's rows, values as numbers.
#ifndef ORMEL_HOST_MODEL_TEXT_HPP
#define ORMEL_HOST_MODEL_TEXT_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace ormel::host {

// One element of a chain as the user wrote it: "NAME PARAM=VALUE VECTOR=v1,v2,...".
struct model_spec {
    std::string text;  // as written, for messages
    std::string model;
    std::vector<std::pair<std::string, std::vector<double>>> settings;  // in the order written
    // PROFILE=NAME as written (empty without one) and the parameters written after it; expanded by
    // expand_profile (profiles.hpp) once the run's sample interval is known.
    std::string profile{};
    std::vector<std::string> after_profile{};
    // DS=SECONDS: the delay spread a profile given in units of it is scaled to (0: none given).
    double delay_spread = 0.0;

    const std::vector<double>* find(const std::string& parameter) const;
    void set(const std::string& parameter, std::vector<double> values);  // replaces or appends
};

// Parses an element text ("NAME PARAM=VALUE VECTOR=v1,v2"); throws usage_error for malformed
// text, an unknown model (naming the known ones), a parameter the model does not have (naming
// its parameters) or a second PROFILE=.
model_spec parse_model_spec(const std::string& text, const std::vector<std::string>& library_models);

// A PROFILE= among a front end's keywords: the profile's name, and how many of the settings come
// before it (which decides the precedence between the profile's values and the settings').
struct keyword_profile {
    std::string name;
    std::size_t at = 0;
};

// The model_spec of one element from a model name and its settings (a front end's keywords), checked
// exactly as the text "NAME PARAM=v1,v2 ... PROFILE=NAME ..." would be: the values are written
// with enough digits to read back the same doubles. Throws usage_error as parse_model_spec does,
// and for a name that would be read as more than one word.
model_spec make_model_spec(const std::string& model,
                           const std::vector<std::pair<std::string, std::vector<double>>>& settings,
                           const std::vector<std::string>& library_models,
                           const std::optional<keyword_profile>& profile = std::nullopt);

// `what` names the value in the message; `subject` is passed to the usage_error.
double parse_number(const std::string& text, const std::string& what, error_subject subject = error_subject::none);

// ASCII letters folded to lower case, as model names are matched.
std::string lower_case(std::string s);
// The model name as matched (lower case); throws usage_error naming the known ones when the
// library does not offer it.
std::string known_model(const std::string& written, const std::vector<std::string>& library_models);

}  // namespace ormel::host

#endif
