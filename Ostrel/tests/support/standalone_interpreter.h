#pragma once
// An interpreter and its State over 16 MiB of guest RDRAM in a heap block of
// exactly that size, recording into a workload ring of one Workload that
// nothing consumes, with a synthetic F3DEX 1.23 microcode registered in the
// database: for what walks display lists without the test fakes (the
// display-list fuzz target and benchmark). Header-only and free of the test
// framework; links xxhash.

#include <xxhash.h>

#include <cstdint>
#include <memory>

#include "ostrel/gbi_manager.h"
#include "ostrel/interpreter.h"
#include "ostrel/state.h"
#include "ostrel/texture_pool.h"
#include "ostrel/workload.h"
#include "ostrel/workload_queue.h"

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

    // Made-up text and data segments, registered once per process as the
    // database's "F3DEX 1.23" rows.
    StandaloneRDRAM() {
        std::uint32_t seed = 1;
        for (std::uint32_t i = 0; i < 0x2000; i++) {
            seed = seed * 1103515245u + 12345u;
            bytes[textAddress + i] = static_cast<std::uint8_t>(seed >> 16);
            bytes[dataAddress + i] = static_cast<std::uint8_t>(seed >> 8);
        }
        static const bool registered = [this] {
            const GBIManager sorted; // the database is sorted before rows are added
            test_hooks::addTextSegment(5168, XXH3_64bits(bytes.get() + textAddress, 5168), {"F3DEX 1.23"});
            test_hooks::addDataSegment(2048, XXH3_64bits(bytes.get() + dataAddress, 2048), {"F3DEX 1.23"});
            return true;
        }();
        (void)registered;
    }

    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique<std::uint8_t[]>(size);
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

    // The RSP's reset and the microcode's selection.
    void startTask() {
        state.rsp->reset();
        interpreter.loadUCodeGBI(StandaloneRDRAM::textAddress, StandaloneRDRAM::dataAddress, true);
    }

    std::uint32_t miInterrupt = 0;
    Interpreter interpreter;
    State state;
};

} // namespace Ostrel::test
