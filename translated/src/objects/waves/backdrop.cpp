// The wave backdrop: a newly set backdrop definition is applied once (its
// colour table rebuilt when asked), then every frame the scroll offsets are
// computed from the camera's rotation and a slow drift and handed to the
// backdrop draw hook.
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/rounds.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::rounds;
namespace by_address = korvalis::by_address;

namespace {

constexpr float drift_x_scale = 100.0f;
constexpr float drift_y_scale = 150.0f;
constexpr float fixed_x_scale = 240.0f;
constexpr std::int32_t fixed_x_shift = 100;
constexpr float drift_decay = 5.0f;

void backdrop_nothing_drawn(std::uint8_t* rdram, cpu_context* ctx) {
    call(rdram, ctx, by_address::frame_submit_nop, load_u32(rdram, waves::wave_record::field(waves::wave_record::backdrop_param)));
}

bool backdrop_in_play(std::uint8_t* rdram) {
    return load_s32(rdram, flow::game_state_words::state) == flow::state_play &&
        load_s32(rdram, flow::game_state_words::play_substate) == flow::play_running;
}

// The drift's speed and position for this frame; returns the position.
float backdrop_drift(std::uint8_t* rdram) {
    const float acceleration = load_f32(rdram, drift_acceleration_word);
    float speed = load_f32(rdram, drift_speed_word);
    if (backdrop_in_play(rdram)) {
        if (speed < load_f32(rdram, drift_speed_limit)) {
            speed += acceleration;
        }
    } else if (speed > 0.0f) {
        speed -= drift_decay * acceleration;
    }
    store_f32(rdram, drift_speed_word, speed);
    float position = load_f32(rdram, drift_position_word) - speed * static_cast<float>(load_u32(rdram, clock::frame_time));
    if (position < 0.0f) {
        position += drift_wrap;
    }
    store_f32(rdram, drift_position_word, position);
    return position;
}

} // namespace

// backdrop_set(id, flags, mode, fourth, scroll): the backdrop to apply on
// the next step.
TALVEX_ROUTINE(backdrop_set) {
    store_u16(rdram, backdrop_record::id, static_cast<std::uint16_t>(a0(ctx)));
    store_u16(rdram, backdrop_record::flags, static_cast<std::uint16_t>(a1(ctx)));
    store_u32(rdram, backdrop_record::mode, a2(ctx));
    store_u16(rdram, backdrop_record::fourth, static_cast<std::uint16_t>(a3(ctx)));
    store_u16(rdram, backdrop_record::scroll, static_cast<std::uint16_t>(arg_u32(rdram, ctx, 4)));
}

// backdrop_update(): applies a newly set backdrop, then draws it at this
// frame's offsets. A colour-table rebuild is skipped when the definition is
// missing; a shown backdrop without a definition is cleared.
TALVEX_ROUTINE(backdrop_update) {
    std::int16_t id = load_s16(rdram, backdrop_record::id);
    const std::uint16_t flags = load_u16(rdram, backdrop_record::flags);
    if (id != 0 && id != backdrop_record::applied) {
        if ((flags & backdrop_record::flag_rebuild) != 0 && call(rdram, ctx, by_address::definition_lookup, id).v0_u32() != 0) {
            call(rdram, ctx, by_address::colour_table_init);
        }
        if ((flags & backdrop_record::flag_show) != 0) {
            const std::uint32_t definition = call(rdram, ctx, by_address::definition_lookup, id).v0_u32();
            call(rdram, ctx, by_address::wave_step_nop_a, definition);
            if (definition == 0) {
                call(rdram, ctx, by_address::debug_report, missing_backdrop_message, id);
                store_u16(rdram, backdrop_record::id, 0);
                backdrop_nothing_drawn(rdram, ctx);
                return;
            }
            id = backdrop_record::applied;
            store_u16(rdram, backdrop_record::id, static_cast<std::uint16_t>(id));
        }
    }
    if (id == 0 || (flags & backdrop_record::flag_show) == 0) {
        backdrop_nothing_drawn(rdram, ctx);
        return;
    }
    const std::int32_t mode = load_s32(rdram, backdrop_record::mode);
    switch (mode) {
    case backdrop_record::mode_camera: {
        // The camera's rotation getters write their angle (a float) to the
        // address they are given.
        GuestStackFrame frame(rdram, ctx, 8);
        const std::uint32_t rotation = frame.data();
        frame.call(by_address::camera_get_rot_x, rotation);
        const float rx = load_f32(rdram, rotation);
        if (load_s16(rdram, backdrop_record::scroll) != 0) {
            frame.call(by_address::camera_get_rot_y, rotation + 4);
            const float ry = load_f32(rdram, rotation + 4);
            const float position = backdrop_drift(rdram);
            std::int32_t x = trunc_f32_s32(rx * drift_x_scale + position);
            if (x < 0) {
                x += scroll_width;
            } else if (x > scroll_width - 1) {
                x -= scroll_width;
            }
            store_u32(rdram, drift_scroll_x_word, static_cast<std::uint32_t>(x));
            const std::int32_t y = trunc_f32_s32(ry * drift_y_scale);
            call(rdram, ctx, by_address::wave_step_nop_b, y, x, 0, 1);
        } else {
            const std::int32_t x = trunc_f32_s32((load_f32(rdram, fixed_angle_offset) + rx) * fixed_x_scale) - fixed_x_shift;
            call(rdram, ctx, by_address::wave_step_nop_b, 0, x);
        }
        break;
    }
    case backdrop_record::mode_fixed_word:
        call(rdram, ctx, by_address::wave_step_nop_b, 0, load_u32(rdram, backdrop_fixed_offset_word));
        break;
    case backdrop_record::mode_fixed_zero:
        call(rdram, ctx, by_address::wave_step_nop_b, 0, 0, 0, 0);
        break;
    default:
        call(rdram, ctx, by_address::debug_report, unknown_backdrop_mode_message, mode);
        break;
    }
}
