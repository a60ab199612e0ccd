#pragma once
// A frame of the game drawn by the renderer in a window: the graphics task
// of a list the game's own code wrote into guest memory, drawn on lavapipe
// and compared with its golden picture, pixel for pixel: the game runs the
// same frames on any machine (its runs are stepped by frames, see
// nucleon::FrameStepClock), and lavapipe draws the same list the same way.
// Shared by the wave pictures (the translated tests' scenes) and the stage D
// game's frame (the shell tests).
//
// With TALVEX_CAPTURE_DIR set, every picture compared is also written there
// as <name>.png before the comparison (scripts/repeat-tests.sh hashes them).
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

// `picture` against <golden_dir>/<name>.png (TALVEX_UPDATE_GOLDEN=1 writes it).
inline ::testing::AssertionResult matches_golden(
    const vantil::test::Image& picture, const std::string& golden_dir, const std::string& name) {
    const std::string path = golden_dir + "/" + name + ".png";
    if (const char* capture = std::getenv("TALVEX_CAPTURE_DIR"); capture != nullptr && *capture != '\0') {
        std::filesystem::create_directories(capture);
        vantil::test::writePng((std::filesystem::path(capture) / (name + ".png")).string(), picture);
    }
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
    return vantil::test::imagesMatch(picture, expected, name, {.tolerance = 0});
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
