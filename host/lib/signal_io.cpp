#include "signal_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "errors.hpp"
#include "number_text.hpp"

namespace ormel::host {

namespace {

std::string read_all(const std::string& path) {
    if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw run_error(path + ": cannot open: " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool parse_double(const std::string& text, double& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
    if (b == e) return false;
    const std::string trimmed = text.substr(b, e - b);
    char* end = nullptr;
    out = std::strtod(trimmed.c_str(), &end);
    return end != trimmed.c_str() && *end == '\0';
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

signal read_csv(const std::string& path, const std::string& data) {
    std::istringstream lines(data);
    std::string line;
    if (!std::getline(lines, line)) throw run_error(path + ":1: expected a header line 're' or 're,im'");
    std::string header = trim(line);
    std::string compact;
    for (char c : header)
        if (c != ' ') compact += c;
    signal s;
    if (compact == "re")
        s.complex = false;
    else if (compact == "re,im")
        s.complex = true;
    else
        throw run_error(path + ":1: expected a header line 're' or 're,im', found '" + header + "'");
    long number = 1;
    while (std::getline(lines, line)) {
        ++number;
        if (trim(line).empty()) continue;
        complex_value v{0.0, 0.0};
        const auto comma = line.find(',');
        bool ok;
        if (s.complex)
            ok = comma != std::string::npos && parse_double(line.substr(0, comma), v.re) &&
                 parse_double(line.substr(comma + 1), v.im);
        else
            ok = comma == std::string::npos && parse_double(line, v.re);
        if (!ok)
            throw run_error(path + ":" + std::to_string(number) + ": expected " +
                            (s.complex ? "two numbers 're,im'" : "one number 're'") + ", found '" + trim(line) + "'");
        s.samples.push_back(v);
    }
    return s;
}

std::uint16_t le16(const std::string& d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
std::uint32_t le32(const std::string& d, std::size_t at) {
    return static_cast<std::uint32_t>(le16(d, at)) | (static_cast<std::uint32_t>(le16(d, at + 2)) << 16);
}

// Values are assembled byte by byte in the file's order, whatever the machine's.
std::uint64_t load_bits(const char* p, int size, bool big_endian) {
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
        std::memcpy(&v, &narrow, sizeof v);
        return v;
    }
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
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

std::string dict_value(const std::string& header, const std::string& key) {
    const auto at = header.find("'" + key + "'");
    if (at == std::string::npos) return "";
    auto colon = header.find(':', at);
    if (colon == std::string::npos) return "";
    ++colon;
    while (colon < header.size() && header[colon] == ' ') ++colon;
    if (colon < header.size() && header[colon] == '(') return header.substr(colon, header.find(')', colon) - colon + 1);
    if (colon < header.size() && header[colon] == '[') {
        // A structured dtype's field list, nested lists included, up to its closing bracket.
        int depth = 0;
        for (std::size_t i = colon; i < header.size(); ++i) {
            depth += header[i] == '[' ? 1 : header[i] == ']' ? -1 : 0;
            if (depth == 0) return header.substr(colon, i - colon + 1);
        }
        return header.substr(colon);
    }
    auto end = header.find_first_of(",}", colon);
    if (colon < header.size() && header[colon] == '\'') end = header.find('\'', colon + 1) + 1;
    return header.substr(colon, end - colon);
}

// Header text in a message: a hostile header can be any length.
std::string shown(const std::string& text) { return text.size() <= 80 ? text : text.substr(0, 77) + "..."; }

// What a numpy type code holds, for the message that refuses it: "i4" is 32-bit integers.
std::string kind_of(const std::string& code) {
    if (code.empty()) return "";
    std::string bits;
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
npy_element npy_element_for(const std::string& path, const std::string& descr) {
    const std::string expected =
        "expected float32, float64, complex64 or complex128 ('<f4', '<f8', '<c8', '<c16', or '>' for big-endian)";
    if (descr.empty()) throw run_error(path + ": .npy header without descr; " + expected);
    if (descr[0] == '[') throw run_error(path + ": .npy dtype " + shown(descr) + " is a structured array; " + expected);
    if (descr.size() < 3 || descr.front() != '\'' || descr.back() != '\'')
        throw run_error(path + ": .npy dtype " + shown(descr) + " is not a numpy type string; " + expected);
    const std::string type = descr.substr(1, descr.size() - 2);
    const char order = type[0];
    const std::string code = std::strchr("<>=|", order) != nullptr ? type.substr(1) : type;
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
        npy_element e = form.element;
        e.big_endian = order == '>';
        return e;
    }
    throw run_error(path + ": .npy dtype " + shown(descr) + kind_of(code) + " is not a signal; " + expected);
}

signal read_npy(const std::string& path, const std::string& d) {
    if (d.size() < 10 || d.compare(0, 6, "\x93NUMPY") != 0)
        throw run_error(path + ": not a .npy file (no NUMPY magic)");
    const int major = static_cast<unsigned char>(d[6]);
    std::size_t header_len, header_at;
    if (major == 1) {
        header_len = le16(d, 8);
        header_at = 10;
    } else if (major == 2 || major == 3) {
        if (d.size() < 12) throw run_error(path + ": truncated .npy header");
        header_len = le32(d, 8);
        header_at = 12;
    } else {
        throw run_error(path + ": unsupported .npy version " + std::to_string(major));
    }
    if (d.size() < header_at + header_len) throw run_error(path + ": truncated .npy header");
    const std::string header = d.substr(header_at, header_len);
    const npy_element element = npy_element_for(path, dict_value(header, "descr"));
    signal s;
    s.complex = element.complex;
    const std::size_t item = static_cast<std::size_t>(element.part_size) * (element.complex ? 2 : 1);
    // A one-dimensional array has the same bytes in either order, so both are read alike.
    if (dict_value(header, "fortran_order") != "False" && dict_value(header, "fortran_order") != "True")
        throw run_error(path + ": .npy header without fortran_order");
    const std::string shape = dict_value(header, "shape");
    std::string digits;
    for (char c : shape)
        if (c != '(' && c != ')' && c != ' ') digits += c;
    if (!digits.empty() && digits.back() == ',') digits.pop_back();
    if (digits.empty() || digits.find(',') != std::string::npos ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        throw run_error(path + ": .npy shape " + shown(shape) + ", expected one dimension (N,)");
    // Digit by digit: a count past the integers is a malformed header, not a library exception.
    std::size_t count = 0;
    for (char c : digits) {
        if (count > (SIZE_MAX - 9) / 10)
            throw run_error(path + ": .npy shape " + shown(shape) + " is larger than any file could hold");
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    const std::size_t data_at = header_at + header_len;
    if ((d.size() - data_at) / item < count)
        throw run_error(path + ": .npy data holds " + std::to_string((d.size() - data_at) / item) + " of " +
                        std::to_string(count) + " samples");
    s.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = d.data() + data_at + i * item;
        const int part = element.part_size;
        s.samples[i] = {load_value(p, part, element.big_endian),
                        s.complex ? load_value(p + part, part, element.big_endian) : 0.0};
    }
    return s;
}

signal read_raw(const std::string& path, const std::string& d, file_format f) {
    const std::size_t item = f == file_format::f64 ? 8 : f == file_format::c64 ? 16 : 8;
    if (d.size() % item != 0)
        throw run_error(path + ": " + std::to_string(d.size()) + " bytes is not a whole number of " +
                        std::to_string(item) + "-byte " + format_name(f) + " samples");
    signal s;
    s.complex = f != file_format::f64;
    s.samples.resize(d.size() / item);
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        const char* p = d.data() + i * item;
        if (f == file_format::f64)
            s.samples[i] = {load_value(p, 8, false), 0.0};
        else if (f == file_format::c64)
            s.samples[i] = {load_value(p, 8, false), load_value(p + 8, 8, false)};
        else
            s.samples[i] = {load_value(p, 4, false), load_value(p + 4, 4, false)};
    }
    return s;
}

const char* const format_choices = "csv, npy, f64, c64, cf32";

// The text after the last dot of the file name, empty when there is none.
std::string extension_of(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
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
    return npy_dtype::automatic;
}

file_format format_named(const std::string& path, const std::string& name, const std::string& choices) {
    if (name == "csv") return file_format::csv;
    if (name == "npy") return file_format::npy;
    if (name == "f64") return file_format::f64;
    if (name == "c64") return file_format::c64;
    if (name == "cf32") return file_format::cf32;
    throw usage_error(path + ": unknown format '" + name + "' (" + choices + ")");
}

// A float32 form holds every finite double as its nearest float except those beyond float32's
// range, which would become infinite: a different signal, not a less precise one.
void require_float32_range(const signal& s, const char* form) {
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        for (double v : {s.samples[i].re, s.complex ? s.samples[i].im : 0.0})
            if (std::isinf(static_cast<float>(v)) && !std::isinf(v)) {
                char shown_value[40];
                std::snprintf(shown_value, sizeof shown_value, "%.9g", v);
                throw run_error("sample " + std::to_string(i) + " is " + shown_value +
                                ", beyond the range of float32 that " + form + " holds (use a float64 form)");
            }
}

}  // namespace

file_format format_for(const std::string& path, const std::string& explicit_name) {
    std::string name = explicit_name;
    if (name.empty()) {
        if (path == "-") return file_format::csv;
        name = extension_of(path);
        if (name.empty())
            throw usage_error(path + ": no file extension to choose a format by (" + format_choices + ")");
    }
    if (npy_dtype_named(name) != npy_dtype::automatic)
        throw usage_error(path + ": '" + name +
                          "' is a .npy element type, for outputs; a .npy input names its own (give npy)");
    return format_named(path, name, format_choices);
}

output_format output_format_for(const std::string& path, const std::string& explicit_name) {
    const npy_dtype dtype = npy_dtype_named(explicit_name);
    if (dtype == npy_dtype::automatic) {
        if (explicit_name.empty()) return format_for(path, explicit_name);
        return format_named(path, explicit_name, std::string(format_choices) + "; for .npy f4, f8, c8, c16");
    }
    const std::string extension = path == "-" ? "" : extension_of(path);
    if (extension == "csv" || extension == "f64" || extension == "c64" || extension == "cf32")
        throw usage_error(path + ": '" + explicit_name + "' is a .npy element type, and the file is ." + extension);
    return {file_format::npy, dtype};
}

const char* format_name(file_format format) {
    switch (format) {
        case file_format::csv: return "csv";
        case file_format::npy: return "npy";
        case file_format::f64: return "f64";
        case file_format::c64: return "c64";
        case file_format::cf32: return "cf32";
    }
    return "?";
}

signal read_signal(const std::string& path, file_format format) {
    const std::string data = read_all(path);
    const std::string name = path == "-" ? "<stdin>" : path;
    switch (format) {
        case file_format::csv: return read_csv(name, data);
        case file_format::npy: return read_npy(name, data);
        default: return read_raw(name, data, format);
    }
}

std::string encode_signal(const output_format& format, const signal& s) {
    std::string out;
    switch (format.file) {
        case file_format::csv:
            out = s.complex ? "re,im\n" : "re\n";
            for (const complex_value& v : s.samples)
                out += s.complex ? g(v.re, exact_digits) + "," + g(v.im, exact_digits) + "\n"
                                 : g(v.re, exact_digits) + "\n";
            break;
        case file_format::npy: {
            npy_dtype dtype = format.dtype;
            if (dtype == npy_dtype::automatic) dtype = s.complex ? npy_dtype::c16 : npy_dtype::f8;
            const bool complex = dtype == npy_dtype::c8 || dtype == npy_dtype::c16;
            const bool narrow = dtype == npy_dtype::f4 || dtype == npy_dtype::c8;
            const char* const name = dtype == npy_dtype::f4   ? "f4"
                                     : dtype == npy_dtype::f8 ? "f8"
                                     : dtype == npy_dtype::c8 ? "c8"
                                                              : "c16";
            if (s.complex && !complex)
                throw usage_error(std::string(".npy ") + name +
                                  " holds real samples and the output is complex (use c8 or c16)");
            if (narrow) require_float32_range(s, complex ? ".npy c8" : ".npy f4");
            std::string header = std::string("{'descr': '<") + name + "', 'fortran_order': False, 'shape': (" +
                                 std::to_string(s.samples.size()) + ",), }";
            // Magic, version and length take 10 bytes; the header ends in a newline and the data
            // starts on a 64-byte boundary.
            while ((10 + header.size() + 1) % 64 != 0) header += ' ';
            header += '\n';
            out = std::string("\x93NUMPY", 6);
            out += '\x01';
            out += '\x00';
            out += static_cast<char>(header.size() & 0xff);
            out += static_cast<char>((header.size() >> 8) & 0xff);
            out += header;
            const auto put = [&](double v) {
                if (narrow)
                    put_float(out, static_cast<float>(v));
                else
                    put_double(out, v);
            };
            for (const complex_value& v : s.samples) {
                put(v.re);
                // Real samples asked for in a complex form: the imaginary part they stand for is 0.
                if (complex) put(s.complex ? v.im : 0.0);
            }
            break;
        }
        case file_format::f64:
            if (s.complex)
                throw usage_error(".f64 holds real samples and the output is complex (use .c64, .cf32, .npy or .csv)");
            for (const complex_value& v : s.samples) put_double(out, v.re);
            break;
        case file_format::c64:
            for (const complex_value& v : s.samples) {
                put_double(out, v.re);
                put_double(out, v.im);
            }
            break;
        case file_format::cf32:
            require_float32_range(s, ".cf32");
            for (const complex_value& v : s.samples) {
                put_float(out, static_cast<float>(v.re));
                put_float(out, static_cast<float>(v.im));
            }
            break;
    }
    return out;
}

void write_signal(const std::string& path, const output_format& format, const signal& s) {
    // Both refusals name the file the user asked for.
    const std::string name = path == "-" ? "<stdout>" : path;
    std::string content;
    try {
        content = encode_signal(format, s);
    } catch (const usage_error& e) {
        throw usage_error(name + ": " + e.what());
    } catch (const run_error& e) {
        throw run_error(name + ": " + e.what());
    }
    write_file_atomically(path, content);
}

void write_file_atomically(const std::string& path, const std::string& content) {
    if (path == "-") {
        std::fwrite(content.data(), 1, content.size(), stdout);
        std::fflush(stdout);
        return;
    }
    // The temporary is created with the mode any new file gets (0666 less the umask, which the
    // kernel applies), so the process's umask is never touched; O_EXCL keeps two writers, threads
    // or processes, from sharing a temporary.
    static std::atomic<unsigned long> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = path + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw run_error(path + ": cannot create: " + std::strerror(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw run_error(path + ": cannot write: " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw run_error(path + ": cannot write: " + std::strerror(err));
    }
}

}  // namespace ormel::host
