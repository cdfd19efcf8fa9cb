// Chains run on whole arrays.
#ifndef ORMEL_PYTHON_RUNS_HPP
#define ORMEL_PYTHON_RUNS_HPP

#include <optional>
#include <vector>

#include "conversion.hpp"
#include "input_hazards.hpp"

namespace ormel::python {

// Element texts and Element objects as the host's model specs.
std::vector<model_spec> to_chain(const py::object& chain);

// One element given as a text or an Element, for the analyses that take a single model.
model_spec to_spec(const py::object& model);

// Elements without SEED get seeds derived from `seed` (an int, a numpy Generator, or None for fresh
// entropy), numpy's convention.
py::object run(const py::object& x, const py::object& chain, double dt, double fc, const py::object& power,
               std::optional<double> power_dt, bool pad, bool allow_out_of_range, bool summary, const py::object& seed);

// The host's notes before a run, as RuntimeWarnings.
void warn_notes(const std::vector<run_note>& notes);

}  // namespace ormel::python

#endif
