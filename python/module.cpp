// The module's definition: which names Python sees, their arguments, defaults and docstrings. The
// functions behind them live by seam: conversion.hpp (values, exceptions), library.hpp, element.hpp,
// runs.hpp and analyses.hpp.

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "analyses.hpp"
#include "ber.hpp"
#include "conversion.hpp"
#include "docstrings.hpp"
#include "element.hpp"
#include "fading_stats.hpp"
#include "library.hpp"
#include "number_text.hpp"
#include "result_record.hpp"
#include "runs.hpp"
#include "signals.hpp"

using namespace ormel::python;

namespace {

// A docstring names the host library's defaults and rules by marker, so that its prose says what
// the code does. The texts live as long as the process: Python keeps pointers to them.
const char* documented(const char* text) {
    namespace host = ormel::host;
    // A deque does not move its strings when it grows, so pointers handed out earlier stay valid;
    // a vector would move them, and short strings keep their characters inside the object.
    static std::deque<std::string>& kept = *new std::deque<std::string>;
    // Default-constructed, so the figures quoted in the docstring are the ones a sweep starts
    // from.
    const host::ber_options ber;
    const std::pair<const char*, std::string> facts[] = {
        {"@dt@", host::g(host::default_sample_interval)},
        {"@fc@", host::g(host::default_carrier_frequency / 1e6) + " MHz"},
        {"@verdict@", host::g(host::verdict_standard_errors)},
        {"@z@", host::g(host::interval_z, 3)},
        {"@fewest_batches@", std::to_string(host::fewest_batches)},
        {"@fewest_error_batches@", std::to_string(host::ber_fewest_error_batches)},
        {"@first_gains_periods@", host::g(host::first_gains_doppler_periods)},
        {"@least_fading_samples@", std::to_string(host::least_default_fading_samples)},
        {"@ber_defaults@", "the noise model ``" + ber.noise_model + "``, " + host::modulation_name(ber.mod) + ", " +
                               std::to_string(ber.max_errors) + " errors or " + std::to_string(ber.max_bits) +
                               " bits, " + std::to_string(ber.threads) + " thread, seed " + std::to_string(ber.seed)},
    };
    std::string s = text;
    // The search resumes behind the inserted value, so a value that itself contained its marker
    // could not loop forever. A marker found at 10 and replaced by seven characters continues at
    // 17.
    for (const auto& [marker, value] : facts)
        for (std::size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at + value.size()))
            s.replace(at, std::strlen(marker), value);
    kept.push_back(std::move(s));
    return kept.back().c_str();
}

}  // namespace

// Runs when Python imports the module. Default arguments are converted to Python objects here,
// once, and not at each call.
PYBIND11_MODULE(ormel_channels, m) {
    m.doc() = module_doc;
    // Error derives from ValueError, so callers may catch either. A py::type_error is not a
    // host_failure and reaches Python as a plain TypeError.
    py::register_exception<host_failure>(m, "Error", PyExc_ValueError);
    m.attr("Error").attr("__doc__") = error_doc;
    m.attr("__version__") = ORMEL_VERSION;

    // What the library and the host know, before anything runs.
    m.def("models", &models, models_doc);
    m.def("describe", &describe, py::arg("name"), describe_doc);
    m.def("profiles", &profiles, profiles_doc);
    // Whatever follows py::kw_only() must be named by the caller, so the order of those arguments
    // is not part of what Python code depends on.
    m.def("signal", &make_test_signal, py::arg("kind"), py::arg("samples"), py::kw_only(),
          py::arg("dt") = default_sample_interval, py::arg("seed") = default_signal_seed, py::arg("complex") = true,
          documented(signal_doc));
    m.def("run", &run, py::arg("x"), py::arg("chain"), py::kw_only(), py::arg("dt") = default_sample_interval,
          py::arg("fc") = default_carrier_frequency, py::arg("power") = py::none(), py::arg("power_dt") = py::none(),
          py::arg("pad") = false, py::arg("allow_out_of_range") = false, py::arg("summary") = false,
          py::arg("seed") = py::none(), py::arg("threads") = py::none(), py::arg("dtype") = py::none(),
          documented(run_doc));
    m.def("realisation", &realisation, py::arg("chain"), py::arg("k"), py::kw_only(), py::arg("seed") = py::none(),
          realisation_doc);
    m.def("gains", &gains, py::arg("model"), py::arg("samples"), py::kw_only(), py::arg("dt") = default_sample_interval,
          py::arg("fc") = default_carrier_frequency, py::arg("allow_out_of_range") = false,
          py::arg("dtype") = py::none(), documented(gains_doc));
    // An argument left at None arrives as an empty optional, which lets the function behind it
    // tell "not given" from a value; the defaults are thus not repeated here.
    m.def("ber", &ber, py::arg("ebn0_db"), py::kw_only(), py::arg("modulation") = py::none(),
          py::arg("channel") = py::none(), py::arg("fading") = py::none(), py::arg("sps") = py::none(),
          py::arg("errors") = py::none(), py::arg("bits") = py::none(), py::arg("threads") = py::none(),
          py::arg("seed") = py::none(), py::arg("dt") = py::none(), py::arg("fc") = py::none(),
          py::arg("nsamp") = py::none(), py::arg("allow_out_of_range") = false, documented(ber_doc));
    m.def("doppler_figures", &ormel::python::doppler_figures, py::arg("fd"), py::arg("dt"), doppler_figures_doc);
    m.def("fading_stats", &fading_stats, py::arg("model"), py::kw_only(), py::arg("dt") = py::none(),
          py::arg("fc") = py::none(), py::arg("samples") = py::none(), py::arg("segments") = py::none(),
          py::arg("thresholds_db") = py::none(), py::arg("allow_out_of_range") = false, documented(fading_stats_doc));
    m.def("validate_profile", &validate, py::arg("model"), py::kw_only(), py::arg("fc") = py::none(),
          py::arg("realisations") = py::none(), py::arg("allow_out_of_range") = false,
          documented(validate_profile_doc));
    m.def("use_library", &use_library, py::arg("path") = py::none(), use_library_doc);
    m.def("library_path", &library_path, library_path_doc);

    // The class uses pybind11's default unique_ptr holder, which is what make_element() returns.
    // prepare() and __enter__ return a reference to an instance pybind11 already knows, so Python
    // gets the same object back and calls can be chained.
    py::class_<py_element>(m, "Element", element_doc)
        .def(py::init([](const std::string& model, bool allow_out_of_range, const py::kwargs& params) {
                 return make_element(model, allow_out_of_range, params);
             }),
             py::arg("model"), py::kw_only(), py::arg("allow_out_of_range") = false, element_init_doc)
        .def("prepare", &prepare, py::arg("dt") = default_sample_interval, py::arg("fc") = default_carrier_frequency,
             py::arg("power") = py::none(), py::arg("power_dt") = py::none(),
             py::return_value_policy::reference_internal, documented(prepare_doc))
        .def("process", &process, py::arg("block"), process_doc)
        .def("finish", &finish, py::arg("pad") = false, finish_doc)
        .def("teardown", &teardown, teardown_doc)
        .def_property_readonly(
            "model", [](const py_element& e) { return e.spec.model; }, "str: the model's name.")
        .def_property_readonly(
            "profile",
            [](const py_element& e) { return e.profile ? std::optional<std::string>(e.profile->name) : std::nullopt; },
            "str or None: the standard profile given as PROFILE=, expanded at each prepare().")
        .def_property_readonly(
            "prepared",
            [](py_element& e) {
                // The flag is copied out under the mutex; it may be out of date by the time Python
                // looks at it if another thread prepares or tears down.
                return without_gil([&] {
                    std::lock_guard<std::mutex> lock(e.mutex);
                    return static_cast<bool>(e.runner);
                });
            },
            "bool: True between prepare() and teardown().")
        .def_property_readonly(
            "parameters",
            [](py_element& e) {
                // Names are collected first and the lock is dropped before the loop below, because
                // get_parameter() locks the same non-recursive mutex and would deadlock. They are
                // C++ strings since Python objects must not be made without the GIL.
                std::vector<std::string> names;
                without_gil([&] {
                    std::lock_guard<std::mutex> lock(e.mutex);
                    for (const auto& setting : e.spec.settings) names.push_back(setting.first);
                });
                py::dict d;
                for (const std::string& name : names) d[py::str(name)] = get_parameter(e, name);
                return d;
            },
            "dict: the parameters set on this element (the others keep their documented defaults).")
        .def("__getitem__", &get_parameter, py::arg("name"))
        .def("__setitem__", &set_parameter, py::arg("name"), py::arg("value"))
        .def("__getattr__",
             [](py_element& e, const std::string& name) -> py::object {
                 // Python calls __getattr__ only after the normal lookup fails, so a method or
                 // property wins over a parameter of the same name. AttributeError, unlike Error,
                 // is what hasattr() and getattr() with a default expect.
                 if (!e.parameter(name)) throw py::attribute_error("Element has no attribute '" + name + "'");
                 return get_parameter(e, name);
             })
        .def("__setattr__",
             [](py::object self, const std::string& name, py::object value) {
                 py_element& e = self.cast<py_element&>();
                 // Python calls __setattr__ for every assignment, so parameters are picked out
                 // first. The rest goes to object's own __setattr__, since a plain setattr would
                 // come back here without end; a read-only property such as model then raises
                 // AttributeError.
                 if (e.parameter(name)) return set_parameter(e, name, value);
                 py::module_::import("builtins").attr("object").attr("__setattr__")(self, name, value);
             })
        .def(
            "__enter__",
            [](py_element& e) -> py_element& {
                // The flag is read in its own locked section, which has to end before prepare()
                // takes the mutex. An element that is already prepared keeps its dt, fc and power;
                // only an unprepared one gets the defaults.
                bool prepared = false;
                without_gil([&] {
                    std::lock_guard<std::mutex> lock(e.mutex);
                    prepared = static_cast<bool>(e.runner);
                });
                if (!prepared) prepare(e, default_sample_interval, default_carrier_frequency, py::none(), std::nullopt);
                return e;
            },
            py::return_value_policy::reference_internal)
        .def("__exit__", [](py_element& e, const py::args&) { teardown(e); })
        .def("__repr__", [](py_element& e) {
            // Text and state are copied under one lock, so the two describe the same moment even
            // while another thread changes the element.
            std::string text;
            bool prepared = false;
            without_gil([&] {
                std::lock_guard<std::mutex> lock(e.mutex);
                text = e.spec.text;
                prepared = static_cast<bool>(e.runner);
            });
            return "<ormel_channels.Element '" + text + "'" + (prepared ? " prepared" : "") + ">";
        });
}
