#pragma once
// What the command families' sources share: the guest-memory checks every
// handler makes before it hands an address on, the no-op, the family
// builders and the extended-command seams.

#include <cstdint>

#include "ostrel/display_list.h"
#include "ostrel/gbi.h"
#include "ostrel/state.h"

namespace Ostrel {

// Whether [address, address + length) lies inside the State's usable RDRAM.
inline bool guestRangeReadable(const State& state, std::uint32_t address, std::uint64_t length) {
    return std::uint64_t {address} + length <= state.rdramSize;
}

// Whether `count` commands from `cursor` on lie inside usable RDRAM.
inline bool commandsInside(const State& state, const DisplayList* cursor, std::uint32_t count) {
    const auto offset = reinterpret_cast<std::uintptr_t>(cursor) - reinterpret_cast<std::uintptr_t>(state.rdram);
    return offset <= state.rdramSize && state.rdramSize - offset >= std::uint64_t {count} * sizeof(DisplayList);
}

// Whether an image at physical `address` starts inside usable RDRAM, its
// address masked as the RDP masks image addresses.
inline bool imageAddressUsable(const State& state, std::uint32_t address) {
    return state.rdp->maskImageAddress(address) < state.rdramSize;
}

void noOp(State& state, const DisplayList** cursor);

// The F3DEX 1.x family: its constants, handlers and resets.
void buildF3DEX(GBI& gbi);

// The extended commands: the family no-op that carries their control
// command (for now a plain no-op) and the dispatcher by command index.
void extendedControl(State& state, const DisplayList** cursor);
void dispatchExtended(State& state, const DisplayList** cursor);

} // namespace Ostrel
