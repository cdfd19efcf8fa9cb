/*
 * Builds the description a front end shows for one model, drawing on two sources. A temporary
 * element created from the library answers for ports, kinds and ranges, while the catalog row adds
 * summary, units and defaults. The lower-cased name must be in the library's own list before the
 * element is created.
 */
#include "model_description.hpp"

#include <algorithm>
#include <cctype>

#include "model_catalog.hpp"
#include "tool_errors.hpp"

namespace ormel::host {

model_description describe_model(const std::shared_ptr<plugin_library>& library, const std::string& name) {
    const auto names = library->model_names();
    std::string wanted = name;
    // std::tolower is undefined for negative char values, hence the cast to unsigned char first.
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(names.begin(), names.end(), wanted) == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        throw usage_error("unknown model '" + name + "' (known: " + known + ")");
    }
    element e(library, wanted);
    model_description d;
    d.name = wanted;
    // Without a row the ports are still reported, but the summary and the parameter list stay
    // empty.
    const model_entry* entry = find_model(wanted);
    if (entry) d.summary = entry->summary;
    const int inputs = e.num_inputs(), outputs = e.num_outputs();
    for (int p = 0; p < inputs; ++p)
        d.inputs.push_back({e.input_type(p), e.input_resistance(p), e.samples_consumed(p), e.is_input_flagged(p)});
    for (int p = 0; p < outputs; ++p)
        d.outputs.push_back({e.output_type(p), e.output_resistance(p), e.samples_produced(p), e.is_output_flagged(p)});
    if (entry)
        for (const parameter_entry& p : entry->parameters) {
            const char* range = e.describe_parameter(p.name);
            d.parameters.push_back(
                {p.name, parameter_kind_text(e, p.name), p.unit, range ? range : "", p.default_text});
        }
    return d;
}

}  // namespace ormel::host
