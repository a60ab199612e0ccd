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
// a 16.7 ms video frame on one core (goal: at most 5 %). No peer: there is
// no other implementation of the game's drawing to run beside it.
#include "harness/guest_image.h"
#include "harness/models.h"

#include "translated/game.h"
#include "translated/game/camera.h"
#include "translated/game/flow.h"
#include "translated/game/frame.h"
#include "translated/game/models.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/tables.h"
#include "translated/routines.h"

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
        overlays::test_hooks::reset_overlays();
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

void scene_frame(benchmark::State& state) {
    Scene scene;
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
    const std::int32_t instances = scene.image.read_s32(rendering::instances_drawn);
    const std::int32_t vertices = scene.image.read_s32(rendering::vertex_total) - first_vertex;
    if (instances != 1 + enemy_count + shot_count) {
        state.SkipWithError("not every instance was drawn");
    }
    // Every model loads its matrix unless the camera culls it.
    const std::int32_t matrices = scene.image.read_s32(rendering::matrix_count);
    if (matrices < instances) {
        state.SkipWithError("models were culled: the camera does not see the whole scene");
    }
    state.counters["instances"] = instances;
    state.counters["matrices"] = matrices;
    state.counters["vertices"] = vertices;
    state.counters["list_bytes"] = scene.image.read_word(frame::dl_cursor) - frame::dl_buffers[0];
    const double per_frame =
        std::chrono::duration<double>(drawn).count() / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["video_frame_pct"] = 100.0 * per_frame / video_frame_seconds;
}

BENCHMARK(scene_frame)->Unit(benchmark::kMicrosecond);

} // namespace
