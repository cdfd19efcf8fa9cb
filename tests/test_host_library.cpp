// The host library in-process, as every front end uses it: BER units that add up to the same
// sweep however the work is split, fading accumulators that add, the catalog's model rules, and
// errors that name values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "analysis_records.hpp"
#include "ber.hpp"
#include "chain_analysis.hpp"
#include "errors.hpp"
#include "fading_stats.hpp"
#include "host_fixture.hpp"
#include "host_parameters.hpp"
#include "input_hazards.hpp"
#include "model_catalog.hpp"
#include "model_elements.hpp"
#include "profiles.hpp"
#include "scheduler.hpp"
#include "signal_io.hpp"
#include "signals.hpp"
#include "text.hpp"

namespace {

using namespace ormel::host;

bool library_has(std::initializer_list<const char*> models) {
    const auto names = ormel::testing::plugin()->model_names();
    for (const char* m : models)
        if (std::find(names.begin(), names.end(), m) == names.end()) return false;
    return true;
}

model_spec spec_of(const std::string& text) { return parse_model_spec(text, ormel::testing::plugin()->model_names()); }

ber_options faded_qpsk() {
    ber_options o;
    o.mod = modulation::qpsk;
    o.noise_model = "cawgn";
    o.fading = spec_of("mrfch L=1 VM=120");
    o.ebn0_db = {0.0, 5.0, 10.0};
    o.max_errors = 300;
    o.max_bits = 400000;  // not a whole number of units: the last unit counts part of itself
    o.seed = 9;
    return o;
}

ber_options plain_bpsk() {
    ber_options o;
    o.mod = modulation::bpsk;
    o.noise_model = "awgn";
    o.ebn0_db = {0.0, 2.0, 4.0, 6.0};
    o.max_errors = 150;
    o.max_bits = 100000;
    o.seed = 4;
    return o;
}

void expect_same_point(const ber_point& a, const ber_point& b) {
    EXPECT_EQ(a.ebn0_db, b.ebn0_db);
    EXPECT_EQ(a.bits, b.bits) << "at " << a.ebn0_db << " dB";
    EXPECT_EQ(a.errors, b.errors) << "at " << a.ebn0_db << " dB";
}

TEST(HostBer, AnySliceOfASweepReproducesItsPoints) {
    if (!library_has({"awgn", "cawgn", "mrfch"})) GTEST_SKIP() << "models missing";
    const auto library = ormel::testing::plugin();
    for (const ber_options& full : {plain_bpsk(), faded_qpsk()}) {
        const std::vector<ber_point> sweep = run_ber(library, full, {});
        // Each point alone, and the points in reverse order, with another point added in between.
        for (std::size_t i = 0; i < full.ebn0_db.size(); ++i) {
            ber_options one = full;
            one.ebn0_db = {full.ebn0_db[i]};
            expect_same_point(run_ber(library, one, {}).front(), sweep[i]);
        }
        ber_options reversed = full;
        reversed.ebn0_db.assign(full.ebn0_db.rbegin(), full.ebn0_db.rend());
        reversed.ebn0_db.insert(reversed.ebn0_db.begin() + 1, 1.5);
        const std::vector<ber_point> other = run_ber(library, reversed, {});
        expect_same_point(other.front(), sweep.back());
        expect_same_point(other.back(), sweep.front());
    }
}

TEST(HostBer, OneAndFourThreadsFoldTheSameUnitsAsTheUnitCall) {
    if (!library_has({"awgn", "cawgn", "mrfch"})) GTEST_SKIP() << "models missing";
    const auto library = ormel::testing::plugin();
    for (ber_options o : {plain_bpsk(), faded_qpsk()}) {
        o.threads = 1;
        const std::vector<ber_point> one = run_ber(library, o, {});
        o.threads = 4;
        const std::vector<ber_point> four = run_ber(library, o, {});
        const ber_plan plan = plan_ber(library, o);
        for (std::size_t i = 0; i < o.ebn0_db.size(); ++i) {
            expect_same_point(one[i], four[i]);
            // The public unit call folded by hand, as a cluster's merge would.
            ber_accumulator folded;
            for (std::uint64_t u = 0; !folded.complete; ++u)
                folded.add(o, plan, run_ber_unit(library, o, plan, o.ebn0_db[i], u));
            EXPECT_EQ(folded.total.bits, one[i].bits);
            EXPECT_EQ(folded.total.errors, one[i].errors);
        }
    }
}

TEST(HostBer, PointsStopAtTheirLimitsExactly) {
    if (!library_has({"awgn", "cawgn", "mrfch"})) GTEST_SKIP() << "models missing";
    const auto library = ormel::testing::plugin();
    // Without fading a point ends at the bit of its last counted error; else at max_bits.
    const ber_options plain = plain_bpsk();
    for (const ber_point& p : run_ber(library, plain, {})) {
        EXPECT_LE(p.bits, plain.max_bits);
        EXPECT_TRUE(p.errors == plain.max_errors || p.bits == plain.max_bits) << p.ebn0_db;
    }
    // With fading it ends with a whole unit, or at max_bits counted to the bit.
    ber_options faded = faded_qpsk();
    faded.ebn0_db = {0.0};
    faded.max_errors = 20;  // and max(10, 20 / 2) batches with errors, which 0 dB gives at once
    const ber_plan plan = plan_ber(library, faded);
    const ber_point by_errors = run_ber(library, faded, {}).front();
    EXPECT_GE(by_errors.errors, faded.max_errors);
    EXPECT_EQ(by_errors.bits % plan.unit_bits, 0);
    faded.max_errors = 1000000000;
    const ber_point by_bits = run_ber(library, faded, {}).front();
    EXPECT_EQ(by_bits.bits, faded.max_bits);
    EXPECT_NE(by_bits.bits % plan.unit_bits, 0);
}

TEST(HostBer, VerdictUsesTheBinomialErrorOrWithFadingTheBatchesSpread) {
    // 0 dB BPSK over AWGN: theory 0.0786; 1e5 bits give a binomial s.e. of 8.5e-4.
    ber_options plain = plain_bpsk();
    const ber_point near = make_ber_point(plain, 0.0, {100000, 7900});
    const ber_point far = make_ber_point(plain, 0.0, {100000, 8300});
    EXPECT_NEAR(near.standard_error, std::sqrt(near.theory * (1.0 - near.theory) / 1e5), 1e-12);
    EXPECT_TRUE(near.within());
    EXPECT_TRUE(far.has_verdict());
    EXPECT_FALSE(far.within());  // 0.083 is 5 s.e. off

    // With fading, batches that alternate between bursts and quiet spells spread far more than
    // independent bits would: 40 batches of 1000 bits with 0 or 2 x 150 errors.
    ber_options faded = faded_qpsk();
    faded.fading = spec_of("mrfch L=1 D=0 P=0 VM=120");
    ber_spread bursts;
    for (int b = 0; b < 40; ++b) bursts.add_batch(1000.0, b % 2 ? 300.0 : 0.0);
    const ber_point bursty = make_ber_point(faded, 0.0, {40000, 6000}, bursts);
    // The ratio estimator: sd of the batch errors (150, about 150 * sqrt(40/39)) / sqrt(40) / 1000.
    EXPECT_NEAR(bursty.standard_error, 150.0 * std::sqrt(40.0 / 39.0) / std::sqrt(40.0) / 1000.0, 1e-9);
    ber_spread few;
    for (int b = 0; b < 19; ++b) few.add_batch(1000.0, 150.0);
    EXPECT_FALSE(make_ber_point(faded, 0.0, {19000, 2850}, few).has_verdict());
}

TEST(HostBer, TheTheoryIsNamedByTheLawItsValuesFollow) {
    const struct {
        const char* fading;  // none: AWGN
        const char *name, *heading;
    } cases[] = {
        {nullptr, "AWGN", "theory AWGN"},
        {"mrfch L=1 VM=120", "flat Rayleigh", "theory Rayl."},
        {"tdl FD=30 K=3", "flat Rice", "theory Rice"},
        {"tdl FD=30", "flat Rayleigh", "theory Rayl."},
    };
    for (const auto& c : cases) {
        ber_options o = plain_bpsk();
        if (c.fading) o.fading = parse_model_spec(c.fading, {"mrfch", "tdl"});
        EXPECT_EQ(ber_theory_name(o), c.name) << (c.fading ? c.fading : "AWGN");
        EXPECT_EQ(ber_theory_heading(o), c.heading) << (c.fading ? c.fading : "AWGN");
    }
}

TEST(HostBer, BadCombinationsNameTheirValues) {
    const auto library = ormel::testing::plugin();
    struct bad {
        ber_options options;
        std::string subject, command_line;
    };
    std::vector<bad> cases;
    ber_options o = plain_bpsk();
    o.noise_model = "mnch";
    cases.push_back({o, "noise model", "--channel mnch: expected awgn, awgnip, cawgn or cawgnip"});
    o = plain_bpsk();
    o.mod = modulation::qam16;
    cases.push_back({o, "noise model", "use --channel cawgnip"});
    o = plain_bpsk();
    o.noise_model = "cawgn";
    o.fading = spec_of("mnch");
    cases.push_back({o, "fading model", "--fading mnch: expected mrfc, mrfch or tdl"});
    o = plain_bpsk();
    o.threads = 0;
    cases.push_back({o, "the thread count", "--threads must be 1 to 256"});
    o = plain_bpsk();
    o.sample_interval = 0.0;
    cases.push_back({o, "the sample interval", "the sample interval (--dt)"});
    for (const bad& c : cases) {
        try {
            plan_ber(library, c.options);
            ADD_FAILURE() << "accepted: " << c.command_line;
        } catch (const usage_error& e) {
            const std::invalid_argument& as_value_error = e;
            EXPECT_EQ(e.subject(), c.subject) << as_value_error.what();
            EXPECT_EQ(std::string(e.what()).find("--"), std::string::npos) << e.what();
            EXPECT_NE(command_line_message(e).find(c.command_line), std::string::npos) << command_line_message(e);
        }
    }
}

// A gain sequence of known shape for the accumulators, without the library.
std::vector<complex_value> test_gains(std::size_t n, std::uint64_t seed) {
    host_random random(seed);
    std::vector<complex_value> g(n);
    complex_value state{0.0, 0.0};
    for (auto& v : g) {
        // A first-order low-pass of white noise: correlated over some tens of samples.
        state = {0.95 * state.re + 0.3 * random.gaussian(), 0.95 * state.im + 0.3 * random.gaussian()};
        v = state;
    }
    return g;
}

void expect_same_report(const fading_report& a, const fading_report& b) {
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.mean_power, b.mean_power);
    EXPECT_EQ(a.ks_distance, b.ks_distance);
    EXPECT_EQ(a.envelope_cdf, b.envelope_cdf);
    ASSERT_EQ(a.crossings.size(), b.crossings.size());
    for (std::size_t i = 0; i < a.crossings.size(); ++i) {
        EXPECT_EQ(a.crossings[i].lcr, b.crossings[i].lcr);
        EXPECT_EQ(a.crossings[i].afd, b.crossings[i].afd);
        // Batches are cut by sample count, not by how the gains arrive.
        EXPECT_EQ(a.crossings[i].lcr_check.standard_error, b.crossings[i].lcr_check.standard_error);
        EXPECT_EQ(a.crossings[i].afd_check.standard_error, b.crossings[i].afd_check.standard_error);
    }
    EXPECT_EQ(a.batches, b.batches);
    EXPECT_EQ(a.power_check.standard_error, b.power_check.standard_error);
    EXPECT_EQ(a.autocorrelation_check.standard_error, b.autocorrelation_check.standard_error);
    EXPECT_EQ(a.autocorrelation, b.autocorrelation);
    EXPECT_EQ(a.spectrum, b.spectrum);
}

TEST(HostFading, AccumulatorsFedInPiecesEqualOnePassAndSegmentsAdd) {
    fading_options o;
    o.sample_interval = 1e-3;
    fading_plan plan;
    plan.doppler = 20.0;
    const std::size_t n = 40000;
    const std::vector<complex_value> a = test_gains(n, 1), b = test_gains(n, 2);
    power_accumulator power;
    power.add(a.data(), n);
    power.add(b.data(), n);
    const double omega = power.mean();

    fading_accumulator whole(o, plan, omega, n);
    whole.add(a.data(), n);
    fading_accumulator pieces(o, plan, omega, n);
    for (std::size_t at = 0, step = 1; at < n; at += step, step = step * 3 + 1)
        pieces.add(a.data() + at, std::min(step, n - at));
    expect_same_report(whole.report(), pieces.report());

    fading_accumulator second(o, plan, omega, n);
    second.add(b.data(), n);
    fading_accumulator merged = whole;
    merged.merge(second);
    const fading_report ra = whole.report(), rb = second.report(), rm = merged.report();
    EXPECT_EQ(rm.samples, 2 * n);
    EXPECT_EQ(rm.batches, ra.batches + rb.batches);  // each segment's last batch ends with it
    EXPECT_NEAR(rm.mean_power, omega, 1e-12 * omega);
    for (std::size_t i = 0; i < rm.crossings.size(); ++i) {
        // Crossing counts add; no crossing is counted between two independent segments.
        const double count = rm.crossings[i].lcr * rm.duration;
        EXPECT_NEAR(count, ra.crossings[i].lcr * ra.duration + rb.crossings[i].lcr * rb.duration, 1e-6);
    }
    for (std::size_t i = 0; i < rm.envelope_cdf.size(); ++i)
        EXPECT_DOUBLE_EQ(rm.envelope_cdf[i], (ra.envelope_cdf[i] + rb.envelope_cdf[i]) / 2.0);
    // Segments of equal length weigh alike in every statistic's sums.
    for (std::size_t c = 0; c < rm.autocorrelation.size(); ++c)
        EXPECT_NEAR(rm.autocorrelation[c], (ra.autocorrelation[c] + rb.autocorrelation[c]) / 2.0, 1e-12) << c;
    for (std::size_t i = 0; i < rm.spectrum.size(); ++i)
        EXPECT_NEAR(rm.spectrum[i], (ra.spectrum[i] + rb.spectrum[i]) / 2.0, 1e-12 * rm.spectrum[i]) << i;

    // Another process's sums of another shape (here one threshold fewer) are refused whole.
    fading_options fewer = o;
    fewer.thresholds_db.pop_back();
    fading_accumulator other(fewer, plan, omega, n);
    other.add(b.data(), n);
    fading_accumulator refusing = whole;
    EXPECT_THROW(refusing.merge_parts(other.additive_parts()), run_error);
}

TEST(HostFading, OneSegmentIsTheModelsSeedAndMoreSegmentsAreOtherRealisations) {
    if (!library_has({"mrfc"})) GTEST_SKIP() << "mrfc missing";
    const auto library = ormel::testing::plugin();
    fading_options o;
    o.spec = spec_of("mrfc FD=50 SEED=3");
    o.samples = 1 << 15;
    const fading_plan plan = plan_fading(o);
    std::vector<complex_value> first, again, other;
    fading_gain_generator(library, o, plan, 0).next(first);
    fading_options seeded = o;
    seeded.spec = spec_of("mrfc FD=50 SEED=3 T=0 RP=0");
    // Segment 0 is the model run as the user wrote it (with one path at delay 0).
    element_runner plain(make_configured_element(library, seeded.spec, false), "mrfc");
    port_attributes attributes;
    plain.start(attributes, attributes, {});
    const std::vector<complex_value> ones(first.size(), complex_value{1.0, 0.0});
    plain.push(ones.data(), ones.size(), again);
    EXPECT_TRUE(ormel::testing::same_samples(first, again));
    fading_gain_generator(library, o, plan, 1).next(other);
    ASSERT_EQ(other.size(), first.size());
    EXPECT_NE(other[100].re, first[100].re);
    o.segments = 4;
    const fading_report four = measure_fading(library, o, {});
    EXPECT_EQ(four.samples, o.samples);
}

// The autocorrelation's sums are the plain ones: each lag's products in time order, its pairs
// counted, over a history that wraps, with lags a sample apart and lags further apart.
TEST(HostFading, AutocorrelationIsThePlainSumOfEachLagsProducts) {
    const std::size_t n = 40000;
    const std::vector<complex_value> g = test_gains(n, 3);
    for (const double doppler : {20.0, 0.5}) {  // 150 lags a sample apart; 401 lags 15 apart
        fading_options o;
        o.sample_interval = 1e-3;
        fading_plan plan;
        plan.doppler = doppler;
        fading_accumulator whole(o, plan, 1.0, n), single(o, plan, 1.0, n);
        whole.add(g.data(), n);
        for (std::size_t t = 0; t < n; ++t) single.add(g.data() + t, 1);
        const fading_report r = whole.report(), one = single.report();
        const std::size_t step = r.lags.size() > 1 ? static_cast<std::size_t>(std::lround(r.lags[1] / 1e-3)) : 1;
        ASSERT_GT(r.lags.size(), 100u);
        for (std::size_t c = 0; c < r.lags.size(); ++c) {
            const std::size_t k = c * step;
            double sum = 0.0;
            for (std::size_t t = k; t < n; ++t) sum += g[t].re * g[t - k].re + g[t].im * g[t - k].im;
            ASSERT_EQ(r.autocorrelation[c], sum / static_cast<double>(n - k) / 1.0) << doppler << " Hz, lag " << k;
            ASSERT_EQ(one.autocorrelation[c], r.autocorrelation[c]);
        }
        // At 0.5 Hz the gains make one batch: no standard error either way.
        const double a = one.autocorrelation_check.standard_error, b = r.autocorrelation_check.standard_error;
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << a << " " << b;
        EXPECT_EQ(std::isnan(b), doppler < 1.0);
        EXPECT_EQ(one.autocorrelation_worst_lag, r.autocorrelation_worst_lag);
    }
}

// Without a sample count a run measures what every figure's standard errors need at its FD and
// dt; a count that gives some figure none is said before the run, with what would give it one.
TEST(HostFading, TheDefaultCountGivesEveryFigureItsStandardErrorsOrSaysWhyNot) {
    if (!library_has({"mrfc"})) GTEST_SKIP() << "mrfc missing";
    fading_options o;
    o.spec = spec_of("mrfc FD=100 SEED=3");
    EXPECT_EQ(plan_fading(o).samples, least_default_fading_samples);  // 5,243 Doppler periods at 0.1 ms
    // dt 1e-5 s and FD 200 Hz: the spectrum's groups of periodograms of 32768 gains need the most.
    o.spec = spec_of("mrfc FD=200 SEED=3");
    o.sample_interval = 1e-5;
    const std::size_t wanted = (fewest_batches * spectrum_group_periodograms + 1) * 32768 / 2;
    EXPECT_EQ(plan_fading(o).samples, wanted);
    const auto has_note = [](const std::vector<run_note>& notes, const std::string& text) {
        for (const run_note& n : notes)
            if (n.text.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_FALSE(has_note(fading_notes(o), "verdict"));
    const fading_report r = measure_fading(ormel::testing::plugin(), o, {});
    EXPECT_EQ(r.samples, wanted);
    EXPECT_GE(r.batches, fewest_batches);
    EXPECT_TRUE(std::isfinite(r.in_band_check.standard_error));
    o.samples = least_default_fading_samples;
    EXPECT_TRUE(has_note(fading_notes(o),
                         "the Doppler spectrum gets no verdict: 524288 gains make 8 group(s) of 4 "
                         "periodograms of 32768 gains, fewer than the 20 the standard errors need: " +
                             std::to_string(wanted) + " samples give them"));
    // 30.72 MHz and 100 Hz: 400 Doppler periods are 4 s of signal, more than a run measures.
    o.samples.reset();
    o.sample_interval = 1.0 / 30.72e6;
    o.spec = spec_of("mrfc FD=100 SEED=3");
    EXPECT_EQ(plan_fading(o).samples, least_default_fading_samples);
    EXPECT_TRUE(has_note(fading_notes(o),
                         "so no figure gets a verdict: they take 122880000 gains, more than the "
                         "67108864 a run measures"));
}

// A Rayleigh process of known statistics, made by the test: white complex Gaussian noise through
// a Gaussian-shaped filter whose spectrum has RMS spread fd / sqrt 2, as the classical spectrum
// has, so its level crossings and fades follow the classical formulas. Its correlation is short,
// so batches of 20 Doppler periods are as good as independent. Unit power.
struct synthetic_fading {
    std::vector<double> taps;
    double neighbour_correlation = 0.0;  // of samples one interval apart

    synthetic_fading(double fd, double dt) {
        // |H(f)|^2 = exp(-f^2 / (2 sigma^2)) with sigma = fd / sqrt 2 for h(t) = exp(-t^2 / (2 w^2)),
        // w = 1 / (2 pi fd).
        const double w = 1.0 / (2.0 * 3.141592653589793 * fd * dt);  // in samples
        const int half = static_cast<int>(std::ceil(5.0 * w));
        double energy = 0.0;
        for (int k = -half; k <= half; ++k) {
            taps.push_back(std::exp(-0.5 * k * k / (w * w)));
            energy += taps.back() * taps.back();
        }
        for (double& t : taps) t /= std::sqrt(energy);
        for (std::size_t k = 0; k + 1 < taps.size(); ++k) neighbour_correlation += taps[k] * taps[k + 1];
    }

    std::vector<complex_value> gains(std::size_t n, std::uint64_t seed) const {
        host_random random(seed);
        std::vector<complex_value> noise(n + taps.size()), g(n, complex_value{0.0, 0.0});
        for (auto& v : noise) v = {random.gaussian() / std::sqrt(2.0), random.gaussian() / std::sqrt(2.0)};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < taps.size(); ++k) {
                g[i].re += taps[k] * noise[i + k].re;
                g[i].im += taps[k] * noise[i + k].im;
            }
        return g;
    }
};

// The statistics of gains `g` as measure_fading forms them, for a theory of Doppler `fd`.
fading_report measure(const std::vector<complex_value>& g, double fd, const fading_options& o) {
    fading_plan plan;
    plan.doppler = fd;
    power_accumulator power;
    power.add(g.data(), g.size());
    fading_accumulator statistics(o, plan, power.mean(), g.size());
    statistics.add(g.data(), g.size());
    return statistics.report();
}

TEST(HostFading, StandardErrorsCoverTheTruthAtTheirRateOverManySeeds) {
    const double fd = 50.0;
    fading_options o;
    o.sample_interval = 1e-3;  // 20 samples a Doppler period
    o.thresholds_db = {-10.0, -3.0, 0.0, 3.0};
    const synthetic_fading process(fd, o.sample_interval);
    // The truth of the sampled process: its crossings follow from the joint law of neighbouring
    // samples alone, whatever the rest of its spectrum.
    std::vector<double> lcr_truth, afd_truth;
    for (double db : o.thresholds_db) {
        const double rho = std::pow(10.0, db / 20.0);
        lcr_truth.push_back(sampled_crossing_rate(rho, process.neighbour_correlation, o.sample_interval));
        afd_truth.push_back((1.0 - std::exp(-rho * rho)) / lcr_truth.back());
    }
    // Each figure lies within one standard error of its truth in 68.3 % of the seeds; over 160
    // seeds the count within is binomial, 109.2 +- 5.9, and the check allows 4 of those.
    const int seeds = 160;
    const double expected = 0.6827 * seeds, tolerance = 4.0 * std::sqrt(seeds * 0.6827 * 0.3173);
    const std::size_t n = 200 * 400;  // 200 batches of 20 Doppler periods
    std::vector<int> within(1 + 2 * o.thresholds_db.size(), 0);
    int worst_envelope_outside = 0, beyond_three = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        const fading_report r = measure(process.gains(n, static_cast<std::uint64_t>(seed)), fd, o);
        ASSERT_EQ(r.batches, 200u);
        within[0] += std::fabs(r.mean_power - 1.0) <= r.power_check.standard_error;
        worst_envelope_outside += !r.cdf_check.within();
        beyond_three += std::fabs(r.cdf_check.z()) > verdict_standard_errors;
        for (std::size_t l = 0; l < r.crossings.size(); ++l) {
            const crossing_row& row = r.crossings[l];
            within[1 + l] += std::fabs(row.lcr - lcr_truth[l]) <= row.lcr_check.standard_error;
            within[1 + r.crossings.size() + l] += std::fabs(row.afd - afd_truth[l]) <= row.afd_check.standard_error;
        }
    }
    for (std::size_t i = 0; i < within.size(); ++i)
        EXPECT_NEAR(within[i], expected, tolerance) << "figure " << i << " (0 power, then LCR and AFD by level)";
    // The envelope's worst grid point, of 101, lies outside its bound in at most 0.27 % of the
    // seeds, 0.43 of 160 on average; 4 or more would happen by chance once in a thousand runs.
    EXPECT_LE(worst_envelope_outside, 3) << beyond_three << " beyond " << verdict_standard_errors << " s.e.";
}

// The worst of many figures is judged so that it lies outside as seldom as one figure of its own.
TEST(HostFading, TheWorstOfManyPointsHasTheBoundOfItsNumber) {
    EXPECT_EQ(worst_of_standard_errors(0), verdict_standard_errors);
    EXPECT_EQ(worst_of_standard_errors(1), verdict_standard_errors);
    const double one = std::erfc(verdict_standard_errors / std::sqrt(2.0));
    double last = verdict_standard_errors;
    for (const std::size_t count : {2u, 101u, 400u, 100000u}) {
        const double bound = worst_of_standard_errors(count);
        EXPECT_GT(bound, last) << count;
        EXPECT_NEAR(std::erfc(bound / std::sqrt(2.0)) * static_cast<double>(count) / one, 1.0, 1e-9) << count;
        last = bound;
    }
    EXPECT_NEAR(worst_of_standard_errors(101), 4.20, 0.01);
}

TEST(HostFading, VerdictFlagsAProcessWhoseDopplerIsTenPercentOff) {
    const double fd = 50.0;
    fading_options o;
    o.sample_interval = 1e-3;
    o.thresholds_db = {-3.0, 0.0, 3.0};
    const std::size_t n = 400 * 400;
    // The same noise through the right filter and through one for a Doppler 10 % higher.
    const fading_report right = measure(synthetic_fading(fd, o.sample_interval).gains(n, 5), fd, o);
    const fading_report wrong = measure(synthetic_fading(1.1 * fd, o.sample_interval).gains(n, 5), fd, o);
    EXPECT_TRUE(right.power_check.within());
    EXPECT_TRUE(wrong.power_check.within());
    for (std::size_t l = 0; l < o.thresholds_db.size(); ++l) {
        // The expected values allow for the crossings between samples, which the classical
        // correlation at this interval puts at a fraction of a percent here.
        EXPECT_LT(right.crossings[l].unseen, 0.01);
        EXPECT_TRUE(right.crossings[l].lcr_check.within()) << right.crossings[l].lcr_check.z();
        EXPECT_TRUE(right.crossings[l].afd_check.within()) << right.crossings[l].afd_check.z();
        // 10 % against errors of about 1.5 %: more than 3 of them.
        EXPECT_LT(wrong.crossings[l].lcr_check.standard_error / wrong.crossings[l].lcr_check.expected, 0.025);
        EXPECT_FALSE(wrong.crossings[l].lcr_check.within()) << wrong.crossings[l].lcr_check.z();
        EXPECT_FALSE(wrong.crossings[l].afd_check.within()) << wrong.crossings[l].afd_check.z();
    }
}

TEST(HostFading, SampledCrossingRateApproachesTheContinuousOneAndFallsWithTheInterval) {
    // As the interval shrinks, the sampled rate tends to sqrt(2 pi) fd rho exp(-rho^2); the
    // crossings it misses grow as the square of the interval (fades shorter than it are seen
    // only in proportion to their length).
    const double fd = 100.0, pi = 3.141592653589793;
    for (double db : {-20.0, 0.0, 3.0}) {
        const double rho = std::pow(10.0, db / 20.0);
        const double continuous = std::sqrt(2.0 * pi) * fd * rho * std::exp(-rho * rho);
        const auto miss = [&](double dt) {
            return 1.0 - sampled_crossing_rate(rho, std::cyl_bessel_j(0.0, 2.0 * pi * fd * dt), dt) / continuous;
        };
        EXPECT_NEAR(miss(1e-6), 0.0, 1e-4) << db;
        EXPECT_GT(miss(1e-4), 0.0) << db;
        EXPECT_NEAR(miss(1e-4) / miss(5e-5), 4.0, 0.5) << db;
        EXPECT_GT(miss(1e-3), miss(1e-4)) << db;
    }
    EXPECT_EQ(sampled_crossing_rate(1.0, 1.0, 1e-4), 0.0);  // a process that never moves
}

TEST(HostChain, TheKnownChannelUndoesFlatFadingAndOnlyThat) {
    if (!library_has({"mrfch", "cawgn"})) GTEST_SKIP() << "mrfch or cawgn missing";
    const auto library = ormel::testing::plugin();
    const ormel::host::signal input = make_signal("16qam", 8192, true, default_sample_interval, 3);
    const auto equalised = [&](const std::vector<std::string>& texts) {
        std::vector<model_spec> chain;
        for (const std::string& t : texts) chain.push_back(spec_of(t));
        run_options o;
        const chain_result result = run_chain(library, chain, input, o, {});
        return equalise_chain(library, chain, input, result, o);
    };
    // Flat fading alone: the copy fed with ones gives the very gains, so the input comes back.
    const equalised_output flat = equalised({"mrfch L=1 VM=120 SEED=4"});
    ASSERT_EQ(flat.samples.size(), input.samples.size());
    EXPECT_TRUE(flat.exact);
    EXPECT_LT(error_vector_magnitude(flat.samples, input.samples), 1e-9);
    // With noise after it, what is left is the noise the fades magnify.
    const double noisy = error_vector_magnitude(
        equalised({"mrfch L=1 VM=120 SEED=4", "cawgn SNR=30 NSAMP=1024"}).samples, input.samples);
    EXPECT_GT(noisy, 0.01);
    EXPECT_LT(noisy, 0.5);
    // Two delays: one gain per sample cannot undo them, and the result says so.
    EXPECT_FALSE(equalised({"mrfch L=2 D=0,3 P=0,-3 VM=120"}).exact);
    // Noise alone has no channel to undo.
    EXPECT_TRUE(equalised({"cawgn SNR=30 NSAMP=1024"}).samples.empty());
}

TEST(HostChain, DelayProfileOfAFadingChannelIsItsMeanPathPowers) {
    if (!library_has({"mrfch"})) GTEST_SKIP() << "mrfch missing";
    const auto library = ormel::testing::plugin();
    // 6.5 s at 25 Hz Doppler: 160 periods per path, so each path's mean power is known to about
    // 10 % (0.4 dB); 1.5 dB is some 4 of those.
    const std::vector<model_spec> chain{spec_of("mrfch L=2 D=0,5 P=0,-6 VM=30 SEED=2")};
    const ormel::host::signal input = make_signal("qpsk", 1 << 16, true, default_sample_interval, 5);
    run_options o;
    const chain_result result = run_chain(library, chain, input, o, {});
    const std::vector<std::pair<double, double>> paths = configured_delay_profile(chain, o.signal.sample_interval);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[0].second + paths[1].second, 1.0, 1e-12);  // the model scales to unit power
    EXPECT_EQ(paths[1].first, 5.0);
    std::size_t window = 0;
    const std::vector<double> profile =
        chain_delay_profile(chain, o.signal, input.samples, result.output.samples, 16, &window);
    EXPECT_NEAR(static_cast<double>(window), 40.0, 1.0);  // a tenth of a Doppler period
    for (const auto& [delay, power] : paths)
        EXPECT_NEAR(power_db(profile[static_cast<std::size_t>(delay)]), power_db(power), 1.5) << delay;
    // Elsewhere the estimate's floor, about the output power over the window.
    EXPECT_LT(profile[2], 2.0 / static_cast<double>(window));
    // Over the whole run the gains average out: the fault this windowing mends.
    EXPECT_LT(power_db(delay_profile(input.samples, result.output.samples, 16)[0]), power_db(paths[0].second) - 10.0);
}

TEST(HostCatalog, FillsShortVectorsByEachModelsRule) {
    const double off = -std::numeric_limits<double>::infinity();
    struct fill_case {
        std::string text, parameter;
        std::vector<double> expected;
    };
    const std::vector<fill_case> cases{
        {"mrfc", "RP", {0, off, off, off, off, off, off, off, off, off, off, off}},
        {"mrfc RP=-3,-6", "RP", {-3, -6, off, off, off, off, off, off, off, off, off, off}},
        {"mrfc", "T", std::vector<double>(12, 0.0)},
        {"mrfch L=2", "D", {0, 0}},
        {"mrfch L=3 P=-1", "P", {-1, 0, 0}},
        {"mnch L=3 GAIN=0.5", "GAIN", {0.5, 1, 1}},
        {"mnch", "PHASE", {0, 0, 0}},
    };
    for (const fill_case& c : cases) {
        const model_spec spec = spec_of(c.text);
        EXPECT_EQ(filled_vector(spec, *find_model(spec.model), c.parameter), c.expected) << c.text;
    }
}

TEST(HostCatalog, KnowsFlatChannelsDopplerAndWhatTheHostRefuses) {
    struct flat_case {
        std::string text;
        bool flat;
    };
    const std::vector<flat_case> flats{
        {"mrfch L=1", true},
        {"mrfch L=2 D=0,3", false},
        {"mrfch L=1 D=0.7", true},  // delays are whole samples, rounded down
        {"mrfch L=1 D=0,5", true},  // entries beyond L are no paths
        {"mrfc", true},
        {"mrfc RP=0,-inf T=0,1e-3", true},
        {"mrfc RP=0,0 T=0,1e-3", false},
    };
    for (const flat_case& c : flats) {
        const model_spec spec = spec_of(c.text);
        EXPECT_EQ(find_model(spec.model)->flat(spec), c.flat) << c.text;
    }
    // 12 km/h (the documented default) at 900 MHz: 3.33 m/s over a 1/3 m wavelength.
    EXPECT_NEAR(doppler_frequency(spec_of("mrfch"), 900e6), 10.0, 1e-12);
    EXPECT_EQ(doppler_frequency(spec_of("mrfc FD=50"), 900e6), 50.0);
    EXPECT_THROW(doppler_frequency(spec_of("cawgn"), 900e6), usage_error);

    struct refusal {
        std::string text;
        double dt, fc;
        std::string subject;
    };
    const std::vector<refusal> refused{
        {"mrfch", 1e-4, 0.0, "a carrier frequency"},
        {"mrfc T=0.2", 1e-4, 900e6, ""},  // beyond one 1024-sample block
        {"awgn", 0.0, 900e6, "the sample interval"},
        {"mrfch D=-1", 1e-4, 900e6, ""},
        {"indoorch DELAY_SPREAD=-1e-9", 1e-4, 900e6, ""},
    };
    for (const refusal& r : refused) {
        try {
            check_host_contract(spec_of(r.text), r.dt, r.fc);
            ADD_FAILURE() << "accepted " << r.text;
        } catch (const usage_error& e) {
            EXPECT_EQ(e.subject(), r.subject) << r.text;
        }
    }
    EXPECT_NO_THROW(check_host_contract(spec_of("mrfc T=0.1 RP=-inf"), 1e-4, 900e6));  // inactive path
}

TEST(HostRun, SettingsGivenAsNumbersReadBackAsTheSameDoubles) {
    const auto names = ormel::testing::plugin()->model_names();
    const std::vector<double> awkward{0.1, 1.0 / 3.0, -2.5e-300, 4.9e-324, 1e300};
    const model_spec spec = make_model_spec("mrfch", {{"L", {5.0}}, {"D", awkward}}, names);
    ASSERT_NE(spec.find("D"), nullptr);
    EXPECT_EQ(*spec.find("D"), awkward);
    EXPECT_EQ(spec.find("L")->front(), 5.0);
    for (const char* name : {"", "D P", "D=1", "D,P"})
        EXPECT_THROW(make_model_spec("mrfch", {{name, {1.0}}}, names), usage_error) << name;
    EXPECT_THROW(make_model_spec("mrfch", {{"D", {}}}, names), usage_error);
    EXPECT_THROW(make_model_spec("mrfch", {{"XX", {1.0}}}, names), usage_error);
}

TEST(HostCatalog, TheParametersTheHostSetsAreThoseOfTheModelsItSetsThemOn) {
    for (const model_entry& m : model_catalog()) {
        ASSERT_NE(m.facts, nullptr) << m.name;
        const bool noise = m.role == model_role::noise, fading = m.role == model_role::fading;
        EXPECT_EQ(m.facts->find(snr_parameter) != nullptr, noise) << m.name;
        EXPECT_EQ(m.facts->find(noise_block_parameter) != nullptr, noise && !m.power_input) << m.name;
        if (noise || fading) {
            EXPECT_NE(m.facts->find(seed_parameter), nullptr) << m.name;
        }
    }
}

TEST(HostRun, AKeywordProfileTakesItsPlaceAmongTheSettingsAsInAText) {
    // The profile's place decides precedence: SEED before it is the user's own; FD after it
    // replaces the profile's Doppler; T before it clashes with the profile's delays.
    const auto names = ormel::testing::plugin()->model_names();
    for (std::size_t at : {0, 1, 2, 5}) {
        const std::vector<std::pair<std::string, std::vector<double>>> settings{{"SEED", {3.0}}, {"FD", {7.0}}};
        const model_spec keywords = make_model_spec("mrfc", settings, names, keyword_profile{"EVA70", at});
        const std::string written[] = {"mrfc PROFILE=EVA70 SEED=3 FD=7", "mrfc SEED=3 PROFILE=EVA70 FD=7",
                                       "mrfc SEED=3 FD=7 PROFILE=EVA70"};
        const model_spec text = parse_model_spec(written[std::min<std::size_t>(at, 2)], names);
        EXPECT_EQ(keywords.text, text.text) << at;
        EXPECT_EQ(keywords.profile, "EVA70");
        EXPECT_EQ(keywords.after_profile, text.after_profile) << at;
        EXPECT_EQ(keywords.settings, text.settings) << at;
    }
    EXPECT_THROW(make_model_spec("mrfc", {}, names, keyword_profile{"EVA 70", 0}), usage_error);
    EXPECT_THROW(make_model_spec("mrfc", {}, names, keyword_profile{"", 0}), usage_error);
    EXPECT_THROW(expand_profile(make_model_spec("mrfc", {{"T", {0.0}}}, names, keyword_profile{"EVA70", 1}), 1e-8, 9e8),
                 usage_error);
}

TEST(HostRun, OptionsNoChainRunsWithAreRefusedByValue) {
    struct refusal {
        double fc, power_interval;
        std::string subject, command_line;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const refusal& r :
         std::vector<refusal>{{-1.0, 0.0, "the carrier frequency", "--fc must be"},
                              {nan, 0.0, "the carrier frequency", "--fc must be"},
                              {900e6, -1e-4, "the power input's sample interval", "--power-dt must"},
                              {900e6, inf, "the power input's sample interval", "--power-dt must"},
                              {900e6, nan, "the power input's sample interval", "--power-dt must"}}) {
        run_options o;
        o.signal.carrier_frequency = r.fc;
        o.power_interval = r.power_interval;
        try {
            check_run_options(o);
            ADD_FAILURE() << "accepted fc " << r.fc << ", power interval " << r.power_interval;
        } catch (const usage_error& e) {
            EXPECT_EQ(e.subject(), r.subject);
            EXPECT_EQ(std::string(e.what()).find("--"), std::string::npos) << e.what();
            EXPECT_NE(command_line_message(e).find(r.command_line), std::string::npos) << command_line_message(e);
        }
    }
    run_options fine;
    fine.signal.carrier_frequency = 0.0;  // baseband
    EXPECT_NO_THROW(check_run_options(fine));
    EXPECT_THROW(power_samples(ormel::host::signal{}, "p.npy"), run_error);
    ormel::host::signal p;
    p.complex = true;
    p.samples = {{2.0, 3.0}};
    EXPECT_EQ(power_samples(p, "p.npy").front().im, 0.0);
}

TEST(HostRun, EveryNonFiniteSampleIsFoundAndNamedAndEveryFiniteOnePasses) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double largest = std::numeric_limits<double>::max(), tiny = std::numeric_limits<double>::denorm_min();
    std::vector<complex_value> fine(37, complex_value{1.0, -1.0});
    for (const complex_value v : {complex_value{largest, -largest}, complex_value{-tiny, tiny},
                                  complex_value{-0.0, 0.0}, complex_value{1e308, -1e-308}})
        fine.push_back(v);
    EXPECT_NO_THROW(check_finite_samples(fine.data(), fine.size(), 0));
    // Each kind in either part, at an odd place among finite samples (the check takes them two parts
    // at a time), named by its index in the whole input.
    for (const complex_value bad : {complex_value{nan, 0.0}, complex_value{0.0, -nan}, complex_value{inf, 1.0},
                                    complex_value{1.0, -inf}, complex_value{-nan, largest}}) {
        std::vector<complex_value> x = fine;
        x[23] = bad;
        x.push_back(bad);
        try {
            check_finite_samples(x.data(), x.size(), 1000);
            ADD_FAILURE() << "accepted " << bad.re << ", " << bad.im;
        } catch (const usage_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("input sample 1023 is not a finite number (", 0), 0) << e.what();
        }
    }
}

TEST(HostRun, AStartedElementGivesTheSamplesOfTheChainRun) {
    const auto library = ormel::testing::plugin();
    const std::vector<model_spec> chain{spec_of("cawgn SNR=7 NSAMP=256 SEED=3")};
    ormel::host::signal x;
    x.complex = true;
    x.samples.assign(1024, complex_value{1.0, -1.0});
    run_options o;
    const chain_result whole = run_chain(library, chain, x, o, {});
    port_attributes attributes = o.signal;
    attributes.kind = ORMEL_SIGNAL_COMPLEX;
    auto runner = start_element(library, chain.front(), "element", attributes, o);
    std::vector<complex_value> pieces;
    for (std::size_t at = 0; at < x.samples.size(); at += 100)
        runner->push(x.samples.data() + at, std::min<std::size_t>(100, x.samples.size() - at), pieces);
    runner->finish(false, pieces);
    runner->teardown();
    ASSERT_EQ(pieces.size(), whole.output.samples.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].re, whole.output.samples[i].re) << i;
        EXPECT_EQ(pieces[i].im, whole.output.samples[i].im) << i;
    }
}

// Power samples that arrive while the signal streams in give what all of them given at the start
// give, each evaluation reading the power sample its interval is at (every one a different power).
TEST(HostRun, PowerArrivingInPiecesGivesWhatPowerGivenAtTheStartGives) {
    const auto library = ormel::testing::plugin();
    const std::vector<model_spec> chain{spec_of("cawgnip SNR=3 SEED=5")};
    ormel::host::signal x;
    x.complex = true;
    for (int i = 0; i < 203; ++i) x.samples.push_back(complex_value{std::sin(0.1 * i), 0.5});
    run_options o;
    o.signal.sample_interval = 0.25;
    o.power_interval = 1.0;
    for (int k = 0; k < 60; ++k) o.power.push_back(complex_value{1.0 + k, 0.0});
    const chain_result whole = run_chain(library, chain, x, o, {});

    run_options streamed = o;
    streamed.power = {};
    streamed.power_streamed = true;
    port_attributes attributes = o.signal;
    attributes.kind = ORMEL_SIGNAL_COMPLEX;
    auto runner = start_element(library, chain.front(), "element", attributes, streamed);
    std::vector<complex_value> pieces;
    std::size_t given = 0;
    for (std::size_t at = 0; at < x.samples.size(); at += 7) {
        while (given < o.power.size() && (runner->needs_power() || given < at / 4 + 1))
            runner->append_power(&o.power[given++], 1);
        runner->push(x.samples.data() + at, std::min<std::size_t>(7, x.samples.size() - at), pieces);
    }
    // The evaluations still waiting for power run with the next push, however short.
    runner->append_power(&o.power[given], o.power.size() - given);
    runner->push(x.samples.data(), 0, pieces);
    runner->finish(false, pieces);
    runner->teardown();
    ASSERT_EQ(pieces.size(), whole.output.samples.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(pieces[i].re, whole.output.samples[i].re) << i;
        ASSERT_EQ(pieces[i].im, whole.output.samples[i].im) << i;
    }
}

// The runner keeps the view of a port that did not move from one evaluation to the next: what it
// gives must be what a host gives that sets both ports' offsets and marks the element for every
// evaluation, with every power sample a different one, whether the power port moves on after every
// evaluation or after several.
TEST(HostRun, PowerPortReadByTheRunnerIsTheOneAPlainHostReads) {
    const auto library = ormel::testing::plugin();
    for (const char* text : {"awgnip SNR=2 SEED=9", "cawgnip SNR=2 SEED=9"}) {
        for (const double power_interval : {0.25, 0.75, 2.0}) {
            const model_spec spec = spec_of(text);
            run_options o;
            o.signal.sample_interval = 0.25;
            o.power_interval = power_interval;
            for (int k = 0; k < 130; ++k) o.power.push_back(complex_value{1.0 + k, 0.0});
            std::vector<complex_value> x;
            for (int i = 0; i < 101; ++i) x.push_back(complex_value{std::sin(0.1 * i), std::cos(0.07 * i)});

            element plain(library, spec.model);
            for (const auto& [name, values] : spec.settings) plain.set_parameter(name, values.front());
            const int kind = plain.input_type(0);
            input_port& in = plain.input(0);
            in.kind = kind;
            in.sample_interval = o.signal.sample_interval;
            in.samples = x;
            input_port& power = plain.input(1);
            power.kind = ORMEL_SIGNAL_REAL;
            power.sample_interval = power_interval;
            power.samples = o.power;
            ASSERT_EQ(plain.prepare(), 0);
            for (std::size_t n = 0; n < x.size(); ++n) {
                plain.input(0).offset = n;
                ASSERT_EQ(plain.evaluate(), 0);
                if (plain.samples_consumed(1) == 0 && plain.input(1).offset + 1 < o.power.size())
                    ++plain.input(1).offset;
            }
            const std::vector<complex_value> expected = plain.output(0).samples;

            port_attributes attributes = o.signal;
            attributes.kind = kind;
            auto runner = start_element(library, spec, "element", attributes, o);
            std::vector<complex_value> out;
            for (std::size_t at = 0; at < x.size(); at += 7)
                runner->push(x.data() + at, std::min<std::size_t>(7, x.size() - at), out);
            runner->finish(false, out);
            runner->teardown();
            ASSERT_FALSE(runner->power_exhausted()) << text;
            ASSERT_EQ(out.size(), expected.size()) << text << " " << power_interval;
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i].re, expected[i].re) << text << " " << power_interval << " sample " << i;
                ASSERT_EQ(out[i].im, expected[i].im) << text << " " << power_interval << " sample " << i;
            }
        }
    }
}

TEST(HostFiles, WritingAFileLeavesTheUmaskAndAppliesIt) {
    char pattern[] = "/tmp/ormel-host-library-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/out.csv";
    const mode_t before = umask(027);
    write_file_atomically(path, "re\n1\n");
    const mode_t during = umask(before);
    EXPECT_EQ(during, 027);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640);
    std::remove(path.c_str());
    rmdir(pattern);
}

// --- the reference host's readers, driven by a stand-in library --------------------------------

// A library of one element whose evaluation reads the host at the (port, index) pairs it is given,
// through the callbacks the host installed: the host's own answers, with no model in between.
struct probe_reads {
    std::array<void (*)(void), ORMEL_CALLBACK_TYPE_COUNT> installed{};
    std::vector<std::pair<int, int>> at;
    std::vector<complex_value> complex_answers;
    std::vector<double> real_answers;
};
probe_reads reads;
int reads_element = 0;

void* reads_create(const char*, bool, int, int) { return &reads_element; }
void reads_destroy(void*) {}
int reads_zero(void*) { return 0; }
void reads_install(void*, unsigned type, void (*fn)(void)) {
    if (type < ORMEL_CALLBACK_TYPE_COUNT) reads.installed[type] = fn;
}
int reads_evaluate(void*) {
    const auto complex_reader =
        reinterpret_cast<complex_value (*)(const int*, const int*)>(reads.installed[ORMEL_CALLBACK_READ_COMPLEX_INPUT]);
    const auto real_reader =
        reinterpret_cast<double (*)(const int*, const int*)>(reads.installed[ORMEL_CALLBACK_READ_REAL_INPUT]);
    for (const auto& [port, index] : reads.at) {
        reads.complex_answers.push_back(complex_reader(&port, &index));
        reads.real_answers.push_back(real_reader(&port, &index));
    }
    return 0;
}
void* reads_hook(unsigned number) {
    switch (number) {
        case ORMEL_HOOK_SET_HOST_CALLBACK: return reinterpret_cast<void*>(reads_install);
        case ORMEL_HOOK_EVALUATE: return reinterpret_cast<void*>(reads_evaluate);
        default: return reinterpret_cast<void*>(reads_zero);
    }
}

TEST(ReferenceHostReaders, EveryIndexOutsideTheCurrentSamplesReadsZeroOnEveryPort) {
    library_exports exports;
    exports.get_element_handle = reads_create;
    exports.destroy_element = reads_destroy;
    exports.get_model_hook_server = reads_hook;
    element e(plugin_library::in_process(exports), "reads");
    // Ports 0 and 1 and one past them, each with samples p.k + k i and the offset at 2, so that a
    // negative index could otherwise reach the samples before the offset.
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < 5; ++k) e.input(p).samples.push_back(complex_value{p + 0.1 * k, double(k)});
        e.input(p).offset = 2;
    }
    const struct {
        int index;
        bool inside;
    } cases[] = {{0, true},          {2, true}, {3, false}, {-1, false}, {-2, false}, {-2147483647 - 1, false},
                 {2147483647, false}};
    for (int port : {0, 1, 2, 3, -1}) {
        for (const auto& c : cases) {
            reads = probe_reads{reads.installed, {{port, c.index}}, {}, {}};
            ASSERT_EQ(e.evaluate(), 0);
            const bool inside = c.inside && port >= 0 && port < 3;
            const double re = inside ? port + 0.1 * (2 + c.index) : 0.0;
            const double im = inside ? 2.0 + c.index : 0.0;
            EXPECT_EQ(reads.complex_answers.at(0).re, re) << port << " " << c.index;
            EXPECT_EQ(reads.complex_answers.at(0).im, im) << port << " " << c.index;
            EXPECT_EQ(reads.real_answers.at(0), re) << port << " " << c.index;
        }
    }
    // An offset past the samples leaves none to read, and the offset moves between evaluations.
    e.input(0).offset = 9;
    reads = probe_reads{reads.installed, {{0, 0}, {0, -9}}, {}, {}};
    ASSERT_EQ(e.evaluate(), 0);
    EXPECT_EQ(reads.real_answers, (std::vector<double>{0.0, 0.0}));
    e.input(0).offset = 4;
    reads = probe_reads{reads.installed, {{0, 0}, {0, 1}}, {}, {}};
    ASSERT_EQ(e.evaluate(), 0);
    EXPECT_EQ(reads.real_answers, (std::vector<double>{0.4, 0.0}));
}

TEST(ReferenceHostReaders, ReservedOutputKeepsItsSamplesAndHasTheRoomAskedFor) {
    element e(ormel::testing::plugin(), "awgn");
    e.input(0).samples.assign(4096, complex_value{1.0, 0.0});
    e.output(0).samples = {complex_value{1.0, 2.0}, complex_value{3.0, 4.0}};
    e.reserve_output(0, 3000);
    EXPECT_GE(e.output(0).samples.capacity(), 3000u);
    ASSERT_EQ(e.output(0).samples.size(), 2u);
    EXPECT_EQ(e.output(0).samples[1].re, 3.0);
    EXPECT_EQ(e.output(0).samples[1].im, 4.0);
}

}  // namespace
