/*
 * Turns keyword arguments into a checked model and runs it block by block for Python. Creation and
 * every parameter change rebuild the model_spec from the keyword list, and an element takes a
 * changed spec only after the host's checks pass. prepare() expands a profile for the given signal
 * attributes and starts the runner; process() and finish() throw host_failure without one, while
 * teardown() then does nothing. Python values are converted outside without_gil, and the host work
 * on an existing element runs inside it under the element's mutex.
 */
#include "element.hpp"

#include <algorithm>

#include "chain_analysis.hpp"
#include "input_hazards.hpp"
#include "library.hpp"
#include "model_elements.hpp"
#include "profiles.hpp"
#include "runs.hpp"

namespace ormel::python {

namespace {

// Checks an element text as a new element would be: a profile is expanded at the host's default signal
// attributes, which a later prepare() replaces by its own.
void check_element(const std::shared_ptr<plugin_library>& library, const model_spec& spec, bool allow_out_of_range) {
    // Only an expanded copy is checked, as a chain of one element; the caller's spec keeps its
    // PROFILE.
    check_chain(library, {expand_profile(spec, default_sample_interval, default_carrier_frequency).spec},
                allow_out_of_range);
}

// The keywords and model_spec with one parameter replaced, checked as a new element would be.
std::pair<keyword_settings, model_spec> respecified(const py_element& e, const std::string& name,
                                                    std::vector<double> values) {
    // Works on a copy, so a rejected value leaves the element as it was. The caller holds e.mutex.
    keyword_settings settings = e.settings;
    auto it = std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.first == name; });
    // Replacing in place keeps the profile's index valid. With settings {A, B} and the profile at
    // 1, a new A still precedes the profile, and an added C lands at index 2, after it.
    if (it != settings.end())
        it->second = std::move(values);
    else
        settings.emplace_back(name, std::move(values));
    model_spec checked = make_model_spec(e.spec.model, settings, e.library->model_names(), e.profile);
    check_element(e.library, checked, e.allow_out_of_range);
    return {std::move(settings), std::move(checked)};
}

}  // namespace

std::unique_ptr<py_element> make_element(const std::string& model, bool allow_out_of_range, const py::kwargs& params) {
    auto e = std::make_unique<py_element>();
    for (const auto& [key, value] : params) {
        const std::string name = py::str(key);
        if (name == "PROFILE") {
            if (!py::isinstance<py::str>(value)) throw py::type_error("PROFILE takes a profile name, e.g. 'EVA70'");
            // The count of keywords read so far marks the place: A=1, PROFILE='X', B=2 gives
            // settings {A, B} and place 1.
            e->profile = keyword_profile{value.cast<std::string>(), e->settings.size()};
            continue;
        }
        e->settings.emplace_back(name, to_values(name, value));
    }
    e->library = current_library();
    e->allow_out_of_range = allow_out_of_range;
    // No other thread can reach the new element yet, so its mutex is not taken.
    without_gil([&] {
        host_call([&] {
            e->spec = make_model_spec(model, e->settings, e->library->model_names(), e->profile);
            const model_spec run_spec =
                expand_profile(e->spec, default_sample_interval, default_carrier_frequency).spec;
            // The probe only answers questions about types and parameter kinds and is gone when
            // the lambda ends; prepare() starts the element that processes samples.
            auto probe = make_configured_element(e->library, run_spec, allow_out_of_range);
            e->input_type = probe->input_type(0);
            e->output_type = probe->output_type(0);
            if (const model_entry* entry = find_model(e->spec.model))
                for (const parameter_entry& p : entry->parameters)
                    if (probe->parameter_kind(p.name) == ORMEL_PARAMETER_VECTOR) e->vector_parameters.push_back(p.name);
        });
    });
    return e;
}

py::object get_parameter(py_element& e, const std::string& name) {
    if (name == "PROFILE") return e.profile ? py::object(py::str(e.profile->name)) : py::object(py::none());
    std::vector<double> values;
    bool set = false;
    without_gil([&] {
        // The values are copied out under the lock, and the Python object is built from the copy
        // afterwards.
        std::lock_guard<std::mutex> lock(e.mutex);
        if (const auto* v = e.spec.find(name)) {
            values = *v;
            set = true;
        }
    });
    const parameter_entry* p = e.parameter(name);
    if (!p) {
        // The same message as for setting an unknown parameter.
        without_gil([&] {
            std::lock_guard<std::mutex> lock(e.mutex);
            // Called for its exception alone: the result is dropped and e does not change. The
            // throw below covers the case where the host accepts the name.
            host_call([&] { respecified(e, name, {0.0}); });
        });
        throw host_failure("model '" + e.spec.model + "' has no parameter '" + name + "'");
    }
    const bool vector =
        std::find(e.vector_parameters.begin(), e.vector_parameters.end(), name) != e.vector_parameters.end();
    if (!set) {
        if (vector) return py::array_t<double>(0);
        try {
            return py::float_(parse_number(p->default_text, name));
        } catch (const std::exception&) {
            return py::none();
        }
    }
    if (vector) return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
    return py::float_(values.front());
}

void set_parameter(py_element& e, const std::string& name, py::handle value) {
    // The profile's place among the keywords decides which values win, so it is fixed at creation.
    if (name == "PROFILE") throw host_failure(e.label() + ": PROFILE is given when the element is created");
    std::vector<double> values = to_values(name, value);
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        // If this throws, neither assignment runs, so settings and spec stay in step. A running
        // runner is not touched; the new value counts from the next prepare().
        auto [settings, spec] = host_call([&] { return respecified(e, name, std::move(values)); });
        e.settings = std::move(settings);
        e.spec = std::move(spec);
    });
}

py_element& prepare(py_element& e, double dt, double fc, const py::object& power, std::optional<double> power_dt) {
    run_options o = make_options(dt, fc, power, power_dt, false, e.allow_out_of_range);
    port_attributes signal = o.signal;
    signal.kind = e.input_type;
    model_spec spec;
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        // The lock covers only this copy. A parameter set by another thread after it waits for the
        // next prepare().
        spec = e.spec;
    });
    spec = expanded(spec, dt, fc);
    std::vector<run_note> notes;
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        host_call([&] {
            if (e.runner) {
                // Emptying e.runner first means that a throwing teardown() leaves the element
                // unprepared, not holding a runner that is half torn down.
                auto old = std::move(e.runner);
                old->teardown();
            }
            e.runner = start_element(e.library, spec, e.label(), signal, o);
            notes = chain_notes({spec}, dt, fc);
        });
    });
    // Warnings come last, when the new runner is in place, so a warning raised as an exception
    // still leaves the element prepared.
    warn_notes(notes);
    return e;
}

py::array process(py_element& e, py::handle block) {
    signal in = to_signal(block, "block");
    if (in.complex && e.input_type != ORMEL_SIGNAL_COMPLEX)
        throw py::type_error(e.spec.model + " takes real samples, got a complex block");
    std::vector<complex_value> out;
    const auto interruptible = interrupt_check();
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        host_call([&] {
            // Tested under the lock, since another thread may tear the element down before this
            // one gets it.
            if (!e.runner) throw host_failure(e.label() + " is not prepared: call prepare() first");
            check_chain_input(in, e.spec, e.input_type);
            out.reserve(in.samples.size());
            // In slices, so that an interrupt is seen while a long block runs; the output is the
            // same as one push gives.
            const std::size_t slice = std::size_t{1} << 16;
            // A block of 150000 samples goes in as 65536, 65536 and 18928. An empty block pushes
            // nothing and returns an empty array.
            for (std::size_t at = 0; at < in.samples.size(); at += slice) {
                e.runner->push(in.samples.data() + at, std::min(slice, in.samples.size() - at), out);
                interruptible(0.0);
            }
        });
    });
    const bool complex = e.output_type == ORMEL_SIGNAL_COMPLEX;
    if (!complex)
        for (auto& v : out) v.im = 0.0;
    return to_array(out, complex);
}

py::array finish(py_element& e, bool pad) {
    std::vector<complex_value> out;
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        host_call([&] {
            if (!e.runner) throw host_failure(e.label() + " is not prepared: call prepare() first");
            // The runner stays in place afterwards; teardown() or another prepare() removes it.
            e.runner->finish(pad, out);
        });
    });
    const bool complex = e.output_type == ORMEL_SIGNAL_COMPLEX;
    if (!complex)
        for (auto& v : out) v.im = 0.0;
    return to_array(out, complex);
}

void teardown(py_element& e) {
    without_gil([&] {
        std::lock_guard<std::mutex> lock(e.mutex);
        // A second teardown() is a no-op, so a with block may end after an explicit one.
        if (!e.runner) return;
        auto old = std::move(e.runner);
        host_call([&] { old->teardown(); });
    });
}

}  // namespace ormel::python
