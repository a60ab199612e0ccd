// The render-instance pool: 300 records of 120 bytes, the drawable side of
// game objects, text glyphs and effects. A free table (one word per slot, 1 =
// free) and four counters keep it; creation takes the lowest free slot from
// 1 on (the scene pass never draws slot 0) and is refused at 251 live
// instances. Indices given to the release routines are checked; the other
// routines trust theirs.
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
namespace instance = korvalis::game::rendering::render_instance;

namespace {

constexpr std::int32_t no_instance = -1;
constexpr std::uint32_t slot_free = 1;
constexpr std::uint32_t slot_in_use = 0;

std::uint32_t free_word(std::uint32_t slot) {
    return rendering::instance_free_table + 4 * slot;
}

bool instance_in_use(std::uint8_t* rdram, std::uint32_t slot) {
    return load_u32(rdram, free_word(slot)) == slot_in_use;
}

bool valid_slot(std::int32_t slot) {
    return slot >= 0 && slot < static_cast<std::int32_t>(rendering::render_instance_slots);
}

void add_to_count(std::uint8_t* rdram, std::uint32_t word, std::int32_t delta) {
    store_u32(rdram, word, static_cast<std::uint32_t>(add32(load_s32(rdram, word), delta)));
}

} // namespace

// instance_create(kind, size, owner, definition): a new instance in the
// lowest free slot from 1 on, or -1 at 251 live instances or with no free
// slot; adds the size to the running total.
TALVEX_ROUTINE(instance_create) {
    const std::uint32_t kind = a0(ctx);
    const std::uint32_t size = a1(ctx);
    const std::uint32_t owner = a2(ctx);
    const std::uint32_t definition = a3(ctx);
    if (load_s32(rdram, rendering::instance_live_count) >= rendering::instance_live_limit) {
        ret_s32(ctx, no_instance);
        return;
    }
    GuestStackFrame frame(rdram, ctx, 0, 2);
    // The size travels in the sixth argument slot; a3 and the fifth are not read.
    const std::int32_t index = frame.call(instance_alloc, no_instance, kind, 0u, 0u, 0u, size).v0_s32();
    if (index == no_instance) {
        ret_s32(ctx, no_instance);
        return;
    }
    const std::uint32_t record = instance::at(static_cast<std::uint32_t>(index));
    store_u8(rdram, record + instance::shadow, 0);
    store_u32(rdram, record + instance::owner, owner);
    store_u8(rdram, record + instance::kind_byte, static_cast<std::uint8_t>(kind));
    store_u32(rdram, record + instance::definition, definition);
    add_to_count(rdram, rendering::instance_size_total, static_cast<std::int32_t>(size));
    add_to_count(rdram, rendering::instance_live_count, 1);
    ret_s32(ctx, index);
}

// instance_alloc(slot, kind, animation resource, -, -, size): takes `slot`
// as given (free or not) when it is 0..299, or searches slots 1..299 for the
// first free one when it is negative (releasing slot 0 first for kind 0);
// initialises the record and marks the slot in use. -1 when there is none.
TALVEX_ROUTINE(instance_alloc) {
    std::int32_t slot = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t kind = a1(ctx);
    const std::uint32_t resource = a2(ctx);
    const std::uint32_t size = arg_u32(rdram, ctx, 5);
    GuestStackFrame frame(rdram, ctx, 0);
    if (slot < 0) {
        if (kind == 0 && instance_in_use(rdram, 0)) {
            call(rdram, ctx, instance_free, 0u);
        }
        slot = no_instance;
        for (std::uint32_t s = 1; s < rendering::render_instance_slots; ++s) {
            if (!instance_in_use(rdram, s)) {
                slot = static_cast<std::int32_t>(s);
                break;
            }
        }
        if (slot == no_instance) {
            ret_s32(ctx, no_instance);
            return;
        }
    } else if (!valid_slot(slot)) {
        ret_s32(ctx, no_instance);
        return;
    }
    const std::uint32_t s = static_cast<std::uint32_t>(slot);
    const std::uint32_t record = instance::at(s);
    add_to_count(rdram, rendering::instance_slot_count, 1);
    call(rdram, ctx, instance_init, s);
    store_u8(rdram, record + instance::cleared_byte, 0);
    store_u8(rdram, record + instance::glyph_code, 0);
    store_u16(rdram, record + instance::kind, static_cast<std::uint16_t>(kind));
    store_u8(rdram, record + instance::anim_resource, static_cast<std::uint8_t>(resource));
    store_u32(rdram, free_word(s), slot_in_use);
    store_u16(rdram, record + instance::frame, 1);
    store_u16(rdram, record + instance::instance_size, static_cast<std::uint16_t>(size));
    ret_s32(ctx, slot);
}

// instance_init(index): a cleared record with frame 1, visibility 3, glyph
// colour 48, no link, and its transform pointer at its own float transform.
TALVEX_ROUTINE(instance_init) {
    const std::uint32_t record = instance::at(a0(ctx));
    for (std::uint32_t k = 0; k < instance::size; k += 4) {
        store_u32(rdram, record + k, 0);
    }
    store_u16(rdram, record + instance::frame, 1);
    store_u8(rdram, record + instance::visibility, 3);
    store_u8(rdram, record + instance::glyph_colour, 48);
    store_u16(rdram, record + instance::link, 0xFFFFu);
    store_u32(rdram, record + instance::transform, record + instance::scale);
}

// instance_destroy(index): takes an in-use instance's size off the running
// total, then releases it.
TALVEX_ROUTINE(instance_destroy) {
    const std::int32_t index = static_cast<std::int32_t>(a0(ctx));
    if (valid_slot(index) && instance_in_use(rdram, static_cast<std::uint32_t>(index))) {
        const std::uint32_t record = instance::at(static_cast<std::uint32_t>(index));
        add_to_count(rdram, rendering::instance_size_total, -static_cast<std::int32_t>(load_u16(rdram, record + instance::instance_size)));
    }
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, instance_free, static_cast<std::uint32_t>(index));
}

// instance_free(index): 1 after releasing an in-use slot 0..299, else 0 with
// nothing changed.
TALVEX_ROUTINE(instance_free) {
    const std::int32_t index = static_cast<std::int32_t>(a0(ctx));
    if (!valid_slot(index) || !instance_in_use(rdram, static_cast<std::uint32_t>(index))) {
        ret_s32(ctx, 0);
        return;
    }
    store_u32(rdram, free_word(static_cast<std::uint32_t>(index)), slot_free);
    add_to_count(rdram, rendering::instance_slot_count, -1);
    add_to_count(rdram, rendering::instance_live_count, -1);
    ret_s32(ctx, 1);
}

// instance_free_all(): every slot free. The slot count loses the slots that
// were in use; memory never released reads as in use, so the first call
// after boot takes all 300 off it.
TALVEX_ROUTINE(instance_free_all) {
    (void)ctx;
    std::int32_t released = 0;
    for (std::uint32_t s = 0; s < rendering::render_instance_slots; ++s) {
        if (instance_in_use(rdram, s)) {
            ++released;
        }
        store_u32(rdram, free_word(s), slot_free);
    }
    add_to_count(rdram, rendering::instance_slot_count, -released);
    store_u32(rdram, rendering::instance_live_count, 0);
}

// instance_create_slot0(value): when slot 0 is free, creates an instance of
// kind 0 (which the free search places from slot 1 on); returns its argument.
// Nothing in the game calls it.
TALVEX_ROUTINE(instance_create_slot0) {
    const std::uint32_t value = a0(ctx);
    if (!instance_in_use(rdram, 0)) {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, instance_create, 0u, 0u, 0u, rendering::slot0_definition);
    }
    ret_u32(ctx, value);
}

// instance_kind_register(kind): kinds in use become at least kind + 1; the
// result is the kind.
TALVEX_ROUTINE(instance_kind_register) {
    const std::int32_t kind = static_cast<std::int32_t>(a0(ctx));
    if (kind >= load_s32(rdram, rendering::instance_kind_count)) {
        store_u32(rdram, rendering::instance_kind_count, static_cast<std::uint32_t>(add32(kind, 1)));
    }
    ret_s32(ctx, kind);
}

// instance_kind_register_animation(kind, record, ...): the record's first
// halfword, nothing else.
TALVEX_ROUTINE(instance_kind_register_animation) {
    ret_s32(ctx, load_s16(rdram, a1(ctx)));
}

// Entry points the game keeps but that do nothing with their arguments.
TALVEX_ROUTINE(instance_stub_a) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_b) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_c) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_80039C44) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_800399C0) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_800399CC) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_800399D8) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_80039450) {
    (void)rdram;
    (void)ctx;
}
TALVEX_ROUTINE(instance_stub_800391E8) {
    (void)rdram;
    (void)ctx;
}
// 0.
TALVEX_ROUTINE(instance_stub_d) {
    (void)rdram;
    ret_s32(ctx, 0);
}
// 1.
TALVEX_ROUTINE(instance_stub_80039CC4) {
    (void)rdram;
    ret_s32(ctx, 1);
}
// Its second argument.
TALVEX_ROUTINE(instance_stub_80039208) {
    (void)rdram;
    ret_u32(ctx, a1(ctx));
}
