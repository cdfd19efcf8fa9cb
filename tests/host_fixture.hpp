// Shared fixture: the real plug-in loaded once per test program, and helpers to build an element
// through the reference host and feed it.
#ifndef ORMEL_TESTS_HOST_FIXTURE_HPP
#define ORMEL_TESTS_HOST_FIXTURE_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference_host.hpp"

namespace ormel::testing {

using host::complex_value;

inline std::shared_ptr<host::plugin_library> plugin() {
    static const std::shared_ptr<host::plugin_library> library = host::plugin_library::load(ORMEL_LIBRARY_PATH);
    return library;
}

// Counting its callbacks, for the tests that check which ones a model makes.
inline std::unique_ptr<host::element> make_element(const std::string& model) {
    return std::make_unique<host::element>(plugin(), model, true, true);
}

// Port `port` delivers `samples` (kind 0 real: re only; kind 1 complex) from index 0.
inline void feed(host::element& e, int port, const std::vector<complex_value>& samples, int kind) {
    host::input_port& in = e.input(port);
    in.kind = kind;
    in.samples = samples;
    in.offset = 0;
}

inline void feed_real(host::element& e, int port, const std::vector<double>& values) {
    std::vector<complex_value> samples;
    samples.reserve(values.size());
    for (double v : values) samples.push_back(complex_value{v, 0.0});
    feed(e, port, samples, ORMEL_SIGNAL_REAL);
}

// Bit-for-bit equality of doubles (NaN payloads and the sign of zero included).
inline bool same_bits(double a, double b) {
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Two sample sequences equal bit for bit, part by part.
inline bool same_samples(const std::vector<complex_value>& a, const std::vector<complex_value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i].re, b[i].re) || !same_bits(a[i].im, b[i].im)) return false;
    return true;
}

}  // namespace ormel::testing

#endif
