// Signals as the tool reads and writes them: CSV ("re" or "re,im" with a header line), NumPy .npy
// (float64 or complex128, one dimension), raw interleaved float64 (.f64 real, .c64 complex) and
// interleaved float32 I/Q (.cf32). "-" is standard input or output.
#ifndef ORMEL_HOST_SIGNAL_IO_HPP
#define ORMEL_HOST_SIGNAL_IO_HPP

#include <string>
#include <vector>

#include "reference_host.hpp"

namespace ormel::host {

struct signal {
    bool complex = true;  // false: real samples, im is 0
    std::vector<complex_value> samples;
};

enum class file_format { csv, npy, f64, c64, cf32 };

// From an explicit name ("csv", "npy", ...) when given, otherwise from the file's extension;
// "-" without an explicit name is CSV. Throws usage_error for anything else.
file_format format_for(const std::string& path, const std::string& explicit_name);
const char* format_name(file_format format);

// Throws run_error naming the file, and the line or byte offset, for anything malformed.
signal read_signal(const std::string& path, file_format format);
// Writes through a temporary file renamed into place, so a failed run leaves no file behind.
// Throws usage_error for complex samples into the real-only .f64.
void write_signal(const std::string& path, file_format format, const signal& s);

std::string encode_signal(file_format format, const signal& s);

// The file appears complete or not at all; "-" writes to standard output.
void write_file_atomically(const std::string& path, const std::string& content);

}  // namespace ormel::host

#endif
