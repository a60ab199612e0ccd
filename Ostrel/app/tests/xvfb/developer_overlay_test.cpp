// The developer overlay over a running frame: DL-A in a developer-mode
// application, F1 through the window's event filter (on Windows its
// message hook) opens the overlay with the "Game editor" window, which covers only its own rectangle of the
// picture and matches its reviewed picture; F1 again gives the first
// picture back; open and close cycles stay clean under the sanitizers.
// Choices made by clicking reach the present thread, and the Textures tab
// loads, saves and dumps through its dialogs (answered by the test).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "described_device.h"
#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/queue_shared_state.h"
#include "overlay_driver.h"
#include "pack_pictures.h"
#include "scripted_dialogs.h"
#include "vantil/vulkan/vulkan_interface.h"
#include "window_keys.h"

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

// F1 as the test host's window gets it. An SDL host window's event filter
// takes it from SDL's queue; the Windows test host is a plain system window,
// whose keys reach a developer-mode application through the message hook on
// the window's thread, so there it is a key message posted to the window.
void pressF1(test::FrameHarness& harness) {
    if (harness.window.sdlWindow() != nullptr) {
        SDL_Event f1 = keyDown(SDLK_F1);
        SDL_PushEvent(&f1);
        return;
    }
#ifdef _WIN32
    constexpr std::uint32_t virtualKeyF1 = 0x70; // VK_F1
    test::pressWindowKey(harness.window.renderWindow().window, virtualKeyF1);
#else
    ADD_FAILURE() << "the test host's window is no SDL window";
#endif
}

class InspectorOverlayTest : public testing::Test {
protected:
    void SetUp() override {
        if (!vantil::test::TestWindow::displayAvailable()) {
            GTEST_SKIP() << "no X display";
        }
        test_hooks::resetAppState();
    }
};

namespace fs = std::filesystem;

using test::DialogScript;
using test::ScriptedDialogs;

// A developer-mode harness running DL-A whose overlay, opened with F1, is
// then given its mouse by the test (InspectorDriver) instead of SDL.
struct DrivenOverlay {
    explicit DrivenOverlay(Application::Services services = Application::defaultServices())
        : harness(
              std::move(services), [](Application& app) { app.userConfig.developerMode = true; }, "F3DEX 1.23", 640) {}

    test::FrameHarness harness;
    test::DisplayListWriter list {harness.memory, test::FrameHarness::listAddress};
    test::InspectorDriver driver {[this] { harness.runFrame(list.start()); }};

    bool start() {
        if (!harness.ready()) {
            return false;
        }
        test::FirstPicture::write(harness.memory, list);
        harness.showColorImage(test::FirstPicture::colorImage);
        frames(3);
        return true;
    }
    void frames(int count) {
        for (int frame = 0; frame < count; frame++) {
            harness.runFrame(list.start());
            harness.waitForPresents();
        }
    }
    void open() {
        pressF1(harness);
        Application& app = *harness.app;
        {
            // One overlay at a time: the GUI library keeps one context.
            std::scoped_lock lock(app.presentQueue->inspectorSlot.mutex);
            app.presentQueue->inspectorSlot.inspector.reset();
            app.presentQueue->inspectorSlot.inspector = std::make_unique<Inspector>(app.device.get(), app.swapChain.get(), 1, nullptr);
        }
        frames(2);
        // The window over the whole display (as a saved layout would place
        // it), so the widest rows of buttons fit.
        ImGui::SetWindowPos("Game editor", ImVec2(0, 0));
        ImGui::SetWindowSize("Game editor", ImVec2(640, 240));
        frames(2);
    }
    // F1 again.
    void close() {
        pressF1(harness);
        EXPECT_FALSE(harness.app->presentQueue->inspectorActive()) << "F1 closed the overlay";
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
    // On Windows the host window is no SDL window: F1 comes through the
    // message hook on the window's thread instead.
    ASSERT_EQ(harness.app->appWindow->sdlWindow, harness.window.sdlWindow()) << "developer mode adopts the host's SDL window";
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

    pressF1(harness); // the window's filter or message hook takes it: the overlay opens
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
            pressF1(harness);
            ASSERT_TRUE(harness.app->presentQueue->inspectorActive());
            frames(1);
        }
        pressF1(harness);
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

// The Game editor as reviewed; Linear chosen by clicking reaches the
// present thread and gives the picture that Linear set directly gives.
TEST_F(InspectorOverlayTest, TheGameEditorMatchesItsPictureAndLinearChosenByClickingIsPresented) {
    DrivenOverlay overlay;
    ASSERT_TRUE(overlay.start());
    Application& app = *overlay.harness.app;
    ASSERT_EQ(app.userConfig.filtering, UserConfiguration::Filtering::Nearest);
    overlay.open();
    overlay.frames(1);
    const vantil::test::Image open = overlay.harness.grab("inspector_driven_open");
    const test_hooks::ItemRect* window = test_hooks::lastItemRect("Game editor");
    ASSERT_NE(window, nullptr);
    const auto left = static_cast<std::uint32_t>(window->left);
    const auto top = static_cast<std::uint32_t>(window->top);
    const std::uint32_t width = std::min(static_cast<std::uint32_t>(window->right), open.width) - left;
    const std::uint32_t height = std::min(static_cast<std::uint32_t>(window->bottom), open.height) - top;
    vantil::test::Image editor(width, height);
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            const auto rgb = open.rgb(left + x, top + y);
            editor.set(x, y, {rgb[0], rgb[1], rgb[2], 255});
        }
    }
    EXPECT_TRUE(vantil::test::matchesGolden(editor, std::string(OSTREL_APP_GOLDEN) + "/game_editor.png", "game_editor", {.tolerance = 2}));

    overlay.driver.choose("Filtering", "Linear");
    EXPECT_EQ(app.userConfig.filtering, UserConfiguration::Filtering::Linear);
    {
        std::scoped_lock lock(app.sharedQueueResources->configurationMutex);
        EXPECT_EQ(app.sharedQueueResources->userConfig.filtering, UserConfiguration::Filtering::Linear) << "the present thread's copy";
    }
    overlay.close();
    overlay.frames(3);
    const vantil::test::Image clicked = overlay.harness.grab("inspector_linear_clicked");

    // The same setting made directly, from Nearest.
    app.userConfig.filtering = UserConfiguration::Filtering::Nearest;
    app.updateUserConfiguration(false);
    overlay.frames(3);
    app.userConfig.filtering = UserConfiguration::Filtering::Linear;
    app.updateUserConfiguration(false);
    overlay.frames(3);
    EXPECT_TRUE(vantil::test::imagesMatch(clicked, overlay.harness.grab("inspector_linear_direct"), "inspector_linear"));
    overlay.harness.end();
}

// The Textures tab's actions through their dialogs: a cancelled "Load
// pack" changes nothing; "Load directory" loads a folder pack whose
// replacement the picture shows; "Save directory" writes its database and
// keeps the old one; dumping starts in the chosen folder and stops;
// "Load packs" asks again after each choice and loads the chosen packs
// together once a dialog is cancelled.
TEST_F(InspectorOverlayTest, TheTexturesTabLoadsSavesAndDumpsThroughItsDialogs) {
    const auto script = std::make_shared<DialogScript>();
    test_hooks::setFileDialogBackend([script] { return std::make_unique<ScriptedDialogs>(script); });
    DrivenOverlay overlay;
    ASSERT_TRUE(overlay.start());
    Application& app = *overlay.harness.app;
    GPUTextureCache& cache = *app.textureCache;
    const auto& directories = cache.textureMap.replacementMap.directories;
    std::uint64_t hash = 0;
    {
        std::lock_guard lock(cache.textureMapMutex);
        ASSERT_EQ(cache.textureMap.hashMap.size(), 1u);
        hash = cache.textureMap.hashMap.begin()->first;
    }
    const fs::path root = test::freshPackFolder("inspector_textures");
    test::writeFolderPack(root / "teal", hash, test::teal);
    test::writeFolderPack(root / "orange", hash, test::orange);
    const auto tealPixels = [&](const vantil::test::Image& image) {
        std::uint32_t count = 0;
        for (std::uint32_t y = 0; y < image.height; y++) {
            for (std::uint32_t x = 0; x < image.width; x++) {
                count += image.rgb(x, y) == std::array<std::uint8_t, 3> {test::teal[0], test::teal[1], test::teal[2]} ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(tealPixels(overlay.harness.grab("inspector_textures_before")), 0u);

    overlay.open();
    overlay.driver.click("Textures");
    overlay.driver.click("Load pack"); // cancelled
    EXPECT_TRUE(directories.empty());
    {
        std::scoped_lock lock(script->mutex);
        EXPECT_EQ(script->asked, std::vector<FileDialogKind> {FileDialogKind::OpenFile});
        script->answers = {root / "teal"};
    }
    overlay.driver.click("Load directory");
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_EQ(fs::path(directories[0].dirOrZipPath), root / "teal");
    overlay.frames(1);
    EXPECT_NE(test_hooks::lastItemRect("Default Shift"), nullptr) << "a single folder's properties are shown";

    overlay.driver.click("Save directory");
    EXPECT_TRUE(fs::exists(root / "teal" / "ostrel.json"));
    EXPECT_TRUE(fs::exists(root / "teal" / "ostrel.json.old"));

    const fs::path dumps = root / "dumps";
    fs::create_directories(dumps);
    {
        std::scoped_lock lock(script->mutex);
        script->answers = {dumps};
    }
    overlay.driver.click("Start dumping textures");
    EXPECT_EQ(app.state->textureDumpPath, dumps);
    overlay.frames(1);
    overlay.driver.click("Stop dumping textures");
    EXPECT_TRUE(app.state->textureDumpPath.empty());

    {
        std::scoped_lock lock(script->mutex);
        script->answers = {root / "orange", root / "teal", fs::path {}};
    }
    overlay.driver.click("Load packs"); // the first pack is chosen in the same frame
    overlay.frames(1);                  // the second
    overlay.frames(1);                  // cancelled
    ASSERT_EQ(directories.size(), 1u) << "nothing loaded while choosing";
    overlay.frames(1);
    ASSERT_EQ(directories.size(), 2u) << "both loaded together";
    EXPECT_EQ(fs::path(directories[0].dirOrZipPath), root / "orange");
    EXPECT_EQ(fs::path(directories[1].dirOrZipPath), root / "teal");

    overlay.close();
    bool shown = false;
    for (int frame = 0; frame < 8 && !shown; frame++) {
        overlay.frames(1);
        cache.waitForGPUUploads();
        shown = tealPixels(overlay.harness.grab("inspector_textures_after")) >= 16u * 16u;
    }
    EXPECT_TRUE(shown) << "the later pack's replacement fills the textured square";
    overlay.harness.end();
    test_hooks::setFileDialogBackend(nullptr);
}

// On a device with programmable sample positions (lavapipe described as
// having them; its pipelines and textures are made without them), MSAA 4X
// chosen by clicking rebuilds the renderer's multisampling before the
// configuration is published: the rebuild's first four-sample object is
// made while the shared copy still holds None. Afterwards the targets and
// the State use four samples, the shared copy holds MSAA 4X and DL-A is
// still shown.
TEST_F(InspectorOverlayTest, MSAA4XChosenByClickingRebuildsBeforeItIsPublished) {
    using Antialiasing = UserConfiguration::Antialiasing;
    vantil::test::ValidationRecorder validation;
    std::atomic<Application*> running {nullptr};
    std::mutex seenMutex;
    std::vector<std::pair<std::uint32_t, Antialiasing>> seen; // sample count, the shared value when it was made
    Application::Services services = Application::defaultServices();
    services.createInterface = [&](UserConfiguration::GraphicsAPI api) -> std::unique_ptr<vantil::RenderInterface> {
        if (api != UserConfiguration::GraphicsAPI::Vulkan) {
            return nullptr;
        }
        auto real = vantil::createVulkanInterfaceWithValidation(vantil::test::ValidationRecorder::callback, &validation);
        if (real == nullptr) {
            return nullptr;
        }
        vantil::RenderDeviceDescription description;
        description.name = "Described lavapipe";
        description.vendorId = 0x10005;
        description.dedicatedVideoMemory = 1024ull * 1024 * 1024;
        auto described = std::make_unique<test::DescribedInterface>(std::move(real), description);
        described->adjust = [&](test::DescribedDevice& device) {
            device.capabilities.sampleLocations = true;
            device.dropsSampleLocations = true;
            device.multisampled = [&](std::uint32_t sampleCount) {
                Application* app = running.load();
                if (app == nullptr) {
                    return;
                }
                std::scoped_lock config(app->sharedQueueResources->configurationMutex);
                std::scoped_lock lock(seenMutex);
                seen.emplace_back(sampleCount, app->sharedQueueResources->userConfig.antialiasing);
            };
        };
        return described;
    };
    DrivenOverlay overlay(std::move(services));
    ASSERT_TRUE(overlay.start());
    Application& app = *overlay.harness.app;
    ASSERT_EQ(app.userConfig.antialiasing, Antialiasing::None);
    running = &app;
    overlay.open();
    {
        std::scoped_lock lock(seenMutex);
        EXPECT_TRUE(seen.empty()) << "nothing multisampled before the choice";
    }

    overlay.driver.choose("Antialiasing", "MSAA 4X");
    EXPECT_EQ(app.userConfig.antialiasing, Antialiasing::MSAA4X);
    {
        std::scoped_lock lock(seenMutex);
        ASSERT_FALSE(seen.empty()) << "the rebuild made four-sample pipelines";
        EXPECT_EQ(seen.front(), std::make_pair(4u, Antialiasing::None)) << "made before the configuration was published";
    }
    {
        std::scoped_lock lock(app.sharedQueueResources->configurationMutex);
        EXPECT_EQ(app.sharedQueueResources->userConfig.antialiasing, Antialiasing::MSAA4X);
    }
    {
        std::scoped_lock lock(app.sharedQueueResources->targetMutex);
        EXPECT_EQ(app.sharedQueueResources->renderTargetManager.getMultisampling().sampleCount, 4u);
    }
    EXPECT_EQ(app.state->sampleCountLog2, 2u);

    // DL-A drawn with four samples: the single-sampled picture except where
    // two triangles of a square meet, whose pixels mix both (about 130).
    overlay.close();
    overlay.frames(3);
    const vantil::test::Image shown = test::pictureAt(overlay.harness.grab("inspector_msaa4x"), 160);
    const vantil::test::Image reference = test::firstPictureImages().picture;
    std::uint32_t differing = 0;
    for (std::uint32_t y = 0; y < reference.height; y++) {
        for (std::uint32_t x = 0; x < reference.width; x++) {
            differing += shown.rgb(x, y) != reference.rgb(x, y) ? 1 : 0;
        }
    }
    EXPECT_LT(differing, reference.width * reference.height / 300);
    running = nullptr;
    overlay.harness.end();
    for (const std::string& error : validation.errors()) {
        ADD_FAILURE() << "validation: " << error;
    }
}

} // namespace
} // namespace Ostrel
