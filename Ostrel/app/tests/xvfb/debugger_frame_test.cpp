// The frame debugger over a running frame: DL-B in a developer-mode
// application with the overlay open on its Debugger tab (the editor window
// then moved off the picture). F4 freezes the picture while new display
// lists arrive; the viewed framebuffer pair's colour or depth image is
// presented instead of the VI's; F4 again shows the next frame. The free
// camera moves the view and gives it back. On DL-A: a right click lists the
// calls under the mouse and a chosen one opens in the tree, where hovering
// its header tints that call alone and its texture row dumps and replaces
// the texture.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "first_picture.h"
#include "first_picture_calls.h"
#include "frame_harness.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/gpu_workload_queue.h"
#include "overlay_driver.h"
#include "pack_fixtures.h"
#include "pack_pictures.h"
#include "suite_first_picture.h"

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
        test_hooks::forgetGameEditorHistory();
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

// DL-A in a window twice the frame's width (the picture spans x 160-480),
// one application for the suite, the overlay open on its Debugger tab with
// the editor in the strip right of the picture. File choosers are the
// system's, answered by the test hook.
class DebuggerCallTreeTest : public testing::Test {
protected:
    static constexpr std::uint32_t pictureLeft = 160;

    static void SetUpTestSuite() {
        if (!vantil::test::TestWindow::displayAvailable()) {
            return;
        }
        test_hooks::resetAppState();
        if (!suite.start(
                Application::defaultServices(), [](Application& app) { app.userConfig.developerMode = true; }, "F3DEX 1.23", 640)) {
            return;
        }
        frames(3);
        Application& app = *suite.harness->app;
        std::scoped_lock lock(app.presentQueue->inspectorSlot.mutex);
        app.presentQueue->inspectorSlot.inspector = std::make_unique<Inspector>(app.device.get(), app.swapChain.get(), 1, nullptr);
    }
    static void TearDownTestSuite() { suite.end(); }
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        ASSERT_TRUE(suite.ready());
        ASSERT_TRUE(suite.harness->app->textureCache->loadReplacementDirectories({})) << "no packs: what an earlier test loaded goes";
        frames(2);
        placeEditor(0, 640);
        driver.click("Debugger");
        placeEditor(482, 158);
        test_hooks::recordDebuggerText(true);
        frames(2);
        calls = test::firstPictureCalls(published());
        ASSERT_TRUE(calls.found());
    }
    void TearDown() override {
        test_hooks::recordDebuggerText(false);
        test_hooks::setFileChooserAnswer(nullptr);
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    static void frames(int count) {
        for (int i = 0; i < count; i++) {
            suite.harness->runFrame(suite.list->start());
            suite.harness->waitForPresents();
        }
    }
    // The editor window at `left`, `width` wide, the window's height.
    static void placeEditor(float left, float width) {
        ImGui::SetWindowPos("Game editor", ImVec2(left, 0));
        ImGui::SetWindowSize("Game editor", ImVec2(width, 240));
        frames(2);
    }
    // Hover, press and release of a mouse button at a point: three frames.
    static void clickAt(ImVec2 point, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        frames(1);
        io.MouseDown[button] = true;
        frames(1);
        io.MouseDown[button] = false;
        frames(1);
    }
    static ImVec2 itemPoint(const std::string& label) {
        float rect[4] = {};
        EXPECT_TRUE(test_hooks::debuggerItemRect(label, rect)) << label << " was not drawn";
        return ImVec2(rect[0] + 4, (rect[1] + rect[3]) / 2);
    }
    static const Workload& published() { return suite.harness->app->workloadQueue->slot(suite.harness->app->state->workloadSlot); }
    DebuggerInspector& debugger() { return suite.harness->app->state->debuggerInspector; }
    GPUTextureCache& cache() { return *suite.harness->app->textureCache; }

    static inline test::SuiteFirstPicture suite;
    test::InspectorDriver driver {[] { frames(1); }};
    test::FirstPictureCalls calls;
};

// A right click on the textured quad lists the calls under the mouse,
// nearest first; choosing the quad's call switches to the Debugger tab and
// opens the tree at it; hovering its header tints only that call in the
// next picture. "Create draw call mod" gives the library's template the
// call's key, and a preset made from it with a material changes that
// call's material block in the next Workload.
TEST_F(DebuggerCallTreeTest, ARightClickedCallOpensInTheTreeAndItsPresetReachesTheWorkload) {
    placeEditor(0, 640);
    driver.click("Configuration");
    placeEditor(482, 158);
    const vantil::test::Image plain = suite.harness->grab("debugger_pick_plain");

    using test::FirstPicture;
    const ImVec2 quad(pictureLeft + FirstPicture::texturedLeft + 8.5f, FirstPicture::texturedTop + 8.5f);
    clickAt(quad, ImGuiMouseButton_Right);
    ASSERT_EQ(debugger().popupCallIndices, (std::vector {calls.textured, calls.clear}));
    const Workload& shown = suite.harness->app->state->debuggerWorkload();
    const auto label = [&](const CallIndices& c) {
        return framebufferPairLabel(c.pairIndex) + " - " + projectionLabel(shown, c.pairIndex, c.projectionIndex) + " - Call #" +
            std::to_string(c.callIndex);
    };
    std::vector<std::string> listed;
    for (const std::string& line : test_hooks::debuggerTextLines()) {
        if (line.find(" - Call #") != std::string::npos) {
            listed.push_back(line);
        }
    }
    EXPECT_EQ(listed, (std::vector {"- " + label(calls.textured), "- " + label(calls.clear)})) << "the popup's entries, nearest first";
    EXPECT_EQ(test_hooks::lastItemRect("Create draw call mod"), nullptr) << "the Configuration tab is shown";
    const vantil::test::Image popup = suite.harness->grab("debugger_pick_popup");

    clickAt(itemPoint(label(calls.textured)));
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frames(2);
    EXPECT_EQ(debugger().selectedCall, calls.textured);
    EXPECT_TRUE(debugger().popupCallIndices.empty()) << "the popup closed";
    const vantil::test::Image chosen = suite.harness->grab("debugger_pick_chosen");
    EXPECT_EQ(differingPixels(test::pictureAt(plain, pictureLeft), test::pictureAt(chosen, pictureLeft)), 0u) << "nothing tinted";

    // The Debugger tab, open at the call: its header and its contents.
    const std::string header = "Call #" + std::to_string(calls.textured.callIndex);
    ImGui::GetIO().MousePos = itemPoint(header);
    frames(2);
    const vantil::test::Image hovered = suite.harness->grab("debugger_pick_hovered");
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    frames(2);
    const vantil::test::Image after = suite.harness->grab("debugger_pick_gone");
    std::uint32_t inside = 0, outside = 0;
    const std::uint32_t left = pictureLeft + FirstPicture::texturedLeft, top = FirstPicture::texturedTop;
    for (std::uint32_t y = 0; y < plain.height; y++) {
        for (std::uint32_t x = 0; x < 480; x++) {
            if (plain.rgb(x, y) != hovered.rgb(x, y)) {
                (x >= left && x < left + 16 && y >= top && y < top + 16 ? inside : outside)++;
            }
        }
    }
    EXPECT_EQ(inside, 16u * 16u) << "every pixel of the hovered call is tinted";
    EXPECT_EQ(outside, 0u) << "no other call is";
    EXPECT_EQ(differingPixels(test::pictureAt(plain, pictureLeft), test::pictureAt(after, pictureLeft)), 0u);

    State& state = *suite.harness->app->state;
    const DrawCallKey key = keyOfDrawCall(test::callAt(shown, calls.textured), shown.drawData.callTiles);
    clickAt(itemPoint("Create draw call mod"));
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    const PresetDrawCall& made = state.drawCallPresetInspector.templatePreset;
    EXPECT_EQ(made.key, key);
    EXPECT_EQ(made.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(made.mask.otherModeH, 0xFFFFFFFFu);
    EXPECT_EQ(made.mask.geometryMode, 0xFFFFFFFFu);
    EXPECT_EQ(made.mask.attribute, ~std::uint64_t {0});

    // The template with a material preset, in a library made anew: a
    // library's lookup caches keep what its keys resolved to when they were
    // first seen, and this call's key was seen without presets.
    PresetDrawCall preset = made;
    preset.materialPresetName = "polished";
    state.drawCallPresets = PresetDrawCallLibrary {};
    state.drawCallPresets.presetMap["quad"] = preset;
    ASSERT_TRUE(state.materialPresets.presetMap["polished"].readJson(
        nlohmann::json::parse(R"({"enabled": true, "description": {"enabledAttributes": 16, "roughnessFactor": 0.75}})")));
    frames(2);
    const Workload& next = published();
    const test::FirstPictureCalls nextCalls = test::firstPictureCalls(next);
    ASSERT_TRUE(nextCalls.found());
    MaterialDescription polished;
    polished.roughnessFactor = 0.75f;
    const MaterialDescription defaults;
    for (const CallIndices& c : {nextCalls.clear, nextCalls.shaded, nextCalls.textured}) {
        const MaterialDescription& expected = c == nextCalls.textured ? polished : defaults;
        EXPECT_EQ(std::memcmp(&test::callAt(next, c).material, &expected, sizeof(expected)), 0)
            << framebufferPairLabel(c.pairIndex) << " call " << c.callIndex;
    }
    state.drawCallPresets = PresetDrawCallLibrary {};
    state.materialPresets.presetMap.clear();
}

// The call's texture row inside the tree: "Dump PNG" writes the texture as
// decodeTMEM decodes it, "Dump TMEM" its 4096 bytes, "Replace" with an
// image of the loaded folder pack makes it the replacement (the picture
// shows it in the next frames); each through the system's file chooser.
TEST_F(DebuggerCallTreeTest, TheCallsTextureRowDumpsAndReplacesThroughTheFileChooser) {
    const DrawCall& call = test::callAt(published(), calls.textured);
    const CallTile tile = published().drawData.callTiles.at(call.tileIndex);
    const std::uint32_t tlut = call.otherModeH & 0xC000;
    std::vector<std::uint8_t> tmem;
    {
        std::lock_guard lock(cache().textureMapMutex);
        tmem = cache().textureMap.textures[cache().textureMap.hashMap.at(tile.texture)]->bytesTMEM;
    }
    ASSERT_EQ(tmem.size(), 4096u);

    const std::filesystem::path pack = test::freshPackFolder("debugger_tree_replace") / "pack";
    test::writeReplaceablePack(pack, tile.texture, 5);
    const std::filesystem::path png = vantil::test::outputPath("debugger_tree_dump.png");
    const std::filesystem::path bin = pack.parent_path() / "dump.bin";
    std::filesystem::remove(png);
    std::vector<test_hooks::ShownChooser> shown;
    std::deque<std::filesystem::path> answers = {png, bin, pack / "tex" / "new.png"};
    test_hooks::setFileChooserAnswer([&](const test_hooks::ShownChooser& chooser) -> std::optional<std::filesystem::path> {
        shown.push_back(chooser);
        if (answers.empty()) {
            return std::nullopt;
        }
        std::filesystem::path answer = answers.front();
        answers.pop_front();
        return answer;
    });

    // The editor over the whole window, the tree open at the call's tile.
    placeEditor(0, 640);
    debugger().selectedCall = calls.textured;
    debugger().selectedTileIndex = call.tileIndex;
    debugger().openSelection = true;
    frames(2);

    driver.click("Dump PNG");
    const vantil::test::Image dumped = vantil::test::readPng(png.string());
    std::vector<std::uint32_t> decoded;
    decodeTMEM(tmem.data(), tile.tile, 16, 16, tlut, decoded);
    ASSERT_EQ(dumped.width * dumped.height, 16u * 16u);
    ASSERT_EQ(decoded.size() * 4, dumped.rgba.size());
    EXPECT_EQ(std::memcmp(decoded.data(), dumped.rgba.data(), dumped.rgba.size()), 0) << "decodeTMEM's pixels, red first";

    driver.click("Dump TMEM");
    std::ifstream in(bin, std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), tmem);

    ASSERT_TRUE(cache().loadReplacementDirectory({pack.wstring(), ""}));
    driver.click("Replace");
    EXPECT_TRUE(answers.empty()) << "every chooser was answered";
    {
        std::lock_guard lock(cache().textureMapMutex);
        const ReplacementTexture stored = cache().textureMap.replacementMap.database.getReplacement(tile.texture);
        EXPECT_EQ(stored.path, "tex/new");
    }
    placeEditor(482, 158);
    EXPECT_TRUE(test::framesShow(*suite.harness, suite.list->start(), "debugger_tree_replaced", test::teal, pictureLeft));

    // The filters as the system's chooser holds them: GTK's patterns spell
    // each letter both ways; Windows' dialog takes plain patterns and
    // matches them without regard to case.
#ifdef _WIN32
    const std::vector<std::pair<FileDialogKind, FileDialogFilter>> asked = {{FileDialogKind::SaveFile, {"PNG Files", {"*.png"}}},
        {FileDialogKind::SaveFile, {"BIN Files", {"*.bin"}}}, {FileDialogKind::OpenFile, {"Image Files", {"*.dds", "*.png"}}}};
#else
    const std::vector<std::pair<FileDialogKind, FileDialogFilter>> asked = {
        {FileDialogKind::SaveFile, toNativeFilter(FileFilter("PNG Files", "png"))},
        {FileDialogKind::SaveFile, toNativeFilter(FileFilter("BIN Files", "bin"))},
        {FileDialogKind::OpenFile, toNativeFilter(FileFilter("Image Files", "dds,png"))}};
#endif
    ASSERT_EQ(shown.size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); i++) {
        EXPECT_EQ(shown[i].kind, asked[i].first) << i;
        EXPECT_EQ(shown[i].filters, std::vector {asked[i].second}) << i;
    }
}

} // namespace
} // namespace Ostrel
