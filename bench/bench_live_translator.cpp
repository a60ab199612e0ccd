// The live translator: C kernels compiled for the R4300 (CRC-32 over 1 MiB,
// byte copy and fill loops over 1 MiB, an insertion sort of 4096 words),
// translated and run as host code on guest memory, beside the same C built
// natively with GCC -O2 (both without loops turned into library calls). Each
// pair is checked to give the same results before it is timed. And the time
// to translate and link 100 000 instructions of compiled code (`code_bytes`:
// the size of the code made), goal under 100 ms.
//
// Measured (Release, pinned to one core of a shared 8-core machine, CPU
// time): translate and link 100 k instructions, side by side with the code
// before the translator's speed-up, 70-81 ms against 117-122 ms (load ~18)
// and 52-59 ms against 82-94 ms (load ~8); three whole runs at load ~18:
// 69-83 ms. Live against native: CRC32 1 MiB 4.0-4.3 against 2.4-2.6 ms,
// copy 0.69-0.81 against 0.31-0.34 ms, fill 0.60-0.67 against 0.30-0.33 ms,
// insertion sort of 4096 words 3.3-3.9 against 1.36-1.47 ms.
#include "fixture_context.h"
#include "live_harness.h"

#include "n64talvex/live_generator.h"
#include "n64talvex/translate.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

extern "C" {
void kernel_crc32_table(std::uint32_t* table);
std::uint32_t kernel_crc32(const std::uint32_t* table, const std::uint8_t* data, std::uint32_t size);
void kernel_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t size);
void kernel_fill(std::uint8_t* dst, int value, std::uint32_t size);
void kernel_insertion_sort(std::int32_t* values, std::uint32_t count);
}

namespace {

using N64Talvex::Context;
using N64Talvex::LiveGeneratorOutput;

constexpr std::uint32_t block_size = 1 << 20;
constexpr std::uint32_t sort_count = 4096;
// Guest addresses of the live runs.
constexpr std::uint32_t table_address = 0x80100000;
constexpr std::uint32_t source_address = 0x80200000;
constexpr std::uint32_t target_address = 0x80400000;
constexpr std::uint32_t sort_address = 0x80600000;
constexpr std::uint32_t stack_address = 0x80080000;

// The kernels translated once, with guest memory holding their image, the
// CRC table, the 1 MiB source block and the native twins of everything.
struct Kernels {
    Context context;
    LiveGeneratorOutput output;
    std::uint8_t* rdram = nullptr;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> target;
    std::vector<std::uint32_t> table;
    std::vector<std::int32_t> unsorted;
    std::vector<std::int32_t> sorted;
    std::string error;

    Kernels() {
        N64Talvex::configure_decoder();
        context = N64Talvex::test::fixture_context(N64TALVEX_PROGRAM_DIR, std::string("kernels"));
        output = N64Talvex::test::translate_and_link(context, N64Talvex::test::recording_inputs());
        if (!output.good) {
            error = "the kernels did not translate";
            return;
        }
        rdram = N64Talvex::test::test_rdram();
        for (std::size_t i = 0; i < context.rom.size(); ++i) {
            N64Talvex::test::rdram_byte(rdram, context.sections[0].ram_addr + static_cast<std::uint32_t>(i)) = context.rom[i];
        }
        std::mt19937 random(1);
        source.resize(block_size);
        for (std::uint8_t& byte : source) {
            byte = static_cast<std::uint8_t>(random());
        }
        for (std::uint32_t i = 0; i < block_size; ++i) {
            N64Talvex::test::rdram_byte(rdram, source_address + i) = source[i];
        }
        target.resize(block_size);
        table.resize(256);
        kernel_crc32_table(table.data());
        unsorted.resize(sort_count);
        for (std::int32_t& value : unsorted) {
            value = static_cast<std::int32_t>(random());
        }
        call("kernel_crc32_table", {table_address});
    }

    // Runs a kernel as generated code with up to four arguments; v0.
    std::uint64_t call(const std::string& name, std::initializer_list<std::uint32_t> args) {
        cpu_context ctx;
        int n = 4;
        for (const std::uint32_t arg : args) {
            ctx.r[n++] = N64Talvex::test::sext32(arg);
        }
        ctx.r[29] = N64Talvex::test::sext32(stack_address);
        output.functions[N64Talvex::test::function_named(context, name)](rdram, &ctx);
        return ctx.r[2];
    }
    std::uint8_t guest_byte(std::uint32_t address) { return N64Talvex::test::rdram_byte(rdram, address); }
    void place_unsorted() {
        for (std::uint32_t i = 0; i < sort_count; ++i) {
            std::memcpy(rdram + (sort_address - 0x80000000u) + 4 * i, &unsorted[i], 4);
        }
        sorted = unsorted;
    }
};

Kernels& kernels() {
    static Kernels instance;
    return instance;
}

bool ready(benchmark::State& state) {
    if (!kernels().error.empty()) {
        state.SkipWithError(kernels().error.c_str());
        return false;
    }
    return true;
}

void crc32_live(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    if (static_cast<std::uint32_t>(k.call("kernel_crc32", {table_address, source_address, block_size})) !=
        kernel_crc32(k.table.data(), k.source.data(), block_size)) {
        state.SkipWithError("the live CRC differs from the native one");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(k.call("kernel_crc32", {table_address, source_address, block_size}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void crc32_native(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel_crc32(k.table.data(), k.source.data(), block_size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void copy_live(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    k.call("kernel_copy", {target_address, source_address, block_size});
    for (std::uint32_t i = 0; i < block_size; i += 4093) {
        if (k.guest_byte(target_address + i) != k.source[i]) {
            state.SkipWithError("the live copy differs from its source");
            return;
        }
    }
    for (auto _ : state) {
        k.call("kernel_copy", {target_address, source_address, block_size});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void copy_native(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    for (auto _ : state) {
        kernel_copy(k.target.data(), k.source.data(), block_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void fill_live(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    k.call("kernel_fill", {target_address, 0x5A, block_size});
    for (std::uint32_t i = 0; i < block_size; i += 4093) {
        if (k.guest_byte(target_address + i) != 0x5A) {
            state.SkipWithError("the live fill left a byte");
            return;
        }
    }
    for (auto _ : state) {
        k.call("kernel_fill", {target_address, 0x5A, block_size});
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void fill_native(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    for (auto _ : state) {
        kernel_fill(k.target.data(), 0x5A, block_size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size);
}

void sort_live(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    k.place_unsorted();
    k.call("kernel_insertion_sort", {sort_address, sort_count});
    kernel_insertion_sort(k.sorted.data(), sort_count);
    if (std::memcmp(k.rdram + (sort_address - 0x80000000u), k.sorted.data(), 4 * sort_count) != 0) {
        state.SkipWithError("the live sort differs from the native one");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        k.place_unsorted();
        state.ResumeTiming();
        k.call("kernel_insertion_sort", {sort_address, sort_count});
    }
}

void sort_native(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    Kernels& k = kernels();
    for (auto _ : state) {
        state.PauseTiming();
        k.sorted = k.unsorted;
        state.ResumeTiming();
        kernel_insertion_sort(k.sorted.data(), sort_count);
        benchmark::ClobberMemory();
    }
}

// 100 000 instructions of compiled code: the kernels (all but the two that
// dispatch through a jump table or call another kernel, whose absolute
// addresses would not move with a copy) copied one after another.
Context large_body() {
    const Context& kernel_context = kernels().context;
    Context body;
    N64Talvex::Section section;
    section.ram_addr = 0x80000400;
    section.name = "copies";
    body.sections.push_back(section);
    std::size_t instructions = 0;
    while (instructions < 100000) {
        for (const N64Talvex::Function& kernel : kernel_context.functions) {
            if (kernel.name == "kernel_classify" || kernel.name == "kernel_classify_all" || instructions >= 100000) {
                continue;
            }
            N64Talvex::Function copy = kernel;
            copy.vram = section.ram_addr + static_cast<std::uint32_t>(body.rom.size());
            copy.rom = static_cast<std::uint32_t>(body.rom.size());
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(kernel.words.data());
            body.rom.insert(body.rom.end(), bytes, bytes + 4 * kernel.words.size());
            body.functions_by_address[copy.vram].push_back(body.functions.size());
            body.functions.push_back(std::move(copy));
            instructions += kernel.words.size();
        }
    }
    body.sections[0].size = static_cast<std::uint32_t>(body.rom.size());
    return body;
}

void translate_and_link_100k(benchmark::State& state) {
    if (!ready(state)) {
        return;
    }
    const Context body = large_body();
    std::size_t instructions = 0;
    for (const N64Talvex::Function& function : body.functions) {
        instructions += function.words.size();
    }
    const N64Talvex::LiveGeneratorInputs inputs = N64Talvex::test::recording_inputs();
    std::uint64_t code_bytes = 0;
    for (auto _ : state) {
        N64Talvex::LiveGenerator generator(body.functions.size(), inputs);
        for (std::size_t i = 0; i < body.functions.size(); ++i) {
            std::ostringstream text;
            if (!N64Talvex::translate_function(generator, body, i, text, {}, true)) {
                state.SkipWithError("a copy did not translate");
                return;
            }
        }
        LiveGeneratorOutput output = generator.link();
        if (!output.good) {
            state.SkipWithError("the copies did not link");
            return;
        }
        state.PauseTiming();
        code_bytes = output.code_size;
        output = LiveGeneratorOutput();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * instructions));
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["code_bytes"] = static_cast<double>(code_bytes);
}

} // namespace

BENCHMARK(crc32_live)->Name("crc32_1MiB/live")->Unit(benchmark::kMillisecond);
BENCHMARK(crc32_native)->Name("crc32_1MiB/native_gcc_O2")->Unit(benchmark::kMillisecond);
BENCHMARK(copy_live)->Name("copy_1MiB/live")->Unit(benchmark::kMillisecond);
BENCHMARK(copy_native)->Name("copy_1MiB/native_gcc_O2")->Unit(benchmark::kMillisecond);
BENCHMARK(fill_live)->Name("fill_1MiB/live")->Unit(benchmark::kMillisecond);
BENCHMARK(fill_native)->Name("fill_1MiB/native_gcc_O2")->Unit(benchmark::kMillisecond);
BENCHMARK(sort_live)->Name("insertion_sort_4096/live")->Unit(benchmark::kMillisecond);
BENCHMARK(sort_native)->Name("insertion_sort_4096/native_gcc_O2")->Unit(benchmark::kMillisecond);
BENCHMARK(translate_and_link_100k)->Name("translate_and_link_100k_instructions")->Unit(benchmark::kMillisecond);
