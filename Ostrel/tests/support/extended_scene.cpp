/*
 * Writes a short display list that exercises the extended commands, and computes the picture it
 * should give. Both sides use the same ExtendedScene constants, so they have to change together.
 * The list clears the image, then fills one rectangle anchored to the right edge; the reference
 * takes the window width because the rectangle moves with that edge.
 */
#include "extended_scene.h"

namespace Ostrel::test {

namespace {

constexpr std::uint32_t extendedVertex = 0x1F0100;
constexpr std::uint32_t extendedFillCycle = 0x300000;

// Repeats the top three of five bits at the bottom, so 31 gives 255 and 16 gives 132.
std::uint8_t widenExtended(std::uint32_t v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

std::uint32_t extendedFillWord(std::uint16_t color) {
    return std::uint32_t {color} << 16 | color;
}

} // namespace

void ExtendedScene::write(RDRAMFixture& memory, DisplayListWriter& list) {
    memory.writeU32(detectionWord, 0);
    memory.writeVertex(extendedVertex, {.x = 1, .y = 2, .z = 3});
    using namespace encode;
    constexpr std::uint8_t noOp = F3dex::G_SPNOOP;
    constexpr std::uint32_t right = 1024; // an edge anchored to the right edge
    // Fill mode draws the lower-right pixel: the right edge is one pixel in.
    const auto rx = [](std::int32_t pixels) { return static_cast<std::int16_t>(pixels * 4); };
    // The opcode has to be enabled before the first command that uses it. The pop brings back
    // rectangleColor for the later rectangle, so pushedOverColor should not appear.
    list.add({ext::detect(noOp, detectionWord), ext::enable(noOp, opcode), setColorImage(0, 2, width, colorImage),
        setScissor(0, 0, 0, width << 2, height << 2), setOtherMode(extendedFillCycle, 0),
        color(Rdp::G_SETFILLCOLOR, extendedFillWord(clearColor)), fillRect(0, 0, (width - 1) << 2, (height - 1) << 2),
        sync(Rdp::G_RDPPIPESYNC), color(Rdp::G_SETFILLCOLOR, extendedFillWord(rectangleColor)),
        ext::command(opcode, Extended::G_EX_PUSH_FILL_COLOR), color(Rdp::G_SETFILLCOLOR, extendedFillWord(pushedOverColor)),
        ext::command(opcode, Extended::G_EX_POP_FILL_COLOR)});
    list.add(ext::matrixGroup(opcode, groupId, (1u << 3) | (3u << 5) | (1u << 19)));
    list.add(vertex(extendedVertex, 1, 0));
    // Both edges count from the right: 16 columns would run from -64 to -4 in 10.2, pixels 384 to
    // 399 of a 400-pixel window.
    list.add(ext::fillRectAligned(
        opcode, rx(-static_cast<std::int32_t>(rectangleColumns)), rx(rectangleTop), rx(-1), rx(rectangleBottom - 1), right, right));
    list.add({fullSync(), endList()});
}

ReferencePicture extendedSceneReference(std::uint32_t windowWidth) {
    using E = ExtendedScene;
    ReferencePicture picture;
    picture.width = windowWidth;
    picture.height = E::height;
    picture.rgba.resize(std::size_t {picture.width} * picture.height * 4);
    picture.checks.assign(std::size_t {picture.width} * picture.height, PixelCheck::Exact);
    for (std::uint32_t y = 0; y < picture.height; y++) {
        for (std::uint32_t x = 0; x < picture.width; x++) {
            // windowWidth must be at least rectangleColumns, or the unsigned difference wraps and
            // the rectangle vanishes.
            const bool inRectangle = x >= windowWidth - E::rectangleColumns && y >= E::rectangleTop && y < E::rectangleBottom;
            const std::uint16_t c = inRectangle ? E::rectangleColor : E::clearColor;
            std::uint8_t* out = &picture.rgba[(std::size_t {y} * picture.width + x) * 4];
            out[0] = widenExtended(c >> 11);
            out[1] = widenExtended((c >> 6) & 31);
            out[2] = widenExtended((c >> 1) & 31);
            out[3] = 255;
        }
    }
    return picture;
}

} // namespace Ostrel::test
