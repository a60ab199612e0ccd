// The resource pool and the resource cache. Models and vertex animations are
// loaded from the ROM on first use into one 1,024,000-byte pool taken from
// the game heap, and released all at once when a level is set up; plain data
// resources get heap blocks of their own and stay loaded. Three tables,
// indexed by resource number, say whether each resource is loaded and where.
#include "file_helpers.h"

#include "translated/routines.h"

#include "talvex/overlays.h"
#include "talvex/translated.h"

using namespace talvex;
using korvalis::files::guest_range_ok;
using korvalis::files::message;
using korvalis::files::stop_with_message;
using korvalis::files::v0_u32;

namespace {

// The pool.
constexpr std::uint32_t pool_position_word = 0x8013D9C0u;
constexpr std::uint32_t pool_base_word = 0x8013D9C4u;
constexpr std::uint32_t pool_end_word = 0x8013D9C8u;
constexpr std::uint32_t pool_size = 1024000;
constexpr std::uint32_t pool_overflow_format = 0x800954F0u;
constexpr std::uint32_t pool_overflow_source = 0x80095524u;
constexpr std::uint32_t pool_overflow_line = 94;

// Bytes loaded so far, per kind (the on-screen error report shows them).
constexpr std::uint32_t model_bytes_word = 0x8008D360u;
constexpr std::uint32_t data_bytes_word = 0x8008D364u;
constexpr std::uint32_t animation_bytes_word = 0x8008D368u;

// Set on entry to every resource_get.
constexpr std::uint32_t resource_load_word = 0x8007BB14u;

// Resource tables: model entries of 20 bytes, animation entries of 16, data
// entries of 8.
constexpr std::uint32_t models = 0x80078274u;
constexpr std::uint32_t model_stride = 20;
constexpr std::uint32_t model_address = 0x10;
constexpr std::uint32_t model_loaded = 0x14;
constexpr std::uint32_t model_definition = 0x16;

constexpr std::uint32_t animations = 0x8007A1C4u;
constexpr std::uint32_t animation_stride = 16;
constexpr std::uint32_t animation_records = 0x00;
constexpr std::uint32_t animation_first_count = 0x04;
constexpr std::uint32_t animation_second_count = 0x08;
constexpr std::uint32_t animation_loaded = 0x0C;
constexpr std::uint32_t animation_definition = 0x0E;
constexpr std::int32_t last_animation = 254;

constexpr std::uint32_t data_entries = 0x8007BAC4u;
constexpr std::uint32_t data_stride = 8;
constexpr std::uint32_t data_address = 0x00;
constexpr std::uint32_t data_loaded = 0x04;
constexpr std::uint32_t data_definition = 0x06;

constexpr std::uint32_t entries_reset = 400;

// Animation file: two s16 counts, four more header bytes, then count1 x
// count2 records of 8 bytes whose first three s16 values are coordinates.
constexpr std::uint32_t animation_header = 8;
constexpr std::uint32_t animation_record_size = 8;

// File-name formats of the game image, one per kind.
constexpr std::uint32_t model_name_format = 0x80095530u;
constexpr std::uint32_t animation_name_format = 0x80095570u;
constexpr std::uint32_t data_name_format = 0x800955A8u;
constexpr std::uint32_t file_name_buffer = 256;

// Routines of the definition code, reached through their console address.
constexpr std::int32_t definition_lookup_address = static_cast<std::int32_t>(0x800383C4u);
constexpr std::int32_t definitions_reset_instances_address = static_cast<std::int32_t>(0x8001D260u);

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

    set_arg(ctx, 0, static_cast<std::uint32_t>(definition));
    get_function(definition_lookup_address)(rdram, ctx);
    const std::uint32_t record = v0_u32(ctx);
    if (record == 0) {
        stop_with_message(rdram, ctx, message("resource_get: definition %d names no resource file", definition));
    }
    set_arg(ctx, 0, record);
    set_arg(ctx, 1, '.');
    game_strchr(rdram, ctx);
    if (const std::uint32_t dot = v0_u32(ctx); dot != 0) {
        store_u8(rdram, dot, 0);
    }
    set_arg(ctx, 0, file_name);
    set_arg(ctx, 1, format);
    set_arg(ctx, 2, record);
    format_text(rdram, ctx);

    set_arg(ctx, 0, file_name);
    asset_size(rdram, ctx);
    const std::uint32_t size = v0_u32(ctx);
    store_u32(rdram, counter, load_u32(rdram, counter) + size);

    std::uint32_t address = 0;
    if (memory == Memory::pool) {
        set_arg(ctx, 0, size);
        resource_pool_reserve(rdram, ctx);
        address = v0_u32(ctx);
    } else {
        set_arg(ctx, 0, size + 8);
        heap_alloc(rdram, ctx);
        const std::uint32_t block = v0_u32(ctx);
        if (block == 0) {
            stop_with_message(rdram, ctx,
                message("resource_get: no room in the game heap for data resource %d (%u bytes)", definition, size));
        }
        address = (block + 7u) & ~7u;
    }
    set_arg(ctx, 0, file_name);
    set_arg(ctx, 1, address);
    load_asset_by_name(rdram, ctx);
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
        set_arg(ctx, 0, pool_overflow_format);
        set_arg(ctx, 1, position);
        set_arg(ctx, 2, end);
        set_arg(ctx, 3, n);
        frame.stack_arg(4, pool_overflow_source);
        frame.stack_arg(5, pool_overflow_line);
        error_print(rdram, ctx);
    }
    ret_u32(ctx, old);
}

// resource_pool_create(): takes the pool from the game heap. A heap without
// room for it stops with a message: every later model would be loaded to
// address 0.
TALVEX_ROUTINE(resource_pool_create) {
    GuestStackFrame frame(rdram, ctx, 0);
    set_arg(ctx, 0, pool_size);
    heap_alloc(rdram, ctx);
    const std::uint32_t base = v0_u32(ctx);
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
    get_function(definitions_reset_instances_address)(rdram, ctx);
    for (std::uint32_t i = 0; i < entries_reset; ++i) {
        store_u8(rdram, models + model_stride * i + model_loaded, 0);
        store_u8(rdram, animations + animation_stride * i + animation_loaded, 0);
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
        const std::uint32_t e = models + model_stride * static_cast<std::uint32_t>(model);
        if (load_u8(rdram, e + model_loaded) == 0) {
            const std::uint32_t address = load_resource(rdram, ctx, load_s16(rdram, e + model_definition),
                model_name_format, model_bytes_word, Memory::pool);
            set_arg(ctx, 0, address);
            fix_model_file(rdram, ctx);
            store_u8(rdram, e + model_loaded, 1);
            store_u32(rdram, e + model_address, address);
        }
    }

    if (animation >= 0 && animation <= last_animation) {
        const std::uint32_t e = animations + animation_stride * static_cast<std::uint32_t>(animation);
        if (load_u8(rdram, e + animation_loaded) == 0) {
            const std::uint32_t file = load_resource(rdram, ctx, load_s16(rdram, e + animation_definition),
                animation_name_format, animation_bytes_word, Memory::pool);
            const std::int32_t first = load_s16(rdram, file);
            const std::int32_t second = load_s16(rdram, file + 2);
            const std::uint32_t records = file + animation_header;
            store_u32(rdram, e + animation_records, records);
            store_u32(rdram, e + animation_first_count, static_cast<std::uint32_t>(first));
            store_u32(rdram, e + animation_second_count, static_cast<std::uint32_t>(second));
            store_u8(rdram, e + animation_loaded, 1);

            const std::int64_t count = std::int64_t(first) * second;
            if (count > 0) {
                if (!guest_range_ok(records, std::uint64_t(count) * animation_record_size)) {
                    stop_with_message(rdram, ctx,
                        message("resource_get: animation %d at 0x%08X has %d x %d records, more than memory holds",
                            animation, file, first, second));
                }
                for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(count); ++r) {
                    const std::uint32_t rec = records + animation_record_size * r;
                    for (std::uint32_t c = 0; c < 3; ++c) {
                        store_u16(rdram, rec + 2 * c, static_cast<std::uint16_t>(load_u16(rdram, rec + 2 * c) << 3));
                    }
                }
            }
        }
    }

    if (data >= 0) {
        const std::uint32_t e = data_entries + data_stride * static_cast<std::uint32_t>(data);
        if (load_u8(rdram, e + data_loaded) == 0) {
            const std::uint32_t address = load_resource(rdram, ctx, load_s16(rdram, e + data_definition),
                data_name_format, data_bytes_word, Memory::heap);
            store_u8(rdram, e + data_loaded, 1);
            store_u32(rdram, e + data_address, address);
        }
    }
}
