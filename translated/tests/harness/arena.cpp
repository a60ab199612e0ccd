/*
 * Writes definition records into guest memory, creates objects from them and steps those objects
 * through the game's own passes. DefinitionBuilder fills a record and remembers its address, and
 * Definition edits it in place through the builder's image. ArenaScenario asks the builder for a
 * definition, calls object_create with it, then runs the chosen passes and checks the pool after
 * each frame. Both Definition and ArenaScenario keep a pointer to the builder, so the builder must
 * outlive them and stay where it is.
 */
#include "harness/arena.h"
#include "harness/game_data.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/debug.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace harness {

using namespace talvex;
using namespace korvalis::game;
namespace object_record = objects::object_record;
namespace record = definitions::record;
namespace address_of = korvalis::address_of;

// ---- Definitions -------------------------------------------------------------

namespace {

// The number of bytes define clears. Classes without a case of their own are cleared for the
// length of the common header.
std::uint32_t record_size(std::uint8_t cls) {
    switch (cls) {
    case 0:
        return definitions::class0_record::size;
    case 4:
    case 5:
        return definitions::class45_record::size;
    case 7:
        return definitions::class7_record::size;
    case 8:
        return definitions::class8_record::size;
    default:
        return record::header_size;
    }
}

// Class 0's spawn count: 1 for indexes 5 to 8, else 4.
constexpr std::uint32_t single_spawn_first = 5;
constexpr std::uint32_t single_spawn_last = 8;
// Index 34 of class 0 gets half of default_value_14; the same index in another class keeps the
// full value.
constexpr std::uint32_t half_health_index = 34;

} // namespace

// The address is the record's identity for define and ensure. Classes 4 and 5 share one pool, so
// the same index in both gives the same record; class 2 has a single record and ignores the index;
// a class above 8 falls to the class 9 pool.
std::uint32_t DefinitionBuilder::record_address(std::uint8_t cls, std::uint32_t index) {
    switch (cls) {
    case 0:
        return definitions::class0_record::at(index);
    case 1:
        return definitions::class1_record::at(index);
    case 2:
        return definitions::class2_record;
    case 3:
        return definitions::class3_record::at(index);
    case 4:
    case 5:
        return definitions::class45_record::at(index);
    case 6:
        return definitions::class6_record::at(index);
    case 7:
        return definitions::class7_record::at(index);
    case 8:
        return objects::boss_group::at(0) + definitions::class8_record::first + definitions::class8_record::size * index;
    default:
        return definitions::class9_record::at(index);
    }
}

// Starts the record afresh, so calling it again for the same class and index discards earlier
// edits, and a Definition already held for that record then sees the new contents. The fill has to
// come first, since it would wipe any field written before it.
Definition DefinitionBuilder::define(std::uint8_t cls, std::uint32_t index, std::uint32_t behaviour) {
    const std::uint32_t r = record_address(cls, index);
    defined_.insert(r);
    image_.fill(r, record_size(cls), 0)
        .byte(r + record::class_number, cls)
        .byte(r + record::index, static_cast<std::uint8_t>(index))
        .half(r + record::flags, 0xFFFF)
        .word(r + record::speed, static_cast<std::uint32_t>(definitions::default_speed))
        .word(r + record::scale, static_cast<std::uint32_t>(definitions::default_scale))
        .half(r + record::value_12, static_cast<std::uint16_t>(definitions::default_value_12))
        .half(r + record::value_14,
            static_cast<std::uint16_t>(
                cls == 0 && index == half_health_index ? definitions::default_value_14 / 2 : definitions::default_value_14))
        .half(r + record::reaim_interval, static_cast<std::uint16_t>(definitions::default_reaim_interval))
        .word(r + record::behaviour, behaviour);
    // Six halfwords, +0x1C to +0x26 in steps of 2, which the fill left at 0 and which must read as
    // -1.
    for (std::uint32_t field = record::kind0_slot; field <= record::kind2_resource; field += 2) {
        image_.half(r + field, 0xFFFF);
    }
    if (cls == 0) {
        image_.half(r + record::spawn_count, index >= single_spawn_first && index <= single_spawn_last ? 1 : 4);
    } else if (cls == 4 || cls == 5) {
        image_.word(r + record::lifetime, static_cast<std::uint32_t>(definitions::default_lifetime));
    }
    Definition d(*this, r);
    // Comes after the fill, because it stores a pointer in the record's animation table. Each
    // define therefore uses up one more scratch record.
    d.animation(0);
    return d;
}

// Looks up by address alone. After define(4, 2), ensure(5, 2) finds the same record already
// defined and returns it with class number 4 still in it.
Definition DefinitionBuilder::ensure(std::uint8_t cls, std::uint32_t index) {
    const std::uint32_t r = record_address(cls, index);
    return defined_.contains(r) ? Definition(*this, r) : define(cls, index);
}

// Hands out scratch records one after another from animation_scratch and never takes one back.
// Replacing an animation leaves the old record in place, so an address read earlier still points
// at the old contents.
std::uint32_t DefinitionBuilder::new_animation_record(const AnimationSpec& spec) {
    const std::uint32_t a = next_animation_;
    next_animation_ += objects::animation_record::size;
    namespace ar = objects::animation_record;
    image_.fill(a, ar::size, 0)
        .half(a + ar::animation_number, static_cast<std::uint16_t>(spec.animation_number))
        .half(a + ar::cached_slot, static_cast<std::uint16_t>(spec.cached_slot))
        .half(a + ar::render_kind, static_cast<std::uint16_t>(spec.render_kind))
        .half(a + ar::resource, static_cast<std::uint16_t>(spec.resource))
        .half(a + ar::rate, static_cast<std::uint16_t>(spec.rate))
        .byte(a + ar::sound_cue, spec.sound_cue)
        .byte(a + ar::sound_frame, spec.sound_frame);
    return a;
}

namespace {
namespace od = objects::object_definition;
} // namespace

Definition& Definition::definition_class(std::uint8_t v) {
    builder_->image().byte(address_ + od::definition_class, v);
    return *this;
}
Definition& Definition::render_type(std::uint8_t v) {
    builder_->image().byte(address_ + od::render_type, v);
    return *this;
}
Definition& Definition::score(std::int16_t v) {
    builder_->image().half(address_ + od::score, static_cast<std::uint16_t>(v));
    return *this;
}
Definition& Definition::instantiated_on_create() {
    builder_->image().half(address_ + od::instantiate, record::flag_defined);
    return *this;
}
Definition& Definition::speed(std::int32_t v) {
    builder_->image().word(address_ + record::speed, static_cast<std::uint32_t>(v));
    return *this;
}
Definition& Definition::scale(std::int32_t v) {
    builder_->image().word(address_ + od::scale, static_cast<std::uint32_t>(v));
    return *this;
}
Definition& Definition::size(std::int16_t v) {
    builder_->image().half(address_ + od::instance_size, static_cast<std::uint16_t>(v));
    return *this;
}
Definition& Definition::health(std::int16_t v) {
    builder_->image().half(address_ + od::health, static_cast<std::uint16_t>(v));
    return *this;
}
Definition& Definition::radius_source(std::int16_t v) {
    builder_->image().half(address_ + od::radius_source, static_cast<std::uint16_t>(v));
    return *this;
}
Definition& Definition::behaviour(std::uint32_t routine) {
    builder_->image().word(address_ + od::behaviour, routine);
    return *this;
}
// Each table entry is a 4-byte guest address, so animation n sits at od::animations + 4 * n. A
// spec that leaves animation_number at 0 takes n: animation(3) stores 3, while an explicit 7 stays
// 7. The numbering is done on a copy because the spec is const.
Definition& Definition::animation(std::uint32_t n, const AnimationSpec& spec) {
    AnimationSpec numbered = spec;
    if (spec.animation_number == 0) {
        numbered.animation_number = static_cast<std::int16_t>(n);
    }
    builder_->image().word(address_ + od::animations + 4 * n, builder_->new_animation_record(numbered));
    return *this;
}
// Clears the pointer alone; a record the entry pointed to stays in the scratch area.
Definition& Definition::no_animation(std::uint32_t n) {
    builder_->image().word(address_ + od::animations + 4 * n, 0);
    return *this;
}
std::uint32_t Definition::animation_record(std::uint32_t n) const {
    return builder_->image().read_word(address_ + od::animations + 4 * n);
}

// ---- The arena -----------------------------------------------------------------

ArenaScenario::ArenaScenario(std::uint8_t* rdram, DefinitionBuilder& definitions)
    : rdram_(rdram), image_(rdram), definitions_(&definitions) {
    // Building an arena empties the whole pool, so objects created before it are lost to the test.
    run_routine(address_of::objects_mark_all_free);
    constants(1400.0f, 0.5f, 0.5f);
}

ArenaScenario& ArenaScenario::clock(std::uint32_t game_clock, std::uint32_t frame_time) {
    image_.word(clock::game_time, game_clock).word(clock::frame_time, frame_time);
    return *this;
}
ArenaScenario& ArenaScenario::speed_option(std::int32_t option) {
    image_.word(flow::speed_option_word, static_cast<std::uint32_t>(option));
    return *this;
}
ArenaScenario& ArenaScenario::freeze_stamp(std::uint32_t stamp) {
    image_.word(flow::game_record::field(flow::game_record::freeze_stamp), stamp);
    return *this;
}
ArenaScenario& ArenaScenario::constants(float k, float k1, float k2) {
    image_.f32(objects::render_scale_divisor, k).f32(objects::motion_base_factor, k1).f32(objects::collision_base_factor, k2);
    return *this;
}

// object_create takes the position by guest address, so the vector is first written to
// arena_scratch, which every call overwrites. The velocity is not among the arguments and is
// stored in the new object afterwards, replacing whatever the creation left there. A return of 0
// must be caught before that, or the writes would land at the field offsets counted from address
// 0.
std::uint32_t ArenaScenario::place(std::uint8_t cls, std::uint32_t index, Vec3 position, Vec3 velocity) {
    const std::uint32_t definition = definitions_->ensure(cls, index).address();
    image_.words(arena_scratch,
        {static_cast<std::uint32_t>(position.x), static_cast<std::uint32_t>(position.y), static_cast<std::uint32_t>(position.z)});
    cpu_context ctx = make_context(rdram_, Args());
    const std::uint32_t o =
        call(rdram_, &ctx, get_function(static_cast<std::int32_t>(address_of::object_create)), cls, definition, arena_scratch).v0_u32();
    if (o == 0) {
        ADD_FAILURE() << "object_create refused an object of class " << int {cls} << " index " << index;
        return 0;
    }
    image_.word(o + object_record::vel_x, static_cast<std::uint32_t>(velocity.x))
        .word(o + object_record::vel_y, static_cast<std::uint32_t>(velocity.y))
        .word(o + object_record::vel_z, static_cast<std::uint32_t>(velocity.z));
    return o;
}

// The size test bounds the walk if the links form a loop. It stops at one entry more than the pool
// holds, 201 for 200 slots, a length that cannot satisfy both count checks in check_pool.
std::vector<std::uint32_t> ArenaScenario::listed() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t o = image_.read_word(objects::object_list_head); o != 0 && out.size() <= objects::object_pool_slots;
         o = image_.read_word(o + object_record::next)) {
        out.push_back(o);
    }
    return out;
}

// Each pass gets a fresh context with no arguments, so no register values carry over from one pass
// to the next; only guest memory does. The stack pointer is compared in its sign-extended 32-bit
// form, as the context's registers are wider than the guest address.
void ArenaScenario::run_routine(std::uint32_t address) const {
    cpu_context ctx = make_context(rdram_, Args());
    get_function(static_cast<std::int32_t>(address))(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_sp], sext32(stack_top)) << "a pass left sp moved";
}

void ArenaScenario::run(int frames, unsigned passes) {
    for (int f = 0; f < frames; ++f) {
        // Read once per frame, before the passes, so a pass that changes the frame time does not
        // alter which passes run in this frame.
        const bool moving_time = image_.read_word(clock::frame_time) != 0;
        const std::pair<unsigned, std::uint32_t> order[] = {
            {behaviours, address_of::objects_run_behaviours},
            {moving_time ? collide : 0u, address_of::objects_collide},
            {update, address_of::objects_update},
            {moving_time ? walls : 0u, address_of::objects_arena_bounds},
            {follow, address_of::attached_objects_follow},
            {sweep, address_of::objects_sweep_removed},
        };
        for (const auto& [pass, address] : order) {
            if ((passes & pass) != 0) {
                run_routine(address);
            }
        }
        // Advances after the passes, so they all see the time at the frame's start: from
        // clock(5000, 12), three frames run at 5000, 5012 and 5024 and leave 5036. This happens
        // even when no pass was chosen.
        image_.word(clock::game_time, image_.read_word(clock::game_time) + image_.read_word(clock::frame_time));
        ++frames_;
        // The number counts frames since the arena was made, across calls to run.
        SCOPED_TRACE("after frame " + std::to_string(frames_));
        check_pool();
    }
}

void ArenaScenario::check_pool() const {
    const std::vector<std::uint32_t> live = listed();
    const std::int32_t count = image_.read_s32(objects::object_count);
    EXPECT_EQ(static_cast<std::int32_t>(live.size()), count) << "the list's length is object_count";
    EXPECT_LE(count, static_cast<std::int32_t>(objects::object_pool_slots));
    std::map<std::uint32_t, std::int32_t> class5;
    for (const std::uint32_t o : live) {
        const std::uint8_t cls = image_.read_byte(o + object_record::object_class);
        EXPECT_NE(cls, objects::class_free_slot) << "a free slot is listed: 0x" << std::hex << o;
        if (cls == objects::class_enemy_shot) {
            // Reaches the index through the object's definition pointer, so the definition record
            // must still be intact while the object lives.
            ++class5[image_.read_byte(image_.read_word(o + object_record::definition) + objects::object_definition::index)];
        }
    }
    for (std::uint32_t i = 0; i < objects::class5_index_count; ++i) {
        // Indexing the map yields 0 for an index with no live object, so a counter left above 0
        // after its last object is gone fails here.
        EXPECT_EQ(image_.read_s32(objects::class5_index_counters + 4 * i), class5[i]) << "class-5 counter " << i;
    }
}

// ---- The fixture ------------------------------------------------------------------

void ObjectsTest::SetUp() {
    TranslatedTest::SetUp();
    fake_neighbours_outside("objects");
    fake(address_of::debug_print, [](std::uint8_t*, cpu_context*) {});
    game_data::write_all(image);
    image.string(debug::fatal_stop_format, "%s"); // a stop reads as the report itself
    // Replaces the default-built builder with one bound to this test's image, with no records
    // defined and the scratch addresses starting over. It must come before the first arena(),
    // which keeps the builder's address.
    definitions = DefinitionBuilder(image);
    call_at(address_of::objects_mark_all_free);
}

void ObjectsTest::TearDown() {
    // The arena holds the base fixture's rdram pointer, so it goes before the base is torn down.
    arena_.reset();
    TranslatedTest::TearDown();
}

// Made late so that a test can go without one. The first call empties the pool and resets the
// constants, so it belongs before any object is created by other means.
ArenaScenario& ObjectsTest::arena() {
    if (!arena_) {
        arena_ = std::make_unique<ArenaScenario>(rdram, definitions);
    }
    return *arena_;
}

// The object's instance halfword is a signed index into the fake's instances, so the object must
// already have one.
RenderInstance& ObjectsTest::rendered(std::uint32_t object) {
    return render_instances()[static_cast<std::int16_t>(image.read_half(object + object_record::instance))];
}

} // namespace harness
