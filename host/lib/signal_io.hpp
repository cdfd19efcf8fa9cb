// Signals as the tool reads and writes them: CSV ("re" or "re,im" with a header line), NumPy .npy
// (one dimension of float32, float64, complex64 or complex128 in either byte order), raw
// interleaved float64 (.f64 real, .c64 complex) and interleaved float32 I/Q (.cf32). "-" is
// standard input or output.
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

// The element type of a .npy output, always little-endian (numpy reads either order on any
// machine, so writing big-endian would buy nothing). automatic is float64 for real samples and
// complex128 for complex ones: every sample exactly as the run produced it.
enum class npy_dtype { automatic, f4, f8, c8, c16 };

// Where an output goes. Converts from a bare file_format, which means the automatic element type.
struct output_format {
    output_format(file_format f = file_format::csv, npy_dtype d = npy_dtype::automatic) : file(f), dtype(d) {}
    file_format file;
    npy_dtype dtype;
};

// As format_for, and besides a .npy element type by its numpy name: f4, f8, c8, c16 or float32,
// float64, complex64, complex128. An element type means .npy, so it is a usage_error beside an
// extension that names another format.
output_format output_format_for(const std::string& path, const std::string& explicit_name);

// Throws run_error naming the file, and the line or byte offset, for anything malformed.
signal read_signal(const std::string& path, file_format format);
// Writes through a temporary file renamed into place, so a failed run leaves no file behind.
void write_signal(const std::string& path, const output_format& format, const signal& s);

// The element type `s` goes into, for a .npy output or a front end's array (`form` names either in
// messages: ".npy " or "dtype "): automatic becomes float64 or complex128. Throws usage_error for
// complex samples into a real type, and run_error, naming the sample, for a finite value beyond
// float32's range in a float32 type; smaller values round to float32 when converted.
npy_dtype checked_element_type(const signal& s, npy_dtype dtype, const std::string& form);

// Throws usage_error for complex samples into a real-only form (.f64, .npy f4 or f8), which would
// drop the imaginary parts; real samples into a complex form get zero imaginary parts. Throws
// run_error, naming the sample, for a finite value beyond float32's range in a float32 form
// (.cf32, .npy f4 or c8), which would turn into infinity; smaller values are rounded to float32,
// the precision the user chose.
std::string encode_signal(const output_format& format, const signal& s);

// The file appears complete or not at all; "-" writes to standard output.
void write_file_atomically(const std::string& path, const std::string& content);

}  // namespace ormel::host

#endif
