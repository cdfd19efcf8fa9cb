// The Doppler figures the host states before a run, against the library's own process.
//
// Statistics: mrfc FD = 100 Hz at dt = 1e-6 s, 2^22 gains (about 420 Doppler periods, 20 batches
// of 20 periods, fixed SEED). The measurement's batch-means standard errors are about 4 % of the
// crossing rate at -5 and 0 dB and up to 10 % at -20 dB; the figures must lie within 3 of them at
// every standard level. Clarke's rate lies 19 % off, more than 3 of them at -5 and 0 dB, so there
// the check tells the realised process from the classical one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "doppler_figures.hpp"
#include "dsp/doppler_design.hpp"
#include "fading_stats.hpp"
#include "host_fixture.hpp"
#include "model_text.hpp"
#include "tdl/tdl_fading_design.hpp"

namespace {

using namespace ormel::host;

TEST(DopplerFigures, TheDesignAtMegahertzRatesRealisesFasterFadingThanClarkes) {
    const doppler_figures f = realised_doppler(100.0, 1e-6);
    ASSERT_TRUE(f.valid);
    // The library's own design, not a copy: the same rate reduction and filter length.
    std::vector<complex_value> response;
    const ormel::dravik::doppler_design design = ormel::dravik::design_doppler_filter(100.0, 1e-6, response);
    EXPECT_EQ(f.npts, design.npts);
    EXPECT_EQ(f.filter_length, design.filter_length);
    EXPECT_EQ(f.npts, 49);
    EXPECT_NEAR(f.rms_ratio(), 1.41, 0.01);  // the block seams' steps raise the RMS spread
    for (std::size_t i = 0; i < f.lcr.size(); ++i) {
        EXPECT_GT(f.lcr_ratio(i), 1.15) << f.levels_db[i];
        EXPECT_LT(f.lcr_ratio(i), 1.21) << f.levels_db[i];
    }
    EXPECT_LT(f.first_zero, f.first_zero_clarke);
    EXPECT_TRUE(f.departs());
}

TEST(DopplerFigures, TheLineGivesTheDepartureAndTheNearestSettingsWithin) {
    const std::string line = doppler_departure_line("'mrfc FD=100': FD 100 Hz", 100.0, 1e-6);
    EXPECT_EQ(line.rfind("'mrfc FD=100': FD 100 Hz at dt 1e-06 s: the fading generator realises an RMS Doppler spread "
                         "of 99.7 Hz, +41 % against Clarke's 70.7 Hz; level-crossing rate +17 % to +19 % at -20 to 3 "
                         "dB, fade duration -16 % at 0 dB",
                         0),
              0u)
        << line;
    const doppler_remedies r = nearest_within_threshold(100.0, 1e-6);
    for (double dt : {r.dt_below, r.dt_above}) {
        ASSERT_TRUE(std::isfinite(dt));
        EXPECT_FALSE(realised_doppler(100.0, dt).departs()) << dt;
        EXPECT_NEAR(dt / 1e-6, 1.0, 0.03);
    }
    for (double fd : {r.fd_below, r.fd_above}) {
        ASSERT_TRUE(std::isfinite(fd));
        EXPECT_FALSE(realised_doppler(fd, 1e-6).departs()) << fd;
    }
    EXPECT_NE(line.find("within 5 % at dt 9.96e-07 or 1.016e-06 s, or FD 99.6 or 101.6 Hz"), std::string::npos) << line;
}

TEST(DopplerFigures, SettingsWhereTheDesignHoldsClarkeSayNothing) {
    for (const auto& [fd, dt] : {std::pair{100.0, 1e-4}, std::pair{10.0, 1e-4}, std::pair{200.0, 1e-3}}) {
        EXPECT_FALSE(realised_doppler(fd, dt).departs()) << fd << " Hz at " << dt << " s";
        EXPECT_EQ(doppler_departure_line("x", fd, dt), "");
    }
    // 30.72 MHz and 300 Hz: fs / FD puts the last line exactly on FD, where it gets no weight.
    const doppler_figures f = realised_doppler(300.0, 1.0 / 30.72e6);
    EXPECT_NEAR(f.lcr_ratio(3), 0.88, 0.01);
    EXPECT_FALSE(realised_doppler(100.0, 1e-13).valid);  // beyond what the design's 32-bit rate holds
}

// The bounds the host names when it refuses a setting are where the designs themselves stop.
TEST(DopplerFigures, TheStatedBoundsOnFsOverFdAreTheDesignsOwn) {
    const double dt = 1e-8;
    std::vector<complex_value> response;
    ormel::dravik::tdl_fading_design rate;
    for (const double margin : {0.99, 1.01}) {
        const bool below = margin < 1.0;
        EXPECT_EQ(ormel::dravik::design_doppler_filter(1.0 / (dt * ormel::dravik::largest_design_ratio * margin), dt,
                                                       response)
                      .valid,
                  below)
            << margin;
        EXPECT_EQ(
            ormel::dravik::design_tdl_fading(1.0 / (dt * ormel::dravik::largest_tdl_fading_ratio * margin), dt, rate),
            below)
            << margin;
    }
}

TEST(DopplerFigures, FiguresMatchWhatTheFadingMeasurementSees) {
    const auto library = ormel::testing::plugin();
    fading_options o;
    o.spec = parse_model_spec("mrfc FD=100 SEED=5", library->model_names());
    o.sample_interval = 1e-6;
    o.samples = std::size_t{1} << 22;
    o.thresholds_db = standard_crossing_levels_db();
    const fading_report r = measure_fading(library, o, {});
    const doppler_figures f = realised_doppler(100.0, 1e-6);
    ASSERT_EQ(r.crossings.size(), f.lcr.size());
    for (std::size_t i = 0; i < f.lcr.size(); ++i) {
        const crossing_row& row = r.crossings[i];
        ASSERT_TRUE(std::isfinite(row.lcr_check.standard_error)) << row.threshold_db;
        EXPECT_LE(std::fabs(row.lcr - f.lcr[i]), 3.0 * row.lcr_check.standard_error)
            << row.threshold_db << " dB: measured " << row.lcr << ", figured " << f.lcr[i];
        if (row.threshold_db == -5.0 || row.threshold_db == 0.0) {
            EXPECT_GT(std::fabs(row.lcr - row.lcr_theory), 3.0 * row.lcr_check.standard_error) << row.threshold_db;
        }
    }
}

}  // namespace
