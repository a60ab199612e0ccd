// The game's integer trigonometry: sine and cosine of a game angle (4096 units
// per turn) scaled to 4096, an integer square root, and an arctangent that
// returns a game angle. Table lookups and integer arithmetic only.
#include "translated/game/routines.h"
#include "translated/game/tables.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

namespace {

// Division by 8 truncated toward zero, as the game does it: a negative value
// gets 7 added before the arithmetic shift.
std::int32_t div8_toward_zero(std::int32_t v) {
    return sra32(v < 0 ? add32(v, 7) : v, 3);
}

std::int32_t atan_entry(std::uint8_t* rdram, std::int32_t k) {
    return load_s32(rdram, tables::atan_table + 4u * static_cast<std::uint32_t>(k));
}

// The arctangent table is ascending; the search reads entries 1..63.
std::int32_t search_atan_table(std::uint8_t* rdram, std::int32_t x) {
    if (x < atan_entry(rdram, 1)) {
        return 0;
    }
    if (x > atan_entry(rdram, 63)) {
        return 64;
    }
    std::int32_t i = 32;
    // Steps 16, 8, 4, 2, 1. Over an ascending table the search has found its
    // interval by then; with a step of 0 it could not move any more.
    for (std::int32_t step = 16; step > 0; step >>= 1) {
        if (x < atan_entry(rdram, i)) {
            i -= step;
        } else if (x > atan_entry(rdram, i + 1)) {
            i += step;
        } else {
            return i;
        }
    }
    return i;
}

std::int32_t halfwave_value(std::uint8_t* rdram, std::int32_t angle) {
    const std::uint32_t i = srl32(static_cast<std::uint32_t>(angle), 3) & 0x1FFu;
    if (i < 257) {
        return load_s32(rdram, tables::halfwave_table + 4u * i);
    }
    return neg32(load_s32(rdram, tables::halfwave_table + 4u * (512u - i)));
}

} // namespace

// fixed_sin(angle): the SDK table sine of the angle (shifted to 65536 per
// turn) divided by 8 toward zero: symmetric, -4095..4095.
TALVEX_ROUTINE(fixed_sin) {
    const std::uint32_t sdk_angle = static_cast<std::uint32_t>(sll32(static_cast<std::int32_t>(a0(ctx)), 4)) & 0xFFFFu;
    ret_s32(ctx, div8_toward_zero(call(rdram, ctx, table_sin, sdk_angle).v0_s32()));
}

// fixed_cos(angle): as fixed_sin with the table cosine.
TALVEX_ROUTINE(fixed_cos) {
    const std::uint32_t sdk_angle = static_cast<std::uint32_t>(sll32(static_cast<std::int32_t>(a0(ctx)), 4)) & 0xFFFFu;
    ret_s32(ctx, div8_toward_zero(call(rdram, ctx, table_cos, sdk_angle).v0_s32()));
}

// halfwave_sin(angle): the half-wave table entry of the angle in coarse units;
// the second half of the turn negates the mirrored entry.
TALVEX_ROUTINE(halfwave_sin) {
    ret_s32(ctx, halfwave_value(rdram, static_cast<std::int32_t>(a0(ctx))));
}

// fixed_sin_halfwave(angle): halfwave_sin divided by 8 toward zero.
TALVEX_ROUTINE(fixed_sin_halfwave) {
    ret_s32(ctx, div8_toward_zero(call(rdram, ctx, halfwave_sin, a0(ctx)).v0_s32()));
}

// int_sqrt(x): the integer square root rounded down, bit by bit from 0x4000;
// 0x8000 for x >= 0x40000000, 0 for a negative x.
TALVEX_ROUTINE(int_sqrt) {
    (void)rdram;
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    if (x >= 0x40000000) {
        ret_s32(ctx, 0x8000);
        return;
    }
    std::int32_t r = 0;
    for (std::int32_t b = 0x4000; b > 0; b >>= 1) {
        const std::int32_t t = r | b;
        const std::int32_t sq = t * t; // t < 0x8000: no overflow
        if (sq == x) {
            ret_s32(ctx, t);
            return;
        }
        if (x >= sq) {
            r = t;
        }
    }
    ret_s32(ctx, r);
}

// atan_table_search(ratio): index i with T[i] <= ratio <= T[i + 1], 0 below
// the table and 64 above it.
TALVEX_ROUTINE(atan_table_search) {
    ret_s32(ctx, search_atan_table(rdram, static_cast<std::int32_t>(a0(ctx))));
}

// coarse_atan2(a0, a1): the angle of the vector from the +a1 axis toward the
// +a0 axis, 512 per turn. The ratio is computed in 32-bit wrap-around
// arithmetic with a truncating division.
TALVEX_ROUTINE(coarse_atan2) {
    const std::int32_t x = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t y = static_cast<std::int32_t>(a1(ctx));
    if (x == 0) {
        ret_s32(ctx, y < 0 ? 256 : 0);
        return;
    }
    if (y == 0) {
        ret_s32(ctx, x < 0 ? 384 : 128);
        return;
    }
    const int quadrant = (x < 0 ? 1 : 0) + (y < 0 ? 2 : 0);
    const std::int32_t mx = call(rdram, ctx, game_abs, x).v0_s32();
    const std::int32_t my = call(rdram, ctx, game_abs, y).v0_s32();
    std::int32_t r;
    if (my > mx) {
        r = call(rdram, ctx, atan_table_search, div_s32(mul32(mx, 32767), my).quotient).v0_s32();
    } else {
        r = 128 - call(rdram, ctx, atan_table_search, div_s32(mul32(my, 32767), mx).quotient).v0_s32();
    }
    switch (quadrant) {
    case 0: break;
    case 1: r = 512 - r; break;
    case 2: r = 256 - r; break;
    default: r = 256 + r; break;
    }
    ret_s32(ctx, r);
}

// fixed_atan2(a0, a1): coarse_atan2 times 8: a game angle.
TALVEX_ROUTINE(fixed_atan2) {
    ret_s32(ctx, sll32(call(rdram, ctx, coarse_atan2).v0_s32(), 3)); // a0 and a1 passed on
}
