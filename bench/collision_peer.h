#pragma once
// The collision pass written as plain C++ over a host array of objects, the
// peer the guest pass is measured against: table lookup, swept boxes,
// closest approach, at most 29 contacts per object, and a call per contact
// to a host routine that reads the first object's contact point and answers
// 0. The array is the object list (lower index = newer).
#include "talvex/arith.h"

#include <array>
#include <cstdint>
#include <vector>

namespace collision_peer {

using namespace talvex;

constexpr std::uint32_t max_contacts = 29;

struct Body {
    std::int32_t x, y, vx, vy, r;
    std::uint8_t cls;
};

// Contacts the routines saw (guest stand-ins and host routines alike).
inline std::uint32_t g_contacts = 0;

// The peer: the same detection on a host array, in list order (the array is
// the list), lower index = newer.
using Routine = std::uint32_t (*)(const Body&, const Body&, const std::int32_t*, const std::int32_t*);
inline std::uint32_t host_routine(const Body&, const Body&, const std::int32_t* first_point, const std::int32_t*) {
    g_contacts += static_cast<std::uint32_t>(first_point[0]) & 1;
    ++g_contacts;
    return 0;
}

struct Contact {
    std::size_t other;
    std::int32_t own[3], theirs[3];
};

inline void plain_collide(const std::vector<Body>& list, const std::array<std::array<Routine, 10>, 10>& table, std::int32_t ft) {
    // Definition class 0 at speed option 10: the step is the frame time.
    const std::int32_t step = ft;
    std::array<Contact, max_contacts> contacts {};
    for (std::size_t a = 0; a < list.size(); ++a) {
        const Body& A = list[a];
        std::uint32_t n = 0;
        for (std::size_t b = a + 1; b < list.size(); ++b) {
            const Body& B = list[b];
            if (table[A.cls][B.cls] == nullptr) {
                continue;
            }
            const auto lo = [&](std::int32_t p, std::int32_t v, std::int32_t r) {
                return v <= 0 ? sub32(add32(p, mul32(v, step)), r) : sub32(p, r);
            };
            const auto hi = [&](std::int32_t p, std::int32_t v, std::int32_t r) {
                return v <= 0 ? add32(p, r) : add32(add32(p, mul32(v, ft)), r);
            };
            if (!(lo(B.x, B.vx, B.r) < hi(A.x, A.vx, A.r) && lo(A.x, A.vx, A.r) < hi(B.x, B.vx, B.r) &&
                    lo(B.y, B.vy, B.r) < hi(A.y, A.vy, A.r) && lo(A.y, A.vy, A.r) < hi(B.y, B.vy, B.r))) {
                continue;
            }
            const auto d2 = [](std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
                return add32(mul32(sub32(bx, ax), sub32(bx, ax)), mul32(sub32(by, ay), sub32(by, ay)));
            };
            std::int32_t ax = add32(A.x, mul32(A.vx, step)), ay = add32(A.y, mul32(A.vy, step));
            std::int32_t bx = add32(B.x, mul32(B.vx, step)), by = add32(B.y, mul32(B.vy, step));
            std::int32_t d = d2(ax, ay, bx, by);
            if (const std::int32_t d0 = d2(A.x, A.y, B.x, B.y); d0 < d) {
                ax = A.x, ay = A.y, bx = B.x, by = B.y, d = d0;
            }
            const std::int32_t dvx = sub32(B.vx, A.vx), dvy = sub32(B.vy, A.vy);
            const std::int32_t dot = add32(mul32(dvx, sub32(B.x, A.x)), mul32(dvy, sub32(B.y, A.y)));
            const std::int32_t t = neg32(div_s32(dot, add32(add32(mul32(dvx, dvx), mul32(dvy, dvy)), 1)).quotient);
            if (t > 0 && t < ft) {
                ax = add32(A.x, mul32(A.vx, t)), ay = add32(A.y, mul32(A.vy, t));
                bx = add32(B.x, mul32(B.vx, t)), by = add32(B.y, mul32(B.vy, t));
                d = d2(ax, ay, bx, by);
            }
            const std::int32_t reach = add32(A.r, B.r);
            if (d < mul32(2, mul32(reach, reach)) && n < max_contacts) {
                contacts[n++] = {b, {ax, ay, 0}, {bx, by, 0}};
            }
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const Body& B = list[contacts[i].other];
            table[A.cls][B.cls](B, A, contacts[i].theirs, contacts[i].own);
        }
    }
}

} // namespace collision_peer
