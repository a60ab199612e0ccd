// The object pool: creation and its refusals, the live list and freeing,
// the sweep, mass removal, and the two setters every behaviour calls.
#include "harness/arena.h"
#include "harness/render_instances.h"

#include "talvex/translated.h"
#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <bit>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::objects;
using harness::Args;
using harness::Lines;
using harness::render_instances;
namespace address_of = korvalis::address_of;

// Guest address of the three-word coordinate block handed to the pool's functions. Each creation
// through the fixture overwrites it, so a test that needs particular coordinates there writes them
// just before its call.
constexpr std::uint32_t position = 0x80200000u;
constexpr std::uint32_t stored_routine = 0x80400100u; // stored only

// Fixture for the pool tests. Its helpers go through the emulated memory image, so the assertions
// see the records, list links and counters as the translated routines leave them. Instance state
// is checked separately, through the harness's render instances.
class ObjectPoolTest : public harness::ObjectsTest {
protected:
    // Writes x, y and z as raw words at the shared block, then calls object_create with class,
    // definition and the block's address. The result is the new record's guest address, or 0 when
    // creation was refused; callers that go on to use the object rely on it being non-zero.
    std::uint32_t create(std::uint8_t cls, std::uint32_t definition, std::int32_t x = 0, std::int32_t y = 0, std::int32_t z = 0) {
        image.words(position, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)});
        return call(object_create, Args().arg(cls).arg(definition).arg(position)).v0_u32();
    }
    // Follows the next links from the head, so the result is in list order, front first. The size
    // bound ends the walk after 201 entries: a list that loops back on itself then fails a
    // comparison instead of hanging the test.
    std::vector<std::uint32_t> listed() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t o = image.read_word(object_list_head); o != 0 && out.size() <= object_pool_slots;
             o = image.read_word(o + object_record::next)) {
            out.push_back(o);
        }
        return out;
    }
    std::int32_t count() const { return image.read_s32(object_count); }
    // Halfwords are read unsigned, so the cast restores the sign; without it a radius of -31 would
    // read as 65505.
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(image.read_half(a)); }
};

TEST_F(ObjectPoolTest, CreationFillsTheRecordFromTheDefinitionAndTheArguments) {
    const std::uint32_t def = definitions.define(0, 3, stored_routine)
                                  .render_type(7)
                                  .size(40)
                                  .health(300)
                                  .radius_source(96)
                                  .scale(512)
                                  .animation(0, {.animation_number = 5, .render_kind = 9})
                                  .address();
    // A time found nowhere else in the test shows that the stamp comes from the game clock. The
    // divisor 700 turns the position factor 1400 / divisor into exactly 2.
    image.word(clock::game_time, 4321).f32(render_scale_divisor, 700.0f);
    // The slot is filled with junk so that a field creation fails to write shows up as 0x5A bytes
    // instead of passing as zero. The class byte has to be set back to the free marker afterwards,
    // or the slot would count as taken.
    image.fill(object_record::at(0), object_record::size, 0x5A).byte(object_record::at(0) + object_record::object_class, class_free_slot);
    clear_trace();

    const std::uint32_t o = create(0, def, 100, -200, 300);
    ASSERT_EQ(o, object_record::at(0)) << "the first free slot in pool order";
    EXPECT_EQ(image.read_word(object_list_head), o);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(image.read_byte(o + object_record::object_class), 0u);
    EXPECT_EQ(image.read_word(o + object_record::definition), def);
    EXPECT_EQ(s16(o + object_record::instance_size), 40);
    EXPECT_EQ(image.read_s32(o + object_record::pos_x), 100);
    EXPECT_EQ(image.read_s32(o + object_record::pos_y), -200);
    EXPECT_EQ(image.read_s32(o + object_record::pos_z), 300);
    EXPECT_EQ(s16(o + object_record::health), 300);
    EXPECT_EQ(s16(o + object_record::radius), 3000);
    EXPECT_EQ(image.read_s32(o + object_record::cruise_speed), -1);
    EXPECT_EQ(image.read_word(o + object_record::stamp), 4321u);
    EXPECT_EQ(image.read_word(o + object_record::behaviour), stored_routine);
    EXPECT_EQ(image.read_word(o + object_record::next), 0u);
    EXPECT_EQ(image.read_byte(o + object_record::animation), 0u);
    EXPECT_EQ(image.read_s32(o + object_record::anim_phase), 256);
    // These words must be cleared explicitly by creation: after the fill, one left alone would
    // read 0x5A5A5A5A.
    for (const std::uint32_t cleared : {object_record::flags, object_record::speed, object_record::parent, object_record::frame_callback,
             object_record::vel_x, object_record::vel_y, object_record::vel_z, object_record::bounds_exempt}) {
        EXPECT_EQ(image.read_word(o + cleared), 0u) << "+0x" << std::hex << cleared;
    }

    // The record keeps a signed 16-bit handle to its render instance, which is also the index into
    // the harness's table. The instance points back through its owner, so both directions of the
    // link are checked.
    const std::int16_t n = s16(o + object_record::instance);
    const harness::RenderInstance& instance = render_instances()[n];
    EXPECT_TRUE(instance.live);
    EXPECT_EQ(instance.owner, o);
    EXPECT_EQ(instance.definition, def);
    EXPECT_EQ(instance.render_type, 7);
    EXPECT_EQ(instance.size, 40);
    // The definition's scale is shifted to fixed point before the division: 512 << 12 is 2097152,
    // and divided by 40960 that gives 51.2.
    EXPECT_EQ(instance.scale, static_cast<float>(512 << 12) / 40960.0f);
    // World (100, -200, 300) becomes (200, 600, -400) at the factor of 2, with the second and
    // third axes swapped.
    EXPECT_EQ(instance.position[0], 100.0f * 1400.0f / 700.0f);
    EXPECT_EQ(instance.position[1], 300.0f * 1400.0f / 700.0f) << "height is the render instance's second axis";
    EXPECT_EQ(instance.position[2], -200.0f * 1400.0f / 700.0f);
    EXPECT_EQ(instance.animation, 5);
    EXPECT_EQ(instance.render_kind, 9);
    EXPECT_EQ(image.read_s32(rendering::instance_size_total), 40);
    // Formatting with an empty name yields just the bracketed arguments; dropping the opening
    // bracket lets them continue the call text begun here. Using front() also requires the
    // instance to be the first traced call of the creation.
    EXPECT_EQ(trace().front(), "instance_create(7, 40, " + harness::format_call("", std::vector<std::uint32_t> {o, def}).substr(1));
}

TEST_F(ObjectPoolTest, RadiusIsThreeThousandTimesTheSourceOverNinetySix) {
    // The division truncates toward zero: 1 x 3000 / 96 is 31.25 and gives 31, and -1 gives -31,
    // not -32. For 1000 the product 3000000 is far beyond 16 bits although the result 31250 still
    // fits, so the multiplication needs 32-bit arithmetic.
    const struct {
        std::int16_t source;
        std::int16_t radius;
    } cases[] = {{96, 3000}, {1, 31}, {0, 0}, {-1, -31}, {1000, 31250}};
    for (const auto& c : cases) {
        const std::uint32_t def = definitions.define(1, 2).radius_source(c.source).address();
        EXPECT_EQ(s16(create(1, def) + object_record::radius), c.radius) << c.source;
    }
}

// The three objects take slots 0, 1 and 2 in order of creation, while the list runs the other way
// because each one is linked in at the head.
TEST_F(ObjectPoolTest, NewObjectsGoToTheFrontAndFreeingUnlinks) {
    const std::uint32_t def = definitions.define(1, 0).address();
    const std::uint32_t a = create(1, def);
    const std::uint32_t b = create(1, def);
    const std::uint32_t c = create(1, def);
    EXPECT_EQ(listed(), (std::vector<std::uint32_t> {c, b, a}));

    // The second argument is the object's predecessor in the list. Here c stands before b, so c's
    // next link is redirected to a.
    call(object_free, Args().arg(b).arg(c));
    EXPECT_EQ(listed(), (std::vector<std::uint32_t> {c, a}));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(image.read_byte(b + object_record::object_class), class_free_slot);
    EXPECT_EQ(image.read_word(b + object_record::next), a) << "a walk can step on from a freed object";
    EXPECT_FALSE(rendered(b).live);

    // A predecessor of 0 says that the object is the head, so the head word itself has to move on
    // to a.
    call(object_free, Args().arg(c).arg(0));
    EXPECT_EQ(image.read_word(object_list_head), a);
    // Both b (slot 1) and c (slot 2) are free now, and c was freed last. Getting b back shows that
    // the search runs in pool order and not by most recent release.
    EXPECT_EQ(create(1, def), b) << "the lowest free slot is taken again";
}

TEST_F(ObjectPoolTest, TheTwoHundredAndFirstCreationChangesNothing) {
    const std::uint32_t def = definitions.define(9, 5).address();
    for (std::uint32_t i = 0; i < object_pool_slots; ++i) {
        ASSERT_NE(create(9, def), 0u) << i;
    }
    // Snapshot of every record's bytes, so that a refused creation that had written even one field
    // before giving up would be noticed.
    const std::vector<std::uint8_t> pool = image.read_bytes(object_pool, object_pool_slots * object_record::size);
    const std::uint32_t head = image.read_word(object_list_head);
    // The 200 successful creations left their own calls in the trace; it is emptied so that the
    // later check covers the refused one alone.
    clear_trace();
    EXPECT_EQ(create(9, def), 0u);
    EXPECT_EQ(count(), 200);
    EXPECT_EQ(image.read_word(object_list_head), head);
    EXPECT_EQ(image.read_bytes(object_pool, object_pool_slots * object_record::size), pool);
    EXPECT_EQ(render_instances().live_count(), 200);
    EXPECT_EQ(trace(), Lines {}) << "a trace report at most, no instance";
}

// Slots and count out of step (a slot taken behind the pool's back): no
// free slot below 200 live objects is a full pool, not a write past it.
TEST_F(ObjectPoolTest, NoFreeSlotBelowTwoHundredObjectsReturnsZeroAndChangesNothing) {
    // The definition is marked as still to be instantiated, so the empty trace at the end also
    // proves that the slot search fails before any instantiation is attempted.
    const std::uint32_t def = definitions.define(1, 1).instantiated_on_create().address();
    // Only the class byte is set, which is what makes a slot count as taken. Nothing is linked, so
    // the list head is expected to stay 0.
    for (std::uint32_t k = 0; k < object_pool_slots; ++k) {
        image.byte(object_record::at(k) + object_record::object_class, class_prop);
    }
    // With 150 the live count is below the limit of 200, so a test of the count alone would let
    // the creation through; the search over the slots has to be what refuses it.
    image.word(object_count, 150);
    const std::vector<std::uint8_t> pool = image.read_bytes(object_pool, object_pool_slots * object_record::size);
    clear_trace();
    EXPECT_EQ(create(1, def), 0u);
    EXPECT_EQ(count(), 150);
    EXPECT_EQ(image.read_word(object_list_head), 0u);
    EXPECT_EQ(image.read_bytes(object_pool, object_pool_slots * object_record::size), pool);
    EXPECT_EQ(trace(), Lines {}) << "no instance and no instantiation";
}

TEST_F(ObjectPoolTest, ARefusedRenderInstanceLeavesTheSlotFree) {
    const std::uint32_t def = definitions.define(1, 1).address();
    // A handle of -1 is the renderer's refusal. Creation must then return 0 with the object
    // neither linked nor counted and the class byte reading free, otherwise the slot would be lost
    // to later creations.
    fake_neighbour(address_of::instance_create).returns(-1);
    EXPECT_EQ(create(1, def), 0u);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(image.read_word(object_list_head), 0u);
    EXPECT_EQ(image.read_byte(object_record::at(0) + object_record::object_class), class_free_slot);
}

TEST_F(ObjectPoolTest, ADefinitionNotYetInstantiatedIsInstantiatedFirst) {
    // One name pointer per class from 0 to 9, spaced 0x10 apart, so the expected name follows from
    // the class: class 5 gives 0x80300000 + 0x50 = 0x80300050.
    image.words(class_names,
        {0x80300000u, 0x80300010u, 0x80300020u, 0x80300030u, 0x80300040u, 0x80300050u, 0x80300060u, 0x80300070u, 0x80300080u, 0x80300090u});
    std::vector<std::vector<std::uint32_t>> reports;
    // Records the message address and the first argument of each report, in order. The list is
    // cleared per case, so the comparison below also fails on an extra report.
    fake(address_of::debug_report, [&reports](std::uint8_t*, cpu_context* ctx) { reports.push_back({talvex::a0(ctx), talvex::a1(ctx)}); });
    // Each class reports its name. Classes 0, 4, 5 and 9 follow that with a second message
    // carrying the definition index, with 4 and 5 sharing one message; classes 1 and 7 stop after
    // the first.
    const struct {
        std::uint8_t cls;
        std::uint32_t index;
        std::uint32_t second_report; // 0 = none
    } cases[] = {{0, 12, create_class0_message}, {4, 2, create_shot_message}, {5, 9, create_shot_message}, {9, 200, create_class9_message},
        {1, 3, 0}, {7, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.cls));
        const std::uint32_t def = definitions.define(c.cls, c.index).instantiated_on_create().address();
        reports.clear();
        clear_trace();
        ASSERT_NE(create(c.cls, def), 0u);
        std::vector<std::vector<std::uint32_t>> expected {{create_class_message, 0x80300000u + 0x10u * c.cls}};
        if (c.second_report != 0) {
            expected.push_back({c.second_report, c.index});
        }
        EXPECT_EQ(reports, expected);
        // Instantiation must be the first traced call of the creation, ahead of the render
        // instance that depends on the definition.
        EXPECT_EQ(trace().front(), harness::format_call("definition_instantiate", std::vector<std::uint32_t> {def, 1}));
    }
}

TEST_F(ObjectPoolTest, ClassFiveCountersFollowCreationAndFreeingAndIndexesSevenAndEightReleaseTheirTrail) {
    // object_free reaches the trail release through its address.
    std::vector<std::vector<std::uint32_t>> released;
    fake_indirect(address_of::homing_trail_release, [&](std::uint8_t*, cpu_context* ctx) { released.push_back({talvex::a0(ctx)}); });
    std::vector<std::uint32_t> shots;
    // Index 7 appears twice so that its counter must reach 2, which tells counting apart from
    // merely setting a flag. The order also fixes the expected release order, since the list holds
    // the newest shot first.
    for (std::uint32_t index : {4u, 6u, 7u, 7u, 8u, 10u}) {
        shots.push_back(create(5, definitions.ensure(5, index).address()));
    }
    // The counters are consecutive 32-bit words, one per definition index, hence the step of 4
    // bytes.
    EXPECT_EQ(image.read_s32(class5_index_counters + 4 * 7), 2);
    EXPECT_EQ(image.read_s32(class5_index_counters + 4 * 10), 1);
    for (const std::uint32_t o : shots) {
        image.byte(o + object_record::remove, remove_at_sweep);
    }
    call(objects_sweep_removed);
    // Going over the whole table also catches a decrement applied to the wrong index, which would
    // leave one counter positive and another negative.
    for (std::uint32_t index = 0; index < class5_index_count; ++index) {
        EXPECT_EQ(image.read_s32(class5_index_counters + 4 * index), 0) << index;
    }
    // Freed newest first: the index-8 shot, then the two of index 7.
    EXPECT_EQ(released, (std::vector<std::vector<std::uint32_t>> {{shots[4]}, {shots[3]}, {shots[2]}}));
}

TEST_F(ObjectPoolTest, TheSweepFreesMarkedObjectsAndKeepsTheRest) {
    const std::uint32_t def = definitions.define(3, 0).address();
    std::vector<std::uint32_t> all;
    for (int i = 0; i < 6; ++i) {
        all.push_back(create(3, def));
    }
    // List: 5 4 3 2 1 0. Marked: 5 (the head), 3, 2 and 0 (the tail), with
    // any non-zero value.
    image.byte(all[5] + object_record::remove, 1).byte(all[3] + object_record::remove, 2);
    image.byte(all[2] + object_record::remove, 0x30).byte(all[0] + object_record::remove, 1);
    // Objects 3 and 2 are neighbours and both go. After freeing 3 the sweep must still treat 4 as
    // the predecessor; if it moved on to the freed record, 2 would be unlinked from the wrong
    // place and 4 would not lead to 1.
    call(objects_sweep_removed);
    EXPECT_EQ(listed(), (std::vector<std::uint32_t> {all[4], all[1]}));
    EXPECT_EQ(count(), 2);

    // The walk returns a copy of the addresses, so marking does not disturb the loop. This second
    // sweep removes the entire list, where the head has to end at 0.
    for (const std::uint32_t o : listed()) {
        image.byte(o + object_record::remove, 1);
    }
    call(objects_sweep_removed);
    EXPECT_EQ(listed(), std::vector<std::uint32_t> {});
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(render_instances().live_count(), 0);
}

TEST_F(ObjectPoolTest, RemovingEverythingClosesTheFrontEndAndFreesAllInstances) {
    const std::uint32_t def = definitions.define(5, 6).address();
    for (int i = 0; i < 3; ++i) {
        create(5, def);
    }
    // The counter for index 2 is set to 9 although the live shots all have index 6. Freeing them
    // cannot bring it to zero, so the scene clear has to reset the counters itself.
    image.word(flow::front_end_menu_object, 0x80200100u).word(class5_index_counters + 4 * 2, 9);
    clear_trace();
    call(objects_clear_scene);
    EXPECT_EQ(image.read_word(object_list_head), 0u);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(image.read_word(flow::front_end_menu_object), 0u);
    for (std::uint32_t index = 0; index < class5_index_count; ++index) {
        EXPECT_EQ(image.read_s32(class5_index_counters + 4 * index), 0) << index;
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(image.read_byte(object_record::at(k) + object_record::object_class), class_free_slot);
    }
    const Lines t = trace();
    // Seven entries are the two closing calls, one destroy for each of the three objects, and the
    // two render calls. The size is asserted first because the lines below index into the trace.
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[0], "menu_close_screen(0, 1)");
    EXPECT_EQ(t[1], "text_objects_clear_all()");
    // A match at position 0 is a prefix test, which leaves the instance handle open.
    EXPECT_EQ(t[2].rfind("instance_destroy(", 0), 0u);
    EXPECT_EQ(t[5], "instance_free_all()");
    EXPECT_EQ(t[6], "render_level_setup()");
}

// This routine resets the head and the class bytes but not the live count. A caller that wants an
// empty pool has to zero the count separately, or later creations meet a count that disagrees with
// the slots.
TEST_F(ObjectPoolTest, MarkingAllFreeLeavesTheCount) {
    image.word(object_count, 7).word(object_list_head, object_record::at(3));
    call(objects_mark_all_free);
    EXPECT_EQ(image.read_word(object_list_head), 0u);
    EXPECT_EQ(count(), 7);
    EXPECT_EQ(image.read_byte(object_record::at(199) + object_record::object_class), class_free_slot);
    EXPECT_EQ(image.read_byte(object_record::at(199) + object_record::object_class + 1), 0u) << "the class byte only";
}

TEST_F(ObjectPoolTest, SettingAnAnimation) {
    // The entries cover the separate paths: 0 is the fallback, 2 has a cue at the default sound
    // frame 0, 4 has a cue on a later frame, and 5 is empty.
    const harness::Definition def = definitions.define(3, 1)
                                        .animation(0, {.animation_number = 20, .render_kind = 3})
                                        .animation(2, {.animation_number = 22, .render_kind = 4, .sound_cue = 17})
                                        .animation(4, {.sound_cue = 18, .sound_frame = 3})
                                        .no_animation(5);
    const std::uint32_t o = create(3, def.address());
    const std::int16_t n = s16(o + object_record::instance);
    auto& sfx = fake_neighbour(address_of::play_sfx);

    // A phase unlike the restart value of 256 makes it visible whether the setter touched it.
    image.word(o + object_record::anim_phase, 0x345);
    call(object_set_animation, Args().arg(o).arg(2).arg(0));
    EXPECT_EQ(image.read_byte(o + object_record::animation), 2u);
    EXPECT_EQ(image.read_s32(o + object_record::anim_phase), 0x345) << "restart 0 keeps the phase";
    EXPECT_EQ(render_instances()[n].animation, 22);
    EXPECT_EQ(render_instances()[n].render_kind, 4);
    EXPECT_EQ(sfx.arguments(), (std::vector<std::vector<std::uint32_t>> {{17, 0, 1, 0}})) << "sound frame 0: played on selection";

    call(object_set_animation, Args().arg(o).arg(4).arg(1));
    EXPECT_EQ(image.read_s32(o + object_record::anim_phase), 256);
    EXPECT_EQ(sfx.calls(), 1u) << "a later sound frame is the motion pass's";

    call(object_set_animation, Args().arg(o).arg(5).arg(0x100)); // an empty entry
    // Selecting the empty entry falls back to animation 0: the record stores 0 and not the
    // requested 5, and the instance receives number 20 and kind 3 from entry 0.
    EXPECT_EQ(image.read_byte(o + object_record::animation), 0u);
    EXPECT_EQ(render_instances()[n].animation, 20);
    EXPECT_EQ(render_instances()[n].render_kind, 3);
}

TEST_F(ObjectPoolTest, AnObjectWithoutAnimationZeroStopsTheGame) {
    image.string(no_animation_message, "no animation: class %d, slot %d");
    const std::uint32_t def = definitions.define(7, 2).address();
    const std::uint32_t o = create(7, def);
    // The entry is taken away only after creation, because the object needs an animation 0 to be
    // created with. The later request for 3 then finds nothing to fall back to.
    definitions.ensure(7, 2).no_animation(0);
    // The slot in the message is read from this word. The value 44 differs from both the
    // definition index 2 and the requested animation 3, so neither can be mistaken for it.
    image.word(korvalis::game::definitions::part_slot_report_word, 44);
    const std::string report = expect_fatal_stop([&] { call(object_set_animation, Args().arg(o).arg(3).arg(1)); });
    EXPECT_EQ(report, "no animation: class 7, slot 44");
    EXPECT_EQ(image.read_byte(o + object_record::animation), 0u);
}

TEST_F(ObjectPoolTest, ThePositionGoesToTheInstanceInRenderUnits) {
    const std::uint32_t def = definitions.define(1, 4).address();
    const std::uint32_t o = create(1, def);
    // The divisor changes after creation, so the conversion must read it at call time. Dividing by
    // 3 is inexact (7 x 1400 / 3 is about 3266.67), and the exact float comparisons therefore also
    // hold the order: multiply first, then divide.
    image.f32(render_scale_divisor, 3.0f).words(position, {7, static_cast<std::uint32_t>(-11), 13});
    // The setter takes the render instance's handle and not the object's address, which is why the
    // record's own position is left as it was.
    call(object_set_position, Args().arg(s16(o + object_record::instance)).arg(position));
    const harness::RenderInstance& instance = rendered(o);
    EXPECT_EQ(instance.position[0], 7.0f * 1400.0f / 3.0f);
    EXPECT_EQ(instance.position[1], 13.0f * 1400.0f / 3.0f);
    EXPECT_EQ(instance.position[2], -11.0f * 1400.0f / 3.0f);
    EXPECT_EQ(image.read_s32(o + object_record::pos_x), 0) << "the world position stays";
}

} // namespace
