#pragma once
// A microcode family's record: which family it is, its command table (one
// handler per opcode) and reset functions, the bit values the family gives the
// fields the RSP emulation tests (matrix parameters, culling, shading), and
// the flags of the microcode last selected with it.
//
// Handlers get the State and a pointer to the walk's cursor. A handler may
// read the command under the cursor, consume following commands by advancing
// the cursor, end the walk by setting the cursor to null, or redirect it by
// setting it to one command before the next one to run (the walk advances the
// cursor by one command after every handler).

#include <array>
#include <cstdint>
#include <map>

#include "ostrel/interpreter/display_list.h"

namespace Ostrel {

class State;

// The microcode families; the value is the index of the family's record.
enum class GBIUCode : std::uint32_t {
    None = 0,        // recognised but unsupported: only the RDP commands
    RDPCommands = 1, // raw RDP lists
    F3D = 2,
    F3DGE007 = 3,
    F3DPD = 4,
    F3DWaveRace = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};

inline constexpr std::uint32_t gbiUCodeCount = 12;

// The family constants RSP::setGBI copies.
enum class GBIConstant : std::uint32_t {
    MatrixProjectionBit, // bits of the matrix command's parameter byte
    MatrixLoadBit,
    MatrixPushBit,
    ShadingSmoothBit, // geometry-mode bits
    CullFrontBits,
    CullBothBits,
};

// A command handler.
using GBIFunction = void (*)(State& state, const DisplayList** cursor);
// A family's reset after a task or a microcode-load command selects it.
using GBIResetFunction = void (*)(State& state);

struct GBI {
    // Bit of `flags`: the microcode does no near-plane clipping.
    static constexpr std::uint32_t noNFlag = 0x100;

    GBIUCode ucode = GBIUCode::None;          // None while the record has not been built
    GBIResetFunction resetFromTask = nullptr; // after a graphics task selects it
    GBIResetFunction resetFromLoad = nullptr; // after a microcode-load command selects it
    std::array<GBIFunction, 256> map = {};    // by opcode (ostrel/gbi/opcodes.h); null = the command is skipped
    std::map<GBIConstant, std::uint32_t> constants;
    std::uint32_t flags = 0;    // of the selected microcode's description
    bool pointLighting = false; // the selected microcode has point lights

    // The family's value of `constant`; 0 when it has none.
    std::uint32_t constant(GBIConstant key) const {
        const auto found = constants.find(key);
        return found != constants.end() ? found->second : 0;
    }

    // Installs the RDP commands (Rdp:: in ostrel/gbi/opcodes.h). With
    // display-list numbering: at their opcodes from G_TEXRECT on, and entry 0
    // (every family's G_SPNOOP) as the no-op. Else at their raw opcodes
    // (Rdp::rawOpcode, 0x00-0x3F), the no-op and the triangles included.
    void setupRDP(bool displayListNumbering);
};

} // namespace Ostrel
