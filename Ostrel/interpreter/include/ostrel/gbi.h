#pragma once
// A microcode family's record: which family it is, the bit values the family
// gives the fields the RSP emulation tests (matrix parameters, culling,
// shading), and the flags of the microcode last selected with it.
//
// So far the data the RSP reads (RSP::setGBI); the interpreter adds the
// command table and the reset functions.

#include <cstdint>
#include <map>

namespace Ostrel {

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

// The family constants RSP::setGBI copies.
enum class GBIConstant : std::uint32_t {
    MatrixProjectionBit, // bits of the matrix command's parameter byte
    MatrixLoadBit,
    MatrixPushBit,
    ShadingSmoothBit, // geometry-mode bits
    CullFrontBits,
    CullBothBits,
};

struct GBI {
    // Bit of `flags`: the microcode does no near-plane clipping.
    static constexpr std::uint32_t noNFlag = 0x100;

    GBIUCode ucode = GBIUCode::None; // None while the record has not been built
    std::map<GBIConstant, std::uint32_t> constants;
    std::uint32_t flags = 0;    // of the selected microcode's description
    bool pointLighting = false; // the selected microcode has point lights

    // The family's value of `constant`; 0 when it has none.
    std::uint32_t constant(GBIConstant key) const {
        const auto found = constants.find(key);
        return found != constants.end() ? found->second : 0;
    }
};

} // namespace Ostrel
