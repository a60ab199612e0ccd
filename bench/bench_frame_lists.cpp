// The drawing of one play frame's scene: the translated scene pass over 200
// visible render instances (the player, 150 model enemies of three kinds -
// plain, textured and mesh-stream cubes - and 49 shots as small cubes) on
// the round arena floor, each through its model callback and the real
// model, face and emitter routines, into the frame's display list. The
// neighbours the pass calls that belong to other parts (the ground shadow,
// the resource loader: every model is already loaded) are stand-ins that
// return at once. Each iteration starts the frame's list, vertices and
// matrices afresh (as the frame start does; not timed) and runs the pass.
// Reported: microseconds per frame and video_frame_pct, the pass's share of
// a 16.7 ms video frame on one core (goal: at most 5 %).
//
// The effects case draws the same frame with its shots drawn by their own
// routines (every render type and the ring shot, owned by shot objects),
// 60 live effects (five of each explosion kind and each wall burst, at
// ages 0 to 9) and 8 light bars; effects_share is the extra time those
// draws take over the frame whose shots are models (their own routines
// against the shot cubes, plus the effects and bars), as a share of the
// 16.7 ms frame (goal: at most 3 %).
//
// The whole-frame case times the frame as the game writes it after the
// frame start: the backdrop pass (the wave mesh in the level's colours),
// the effects case's scene with a caption of five glyph instances moved by
// the text-object animation step, the status overlay (hud_text) and the
// pak notice; whole_frame_pct is its share of the 16.7 ms frame on one core
// (goal: at most 8 %). No peer: there is no other implementation of the
// game's drawing to run beside it.
#include "harness/guest_image.h"
#include "harness/models.h"

#include "translated/game.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/hud.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"
#include "translated/game/projection.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/sequences.h"
#include "translated/game/tables.h"
#include "translated/game/text_objects.h"

#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace address_of = korvalis::address_of;
namespace hm = harness::models;
namespace inst = korvalis::game::rendering::render_instance;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t model_files = 0x80600000u;
constexpr std::uint32_t texture_data = 0x80680000u;
constexpr std::uint32_t definitions_at = 0x80690000u;
constexpr std::uint32_t arena_at = 0x806A0000u;
constexpr double video_frame_seconds = 0.0167;
constexpr int enemy_count = 150;
constexpr int shot_count = 49;
constexpr std::int32_t first_vertex = 12000;
constexpr std::uint32_t owners_at = 0x806C0000u; // object records of the shots, effects and bars
constexpr std::uint32_t caption_handle = 0x806E0000u;
constexpr std::uint32_t caption_string = 0x806E0010u;
constexpr std::uint32_t caption_animations = 0x806E0100u;
constexpr int caption_glyphs = 5; // "WAVE 3" without its space
constexpr int effect_count = 60;
constexpr int light_bar_count = 8;
// Instances: the player at 1, the enemies from 2, the shots after them; the
// effects case gives the last 68 enemies' instances to the effects and bars.
constexpr int first_shot = 2 + enemy_count;
constexpr int first_effect = first_shot - effect_count - light_bar_count;

void stand_in_nothing(std::uint8_t*, cpu_context*) {
}

// The kinds drawn: model id, render flags.
struct Kind {
    std::int32_t model;
    std::uint32_t flags;
    std::int16_t half;
};
constexpr Kind player_kind {1, 0x40, 150};
constexpr Kind enemy_kinds[] = {{2, 0x00, 120}, {3, 0x800, 120}, {4, 0x80, 120}};
constexpr Kind shot_kind {5, 0x4000, 30};

// The cube as a mesh stream: colour, set-up and load of its 8 vertices, six quads.
std::vector<std::uint32_t> cube_stream() {
    const std::vector<std::uint16_t> h = {0x7010, 12, 0x7001, 0, 8, 0x7002, 8, 0x7004, 0, 1, 2, 3, 0x7004, 4, 5, 6, 7, 0x7004, 0, 1, 5, 4,
        0x7004, 2, 3, 7, 6, 0x7004, 0, 3, 7, 4, 0x7004, 1, 2, 6, 5, 0x7000, 0};
    std::vector<std::uint32_t> words;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) {
        words.push_back(std::uint32_t {h[k]} << 16 | h[k + 1]);
    }
    return words;
}

struct Scene {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();
    harness::GuestImage image {rdram};

    Scene() {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        for (const std::uint32_t a : {address_of::resource_get, address_of::draw_ground_shadow, address_of::debug_print}) {
            overlays::add_loaded_function(static_cast<std::int32_t>(a), stand_in_nothing);
        }
        for (std::uint32_t i = 0; i < 1024; ++i) {
            const double s = std::sin(std::numbers::pi / 2.0 * i / 1023.0);
            image.half(tables::quarter_sine_table + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767.0 * s))));
        }
        for (std::uint32_t n = 0; n < 256; ++n) {
            image.word(palette::game_palette + 4 * n, n << 24 | (255 - n) << 16 | 0x8000u);
            image.word(rendering::colour_table + 4 * n, n << 24 | (n ^ 0x55) << 16 | 0x4000u);
        }
        // The camera at the origin with no turn (the scene pass builds the
        // identity view from its zero angles): it looks along z, so the
        // scene lies ahead of it on the x-z plane.
        image.words(objects::camera_reference_point, {0, 0, 0});
        image.words(camera::view_rotation_matrix, {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
        image.word(flow::scene_pass_flag_word, 1).word(objects::arena_corner_cut, 1);
        image.word(rendering::floor_texture_wanted, 0).word(rendering::floor_texture_loaded, 0);
        image.word(rendering::prebuilt_dl_arena::start, arena_at)
            .word(rendering::prebuilt_dl_arena::top, arena_at)
            .word(rendering::prebuilt_dl_arena::end, arena_at + rendering::prebuilt_dl_arena::usable_size);
        image.halves(models::model_uv_corner_table, std::vector<std::uint16_t> {0, 0, 1024, 0, 1024, 1024, 0, 1024});
        image.word(models::texture_bank::at(1) + models::texture_bank::data, texture_data);
        hm::TextureBank bank;
        bank.solid(3).solid(7);
        image.bytes(texture_data, std::span<const std::uint8_t>(bank.bytes()));

        std::uint32_t file_at = model_files;
        for (const Kind& k : {player_kind, enemy_kinds[0], enemy_kinds[1], enemy_kinds[2], shot_kind}) {
            hm::ModelFile m = hm::cube(k.half);
            if (k.flags == 0x800) {
                m = hm::textured_cube(k.half);
            }
            m.mesh(cube_stream());
            const hm::Bytes bytes = m.bytes();
            image.bytes(file_at, std::span<const std::uint8_t>(bytes));
            call_routine(address_of::fix_model_file, file_at);
            const std::uint32_t r = models::render_record::at(static_cast<std::uint32_t>(k.model));
            image.word(r + models::render_record::model, file_at).byte(r + models::render_record::loaded, 1);
            image.word(r + models::render_record::flags, k.flags);
            // Its definition: model id, texture bank 1, no animation list.
            const std::uint32_t d = definition(k.model);
            image.half(d + 0x1C, static_cast<std::uint16_t>(k.model)).half(d + 0x24, 1);
            file_at += 0x4000;
        }

        // Instances 1-200 on the floor ahead of the camera, all in its view:
        // the player, the enemies on a ring grid beyond it, the shots in a
        // line before it; all visible, in use and without owner.
        int index = 1;
        place(index++, player_kind, 0, 6000);
        for (int e = 0; e < enemy_count; ++e) {
            const double a = 2.0 * std::numbers::pi * e / enemy_count;
            const double r = 1500.0 + 100.0 * (e % 10);
            place(index++, enemy_kinds[e % 3], static_cast<std::int32_t>(r * std::cos(a)),
                12000 + static_cast<std::int32_t>(r * std::sin(a)));
        }
        for (int s = 0; s < shot_count; ++s) {
            place(index++, shot_kind, -2400 + 100 * s, 5000);
        }
        for (std::uint32_t i = 0; i < rendering::render_instance_slots; ++i) {
            image.word(rendering::instance_free_table + 4 * i, 0);
        }
    }

    // The frame of the effects case: the shots drawn by their own routines,
    // and the last 68 enemies' instances given to the 60 effects and the 8
    // light bars (the pool holds 200 objects), each owned by an object
    // record whose first word is its routine.
    void add_effects() {
        for (const std::uint32_t scale : rendering::wall_burst_scales) {
            image.f32(scale, 1400.0f);
        }
        image.f32(rendering::light_bar_scale, 1400.0f);
        const std::uint32_t shot_routines[] = {address_of::draw_shot_type0, address_of::draw_shot_type1, address_of::draw_shot_glow,
            address_of::draw_shot_type3, address_of::draw_shot_type4, address_of::draw_shot_ring};
        for (int s = 0; s < shot_count; ++s) {
            own(first_shot + s, shot_routines[s % 6], 0, 0, 0);
        }
        const std::uint32_t effect_routines[] = {address_of::draw_effect_shock_ring, address_of::draw_effect_starburst,
            address_of::draw_effect_jagged_ring, address_of::draw_effect_star_ring, address_of::draw_effect_glow_band,
            address_of::draw_effect_cylinder, address_of::draw_effect_wall_ring, address_of::draw_effect_wall_diamond,
            address_of::draw_effect_wall_star_ring, address_of::draw_effect_wall_spikes, address_of::draw_effect_wall_blades,
            address_of::draw_effect_wall_kites};
        int index = first_effect;
        for (int e = 0; e < effect_count; ++e, ++index) {
            const std::int32_t x = -3000 + 100 * e;
            place(index, shot_kind, x * 12, 9000 * 12 / 10);
            // The wall bursts' world position: render units at scale 1400.
            own(index, effect_routines[e % 12], e % 10, x, 900);
        }
        for (int b = 0; b < light_bar_count; ++b, ++index) {
            const std::int32_t x = -2000 + 500 * b;
            place(index, shot_kind, x * 12, 9500 * 12 / 10);
            own(index, address_of::draw_light_bar, 4 * b, x, 950, b % 2 == 0 ? 0 : 0x400);
        }
    }

    // The rest of the whole frame: the backdrop's words (the wave mesh in
    // colour mode 2, the overlay projection's constants, the matrix area),
    // the status overlay's text and the pak notice, and the caption "WAVE 3"
    // made by the text-object routines in the free instance slots after the
    // scene's 200 (its glyph records: render type 7, no model).
    void add_whole_frame() {
        image.word(rendering::backdrop_kind, 0).word(rendering::backdrop_colour_mode, 2);
        const std::uint32_t pair[6] = {sequences::backdrop_colour_a, sequences::backdrop_colour_c, sequences::backdrop_colour_e,
            sequences::backdrop_colour_b, sequences::backdrop_colour_d, sequences::backdrop_colour_f};
        for (std::uint32_t k = 0; k < 6; ++k) {
            image.word(pair[k], 40 * k);
        }
        image.f64(projection::overlay_fov_scale, 360.0).f32(projection::overlay_far_plane, 40000.0f);
        image.word(frame::matrix_area_word, frame::matrix_area);
        image.string(hud::wave_label, "WAVE").string(hud::power_up_letters, "POWER").string(hud::notice_text, "PAK IN USE");
        image.word(clock::game_time, 100000).word(camera::view_change_time_word, 0).word(clock::now_word, 100000);
        image.word(flow::pak_access_word, static_cast<std::uint32_t>(flow::pak_access_notice)).word(flow::pak_notice_stamp_word, 99000);
        for (std::uint32_t code = 0; code < 256; ++code) {
            if ((code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 170 && code <= 179)) {
                const std::uint32_t def = text_objects::glyph_definition(code);
                image.byte(def + text_objects::glyph_field::render_type, 7)
                    .word(def + text_objects::glyph_field::scale, 100)
                    .word(def + text_objects::glyph_field::animations, caption_animations)
                    .half(def + 0x1C, 0xFFFF)
                    .half(def + 0x24, 1);
            }
        }
        image.word(caption_animations, 0);
        for (std::uint32_t i = 2 + enemy_count + shot_count; i < rendering::render_instance_slots; ++i) {
            image.word(rendering::instance_free_table + 4 * i, 1);
        }
        call_routine(address_of::text_objects_init, 0);
        image.word(caption_handle, 0xFFFFFFFFu).string(caption_string, "WAVE 3");
        call_routine(address_of::digits_to_font_codes, caption_string);
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        GuestStackFrame frame(rdram, &ctx, 0, 2);
        frame.call(get_function(static_cast<std::int32_t>(address_of::text_object_show)), caption_handle, caption_string, 190, 19, 1, 128);
    }

    // The frame's drawing after the frame start, as the game writes it.
    void draw_whole_frame(cpu_context& ctx) {
        ctx.r[r_sp] = sext32(stack_top);
        call(rdram, &ctx, draw_backdrop_layers);
        {
            GuestStackFrame frame(rdram, &ctx, 0, 11);
            frame.call(text_object_animate, image.read_word(caption_handle), 0, -15000, -300, 2048, 0, 0, 2000, 0, 0, 0, 1, 1, 9999, 180);
        }
        call(rdram, &ctx, draw_scene_entry);
        {
            GuestStackFrame frame(rdram, &ctx, 0, 11);
            frame.call(hud_text, 12345, 3, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1);
        }
        call(rdram, &ctx, draw_status_notice);
    }

    // Shows or hides the shots, effects and light bars.
    void show_effects(bool shown) {
        for (int index = first_effect; index <= 1 + enemy_count + shot_count; ++index) {
            image.byte(inst::at(static_cast<std::uint32_t>(index)) + inst::visibility, shown ? 1 : 0);
        }
    }

    // Gives instance `index` an owner drawn by `routine` (age in +0x4C,
    // position x and y in world units, the heading).
    void own(int index, std::uint32_t routine, std::int32_t age, std::int32_t x, std::int32_t y, std::int16_t heading = 0) {
        const std::uint32_t o = owners_at + 0x80u * static_cast<std::uint32_t>(index);
        image.word(o + objects::object_record::draw_routine, routine)
            .half(o + objects::object_record::instance, static_cast<std::uint16_t>(index))
            .half(o + objects::object_record::heading, static_cast<std::uint16_t>(heading))
            .word(o + objects::object_record::private_4c, static_cast<std::uint32_t>(age))
            .words(o + objects::object_record::pos_x, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0});
        image.word(inst::at(static_cast<std::uint32_t>(index)) + inst::owner, o);
    }

    static std::uint32_t definition(std::int32_t model) { return definitions_at + 0x100u * static_cast<std::uint32_t>(model); }

    // At (x, 0, z) in integer position units (render units x 12).
    void place(int index, const Kind& k, std::int32_t x, std::int32_t z) {
        const std::uint32_t r = inst::at(static_cast<std::uint32_t>(index));
        image.byte(r + inst::visibility, 1).byte(r + inst::anim_resource, 255).byte(r + inst::render_kind, 0);
        image.word(r + inst::definition, definition(k.model)).word(r + inst::owner, 0);
        image.half(r + inst::instance_size, 10);
        for (std::uint32_t a = 0; a < 3; ++a) {
            image.word(r + inst::integer_scale + 4 * a, 16);
        }
        image.words(r + inst::integer_position, {static_cast<std::uint32_t>(x), 0, static_cast<std::uint32_t>(z)});
        image.words(r + inst::integer_angle, {0, static_cast<std::uint32_t>(index * 37 & 0xFFD), 0});
    }

    void call_routine(std::uint32_t address, std::uint32_t a0) {
        cpu_context ctx {};
        ctx.r[r_sp] = sext32(stack_top);
        call(rdram, &ctx, get_function(static_cast<std::int32_t>(address)), a0);
    }

    // What the frame start leaves for the scene pass.
    void start_frame() {
        image.word(frame::dl_cursor, frame::dl_buffers[0]);
        image.word(rendering::vertex_total, first_vertex).word(rendering::vertex_frame_base, first_vertex);
        image.word(rendering::matrix_count, 0).word(rendering::render_mode_current, 0xFFFFFFFFu);
        image.word(rendering::last_texture_image, 0).word(rendering::current_tlut_image, 0);
        image.word(rendering::current_light_index, 0xFFFFFFFFu).word(rendering::loaded_texture_index, 0xFFFFFFFFu);
        image.word(rendering::textured_combine_flag, 0).word(rendering::instances_drawn, 0);
    }
};

// Runs the scene pass `state`'s iterations and returns the drawing time per
// frame in seconds.
double draw_frames(benchmark::State& state, Scene& scene) {
    std::chrono::nanoseconds drawn {0};
    cpu_context ctx {};
    for (auto _ : state) {
        state.PauseTiming();
        scene.start_frame();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        ctx.r[r_sp] = sext32(stack_top);
        call(scene.rdram, &ctx, draw_scene_entry);
        state.PauseTiming();
        drawn += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();
    }
    return std::chrono::duration<double>(drawn).count() / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void report(benchmark::State& state, Scene& scene, int expected_instances, double per_frame) {
    const std::int32_t instances = scene.image.read_s32(rendering::instances_drawn);
    const std::int32_t vertices = scene.image.read_s32(rendering::vertex_total) - first_vertex;
    if (instances != expected_instances) {
        state.SkipWithError("not every instance was drawn");
    }
    // Every model and shape loads its matrix unless the camera culls it.
    const std::int32_t matrices = scene.image.read_s32(rendering::matrix_count);
    if (matrices < instances) {
        state.SkipWithError("models were culled: the camera does not see the whole scene");
    }
    state.counters["instances"] = instances;
    state.counters["matrices"] = matrices;
    state.counters["vertices"] = vertices;
    state.counters["list_bytes"] = scene.image.read_word(frame::dl_cursor) - frame::dl_buffers[0];
    state.counters["video_frame_pct"] = 100.0 * per_frame / video_frame_seconds;
}

void scene_frame(benchmark::State& state) {
    Scene scene;
    report(state, scene, 1 + enemy_count + shot_count, draw_frames(state, scene));
}

// The frame with its shots, effects and light bars drawn by their own
// routines. The same frame without them (hidden) is timed as many times
// afterwards; the difference is their drawing's share.
void scene_frame_with_effects(benchmark::State& state) {
    Scene scene;
    scene.add_effects();
    const double with_effects = draw_frames(state, scene);
    report(state, scene, 1 + enemy_count + shot_count, with_effects);
    scene.show_effects(false);
    std::chrono::nanoseconds drawn {0};
    cpu_context ctx {};
    const std::int64_t n = std::max<std::int64_t>(1, state.iterations());
    for (std::int64_t i = 0; i < n; ++i) {
        scene.start_frame();
        const auto start = std::chrono::steady_clock::now();
        ctx.r[r_sp] = sext32(stack_top);
        call(scene.rdram, &ctx, draw_scene_entry);
        drawn += std::chrono::steady_clock::now() - start;
    }
    const double without = std::chrono::duration<double>(drawn).count() / static_cast<double>(n);
    state.counters["effects_share_pct"] = 100.0 * (with_effects - without) / video_frame_seconds;
}

// The whole frame: backdrop, the effects case's scene with the caption,
// the status overlay and the notice.
void whole_frame(benchmark::State& state) {
    Scene scene;
    scene.add_effects();
    scene.add_whole_frame();
    std::chrono::nanoseconds drawn {0};
    cpu_context ctx {};
    for (auto _ : state) {
        state.PauseTiming();
        scene.start_frame();
        scene.image.word(frame::matrix_area_word, frame::matrix_area);
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        scene.draw_whole_frame(ctx);
        state.PauseTiming();
        drawn += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();
    }
    const double per_frame =
        std::chrono::duration<double>(drawn).count() / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    report(state, scene, 1 + enemy_count + shot_count + caption_glyphs, per_frame);
    state.counters["whole_frame_pct"] = 100.0 * per_frame / video_frame_seconds;
}

BENCHMARK(scene_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(scene_frame_with_effects)->Unit(benchmark::kMicrosecond);

} // namespace
