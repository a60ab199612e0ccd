// The animation resource cache: 25 fixed slots, each a resource's 204-byte
// header with its int and float blocks of per-frame rows, handed out by slot
// index; sampling a slot into a position and angles, the camera and a render
// instance; and the builder routines that make a header and blocks from a
// raw table of per-frame values.
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"

#include "../base/file_helpers.h"
#include "talvex/translated.h"

#include <bit>
#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::sequences;
namespace by_address = korvalis::by_address;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;

namespace {

constexpr std::uint32_t anim_float_sentinel = 0xBF800000u;             // -1.0: no value recorded yet
constexpr std::uint32_t anim_int_sentinel = 0xFFFFFFFFu;               // -1
constexpr std::uint32_t anim_raw_row_bytes = 52;                       // 13 words per frame of a raw table
[[maybe_unused]] constexpr std::uint32_t anim_sample_frame_bytes = 32; // position and three angles

void anim_store_string(std::uint8_t* rdram, std::uint32_t address, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        store_u8(rdram, address + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(text[i]));
    }
    store_u8(rdram, address + static_cast<std::uint32_t>(text.size()), 0);
}

bool anim_is_float_channel(std::uint32_t c) {
    return c < 3;
}

// The value of channel c of slot n at frame f: the header's constant, or
// the word of the frame's row. A frame outside the resource samples the
// nearest frame it has.
std::uint32_t anim_channel_word(std::uint8_t* rdram, std::uint32_t n, std::int32_t f, std::uint32_t c) {
    const std::uint32_t slot = cache_slot::at(n);
    if ((load_u32(rdram, slot + cache_slot::constant_mask) >> c) & 1) {
        return load_u32(rdram, slot + cache_slot::constants + 4 * c);
    }
    const bool is_float = anim_is_float_channel(c);
    const std::uint32_t block = load_u32(rdram, slot + (is_float ? cache_slot::float_block : cache_slot::int_block));
    const std::uint32_t row = load_u32(rdram, slot + (is_float ? cache_slot::float_row : cache_slot::int_row));
    const std::int32_t last = load_s32(rdram, slot + cache_slot::frame_count) - 1;
    const std::int32_t frame = f > last ? last : f;
    const std::uint32_t clamped = frame < 0 ? 0u : static_cast<std::uint32_t>(frame);
    const std::uint32_t column = load_u32(rdram, slot + cache_slot::columns + 4 * c);
    return load_u32(rdram, block + 4 * (clamped * row + column));
}

// The slot index a caller passes, or stops: a handle outside the cache would
// read past it.
std::uint32_t anim_checked_slot(std::uint8_t* rdram, cpu_context* ctx, const char* routine, std::int32_t n) {
    if (n < 0 || n >= static_cast<std::int32_t>(cache_slot::count)) {
        stop_with_message(rdram, ctx, message("%s: cache slot %d is outside 0..%u", routine, n, cache_slot::count - 1));
    }
    return static_cast<std::uint32_t>(n);
}

struct AnimSample {
    float x, y, z;
    std::int32_t r3, r4, r5;
};

AnimSample anim_sample(std::uint8_t* rdram, std::uint32_t n, std::int32_t f) {
    return {std::bit_cast<float>(anim_channel_word(rdram, n, f, 0)), std::bit_cast<float>(anim_channel_word(rdram, n, f, 1)),
        std::bit_cast<float>(anim_channel_word(rdram, n, f, 2)), static_cast<std::int32_t>(anim_channel_word(rdram, n, f, 3)),
        static_cast<std::int32_t>(anim_channel_word(rdram, n, f, 4)), static_cast<std::int32_t>(anim_channel_word(rdram, n, f, 5))};
}

// `text` with everything from its first '.' replaced by `extension`, or with
// `plain` appended when it has none (`plain` empty: the extension either way).
std::string anim_with_extension(const std::string& text, const std::string& extension, const std::string& plain) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        return text + (plain.empty() ? extension : plain);
    }
    return text.substr(0, dot) + extension;
}

// Loads block file `file` of slot `slot` into the slot's `block_field`: the
// file must hold `row` words for each of the resource's frames.
void anim_load_block(std::uint8_t* rdram, cpu_context* ctx, const GuestStackFrame& frame, std::uint32_t slot, const std::string& file,
    std::uint32_t row, std::uint32_t block_field) {
    const std::uint32_t name = frame.data();
    const std::uint32_t size_word = frame.data() + resource_file_name_buffer;
    anim_store_string(rdram, name, file);
    store_u32(rdram, size_word, 0);
    const std::uint32_t block = frame.call(by_address::load_named_file, name, size_word).v0_u32();
    if (block == 0) {
        stop_with_message(rdram, ctx, message("resource_cache_get: %s could not be loaded", file.c_str()));
    }
    const std::int32_t frames = load_s32(rdram, slot + cache_slot::frame_count);
    const std::uint64_t needed = 4ull * row * static_cast<std::uint64_t>(frames < 1 ? 1 : frames);
    const std::uint32_t size = load_u32(rdram, size_word);
    if (size < needed) {
        stop_with_message(rdram, ctx,
            message("resource_cache_get: %s holds %u bytes; %d frames of %u words need %llu", file.c_str(), size, frames, row,
                static_cast<unsigned long long>(needed)));
    }
    store_u32(rdram, slot + block_field, block);
}

} // namespace

// resource_cache_get(id, name): the slot holding resource `id`; on a miss
// the lowest free slot, filled from the resource's header file and its
// blocks, which stay loaded. A full cache is the game's fatal report.
TALVEX_ROUTINE(resource_cache_get) {
    const std::int32_t id = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t name_address = a1(ctx);
    for (std::uint32_t n = 0; n < cache_slot::count; ++n) {
        const std::uint32_t slot = cache_slot::at(n);
        if (load_u32(rdram, slot + cache_slot::in_use) != 0 && load_s32(rdram, slot + cache_slot::key) == id) {
            ret_u32(ctx, n);
            return;
        }
    }
    if (name_address == 0) {
        stop_with_message(rdram, ctx, message("resource_cache_get: resource %d has no name", id));
    }
    const std::string name = guest_string(rdram, name_address, resource_base_name_buffer);
    const std::string base = anim_with_extension(
        guest_string(rdram, name_prefix) + name, guest_string(rdram, base_extension), guest_string(rdram, plain_extension));
    if (base.size() >= resource_base_name_buffer) {
        stop_with_message(rdram, ctx, message("resource_cache_get: the name of resource %d is too long: %.60s...", id, name.c_str()));
    }
    const std::string files[3] = {anim_with_extension(base, guest_string(rdram, header_extension), {}),
        anim_with_extension(base, guest_string(rdram, int_block_extension), {}),
        anim_with_extension(base, guest_string(rdram, float_block_extension), {})};
    for (const std::string& file : files) {
        if (file.size() >= resource_file_name_buffer) {
            stop_with_message(rdram, ctx, message("resource_cache_get: the file name %.60s... is too long", file.c_str()));
        }
    }
    std::uint32_t n = 0;
    while (n < cache_slot::count && load_u32(rdram, cache_slot::at(n) + cache_slot::in_use) != 0) {
        ++n;
    }
    GuestStackFrame frame(rdram, ctx, resource_file_name_buffer + 8);
    if (n == cache_slot::count) {
        frame.call(by_address::fatal_report, cache_full_message);
        return;
    }
    const std::uint32_t slot = cache_slot::at(n);
    store_u32(rdram, current_slot_word, slot);

    const std::uint32_t name_buffer = frame.data();
    const std::uint32_t size_word = frame.data() + resource_file_name_buffer;
    anim_store_string(rdram, name_buffer, files[0]);
    store_u32(rdram, size_word, 0);
    const std::uint32_t header = frame.call(by_address::load_named_file, name_buffer, size_word).v0_u32();
    if (header == 0) {
        stop_with_message(rdram, ctx, message("resource_cache_get: %s could not be loaded", files[0].c_str()));
    }
    if (load_u32(rdram, size_word) < cache_slot::size) {
        stop_with_message(rdram, ctx,
            message(
                "resource_cache_get: %s holds %u bytes; a header is %u", files[0].c_str(), load_u32(rdram, size_word), cache_slot::size));
    }
    frame.call(by_address::game_memcpy, slot, header, cache_slot::size);
    frame.call(by_address::release_file, header);
    if (const std::uint32_t row = load_u32(rdram, slot + cache_slot::int_row); row != 0) {
        anim_load_block(rdram, ctx, frame, slot, files[1], row, cache_slot::int_block);
    }
    if (const std::uint32_t row = load_u32(rdram, slot + cache_slot::float_row); row != 0) {
        anim_load_block(rdram, ctx, frame, slot, files[2], row, cache_slot::float_block);
    }
    store_u32(rdram, slot + cache_slot::in_use, 1);
    store_u32(rdram, slot + cache_slot::key, static_cast<std::uint32_t>(id));
    ret_u32(ctx, n);
}

// resource_cache_release(n): frees slot n and releases its blocks; the
// other header words stay. A slot outside the cache is left alone.
TALVEX_ROUTINE(resource_cache_release) {
    const std::int32_t n = static_cast<std::int32_t>(a0(ctx));
    if (n < 0 || n >= static_cast<std::int32_t>(cache_slot::count)) {
        return;
    }
    const std::uint32_t slot = cache_slot::at(static_cast<std::uint32_t>(n));
    store_u32(rdram, slot + cache_slot::in_use, 0);
    GuestStackFrame frame(rdram, ctx, 0);
    if (load_u32(rdram, slot + cache_slot::int_row) != 0) {
        frame.call(by_address::release_file, load_u32(rdram, slot + cache_slot::int_block));
    }
    if (load_u32(rdram, slot + cache_slot::float_row) != 0) {
        frame.call(by_address::release_file, load_u32(rdram, slot + cache_slot::float_block));
    }
}

// animation_sample(f, n, pos, a, b, c): channels 0-2 into pos[0..2], 3, 4
// and 5 into *a, *b and *c.
TALVEX_ROUTINE(animation_sample) {
    const std::int32_t f = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t n = anim_checked_slot(rdram, ctx, "animation_sample", static_cast<std::int32_t>(a1(ctx)));
    const std::uint32_t pos = a2(ctx);
    const AnimSample s = anim_sample(rdram, n, f);
    store_f32(rdram, pos, s.x);
    store_f32(rdram, pos + 4, s.y);
    store_f32(rdram, pos + 8, s.z);
    store_u32(rdram, a3(ctx), static_cast<std::uint32_t>(s.r3));
    store_u32(rdram, arg_u32(rdram, ctx, 4), static_cast<std::uint32_t>(s.r4));
    store_u32(rdram, arg_u32(rdram, ctx, 5), static_cast<std::uint32_t>(s.r5));
}

// camera_track_apply(f, n): the camera's target and rotation from a camera
// track; in game state 8 the target stays level, the first angle 0, and the
// scene's captions are dropped.
TALVEX_ROUTINE(camera_track_apply) {
    const std::int32_t f = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t n = anim_checked_slot(rdram, ctx, "camera_track_apply", static_cast<std::int32_t>(a1(ctx)));
    AnimSample s = anim_sample(rdram, n, f);
    if (load_s32(rdram, flow::game_state_words::state) == camera_state_flat) {
        s.y = 0.0f;
        s.r3 = 0;
        store_u32(rdram, load_u32(rdram, flow::scene_record_pointer) + scene_record::caption_count, 0);
    }
    GuestStackFrame frame(rdram, ctx, 0);
    frame.call(by_address::camera_set_target_script, s.x, s.y, std::bit_cast<std::uint32_t>(s.z));
    frame.call(by_address::camera_set_rotation_script, static_cast<std::uint32_t>(-s.r3), static_cast<std::uint32_t>(s.r4 + 2048),
        static_cast<std::uint32_t>(s.r5));
}

// apply_cached_animation(f, n, object): poses the object's render instance
// from frame f of the track (nothing for object 0). Definition kind 0x83
// sits 5 lower and turns with the game clock; 0x84 and 0x86 sit 16 higher.
TALVEX_ROUTINE(apply_cached_animation) {
    const std::int32_t f = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t object = a2(ctx);
    if (object == 0) {
        return;
    }
    const std::uint32_t n = anim_checked_slot(rdram, ctx, "apply_cached_animation", static_cast<std::int32_t>(a1(ctx)));
    AnimSample s = anim_sample(rdram, n, f);
    const std::uint32_t definition = load_u32(rdram, object + objects::object_record::definition);
    const std::uint8_t kind = load_u8(rdram, definition + objects::object_definition::index);
    if (kind == kind_spinning) {
        s.y -= 5.0f;
    } else if (kind == kind_raised_a || kind == kind_raised_b) {
        s.y += 16.0f;
    }
    const std::uint32_t instance =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(load_s16(rdram, object + objects::object_record::instance)));
    GuestStackFrame frame(rdram, ctx, 16);
    const std::uint32_t pos = frame.data();
    store_f32(rdram, pos, s.x);
    store_f32(rdram, pos + 4, s.y);
    store_f32(rdram, pos + 8, s.z);
    frame.call(by_address::instance_set_position, instance, pos);
    if (kind == kind_spinning) {
        frame.call(by_address::instance_set_rot_y, instance, static_cast<std::uint32_t>(-load_s32(rdram, clock::game_time)));
    } else {
        frame.call(by_address::instance_set_rot_x, instance, static_cast<std::uint32_t>(s.r3));
        frame.call(by_address::instance_set_rot_y, instance, static_cast<std::uint32_t>(0x400 - s.r4));
        frame.call(by_address::instance_set_rot_z, instance, static_cast<std::uint32_t>(s.r5));
    }
    const std::uint32_t slot = cache_slot::at(n);
    if ((load_u32(rdram, slot + cache_slot::present_mask) >> visibility_channel) & 1) {
        frame.call(by_address::instance_set_visible, instance, anim_channel_word(rdram, n, f, visibility_channel));
    }
}

namespace {

std::uint32_t anim_channel_bit(std::uint32_t c) {
    return 1u << (c & 31);
}

bool anim_same(std::uint32_t a, std::uint32_t b, bool is_float) {
    return is_float ? std::bit_cast<float>(a) == std::bit_cast<float>(b) : a == b;
}

// Builder pass 1: *value = v; the first value of the channel is recorded,
// and a channel whose values differ stops being constant (counted once).
void anim_build_scan(std::uint8_t* rdram, cpu_context* ctx, bool is_float) {
    const std::uint32_t value = a1(ctx);
    const std::uint32_t first = a2(ctx);
    const std::uint32_t bit = anim_channel_bit(a3(ctx));
    store_u32(rdram, a0(ctx), value);
    const std::uint32_t recorded = load_u32(rdram, first);
    if (anim_same(recorded, is_float ? anim_float_sentinel : anim_int_sentinel, is_float)) {
        store_u32(rdram, first, value);
        return;
    }
    if (anim_same(recorded, value, is_float)) {
        return;
    }
    const std::uint32_t slot = load_u32(rdram, current_slot_word);
    const std::uint32_t constant = load_u32(rdram, slot + cache_slot::constant_mask);
    if (constant & bit) {
        const std::uint32_t count = slot + (is_float ? cache_slot::float_row : cache_slot::int_row);
        store_u32(rdram, count, load_u32(rdram, count) + 1);
    }
    store_u32(rdram, slot + cache_slot::constant_mask, constant & ~bit);
}

// Builder pass 2: a present channel that varies takes the next column; any
// other takes the default as its one value and becomes constant.
void anim_build_assign(std::uint8_t* rdram, cpu_context* ctx, bool is_float) {
    const std::uint32_t first = a0(ctx);
    const std::uint32_t counter = a3(ctx);
    const std::uint32_t column = arg_u32(rdram, ctx, 4);
    const std::uint32_t bit = anim_channel_bit(arg_u32(rdram, ctx, 5));
    const std::uint32_t slot = load_u32(rdram, current_slot_word);
    const bool recorded = !anim_same(load_u32(rdram, first), is_float ? anim_float_sentinel : anim_int_sentinel, is_float);
    if (recorded && (load_u32(rdram, slot + cache_slot::present_mask) & bit) != 0) {
        if ((load_u32(rdram, slot + cache_slot::constant_mask) & bit) == 0) {
            store_u32(rdram, column, load_u32(rdram, counter));
            store_u32(rdram, counter, load_u32(rdram, counter) + 1);
        }
        return;
    }
    store_u32(rdram, first, a1(ctx));
    store_u32(rdram, slot + cache_slot::constant_mask, load_u32(rdram, slot + cache_slot::constant_mask) | bit);
}

// Builder pass 3: a varying channel's column of every frame, copied from
// the raw table (13 words a frame) into its block.
void anim_build_copy(std::uint8_t* rdram, cpu_context* ctx, bool is_float) {
    const std::uint32_t bit = anim_channel_bit(a0(ctx));
    const std::uint32_t column = a1(ctx);
    const std::uint32_t raw = a2(ctx);
    const std::uint32_t row = a3(ctx);
    const std::uint32_t slot = load_u32(rdram, current_slot_word);
    if (load_u32(rdram, slot + cache_slot::constant_mask) & bit) {
        return;
    }
    const std::uint32_t block = load_u32(rdram, slot + (is_float ? cache_slot::float_block : cache_slot::int_block));
    const std::int32_t frames = load_s32(rdram, slot + cache_slot::frame_count);
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::uint32_t u = static_cast<std::uint32_t>(i);
        store_u32(rdram, block + 4 * column + 4 * row * u, load_u32(rdram, raw + anim_raw_row_bytes * u));
    }
}

} // namespace

TALVEX_ROUTINE(anim_build_scan_float) {
    anim_build_scan(rdram, ctx, true);
}
TALVEX_ROUTINE(anim_build_scan_int) {
    anim_build_scan(rdram, ctx, false);
}
TALVEX_ROUTINE(anim_build_assign_float) {
    anim_build_assign(rdram, ctx, true);
}
TALVEX_ROUTINE(anim_build_assign_int) {
    anim_build_assign(rdram, ctx, false);
}
TALVEX_ROUTINE(anim_build_copy_float) {
    anim_build_copy(rdram, ctx, true);
}
TALVEX_ROUTINE(anim_build_copy_int) {
    anim_build_copy(rdram, ctx, false);
}
