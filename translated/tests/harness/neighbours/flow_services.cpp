// Fakes of the game-flow and game-audio routines the object code calls,
// each doing what callers rely on and no more.
#include "harness/neighbours.h"

#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/flow.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace camera_record = camera::camera_record;

void set_camera_mode(std::uint8_t* rdram, std::uint32_t mode, std::uint32_t companion) {
    store_u32(rdram, camera_record::field(camera_record::mode), mode);
    store_u32(rdram, camera_record::field(camera_record::mode_companion), companion);
}

const harness::NeighbourList flow_service_fakes {
    HARNESS_NEIGHBOUR(apply_cached_animation, 3, {}),
    // menu_close_screen(0, 1): no front-end screen is open any more.
    HARNESS_NEIGHBOUR(menu_close_screen, 2, [](std::uint8_t* rdram, cpu_context*) { store_u32(rdram, flow::current_menu_screen, 0); }),
    // sequence_start(sequence, 0, -100, 100, -70): the camera's view mode
    // becomes (0, 0).
    HARNESS_NEIGHBOUR(sequence_start, 5, [](std::uint8_t* rdram, cpu_context*) { set_camera_mode(rdram, 0, 0); }),
    // sequence_stop(): the camera's view mode becomes the level's, with 1.
    HARNESS_NEIGHBOUR(sequence_stop, 0,
        [](std::uint8_t* rdram, cpu_context*) { set_camera_mode(rdram, load_u32(rdram, camera::level_camera_mode_word), 1); }),
    HARNESS_NEIGHBOUR(
        set_scene_pass_flag, 1, [](std::uint8_t* rdram, cpu_context* ctx) { store_u32(rdram, flow::scene_pass_flag_word, a0(ctx)); }),
    HARNESS_NEIGHBOUR(music_start, 3, {}),
};

} // namespace
