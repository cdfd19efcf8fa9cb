/*
 * Reads signals from CSV, .npy and raw binary input and writes them in the same forms, refusing an
 * output form that would drop imaginary parts or overflow. A signal_reader settles format and
 * header in its constructor, then delivers samples in pieces through a byte_source. For output,
 * encode_header and encode_samples make the bytes, and an output_file collects them in a temporary
 * that commit() renames onto the target; standard output, pipes and devices are written directly.
 * A shared table of temporaries lets a signal handler remove unfinished ones. Without
 * signal_writer's finish() or output_file's commit(), a temporary does not reach its target.
 */
#include "signal_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.hpp"
#include "npy_header.hpp"
#include "number_text.hpp"

namespace ormel::host {

namespace {

// A number in a CSV field: the whole field, blanks around it aside (a NUL ends no field early). A
// value past float64's range is refused rather than read as infinity; one below it reads as what
// strtod gives, 0 or a subnormal, as numpy reads it.
enum class field { number, malformed, out_of_range };
// `out` can hold a partial value after a refusal ("12x" leaves 12 in it), so a caller has to look
// at the answer before using it.
field parse_double(const std::string& text, double& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    if (b == e) return field::malformed;
    const std::string trimmed = text.substr(b, e - b);
    if (trimmed.find('\0') != std::string::npos) return field::malformed;
    char* end = nullptr;
    // strtod sets errno on a range error but does not reset it on success, so a stale ERANGE would
    // otherwise count against this field.
    errno = 0;
    out = std::strtod(trimmed.c_str(), &end);
    // strtod stops at the first character it cannot use. Requiring the end to be the end of the
    // text refuses "1.5abc", and also "2,3", which is how a CSV line with a third column fails.
    if (end != trimmed.c_str() + trimmed.size()) return field::malformed;
    // ERANGE is reported for underflow as well, so the infinity test tells the two apart: "1e999"
    // is refused, "1e-400" passes as a tiny value or 0. A literal "inf" sets no ERANGE and is read
    // as a number.
    if (errno == ERANGE && std::isinf(out)) return field::out_of_range;
    return field::number;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

// A line of a file in a message: bounded, with control bytes (a NUL above all) made visible.
std::string shown_line(const std::string& line) {
    std::string out;
    // The cut at 80 counts bytes of the line, before escaping, so the text shown can be up to four
    // times as long. Bytes of 0x80 and above are escaped too, so UTF-8 text appears as codes; a
    // tab becomes \x09.
    for (char c : line.substr(0, 80)) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return line.size() > 80 ? out + "..." : out;
}

}  // namespace

// A file read in pieces, so that its size bounds nothing the reader holds: standard input, pipes
// and devices read like files.
class byte_source {
public:
    // "-" keeps descriptor 0 with own_ false, so the destructor leaves standard input open. `name`
    // is what messages about reading show, while failures to open show the path.
    byte_source(const std::string& path, const std::string& name) : name_(name) {
        if (path == "-") return;
        require_path(path);
        // O_NOCTTY keeps a terminal device named as input from becoming the controlling terminal,
        // and O_CLOEXEC keeps the descriptor out of programs started later.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw run_error(path + ": cannot open: " + std::strerror(errno));
        own_ = true;
    }
    ~byte_source() {
        if (own_) ::close(fd_);
    }
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;

    // Up to n bytes; fewer only where the file ends.
    std::size_t read(char* to, std::size_t n) {
        // A request may span several refills, since a pipe often returns less than was asked for.
        // That is why a short answer from here can be taken as the end of the file.
        std::size_t done = 0;
        while (done < n) {
            if (at_ == end_ && !fill()) break;
            const std::size_t k = std::min(n - done, end_ - at_);
            std::memcpy(to + done, buffer_.data() + at_, k);
            at_ += k;
            done += k;
        }
        return done;
    }

    // The next line without its newline; false at the end of the file.
    bool line(std::string& out, long number) {
        out.clear();
        for (;;) {
            // A last line without a newline is still delivered. When the file ends right after a
            // newline, `out` is empty here and the answer is false, so no extra blank line
            // appears.
            if (at_ == end_ && !fill()) return !out.empty();
            const char* begin = buffer_.data() + at_;
            const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - at_));
            const std::size_t k = newline ? static_cast<std::size_t>(newline - begin) : end_ - at_;
            // The length is tested before the append, so input without newlines, such as a binary
            // file read as CSV, is refused after about 4 KiB instead of being gathered whole.
            // `number` serves this message only.
            if (out.size() + k > longest_line)
                throw run_error(name_ + ":" + std::to_string(number) + ": a line longer than " +
                                std::to_string(longest_line) + " bytes, more than any sample takes");
            out.append(begin, k);
            at_ += k;
            if (newline) {
                ++at_;
                return true;
            }
        }
    }

    // The file's size when it is a regular file that can tell, otherwise -1.
    long long regular_size() const {
        // Pipes and terminals answer -1, which callers must take as "size unknown" and not as an
        // empty file.
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return static_cast<long long>(st.st_size);
    }

    // A CSV line holds at most two numbers and blanks.
    static constexpr std::size_t longest_line = 4096;

private:
    // Overwrites the buffer, so it may be called only when at_ has reached end_; unread bytes
    // would be lost otherwise.
    bool fill() {
        // The end is remembered because reading a terminal again after its end of file would wait
        // for more input.
        if (ended_) return false;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            // A read interrupted by a signal before any data arrived is repeated, not reported as
            // a failure.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw run_error(name_ + ": cannot read: " + std::strerror(errno));
            at_ = 0;
            end_ = static_cast<std::size_t>(n);
            ended_ = n == 0;
            return n > 0;
        }
    }

    std::string name_;
    int fd_ = 0;
    bool own_ = false;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t at_ = 0, end_ = 0;
    bool ended_ = false;
};

namespace {

// Values are assembled byte by byte in the file's order, whatever the machine's.
std::uint64_t load_bits(const char* p, int size, bool big_endian) {
    // Bytes are taken from the most significant down, which for little-endian data means from the
    // last one back. The little-endian bytes 00 00 80 3f give 0x3f800000, which as a float32 is
    // 1.0.
    std::uint64_t bits = 0;
    for (int i = 0; i < size; ++i) bits = (bits << 8) | static_cast<unsigned char>(p[big_endian ? i : size - 1 - i]);
    return bits;
}
// A float32 (size 4) or float64 (size 8).
double load_value(const char* p, int size, bool big_endian) {
    const std::uint64_t bits = load_bits(p, size, big_endian);
    if (size == 4) {
        const auto narrow = static_cast<std::uint32_t>(bits);
        float v;
        // memcpy reinterprets the bits without breaking the aliasing rules that a pointer cast
        // would break. The float32 then widens to double exactly.
        std::memcpy(&v, &narrow, sizeof v);
        return v;
    }
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
// Writes the least significant byte first on any machine, which is what the '<' in the .npy header
// promises and what the raw forms are read back as.
void put_double(std::string& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}
void put_float(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xff);
}

// What a numpy type code holds, for the message that refuses it: "i4" is 32-bit integers.
std::string kind_of(const std::string& code) {
    // The character tests below start at index 1, so the empty code has to leave first.
    if (code.empty()) return "";
    std::string bits;
    // The size after the letter counts bytes, hence the factor 8: "c16" gives "128-bit complex".
    // Codes longer than three characters or with other text after the letter get no bit count.
    if (code.size() <= 3 && code.find_first_not_of("0123456789", 1) == std::string::npos && code.size() > 1)
        bits = std::to_string(8 * std::atoi(code.c_str() + 1)) + "-bit ";
    switch (code[0]) {
        case 'b': return " (booleans)";
        case 'i': return " (" + bits + "integers)";
        case 'u': return " (" + bits + "unsigned integers)";
        case 'f': return " (" + bits + "floats)";
        case 'c': return " (" + bits + "complex)";
        case 'O': return " (Python objects)";
        case 'S':
        case 'a': return " (byte strings)";
        case 'U': return " (text strings)";
        case 'V': return " (raw bytes)";
        case 'M': return " (dates and times)";
        case 'm': return " (time differences)";
        default: return "";
    }
}

// One sample of a .npy file: one part (real) or two (complex) of part_size bytes each.
struct npy_element {
    bool complex;
    int part_size;
    bool big_endian;
};

// The lossless numpy forms of a signal; anything else is refused by name. numpy itself writes
// '<' or '>' for every one of these, so '=' (the writer's own order) or '|' (no order) means a
// file whose byte order nobody can know: refused rather than guessed.
npy_element npy_element_for(const std::string& path, const npy_header& header) {
    const std::string expected =
        "expected float32, float64, complex64 or complex128 ('<f4', '<f8', '<c8', '<c16', or '>' for big-endian)";
    const std::string& descr = header.descr_text;
    if (!header.descr_is_string) {
        if (!descr.empty() && descr[0] == '[')
            throw run_error(path + ": .npy dtype " + descr + " is a structured array; " + expected);
        throw run_error(path + ": .npy dtype " + descr + " is not a numpy type string; " + expected);
    }
    const std::string& type = header.descr;
    const char order = type.empty() ? '\0' : type[0];
    // The order character is cut off only when there is one. '>c8' splits into '>' and "c8" and
    // yields two big-endian 4-byte parts, while a bare 'f8' keeps its whole text as the code and
    // is refused below for lacking a byte order.
    const std::string code = order != '\0' && std::strchr("<>=|", order) != nullptr ? type.substr(1) : type;
    static const struct {
        const char* code;
        npy_element element;
    } forms[] = {
        {"f4", {false, 4, false}}, {"f8", {false, 8, false}}, {"c8", {true, 4, false}}, {"c16", {true, 8, false}}};
    for (const auto& form : forms) {
        if (code != form.code) continue;
        if (order != '<' && order != '>')
            throw run_error(path + ": .npy dtype " + descr + " does not say its byte order; expected '<" + code +
                            "' (little-endian) or '>" + code + "' (big-endian)");
        // The table is shared and static, so the byte order goes into a copy of the entry.
        npy_element e = form.element;
        e.big_endian = order == '>';
        return e;
    }
    throw run_error(path + ": .npy dtype " + descr + kind_of(code) + " is not a signal; " + expected);
}

const char* const format_choices = "csv, npy, f64, cf64 (also c64), cf32";

// The text after the last dot of the file name, empty when there is none.
std::string extension_of(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "runs.v2/out" has no extension. The
    // answer keeps its case, and the names it is compared with are lower case.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

// numpy's short and long names for the element types the tool writes.
npy_dtype npy_dtype_named(const std::string& name) {
    static const struct {
        const char* name;
        npy_dtype dtype;
    } names[] = {{"f4", npy_dtype::f4},      {"float32", npy_dtype::f4},    {"f8", npy_dtype::f8},
                 {"float64", npy_dtype::f8}, {"c8", npy_dtype::c8},         {"complex64", npy_dtype::c8},
                 {"c16", npy_dtype::c16},    {"complex128", npy_dtype::c16}};
    for (const auto& n : names)
        if (name == n.name) return n.dtype;
    // `automatic` doubles as "not an element type name", which format_for and output_format_for
    // rely on to tell the two sets of names apart.
    return npy_dtype::automatic;
}

// The caller passes the list of choices because outputs accept element type names that inputs do
// not.
file_format format_named(const std::string& path, const std::string& name, const std::string& choices) {
    if (name == "csv") return file_format::csv;
    if (name == "npy") return file_format::npy;
    if (name == "f64") return file_format::f64;
    // Both names mean pairs of float64, 16 bytes a sample. The numbers differ from numpy's codes,
    // where "c8" is a pair of float32 and "c16" a pair of float64.
    if (name == "cf64" || name == "c64") return file_format::c64;
    if (name == "cf32") return file_format::cf32;
    throw usage_error(path + ": unknown format '" + name + "' (" + choices + ")");
}

// A float32 form holds every finite double as its nearest float except those beyond float32's
// range, which would become infinite: a different signal, not a less precise one.
void require_float32_range(double v, std::uint64_t index, const char* form) {
    // Testing v as well lets an infinity already in the signal through, since float32 holds it
    // too. 1e39 becomes infinite and is refused, 1e-50 becomes 0 and passes, and a NaN passes.
    if (std::isinf(static_cast<float>(v)) && !std::isinf(v)) {
        throw run_error("sample " + std::to_string(index) + " is " + g(v, 9) + ", beyond the range of float32 that " +
                        form + " holds (use a float64 form)");
    }
}

npy_dtype npy_dtype_of(const output_format& format, bool complex) {
    // Unless a type was asked for, the float64 types are chosen, since samples are doubles in
    // memory and keep their exact values that way.
    if (format.dtype != npy_dtype::automatic) return format.dtype;
    return complex ? npy_dtype::c16 : npy_dtype::f8;
}

const char* npy_code(npy_dtype dtype) {
    return dtype == npy_dtype::f4 ? "f4" : dtype == npy_dtype::f8 ? "f8" : dtype == npy_dtype::c8 ? "c8" : "c16";
}

// Complex samples into an element type that holds only real ones would lose their imaginary parts.
void require_type_holds(npy_dtype dtype, bool complex, const std::string& form) {
    // Only this direction is refused. Real samples in c8 or c16 lose nothing, and encode_samples
    // gives them imaginary parts of 0.
    if (complex && (dtype == npy_dtype::f4 || dtype == npy_dtype::f8))
        throw usage_error(form + npy_code(dtype) + " holds real samples and the output is complex (use c8 or c16)");
}

// Complex samples into a form that holds only real ones would lose their imaginary parts.
void require_form_holds(const output_format& format, bool complex) {
    if (!complex) return;
    if (format.file == file_format::f64)
        throw usage_error(".f64 holds real samples and the output is complex (use .cf64, .cf32, .npy or .csv)");
    if (format.file == file_format::npy) require_type_holds(npy_dtype_of(format, complex), complex, ".npy ");
}

// What comes before the samples. A .npy header has the same length for every count a file can
// hold, so a file written before its count is known gets its header rewritten in place.
std::string encode_header(const output_format& format, bool complex, std::uint64_t count) {
    // CSV states by its header whether samples are complex, and .npy by its type code. The raw
    // forms have no header, so their format name alone tells a reader what they hold.
    if (format.file == file_format::csv) return complex ? "re,im\n" : "re\n";
    if (format.file != file_format::npy) return "";
    // The dictionary has 57 characters for type f8 and count 0: 10 + 57 + 1 = 68, padded to 128. A
    // 20-digit count makes it 87, padded to 128 as well. A longer dictionary could cross a
    // boundary and break the rewriting in place.
    std::string header = std::string("{'descr': '<") + npy_code(npy_dtype_of(format, complex)) +
                         "', 'fortran_order': False, 'shape': (" + std::to_string(count) + ",), }";
    // Magic, version and length take 10 bytes; the header ends in a newline and the data starts
    // on a 64-byte boundary.
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    // The length 8 is given because the text ends in a zero byte, the minor version, which a plain
    // C string would drop.
    std::string out("\x93NUMPY\x01\x00", 8);
    out += static_cast<char>(header.size() & 0xff);
    out += static_cast<char>((header.size() >> 8) & 0xff);
    return out + header;
}

// Samples `first` on of a signal, appended to `out`.
void encode_samples(const output_format& format, bool complex, const complex_value* samples, std::size_t count,
                    std::uint64_t first, std::string& out) {
    // Callers must have passed require_form_holds first: the f64 case and the real .npy types
    // write only the real part without checking for an imaginary one.
    switch (format.file) {
        case file_format::csv:
            for (std::size_t i = 0; i < count; ++i) {
                out += g(samples[i].re, exact_digits);
                if (complex) out += "," + g(samples[i].im, exact_digits);
                out += '\n';
            }
            break;
        case file_format::npy: {
            const npy_dtype dtype = npy_dtype_of(format, complex);
            const bool complex_form = dtype == npy_dtype::c8 || dtype == npy_dtype::c16;
            // Both narrow types put each part through the range check before the cast. `first` + i
            // makes the index in a refusal count from the start of the signal, not of this block.
            const bool narrow = dtype == npy_dtype::f4 || dtype == npy_dtype::c8;
            const char* const form = complex_form ? ".npy c8" : ".npy f4";
            for (std::size_t i = 0; i < count; ++i) {
                // Real samples asked for in a complex form: the imaginary part they stand for is 0.
                const double im = complex ? samples[i].im : 0.0;
                if (narrow) {
                    require_float32_range(samples[i].re, first + i, form);
                    put_float(out, static_cast<float>(samples[i].re));
                    if (complex_form) {
                        require_float32_range(im, first + i, form);
                        put_float(out, static_cast<float>(im));
                    }
                } else {
                    put_double(out, samples[i].re);
                    if (complex_form) put_double(out, im);
                }
            }
            break;
        }
        case file_format::f64:
            for (std::size_t i = 0; i < count; ++i) put_double(out, samples[i].re);
            break;
        case file_format::c64:
            for (std::size_t i = 0; i < count; ++i) {
                put_double(out, samples[i].re);
                put_double(out, samples[i].im);
            }
            break;
        case file_format::cf32:
            for (std::size_t i = 0; i < count; ++i) {
                require_float32_range(samples[i].re, first + i, ".cf32");
                require_float32_range(samples[i].im, first + i, ".cf32");
                put_float(out, static_cast<float>(samples[i].re));
                put_float(out, static_cast<float>(samples[i].im));
            }
            break;
    }
}

// Temporaries being written, for a signal handler to remove: fixed slots, since a handler may
// allocate nothing. A slot is claimed (1), then holds a name (2).
constexpr int temporary_slots = 32;
// Apart from the claim and the name described above, state 0 is a free slot. The atomic state is
// what lets threads and the handler share the table without a lock.
struct temporary_slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
temporary_slot temporaries[temporary_slots];

// Answers the slot to hand to forget_temporary later, or -1, which forget_temporary ignores. The
// path must leave room for its terminating zero.
int remember_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < temporary_slots; ++i) {
        // Set afresh for each slot, because a failed compare_exchange_strong overwrites it with
        // the state it found; carried over, a 2 would match a slot in use and take it.
        int free_slot = 0;
        if (temporaries[i].state.compare_exchange_strong(free_slot, 1)) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            // The state becomes 2 only after the whole name is copied, so a handler running in
            // between skips the slot and does not unlink a half-written path.
            temporaries[i].state.store(2);
            return i;
        }
    }
    return -1;  // more writers than slots: this one is not removed on a signal
}

void forget_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

// After unlinking the complete names, the default action is restored and the signal raised again,
// so the process ends by that signal and its parent sees why. Only async-signal-safe calls and
// atomics may be used here.
extern "C" void remove_temporaries_and_die(int number) {
    for (temporary_slot& slot : temporaries)
        if (slot.state.load() == 2) ::unlink(slot.path);
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void write_all(int fd, const char* data, std::size_t size, const std::string& name) {
    // write may accept fewer bytes than offered, so the loop goes on from where it stopped until
    // everything is handed over.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // An answer of 0 for a non-empty request sets no errno and would repeat forever, so it is
        // reported as a full device.
        if (n <= 0) throw run_error(name + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

npy_dtype checked_element_type(const signal& s, npy_dtype dtype, const std::string& form) {
    return checked_element_type(s.samples.data(), s.samples.size(), 0, s.complex, dtype, form);
}

// Answers the concrete type, with `automatic` resolved, or throws as encode_samples would but
// without encoding. `first` is the index of samples[0] in the whole signal, so a caller checking
// block by block gets correct positions in messages.
npy_dtype checked_element_type(const complex_value* samples, std::size_t count, std::uint64_t first, bool complex,
                               npy_dtype dtype, const std::string& form) {
    const npy_dtype d = npy_dtype_of(output_format{file_format::npy, dtype}, complex);
    require_type_holds(d, complex, form);
    if (d == npy_dtype::f4 || d == npy_dtype::c8) {
        const std::string named = form + npy_code(d);
        // Only the float32 types need a look at the values, so for f8 and c16 the cost does not
        // depend on the sample count.
        for (std::size_t i = 0; i < count; ++i) {
            require_float32_range(samples[i].re, first + i, named.c_str());
            if (complex) require_float32_range(samples[i].im, first + i, named.c_str());
        }
    }
    return d;
}

// An explicit name wins over the extension. Without one, "-" means CSV, as standard input and
// output have no extension to go by.
file_format format_for(const std::string& path, const std::string& explicit_name) {
    std::string name = explicit_name;
    if (name.empty()) {
        if (path == "-") return file_format::csv;
        name = extension_of(path);
        if (name.empty())
            throw usage_error(path + ": no file extension to choose a format by (" + format_choices + ")");
    }
    // This also catches an extension: "x.f4" without an explicit name is refused here with a hint,
    // not as an unknown format.
    if (npy_dtype_named(name) != npy_dtype::automatic)
        throw usage_error(path + ": '" + name +
                          "' is a .npy element type, for outputs; a .npy input names its own (give npy)");
    return format_named(path, name, format_choices);
}

// A numpy type name implies the .npy container, so "f4" sets both file and element type. Other
// names, and the empty one, go the same way as for inputs.
output_format output_format_for(const std::string& path, const std::string& explicit_name) {
    const npy_dtype dtype = npy_dtype_named(explicit_name);
    if (dtype == npy_dtype::automatic) {
        if (explicit_name.empty()) return format_for(path, explicit_name);
        return format_named(path, explicit_name, std::string(format_choices) + "; for .npy f4, f8, c8, c16");
    }
    const std::string extension = path == "-" ? "" : extension_of(path);
    // Only extensions that name another form contradict the type. "out.dat", a name without
    // extension and standard output are accepted and receive .npy bytes.
    if (extension == "csv" || extension == "f64" || extension == "c64" || extension == "cf64" || extension == "cf32")
        throw usage_error(path + ": '" + explicit_name + "' is a .npy element type, and the file is ." + extension);
    return {file_format::npy, dtype};
}

const char* format_name(file_format format) {
    switch (format) {
        case file_format::csv: return "csv";
        case file_format::npy: return "npy";
        case file_format::f64: return "f64";
        // The clearer of the two names accepted for this form, so messages do not suggest numpy's
        // complex64.
        case file_format::c64: return "cf64";
        case file_format::cf32: return "cf32";
    }
    return "?";
}

// The system calls take C strings and would stop at the NUL, opening a file other than the one
// named.
void require_path(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw usage_error(shown_line(path) + ": a file name cannot hold a NUL byte", error_subject::file_name);
}

// Reads as far as the first sample, so a wrong header fails here and complex() is settled before
// any read(). For the binary forms item_ is the bytes in one whole sample, which read() divides
// by; CSV does not use it.
signal_reader::signal_reader(const std::string& path, file_format format)
    : name_(path == "-" ? "<stdin>" : path), format_(format), in_(std::make_unique<byte_source>(path, name_)) {
    switch (format) {
        case file_format::csv: {
            std::string line;
            if (!in_->line(line, 1)) throw run_error(name_ + ":1: expected a header line 're' or 're,im'");
            const std::string header = trim(line);
            std::string compact;
            // Blanks inside the header are ignored, so "re, im" is accepted; any other text,
            // including a bare row of numbers, is refused and not taken as data.
            for (char c : header)
                if (c != ' ') compact += c;
            if (compact == "re")
                complex_ = false;
            else if (compact == "re,im")
                complex_ = true;
            else
                throw run_error(name_ + ":1: expected a header line 're' or 're,im', found '" + shown_line(header) +
                                "'");
            line_ = 1;
            break;
        }
        case file_format::npy: open_npy(); break;
        case file_format::f64:
            complex_ = false;
            item_ = 8;
            break;
        case file_format::c64: item_ = 16; break;
        case file_format::cf32: item_ = 8; break;
    }
}

// Defined here because byte_source is a complete type only in this file, and deleting the one held
// by in_ needs its definition.
signal_reader::~signal_reader() = default;

void signal_reader::open_npy() {
    char magic[8];
    if (in_->read(magic, 8) < 8 || std::memcmp(magic, "\x93NUMPY", 6) != 0)
        throw run_error(name_ + ": not a .npy file (no NUMPY magic)");
    const int major = static_cast<unsigned char>(magic[6]);
    const int minor = static_cast<unsigned char>(magic[7]);
    if (major < 1 || major > 3 || minor != 0)
        throw run_error(name_ + ": unsupported .npy version " + std::to_string(major) + "." + std::to_string(minor));
    char length[4] = {0, 0, 0, 0};
    // Version 1 stores the header length in two bytes, versions 2 and 3 in four.
    const std::size_t length_size = major == 1 ? 2 : 4;
    if (in_->read(length, length_size) < length_size) throw run_error(name_ + ": truncated .npy header");
    std::size_t header_len = 0;
    // The length is little-endian, so the loop runs from the last byte down: 76 00 gives 118. With
    // the 10 bytes before it, such a header puts the data at byte 128.
    for (std::size_t i = length_size; i-- > 0;) header_len = (header_len << 8) | static_cast<unsigned char>(length[i]);
    // A UTF-8 header may take four bytes a character; numpy bounds its characters.
    if (header_len > npy_max_header_size * (major == 3 ? 4 : 1))
        throw run_error(name_ + ": .npy header of " + std::to_string(header_len) + " bytes, more than the " +
                        std::to_string(npy_max_header_size) + " numpy reads");
    std::string text(header_len, '\0');
    if (in_->read(&text[0], header_len) < header_len) throw run_error(name_ + ": truncated .npy header");
    const npy_header header = parse_npy_header(name_, text, major);
    const npy_element element = npy_element_for(name_, header);
    // The layout comes from the file's own type and not from the format name, so these fields must
    // be set before item_ is derived and before the size check divides by it.
    complex_ = element.complex;
    part_ = element.part_size;
    big_endian_ = element.big_endian;
    item_ = static_cast<std::size_t>(part_) * (complex_ ? 2 : 1);
    // A one-dimensional array has the same bytes in either memory order, so both are read alike.
    if (header.shape.size() != 1 || header.shape_has_negative)
        throw run_error(name_ + ": .npy shape " + header.shape_text + ", expected one dimension (N,)");
    if (header.shape_too_large)
        throw run_error(name_ + ": .npy shape " + header.shape_text + " is larger than any file could hold");
    // Taken only after the checks above have shown that there is exactly one dimension with a
    // count that can be held.
    count_ = header.shape[0];
    const long long size = in_->regular_size();
    const auto data_at = static_cast<long long>(8 + length_size + header_len);
    if (size >= 0) {
        // A file cut short is refused before any sample is delivered: 928 bytes with data at 128
        // hold 800 / 8 = 100 float64 samples. The comparison keeps the subtraction from going
        // below zero. Where the size is unknown, read() finds the shortage instead.
        const std::uint64_t held = size > data_at ? static_cast<std::uint64_t>(size - data_at) / item_ : 0;
        if (held < count_)
            throw run_error(name_ + ": .npy data holds " + std::to_string(held) + " of " + std::to_string(count_) +
                            " samples");
    }
}

// Appends up to `most` samples to `out` and answers how many; 0 for a non-zero `most` means the
// end. When it throws, samples decoded before the fault are already in `out`.
std::size_t signal_reader::read(std::vector<complex_value>& out, std::size_t most) {
    if (format_ == file_format::csv) {
        std::size_t got = 0;
        std::string line;
        // The count is tested first, so a full request does not take a line it cannot deliver.
        // line_ moves on only after a line arrived, and blank lines count too, so messages match
        // an editor's numbering.
        while (got < most && in_->line(line, line_ + 1)) {
            ++line_;
            if (trim(line).empty()) continue;
            complex_value v{0.0, 0.0};
            const auto comma = line.find(',');
            // re starts out malformed so that a wrong number of commas fails without a test of its
            // own: none in a complex file, or one in a real file. im starts as a number because
            // real lines have no second field.
            field re = field::malformed, im = field::number;
            if (complex_) {
                if (comma != std::string::npos) {
                    re = parse_double(line.substr(0, comma), v.re);
                    im = parse_double(line.substr(comma + 1), v.im);
                }
            } else if (comma == std::string::npos) {
                re = parse_double(line, v.re);
            }
            const std::string where = name_ + ":" + std::to_string(line_) + ": ";
            if (re == field::malformed || im == field::malformed)
                throw run_error(where + "expected " + (complex_ ? "two numbers 're,im'" : "one number 're'") +
                                ", found '" + shown_line(trim(line)) + "'");
            if (re == field::out_of_range || im == field::out_of_range)
                throw run_error(where + "'" + shown_line(trim(line)) + "' is beyond the range of float64");
            out.push_back(v);
            ++got;
        }
        return got;
    }
    // Binary forms: whole samples, at most a block of them at a time.
    std::size_t got = 0;
    char block[1 << 14];
    // Whole samples only, so none is split between blocks: 16384 bytes hold 1024 samples of 16
    // bytes or 4096 of 4.
    const std::size_t per_block = sizeof block / item_;
    while (got < most) {
        std::size_t want = std::min(most - got, per_block);
        // The count in the header ends the data, so bytes after the array are not read as samples.
        // The raw forms run to the end of the file.
        if (format_ == file_format::npy)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, count_ - delivered_));
        if (want == 0) break;
        const std::size_t bytes = in_->read(block, want * item_);
        bytes_ += bytes;
        for (std::size_t i = 0; i < bytes / item_; ++i) {
            const char* p = block + i * item_;
            if (format_ == file_format::npy)
                out.push_back(
                    {load_value(p, part_, big_endian_), complex_ ? load_value(p + part_, part_, big_endian_) : 0.0});
            else if (format_ == file_format::f64)
                out.push_back({load_value(p, 8, false), 0.0});
            else if (format_ == file_format::c64)
                out.push_back({load_value(p, 8, false), load_value(p + 8, 8, false)});
            else
                out.push_back({load_value(p, 4, false), load_value(p + 4, 4, false)});
        }
        got += bytes / item_;
        delivered_ += bytes / item_;
        // A short read means the file has ended. For .npy that contradicts the count; for raw
        // forms it is the normal end unless part of a sample remains, as with 20 bytes of cf64:
        // one sample and 4 bytes over.
        if (bytes < want * item_) {
            if (format_ == file_format::npy)
                throw run_error(name_ + ": .npy data holds " + std::to_string(delivered_) + " of " +
                                std::to_string(count_) + " samples");
            if (bytes % item_ != 0)
                throw run_error(name_ + ": " + std::to_string(bytes_) + " bytes is not a whole number of " +
                                std::to_string(item_) + "-byte " + format_name(format_) + " samples");
            break;
        }
    }
    return got;
}

signal read_signal(const std::string& path, file_format format, std::size_t most, const char* what) {
    signal_reader reader(path, format);
    signal s;
    s.complex = reader.complex();
    // The limit is checked after each piece of 65536 samples, so an endless input is stopped at
    // most one piece past `most`. A signal of exactly `most` samples is accepted.
    while (reader.read(s.samples, 1 << 16) > 0)
        if (s.samples.size() > most)
            throw run_error(reader.name() + ": more than " + std::to_string(most) + " samples, the most " + what +
                            " holds");
    return s;
}

// The form is checked first because encode_samples does not do it. The count is known here, so the
// header is right from the start and needs no rewriting.
std::string encode_signal(const output_format& format, const signal& s) {
    require_form_holds(format, s.complex);
    std::string out = encode_header(format, s.complex, s.samples.size());
    encode_samples(format, s.complex, s.samples.data(), s.samples.size(), 0, out);
    return out;
}

void write_signal(const std::string& path, const output_format& format, const signal& s) {
    // Both refusals name the file the user asked for.
    const std::string name = path == "-" ? "<stdout>" : path;
    std::string content;
    try {
        // Encoding is finished before the output is opened, so a refused signal leaves an existing
        // file untouched.
        content = encode_signal(format, s);
    } catch (const usage_error& e) {
        throw usage_error(name + ": " + e.what());
    } catch (const run_error& e) {
        throw run_error(name + ": " + e.what());
    }
    write_file_atomically(path, content);
}

void write_file_atomically(const std::string& path, const std::string& content) {
    output_file out(path);
    out.write(content.data(), content.size());
    out.commit();
}

output_file::output_file(const std::string& path) : name_(path == "-" ? "<stdout>" : path) {
    if (path == "-") {
        // Whatever the program printed before comes first.
        if (std::fflush(stdout) != 0) throw run_error(name_ + ": cannot write: " + std::strerror(errno));
        fd_ = 1;
        direct_ = true;
        return;
    }
    require_path(path);
    std::string target = path;
    struct stat st;
    // Renaming onto a symbolic link would replace the link itself, so the link is followed and the
    // file it points to becomes the target. realpath allocates its answer, which is freed once
    // copied.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr)
            throw run_error(path + ": a symbolic link to nothing that can be written (" + std::strerror(errno) + ")");
        target = real;
        std::free(real);
    }
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw run_error(path + ": is a directory");
        if (!S_ISREG(st.st_mode)) {
            // A FIFO, a device or a socket is written as it is: replacing it would leave its
            // reader with nothing and, for a device, put a file where the device was.
            for (;;) {
                fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (fd_ >= 0 || errno != EINTR) break;
            }
            if (fd_ < 0) throw run_error(path + ": cannot open: " + std::strerror(errno));
            direct_ = true;
            return;
        }
        // Only a regular file that is about to be replaced hands on its permission bits.
        mode_ = static_cast<int>(st.st_mode & 07777);
    } else if (errno != ENOENT) {
        throw run_error(path + ": cannot write: " + std::strerror(errno));
    }
    target_ = target;
    // The temporary sits beside the target under a name short enough for any valid target name;
    // O_EXCL keeps two writers, threads or processes, from sharing one. It is created with the
    // mode any new file gets (0666 less the umask, which the kernel applies), or takes the mode
    // of the file it replaces.
    static std::atomic<unsigned long> serial{0};
    // The temporary shares the target's directory because rename works only within one file
    // system.
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // 200 bytes of the name, 9 for ".partial-", up to 10 for the process id, a dash and up to 20
    // digits of the serial make 240, under the usual limit of 255.
    const std::string base = target.substr(dir.size(), 200);
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
        temp_ = dir + base + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A name already taken, perhaps left by an earlier process with the same id, is tried
        // again with the next serial; other errors would only repeat.
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) throw run_error(path + ": cannot create: " + std::strerror(errno));
    slot_ = remember_temporary(temp_);
    // Set by fchmod and not through open, where the umask would take bits away from the mode being
    // kept.
    if (mode_ >= 0) ::fchmod(fd_, static_cast<mode_t>(mode_));
}

// Runs its steps only when commit() was not reached, for instance when an exception passes
// through. The temporary goes and the old target stays; a direct output has no temporary and keeps
// what was written. Standard descriptors are left open.
output_file::~output_file() {
    if (committed_ || fd_ < 0) return;
    if (fd_ > 2) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    forget_temporary(slot_);
}

void output_file::write(const char* data, std::size_t size) { write_all(fd_, data, size, name_); }

// Answers false for direct outputs, where bytes already sent cannot be changed. pwrite leaves the
// file position alone, so later writes still go to the end.
bool output_file::rewrite(std::uint64_t offset, const std::string& bytes) {
    if (direct_) return false;
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()))
        throw run_error(name_ + ": cannot write: " + std::strerror(errno));
    return true;
}

void output_file::commit() {
    if (committed_) return;
    if (fd_ == 1) {
        committed_ = true;
        return;
    }
    const int fd = fd_;
    // Given up before closing, so that the destructor cannot close a number another thread may
    // have been handed since. The destructor then does nothing more, which is why the failure path
    // below removes the temporary itself.
    fd_ = -1;
    // Some file systems report a failed write only at close, so the result is checked before the
    // rename puts the file in the target's place.
    const bool closed = ::close(fd) == 0;
    // Saved at once, since later calls may change errno.
    const int close_error = errno;
    if (direct_) {
        committed_ = true;
        if (!closed) throw run_error(name_ + ": cannot write: " + std::strerror(close_error));
        return;
    }
    if (!closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = closed ? errno : close_error;
        ::unlink(temp_.c_str());
        forget_temporary(slot_);
        committed_ = true;
        throw run_error(name_ + ": cannot write: " + std::strerror(err));
    }
    // The slot is freed after the rename: freed earlier, a signal in between would leave the
    // temporary behind. A handler running just after the rename finds no file under the old name.
    forget_temporary(slot_);
    committed_ = true;
}

void remove_temporaries_on_signals() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction now;
        // A signal the process was started to ignore, as nohup does with SIGHUP, stays ignored.
        if (::sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
    }
}

signal_writer::signal_writer(const std::string& path, const output_format& format, bool complex)
    : name_(path == "-" ? "<stdout>" : path), format_(format), complex_(complex) {
    try {
        // Checked before output_file is made, so a complex signal aimed at a real form creates no
        // temporary and opens no device.
        require_form_holds(format, complex);
    } catch (const usage_error& e) {
        throw usage_error(name_ + ": " + e.what());
    }
    file_ = std::make_unique<output_file>(path);
    // The count 0 stands in until finish() knows the real one; both headers have the same length.
    pending_ = encode_header(format, complex, 0);
    // A .npy header gives the count; where it cannot be rewritten once known, the samples wait.
    hold_all_ = format.file == file_format::npy && file_->direct();
}

// A writer destroyed before finish() leaves a regular target as it was, because output_file's
// destructor removes the temporary.
signal_writer::~signal_writer() = default;

void signal_writer::write(const complex_value* samples, std::size_t count) {
    try {
        // count_ is the index of the first sample of this call, so positions in messages run on
        // across calls.
        encode_samples(format_, complex_, samples, count, count_, pending_);
    } catch (const run_error& e) {
        throw run_error(name_ + ": " + e.what());
    }
    count_ += count;
    // Encoded bytes gather to about 1 MiB before they are written, which keeps many small calls
    // from each costing a system call. With hold_all_ the whole output stays in memory until
    // finish().
    if (!hold_all_ && pending_.size() >= (1u << 20)) {
        file_->write(pending_.data(), pending_.size());
        pending_.clear();
    }
}

void signal_writer::finish() {
    if (hold_all_) {
        const std::string header = encode_header(format_, complex_, count_);
        // The provisional header is still at the front of pending_, since nothing has been written
        // yet, and is overwritten in place before everything goes out in one pass.
        std::memcpy(&pending_[0], header.data(), header.size());
    }
    file_->write(pending_.data(), pending_.size());
    pending_.clear();
    // Has to follow the write above, which may itself carry the provisional header when less than
    // 1 MiB was produced, and to precede commit(), which closes the file.
    if (format_.file == file_format::npy && !hold_all_) file_->rewrite(0, encode_header(format_, complex_, count_));
    file_->commit();
}

}  // namespace ormel::host
