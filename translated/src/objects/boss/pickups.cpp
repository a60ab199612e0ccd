// The pick-ups' behaviour (appear, spin and pulse while waiting, expire, or
// blink out once collected), the debris scattered by breaking enemies, and
// the four fixed effect definitions a level instances.
#include "../behaviours/behaviour_steps.h"

#include "translated/game/clock.h"
#include "translated/game/definitions.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;
namespace address_of = korvalis::address_of;
namespace behaviours = korvalis::behaviours;

// Kinds below 11 are drawn by the sprite routine; 11 and above keep their draw routine and get a
// glyph code and a fixed lifetime instead.
constexpr std::uint8_t pickup_tinted_kind = 11;
constexpr std::int16_t tinted_pickup_lifetime = 3000;
// Divided by 40960 below, this shows a pick-up at 0.9 of its definition's scale.
constexpr std::int32_t pickup_scale_factor = 36864;
// These three are animation numbers. pickup_update uses the object's current animation as its
// state, so changing the animation changes the behaviour.
constexpr std::uint8_t pickup_waiting = 0;
constexpr std::uint8_t pickup_expiring = 1;
constexpr std::uint8_t pickup_collected = 3;
constexpr std::uint32_t pickup_blink_time = 500;
constexpr std::uint8_t pickup_look_visible = 1;
constexpr std::uint32_t scatter_pieces = 3;

// Runs on both start calls, which does no harm because it writes the same values each time.
void pickup_first_step(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t o) {
    const std::uint32_t definition = behaviours::definition_of(rdram, o);
    const std::uint8_t kind = load_u8(rdram, definition + object_definition::index);
    if (kind < pickup_tinted_kind) {
        store_u32(rdram, o + object_record::draw_routine, address_of::draw_object_sprite);
    } else {
        // The table is indexed by the kind itself, not by its distance from 11.
        call(rdram, ctx, by_address::instance_set_glyph_code, behaviours::instance_of(rdram, o),
            std::uint32_t {load_u8(rdram, pickup_tint_modes + kind)});
        // This changes the definition, not the object, so it holds for every pick-up that shares
        // the definition. pickup_update reads the lifetime back from there.
        store_u16(rdram, definition + definitions::record::value_10, tinted_pickup_lifetime);
    }
}

// The draw level of a waiting pick-up of kind k at age `age`.
std::uint32_t pickup_level(std::uint8_t kind, std::uint32_t age) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 9:
    case 10:
        // A pulse that falls for 256 units of age and rises for the next 256: age 64 gives 192 and
        // age 320 gives 64.
        return (age & 0x100) != 0 ? age & 0xFF : (0u - age) & 0xFF;
    case 8:
        // Climbs from 0 to 255 over 512 units and starts again, half the pace of the default: age
        // 300 gives 150 here and 44 there.
        return (age >> 1) & 0xFF;
    default:
        return age & 0xFF;
    }
}

} // namespace

// pickup_update(object, start): the class-7 behaviour. The start call sets
// the look and asks for the appearance; the start call that the end of the
// appearance makes (the look already set) repeats only the first step, so
// that a pick-up whose definition has an appearance animation gets to wait.
TALVEX_ROUTINE(pickup_update) {
    const std::uint32_t o = a0(ctx);
    if (a1(ctx) != 0) {
        // Has to be read before the mark is set further down, since the mark is what tells the
        // first start call from the second.
        const bool appeared = load_u8(rdram, o + object_record::transition_mode) == pickup_look_visible;
        pickup_first_step(rdram, ctx, o);
        // Going on would play the appearance again, and its end would call back here once more, so
        // the pick-up would never reach its waiting state.
        if (appeared) {
            return;
        }
        behaviours::set_animation(rdram, ctx, o, animation_transition, 1);
        behaviours::set_render_scale(
            rdram, ctx, o, static_cast<float>(mul32(behaviours::definition_scale(rdram, o), pickup_scale_factor)) / 40960.0f);
        store_u8(rdram, o + object_record::transition_mode, pickup_look_visible);
        return;
    }
    // Blinking, lifetime, draw level and spin all follow from this one age, so a new stamp on the
    // object restarts them together.
    const std::uint32_t age = behaviours::time_since_stamp(rdram, o);
    const std::int32_t period = load_s32(rdram, prop_spin_period_word);
    const std::uint8_t animation = behaviours::animation_of(rdram, o);
    if (animation == pickup_collected) {
        if (age < pickup_blink_time) {
            // The interval between changes shrinks from 300 at age 0 to 1 at age 499, so the
            // blinking speeds up. The limit of 500 also keeps the divisor below from reaching 0.
            const std::int32_t blink = 300 - static_cast<std::int32_t>(age * 300 / 500);
            // The mask comes before the division by 3, so the angle stays within 0 to 1365. With a
            // period of 1000, age 250 gives 1024 and then 341.
            const std::int32_t turned = div_s32(mul32(static_cast<std::int32_t>(age), 4096), period).quotient & 0xFFF;
            behaviours::turn_instance(rdram, ctx, o, turned / 3);
            // The parity of age / interval is the visibility: 0 up to age 187, 1 from age 188 (188
            // / 188), and 0 again at age 300 (300 / 120 = 2).
            call(rdram, ctx, by_address::instance_set_visible, behaviours::instance_of(rdram, o),
                static_cast<std::uint32_t>(div_s32(static_cast<std::int32_t>(age), blink).quotient & 1));
        } else {
            store_u8(rdram, o + object_record::remove, remove_now);
        }
        return;
    }
    // During the appearance and the expiry nothing is updated here; the callback at the end of the
    // animation moves the pick-up on.
    if (animation != pickup_waiting) {
        return;
    }
    const std::uint32_t definition = behaviours::definition_of(rdram, o);
    const std::int32_t lifetime = load_s16(rdram, definition + definitions::record::value_10);
    // The comparison is unsigned, so a negative lifetime turns into a huge one and in effect never
    // runs out. A lifetime of 3000 still holds at age 3000 and ends at 3001.
    if (static_cast<std::uint32_t>(lifetime) < age) {
        // Leaving the waiting animation makes later updates return at the check above, so the
        // expiry is started and its removal armed only once.
        behaviours::set_animation(rdram, ctx, o, pickup_expiring, 1);
        behaviours::arm_anim_callback(rdram, ctx, o, address_of::object_remove_at_end, callback_at_end);
        return;
    }
    store_u32(rdram, o + pickup_draw_level, pickup_level(load_u8(rdram, definition + object_definition::index), age));
    // The negated age spins a waiting pick-up the opposite way to a collected one. Here the mask
    // comes last and wraps the negative angle: period 1000 and age 250 give -341, which becomes
    // 3755.
    const std::int32_t spun = div_s32(div_s32(mul32(sub32(0, static_cast<std::int32_t>(age)), 4096), period).quotient, 3).quotient;
    behaviours::turn_instance(rdram, ctx, o, spun & 0xFFF);
}

// debris_scatter(source): three debris particles thrown around the source,
// each a little aged, rising and drifting at random; a particle the pool
// refuses draws no random numbers.
TALVEX_ROUTINE(debris_scatter) {
    const std::uint32_t s = a0(ctx);
    for (std::uint32_t pass = 0; pass < scatter_pieces; ++pass) {
        const std::uint32_t o =
            call(rdram, ctx, object_create, class_effect, definitions::class9_record::at(scatter_debris_index), behaviours::position_of(s))
                .v0_u32();
        // A failed creation skips just this piece; the remaining passes still try.
        if (o == 0) {
            continue;
        }
        store_u32(rdram, o + object_record::draw_routine, address_of::draw_object_sprite);
        // Moves the stamp back by 0 to 374, so the three pieces are not all the same age. The
        // random calls from here on take successive numbers, so reordering them would change what
        // each piece gets.
        store_u32(rdram, o + object_record::stamp,
            load_u32(rdram, o + object_record::stamp) - static_cast<std::uint32_t>(behaviours::random_below(rdram, ctx, 750) / 2));
        const std::int32_t heading = behaviours::random_angle(rdram, ctx);
        store_u16(rdram, o + object_record::heading, static_cast<std::int16_t>(heading));
        store_u32(rdram, o + object_record::vel_z, static_cast<std::uint32_t>(5 + behaviours::random_below(rdram, ctx, 10)));
        // Shifts the piece by -500 to 499 from the source on this axis; y gets its own draw.
        store_u32(rdram, o + object_record::pos_x,
            static_cast<std::uint32_t>(add32(load_s32(rdram, o + object_record::pos_x), behaviours::random_below(rdram, ctx, 1000) - 500)));
        store_u32(rdram, o + object_record::pos_y,
            static_cast<std::uint32_t>(add32(load_s32(rdram, o + object_record::pos_y), behaviours::random_below(rdram, ctx, 1000) - 500)));
        store_u32(rdram, o + object_record::speed, static_cast<std::uint32_t>(behaviours::random_below(rdram, ctx, 20)));
        // The two axes draw separate strengths, so the drift follows the heading only roughly. The
        // cosine and sine are scaled by 4096: a strength of 16 with a cosine of 2048 gives 8.
        const std::int32_t vx = behaviours::random_below(rdram, ctx, 20);
        store_u32(rdram, o + object_record::vel_x,
            static_cast<std::uint32_t>(div_s32(mul32(vx, call(rdram, ctx, by_address::fixed_cos, heading).v0_s32()), 4096).quotient));
        const std::int32_t vy = behaviours::random_below(rdram, ctx, 20);
        store_u32(rdram, o + object_record::vel_y,
            static_cast<std::uint32_t>(div_s32(mul32(vy, call(rdram, ctx, by_address::fixed_sin, heading).v0_s32()), 4096).quotient));
        const std::int32_t instance = behaviours::instance_of(rdram, o);
        behaviours::turn_instance(rdram, ctx, o, heading);
        call(rdram, ctx, by_address::instance_stub_a, instance, 3u);
        call(rdram, ctx, by_address::instance_stub_c, instance, 4u);
    }
}

// definitions_prepare_fixed(): the four fixed effect definitions get their
// render resources.
TALVEX_ROUTINE(definitions_prepare_fixed) {
    // The definitions come from the same class-9 table that debris_scatter creates its pieces
    // from. The result of each call is not looked at, so the loop goes through all the indexes.
    for (const std::uint32_t index : fixed_effect_indexes) {
        call(rdram, ctx, by_address::definition_instantiate, definitions::class9_record::at(index), 0u);
    }
}
