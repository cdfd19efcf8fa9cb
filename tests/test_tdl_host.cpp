// The second plug-in through the host library: both plug-ins loaded and listed together, tdl run by
// profile name, and the bit error rate over a flat Rician tdl against its theory.
//
// The Rician theory (an AWGN error averaged over the Rice law by Simpson's rule) is checked against
// the independent moment-generating-function form of the same average,
// (1/pi) int_0^{pi/2} M(-g / sin^2 t) dt with M(s) = (1+K)/(1+K-s) exp(K s/(1+K-s)), to 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ber.hpp"
#include "fading_stats.hpp"
#include "host_fixture.hpp"
#include "library_location.hpp"
#include "model_elements.hpp"
#include "profiles.hpp"

namespace {

using namespace ormel::host;

constexpr double pi = 3.141592653589793;

std::shared_ptr<plugin_library> both() {
    static const std::shared_ptr<plugin_library> library = load_plugins(ORMEL_LIBRARY_PATH);
    return library;
}

TEST(TdlHost, BothPluginsAreListedTogetherEachModelWithItsOwn) {
    const std::vector<std::string> names = both()->model_names();
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names.back(), "tdl");
    EXPECT_EQ(describe_model(both(), "tdl").plugin, "ormel_tdl");
    EXPECT_EQ(describe_model(both(), "MRFC").plugin, "ormel_channels");
    // An element of each runs through its own plug-in's hooks.
    element t(both(), "TDL");
    EXPECT_EQ(t.samples_produced(0), 1024);
    EXPECT_EQ(&t.library(), both()->owner_of("tdl").get());
    element m(both(), "mrfc");
    EXPECT_EQ(&m.library(), both().get());
    EXPECT_THROW(element(both(), "nosuch"), std::invalid_argument);
}

TEST(TdlHost, TwentyThreeTapProfileRunsAtNrSampleRate) {
    const double dt = 1 / 30.72e6;
    const model_spec spec =
        expand_profile(parse_model_spec("tdl PROFILE=TDL-A DS=300e-9 FD=100 SEED=1", both()->model_names()), dt, 3.5e9)
            .spec;
    ASSERT_EQ(spec.find("T")->size(), 23u);
    EXPECT_NEAR(rms_delay_spread(*spec.find("T"), *spec.find("P")), 300e-9, 300e-9 * 1e-4);
    auto e = make_configured_element(both(), spec, false);
    e->input(0).sample_interval = dt;
    e->input(0).samples.assign(4096, complex_value{1.0, 0.0});
    ASSERT_EQ(e->prepare(), 0);
    for (int i = 0; i < 4; ++i) {
        e->input(0).offset = static_cast<std::size_t>(i) * 1024;
        e->input(0).sample_count = 1024;
        ASSERT_EQ(e->evaluate(), 0);
    }
    EXPECT_EQ(e->output(0).samples.size(), 4096u);
}

// BPSK's error over a Rician channel by the moment generating function.
double rician_bpsk_by_mgf(double k, double g) {
    const int n = 20000;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * (pi / 2) / n;
        const double s2 = std::sin(t) * std::sin(t);
        const double d = (1 + k) * s2 + g;
        sum += (1 + k) * s2 / d * std::exp(-k * g / d);
    }
    return sum * (pi / 2) / n / pi;
}

TEST(TdlHost, RicianTheoryIsTheAverageOverTheRiceLaw) {
    for (const double k_db : {0.0, 6.3, 13.3, 22.0})
        for (const double ebn0 : {0.0, 10.0, 20.0}) {
            const double k = std::pow(10.0, k_db / 10), g = std::pow(10.0, ebn0 / 10);
            const double theory = theoretical_ber(modulation::bpsk, ebn0, true, k);
            EXPECT_NEAR(theory / rician_bpsk_by_mgf(k, g), 1.0, 1e-6) << k_db << " dB at " << ebn0;
        }
    // Its limits: Rayleigh as K vanishes, no fading for an infinite K.
    EXPECT_NEAR(theoretical_ber(modulation::qpsk, 10, true, 1e-9) / theoretical_ber(modulation::qpsk, 10, true), 1.0,
                1e-6);
    EXPECT_EQ(theoretical_ber(modulation::qpsk, 10, true, INFINITY), theoretical_ber(modulation::qpsk, 10, false));
}

TEST(TdlHost, BerOverFlatRicianAgreesWithTheory) {
    // Every point runs its 2e6 bits, 10^4 Doppler periods at 100 samples per period, so that the
    // standard errors come from batches of the fading rather than from the bits alone.
    for (const char* fading : {"tdl K=13.3 FD=100", "tdl K=3 FD=100 DOPPLER=2"}) {
        ber_options o;
        o.mod = modulation::qpsk;
        o.noise_model = "cawgn";
        o.fading = parse_model_spec(fading, both()->model_names());
        o.ebn0_db = {0.0, 4.0, 8.0};
        o.max_errors = 1LL << 40;
        o.max_bits = 2000000;
        o.sample_interval = 1e-4;
        o.seed = 3;
        const std::vector<ber_point> points = run_ber(both(), o, {});
        ASSERT_EQ(points.size(), 3u);
        const double k = find_model("tdl")->k_factor(*o.fading);
        for (const ber_point& p : points) {
            EXPECT_EQ(p.theory, theoretical_ber(modulation::qpsk, p.ebn0_db, true, k));
            EXPECT_TRUE(p.check().within()) << fading << " at " << p.ebn0_db << " dB: " << p.ber << " against "
                                            << p.theory << " +- " << p.standard_error;
        }
    }
}

}  // namespace

TEST(TdlHost, FadingStatisticsRefuseWhatRayleighTheoryCannotJudge) {
    // A direct component or another Doppler spectrum would be judged against the classical
    // Rayleigh process and come out "outside" on every figure.
    const struct {
        const char* text;
        bool refused;
    } cases[] = {{"tdl FD=100 K=6", true},     {"tdl FD=100 DOPPLER=2", true},  {"tdl FD=100 DOPPLER=1", true},
                 {"tdl FD=100 K=-inf", false}, {"tdl FD=100 DOPPLER=0", false}, {"tdl FD=100", false}};
    for (const auto& c : cases) {
        fading_options o;
        o.spec = parse_model_spec(c.text, both()->model_names());
        if (c.refused)
            EXPECT_THROW(plan_fading(o), usage_error) << c.text;
        else
            EXPECT_NO_THROW(plan_fading(o)) << c.text;
    }
}
