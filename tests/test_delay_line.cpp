// The ring delay line against a plain array shifted over its window, in both directions, with the
// window narrowed and widened at random while samples go through. Every value is distinct, so any
// entry read from the wrong place shows.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "dsp/delay_line.hpp"

namespace {

using ormel::dravik::complex_value;
using ormel::dravik::delay_line;

enum class direction { front, back };

// The array form: shifting moves every entry of the window one place.
void shift(std::vector<complex_value>& line, std::size_t window, direction d, const complex_value& x) {
    if (d == direction::front) {
        for (std::size_t i = window - 1; i > 0; --i) line[i] = line[i - 1];
        line[0] = x;
    } else {
        for (std::size_t i = 0; i + 1 < window; ++i) line[i] = line[i + 1];
        line[window - 1] = x;
    }
}

TEST(DelayLine, ReadsAsAnArrayShiftedOverItsWindowWhileTheWindowChanges) {
    const struct {
        const char* what;
        direction d;
        std::size_t length;
    } cases[] = {
        {"newest first", direction::front, 13},
        {"oldest first", direction::back, 13},
        {"newest first, one entry", direction::front, 1},
        {"oldest first, one entry", direction::back, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(5);
        std::uniform_int_distribution<std::size_t> window_of(0, c.length);
        delay_line ring;
        ring.assign(c.length);
        std::vector<complex_value> plain(c.length, complex_value{0.0, 0.0});
        std::size_t window = c.length;
        for (int n = 1; n <= 3000; ++n) {
            if (n % 37 == 0) {
                window = window_of(rng);
                ring.set_window(window);
            }
            ASSERT_EQ(ring.window(), window);
            if (window == 0) continue;
            const complex_value x{static_cast<double>(n), -static_cast<double>(n)};
            shift(plain, window, c.d, x);
            if (c.d == direction::front)
                ring.push_front(x);
            else
                ring.push_back(x);

            const delay_line::runs runs = ring.window_runs();
            ASSERT_EQ(runs.front_size + runs.back_size, window);
            for (std::size_t i = 0; i < window; ++i) {
                const complex_value& run_entry = i < runs.front_size ? runs.front[i] : runs.back[i - runs.front_size];
                ASSERT_EQ(ring[i].re, plain[i].re) << "n " << n << " entry " << i;
                ASSERT_EQ(run_entry.re, plain[i].re) << "n " << n << " entry " << i;
            }
        }
        // The entries outside the window sit where the plain array left them.
        ring.set_window(c.length);
        for (std::size_t i = 0; i < c.length; ++i) EXPECT_EQ(ring[i].re, plain[i].re) << i;
    }
}

}  // namespace
