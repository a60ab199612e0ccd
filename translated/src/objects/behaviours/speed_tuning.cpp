// Speed tuning of the chasing enemy types 0-4: the longer a wave lasts, the
// faster they walk and the more often they re-aim, up to 15 speed steps
// above their base.
#include "behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace tuning_clock = korvalis::game::clock;
namespace class0_record = korvalis::game::definitions::class0_record;

namespace {

constexpr std::int32_t tuning_start_interval = 750;
constexpr std::int32_t tuning_cap_steps = 15;

void set_reaim(std::uint8_t* rdram, std::uint32_t d, std::int32_t interval) {
    store_u16(rdram, d + object_definition::reaim_interval, static_cast<std::uint16_t>(interval));
}

} // namespace

// definition_type_tune(mode, type): mode 0 backs the speed off to at most
// base + 2 steps, mode 2 takes one step per elapsed tuning interval, any
// other mode starts over at the base speed.
TALVEX_ROUTINE(definition_type_tune) {
    const std::uint32_t mode = a0(ctx);
    const std::uint32_t d = class0_record::at(a1(ctx));
    const std::int32_t now = load_s32(rdram, tuning_clock::game_time);
    const std::int32_t base = load_s32(rdram, d + object_definition::walk_speed);
    const std::int32_t step = load_s16(rdram, d + object_definition::speed_step);
    const std::int32_t current = load_s16(rdram, d + object_definition::current_speed);
    if (mode == tuning_mode_back_off) {
        const std::int32_t cap = add32(base, mul32(2, step));
        store_u16(rdram, d + object_definition::current_speed, static_cast<std::uint16_t>(current < cap ? current : cap));
        set_reaim(rdram, d, tuning_start_interval);
        store_u32(rdram, d + object_definition::tuning_stamp, now);
        return;
    }
    if (mode != tuning_mode_step) {
        set_reaim(rdram, d, tuning_start_interval);
        store_u32(rdram, d + object_definition::tuning_stamp, now);
        store_u16(rdram, d + object_definition::current_speed, static_cast<std::uint16_t>(base));
        return;
    }
    const std::uint32_t stamp = load_u32(rdram, d + object_definition::tuning_stamp);
    const std::uint32_t interval = load_u32(rdram, tuning_interval_word);
    if (static_cast<std::uint32_t>(now) - stamp <= interval) {
        return;
    }
    store_u32(rdram, d + object_definition::tuning_stamp, stamp + interval);
    if (add32(base, mul32(tuning_cap_steps, step)) <= current) {
        return;
    }
    store_u16(rdram, d + object_definition::current_speed, static_cast<std::uint16_t>(add32(current, step)));
    const std::int32_t reaim = load_s16(rdram, d + object_definition::reaim_interval);
    set_reaim(rdram, d, div_s32(mul32(3, reaim), 4).quotient);
}

// definition_types_tune(mode): the tuning for types 0, 1, 2, 3 and 4 in turn.
TALVEX_ROUTINE(definition_types_tune) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t t = 0; t < tuned_type_count; ++t) {
        call(rdram, ctx, by_address::definition_type_tune, a0(ctx), t);
    }
}
