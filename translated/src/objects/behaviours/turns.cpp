// Timed turns: a behaviour that picks a new heading begins a turn of a given
// time and, on that frame and every frame while time is left, blends the
// velocity (and the render instance's heading) from the old heading to the
// new one along the shorter way round. Also the spare behaviour that no
// definition installs.
#include "behaviour_steps.h"

using namespace talvex;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace objects_core = korvalis::objects_core;

namespace {

struct Blend {
    std::int32_t from; // the old heading, moved by a turn when that is shorter
    std::int32_t to;   // the new heading, likewise
    std::int32_t left; // turn time left after this frame
    std::int32_t done; // turn time spent
};

// Steps 1-4 of a turn frame: the headings taken the short way round, the
// time left lowered by the frame time, and the blended velocity. The x
// component scales by the speed before the turn and the y component by the
// new one. A turn time of 0 (a burrower underground halves a turn time of 1)
// would divide by zero: the turn ends at once, with the velocity the blend
// has when no time is left.
Blend blend_velocity(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t turn_time) {
    Blend b {load_s16(rdram, object + object_record::prev_heading), load_s16(rdram, object + object_record::heading), 0, 0};
    if (sub32(b.to, b.from) > 2048) {
        b.from = add32(b.from, 4096);
    }
    if (sub32(b.from, b.to) > 2048) {
        b.to = add32(b.to, 4096);
    }
    std::int32_t left = sub32(load_s32(rdram, object + object_record::turn_left), static_cast<std::int32_t>(objects_core::frame_time(rdram)));
    if (left < 0 || turn_time == 0) {
        left = 0;
    }
    store_u32(rdram, object + object_record::turn_left, left);
    const std::int32_t time = turn_time == 0 ? 1 : turn_time;
    b.left = left;
    b.done = sub32(time, left);

    const std::int32_t cos_from = call(rdram, ctx, by_address::fixed_cos, b.from).v0_s32();
    const std::int32_t cos_to = call(rdram, ctx, by_address::fixed_cos, b.to).v0_s32();
    const std::int32_t sin_from = call(rdram, ctx, by_address::fixed_sin, b.from).v0_s32();
    const std::int32_t sin_to = call(rdram, ctx, by_address::fixed_sin, b.to).v0_s32();
    const std::int32_t divisor = sll32(time, 12);
    const std::int32_t x = mul32(load_s32(rdram, object + object_record::prev_speed), add32(mul32(left, cos_from), mul32(b.done, cos_to)));
    const std::int32_t y = mul32(load_s32(rdram, object + object_record::speed), add32(mul32(left, sin_from), mul32(b.done, sin_to)));
    store_u32(rdram, object + object_record::vel_x, div_s32(x, divisor).quotient);
    store_u32(rdram, object + object_record::vel_y, div_s32(y, divisor).quotient);
    return b;
}

} // namespace

// object_turn_begin(object, turn time, new speed): consumes a turn request,
// keeps the old speed and heading, takes the new speed and the turn time.
TALVEX_ROUTINE(object_turn_begin) {
    const std::uint32_t object = a0(ctx);
    store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) & ~flag_turn_request);
    store_u32(rdram, object + object_record::prev_speed, load_u32(rdram, object + object_record::speed));
    store_u16(rdram, object + object_record::prev_heading, load_u16(rdram, object + object_record::heading));
    store_u32(rdram, object + object_record::speed, a2(ctx));
    store_u32(rdram, object + object_record::turn_left, a1(ctx));
}

// object_turn_velocity(object, turn time): one frame of the turn's velocity.
TALVEX_ROUTINE(object_turn_velocity) {
    GuestStackFrame frame(rdram, ctx, 0);
    blend_velocity(rdram, ctx, a0(ctx), static_cast<std::int32_t>(a1(ctx)));
}

// object_turn_step(object, turn time): one frame of the turn's velocity, and
// the render instance turned to the blended heading.
TALVEX_ROUTINE(object_turn_step) {
    const std::uint32_t object = a0(ctx);
    const std::int32_t turn_time = static_cast<std::int32_t>(a1(ctx));
    GuestStackFrame frame(rdram, ctx, 0);
    const Blend b = blend_velocity(rdram, ctx, object, turn_time);
    const std::int32_t time = turn_time == 0 ? 1 : turn_time;
    turn_instance(rdram, ctx, object, div_s32(add32(mul32(b.from, b.left), mul32(b.to, b.done)), time).quotient);
}

// behaviour_idle_spare(object, start): does nothing.
TALVEX_ROUTINE(behaviour_idle_spare) {
    (void)rdram;
    (void)ctx;
}
