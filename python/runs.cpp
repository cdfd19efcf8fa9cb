#include "runs.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "analysis_records.hpp"
#include "chain_analysis.hpp"
#include "chain_stream.hpp"
#include "element.hpp"
#include "input_hazards.hpp"
#include "library.hpp"
#include "realisations.hpp"

namespace ormel::python {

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
            specs.push_back(
                without_gil([&] { return host_call([&] { return parse_model_spec(text, library->model_names()); }); }));
        } else if (py::isinstance<py_element>(item)) {
            py_element& e = item.cast<py_element&>();
            without_gil([&] {
                std::lock_guard<std::mutex> lock(e.mutex);
                specs.push_back(e.spec);
            });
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

namespace {

int thread_count(std::optional<int> threads, std::size_t rows) {
    if (threads) return *threads;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min<std::size_t>({processors, rows, 256}));
}

// A seed as numpy takes one: an integer, a numpy Generator (one draw of it), or None for fresh
// entropy, so that each call is an independent realisation.
std::uint64_t base_seed(const py::object& seed) {
    if (seed.is_none()) {
        std::random_device entropy;
        return (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy();
    }
    if (py::isinstance<py::int_>(seed) && !py::isinstance<py::bool_>(seed)) {
        const py::int_ value = seed.cast<py::int_>();
        if (value < py::int_(0) || value > py::int_(~0ull)) throw py::type_error("seed must be 0 to 2**64 - 1");
        return value.cast<std::uint64_t>();
    }
    if (py::hasattr(seed, "integers"))
        return seed.attr("integers")(0, py::int_(~0ull), py::arg("dtype") = "uint64", py::arg("endpoint") = true)
            .cast<std::uint64_t>();
    throw py::type_error("seed is an int, a numpy Generator or None");
}

}  // namespace

void warn_notes(const std::vector<run_note>& notes) {
    for (const run_note& n : notes) warn(n.text);
}

namespace {

// Samples per block of a streamed run: the runner's own piece, so that a block's input and output
// stay in cache on their way through.
constexpr std::size_t stream_block = 8192;
// Samples between two looks for an interrupt.
constexpr std::size_t interrupt_interval = std::size_t{1} << 16;

// One run streamed as the command line streams it: a block of the input converted as the first
// element stores it, pushed through the chain, and the chain's output written straight into the
// result's memory, so that the result is the only buffer as long as the signal. The result is allocated once, at the
// input's length, and fitted to the output's at the end (block models leave samples over or pad).
// An error on the way (a sample that is not finite, a failed evaluation, an interrupt) drops the
// result: the caller gets the exception and nothing else. An output its element type cannot hold
// is refused after the run's notes, as a whole run refuses it.
py::object run_streamed(const std::shared_ptr<plugin_library>& library, const std::vector<model_spec>& chain,
                        const sample_source& source, const run_options& options, npy_dtype wanted, bool summary,
                        bool power_from_samples) {
    const auto interruptible = interrupt_check();
    py::array y;
    void* memory = nullptr;
    npy_dtype d = npy_dtype::automatic;
    bool output_complex = false;
    const std::size_t capacity = source.size();
    std::size_t written = 0;
    std::vector<complex_value> beyond;  // output past the input's length, until the result is fitted
    std::exception_ptr refused;
    std::vector<stage_report> reports;
    chain_summary figures;
    without_gil([&] {
        host_call([&] {
            chain_stream stream(library, chain, options, source.complex(), summary);
            output_complex = stream.output_complex();
            const auto checked = [&](const complex_value* v, std::size_t count, std::size_t first) {
                try {
                    d = checked_element_type(v, count, first, output_complex, wanted, "dtype ");
                } catch (const std::exception&) {
                    refused = std::current_exception();
                }
                return !refused;
            };
            if (checked(nullptr, 0, 0))
                with_gil([&] {
                    y = py::array(numpy_dtype(d), py::array::ShapeContainer{static_cast<py::ssize_t>(capacity)});
                    memory = y.mutable_data();
                });
            const auto take = [&](const std::vector<complex_value>& out) {
                if (refused || out.empty() || !checked(out.data(), out.size(), written)) return;
                const std::size_t direct = written < capacity ? std::min(out.size(), capacity - written) : 0;
                write_samples(memory, d, written, out.data(), direct, output_complex);
                beyond.insert(beyond.end(), out.begin() + static_cast<std::ptrdiff_t>(direct), out.end());
                written += out.size();
            };
            std::vector<complex_value> out;
            for (std::size_t at = 0; at < source.size(); at += stream_block) {
                const std::size_t count = std::min(stream_block, source.size() - at);
                out.clear();
                source.visit(at, count, [&](auto first, auto last) { stream.push(first, last, out); });
                take(out);
                if ((at + count) % interrupt_interval == 0) interruptible(0.0);
            }
            out.clear();
            stream.finish(out);
            take(out);
            reports = stream.reports();
            if (summary) figures = stream.summary();
        });
    });
    if (!refused && written != capacity) {
        y.resize(py::array::ShapeContainer{static_cast<py::ssize_t>(written)}, false);
        if (!beyond.empty()) write_samples(y.mutable_data(), d, capacity, beyond.data(), beyond.size(), output_complex);
    }
    for (const stage_report& s : reports) warn_all(stage_notes(s, power_from_samples, "pad=True"));
    if (refused) host_call([&] { std::rethrow_exception(refused); });
    if (!summary) return std::move(y);
    py::list stages;
    for (std::size_t k = 0; k < figures.stages.size(); ++k)
        stages.append(to_dict(stage_record(figures.stages[k], reports[k])));
    return py::make_tuple(y, stages);
}

}  // namespace

py::object run(const py::object& x, const py::object& chain, double dt, double fc, const py::object& power,
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary,
               const py::object& seed_argument, std::optional<int> threads, const py::object& dtype) {
    const std::optional<std::uint64_t> seed = base_seed(seed_argument);
    py::array a = py::array::ensure(x);
    if (a && a.ndim() > 2)
        throw py::type_error("x must be a 1-D array (one run) or a 2-D array (realisations x samples), got shape " +
                             shape_text(a));
    const bool batch = a && a.ndim() == 2;
    std::vector<signal> rows;
    std::optional<sample_source> single;
    if (batch) {
        if (summary) throw py::type_error("summary=True takes a 1-D x (one run), got shape " + shape_text(a));
        if (a.shape(0) == 0) throw host_failure("x has no rows: give at least one realisation");
        for (py::ssize_t k = 0; k < a.shape(0); ++k) rows.push_back(to_signal(a[py::int_(k)], "x"));
    } else {
        single.emplace(x, "x");
    }
    const npy_dtype wanted = to_dtype(dtype);
    std::vector<model_spec> specs = to_chain(chain);
    const run_options options = make_options(dt, fc, power, power_dt, pad, allow_out_of_range);
    for (model_spec& spec : specs) spec = expanded(spec, dt, fc);
    std::shared_ptr<plugin_library> library = current_library();
    std::vector<run_note> notes;
    without_gil([&] {
        host_call([&] {
            check_chain(library, specs, options.allow_out_of_range);
            for (const model_spec& spec : specs) check_host_contract(spec, options.signal);
            notes = chain_notes(specs, dt, fc);
        });
    });
    warn_notes(notes);
    // A power given as samples can run out; one value is held throughout.
    const bool power_from_samples =
        !power.is_none() && !py::isinstance<py::float_>(power) && !py::isinstance<py::int_>(power);
    if (!batch)
        return run_streamed(library, realisation_chain(specs, seed, 0), *single, options, wanted, summary,
                            power_from_samples);
    std::vector<chain_result> results;
    const auto interruptible = interrupt_check();
    without_gil([&] {
        host_call([&] {
            results = run_realisations(library, specs, rows, options, seed, thread_count(threads, rows.size()),
                                       interruptible);
        });
    });
    // Every row ran the same chain over as many samples, so the first row's notes are every row's.
    for (const stage_report& s : results.front().stages) warn_all(stage_notes(s, power_from_samples, "pad=True"));
    const signal& first = results.front().output;
    const npy_dtype d = host_call([&] { return checked_element_type(first, wanted, "dtype "); });
    const std::size_t length = first.samples.size();
    py::array y(numpy_dtype(d),
                py::array::ShapeContainer{static_cast<py::ssize_t>(results.size()), static_cast<py::ssize_t>(length)});
    for (std::size_t k = 0; k < results.size(); ++k) {
        host_call([&] { checked_element_type(results[k].output, d, "dtype "); });
        fill_array(y, k * length, results[k].output);
    }
    return std::move(y);
}

std::vector<std::string> realisation(const py::object& chain, std::uint64_t k, std::optional<std::uint64_t> seed) {
    const std::vector<model_spec> specs = to_chain(chain);
    std::vector<std::string> texts;
    for (const model_spec& spec : realisation_chain(specs, seed, k)) texts.push_back(spec.text);
    return texts;
}

py::array gains(const py::object& model, std::size_t samples, double dt, double fc, bool allow_out_of_range,
                const py::object& dtype) {
    const npy_dtype wanted = to_dtype(dtype);
    const run_options options = make_options(dt, fc, py::none(), std::nullopt, false, allow_out_of_range);
    const model_spec spec = expanded(to_spec(model), dt, fc);
    std::shared_ptr<plugin_library> library = current_library();
    signal g;
    g.complex = true;
    without_gil([&] {
        host_call([&] {
            check_chain(library, {spec}, options.allow_out_of_range);
            g.samples = channel_gains(library, spec, samples, options);
        });
    });
    return to_array(g, wanted);
}

}  // namespace ormel::python
