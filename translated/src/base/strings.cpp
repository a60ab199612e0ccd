// The game's string, memory, character-class and number-to-text routines, and
// the console SDK's zero fill and overlap-safe copy. Strings are read and
// written byte by byte in console order; every routine is a leaf apart from
// calls among these.
#include "translated/game/routines.h"
#include "translated/game/tables.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

namespace {

// A scratch of ten digits, as the number formatters keep in their frame.
constexpr int formatter_digits = 10;

std::uint8_t upper(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}
std::uint8_t lower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c;
}

std::uint32_t bool_result(bool b) {
    return b ? 1u : 0u;
}

// Writes `value` as text at `buffer` with a terminator, the way the game's
// integer formatter does. With `hex_unsigned` (base 16 of game_itoa) the value
// is taken as unsigned and no sign is written. Otherwise a negative value gets
// a minus sign and its magnitude, taken unsigned so that the most negative
// value prints in full. At most the ten lowest-order digits are kept. A base
// below 2 has no digits and would divide by zero: such a base is taken as 10.
void write_integer(std::uint8_t* rdram, std::int32_t value, std::uint32_t buffer, std::int32_t base, bool hex_unsigned) {
    if (value == 0) {
        store_u8(rdram, buffer, '0'); // a constant, not a digit table entry
        store_u8(rdram, buffer + 1, 0);
        return;
    }
    std::uint32_t digits[formatter_digits];
    int count = 0;
    bool negative = false;
    if (hex_unsigned) {
        std::uint32_t v = static_cast<std::uint32_t>(value);
        do {
            digits[count++] = v & 0xF;
            v >>= 4;
        } while (v != 0 && count < formatter_digits);
    } else {
        const std::uint32_t b = base < 2 ? 10u : static_cast<std::uint32_t>(base);
        negative = value < 0;
        std::uint32_t v = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        do {
            const auto qr = div_u32(v, b);
            digits[count++] = qr.remainder;
            v = qr.quotient;
        } while (v != 0 && count < formatter_digits);
    }
    std::uint32_t out = buffer;
    if (negative) {
        store_u8(rdram, out++, '-');
    }
    while (count > 0) {
        store_u8(rdram, out++, load_u8(rdram, tables::digit_table + digits[--count]));
    }
    store_u8(rdram, out, 0);
}

// Copies n bytes forwards or backwards, byte by byte in console order.
void copy_forwards(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        store_u8(rdram, dst + i, load_u8(rdram, src + i));
    }
}
void copy_backwards(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
    for (std::uint32_t i = n; i > 0; --i) {
        store_u8(rdram, dst + i - 1, load_u8(rdram, src + i - 1));
    }
}

} // namespace

// game_strchr(string, character): address of the first byte equal to the
// character's low byte, or 0 when the terminator comes first (so searching
// for 0 finds nothing).
TALVEX_ROUTINE(game_strchr) {
    const std::uint8_t c = static_cast<std::uint8_t>(a1(ctx));
    for (std::uint32_t p = a0(ctx);; ++p) {
        const std::uint8_t b = load_u8(rdram, p);
        if (b == 0) {
            ret_u32(ctx, 0);
            return;
        }
        if (b == c) {
            ret_u32(ctx, p);
            return;
        }
    }
}

// game_strlen(string): bytes before the terminator.
TALVEX_ROUTINE(game_strlen) {
    const std::uint32_t s = a0(ctx);
    std::uint32_t n = 0;
    while (load_u8(rdram, s + n) != 0) {
        ++n;
    }
    ret_u32(ctx, n);
}

// game_memcpy(dst, src, n): forwards, no overlap handling; returns dst + n
// (dst when n <= 0).
TALVEX_ROUTINE(game_memcpy) {
    const std::uint32_t dst = a0(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    if (n <= 0) {
        ret_u32(ctx, dst);
        return;
    }
    copy_forwards(rdram, dst, a1(ctx), static_cast<std::uint32_t>(n));
    ret_u32(ctx, dst + static_cast<std::uint32_t>(n));
}

// game_memmove(dst, src, n): overlap-safe; backwards when src lies below dst
// (unsigned), forwards otherwise; returns dst.
TALVEX_ROUTINE(game_memmove) {
    const std::uint32_t dst = a0(ctx);
    const std::uint32_t src = a1(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    if (dst != src && n > 0) {
        if (src < dst) {
            copy_backwards(rdram, dst, src, static_cast<std::uint32_t>(n));
        } else {
            copy_forwards(rdram, dst, src, static_cast<std::uint32_t>(n));
        }
    }
    ret_u32(ctx, dst);
}

// game_memset(dst, value, n): fills with the value's low byte; returns dst + n
// (dst when n <= 0).
TALVEX_ROUTINE(game_memset) {
    const std::uint32_t dst = a0(ctx);
    const std::uint8_t v = static_cast<std::uint8_t>(a1(ctx));
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    if (n <= 0) {
        ret_u32(ctx, dst);
        return;
    }
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
        store_u8(rdram, dst + i, v);
    }
    ret_u32(ctx, dst + static_cast<std::uint32_t>(n));
}

// game_strcpy(dst, src): copies with the terminator; returns dst.
TALVEX_ROUTINE(game_strcpy) {
    const std::uint32_t dst = a0(ctx);
    const std::uint32_t src = a1(ctx);
    for (std::uint32_t i = 0;; ++i) {
        const std::uint8_t b = load_u8(rdram, src + i);
        store_u8(rdram, dst + i, b);
        if (b == 0) {
            break;
        }
    }
    ret_u32(ctx, dst);
}

// game_strncpy(dst, src, n): at most n characters, then always a terminator
// (up to n + 1 bytes); the rest of dst is not padded. Returns dst.
TALVEX_ROUTINE(game_strncpy) {
    const std::uint32_t dst = a0(ctx);
    const std::uint32_t src = a1(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    std::uint32_t i = 0;
    for (; static_cast<std::int64_t>(i) < n; ++i) {
        const std::uint8_t b = load_u8(rdram, src + i);
        if (b == 0) {
            break;
        }
        store_u8(rdram, dst + i, b);
    }
    store_u8(rdram, dst + i, 0);
    ret_u32(ctx, dst);
}

// game_strcat(dst, src): appends src with its terminator; returns dst.
TALVEX_ROUTINE(game_strcat) {
    const std::uint32_t dst = a0(ctx);
    const std::uint32_t src = a1(ctx);
    std::uint32_t end = dst;
    while (load_u8(rdram, end) != 0) {
        ++end;
    }
    for (std::uint32_t i = 0;; ++i) {
        const std::uint8_t b = load_u8(rdram, src + i);
        store_u8(rdram, end + i, b);
        if (b == 0) {
            break;
        }
    }
    ret_u32(ctx, dst);
}

namespace {

// Compares at most `limit` characters (all when limit < 0), optionally after
// upper-casing both; the difference at the first mismatch, 0 when equal.
std::int32_t compare_strings(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b, std::int64_t limit, bool fold_case) {
    for (std::int64_t i = 0; limit < 0 || i < limit; ++i) {
        const std::uint32_t off = static_cast<std::uint32_t>(i);
        std::uint8_t ca = load_u8(rdram, a + off);
        std::uint8_t cb = load_u8(rdram, b + off);
        if (fold_case) {
            ca = upper(ca);
            cb = upper(cb);
        }
        if (ca != cb) {
            return static_cast<std::int32_t>(ca) - static_cast<std::int32_t>(cb);
        }
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

} // namespace

// game_strcasecmp(a, b): upper(a[i]) - upper(b[i]) at the first difference.
TALVEX_ROUTINE(game_strcasecmp) {
    ret_s32(ctx, compare_strings(rdram, a0(ctx), a1(ctx), -1, true));
}

// game_strcmp(a, b): a[i] - b[i] at the first differing byte.
TALVEX_ROUTINE(game_strcmp) {
    ret_s32(ctx, compare_strings(rdram, a0(ctx), a1(ctx), -1, false));
}

// game_strncasecmp(a, b, n): as game_strcasecmp over at most n characters;
// 0 without reading when n <= 0.
TALVEX_ROUTINE(game_strncasecmp) {
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    ret_s32(ctx, n <= 0 ? 0 : compare_strings(rdram, a0(ctx), a1(ctx), n, true));
}

// game_strncmp(a, b, n): as game_strcmp over at most n characters.
TALVEX_ROUTINE(game_strncmp) {
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    ret_s32(ctx, n <= 0 ? 0 : compare_strings(rdram, a0(ctx), a1(ctx), n, false));
}

// game_itoa(value, buffer, base): base 16 writes the unsigned value (up to
// eight digits, no sign); any other base a sign and the magnitude.
TALVEX_ROUTINE(game_itoa) {
    const std::int32_t base = static_cast<std::int32_t>(a2(ctx));
    write_integer(rdram, static_cast<std::int32_t>(a0(ctx)), a1(ctx), base, base == 16);
}

// game_ftoa(value in f12, buffer in a1, base in a2): the value in thousandths,
// truncated, written with a sign in any base (no decimal point: 1.5 gives
// "1500"). A value whose thousandths leave the 32-bit range, or that is not a
// number, takes the conversion's defined result (the most negative integer).
TALVEX_ROUTINE(game_ftoa) {
    const float thousandths = f12(ctx) * 1000.0f;
    write_integer(rdram, trunc_f32_s32(thousandths), a1(ctx), static_cast<std::int32_t>(a2(ctx)), false);
}

TALVEX_ROUTINE(game_isprint) {
    (void)rdram;
    const std::uint8_t c = static_cast<std::uint8_t>(a0(ctx));
    ret_u32(ctx, bool_result(c >= 32 && c <= 126));
}

TALVEX_ROUTINE(game_isalpha) {
    (void)rdram;
    const std::uint8_t c = static_cast<std::uint8_t>(a0(ctx));
    ret_u32(ctx, bool_result((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')));
}

TALVEX_ROUTINE(game_isdigit) {
    (void)rdram;
    const std::uint8_t c = static_cast<std::uint8_t>(a0(ctx));
    ret_u32(ctx, bool_result(c >= '0' && c <= '9'));
}

// game_toupper(c): the low byte, 'a'..'z' lowered by 32.
TALVEX_ROUTINE(game_toupper) {
    (void)rdram;
    ret_u32(ctx, upper(static_cast<std::uint8_t>(a0(ctx))));
}

// game_tolower(c): the low byte, 'A'..'Z' raised by 32.
TALVEX_ROUTINE(game_tolower) {
    (void)rdram;
    ret_u32(ctx, lower(static_cast<std::uint8_t>(a0(ctx))));
}

// game_strlwr(string): lower-cases 'A'..'Z' in place; returns the string.
TALVEX_ROUTINE(game_strlwr) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t p = s;; ++p) {
        const std::uint8_t c = load_u8(rdram, p);
        if (c == 0) {
            break;
        }
        store_u8(rdram, p, lower(c));
    }
    ret_u32(ctx, s);
}

// game_strupr(string): upper-cases 'a'..'z' in place; returns the string.
TALVEX_ROUTINE(game_strupr) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t p = s;; ++p) {
        const std::uint8_t c = load_u8(rdram, p);
        if (c == 0) {
            break;
        }
        store_u8(rdram, p, upper(c));
    }
    ret_u32(ctx, s);
}

namespace {

// The decimal digits at p accumulated in 32-bit wrap-around arithmetic;
// advances p past them.
std::uint32_t parse_digits(std::uint8_t* rdram, std::uint32_t& p) {
    std::uint32_t value = 0;
    for (std::uint8_t c = load_u8(rdram, p); c >= '0' && c <= '9'; c = load_u8(rdram, ++p)) {
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

} // namespace

// game_atoi(string): an optional leading '-', then decimal digits; no other
// sign, space or prefix.
TALVEX_ROUTINE(game_atoi) {
    std::uint32_t p = a0(ctx);
    const bool negative = load_u8(rdram, p) == '-';
    if (negative) {
        ++p;
    }
    const std::uint32_t value = parse_digits(rdram, p);
    ret_u32(ctx, negative ? 0u - value : value);
}

// game_atof(string): an optional '-', integer digits as game_atoi, then an
// optional '.' and fraction digits, all in single precision. Fraction digits
// beyond the ninth are read but not added: the 32-bit divisor holds no larger
// power of ten (from the 32nd digit on it would even be 0).
TALVEX_ROUTINE(game_atof) {
    constexpr int max_fraction_digits = 9;
    std::uint32_t p = a0(ctx);
    float sign = 1.0f;
    if (load_u8(rdram, p) == '-') {
        sign = -1.0f;
        ++p;
    }
    const std::int32_t integer = static_cast<std::int32_t>(parse_digits(rdram, p));
    float sum = static_cast<float>(integer);
    if (load_u8(rdram, p) == '.') {
        ++p;
        std::int32_t divisor = 1;
        int position = 0;
        for (std::uint8_t c = load_u8(rdram, p); c >= '0' && c <= '9'; c = load_u8(rdram, ++p)) {
            if (++position > max_fraction_digits) {
                continue;
            }
            divisor = mul32(divisor, 10);
            const float term = (static_cast<float>(c) - 48.0f) / static_cast<float>(divisor);
            sum = term + sum;
        }
    }
    ret_f32(ctx, sign * sum);
}

// mem_zero(dst, n): n zero bytes; nothing when n <= 0.
TALVEX_ROUTINE(mem_zero) {
    const std::uint32_t dst = a0(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a1(ctx));
    for (std::int32_t i = 0; i < n; ++i) {
        store_u8(rdram, dst + static_cast<std::uint32_t>(i), 0);
    }
}

// mem_move(src, dst, n): the source comes first. Backwards when dst lies above
// src and below src + n (signed 32-bit comparisons), forwards otherwise;
// nothing when n is 0 or src equals dst. A negative n copies nothing.
TALVEX_ROUTINE(mem_move) {
    const std::uint32_t src = a0(ctx);
    const std::uint32_t dst = a1(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    if (n > 0 && src != dst) {
        const std::int32_t s = static_cast<std::int32_t>(src);
        const std::int32_t d = static_cast<std::int32_t>(dst);
        if (d > s && d < add32(s, n)) {
            copy_backwards(rdram, dst, src, static_cast<std::uint32_t>(n));
        } else {
            copy_forwards(rdram, dst, src, static_cast<std::uint32_t>(n));
        }
    }
    ret_u32(ctx, dst);
}

// game_abs(x): |x|; the most negative value comes back unchanged.
TALVEX_ROUTINE(game_abs) {
    (void)rdram;
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    ret_s32(ctx, x < 0 ? neg32(x) : x);
}
