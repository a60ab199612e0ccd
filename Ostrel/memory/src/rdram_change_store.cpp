/*
 * Appends byte copies to one growing buffer and notes the id, address and place of each, to be
 * looked up later.
 */
#include "ostrel/memory/rdram_change_store.h"

#include <cstring>

namespace Ostrel {

// `bytes` keeps its size, so later additions reuse it.
void RDRAMChangeStore::reset() {
    usedBytes = 0;
    entries.clear();
}

void RDRAMChangeStore::add(std::uint32_t id, std::uint32_t address, const std::uint8_t* data, std::uint32_t size) {
    const std::uint32_t position = usedBytes;
    usedBytes += size;
    if (bytes.size() < usedBytes) {
        // In 64 bits: the growth must never come out smaller than what is needed.
        bytes.resize(static_cast<std::size_t>(usedBytes) * 3 / 2);
    }
    if (size > 0) {
        std::memcpy(bytes.data() + position, data, size);
    }
    entries.push_back(RDRAMChange{id, address, position, size});
}

// The last added entry with exactly this address and an id not above the given one; null if none.
const RDRAMChange* RDRAMChangeStore::find(std::uint32_t id, std::uint32_t address) const {
    const RDRAMChange* found = nullptr;
    for (const RDRAMChange& change : entries) {
        if (change.address == address && change.id <= id) {
            found = &change;
        }
    }
    return found;
}

} // namespace Ostrel
