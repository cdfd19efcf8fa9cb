// Signals as the tool reads and writes them: CSV ("re" or "re,im" with a header line), NumPy .npy
// (one dimension of float32, float64, complex64 or complex128 in either byte order), raw
// interleaved float64 (.f64 real, .c64 complex) and interleaved float32 I/Q (.cf32). "-" is
// standard input or output.
#ifndef ORMEL_HOST_SIGNAL_IO_HPP
#define ORMEL_HOST_SIGNAL_IO_HPP

#include <cstdint>
#include <memory>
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

// A file name holding a NUL byte would be cut short by the system: refused (usage_error).
void require_path(const std::string& path);

// A signal file read a block at a time, so that a file of any length, standard input ("-") or a
// pipe is read in bounded memory. Throws run_error naming the file, and the line or byte offset,
// for anything malformed, as soon as the block that holds it is read.
class byte_source;
class signal_reader {
public:
    signal_reader(const std::string& path, file_format format);
    ~signal_reader();
    signal_reader(const signal_reader&) = delete;
    signal_reader& operator=(const signal_reader&) = delete;

    bool complex() const { return complex_; }
    const std::string& name() const { return name_; }  // the path, or <stdin>
    // Appends up to `most` samples to `out`; answers how many, 0 once the file has ended.
    std::size_t read(std::vector<complex_value>& out, std::size_t most);

private:
    void open_npy();
    std::string name_;
    file_format format_;
    std::unique_ptr<byte_source> in_;
    bool complex_ = true;
    long line_ = 0;
    std::size_t item_ = 0;
    int part_ = 8;
    bool big_endian_ = false;
    std::uint64_t count_ = 0, delivered_ = 0, bytes_ = 0;
};

// The whole file, refused (run_error) past `most` samples, the most that `what` holds.
signal read_signal(const std::string& path, file_format format, std::size_t most = SIZE_MAX,
                   const char* what = "a signal");
// Writes through a temporary file renamed into place, so a failed run leaves no file behind.
void write_signal(const std::string& path, const output_format& format, const signal& s);

// The element type a front end's array of `s` takes, by the rule of a .npy output (`form` names
// it in messages, e.g. "dtype "): automatic becomes float64 or complex128. Throws usage_error for
// complex samples into a real type, and run_error, naming the sample, for a finite value beyond
// float32's range in a float32 type; smaller values round to float32 when converted.
npy_dtype checked_element_type(const signal& s, npy_dtype dtype, const std::string& form);
// The same for samples `first` to `first + count` of an output taken a block at a time, naming a
// sample by its index in the whole output.
npy_dtype checked_element_type(const complex_value* samples, std::size_t count, std::uint64_t first, bool complex,
                               npy_dtype dtype, const std::string& form);

// Throws usage_error for complex samples into a real-only form (.f64, .npy f4 or f8), which would
// drop the imaginary parts; real samples into a complex form get zero imaginary parts. Throws
// run_error, naming the sample, for a finite value beyond float32's range in a float32 form
// (.cf32, .npy f4 or c8), which would turn into infinity; smaller values are rounded to float32,
// the precision the user chose.
std::string encode_signal(const output_format& format, const signal& s);

// Where an output goes. "-" is standard output; an existing file that is not a regular file (a
// FIFO, a device) is written as it is, in place; a new name or a regular file is written through
// a temporary beside it, renamed over it once complete, so the file appears complete or not at
// all. A symbolic link is followed: what it points to is written (replaced, if a regular file)
// and the link stays; a link to nothing is refused. Every write is checked: a full disk is a
// run_error naming the file, and an output that is not committed leaves no temporary behind.
class output_file {
public:
    explicit output_file(const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void write(const char* data, std::size_t size);
    // Bytes already written, written again, where the output is a temporary file (false otherwise).
    bool rewrite(std::uint64_t offset, const std::string& bytes);
    void commit();
    bool direct() const { return direct_; }

private:
    std::string name_, target_, temp_;
    int fd_ = -1;
    int slot_ = -1;
    int mode_ = -1;
    bool direct_ = false, committed_ = false;
};

void write_file_atomically(const std::string& path, const std::string& content);

// A signal written as it is produced, a block at a time: the memory it takes does not grow with
// the signal, except for a .npy form into an output that cannot be rewritten (standard output, a
// pipe), whose header needs the count before the samples. Throws usage_error up front for complex
// samples into a real-only form, run_error as encode_signal does, naming the file.
class signal_writer {
public:
    signal_writer(const std::string& path, const output_format& format, bool complex);
    ~signal_writer();
    void write(const complex_value* samples, std::size_t count);
    void finish();

private:
    std::string name_;
    output_format format_;
    bool complex_;
    std::unique_ptr<output_file> file_;
    std::string pending_;
    std::uint64_t count_ = 0;
    bool hold_all_ = false;
};

// Installs handlers for the signals that end a program from outside (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, unless ignored) that remove the temporaries being written, then end it as the signal
// would have. For programs that own their signals; a library leaves them alone.
void remove_temporaries_on_signals();

}  // namespace ormel::host

#endif
