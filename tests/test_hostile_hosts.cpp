// Faults found by driving the library with hostile values, each kept as the smallest host run that
// shows it: whatever a host sets, within the binary contract, the library answers soundly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host_fixture.hpp"

namespace {

using namespace ormel::testing;

// Every sample index the library asked the host for, through the complex reader.
std::vector<int> indices_read;
ormel_complex_value record_index(const int*, const int* index) {
    indices_read.push_back(*index);
    return {1.0, 0.0};
}

TEST(HostileHosts, MnchDelayBeyondTheIntegersNeverAsksForANegativeIndex) {
    // NaN and delays below -2^31 truncate to the most negative integer, which has no negation.
    for (double delay : {std::nan(""), -1e300, -2147483649.0}) {
        auto e = make_element("mnch");
        e->set_parameter("L", 1);
        e->append_vector_parameter("D", {delay});
        e->append_vector_parameter("GAIN", {1});
        e->append_vector_parameter("PHASE", {0});
        feed(*e, 0, {}, ORMEL_SIGNAL_COMPLEX);
        e->install_raw_callback(ORMEL_CALLBACK_READ_COMPLEX_INPUT, reinterpret_cast<void (*)(void)>(record_index));
        ASSERT_EQ(e->prepare(), 0);
        indices_read.clear();
        ASSERT_EQ(e->evaluate(), 0);
        EXPECT_EQ(indices_read, std::vector<int>{std::numeric_limits<int>::max()}) << delay;
    }
}

TEST(HostileHosts, NoiseBlockBeyondTheSampleIndicesIsRefused) {
    // Stored despite answer 2; no host can offer such a block (hook 22 cannot even state its size).
    for (const char* model : {"awgn", "cawgn"})
        for (double nsamp : {2147483648.0, 1e300, std::numeric_limits<double>::infinity()}) {
            auto e = make_element(model);
            EXPECT_EQ(e->set_parameter("NSAMP", nsamp), ORMEL_PARAMETER_OUT_OF_RANGE);
            feed(*e, 0, {{1.0, 0.0}}, ORMEL_SIGNAL_COMPLEX);
            ASSERT_EQ(e->prepare(), 0);
            EXPECT_NE(e->evaluate(), 0) << model << " " << nsamp;
            EXPECT_TRUE(e->output(0).samples.empty()) << model << " " << nsamp;
            // A block size set back within range runs again.
            e->set_parameter("NSAMP", 3);
            EXPECT_EQ(e->evaluate(), 0) << model;
            EXPECT_EQ(e->output(0).samples.size(), 3u) << model;
        }
}

TEST(HostileHosts, MrfchPathCountFarBeyondTwelveIsRefusedUnlessDescribed) {
    // Each path's state holds a block of 1024 samples: an L of 2^31 - 1 would ask for 32 TiB in
    // pieces small enough that no single allocation fails.
    auto e = make_element("mrfch");
    EXPECT_EQ(e->set_parameter("L", 2147483647.0), ORMEL_PARAMETER_OUT_OF_RANGE);
    e->append_vector_parameter("D", {0, 1});
    e->append_vector_parameter("P", {0, -3});
    feed(*e, 0, std::vector<complex_value>(1024, complex_value{1.0, 0.0}), ORMEL_SIGNAL_COMPLEX);
    e->input(0).sample_interval = 1e-5;
    e->input(0).carrier_frequency = 9e8;
    EXPECT_NE(e->prepare(), 0);
    EXPECT_NE(e->evaluate(), 0);
    EXPECT_TRUE(e->output(0).samples.empty());
    // Thirteen paths that D and P describe are served like any others.
    e->set_parameter("L", 13);
    e->append_vector_parameter("D", std::vector<double>(11, 0.0));
    e->append_vector_parameter("P", std::vector<double>(11, -10.0));
    EXPECT_EQ(e->prepare(), 0);
    EXPECT_EQ(e->evaluate(), 0);
    EXPECT_EQ(e->output(0).samples.size(), 1024u);
}

}  // namespace
