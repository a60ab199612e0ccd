#pragma once
// The wave scene: the wave of the wave tests played through the frame
// driver's drawing mode over the real render instances, scene pass, floor,
// models, faces and emitters, with fixture cube models (plain, textured,
// mesh-stream) for the player, the enemies and the shots, a round arena with
// a fixture RGBA16 floor and a fixed camera over the whole arena. Its frame
// is kept as list text (wave_scene_test.cpp) and drawn by the renderer
// (the program's wave picture test).
#include "harness/display_lists.h"
#include "harness/models.h"
#include "harness/wave_play.h"

#include "translated/game/camera.h"
#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/palette.h"
#include "translated/game/projection.h"

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wave_scene {

using namespace harness::wave_play;
namespace hm = harness::models;
namespace scene_definition_record = korvalis::game::definitions::record;

constexpr std::uint32_t scene_models = 0x80640000u;
constexpr std::uint32_t scene_textures = 0x80660000u;
constexpr int scene_frame = 48; // the first kill falls in frame 44
constexpr std::uint16_t rest_animation = 2;
constexpr std::uint32_t rest_pose = 0x80670000u; // zero angles, read up to its aim sectors
constexpr std::uint32_t aim_holder = 0x80678000u;
constexpr std::uint32_t viewport_record = 0x8067A000u;
// The render scale the game's views are made for: the arena spans about
// ±700 render units.
constexpr float render_scale = 60000.0f;
constexpr float overlay_far_plane = 40000.0f;
// The fixed camera over the arena (render units, 12-bit angles): above and
// behind its near edge, pitched down by about 50 degrees.
constexpr float camera_point[3] = {0.0f, 800.0f, -900.0f};
constexpr std::int32_t camera_pitch = 569;

// Model ids and render flags: the player, three enemy kinds, shots and props.
struct SceneModel {
    std::int16_t id;
    std::uint32_t flags;
    std::int16_t half;
};
// Half sizes in model units, for an arena of about ±700 render units.
constexpr SceneModel player_model {1, 0x40, 30};
constexpr SceneModel enemy_models[] = {{2, 0x00, 24}, {3, 0x800, 24}, {4, 0x80, 24}};
constexpr SceneModel small_model {5, 0x4000, 8};
// The class-9 definitions effect_spawn and effect_spawn_wall_hit create.
constexpr std::uint32_t effect_definition_index = 24;
constexpr std::uint32_t wall_hit_definition_index = 25;
static_assert(definitions::class9_record::at(effect_definition_index) == rendering::effect_definition);
static_assert(definitions::class9_record::at(wall_hit_definition_index) == rendering::wall_hit_definition);
// Sprite-drawn objects take sprite_anim_table's entry 0 (no entry names
// their definitions): frame 0 of their texture bank, held, at a sixteenth
// of the 500-unit quad (scale word 1), opaque, facing the camera, with a
// fixture palette of warm colours.
constexpr std::uint32_t sprite_palette = 0x8067C000u;
constexpr std::int32_t sprite_scale = 24;

class WaveSceneTest : public WavePlay {
protected:
    // Whether the status overlay is drawn (the real hud_text).
    bool status_overlay = false;

    void describe_wave(harness::WaveBuilder& w) override {
        w.group({.kind = waves::kind_timed, .type = 10, .cls = class_enemy, .amount = 300, .count = 3})
            .group({.kind = waves::kind_trickle, .type = 1, .cls = class_enemy, .amount = 1, .count = 4})
            .group({.kind = waves::kind_timed, .type = 29, .cls = class_enemy, .amount = 900, .count = 2});
    }
    void define_enemies() override {
        for (const std::uint32_t type : {1u, 10u, 29u}) {
            definitions.define(class_enemy, type, address_of::behaviour_idle_spare).score(100).health(300).radius_source(30);
        }
        // The class-9 definitions of the spawned effects and the wall hit,
        // as the game's definition files hold them.
        for (const std::uint32_t effect : {effect_definition_index, wall_hit_definition_index}) {
            definitions.define(class_effect, effect, address_of::effect_lifetime);
        }
    }
    void SetUp() override {
        WavePlay::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        use_real_routines("rendering");
        if (!status_overlay) {
            // The HUD is left out of this frame's list (the milestone frame
            // below draws it).
            fake_neighbour_indirect(address_of::hud_text);
        }
        call_at(address_of::render_init);
        arena().constants(render_scale, 0.5f, 0.5f);
        // The camera step is the objects' own; here a stand-in holds a fixed
        // view over the whole arena through the camera record's setters.
        fake_indirect(address_of::camera_update, [this](std::uint8_t*, cpu_context*) { hold_camera(); });
        driver->drawing(true);
        image.word(frame::dl_cursor, frame::dl_buffers[0]).word(frame::dl_start, frame::dl_buffers[0]);
        // The frame projection's constants as the game's data holds them
        // (the boot image's stand-ins): a field of view of 360/4096 of a
        // turn per game angle unit, the highlight's rates and scales, the
        // far plane.
        namespace projection = korvalis::game::projection;
        image.f64(projection::frame_constants + projection::constants::fov_scale, 360.0)
            .f32(projection::frame_constants + projection::constants::y_rate, 0.01f)
            .f64(projection::frame_constants + projection::constants::y_scale, 40.0)
            .f32(projection::frame_constants + projection::constants::x_rate, 0.013f)
            .f64(projection::frame_constants + projection::constants::x_scale, 40.0)
            .f32(projection::frame_constants + projection::constants::far_plane, 12000.0f);
        // The overlay projection's (the backdrop's and the HUD's): the same
        // field of view, and a far plane beyond the backdrop's depth of 32000.
        image.f64(projection::overlay_fov_scale, 360.0).f32(projection::overlay_far_plane, overlay_far_plane);
        // The level's backdrop: the translucent gradient (kind 4), which leaves
        // the depth buffer alone.
        image.word(korvalis::game::rendering::backdrop_kind, 4);
        // The two framebuffers as the boot leaves them.
        image.word(frame::framebuffer_words, frame::framebuffers[0]).word(frame::framebuffer_words + 4, frame::framebuffers[1]);
    }

    // The two static lists every frame calls first, as the game's data
    // holds them: the viewport of the 320 x 240 screen (scale and
    // translation in quarter pixels, depth 0 to 1023), then the scissor over
    // the whole screen.
    void static_frame_lists() {
        image.halves(viewport_record, std::vector<std::uint16_t> {640, 480, 511, 0, 640, 480, 511, 0});
        image.words(frame::setup_display_lists[0], {0x03800010u, viewport_record, 0xB8000000u, 0});
        image.words(frame::setup_display_lists[1], {0xED000000u, 0x005003C0u, 0xB8000000u, 0});
    }

    void hold_camera() {
        // x and y in f12 and f14, z's bits in the third argument word.
        call_at(address_of::camera_set_target_script,
            Args().f12(camera_point[0]).f14(camera_point[1]).arg(0u).arg(0u).arg(std::bit_cast<std::uint32_t>(camera_point[2])));
        call_at(address_of::camera_set_rotation_script, Args().arg(camera_pitch).arg(0).arg(0));
    }

    // Plays the wave to the kept frame (kills in flight) and returns the
    // list its frame end submitted. The other static lists of the game's
    // data the frame calls are not in this image: each empty one stands as a
    // bare end command.
    harness::FrameDriver::SubmittedList play_to_scene_frame() {
        without_animations();
        static_frame_lists();
        begin();
        set_level();
        hold_camera();
        EXPECT_TRUE(run_until([&] { return driver->frames() >= scene_frame; }));
        EXPECT_GT(kills, 0) << "kills in flight by the frame kept";
        return kept_list();
    }

    // The list the last frame end submitted, its empty called lists ended.
    harness::FrameDriver::SubmittedList kept_list() {
        const auto list = driver->last_display_list();
        for (std::uint32_t at = list.start; at < list.end; at += 8) {
            const std::uint32_t target = image.read_word(at + 4);
            if (image.read_word(at) == 0x06000000u && image.read_word(target) == 0 && image.read_word(target + 4) == 0) {
                image.word(target, 0xB8000000u);
            }
        }
        return list;
    }

    // The fixture models have no animations of their own: the player's
    // animation records name the rest pose (animation 2, also its aim
    // animation), every other record none (-1).
    void without_animations() {
        for (const std::uint32_t d : definitions.defined()) {
            const bool player = image.read_byte(d + scene_definition_record::class_number) == class_player;
            for (std::uint32_t n = 0; n < 4; ++n) {
                const std::uint32_t animation = image.read_word(d + object_definition::animations + 4 * n);
                if (animation - 0x80000000u < 0x800000u) {
                    image.half(animation + animation_record::resource, player ? rest_animation : 0xFFFF);
                }
            }
        }
    }

    // What the per-level set-up and the instancing of the level's
    // definitions would leave: the models loaded, each definition naming
    // its model and texture bank, the round arena's floor.
    void set_level() {
        std::uint32_t at = scene_models;
        for (const SceneModel& m : {player_model, enemy_models[0], enemy_models[1], enemy_models[2], small_model}) {
            hm::ModelFile file = hm::cube(m.half);
            if (m.flags == 0x800) {
                file = hm::textured_cube(m.half);
            }
            file.mesh(cube_stream());
            const hm::Bytes bytes = file.bytes();
            image.bytes(at, std::span<const std::uint8_t>(bytes));
            call_at(address_of::fix_model_file, Args().arg(at));
            const std::uint32_t r = models::render_record::at(static_cast<std::uint32_t>(m.id));
            image.word(r + models::render_record::model, at).byte(r + models::render_record::loaded, 1);
            image.word(r + models::render_record::flags, m.flags);
            at += 0x4000;
        }
        hm::TextureBank bank;
        bank.texture([](std::uint32_t s, std::uint32_t t) { return static_cast<std::uint8_t>(((s / 8 + t / 8) % 2) * 40 + 20); })
            .solid(200);
        image.bytes(scene_textures, std::span<const std::uint8_t>(bank.bytes()));
        for (const std::uint32_t b : {0u, 1u}) {
            image.word(models::texture_bank::at(b) + models::texture_bank::data, scene_textures)
                .byte(models::texture_bank::at(b) + models::texture_bank::loaded, 1);
        }
        // The rest pose as animation 2, and as animation 0 (instances that
        // were never given one count their frames in it): one frame.
        for (const std::uint32_t a : {0u, std::uint32_t {rest_animation}}) {
            const std::uint32_t rest = models::anim_resource::at(a);
            image.word(rest + models::anim_resource::pose_data, rest_pose)
                .word(rest + models::anim_resource::parts_per_frame, hm::cube_parts)
                .word(rest + models::anim_resource::frame_count, 1)
                .byte(rest + models::anim_resource::loaded, 1);
        }
        image.word(rendering::aim_animation_record_word, aim_holder).half(aim_holder + rendering::aim_animation_field, rest_animation);
        for (const std::uint32_t d : definitions.defined()) {
            const std::uint8_t cls = image.read_byte(d + scene_definition_record::class_number);
            const std::uint8_t index = image.read_byte(d + scene_definition_record::index);
            const std::int16_t model = cls == class_player ? player_model.id
                : cls == class_enemy                       ? enemy_models[index % 3].id
                                                           : small_model.id;
            image.half(d + scene_definition_record::kind0_slot, static_cast<std::uint16_t>(model))
                .half(d + scene_definition_record::kind2_slot, 1);
        }
        // The sprites' animation entry and palette.
        namespace sprite_entry = rendering::sprite_anim_entry;
        image.words(sprite_entry::at(0), {0, 0, static_cast<std::uint32_t>(sprite_scale), 0, 0, 255, 0, 0, sprite_palette, 0});
        for (std::uint32_t c = 0; c < 256; ++c) {
            // RGBA5551: red full, green rising with the index, blue 4, opaque.
            image.half(sprite_palette + 2 * c, static_cast<std::uint16_t>(31u << 11 | (c / 8) << 6 | 4u << 1 | 1u));
        }
        // The round floor with a checked RGBA16 texture.
        image.word(flow::scene_pass_flag_word, 1).word(arena_corner_cut, 1);
        image.word(rendering::floor_texture_wanted, 0).word(rendering::floor_texture_loaded, 0);
        for (std::uint32_t t = 0; t < 1024; ++t) {
            image.half(rendering::floor_texture_image + 2 * t, ((t / 32 / 4 + t % 32 / 4) % 2) != 0 ? 0x7BDFu : 0x294Bu);
        }
    }

    static std::vector<std::uint32_t> cube_stream() {
        const std::vector<std::uint16_t> h = {0x7010, 12, 0x7001, 0, 8, 0x7002, 8, 0x7004, 0, 1, 2, 3, 0x7004, 4, 5, 6, 7, 0x7004, 0, 1, 5,
            4, 0x7004, 2, 3, 7, 6, 0x7004, 0, 3, 7, 4, 0x7004, 1, 2, 6, 5, 0x7000, 0};
        std::vector<std::uint32_t> words;
        for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
            words.push_back(std::uint32_t {h[k]} << 16 | h[k + 1]);
        }
        return words;
    }
};

// The wave scene with its shots and explosions: the kills' own explosions,
// and, placed by the test at a fixed frame, explosions of kinds 1-5 at the
// first enemies, a wall hit, a shot of every render type, a ring shot, a
// sprite-drawn pick-up, two light bars (one along each axis), a ray cross
// and ground shadows under the enemies and the player; the opening
// sequence's tunnel joins after the first kept frame. Two frames are kept,
// each with the guest memory it was drawn from.
class EffectsSceneTest : public WaveSceneTest {
protected:
    static constexpr int placed_frame = 44;
    static constexpr int kept_frames[2] = {46, 49};
    static constexpr std::uint32_t placement = 0x8067D000u; // a position record
    static constexpr std::uint32_t wall_source = 0x8067D100u;
    static constexpr std::size_t memory_kept = 0x800000;
    // The ray colour of the placed objects' definition (class 9, type 24).
    static constexpr std::uint8_t ray_colour[3] = {255, 220, 120};

    struct KeptFrame {
        harness::FrameDriver::SubmittedList list;
        std::vector<std::uint8_t> memory;
    };

    std::vector<KeptFrame> play_effects_scene() {
        without_animations();
        static_frame_lists();
        begin();
        set_level();
        effect_data();
        hold_camera();
        std::vector<KeptFrame> kept;
        EXPECT_TRUE(run_until([&] { return driver->frames() >= placed_frame; }));
        place_effects();
        for (const int frame : kept_frames) {
            EXPECT_TRUE(run_until([&] { return driver->frames() >= frame; }));
            const auto list = kept_list();
            kept.push_back({list, std::vector<std::uint8_t>(rdram, rdram + memory_kept)});
            if (frame == kept_frames[0]) {
                place_object(address_of::draw_sequence_tunnel, 0, 0, 0);
            }
        }
        EXPECT_GT(kills, 0) << "kills in flight by the frames kept";
        return kept;
    }

    // The game data the effects read: the render scale of the wall bursts
    // and light bars, palette entry 1, the tunnel colours, the ray colour.
    void effect_data() {
        for (const std::uint32_t scale : rendering::wall_burst_scales) {
            image.f32(scale, render_scale);
        }
        image.f32(rendering::light_bar_scale, render_scale);
        image.bytes(palette::game_palette + 4, std::vector<std::uint8_t> {255, 160, 40});
        for (std::uint32_t c = 0; c < rendering::tunnel_colour_count; ++c) {
            image.words(rendering::tunnel_colours + 12 * c, {40 + 25 * c, 60, 220 - 20 * c});
        }
        image.bytes(rendering::ray_colour_table + 3 * effect_definition_index, std::vector<std::uint8_t>(ray_colour, ray_colour + 3));
    }

    // A class-9 object at (x, y, z) world units drawn by `draw`, living
    // through both kept frames.
    std::uint32_t place_object(std::uint32_t draw, std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t heading = 0) {
        image.words(placement, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z)});
        const std::uint32_t o =
            call_at(address_of::object_create, Args().arg(class_effect).arg(rendering::effect_definition).arg(placement)).v0_u32();
        EXPECT_NE(o, 0u);
        image.word(o + object_record::draw_routine, draw)
            .word(o + object_record::behaviour, address_of::effect_lifetime)
            .word(o + object_record::private_50, 1000000)
            .half(o + object_record::heading, static_cast<std::uint16_t>(heading));
        return o;
    }

    void place_effects() {
        const std::vector<std::uint32_t> live = enemies();
        for (std::uint32_t kind = 1; kind <= 5; ++kind) {
            const std::uint32_t source = kind <= live.size() ? live[kind - 1] : player_object();
            EXPECT_NE(call_at(address_of::effect_spawn, Args().arg(source).arg(kind)).v0_u32(), 0u);
        }
        image.words(wall_source + object_record::pos_x, {29990u, 6000u, 0u}).half(wall_source + object_record::radius, 40);
        EXPECT_NE(call_at(address_of::effect_spawn_wall_hit, Args().arg(wall_source)).v0_u32(), 0u);
        for (std::int32_t type = 0; type <= 4; ++type) {
            const std::uint32_t draw = call_at(address_of::render_type_draw_routine, Args().arg(type)).v0_u32();
            place_object(draw, -16000 + 8000 * type, -4000, 3000);
        }
        place_object(address_of::draw_shot_ring, 0, 9000, 3000);
        place_object(address_of::draw_object_sprite, -9000, 9000, 2000);
        place_object(address_of::draw_light_bar, 14000, 14000, 0);
        place_object(address_of::draw_light_bar, -14000, 16000, 0, 0x400);
        const std::uint32_t ray = place_object(0, 6000, 4000, 0);
        image.byte(rendering::render_instance::at(static_cast<std::uint32_t>(s16(ray + object_record::instance))) +
                rendering::render_instance::render_kind,
            107);
        for (const std::uint32_t o : arena().listed()) {
            const std::uint8_t cls = image.read_byte(o + object_record::object_class);
            if (cls == class_enemy || cls == class_player) {
                image.byte(rendering::render_instance::at(static_cast<std::uint32_t>(s16(o + object_record::instance))) +
                        rendering::render_instance::shadow,
                    1);
            }
        }
    }
};
} // namespace wave_scene
