// The game's unused first-person view (view mode 8): entering it from the
// view-mode cycle, its near plane, hiding the player's own model, and the
// "Modern" analog aim that turns with the right stick and walks and strafes
// with the left one.
#include "game_words.h"
#include "hook_state.h"
#include "native_hooks/hooks.h"

#include "talvex/arith.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"
#include "translated/game/camera.h"
#include "translated/game/clock.h"
#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <algorithm>
#include <cmath>

using native_hooks::first_person_view_shown;
using native_hooks::hook_state;
using native_hooks::play_mode;
using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;

namespace {

// Near-plane distance that first_person_near_plane puts in place of the caller's own value while
// the first-person view is shown.
constexpr float first_person_near = 25.0f;
// The view mode a first-person view that is no longer allowed falls back to.
constexpr std::uint8_t view_fallback = 1;
// Analog aim: a full stick turns half a turn in 750 time units; the pad's
// stick words reach about 80, and below 5 count as centred.
constexpr float turn_per_unit = 2048.0f;
constexpr float turn_time = 750.0f;
constexpr float stick_range = 80.0f;
constexpr std::int32_t stick_dead_zone = 5;
// Bits tested in the input record's held_buttons word; each one counts as a full stick deflection
// on its axis.
constexpr std::uint32_t button_left = 0x1;
constexpr std::uint32_t button_right = 0x2;
constexpr std::uint32_t button_up = 0x4;
constexpr std::uint32_t button_down = 0x8;
// A full turn is 4096 angle units, so a quarter is 1024 and masking with 0xFFF wraps an angle into
// 0 to 4095.
constexpr std::int32_t quarter_turn = 1024;
constexpr std::uint32_t angle_mask = 0xFFF;

// Guest address of the current player's record. The index is read anew on each call and is not
// range-checked.
std::uint32_t current_player(std::uint8_t* rdram) {
    const std::int32_t index = load_s32(rdram, flow::game_record::field(flow::game_record::current_player));
    return players::player_record::at(static_cast<std::uint32_t>(index));
}
std::uint8_t current_view(std::uint8_t* rdram) {
    return load_u8(rdram, current_player(rdram) + players::player_record::view_mode);
}

// Scales a stick word to -1 … 1. There is no rescaling past the dead zone: 4 gives 0, 5 gives
// 0.0625, 40 gives 0.5, and 100 is clamped to 1.
float stick_axis(std::uint8_t* rdram, std::uint32_t word) {
    const std::int32_t v = load_s32(rdram, word);
    if (v > -stick_dead_zone && v < stick_dead_zone) {
        return 0.0f;
    }
    return std::clamp(static_cast<float>(v) / stick_range, -1.0f, 1.0f);
}

} // namespace

extern "C" {

// The slot at sp + 16 follows the four words reserved for the register arguments. The hook must
// run after the caller has stored its own fifth argument, or that store would overwrite this one.
void first_person_near_plane(std::uint8_t* rdram, cpu_context* ctx) {
    if (first_person_view_shown(rdram)) {
        store_f32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]) + 16, first_person_near);
    }
}

void first_person_enter_check(std::uint8_t* rdram, cpu_context* ctx) {
    // The caller has not stored its new view yet, so current_view still gives the view being left.
    // All conditions must hold; otherwise v0 and the list position stay as they were.
    if (load_s32(rdram, camera::view_list_position_word) == 0 && current_view(rdram) == players::view_overhead &&
        native_hooks::first_person_mode() != native_hooks::first_person_off && play_mode(rdram) == flow::play_mode_single &&
        !hook_state().simultaneous) {
        ret_s32(ctx, players::view_first_person);
        store_u32(rdram, camera::view_list_position_word, static_cast<std::uint32_t>(players::view_overhead));
    }
}

std::int32_t first_person_camera_value(std::uint8_t* rdram) {
    return current_view(rdram) == players::view_first_person ? load_s32(rdram, camera::first_person_name_word) : 0;
}

void first_person_update(std::uint8_t* rdram) {
    native_hooks::HookState& s = hook_state();
    const std::uint32_t mode = native_hooks::first_person_mode();
    const std::uint32_t record = current_player(rdram);
    // Switching the option off or changing the play mode can happen while the view is in use. The
    // record is corrected before first_person_view_shown is asked below.
    if (current_view(rdram) == players::view_first_person &&
        (mode == native_hooks::first_person_off || play_mode(rdram) != flow::play_mode_single || s.simultaneous)) {
        store_u8(rdram, record + players::player_record::view_mode, view_fallback);
    }
    // Cleared on every pass, so a model hidden earlier shows again once the view ends or the
    // player has no object; -1 stands for none.
    s.hidden_instance = -1;
    if (first_person_view_shown(rdram)) {
        if (const std::uint32_t object = load_u32(rdram, record + players::player_record::object); object != 0) {
            s.hidden_instance = load_s16(rdram, object + objects::object_record::instance);
        }
        s.analog_aim_active.store(mode == native_hooks::first_person_modern);
    } else {
        s.analog_aim_active.store(false);
    }
}

bool first_person_is_hidden_object(std::int32_t instance) {
    return instance == hook_state().hidden_instance;
}

std::int32_t first_person_analog_aim(std::uint8_t* rdram, cpu_context* ctx) {
    using namespace objects;
    // The flag dates from the last first_person_update, so the view is tested again here.
    // Returning 0 leaves guest memory and registers untouched.
    if (!hook_state().analog_aim_active.load() || !first_person_view_shown(rdram)) {
        return 0;
    }
    // Arguments are copied out first because the game calls below reuse the same register context.
    const std::uint32_t o = a0(ctx);
    const std::int32_t speed = static_cast<std::int32_t>(a1(ctx));
    const std::uint32_t input = a2(ctx);

    const float step = static_cast<float>(load_s32(rdram, clock::frame_time));
    // With the aim value at 1 and a frame time of 25, the turn is 2048 × 25 / 750 = 68.27, rounded
    // to 68 units.
    const std::int32_t turn = static_cast<std::int32_t>(std::lroundf(turn_per_unit * hook_state().aim_value.load() * (step / turn_time)));
    // The mask wraps both ways: 4090 + 68 becomes 62, and 10 - 68 becomes 4038.
    const std::int32_t g = add32(load_s16(rdram, o + object_record::heading), turn) & static_cast<std::int32_t>(angle_mask);
    store_u16(rdram, o + object_record::heading, static_cast<std::uint16_t>(static_cast<std::int16_t>(g)));

    float x = stick_axis(rdram, controllers::stick_x_words);
    float y = stick_axis(rdram, controllers::stick_y_words);
    const std::uint32_t buttons = load_u32(rdram, input + players::input_record::held_buttons);
    // Buttons add to the stick, and opposite ones cancel. Stick 0.5 plus right makes 1.5, which
    // the clamp below brings back to 1.
    if (buttons & button_left) {
        x -= 1.0f;
    }
    if (buttons & button_right) {
        x += 1.0f;
    }
    if (buttons & button_up) {
        y += 1.0f;
    }
    if (buttons & button_down) {
        y -= 1.0f;
    }
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);

    // The game's fixed sine and cosine (4096 = 1); the calls get a home area.
    GuestStackFrame frame(rdram, ctx, 0);
    const float c = static_cast<float>(call(rdram, ctx, by_address::fixed_cos, g).v0_s32());
    const float s = static_cast<float>(call(rdram, ctx, by_address::fixed_sin, g).v0_s32());
    // The direction a quarter turn on from the heading carries the sideways part, x; the heading
    // itself carries the forward part, y.
    const float c_side = static_cast<float>(call(rdram, ctx, by_address::fixed_cos, g + quarter_turn).v0_s32());
    const float s_side = static_cast<float>(call(rdram, ctx, by_address::fixed_sin, g + quarter_turn).v0_s32());
    const float speed_f = static_cast<float>(speed);
    // Dividing by 4096 undoes the fixed-point scale. At speed 10 with cosine 4096 and sine 0, full
    // forward gives vel_x 10 and vel_y 0. Fractions are cut off.
    store_u32(
        rdram, o + object_record::vel_x, static_cast<std::uint32_t>(trunc_f32_s32(speed_f * (y * c + x * c_side) * (1.0f / 4096.0f))));
    store_u32(
        rdram, o + object_record::vel_y, static_cast<std::uint32_t>(trunc_f32_s32(speed_f * (y * s + x * s_side) * (1.0f / 4096.0f))));

    // The heading is also passed to the object's instance and stored in the facing word. The
    // caller returns at once on 1, so all of this must be done here.
    call(rdram, ctx, by_address::instance_set_rot_y, static_cast<std::int32_t>(load_s16(rdram, o + object_record::instance)), g);
    store_u32(rdram, players::first_person_facing_word, static_cast<std::uint32_t>(g));
    return 1;
}

bool analog_aim_active() {
    return hook_state().analog_aim_active.load();
}

// The value stays in force until the next call, so a centred stick has to be reported as 0 to stop
// the turning. It is not clamped here.
float analog_aim_set_value(float value) {
    return hook_state().aim_value.exchange(value);
}

} // extern "C"
