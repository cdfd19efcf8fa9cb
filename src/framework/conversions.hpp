// Double-to-integer truncation without undefined behaviour.
//
// The models truncate doubles toward zero in many places (seeds, integer parameters, derived
// lengths). A plain cast is undefined for NaN, infinities and values outside the target type; these
// helpers give the cast's answer wherever it is defined and, everywhere else, what the x86-64
// conversion instructions give: the most negative value of the type (the "integer indefinite").
#ifndef ORMEL_FRAMEWORK_CONVERSIONS_HPP
#define ORMEL_FRAMEWORK_CONVERSIONS_HPP

#include <cstdint>
#include <limits>

namespace ormel::dravik {

constexpr std::int32_t truncate_to_int32(double x) {
    // The open interval (-2^31 - 1, 2^31) is exactly the set of doubles whose truncation fits.
    return (x > -2147483649.0 && x < 2147483648.0) ? static_cast<std::int32_t>(x)
                                                   : std::numeric_limits<std::int32_t>::min();
}

constexpr std::int64_t truncate_to_int64(double x) {
    return (x >= -9223372036854775808.0 && x < 9223372036854775808.0) ? static_cast<std::int64_t>(x)
                                                                      : std::numeric_limits<std::int64_t>::min();
}

// A seed parameter as the fading and block-noise models take it: truncated to 64 bits, low 32 bits
// kept as a signed value (two's complement wrap, done in 64-bit arithmetic so that no conversion
// depends on the implementation).
constexpr std::int32_t seed_from_low_32_bits(double x) {
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_to_int64(x)));
    return low <= 0x7FFFFFFFu ? static_cast<std::int32_t>(low)
                              : static_cast<std::int32_t>(static_cast<std::int64_t>(low) - 4294967296LL);
}

}  // namespace ormel::dravik

#endif
