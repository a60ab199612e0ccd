#pragma once
// What the command families' sources share: the registration record, the
// guest-memory checks every handler makes before it hands an address on, the
// no-op, the family builders and the extended-command seams.

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ostrel/gbi/fields.h"
#include "ostrel/gbi/opcodes.h"
#include "ostrel/interpreter/display_list.h"
#include "ostrel/interpreter/gbi_manager.h"
#include "ostrel/interpreter/microcode_family.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

// A handler and the opcode, named in ostrel/gbi/opcodes.h, it is registered
// at. Each family keeps its handlers in a table of these.
struct GBIHandler {
    std::uint8_t opcode;
    GBIFunction function;
};

// Whether [address, address + length) lies inside the State's usable RDRAM.
inline bool guestRangeReadable(const State& state, std::uint32_t address, std::uint64_t length) {
    return std::uint64_t {address} + length <= state.rdramSize;
}

// Whether the record at segmented `address` lies inside usable RDRAM, as the
// RSP will resolve it.
inline bool segmentedRangeReadable(State& state, std::uint32_t address, std::uint64_t length) {
    return guestRangeReadable(state, state.rsp->fromSegmentedMasked(address), length);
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

// The image commands: the RDP's take physical addresses, the RSP's (which
// the families install in display lists) segmented ones. An image that
// starts beyond usable RDRAM is refused.
inline std::uint32_t physicalAddress(const RDP&, std::uint32_t address) {
    return address;
}
inline std::uint32_t physicalAddress(const RSP& rsp, std::uint32_t address) {
    return rsp.fromSegmented(address);
}
template <typename Unit>
Unit& unitOf(State& state) {
    if constexpr (std::is_same_v<Unit, RSP>) {
        return *state.rsp;
    } else {
        return *state.rdp;
    }
}

// Colour and texture images: format w0[23:21], size w0[20:19], width
// w0[11:0] + 1, address w1.
template <typename Unit, void (Unit::*Setter)(std::uint8_t, std::uint8_t, std::uint16_t, std::uint32_t)>
void setImage(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    Unit& unit = unitOf<Unit>(state);
    if (imageAddressUsable(state, physicalAddress(unit, c.w1))) {
        (unit.*Setter)(static_cast<std::uint8_t>(c.bitsW0(21, 3)), static_cast<std::uint8_t>(c.bitsW0(19, 2)),
            static_cast<std::uint16_t>(c.bitsW0(0, 12) + 1), c.w1);
    }
}

// The depth image: address w1.
template <typename Unit>
void setDepthImage(State& state, const DisplayList** cursor) {
    Unit& unit = unitOf<Unit>(state);
    if (imageAddressUsable(state, physicalAddress(unit, (*cursor)->w1))) {
        unit.setDepthImage((*cursor)->w1);
    }
}

void noOp(State& state, const DisplayList** cursor);

// The F3DEX 1.x family: its constants, handlers and resets.
void buildF3DEX(GBI& gbi);
// The F3D family and its three variants (over F3DEX's handlers).
void buildF3D(GBI& gbi);
void buildF3DGE007(GBI& gbi);
void buildF3DPD(GBI& gbi);
void buildF3DWaveRace(GBI& gbi);
// The F3DEX2 family and its two variants.
void buildF3DEX2(GBI& gbi);
void buildF3DZEX2(GBI& gbi);
void buildL3DEX2(GBI& gbi);

// The 2-D families: S2DEX over F3DEX's commands, S2DEX2 over F3DEX2's.
void buildS2DEX(GBI& gbi);
void buildS2DEX2(GBI& gbi);
// Handlers the 2-D families run behind their own checks: the move words of
// F3DEX and F3DEX2 and the display-list texture rectangle.
void f3dexMoveWord(State& state, const DisplayList** cursor);
void f3dex2MoveWord(State& state, const DisplayList** cursor);
void displayListTexRect(State& state, const DisplayList** cursor);

// The extended commands: the family no-op that carries their control
// command, the dispatcher by command index, and the table it reads.
void extendedControl(State& state, const DisplayList** cursor);
void dispatchExtended(State& state, const DisplayList** cursor);
void fillExtendedFunctions(std::array<GBIFunction, GBIManager::extendedFunctionCount>& functions);

} // namespace Ostrel
