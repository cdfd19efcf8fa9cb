// Sizing and reshaping of the delay line; the per-sample steps are inline in the header.
#include "dsp/delay_line.hpp"

#include <algorithm>
#include <cstddef>

namespace ormel::dravik {

void delay_line::assign(std::size_t length) {
    entries_.assign(length, complex_value{0.0, 0.0});
    window_ = length;
    origin_ = 0;
}

void delay_line::clear() {
    entries_.clear();
    window_ = 0;
    origin_ = 0;
}

// The old window is rotated into order first, so that a storage position is an entry number again
// before the window changes.
void delay_line::set_window(std::size_t size) {
    std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(origin_),
                entries_.begin() + static_cast<std::ptrdiff_t>(window_));
    window_ = size;
    origin_ = 0;
}

}  // namespace ormel::dravik
