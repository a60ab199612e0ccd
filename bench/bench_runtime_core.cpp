// The runtime's hot paths against the obvious standard alternatives:
// get_function against a std::unordered_map lookup, and the guest <-> console
// byte-order copy against memcpy.
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The body is empty because the benchmarks only store and look up its address; the casts keep the
// unused parameters from drawing warnings.
TALVEX_ROUTINE(bench_routine) { (void)rdram; (void)ctx; }

// Entries sit 0x40 bytes apart from 0x80000400, so index 1454, the last, lands at 0x80016F80.
constexpr std::uint32_t function_count = 1455;

// The fixed seed gives both lookup benchmarks the same random sequence, and the modulo keeps each
// address among the registered ones, so they measure hits and not misses.
std::vector<std::uint32_t> lookup_addresses() {
    std::vector<std::uint32_t> addrs;
    std::mt19937 rng(1);
    for (int i = 0; i < 4096; ++i) {
        addrs.push_back(0x80000400u + 0x40u * (rng() % function_count));
    }
    return addrs;
}

void lookup_get_function(benchmark::State& state) {
    talvex::test_hooks::reset_core_state();
    // The library may call this function more than once while it settles the iteration count, so
    // the table is reset and registered again on each call, before timing starts.
    init_overlays();
    for (std::uint32_t i = 0; i < function_count; ++i) {
        talvex::overlays::add_loaded_function(static_cast<std::int32_t>(0x80000400u + 0x40u * i), bench_routine);
    }
    const auto addrs = lookup_addresses();
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division. It must stay one less than the length of
        // the address list, and that length a power of two.
        benchmark::DoNotOptimize(get_function(static_cast<std::int32_t>(addrs[i++ & 4095])));
    }
}

void lookup_unordered_map(benchmark::State& state) {
    std::unordered_map<std::uint32_t, translated_func*> map;
    for (std::uint32_t i = 0; i < function_count; ++i) {
        map[0x80000400u + 0x40u * i] = bench_routine;
    }
    const auto addrs = lookup_addresses();
    std::size_t i = 0;
    for (auto _ : state) {
        // The iterator is dereferenced without a check against end(), which holds because the map
        // contains every address the list can produce.
        benchmark::DoNotOptimize(map.find(addrs[i++ & 4095])->second);
    }
}

constexpr std::size_t copy_size = 1 << 20;

void guest_copy_to_guest(benchmark::State& state) {
    auto mem = talvex::GuestMemory::reserve();
    std::vector<std::uint8_t> src(copy_size, 0x5A);
    for (auto _ : state) {
        talvex::copy_to_guest(mem.rdram(), 0x80100000u, src.data(), src.size());
        // Makes the compiler treat the copied bytes as observed, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copy_size));
}

void guest_copy_from_guest(benchmark::State& state) {
    auto mem = talvex::GuestMemory::reserve();
    std::vector<std::uint8_t> dst(copy_size);
    for (auto _ : state) {
        talvex::copy_from_guest(mem.rdram(), 0x80100000u, dst.data(), dst.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copy_size));
}

void guest_copy_memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> src(copy_size, 0x5A), dst(copy_size);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), copy_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copy_size));
}

} // namespace

BENCHMARK(lookup_get_function)->Name("lookup/get_function");
BENCHMARK(lookup_unordered_map)->Name("lookup/unordered_map");
// The size in these names is written by hand and has to follow copy_size.
BENCHMARK(guest_copy_to_guest)->Name("guest_copy_1MiB/to_guest");
BENCHMARK(guest_copy_from_guest)->Name("guest_copy_1MiB/from_guest");
BENCHMARK(guest_copy_memcpy)->Name("guest_copy_1MiB/memcpy");
