#pragma once
// Copies of RDRAM ranges (framebuffer contents) tagged with the moment they
// were taken, so that the workload thread uploads what RDRAM held then rather
// than what it holds when the work runs. A member of every Workload: written
// while the Workload is recorded on the graphics thread, read by the workload
// thread after the hand-over; reset with its Workload, keeping its storage.

#include <cstdint>
#include <vector>

namespace Ostrel {

struct RDRAMChange {
    std::uint32_t id = 0;      // the moment (a framebuffer-pair index)
    std::uint32_t address = 0; // RDRAM address
    std::uint32_t offset = 0;  // into the store's bytes
    std::uint32_t size = 0;
};

class RDRAMChangeStore {
public:
    // Forgets every change; the byte storage stays for the next frame.
    void reset();
    // Appends a copy of `size` bytes; the storage grows by half again when it
    // is too small, so a frame's copies do not reallocate each time.
    void add(std::uint32_t id, std::uint32_t address, const std::uint8_t* data, std::uint32_t size);
    // The last change (in the order added) at that address whose id is at
    // most `id`; null when there is none.
    const RDRAMChange* find(std::uint32_t id, std::uint32_t address) const;
    const std::uint8_t* data(const RDRAMChange& change) const { return bytes.data() + change.offset; }

    std::uint32_t usedBytes = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<RDRAMChange> entries;
};

} // namespace Ostrel
