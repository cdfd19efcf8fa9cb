// Standard channel profiles: the tables as published, their expansion into mrfc, mrfch and mnch
// parameters, the precedence of explicit parameters, the errors, and the path powers mrfc
// produces from a profile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "errors.hpp"
#include "fading_stats.hpp"
#include "host_fixture.hpp"
#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "profile_validation.hpp"
#include "profiles.hpp"
#include "scheduler.hpp"

namespace {

using namespace ormel::host;

struct published_row {
    const char* name;
    const char* source;
    std::vector<double> delays_ns;
    std::vector<double> powers_db;
    bool gaussian_doppler;
};

// Typed from the published tables, independently of the host's own.
const std::vector<published_row>& published() {
    static const std::vector<published_row> rows{
        {"EPA", "3GPP TS 36.101 Annex B.2", {0, 30, 70, 90, 110, 190, 410}, {0, -1, -2, -3, -8, -17.2, -20.8}, false},
        {"EVA",
         "3GPP TS 36.101 Annex B.2",
         {0, 30, 150, 310, 370, 710, 1090, 1730, 2510},
         {0, -1.5, -1.4, -3.6, -0.6, -9.1, -7, -12, -16.9},
         false},
        {"ETU",
         "3GPP TS 36.101 Annex B.2",
         {0, 50, 120, 200, 230, 500, 1600, 2300, 5000},
         {-1, -1, -1, 0, 0, 0, -3, -5, -7},
         false},
        {"PEDA", "ITU-R M.1225, Pedestrian A", {0, 110, 190, 410}, {0, -9.7, -19.2, -22.8}, false},
        {"PEDB",
         "ITU-R M.1225, Pedestrian B",
         {0, 200, 800, 1200, 2300, 3700},
         {0, -0.9, -4.9, -8, -7.8, -23.9},
         false},
        {"VEHA", "ITU-R M.1225, Vehicular A", {0, 310, 710, 1090, 1730, 2510}, {0, -1, -9, -10, -15, -20}, false},
        {"VEHB",
         "ITU-R M.1225, Vehicular B",
         {0, 300, 8900, 12900, 17100, 20000},
         {-2.5, 0, -12.8, -10, -25.2, -16},
         false},
        {"TU6", "COST 207 typical urban, 6 paths", {0, 200, 600, 1600, 2400, 5000}, {-3, 0, -2, -6, -8, -10}, true},
        {"RA6", "COST 207 rural area, 6 paths", {0, 100, 200, 300, 400, 500}, {0, -4, -8, -12, -16, -20}, true},
        {"BU6", "COST 207 bad urban, 6 paths", {0, 400, 1000, 1600, 5000, 6600}, {-3, 0, -3, -5, -2, -4}, true},
        {"HT6", "COST 207 hilly terrain, 6 paths", {0, 200, 400, 600, 15000, 17200}, {0, -2, -4, -7, -6, -12}, true},
        {"TDLA30",
         "3GPP TS 38.104 / TS 38.141 Annex G",
         {0, 10, 15, 20, 25, 50, 65, 75, 105, 135, 150, 290},
         {-15.5, 0, -5.1, -5.1, -9.6, -8.2, -13.1, -11.5, -11.0, -16.2, -16.6, -26.2},
         false},
        {"TDLB100",
         "3GPP TS 38.104 / TS 38.141 Annex G",
         {0, 10, 20, 30, 35, 45, 55, 120, 170, 245, 330, 480},
         {0, -2.2, -0.6, -0.6, -0.3, -1.2, -5.9, -2.2, -0.8, -6.3, -7.5, -7.1},
         false},
        {"TDLC300",
         "3GPP TS 38.104 / TS 38.141 Annex G",
         {0, 65, 70, 190, 195, 200, 240, 325, 520, 1045, 1510, 2595},
         {-6.9, 0, -7.7, -2.5, -2.4, -9.9, -8.0, -6.6, -7.1, -13.0, -14.2, -16.0},
         false},
    };
    return rows;
}

template <class T>
std::string listed(const std::vector<T>& values) {
    std::ostringstream out;
    for (std::size_t k = 0; k < values.size(); ++k) out << (k ? ", " : "") << values[k];
    return out.str();
}

std::vector<std::string> library_models() { return ormel::testing::plugin()->model_names(); }

profile_expansion expand(const std::string& text, double dt, double fc = 2e9) {
    return expand_profile(parse_model_spec(text, library_models()), dt, fc);
}

// The same for tdl, which the second plug-in offers beside the first.
profile_expansion expand_tdl(const std::string& text, double dt, double fc = 2e9) {
    std::vector<std::string> names = library_models();
    names.push_back("tdl");
    return expand_profile(parse_model_spec(text, names), dt, fc);
}

std::vector<double> setting(const profile_expansion& e, const std::string& name) {
    const std::vector<double>* v = e.spec.find(name);
    return v ? *v : std::vector<double>{};
}

std::string run_host(const std::string& args, int& status) {
    const std::string command =
        std::string("'") + ORMEL_HOST_PATH + "' --library '" + ORMEL_LIBRARY_PATH + "' " + args + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        const int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return out;
}

TEST(Profiles, TableAndListingHoldThePublishedValues) {
    ASSERT_EQ(channel_profiles().size(), published().size());
    int status = -1;
    const std::string listing = run_host("profiles", status);
    EXPECT_EQ(status, 0);
    for (std::size_t i = 0; i < published().size(); ++i) {
        const published_row& want = published()[i];
        const channel_profile& have = channel_profiles()[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(have.name, want.name);
        EXPECT_EQ(have.source, want.source);
        EXPECT_EQ(have.delays_ns, want.delays_ns);
        EXPECT_EQ(have.powers_db, want.powers_db);
        // The listing's block for this profile, up to the next blank line.
        const std::size_t at = listing.find("\n" + std::string(want.name) + ": " + want.source + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::string block = listing.substr(at, listing.find("\n\n", at + 1) - at);
        EXPECT_NE(block.find("paths   " + std::to_string(want.delays_ns.size()) + "\n"), std::string::npos);
        EXPECT_NE(block.find("delays  " + listed(want.delays_ns) + "\n"), std::string::npos) << block;
        EXPECT_NE(block.find("powers  " + listed(want.powers_db) + "\n"), std::string::npos) << block;
        EXPECT_EQ(block.find("differs from the standard's") != std::string::npos, want.gaussian_doppler) << block;
    }
}

TEST(Profiles, DelaySpreadsAgreeWithThePublishedOnes) {
    // RMS delay spreads [ns] the standards quote for their tables.
    const struct {
        const char* name;
        double rms_ns;
        double tolerance_ns;
    } cases[] = {{"EPA", 43, 0.5},  {"EVA", 357, 0.5},  {"ETU", 991, 0.5},
                 {"PEDA", 46, 0.5}, {"VEHA", 370, 0.5}, {"VEHB", 4000, 2}};
    for (const auto& c : cases) {
        const channel_profile& p = *find_profile(c.name).profile;
        EXPECT_NEAR(rms_delay_spread(profile_delays_seconds(p), p.powers_db) * 1e9, c.rms_ns, c.tolerance_ns) << c.name;
    }
    // Powers are normalised: two paths of equal power 1 us apart have mean 0.5 us and spread 0.5 us
    // whatever their common level.
    EXPECT_DOUBLE_EQ(mean_delay({0.0, 1e-6}, {-7.0, -7.0}), 0.5e-6);
    EXPECT_DOUBLE_EQ(rms_delay_spread({0.0, 1e-6}, {-7.0, -7.0}), 0.5e-6);
    // 0 dB and -10 dB: weights 10/11 and 1/11.
    EXPECT_NEAR(rms_delay_spread({0.0, 1e-6}, {0.0, -10.0}), std::sqrt(10.0) / 11.0 * 1e-6, 1e-21);
}

// TR 38.901's tables are normalised to unit RMS delay spread; scaled by DS each gives DS within
// the rounding of its four-digit entries (the RMS of the table as published, 0.9937 for TDL-D).
TEST(Profiles, ScaledTablesHaveTheDelaySpreadTheyAreScaledTo) {
    const struct {
        const char* name;
        double table_rms;
        std::size_t paths;  // a direct component joins the fading path at delay 0
        double k_db;
    } cases[] = {{"TDL-A", 1.0001, 23, -INFINITY},
                 {"TDL-B", 1.0000, 23, -INFINITY},
                 {"TDL-C", 1.0000, 24, -INFINITY},
                 {"TDL-D", 0.9937, 13, 13.3},
                 {"TDL-E", 1.0002, 14, 22.0}};
    for (const auto& c : cases)
        for (const double ds : {10e-9, 30e-9, 100e-9, 300e-9, 1000e-9}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(ds));
            const profile_choice choice = find_profile(c.name, ds);
            const channel_profile& p = *choice.profile;
            ASSERT_EQ(p.delays_ns.size(), c.paths);
            // Half a unit in the tables' last digit moves the spread by less than 5e-5 of it.
            EXPECT_NEAR(rms_delay_spread(profile_delays_seconds(p), p.powers_db) / ds, c.table_rms, 5e-5);
            EXPECT_NEAR(c.table_rms, 1.0, 0.007);
            if (std::isfinite(c.k_db)) {
                EXPECT_NEAR(p.k_factor_db, c.k_db, 1e-12);
            } else {
                EXPECT_EQ(p.k_factor_db, -INFINITY);
            }
        }
    // The name may carry the spread in nanoseconds; the same rows either way.
    const profile_choice named = find_profile("tdl-c300"), given = find_profile("TDL-C", 300e-9);
    EXPECT_EQ(named.profile->delays_ns, given.profile->delays_ns);
    EXPECT_EQ(named.profile->powers_db, given.profile->powers_db);
    EXPECT_THROW(find_profile("TDL-C"), profile_error);             // no spread at all
    EXPECT_THROW(find_profile("TDL-C300", 300e-9), profile_error);  // two
    EXPECT_THROW(find_profile("EPA", 300e-9), profile_error);       // a table in nanoseconds
}

TEST(Profiles, SpectraAndLineOfSightAreTheStandards) {
    using k = path_doppler;
    const std::vector<k> tu = {k::classical, k::classical, k::gaus1, k::gaus1, k::gaus2, k::gaus2};
    EXPECT_EQ(find_profile("TU6").profile->kinds, tu);
    const std::vector<k> ht = {k::classical, k::classical, k::classical, k::gaus1, k::gaus2, k::gaus2};
    EXPECT_EQ(find_profile("HT6").profile->kinds, ht);
    // RA6's first tap: COST 207's RICE, 0.91 direct at 0.7 fd over 0.41 classical.
    const channel_profile& ra = *find_profile("RA6").profile;
    EXPECT_NEAR(ra.k_factor_db, 10 * std::log10(0.91 / 0.41), 1e-12);
    EXPECT_EQ(ra.los_cosine, 0.7);
    EXPECT_EQ(find_profile("TDLB100-400").doppler_hz, 400.0);
    EXPECT_EQ(find_profile("TDLA30-10").profile->name, "TDLA30");

    // Into tdl: delays in seconds, kinds, and the direct component with its angle.
    const profile_expansion ra6 = expand_tdl("tdl PROFILE=RA6 FD=50", 1e-8);
    EXPECT_EQ(setting(ra6, "DOPPLER"), std::vector<double>(6, 0.0));
    EXPECT_NEAR(setting(ra6, "K").at(0), 3.4626, 1e-4);
    EXPECT_NEAR(std::cos(setting(ra6, "THETA").at(0) * M_PI / 180), 0.7, 1e-12);
    const profile_expansion d = expand_tdl("tdl PROFILE=TDL-D DS=30e-9 FD=10", 1e-8);
    EXPECT_EQ(setting(d, "T").size(), 13u);
    EXPECT_NEAR(setting(d, "T").at(2), 0.612 * 30e-9, 1e-20);
    EXPECT_EQ(setting(d, "K"), std::vector<double>{-0.2 - -13.5});
    EXPECT_EQ(setting(d, "THETA"), std::vector<double>{90.0});
    const profile_expansion bu = expand_tdl("tdl PROFILE=BU6", 1e-8);
    EXPECT_EQ(setting(bu, "DOPPLER"), (std::vector<double>{0, 0, 2, 2, 3, 3}));
    EXPECT_EQ(bu.spec.find("K"), nullptr);
    // A K-factor of the user's own, written after the profile, replaces the profile's.
    EXPECT_EQ(setting(expand_tdl("tdl PROFILE=TDL-E30 K=10", 1e-8), "K"), std::vector<double>{10.0});
}

TEST(ProfileExpansion, MrfcTakesTheExactDelaysInSecondsAtAnyInterval) {
    for (const std::string& name : profile_names()) {
        SCOPED_TRACE(name);
        const profile_choice choice = find_profile(name);
        const profile_expansion fine = expand("mrfc PROFILE=" + name, 1e-8);
        const profile_expansion coarse = expand("mrfc PROFILE=" + name, 1e-5);
        const std::vector<double> t = setting(fine, "T");
        ASSERT_EQ(t.size(), choice.profile->delays_ns.size());
        for (std::size_t k = 0; k < t.size(); ++k) {
            const std::string decimal = std::to_string(choice.profile->delays_ns[k]) + "e-9";
            EXPECT_TRUE(ormel::testing::same_bits(t[k], std::strtod(decimal.c_str(), nullptr))) << decimal;
        }
        EXPECT_EQ(setting(fine, "RP"), choice.profile->powers_db);
        EXPECT_EQ(setting(fine, "FD"),
                  choice.doppler_hz > 0 ? std::vector<double>{choice.doppler_hz} : std::vector<double>{});
        EXPECT_EQ(coarse.spec.settings, fine.spec.settings);
        EXPECT_TRUE(fine.notes.empty() && fine.warnings.empty() && coarse.warnings.empty());
        EXPECT_TRUE(fine.spec.profile.empty());
    }
    EXPECT_EQ(setting(expand("mrfc PROFILE=eva70", 1e-8), "FD"), std::vector<double>{70.0});
}

TEST(ProfileExpansion, WholeSampleModelsRoundDelaysAndWarnWhenTheIntervalExceedsTheSpacing) {
    const double lte_dt = 1.0 / 30.72e6;  // 32.55 ns, longer than ETU's 30 ns spacing
    const struct {
        const char* text;
        double dt;
        std::vector<double> d;
        bool warned;
        const char* largest_move;
    } cases[] = {
        {"mrfch PROFILE=EPA", 1e-8, {0, 3, 7, 9, 11, 19, 41}, false, "largest move 0 ns"},
        // 30, 70, 90 and 110 ns share samples, and stay seven paths.
        {"mrfch PROFILE=EPA", 1e-7, {0, 0, 1, 1, 1, 2, 4}, true, "largest move 30 ns"},
        {"mnch PROFILE=ETU", 1e-8, {0, 5, 12, 20, 23, 50, 160, 230, 500}, false, "largest move 0 ns"},
        // 50 ns onto 2 samples, 65.10 ns.
        {"mnch PROFILE=ETU", lte_dt, {0, 2, 4, 6, 7, 15, 49, 71, 154}, true, "largest move 15.1 ns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.dt));
        const profile_expansion e = expand(c.text, c.dt);
        const channel_profile& p = *find_profile(e.spec.model == "mnch" ? "ETU" : "EPA").profile;
        EXPECT_EQ(setting(e, "D"), c.d);
        EXPECT_EQ(setting(e, "L"), std::vector<double>{static_cast<double>(c.d.size())});
        EXPECT_EQ(e.warnings.size(), c.warned ? 1u : 0u);
        ASSERT_EQ(e.rounding.size(), c.d.size());
        for (std::size_t k = 0; k < c.d.size(); ++k) {
            EXPECT_EQ(e.rounding[k].samples, static_cast<int>(c.d[k]));
            EXPECT_NEAR(e.rounding[k].moved_s, c.d[k] * c.dt - p.delays_ns[k] * 1e-9, 1e-18);
        }
        ASSERT_EQ(e.notes.size(), 1u);
        EXPECT_NE(e.notes[0].find(c.largest_move), std::string::npos) << e.notes[0];
        if (e.spec.model == "mnch") {
            const std::vector<double> gain = setting(e, "GAIN");
            ASSERT_EQ(gain.size(), p.powers_db.size());
            for (std::size_t k = 0; k < gain.size(); ++k)
                EXPECT_NEAR(20.0 * std::log10(gain[k]), p.powers_db[k], 1e-12);
            EXPECT_EQ(setting(e, "PHASE"), std::vector<double>(gain.size(), 0.0));
        } else {
            EXPECT_EQ(setting(e, "P"), p.powers_db);
            EXPECT_TRUE(setting(e, "VM").empty());  // no Doppler in the name
        }
    }
    const profile_expansion moved = expand("mrfch PROFILE=EPA", 1e-7);
    EXPECT_NE(moved.notes[0].find("30 ns -> 0 (-30 ns)"), std::string::npos) << moved.notes[0];
    EXPECT_NE(moved.warnings[0].find("20 ns"), std::string::npos) << moved.warnings[0];
}

TEST(ProfileExpansion, MrfchSpeedGivesTheNamedDopplerOnTheCarrier) {
    for (const double fc : {900e6, 2.6e9}) {
        const profile_expansion e = expand("mrfch PROFILE=ETU300", 1e-8, fc);
        ASSERT_EQ(setting(e, "VM").size(), 1u);
        EXPECT_NEAR(doppler_frequency(e.spec, fc), 300.0, 300.0 * 1e-14);
    }
    EXPECT_THROW(expand("mrfch PROFILE=EVA70", 1e-8, 0.0), usage_error);
    // A speed written after the profile wins, so no carrier is needed for it.
    EXPECT_EQ(setting(expand("mrfch PROFILE=EVA70 VM=30", 1e-8, 0.0), "VM"), std::vector<double>{30.0});
}

TEST(ProfileExpansion, ParametersWrittenAfterTheProfileWinAndMixturesAreRefused) {
    const profile_expansion after = expand("mrfc SEED=4 PROFILE=EVA70 FD=10", 1e-8);
    EXPECT_EQ(setting(after, "FD"), std::vector<double>{10.0});
    EXPECT_EQ(setting(after, "SEED"), std::vector<double>{4.0});
    EXPECT_EQ(setting(after, "RP").size(), 9u);
    // EVA names no Doppler, so an FD before it is not the profile's to replace.
    EXPECT_EQ(setting(expand("mrfc FD=10 PROFILE=EVA", 1e-8), "FD"), std::vector<double>{10.0});
    const profile_expansion powers = expand("mrfch PROFILE=EPA P=0,0,0,0,0,0,0", 1e-8);
    EXPECT_EQ(setting(powers, "P"), std::vector<double>(7, 0.0));
    EXPECT_EQ(setting(powers, "D"), (std::vector<double>{0, 3, 7, 9, 11, 19, 41}));
    // Every per-path parameter replaced: the user's paths, and no rounding notes for them.
    const profile_expansion own = expand("mrfch PROFILE=EPA L=2 D=0,1 P=0,-3", 1e-7);
    EXPECT_EQ(setting(own, "D"), (std::vector<double>{0, 1}));
    EXPECT_TRUE(own.notes.empty() && own.warnings.empty() && own.rounding.empty());
    EXPECT_EQ(setting(expand("mrfc PROFILE=ETU T=0,1e-7,2e-7 RP=0,-1,-2", 1e-8), "T"),
              (std::vector<double>{0, 1e-7, 2e-7}));

    for (const char* text : {
             "mrfc FD=10 PROFILE=EVA70",           // the profile's FD or the user's?
             "mrfc T=0,1e-7 PROFILE=ETU",          // a parameter the profile sets, before it
             "mrfc PROFILE=ETU T=0,1e-7",          // two delays against nine powers
             "mrfch PROFILE=EPA L=3",              // three of the profile's seven paths
             "mnch PROFILE=ETU GAIN=1,1",          // two gains against nine delays
             "mnch PROFILE=ETU L=9 D=0,1 GAIN=1",  // user paths of differing counts
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(expand(text, 1e-8), std::invalid_argument);
    }
    EXPECT_THROW(parse_model_spec("mrfc PROFILE=EVA PROFILE=ETU", library_models()), usage_error);
}

TEST(ProfileExpansion, ErrorsNameWhatIsWrong) {
    auto message = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no std::invalid_argument";
    };
    const std::string unknown = message([] { expand("mrfc PROFILE=EVB", 1e-8); });
    EXPECT_NE(unknown.find("unknown profile 'EVB'"), std::string::npos) << unknown;
    for (const std::string& name : profile_names()) EXPECT_NE(unknown.find(name), std::string::npos) << name;
    EXPECT_NE(message([] { expand("cawgn PROFILE=EVA", 1e-8); }).find("mnch, mrfc, mrfch and tdl"), std::string::npos);

    channel_profile thirteen{"X13", "test", {}, {}};
    for (int k = 0; k < 13; ++k) {
        thirteen.delays_ns.push_back(10 * k);
        thirteen.powers_db.push_back(-k);
    }
    for (const char* model : {"mrfc", "mrfch", "mnch"}) {
        const model_spec spec = parse_model_spec(std::string(model) + " PROFILE=X13", library_models());
        const std::string too_many = message([&] { apply_profile(spec, thirteen, 0.0, 1e-8, 2e9); });
        EXPECT_NE(too_many.find("13 paths; " + std::string(model) + " takes at most 12"), std::string::npos)
            << too_many;
    }
    // An unexpanded profile never reaches the library silently.
    EXPECT_THROW(make_configured_element(ormel::testing::plugin(),
                                         parse_model_spec("mrfc PROFILE=EVA", library_models()), false),
                 std::logic_error);
}

TEST(ProfileCommandLine, ProfilesRunAndBadOnesAreUsageErrors) {
    int status = -1;
    run_host("run --signal impulse --samples 2048 --dt 1e-8 --quiet --model 'mrfc PROFILE=EVA70'", status);
    EXPECT_EQ(status, 0);
    const std::string ber =
        run_host("ber --fading 'mrfch PROFILE=EPA5' --dt 1e-7 --ebn0 10 --bits 20000 --errors 10 --quiet", status);
    EXPECT_EQ(status, 0) << ber;
    EXPECT_NE(ber.find("warning: model 'mrfch' PROFILE=EPA5"), std::string::npos) << ber;
    // The one-gain receiver cannot undo several delays, and says so; on one path it says nothing.
    EXPECT_NE(ber.find("error floor"), std::string::npos) << ber;
    const std::string flat =
        run_host("ber --fading 'mrfch L=1 VM=120' --ebn0 10 --bits 20000 --errors 10 --quiet", status);
    EXPECT_EQ(status, 0) << flat;
    EXPECT_EQ(flat.find("error floor"), std::string::npos) << flat;
    const std::string bad = run_host("run --signal impulse --model 'mnch PROFILE=NOPE'", status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(std::count(bad.begin(), bad.end(), '\n'), 1) << bad;
    EXPECT_NE(bad.find("known: EPA"), std::string::npos) << bad;
}

// Path k's mean power through mrfc is its table power over the sum of all (mrfc normalises the
// total to one). Each seed is an independent realisation; an impulse at sample 0 reads every
// path's gain once, at its delay, when the delays are whole samples. |g|^2 of a Rayleigh gain is
// exponential, so over `seeds` independent values the standard error of path k's mean is
// p_k / sqrt(seeds), with no correlation between the values to account for.
TEST(ProfileThroughMrfc, PathPowersMatchTheNormalisedTableWithinFiveStandardErrors) {
    constexpr int seeds = 1500;
    const struct {
        const char* name;
        double dt;  // divides every delay of the profile
        int first_seed;
    } cases[] = {{"EVA70", 1e-8, 1}, {"TU6", 2e-7, 1 + seeds}};  // seeds of their own: independent evidence
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const channel_profile& p = *find_profile(c.name).profile;
        const std::size_t n = p.delays_ns.size();
        double total = 0.0;
        for (double db : p.powers_db) total += std::pow(10.0, db / 10.0);
        run_options options;
        options.signal.sample_interval = c.dt;
        options.signal.carrier_frequency = 2e9;
        ormel::host::signal impulse;
        impulse.samples.assign(1024, complex_value{0.0, 0.0});
        impulse.samples[0] = complex_value{1.0, 0.0};
        std::vector<double> measured(n, 0.0);
        for (int seed = c.first_seed; seed < c.first_seed + seeds; ++seed) {
            const model_spec spec = expand("mrfc PROFILE=" + std::string(c.name) + " SEED=" + std::to_string(seed),
                                           c.dt, options.signal.carrier_frequency)
                                        .spec;
            const chain_result r = run_chain(ormel::testing::plugin(), {spec}, impulse, options, [](double) {});
            ASSERT_EQ(r.output.samples.size(), impulse.samples.size());
            for (std::size_t k = 0; k < n; ++k) {
                const auto at = static_cast<std::size_t>(std::lround(p.delays_ns[k] * 1e-9 / c.dt));
                const complex_value y = r.output.samples[at];
                measured[k] += (y.re * y.re + y.im * y.im) / seeds;
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double expected = std::pow(10.0, p.powers_db[k] / 10.0) / total;
            EXPECT_NEAR(measured[k], expected, 5.0 * expected / std::sqrt(double(seeds))) << "path " << k;
        }
    }
}

// The validation the fading command prints: the profile at its own grid, every path on a sample
// of its own, each measured against the table with a standard error from the realisations. A
// path placed at the wrong sample, a table power not normalised or a standard error off by a
// factor shows as a path or moment outside five standard errors, or as power between the paths.
TEST(ProfileValidation, PathPowersAndDelaySpreadAgreeWithTheTableWithinFiveStandardErrors) {
    const struct {
        const char* text;
        double grid;
        double doppler;
    } cases[] = {{"mrfc PROFILE=TU6 SEED=11", 200e-9, 1.0}, {"mrfch PROFILE=ETU300 SEED=5", 10e-9, 300.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        profile_validation_options o;
        o.spec = parse_model_spec(c.text, library_models());
        o.carrier_frequency = 2e9;
        o.realisations = 1000;
        const profile_validation r = validate_profile(ormel::testing::plugin(), o, {});
        const channel_profile& p = *find_profile(o.spec.profile).profile;
        EXPECT_EQ(r.sample_interval, c.grid);
        EXPECT_NEAR(r.doppler, c.doppler, c.doppler * 1e-12);
        ASSERT_EQ(r.paths.size(), p.delays_ns.size());
        double total = 0.0;
        for (double db : p.powers_db) total += std::pow(10.0, db / 10.0);
        for (std::size_t k = 0; k < r.paths.size(); ++k) {
            const path_power& path = r.paths[k];
            EXPECT_EQ(path.sample, static_cast<std::size_t>(p.delays_ns[k] * 1e-9 / c.grid + 0.5));
            EXPECT_DOUBLE_EQ(path.power.table, std::pow(10.0, p.powers_db[k] / 10.0) / total);
            // Exponential |g|^2: its standard deviation is its mean.
            EXPECT_NEAR(path.power.standard_error, path.power.table / std::sqrt(1000.0), 0.2 * path.power.table / 31.6);
            EXPECT_LE(std::fabs(path.power.deviation()), 5.0 * path.power.standard_error) << "path " << k;
        }
        EXPECT_LT(r.largest_between_paths, 1e-20);
        EXPECT_EQ(r.table_profile.size(), r.delay_profile.size());
        EXPECT_GT(r.delay_profile.size(), r.paths.back().sample + 4);
        EXPECT_NEAR(std::accumulate(r.table_profile.begin(), r.table_profile.end(), 0.0), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(r.rms_delay_spread.table, rms_delay_spread(profile_delays_seconds(p), p.powers_db));
        for (const measured_value* v : {&r.total_power, &r.mean_delay, &r.rms_delay_spread}) {
            EXPECT_GT(v->standard_error, 0.0);
            EXPECT_LE(std::fabs(v->deviation()), 5.0 * v->standard_error);
        }
        // A 2 % spread of delay spreads over 1000 realisations: the standard error is of that order.
        EXPECT_LT(r.rms_delay_spread.standard_error, 0.05 * r.rms_delay_spread.table);
    }
}

TEST(ProfileValidation, RefusesWhatHasNoTableToCompareWith) {
    for (const char* text : {"mnch PROFILE=EVA", "mrfc FD=3", "mrfc PROFILE=EVA RP=0,0,0,0,0,0,0,0,0",
                             "mrfch PROFILE=EPA L=7", "mrfc PROFILE=NOPE"}) {
        SCOPED_TRACE(text);
        profile_validation_options o;
        o.spec = parse_model_spec(text, library_models());
        o.realisations = 10;
        EXPECT_THROW(validate_profile(ormel::testing::plugin(), o, {}), usage_error);
    }
}

// The command prints the library's measurement: the same rows, with the table's value and a
// verdict on every one, and the delay profile as CSV beside them.
TEST(ProfileCommandLine, FadingReportsEveryPathAndTheDelaySpreadWithAVerdict) {
    for (const char* name : {"EVA70", "TU6"}) {
        SCOPED_TRACE(name);
        const std::string csv = ::testing::TempDir() + "profile_" + name + ".csv";
        const std::string plots = ::testing::TempDir() + "profile_plots_" + name;
        int status = -1;
        const std::string out =
            run_host(std::string("fading --quiet --realisations 200 --fc 2e9 --model 'mrfc PROFILE=") + name +
                         "' --csv '" + csv + "' --plot '" + plots + "'",
                     status);
        ASSERT_EQ(status, 0) << out;
        profile_validation_options o;
        o.spec = parse_model_spec(std::string("mrfc PROFILE=") + name, library_models());
        o.carrier_frequency = 2e9;
        o.realisations = 200;
        const profile_validation r = validate_profile(ormel::testing::plugin(), o, {});
        std::istringstream lines(out);
        std::string line;
        std::vector<std::string> rows;
        while (std::getline(lines, line))
            if (line.find(" SE") != std::string::npos) rows.push_back(line);
        ASSERT_EQ(rows.size(), r.paths.size() + 3) << out;
        for (std::size_t k = 0; k < r.paths.size(); ++k) {
            std::istringstream row(rows[k]);
            std::size_t index, sample;
            double delay_ns, measured, table;
            row >> index >> delay_ns >> sample >> measured >> table;
            EXPECT_EQ(index, k + 1);
            EXPECT_EQ(sample, r.paths[k].sample);
            EXPECT_NEAR(measured, r.paths[k].power.measured, 1e-4 * r.paths[k].power.measured);
            EXPECT_NEAR(table, r.paths[k].power.table, 1e-4 * r.paths[k].power.table);
            EXPECT_NE(rows[k].find(r.paths[k].power.within ? "within 3 SE" : "OUTSIDE 3 SE"), std::string::npos);
        }
        const std::string& spread = rows.back();
        ASSERT_EQ(spread.find("  RMS delay spread ns"), 0u) << spread;
        std::istringstream row(spread.substr(std::string("  RMS delay spread ns").size()));
        double measured, table;
        row >> measured >> table;
        EXPECT_NEAR(measured, r.rms_delay_spread.measured * 1e9, 1e-3 * measured);
        EXPECT_NEAR(table, r.rms_delay_spread.table * 1e9, 1e-3 * table);

        std::ifstream file(csv);
        std::string header;
        std::getline(file, header);
        EXPECT_EQ(header, "delay_s,measured,standard_error,table");
        std::size_t samples = 0;
        double table_sum = 0.0;
        while (std::getline(file, line)) {
            ++samples;
            table_sum += std::stod(line.substr(line.rfind(',') + 1));
        }
        EXPECT_EQ(samples, r.delay_profile.size());
        EXPECT_NEAR(table_sum, 1.0, 1e-9);
        // The plot's data: measured bars and table markers in dB, the markers only where paths are.
        std::ifstream plotted(plots + "/profile_power_delay.csv");
        std::getline(plotted, header);
        EXPECT_EQ(header, "delay_ns,measured_db,table_db");
        std::size_t markers = 0;
        while (std::getline(plotted, line)) markers += line.substr(line.rfind(',') + 1) != "nan";
        EXPECT_EQ(markers, r.paths.size());
    }
    int status = -1;
    const std::string refused = run_host("fading --quiet --model 'mnch PROFILE=EVA'", status);
    EXPECT_EQ(status, 2) << refused;
    EXPECT_NE(refused.find("mrfc or mrfch"), std::string::npos) << refused;
}

}  // namespace
