// Every model's output, bit for bit, on every vector target this processor offers. (indoorch
// draws new taps from a process-wide sequence at each prepare, so its runs do not repeat across
// elements; its independent second implementation checks it instead.)
//
// Each case drives a model through the reference host over many evaluations, changing parameters
// during the run where the model reads them afresh, and folds every output bit (and every answer of
// evaluate) into one 64-bit digest. The digests below are those of the one-lane target, whose
// kernels are the plain per-sample loops, so a kernel that changes any bit of any output on any
// target fails here, and the case names the target and the run.
//
// A change meant to alter outputs regenerates the table with
//   build/tests/test_outputs_unchanged --gtest_also_run_disabled_tests --gtest_filter='*PrintDigests*'
// which prints it, case by case, from the one-lane target.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host_fixture.hpp"
#include "model_runs.hpp"

namespace {

using ormel::testing::complex_value;
using ormel::testing::make_element;

// FNV-1a over the bytes it is given.
struct digest {
    std::uint64_t value = 1469598103934665603ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    void add(int v) { add(&v, sizeof v); }
};

struct output_case {
    std::string name;
    std::string model;
    std::vector<std::pair<std::string, double>> scalars;
    std::vector<std::pair<std::string, std::vector<double>>> vectors;
    int kind = ORMEL_SIGNAL_COMPLEX;
    double sample_interval = 1e-6;
    double carrier = 9e8;
    int evaluations = 40;
    int block = 1024;          // samples the input advances per evaluation
    bool power_input = false;  // a second, real port of one power sample
    // Called before evaluation n: parameters a host changes during the run, or the samples it offers.
    std::function<void(ormel::host::element&, int)> during_run;
};

std::uint64_t run_digest(const output_case& c) {
    auto e = make_element(c.model);
    for (const auto& [name, value] : c.scalars) e->set_parameter(name, value);
    for (const auto& [name, values] : c.vectors) e->append_vector_parameter(name, values);
    const auto samples = static_cast<std::size_t>(c.evaluations) * static_cast<std::size_t>(c.block) + 1024;
    ormel::testing::feed(*e, 0, ormel::testing::test_signal(samples, 1.0, 0.0, 11), c.kind);
    e->input(0).sample_interval = c.sample_interval;
    e->input(0).carrier_frequency = c.carrier;
    if (c.power_input) {
        ormel::testing::feed(*e, 1, ormel::testing::test_signal(1024, 0.5, 2.0, 12), ORMEL_SIGNAL_REAL);
        e->input(1).sample_interval = c.sample_interval * 3;
    }
    digest d;
    d.add(e->prepare());
    for (int n = 0; n < c.evaluations; ++n) {
        e->input(0).offset = static_cast<std::size_t>(n) * static_cast<std::size_t>(c.block);
        if (c.power_input) e->input(1).offset = static_cast<std::size_t>(n / 3);
        if (c.during_run) c.during_run(*e, n);
        e->clear_outputs();
        d.add(e->evaluate());
        const std::vector<complex_value>& out = e->output(0).samples;
        d.add(static_cast<int>(out.size()));
        d.add(out.data(), out.size() * sizeof(complex_value));
    }
    return d.value;
}

std::vector<double> spaced(int n, double first, double step) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

// Input blocks of varying lengths: mrfc serves whatever the host has left, up to 1024.
void varying_count(ormel::host::element& e, int n) { e.input(0).sample_count = n % 5 == 4 ? 1024 - 23 * n : -1; }

// A case with the run's defaults for everything but the model and its parameters.
output_case make_case(std::string name, std::string model, std::vector<std::pair<std::string, double>> scalars,
                      std::vector<std::pair<std::string, std::vector<double>>> vectors = {},
                      int kind = ORMEL_SIGNAL_COMPLEX) {
    output_case c;
    c.name = std::move(name);
    c.model = std::move(model);
    c.scalars = std::move(scalars);
    c.vectors = std::move(vectors);
    c.kind = kind;
    return c;
}

std::vector<output_case> cases() {
    std::vector<output_case> c;
    c.push_back(make_case("awgn", "awgn", {{"NSAMP", 1024}, {"SNR", 10}, {"SEED", 1}}, {}, ORMEL_SIGNAL_REAL));
    c.push_back(make_case("awgn odd block", "awgn", {{"NSAMP", 333}, {"SNR", -3}, {"SEED", 9}}, {}, ORMEL_SIGNAL_REAL));
    c.back().block = 333;
    c.push_back(make_case("cawgn", "cawgn", {{"NSAMP", 1024}, {"SNR", 3}, {"SEED", 2}}));
    c.push_back(
        make_case("cawgn real input", "cawgn", {{"NSAMP", 100}, {"SNR", 20}, {"SEED", 4}}, {}, ORMEL_SIGNAL_REAL));
    c.back().block = 100;
    for (const char* model : {"awgnip", "cawgnip"}) {
        output_case p = make_case(model, model, {{"SNR", 6}, {"SEED", 5}});
        p.kind = std::string(model) == "awgnip" ? ORMEL_SIGNAL_REAL : ORMEL_SIGNAL_COMPLEX;
        p.evaluations = 3000;
        p.block = 1;
        p.power_input = true;
        c.push_back(p);
    }
    {
        output_case p = make_case("mnch 3 paths", "mnch", {{"L", 3}},
                                  {{"D", {0, 2, 5}}, {"GAIN", {1, 0.5, 0.25}}, {"PHASE", {0, 1, 2}}});
        p.evaluations = 3000;
        p.block = 1;
        c.push_back(p);
        p.name = "mnch 12 paths, ahead and behind, shortened during the run";
        p.scalars = {{"L", 12}};
        p.vectors = {{"D", {0, 1, 2, -3, 40, 5, 6, 7, 8, 9, 10, 1000}},
                     {"GAIN", spaced(12, 1, -0.07)},
                     {"PHASE", spaced(12, 0, 0.3)}};
        p.during_run = [](ormel::host::element& e, int n) {
            if (n == 1500) e.set_parameter("NUM_PATH", 6);
            if (n == 2000) e.set_parameter("CHANNEL_LENGTH", 20);
            if (n == 2500) e.set_parameter("NUM_PATH", 12);
        };
        c.push_back(p);
    }
    {
        output_case p =
            make_case("mrfch 1 path", "mrfch", {{"L", 1}, {"VM", 120}, {"SEED", 8}}, {{"D", {0}}, {"P", {0}}});
        c.push_back(p);
        p.name = "mrfch 3 paths, fast fading";
        p.scalars = {{"L", 3}, {"VM", 120}, {"SEED", 3}};
        p.vectors = {{"D", {0, 1, 4}}, {"P", {0, -3, -6}}};
        p.sample_interval = 1e-3;
        c.push_back(p);
        p.name = "mrfch 12 paths, long delays, paths and powers changed during the run";
        p.scalars = {{"L", 12}, {"VM", 60}, {"SEED", 6}};
        p.vectors = {{"D", {0, 3, 6, 9, 1500, 15, 18, 21, 24, 27, 30, 2500}}, {"P", spaced(12, 0, -0.5)}};
        p.sample_interval = 1e-6;
        p.during_run = [](ormel::host::element& e, int n) {
            if (n == 10) e.set_parameter("L", 7);
            if (n == 20) e.set_vector_parameter_element("P", -2.0, 1);
            if (n == 25) e.set_vector_parameter_element("D", 3000.0, 2);  // beyond the longest: held
            if (n == 30) e.set_parameter("L", 12);
        };
        c.push_back(p);
    }
    {
        output_case p = make_case("mrfc 1 path", "mrfc", {{"FD", 100}, {"SEED", 1}}, {{"T", {0}}, {"RP", {0}}});
        p.carrier = 2e9;
        c.push_back(p);
        p.name = "mrfc 6 paths, fast fading, varying blocks";
        p.scalars = {{"FD", 200}, {"SEED", 7}};
        p.vectors = {
            {"T", spaced(12, 0, 2.5e-4)},
            {"RP", {0, -2, -4, -6, -8, -10, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY, -INFINITY}}};
        p.sample_interval = 1e-3;
        p.during_run = varying_count;
        c.push_back(p);
        p.name = "mrfc 12 paths, delays changed during the run";
        p.scalars = {{"FD", 100}, {"SEED", 3}};
        p.vectors = {{"T", spaced(12, 0, 3.3e-6)}, {"RP", spaced(12, 0, -0.5)}};
        p.sample_interval = 1e-6;
        p.during_run = [](ormel::host::element& e, int n) {
            varying_count(e, n);
            if (n == 15) e.set_vector_parameter_element("T", 1.25e-6, 3);
            if (n == 25) e.set_vector_parameter_element("RP", -40.0, 5);
        };
        c.push_back(p);
        p.name = "mrfc 12 paths, no carrier";
        p.carrier = 0.0;
        p.during_run = nullptr;
        c.push_back(p);
    }
    return c;
}

// Digests of the plain loops, by case, in the order of cases().
struct expected_digest {
    const char* name;
    std::uint64_t digest;
};
const expected_digest expected_digests[] = {
    {"awgn", 10463220520277835861ull},
    {"awgn odd block", 561403614764933865ull},
    {"cawgn", 7019499780545560190ull},
    {"cawgn real input", 18216888486473074493ull},
    {"awgnip", 2288846897073343294ull},
    {"cawgnip", 11354748666172318571ull},
    {"mnch 3 paths", 9263932702000097198ull},
    {"mnch 12 paths, ahead and behind, shortened during the run", 14352392287517740107ull},
    {"mrfch 1 path", 8983427629771057848ull},
    {"mrfch 3 paths, fast fading", 13432381008548354078ull},
    {"mrfch 12 paths, long delays, paths and powers changed during the run", 15310054998432887259ull},
    {"mrfc 1 path", 10364035680141880005ull},
    {"mrfc 6 paths, fast fading, varying blocks", 7585736990457766218ull},
    {"mrfc 12 paths, delays changed during the run", 7962532558037655716ull},
    {"mrfc 12 paths, no carrier", 4596750411246102014ull},
};

TEST(OutputsUnchanged, EveryModelOnEveryVectorTargetGivesThePlainLoopsBits) {
    const std::vector<output_case> all = cases();
    ASSERT_EQ(all.size(), std::size(expected_digests));
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].name, expected_digests[i].name);
    const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (std::int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::uint64_t got = run_digest(all[i]);
            EXPECT_EQ(got, expected_digests[i].digest) << hwy::TargetName(target) << ": " << all[i].name;
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Not a check: prints the table above from the one-lane target (see the top of this file).
TEST(OutputsUnchanged, DISABLED_PrintDigestsOfThePlainLoops) {
    hwy::SetSupportedTargetsForTest(HWY_SCALAR);
    std::printf("const expected_digest expected_digests[] = {\n");
    for (const output_case& c : cases())
        std::printf("    {\"%s\", %lluull},\n", c.name.c_str(), static_cast<unsigned long long>(run_digest(c)));
    std::printf("};\n");
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
