// What the host knows about each model from outside the library: the names of the parameters a
// user sets, their documented defaults and units, and the fill values the host uses for vector
// entries the user leaves out. Kinds and ranges are never kept here: they are asked of the
// library (hooks 31 and 30) whenever they are shown or checked.
#ifndef ORMEL_HOST_MODEL_CATALOG_HPP
#define ORMEL_HOST_MODEL_CATALOG_HPP

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.hpp"

namespace ormel::host {

struct parameter_entry {
    std::string name;
    std::string default_text;  // the model's documented default, as shown to users
    std::string unit{};        // empty when dimensionless
    // For vector parameters: the value the host fills in for paths the user did not describe.
    double fill = 0.0;
};

struct model_entry {
    std::string name;
    std::string summary;
    std::vector<parameter_entry> parameters;
    // Vector parameters that must hold one entry per path, and how many paths: the scalar that
    // counts them, or a fixed count.
    std::string path_count_parameter{};
    int fixed_paths = 0;
};

// The eight models, in the library's order; a model the library offers beyond these is shown
// without parameters.
const std::vector<model_entry>& model_catalog();
const model_entry* find_model(const std::string& name);

// One element of a chain as the user wrote it: "NAME PARAM=VALUE VECTOR=v1,v2,...".
struct model_spec {
    std::string text;  // as written, for messages
    std::string model;
    std::vector<std::pair<std::string, std::vector<double>>> settings;  // in the order written
    // PROFILE=NAME as written (empty without one) and the parameters written after it; expanded by
    // expand_profile (profiles.hpp) once the run's sample interval is known.
    std::string profile{};
    std::vector<std::string> after_profile{};

    const std::vector<double>* find(const std::string& parameter) const;
    void set(const std::string& parameter, std::vector<double> values);  // replaces or appends
};

// Parses a --model text ("NAME PARAM=VALUE VECTOR=v1,v2"); throws usage_error for malformed text, an unknown model
// (naming the known ones), a parameter the model does not have (naming its parameters) or a second
// PROFILE=.
model_spec parse_model_spec(const std::string& text, const std::vector<std::string>& library_models);

// Creates the element and sets every parameter the --model text names through hooks 28 (scalars, and
// vectors one value per call) after filling short vectors to one entry per path. A value the
// library answers as outside its range is a usage_error unless allow_out_of_range.
std::unique_ptr<element> make_configured_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                                 bool allow_out_of_range);

// Kind by hook 31 as text ("scalar", "vector" or the number the library answered).
std::string parameter_kind_text(element& e, const std::string& name);

// Number of paths the --model text describes (for vector filling and checks); 0 for models without paths.
int path_count(const model_spec& spec, const model_entry& entry);

double parse_number(const std::string& text, const std::string& what);

}  // namespace ormel::host

#endif
