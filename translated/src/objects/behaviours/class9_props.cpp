// The class-9 props: debris, blasts, smoke, puffs, fades, markers and
// decorations. One behaviour routine serves every class-9 definition and
// picks a small sub-behaviour by the definition index; most indices do
// nothing. Most props remove themselves by age e = game clock - stamp.
//
// Choices where the data leaves them open: the fade, spin and smoke growth
// words at 0 give an angle or scale step of 0 instead of a division by
// zero; a prop facing the player keeps its heading while there is no
// current player object; a hopping piece of debris hops once over 2000
// units of age and is then removed.
#include "behaviour_steps.h"

#include "translated/game/collisions.h"
#include "translated/game/objects.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::behaviours;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;

namespace {

// The smoke's lifetime is the named definition word the collision code also
// reads as its bonus pop-up offset.
constexpr std::uint32_t prop_smoke_life_word = collisions::bonus_popup_offset_word;
constexpr std::uint32_t prop_progress = object_record::private_4c; // 0-255, read by the draw routines
constexpr std::uint32_t prop_chain_count = object_record::private_54;
constexpr std::uint32_t prop_segment_number = object_record::private_54;
constexpr std::uint32_t prop_start_x = object_record::private_54;
constexpr std::uint32_t prop_start_y = 0x58;
constexpr std::uint32_t prop_flag_held = 0x200;
constexpr std::uint32_t prop_tumble_time = 1800;
constexpr std::uint32_t prop_expand_time = 750;
constexpr std::uint32_t prop_hop_time = 2000;
constexpr std::int32_t prop_hop_height = 5000;
constexpr std::uint32_t prop_segment_parent_index = 6;
constexpr std::int32_t prop_fly_away_speed = 60;
constexpr std::int32_t prop_fly_away_x = 3000;
constexpr std::int32_t prop_fly_away_y = -30900;
// The blast chains its explosion once 3e x 1024 is past this, first at
// e = 252 (at e = 251 the product equals it).
constexpr std::int32_t prop_chain_threshold = 0xBC400;

void prop_remove(std::uint8_t* rdram, std::uint32_t object) {
    store_u8(rdram, object + object_record::remove, remove_now);
}
// a / b toward zero, 0 for a divisor of 0.
std::int32_t prop_ratio(std::int32_t a, std::int32_t b) {
    return b != 0 ? div_s32(a, b).quotient : 0;
}
void prop_scale(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, float scaled) {
    set_render_scale(rdram, ctx, object, scaled / render_scale_unit);
}

void prop_tumble(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t e) {
    if (e >= prop_tumble_time) {
        prop_remove(rdram, object);
        return;
    }
    const std::int32_t instance = instance_of(rdram, object);
    const std::int32_t spin = static_cast<std::int32_t>(4 * e);
    call(rdram, ctx, by_address::instance_set_rot_x, instance, spin);
    call(rdram, ctx, by_address::instance_set_rot_y, instance, spin);
    call(rdram, ctx, by_address::instance_set_rot_z, instance, spin);
    const std::int32_t age = static_cast<std::int32_t>(e);
    store_u32(rdram, object + object_record::pos_z, add32(mul32(18, age), div_s32(mul32(-2, mul32(age, age)), 200).quotient));
}

void prop_smoke(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t e) {
    if (e > load_s32(rdram, prop_smoke_life_word)) {
        prop_remove(rdram, object);
        return;
    }
    const std::int32_t a = prop_ratio(mul32(e, 4096), load_s32(rdram, prop_spin_period_word));
    const std::int32_t angle = div_s32(a, 3).quotient & 0xFFF;
    const std::int32_t m = prop_ratio(mul32(mul32(5, e), 8192), load_s32(rdram, smoke_growth_period_word));
    prop_scale(rdram, ctx, object, static_cast<float>(mul32(m, definition_scale(rdram, object))));
    store_u32(rdram, object + object_record::pos_z, mul32(20, e));
    call(rdram, ctx, object_set_position, instance_of(rdram, object), position_of(object));
    turn_instance(rdram, ctx, object, angle);
}

void prop_fly_away(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t start, std::int32_t e) {
    if ((load_u32(rdram, object + object_record::flags) & prop_flag_held) != 0) {
        return;
    }
    if (start != 0) {
        const std::int32_t x = load_s32(rdram, object + object_record::pos_x);
        const std::int32_t y = load_s32(rdram, object + object_record::pos_y);
        store_u32(rdram, object + prop_start_x, x);
        store_u32(rdram, object + prop_start_y, y);
        const std::int32_t heading =
            call(rdram, ctx, by_address::fixed_atan2, sub32(prop_fly_away_y, y), sub32(prop_fly_away_x, x)).v0_s32() & 0xFFF;
        store_u16(rdram, object + object_record::heading, static_cast<std::int16_t>(heading));
        return;
    }
    if (e < 1000) {
        const std::int32_t turned = prop_ratio(mul32(e, 4096), load_s32(rdram, prop_spin_period_word)) & 0xFFF;
        turn_instance(rdram, ctx, object, div_s32(turned, 3).quotient);
        return;
    }
    head_and_move(rdram, ctx, object, heading_of(rdram, object), prop_fly_away_speed);
}

void prop_blast(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::uint32_t index, std::int32_t e) {
    if (e > 500) {
        prop_remove(rdram, object);
    }
    const std::int32_t grown = div_s32(mul32(mul32(3, e), 1024), 10).quotient;
    prop_scale(rdram, ctx, object, static_cast<float>(mul32(grown, definition_scale(rdram, object))));
    if (index != 32 && index != 137) {
        return;
    }
    store_u32(rdram, object + prop_progress, static_cast<std::uint32_t>(e) * 256u / 500u);
    turn_instance(rdram, ctx, object, e & 0xFFF);
    const std::int32_t chain = load_s32(rdram, object + prop_chain_count);
    if (chain != 0 && mul32(mul32(3, e), 1024) > prop_chain_threshold) {
        if (call(rdram, ctx, by_address::boss_explosion_spawn, sub32(chain, 1)).v0_u32() != 0) {
            store_u32(rdram, object + prop_chain_count, 0);
        }
    }
    // A blast going with its chain still unpassed (every retry refused)
    // ends the chain: the boss fight waits for no explosions left.
    if (e > 500 && load_s32(rdram, object + prop_chain_count) != 0) {
        store_u32(rdram, boss_explosions_left, 0);
    }
}

void prop_face_player(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint32_t player = current_player_object(rdram);
    if (player == 0) {
        return;
    }
    auto half_difference = [&](std::uint32_t field) {
        return div_s32(sub32(load_s32(rdram, object + field), load_s32(rdram, player + field)), 2).quotient;
    };
    const std::int32_t angle =
        call(rdram, ctx, by_address::fixed_atan2, half_difference(object_record::pos_y), half_difference(object_record::pos_x)).v0_s32();
    turn_instance(rdram, ctx, object, add32(angle, 2048));
}

} // namespace

// class9_behaviour(object, start): the sub-behaviour of the definition index.
TALVEX_ROUTINE(class9_behaviour) {
    const std::uint32_t object = a0(ctx);
    const std::uint32_t start = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t index = definition_index(rdram, object);
    const std::uint32_t e = time_since_stamp(rdram, object);
    const std::int32_t age = static_cast<std::int32_t>(e);
    switch (index) {
    case 4:
    case 138:
    case 144:
    case 215:
    case 216:
    case 217:
    case 218:
        prop_tumble(rdram, ctx, object, e);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 33:
        if (start == 0) {
            prop_smoke(rdram, ctx, object, age);
        }
        break;
    case 19:
    case 129:
    case 133:
    case 143: {
        const std::int32_t fade = load_s32(rdram, prop_fade_time_word);
        if (age < fade) {
            store_u32(rdram, object + prop_progress, div_s32(mul32(age, 256), fade).quotient);
        } else {
            prop_remove(rdram, object);
        }
        break;
    }
    case 23:
        prop_fly_away(rdram, ctx, object, start, age);
        break;
    case 24:
        if (age > 499) {
            prop_remove(rdram, object);
        } else {
            call(rdram, ctx, by_address::instance_stub_b, instance_of(rdram, object), div_s32(mul32(age, 8), 500).quotient);
        }
        break;
    case 25:
    case 32:
    case 137:
        if (start == 0) {
            prop_blast(rdram, ctx, object, index, age);
        }
        break;
    case 35:
        if (e <= 1499) {
            store_u32(rdram, object + prop_progress, e * 256u / 1500u);
        } else {
            prop_remove(rdram, object);
        }
        break;
    case 36:
        if (start == 0) {
            const std::int32_t limit = div_s32(mul32(load_s32(rdram, prop_fade_time_word), 5), 3).quotient;
            if (age > limit) {
                prop_remove(rdram, object);
            } else {
                prop_scale(rdram, ctx, object, static_cast<float>(mul32(mul32(age, 3000), definition_scale(rdram, object))));
            }
        }
        break;
    case 42:
        prop_face_player(rdram, ctx, object);
        break;
    case 151:
    case 197:
        turn_instance(rdram, ctx, object, load_s32(rdram, clock::now_word) & 0xFFF);
        break;
    case 187:
        debris_expand_step(rdram, ctx);
        break;
    case 188:
        trail_segment_follow(rdram, ctx);
        break;
    case 189:
    case 190:
        debris_hop_step(rdram, ctx);
        break;
    default:
        if (index >= 230 && index <= 234) {
            turn_instance(rdram, ctx, object, static_cast<std::int32_t>((e * 5u) >> 3));
        }
        break;
    }
}

// debris_expand_step(object, start): index 187 grows to about 4.9 times its
// nominal scale over 750 units, then goes; a start call only sets its draw
// routine.
TALVEX_ROUTINE(debris_expand_step) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    if (a1(ctx) != 0) {
        store_u32(rdram, object + object_record::draw_routine, address_of::draw_object_sprite);
        return;
    }
    const std::uint32_t e = time_since_stamp(rdram, object);
    if (e >= prop_expand_time) {
        prop_remove(rdram, object);
        return;
    }
    const std::uint32_t grown = static_cast<std::uint32_t>(definition_scale(rdram, object)) * (e * 20000u / prop_expand_time);
    prop_scale(rdram, ctx, object, static_cast<float>(grown));
    const std::uint32_t progress = e * 256u / prop_expand_time;
    store_u32(rdram, object + object_record::anim_phase, progress);
    store_u32(rdram, object + prop_progress, progress);
}

// debris_hop_step(object, start): indices 189 and 190 hop 5000 units high
// over 2000 units of age, then are removed.
TALVEX_ROUTINE(debris_hop_step) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t e = time_since_stamp(rdram, object);
    if (e > prop_hop_time) {
        prop_remove(rdram, object);
        return;
    }
    const std::int32_t sine = call(rdram, ctx, by_address::fixed_sin, static_cast<std::int32_t>(e * 2048u / prop_hop_time)).v0_s32();
    store_u32(rdram, object + object_record::pos_z, div_s32(mul32(sine, prop_hop_height), 4096).quotient);
}

// trail_segment_follow(object, start): index 188, segment n of a class-5
// parent of definition index 6, trails n^2 x 350 units behind it while the
// parent's lifetime lasts; removed once the parent is gone, its slot holds
// another object, or the lifetime is over.
TALVEX_ROUTINE(trail_segment_follow) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    const std::uint32_t parent = load_u32(rdram, object + object_record::parent);
    const std::uint32_t e = time_since_stamp(rdram, object);
    const std::uint32_t lifetime =
        load_u32(rdram, definitions::class45_record::at(prop_segment_parent_index) + definitions::record::lifetime);
    if (parent == 0 || class_of(rdram, parent) != class_enemy_shot || definition_index(rdram, parent) != prop_segment_parent_index ||
        e > lifetime) {
        prop_remove(rdram, object);
        return;
    }
    store_u32(rdram, object + object_record::anim_phase, (e % 3u) * 85u);
    const std::int32_t n = load_s32(rdram, object + prop_segment_number);
    const std::int32_t reach = mul32(mul32(n, n), 350);
    const std::int32_t behind = add32(heading_of(rdram, parent), 2048);
    const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, behind).v0_s32();
    const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, behind).v0_s32();
    store_u32(rdram, object + object_record::pos_x,
        add32(load_s32(rdram, parent + object_record::pos_x), div_s32(mul32(c, reach), 4096).quotient));
    store_u32(rdram, object + object_record::pos_y,
        add32(load_s32(rdram, parent + object_record::pos_y), div_s32(mul32(s, reach), 4096).quotient));
}
