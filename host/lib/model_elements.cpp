/*
 * Turns a parsed model text into a configured element, and reads a model's description back from a
 * temporary one. make_configured_element checks the spec, creates the element, completes the
 * vectors in a copy of the spec and sends each value through set_value, which decides whether the
 * library's numeric answer becomes a usage_error. set_scalar_parameter takes the same route, so a
 * later change of one value meets the same checks.
 */
#include "model_elements.hpp"

#include <sstream>
#include <stdexcept>

#include "errors.hpp"
#include "input_hazards.hpp"

namespace ormel::host {

std::string range_text(element& e, const std::string& name) {
    // Hook 30 may answer a null pointer.
    const char* range = e.describe_parameter(name);
    return range ? range : "";
}

model_description describe_model(const std::shared_ptr<plugin_library>& library, const std::string& name) {
    const std::string wanted = known_model(name, library->model_names());
    element e(library, wanted);
    model_description d;
    d.name = wanted;
    d.plugin = e.library().plugin_name();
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

namespace {

// One value through hook 28: a scalar's value, or the next entry of a vector.
void set_value(element& e, const std::string& model, const std::string& name, double v, bool vector,
               bool allow_out_of_range) {
    const int answer = e.set_parameter(name, v);
    if (answer == 2 && !allow_out_of_range) {
        std::ostringstream msg;
        // Seventeen significant digits tell any two doubles apart. At the stream's default of six,
        // 1.0000000000000002 would print as 1 and could look equal to the limit it exceeds.
        msg.precision(17);
        msg << "model '" << model << "': " << name << "=" << v << " is outside its range " << range_text(e, name)
            << run_anyway_hint();
        throw usage_error(msg.str(), error_subject::out_of_range);
    }
    // For a vector entry, answer 1 raises no error; for a scalar it ends the setup.
    if (answer == 1 && !vector)
        throw usage_error("model '" + model + "': the library does not accept parameter '" + name + "'");
}

}  // namespace

std::unique_ptr<element> make_configured_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                                 bool allow_out_of_range) {
    // A logic_error, not a usage_error: a profile name still present here means the caller skipped
    // the expansion step, not that the user wrote something wrong.
    if (!spec.profile.empty()) throw std::logic_error("PROFILE=" + spec.profile + " was not expanded before the run");
    check_element_settings(spec, allow_out_of_range);
    auto e = std::make_unique<element>(library, spec.model);
    const model_entry* entry = find_model(spec.model);
    // Filling reads the untouched spec and writes to this copy, so one filled vector cannot
    // influence the filling of the next.
    model_spec full = spec;
    if (entry) {
        for (const parameter_entry& p : entry->parameters) {
            // Scalars the user left out are not sent at all; only vectors are completed from the
            // catalog.
            if (e->parameter_kind(p.name) != ORMEL_PARAMETER_VECTOR) continue;
            full.set(p.name, filled_vector(spec, *entry, p.name));
        }
    }
    // The user's settings come first in their written order, then the vectors added by filling.
    // Entries of one vector must go in path order, because each call supplies the next one.
    for (const auto& [name, values] : full.settings) {
        const bool vector = e->parameter_kind(name) == ORMEL_PARAMETER_VECTOR;
        if (!vector && values.size() != 1)
            throw usage_error("model '" + spec.model + "': " + name + " is a scalar parameter and takes one value");
        for (double v : values) set_value(*e, spec.model, name, v, vector, allow_out_of_range);
    }
    return e;
}

void set_scalar_parameter(element& e, const std::string& model, const std::string& name, double value,
                          bool allow_out_of_range) {
    set_value(e, model, name, value, false, allow_out_of_range);
}

}  // namespace ormel::host
