// Definition instancing and level preparation. A definition record becomes
// usable when it is instantiated: it gets its render-instance kind, the
// resources its model and parts name are mapped to resource slots and loaded
// through the resource cache, and its parts are numbered. At game start and at
// every level start the game instantiates the records it needs: a fixed set,
// plus every record the wave and its round refer to, with companion records
// some object types pull in.
//
// Resource names are built from a prefix of the game image and the
// definition's name. A definition without a name, or a name too long for the
// game's 100-byte buffer, has no resource to load: that stops with a message
// naming the record and the number rather than reading address 0 or writing
// past the buffer.
#include "definition_commands.h"
#include "file_helpers.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <string>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::definitions;
using korvalis::definitions::store_s16;
using korvalis::files::guest_string;
using korvalis::files::message;
using korvalis::files::stop_with_message;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int16_t not_mapped = -1;
constexpr std::int16_t no_part_resource = -2;
constexpr std::uint32_t name_limit = 256; // longest text read from the image or the name pool
constexpr std::uint32_t kind_failed = 0xFFFFFFFFu;
constexpr std::uint32_t handle_failed = 0xFFFF;

// What happens to the definition's name after its first '.'.
enum class Extension {
    cut,     // the name ends there
    replace, // the text from the '.' on becomes the extension; a name without one gets the suffix
};

std::string record_label(std::uint8_t* rdram, std::uint32_t record) {
    return message("record %u:%u (0x%08X)", load_u8(rdram, record + record::class_number), load_u8(rdram, record + record::index), record);
}

// prefix + the name of `definition`, its extension handled as `mode`, into
// the 100-byte `buffer`.
void build_name(std::uint8_t* rdram, cpu_context* ctx, const char* routine, std::uint32_t record, std::uint32_t buffer,
    std::uint32_t prefix, std::int32_t definition, Extension mode, std::uint32_t extension = 0, std::uint32_t suffix = 0) {
    const std::uint32_t name = call(rdram, ctx, definition_lookup, definition).v0_u32();
    if (name == 0) {
        stop_with_message(
            rdram, ctx, message("%s: %s names definition %d, which has no name", routine, record_label(rdram, record).c_str(), definition));
    }
    std::string own = guest_string(rdram, name, name_limit);
    const std::size_t dot = own.find('.');
    std::string text = guest_string(rdram, prefix, name_limit) + own.substr(0, dot);
    if (mode == Extension::replace) {
        text += guest_string(rdram, dot == std::string::npos ? suffix : extension, name_limit);
    }
    if (text.size() >= resource_name_buffer) {
        stop_with_message(rdram, ctx,
            message("%s: the resource name of definition %d for %s is longer than %u characters", routine, definition,
                record_label(rdram, record).c_str(), resource_name_buffer - 1));
    }
    std::uint32_t p = buffer;
    for (const char c : text) {
        store_u8(rdram, p++, static_cast<std::uint8_t>(c));
    }
    store_u8(rdram, p, 0);
}

// The acquisition common to the three kinds: the map (filled with -1 first
// when its reset word is set), a slot for a definition not mapped yet
// (`slot_for_new` gives it) with its resource-table entry, then the resource
// loaded through the cache with the resource-load word set around the call.
struct KindTables {
    std::uint32_t map;
    std::uint32_t reset_word;
    std::uint32_t entry_flag; // the resource-table entry's loaded flag for slot 0
    std::uint32_t entry_size;
};
constexpr KindTables kind0_tables {
    kind0_slot_map, kind0_map_reset_word, models::render_record::at(0) + models::render_record::loaded, models::render_record::size};
constexpr KindTables kind1_tables {
    kind1_slot_map, kind1_map_reset_word, models::anim_resource::at(0) + models::anim_resource::loaded, models::anim_resource::size};
constexpr KindTables kind2_tables {
    kind2_slot_map, kind2_map_reset_word, models::texture_bank::at(0) + models::texture_bank::loaded, models::texture_bank::size};
// From an entry's loaded flag to its definition number.
constexpr std::uint32_t entry_definition = 2;
static_assert(models::render_record::asset_id - models::render_record::loaded == entry_definition);
static_assert(models::anim_resource::asset_id - models::anim_resource::loaded == entry_definition);
static_assert(models::texture_bank::asset_id - models::texture_bank::loaded == entry_definition);

template <typename NewSlot>
std::int32_t acquire(std::uint8_t* rdram, const KindTables& kind, std::int32_t definition, NewSlot slot_for_new) {
    if (load_u32(rdram, kind.reset_word) != 0) {
        for (std::uint32_t i = 0; i < slot_map_entries; ++i) {
            store_u16(rdram, kind.map + 2 * i, static_cast<std::uint16_t>(not_mapped));
        }
        store_u32(rdram, kind.reset_word, 0);
    }
    const std::uint32_t mapped = kind.map + 2 * static_cast<std::uint32_t>(definition);
    std::int32_t slot = load_s16(rdram, mapped);
    if (slot == not_mapped) {
        slot = slot_for_new();
        store_u16(rdram, mapped, static_cast<std::uint16_t>(slot));
        const std::uint32_t entry = kind.entry_flag + kind.entry_size * static_cast<std::uint32_t>(slot);
        store_u8(rdram, entry, 0);
        store_u16(rdram, entry + entry_definition, static_cast<std::uint16_t>(definition));
    }
    return slot;
}

// resource_get with the slot in the kind's argument, the resource-load word
// set for the duration of the call.
void load_slot(std::uint8_t* rdram, cpu_context* ctx, std::int32_t model, std::int32_t animation, std::int32_t data) {
    GuestStackFrame frame(rdram, ctx, 0);
    store_u32(rdram, resources::resource_load_word, 1);
    call(rdram, ctx, resource_get, model, animation, data);
    store_u32(rdram, resources::resource_load_word, 0);
}

// The next value of a never-reset slot counter.
std::int32_t next_counter_slot(std::uint8_t* rdram, std::uint32_t counter) {
    const std::uint32_t slot = load_u32(rdram, counter);
    store_u32(rdram, counter, slot + 1);
    return static_cast<std::int32_t>(slot);
}

std::uint32_t part_at(std::uint8_t* rdram, std::uint32_t record, std::uint32_t slot) {
    return load_u32(rdram, record + record::parts + 4 * slot);
}

std::int32_t s16_field(std::uint8_t* rdram, std::uint32_t a) {
    return load_s16(rdram, a);
}

// The records whose instantiated mark a pool reset clears, in the game's
// order: classes 9, 0, 3, 4/5, 7, 2, 6 and the first class-8 entries of the
// block area's one block.
struct RecordPool {
    std::uint32_t first, size, count;
};
constexpr RecordPool reset_pools[] = {
    {class9_records, class9_record::size, class9_record::count},
    {class0_records, class0_record::size, class0_record::count},
    {class3_records, class3_record::size, class3_record::count},
    {class45_records, class45_record::size, class45_record::count},
    {class7_records, class7_record::size, class7_record::count},
    {class2_record, record::header_size, 1},
    {class6_records, class6_record::size, class6_record::count},
    {objects::boss_group::at(0) + class8_record::first, class8_record::size, class8_reset_entries},
};

// ---- Level preparation ----------------------------------------------------------

// The record of a class and index.
std::uint32_t record_of(std::uint32_t cls, std::uint32_t i) {
    switch (cls) {
    case 0:
        return class0_record::at(i);
    case 1:
        return class1_record::at(i);
    case 3:
        return class3_record::at(i);
    case 4:
        return class45_record::at(i);
    case 6:
        return class6_record::at(i);
    case 7:
        return class7_record::at(i);
    default:
        return class9_record::at(i);
    }
}

enum Load : std::uint32_t { without_resources = 0, with_resources = 1 };

std::int32_t inst_record(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t record, Load load = with_resources) {
    return call(rdram, ctx, definition_instantiate, record, static_cast<std::uint32_t>(load)).v0_s32();
}
void inst(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cls, std::uint32_t i, Load load = with_resources) {
    inst_record(rdram, ctx, record_of(cls, i), load);
}
void inst_range(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t cls, std::uint32_t first, std::uint32_t last, Load load) {
    for (std::uint32_t i = first; i <= last; ++i) {
        inst(rdram, ctx, cls, i, load);
    }
}

// The records every preparation but mode 3 instantiates without resources.
constexpr std::uint32_t always_prepared[] = {38, 149, 59, 90, 91, 92, 93, 220, 94, 95, 96, 58};
// Class-9 records of a level.
constexpr std::uint32_t level_class9[] = {10, 11, 12, 13, 14, 19, 23, 24, 25, 32, 33, 143};

void set_summary_flag(std::uint8_t* rdram, std::uint8_t flag) {
    store_u8(rdram, waves::level_summary::flags, load_u8(rdram, waves::level_summary::flags) | flag);
}
void add_to_total(std::uint8_t* rdram, std::uint32_t total, std::int32_t count) {
    store_u16(rdram, total, static_cast<std::uint16_t>(load_s16(rdram, total) + count));
}

// The class-2 record's first instantiation keeps bytes 8..15 of two of its
// parts; every new instantiation resolves the four shared parts' resources
// with the class-2 record, falling back on those two parts' handles.
void prepare_class2(std::uint8_t* rdram, cpu_context* ctx) {
    if (inst_record(rdram, ctx, class2_record) != 1) {
        return;
    }
    const std::int32_t before = load_s32(rdram, class2_instantiation_count);
    store_u32(rdram, class2_instantiation_count, static_cast<std::uint32_t>(before + 1));
    std::uint32_t parts[2];
    for (std::uint32_t k = 0; k < 2; ++k) {
        parts[k] = part_at(rdram, class2_record, class2_copied_part_slots[k]);
        if (parts[k] == 0) {
            stop_with_message(
                rdram, ctx, message("definitions_prepare_level: the class-2 record has no part in slot %u", class2_copied_part_slots[k]));
        }
    }
    if (before == 0) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            for (std::uint32_t b = 8; b < part::size; ++b) {
                store_u8(rdram, class2_part_copies[k] + b - 8, load_u8(rdram, parts[k] + b));
            }
        }
    }
    for (std::uint32_t k = 0; k < shared_part_capacity; ++k) {
        const std::uint32_t fallback = parts[k < 2 ? 0 : 1];
        call(rdram, ctx, definition_file_name, class2_record, shared_parts + part::size * k,
            static_cast<std::uint32_t>(s16_field(rdram, fallback + part::kind1_handle)));
    }
}

// Every member of every group of the current round.
void prepare_round(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t round = load_u32(rdram, waves::current_round_record_word);
    if (round == 0) {
        stop_with_message(rdram, ctx, "definitions_prepare_level: the wave has a round but no round record is loaded");
    }
    const std::int32_t groups = load_s32(rdram, round + waves::round_record::group_count);
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::uint32_t group = waves::round_group::at(round, static_cast<std::uint32_t>(g));
        const std::int32_t members = load_s32(rdram, group + waves::round_group::member_count);
        for (std::int32_t m = 0; m < members; ++m) {
            const std::uint32_t member = waves::round_group::member(group, static_cast<std::uint32_t>(m));
            inst(rdram, ctx, 0, load_u32(rdram, member + waves::round_group::member_type));
        }
    }
}

// A boss group: the block's entries, then the records the boss's timed spawns
// throw.
void prepare_boss(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t block) {
    const std::uint32_t b = objects::boss_group::at(block);
    const std::int32_t entries = load_s32(rdram, b + objects::boss_group::entry_count);
    for (std::int32_t n = 0; n < entries; ++n) {
        inst_record(rdram, ctx, b + class8_record::first + class8_record::size * static_cast<std::uint32_t>(n));
    }
    for (std::uint32_t k = 0;; ++k) {
        const std::uint32_t spawn = objects::boss_timed_spawn::at(k);
        const std::int32_t class9 = load_s32(rdram, spawn + objects::boss_timed_spawn::class9_index);
        if (class9 <= 0) {
            break;
        }
        inst(rdram, ctx, 9, static_cast<std::uint32_t>(class9));
        const std::int32_t class0 = load_s32(rdram, spawn + objects::boss_timed_spawn::class0_type);
        if (class0 != -1) {
            inst(rdram, ctx, 0, static_cast<std::uint32_t>(class0));
        }
    }
    inst(rdram, ctx, 0, 33);
    for (std::uint32_t k = 0;; ++k) {
        const std::int32_t class9 = load_s32(rdram, objects::boss_timed_spawn::at(k) + objects::boss_timed_spawn::class9_index);
        if (class9 == -1) {
            break;
        }
        inst(rdram, ctx, 9, static_cast<std::uint32_t>(class9));
    }
}

// One group of the wave: the records of its class and type, and the level
// summary.
void prepare_group(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t group) {
    using namespace waves;
    const std::uint32_t cls = load_u8(rdram, group + wave_group::object_class);
    const std::uint32_t i = load_u8(rdram, group + wave_group::type);
    const std::int32_t count = load_s16(rdram, group + wave_group::count);
    switch (cls) {
    case 0:
        inst(rdram, ctx, 0, i);
        if (i >= 25 && i <= 28) {
            set_summary_flag(rdram, level_summary::flag_class0_types_25_to_28);
            if (i == 28) {
                inst(rdram, ctx, 9, 35);
            }
        }
        if (i == 20 || i == 24) {
            inst(rdram, ctx, 0, 33);
            inst(rdram, ctx, 0, 34);
        }
        if (i == 14) {
            inst(rdram, ctx, 1, 11);
        }
        if (i == 4) {
            inst(rdram, ctx, 1, 9);
        }
        if (i >= 9 && i <= 12) {
            inst(rdram, ctx, 0, i + 4);
            if (i == 10) {
                inst(rdram, ctx, 1, 11);
            }
        }
        if (i >= 17 && i <= 20) {
            inst(rdram, ctx, 0, i + 4);
        }
        break;
    case 1:
        set_summary_flag(rdram, level_summary::flag_class1);
        add_to_total(rdram, level_summary::class1_total, count);
        inst(rdram, ctx, 1, i);
        break;
    case 3:
        inst(rdram, ctx, 3, i);
        if ((load_u8(rdram, level_summary::flags) & (level_summary::flag_class0_types_25_to_28 | level_summary::flag_class7_types_3_4)) !=
            0) {
            inst(rdram, ctx, 3, i + 4);
        }
        add_to_total(rdram, level_summary::class3_total, count);
        break;
    case 7:
        if (i == 3 || i == 4) {
            set_summary_flag(rdram, level_summary::flag_class7_types_3_4);
        }
        break;
    case 8:
        set_summary_flag(rdram, level_summary::flag_boss);
        prepare_boss(rdram, ctx, i);
        break;
    case 9:
        inst(rdram, ctx, 9, i);
        break;
    default: {
        GuestStackFrame frame(rdram, ctx, 0);
        call(rdram, ctx, fatal_report, bad_wave_class_message, cls);
    }
    }
}

} // namespace

// definition_file_name(record, part, fallback handle): resolves the part's
// kind-1 resource. Definition -2: nothing; any other negative one: the part
// takes the fallback handle; otherwise the resource named after the
// definition is acquired, and a slot that cannot be mapped (0xFFFF) is the
// game's fatal report with the name.
TALVEX_ROUTINE(definition_file_name) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t part = a1(ctx);
    const std::uint32_t fallback = a2(ctx);
    const std::int32_t definition = s16_field(rdram, part + part::kind1_resource);
    if (definition == no_part_resource) {
        return;
    }
    if (definition < 0) {
        store_u16(rdram, part + part::kind1_handle, static_cast<std::uint16_t>(fallback));
        return;
    }
    GuestStackFrame frame(rdram, ctx, resource_name_buffer);
    const std::uint32_t name = frame.data();
    build_name(rdram, ctx, "definition_file_name", record, name, part_name_prefix, definition, Extension::replace, part_name_extension,
        part_name_suffix);
    const std::uint32_t v = call(rdram, ctx, resource_acquire_kind1, load_u8(rdram, record + record::kind),
        static_cast<std::uint32_t>(s16_field(rdram, part + part::kind1_handle)), name, definition)
                                .v0_u32();
    if ((v & 0xFFFF) == handle_failed) {
        store_s16(rdram, part + part::kind1_handle, -1);
        call(rdram, ctx, fatal_report, part_resource_missing_message, name);
        return;
    }
    store_u16(rdram, part + part::kind1_handle, static_cast<std::uint16_t>(v));
}

// definition_instantiate(record, load flag): 2 when the record is already
// instantiated, else 1 once it has its instance kind, its resources (the
// model and the third resource only with the load flag; the kind-2 resource
// always) and its numbered parts. A record never defined, or a kind the
// renderer refuses, is the game's fatal report.
TALVEX_ROUTINE(definition_instantiate) {
    const std::uint32_t r = a0(ctx);
    const bool load = a1(ctx) != 0;
    const std::int32_t flags = load_s16(rdram, r + record::flags);
    if (flags < 0) {
        ret_s32(ctx, 2);
        return;
    }
    GuestStackFrame frame(rdram, ctx, resource_name_buffer, 1);
    const std::uint32_t name = frame.data();
    if ((flags & record::flag_defined) == 0) {
        call(rdram, ctx, fatal_report, not_defined_message);
    }
    const std::uint32_t k = load_u8(rdram, r + record::kind);
    if (call(rdram, ctx, by_address::instance_kind_register, k).v0_u32() == kind_failed) {
        call(rdram, ctx, fatal_report, no_instance_kind_message);
    }

    // The model: its name only matters where it is acquired.
    if (load) {
        const std::int32_t model = s16_field(rdram, r + record::model);
        build_name(rdram, ctx, "definition_instantiate", r, name, model_name_prefix, model, Extension::cut);
        const std::int32_t slot =
            call(rdram, ctx, resource_acquire_kind0, k, static_cast<std::uint32_t>(s16_field(rdram, r + record::kind0_slot)), name, model)
                .v0_s32();
        store_s16(rdram, r + record::kind0_slot, slot);
    } else {
        store_s16(rdram, r + record::kind0_slot, -1);
    }

    const std::int32_t kind2 = s16_field(rdram, r + record::kind2_resource);
    if (kind2 != -1) {
        build_name(rdram, ctx, "definition_instantiate", r, name, kind2_name_prefix, kind2, Extension::replace, kind2_name_extension,
            kind2_name_suffix);
        const std::int32_t slot =
            call(rdram, ctx, resource_acquire_kind2, static_cast<std::uint32_t>(s16_field(rdram, r + record::kind2_slot)), name, kind2)
                .v0_s32();
        store_s16(rdram, r + record::kind2_slot, slot);
    }

    if (load) {
        call(rdram, ctx, resource_acquire_nop, k, static_cast<std::uint32_t>(s16_field(rdram, r + record::third_handle)), name);
        store_s16(rdram, r + record::third_handle, -1);
    }

    const std::uint32_t p0 = part_at(rdram, r, 0);
    if (p0 == 0) {
        stop_with_message(rdram, ctx, message("definition_instantiate: %s has no part in slot 0", record_label(rdram, r).c_str()));
    }
    for (std::uint32_t s = 0; s < record::part_slots; ++s) {
        const std::uint32_t p = part_at(rdram, r, s);
        if (p == 0) {
            continue;
        }
        call(rdram, ctx, definition_file_name, r, p, static_cast<std::uint32_t>(s16_field(rdram, p0 + part::kind1_handle)));
        if (s16_field(rdram, p + part::kind) == -1) {
            store_u16(rdram, p + part::kind, load_u16(rdram, p0 + part::kind));
        }
        const std::int32_t cached = s16_field(rdram, p + part::cached_resource);
        if (cached != -1) {
            const std::uint32_t cached_name = call(rdram, ctx, definition_lookup, cached).v0_u32();
            if (cached_name == 0) {
                stop_with_message(rdram, ctx,
                    message("definition_instantiate: part %u of %s names definition %d, which has no name", s,
                        record_label(rdram, r).c_str(), cached));
            }
            const std::int32_t handle = call(rdram, ctx, by_address::resource_cache_get, cached, cached_name).v0_s32();
            store_s16(rdram, p + part::cached_handle, handle);
        }
        store_u16(rdram, p + part::slot, static_cast<std::uint16_t>(s));
        frame.call(by_address::instance_kind_register_animation, k, p, static_cast<std::uint32_t>(s16_field(rdram, r + record::kind0_slot)),
            static_cast<std::uint32_t>(s16_field(rdram, r + record::third_handle)),
            static_cast<std::uint32_t>(s16_field(rdram, r + record::kind2_slot)));
    }
    store_u16(rdram, r + record::flags, static_cast<std::uint16_t>(flags | record::flag_instantiated));
    ret_s32(ctx, 1);
}

// resource_acquire_kind0(slot, current, name, definition): the slot the
// caller passes (the record's kind number) for a model not mapped yet; the
// mapped slot, its model loaded.
TALVEX_ROUTINE(resource_acquire_kind0) {
    const std::int32_t requested = static_cast<std::int32_t>(a0(ctx));
    const std::int32_t definition = static_cast<std::int32_t>(a3(ctx));
    const std::int32_t slot = acquire(rdram, kind0_tables, definition, [&] { return requested; });
    load_slot(rdram, ctx, slot, -1, -1);
    ret_s32(ctx, slot);
}

// resource_acquire_kind1(owner kind, current, name, definition): the next
// kind-1 slot for a resource not mapped yet; the mapped slot, loaded.
TALVEX_ROUTINE(resource_acquire_kind1) {
    const std::int32_t definition = static_cast<std::int32_t>(a3(ctx));
    const std::int32_t slot = acquire(rdram, kind1_tables, definition, [&] { return next_counter_slot(rdram, kind1_slot_counter); });
    load_slot(rdram, ctx, -1, slot, -1);
    ret_s32(ctx, slot);
}

// resource_acquire_kind2(current, name, definition): the next kind-2 slot
// for a resource not mapped yet; the mapped slot, loaded.
TALVEX_ROUTINE(resource_acquire_kind2) {
    const std::int32_t definition = static_cast<std::int32_t>(a2(ctx));
    const std::int32_t slot = acquire(rdram, kind2_tables, definition, [&] { return next_counter_slot(rdram, kind2_slot_counter); });
    load_slot(rdram, ctx, -1, -1, slot);
    ret_s32(ctx, slot);
}

// resource_acquire_nop(kind, current, name): the acquisition hook of a
// record's third resource; it does nothing.
TALVEX_ROUTINE(resource_acquire_nop) {
    (void)rdram;
    (void)ctx;
}

// definitions_reset_instances(): every record but those of class 1 is no
// longer instantiated (the resource pool's reset; class-1 records keep their
// mark).
TALVEX_ROUTINE(definitions_reset_instances) {
    (void)ctx;
    for (const RecordPool& pool : reset_pools) {
        for (std::uint32_t i = 0; i < pool.count; ++i) {
            const std::uint32_t flags = pool.first + pool.size * i + record::flags;
            store_u16(rdram, flags, static_cast<std::uint16_t>(load_u16(rdram, flags) & ~record::flag_instantiated));
        }
    }
}

// definitions_prepare_level(mode): clears the level summary; then, except in
// mode 3, instantiates the fixed set without resources; mode 1 (the game's
// initialisation) adds two records with resources; mode 2 (a level start)
// the player's records, the shared classes, the fixed records of the objects
// code and everything the wave's groups and its round name.
TALVEX_ROUTINE(definitions_prepare_level) {
    const std::uint32_t mode = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    store_u8(rdram, waves::level_summary::flags, load_u8(rdram, waves::level_summary::flags) & ~waves::level_summary::flags_derived);
    store_u16(rdram, waves::level_summary::class1_total, 0);
    store_u16(rdram, waves::level_summary::class3_total, 0);
    if (mode == 3) {
        return;
    }
    inst_range(rdram, ctx, 9, 170, 179, without_resources);
    inst_range(rdram, ctx, 9, 97, 122, without_resources);
    for (const std::uint32_t i : always_prepared) {
        inst(rdram, ctx, 9, i, without_resources);
    }
    if (mode == 1) {
        inst(rdram, ctx, 9, 149);
        inst(rdram, ctx, 9, 150);
        return;
    }
    if (mode != 2) {
        return;
    }
    prepare_class2(rdram, ctx);
    inst_range(rdram, ctx, 6, 0, 3, with_resources);
    inst_range(rdram, ctx, 4, 0, 10, with_resources);
    inst_range(rdram, ctx, 7, 0, 15, without_resources);
    for (const std::uint32_t i : level_class9) {
        inst(rdram, ctx, 9, i);
    }
    call(rdram, ctx, by_address::definitions_prepare_fixed);
    const std::uint32_t wave = waves::wave_record_address;
    if (load_s32(rdram, wave + waves::wave_record::arena_layout) != -1) {
        inst(rdram, ctx, 1, 13);
        inst(rdram, ctx, 1, 10);
    }
    if (load_s32(rdram, wave + waves::wave_record::round_index) != -1) {
        prepare_round(rdram, ctx);
    }
    for (std::int32_t k = 0; k < load_s32(rdram, wave + waves::wave_record::group_count); ++k) {
        prepare_group(rdram, ctx, waves::wave_group::at(static_cast<std::uint32_t>(k)));
    }
}
