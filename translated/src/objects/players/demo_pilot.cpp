// The attract-mode pilot: while the title waits, the player object plays by
// itself. Each frame it flees the first near threat (bending toward a goal
// by at most 768), else heads for a pick-up or token, circles the arena
// while enemies are about, or walks back to the centre; the nearest enemy
// is what the aim stage fires at. It keeps no state between frames.
#include "translated/game/clock.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"
#include "translated/game/waves.h"

#include "talvex/translated.h"

#include <algorithm>
#include <optional>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
namespace by_address = korvalis::by_address;

namespace {

// The test is a strict less-than on whole steps, so 2975 units along one axis (92 steps) is near
// and 2976 (93 steps) is not.
constexpr std::int32_t pilot_near_steps = 8649; // 93 steps of 32 units, squared
constexpr std::int32_t pilot_centre_steps = 8650;
constexpr std::int32_t pilot_bend_limit = 768;
constexpr std::int32_t pilot_circle_radius = 240000;
// With 4096 as a sine of one, 4096 x 240000 / 40960 puts the circle 24000 units from the centre.
// The product fits 32 bits only while the radius constant stays below 524288.
constexpr std::int32_t pilot_circle_divisor = 40960;
constexpr std::uint32_t pilot_any_animation = 0xDEAD;

struct PilotPoint {
    std::int32_t x;
    std::int32_t y;
};

PilotPoint pilot_position(std::uint8_t* rdram, std::uint32_t object) {
    return {load_s32(rdram, object + object_record::pos_x), load_s32(rdram, object + object_record::pos_y)};
}

std::uint32_t pilot_find(
    std::uint8_t* rdram, cpu_context* ctx, std::uint32_t from, std::uint8_t cls, std::uint32_t below, std::uint32_t animation) {
    // object_find_nearest reads its fifth argument, the animation, from the guest stack, so the
    // frame must be open before the call. The 0 asks for the nearest match, and `below` is an
    // exclusive index limit.
    GuestStackFrame frame(rdram, ctx, 0, 1);
    return frame.call(by_address::object_find_nearest, from, std::uint32_t {cls}, 0, below, animation).v0_u32();
}

bool pilot_near(PilotPoint self, PilotPoint other) {
    // Dividing before squaring keeps the sum within 32 bits: across the arena dx can reach 60000,
    // whose square overflows, while 1875 steps squared is 3515625.
    const std::int32_t dx = sub32(other.x, self.x) / 32;
    const std::int32_t dy = sub32(other.y, self.y) / 32;
    return add32(mul32(dx, dx), mul32(dy, dy)) < pilot_near_steps;
}

std::int32_t pilot_bearing(std::uint8_t* rdram, cpu_context* ctx, PilotPoint self, PilotPoint to) {
    return call(rdram, ctx, by_address::fixed_atan2, sub32(to.y, self.y), sub32(to.x, self.x)).v0_s32();
}
std::int32_t pilot_toward(std::uint8_t* rdram, cpu_context* ctx, PilotPoint self, PilotPoint to) {
    // A full turn is 4096, so the mask leaves eight directions 512 apart and the added 256 rounds
    // to the closest: 300 becomes 512, 200 becomes 0, and 4000 wraps to 0.
    return add32(pilot_bearing(rdram, ctx, self, to), 256) & 0xE00;
}
std::int32_t pilot_away(std::uint8_t* rdram, cpu_context* ctx, PilotPoint self, PilotPoint from) {
    // 2304 is a half turn of 2048 plus the same rounding 256: a bearing of 300 gives 2560,
    // opposite the 512 of pilot_toward.
    return add32(pilot_bearing(rdram, ctx, self, from), 2304) & 0xE00;
}

} // namespace

// player_demo_pilot(record, object, &vx, &vy, speed): writes the velocity of
// the chosen direction (nothing when none is chosen) and returns the
// nearest enemy at any distance, or 0.
TALVEX_ROUTINE(player_demo_pilot) {
    const std::uint32_t record = a0(ctx);
    const std::uint32_t object = a1(ctx);
    const std::uint32_t vx = a2(ctx);
    const std::uint32_t vy = a3(ctx);
    const std::int32_t speed = arg_s32(rdram, ctx, 4);
    const std::uint32_t from = object + object_record::pos_x;
    const PilotPoint self = pilot_position(rdram, object);

    const std::uint32_t enemy = pilot_find(rdram, ctx, from, class_enemy, 36, pilot_any_animation);
    const std::uint32_t prop = pilot_find(rdram, ctx, from, class_prop, 16, pilot_any_animation);
    const std::uint32_t shot = pilot_find(rdram, ctx, from, class_enemy_shot, 11, pilot_any_animation);
    // A pick-up counts only while weapon_kind is -1; otherwise it stays 0 and drops out of both
    // the escape goal and the plain heading.
    const std::uint32_t pickup = load_s32(rdram, record + players::player_record::weapon_kind) == -1
        ? pilot_find(rdram, ctx, from, class_pickup, 11, pilot_any_animation)
        : 0;
    const std::uint32_t token = pilot_find(rdram, ctx, from, class_creature, 4, 0);

    std::uint32_t threat = 0;
    // Each candidate is already the nearest of its search, so one distance test apiece is enough.
    // Order decides, not distance: a near enemy wins over a closer shot.
    for (const std::uint32_t candidate : {enemy, prop, shot}) {
        if (candidate != 0 && pilot_near(self, pilot_position(rdram, candidate))) {
            threat = candidate;
            break;
        }
    }

    std::optional<std::int32_t> g;
    if (threat != 0) {
        const std::int32_t f = pilot_away(rdram, ctx, self, pilot_position(rdram, threat));
        std::optional<std::int32_t> goal;
        if (token != 0 && pickup != 0) {
            const PilotPoint a = pilot_position(rdram, token);
            const PilotPoint b = pilot_position(rdram, pickup);
            // The goal lies two fifths of the way from the token to the pick-up: x of 1000 and
            // 2000 give 1400.
            const PilotPoint mix {add32(mul32(3, a.x), mul32(2, b.x)) / 5, add32(mul32(3, a.y), mul32(2, b.y)) / 5};
            goal = pilot_toward(rdram, ctx, self, mix);
        } else if (token != 0) {
            goal = pilot_toward(rdram, ctx, self, pilot_position(rdram, token));
        } else if (pickup != 0) {
            goal = pilot_toward(rdram, ctx, self, pilot_position(rdram, pickup));
        }
        if (goal) {
            const std::int32_t turn = call(rdram, ctx, by_address::angle_to_signed, sub32(*goal, f)).v0_s32();
            // The goal only bends the escape: f = 0 with a turn of 1536 gives 768. The sum may
            // leave 0..4095, so it is masked before the sine and cosine.
            g = add32(f, std::clamp(turn, -pilot_bend_limit, pilot_bend_limit));
        } else {
            g = f;
        }
    } else if (pickup != 0) {
        g = pilot_toward(rdram, ctx, self, pilot_position(rdram, pickup));
    } else if (token != 0) {
        g = pilot_toward(rdram, ctx, self, pilot_position(rdram, token));
    } else if (enemy != 0 && load_s32(rdram, waves::wave_record::field(waves::wave_record::round_index)) == -1) {
        const std::int32_t a = load_s32(rdram, clock::now_word) / 2;
        const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, a).v0_s32();
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, a).v0_s32();
        const PilotPoint circle {
            mul32(s, pilot_circle_radius) / pilot_circle_divisor, mul32(c, pilot_circle_radius) / pilot_circle_divisor};
        g = pilot_toward(rdram, ctx, self, circle);
    } else {
        // Squared distance from the centre in 32-unit steps. On one axis 2976 gives 8649 and the
        // pilot stays put with no velocity written; 2977 gives 8651 and it walks back.
        const std::int32_t reach = add32(mul32(self.x, self.x / 32) / 32, mul32(self.y, self.y / 32) / 32);
        if (reach >= pilot_centre_steps) {
            g = pilot_toward(rdram, ctx, self, {0, 0});
        }
    }

    if (g) {
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, *g & 0xFFF).v0_s32();
        const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, *g & 0xFFF).v0_s32();
        store_u32(rdram, vx, static_cast<std::uint32_t>(mul32(speed, c) / 4096));
        store_u32(rdram, vy, static_cast<std::uint32_t>(mul32(speed, s) / 4096));
    }
    ret_u32(ctx, enemy);
}
