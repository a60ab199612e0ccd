// The game's DEFLATE decoder against zlib's inflate and libdeflate on the
// same 8 MiB of mixed data (text, records, runs and noise in 64 KiB pieces),
// compressed once by zlib at level 6. Bytes per second count the output; the
// group lists zlib last, so the ratios read "variant / zlib".
#include "translated/game/inflate.h"
#include "translated/game/routines.h"

#include "romtools/deflate.h"

#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

using namespace talvex;
namespace inflate = korvalis::game::inflate;
using Bytes = std::vector<std::uint8_t>;

// 128 pieces of 64 KiB, so each of the four kinds of data fills 32 pieces, 2 MiB in all.
constexpr std::size_t data_size = 8u << 20;
constexpr std::uint32_t stack_top = 0x80200000u;
constexpr std::uint32_t work_area = 0x80300000u;
constexpr std::uint32_t work_area_size = 0x6000u;
// The decoded 8 MiB end at 0x81800000, below the stream at 0x82000000, so output can't overwrite
// input that is still to be read.
constexpr std::uint32_t output = 0x81000000u;
constexpr std::uint32_t source = 0x82000000u; // the stream starts 4 bytes after it

Bytes mixed_data() {
    static constexpr std::string_view words[] = {"the ", "wave ", "of ", "drones ", "enters ", "from ", "left ",
        "score ", "bonus ", "extra ", "life ", "player ", "\n", ", "};
    std::mt19937 rng(2024);
    Bytes b;
    b.reserve(data_size);
    // Declared outside the loop so that the walk goes on from one record piece to the next instead
    // of restarting at 0.
    std::int32_t x = 0;
    for (std::uint32_t piece = 0; b.size() < data_size; ++piece) {
        // Each piece starts on a multiple of 65536, because the resize at the bottom of the loop
        // cuts the previous one to exactly that length.
        const std::size_t end = b.size() + 65536;
        switch (piece % 4) {
        case 0:
            while (b.size() < end) {
                const std::string_view w = words[rng() % std::size(words)];
                b.insert(b.end(), w.begin(), w.end());
            }
            break;
        case 1:
            for (std::uint32_t i = 0; b.size() < end; ++i) {
                // A step of -31 to 32, so neighbouring records differ mostly in their low bytes.
                x += static_cast<std::int32_t>(rng() % 64) - 31;
                const std::uint32_t fields[3] = {i, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(rng() & 0xFF)};
                for (std::uint32_t f : fields) {
                    // High byte first. A record is 12 bytes, so a piece takes 5462 records (65544
                    // bytes) and loses the last 8 to the resize.
                    for (int k = 3; k >= 0; --k) {
                        b.push_back(static_cast<std::uint8_t>(f >> (8 * k)));
                    }
                }
            }
            break;
        case 2:
            while (b.size() < end) {
                // Runs of 1 to 300 equal bytes with values 0 to 7; long runs become overlapping
                // matches at distance 1.
                b.insert(b.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng() % 8));
            }
            break;
        default:
            while (b.size() < end) {
                b.push_back(static_cast<std::uint8_t>(rng()));
            }
        }
        b.resize(end);
    }
    b.resize(data_size);
    return b;
}

// Members are initialized in the order of declaration, so data must stay ahead of stream, which is
// compressed from it.
struct Streams {
    Bytes data = mixed_data();
    // A raw stream without zlib header or checksum, which is why the zlib benchmark opens its
    // decoder with negative window bits.
    Bytes stream = romtools::deflate_raw(data, {.level = 6});
};

// Built on first use. The benchmarks call it before their timed loops, so generating and
// compressing the data isn't measured.
const Streams& streams() {
    static const Streams s;
    return s;
}

// Guest memory with the decoder's constant tables and the stream in place.
struct Guest {
    GuestMemory memory = GuestMemory::reserve();
    std::uint8_t* rdram = memory.rdram();

    Guest() {
        static constexpr std::uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        static constexpr std::uint16_t length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35,
            43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::uint16_t length_extra[29] = {
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (std::uint32_t i = 0; i < 19; ++i) {
            store_u32(rdram, inflate::code_length_order + 4 * i, order[i]);
        }
        // Entry i belongs to length symbol 257 + i. Entries 29 and 30 stand for symbols 286 and
        // 287, which a valid stream doesn't use; they get base 0 and extra 99.
        for (std::uint32_t i = 0; i < 31; ++i) {
            store_u16(rdram, inflate::length_base + 2 * i, i < 29 ? length_base[i] : 0);
            store_u16(rdram, inflate::length_extra + 2 * i, i < 29 ? length_extra[i] : 99);
        }
        // Each base is the previous one plus the distances its extra bits cover: entries 0 to 3
        // are 1, 2, 3, 4 with no extra bits, entry 4 is 5 with one, entry 5 is 7 with one, entry 6
        // is 9 with two. The last is 24577 with 13, which still fits 16 bits. The test for i < 2
        // keeps i / 2 - 1 from wrapping below zero.
        for (std::uint32_t i = 0, base = 1; i < 30; ++i) {
            const std::uint32_t extra = i < 2 ? 0 : i / 2 - 1;
            store_u16(rdram, inflate::distance_base + 2 * i, static_cast<std::uint16_t>(base));
            store_u16(rdram, inflate::distance_extra + 2 * i, static_cast<std::uint16_t>(extra));
            base += 1u << extra;
        }
        const Bytes& stream = streams().stream;
        copy_to_guest(rdram, source + 4, stream.data(), stream.size());
    }
};

void inflate_game(benchmark::State& state) {
    const Streams& s = streams();
    Guest g;
    for (auto _ : state) {
        cpu_context ctx;
        // The stack pointer and the four arguments are set anew for each call, since the routine
        // works on this context and returns its status in it.
        ctx.r[r_sp] = sext32(stack_top);
        set_arg(&ctx, 0, source);
        set_arg(&ctx, 1, output);
        set_arg(&ctx, 2, work_area);
        set_arg(&ctx, 3, work_area_size);
        inflate_from_memory(g.rdram, &ctx);
        if (ctx.r[r_v0] != 0) {
            state.SkipWithError("the game's decoder failed");
            return;
        }
    }
    // Checked once, after the timed loop, so the copy and comparison cost nothing in the figure;
    // it is the last iteration's output that is compared.
    Bytes out(s.data.size());
    copy_from_guest(g.rdram, output, out.data(), out.size());
    if (out != s.data) {
        state.SkipWithError("the game's decoder gave other bytes");
    }
    state.counters["stream_bytes"] = static_cast<double>(s.stream.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.data.size()));
}

void inflate_libdeflate(benchmark::State& state) {
    const Streams& s = streams();
    // One decompressor serves all iterations, so its allocation stays out of the timing.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Bytes out(s.data.size());
    for (auto _ : state) {
        std::size_t produced = 0;
        if (libdeflate_deflate_decompress(d, s.stream.data(), s.stream.size(), out.data(), out.size(), &produced) !=
            LIBDEFLATE_SUCCESS) {
            state.SkipWithError("libdeflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    if (out != s.data) {
        state.SkipWithError("libdeflate gave other bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.data.size()));
}

void inflate_zlib(benchmark::State& state) {
    const Streams& s = streams();
    z_stream z {};
    // Negative window bits select raw DEFLATE; 15 allows the full 32 KiB window.
    inflateInit2(&z, -15);
    Bytes out(s.data.size());
    for (auto _ : state) {
        // Returns the decoder to its starting state but keeps its memory, so the loop times
        // decoding and not set-up.
        inflateReset(&z);
        // zlib's next_in is declared without const by default; inflate only reads from it.
        z.next_in = const_cast<Bytef*>(s.stream.data());
        z.avail_in = static_cast<uInt>(s.stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The whole input and an output buffer of the exact size are given at once, so a single
        // call has to reach the end of the stream. The leading :: picks zlib's function over the
        // namespace alias of the same name.
        if (::inflate(&z, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("zlib failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    if (out != s.data) {
        state.SkipWithError("zlib gave other bytes");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.data.size()));
}

} // namespace

BENCHMARK(inflate_game)->Name("inflate_8MiB/game")->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_libdeflate)->Name("inflate_8MiB/libdeflate")->Unit(benchmark::kMillisecond);
BENCHMARK(inflate_zlib)->Name("inflate_8MiB/zlib")->Unit(benchmark::kMillisecond);
