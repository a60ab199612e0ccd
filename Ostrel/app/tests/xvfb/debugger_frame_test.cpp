// The frame debugger over a running frame: DL-B in a developer-mode
// application with the overlay open on its Debugger tab (the editor window
// then moved off the picture). F4 freezes the picture while new display
// lists arrive; the viewed framebuffer pair's colour or depth image is
// presented instead of the VI's; F4 again shows the next frame. The free
// camera moves the view and gives it back. Hovering a call's header tints
// that call alone.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include <cfloat>

#include "first_picture.h"
#include "frame_harness.h"
#include "ostrel/debugger_window.h"
#include "ostrel/developer_overlay.h"
#include "ostrel/game_editor.h"
#include "ostrel/state.h"
#include "ostrel/workload.h"
#include "overlay_driver.h"

namespace Ostrel {
namespace {

// The editor window, moved off the display, still shows a pixel or two of
// its edge in the bottom-right corner: those are not compared.
bool underEditorEdge(std::uint32_t x, std::uint32_t y) {
    return x >= test::FrameHarness::width - 8 && y >= test::FrameHarness::height - 8;
}

std::uint32_t differingPixels(const vantil::test::Image& a, const vantil::test::Image& b) {
    std::uint32_t count = 0;
    for (std::uint32_t y = 0; y < a.height && y < b.height; y++) {
        for (std::uint32_t x = 0; x < a.width && x < b.width; x++) {
            count += !underEditorEdge(x, y) && a.rgb(x, y) != b.rgb(x, y) ? 1 : 0;
        }
    }
    return count;
}

// Every pixel of the picture alike.
bool uniform(const vantil::test::Image& image) {
    for (std::uint32_t y = 0; y < image.height; y++) {
        for (std::uint32_t x = 0; x < image.width; x++) {
            if (!underEditorEdge(x, y) && image.rgb(x, y) != image.rgb(0, 0)) {
                return false;
            }
        }
    }
    return true;
}

class DebuggerFrameTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        test_hooks::resetStateInspector();
        if (!harness.ready()) {
            GTEST_SKIP() << "no renderer";
        }
        // DL-A is written only when it is submitted: its scene data lies
        // where DL-B's does (same segment, same offsets) and would replace
        // DL-B's viewport, matrices and vertices.
        test::FrameSkeleton::write(harness.memory, skeleton);
        harness.showColorImage(test::FrameSkeleton::colorImage);
        frames(skeleton, 3);
        // The overlay with its input given here, on the Debugger tab; the
        // editor window then leaves the picture.
        Application& app = *harness.app;
        {
            std::scoped_lock lock(app.presentQueue->inspectorSlot.mutex);
            app.presentQueue->inspectorSlot.inspector = std::make_unique<Inspector>(app.device.get(), app.swapChain.get(), 1, nullptr);
        }
        frames(skeleton, 2);
        ImGui::SetWindowPos("Game editor", ImVec2(0, 0));
        ImGui::SetWindowSize("Game editor", ImVec2(320, 240));
        frames(skeleton, 2);
        driver.click("Debugger");
        // Windows may then lie wholly outside the display.
        ImGui::GetStyle().DisplayWindowPadding = ImVec2(0, 0);
        ImGui::SetWindowPos("Game editor", ImVec2(1000, 1000));
        frames(skeleton, 2);
    }
    void TearDown() override {
        if (harness.app != nullptr) {
            harness.end();
        }
    }

    void frames(const test::DisplayListWriter& list, int count) {
        for (int i = 0; i < count; i++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
    }
    void updates(int count) {
        for (int i = 0; i < count; i++) {
            harness.updateScreen();
            harness.waitForPresents();
        }
    }
    // F4 held through one frame of `list`, then released.
    void pressF4(const test::DisplayListWriter& list) {
        ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
        frames(list, 1);
        ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    }
    DebuggerInspector& debugger() { return harness.app->state->debuggerInspector; }

    test::FrameHarness harness {Application::defaultServices(), [](Application& app) { app.userConfig.developerMode = true; }};
    test::DisplayListWriter skeleton {harness.memory, test::FrameHarness::listAddress};
    test::DisplayListWriter firstPicture {harness.memory, test::FrameHarness::listAddress + 0x10000};
    test::InspectorDriver driver {[this] { frames(skeleton, 1); }};
};

TEST_F(DebuggerFrameTest, PauseViewsThePairsImagesAndResumeShowsTheNextFrame) {
    const vantil::test::Image running = harness.grab("debugger_running");
    pressF4(skeleton);
    ASSERT_TRUE(debugger().paused);
    test::FirstPicture::write(harness.memory, firstPicture);

    // New display lists (DL-A into the same colour image) change nothing on
    // screen while each screen update re-runs the frozen frame.
    frames(firstPicture, 3);
    EXPECT_EQ(differingPixels(running, harness.grab("debugger_paused")), 0u);

    // Pair 1 drew the depth image's clear as a colour image; pair 2's depth
    // holds the square in front of that clear.
    debugger().viewFramebuffer = 1;
    updates(2);
    const vantil::test::Image pairColor = harness.grab("debugger_view_pair1_color");
    EXPECT_TRUE(uniform(pairColor)) << "the depth image's clear";
    EXPECT_GT(differingPixels(running, pairColor), 0u);
    debugger().viewFramebuffer = 2;
    debugger().viewDepthBuffer = true;
    updates(2);
    const vantil::test::Image pairDepth = harness.grab("debugger_view_pair2_depth");
    EXPECT_FALSE(uniform(pairDepth)) << "the square's depth";
    EXPECT_GT(differingPixels(pairColor, pairDepth), 0u);

    debugger().viewFramebuffer = -1;
    debugger().viewDepthBuffer = false;
    pressF4(firstPicture);
    EXPECT_FALSE(debugger().paused);
    frames(firstPicture, 2);
    // DL-A's picture, its corner aside.
    vantil::test::Image resumed = harness.grab("debugger_resumed");
    const vantil::test::Image reference = test::firstPictureImages().picture;
    for (std::uint32_t y = 0; y < resumed.height; y++) {
        for (std::uint32_t x = 0; x < resumed.width; x++) {
            if (underEditorEdge(x, y)) {
                const auto rgb = reference.rgb(x, y);
                resumed.set(x, y, {rgb[0], rgb[1], rgb[2], 255});
            }
        }
    }
    EXPECT_TRUE(test::showsFirstPicture(resumed, "debugger_resumed"));
}

// The free camera starts where DL-B's perspective projection looks from, so
// enabling it changes nothing; a Ctrl + middle-button drag over the picture
// moves it along the view axis; disabling it gives the game's view back.
TEST_F(DebuggerFrameTest, FreeCameraMovesAlongTheViewAxisAndDisablingRestoresTheView) {
    const vantil::test::Image before = harness.grab("debugger_camera_off");
    // The check box clicked with the editor, made taller than the display,
    // moved up until the box lies in the display's middle: hovered, pressed,
    // released.
    ImGuiIO& io = ImGui::GetIO();
    const auto toggleCamera = [&] {
        ImGui::SetWindowPos("Game editor", ImVec2(0, 0));
        ImGui::SetWindowSize("Game editor", ImVec2(320, 1000));
        test_hooks::recordDebuggerText(true);
        frames(skeleton, 2);
        float rect[4] = {};
        ASSERT_TRUE(test_hooks::debuggerItemRect("Free Camera Enabled", rect));
        ImGui::SetWindowPos("Game editor", ImVec2(0, 120 - rect[1]));
        frames(skeleton, 2);
        ASSERT_TRUE(test_hooks::debuggerItemRect("Free Camera Enabled", rect));
        ASSERT_LT(rect[3], static_cast<float>(test::FrameHarness::height)) << "the check box is on the display";
        io.MousePos = ImVec2(rect[0] + 6, (rect[1] + rect[3]) / 2);
        frames(skeleton, 1);
        io.MouseDown[0] = true;
        frames(skeleton, 1);
        io.MouseDown[0] = false;
        frames(skeleton, 1);
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        test_hooks::recordDebuggerText(false);
        ImGui::SetWindowPos("Game editor", ImVec2(1000, 1000));
        frames(skeleton, 2);
    };
    toggleCamera();
    ASSERT_TRUE(debugger().camera.enabled);
    ASSERT_TRUE(debugger().cameraSource.has_value()) << "the frame has a perspective projection";
    EXPECT_EQ(debugger().cameraSource->pairIndex, 2u) << "the square's pair";
    EXPECT_EQ(differingPixels(before, harness.grab("debugger_camera_on")), 0u);

    // Ctrl + middle-button drag from the picture downwards, far past the
    // display's bottom: DL-B's projection has no far plane, so the camera's
    // far plane is its lower bound (0.0001, below the near plane 1) and a
    // drag moves the camera about a fifth of a unit back per display height;
    // a hundred heights take it from 200 to 220 units from the square, which
    // is drawn smaller.
    const float4x4 start = debugger().camera.viewMatrix;
    io.MousePos = ImVec2(160, 0);
    frames(skeleton, 1);
    io.KeysDown[SDL_SCANCODE_LCTRL] = true;
    io.MouseDown[ImGuiMouseButton_Middle] = true;
    frames(skeleton, 1);
    io.MousePos = ImVec2(160, 100.0f * test::FrameHarness::height);
    frames(skeleton, 1);
    io.MouseDown[ImGuiMouseButton_Middle] = false;
    io.KeysDown[SDL_SCANCODE_LCTRL] = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frames(skeleton, 2);
    const float4x4& moved = debugger().camera.viewMatrix;
    // Only the translation along z changed.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            if (r != 3 || c != 2) {
                EXPECT_EQ(moved[r][c], start[r][c]) << r << ", " << c;
            }
        }
    }
    const float speed = (debugger().camera.farPlane - debugger().camera.nearPlane) / 5.0f;
    EXPECT_NEAR(moved[3][2], start[3][2] + 100.0f * speed, 0.01f);
    const vantil::test::Image dragged = harness.grab("debugger_camera_moved");
    EXPECT_GT(differingPixels(before, dragged), 0u);
    EXPECT_FALSE(uniform(dragged)) << "the square is still in view";

    toggleCamera();
    ASSERT_FALSE(debugger().camera.enabled);
    EXPECT_EQ(differingPixels(before, harness.grab("debugger_camera_restored")), 0u);
}

// Hovering a call's header tints that call in the next picture: DL-A in a
// wider window, the editor beside the picture, the tree opened at the
// textured quad; only the quad's pixels change, and moving away gives the
// untinted picture back.
TEST(DebuggerHoverTest, AHoveredCallHeaderTintsThatCallOnly) {
    if (!vantil::test::TestWindow::displayAvailable()) {
        GTEST_SKIP() << "no X display";
    }
    test_hooks::resetStateInspector();
    test::FrameHarness harness {
        Application::defaultServices(), [](Application& app) { app.userConfig.developerMode = true; }, "F3DEX 1.23", 640};
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list {harness.memory, test::FrameHarness::listAddress};
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    const auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
    };
    frames(3);
    Application& app = *harness.app;
    {
        std::scoped_lock lock(app.presentQueue->inspectorSlot.mutex);
        app.presentQueue->inspectorSlot.inspector = std::make_unique<Inspector>(app.device.get(), app.swapChain.get(), 1, nullptr);
    }
    frames(2);
    ImGui::SetWindowPos("Game editor", ImVec2(0, 0));
    ImGui::SetWindowSize("Game editor", ImVec2(640, 240));
    frames(2);
    test::InspectorDriver driver {[&] { frames(1); }};
    driver.click("Debugger");
    // The picture spans x 160-480; the editor takes the strip on its right.
    ImGui::SetWindowPos("Game editor", ImVec2(482, 0));
    ImGui::SetWindowSize("Game editor", ImVec2(158, 240));
    test_hooks::recordDebuggerText(true);
    DebuggerInspector& debugger = app.state->debuggerInspector;
    debugger.selectedCall = {0, 1, 1}; // the orthographic projection's second call: the textured quad
    debugger.openSelection = true;
    frames(3);
    const vantil::test::Image plain = harness.grab("debugger_hover_none");
    float rect[4] = {};
    ASSERT_TRUE(test_hooks::debuggerItemRect("Call #1", rect));
    ImGui::GetIO().MousePos = ImVec2(rect[0] + 4, (rect[1] + rect[3]) / 2);
    frames(2);
    const vantil::test::Image hovered = harness.grab("debugger_hover_call");
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frames(2);
    const vantil::test::Image after = harness.grab("debugger_hover_gone");
    test_hooks::recordDebuggerText(false);

    // The quad: 16 × 16 pixels at (220, 100) of the picture, 160 to the right.
    const std::uint32_t left = 160 + test::FirstPicture::texturedLeft, top = test::FirstPicture::texturedTop;
    std::uint32_t inside = 0, outside = 0;
    for (std::uint32_t y = 0; y < plain.height; y++) {
        for (std::uint32_t x = 0; x < 480; x++) {
            if (plain.rgb(x, y) == hovered.rgb(x, y)) {
                continue;
            }
            (x >= left && x < left + 16 && y >= top && y < top + 16 ? inside : outside)++;
        }
    }
    EXPECT_EQ(inside, 16u * 16u) << "every pixel of the hovered call is tinted";
    EXPECT_EQ(outside, 0u) << "no other call is";
    EXPECT_EQ(differingPixels(plain, after), 0u);
    harness.end();
}

} // namespace
} // namespace Ostrel
