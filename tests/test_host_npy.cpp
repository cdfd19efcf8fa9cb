// .npy files as numpy users have them: every lossless element type of a 1-D array in either byte
// order and either memory order, read exactly; everything else refused by name; and outputs in
// the element type asked for, through the tool as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "errors.hpp"
#include "host_fixture.hpp"
#include "scratch_dir.hpp"
#include "signal_io.hpp"

namespace {

using namespace ormel::host;
using ormel::host::signal;
using ormel::testing::same_samples;

using ormel::testing::slurp;

// A version 1.0 file as numpy lays it out, with the header dictionary given as text.
std::string npy_file(const std::string& dict, const std::string& body) {
    // The caller's dictionary goes in unchecked, so a test can pass one that lacks a key or names
    // an unusual dtype.
    std::string header = dict;
    // Pads so that the 10 bytes before the header, the dictionary, the spaces and the final
    // newline add up to a multiple of 64. A 60-character dictionary gives 71 bytes, 7 past a
    // multiple, so 57 spaces bring the total to 128. The outer remainder turns a padding of 64
    // into 0 when the sum is already aligned.
    header += std::string((64 - (10 + header.size() + 1) % 64) % 64, ' ') + "\n";
    // The header length counts the padding and the newline and is stored low byte first: 118
    // becomes 0x76 0x00. Two bytes limit the header to 65535 characters.
    const std::string length{static_cast<char>(header.size() & 0xff), static_cast<char>(header.size() >> 8)};
    // The explicit count of 8 keeps the version's trailing zero byte, which would otherwise end
    // the literal as a C string.
    return std::string("\x93NUMPY\x01\x00", 8) + length + header + body;
}

// The descr and shape are pasted in as Python source, so the caller supplies the quotes of a type
// string and the parentheses of a tuple. This also lets a list or a tuple stand as descr.
std::string npy_dict(const std::string& descr, bool fortran, const std::string& shape) {
    return "{'descr': " + descr + ", 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': " + shape + ", }";
}

// One value in `size` bytes (4: float32, 8: float64) in the given byte order.
std::string value_bytes(double v, int size, bool big_endian) {
    std::uint64_t bits = 0;
    if (size == 4) {
        // Narrowing to float comes before the copy, because the file needs the float32 bit pattern
        // and not half of the float64 one.
        const float f = static_cast<float>(v);
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        bits = b;
    } else {
        std::memcpy(&bits, &v, sizeof bits);
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    // Counts bytes from the least significant one, so the result does not depend on the byte order
    // of the machine running the test. 1.5 as float32 is 0x3fc00000: little-endian gives 00 00 c0
    // 3f, big-endian 3f c0 00 00.
    for (int i = 0; i < size; ++i)
        out[static_cast<std::size_t>(big_endian ? size - 1 - i : i)] = static_cast<char>((bits >> (8 * i)) & 0xff);
    return out;
}

// Fixture whose helpers put files in the scratch directory and report how the reader, or the
// command-line tool, responds to them.
class NpyFiles : public ormel::testing::scratch_dir_test {
protected:
    std::string write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the returned path. Writing the same name again replaces the
        // earlier content.
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    // The message read_signal refuses the file with; empty when it reads it.
    std::string refusal(const std::string& name, const std::string& content) const {
        // Catches run_error alone; an exception of another type leaves the helper and fails the
        // test. An accepted file yields an empty string, in which a search for message text finds
        // nothing, so wrongly accepting a file fails the caller's checks too.
        try {
            read_signal(write(name, content), file_format::npy);
        } catch (const run_error& e) {
            return e.what();
        }
        return "";
    }

    // ormel-host with the built library; the exit status, standard error kept in `err`.
    int tool(const std::vector<std::string>& args, std::string& err) const {
        const ormel::testing::tool_result r = run(args);
        err = r.err;
        return r.status;
    }
};

// Values chosen so that a byte order, part size or real/imaginary mix-up changes them: every
// byte of each differs, and float64 ones do not survive a trip through float32.
const std::vector<complex_value> float32_values{{1.5, -2.25},
                                                {static_cast<double>(0.1f), static_cast<double>(3.0e38f)},
                                                {std::numeric_limits<float>::denorm_min(), -0.0},
                                                {-static_cast<double>(16777215.0f), static_cast<double>(1e-30f)}};
// 16777217 is 2^24 + 1, the first positive integer float32 cannot hold, and -1e300 lies far
// outside its range, so reading through float32 would show.
const std::vector<complex_value> float64_values{
    {0.1, -1e300}, {std::numeric_limits<double>::denorm_min(), 16777217.0}, {-0.0, 1.0 / 3.0}, {2.5, -7.0}};

TEST_F(NpyFiles, ReadsEveryLosslessElementTypeInEitherByteAndMemoryOrderExactly) {
    struct form {
        const char* code;
        bool complex;
        // Bytes in one real component, not in the element: c8 has parts of 4 bytes and elements of
        // 8.
        int part;
    };
    // Four types, two byte orders and two memory orders make 16 files. For one dimension both
    // memory orders lay the data out alike, so the body is built without regard to the Fortran
    // flag and just the header differs.
    for (const form f : {form{"f4", false, 4}, form{"f8", false, 8}, form{"c8", true, 4}, form{"c16", true, 8}})
        for (const char order : {'<', '>'})
            for (const bool fortran : {false, true}) {
                // A copy, since real forms clear its imaginary parts below. Four-byte parts use
                // the values already exact in float32, so value_bytes does not round them and
                // exact comparison is fair.
                std::vector<complex_value> want = f.part == 4 ? float32_values : float64_values;
                std::string body;
                for (complex_value& v : want) {
                    // A real file stores no imaginary part, and the reader is expected to supply
                    // zero for it.
                    if (!f.complex) v.im = 0.0;
                    body += value_bytes(v.re, f.part, order == '>');
                    if (f.complex) body += value_bytes(v.im, f.part, order == '>');
                }
                const std::string descr = std::string("'") + order + f.code + "'";
                const std::string shape = "(" + std::to_string(want.size()) + ",)";
                const std::string label = descr + (fortran ? " Fortran" : " C");
                const std::string file = write("in.npy", npy_file(npy_dict(descr, fortran, shape), body));
                const signal s = read_signal(file, file_format::npy);
                EXPECT_EQ(s.complex, f.complex) << label;
                EXPECT_TRUE(same_samples(s.samples, want)) << label;
            }
}

TEST_F(NpyFiles, RefusesEveryOtherDtypeNamingIt) {
    // The size does not suit each dtype below: four '<c32' elements would need 128 bytes. The
    // refusal must still be about the dtype, not about the length.
    const std::string body(64, '\0');
    const struct {
        const char* descr;
        // Fragments that must all occur in the message, in no particular order.
        std::vector<std::string> message;
    } cases[] = {
        {"'<i4'", {"'<i4' (32-bit integers) is not a signal", "float32, float64, complex64 or complex128"}},
        {"'|u1'", {"'|u1' (8-bit unsigned integers)"}},
        {"'<f2'", {"'<f2' (16-bit floats)"}},
        {"'<f16'", {"'<f16' (128-bit floats)"}},
        {"'<c32'", {"'<c32' (256-bit complex)"}},
        {"'|b1'", {"(booleans)"}},
        {"'|O'", {"'|O' (Python objects)"}},
        {"'<U8'", {"(text strings)"}},
        {"'<M8[ns]'", {"'<M8[ns]' (dates and times)"}},
        {"[('re', '<f8'), ('im', '<f8')]", {"[('re', '<f8'), ('im', '<f8')] is a structured array"}},
        {"'=f8'", {"'=f8' does not say its byte order", "'<f8' (little-endian) or '>f8' (big-endian)"}},
        {"'|c8'", {"'|c8' does not say its byte order"}},
        {"'c16'", {"'c16' does not say its byte order"}},
        {"('<f8', (2,))", {"('<f8', (2,)) is not a numpy type string"}},
    };
    for (const auto& c : cases) {
        const std::string message = refusal("dtype.npy", npy_file(npy_dict(c.descr, false, "(4,)"), body));
        EXPECT_NE(message.find(path("dtype.npy") + ": .npy dtype "), std::string::npos) << message;
        for (const std::string& part : c.message) EXPECT_NE(message.find(part), std::string::npos) << message;
        // The refusal has to stay on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    const std::string missing = refusal("nodescr.npy", npy_file("{'fortran_order': False, 'shape': (4,), }", body));
    EXPECT_NE(missing.find("without descr"), std::string::npos) << missing;
}

TEST_F(NpyFiles, RefusesAnythingButOneDimensionShowingTheShape) {
    // Enough data for the largest shape here, 12 elements of 8 bytes or 96 in all, so a lack of
    // bytes cannot be the cause of a refusal.
    const std::string body(256, '\0');
    for (const char* shape : {"(3, 4)", "(4, 1)", "(1, 4)", "(2, 2, 2)", "()"})
        for (const bool fortran : {false, true}) {
            const std::string message = refusal("shape.npy", npy_file(npy_dict("'<c8'", fortran, shape), body));
            EXPECT_NE(message.find(std::string(".npy shape ") + shape + ", expected one dimension"), std::string::npos)
                << message;
        }
    // A short body is counted in samples of the file's own element size: 20 bytes of c8 hold 2.
    const std::string short_c8 = refusal("short.npy", npy_file(npy_dict("'>c8'", false, "(3,)"), std::string(20, 'x')));
    EXPECT_NE(short_c8.find("holds 2 of 3 samples"), std::string::npos) << short_c8;
}

// The element type of an encoded .npy and the samples read back from it.
std::string descr_of(const std::string& npy) {
    const auto at = npy.find("'descr': '");
    // 10 is the length of the searched text including the opening quote, so the substring starts
    // at the type code and stops before the closing quote. A descr that is not a quoted string
    // gives an empty result.
    return at == std::string::npos ? "" : npy.substr(at + 10, npy.find('\'', at + 10) - at - 10);
}

TEST_F(NpyFiles, WritesTheElementTypeAskedForAndRefusesOnlyWhatWouldChangeTheSignal) {
    // These values are exact in float32, which lets the c8 case below expect the same samples back
    // as the c16 one.
    const signal complex_signal{true, float32_values};
    signal real_signal{false, float64_values};
    for (complex_value& v : real_signal.samples) v.im = 0.0;
    signal real_as_float32{false, float32_values};
    for (complex_value& v : real_as_float32.samples) v.im = 0.0;
    const struct {
        signal in;
        // With automatic, the type follows whether the signal is complex, not whether its values
        // would fit: complex_signal fits float32 and is still expected as <c16.
        npy_dtype dtype;
        const char* descr;
        signal out;
    } cases[] = {
        {complex_signal, npy_dtype::automatic, "<c16", complex_signal},
        {complex_signal, npy_dtype::c16, "<c16", complex_signal},
        {complex_signal, npy_dtype::c8, "<c8", complex_signal},
        {real_signal, npy_dtype::automatic, "<f8", real_signal},
        {real_signal, npy_dtype::f8, "<f8", real_signal},
        {real_as_float32, npy_dtype::f4, "<f4", real_as_float32},
        // Real samples into a complex type: zero imaginary parts.
        {real_signal, npy_dtype::c16, "<c16", {true, real_signal.samples}},
        {real_as_float32, npy_dtype::c8, "<c8", {true, real_as_float32.samples}},
    };
    for (const auto& c : cases) {
        const std::string bytes = encode_signal({file_format::npy, c.dtype}, c.in);
        EXPECT_EQ(descr_of(bytes), c.descr);
        // The first newline ends the header, so the position after it is where the data starts,
        // and that must be a multiple of 64.
        EXPECT_EQ((bytes.find('\n') + 1) % 64, 0u) << c.descr;
        const signal back = read_signal(write("out.npy", bytes), file_format::npy);
        EXPECT_EQ(back.complex, c.out.complex) << c.descr;
        EXPECT_TRUE(same_samples(back.samples, c.out.samples)) << c.descr;
    }
    // float32 is the user's choice of precision: a float64 value is rounded to its nearest float.
    const signal rounded =
        read_signal(write("f4.npy", encode_signal({file_format::npy, npy_dtype::f4}, real_signal)), file_format::npy);
    // The expected value comes from the same narrowing cast: 2.5 is unchanged, 0.1 moves to the
    // nearest float, and the smallest float64 denormal becomes 0.
    for (std::size_t i = 0; i < rounded.samples.size(); ++i)
        EXPECT_EQ(rounded.samples[i].re, static_cast<double>(static_cast<float>(real_signal.samples[i].re))) << i;

    // Complex into a real type would drop the imaginary parts.
    for (const npy_dtype real_type : {npy_dtype::f4, npy_dtype::f8})
        EXPECT_THROW(encode_signal({file_format::npy, real_type}, complex_signal), usage_error);
    // A value beyond float32's range would become infinite; infinities and NaN stay themselves.
    signal huge{true, {{1.0, 0.0}, {0.0, 0.0}, {2.0, -3.5e38}}};
    // The range check must hold for .npy and for raw cf32 output alike. The largest finite float32
    // is about 3.4028e38, so the -3.5e38 in the third sample, index 2, is just outside.
    for (const output_format f : {output_format{file_format::npy, npy_dtype::c8}, output_format{file_format::cf32}}) {
        try {
            encode_signal(f, huge);
            // Without this, an encoder that returned normally would skip the handler and the case
            // would pass unchecked.
            ADD_FAILURE() << "-3.5e38 written as float32";
        } catch (const run_error& e) {
            EXPECT_NE(std::string(e.what()).find("sample 2 is -3.5e+38, beyond the range of float32"),
                      std::string::npos)
                << e.what();
        }
    }
    const signal special{true,
                         {{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()},
                          {std::numeric_limits<float>::max(), -std::numeric_limits<double>::infinity()}}};
    const signal back =
        read_signal(write("special.npy", encode_signal({file_format::npy, npy_dtype::c8}, special)), file_format::npy);
    // Stops the test here on a wrong count, since the lines below index both samples.
    ASSERT_EQ(back.samples.size(), 2u);
    EXPECT_EQ(back.samples[0].re, std::numeric_limits<double>::infinity());
    // NaN compares unequal even to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(back.samples[0].im));
    EXPECT_EQ(back.samples[1].re, std::numeric_limits<float>::max());
    EXPECT_EQ(back.samples[1].im, -std::numeric_limits<double>::infinity());
}

// The identity through the library: one mnch path of gain 1, phase 0, delay 0.
const char* const identity = "mnch L=1 D=0 GAIN=1 PHASE=0";

TEST_F(NpyFiles, ToolReadsABigEndianCaptureAndWritesEachOutFormat) {
    const auto names = ormel::testing::plugin()->model_names();
    // The tool runs below need the mnch model, so a library built without it skips the test
    // instead of failing it.
    if (std::find(names.begin(), names.end(), "mnch") == names.end()) GTEST_SKIP() << "mnch not in the library";
    // Identity-safe float32 values (no -0 or infinities, whose products with 0 would change).
    const std::vector<complex_value> values{
        {1.5, -2.25}, {0.15625, static_cast<double>(3.0e38f)}, {static_cast<double>(1e-40f), 7.0}};
    std::string body;
    // Written as float64 parts although each value is exact in float32, so one list of expected
    // samples serves both the c16 and the c8 outputs.
    for (const complex_value& v : values) body += value_bytes(v.re, 8, true) + value_bytes(v.im, 8, true);
    const std::string in = write("capture.npy", npy_file(npy_dict("'>c16'", true, "(3,)"), body));
    const struct {
        const char* out_format;
        const char* descr;
    } cases[] = {{"", "<c16"}, {"c16", "<c16"}, {"complex128", "<c16"}, {"c8", "<c8"}, {"complex64", "<c8"}};
    std::string err;
    for (const auto& c : cases) {
        std::vector<std::string> args{"run", "--quiet", "--in", in, "--model", identity, "--out", path("out.npy")};
        // An empty format means the option is left out altogether, which exercises the default
        // type.
        if (*c.out_format) args.insert(args.end(), {"--out-format", c.out_format});
        // A failed run must end the test, because the file read next could be the one left by the
        // previous case.
        ASSERT_EQ(tool(args, err), 0) << c.out_format << ": " << err;
        EXPECT_EQ(descr_of(slurp(path("out.npy"))), c.descr);
        const signal back = read_signal(path("out.npy"), file_format::npy);
        EXPECT_TRUE(back.complex);
        EXPECT_TRUE(same_samples(back.samples, values)) << c.out_format;
    }
    // The refusal checks below test that this file is absent, so the last successful output has to
    // go first.
    std::remove(path("out.npy").c_str());

    // Refusals: one line, the right status, and no output file left behind.
    const std::string huge = write("huge.npy", npy_file(npy_dict("'<c16'", false, "(1,)"),
                                                        value_bytes(1e39, 8, false) + value_bytes(0.0, 8, false)));
    const struct {
        std::vector<std::string> args;
        // Bad combinations of options are expected to exit with 2, and a sample value that cannot
        // be written with 1.
        int status;
        const char* message;
    } refusals[] = {
        {{"--in", in, "--out", path("out.npy"), "--out-format", "f4"},
         2,
         "holds real samples and the output is complex"},
        {{"--in", huge, "--out", path("out.npy"), "--out-format", "c8"}, 1, "sample 0 is 1e+39, beyond"},
        {{"--in", in, "--out", path("out.cf32"), "--out-format", "c8"}, 2, "'c8' is a .npy element type"},
        {{"--in", in, "--in-format", "c8", "--out", path("out.npy")}, 2, "a .npy input names its own"},
        {{"--in", in, "--out", path("out.npy"), "--out-format", "i2"}, 2, "for .npy f4, f8, c8, c16"},
    };
    for (const auto& r : refusals) {
        std::vector<std::string> args{"run", "--quiet", "--model", identity};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(tool(args, err), r.status) << err;
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
        // The first newline must be the last character, which means exactly one line. Empty output
        // would also satisfy this, as npos equals size() - 1 there, so the message check before it
        // is what rules that out.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        // access returns 0 for an existing file. Both output names are checked after each case,
        // whichever one it asked for.
        EXPECT_NE(access(path("out.npy").c_str(), F_OK), 0) << r.message;
        EXPECT_NE(access(path("out.cf32").c_str(), F_OK), 0) << r.message;
    }
}

}  // namespace
