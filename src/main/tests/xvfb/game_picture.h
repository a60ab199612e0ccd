#pragma once
// A frame of the game drawn by the renderer in a window: the graphics task
// of a list the game's own code wrote into guest memory, drawn on lavapipe
// and compared with its golden picture. Pixels on a one-pixel band along the
// golden's colour edges are not compared (rasterisers may place edges
// differently); all others within 2. Shared by the wave pictures (the
// translated tests' scenes) and the stage D game's frame (the shell tests).
#include "frame_harness.h"
#include "image_support.h"
#include "window_support.h"

#include "talvex/guest_memory.h"
#include "translated/game/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

namespace game_picture {

// The pixels within one pixel of a colour step of more than `step` in the
// picture: the band where edges fall.
inline vantil::test::Image edge_band(const vantil::test::Image& picture, int step) {
    vantil::test::Image band(picture.width, picture.height, {0, 0, 0, 0});
    const auto differs = [&](std::uint32_t x, std::uint32_t y, std::uint32_t u, std::uint32_t v) {
        const auto a = picture.rgb(x, y);
        const auto b = picture.rgb(u, v);
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int {a[c]} - int {b[c]}) > step) {
                return true;
            }
        }
        return false;
    };
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const bool right = x + 1 < picture.width && differs(x, y, x + 1, y);
            const bool below = y + 1 < picture.height && differs(x, y, x, y + 1);
            if (right || below) {
                for (std::uint32_t v = y == 0 ? 0 : y - 1; v <= std::min(y + 1, picture.height - 1); ++v) {
                    for (std::uint32_t u = x == 0 ? 0 : x - 1; u <= std::min(x + 1, picture.width - 1); ++u) {
                        band.set(u, v, {255, 255, 255, 255});
                    }
                }
            }
        }
    }
    return band;
}

// `picture` against <golden_dir>/<name>.png (TALVEX_UPDATE_GOLDEN=1 writes it).
inline ::testing::AssertionResult matches_golden(
    const vantil::test::Image& picture, const std::string& golden_dir, const std::string& name) {
    const std::string path = golden_dir + "/" + name + ".png";
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        vantil::test::writePng(path, picture);
        return ::testing::AssertionSuccess();
    }
    if (!std::filesystem::exists(path)) {
        return ::testing::AssertionFailure() << "golden picture " << path << " is missing; the grab is "
                                             << vantil::test::outputPath(name + ".png") << " (TALVEX_UPDATE_GOLDEN=1 writes it)";
    }
    const vantil::test::Image expected = vantil::test::readPng(path);
    const vantil::test::Image band = edge_band(expected, 24);
    return vantil::test::imagesMatch(picture, expected, name, {.tolerance = 2, .ignore = &band});
}

// The frame's colour image (the last one its list, from `start` up to
// `end`, sets after the depth buffer's clear) drawn by the renderer from
// guest memory as it stands, and grabbed under `name`.
inline vantil::test::Image draw_frame(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end, const std::string& name) {
    std::uint32_t framebuffer = 0;
    for (std::uint32_t at = start; at < end; at += 8) {
        if (talvex::load_u32(rdram, at) >> 24 == 0xFFu) {
            framebuffer = talvex::load_u32(rdram, at + 4);
        }
    }
    EXPECT_NE(framebuffer, korvalis::game::frame::depth_buffer_physical);

    Ostrel::test::FrameHarness renderer;
    EXPECT_TRUE(renderer.ready());
    renderer.loadGuestMemory(std::span<const std::uint8_t>(rdram, Ostrel::test::FrameHarness::guestMemorySize));
    renderer.showColorImage(framebuffer & 0x1FFFFFFFu);
    // The same task a few times, each presented before the next, so that
    // the last has reached the window when it is grabbed.
    for (int frame = 0; frame < 3; ++frame) {
        renderer.runFrame(start);
        renderer.waitForPresents();
    }
    vantil::test::Image shown = renderer.grab(name);
    renderer.end();
    return shown;
}

} // namespace game_picture
