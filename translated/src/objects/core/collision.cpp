// The collision pass and its table. Every pair of live objects whose classes
// have a routine in the 10 x 10 collision table is tested for contact during
// the frame's motion (swept boxes, then the closest approach); each object's
// contacts are collected first and then handed to the pair's routine, whose
// result marks the two objects for removal. The meaning of a contact lies
// wholly in the routines.
#include "object_passes.h"

#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <array>
#include <cstring>

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace korvalis::objects_core;
namespace address_of = korvalis::address_of;

namespace {

struct TablePair {
    std::uint8_t lower;
    std::uint8_t higher;
    std::uint32_t routine;
};

constexpr std::array<TablePair, 20> table_pairs = {{
    {0, 0, address_of::collide_class0_class0},
    {0, 1, address_of::collide_class0_class1},
    {0, 2, address_of::collide_class0_class2},
    {0, 3, address_of::collide_class0_class3},
    {0, 4, address_of::collide_class0_class4},
    {0, 5, address_of::collide_class0_class5},
    {0, 8, address_of::collide_class0_class8},
    {1, 2, address_of::collide_class1_class2},
    {1, 3, address_of::collide_class1_class3},
    {1, 4, address_of::collide_class1_class4},
    {1, 5, address_of::collide_class1_class5},
    {2, 2, address_of::collide_class2_class2},
    {2, 3, address_of::collide_class2_class3},
    {2, 5, address_of::collide_class2_class5},
    {2, 7, address_of::collide_class2_class7},
    {2, 8, address_of::collide_class2_class8},
    {3, 4, address_of::collide_class3_class4},
    {3, 5, address_of::collide_class3_class5},
    {4, 5, address_of::collide_class4_class5},
    {4, 8, address_of::collide_class4_class8},
}};

// A recorded contact in the pass's working storage (guest stack): the
// routine, the other object, then the contact points of the object being
// processed and of the other (x, y, 0 each).
namespace contact {
constexpr std::uint32_t routine = 0x00;
constexpr std::uint32_t other = 0x04;
constexpr std::uint32_t own_point = 0x08;
constexpr std::uint32_t other_point = 0x14;
constexpr std::uint32_t size = 32;
} // namespace contact

// The effective steps of the frame by definition class: the frame time
// scaled by the speed factor (K2 for definition classes 2 and 4), or the
// frame time itself for the classes without a factor. They depend only on
// words the routines could change (the speed option, K2), so they are taken
// afresh after every dispatch.
class Steps {
public:
    Steps(std::uint8_t* rdram, std::uint32_t ft) : rdram_(rdram), ft_(ft) { refresh(); }

    void refresh() {
        class05_ = scaled(0);
        class24_ = scaled(2);
    }
    std::int32_t of(std::uint8_t definition_class) const {
        switch (definition_class) {
        case 0:
        case 5:
            return class05_;
        case 2:
        case 4:
            return class24_;
        default:
            return static_cast<std::int32_t>(ft_);
        }
    }
    std::int32_t of_object(std::uint32_t object) const {
        return of(load_u8(rdram_, definition_of(rdram_, object) + object_definition::definition_class));
    }

private:
    std::int32_t scaled(std::uint8_t definition_class) const {
        float factor = 0.0f;
        speed_factor(rdram_, definition_class, collision_base_factor, factor);
        return trunc_f32_s32(static_cast<float>(ft_) * factor);
    }

    std::uint8_t* rdram_;
    std::uint32_t ft_;
    std::int32_t class05_ = 0;
    std::int32_t class24_ = 0;
};

// What the pair test reads of an object.
struct Body {
    std::uint32_t address;
    std::uint8_t cls;
    std::int32_t x, y, vx, vy, r;
    std::int32_t step; // effective step of the frame's motion
};

Body body_of(std::uint8_t* rdram, std::uint32_t object, const Steps& steps) {
    return {object, class_of(rdram, object), load_s32(rdram, object + object_record::pos_x), load_s32(rdram, object + object_record::pos_y),
        load_s32(rdram, object + object_record::vel_x), load_s32(rdram, object + object_record::vel_y),
        load_s16(rdram, object + object_record::radius), steps.of_object(object)};
}

// Objects in animation 1 (the boss excepted) and objects marked 2 take no
// part.
bool collides(std::uint8_t* rdram, std::uint32_t object) {
    const std::uint8_t cls = class_of(rdram, object);
    return (load_u8(rdram, object + object_record::animation) != animation_out_of_play || cls == class_boss) &&
        load_u8(rdram, object + object_record::remove) != remove_now;
}

struct Span {
    std::int32_t low, high;
};
// The object's extent on one axis over the frame: a velocity of 0 or less
// reaches back by velocity x step, a positive one forward by velocity x frame
// time.
Span swept(std::int32_t p, std::int32_t v, std::int32_t r, std::int32_t step, std::int32_t ft) {
    if (v <= 0) {
        return {sub32(add32(p, mul32(v, step)), r), add32(p, r)};
    }
    return {sub32(p, r), add32(add32(p, mul32(v, ft)), r)};
}
bool overlap(Span a, Span b) {
    return b.low < a.high && a.low < b.high;
}

std::int32_t squared_distance(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    const std::int32_t dx = sub32(bx, ax);
    const std::int32_t dy = sub32(by, ay);
    return add32(mul32(dx, dx), mul32(dy, dy));
}

struct Point {
    std::int32_t x, y;
};
struct Contact {
    Point a, b;
    std::int32_t distance; // squared
};

// The closest approach of the two during the frame: the nearer of the start
// and end positions, or the positions at the time of closest approach when
// that lies inside the frame.
[[gnu::always_inline]] inline Contact closest_approach(const Body& a, const Body& b, std::int32_t ft) {
    const Point a1 {add32(a.x, mul32(a.vx, a.step)), add32(a.y, mul32(a.vy, a.step))};
    const Point b1 {add32(b.x, mul32(b.vx, b.step)), add32(b.y, mul32(b.vy, b.step))};
    const std::int32_t d0 = squared_distance(a.x, a.y, b.x, b.y);
    const std::int32_t d1 = squared_distance(a1.x, a1.y, b1.x, b1.y);
    Contact c = d0 < d1 ? Contact {{a.x, a.y}, {b.x, b.y}, d0} : Contact {a1, b1, d1};

    const std::int32_t dvx = sub32(b.vx, a.vx);
    const std::int32_t dvy = sub32(b.vy, a.vy);
    const std::int32_t dot = add32(mul32(dvx, sub32(b.x, a.x)), mul32(dvy, sub32(b.y, a.y)));
    const std::int32_t speed2 = add32(add32(mul32(dvx, dvx), mul32(dvy, dvy)), 1);
    const std::int32_t t = neg32(div_s32(dot, speed2).quotient);
    if (t > 0 && t < ft) {
        const Point at {add32(a.x, mul32(a.vx, t)), add32(a.y, mul32(a.vy, t))};
        const Point bt {add32(b.x, mul32(b.vx, t)), add32(b.y, mul32(b.vy, t))};
        c = {at, bt, squared_distance(at.x, at.y, bt.x, bt.y)};
    }
    return c;
}

// Field reads of an object record: the memory's loads at any address, or
// one host pointer for a word-aligned record that does not run over the
// top of the signed address range (field f is then host byte f of the
// record in the memory's word order), as every record of the pool is.
struct GuestFields {
    std::uint8_t* rdram;
    std::uint32_t at;
    std::uint8_t u8(std::uint32_t f) const { return load_u8(rdram, at + f); }
    std::int16_t s16(std::uint32_t f) const { return load_s16(rdram, at + f); }
    std::int32_t s32(std::uint32_t f) const { return load_s32(rdram, at + f); }
    std::uint32_t u32(std::uint32_t f) const { return load_u32(rdram, at + f); }
};
struct HostFields {
    const std::uint8_t* p;
    std::uint8_t u8(std::uint32_t f) const { return p[f ^ 3]; }
    std::int16_t s16(std::uint32_t f) const {
        std::int16_t v;
        std::memcpy(&v, p + (f ^ 2), sizeof v);
        return v;
    }
    std::int32_t s32(std::uint32_t f) const {
        std::int32_t v;
        std::memcpy(&v, p + f, sizeof v);
        return v;
    }
    std::uint32_t u32(std::uint32_t f) const { return static_cast<std::uint32_t>(s32(f)); }
};
inline constexpr std::uint32_t record_reach = object_record::next + 4; // the fields the pass reads lie below
bool host_fields_apply(std::uint32_t object) {
    static_assert(record_reach <= 0x80);
    return (object & 3) == 0 && object - 0x7FFFFF80u >= 0x80u;
}

// A contact found by the pair walk, written to the pass's working storage
// once the walk of the object is over.
struct Found {
    std::uint32_t routine, other;
    Contact contact;
};

// The pair walk of one object: what it compares every later object with.
// The walk only reads the memory, so the routines of the object's class are
// taken once.
struct Walk {
    std::uint8_t* rdram;
    const Steps& steps;
    const Body& a;
    Span a_x, a_y;
    std::int32_t ft;
    std::uint32_t routines[objects::class_count];

    std::uint32_t routine(std::uint8_t b_class) const {
        return b_class < objects::class_count && a.cls < objects::class_count ? routines[b_class]
                                                                              : load_u32(rdram, collision_entry(a.cls, b_class));
    }

    // Tests the pair (a, b); true with `found` filled when they meet. The
    // tests only read, so their order is free where they read the same:
    // most pairs part on x, taken first when B moves forward on x (its span
    // then needs no step); B's definition, for its step, is read only where
    // the pass reads it, for a pair of a table routine that both take part in.
    template <class Fields>
    bool test(std::uint32_t b, const Fields& fields, Found& found) const {
        Body body_b {b, 0, fields.s32(object_record::pos_x), 0, fields.s32(object_record::vel_x), 0, fields.s16(object_record::radius), 0};
        if (body_b.vx > 0 && !overlap(a_x, swept(body_b.x, body_b.vx, body_b.r, 0, ft))) {
            return false;
        }
        body_b.cls = fields.u8(object_record::object_class);
        const std::uint32_t r = routine(body_b.cls);
        // collides(b)
        if (r == 0 || (fields.u8(object_record::animation) == animation_out_of_play && body_b.cls != class_boss) ||
            fields.u8(object_record::remove) == remove_now) {
            return false;
        }
        bool step_read = false;
        const auto step_of_b = [&] {
            if (!step_read) {
                body_b.step = steps.of(load_u8(rdram, fields.u32(object_record::definition) + object_definition::definition_class));
                step_read = true;
            }
            return body_b.step;
        };
        if (body_b.vx <= 0 && !overlap(a_x, swept(body_b.x, body_b.vx, body_b.r, step_of_b(), ft))) {
            return false;
        }
        body_b.y = fields.s32(object_record::pos_y);
        body_b.vy = fields.s32(object_record::vel_y);
        if (!overlap(a_y, swept(body_b.y, body_b.vy, body_b.r, body_b.vy <= 0 ? step_of_b() : 0, ft))) {
            return false;
        }
        step_of_b();
        const Contact c = closest_approach(a, body_b, ft);
        const std::int32_t reach = add32(a.r, body_b.r);
        if (c.distance >= mul32(2, mul32(reach, reach))) {
            return false;
        }
        found = {r, b, c};
        return true;
    }
};

void store_point(std::uint8_t* rdram, std::uint32_t at, Point p) {
    store_u32(rdram, at, static_cast<std::uint32_t>(p.x));
    store_u32(rdram, at + 4, static_cast<std::uint32_t>(p.y));
    store_u32(rdram, at + 8, 0);
}

void or_remove(std::uint8_t* rdram, std::uint32_t object, std::uint32_t bits) {
    const std::uint32_t at = object + object_record::remove;
    store_u8(rdram, at, static_cast<std::uint8_t>(load_u8(rdram, at) | bits));
}

// Hands the recorded contacts of `a` to their routines, lower class first
// (for equal classes the later object, the other one), until `a` is marked 2.
void dispatch(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t a, std::uint32_t contacts, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count && load_u8(rdram, a + object_record::remove) != remove_now; ++i) {
        const std::uint32_t record = contacts + contact::size * i;
        const std::uint32_t b = load_u32(rdram, record + contact::other);
        const bool a_first = class_of(rdram, a) < class_of(rdram, b);
        const std::uint32_t first = a_first ? a : b;
        const std::uint32_t second = a_first ? b : a;
        const std::uint32_t first_point = record + (a_first ? contact::own_point : contact::other_point);
        const std::uint32_t second_point = record + (a_first ? contact::other_point : contact::own_point);
        const std::uint32_t result =
            call(rdram, ctx, get_function(load_s32(rdram, record + contact::routine)), first, second, first_point, second_point).v0_u32();
        or_remove(rdram, first, result & 0xF);
        or_remove(rdram, second, (result >> 4) & 0xFF);
    }
}

} // namespace

// collision_table_init(): the table emptied, then each interacting pair's
// routine at both of its places.
TALVEX_ROUTINE(collision_table_init) {
    (void)ctx;
    for (std::uint32_t i = 0; i < objects::class_count * objects::class_count; ++i) {
        store_u32(rdram, collision_table + 4 * i, 0);
    }
    for (const TablePair& p : table_pairs) {
        store_u32(rdram, collision_entry(p.lower, p.higher), p.routine);
        store_u32(rdram, collision_entry(p.higher, p.lower), p.routine);
    }
}

// objects_collide(): the collision pass over every unordered pair of live
// objects, each object's contacts (at most 29) collected before any of its
// routines runs.
TALVEX_ROUTINE(objects_collide) {
    GuestStackFrame frame(rdram, ctx, contact_capacity * contact::size);
    const std::uint32_t contacts = frame.data();
    const std::uint32_t ft = frame_time(rdram);
    const std::int32_t ft_s = static_cast<std::int32_t>(ft);
    Steps steps(rdram, ft);

    for (std::uint32_t a = first_object(rdram); a != 0; a = next_object(rdram, a)) {
        std::uint32_t count = 0;
        if (next_object(rdram, a) != 0 && collides(rdram, a)) {
            const Body body_a = body_of(rdram, a, steps);
            const Span a_x = swept(body_a.x, body_a.vx, body_a.r, body_a.step, ft_s);
            const Span a_y = swept(body_a.y, body_a.vy, body_a.r, body_a.step, ft_s);
            Walk walk {rdram, steps, body_a, a_x, a_y, ft_s, {}};
            for (std::uint32_t c = 0; c < objects::class_count && body_a.cls < objects::class_count; ++c) {
                walk.routines[c] = load_u32(rdram, collision_entry(body_a.cls, c));
            }
            // The pair tests only read; once the contacts are full no later
            // pair can add one, so the walk stops there.
            std::array<Found, contact_capacity> found;
            for (std::uint32_t b = next_object(rdram, a); b != 0 && count < contact_capacity;) {
                if (host_fields_apply(b)) {
                    const HostFields fields {host_ptr(rdram, b)};
                    count += walk.test(b, fields, found[count]) ? 1 : 0;
                    b = fields.u32(object_record::next);
                } else {
                    const GuestFields fields {rdram, b};
                    count += walk.test(b, fields, found[count]) ? 1 : 0;
                    b = fields.u32(object_record::next);
                }
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t record = contacts + contact::size * i;
                store_u32(rdram, record + contact::routine, found[i].routine);
                store_u32(rdram, record + contact::other, found[i].other);
                store_point(rdram, record + contact::own_point, found[i].contact.a);
                store_point(rdram, record + contact::other_point, found[i].contact.b);
            }
        }
        if (count != 0 && load_u8(rdram, a + object_record::remove) != remove_now) {
            dispatch(rdram, ctx, a, contacts, count);
            steps.refresh();
        }
    }
}
