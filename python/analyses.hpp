// The analyses (BER sweeps, fading statistics, profile validation) and what the library and the
// host know before anything runs (models, their descriptions, the profiles, test signals).
#ifndef ORMEL_PYTHON_ANALYSES_HPP
#define ORMEL_PYTHON_ANALYSES_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.hpp"

namespace ormel::python {

py::dict ber(const py::object& ebn0_db, const std::optional<std::string>& modulation_name,
             const std::optional<std::string>& channel, const py::object& fading, std::optional<int> sps,
             std::optional<long long> errors, std::optional<long long> bits, std::optional<int> threads,
             std::optional<std::uint64_t> seed, std::optional<double> dt, std::optional<double> fc,
             std::optional<int> nsamp, bool allow_out_of_range);
// What the fading models' Doppler design realises at FD [Hz] and dt [s] against Clarke's figures.
py::dict doppler_figures(double fd, double dt);

py::dict fading_stats(const py::object& model, std::optional<double> dt, std::optional<double> fc,
                      std::optional<std::size_t> samples, std::optional<std::size_t> segments,
                      const py::object& thresholds_db, bool allow_out_of_range);
py::dict validate(const py::object& model, std::optional<double> fc, std::optional<std::size_t> realisations,
                  bool allow_out_of_range);
py::list profiles();
py::array make_test_signal(const std::string& kind, std::size_t samples, double dt, std::uint64_t seed, bool complex);
py::dict describe(const std::string& name);
std::vector<std::string> models();

}  // namespace ormel::python

#endif
