// The resource pool and the resource cache. Models and vertex animations are
// loaded from the ROM on first use into one 1,024,000-byte pool taken from
// the game heap, and released all at once when a level is set up; plain data
// resources get heap blocks of their own and stay loaded. Three tables,
// indexed by resource number, say whether each resource is loaded and where.
#include "file_helpers.h"

#include "translated/game/models.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::models;
using namespace korvalis::game::resources;
using korvalis::files::guest_range_ok;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

constexpr std::uint32_t pool_overflow_line = 94;
// Animations 0..254; any other index asks for none.
constexpr std::int32_t last_animation = 254;
constexpr std::uint32_t file_name_buffer = 256;

enum class Memory { pool, heap };

// Loads the file of a resource whose definition names it: the name is cut at
// its first '.' (in the definition record itself, so the cut stays), put
// into the kind's file-name format and looked up in the ROM directory; the
// size is added to the kind's counter and the file read into pool memory or
// into a heap block aligned to 8. Returns the file's address.
//
// A definition without a name, or a heap without room for a data resource,
// stops with a message rather than reading from or loading to address 0.
std::uint32_t load_resource(std::uint8_t* rdram, cpu_context* ctx, std::int32_t definition, std::uint32_t format,
    std::uint32_t counter, Memory memory) {
    GuestStackFrame frame(rdram, ctx, file_name_buffer);
    const std::uint32_t file_name = frame.data();

    const std::uint32_t record = call(rdram, ctx, definition_lookup, definition).v0_u32();
    if (record == 0) {
        stop_with_message(rdram, ctx, message("resource_get: definition %d names no resource file", definition));
    }
    if (const std::uint32_t dot = call(rdram, ctx, game_strchr, record, '.').v0_u32(); dot != 0) {
        store_u8(rdram, dot, 0);
    }
    call(rdram, ctx, format_text, file_name, format, record);

    const std::uint32_t size = call(rdram, ctx, asset_size, file_name).v0_u32();
    store_u32(rdram, counter, load_u32(rdram, counter) + size);

    std::uint32_t address = 0;
    if (memory == Memory::pool) {
        address = call(rdram, ctx, resource_pool_reserve, size).v0_u32();
    } else {
        const std::uint32_t block = call(rdram, ctx, heap_alloc, size + 8).v0_u32();
        if (block == 0) {
            stop_with_message(rdram, ctx,
                message("resource_get: no room in the game heap for data resource %d (%u bytes)", definition, size));
        }
        address = (block + 7u) & ~7u;
    }
    call(rdram, ctx, load_asset_by_name, file_name, address);
    return address;
}

} // namespace

// resource_pool_reserve(n): the current pool position, which then moves on
// by n bytes (no alignment). Running past the pool's end is the game's fatal
// report (format, new position, end, n, source name, line 94). A size so
// large that the position would wrap past 4 GiB counts as running past the
// end as well.
TALVEX_ROUTINE(resource_pool_reserve) {
    const std::uint32_t n = a0(ctx);
    const std::uint32_t old = load_u32(rdram, pool_position_word);
    const std::uint32_t position = old + n;
    store_u32(rdram, pool_position_word, position);
    const std::uint32_t end = load_u32(rdram, pool_end_word);
    if (end < position || position < old) {
        GuestStackFrame frame(rdram, ctx, 0, 2);
        frame.call(error_print, pool_overflow_format, position, end, n, pool_overflow_source, pool_overflow_line);
    }
    ret_u32(ctx, old);
}

// resource_pool_create(): takes the pool from the game heap. A heap without
// room for it stops with a message: every later model would be loaded to
// address 0.
TALVEX_ROUTINE(resource_pool_create) {
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t base = call(rdram, ctx, heap_alloc, pool_size).v0_u32();
    if (base == 0) {
        stop_with_message(rdram, ctx,
            message("resource_pool_create: no room in the game heap for the resource pool of %u bytes", pool_size));
    }
    store_u32(rdram, pool_base_word, base);
    store_u32(rdram, pool_position_word, base);
    store_u32(rdram, pool_end_word, base + pool_size);
}

// resource_pool_reset(): instantiated definitions become plain definitions
// again, every model and animation is marked not loaded and the pool is
// empty. Data resources stay loaded.
TALVEX_ROUTINE(resource_pool_reset) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, definitions_reset_instances);
    for (std::uint32_t i = 0; i < render_record_count; ++i) {
        store_u8(rdram, render_record::at(i) + render_record::loaded, 0);
        store_u8(rdram, anim_resource::at(i) + anim_resource::loaded, 0);
    }
    store_u32(rdram, pool_position_word, load_u32(rdram, pool_base_word));
}

// resource_get(model or -1, animation 0..254 (else none), data index (< 0
// none)): loads whichever of the three is not loaded yet. Models are fixed
// up after loading; the coordinates of animation records are multiplied by 8.
TALVEX_ROUTINE(resource_get) {
    const std::int32_t model = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t animation = static_cast<std::int32_t>(a1(ctx));
    const std::int32_t data = static_cast<std::int32_t>(a2(ctx));
    store_u32(rdram, resource_load_word, 1);
    GuestStackFrame frame(rdram, ctx, 0);

    if (model != -1) {
        const std::uint32_t e = render_record::at(static_cast<std::uint32_t>(model));
        if (load_u8(rdram, e + render_record::loaded) == 0) {
            const std::uint32_t address = load_resource(rdram, ctx, load_s16(rdram, e + render_record::asset_id),
                model_name_format, model_bytes_word, Memory::pool);
            call(rdram, ctx, fix_model_file, address);
            store_u8(rdram, e + render_record::loaded, 1);
            store_u32(rdram, e + render_record::model, address);
        }
    }

    if (animation >= 0 && animation <= last_animation) {
        const std::uint32_t e = anim_resource::at(static_cast<std::uint32_t>(animation));
        if (load_u8(rdram, e + anim_resource::loaded) == 0) {
            const std::uint32_t file = load_resource(rdram, ctx, load_s16(rdram, e + anim_resource::asset_id),
                animation_name_format, animation_bytes_word, Memory::pool);
            const std::int32_t first = load_s16(rdram, file + anim_file::parts_per_frame);
            const std::int32_t second = load_s16(rdram, file + anim_file::frame_count);
            const std::uint32_t records = file + anim_file::header_size;
            store_u32(rdram, e + anim_resource::pose_data, records);
            store_u32(rdram, e + anim_resource::parts_per_frame, static_cast<std::uint32_t>(first));
            store_u32(rdram, e + anim_resource::frame_count, static_cast<std::uint32_t>(second));
            store_u8(rdram, e + anim_resource::loaded, 1);

            const std::int64_t count = std::int64_t(first) * second;
            if (count > 0) {
                if (!guest_range_ok(records, std::uint64_t(count) * anim_file::entry_size)) {
                    stop_with_message(rdram, ctx,
                        message("resource_get: animation %d at 0x%08X has %d x %d records, more than memory holds",
                            animation, file, first, second));
                }
                for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(count); ++r) {
                    const std::uint32_t rec = records + anim_file::entry_size * r;
                    for (std::uint32_t c = 0; c < 3; ++c) {
                        store_u16(rdram, rec + 2 * c, static_cast<std::uint16_t>(load_u16(rdram, rec + 2 * c) << 3));
                    }
                }
            }
        }
    }

    if (data >= 0) {
        const std::uint32_t e = texture_bank::at(static_cast<std::uint32_t>(data));
        if (load_u8(rdram, e + texture_bank::loaded) == 0) {
            const std::uint32_t address = load_resource(rdram, ctx, load_s16(rdram, e + texture_bank::asset_id),
                data_name_format, data_bytes_word, Memory::heap);
            store_u8(rdram, e + texture_bank::loaded, 1);
            store_u32(rdram, e + texture_bank::data, address);
        }
    }
}
