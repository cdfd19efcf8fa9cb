// Shared fixture: the real plug-in loaded once per test program, and helpers to build an element
// through the reference host and feed it.
#ifndef ORMEL_TESTS_HOST_FIXTURE_HPP
#define ORMEL_TESTS_HOST_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// A double as its decimal and its exact bits, for failure messages.
inline std::string bits_text(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g [%a]", x, x);
    return text;
}

// Bit-for-bit equality of doubles (NaN payloads and the sign of zero included); a failure shows
// both values.
inline ::testing::AssertionResult same_bits(double a, double b) {
    std::uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    if (x == y) return ::testing::AssertionSuccess() << bits_text(a) << " both";
    return ::testing::AssertionFailure() << bits_text(a) << " against " << bits_text(b);
}

// Two sample sequences equal bit for bit, part by part; a failure names the first differing sample
// and shows both, or the two lengths.
inline ::testing::AssertionResult same_samples(const std::vector<complex_value>& a,
                                               const std::vector<complex_value>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!same_bits(a[i].re, b[i].re) || !same_bits(a[i].im, b[i].im))
            return ::testing::AssertionFailure()
                   << "first difference at sample " << i << " of " << a.size() << ": (" << bits_text(a[i].re) << ", "
                   << bits_text(a[i].im) << ") against (" << bits_text(b[i].re) << ", " << bits_text(b[i].im) << ")";
    if (a.size() != b.size())
        return ::testing::AssertionFailure()
               << a.size() << " samples against " << b.size() << ", the first " << n << " the same";
    return ::testing::AssertionSuccess() << "all " << n << " samples the same";
}

}  // namespace ormel::testing

#endif
