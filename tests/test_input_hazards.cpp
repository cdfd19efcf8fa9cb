// What the host refuses before any work, in the command line: each hazard with its input, the exact
// message, the exit status, and no output file left behind. (The Python side:
// python/tests/test_input_hazards.py.)
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace {

using ormel::testing::slurp;
using ormel::testing::tool_result;

// Runs the command-line tool on real files in a scratch directory and compares its exit status,
// its error text and the files it leaves. The fixture adds two helpers to the scratch directory:
// one looks for leftovers by name prefix, the other writes complex .npy input by hand. One
// table-driven test covers the refusals. The other tests cover settings that do run, checking
// which notes or warnings appear and, for two of them, the exact size or bytes of the output.
class InputHazards : public ormel::testing::scratch_dir_test {
protected:
    // Matching by prefix means that "out" catches out.npy and also any longer name built on it.
    // rfind with position 0 can only match at the start of the name.
    bool left_behind(const std::string& prefix) const {
        bool found = false;
        if (DIR* d = opendir(dir.c_str())) {
            while (const dirent* e = readdir(d)) found = found || std::string(e->d_name).rfind(prefix, 0) == 0;
            closedir(d);
        }
        return found;
    }
    // A .npy file of complex128 samples: `n` ones, with a NaN at `nan_at` when it is below n.
    void write_complex_npy(const std::string& name, std::size_t n, std::size_t nan_at) const {
        // The 10 bytes before the header (magic, version, length) and the closing newline count
        // towards the 64-byte alignment. For n = 4096 the text is 61 characters, 10 + 61 + 1 = 72,
        // so 56 spaces bring the total to 128.
        std::string header = "{'descr': '<c16', 'fortran_order': False, 'shape': (" + std::to_string(n) + ",), }";
        while ((10 + header.size() + 1) % 64 != 0) header += ' ';
        header += '\n';
        std::ofstream f(path(name), std::ios::binary);
        // The version bytes go out as single chars because a string literal would end at the zero
        // byte. The length follows low byte first: for n = 4096 it is 118, or 0x76, the 'v' in the
        // message expected for csv input.
        f << "\x93NUMPY" << '\x01' << '\x00' << static_cast<char>(header.size() & 0xff)
          << static_cast<char>(header.size() >> 8) << header;
        for (std::size_t i = 0; i < n; ++i) {
            // Only the real part becomes NaN, hence the "(nan, 0.5)" in the message expected for
            // sample 5.
            const double re = i == nan_at ? std::nan("") : 1.0, im = 0.5;
            f.write(reinterpret_cast<const char*>(&re), 8);
            f.write(reinterpret_cast<const char*>(&im), 8);
        }
    }
};

TEST_F(InputHazards, EachHazardGetsOneMessageAndLeavesNoOutput) {
    // Index 4096 is one past the last sample, so this file holds no NaN.
    write_complex_npy("complex.npy", 4096, 4096);
    write_complex_npy("nan.npy", 4096, 5);
    const std::string out = path("out.npy");
    struct hazard {
        std::vector<std::string> args;
        // This is the path of a file, not the text itself: the csv case passes complex.npy and its
        // expected message quotes that file's header.
        std::string input;  // standard input, if any
        int status;
        std::string message;
    };
    // The figures follow from the arguments. A delay of 1e9 samples at 16 bytes each is 14.9 GiB,
    // while 256 MiB holds 16777216 such samples, 1024 more than the stated limit. A dt of 1e-4 s
    // gives a Nyquist frequency of 5000 Hz. For the low Doppler cases fs / FD is 1e8 / 0.4 = 2.5e8
    // and 1e8 / 0.001 = 1e11, each just past its model's bound.
    const std::vector<hazard> cases{
        {{"run", "--model", "cawgn SNR=10 NSAMP=1.5", "--out", out},
         "",
         2,
         "model 'cawgn': NSAMP=1.5 is not a whole number: each block consumes 1 sample(s) and writes 2 (use "
         "--allow-out-of-range to run it anyway)"},
        {{"run", "--model", "mrfch L=2 D=0,1e9 P=0,-3", "--out", out},
         "",
         2,
         "model 'mrfch': D up to 1e+09 samples needs a history of 14.9 GiB, beyond the host's bound of 256 MiB per "
         "element (delays of at most 16776192 samples)"},
        {{"run", "--model", "mrfc FD=1e6", "--dt", "1e-4", "--out", out},
         "",
         2,
         "model 'mrfc': the Doppler frequency 1000000 Hz lies beyond the Nyquist frequency 5000 Hz of dt 0.0001 s, "
         "where the model cuts its Doppler spectrum off: make the sample interval (--dt) shorter or the Doppler "
         "frequency lower"},
        {{"run", "--model", "mrfc FD=0.4", "--dt", "1e-8", "--out", out},
         "",
         2,
         "model 'mrfc': the Doppler frequency 0.4 Hz at dt 1e-08 s is too low for the model's Doppler design (fs / FD "
         "above about 2.1e+08)"},
        {{"run", "--model", "tdl FD=0.001", "--dt", "1e-8", "--out", out},
         "",
         2,
         "model 'tdl': the Doppler frequency 0.001 Hz at dt 1e-08 s is too low for the model's Doppler design (fs / FD "
         "above about 3.4e+10)"},
        {{"run", "--model", "awgn", "--in", path("complex.npy"), "--out", out},
         "",
         2,
         "model 'awgn' takes real samples and the input is complex: its imaginary parts would be dropped (give the "
         "real part alone, or a model that takes complex samples)"},
        {{"run", "--model", "cawgn NSAMP=1024", "--in", path("nan.npy"), "--out", out},
         "",
         2,
         "input sample 5 is not a finite number (nan, 0.5): a noise model would turn its whole block into NaN"},
        {{"ber", "--ebn0", "0", "--csv", path("missing/out.csv")},
         "",
         2,
         path("missing/out.csv") + ": the directory " + path("missing") + " does not exist"},
        {{"run", "--model", "cawgn", "--in", "-", "--out", out},
         path("complex.npy"),
         2,
         "--in - reads standard input, which has no file extension to choose its format by: give --in-format (csv, "
         "npy, f64, cf64, cf32)"},
        {{"run", "--model", "cawgn", "--in", "-", "--in-format", "csv", "--out", out},
         path("complex.npy"),
         1,
         "<stdin>:1: expected a header line 're' or 're,im', found '\\x93NUMPY\\x01\\x00v\\x00{'descr': '<c16', "
         "'fortran_order': False, 'shape': (4096,), }'"},
        {{"run", "--model", "cawgn", "--dt", "0", "--out", out},
         "",
         2,
         "--dt: '0' is not a number above 0 (see --help)"},
    };
    for (const hazard& h : cases) {
        const tool_result r = run(h.args, h.input);
        EXPECT_EQ(r.status, h.status) << h.message;
        // Equality rather than a search, so a second message or an extra warning fails the case
        // too.
        EXPECT_EQ(r.err, "ormel-host: " + h.message + "\n");
        EXPECT_FALSE(left_behind("out")) << h.message;
        // Covers the ber case: the tool must not create the absent directory either.
        EXPECT_FALSE(left_behind("missing")) << h.message;
    }
}

// tdl's fading runs at a rate of its own per Doppler period: neither the filter design's departure
// from Clarke's nor its bound on fs / FD applies to it.
TEST_F(InputHazards, TdlIsJudgedByItsOwnFadingRateNotByTheFilterDesign) {
    struct setting {
        std::string model, dt;
        bool departure_note;
    };
    // At 1e-8 s, FD=100 gives fs / FD = 1e6, within both models' bounds. FD=0.01 gives 1e10, which
    // is past the 2.1e8 that stops mrfc but below tdl's own 3.4e10.
    for (const setting& c : {setting{"mrfc FD=100", "1e-8", true}, setting{"tdl FD=100", "1e-8", false},
                             setting{"tdl FD=0.01", "1e-8", false}}) {
        const tool_result r =
            run({"run", "--quiet", "--samples", "2048", "--dt", c.dt, "--model", c.model, "--out", path("out.cf64")});
        ASSERT_EQ(r.status, 0) << c.model << ": " << r.err;
        // Checks both directions: the note must appear for mrfc and must be absent for tdl, even
        // though --quiet is given.
        EXPECT_EQ(r.err.find("the fading generator realises") != std::string::npos, c.departure_note)
            << c.model << ": " << r.err;
    }
    const tool_result listing = run({"models", "tdl"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.out.find("departs from Clarke's"), std::string::npos) << listing.out;
}

TEST_F(InputHazards, AnAllowedFractionalBlockSaysItWritesMoreThanItConsumes) {
    const tool_result r = run({"run", "--quiet", "--signal", "noise", "--samples", "4096", "--model",
                               "cawgn SNR=10 NSAMP=1.5", "--allow-out-of-range", "--out", path("out.cf64")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: element 1 (cawgn): NSAMP=1.5 runs anyway: each block consumes 1 sample(s) and "
                         "writes 2"),
              std::string::npos)
        << r.err;
    // Each of the 4096 input samples is a block of its own that writes 2 samples, and a cf64
    // sample takes 16 bytes.
    EXPECT_EQ(slurp(path("out.cf64")).size(), 2u * 4096u * 16u);
}

TEST_F(InputHazards, AC64FileIsReadAsFloat64PairsWithANoteOnTheLayout) {
    const std::vector<double> pairs{1.0, -1.0, 0.5, 0.25};
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the tool opens the file.
    std::ofstream(path("x.c64"), std::ios::binary)
        .write(reinterpret_cast<const char*>(pairs.data()), static_cast<std::streamsize>(pairs.size() * 8));
    const tool_result r =
        run({"run", "--quiet", "--in", path("x.c64"), "--model", "mnch L=1", "--out", path("y.cf64")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The note has to be the very start of the error text; whatever follows it is left open.
    EXPECT_EQ(r.err.rfind("note: " + path("x.c64") +
                              ": read as interleaved float64 (I, Q) pairs, the layout .cf64 names; numpy's complex64 "
                              "(tofile) is float32 pairs, .cf32\n",
                          0),
              0u)
        << r.err;
    // Equal bytes show that the two float64 pairs came through unchanged; read as float32, the
    // same 32 bytes would make four samples.
    EXPECT_EQ(slurp(path("y.cf64")), slurp(path("x.c64")));
}

}  // namespace
