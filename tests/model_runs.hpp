// An ordinary run of each model: the parameters a host would set and the signals it would offer,
// for tests that drive every model the library lists in the same way (threads, allocations).
#ifndef ORMEL_TESTS_MODEL_RUNS_HPP
#define ORMEL_TESTS_MODEL_RUNS_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.hpp"

namespace ormel::testing {

struct port_signal {
    int kind = ORMEL_SIGNAL_COMPLEX;
    std::size_t samples = 1024;
    double sample_interval = 1e-6;   // s
    double carrier_frequency = 9e8;  // Hz
    double amplitude = 1.0;
    double offset = 0.0;  // added to the real part: keeps a power input positive
};

struct model_run {
    std::vector<std::pair<std::string, double>> scalars;
    std::vector<std::pair<std::string, std::vector<double>>> vectors;
    std::vector<port_signal> ports{port_signal{}};
};

inline std::vector<double> path_values(double first, double step) {
    std::vector<double> v;
    for (int i = 0; i < 12; ++i) v.push_back(first + step * i);
    return v;
}

// A model the table does not know runs with its defaults on one complex port.
inline model_run run_of(const std::string& model) {
    static const std::map<std::string, model_run> runs = {
        {"awgn", {{{"NSAMP", 256}, {"SNR", 10}, {"SEED", 3}}, {}, {{ORMEL_SIGNAL_REAL, 256}}}},
        {"cawgn", {{{"NSAMP", 256}, {"SNR", 3}, {"SEED", 4}}, {}, {{ORMEL_SIGNAL_COMPLEX, 256}}}},
        {"awgnip",
         {{{"SNR", 0}, {"SEED", 5}}, {}, {{ORMEL_SIGNAL_REAL, 1, 0.25e-6}, {ORMEL_SIGNAL_REAL, 1, 1e-6, 0, 1.0, 4.0}}}},
        {"cawgnip",
         {{{"SNR", 6}, {"SEED", 6}},
          {},
          {{ORMEL_SIGNAL_COMPLEX, 1, 0.25e-6}, {ORMEL_SIGNAL_REAL, 1, 1e-6, 0, 1.0, 2.0}}}},
        {"indoorch", {{{"DELAY_SPREAD", 5e-8}}, {}, {{ORMEL_SIGNAL_COMPLEX, 1, 1e-8}}}},
        {"mnch",
         {{{"L", 3}}, {{"D", {0, 2, 5}}, {"GAIN", {1, 0.5, 0.25}}, {"PHASE", {0, 1, 2}}}, {{ORMEL_SIGNAL_COMPLEX, 1}}}},
        // Fast fading against the sample rate (no interpolation): every path needs a new block of
        // fading samples about every other evaluation.
        {"mrfc",
         {{{"FD", 200}, {"SEED", 7}},
          {{"T", path_values(0, 2.5e-4)}, {"RP", path_values(0, -2)}},
          {{ORMEL_SIGNAL_COMPLEX, 1024, 1e-3}}}},
        {"mrfch",
         {{{"L", 3}, {"VM", 120}, {"SEED", 8}},
          {{"D", {0, 1, 4}}, {"P", {0, -3, -6}}},
          {{ORMEL_SIGNAL_COMPLEX, 1024, 1e-3}}}},
    };
    const auto found = runs.find(model);
    return found != runs.end() ? found->second : model_run{};
}

// A deterministic, noise-like signal (no generator of the library involved).
inline std::vector<complex_value> test_signal(std::size_t n, double amplitude, double offset, std::uint32_t seed) {
    std::vector<complex_value> samples(n);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (auto& x : samples) {
        state = state * 1664525u + 1013904223u;
        const double re = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        state = state * 1664525u + 1013904223u;
        const double im = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        x = {offset + amplitude * re, amplitude * im};
    }
    return samples;
}

// Creates the element, sets its parameters and offers its signals; not yet prepared.
inline std::unique_ptr<host::element> start_run(const std::string& model, std::uint32_t signal_seed = 1) {
    auto e = make_element(model);
    const model_run run = run_of(model);
    for (const auto& [name, value] : run.scalars) e->set_parameter(name, value);
    for (const auto& [name, values] : run.vectors) e->append_vector_parameter(name, values);
    for (std::size_t p = 0; p < run.ports.size(); ++p) {
        const port_signal& s = run.ports[p];
        const int port = static_cast<int>(p);
        feed(*e, port, test_signal(s.samples, s.amplitude, s.offset, signal_seed + static_cast<std::uint32_t>(p)),
             s.kind);
        e->input(port).sample_interval = s.sample_interval;
        e->input(port).carrier_frequency = s.carrier_frequency;
    }
    return e;
}

}  // namespace ormel::testing

#endif
