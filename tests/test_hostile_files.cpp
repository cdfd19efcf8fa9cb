// Malformed signal files found by fuzzing the host tool's readers, each kept as the smallest file
// that shows the fault: a bad file ends in the tool's run error, never in another exception.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "errors.hpp"
#include "signal_io.hpp"

namespace {

using namespace ormel::host;

std::string write_scratch(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string npy_with_shape(const std::string& shape) {
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': " + shape + ", }";
    header += std::string((64 - (10 + header.size() + 1) % 64) % 64, ' ') + "\n";
    const std::string length{static_cast<char>(header.size() & 0xff), static_cast<char>(header.size() >> 8)};
    return std::string("\x93NUMPY\x01\x00", 8) + length + header;
}

TEST(HostileFiles, NpyShapeBeyondTheIntegersIsARunError) {
    const std::string path = write_scratch("huge_shape.npy", npy_with_shape("(" + std::string(40, '7') + ",)"));
    EXPECT_THROW(read_signal(path, file_format::npy), run_error);
    // The largest count that fits is still only a count the data does not hold.
    const std::string fits = write_scratch("large_shape.npy", npy_with_shape("(18446744073709551615,)"));
    EXPECT_THROW(read_signal(fits, file_format::npy), run_error);
    std::remove(path.c_str());
    std::remove(fits.c_str());
}

}  // namespace
