// A delay line of complex samples kept as a ring, so that a shift moves no sample.
//
// Entries are numbered 0 .. length() - 1 in the line's own order. Only the first window() entries
// shift; the entries after them stay where they are, in order, until the window grows over them
// again. That is exactly what a plain array shifted over its first `window` places does, which is
// the behaviour a model keeps when a host shortens its filter during a run. Which end new samples
// enter is the caller's: push_front shifts towards the end (entry window() - 1 drops out) and
// push_back towards the start (entry 0 drops out).
#ifndef ORMEL_DSP_DELAY_LINE_HPP
#define ORMEL_DSP_DELAY_LINE_HPP

#include <cstddef>
#include <ormel_channels/system_model_base.hpp>
#include <vector>

namespace ormel::dravik {

class delay_line {
public:
    // `length` zeros, all of them in the window.
    void assign(std::size_t length);
    // No entries and no window.
    void clear();

    std::size_t length() const { return entries_.size(); }
    std::size_t window() const { return window_; }
    // From now on only the first `size` (at most length()) entries shift. Every entry keeps its
    // number, so entries outside the new window stay where a plain shifted array leaves them.
    void set_window(std::size_t size);

    // Entry i of the window, i < window().
    const complex_value& operator[](std::size_t i) const {
        std::size_t at = origin_ + i;
        if (at >= window_) at -= window_;
        return entries_[at];
    }
    // x becomes entry 0; the window's last entry drops out. Requires window() > 0.
    void push_front(const complex_value& x) { push_front_slot() = x; }
    // x becomes entry window() - 1; entry 0 drops out. Requires window() > 0.
    void push_back(const complex_value& x) { push_back_slot() = x; }
    // The shifts themselves, answering the entry the new sample goes into, for a caller that fills
    // it part by part where it arrives (host_callbacks::read_as_complex).
    complex_value& push_front_slot() {
        origin_ = origin_ == 0 ? window_ - 1 : origin_ - 1;
        return entries_[origin_];
    }
    complex_value& push_back_slot() {
        complex_value& slot = entries_[origin_];
        origin_ = origin_ + 1 == window_ ? 0 : origin_ + 1;
        return slot;
    }

    // The window in order as two contiguous runs, for loops that must not test for the wrap at
    // every entry: entries 0 .. front_size - 1 at front, then entries front_size .. window() - 1
    // at back.
    struct runs {
        const complex_value* front;
        std::size_t front_size;
        const complex_value* back;
        std::size_t back_size;
    };
    runs window_runs() const {
        const complex_value* data = entries_.data();
        return runs{data + origin_, window_ - origin_, data, origin_};
    }

private:
    std::vector<complex_value> entries_;
    std::size_t window_ = 0;
    std::size_t origin_ = 0;  // storage position of entry 0, within the window
};

}  // namespace ormel::dravik

#endif
