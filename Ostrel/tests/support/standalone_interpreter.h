#pragma once
// An interpreter and its State over 16 MiB of guest RDRAM in a heap block of
// exactly that size, recording into a workload ring of one Workload that
// nothing consumes, with a synthetic microcode of each family (F3DEX 1.23
// selected first) registered in the database: for what walks display lists without the test fakes (the
// display-list fuzz target and benchmark). Header-only and free of the test
// framework; links xxhash.

#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/interpreter/gbi_manager.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"
#include "ostrel/memory/texture_pool.h"

namespace Ostrel::test {

class SingleWorkloadQueue : public WorkloadQueue {
public:
    SingleWorkloadQueue() : workload(PooledTextureSetFactory {}) { workload.reset(); }
    Workload& slot(std::uint32_t) override { return workload; }
    std::uint32_t writeSlotIndex() const override { return 0; }
    std::uint32_t currentSlot() const override { return 0; }
    void advanceWriteCursor() override {}
    void commit() override {}
    void waitForIdle() override {}
    void waitForWorkloadId(std::uint64_t) override {}

    Workload workload;
};

struct StandaloneRDRAM {
    static constexpr std::uint32_t size = 0x1000000;
    static constexpr std::uint32_t textAddress = 0x200000;
    static constexpr std::uint32_t dataAddress = 0x210000;
    // One version of each family that walks, F3DEX 1.23 first; each gets
    // made-up segments of its own.
    static constexpr const char* versions[] = {"F3DEX 1.23", "2.0H, 02-12-97 (F3D SDK Unknown)", "SW Version: 2.0G, 09-30-96 (GE007)",
        "SW Version: Unknown (PD)", "SW Version: 2.0D, 04-01-96 (Wave Race)", "F3DEX2.NoN.fifo 2.08H", "F3DZEX2.NoN.fifo 2.08J",
        "L3DEX2.fifo 2.05", "S2DEX 1.05", "S2DEX2.fifo 2.05"};
    static constexpr std::uint32_t familyCount = sizeof(versions) / sizeof(versions[0]);

    // Family 0's segments at the two addresses above, the others' after them.
    static constexpr std::uint32_t textAddressOf(std::uint32_t family) { return family == 0 ? textAddress : 0x220000 + family * 0x4000; }
    static constexpr std::uint32_t dataAddressOf(std::uint32_t family) {
        return family == 0 ? dataAddress : textAddressOf(family) + 0x2000;
    }

    // Made-up text and data segments, registered as the database's rows of
    // the versions above. Each row is added when the database lacks it: a
    // frame harness or fixture puts the database back to its built-in rows
    // at its end, and a walk over memory made after that must still find
    // its microcode.
    StandaloneRDRAM() {
        std::uint32_t seed = 1;
        for (std::uint32_t family = 0; family < familyCount; family++) {
            for (std::uint32_t i = 0; i < 0x2000; i++) {
                seed = seed * 1103515245u + 12345u;
                bytes[textAddressOf(family) + i] = static_cast<std::uint8_t>(seed >> 16);
                // The generator's bits 8-15 repeat every 65536 steps (the
                // eighth family's data would equal the first's): the other
                // families take its top byte.
                bytes[dataAddressOf(family) + i] = static_cast<std::uint8_t>(family == 0 ? seed >> 8 : seed >> 24);
            }
        }
        const GBIManager sorted; // the database is sorted before rows are added
        for (std::uint32_t family = 0; family < familyCount; family++) {
            const std::uint64_t text = XXH3_64bits(bytes.get() + textAddressOf(family), textSize);
            const std::uint64_t data = XXH3_64bits(bytes.get() + dataAddressOf(family), dataSize);
            if (!hasRow(GBIManager::textSegments(), textSize, text)) {
                test_hooks::addTextSegment(textSize, text, {versions[family]});
            }
            if (!hasRow(GBIManager::dataSegments(), dataSize, data)) {
                test_hooks::addDataSegment(dataSize, data, {versions[family]});
            }
        }
    }

    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique<std::uint8_t[]>(size);

private:
    // The lengths of the segments the database digests.
    static constexpr std::uint32_t textSize = 5168;
    static constexpr std::uint32_t dataSize = 2048;

    static bool hasRow(const std::vector<GBISegment>& rows, std::uint32_t rowSize, std::uint64_t hash) {
        for (const GBISegment& row : rows) {
            if (row.size == rowSize && row.hash == hash) {
                return true;
            }
        }
        return false;
    }
};

// A State set up on the ring and the interpreter, with the microcode
// selected as a graphics task selects it.
class StandaloneInterpreter {
public:
    StandaloneInterpreter(StandaloneRDRAM& rdram, WorkloadQueue& queue, EnhancementConfiguration* enhancements = nullptr)
        : state(rdram.bytes.get(), &miInterrupt, [] {}) {
        StateExternals externals;
        externals.interpreter = &interpreter;
        externals.workloadQueue = &queue;
        externals.enhancementConfig = enhancements;
        state.setup(externals);
        state.rdramSize = StandaloneRDRAM::size;
        interpreter.setState(&state);
        state.rdp->setGBI();
        startTask();
    }

    // The RSP's reset and the selection of the family's microcode (an index
    // of StandaloneRDRAM::versions).
    void startTask(std::uint32_t family = 0) {
        state.rsp->reset();
        interpreter.loadUCodeGBI(StandaloneRDRAM::textAddressOf(family), StandaloneRDRAM::dataAddressOf(family), true);
    }

    std::uint32_t miInterrupt = 0;
    Interpreter interpreter;
    State state;
};

} // namespace Ostrel::test
