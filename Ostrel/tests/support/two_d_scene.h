#pragma once
// DL-D, the 2-D scene of the S2DEX microcodes, and the picture it must give,
// computed on the CPU. On a 320 × 240 RGBA16 fill:
//   - a 64 × 32 RGBA16 copy background loaded in strips of 8 rows, drawn
//     texel for pixel in copy mode;
//   - a 32 × 16 RGBA16 scaled background magnified 2× (scale 0.5), point
//     sampled in one-cycle mode; its drawn size is the image size over the
//     scale less a quarter pixel, cut to whole pixels: 63 × 31 pixels;
//   - a 32 × 32 RGBA16 sprite as the 2-D microcodes draw one without object
//     sprite commands: an object texture load (a block load) into TMEM, then
//     the texture rectangle with its RDP halves.
// The same list is encoded for S2DEX or S2DEX2, whose numbering differs.

#include <cstdint>

#include "display_list.h"
#include "first_picture.h"
#include "rdram_fixture.h"

namespace Ostrel::test {

struct TwoDScene {
    enum class Family { S2DEX, S2DEX2 };

    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t width = 320;
    static constexpr std::uint32_t height = 240;
    static constexpr std::uint16_t fillColor = (3 << 11) | (9 << 6) | (17 << 1) | 1;

    // The copy background: image size and where its frame's top left lies.
    static constexpr std::uint32_t copyWidth = 64, copyHeight = 32, copyRows = 8;
    static constexpr std::uint32_t copyLeft = 32, copyTop = 40;
    // The scaled background: image size, frame position and the drawn size.
    static constexpr std::uint32_t scaledWidth = 32, scaledHeight = 16;
    static constexpr std::uint32_t scaledLeft = 160, scaledTop = 40;
    static constexpr std::uint32_t scaledDrawnWidth = 63, scaledDrawnHeight = 31;
    // The sprite: its size and the rectangle's top left.
    static constexpr std::uint32_t spriteSize = 32;
    static constexpr std::uint32_t spriteLeft = 240, spriteTop = 120;

    // RGBA16 texels of the three images.
    static std::uint16_t copyTexel(std::uint32_t s, std::uint32_t t);
    static std::uint16_t scaledTexel(std::uint32_t s, std::uint32_t t);
    static std::uint16_t spriteTexel(std::uint32_t s, std::uint32_t t);

    // Writes the images, the records and the list (ending with a full sync).
    static void write(RDRAMFixture& memory, DisplayListWriter& list, Family family = Family::S2DEX);
};

// DL-D's picture as RGBA8 (5-bit channels widened as (v << 3) | (v >> 2),
// alpha 255); every pixel held exactly.
ReferencePicture twoDSceneReference();

} // namespace Ostrel::test
