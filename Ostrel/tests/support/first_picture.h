#pragma once
// The first two synthetic frames. The first picture (DL-A) as an F3DEX
// display list, and the image
// it must give, computed on the CPU: a fill-mode clear of a 320 × 240 RGBA16
// image, a Gouraud-shaded square (one colour per corner, two triangles)
// under an orthographic projection whose viewport maps model units to whole
// pixels, and a 16 × 16 RGBA16 texture drawn texel for pixel (tile 0, point
// sampled, TEXEL0 × SHADE with white shade).
//
// The reference keeps what every renderer must match exactly (the clear and
// the texels) apart from what rasterisers may shade slightly differently
// (the Gouraud interior) and from the pixels along the triangles' edges,
// which are not compared.

#include <cstdint>
#include <vector>

#include "display_list.h"
#include "rdram_fixture.h"

namespace Ostrel::test {

struct FirstPicture {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t width = 320;
    static constexpr std::uint32_t height = 240;
    static constexpr std::uint32_t scene = 0x1E0000;    // segment 1: viewport, matrices, vertices
    static constexpr std::uint32_t textures = 0x1C0000; // segment 2
    static constexpr std::uint16_t fillColor = (5 << 11) | (10 << 6) | (20 << 1) | 1;
    // Where the squares land, in pixels (right and bottom exclusive).
    static constexpr std::int32_t gouraudLeft = 128, gouraudTop = 88, gouraudRight = 192, gouraudBottom = 152;
    static constexpr std::int32_t texturedLeft = 220, texturedTop = 100;

    // The microcode families the list can be encoded for: F3DEX draws the
    // squares with two-triangle commands, F3D with a quadrangle and
    // one-triangle commands, F3DEX2 in its own numbering and bit values.
    enum class Dialect { F3DEX, F3D, F3DEX2 };

    // The 16 × 16 texture's RGBA16 texel at (s, t).
    static std::uint16_t texel(std::uint32_t s, std::uint32_t t);
    // Writes the scene's data and the list (ending with a full sync).
    static void write(RDRAMFixture& memory, DisplayListWriter& list, Dialect dialect = Dialect::F3DEX);
};

// DL-B, the game's frame skeleton: segments and calls, a palette load,
// colour and depth clears (the depth image drawn as a colour image) and a
// lit, palette-textured square 200 units away in perspective with depth test
// and update: three pairs.
struct FrameSkeleton {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t depthImage = 0x140000;
    static constexpr std::uint32_t textures = 0x1C0000; // segment 2: palette at 0, CI4 checker at 0x400
    static constexpr std::uint32_t scene = 0x1E0000;    // segment 1

    // Writes the scene's data and the list (ending with a full sync).
    static void write(RDRAMFixture& memory, DisplayListWriter& list);
};

// What each reference pixel is held to.
enum class PixelCheck : std::uint8_t { Exact = 0, Gouraud = 1, Ignored = 2 };

struct ReferencePicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // rows top first
    std::vector<PixelCheck> checks;
};

// The first picture as RGBA8 render-target bytes: 5-bit channels widened as
// (v << 3) | (v >> 2), the clear's coverage bit as alpha 7, the Gouraud
// colours interpolated at pixel centres; Ignored within one pixel of an edge.
ReferencePicture firstPictureReference();

} // namespace Ostrel::test
