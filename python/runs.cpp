#include "runs.hpp"

#include <memory>
#include <mutex>
#include <random>

#include "analysis_records.hpp"
#include "chain_analysis.hpp"
#include "element.hpp"
#include "input_hazards.hpp"
#include "library.hpp"
#include "signals.hpp"

namespace ormel::python {

namespace {

// The base from which elements without SEED get theirs, as numpy takes a seed: an integer, a
// numpy Generator (one draw of it), or None for fresh entropy, so that each call is a new
// realisation.
std::uint64_t base_seed(const py::object& seed) {
    if (seed.is_none()) {
        std::random_device entropy;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    }
    if (py::isinstance<py::int_>(seed) && !py::isinstance<py::bool_>(seed)) {
        const py::int_ value = seed.cast<py::int_>();
        if (value < py::int_(0)) throw py::value_error("seed must be 0 or more");
        return (value & py::int_(~0ull)).cast<std::uint64_t>();
    }
    if (py::hasattr(seed, "integers"))
        return seed.attr("integers")(0, py::int_(~0ull), py::arg("dtype") = "uint64", py::arg("endpoint") = true)
            .cast<std::uint64_t>();
    throw py::type_error("seed is an int, a numpy Generator or None");
}

// Every element of the chain whose model has a SEED and whose text gives none gets one derived
// from `base` and its place in the chain.
void seed_elements(std::vector<model_spec>& specs, std::uint64_t base) {
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const model_entry* entry = find_model(specs[k].model);
        if (!entry || specs[k].find("SEED")) continue;
        for (const parameter_entry& p : entry->parameters)
            if (p.name == "SEED") specs[k].set("SEED", {library_seed(derived_seed(base, k + 1))});
    }
}

}  // namespace

void warn_notes(const std::vector<run_note>& notes) {
    for (const run_note& n : notes) warn(n.text);
}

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
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary,
               const py::object& seed) {
    signal input = to_signal(x, "x");
    std::vector<model_spec> specs = to_chain(chain);
    const run_options options = make_options(dt, fc, power, power_dt, pad, allow_out_of_range);
    for (model_spec& spec : specs) spec = expanded(spec, dt, fc);
    seed_elements(specs, base_seed(seed));
    std::shared_ptr<plugin_library> library = current_library();
    std::vector<run_note> notes;
    {
        py::gil_scoped_release nogil;
        host_call([&] {
            check_chain(library, specs, options.allow_out_of_range);
            for (const model_spec& spec : specs) check_host_contract(spec, options.signal);
            notes = chain_notes(specs, dt, fc);
        });
    }
    warn_notes(notes);
    chain_result result;
    chain_summary figures;
    {
        py::gil_scoped_release nogil;
        const auto interruptible = interrupt_check();
        host_call([&] {
            result = run_chain(library, specs, input, options, interruptible);
            if (summary) figures = summarize_chain(specs, input, result);
        });
    }
    // A power given as samples can run out; one value is held throughout.
    const bool power_from_samples =
        !power.is_none() && !py::isinstance<py::float_>(power) && !py::isinstance<py::int_>(power);
    for (const stage_report& s : result.stages) warn_all(stage_notes(s, power_from_samples, "pad=True"));
    py::array y = to_array(result.output.samples, result.output.complex);
    if (!summary) return std::move(y);
    py::list stages;
    for (std::size_t k = 0; k < figures.stages.size(); ++k)
        stages.append(to_dict(stage_record(figures.stages[k], result.stages[k])));
    return py::make_tuple(y, stages);
}

}  // namespace ormel::python
