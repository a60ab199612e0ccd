// The model hierarchy walk: a 950-vertex model of 30 parts in a chain of
// three-part branches, posed (every part turned) and transformed into the
// transformed vertices by the translated draw_model_hierarchy, against plain
// C++ doing the same 1.15 3 x 3 work on host arrays (part matrices and
// positions, then every vertex through its part's matrix). Reported per
// vertex; the plain loop is the peer.
#include "translated/game.h"
#include "translated/game/models.h"
#include "translated/game/routines.h"
#include "translated/game/tables.h"

#include "talvex/arith.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace talvex;
namespace models = korvalis::game::models;

// The fixture's tables sit at fixed guest addresses with fixed gaps, so raising part_count or
// vertex_count must not let one table run into the next.
constexpr std::uint32_t parts_at = 0x80300000u;
constexpr std::uint32_t vertices_at = 0x80310000u;
constexpr std::uint32_t pose_at = 0x80320000u;
constexpr std::uint32_t parent_matrix = 0x80321000u;
constexpr std::uint32_t parent_position = 0x80321100u;
constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t sine_table = korvalis::game::tables::quarter_sine_table; // the SDK's quarter-wave table
constexpr std::int32_t part_count = 30;
constexpr std::int32_t vertex_count = 950;

// Part j: parent (j - 1) / 3 ... a tree where part j has children 3j + 1 .. 3j + 3.
std::vector<std::int32_t> children_of(std::int32_t j) {
    // Stopping at part_count trims the tree's edge: part 9 gets only 28 and 29, and parts 10 and
    // up are leaves.
    std::vector<std::int32_t> c;
    for (std::int32_t k = 3 * j + 1; k <= 3 * j + 3 && k < part_count; ++k) {
        c.push_back(k);
    }
    return c;
}
// Integer division spreads the remainder: ranges start at 0, 31, 63, 95 and so on, giving 31 or 32
// vertices per part. first_vertex(part_count) is exactly vertex_count, so the ranges cover every
// vertex once.
std::int32_t first_vertex(std::int32_t j) {
    return j * vertex_count / part_count;
}
std::int32_t vertices_of(std::int32_t j) {
    return first_vertex(j + 1) - first_vertex(j);
}
// Depends on the index alone, so both sides transform the same points: x in -48..48, y in -26..26,
// z in 0..30.
std::array<std::int16_t, 3> vertex(std::int32_t i) {
    return {static_cast<std::int16_t>(i % 97 - 48), static_cast<std::int16_t>(i % 53 - 26), static_cast<std::int16_t>(i % 31)};
}
std::array<std::int16_t, 3> angles(std::int32_t j) {
    return {static_cast<std::int16_t>(40 * j), static_cast<std::int16_t>(4095 - 64 * j), static_cast<std::int16_t>(8 * j + 8)};
}

// The model laid out in guest memory as the translated routine expects it. rdram is initialised
// from memory, so memory has to stay declared first.
struct Guest {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    Guest() {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        // Dividing by 1023 puts the last entry exactly on the quarter turn, 32767. Host fills its
        // table by the same formula, and the two must stay alike.
        for (std::uint32_t i = 0; i < 1024; ++i) {
            const double s = std::sin(std::numbers::pi / 2.0 * i / 1023.0);
            store_u16(rdram, sine_table + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767.0 * s))));
        }
        for (std::int32_t j = 0; j < part_count; ++j) {
            const std::uint32_t p = parts_at + models::model_part::size * static_cast<std::uint32_t>(j);
            for (std::uint32_t k = 0; k < 3; ++k) {
                // The root's offset is zero and every other part's is (20, 25, 30), the same
                // values as Host::pivots.
                store_u32(rdram, p + 4 * k, static_cast<std::uint32_t>(j == 0 ? 0 : 20 + 5 * static_cast<std::int32_t>(k)));
            }
            const std::vector<std::int32_t> c = children_of(j);
            for (std::size_t k = 0; k < c.size(); ++k) {
                store_u16(rdram, p + models::model_part::children + 2 * static_cast<std::uint32_t>(k), static_cast<std::uint16_t>(c[k]));
            }
            store_u16(rdram, p + models::model_part::child_count, static_cast<std::uint16_t>(c.size()));
            store_u16(rdram, p + models::model_part::vertex_count, static_cast<std::uint16_t>(vertices_of(j)));
            store_u16(rdram, p + models::model_part::first_vertex, static_cast<std::uint16_t>(first_vertex(j)));
            const auto a = angles(j);
            for (std::uint32_t k = 0; k < 3; ++k) {
                store_u16(
                    rdram, pose_at + models::pose_entry_size * static_cast<std::uint32_t>(j) + 2 * k, static_cast<std::uint16_t>(a[k]));
            }
        }
        for (std::int32_t i = 0; i < vertex_count; ++i) {
            const auto v = vertex(i);
            for (std::uint32_t k = 0; k < 3; ++k) {
                store_u16(rdram, vertices_at + models::model_vertex::size * static_cast<std::uint32_t>(i) + 2 * k,
                    static_cast<std::uint16_t>(v[k]));
            }
        }
        // i % 4 == 0 picks entries 0, 4 and 8, the diagonal of a 3 x 3 matrix. 0x7FFF is the
        // largest 16-bit value with 15 fraction bits, so this identity is just under one.
        for (std::uint32_t i = 0; i < 9; ++i) {
            store_u32(rdram, parent_matrix + 4 * i, i % 4 == 0 ? 0x7FFFu : 0u);
        }
        // The pose is not among the call's arguments; its address is left in this guest global
        // instead.
        store_u32(rdram, models::current_pose, pose_at);
    }
};

void walk_translated(benchmark::State& state) {
    Guest g;
    cpu_context ctx;
    for (auto _ : state) {
        // The registers and the stack argument are set again for each call, so nothing a previous
        // walk left in them matters. The stack address is sign-extended, as 32-bit addresses are
        // in 64-bit MIPS registers.
        ctx.r[r_sp] = sext32(stack_top);
        // Four arguments travel in registers; the fifth goes on the stack at offset 16, past the
        // four words the calling convention reserves for them.
        store_u32(g.rdram, stack_top + 16, vertices_at);
        set_arg(&ctx, 0, parts_at);
        set_arg(&ctx, 1, 0);
        set_arg(&ctx, 2, parent_matrix);
        set_arg(&ctx, 3, parent_position);
        draw_model_hierarchy(g.rdram, &ctx);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertex_count);
}

// ---- The same work on host arrays ------------------------------------------------

using Mat3 = std::array<std::int32_t, 9>;
// Product of two numbers with 15 fraction bits. The arithmetic shift rounds down, so q15(20,
// 0x7FFF) is 19 and a small negative product becomes -1, not 0.
std::int32_t q15(std::int32_t a, std::int32_t b) {
    return sra32(mul32(a, b), 15);
}
// Row-major a times b. The three products are summed before a single shift, whereas walk shifts
// each product of its position sums; swapping the two forms changes the low bits.
Mat3 mul(const Mat3& a, const Mat3& b) {
    Mat3 out {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = sra32(add32(add32(mul32(a[3 * r], b[c]), mul32(a[3 * r + 1], b[3 + c])), mul32(a[3 * r + 2], b[6 + c])), 15);
        }
    }
    return out;
}

// The same model in host arrays, built from the same helpers as Guest. Input vertices take four
// shorts with the last left zero, outputs three words, hence the strides of 4 and 3 in walk.
struct Host {
    std::array<std::int16_t, 1024> sine {};
    std::array<std::array<std::int32_t, 3>, part_count> pivots {};
    std::array<std::array<std::int16_t, 3>, part_count> pose {};
    std::array<std::int16_t, 4 * vertex_count> in {};
    std::array<std::int32_t, 3 * vertex_count> out {};

    Host() {
        for (std::size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(std::numbers::pi / 2.0 * static_cast<double>(i) / 1023.0)));
        }
        for (std::int32_t j = 0; j < part_count; ++j) {
            for (std::int32_t k = 0; k < 3; ++k) {
                pivots[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = j == 0 ? 0 : 20 + 5 * k;
            }
            pose[static_cast<std::size_t>(j)] = angles(j);
        }
        for (std::int32_t i = 0; i < vertex_count; ++i) {
            const auto v = vertex(i);
            for (std::size_t k = 0; k < 3; ++k) {
                in[4 * static_cast<std::size_t>(i) + k] = v[k];
            }
        }
    }
    // Sine of an angle of 4096 units per turn; the mask wraps larger and negative angles. Odd
    // quarters read the table backwards and the second half turn negates: 1024 gives quarter 1, f
    // 0, so sine[1023] = 32767, and 3072 gives -32767. The two low bits of the angle are dropped.
    std::int32_t sin12(std::int32_t a) const {
        const std::int32_t i = (a & 0xFFF) >> 2; // 1024 per quarter
        const std::int32_t quarter = i >> 8;
        const std::int32_t f = (i & 0xFF) << 2;
        const std::int32_t v = (quarter & 1) ? sine[static_cast<std::size_t>(1023 - f)] : sine[static_cast<std::size_t>(f)];
        return quarter >= 2 ? -v : v;
    }
    std::int32_t cos12(std::int32_t a) const { return sin12(a + 1024); }

    // Places part j under its parent's matrix mp and position tp, transforms its vertices, then
    // recurses. With 30 parts the recursion is four levels deep.
    void walk(std::int32_t j, const Mat3& mp, const std::array<std::int32_t, 3>& tp) {
        const auto& a = pose[static_cast<std::size_t>(j)];
        const std::int32_t cx = cos12(a[0]), sx = sin12(a[0]), cy = cos12(a[1]), sy = sin12(a[1]), cz = cos12(a[2]), sz = sin12(a[2]);
        // The rotation about x, then y, then z, for column vectors. Terms with three factors are
        // shifted after each product, which keeps the intermediate values within 32 bits.
        const Mat3 l = {q15(cz, cy), q15(q15(sy, sx), cz) - q15(sz, cx), q15(sz, sx) + q15(q15(sy, cx), cz), q15(sz, cy),
            q15(cz, cx) + q15(q15(sy, sx), sz), q15(q15(sy, cx), sz) - q15(sx, cz), -sy, q15(sx, cy), q15(cy, cx)};
        const auto& p = pivots[static_cast<std::size_t>(j)];
        std::array<std::int32_t, 3> t {};
        for (int r = 0; r < 3; ++r) {
            // The pivot goes through the parent's matrix, not the part's own: a part's turn moves
            // its vertices and children but not its own origin.
            t[static_cast<std::size_t>(r)] =
                q15(mp[3 * r], p[0]) + q15(mp[3 * r + 1], p[1]) + q15(mp[3 * r + 2], p[2]) + tp[static_cast<std::size_t>(r)];
        }
        const Mat3 m = mul(mp, l);
        for (std::int32_t i = first_vertex(j); i < first_vertex(j) + vertices_of(j); ++i) {
            const std::size_t s = 4 * static_cast<std::size_t>(i), o = 3 * static_cast<std::size_t>(i);
            for (int r = 0; r < 3; ++r) {
                out[o + static_cast<std::size_t>(r)] =
                    q15(m[3 * r], in[s]) + q15(m[3 * r + 1], in[s + 1]) + q15(m[3 * r + 2], in[s + 2]) + t[static_cast<std::size_t>(r)];
            }
        }
        // Children follow the rule of children_of, computed here rather than read from a table; a
        // change to the tree has to be made in both places.
        for (std::int32_t c = 3 * j + 1; c <= 3 * j + 3 && c < part_count; ++c) {
            walk(c, m, t);
        }
    }
};

void walk_plain(benchmark::State& state) {
    Host h;
    // Matches the parent matrix Guest stores, so both walks start from the same transform.
    const Mat3 identity = {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF};
    for (auto _ : state) {
        // Makes the compiler treat the pose and the results as used outside the loop, so it cannot
        // drop the repeated walk as dead work.
        benchmark::DoNotOptimize(h.pose);
        h.walk(0, identity, {0, 0, 0});
        benchmark::DoNotOptimize(h.out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertex_count);
}

} // namespace

// Declaration order matters: the last benchmark of a group is the peer, so the ratio reads
// translated / plain. Neither picks a clock, so both are compared on thread CPU time.
BENCHMARK(walk_translated)->Name("model_hierarchy_walk/translated")->Unit(benchmark::kMicrosecond);
BENCHMARK(walk_plain)->Name("model_hierarchy_walk/plain")->Unit(benchmark::kMicrosecond);
