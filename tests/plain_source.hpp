// The library's Gaussian generator as first written, a second implementation for the tests to
// check the real one against: one shuffle draw at a time, a division per uniform, one pair made
// per second call.
#ifndef ORMEL_TESTS_PLAIN_SOURCE_HPP
#define ORMEL_TESTS_PLAIN_SOURCE_HPP

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ormel::testing {

class plain_source {
public:
    explicit plain_source(std::int32_t seed) : state_(static_cast<std::uint32_t>(seed)) {
        for (std::int32_t& entry : table_) entry = next_raw();
        last_ = next_raw();
    }

    double next_gaussian() {
        if (need_pair_ == 0) {
            need_pair_ = 1;
            return held_;
        }
        double u1 = 0.0;
        double u2 = 0.0;
        double s = 0.0;
        do {
            const std::int32_t a = shuffle_draw();
            double q = a / 32767.0;
            u1 = (q + q) - 1.0;
            const std::int32_t b = shuffle_draw();
            q = b / 32767.0;
            u2 = (q + q) - 1.0;
            s = u2 * u2 + u1 * u1;
        } while (!(s < 1.0));
        const double f = std::sqrt(std::log(s) * -2.0 / s);
        held_ = f * u1;
        need_pair_ = 0;
        return f * u2;
    }

private:
    std::int32_t next_raw() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
    }
    std::int32_t shuffle_draw() {
        const int j = static_cast<int>((last_ * 97.0) / 32767.0);
        last_ = table_[static_cast<std::size_t>(j)];
        table_[static_cast<std::size_t>(j)] = next_raw();
        return last_;
    }

    std::array<std::int32_t, 98> table_{};
    std::uint32_t state_;
    double held_ = 0.0;
    int need_pair_ = 1;
    std::int32_t last_ = 0;
};

}  // namespace ormel::testing

#endif
