// Chains run on whole arrays.
#ifndef ORMEL_PYTHON_RUNS_HPP
#define ORMEL_PYTHON_RUNS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.hpp"
#include "input_hazards.hpp"

namespace ormel::python {

// Element texts and Element objects as the host's model specs.
std::vector<model_spec> to_chain(const py::object& chain);

// One element given as a text or an Element, for the analyses that take a single model.
model_spec to_spec(const py::object& model);

// A 1-D x runs the chain once; a 2-D x runs row k through realisation k of the chain
// (realisations.hpp), rows on `threads` threads (None: one per processor, at most one per row).
// `seed` as numpy takes one (an int, a numpy Generator, or None for fresh entropy) seeds every
// element that names no SEED.
py::object run(const py::object& x, const py::object& chain, double dt, double fc, const py::object& power,
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary, const py::object& seed,
               std::optional<int> threads, const py::object& dtype);

// The host's notes before a run, as RuntimeWarnings.
void warn_notes(const std::vector<run_note>& notes);

// The element texts row k of a batch runs.
std::vector<std::string> realisation(const py::object& chain, std::uint64_t k, std::optional<std::uint64_t> seed);

// The gains a flat fading channel applies to each of `samples` samples.
py::array gains(const py::object& model, std::size_t samples, double dt, double fc, bool allow_out_of_range,
                const py::object& dtype);

}  // namespace ormel::python

#endif
