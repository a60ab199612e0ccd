// The fixed-point geometry under the model draw routines: the walk of a
// model's part tree that poses every part from the current pose and
// transforms its vertices into transformed_vertices, the rotation of three
// angles, the camera's view rotation, a vector rotation, the pose merge of
// the blended pose, and the in-place vertex deformers.
//
// Matrices are 3 x 3 s32 in 1.15 (0x7FFF is one), row-major; a.b is
// (a * b) >> 15 on the 32-bit product. The engine base's matrix routines are
// reached through their addresses.
#include "base/file_helpers.h"
#include "host_state_internal.h"
#include "rendering/fixed_rotation.h"
#include "rendering/model_walk.h"

#include "translated/game/camera.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <algorithm>
#include <vector>

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
using korvalis::rendering::q15;

namespace {

constexpr std::uint32_t matrix_bytes = 36;
constexpr std::uint32_t vector_bytes = 12;

std::int32_t cos_of(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle) {
    return call(rdram, ctx, by_address::cos_q15, angle).v0_s32();
}
std::int32_t sin_of(std::uint8_t* rdram, cpu_context* ctx, std::int32_t angle) {
    return call(rdram, ctx, by_address::sin_q15, angle).v0_s32();
}

void store_matrix(std::uint8_t* rdram, std::uint32_t out, const std::int32_t (&m)[9]) {
    for (std::uint32_t i = 0; i < 9; ++i) {
        store_u32(rdram, out + 4 * i, static_cast<std::uint32_t>(m[i]));
    }
}

// The camera's view rotation Rx(-ax) Ry(-ay) Rz(-az), in the game's grouping.
void view_matrix_into(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t out) {
    namespace ci = camera::camera_integers;
    std::int32_t c[3];
    std::int32_t s[3];
    {
        GuestStackFrame frame(rdram, ctx, 0);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::int32_t angle = neg32(load_s32(rdram, ci::field(ci::angles + 4 * k)));
            c[k] = cos_of(rdram, ctx, angle);
            s[k] = sin_of(rdram, ctx, angle);
        }
    }
    const std::int32_t cx = c[0], sx = s[0], cy = c[1], sy = s[1], cz = c[2], sz = s[2];
    store_matrix(rdram, out,
        {
            q15(cy, cz),
            q15(neg32(cy), sz),
            sy,
            add32(q15(q15(sy, cz), sx), q15(sz, cx)),
            add32(q15(cz, cx), q15(neg32(sx), q15(sz, sy))),
            q15(neg32(sx), cy),
            add32(q15(sz, sx), q15(neg32(cx), q15(sy, cz))),
            add32(q15(sx, cz), q15(cx, q15(sz, sy))),
            q15(cx, cy),
        });
}

// One walk of the part tree from part j (with its parent's matrix and
// position at mp and tp): the part's matrix and position on the guest stack,
// its vertices transformed when `transform` is set, then its children. The
// parts on the way down from the first one are in `path`: a child already
// on it would make the tree a loop, and the walk stops the game naming the
// model instead of recursing without end.
void walk(std::uint8_t* rdram, cpu_context* ctx, std::uint32_t parts, std::int32_t j, std::uint32_t mp, std::uint32_t tp,
    std::uint32_t vertices, bool transform, std::vector<std::int32_t>& path) {
    GuestStackFrame frame(rdram, ctx, 2 * matrix_bytes + vector_bytes, 1);
    const std::uint32_t local = frame.data();
    const std::uint32_t m = local + matrix_bytes;
    const std::uint32_t t = m + matrix_bytes;
    const std::uint32_t p = parts + models::model_part::size * static_cast<std::uint32_t>(j);
    const std::uint32_t e = load_u32(rdram, models::current_pose) + models::pose_entry_size * static_cast<std::uint32_t>(j);
    const std::int32_t ax = load_s16(rdram, e), ay = load_s16(rdram, e + 2), az = load_s16(rdram, e + 4);
    if (ax == 0 && ay == 0 && az == 0) {
        call(rdram, ctx, by_address::mtx3_identity, local);
    } else {
        call(rdram, ctx, mtx3_from_angles, ax, ay, az, local);
    }
    call(rdram, ctx, by_address::mtx3_mul_vec, t, mp, p + models::model_part::pivot);
    for (std::uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, t + 4 * k, static_cast<std::uint32_t>(add32(load_s32(rdram, t + 4 * k), load_s32(rdram, tp + 4 * k))));
    }
    call(rdram, ctx, by_address::mtx3_mul, m, mp, local);
    if (transform) {
        const std::int32_t count = load_s16(rdram, p + models::model_part::vertex_count);
        if (count > 0) {
            const auto first = static_cast<std::uint32_t>(load_s16(rdram, p + models::model_part::first_vertex));
            frame.call(by_address::mtx3_transform_points, models::transformed_vertices + models::transformed_vertex_size * first, m,
                vertices + models::model_vertex::size * first, count, t);
        }
    }
    const std::int32_t children = load_s16(rdram, p + models::model_part::child_count);
    path.push_back(j);
    for (std::int32_t k = 0; k < children; ++k) {
        const std::int32_t child = load_s16(rdram, p + models::model_part::children + 2 * static_cast<std::uint32_t>(k));
        if (std::find(path.begin(), path.end(), child) != path.end()) {
            const korvalis::rendering::WalkedModel& model = korvalis::detail::host_state().walked_model;
            using korvalis::files::message;
            korvalis::files::stop_with_message(rdram, ctx,
                model.resource != 0
                    ? message("draw_model_hierarchy: the part tree of model %d (0x%08X) loops: part %d lists part %d, which is above it",
                          model.id, model.resource, j, child)
                    : message("draw_model_hierarchy: the part tree at 0x%08X loops: part %d lists part %d, which is above it", parts, j,
                          child));
        }
        walk(rdram, ctx, parts, child, m, t, vertices, transform, path);
    }
    path.pop_back();
}

void walk_from(std::uint8_t* rdram, cpu_context* ctx, bool transform) {
    std::vector<std::int32_t> path;
    walk(rdram, ctx, a0(ctx), static_cast<std::int32_t>(a1(ctx)), a2(ctx), a3(ctx), arg_u32(rdram, ctx, 4), transform, path);
}

// Per vertex of n triples from `in` to `out` (which may be the same): the
// three new components from the old ones.
template <typename Change>
void deform(std::uint8_t* rdram, std::uint32_t out, std::uint32_t in, std::int32_t n, Change change) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = models::transformed_vertex_size * static_cast<std::uint32_t>(i);
        const std::int32_t v[3] = {load_s32(rdram, in + offset), load_s32(rdram, in + offset + 4), load_s32(rdram, in + offset + 8)};
        const std::array<std::int32_t, 3> r = change(v[0], v[1], v[2]);
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, out + offset + 4 * k, static_cast<std::uint32_t>(r[k]));
        }
    }
}

// (v * factor) >> 8 on the 32-bit product.
std::int32_t scale8(std::int32_t v, std::int32_t factor) {
    return sra32(mul32(v, factor), 8);
}

void squash_transformed(std::uint8_t* rdram, cpu_context* ctx) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, vertices_squash, models::transformed_vertices, models::transformed_vertices, a0(ctx),
        load_u32(rdram, rendering::draw_progress));
}

} // namespace

namespace korvalis::rendering {

WalkedModelNote::WalkedModelNote(std::int32_t id, std::uint32_t resource) : previous_(korvalis::detail::host_state().walked_model) {
    korvalis::detail::host_state().walked_model = {id, resource};
}
WalkedModelNote::~WalkedModelNote() {
    korvalis::detail::host_state().walked_model = previous_;
}

} // namespace korvalis::rendering

// draw_model_hierarchy(parts, j, parent matrix, parent position, vertices on
// the stack): poses part j and its descendants and transforms their vertices
// into transformed_vertices. A part whose pose angles are all 0 gets the
// exact identity.
TALVEX_ROUTINE(draw_model_hierarchy) {
    walk_from(rdram, ctx, true);
}

// model_hierarchy_walk(...): the same walk without writing any vertex.
TALVEX_ROUTINE(model_hierarchy_walk) {
    walk_from(rdram, ctx, false);
}

// mtx3_from_angles(x, y, z, out): Rz(z) Ry(y) Rx(x).
TALVEX_ROUTINE(mtx3_from_angles) {
    const auto ax = static_cast<std::int32_t>(a0(ctx)), ay = static_cast<std::int32_t>(a1(ctx)), az = static_cast<std::int32_t>(a2(ctx));
    const std::uint32_t out = a3(ctx);
    korvalis::rendering::AngleTerms t {};
    {
        GuestStackFrame frame(rdram, ctx, 0);
        t.cx = cos_of(rdram, ctx, ax);
        t.sx = sin_of(rdram, ctx, ax);
        t.cy = cos_of(rdram, ctx, ay);
        t.sy = sin_of(rdram, ctx, ay);
        t.cz = cos_of(rdram, ctx, az);
        t.sz = sin_of(rdram, ctx, az);
    }
    const korvalis::rendering::Rotation r = korvalis::rendering::rotation_from_terms(t);
    for (std::uint32_t i = 0; i < 3; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u32(rdram, out + 4 * (3 * i + k), static_cast<std::uint32_t>(r[i][k]));
        }
    }
}

// vec_rotate_xyz(v, angles): v rotated in place by the rotations about x, y
// and z in turn, each angle with bit 1 cleared (the game's mask 0xFFD).
TALVEX_ROUTINE(vec_rotate_xyz) {
    constexpr std::uint32_t angle_mask = 0xFFD;
    const std::uint32_t v = a0(ctx), angles = a1(ctx);
    GuestStackFrame frame(rdram, ctx, 4 * matrix_bytes);
    const std::uint32_t m[4] = {
        frame.data(), frame.data() + matrix_bytes, frame.data() + 2 * matrix_bytes, frame.data() + 3 * matrix_bytes};
    call(rdram, ctx, by_address::mtx3_identity, m[0]);
    call(rdram, ctx, by_address::mtx3_rotate_x, m[1], m[0], load_u32(rdram, angles) & angle_mask);
    call(rdram, ctx, by_address::mtx3_rotate_y, m[2], m[1], load_u32(rdram, angles + 4) & angle_mask);
    call(rdram, ctx, by_address::mtx3_rotate_z, m[3], m[2], load_u32(rdram, angles + 8) & angle_mask);
    call(rdram, ctx, by_address::mtx3_mul_vec, v, m[3], v);
}

// camera_build_view_matrix(): view_rotation_matrix from the camera's angles.
TALVEX_ROUTINE(camera_build_view_matrix) {
    view_matrix_into(rdram, ctx, camera::view_rotation_matrix);
}

// camera_view_matrix_into(out): the same matrix into the caller's buffer.
TALVEX_ROUTINE(camera_view_matrix_into) {
    view_matrix_into(rdram, ctx, a0(ctx));
}

// view_rotation_identity(): view_rotation_matrix becomes the identity.
TALVEX_ROUTINE(view_rotation_identity) {
    GuestStackFrame frame(rdram, ctx, 0);
    call(rdram, ctx, by_address::mtx3_identity, camera::view_rotation_matrix);
}

// pose_merge_upper(n, out, A, B): the angles of the first 12 entries from B,
// of the rest from A; the fourth halfword of out is left alone.
TALVEX_ROUTINE(pose_merge_upper) {
    constexpr std::int32_t upper_entries = 12;
    const auto n = static_cast<std::int32_t>(a0(ctx));
    const std::uint32_t out = a1(ctx), a = a2(ctx), b = a3(ctx);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t offset = models::pose_entry_size * static_cast<std::uint32_t>(i);
        const std::uint32_t from = (i < upper_entries ? b : a) + offset;
        for (std::uint32_t k = 0; k < 3; ++k) {
            store_u16(rdram, out + offset + 2 * k, load_u16(rdram, from + 2 * k));
        }
    }
}

// resource_slot_count(r): the word at r + 4, plus one, when it is positive; else 1.
TALVEX_ROUTINE(resource_slot_count) {
    const std::int32_t k = load_s32(rdram, a0(ctx) + 4);
    ret_s32(ctx, k >= 1 ? add32(k, 1) : 1);
}

// vertices_squash(out, in, n, c): x and z widen by 2c and 3c / 256, y
// shrinks by c / 256 and moves by squash_offset_y.
TALVEX_ROUTINE(vertices_squash) {
    const auto c = static_cast<std::int32_t>(a3(ctx));
    const std::int32_t offset = load_s32(rdram, models::squash_offset_y);
    deform(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return std::array<std::int32_t, 3> {
            scale8(x, add32(256, mul32(2, c))), add32(scale8(y, sub32(256, c)), offset), scale8(z, add32(256, mul32(3, c)))};
    });
}

// model_squash_transformed(n) and its two copies: the transformed vertices
// squashed by draw_progress.
TALVEX_ROUTINE(model_squash_transformed) {
    squash_transformed(rdram, ctx);
}
TALVEX_ROUTINE(model_squash_transformed_b) {
    squash_transformed(rdram, ctx);
}
TALVEX_ROUTINE(model_squash_transformed_c) {
    squash_transformed(rdram, ctx);
}

// vertices_scale(out, in, n, s): every component times (256 - s) / 256.
TALVEX_ROUTINE(vertices_scale) {
    const std::int32_t factor = sub32(256, static_cast<std::int32_t>(a3(ctx)));
    deform(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return std::array<std::int32_t, 3> {scale8(x, factor), scale8(y, factor), scale8(z, factor)};
    });
}

// vertices_pull_to_point(out, in, n, s): x and y move toward the game's
// target point by w / 256, w = 256 - (-(s z)) / 300; z stays.
TALVEX_ROUTINE(vertices_pull_to_point) {
    const auto s = static_cast<std::int32_t>(a3(ctx));
    const std::int32_t x0 = load_s32(rdram, models::pull_target), y0 = load_s32(rdram, models::pull_target + 4);
    deform(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        const std::int32_t t = div_s32(neg32(mul32(s, z)), 300).quotient;
        const std::int32_t w = sub32(256, t);
        return std::array<std::int32_t, 3> {add32(x, scale8(sub32(x0, x), w)), add32(y, scale8(sub32(y0, y), w)), z};
    });
}

// vertices_scatter(out, in, n): x and y jitter by -100..99, z is halved
// (toward zero), moved back by 500 and jittered too.
TALVEX_ROUTINE(vertices_scatter) {
    GuestStackFrame frame(rdram, ctx, 0);
    deform(rdram, a0(ctx), a1(ctx), static_cast<std::int32_t>(a2(ctx)), [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        const auto jitter = [&] { return call(rdram, ctx, by_address::random_in_range, -100, 100).v0_s32(); };
        const std::int32_t r1 = jitter();
        const std::int32_t r2 = jitter();
        const std::int32_t r3 = jitter();
        return std::array<std::int32_t, 3> {add32(x, r1), add32(y, r2), sub32(add32(r3, div_s32(z, 2).quotient), 500)};
    });
}
