#pragma once
// The draw attributes: what the RSP and RDP emulations mark in the State when
// they change state a draw call depends on, so the next primitive starts a new
// call only when something relevant changed; and the rules that set up a
// call's texture tiles.

#include <cstdint>

#include "ostrel/memory/rdp_records.h"

namespace Ostrel {

// Bit numbers of State::drawAttributes. Bits without a name in the debugger
// show as "Unknown".
enum class DrawAttribute : std::uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8, // also runs the tile set-up
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12, // with the primitive LOD
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21, // a new framebuffer pair was opened
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26, // a vertex depth-test range opens or closes
    ExtendedFlags = 27,
};

// The name the debugger shows for a bit; "Unknown" for unnamed bits.
const char* drawAttributeName(std::uint32_t bit);

inline constexpr std::uint32_t drawAttributeBit(DrawAttribute attribute) {
    return 1u << static_cast<std::uint32_t>(attribute);
}

// Whether the colour combiner reads the texel of `tile` (0 or 1). The
// combine words are the call's (`combineL` from the command's first word,
// `combineH` its second). Copy cycle reads tile 0 only, fill cycle none. In
// one-cycle mode without `single`, tile 0 counts as used when the second
// (running) set reads either texel and tile 1 never; otherwise the set that
// runs first is tested for the tile's own texel, and in two-cycle mode the
// second set too, where TEXEL0 reads tile 1 and TEXEL1 tile 0.
bool usesTextureTile(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t otherModeH, std::uint32_t tile, bool single);

// Whether a tile addressing sampleWidth × sampleHeight texels can reach more
// bytes than TMEM holds for it (2048 with a palette or for 32-bit RGBA,
// whose texels take both halves; else 4096).
bool tileExceedsTMEM(const TileDescriptor& tile, std::uint32_t sampleWidth, std::uint32_t sampleHeight, bool tlutEnabled);

// The hardware sampler that reproduces a tile's addressing: 1 + 3 × S + T
// with 0 wrap, 1 mirror, 2 clamp (also when unmasked) per axis, in the order
// WrapWrap, WrapMirror, …, ClampClamp; 0 when a masked axis clamps to a
// region other than one mask period (no sampler can).
std::uint32_t nativeSampler(const TileDescriptor& tile);

} // namespace Ostrel
