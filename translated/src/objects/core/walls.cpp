// The arena walls: the square -30000..30000 on x and y, its corners cut by
// the edges |x| + |y| = 42000 when the level asks for it. Once a frame, after
// motion, every object that crossed a wall gets its class's reaction: clamp,
// slide along the wall, bounce, or removal with a wall-hit effect. The three
// reactions are routines of their own that behaviours call too.
#include "object_passes.h"

#include "translated/game/players.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace by_address = korvalis::by_address;

namespace {

constexpr std::int32_t wall_hit_cue = 84;
constexpr std::uint32_t grace_shot_index = 2;
constexpr std::uint32_t shot_grace_time = 201;
constexpr std::int32_t wall_angle_scale = 4096;

std::int32_t magnitude_of(std::int32_t v) {
    return v < 0 ? neg32(v) : v;
}
std::int32_t with_sign_of(std::int32_t sign_source, std::int32_t m) {
    return sign_source < 0 ? neg32(m) : m;
}

std::int32_t word(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field) {
    return load_s32(rdram, object + field);
}
void set_word(std::uint8_t* rdram, std::uint32_t object, std::uint32_t field, std::int32_t v) {
    store_u32(rdram, object + field, static_cast<std::uint32_t>(v));
}

std::int32_t object_radius(std::uint8_t* rdram, std::uint32_t object) {
    return load_s16(rdram, object + object_record::radius);
}

// The free square of an object of radius r: r - 30000 to 30000 - r on both
// axes.
struct FreeSpan {
    std::int32_t low, high;
    bool outside(std::int32_t p) const { return p < low || p > high; }
};
FreeSpan free_span(std::int32_t r) {
    return {sub32(r, arena_half_width), sub32(arena_half_width, r)};
}
bool corners_cut(std::uint8_t* rdram) {
    return load_u32(rdram, arena_corner_cut) != 0;
}
std::int32_t diagonal(std::int32_t x, std::int32_t y) {
    return add32(magnitude_of(x), magnitude_of(y));
}

std::int32_t wall_atan2(std::uint8_t* rdram, cpu_context* ctx, std::int32_t a, std::int32_t b) {
    return call(rdram, ctx, by_address::fixed_atan2, a, b).v0_s32();
}
void turn_to(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t angle) {
    call(rdram, ctx, by_address::instance_set_rot_y, instance_of(rdram, object), angle);
}
void push_position(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    call(rdram, ctx, object_set_position, instance_of(rdram, object), object + object_record::pos_x);
}

// How a reaction treats the velocity component into a wall it was pushed
// back from.
enum class Reaction { clamp, slide, bounce };

// The four walls in order (bottom, top, left, right): each one the object
// touches or has crossed moves it back to touching, with the reaction's
// velocity change. True when any moved it.
bool push_back_from_walls(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, Reaction reaction) {
    const FreeSpan span = free_span(object_radius(rdram, object));
    bool moved = false;
    struct Wall {
        std::uint32_t position, velocity, other_velocity;
        bool at_low;
    };
    const Wall walls[] = {{object_record::pos_y, object_record::vel_y, object_record::vel_x, true},
        {object_record::pos_y, object_record::vel_y, object_record::vel_x, false},
        {object_record::pos_x, object_record::vel_x, object_record::vel_y, true},
        {object_record::pos_x, object_record::vel_x, object_record::vel_y, false}};
    for (const Wall& w : walls) {
        const std::int32_t p = word(rdram, object, w.position);
        if (w.at_low ? p > span.low : p < span.high) {
            continue;
        }
        set_word(rdram, object, w.position, w.at_low ? span.low : span.high);
        push_position(rdram, ctx, object);
        moved = true;
        const std::int32_t v = word(rdram, object, w.velocity);
        if (reaction == Reaction::slide) {
            set_word(rdram, object, w.velocity, 0);
            const std::int32_t other = word(rdram, object, w.other_velocity);
            if (other != 0) {
                // The remaining velocity's direction: along x for the bottom
                // and top walls, along y for the left and right ones.
                const bool along_x = w.position == object_record::pos_y;
                turn_to(rdram, ctx, object, along_x ? wall_atan2(rdram, ctx, 0, other) : wall_atan2(rdram, ctx, other, 0));
            }
        } else if (reaction == Reaction::bounce) {
            set_word(rdram, object, w.velocity, w.at_low ? magnitude_of(v) : neg32(magnitude_of(v)));
            const std::int32_t vx = word(rdram, object, object_record::vel_x);
            const std::int32_t vy = word(rdram, object, object_record::vel_y);
            if (vx != 0 || vy != 0) {
                turn_to(rdram, ctx, object, wall_atan2(rdram, ctx, vy, vx));
            }
        }
    }
    return moved;
}

// With the corners cut, an object beyond its diagonal edge (|x| + |y| >
// 42000 - r) is moved onto the line |x| + |y| = `limit` along its direction
// from the centre. True when it was moved.
bool project_from_corner(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object, std::int32_t limit) {
    if (!corners_cut(rdram)) {
        return false;
    }
    const std::int32_t x = word(rdram, object, object_record::pos_x);
    const std::int32_t y = word(rdram, object, object_record::pos_y);
    if (diagonal(x, y) <= sub32(arena_corner_edge, object_radius(rdram, object))) {
        return false;
    }
    const std::int32_t k = div_s32(mul32(y, wall_angle_scale), x).quotient;
    const std::int32_t new_x = with_sign_of(x, div_s32(mul32(limit, wall_angle_scale), add32(magnitude_of(k), wall_angle_scale)).quotient);
    const std::int32_t new_y = with_sign_of(y, sub32(limit, magnitude_of(new_x)));
    set_word(rdram, object, object_record::pos_x, new_x);
    set_word(rdram, object, object_record::pos_y, new_y);
    push_position(rdram, ctx, object);
    return true;
}

// The diagonal a sliding object turns to on a corner edge, from its heading
// (and its position where the heading lies exactly on an axis).
std::int32_t corner_heading(std::int32_t h, std::int32_t x, std::int32_t y) {
    if (h == 0) {
        return y <= 0 ? 0x200 : 0xE00;
    }
    if (h < 0x400) {
        return 0x200;
    }
    if (h == 0x400) {
        return x <= 0 ? 0x200 : 0x600;
    }
    if (h < 0x800) {
        return 0x600;
    }
    if (h == 0x800) {
        return y <= 0 ? 0x600 : 0xA00;
    }
    if (h < 0xC00) {
        return 0xA00;
    }
    if (h == 0xC00) {
        return x <= 0 ? 0xE00 : 0xA00;
    }
    return 0xE00;
}

std::int32_t heading_of_velocity(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    return wall_atan2(rdram, ctx, word(rdram, object, object_record::vel_y), word(rdram, object, object_record::vel_x));
}

void set_heading(std::uint8_t* rdram, std::uint32_t object, std::int32_t h) {
    store_u16(rdram, object + object_record::heading, static_cast<std::uint16_t>(h));
}

bool outside_walls(std::int32_t x, std::int32_t y, std::int32_t r) {
    const FreeSpan span = free_span(r);
    return span.outside(x) || span.outside(y);
}

// A class-4 shot beyond a wall while moving along that axis, or beyond a
// corner edge.
bool shot_hits_wall(std::uint8_t* rdram, std::uint32_t object) {
    const std::int32_t r = object_radius(rdram, object);
    const FreeSpan span = free_span(r);
    const std::int32_t x = word(rdram, object, object_record::pos_x);
    const std::int32_t y = word(rdram, object, object_record::pos_y);
    const bool moving_x = word(rdram, object, object_record::vel_x) != 0;
    const bool moving_y = word(rdram, object, object_record::vel_y) != 0;
    return (span.outside(x) && moving_x) || (span.outside(y) && moving_y) ||
        (corners_cut(rdram) && diagonal(x, y) > sub32(arena_corner_edge, r));
}

void player_shot_at_wall(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint32_t age = load_u32(rdram, clock::game_time) - load_u32(rdram, object + object_record::stamp);
    if (definition_index(rdram, object) == grace_shot_index && age < shot_grace_time) {
        return;
    }
    if (!shot_hits_wall(rdram, object)) {
        return;
    }
    if ((load_u32(rdram, object + object_record::flags) & flag_no_wall_effect) != 0) {
        store_u8(rdram, object + object_record::remove, remove_now);
    } else {
        call(rdram, ctx, by_address::effect_spawn_wall_hit, object);
        store_u8(rdram, object + object_record::remove, remove_at_sweep);
    }
}

// The class-9 life token: out of the arena, it moves one of the current
// player's pending lives into the stock and goes.
void life_token_at_wall(std::uint8_t* rdram, std::uint32_t object) {
    store_u8(rdram, object + object_record::remove, remove_now);
    const std::int32_t current = load_s32(rdram, flow::game_record::field(flow::game_record::current_player));
    const std::uint32_t player = players::player_record::at(static_cast<std::uint32_t>(current));
    const std::uint32_t pending = player + players::player_record::pending_lives;
    store_u8(rdram, pending, static_cast<std::uint8_t>(load_u8(rdram, pending) - 1));
    const std::uint32_t lives = player + players::player_record::lives;
    store_u32(rdram, lives, static_cast<std::uint32_t>(add32(load_s32(rdram, lives), 1)));
}

bool in_span(std::uint32_t v, std::uint32_t low, std::uint32_t high) {
    return v >= low && v <= high;
}

void react(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t object) {
    const std::uint8_t cls = class_of(rdram, object);
    if (cls >= objects::class_count) {
        call(rdram, ctx, by_address::fatal_report, wall_class_message);
        return;
    }
    const std::uint32_t index = definition_index(rdram, object);
    switch (cls) {
    case class_enemy:
        if (in_span(index, 5, 8) || in_span(index, 21, 24)) {
            call(rdram, ctx, object_wall_bounce, object);
        } else {
            store_u32(rdram, object + object_record::flags, load_u32(rdram, object + object_record::flags) | flag_wall_slide);
            call(rdram, ctx, object_wall_slide, object);
        }
        break;
    case class_prop:
        if (index != 10 && index != 13) {
            call(rdram, ctx, object_wall_slide, object);
        }
        break;
    case class_player:
    case class_companion:
    case class_pickup:
    case class_boss:
        call(rdram, ctx, object_wall_clamp, object);
        break;
    case class_creature:
        call(rdram, ctx, object_wall_bounce, object);
        break;
    case class_player_shot:
        player_shot_at_wall(rdram, ctx, object);
        break;
    case class_enemy_shot:
        if (index == 4) {
            call(rdram, ctx, object_wall_slide, object);
        } else if (index == 5 || index == 7 || index == 8) {
            if (call(rdram, ctx, object_wall_bounce, object).v0_s32() == 1) {
                call(rdram, ctx, by_address::play_sfx, wall_hit_cue, 0, 1, 0);
            }
        }
        break;
    default: // effects
        if (index == 23) {
            life_token_at_wall(rdram, object);
        } else if (index != 188) {
            call(rdram, ctx, object_wall_slide, object);
        }
        break;
    }
}

} // namespace

// objects_arena_bounds(): every object not exempt that is out of the arena
// gets its class's wall reaction.
TALVEX_ROUTINE(objects_arena_bounds) {
    GuestStackFrame frame(rdram, ctx, 0);
    for (std::uint32_t o = first_object(rdram); o != 0; o = next_object(rdram, o)) {
        if (load_u32(rdram, o + object_record::bounds_exempt) != 0) {
            continue;
        }
        const std::int32_t x = word(rdram, o, object_record::pos_x);
        const std::int32_t y = word(rdram, o, object_record::pos_y);
        const std::int32_t r = object_radius(rdram, o);
        const bool out = outside_walls(x, y, r) || (corners_cut(rdram) && diagonal(x, y) > sub32(arena_corner_edge, r));
        if (out) {
            react(rdram, ctx, o);
        }
    }
}

// object_wall_clamp(object): back inside the walls and corner edges;
// velocity and heading untouched. 1 when it was moved.
TALVEX_ROUTINE(object_wall_clamp) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    bool moved = push_back_from_walls(rdram, ctx, object, Reaction::clamp);
    moved = project_from_corner(rdram, ctx, object, sub32(arena_corner_edge, object_radius(rdram, object))) || moved;
    ret_s32(ctx, moved ? 1 : 0);
}

// object_wall_slide(object): back inside, losing the velocity into the wall
// and heading along it; on a corner edge it keeps its speed along the edge's
// diagonal. 1 when it was moved.
TALVEX_ROUTINE(object_wall_slide) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    bool moved = push_back_from_walls(rdram, ctx, object, Reaction::slide);
    if (moved) {
        set_heading(rdram, object, heading_of_velocity(rdram, ctx, object));
    }
    if (project_from_corner(rdram, ctx, object, sub32(arena_corner_edge, object_radius(rdram, object)))) {
        moved = true;
        const std::int32_t vx = word(rdram, object, object_record::vel_x);
        const std::int32_t vy = word(rdram, object, object_record::vel_y);
        const std::int32_t root = call(rdram, ctx, by_address::int_sqrt, add32(mul32(vx, vx), mul32(vy, vy)) / 16).v0_s32();
        const std::int32_t speed = mul32(root, 4);
        set_word(rdram, object, object_record::speed, speed);
        const std::int32_t h = corner_heading(load_s16(rdram, object + object_record::heading), word(rdram, object, object_record::pos_x),
            word(rdram, object, object_record::pos_y));
        set_heading(rdram, object, h);
        const std::int32_t c = call(rdram, ctx, by_address::fixed_cos, h).v0_s32();
        const std::int32_t s = call(rdram, ctx, by_address::fixed_sin, h).v0_s32();
        set_word(rdram, object, object_record::vel_x, mul32(c, speed) / wall_angle_scale);
        set_word(rdram, object, object_record::vel_y, mul32(s, speed) / wall_angle_scale);
        turn_to(rdram, ctx, object, h);
    }
    ret_s32(ctx, moved ? 1 : 0);
}

// object_wall_bounce(object): back inside with the velocity into the wall
// reflected; on a corner edge it is moved a further radius inwards and its
// velocity components are exchanged by the corner's quadrant. 1 when it was
// moved.
TALVEX_ROUTINE(object_wall_bounce) {
    const std::uint32_t object = a0(ctx);
    GuestStackFrame frame(rdram, ctx, 0);
    bool moved = push_back_from_walls(rdram, ctx, object, Reaction::bounce);
    const std::int32_t r = object_radius(rdram, object);
    if (project_from_corner(rdram, ctx, object, sub32(arena_corner_edge, mul32(2, r)))) {
        moved = true;
        const std::int32_t x = word(rdram, object, object_record::pos_x);
        const std::int32_t y = word(rdram, object, object_record::pos_y);
        const std::int32_t a = wall_atan2(rdram, ctx, y / 2, x / 2) & 0xFFF;
        const std::int32_t vx = word(rdram, object, object_record::vel_x);
        const std::int32_t vy = word(rdram, object, object_record::vel_y);
        std::int32_t new_vx;
        std::int32_t new_vy;
        if (a < 0x400 || (a >= 0x800 && a < 0xC18)) {
            new_vx = neg32(vy);
            new_vy = neg32(vx);
        } else if (a < 0x800) {
            new_vx = neg32(vy);
            new_vy = vx;
        } else {
            new_vx = vy;
            new_vy = neg32(vx);
        }
        set_word(rdram, object, object_record::vel_x, new_vx);
        set_word(rdram, object, object_record::vel_y, new_vy);
        if (new_vx != 0 || new_vy != 0) {
            turn_to(rdram, ctx, object, wall_atan2(rdram, ctx, new_vy, new_vx));
        }
    }
    if (moved) {
        set_heading(rdram, object, heading_of_velocity(rdram, ctx, object));
    }
    ret_s32(ctx, moved ? 1 : 0);
}
