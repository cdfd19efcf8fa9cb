// Elements made from element texts, and models as the library describes them through an element.
#ifndef ORMEL_HOST_MODEL_ELEMENTS_HPP
#define ORMEL_HOST_MODEL_ELEMENTS_HPP

#include <memory>
#include <string>
#include <vector>

#include "model_catalog.hpp"
#include "reference_host.hpp"

namespace ormel::host {

// Creates the element and sets every parameter the element text names through hook 28 (scalars, and
// vectors one value per call) after filling short vectors to one entry per path. A value the
// library answers as outside its range is a usage_error (subject "allow out-of-range values")
// unless allow_out_of_range.
std::unique_ptr<element> make_configured_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec,
                                                 bool allow_out_of_range);

// Sets one scalar parameter of an element that is not prepared (before its first prepare, or
// after a teardown and before the next), with the checks make_configured_element makes.
void set_scalar_parameter(element& e, const std::string& model, const std::string& name, double value,
                          bool allow_out_of_range);

// A model as the library describes it through a fresh element, with the catalog's names,
// units and defaults: what `models` prints and what other front ends show.
struct port_description {
    int type = ORMEL_SIGNAL_COMPLEX;
    double resistance = 0.0;
    int samples = 0;  // consumed (inputs) or produced (outputs) per evaluation
    bool flagged = false;
};
struct parameter_description {
    std::string name, kind, unit, range, default_text;  // kind and range are the library's answers
};
struct model_description {
    std::string name;
    std::string summary;  // empty for a model the catalog does not know
    std::string plugin;   // the plug-in that offers it ("ormel_channels", "ormel_tdl")
    std::vector<port_description> inputs, outputs;
    bool known = false;  // the catalog has its parameter names
    std::vector<parameter_description> parameters;
};
// Throws usage_error for a model the library does not offer (naming the ones it does).
model_description describe_model(const std::shared_ptr<plugin_library>& library, const std::string& name);

// Kind by hook 31 as text ("scalar", "vector" or the number the library answered).
std::string parameter_kind_text(element& e, const std::string& name);

// The library's range text by hook 30, empty when it has none.
std::string range_text(element& e, const std::string& name);

}  // namespace ormel::host

#endif
