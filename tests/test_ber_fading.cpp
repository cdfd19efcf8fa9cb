// Bit error rates over flat Rayleigh fading at the sample rates and speeds link-level work uses,
// against the closed forms, with the host's defaults: the noise against the transmitted mean
// power, units and stopping rule as the host sizes them.
//
// Statistics: each point's standard error is the spread between independent batches (whole units
// where a unit is shorter than 20 Doppler periods); a point stops at 100 errors only with 20
// batches and 50 of them holding errors (independent fades), or at 2.5e7 bits. Every point must
// have that standard error and lie within 3 of it of theory; at 0 to 20 dB the standard error
// must be under half the BER. That catches a noise that follows the fades where it is gross (6
// times low at VM 3 and 20 dB, almost no errors at 30 dB), not its 40 % at VM 12 and 20 dB,
// which takes some ten times the bits.
// Fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ber.hpp"
#include "host_fixture.hpp"
#include "model_text.hpp"

namespace {

using namespace ormel::host;

struct faded_case {
    const char* fading;
    double dt;
};

class BerOverFading : public ::testing::TestWithParam<std::tuple<faded_case, modulation>> {};

TEST_P(BerOverFading, EveryPointFrom0To30DbLiesWithin3StandardErrorsOfRayleighTheory) {
    const auto library = ormel::testing::plugin();
    const auto& [c, mod] = GetParam();
    ber_options o;
    o.mod = mod;
    o.fading = parse_model_spec(c.fading, library->model_names());
    o.sample_interval = c.dt;
    o.ebn0_db = {0.0, 10.0, 20.0, 30.0};
    o.threads = 4;
    o.seed = 7;
    o.max_bits = 25000000;
    const std::vector<ber_point> points = run_ber(library, o, {});
    for (const ber_point& p : points) {
        ASSERT_TRUE(p.has_verdict()) << p.ebn0_db << " dB: " << p.errors << " errors in " << p.bits << " bits";
        EXPECT_TRUE(p.within()) << p.ebn0_db << " dB: BER " << p.ber << ", theory " << p.theory << ", s.e. "
                                << p.standard_error;
        if (p.ebn0_db <= 20.0) {
            EXPECT_LT(p.standard_error, p.theory / 2.0) << p.ebn0_db;
        }
        // The interval is the verdict's standard error's.
        EXPECT_NEAR(p.high - p.ber, 1.959963984540054 * p.standard_error, 1e-12 * p.ber);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndSpeeds, BerOverFading,
    ::testing::Combine(::testing::Values(faded_case{"mrfch L=1 VM=3", 1e-6}, faded_case{"mrfch L=1 VM=12", 1e-6},
                                         faded_case{"mrfch L=1 VM=120", 1e-6}, faded_case{"mrfch L=1 VM=120", 1e-4}),
                       ::testing::Values(modulation::qpsk, modulation::bpsk)),
    [](const auto& info) {
        const faded_case& c = std::get<0>(info.param);
        std::string name = std::string(modulation_name(std::get<1>(info.param))) + "_" + c.fading + "_dt" +
                           (c.dt < 1e-5 ? "1e_6" : "1e_4");
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(BerNotes, ANoiseThatMeasuresItsBlockAfterSlowFadingIsWarnedAbout) {
    const auto library = ormel::testing::plugin();
    ber_options o;
    o.mod = modulation::qpsk;
    o.fading = parse_model_spec("mrfch L=1 VM=12", library->model_names());
    o.sample_interval = 1e-6;
    o.noise_model = "cawgn";
    bool warned = false;
    for (const run_note& n : ber_notes(o, plan_ber(library, o)))
        warned = warned || (n.warning && n.text.find("the noise follows the fades") != std::string::npos);
    EXPECT_TRUE(warned);
    o.noise_model = "cawgnip";  // the default: against the transmit power
    for (const run_note& n : ber_notes(o, plan_ber(library, o))) EXPECT_FALSE(n.warning) << n.text;
}

}  // namespace
