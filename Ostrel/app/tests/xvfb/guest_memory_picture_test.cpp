// Guest memory and the screen: an image the CPU wrote into RDRAM, which no
// display list drew, reaches the window through the presenter's RDRAM
// upload, pixel for pixel as the console's colours widened to 8 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "frame_harness.h"
#include "gpu_test_support.h"

namespace Ostrel {
namespace {

using GuestMemoryPictureTest = test::ValidatedWindowTest;

TEST_F(GuestMemoryPictureTest, AnImageTheCPUWroteIsShownWithoutADisplayList) {
    constexpr std::uint32_t imageAddress = 0x200000;
    constexpr std::uint32_t width = 320;
    constexpr std::uint32_t height = 240;
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    harness.showColorImage(imageAddress);
    // The VI origin is one line on: the image starts a line before it.
    // Blocks of 8 × 8 pixels in random RGBA16 colours (coverage set), so a
    // shifted or scaled picture cannot match.
    std::mt19937 random(3);
    std::uint16_t blocks[30][40];
    for (auto& row : blocks) {
        for (std::uint16_t& colour : row) {
            colour = std::uint16_t(random() | 1);
        }
    }
    vantil::test::Image expected(width, height);
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            const std::uint16_t colour = blocks[y / 8][x / 8];
            harness.memory.writeU16(imageAddress + (y * width + x) * 2, colour);
            const auto widen = [](std::uint32_t c) { return std::uint8_t((c << 3) | (c >> 2)); };
            expected.set(x, y, {widen(colour >> 11), widen((colour >> 6) & 31), widen((colour >> 1) & 31), 255});
        }
    }
    for (int frame = 0; frame < 3; frame++) {
        harness.updateScreen();
        harness.waitForPresents();
    }
    const vantil::test::Image shown = harness.grab("guest_memory_upload_rgba16");
    EXPECT_TRUE(vantil::test::imagesMatch(shown, expected, "guest_memory_upload_rgba16"));
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
