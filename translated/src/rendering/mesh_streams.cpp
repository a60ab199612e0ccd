// The mesh command stream of the models, the two cached 32x32 texture loads,
// the words that end and call a built sub-list, and the full-screen image
// block.
//
// A stream is a run of s16 words: opcodes 0x7000-0x7010 with their operands
// (end, vertex set-up, vertex load, triangle, quad, no-ops, colour or light);
// other words are skipped one at a time. The game trusts the stream to end;
// here a stream that runs past the console's memory without an end word, or
// a set-up that would write past the frame's vertex region or the pool,
// stops the game with a report instead of reading or writing past the end.
#include "base/file_helpers.h"
#include "display_list.h"
#include "rendering/vertex_pool.h"

#include "translated/game/boot.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace dl = korvalis::dl;
namespace by_address = korvalis::by_address;
namespace pool = korvalis::rendering::pool;

namespace {

constexpr std::uint32_t mesh_end = 0x7000;
constexpr std::uint32_t mesh_setup = 0x7001;
constexpr std::uint32_t mesh_load = 0x7002;
constexpr std::uint32_t mesh_triangle = 0x7003;
constexpr std::uint32_t mesh_quad = 0x7004;
constexpr std::uint32_t mesh_colour = 0x7010;
constexpr std::uint32_t mesh_vertex_alpha = 64;
constexpr std::int32_t slots_per_load = 32;
// Lights whose whole record is loaded by a colour word (the others get their
// colour from the colour table).
constexpr std::uint32_t record_light_a = 1;
constexpr std::uint32_t record_light_b = 186;
constexpr std::uint32_t load_light_one = 0x03860010u;

// The end of the console's memory: the boot's memory-size word, or the
// usable guest memory when that word holds nothing sensible (no boot ran).
std::uint32_t memory_end(std::uint8_t* rdram) {
    constexpr std::uint32_t usable = 0x20000000u;
    const std::uint32_t size = load_u32(rdram, boot::memory_size_word);
    return 0x80000000u + (size != 0 && size <= usable ? size : usable);
}

// Reads the stream's words, stopping the game when the next one lies
// outside the console's memory.
class StreamReader {
public:
    StreamReader(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t start)
        : rdram_(rdram), ctx_(ctx), start_(start), at_(start), end_(memory_end(rdram)) {}

    std::int32_t next() {
        if (at_ < 0x80000000u || at_ >= end_ - 1) {
            korvalis::files::stop_with_message(rdram_, ctx_,
                korvalis::files::message(
                    "mesh_command_run: the command stream at 0x%08X runs past the end of memory without its end word", start_));
        }
        const std::int32_t word = load_s16(rdram_, at_);
        at_ += 2;
        return word;
    }

private:
    std::uint8_t* rdram_;
    cpu_context* ctx_;
    std::uint32_t start_;
    std::uint32_t at_;
    std::uint32_t end_;
};

// Triangle word of slots (a, b, c), indices doubled.
constexpr std::uint32_t triangle_word(std::int32_t a, std::int32_t b, std::int32_t c) {
    return (static_cast<std::uint32_t>(2 * a) & 0xFFu) << 16 | (static_cast<std::uint32_t>(2 * b) & 0xFFu) << 8 |
        (static_cast<std::uint32_t>(2 * c) & 0xFFu);
}

// Vertex loads of n vertices from pool index w into slots from 0, in chunks
// of 32 whose slot byte grows by 64 (kept to 8 bits).
void append_loads(std::uint8_t* rdram, std::int32_t n, std::int32_t w) {
    if (n <= slots_per_load) {
        const auto low = static_cast<std::uint32_t>((n << 10) | (16 * n - 1)) & 0xFFFFu;
        dl::emit(rdram, 0x04000000u | low, pool::vertex(w));
        return;
    }
    std::uint32_t slot_byte = 0;
    std::uint32_t address = pool::vertex(w);
    for (std::int32_t left = n; left > 0; left -= slots_per_load) {
        const std::int32_t r = left < slots_per_load ? left : slots_per_load;
        const auto count = static_cast<std::uint32_t>((r << 10) | (16 * r - 1));
        dl::emit(rdram, 0x04000000u | (slot_byte & 0xFFu) << 16 | count, address);
        slot_byte += 64;
        address += 512;
    }
}

// 0x7010 c: the unlit colour, or (lit) the light 1 and 2 words of c.
void mesh_colour_word(std::uint8_t* rdram, std::uint32_t c) {
    const std::uint32_t entry = rendering::colour_table + 4 * c;
    if (load_u32(rdram, rendering::lighting_flag) == 0) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, rendering::mesh_color + 4 * k, load_u8(rdram, entry + k));
        }
        return;
    }
    if (load_s32(rdram, rendering::current_light_index) == static_cast<std::int32_t>(c)) {
        return;
    }
    store_u32(rdram, rendering::current_light_index, c);
    if (c == record_light_a || c == record_light_b) {
        dl::emit(rdram, load_light_one, rendering::light_records + rendering::light_record_size * c);
        return;
    }
    const std::uint32_t e = load_u32(rdram, entry);
    std::uint32_t halved = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t byte = load_u8(rdram, entry + k);
        store_u32(rdram, rendering::mesh_color + 4 * k, byte >> 1);
        halved |= (byte >> 1) << (24 - 8 * k);
    }
    dl::emit_all(rdram, {{0xBC00000Au, e}, {0xBC00040Au, e}, {0xBC00200Au, halved}, {0xBC00240Au, halved}});
}

// Positions of vertices v .. v + n - 1 from transformed vertices p .. and
// alpha 64; the caller fills the colour bytes.
void mesh_positions(std::uint8_t* rdram, std::int32_t p, std::int32_t n, std::int32_t v) {
    for (std::int32_t k = 0; k < n; ++k) {
        pool::store_position(
            rdram, v + k, models::transformed_vertices + models::transformed_vertex_size * static_cast<std::uint32_t>(p + k));
        store_u8(rdram, pool::vertex(v + k) + 15, mesh_vertex_alpha);
    }
}

// The two texture loads: `set_image`, `load_tile`, `load_block` and
// `render_tile` are the words that differ between the formats.
void texture_load(std::uint8_t* rdram, std::uint32_t image, std::uint32_t set_image, std::uint32_t load_tile, std::uint32_t load_block,
    std::uint32_t render_tile) {
    const std::uint32_t a = image & ~7u;
    if (a == load_u32(rdram, rendering::last_texture_image)) {
        return;
    }
    store_u32(rdram, rendering::last_texture_image, a);
    dl::emit_all(rdram,
        {
            {0xE7000000u, 0},
            {set_image, a},
            {load_tile, 0x07014050u},
            {0xE6000000u, 0},
            {0xF3000000u, load_block},
            {0xE7000000u, 0},
            {render_tile, 0x00014050u},
            {0xF2000000u, 0x0007C07Cu},
        });
}

} // namespace

// mesh_command_run(stream, model, first vertex): appends the stream's
// commands; v0 = first + every loaded count.
TALVEX_ROUTINE(mesh_command_run) {
    const std::uint32_t model = a1(ctx);
    std::int32_t setup = static_cast<std::int32_t>(a2(ctx));
    std::int32_t load = setup;
    StreamReader stream(rdram, ctx, a0(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    for (;;) {
        const auto op = static_cast<std::uint32_t>(stream.next());
        if (op < mesh_end || op > mesh_colour || (op > mesh_quad && op < mesh_colour)) {
            continue;
        }
        if (op == mesh_end) {
            ret_s32(ctx, load);
            return;
        }
        if (op == mesh_setup) {
            const std::int32_t p = stream.next();
            const std::int32_t n = stream.next();
            const std::int32_t after = add32(setup, n);
            const std::int32_t value = sub32(after, load_s32(rdram, rendering::vertex_frame_base));
            if (setup < 0 || value > rendering::frame_region_vertices || after > rendering::vertex_pool_entries) {
                pool::region_report(rdram, ctx, pool::Report::stage_mesh, value);
                ret_s32(ctx, load);
                return;
            }
            if (load_u32(rdram, rendering::lighting_flag) != 0) {
                call(rdram, ctx, mesh_vertices_lit, p, n, setup, load_u32(rdram, model + models::model_resource::attributes));
            } else {
                call(rdram, ctx, mesh_vertices_unlit, p, n, setup);
            }
            setup = after;
        } else if (op == mesh_load) {
            const std::int32_t n = stream.next();
            append_loads(rdram, n, load);
            load = add32(load, n);
        } else if (op == mesh_triangle) {
            const std::int32_t i0 = stream.next();
            const std::int32_t i1 = stream.next();
            const std::int32_t i2 = stream.next();
            const std::uint32_t w1 = i0 == 0 ? triangle_word(i0, i1, i2) : i0 == 1 ? triangle_word(i1, i2, i0) : triangle_word(i2, i0, i1);
            dl::emit(rdram, 0xBF000000u, w1);
        } else if (op == mesh_quad) {
            const std::int32_t i0 = stream.next();
            const std::int32_t i1 = stream.next();
            const std::int32_t i2 = stream.next();
            const std::int32_t i3 = stream.next();
            dl::emit(rdram, 0xB1000000u | triangle_word(i1, i2, i3), triangle_word(i1, i3, i0));
        } else {
            mesh_colour_word(rdram, static_cast<std::uint32_t>(stream.next()) & 0xFFu);
        }
    }
}

// mesh_vertices_lit(p, n, v, attributes): positions of transformed vertices
// p.., the high bytes of attribute entries p.. as normals, alpha 64.
TALVEX_ROUTINE(mesh_vertices_lit) {
    const auto p = static_cast<std::int32_t>(a0(ctx));
    const auto n = static_cast<std::int32_t>(a1(ctx));
    const auto v = static_cast<std::int32_t>(a2(ctx));
    mesh_positions(rdram, p, n, v);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint32_t attribute = a3(ctx) + models::model_attribute::size * static_cast<std::uint32_t>(p + k);
        for (std::uint32_t j = 0; j < 3; ++j) {
            store_u8(rdram, pool::vertex(v + k) + 12 + j, static_cast<std::uint8_t>(load_s16(rdram, attribute + 2 * j) >> 8));
        }
    }
}

// mesh_vertices_unlit(p, n, v): positions of transformed vertices p.., the
// low bytes of the mesh colour, alpha 64.
TALVEX_ROUTINE(mesh_vertices_unlit) {
    const auto p = static_cast<std::int32_t>(a0(ctx));
    const auto n = static_cast<std::int32_t>(a1(ctx));
    const auto v = static_cast<std::int32_t>(a2(ctx));
    mesh_positions(rdram, p, n, v);
    for (std::int32_t k = 0; k < n; ++k) {
        for (std::uint32_t j = 0; j < 3; ++j) {
            store_u8(rdram, pool::vertex(v + k) + 12 + j, static_cast<std::uint8_t>(load_u32(rdram, rendering::mesh_color + 4 * j)));
        }
    }
}

// dl_load_texture_ci(image): a 32x32 colour-indexed 8-bit texture into tile
// 0, unless it is the image last loaded this frame.
TALVEX_ROUTINE(dl_load_texture_ci) {
    texture_load(rdram, a0(ctx), 0xFD500000u, 0xF5500000u, 0x071FF200u, 0xF5480800u);
}

// dl_load_texture_rgba16(image): the same for a 32x32 RGBA 16-bit texture.
TALVEX_ROUTINE(dl_load_texture_rgba16) {
    texture_load(rdram, a0(ctx), 0xFD100000u, 0xF5100000u, 0x073FF100u, 0xF5101000u);
}

// dl_end(): ends a built sub-list.
TALVEX_ROUTINE(dl_end) {
    (void)ctx;
    dl::emit(rdram, 0xB8000000u, 0);
}

// dl_call(list): calls a display list; execution comes back after it.
TALVEX_ROUTINE(dl_call) {
    dl::emit(rdram, 0x06000000u, a0(ctx));
}

// fullscreen_image_load(): the full-screen image into a heap block (no
// caller in the game). Without a block nothing is loaded and the pointer
// stays 0.
TALVEX_ROUTINE(fullscreen_image_load) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t block = call(rdram, ctx, by_address::heap_alloc, rendering::fullscreen_image_size).v0_u32();
    store_u32(rdram, rendering::fullscreen_image_ptr, block);
    if (block != 0) {
        call(rdram, ctx, by_address::load_asset_by_name, rendering::fullscreen_image_name, block);
    }
}

// fullscreen_image_free(): gives the block back and forgets it.
TALVEX_ROUTINE(fullscreen_image_free) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::heap_free, load_u32(rdram, rendering::fullscreen_image_ptr));
    store_u32(rdram, rendering::fullscreen_image_ptr, 0);
}
