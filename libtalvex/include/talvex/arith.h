#pragma once
// Arithmetic with the console's defined results.
//
// Translated code computes in 32-bit two's complement with wrap-around. C++
// leaves signed overflow, division by zero, INT_MIN / -1 and out-of-range float
// conversions undefined (and x86 traps on the divisions), so every such
// operation goes through these helpers. The results are the R4300's where the
// processor defines one.

#include <cmath>
#include <cstdint>
#include <limits>

namespace talvex {

// Wrap-around 32-bit arithmetic on signed values.
constexpr std::int32_t add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t mul32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t neg32(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// Shifts use the low five bits of the count, as the processor does.
constexpr std::int32_t sll32(std::int32_t a, std::uint32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31));
}
constexpr std::int32_t sra32(std::int32_t a, std::uint32_t n) { return a >> (n & 31); }
constexpr std::uint32_t srl32(std::uint32_t a, std::uint32_t n) { return a >> (n & 31); }

// A 32-bit value as a register holds it: sign-extended to 64 bits.
constexpr std::uint64_t sext32(std::uint32_t v) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}

template <typename T>
struct DivResult {
    T quotient;
    T remainder;
};

// DIV: by zero the quotient is -1 for a dividend >= 0 and 1 for a negative
// one, the remainder the dividend; INT_MIN / -1 gives INT_MIN remainder 0.
constexpr DivResult<std::int32_t> div_s32(std::int32_t a, std::int32_t b) {
    if (b == 0) {
        return {a >= 0 ? -1 : 1, a};
    }
    if (a == std::numeric_limits<std::int32_t>::min() && b == -1) {
        return {a, 0};
    }
    return {a / b, a % b};
}
// DIVU: by zero the quotient is all ones, the remainder the dividend.
constexpr DivResult<std::uint32_t> div_u32(std::uint32_t a, std::uint32_t b) {
    if (b == 0) {
        return {0xFFFFFFFFu, a};
    }
    return {a / b, a % b};
}
// DDIV / DDIVU: the same rules in 64 bits.
constexpr DivResult<std::int64_t> div_s64(std::int64_t a, std::int64_t b) {
    if (b == 0) {
        return {a >= 0 ? -1 : 1, a};
    }
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) {
        return {a, 0};
    }
    return {a / b, a % b};
}
constexpr DivResult<std::uint64_t> div_u64(std::uint64_t a, std::uint64_t b) {
    if (b == 0) {
        return {~0ull, a};
    }
    return {a / b, a % b};
}

// Float to integer, truncating toward zero. A value that does not fit (or is
// not a number) gives the most negative integer, the result the x86 conversion
// instructions give, so results are the same whatever the compiler does.
template <typename I, typename F>
inline I truncate_to(F value) {
    // Both bounds are powers of two, exact in F. Inside them the language's
    // conversion truncates toward zero; a value in (min - 1, min) truncates to
    // min, which is also what the fallback gives. NaN fails both comparisons.
    constexpr F lower = static_cast<F>(std::numeric_limits<I>::min());
    if (value >= lower && value < -lower) {
        return static_cast<I>(value);
    }
    return std::numeric_limits<I>::min();
}
inline std::int32_t trunc_f32_s32(float v) { return truncate_to<std::int32_t>(v); }
inline std::int32_t trunc_f64_s32(double v) { return truncate_to<std::int32_t>(v); }
inline std::int64_t trunc_f32_s64(float v) { return truncate_to<std::int64_t>(v); }
inline std::int64_t trunc_f64_s64(double v) { return truncate_to<std::int64_t>(v); }

} // namespace talvex
