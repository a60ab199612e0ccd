#pragma once
// DL-E, the extended-command scene on F3DEX, and the picture it must give in
// a window wider than 4:3 with Aspect Ratio "Expand" (the extended
// commands' share of the widened screen expanded too).
// The list detects the renderer (the word it names becomes 1), enables
// extended commands under the family's RDP-half-2 opcode, sets the 4:3
// scissor (from which the renderer tells the picture's aspect), clears the screen
// in fill mode with an unaligned full-width rectangle (which the renderer
// stretches over the widened screen), pushes the fill colour, changes it and
// pops it back, sets a matrix group that a vertex load then records, and
// draws a fill rectangle whose two edges are anchored to the right origin:
// the 48 columns at the screen's right edge, rows 80 to 159.

#include <cstdint>

#include "display_list.h"
#include "first_picture.h"
#include "rdram_fixture.h"

namespace Ostrel::test {

struct ExtendedScene {
    static constexpr std::uint32_t colorImage = 0x100000;
    static constexpr std::uint32_t width = 320;
    static constexpr std::uint32_t height = 240;
    // Where the detection writes its 1.
    static constexpr std::uint32_t detectionWord = 0x1F0000;
    // The opcode the list chooses for its extended commands: F3DEX's RDP
    // half 2, which keeps its own meaning in any frame that does not enable
    // it.
    static constexpr std::uint8_t opcode = F3dex::G_RDPHALF_2;
    static constexpr std::uint32_t groupId = 0x4547;
    static constexpr std::uint16_t clearColor = (4 << 11) | (8 << 6) | (16 << 1) | 1;
    static constexpr std::uint16_t rectangleColor = (30 << 11) | (20 << 6) | (2 << 1) | 1;
    static constexpr std::uint16_t pushedOverColor = (1 << 11) | (31 << 6) | (1 << 1) | 1; // set, then popped away
    // The right-anchored rectangle: columns from the right edge, rows.
    static constexpr std::uint32_t rectangleColumns = 48;
    static constexpr std::uint32_t rectangleTop = 80, rectangleBottom = 160; // bottom exclusive

    // Writes the vertex the group is recorded with and the list (ending with
    // a full sync).
    static void write(RDRAMFixture& memory, DisplayListWriter& list);
};

// DL-E's picture in a `windowWidth` × 240 window under "Expand": the clear
// over the whole window and the rectangle against its right edge; RGBA8,
// every pixel held exactly.
ReferencePicture extendedSceneReference(std::uint32_t windowWidth);

} // namespace Ostrel::test
