#pragma once
// The RDP's texture records as the display lists set them: a tile
// descriptor, the texture image in force, and one recorded texture load.
// Plain values copied into the Workload and read by the texture side; the RDP
// emulation (its own header) fills them.

#include <cstdint>

namespace Ostrel {

// One of the RDP's eight tile descriptors. The same record is the `LoadTile`
// the texture cache keys its uploads with.
struct TileDescriptor {
    std::uint8_t fmt = 0;     // G_IM_FMT: 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    std::uint8_t siz = 0;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    std::uint16_t line = 0;   // TMEM row length in 64-bit words
    std::uint16_t tmem = 0;   // TMEM start in 64-bit words
    std::uint8_t palette = 0; // 0-15
    std::uint8_t cms = 0;     // clamp (bit 1) and mirror (bit 0) along S
    std::uint8_t cmt = 0;
    std::uint8_t masks = 0;
    std::uint8_t maskt = 0;
    std::uint8_t shifts = 0;
    std::uint8_t shiftt = 0;
    std::uint8_t filler = 0;
    // 10.2 fixed point as the commands carry them; after a load block `ult`
    // holds its first row and `lrt` its dxt.
    std::uint16_t uls = 0;
    std::uint16_t ult = 0;
    std::uint16_t lrs = 0;
    std::uint16_t lrt = 0;

    friend bool operator==(const TileDescriptor&, const TileDescriptor&) = default;
};
static_assert(sizeof(TileDescriptor) == 22);

using LoadTile = TileDescriptor;

// The texture image in force: where loads read from.
struct TextureImage {
    std::uint32_t address = 0; // RDRAM byte address
    std::uint8_t fmt = 0;
    std::uint8_t siz = 0;
    std::uint16_t width = 0; // texels per row

    friend bool operator==(const TextureImage&, const TextureImage&) = default;
};

// Palette modes of the other-mode word (bits 14-15 shifted down).
enum class TLUTType : std::uint32_t { None = 0, RGBA16 = 1, IA16 = 2 };

// One load command, recorded in command order into the Workload's
// `loadOperations` and replayed into TMEM when the frame's textures are made.
struct LoadOperation {
    enum class Type : std::uint32_t { Tile = 0, Block = 1, TLUT = 2 };

    Type type = Type::Tile;
    TileDescriptor tile;   // the descriptor after the command stored its coordinates
    TextureImage texImage; // the texture image in force
    std::uint8_t tileIndex = 0;
    // The command's coordinates as received (a load block: first texel,
    // first row, last texel and dxt).
    std::uint16_t uls = 0;
    std::uint16_t ult = 0;
    std::uint16_t lrs = 0;
    std::uint16_t lrt = 0;
};

} // namespace Ostrel
