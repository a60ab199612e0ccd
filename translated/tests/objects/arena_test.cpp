// The object fixtures themselves: whole frames of the passes in the game's
// order on a busy arena with the pool's checks after every frame, the checks
// catching a broken pool, and the render-instance fake's model.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest-spi.h>

#include <random>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::ArenaScenario;
using harness::Args;
using harness::render_instances;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t spawner_behaviour = 0x80400400u; // stand-in routine addresses
constexpr std::uint32_t idle_behaviour = 0x80400410u;

class ArenaFixtureTest : public harness::ObjectsTest {};

// Enemies drift, a spawner fires class-4 and class-5 shots, hits remove
// both parties, the walls take shots that leave, the sweep frees them: the
// pool stays whole frame after frame.
TEST_F(ArenaFixtureTest, ABusyArenaKeepsItsPoolWholeFrameAfterFrame) {
    ArenaScenario& arena = this->arena();
    arena.clock(100000, 40).speed_option(10);
    call(collision_table_init);
    // The seed is fixed, so runs with the same standard library repeat the same arena; how
    // uniform_int_distribution maps the generator's output may differ between libraries.
    std::mt19937 random(7);
    // These indexes and class 4's index 1 below are the ones the spawner draws from, so a new kind
    // of shot needs a definition here too.
    for (const std::uint32_t index : {4u, 7u, 8u}) {
        definitions.define(5, index, idle_behaviour).radius_source(2);
    }
    definitions.define(4, 1, idle_behaviour).radius_source(2);
    definitions.define(0, 9, idle_behaviour).radius_source(10);
    definitions.define(1, 3, spawner_behaviour);
    fake_indirect(idle_behaviour, [](std::uint8_t*, cpu_context*) {});
    std::uniform_int_distribution<int> coord(-25000, 25000), vel(-60, 60), shot_index(0, 3);
    // Captures the generator and the distributions by reference, so they have to outlive the
    // frames run below. Each call tries to create one shot at the spawner's own position.
    fake_indirect(spawner_behaviour, [&](std::uint8_t* rdram, cpu_context* ctx) {
        const std::uint32_t self = talvex::a0(ctx);
        const std::uint32_t at = self + object_record::pos_x;
        const std::uint32_t indexes[] = {1, 4, 7, 8};
        const std::uint32_t index = indexes[shot_index(random)];
        // Index 1 belongs to class 4, and 4, 7 and 8 to class 5; the class and index together pick
        // the definition record.
        const std::uint8_t cls = index == 1 ? 4 : 5;
        talvex::GuestStackFrame frame(rdram, ctx, 0);
        const std::uint32_t shot =
            talvex::call(rdram, ctx, korvalis::by_address::object_create, cls, harness::DefinitionBuilder::record_address(cls, index), at)
                .v0_u32();
        // A result of 0 means that no shot was made; storing velocities then would write to
        // addresses counted from 0.
        if (shot != 0) {
            talvex::store_u32(rdram, shot + object_record::vel_x, static_cast<std::uint32_t>(vel(random) * 4));
            talvex::store_u32(rdram, shot + object_record::vel_y, static_cast<std::uint32_t>(vel(random) * 4));
        }
    });
    for (const std::uint32_t routine : {address_of::collide_class0_class4, address_of::collide_class0_class5,
             address_of::collide_class4_class5, address_of::collide_class0_class1, address_of::collide_class0_class0}) {
        fake_indirect(routine, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 0x21); });
    }
    // Shots leave their spawner unharmed.
    for (const std::uint32_t routine : {address_of::collide_class1_class4, address_of::collide_class1_class5}) {
        // A shot starts on top of its spawner, so without the 0 answer the two could hit each
        // other as soon as it appears.
        fake_indirect(routine, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 0); });
    }
    for (int i = 0; i < 60; ++i) {
        arena.place(0, 9, {coord(random), coord(random)}, {vel(random), vel(random)});
    }
    for (int i = 0; i < 4; ++i) {
        arena.place(1, 3, {coord(random), coord(random)});
    }
    std::size_t most_shots = 0;
    for (int f = 0; f < 150; ++f) {
        arena.run();
        std::size_t shots = 0;
        for (const std::uint32_t o : arena.listed()) {
            // The objects placed by this test are of classes 0 and 1 and the created ones of
            // classes 4 and 5, so comparing with class_player_shot counts the shots alone.
            shots += image.read_byte(o + object_record::object_class) >= class_player_shot ? 1 : 0;
        }
        // Shots come and go, so the peak over all frames is checked instead of the count after the
        // last one.
        most_shots = std::max(most_shots, shots);
    }
    EXPECT_EQ(arena.frames_run(), 150);
    EXPECT_GT(most_shots, 10u) << "shots were alive at once";
    EXPECT_EQ(render_instances().live_count(), image.read_s32(object_count)) << "one instance per object";
}

TEST_F(ArenaFixtureTest, ThePoolChecksCatchABrokenPool) {
    ArenaScenario& arena = this->arena();
    arena.place(5, 3, {});
    const std::uint32_t prop = arena.place(1, 0, {});
    // EXPECT_NONFATAL_FAILURE passes when the block gives exactly one non-fatal failure whose text
    // contains the string. Each broken value is therefore put back before the next block, or its
    // failure would be counted there too.
    EXPECT_NONFATAL_FAILURE(
        {
            image.word(object_count, 3);
            arena.check_pool();
        },
        "object_count");
    image.word(object_count, 2);
    EXPECT_NONFATAL_FAILURE(
        {
            image.word(class5_index_counters + 4 * 3, 0);
            arena.check_pool();
        },
        "class-5 counter 3");
    // Counters are four bytes each, and the single class-5 object placed has index 3, so its
    // counter is 1 when the pool is whole.
    image.word(class5_index_counters + 4 * 3, 1);
    EXPECT_NONFATAL_FAILURE(
        {
            image.byte(prop + object_record::object_class, class_free_slot);
            arena.check_pool();
        },
        "a free slot is listed");
}

TEST_F(ArenaFixtureTest, DefinitionsLieInTheirPoolsWithTheBeginCommandsDefaults) {
    const harness::Definition d = definitions.define(0, 6, 0x80400500u);
    EXPECT_EQ(d.address(), korvalis::game::definitions::class0_record::at(6));
    EXPECT_EQ(image.read_byte(d.address()), 0u);
    EXPECT_EQ(image.read_byte(d.address() + 2), 6u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(d.address() + 0x06)), -1) << "nothing instantiated";
    EXPECT_EQ(image.read_s32(d.address() + 0x08), 20);
    EXPECT_EQ(image.read_s32(d.address() + 0x0C), 256);
    EXPECT_EQ(image.read_half(d.address() + 0x14), 256u);
    EXPECT_EQ(image.read_half(d.address() + 0x1A), 0x7FFFu);
    EXPECT_EQ(image.read_half(d.address() + 0x5A), 1u) << "class-0 indexes 5 to 8 push alone";
    EXPECT_EQ(image.read_word(d.address() + 0x54), 0x80400500u);
    // define() alone, with no animation asked for, already gives animation 0 a record.
    EXPECT_NE(d.animation_record(0), 0u);
    EXPECT_EQ(image.read_half(d.animation_record(0) + animation_record::cached_slot), 0xFFFFu);
    // Class 8 records lie inside a boss group, after its first 4 bytes and 96 bytes apart, so
    // index 2 is at offset 196.
    EXPECT_EQ(harness::DefinitionBuilder::record_address(8, 2), boss_group::at(0) + 4 + 96 * 2);
    EXPECT_EQ(image.read_s32(definitions.define(5, 9).address() + 0x58), 10000);
}

TEST_F(ArenaFixtureTest, TheRenderInstanceFakeKeepsWhatItIsGiven) {
    // The last argument is the address that set_frame_count names below, which ties the instances
    // made here to that frame count.
    const auto create = [&](std::uint32_t size) {
        return call_at(address_of::instance_create, Args().arg(3).arg(size).arg(0x80200000u).arg(0x80210000u)).v0();
    };
    std::vector<std::int32_t> made;
    for (int i = 0; i < 251; ++i) {
        made.push_back(create(2));
    }
    // The refused request leaves the totals alone: 251 instances of size 2 make 502.
    EXPECT_EQ(create(2), -1) << "251 live";
    EXPECT_EQ(image.read_s32(rendering::instance_size_total), 502);
    EXPECT_EQ(image.read_s32(rendering::instance_slot_count), 251);
    call_at(address_of::instance_destroy, Args().arg(made[10]));
    EXPECT_EQ(create(5), made[10]) << "the lowest free slot";
    // Freeing one instance of 2 and adding one of 5 turns 502 into 505.
    EXPECT_EQ(image.read_s32(rendering::instance_size_total), 505);

    const std::int32_t n = made[3];
    call_at(address_of::instance_set_scale, Args().arg(n).float_arg(2.5f));
    call_at(address_of::instance_set_rot_y, Args().arg(n).arg(-7));
    call_at(address_of::instance_set_visible, Args().arg(n).arg(0));
    call_at(address_of::instance_set_render_kind, Args().arg(n).arg(105));
    call_at(address_of::instance_set_flash_color, Args().arg(n).arg(1).arg(2).arg(3));
    EXPECT_EQ(render_instances()[n].scale, 2.5f);
    EXPECT_EQ(render_instances()[n].rot_y, -7);
    EXPECT_EQ(call_at(address_of::instance_is_visible, Args().arg(n)).v0(), 0);
    EXPECT_EQ(call_at(address_of::instance_render_kind, Args().arg(n)).v0(), 105);
    EXPECT_EQ(render_instances()[n].flash[2], 3);

    // Animation 4 has 6 frames for this address, so 0 to 5 are valid. The animation is set before
    // the frame because the limit is that of the instance's current animation.
    render_instances().set_frame_count(0x80210000u, 4, 6);
    call_at(address_of::instance_set_animation, Args().arg(n).arg(4));
    EXPECT_EQ(call_at(address_of::instance_frame_count, Args().arg(n)).v0(), 6);
    call_at(address_of::instance_set_frame, Args().arg(n).arg(5));
    call_at(address_of::instance_set_frame, Args().arg(n).arg(6));
    EXPECT_EQ(render_instances()[n].frame, 5) << "a frame equal to the count is refused";
    EXPECT_EQ(call_at(address_of::instance_frame_count, Args().arg(299)).v0(), 1) << "not live";

    call_at(address_of::instance_free_all);
    EXPECT_EQ(render_instances().live_count(), 0);
    EXPECT_EQ(image.read_s32(rendering::instance_slot_count), 0);
}

} // namespace
