// The Element class: one model configured by keywords, prepared, fed blocks and torn down.
#ifndef ORMEL_PYTHON_ELEMENT_HPP
#define ORMEL_PYTHON_ELEMENT_HPP

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion.hpp"
#include "reference_host.hpp"

namespace ormel::python {

using keyword_settings = std::vector<std::pair<std::string, std::vector<double>>>;

struct py_element {
    std::shared_ptr<plugin_library> library;
    // The keywords as given (a later setting of one replaces its value in place, a new one goes
    // last), the model_spec they make, and a profile's place among them.
    keyword_settings settings;
    std::optional<keyword_profile> profile;
    model_spec spec;
    bool allow_out_of_range = false;
    int input_type = ORMEL_SIGNAL_COMPLEX;
    int output_type = ORMEL_SIGNAL_COMPLEX;
    std::vector<std::string> vector_parameters;  // by the library's answer to hook 31
    std::unique_ptr<element_runner> runner;      // while prepared
    // One thread at a time in the element: the library's contract, and the runner's buffers.
    std::mutex mutex;

    ~py_element() {
        if (!runner) return;
        try {
            runner->teardown();
        } catch (...) {
            // Nothing can be reported from a destructor; the element is released either way.
        }
    }

    std::string label() const { return "element (" + spec.model + ")"; }

    const parameter_entry* parameter(const std::string& name) const {
        if (const model_entry* entry = find_model(spec.model))
            for (const parameter_entry& p : entry->parameters)
                if (p.name == name) return &p;
        return nullptr;
    }
};

std::unique_ptr<py_element> make_element(const std::string& model, bool allow_out_of_range, const py::kwargs& params);
py::object get_parameter(py_element& e, const std::string& name);
void set_parameter(py_element& e, const std::string& name, py::handle value);
py_element& prepare(py_element& e, double dt, double fc, const py::object& power, std::optional<double> power_dt);
py::array process(py_element& e, py::handle block);
py::array finish(py_element& e, bool pad);
void teardown(py_element& e);

}  // namespace ormel::python

#endif
