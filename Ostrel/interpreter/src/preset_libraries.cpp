/*
 * Maps 64-bit digests to entries in an open-addressed hash table with linear probing. find,
 * slotFor and findOrAdd start at home(digest) and step forward, wrapping with a mask, so the slot
 * count has to be a power of two. findOrAdd keeps at least half the slots empty, which is what
 * ends each probe.
 */
#include "ostrel/interpreter/preset_libraries.h"

#include <algorithm>
#include <bit>

namespace Ostrel {

const ResolvedDigestTable::Entry* ResolvedDigestTable::find(std::uint64_t digest) const {
    if (slots.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = home(digest);; i = (i + 1) & mask) {
        const Entry& entry = slots[i];
        if (entry.count == emptyCount) {
            return nullptr;
        }
        if (entry.digest == digest) {
            return &entry;
        }
    }
}

ResolvedDigestTable::Entry& ResolvedDigestTable::slotFor(std::uint64_t digest) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = home(digest);
    while (slots[i].count != emptyCount && slots[i].digest != digest) {
        i = (i + 1) & mask;
    }
    return slots[i];
}

ResolvedDigestTable::Entry& ResolvedDigestTable::findOrAdd(std::uint64_t digest, bool& added) {
    if ((used + 1) * 2 > slots.size()) {
        std::vector<Entry> old(std::max<std::size_t>(slots.size() * 2, 1024));
        old.swap(slots);
        // Set from the new size before the old entries are placed again: 1024 slots give
        // countr_zero 10 and a shift of 54.
        shift = 64 - static_cast<unsigned>(std::countr_zero(slots.size()));
        for (const Entry& entry : old) {
            if (entry.count != emptyCount) {
                slotFor(entry.digest) = entry;
            }
        }
    }
    Entry& entry = slotFor(digest);
    added = entry.count == emptyCount;
    if (added) {
        used++;
        entry.digest = digest;
        entry.count = 0;
    }
    return entry;
}

} // namespace Ostrel
