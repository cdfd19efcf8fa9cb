// The direct input readers read_as_complex and read_as_real against the general read_input: for
// every kind a host can answer, the same callbacks in the same order with the same arguments, and
// the same value, bit for bit (a negative zero and a NaN's payload included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

#include "host_fixture.hpp"

namespace {

using ormel::dravik::complex_value;
using ormel::dravik::host_callbacks;
using ormel::testing::same_bits;

struct call {
    int type;
    int port;
    int index;
    bool operator==(const call& other) const {
        return type == other.type && port == other.port && index == other.index;
    }
};

// What the callbacks answer and what they were asked.
struct host_answers {
    int kind = ORMEL_SIGNAL_COMPLEX;
    complex_value sample{0.0, 0.0};
    std::vector<call> calls;
};
host_answers answers;

int kind_of(const int* port) {
    answers.calls.push_back({ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND, *port, -1});
    return answers.kind;
}
complex_value complex_of(const int* port, const int* index) {
    answers.calls.push_back({ORMEL_CALLBACK_READ_COMPLEX_INPUT, *port, *index});
    return answers.sample;
}
double real_of(const int* port, const int* index) {
    answers.calls.push_back({ORMEL_CALLBACK_READ_REAL_INPUT, *port, *index});
    return answers.sample.re;
}
// Every out-argument must arrive as 0, as the general reader passes them.
double fixed_of(const int* port, const int* index, int* w, int* f, int* o, int* q, int* s) {
    answers.calls.push_back({ORMEL_CALLBACK_READ_FIXED_POINT_INPUT, *port, *index});
    EXPECT_EQ(*w | *f | *o | *q | *s, 0);
    *w = 16;
    *f = 8;
    return answers.sample.re;
}

host_callbacks test_callbacks() {
    host_callbacks callbacks;
    callbacks.install(ORMEL_CALLBACK_GET_INPUT_SIGNAL_KIND, reinterpret_cast<void (*)(void)>(kind_of));
    callbacks.install(ORMEL_CALLBACK_READ_COMPLEX_INPUT, reinterpret_cast<void (*)(void)>(complex_of));
    callbacks.install(ORMEL_CALLBACK_READ_REAL_INPUT, reinterpret_cast<void (*)(void)>(real_of));
    callbacks.install(ORMEL_CALLBACK_READ_FIXED_POINT_INPUT, reinterpret_cast<void (*)(void)>(fixed_of));
    return callbacks;
}

double nan_with_payload() {
    const std::uint64_t bits = 0x7FF8000000012345u;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

TEST(InputReads, DirectReadersMakeTheGeneralReadersCallsAndGiveItsValues) {
    const host_callbacks callbacks = test_callbacks();
    const complex_value samples[] = {
        {1.5, -2.25}, {-0.0, 0.0}, {nan_with_payload(), -std::numeric_limits<double>::infinity()}, {3.0, -0.0}};
    // 2 and 7: every kind but 0 and 1 is fixed-point.
    for (const int kind : {int{ORMEL_SIGNAL_REAL}, int{ORMEL_SIGNAL_COMPLEX}, 2, 7, -1}) {
        for (const complex_value& sample : samples) {
            answers.kind = kind;
            answers.sample = sample;
            const int port = kind == 7 ? 1 : 0;
            const int index = 5 + kind;

            answers.calls.clear();
            const ormel::dravik::input_sample general = callbacks.read_input(port, index);
            const std::vector<call> general_calls = answers.calls;
            const complex_value expected = general.as_complex();

            answers.calls.clear();
            complex_value direct{99.0, 99.0};
            callbacks.read_as_complex(port, index, direct);
            EXPECT_EQ(answers.calls, general_calls) << "kind " << kind;
            EXPECT_TRUE(same_bits(direct.re, expected.re) && same_bits(direct.im, expected.im)) << "kind " << kind;

            answers.calls.clear();
            const double real = callbacks.read_as_real(port, index);
            EXPECT_EQ(answers.calls, general_calls) << "kind " << kind;
            EXPECT_TRUE(same_bits(real, general.as_real())) << "kind " << kind;
        }
    }
}
