// Python bindings of the blocks, in GNU Radio's own form: the classes derive from gnuradio.gr's
// block classes, so flowgraphs connect them like any other block.
#include <gnuradio/ormel/channel_cc.h>
#include <gnuradio/ormel/channel_ff.h>
#include <gnuradio/ormel/models.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

namespace py = pybind11;

namespace {

// Registers one block type, so the complex and the real channel get the same Python methods,
// argument names and defaults. Block must offer a make() taking these arguments in this order and
// returning a std::shared_ptr, the holder type named in class_.
template <class Block>
void bind_channel(py::module& m, const char* name, const char* doc) {
    py::class_<Block, gr::block, gr::basic_block, std::shared_ptr<Block>>(m, name, doc)
        .def(py::init([](const std::string& text, double samp_rate, double carrier_freq, std::optional<int64_t> seed,
                         const std::string& library, double power_samp_rate, bool pad) {
                 // None for seed becomes -1, so passing -1 from Python means the same as giving no
                 // seed.
                 return Block::make(text, samp_rate, carrier_freq, seed ? *seed : -1, library, power_samp_rate, pad);
             }),
             py::arg("text"), py::arg("samp_rate"), py::arg("carrier_freq") = gr::ormel::default_carrier_freq,
             py::arg("seed") = py::none(), py::arg("library") = "", py::arg("power_samp_rate") = 0.0,
             py::arg("pad") = false,
             // Loading the library and preparing the elements take no Python state.
             py::call_guard<py::gil_scoped_release>())
        .def("element_texts", &Block::element_texts)
        .def("elements", &Block::elements)
        .def(
            "set_parameter",
            [](Block& b, std::size_t element, const std::string& name, double value) {
                // The single-value overload wraps its number in a one-element list and calls the
                // same method as the list overload below. pybind11 tries overloads in turn: a
                // Python list does not convert to double, so it falls through to the second one.
                // The GIL is released only after the arguments are converted.
                b.set_parameter(element, name, {value});
            },
            py::arg("element"), py::arg("name"), py::arg("value"), py::call_guard<py::gil_scoped_release>())
        .def("set_parameter", &Block::set_parameter, py::arg("element"), py::arg("name"), py::arg("values"),
             py::call_guard<py::gil_scoped_release>())
        .def("set_text", &Block::set_text, py::arg("element"), py::arg("text"),
             py::call_guard<py::gil_scoped_release>())
        .def("held", &Block::held, py::call_guard<py::gil_scoped_release>());
}

}  // namespace

PYBIND11_MODULE(ormel_python, m) {
    m.attr("default_carrier_freq") = gr::ormel::default_carrier_freq;
    // gnuradio.gr must be imported before the blocks are bound. It registers gr::block and
    // gr::basic_block with pybind11, and class_ fails when a base type it names is not registered
    // yet.
    py::module::import("gnuradio.gr");
    bind_channel<gr::ormel::channel_cc>(m, "channel_cc", "ormel channel elements on complex streams");
    bind_channel<gr::ormel::channel_ff>(m, "channel_ff", "ormel channel elements on real streams");

    // Registered so that the entries describe() returns can be turned into Python objects. The
    // fields are read-only, and default_text appears as "default", a name C++ reserves as a
    // keyword.
    py::class_<gr::ormel::parameter_info>(m, "parameter_info")
        .def_readonly("name", &gr::ormel::parameter_info::name)
        .def_readonly("kind", &gr::ormel::parameter_info::kind)
        .def_readonly("unit", &gr::ormel::parameter_info::unit)
        .def_readonly("range", &gr::ormel::parameter_info::range)
        .def_readonly("default", &gr::ormel::parameter_info::default_text);
    // These plain functions return vectors as Python lists through pybind11/stl.h. A
    // std::invalid_argument thrown inside them arrives in Python as ValueError.
    m.def("model_names", &gr::ormel::model_names, py::arg("library") = "");
    m.def("describe", &gr::ormel::describe, py::arg("model"), py::arg("library") = "");
    m.def("complex_model", &gr::ormel::complex_model, py::arg("model"), py::arg("library") = "");
    m.def("power_model", &gr::ormel::power_model, py::arg("model"), py::arg("library") = "");
    m.def("profile_names", &gr::ormel::profile_names);
}
