// File helpers between the game's data code and the asset loader: whole named
// files in heap blocks, the fix-up that makes a loaded model file usable, and
// the 16-bit order of the wave data files. Also the host-side stop with a
// message that the file, resource and decompression routines share.
#include "file_helpers.h"

#include "translated/game/files.h"
#include "translated/game/models.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::models;

namespace {

constexpr std::size_t stop_text_limit = 200;

// Exchanges the two 16-bit halves of the word at `a` the way the game does:
// a four-byte reversal, then each half reversed back.
void swap_halves(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t a) {
    call(rdram, ctx, byteswap32_inplace, a);
    call(rdram, ctx, byteswap16_inplace, a);
    call(rdram, ctx, byteswap16_inplace, a + 2);
}

// (value * scale) / 8 in 32 bits, the division truncating toward zero.
std::int32_t scale_eighths(std::int32_t value, std::int32_t scale) {
    return div_s32(mul32(value, scale), 8).quotient;
}

} // namespace

namespace korvalis::files {

void stop_with_message(std::uint8_t* rdram, cpu_context* ctx, std::string_view text) {
    const std::string_view shown = text.substr(0, stop_text_limit);
    GuestStackFrame frame(rdram, ctx, 4 + static_cast<std::uint32_t>(shown.size()) + 1);
    const std::uint32_t format = frame.data();
    const std::uint32_t report = format + 4;
    store_u8(rdram, format, '%');
    store_u8(rdram, format + 1, 's');
    store_u8(rdram, format + 2, 0);
    std::uint32_t p = report;
    for (char c : shown) {
        store_u8(rdram, p++, static_cast<std::uint8_t>(c));
    }
    store_u8(rdram, p, 0);
    call(rdram, ctx, error_print, format, report);
    std::abort(); // error_print parks the thread for good
}

std::string message(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string guest_string(std::uint8_t* rdram, std::uint32_t address, std::uint32_t limit) {
    std::string s;
    for (std::uint32_t i = 0; i < limit && guest_range_usable(address + i, 1); ++i) {
        const std::uint8_t c = load_u8(rdram, address + i);
        if (c == 0) {
            break;
        }
        s.push_back(static_cast<char>(c));
    }
    return s;
}

bool guest_range_ok(std::uint32_t address, std::uint64_t size) {
    return guest_range_usable(address, size);
}

} // namespace korvalis::files

using korvalis::files::guest_range_ok;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

// load_named_file(name, size word): a heap block holding the whole file, its
// size stored in the word; 0 (and the file not read) when the heap has no
// room. The callers report that case.
TALVEX_ROUTINE(load_named_file) {
    const std::uint32_t name = a0(ctx);
    const std::uint32_t size_word = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t size = call(rdram, ctx, asset_size, name).v0_u32();
    store_u32(rdram, size_word, size);
    const std::uint32_t block = call(rdram, ctx, heap_alloc, size).v0_u32();
    if (block != 0) {
        call(rdram, ctx, load_asset_by_name, name, block);
    }
    ret_u32(ctx, block);
}

// release_file(block): frees a block of load_named_file; 0 is ignored.
TALVEX_ROUTINE(release_file) {
    const std::uint32_t block = a0(ctx);
    if (block != 0) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, heap_free, block);
    }
}

// fix_model_file(model): turns the file's table offsets into addresses,
// scales vertex coordinates and node positions by scale / 8 (a scale below 1
// counts, and is written back, as 1) and puts the root node at the origin.
// More than 950 vertices is the game's fatal report.
//
// The tables are where the file's own offsets say. When one of them (or the
// header itself) would lie outside guest memory the file is broken and the
// fix-up stops with a message instead of writing there.
TALVEX_ROUTINE(fix_model_file) {
    const std::uint32_t m = a0(ctx);
    if (!guest_range_ok(m, model_resource::size)) {
        stop_with_message(rdram, ctx, message("fix_model_file: model file at 0x%08X is outside memory", m));
    }
    for (std::uint32_t off : model_resource::table_offsets) {
        store_u32(rdram, m + off, load_u32(rdram, m + off) + m);
    }
    std::int32_t scale = load_s16(rdram, m + model_resource::scale);
    if (scale < 1) {
        scale = 1;
        store_u16(rdram, m + model_resource::scale, 1);
    }
    const std::uint32_t vertices = load_u32(rdram, m + model_resource::vertices);
    const std::int32_t vertex_count = load_s32(rdram, m + model_resource::vertex_count);
    if (vertex_count > model_resource::max_vertices) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, error_print, too_many_vertices_message, vertices, model_resource::max_vertices);
        return;
    }
    const std::uint32_t nodes = load_u32(rdram, m + model_resource::parts);
    const std::int32_t node_count = load_s16(rdram, m + model_resource::part_count);
    const std::uint32_t root = nodes + model_part::size * load_u32(rdram, m + model_resource::root_part);
    const std::uint64_t vertex_bytes =
        vertex_count > 0 ? std::uint64_t(model_vertex::size) * std::uint32_t(vertex_count) : 0;
    const std::uint64_t node_bytes = node_count > 0 ? std::uint64_t(model_part::size) * std::uint32_t(node_count) : 0;
    if (!guest_range_ok(vertices, vertex_bytes) || !guest_range_ok(nodes, node_bytes) || !guest_range_ok(root, 12)) {
        stop_with_message(rdram, ctx,
            message("fix_model_file: model file at 0x%08X has tables outside memory (vertices 0x%08X, nodes 0x%08X, "
                    "root 0x%08X)",
                m, vertices, nodes, root));
    }

    for (std::int32_t i = 0; i < vertex_count; ++i) {
        const std::uint32_t v = vertices + model_vertex::size * static_cast<std::uint32_t>(i);
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::int32_t scaled = scale_eighths(load_s16(rdram, v + 2 * c), scale);
            store_u16(rdram, v + 2 * c, static_cast<std::uint16_t>(static_cast<std::uint32_t>(scaled)));
        }
    }
    for (std::int32_t i = 0; i < node_count; ++i) {
        const std::uint32_t n = nodes + model_part::size * static_cast<std::uint32_t>(i);
        for (std::uint32_t c = 0; c < 3; ++c) {
            store_u32(rdram, n + 4 * c, static_cast<std::uint32_t>(scale_eighths(load_s32(rdram, n + 4 * c), scale)));
        }
    }
    for (std::uint32_t c = 0; c < 3; ++c) {
        store_u32(rdram, root + 4 * c, 0);
    }
}

// replace_extension(string, extension): cuts the string at its first '.'
// (when it has one) and appends the extension.
TALVEX_ROUTINE(replace_extension) {
    const std::uint32_t s = a0(ctx);
    const std::uint32_t extension = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (const std::uint32_t dot = call(rdram, ctx, game_strchr, s, '.').v0_u32(); dot != 0) {
        store_u8(rdram, dot, 0);
    }
    call(rdram, ctx, game_strcat, s, extension);
}

// data_file_byteswap(file): the wave data file is written little-endian in
// 16-bit units; after the 32-bit read the two halves of each of its words
// stand the wrong way round. Exchanges them in the first two words of the
// 256 records and in the 25 words that follow.
TALVEX_ROUTINE(data_file_byteswap) {
    const std::uint32_t d = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    using namespace files::wave_data_file;
    for (std::uint32_t k = 0; k < record_count; ++k) {
        const std::uint32_t record = d + records + record_size * k;
        swap_halves(rdram, ctx, record);
        swap_halves(rdram, ctx, record + 4);
    }
    for (std::uint32_t k = 0; k < word_count; ++k) {
        swap_halves(rdram, ctx, d + words + 4 * k);
    }
}
