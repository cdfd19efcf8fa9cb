// Fixed-point samples: quantization in range, the overflow rule outside it.
#include <cmath>
#include <ormel_channels/system_model_base.hpp>

namespace ormel::dravik {
namespace {

// Repeats r = (r + a) [+ b] from r = s, at least once, until r <= stop, and answers the final r:
// the overflow loop with its additions rounded as written. Instead of taking every step it jumps
// over runs of steps that are provably identical to taking them one by one: inside one binade of
// |r| every value is a multiple of the same ulp u, so the rounding of r + a and of the following
// + b depends only on r modulo 2u, and a pair of steps that returns to the same residue repeats
// with the same displacement until the binade or the stopping value is near. Near those limits,
// near zero and in subnormals it takes single steps.
//
// Where a step no longer changes r (an infinite r, or |r| so large that adding a rounds back to r)
// the loop would never end; the answer is then the value it would hold for ever.
double repeat_down(double s, double a, double b, bool has_b, double stop) {
    const auto step = [&](double r) {
        const double x = r + a;
        return has_b ? x + b : x;
    };
    // A step never moves r upward for the constants wrap_overflow passes, and each jump or group of
    // single steps crosses at least one binade or ends; this bound only guards that reasoning.
    constexpr int max_single_steps = 1 << 20;
    double r = s;
    for (int taken = 0; taken < max_single_steps; ++taken) {
        const double r1 = step(r);
        if (r1 <= stop) return r1;
        if (r1 == r) return r;
        if (!(r1 < r)) {
            r = r1;
            continue;
        }
        const double magnitude = std::fabs(r);
        if (magnitude >= 0x1p-960 && std::isfinite(r)) {
            const double r2 = step(r1);
            if (r2 <= stop) return r2;
            const int e = std::ilogb(magnitude);
            const double u = std::ldexp(1.0, e - 52);
            const double displacement = r2 - r;
            if (r2 < r1 && displacement < 0.0 && std::fmod(displacement, 2.0 * u) == 0.0) {
                // The binade of |r| spans [2^e, 2^(e+1)); values stay inside it while r >= floor_of.
                const double floor_of = r > 0.0 ? std::ldexp(1.0, e) : -std::ldexp(1.0, e + 1);
                const double margin = std::fabs(a) + std::fabs(b) + 4.0 * u - 2.0 * displacement;
                const double limit = std::fmax(floor_of, stop) + margin;
                if (r - limit > -displacement) {
                    const double pairs = std::floor((r - limit) / -displacement);
                    r = r + pairs * displacement;
                    continue;
                }
            }
        }
        r = r1;
    }
    return r;
}

}  // namespace

double wrap_overflow(std::int32_t word_length, double s, std::int32_t overflow_mode, std::int32_t sign_mode) {
    const double w = static_cast<double>(word_length);
    double low = 0.0;
    double high = 0.0;
    if (sign_mode == 0) {
        low = -std::pow(2.0, w - 1.0);
        high = std::pow(2.0, w - 1.0) - 1.0;
    } else if (sign_mode == 1) {
        high = std::pow(2.0, w) - 1.0;
    }
    if (overflow_mode == 1) return s > high ? high : low;
    if (overflow_mode != 0) return 0.0;
    if (s > high) {
        // Signed words subtract 2^W as one addition of 2*low; the others take r - high - 1 in two.
        return sign_mode == 0 ? repeat_down(s, 2.0 * low, 0.0, false, high) : repeat_down(s, -high, -1.0, true, high);
    }
    if (s < low) {
        // Rounding to nearest is symmetric, so counting up from s is counting down from -s with the
        // signs of the steps turned. An exact zero from the upward loop is +0.
        const double r =
            sign_mode == 0 ? -repeat_down(-s, 2.0 * low, 0.0, false, -low) : -repeat_down(-s, -high, -1.0, true, -low);
        return r == 0.0 ? 0.0 : r;
    }
    return 0.0;
}

fixed_point_value make_fixed_point(std::int32_t word_length, std::int32_t fraction_bits, double v,
                                   std::int32_t overflow_mode, std::int32_t quantization_mode, std::int32_t sign_mode) {
    fixed_point_value fx;
    fx.word_length = word_length;
    fx.fraction_bits = fraction_bits;
    fx.overflow_mode = overflow_mode;
    fx.quantization_mode = quantization_mode;
    fx.sign_mode = sign_mode;

    const double w = static_cast<double>(word_length);
    const double f = static_cast<double>(fraction_bits);
    double low = 0.0;
    double high = 0.0;
    if (sign_mode == 0) {
        low = -std::pow(2.0, w - f - 1.0);
        high = std::pow(2.0, w - f - 1.0) - std::pow(2.0, -f);
    } else if (sign_mode == 1) {
        high = std::pow(2.0, w - f) - std::pow(2.0, -f);
    }
    const double s = v * std::pow(2.0, f);
    if (v < low || v > high) {
        fx.code = wrap_overflow(word_length, s, overflow_mode, sign_mode);
    } else if (quantization_mode == 0) {
        fx.code = std::floor(s);
    } else if (quantization_mode == 1) {
        fx.code = std::floor(s + 0.5);
    } else if (quantization_mode == 2) {
        fx.code = std::floor(std::fabs(s)) * (s > 0.0 ? 1.0 : -1.0);
    } else {
        // No rounding is defined for other modes; the unrounded code is the least surprising.
        fx.code = s;
    }
    return fx;
}

}  // namespace ormel::dravik
