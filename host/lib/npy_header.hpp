// The header of a .npy file read as what it is, the text of a Python dictionary literal, so that a
// file is read the way numpy reads it or refused: a key given twice counts by its last value, and
// text numpy's own parser refuses (a NUL, an unclosed bracket, a key inside a string) is refused.
#ifndef ORMEL_HOST_NPY_HEADER_HPP
#define ORMEL_HOST_NPY_HEADER_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace ormel::host {

// numpy refuses longer headers unless told to trust the file.
constexpr std::size_t npy_max_header_size = 10000;

struct npy_header {
    // The descr value: a type string, or empty with descr_structured set for a field list.
    std::string descr;
    bool descr_is_string = false;
    std::string descr_text;  // the value as written, for messages
    bool fortran_order = false;
    // The shape's entries; shape_valid is false when the shape is not a tuple of integers.
    std::vector<std::uint64_t> shape;
    bool shape_has_negative = false;
    bool shape_too_large = false;  // an entry past 64 bits
    std::string shape_text;
};

// `text` is the header as numpy decodes it (latin-1 for versions 1 and 2, UTF-8 for 3; a version
// 1 or 2 header may give integers Python 2's L suffix). Throws run_error, prefixed with `name`,
// for anything numpy refuses.
npy_header parse_npy_header(const std::string& name, const std::string& text, int major_version);

}  // namespace ormel::host

#endif
