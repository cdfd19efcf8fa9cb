// Runs of the second plug-in's tdl model through the reference host, for its tests.
#ifndef ORMEL_TESTS_TDL_RUNS_HPP
#define ORMEL_TESTS_TDL_RUNS_HPP

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reference_host.hpp"

namespace ormel::testing {

inline std::shared_ptr<host::plugin_library> tdl_plugin() {
    static const std::shared_ptr<host::plugin_library> library = host::plugin_library::load(ORMEL_TDL_LIBRARY_PATH);
    return library;
}

struct tdl_setup {
    std::vector<std::pair<std::string, double>> scalars;
    std::vector<double> t{0.0}, p{0.0}, doppler;
    double dt = 1e-3;
};

inline std::unique_ptr<host::element> make_tdl(const tdl_setup& s) {
    auto e = std::make_unique<host::element>(tdl_plugin(), "tdl");
    for (const auto& [name, value] : s.scalars) e->set_parameter(name, value);
    e->append_vector_parameter("T", s.t);
    e->append_vector_parameter("P", s.p);
    e->append_vector_parameter("DOPPLER", s.doppler);
    e->input(0).sample_interval = s.dt;
    return e;
}

// Prepares the element and runs `input` through it in evaluations of up to 1024 samples; the
// answer of the first evaluation that refuses, or 0, and the output so far in `output`.
inline int run_tdl(host::element& e, const std::vector<host::complex_value>& input,
                   std::vector<host::complex_value>& output) {
    e.input(0).samples = input;
    e.input(0).offset = 0;
    e.clear_outputs();
    if (e.prepare() != 0) return -1;
    while (e.input(0).offset < input.size()) {
        const std::size_t n = std::min<std::size_t>(1024, input.size() - e.input(0).offset);
        e.input(0).sample_count = static_cast<int>(n);
        const int answer = e.evaluate();
        if (answer != 0) {
            output = e.output(0).samples;
            return answer;
        }
        e.input(0).offset += n;
    }
    output = e.output(0).samples;
    return 0;
}

}  // namespace ormel::testing

#endif
