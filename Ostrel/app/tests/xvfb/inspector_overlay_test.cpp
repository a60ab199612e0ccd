// The developer overlay over a running frame: DL-A in a developer-mode
// application, F1 through the window's event filter opens the overlay with
// the "Game editor" window, which covers only its own rectangle of the
// picture; F1 again gives the first picture back; open and close cycles
// stay clean under the sanitizers.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/inspector.h"
#include "ostrel/state.h"
#include "ostrel/state_inspector.h"

namespace Ostrel {
namespace {

SDL_Event keyDown(SDL_Keycode key) {
    SDL_Event event {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    event.key.state = SDL_PRESSED;
    return event;
}

class InspectorOverlayTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
    }
};

// Counts the pixels that differ, split by whether they lie inside `rect`.
struct Difference {
    std::uint32_t inside = 0;
    std::uint32_t outside = 0;
};

Difference compare(const vantil::test::Image& a, const vantil::test::Image& b, const test_hooks::ItemRect& rect) {
    Difference difference;
    for (std::uint32_t y = 0; y < a.height; y++) {
        for (std::uint32_t x = 0; x < a.width; x++) {
            if (a.rgb(x, y) == b.rgb(x, y)) {
                continue;
            }
            const bool in = x + 1 > rect.left && x < rect.right && y + 1 > rect.top && y < rect.bottom;
            (in ? difference.inside : difference.outside)++;
        }
    }
    return difference;
}

TEST_F(InspectorOverlayTest, F1OpensTheGameEditorOverTheFrameAndClosesIt) {
    test::FrameHarness harness(
        Application::defaultServices(), [](Application& app) { app.userConfig.developerMode = true; }, "F3DEX 1.23", 640);
    ASSERT_TRUE(harness.ready());
    ASSERT_NE(harness.app->appWindow->sdlWindow, nullptr) << "developer mode adopts the host's SDL window";
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    const auto frames = [&](int count) {
        for (int frame = 0; frame < count; frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
    };
    frames(3);
    const vantil::test::Image first = harness.grab("inspector_closed");
    EXPECT_EQ(test_hooks::lastItemRect("Game editor"), nullptr) << "developer mode with the overlay closed draws nothing";

    SDL_Event f1 = keyDown(SDLK_F1);
    SDL_PushEvent(&f1); // the window's filter takes it: the overlay opens
    ASSERT_TRUE(harness.app->presentQueue->inspectorActive());
    frames(3);
    const vantil::test::Image open = harness.grab("inspector_open");
    const test_hooks::ItemRect* window = test_hooks::lastItemRect("Game editor");
    ASSERT_NE(window, nullptr) << "the State drew the window";
    EXPECT_NE(test_hooks::lastItemRect("Graphics API"), nullptr) << "the Configuration tab is drawn";
    const Difference overlay = compare(first, open, *window);
    EXPECT_GT(overlay.inside, 1000u) << "the window is drawn over the picture";
    EXPECT_EQ(overlay.outside, 0u) << "nothing outside the window changes";

    // Closed again, then four more open and close cycles (the overlay and
    // its context made and destroyed each time).
    for (int cycle = 0; cycle < 5; cycle++) {
        SCOPED_TRACE(cycle);
        if (cycle > 0) {
            SDL_PushEvent(&f1);
            ASSERT_TRUE(harness.app->presentQueue->inspectorActive());
            frames(1);
        }
        SDL_PushEvent(&f1);
        EXPECT_FALSE(harness.app->presentQueue->inspectorActive());
    }
    frames(2);
    const Difference back = compare(first, harness.grab("inspector_closed_again"), {});
    EXPECT_EQ(back.inside + back.outside, 0u) << "closing gives the first picture back";
    harness.end();
}

// The input back end: an unwanted key is not claimed (the developer keys
// reach the application), and a second overlay after the first works.
TEST_F(InspectorOverlayTest, UnwantedKeysAreNotClaimedAndTheOverlayComesBack) {
    vantil::test::TestWindow window(320, 240, "inspector input");
    ASSERT_TRUE(window.isOpen());
    SDL_Window* sdlWindow = window.sdlWindow();
    for (int round = 0; round < 2; round++) {
        Inspector overlay(nullptr, nullptr, 0, sdlWindow);
        EXPECT_EQ(overlay.sdlWindow, sdlWindow);
        overlay.newFrame();
        overlay.endFrame();
        for (const SDL_Keycode key : {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4}) {
            EXPECT_FALSE(overlay.handleSdlEvent(keyDown(key))) << "round " << round;
        }
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        EXPECT_FALSE(overlay.handleSdlEvent(quit));
        EXPECT_FALSE(overlay.handleWindowMessage(0x100, 0x70, 0));
    }
}

} // namespace
} // namespace Ostrel
