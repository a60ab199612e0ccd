// The game's collision pass (objects_collide) on 200 live objects that all
// interact, against the same detection written as plain C++ over a host
// array of the same objects: table lookup, swept boxes, closest approach,
// at most 29 contacts per object, and a call per contact to a routine that
// answers 0. Two populations: spread over the arena (few contacts) and
// piled up (every object at its 29 contacts).
//
// collide_<population>/translated: the pass on guest memory, contacts handed
// to a stand-in routine through the function table.
// collide_<population>/plain: the host loop (the peer).
// Each iteration is one frame; times are in microseconds per frame.
#include "collision_peer.h"
#include "translated/game.h"
#include "translated/game/clock.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/routines.h"

#include "talvex/arith.h"
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace talvex;
using namespace korvalis::game;
using namespace korvalis::game::objects;
using namespace collision_peer;

constexpr std::uint32_t stack_top = 0x807F0000u;
constexpr std::uint32_t definition = 0x80300000u; // one class-0 definition of definition class 0
constexpr int object_total = 200;
constexpr std::uint32_t frame_time_units = 20;


std::vector<Body> population(bool piled) {
    std::mt19937 random(piled ? 2 : 1);
    std::uniform_int_distribution<int> spread(-29000, 29000), near(-200, 200), vel(-40, 40);
    std::vector<Body> out;
    for (int i = 0; i < object_total; ++i) {
        const int x = piled ? near(random) : spread(random);
        const int y = piled ? near(random) : spread(random);
        out.push_back({x, y, vel(random), vel(random), 400, 0});
    }
    return out;
}

// A contact's routine: the first object's contact point is read, as a real
// routine would; the answer is 0 (nobody removed).
void stand_in_routine(std::uint8_t* rdram, cpu_context* ctx) {
    g_contacts += load_u32(rdram, a2(ctx)) & 1;
    ++g_contacts;
    ret_u32(ctx, 0);
}

struct Guest {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    explicit Guest(const std::vector<Body>& bodies) {
        talvex::test_hooks::reset_core_state();
        korvalis::register_game_code(korvalis::translated_functions());
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
        run(korvalis::address_of::collision_table_init);
        overlays::add_loaded_function(static_cast<std::int32_t>(korvalis::address_of::collide_class0_class0), stand_in_routine);

        store_u8(rdram, definition + object_definition::definition_class, 0);
        store_u32(rdram, clock::frame_time, frame_time_units);
        store_u32(rdram, flow::speed_option_word, 10);
        std::uint32_t head = 0;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const std::uint32_t o = object_record::at(static_cast<std::uint32_t>(i));
            store_u8(rdram, o + object_record::object_class, bodies[i].cls);
            store_u32(rdram, o + object_record::definition, definition);
            store_u16(rdram, o + object_record::radius, static_cast<std::uint16_t>(bodies[i].r));
            store_u32(rdram, o + object_record::pos_x, static_cast<std::uint32_t>(bodies[i].x));
            store_u32(rdram, o + object_record::pos_y, static_cast<std::uint32_t>(bodies[i].y));
            store_u32(rdram, o + object_record::vel_x, static_cast<std::uint32_t>(bodies[i].vx));
            store_u32(rdram, o + object_record::vel_y, static_cast<std::uint32_t>(bodies[i].vy));
            store_u32(rdram, o + object_record::next, head);
            head = o;
        }
        store_u32(rdram, object_list_head, head);
        store_u32(rdram, object_count, static_cast<std::uint32_t>(bodies.size()));
    }

    void run(std::uint32_t address) {
        cpu_context ctx;
        ctx.r[r_sp] = sext32(stack_top);
        get_function(static_cast<std::int32_t>(address))(rdram, &ctx);
    }
};

void set_counters(benchmark::State& state, std::uint32_t contacts_per_frame) {
    state.counters["contacts"] = contacts_per_frame;
}

void translated(benchmark::State& state, bool piled) {
    Guest guest(population(piled));
    g_contacts = 0;
    guest.run(korvalis::address_of::objects_collide);
    const std::uint32_t per_frame = g_contacts;
    for (auto _ : state) {
        guest.run(korvalis::address_of::objects_collide);
    }
    benchmark::DoNotOptimize(g_contacts);
    set_counters(state, per_frame);
}

void plain(benchmark::State& state, bool piled) {
    std::vector<Body> list = population(piled);
    std::reverse(list.begin(), list.end()); // newest first, as the list runs
    std::array<std::array<Routine, 10>, 10> table {};
    table[0][0] = host_routine;
    g_contacts = 0;
    plain_collide(list, table, static_cast<std::int32_t>(frame_time_units));
    const std::uint32_t per_frame = g_contacts;
    for (auto _ : state) {
        plain_collide(list, table, static_cast<std::int32_t>(frame_time_units));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(g_contacts);
    set_counters(state, per_frame);
}

void BM_collide_spread_translated(benchmark::State& state) {
    translated(state, false);
}
void BM_collide_spread_plain(benchmark::State& state) {
    plain(state, false);
}
void BM_collide_piled_translated(benchmark::State& state) {
    translated(state, true);
}
void BM_collide_piled_plain(benchmark::State& state) {
    plain(state, true);
}

} // namespace

BENCHMARK(BM_collide_spread_translated)->Name("collide_spread/translated")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_collide_spread_plain)->Name("collide_spread/plain")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_collide_piled_translated)->Name("collide_piled/translated")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_collide_piled_plain)->Name("collide_piled/plain")->Unit(benchmark::kMicrosecond);
