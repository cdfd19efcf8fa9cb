// One model as a front end shows it: ports, samples per evaluation and parameters, with kinds and
// range texts asked of the library (hooks 31 and 30) and the documented defaults from the catalog.
#ifndef ORMEL_HOST_MODEL_DESCRIPTION_HPP
#define ORMEL_HOST_MODEL_DESCRIPTION_HPP

#include <memory>
#include <string>
#include <vector>

#include "reference_host.hpp"

namespace ormel::host {

struct port_description {
    int type = ORMEL_SIGNAL_COMPLEX;  // 0 real, 1 complex
    double resistance = 0.0;          // ohm
    int samples_per_evaluation = 0;   // consumed (inputs) or produced (outputs)
    bool flagged = false;
};

struct parameter_description {
    std::string name;
    std::string kind;  // "scalar", "vector" or the number the library answered
    std::string unit;  // empty when dimensionless
    std::string range;
    std::string default_text;
};

struct model_description {
    std::string name;
    std::string summary;  // empty for a model the catalog does not know
    std::vector<port_description> inputs, outputs;
    std::vector<parameter_description> parameters;
};

// Throws usage_error for a model the library does not offer, naming the ones it does. The name is
// matched without regard to case, as on the command line.
model_description describe_model(const std::shared_ptr<plugin_library>& library, const std::string& name);

}  // namespace ormel::host

#endif
