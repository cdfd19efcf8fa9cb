#include "runs.hpp"

#include <memory>
#include <mutex>

#include "chain_analysis.hpp"
#include "element.hpp"
#include "library.hpp"

namespace ormel::python {

namespace {

// One stage's summary figures with what the scheduler reported of it.
py::dict figures_dict(const stage_summary& f, const stage_report& s) {
    py::dict d;
    d["label"] = f.label;
    d["model"] = s.model;
    d["samples_in"] = f.samples_in;
    d["samples_out"] = f.samples_out;
    d["evaluations"] = f.evaluations;
    d["ns_per_sample"] = f.ns_per_sample;
    d["input_power"] = f.input_power;
    d["output_power"] = f.output_power;
    d["measured_snr_db"] = f.measured_snr_db ? py::object(py::float_(*f.measured_snr_db)) : py::none();
    d["set_snr_db"] = f.set_snr_db ? py::object(py::float_(*f.set_snr_db)) : py::none();
    d["left_over"] = s.left_over;
    d["padded"] = s.padded;
    d["power_exhausted"] = s.power_exhausted;
    return d;
}

}  // namespace

std::vector<model_spec> to_chain(const py::object& chain) {
    py::list items;
    if (py::isinstance<py::str>(chain) || py::isinstance<py_element>(chain))
        items.append(chain);
    else
        items = py::list(chain);
    std::vector<model_spec> specs;
    std::shared_ptr<plugin_library> library = current_library();
    for (py::handle item : items) {
        if (py::isinstance<py::str>(item)) {
            const std::string text = item.cast<std::string>();
            py::gil_scoped_release nogil;
            specs.push_back(host_call([&] { return parse_model_spec(text, library->model_names()); }));
        } else if (py::isinstance<py_element>(item)) {
            py_element& e = item.cast<py_element&>();
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(e.mutex);
            specs.push_back(e.spec);
        } else {
            throw py::type_error("chain elements are element texts (\"cawgn SNR=15\") or Element objects, not " +
                                 std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        }
    }
    if (specs.empty()) throw host_failure("the chain is empty: give at least one element");
    return specs;
}

model_spec to_spec(const py::object& model) {
    if (!py::isinstance<py::str>(model) && !py::isinstance<py_element>(model))
        throw py::type_error("the model is an element text (\"mrfch VM=120\") or an Element");
    return to_chain(model).front();
}

py::object run(const py::object& x, const py::object& chain, double dt, double fc, const py::object& power,
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary) {
    signal input = to_signal(x, "x");
    std::vector<model_spec> specs = to_chain(chain);
    const run_options options = make_options(dt, fc, power, power_dt, pad, allow_out_of_range);
    for (model_spec& spec : specs) spec = expanded(spec, dt, fc);
    std::shared_ptr<plugin_library> library = current_library();
    chain_result result;
    chain_summary figures;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        host_call([&] {
            check_chain(library, specs, options.allow_out_of_range);
            result = run_chain(library, specs, input, options, interruptible);
            if (summary) figures = summarize_chain(specs, input, result);
        });
    }
    for (const stage_report& s : result.stages)
        if (s.left_over > 0) {
            const std::string note = s.label + ": " + std::to_string(s.left_over) +
                                     " sample(s) at the end fell short of a block and were not processed (pad=True "
                                     "fills them with zeros)";
            if (PyErr_WarnEx(PyExc_RuntimeWarning, note.c_str(), 1) != 0) throw py::error_already_set();
        }
    py::array y = to_array(result.output.samples, result.output.complex);
    if (!summary) return std::move(y);
    py::list stages;
    for (std::size_t k = 0; k < figures.stages.size(); ++k)
        stages.append(figures_dict(figures.stages[k], result.stages[k]));
    return py::make_tuple(y, stages);
}

}  // namespace ormel::python
