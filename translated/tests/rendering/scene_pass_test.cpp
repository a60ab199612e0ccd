// The scene pass: which instances are drawn and counted, the model path's
// render modes, lighting, fades, shadows, rays and placements, the draw
// context an owner's routine gets, the flash colour's ageing, sequence-mode
// positions and sizes, the glyph callback's screen plane, the pose pass and
// the unused list marker.
#include "harness/game_data.h"
#include "rendering/primitive_lists.h"

#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
namespace address_of = korvalis::address_of;
namespace inst = korvalis::game::rendering::render_instance;
using harness::Args;

// Runs the scene pass over render instances in emulated memory and checks what is drawn, in which
// state, and which instance fields change. The fixture builds one definition with a model, an
// animation and a texture bank, and replaces the draw callbacks with recorders that copy the draw
// globals at the moment of the call. Neighbouring routines become fakes that keep their arguments.
// A test shows an instance, sets its flags, owner and fields, and then runs the pass; memory
// persists between passes of one test, so repeated passes must reset whatever they compare.
constexpr std::uint32_t scene_definition = 0x80240000u;
constexpr std::uint32_t scene_animation_record = 0x80242000u;
constexpr std::uint32_t scene_owner = 0x80250000u;
constexpr std::uint32_t owner_definition = 0x80251000u;
constexpr std::uint32_t owner_routine = 0x8000D100u; // an object's draw routine (a stand-in address)
constexpr std::int32_t scene_model = 9;
// The resource id held inside the animation record. An instance carries an index into its
// definition's record list, so index 0 leads to id 3.
constexpr std::int32_t scene_animation = 3;

// What a draw routine found when it was called.
struct Drawn {
    std::uint32_t routine;
    // Owner and instance are the two arguments of the draw call; the fields after them are globals
    // read while the call runs, since the pass may change them for the next instance.
    std::uint32_t owner;
    std::uint32_t instance;
    std::int32_t frame;
    std::int32_t anim;
    std::int32_t model;
    std::int32_t lighting;
    std::int32_t mode;
    std::int32_t alpha;
    std::int32_t progress;
    // Expected to be 0 for a fading instance and -1 when an owner's routine draws without a fade.
    std::int32_t fade_state;
};

// Holds the shared scene set-up, the recorders and the named fakes. Helpers write straight into
// memory, so they must run before the pass that should see them.
class ScenePassTest : public PrimitiveListTest {
protected:
    void SetUp() override {
        PrimitiveListTest::SetUp();
        harness::game_data::write_sdk_sine_table(image);
        image.word(rendering::render_mode_current, 0xFFFFFFFFu);
        image.word(players::aim_angle_word, 0xFFFFFFFFu);
        // Every slot is in use (word 0) but hidden until a test shows it.
        image.half(scene_definition + 0x1C, scene_model).half(scene_definition + 0x24, 2);
        image.word(scene_definition + objects::object_definition::animations, scene_animation_record);
        image.half(scene_animation_record + objects::animation_record::resource, scene_animation);
        // Ten frames is the length the fade test divides by.
        image.word(models::anim_resource::at(scene_animation) + models::anim_resource::frame_count, 10);
        image.word(models::texture_bank::at(2), 0x80260000u);
        image.word(scene_owner + objects::object_record::definition, owner_definition);
        const struct {
            const char* name;
            std::uint32_t address;
            int args;
        } neighbours[] = {{"resource_get", address_of::resource_get, 3}, {"draw_segmented_effect", address_of::draw_segmented_effect, 3}};
        // Only pointers are kept, so the fakes must outlive the test body; tests look them up by
        // name through neighbour().
        for (const auto& n : neighbours) {
            fakes_[n.name] = &fake_routine(n.name, n.address, n.args);
        }
        // The pass reaches the effect routines through their forwarders.
        for (const auto& [name, address] :
            {std::pair {"draw_ground_shadow", address_of::draw_ground_shadow}, std::pair {"draw_ray_cross", address_of::draw_ray_cross},
                std::pair {"instance_place_relative", address_of::instance_place_relative},
                std::pair {"effect_set_color", address_of::effect_set_color}}) {
            fakes_[name] = &fake_neighbour_indirect(address);
        }
        // The glyph callback reaches these two through their forwarders.
        fakes_["hud_text_set_gradient"] = &fake_neighbour_indirect(address_of::hud_text_set_gradient);
        fakes_["scene_draw_glyph"] = &fake_neighbour_indirect(address_of::scene_draw_glyph);
        for (const std::uint32_t routine : {address_of::draw_cb_model, address_of::draw_cb_model_mesh, address_of::draw_cb_model_textured,
                 address_of::draw_cb_glyph, owner_routine}) {
            // The routine address is captured by value because one recorder body serves all five
            // routines and must remember which of them it replaced.
            const auto record = [this, routine](std::uint8_t* memory, cpu_context* ctx) {
                const auto word = [memory](std::uint32_t a) { return talvex::load_s32(memory, a); };
                drawn_.push_back({routine, talvex::a0(ctx), talvex::a1(ctx), word(rendering::draw_frame), word(rendering::draw_anim_id),
                    word(rendering::draw_model_id), word(rendering::lighting_flag), word(rendering::render_mode_current),
                    word(rendering::alpha_level), word(rendering::draw_progress), word(rendering::draw_fade_state)});
                talvex::ret_s32(ctx, draw_result_);
            };
            if (routine == owner_routine) {
                fake(routine, record);
            } else {
                fake_indirect(routine, record);
            }
        }
    }
    // Using at() makes a misspelt name throw instead of inserting a null pointer that would then
    // be dereferenced.
    harness::Fake& neighbour(const std::string& name) { return *fakes_.at(name); }
    // Shows instance `index` with the scene's definition.
    std::uint32_t show(std::uint32_t index, std::uint32_t owner = 0, std::uint8_t kind = 0) {
        const std::uint32_t r = inst::at(index);
        // With 255 as the animation resource, the animation comes from the definition's records.
        // The fade test overwrites this byte with an id of its own.
        image.byte(r + inst::visibility, 1).byte(r + inst::render_kind, kind).byte(r + inst::anim_resource, 255);
        // Showing the same index again rewrites only these fields; flash colour, frame, link and
        // angles keep their earlier values.
        image.word(r + inst::definition, scene_definition).word(r + inst::owner, owner);
        return r;
    }
    // The flags belong to the model, so they affect every instance that uses the scene's
    // definition.
    void model_flags(std::uint32_t flags) { image.word(models::render_record::at(scene_model) + models::render_record::flags, flags); }
    // Describes scene_owner, so it matters only for instances shown with that owner. The first two
    // bytes go to the owner's definition and the last to the owner itself.
    void owner_subtype(std::uint8_t family, std::uint8_t type, std::uint8_t fading) {
        image.byte(owner_definition, family).byte(owner_definition + 2, type).byte(scene_owner + objects::object_record::animation, fading);
    }
    void pass() { call(draw_scene); }

    // Grows with every pass, in drawing order. A test that runs several passes clears it in
    // between.
    std::vector<Drawn> drawn_;
    std::int32_t draw_result_ = 1;
    std::map<std::string, harness::Fake*> fakes_;
};

TEST_F(ScenePassTest, InstanceZeroAndHiddenInstancesAreNeverDrawn) {
    show(0);
    const std::uint32_t hidden = show(3);
    image.byte(hidden + inst::visibility, 0);
    image.half(hidden + inst::flash_colour, 300);
    show(7);
    // A quarter of 40 is 10, so an aged flash would read 290 instead of the 300 expected below.
    image.word(clock::frame_time, 40);
    pass();
    // Of the three instances prepared, index 0 is skipped although it is visible, 3 is hidden, and
    // only 7 is left.
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].instance, inst::at(7));
    EXPECT_EQ(drawn_[0].routine, address_of::draw_cb_model);
    EXPECT_EQ(image.read_s32(rendering::instances_drawn), 1);
    EXPECT_EQ(image.read_half(hidden + inst::flash_colour), 300) << "a hidden instance's flash does not age";
}

TEST_F(ScenePassTest, AnOwnersRoutineGetsTheContextAndFlashButNoModeShadowOrFade) {
    // On the model path these flags would select modes and lighting; with an owner's draw routine
    // they must have no effect.
    model_flags(0x02 | 0x04 | 0x40);
    image.word(scene_owner + objects::object_record::draw_routine, owner_routine);
    owner_subtype(0, 26, 0);
    // Kind 103 fades an instance without an owner in the fade test, and the shadow byte is set
    // just below. Neither may act here, which the fade state of -1 and the uncalled shadow fake
    // confirm.
    const std::uint32_t r = show(4, scene_owner, 103);
    image.byte(r + inst::shadow, 1).half(r + inst::frame, 6);
    image.half(r + inst::flash_colour, 300).half(r + inst::flash_colour + 4, 20);
    pass();
    ASSERT_EQ(drawn_.size(), 1u);
    const Drawn& d = drawn_[0];
    EXPECT_EQ(d.routine, owner_routine);
    EXPECT_EQ(d.owner, scene_owner);
    EXPECT_EQ(d.frame, 6);
    EXPECT_EQ(d.anim, scene_animation);
    EXPECT_EQ(d.model, scene_model);
    EXPECT_EQ(d.fade_state, -1);
    EXPECT_EQ(d.mode, 17) << "only the flash colour's mode";
    // 300 is 0x12C and keeps its low byte 2C, green is 00, 20 is 14, and the alpha is FF.
    EXPECT_EQ(list().front(), (ListCommand {0xFB000000u, 0x2C0014FFu}));
    EXPECT_EQ(neighbour("draw_ground_shadow").calls(), 0u);
    EXPECT_EQ(neighbour("resource_get").arguments().back(), (std::vector<std::uint32_t> {9, 3, 2}));
    EXPECT_EQ(image.read_word(rendering::draw_texture_data), 0x80260000u);
}

TEST_F(ScenePassTest, ModelFlagsChooseModesInTheirOrder) {
    // 0x02 | 0x04: mode 6, mode 4, mode 6 again, lighting 1.
    model_flags(0x02 | 0x04);
    show(2);
    pass();
    const ListCommands scene = list();
    restart_list();
    // The pass began from -1, so the replay must too; otherwise the first mode 6 would match the
    // current mode and emit nothing.
    image.word(rendering::render_mode_current, 0xFFFFFFFFu);
    // Builds the expected list by making the same switches by hand. The mode 4 in the middle
    // matters: without it the second 6 would be a repeat and add no commands.
    for (const std::int32_t mode : {6, 4, 6}) {
        call(set_render_mode, Args().arg(mode));
    }
    EXPECT_EQ(scene, list());
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].lighting, 1);
    EXPECT_EQ(drawn_[0].mode, 6);

    // Mesh and textured models get their callbacks; a glyph the glyph's.
    const struct {
        std::uint32_t flags;
        // A non-zero code makes the pass choose the glyph callback: code 5 with flags 0 gives mode
        // 24 without lighting.
        std::uint8_t glyph;
        std::uint32_t routine;
        std::int32_t mode;
        std::int32_t lighting;
    } rows[] = {{0x80, 0, address_of::draw_cb_model_mesh, 4, 1}, {0x800, 0, address_of::draw_cb_model_textured, 16, 0},
        {0x840, 0, address_of::draw_cb_model_textured, 14, 1}, {0x00, 5, address_of::draw_cb_glyph, 24, 0}};
    // The mode word carries over from row to row. That is harmless because only the mode in force
    // at the draw is compared, not the commands emitted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        drawn_.clear();
        model_flags(row.flags);
        // Written for every row, so a code of 0 also clears what an earlier row may have left.
        image.byte(inst::at(2) + inst::glyph_code, row.glyph);
        pass();
        ASSERT_EQ(drawn_.size(), 1u);
        EXPECT_EQ(drawn_[0].routine, row.routine);
        EXPECT_EQ(drawn_[0].mode, row.mode);
        EXPECT_EQ(drawn_[0].lighting, row.lighting);
        EXPECT_EQ(image.read_s32(rendering::current_light_index), -1);
    }
}

TEST_F(ScenePassTest, FadingInstancesAtFramesOfTen) {
    const struct {
        std::int16_t frame;
        // The level is 255 times the frames left over the frame count, rounded down: at frame 5 of
        // 10 it is 255 * 5 / 10 = 127, at frame 9 it is 255 * 1 / 10 = 25.
        std::int32_t alpha;
        // Starts at 0, has reached 256 by frame 5 and is still 256 at frame 9.
        std::int32_t progress;
    } rows[] = {{0, 255, 0}, {5, 127, 256}, {9, 25, 256}};
    // A fade has two triggers: an owner of type 25 with its animation byte set, or render kind 103
    // with no owner. Both must give the same results.
    for (const bool by_owner : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.frame);
            drawn_.clear();
            owner_subtype(0, 25, 1);
            const std::uint32_t r = by_owner ? show(6, scene_owner, 0) : show(6, 0, 103);
            image.byte(r + inst::anim_resource, scene_animation).half(r + inst::frame, static_cast<std::uint16_t>(row.frame));
            pass();
            ASSERT_EQ(drawn_.size(), 1u);
            // Switching to mode 1 sets the alpha level to 160, so the fade's own level has to be
            // written after the switch.
            EXPECT_EQ(drawn_[0].alpha, row.alpha);
            EXPECT_EQ(drawn_[0].progress, row.progress);
            EXPECT_EQ(drawn_[0].fade_state, 0);
            // The instance's frame drives only the fade; the model is drawn at frame 1 in every
            // row.
            EXPECT_EQ(drawn_[0].frame, 1);
            EXPECT_EQ(drawn_[0].lighting, 0);
            EXPECT_EQ(drawn_[0].mode, 1);
        }
    }
}

TEST_F(ScenePassTest, TheAnimationNumberPicksItsRecordOfTheDefinition) {
    constexpr std::uint32_t second_record = 0x80246000u;
    // The definition's animation pointers are consecutive words, so the record for animation
    // number 1 sits 4 bytes on.
    image.word(scene_definition + objects::object_definition::animations + 4, second_record);
    image.half(second_record + objects::animation_record::resource, 6);
    const std::uint32_t r = show(9);
    image.byte(r + inst::animation, 1);
    pass();
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].anim, 6);
    image.byte(r + inst::animation, 2); // no record there: no animation
    drawn_.clear();
    pass();
    // A missing record does not hide the instance: it is still drawn, with -1 as its animation.
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].anim, -1);
}

TEST_F(ScenePassTest, FlashColourLosesAQuarterOfTheFrameTime) {
    const std::uint32_t r = show(8);
    image.half(r + inst::flash_colour, 300).half(r + inst::flash_colour + 2, 0).half(r + inst::flash_colour + 4, 20);
    // 40 / 4 = 10 comes off each component: 300 becomes 290 and 20 becomes 10, while 0 stays 0 and
    // does not wrap.
    image.word(clock::frame_time, 40);
    pass();
    EXPECT_EQ(image.read_half(r + inst::flash_colour), 290);
    EXPECT_EQ(image.read_half(r + inst::flash_colour + 2), 0);
    EXPECT_EQ(image.read_half(r + inst::flash_colour + 4), 10);
}

TEST_F(ScenePassTest, SequenceModePositionsAndSizes) {
    const std::uint32_t still = show(10);
    const std::uint32_t posed = show(11);
    const std::uint32_t plain = show(12);
    constexpr std::uint32_t other_record = 0x80244000u;
    // Read as a signed half, 0xFFFF is -1, an animation record that names no resource.
    image.half(other_record + objects::animation_record::resource, 0xFFFF);
    // Instance 10 names an animation record of id -1 through a definition of its own.
    constexpr std::uint32_t still_definition = 0x80245000u;
    image.half(still_definition + 0x1C, scene_model)
        .half(still_definition + 0x24, 2)
        .word(still_definition + objects::object_definition::animations, other_record);
    image.word(still + inst::definition, still_definition);
    for (const std::uint32_t r : {still, posed}) {
        // Both sequence instances get size 50, so a total other than 30 would show that one of
        // them was counted.
        image.byte(r + inst::sequence_mode, 1).half(r + inst::instance_size, 50);
        image.f32(r + inst::position, 7.0f).f32(r + inst::position + 8, 9.0f);
    }
    image.half(plain + inst::instance_size, 30);
    pass();
    EXPECT_EQ(drawn_.size(), 3u);
    EXPECT_EQ(image.read_f32(still + inst::position), 7.0f) << "animation -1 keeps the position";
    // Instance 11 has a real animation, so the pass moves it to the origin; its x and z began at 7
    // and 9.
    EXPECT_EQ(image.read_f32(posed + inst::position), 0.0f);
    EXPECT_EQ(image.read_f32(posed + inst::position + 8), 0.0f);
    EXPECT_EQ(image.read_s32(rendering::drawn_size_total), 30) << "sequence instances never add their size";
}

TEST_F(ScenePassTest, RayEffects) {
    const std::uint32_t r = show(20, scene_owner, 107);
    image.words(r + inst::integer_position, {1200, 2400, 3600});
    // The owner's age is 1000 - 400 = 600, which reappears below as the fourth argument of the ray
    // cross.
    image.word(clock::game_time, 1000).word(scene_owner + objects::object_record::stamp, 400);
    for (const std::uint8_t type : {25, 28}) {
        SCOPED_TRACE(type);
        drawn_.clear();
        owner_subtype(0, type, 0);
        pass();
        ASSERT_EQ(drawn_.size(), 1u);
        EXPECT_EQ(drawn_[0].frame, 1);
        EXPECT_EQ(drawn_[0].mode, 18);
    }
    drawn_.clear();
    owner_subtype(0, 5, 0);
    // Colours are three bytes each and chosen by the owner's type, so type 5 starts at byte 5 * 3
    // = 15.
    image.bytes(rendering::ray_colour_table + 15, {11, 22, 33});
    image.half(r + inst::flash_colour, 100);
    image.word(clock::frame_time, 40);
    pass();
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(neighbour("effect_set_color").arguments().back(), (std::vector<std::uint32_t> {11, 22, 33}));
    EXPECT_EQ(neighbour("draw_ray_cross").arguments().back(), (std::vector<std::uint32_t> {1200, 2400, 3600, 600, 300}));
    EXPECT_EQ(image.read_half(r + inst::flash_colour), 100) << "a ray cross is not aged";
    EXPECT_EQ(image.read_s32(rendering::render_mode_current), 2);

    const std::size_t crosses = neighbour("draw_ray_cross").calls();
    // An owner word of 1 counts as no owner for this kind, although it is not zero. Neither a
    // callback nor a further ray cross may follow.
    image.word(r + inst::owner, 1);
    pass();
    EXPECT_TRUE(drawn_.empty()) << "without an owner: not drawn";
    EXPECT_EQ(neighbour("draw_ray_cross").calls(), crosses);
}

TEST_F(ScenePassTest, LinkedKindsArePlacedRelativeToTheirAnchor) {
    const struct {
        std::uint8_t kind;
        std::vector<std::uint32_t> place;
        std::int32_t angle_y;
        std::int32_t angle_z;
    } rows[] = {{108, {400, 900, 200, 1}, 100, 584}, {109, {0, 1000, 20, 0}, 484, 1024}, {110, {400, 500, 0, 2}, 100, 200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        drawn_.clear();
        const std::uint32_t r = show(30, 0, row.kind);
        // The link is an instance index: 17 makes instance 17 the anchor, passed first, with the
        // placed instance second.
        image.half(r + inst::link, 17).half(r + inst::frame, 4);
        // Set again for each row because the pass changes the angles in place. From 100 and 200,
        // kind 108 changes only the z angle, to 584, kind 109 changes both, and kind 110 leaves
        // them alone.
        image.words(r + inst::integer_angle, {0, 100, 200});
        pass();
        std::vector<std::uint32_t> expected = {inst::at(17), r};
        expected.insert(expected.end(), row.place.begin(), row.place.end());
        EXPECT_EQ(neighbour("instance_place_relative").arguments().back(), expected);
        EXPECT_EQ(image.read_s32(r + inst::integer_angle + 4), row.angle_y);
        EXPECT_EQ(image.read_s32(r + inst::integer_angle + 8), row.angle_z);
        ASSERT_EQ(drawn_.size(), 1u);
        // The stored frame is 4, but linked kinds are drawn at frame 1.
        EXPECT_EQ(drawn_[0].frame, 1);
    }
}

TEST_F(ScenePassTest, ShadowMarksAllButTheTrackedInstance) {
    const std::uint32_t tracked = show(40);
    const std::uint32_t other = show(41);
    for (const std::uint32_t r : {tracked, other}) {
        image.byte(r + inst::shadow, 1).words(r + inst::integer_position, {5, 6, 7});
    }
    // The tracked object names its instance by index, and the pass turns index 40 into the address
    // kept in tracked_instance.
    image.half(scene_owner + objects::object_record::instance, 40);
    image.word(rendering::tracked_object, scene_owner);
    pass();
    EXPECT_EQ(image.read_word(rendering::tracked_instance), tracked);
    // Calls come in instance order. The last argument is 0 for the tracked instance and 1 for the
    // other.
    EXPECT_EQ(neighbour("draw_ground_shadow").arguments(), (std::vector<std::vector<std::uint32_t>> {{5, 6, 7, 0}, {5, 6, 7, 1}}));
}

TEST_F(ScenePassTest, GlyphsOfTheListedScreensAreDrawnOnTheScreenPlane) {
    const std::uint32_t r = show(50);
    image.byte(r + inst::glyph_code, 'K').byte(r + inst::glyph_colour, 4);
    // Colour entries take four bytes, so colour 4 starts at byte 16. Only the first three reach
    // the gradient call.
    image.bytes(rendering::colour_table + 16, {0x10, 0x20, 0x30, 0x40});
    std::vector<std::uint32_t> screens = {flow::single_pad_screens[0], flow::single_pad_screens[1], flow::overwrite_screen,
        flow::pak_no_controller_screen, flow::write_no_note_screen, flow::write_failed_screen, flow::pak_changed_screen,
        flow::save_no_pak_screens[0], flow::save_no_pak_screens[1]};
    screens.insert(screens.end(), std::begin(rendering::screen_plane_glyph_screens), std::end(rendering::screen_plane_glyph_screens));
    // Nine screens are named above and the table must add five; a change in the table's length
    // stops the test here.
    ASSERT_EQ(screens.size(), 14u);
    for (const std::uint32_t screen : screens) {
        image.word(flow::current_menu_screen, screen);
        // A direct call runs the real callback, while the recorder catches the calls made by the
        // pass.
        call(draw_cb_glyph, Args().arg(0).arg(r));
        EXPECT_EQ(neighbour("scene_draw_glyph").arguments().back()[2], 1u) << std::hex << screen;
    }
    // A screen outside the list gives a plane argument of 0. The next call keeps this screen and
    // passes owner 1, which alone turns the argument to 1.
    image.word(flow::current_menu_screen, flow::load_no_pak_screens[0]);
    call(draw_cb_glyph, Args().arg(0).arg(r));
    EXPECT_EQ(neighbour("scene_draw_glyph").arguments().back(), (std::vector<std::uint32_t> {r + inst::integer_block, 'K', 0}));
    call(draw_cb_glyph, Args().arg(1).arg(r));
    EXPECT_EQ(neighbour("scene_draw_glyph").arguments().back()[2], 1u) << "owner 1";
    EXPECT_EQ(neighbour("hud_text_set_gradient").arguments().back(), (std::vector<std::uint32_t> {0x10, 0x20, 0x30}));
}

TEST_F(ScenePassTest, PosePassMergesTheAimSectorIntoAnimation254) {
    constexpr std::uint32_t walk_pose = 0x80270000u, aim_pose = 0x80271000u, aim_holder = 0x80272000u;
    constexpr std::int32_t aim_animation = 5;
    // Walk: 14 parts, 2 frames, entries (frame, part, 1); roots after the frames.
    image.word(models::anim_resource::at(scene_animation) + models::anim_resource::pose_data, walk_pose)
        .word(models::anim_resource::at(scene_animation) + models::anim_resource::parts_per_frame, 14)
        .word(models::anim_resource::at(scene_animation) + models::anim_resource::frame_count, 2);
    // 14 * 3 entries of 8 bytes cover two frames and one row of roots. The first half of each
    // holds its own index, so a copied entry tells where it came from.
    for (std::uint32_t e = 0; e < 14 * 3; ++e) {
        image.half(walk_pose + 8 * e, static_cast<std::uint16_t>(e)).half(walk_pose + 8 * e + 2, 0x100).half(walk_pose + 8 * e + 4, 7);
    }
    image.word(models::anim_resource::at(aim_animation) + models::anim_resource::pose_data, aim_pose)
        .word(models::anim_resource::at(aim_animation) + models::anim_resource::parts_per_frame, 14);
    // Adding 0x4000 keeps aim entries apart from walk entries, whose values stay below 42.
    for (std::uint32_t e = 0; e < 14 * 80; ++e) {
        image.half(aim_pose + 8 * e, static_cast<std::uint16_t>(0x4000 + e));
    }
    image.word(rendering::aim_animation_record_word, aim_holder).half(aim_holder + rendering::aim_animation_field, aim_animation);
    // The difference of the angles, 0x0E00 - 0x0600 = 0x0800, falls in sector 4, for which aim
    // frame 40 is expected.
    image.word(players::aim_angle_word, 0x0E00).word(players::tracked_heading_word, 0x0600); // sector 4
    call(pose_pass, Args().arg(scene_animation).arg(1));
    // Only the animation is requested; model and texture bank are passed as -1.
    EXPECT_EQ(neighbour("resource_get").arguments().back(), (std::vector<std::uint32_t> {0xFFFFFFFFu, 5, 0xFFFFFFFFu}));
    // Upper parts 0-11 from the aim at frame 40, parts 12-13 from the walk at frame 1.
    EXPECT_EQ(image.read_half(rendering::pose_buffer), 0x4000 + 14 * 40);
    EXPECT_EQ(image.read_half(rendering::pose_buffer + 8 * 11), 0x4000 + 14 * 40 + 11);
    // Walk frame 1 starts at entry 14, so its part 12 is entry 26.
    EXPECT_EQ(image.read_half(rendering::pose_buffer + 8 * 12), 14 + 12);
    // The walk's root translations (after its 2 frames) follow.
    EXPECT_EQ(image.read_half(rendering::pose_buffer + 8 * 14), 28);
    // The last root, entry 27 of the buffer, still has its 7 at offset 4, so more than the first
    // half of each entry is copied.
    EXPECT_EQ(image.read_half(rendering::pose_buffer + 8 * 27 + 4), 7);
    const std::uint32_t posed = models::anim_resource::at(254);
    EXPECT_EQ(image.read_word(posed + models::anim_resource::pose_data), rendering::pose_buffer);
    EXPECT_EQ(image.read_word(posed + models::anim_resource::parts_per_frame), 14u);
    // The merged pose is a single frame, so the instance's own frame number no longer applies: it
    // is set to 1 below and drawn as 0.
    EXPECT_EQ(image.read_word(posed + models::anim_resource::frame_count), 1u);
    EXPECT_EQ(image.read_byte(posed + models::anim_resource::loaded), 1);
    EXPECT_EQ(image.read_byte(posed + models::anim_resource::loaded + 1), 1);

    // In the pass: the tracked instance is drawn with animation 254, frame 0.
    const std::uint32_t r = show(60);
    image.half(r + inst::frame, 1);
    image.half(scene_owner + objects::object_record::instance, 60);
    image.word(rendering::tracked_object, scene_owner);
    pass();
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_EQ(drawn_[0].anim, 254);
    EXPECT_EQ(drawn_[0].frame, 0);
}

TEST_F(ScenePassTest, UnusedListMarkerSkipsValuesPastItsBytes) {
    constexpr std::uint32_t values = 0x80280000u;
    // The list ends at the 0. Of its five values, 3, 255 and 7 fit the 256 marks, while 256 and
    // 0xFFFFFFFF do not.
    image.words(values, {3, 255, 256, 0xFFFFFFFFu, 7, 0});
    // Presets marks 252 to 255. Mark 252 is not in the list and must be cleared, while 255 is and
    // must end up set again.
    image.word(rendering::unused_list_marks + 252, 0x01010101u);
    image.word(rendering::unused_list_marks + 256, 0x5A5A5A5Au);
    auto& trace_print = fake_routine("debug_print", address_of::debug_print, 2);
    call(mark_list_unused, Args().arg(values));
    EXPECT_EQ(image.read_byte(rendering::unused_list_marks + 3), 1);
    EXPECT_EQ(image.read_byte(rendering::unused_list_marks + 7), 1);
    EXPECT_EQ(image.read_byte(rendering::unused_list_marks + 255), 1);
    EXPECT_EQ(image.read_byte(rendering::unused_list_marks + 252), 0) << "cleared first";
    EXPECT_EQ(image.read_word(rendering::unused_list_marks + 256), 0x5A5A5A5Au) << "nothing past the 256 bytes";
    EXPECT_EQ(trace_print.calls(), 5u) << "every value is still printed";
}

} // namespace
