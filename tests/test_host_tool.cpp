// ormel-host run as a user runs it: the built binary against the built library, checked through
// its exit status, its messages and the files it writes.
//
// Statistical checks, with their tolerances from the sample size:
// - BER: 1000 errors a point (relative standard error about 3 %); theory must lie inside the
//   printed 95 % interval at each of three points, with a fixed seed.
// - Fading: mrfc FD = 100 Hz, dt = 1e-4 s, 2^19 gains: 52 s, about 5200 Doppler periods. The
//   time average of |g|^2 has a standard error of about 2 % over that span (its correlation is
//   J0^2), so the mean power must be within 10 % (5 standard errors). The 0 dB level is crossed
//   about 4800 times (Poisson 1.4 %): LCR and AFD within 10 % (5 standard errors plus the
//   sampling of the envelope). The KS distance over some 10^4 independent fades: below 0.03. The
//   autocorrelation estimate (2 % standard error) against J0 to 3 / FD: within 0.15, which holds
//   the generator's 10-bins-per-FD filter as well. RMS Doppler spread within 5 % of FD / sqrt 2.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ormel_channels/system_model_base.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "errors.hpp"
#include "host_fixture.hpp"
#include "library/model_registry.hpp"
#include "plots.hpp"
#include "scheduler.hpp"
#include "scratch_dir.hpp"

namespace {

using ormel::testing::shell_quoted;
using ormel::testing::slurp;
using ormel::testing::tool_result;

class HostTool : public ormel::testing::scratch_dir_test {
protected:
    // Skips the test when the library does not offer every model named.
    bool have(std::initializer_list<const char*> models) const {
        const auto names = ormel::testing::plugin()->model_names();
        for (const char* m : models)
            if (std::find(names.begin(), names.end(), m) == names.end()) return false;
        return true;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

#define REQUIRE_MODELS(...)                                                       \
    do {                                                                          \
        if (!have({__VA_ARGS__})) GTEST_SKIP() << "model not in the library yet"; \
    } while (0)

std::vector<std::vector<double>> read_csv_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<double> row;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, ',')) row.push_back(std::strtod(item.c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

// The identity through the library: one mnch path of gain 1, phase 0, delay 0.
const char* const identity = "mnch L=1 D=0 GAIN=1 PHASE=0";

TEST_F(HostTool, EveryFileFormatRoundTrips) {
    REQUIRE_MODELS("mnch");
    const std::string source = "re,im\n1.5,-2.25\n1e-300,3\n-0.125,0.0625\n7,-7\n";
    std::ofstream(path("in.csv")) << source;
    for (const char* ext : {"csv", "npy", "c64", "cf32"}) {
        const std::string out = path(std::string("x.") + ext);
        ASSERT_EQ(run({"run", "--quiet", "--in", path("in.csv"), "--model", identity, "--out", out}).status, 0) << ext;
        const std::string back = path(std::string("back_") + ext + ".csv");
        ASSERT_EQ(run({"run", "--quiet", "--in", out, "--model", identity, "--out", back}).status, 0) << ext;
        const auto rows = read_csv_rows(slurp(back));
        const auto expected = read_csv_rows(source);
        ASSERT_EQ(rows.size(), expected.size()) << ext;
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (int part = 0; part < 2; ++part) {
                const double want = expected[i][static_cast<std::size_t>(part)];
                // .cf32 keeps float precision, and 1e-300 underflows to 0 there.
                if (std::string(ext) == "cf32")
                    EXPECT_EQ(rows[i][static_cast<std::size_t>(part)], static_cast<float>(want)) << i;
                else
                    EXPECT_EQ(rows[i][static_cast<std::size_t>(part)], want) << ext << " " << i;
            }
    }
    // The .npy file as numpy reads it: magic, version 1.0, a header naming complex128 and the
    // shape, data on a 64-byte boundary in little-endian order.
    const std::string npy = slurp(path("x.npy"));
    ASSERT_GT(npy.size(), 10u);
    EXPECT_EQ(npy.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    const std::size_t header_len = static_cast<unsigned char>(npy[8]) | (static_cast<unsigned char>(npy[9]) << 8);
    const std::string header = npy.substr(10, header_len);
    EXPECT_NE(header.find("'descr': '<c16'"), std::string::npos) << header;
    EXPECT_NE(header.find("'fortran_order': False"), std::string::npos);
    EXPECT_NE(header.find("'shape': (4,)"), std::string::npos);
    EXPECT_EQ((10 + header_len) % 64, 0u);
    ASSERT_EQ(npy.size(), 10 + header_len + 4 * 16);
    double first[2];
    std::memcpy(first, npy.data() + 10 + header_len, sizeof first);
    EXPECT_EQ(first[0], 1.5);
    EXPECT_EQ(first[1], -2.25);

    // Real inputs: raw .f64 and a float64 .npy written here, and standard input as CSV.
    const double values[3] = {0.5, -4.0, 1e10};
    std::ofstream(path("r.f64"), std::ios::binary).write(reinterpret_cast<const char*>(values), sizeof values);
    std::string header8 = "{'descr': '<f8', 'fortran_order': False, 'shape': (3,), }";
    while ((10 + header8.size() + 1) % 64) header8 += ' ';
    header8 += '\n';
    std::string real_npy = std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header8.size()) + '\0' + header8;
    real_npy.append(reinterpret_cast<const char*>(values), sizeof values);
    std::ofstream(path("r.npy"), std::ios::binary) << real_npy;
    for (const char* name : {"r.f64", "r.npy"}) {
        ASSERT_EQ(run({"run", "--quiet", "--in", path(name), "--model", identity, "--out", path("r.csv")}).status, 0)
            << name;
        const auto rows = read_csv_rows(slurp(path("r.csv")));
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i][0], values[i]) << name;
    }
    std::ofstream(path("r.txt")) << "re\n2\n-3\n";
    const std::string command = "cat " + shell_quoted(path("r.txt")) + " | " + shell_quoted(ORMEL_HOST_PATH) +
                                " --library " + shell_quoted(ORMEL_LIBRARY_PATH) +
                                " run --quiet --in - --in-format csv --model " + shell_quoted(identity) +
                                " --out - > " + shell_quoted(path("piped.csv"));
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(path("piped.csv")), "re,im\n2,0\n-3,0\n");
}

TEST_F(HostTool, ChainEqualsItsElementsRunOneAfterTheOther) {
    REQUIRE_MODELS("mrfch", "cawgn");
    const std::string fading = "mrfch L=2 D=0,3 P=0,-3 VM=120 SEED=5";
    const std::string noise = "cawgn SNR=15 NSAMP=512 SEED=9";
    const std::vector<std::string> input{"--signal", "qpsk", "--samples", "5000", "--seed", "4", "--quiet"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, input.begin(), input.end());
        return args;
    };
    ASSERT_EQ(run(with({"run", "--model", fading, "--model", noise, "--out", path("chain.c64")})).status, 0);
    ASSERT_EQ(run(with({"run", "--model", fading, "--out", path("first.c64")})).status, 0);
    ASSERT_EQ(run({"run", "--quiet", "--in", path("first.c64"), "--model", noise, "--out", path("second.c64")}).status,
              0);
    const std::string chain = slurp(path("chain.c64"));
    // 5000 samples make four 1024-sample fading blocks; 4096 then make eight noise blocks.
    EXPECT_EQ(chain.size(), 4096u * 16);
    EXPECT_EQ(chain, slurp(path("second.c64")));
    // The short block left at each stage is reported, and --pad processes it instead.
    const tool_result reported = run(with({"run", "--model", fading, "--out", path("p.c64")}));
    EXPECT_NE(reported.err.find("904 sample(s) at the end fell short of a block"), std::string::npos) << reported.err;
    ASSERT_EQ(run(with({"run", "--model", fading, "--pad", "--out", path("p.c64")})).status, 0);
    EXPECT_EQ(slurp(path("p.c64")).size(), 5120u * 16);
}

TEST_F(HostTool, PowerPortOfAwgnipMovesOnWithTheModelsClock) {
    REQUIRE_MODELS("awgnip");
    // Zero signal and SNR 0 dB: each output is sqrt(P) times the model's Gaussian value, which a
    // run with P = 1 throughout gives on its own.
    std::ofstream(path("power.csv")) << "re\n1\n4\n16\n64\n256\n";
    const std::vector<std::string> common{"run",  "--quiet", "--signal", "const:value=0",       "--samples",  "19",
                                          "--dt", "0.25",    "--model",  "awgnip SNR=0 SEED=3", "--power-dt", "1"};
    auto args = common;
    args.insert(args.end(), {"--power-in", path("power.csv"), "--out", path("noisy.csv")});
    ASSERT_EQ(run(args).status, 0);
    args = common;
    args.insert(args.end(), {"--power", "1", "--out", path("unit.csv")});
    ASSERT_EQ(run(args).status, 0);
    const auto noisy = read_csv_rows(slurp(path("noisy.csv")));
    const auto unit = read_csv_rows(slurp(path("unit.csv")));
    ASSERT_EQ(noisy.size(), 19u);
    ASSERT_EQ(unit.size(), 19u);
    // Four evaluations per power sample, the first interval one shorter (the model reads power at
    // evaluations 1, 4, 8, 12, 16).
    const double expected[19] = {1, 1, 1, 4, 4, 4, 4, 16, 16, 16, 16, 64, 64, 64, 64, 256, 256, 256, 256};
    for (std::size_t i = 0; i < 19; ++i) {
        const double ratio = noisy[i][0] / unit[i][0];
        EXPECT_NEAR(ratio * ratio, expected[i], 1e-9 * expected[i]) << "sample " << i;
    }
    // A missing power input is a usage error.
    const tool_result missing = run({"run", "--quiet", "--signal", "noise", "--model", "awgnip"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("--power"), std::string::npos);
}

TEST_F(HostTool, FailuresAreOneLineAndLeaveNoOutputFile) {
    REQUIRE_MODELS("awgn");
    std::ofstream(path("bad.csv")) << "re,im\n1,2\n3;4\n";
    std::ofstream(path("bad.npy")) << "not numpy at all";
    struct failure {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> message;
    };
    const std::string out = path("out.csv");
    const std::vector<failure> cases{
        {{"run", "--model", "nosuch", "--out", out}, 2, {"unknown model 'nosuch'", "awgn"}},
        {{"run", "--model", "awgn FOO=1", "--out", out}, 2, {"no parameter 'FOO'", "SNR, NSAMP"}},
        {{"run", "--model", "awgn SNR=300", "--out", out}, 2, {"SNR=300", "[-200,200]", "--allow-out-of-range"}},
        {{"run", "--model", "awgn SNR=ten", "--out", out}, 2, {"'ten' is not a number"}},
        {{"run", "--model", "cawgn", "--in", path("bad.csv"), "--out", out}, 1, {"bad.csv:3: expected two numbers"}},
        {{"run", "--model", "awgn", "--in", path("bad.npy"), "--out", out}, 1, {"bad.npy: not a .npy file"}},
        {{"run", "--model", "awgn", "--in", path("none.csv"), "--out", out}, 1, {"none.csv: cannot open"}},
        {{"run", "--model", "awgn", "--signal", "chirp", "--out", out}, 2, {"unknown --signal 'chirp'"}},
        {{"run", "--model", "awgn", "--out", path("out.xyz")}, 2, {"unknown format 'xyz'"}},
        {{"run", "--model", "awgn", "--no-such-option"}, 2, {"--no-such-option"}},
        {{"ber", "--modulation", "qpsk", "--channel", "awgn"}, 2, {"use --channel cawgnip"}},
        {{"ber", "--shard", "4/3", "--partial", out}, 2, {"--shard 4/3: expected K/N with 1 <= K <= N"}},
        {{"ber", "--shard", "1/3"}, 2, {"name its file with --partial"}},
        {{"ber", "--shard", "1/3", "--partial", path("p"), "--csv", out}, 2, {"belong to the merge"}},
        {{"merge", path("none.part"), "--csv", out}, 1, {"none.part: cannot open"}},
        {{"models", "nosuch"}, 2, {"unknown model 'nosuch'"}},
    };
    for (const failure& f : cases) {
        const tool_result r = run(f.args);
        EXPECT_EQ(r.status, f.status) << f.args[2] << ": " << r.err;
        for (const std::string& m : f.message) EXPECT_NE(r.err.find(m), std::string::npos) << m << " in: " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const std::string& name : files()) EXPECT_TRUE(name.rfind("out", 0) != 0) << "left behind: " << name;
    }
    // The library's range is the one refused; with the override the run goes ahead.
    EXPECT_EQ(run({"run", "--quiet", "--model", "awgn SNR=300", "--allow-out-of-range", "--out", out}).status, 0);
    EXPECT_EQ(run({"--version"}).status, 0);
    for (const char* sub : {"run", "ber", "fading", "models"}) {
        const tool_result help = run({sub, "--help"});
        EXPECT_EQ(help.status, 0) << sub;
        EXPECT_NE(help.out.find("Example"), std::string::npos) << sub;
    }
    EXPECT_NE(run({"ber", "--help"}).out.find("SNR_dB = EbN0_dB + 10 log10(2 k / S)"), std::string::npos);
}

// A model whose prepare or evaluation answers nonzero, run through the scheduler in-process.
struct failing_model : ormel::dravik::system_model_base {
    int evaluate() override { return ++evaluations == 2 ? 3 : 0; }
    int prepare() override { return prepare_answer; }
    int set_parameter(const std::string& name, double value) override {
        if (name != "PREPARE") return 1;
        prepare_answer = static_cast<int>(value);
        return 0;
    }
    int evaluations = 0;
    int prepare_answer = 0;
};
const ormel::dravik::model_registration<failing_model> failing_registration{"failing"};

TEST(HostScheduler, NamesTheElementAndEvaluationThatFailed) {
    ormel::host::library_exports exports;
    exports.num_models_supported = num_models_supported;
    exports.model_name = model_name;
    exports.get_element_handle = get_element_handle;
    exports.destroy_element = destroy_element;
    exports.get_model_hook_server = get_model_hook_server;
    exports.get_version = get_version;
    exports.get_build_type = get_build_type;
    exports.get_compiler_name = get_compiler_name;
    const auto library = ormel::host::plugin_library::in_process(exports);
    ormel::host::signal input;
    input.complex = false;  // the test model takes real samples
    input.samples.assign(8, {1.0, 0.0});
    ormel::host::model_spec spec;
    spec.model = "failing";
    try {
        ormel::host::run_chain(library, {spec}, input, {}, {});
        FAIL() << "no error";
    } catch (const ormel::host::run_error& e) {
        EXPECT_STREQ(e.what(), "element 1 (failing): evaluation 2 answered 3");
    }
    ormel::host::element_runner runner(std::make_unique<ormel::host::element>(library, "failing"),
                                       "element 1 (failing)");
    runner.get().set_parameter("PREPARE", 5);
    try {
        runner.start({}, {}, {});
        FAIL() << "no error";
    } catch (const ormel::host::run_error& e) {
        EXPECT_STREQ(e.what(), "element 1 (failing): prepare answered 5");
    }
}

TEST_F(HostTool, BpskOverAwgnMatchesTheoryWithinItsInterval) {
    REQUIRE_MODELS("awgn");
    const tool_result r = run({"ber", "--quiet", "--modulation", "bpsk", "--channel", "awgn", "--ebn0", "0,3,6",
                               "--errors", "1000", "--bits", "3000000", "--seed", "11", "--csv", path("ber.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = read_csv_rows(slurp(path("ber.csv")));
    ASSERT_EQ(rows.size(), 3u);
    const double theory[3] = {0.0786496, 0.0228784, 0.00238829};  // Q(sqrt(2 Eb/N0))
    for (std::size_t i = 0; i < 3; ++i) {
        // Columns: Eb/N0, SNR, bits, errors, BER, low, high, theory. Real noise: SNR is 3.01 dB up.
        EXPECT_NEAR(rows[i][1], rows[i][0] + 3.0103, 1e-4);
        EXPECT_EQ(rows[i][3], 1000.0);
        EXPECT_NEAR(rows[i][7], theory[i], 1e-6 * theory[i] * 10);
        EXPECT_LE(rows[i][5], theory[i]) << "point " << i;
        EXPECT_GE(rows[i][6], theory[i]) << "point " << i;
    }
}

TEST_F(HostTool, BerIsTheSameForOneAndFourThreads) {
    REQUIRE_MODELS("mrfch", "cawgn");
    std::string tables[2];
    int index = 0;
    for (const char* threads : {"1", "4"}) {
        const std::string csv = path(std::string("t") + threads + ".csv");
        const tool_result r =
            run({"ber",    "--quiet", "--modulation", "16qam", "--channel", "cawgn",  "--fading",  "mrfch L=1 VM=60",
                 "--ebn0", "0:4:16",  "--errors",     "100",   "--bits",    "100000", "--threads", threads,
                 "--seed", "5",       "--csv",        csv});
        ASSERT_EQ(r.status, 0) << r.err;
        tables[index++] = slurp(csv);
    }
    EXPECT_FALSE(tables[0].empty());
    EXPECT_EQ(tables[0], tables[1]);
}

double number_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST_F(HostTool, FadingStatisticsAgreeWithRayleighTheory) {
    REQUIRE_MODELS("mrfc");
    const tool_result r = run({"fading", "--quiet", "--model", "mrfc FD=100 SEED=2", "--dt", "1e-4", "--samples",
                               "524288", "--thresholds", "-10,0", "--csv", path("lcr.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(number_after(r.out, "mean power of the path"), 1.0, 0.10) << r.out;
    EXPECT_LT(number_after(r.out, "KS distance"), 0.03) << r.out;
    EXPECT_LT(number_after(r.out, "largest deviation"), 0.15) << r.out;
    EXPECT_NEAR(number_after(r.out, "RMS Doppler spread") / (100.0 / std::sqrt(2.0)), 1.0, 0.05) << r.out;
    const auto rows = read_csv_rows(slurp(path("lcr.csv")));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        // threshold, LCR, theory, AFD, theory
        EXPECT_NEAR(row[1] / row[2], 1.0, 0.10) << "LCR at " << row[0] << " dB";
        EXPECT_NEAR(row[3] / row[4], 1.0, 0.10) << "AFD at " << row[0] << " dB";
    }
}

TEST_F(HostTool, PlotsAreDrawnWithTheirData) {
    REQUIRE_MODELS("awgn", "mnch");
    const std::string plots = path("plots");
    ASSERT_EQ(run({"ber", "--quiet", "--channel", "awgn", "--ebn0", "0:4:8", "--errors", "50", "--plot", plots}).status,
              0);
    ASSERT_EQ(run({"run", "--quiet", "--signal", "qpsk", "--model", identity, "--plot", plots}).status, 0);
    for (const char* name : {"ber_bpsk_awgn", "constellation", "power_delay_profile"}) {
        const std::string base = plots + "/" + name;
        EXPECT_GT(slurp(base + ".csv").size(), 20u) << name;
        EXPECT_NE(slurp(base + ".gp").find(std::string(name) + ".csv"), std::string::npos) << name;
        if (!ormel::host::have_program("gnuplot")) continue;
        const std::string png = slurp(base + ".png");
        ASSERT_GT(png.size(), 1000u) << name;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    }
    // The identity chain's delay profile is one tap at delay 0.
    const auto pdp = read_csv_rows(slurp(plots + "/power_delay_profile.csv"));
    ASSERT_GT(pdp.size(), 2u);
    EXPECT_NEAR(pdp[0][1], 0.0, 1e-9);
    EXPECT_LT(pdp[1][1], -20.0);
}

}  // namespace
