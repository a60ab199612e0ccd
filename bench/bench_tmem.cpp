// TMEM loads and hashes of the renderer's full synchronisation.
//
// tmem_replay: the replay of one recorded 4 KiB load tile into TMEM, a
// 16-bit 32 × 64 texture (odd rows swapped) and a 32-bit 16 × 64 texture
// (split between the halves), against memcpy of 4 KiB. Goal: at most 10×.
//
// tmem_hash_*: TMEMHasher::hash, version 5, of a 32 × 32 RGBA16 texture, a
// 64 × 64 CI4 texture with its palette and a 32 × 32 RGBA32 texture, each
// against a one-shot XXH3-64 of the same texel bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ostrel/interpreter/state.h"
#include "ostrel/memory/tmem_hasher.h"
#include "xxhash.h"

namespace {

using namespace Ostrel;

constexpr std::uint32_t rdramSize = 0x1000000;
constexpr std::uint32_t textureAddress = 0x100000;

// The members are initialised in order, so rdram and mi exist before state receives pointers to
// them. The constructor body then fills 4096 bytes at textureAddress, wrapping at 256: byte 0 is
// 7, byte 1 is 38, byte 9 is 30 (286 - 256).
struct Replay {
    Replay() {
        for (std::uint32_t i = 0; i < 4096; i++) {
            rdram[textureAddress + i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
    }

    std::unique_ptr<std::uint8_t[]> rdram = std::make_unique<std::uint8_t[]>(rdramSize);
    std::uint32_t mi = 0;
    State state {rdram.get(), &mi, [] {}};
};

// The lower right corner is inclusive and has two fraction bits, hence the minus one and the
// shift: 32 texels give lrs 31 << 2 = 124, 64 rows give lrt 252.
TileDescriptor loadTile(std::uint8_t siz, std::uint16_t line, std::uint16_t texels, std::uint16_t rows) {
    TileDescriptor tile;
    tile.fmt = 0;
    tile.siz = siz;
    tile.line = line;
    tile.lrs = static_cast<std::uint16_t>((texels - 1) << 2);
    tile.lrt = static_cast<std::uint16_t>((rows - 1) << 2);
    return tile;
}

// Both callers load 64 rows of 64 bytes, 32 texels of 2 bytes or 16 texels of 4, which makes the
// 4096 bytes counted below.
void replay(benchmark::State& bench, std::uint8_t siz, std::uint16_t line, std::uint16_t texels) {
    Replay r;
    const TileDescriptor tile = loadTile(siz, line, texels, 64);
    const TextureImage image {textureAddress, 0, siz, texels};
    for (auto _ : bench) {
        r.state.rdp->loadTileOperation(tile, image, false);
        // Together these make the compiler treat TMEM as read after each load, so no iteration can
        // be removed or merged with the next.
        benchmark::DoNotOptimize(r.state.rdp->tmem.data());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * 4096);
}

void BM_replay_rgba16(benchmark::State& bench) {
    replay(bench, 2, 8, 32);
}
// line is 4 here against 8 for the 16-bit tile because each half of TMEM holds only 32 of a row's
// 64 bytes.
void BM_replay_rgba32(benchmark::State& bench) {
    replay(bench, 3, 4, 16);
}
void BM_replay_memcpy(benchmark::State& bench) {
    std::vector<std::uint8_t> source(4096, 7);
    std::array<std::uint8_t, 4096> destination {};
    for (auto _ : bench) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * 4096);
}
BENCHMARK(BM_replay_rgba16)->Name("tmem_replay/rgba16_row_swap");
BENCHMARK(BM_replay_rgba32)->Name("tmem_replay/rgba32_split");
BENCHMARK(BM_replay_memcpy)->Name("tmem_replay/memcpy");

struct HashInput {
    LoadTile tile;
    std::uint32_t width;
    std::uint32_t height;
    // Zero for the two direct-colour inputs; only ci4 sets it.
    std::uint32_t tlut;
    std::uint32_t texelBytes; // what the one-shot peer hashes
};

// i * 13 alone would repeat every 256 bytes; adding i >> 7 makes the blocks differ. Byte 0 is 0,
// while byte 256 is 3328 + 2, which truncates to 2.
std::array<std::uint8_t, 4096> patternTMEM() {
    std::array<std::uint8_t, 4096> tmem {};
    for (std::uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<std::uint8_t>(i * 13 + (i >> 7));
    }
    return tmem;
}

HashInput rgba16() {
    LoadTile tile;
    tile.siz = 2;
    tile.line = 8;
    return {tile, 32, 32, 0, 2048};
}
// 64 texels of 4 bits make 32 bytes a row, or 4 TMEM words of 8 bytes, and 64 rows make 2048
// bytes. The one-shot peer hashes just these, without the palette.
HashInput ci4() {
    LoadTile tile;
    tile.fmt = 2;
    tile.siz = 0;
    tile.line = 4;
    return {tile, 64, 64, 0x8000, 2048};
}
// 32 × 32 texels of 4 bytes fill all 4096 bytes. A row's 128 bytes are split into 64 per half, so
// line is 8, as for rgba16.
HashInput rgba32() {
    LoadTile tile;
    tile.siz = 3;
    tile.line = 8;
    return {tile, 32, 32, 0, 4096};
}

void hashTile(benchmark::State& bench, const HashInput& input) {
    const auto tmem = patternTMEM();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(TMEMHasher::hash(tmem, input.tile, input.width, input.height, input.tlut, 5));
    }
}
// Hashes the first texelBytes of the same pattern in one contiguous run, ignoring the tile's
// layout, as the floor to compare hashTile with.
void hashOneShot(benchmark::State& bench, const HashInput& input) {
    const auto tmem = patternTMEM();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), input.texelBytes));
    }
}

// Each input is built once when the benchmark is registered, so its construction stays out of the
// timed loop.
BENCHMARK_CAPTURE(hashTile, rgba16, rgba16())->Name("tmem_hash_rgba16_32x32/hasher_v5");
BENCHMARK_CAPTURE(hashOneShot, rgba16, rgba16())->Name("tmem_hash_rgba16_32x32/xxh3_one_shot");
BENCHMARK_CAPTURE(hashTile, ci4, ci4())->Name("tmem_hash_ci4_64x64/hasher_v5");
BENCHMARK_CAPTURE(hashOneShot, ci4, ci4())->Name("tmem_hash_ci4_64x64/xxh3_one_shot");
BENCHMARK_CAPTURE(hashTile, rgba32, rgba32())->Name("tmem_hash_rgba32_32x32/hasher_v5");
BENCHMARK_CAPTURE(hashOneShot, rgba32, rgba32())->Name("tmem_hash_rgba32_32x32/xxh3_one_shot");

} // namespace
