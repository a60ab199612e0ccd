// Fuzz target: display lists and raw RDP lists as a mod could write them,
// walked by the renderer's interpreter over 16 MiB of guest RDRAM (a heap
// block of exactly that size, so the sanitizer sees any read past it).
//
// Input: one flag byte, one split byte, then command words (little-endian
// 32-bit words, w0 then w1) placed at 0x100000.
//   flags bit 0:    a raw RDP list, fed in two calls split at (split byte × 8)
//                   bytes; otherwise a display list walk
//   flags bit 1:    extended addressing (direct addresses with bit 31)
//   flags bit 2:    branch on depth always branches
//   flags bits 3-6: the microcode family (StandaloneRDRAM::versions, modulo
//                   their count; 0 is F3DEX 1.23)
//   flags bit 7:    a display list walk starts with the split byte enabled
//                   as the extended commands' opcode
// The walk runs under synthetic microcodes registered with the database's
// test hooks. Display lists may loop for ever, as on the console: the
// harness ends a walk after a command budget by wrapping the handlers of
// every family (a microcode-load command may switch tables), which the
// interpreter itself never limits. It also ends a walk once the workload
// holds far more geometry than any frame draws: one background command can
// draw thousands of strips, so a loop over it exhausts memory long before
// it spends the command budget. Background commands have a budget of their
// own: each hashes the image it names in guest memory (up to all 16 MiB of
// it) before it draws, so a loop over one would spend minutes on hashing
// alone within the command budget.
//
// Invariants beyond "no crash": the return stack holds at most 64 calls;
// every recorded face names a recorded vertex; the RDP triangle streams stay
// whole triangles; a cut raw command is never longer than the longest
// command.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "ostrel/gbi/opcodes.h"
#include "standalone_interpreter.h"

namespace {

using namespace Ostrel;

constexpr std::uint32_t listAddress = 0x100000;
constexpr std::uint32_t maxListBytes = 0x100000;
constexpr std::uint64_t commandBudget = 200000;
// Background commands a walk may run: far more than a frame of the console
// draws.
constexpr std::uint64_t backgroundCommandBudget = 64;
// Floats of recorded positions (RDP triangles and vertices together): 8 MiB,
// many times what a frame of the console records.
constexpr std::size_t geometryBudget = std::size_t {2} << 20;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ostrel_display_list_fuzz: %s\n", what);
        std::abort();
    }
}

struct Harness {
    test::StandaloneRDRAM rdram;
    test::SingleWorkloadQueue queue;
    EnhancementConfiguration enhancements;
};

Harness* harness = nullptr;

// The walk's command budget, spent by every handler of every family's table.
std::array<std::array<GBIFunction, 256>, gbiUCodeCount> originalHandlers = {};
std::uint64_t budget = 0;
std::uint64_t backgroundBudget = 0;
const DrawData* walked = nullptr; // the workload the walk records into

// The two background commands (scaled and copied) of the S2DEX families.
bool isBackgroundCommand(GBIUCode family, std::size_t opcode) {
    switch (family) {
    case GBIUCode::S2DEX:
        return opcode == S2dex::G_BG_1CYC || opcode == S2dex::G_BG_COPY;
    case GBIUCode::S2DEX2:
        return opcode == S2dex2::G_BG_1CYC || opcode == S2dex2::G_BG_COPY;
    default:
        return false;
    }
}

template <std::size_t Opcode>
void counted(State& state, const DisplayList** cursor) {
    const GBIUCode family = state.ext.interpreter->curGBI->ucode;
    const bool background = isBackgroundCommand(family, Opcode);
    if (budget == 0 || (background && backgroundBudget == 0) || walked->triPos.size() + walked->pos.size() > geometryBudget) {
        *cursor = nullptr;
        return;
    }
    budget--;
    if (background) {
        backgroundBudget--;
    }
    originalHandlers[static_cast<std::size_t>(family)][Opcode](state, cursor);
}

template <std::size_t... Opcodes>
constexpr std::array<GBIFunction, 256> countedHandlers(std::index_sequence<Opcodes...>) {
    return {counted<Opcodes>...};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Harness instance;
    harness = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (harness == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < 2) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::uint32_t split = std::uint32_t {data[1]} * 8;
    std::uint8_t* rdram = harness->rdram.bytes.get();
    std::memset(rdram + listAddress, 0, maxListBytes);
    const std::size_t listBytes = std::min<std::size_t>(size - 2, maxListBytes) & ~std::size_t {7};
    for (std::size_t offset = 0; offset < listBytes; offset += 4) {
        const std::uint32_t word = std::uint32_t {data[2 + offset]} | (std::uint32_t {data[3 + offset]} << 8) |
            (std::uint32_t {data[4 + offset]} << 16) | (std::uint32_t {data[5 + offset]} << 24);
        std::memcpy(rdram + listAddress + offset, &word, sizeof(word));
    }

    Workload& workload = harness->queue.writeSlot();
    workload.reset();
    harness->enhancements.forceBranch = (flags & 4) != 0;
    test::StandaloneInterpreter walker(harness->rdram, harness->queue, &harness->enhancements);
    Interpreter& interpreter = walker.interpreter;
    State& state = walker.state;
    state.setExtendedRDRAM((flags & 2) != 0);
    // Every family's table is built and wrapped, the chosen one selected last.
    static constexpr std::array<GBIFunction, 256> wrapped = countedHandlers(std::make_index_sequence<256> {});
    const std::uint32_t family = ((flags >> 3) & 0xF) % test::StandaloneRDRAM::familyCount;
    for (std::uint32_t each = 1; each <= test::StandaloneRDRAM::familyCount; each++) {
        walker.startTask((family + each) % test::StandaloneRDRAM::familyCount);
        check(interpreter.curGBI != nullptr, "a synthetic microcode was not recognised");
        auto& originals = originalHandlers[static_cast<std::size_t>(interpreter.curGBI->ucode)];
        if (interpreter.curGBI->map[0xFF] == wrapped[0xFF]) {
            continue; // wrapped already: two versions of one family
        }
        for (std::size_t opcode = 0; opcode < 256; opcode++) {
            originals[opcode] = interpreter.curGBI->map[opcode];
            if (originals[opcode] != nullptr) {
                interpreter.curGBI->map[opcode] = wrapped[opcode];
            }
        }
    }
    if ((flags & 0x80) != 0 && (flags & 1) == 0) {
        interpreter.extendedOpCode = data[1];
    }
    budget = commandBudget;
    backgroundBudget = backgroundCommandBudget;
    walked = &workload.drawData;

    const std::uint8_t* first = rdram + listAddress;
    if ((flags & 1) != 0) {
        const std::uint32_t cut = std::min<std::uint32_t>(split, static_cast<std::uint32_t>(listBytes));
        interpreter.processRDPLists(listAddress, first, first + cut);
        interpreter.processRDPLists(listAddress + cut, first + cut, first + listBytes);
        check(state.rdp->commandBytesHeld + state.rdp->commandBytesNeeded <= 22 * 8, "a cut raw command longer than any command");
    } else {
        interpreter.processDisplayLists(listAddress, reinterpret_cast<const DisplayList*>(first));
        check(state.returnStack.size() <= Interpreter::maxCallDepth, "the return stack grew past 64 calls");
    }

    const DrawData& draw = workload.drawData;
    check(draw.faceIndices.size() % 3 == 0, "a face without three vertices");
    for (const std::uint32_t index : draw.faceIndices) {
        check(index < draw.pos.size() / 3, "a face names a vertex that was never recorded");
    }
    check(draw.triPos.size() % 12 == 0 && draw.triPos.size() == 2 * draw.triTc.size() && draw.triPos.size() == draw.triCol.size(),
        "the RDP triangle streams are not whole triangles");
    return 0;
}
