// The guest heap against glibc malloc/free on one mixed workload, and a 1 MiB
// cartridge DMA into guest memory against memcpy.
//
// heap_mixed/*: the whole workload per iteration (throughput).
// heap_latency/*: the same workload with every call timed on its own; the
// counters give the median, the 99.9th percentile and the worst call in
// nanoseconds (clock overhead included, the same for both).
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/pi.h"
#include "talvex/translated.h"

#include "nucleon/external_messages.h"
#include "nucleon/runtime_state.h"
#include "nucleon/sdk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// One step of the workload: allocate `size` bytes into `slot`, or free `slot`.
struct Op {
    bool alloc;
    std::uint32_t slot;
    std::uint32_t size;
};

// Mostly small blocks, some medium, a few large; about 2000 blocks live at the
// peak; every block is freed by the end.
const std::vector<Op>& workload() {
    static const std::vector<Op> ops = [] {
        std::vector<Op> out;
        std::mt19937 rng(42);
        std::vector<std::uint32_t> live, free_slots;
        std::uint32_t slots = 0;
        for (int i = 0; i < 200000; ++i) {
            const bool alloc = live.empty() || (live.size() < 2048 && rng() % 100 < 52);
            if (alloc) {
                const std::uint32_t kind = rng() % 100;
                const std::uint32_t size = kind < 60 ? 16 + rng() % 113 : kind < 90 ? 129 + rng() % 3968 : kind < 99 ? 4096 + rng() % 61440 : 65536 + rng() % 983040;
                std::uint32_t slot;
                if (free_slots.empty()) {
                    slot = slots++;
                } else {
                    slot = free_slots.back();
                    free_slots.pop_back();
                }
                live.push_back(slot);
                out.push_back({true, slot, size});
            } else {
                const std::size_t k = rng() % live.size();
                out.push_back({false, live[k], 0});
                free_slots.push_back(live[k]);
                live[k] = live.back();
                live.pop_back();
            }
        }
        for (std::uint32_t slot : live) {
            out.push_back({false, slot, 0});
        }
        return out;
    }();
    return ops;
}

std::size_t slot_count() {
    std::uint32_t n = 0;
    for (const Op& op : workload()) {
        n = std::max(n, op.slot + 1);
    }
    return n;
}

// The allocators under test, as the same three calls.
struct GuestHeapAllocator {
    GuestHeapAllocator() : mem(talvex::GuestMemory::reserve()) {
        talvex::init_guest_heap(mem.rdram(), talvex::mod_code_address);
    }
    std::uint32_t alloc(std::uint32_t n) {
        ctx.r[talvex::r_a0] = talvex::sext32(n);
        talvex_alloc(mem.rdram(), &ctx);
        return static_cast<std::uint32_t>(ctx.r[talvex::r_v0]);
    }
    void free(std::uint32_t a) {
        ctx.r[talvex::r_a0] = talvex::sext32(a);
        talvex_free(mem.rdram(), &ctx);
    }
    talvex::GuestMemory mem;
    cpu_context ctx;
    using Handle = std::uint32_t;
};

struct MallocAllocator {
    void* alloc(std::uint32_t n) { return std::malloc(n); }
    void free(void* p) { std::free(p); }
    using Handle = void*;
};

template <typename A>
void run_mixed(benchmark::State& state) {
    A a;
    std::vector<typename A::Handle> slots(slot_count());
    const auto& ops = workload();
    for (auto _ : state) {
        for (const Op& op : ops) {
            if (op.alloc) {
                slots[op.slot] = a.alloc(op.size);
            } else {
                a.free(slots[op.slot]);
            }
        }
        benchmark::DoNotOptimize(slots.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ops.size()));
}

template <typename A>
void run_latency(benchmark::State& state) {
    A a;
    std::vector<typename A::Handle> slots(slot_count());
    const auto& ops = workload();
    std::vector<std::uint32_t> ns;
    ns.reserve(ops.size() * 8);
    // One untimed pass first: the first touch of each page of guest memory
    // (or of malloc's arena) is the kernel's cost, not the allocator's.
    for (const Op& op : ops) {
        if (op.alloc) {
            slots[op.slot] = a.alloc(op.size);
        } else {
            a.free(slots[op.slot]);
        }
    }
    for (auto _ : state) {
        for (const Op& op : ops) {
            const auto t0 = std::chrono::steady_clock::now();
            if (op.alloc) {
                slots[op.slot] = a.alloc(op.size);
            } else {
                a.free(slots[op.slot]);
            }
            const auto t1 = std::chrono::steady_clock::now();
            ns.push_back(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
        benchmark::DoNotOptimize(slots.data());
    }
    std::sort(ns.begin(), ns.end());
    state.counters["median_ns"] = ns[ns.size() / 2];
    state.counters["p999_ns"] = ns[ns.size() * 999 / 1000];
    state.counters["worst_ns"] = ns.back();
    state.SetItemsProcessed(static_cast<std::int64_t>(ns.size()));
}

// ---- Cartridge reads -------------------------------------------------------

constexpr std::size_t dma_size = 1 << 20;

// The whole DMA: bounds checks, the byte-order copy from the ROM image into
// guest memory and the completion message.
void dma_do_dma(benchmark::State& state) {
    auto mem = talvex::GuestMemory::reserve();
    talvex::set_rom(std::vector<std::uint8_t>(2 * dma_size, 0x5A));
    std::uint64_t n = 0;
    for (auto _ : state) {
        nucleon::do_dma(mem.rdram(), 0x80300000u, 0x80100000u, 0x10001000u, dma_size, 0);
        benchmark::ClobberMemory();
        if ((++n & 1023) == 0) {
            nucleon::test_hooks::reset_runtime_state(); // nobody delivers them here
        }
    }
    nucleon::test_hooks::reset_runtime_state();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dma_size));
}

void dma_memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> src(dma_size, 0x5A), dst(dma_size);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dma_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dma_size));
}

} // namespace

BENCHMARK(run_mixed<GuestHeapAllocator>)->Name("heap_mixed/talvex_alloc")->Unit(benchmark::kMillisecond);
BENCHMARK(run_mixed<MallocAllocator>)->Name("heap_mixed/malloc")->Unit(benchmark::kMillisecond);
BENCHMARK(run_latency<GuestHeapAllocator>)->Name("heap_latency/talvex_alloc")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(run_latency<MallocAllocator>)->Name("heap_latency/malloc")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(dma_do_dma)->Name("cart_dma_1MiB/do_dma");
BENCHMARK(dma_memcpy)->Name("cart_dma_1MiB/memcpy");
