// The game's 3x3 rotations (s32 in 1.15, row-major, applied to column
// vectors) as RSP matrices (16 s16 integer parts, then 16 u16 fractions,
// applied to row vectors), and the three loaders every object, effect and
// glyph draw uses: each clamps the translation to the RSP's 16-bit range,
// writes the matrix into the frame's half of the next matrix slot (the other
// half is the previous frame's, which the RSP may still be reading) and
// emits its load.
#include "display_list.h"
#include "rendering/fixed_rotation.h"

#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
namespace block = korvalis::game::rendering::transform_block;
namespace dl = korvalis::dl;

namespace {

using korvalis::rendering::Rotation;

constexpr std::int32_t translation_limit = 32000;
constexpr std::uint32_t load_modelview = 0x01020040u; // modelview, load, no push, 64 bytes

Rotation load_rotation(std::uint8_t* rdram, std::uint32_t m) {
    Rotation r {};
    for (std::uint32_t i = 0; i < 3; ++i) {
        for (std::uint32_t j = 0; j < 3; ++j) {
            r[i][j] = load_s32(rdram, m + 4 * (3 * i + j));
        }
    }
    return r;
}

// Row r scaled by the block's integer scale r / 16 (a quarter of the float scale).
Rotation scale_rows(std::uint8_t* rdram, std::uint32_t transform, Rotation r) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::int32_t s = load_s32(rdram, transform + block::scale + 4 * i);
        for (std::int32_t& v : r[i]) {
            v = sra32(mul32(v, s), 4);
        }
    }
    return r;
}

// The RSP matrix of `r` with translation `t` at `destination`: element
// (row, column) of the RSP's is the game's (column, row).
void write_rsp_matrix(std::uint8_t* rdram, std::uint32_t destination, const Rotation& r, const std::int32_t (&t)[3]) {
    const auto put = [&](std::uint32_t row, std::uint32_t column, std::int32_t integer, std::uint16_t fraction) {
        const std::uint32_t k = 4 * row + column;
        store_u16(rdram, destination + 2 * k, static_cast<std::uint16_t>(integer));
        store_u16(rdram, destination + 32 + 2 * k, fraction);
    };
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 3; ++column) {
            const std::int32_t v = r[column][row];
            put(row, column, sra32(v, 15), static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) << 1));
        }
        put(row, 3, 0, 0);
    }
    for (std::uint32_t column = 0; column < 3; ++column) {
        put(3, column, t[column], 0);
    }
    put(3, 3, 1, 0);
}

struct Overflow {
    std::uint32_t format;
    std::uint32_t source;
    std::int32_t line;
};

// The common part of the loaders: clamp the block's translation in place,
// write the matrix into slot matrix_count of the frame's half, emit its
// load, count it (the 250th stops the game after it was written and
// emitted) and return the slot.
void load_matrix(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t transform, const Rotation& r, const Overflow& overflow) {
    std::int32_t t[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t word = transform + block::translation + 4 * k;
        const std::int32_t v = load_s32(rdram, word);
        t[k] = v > translation_limit ? translation_limit : v < -translation_limit ? -translation_limit : v;
        store_u32(rdram, word, static_cast<std::uint32_t>(t[k]));
    }
    const std::int32_t slot = load_s32(rdram, rendering::matrix_count);
    const std::uint32_t matrix = rendering::matrix_buffer + rendering::matrix_slot_size * static_cast<std::uint32_t>(slot) +
        rendering::rsp_matrix_size * load_u32(rdram, rendering::frame_parity);
    write_rsp_matrix(rdram, matrix, r, t);
    dl::emit(rdram, load_modelview, dl::physical(matrix));
    const std::int32_t count = add32(slot, 1);
    store_u32(rdram, rendering::matrix_count, static_cast<std::uint32_t>(count));
    if (count >= rendering::matrix_limit) {
        GuestStackFrame frame(rdram, ctx, 0, 1);
        frame.call(by_address::error_print, overflow.format, count, rendering::matrix_limit, overflow.source, overflow.line);
    }
    ret_s32(ctx, slot);
}

} // namespace

// dl_load_text_matrix(transform): the rotation Rz(z) Ry(y) Rx(x) of the
// block's angles, each product of two 1.15 values shifted back at once in the
// game's grouping, with rows scaled by the block's scales.
TALVEX_ROUTINE(dl_load_text_matrix) {
    const std::uint32_t transform = a0(ctx);
    std::int32_t c[3];
    std::int32_t s[3];
    {
        GuestStackFrame frame(rdram, ctx, 0);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t angle = load_u32(rdram, transform + block::angles + 4 * k);
            c[k] = call(rdram, ctx, by_address::cos_q15, angle).v0_s32();
            s[k] = call(rdram, ctx, by_address::sin_q15, angle).v0_s32();
        }
    }
    const Rotation r = korvalis::rendering::rotation_from_terms({c[0], s[0], c[1], s[1], c[2], s[2]});
    load_matrix(rdram, ctx, transform, scale_rows(rdram, transform, r),
        {rendering::text_matrix_overflow_format, rendering::text_matrix_overflow_source, rendering::text_matrix_overflow_line});
}

// dl_load_object_matrix(transform, rotation): the rotation with rows scaled
// by the block's scales.
TALVEX_ROUTINE(dl_load_object_matrix) {
    const std::uint32_t transform = a0(ctx);
    load_matrix(rdram, ctx, transform, scale_rows(rdram, transform, load_rotation(rdram, a1(ctx))),
        {rendering::object_matrix_overflow_format, rendering::object_matrix_overflow_source, rendering::object_matrix_overflow_line});
}

// dl_load_model_matrix(transform, rotation): the rotation as it is.
TALVEX_ROUTINE(dl_load_model_matrix) {
    load_matrix(rdram, ctx, a0(ctx), load_rotation(rdram, a1(ctx)),
        {rendering::model_matrix_overflow_format, rendering::model_matrix_overflow_source, rendering::model_matrix_overflow_line});
}

// mtx_fixed15_to_rsp(rotation, destination): the RSP matrix of the rotation
// with no translation; emits nothing.
TALVEX_ROUTINE(mtx_fixed15_to_rsp) {
    const std::int32_t none[3] = {0, 0, 0};
    write_rsp_matrix(rdram, a1(ctx), load_rotation(rdram, a0(ctx)), none);
}
