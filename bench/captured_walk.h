#pragma once
// The display-list walk of the renderer's stand-alone interpreter, for the
// walk benchmarks: a ring of two workload slots that the list's full sync
// fills and publishes, and a walker over a frame the game itself wrote
// (busiest_frame.h's capture) in place of a synthetic one.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "standalone_interpreter.h"

namespace bench_walk {

// A ring of two slots: the list's full sync publishes the slot it filled and
// resets the other one for the next frame, so the published frame stays
// readable until the next walk publishes.
class TwoSlotQueue : public Ostrel::WorkloadQueue {
public:
    TwoSlotQueue() {
        for (Ostrel::Workload& workload : slots) {
            workload.reset();
        }
    }
    Ostrel::Workload& slot(std::uint32_t index) override { return slots[index % slots.size()]; }
    std::uint32_t writeSlotIndex() const override { return write; }
    std::uint32_t currentSlot() const override { return write ^ 1; }
    void advanceWriteCursor() override { write ^= 1; }
    void commit() override {}
    void waitForIdle() override {}
    void waitForWorkloadId(std::uint64_t) override {}

    const Ostrel::Workload& published() { return slot(currentSlot()); }

private:
    std::array<Ostrel::Workload, 2> slots;
    std::uint32_t write = 0;
};

// The walk of a game's frame: its guest memory (the runtime's layout, as
// the renderer reads it) at the bottom of the interpreter's RDRAM, the
// synthetic F3DEX 1.23 segments moved above it (their digests find them
// wherever they lie), and each walk one graphics task over the game's list:
// the RSP reset, the microcode chosen, the list walked to its full sync.
class CapturedWalk {
public:
    static constexpr std::uint32_t guestSize = 0x800000;
    static constexpr std::uint32_t textAddress = guestSize;
    static constexpr std::uint32_t dataAddress = guestSize + 0x10000;

    CapturedWalk(std::span<const std::uint8_t> guest, std::uint32_t listAddress) : list(listAddress & 0x1FFFFFFFu) {
        std::uint8_t* const ram = rdram.bytes.get();
        std::memcpy(ram + textAddress, ram + Ostrel::test::StandaloneRDRAM::textAddress, 0x2000);
        std::memcpy(ram + dataAddress, ram + Ostrel::test::StandaloneRDRAM::dataAddress, 0x2000);
        std::memcpy(ram, guest.data(), std::min<std::size_t>(guest.size(), guestSize));
    }

    void walk() {
        walker.state.rsp->reset();
        walker.interpreter.loadUCodeGBI(textAddress, dataAddress, true);
        walker.interpreter.processDisplayLists(list, reinterpret_cast<const Ostrel::DisplayList*>(rdram.bytes.get() + list));
    }

    // Triangles of the last frame walked.
    std::size_t triangles() { return queue.published().drawData.faceIndices.size() / 3; }

    Ostrel::test::StandaloneRDRAM rdram;
    TwoSlotQueue queue;
    Ostrel::test::StandaloneInterpreter walker {rdram, queue};
    std::uint32_t list;
};

} // namespace bench_walk
