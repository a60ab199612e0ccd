// The live translator's R4300 decoder beside capstone, on the same random
// words: identity and fields only ("decode"), and with the text form
// ("text", what capstone always produces).
#include "n64talvex/decoder.h"

#include <benchmark/benchmark.h>
#include <capstone/capstone.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t word_count = 4096;

// Filled on the first call and kept for the whole run. The fixed seed gives the same 4096 words
// every time, so all four benchmarks decode identical input.
const std::vector<std::uint32_t>& words() {
    static const std::vector<std::uint32_t> values = [] {
        std::mt19937 random(4300);
        std::vector<std::uint32_t> result(word_count);
        for (std::uint32_t& word : result) {
            word = static_cast<std::uint32_t>(random());
        }
        return result;
    }();
    return values;
}

void decode_ours(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t vram = 0x80000000;
        for (const std::uint32_t word : words()) {
            const N64Talvex::Instruction instruction(word, vram);
            // A new instruction is built per word, at address 0x80000000 + 4 * i. Reading the id
            // and one register flag through DoNotOptimize keeps the compiler from dropping the
            // decode as unused.
            benchmark::DoNotOptimize(instruction.id());
            benchmark::DoNotOptimize(instruction.writes_rt());
            vram += 4;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * word_count));
}

void text_ours(benchmark::State& state) {
    for (auto _ : state) {
        std::uint32_t vram = 0x80000000;
        for (const std::uint32_t word : words()) {
            // The instruction is built again for its text, so this figure includes the decode.
            benchmark::DoNotOptimize(N64Talvex::Instruction(word, vram).text());
            vram += 4;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * word_count));
}

// One instruction per call, as a translator decodes a function word by word.
void run_capstone(benchmark::State& state, bool detail) {
    csh handle = 0;
    if (cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS64 | CS_MODE_BIG_ENDIAN), &handle) != CS_ERR_OK) {
        state.SkipWithError("capstone did not open");
        return;
    }
    cs_option(handle, CS_OPT_DETAIL, detail ? CS_OPT_ON : CS_OPT_OFF);
    // Must follow the detail option: cs_malloc allocates the detail record only if detail is
    // already on for the handle.
    cs_insn* insn = cs_malloc(handle);
    for (auto _ : state) {
        std::uint64_t vram = 0x80000000;
        for (const std::uint32_t word : words()) {
            // The handle was opened big-endian, so the high byte goes first: 0x8C820004 becomes 8C
            // 82 00 04.
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
            // cs_disasm_iter moves code, size and address forward on success and leaves them alone
            // on a word it can't decode. Fresh copies per word, with vram stepped separately, keep
            // one bad word from shifting the ones after it.
            const std::uint8_t* code = bytes;
            std::size_t size = 4;
            std::uint64_t address = vram;
            benchmark::DoNotOptimize(cs_disasm_iter(handle, &code, &size, &address, insn));
            vram += 4;
        }
    }
    cs_free(insn, 1);
    cs_close(&handle);
    // Counts every word offered, including those capstone rejects, so the rate compares directly
    // with the other decoder's.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * word_count));
}

void decode_capstone(benchmark::State& state) {
    run_capstone(state, true);
}

void text_capstone(benchmark::State& state) {
    run_capstone(state, false);
}

} // namespace

BENCHMARK(decode_ours)->Name("decode/ours");
BENCHMARK(decode_capstone)->Name("decode/capstone");
BENCHMARK(text_ours)->Name("text/ours");
BENCHMARK(text_capstone)->Name("text/capstone");
