// The "Game editor" window driven without a device or a window: an overlay
// with no renderer, a display size and mouse and keys given to the GUI
// library directly; controls are found by label through the item-rectangle
// hook. Covers what the Configuration tab changes and hands to the queues'
// threads, and the overlay's layout file.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "described_device.h"
#include "no_dialogs.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/application.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/game_editor.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/render/gpu_present_queue.h"
#include "ostrel/render/queue_shared_state.h"
#include "overlay_driver.h"
#include "standalone_interpreter.h"
#include "vi_fixture.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using GraphicsAPI = UserConfiguration::GraphicsAPI;

constexpr const char* restartNotice = "You must restart the application for this change to be applied.";
constexpr const char* metalNotice = "This API is not available on this platform!";

class StateInspectorTest : public testing::Test {
protected:
    void SetUp() override {
        test_hooks::resetAppState();
        test_hooks::setFileDialogBackend([] { return std::make_unique<test::NoDialogs>(); });
        ApplicationConfiguration configuration;
        configuration.detectDataPath = false;
        configuration.useConfigurationFile = false;
        app = std::make_unique<Application>(Application::Core {}, configuration);
        app->device = std::make_unique<test::DescribedDevice>(nullptr, vantil::RenderDeviceDescription {});
        app->presentQueue = std::make_unique<GPUPresentQueue>();
        app->sharedQueueResources = std::make_unique<QueueSharedState>();
        app->userConfig.developerMode = true;
        state = std::make_unique<State>(rdram.data(), &miInterrupt, [] {});
        openOverlay();
    }
    void TearDown() override {
        closeOverlay();
        state.reset();
        app.reset();
        test_hooks::resetAppState();
    }

    // An overlay without a device: it builds its frames and draws nothing.
    // The display is tall enough for the whole Configuration tab. A new
    // window is measured in its first frame and takes input from the next
    // one on.
    void openOverlay() {
        app->presentQueue->inspectorSlot.inspector = std::make_unique<Inspector>(nullptr, nullptr, 1, nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 2000);
        io.KeyMap[ImGuiKey_A] = 'A';
        frame();
        frame();
    }
    void closeOverlay() { app->presentQueue->inspectorSlot.inspector.reset(); }

    void frame() { inspectState(*app, *state); }

    // Presses and releases the left button over a labelled item; opens a
    // combo and picks one of its items.
    void click(const char* label, float fromLeft = -1, bool scroll = true) { driver.click(label, fromLeft, scroll); }
    void choose(const char* combo, const char* item) { driver.choose(combo, item); }
    // Clicks into a number field (its text box comes first), selects its
    // text and types `text` (one frame per step; the field applies what it
    // holds as it is typed).
    void type(const char* label, const char* text) {
        click(label, 10);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = true;
        io.KeysDown[static_cast<int>('A')] = true;
        frame();
        io.KeyCtrl = false;
        io.KeysDown[static_cast<int>('A')] = false;
        for (const char* c = text; *c != '\0'; c++) {
            io.AddInputCharacter(static_cast<unsigned>(*c));
        }
        frame();
    }

    // Whether a notice with `text` lies between the two labelled controls.
    static bool noticeBetween(const char* text, const char* above, const char* below) {
        const test_hooks::ItemRect* top = test_hooks::lastItemRect(above);
        const test_hooks::ItemRect* bottom = test_hooks::lastItemRect(below);
        if (top == nullptr || bottom == nullptr) {
            return false;
        }
        for (const test_hooks::ItemRect& rect : test_hooks::lastTextRects(text)) {
            if (rect.top >= top->bottom && rect.bottom <= bottom->top) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(0x800000);
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<Application> app;
    std::unique_ptr<State> state;
    test::InspectorDriver driver {[this] { frame(); }};
};

TEST_F(StateInspectorTest, WithTheOverlayClosedNothingIsDrawnOrChanged) {
    closeOverlay();
    test_hooks::forgetGameEditorHistory();
    app->inspectorOpened = true;
    app->sharedQueueResources->configurationChanged = false;
    frame();
    EXPECT_TRUE(app->inspectorOpened);
    EXPECT_EQ(test_hooks::lastItemRect("Game editor"), nullptr);
    EXPECT_FALSE(app->sharedQueueResources->configurationChanged);
    EXPECT_FALSE(app->userConfigSavePending);

    openOverlay();
    EXPECT_FALSE(app->inspectorOpened) << "a drawn window clears the flag";
    EXPECT_NE(test_hooks::lastItemRect("Game editor"), nullptr);
    EXPECT_FALSE(app->sharedQueueResources->configurationChanged) << "drawing alone changes nothing";
}

// The Graphics API combo: which notice follows it in the frame of the
// choice, what validation leaves of the value, and that the change is
// handed to the queues' threads and marked for saving.
TEST_F(StateInspectorTest, GraphicsAPIChoicesShowTheirNoticeAndAreValidated) {
    struct Case {
        GraphicsAPI running;
        const char* choice;
        const char* notice; // null: none
        GraphicsAPI stored;
    };
    const Case cases[] = {
        {GraphicsAPI::D3D12, "Vulkan", restartNotice, GraphicsAPI::Vulkan},
        {GraphicsAPI::Vulkan, "D3D12", restartNotice, GraphicsAPI::D3D12},
        {GraphicsAPI::D3D12, "Automatic", restartNotice, GraphicsAPI::Automatic}, // Automatic is Vulkan here
        {GraphicsAPI::Vulkan, "Automatic", nullptr, GraphicsAPI::Automatic},
        {GraphicsAPI::Vulkan, "Metal", metalNotice, GraphicsAPI::Automatic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        app->chosenGraphicsAPI = c.running;
        app->userConfig.graphicsAPI = c.running;
        app->userConfigSavePending = false;
        app->sharedQueueResources->configurationChanged = false;
        frame();
        EXPECT_FALSE(noticeBetween(restartNotice, "Graphics API", "Resolution Mode")) << "no notice before the choice";

        choose("Graphics API", c.choice);
        for (const char* text : {restartNotice, metalNotice}) {
            EXPECT_EQ(noticeBetween(text, "Graphics API", "Resolution Mode"), c.notice == text) << text;
        }
        EXPECT_EQ(app->userConfig.graphicsAPI, c.stored);
        EXPECT_TRUE(app->userConfigSavePending);
        EXPECT_TRUE(app->sharedQueueResources->configurationChanged);
        EXPECT_EQ(app->sharedQueueResources->userConfig.graphicsAPI, c.stored) << "the validated value is handed on";
        frame();
        EXPECT_FALSE(noticeBetween(metalNotice, "Graphics API", "Resolution Mode")) << "the Metal notice lasts one frame";
    }
}

TEST_F(StateInspectorTest, ColorFormatBackToItsFirstValueHidesTheNotice) {
    app->userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic;
    frame();
    EXPECT_FALSE(noticeBetween(restartNotice, "Color Format", "Hardware Resolve"));
    choose("Color Format", "High");
    EXPECT_TRUE(noticeBetween(restartNotice, "Color Format", "Hardware Resolve"));
    choose("Color Format", "Standard");
    EXPECT_TRUE(noticeBetween(restartNotice, "Color Format", "Hardware Resolve"));
    choose("Color Format", "Automatic");
    EXPECT_FALSE(noticeBetween(restartNotice, "Color Format", "Hardware Resolve"));

    // The first value is kept for the process: a new overlay compares with
    // it too.
    closeOverlay();
    openOverlay();
    app->userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::High;
    frame();
    EXPECT_TRUE(noticeBetween(restartNotice, "Color Format", "Hardware Resolve"));
}

TEST_F(StateInspectorTest, ARefreshRateTargetBelowTheMinimumIsStoredAsTen) {
    frame();
    EXPECT_EQ(test_hooks::lastItemRect("Refresh Rate Target"), nullptr) << "shown only for Manual";
    choose("Refresh Rate Mode", "Manual");
    frame();
    type("Refresh Rate Target", "5");
    EXPECT_EQ(app->userConfig.refreshRateTarget, 10);
    EXPECT_EQ(app->sharedQueueResources->userConfig.refreshRateTarget, 10);
    EXPECT_EQ(app->sharedQueueResources->userConfig.refreshRate, UserConfiguration::RefreshRate::Manual);
}

// The Antialiasing list opens only on a device with programmable sample
// locations and offers only the counts both the colour and the depth
// formats support; choosing the value already set changes nothing.
TEST_F(StateInspectorTest, AntialiasingOffersOnlySupportedCountsAndTheSameValueChangesNothing) {
    auto& device = static_cast<test::DescribedDevice&>(*app->device);
    click("Antialiasing");
    frame();
    EXPECT_EQ(test_hooks::lastItemRect("None"), nullptr) << "disabled without sample locations";

    device.capabilities.sampleLocations = true;
    device.depthCounts = vantil::RenderSampleCounts::COUNT_1 | vantil::RenderSampleCounts::COUNT_2;
    frame();
    click("Antialiasing");
    frame();
    EXPECT_NE(test_hooks::lastItemRect("None"), nullptr);
    EXPECT_NE(test_hooks::lastItemRect("MSAA 2X"), nullptr);
    EXPECT_EQ(test_hooks::lastItemRect("MSAA 4X"), nullptr) << "depth has no 4 samples";
    EXPECT_EQ(test_hooks::lastItemRect("MSAA 8X"), nullptr);
    app->sharedQueueResources->configurationChanged = false;
    click("None", -1, false);
    EXPECT_EQ(app->userConfig.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_FALSE(app->userConfigSavePending);
    EXPECT_FALSE(app->sharedQueueResources->configurationChanged);
}

// The enhancement options the State reads in place are edited in the live
// record only; the others are handed to the queues' threads at once.
TEST_F(StateInspectorTest, InPlaceEnhancementOptionsAreNeverCopied) {
    struct Case {
        const char* label;
        bool EnhancementConfiguration::*field;
        bool copied;
    };
    const Case cases[] = {
        {"Force Branch", &EnhancementConfiguration::forceBranch, false},
        {"Fix Bilerp Mismatch", &EnhancementConfiguration::fixBilerpMismatch, false},
        {"Framebuffer Fast Path", &EnhancementConfiguration::framebufferFastPath, false},
        {"Reinterpretation Fix ULS", &EnhancementConfiguration::reinterpretationFixULS, false},
        {"Scale LOD", &EnhancementConfiguration::scaleLOD, true},
        {"Remove Black Borders", &EnhancementConfiguration::removeBlackBorders, true},
    };
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool before = app->enhancementConfig.*c.field;
        const bool sharedBefore = app->sharedQueueResources->enhancementConfig.*c.field;
        click(c.label);
        EXPECT_NE(app->enhancementConfig.*c.field, before) << "the live record changes";
        EXPECT_EQ(app->sharedQueueResources->enhancementConfig.*c.field != sharedBefore, c.copied);
        EXPECT_FALSE(app->userConfigSavePending) << "not a persistent setting";
    }
}

// A frame before the window has a size (no SDL window to measure and no
// swap chain, or one of no size, as when the window is minimised) builds on
// an empty display instead of stopping on an invalid size.
TEST_F(StateInspectorTest, AFrameWithoutADisplaySizeBuildsOnAnEmptyDisplay) {
    closeOverlay();
    Inspector inspector(nullptr, nullptr, 1, nullptr);
    inspector.newFrame();
    inspector.endFrame();
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 0.0f);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 0.0f);
}

// The overlay saves its windows' places in the layout file when it goes,
// and the next overlay starts from them.
TEST_F(StateInspectorTest, TheLayoutFileIsWrittenAndReadBack) {
    const fs::path folder = fs::temp_directory_path() / ("ostrel_game_editor_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path layout = folder / "ostrel-imgui.ini";
    closeOverlay();
    Inspector::setIniFilename(layout);
    openOverlay();
    const test_hooks::ItemRect placed = *test_hooks::lastItemRect("Game editor");

    // Drag the window by its title bar.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(placed.left + 30, placed.top + 5);
    io.MouseDown[0] = true;
    frame();
    io.MousePos = ImVec2(placed.left + 230, placed.top + 105);
    frame();
    frame();
    io.MouseDown[0] = false;
    frame();
    const test_hooks::ItemRect moved = *test_hooks::lastItemRect("Game editor");
    ASSERT_EQ(moved.left, placed.left + 200);
    ASSERT_EQ(moved.top, placed.top + 100);

    closeOverlay();
    {
        // Closed again before the folder goes: Windows removes no open file.
        std::ifstream stream(layout);
        ASSERT_TRUE(stream.is_open()) << layout << " was not written";
        std::stringstream text;
        text << stream.rdbuf();
        EXPECT_NE(text.str().find("[Window][Game editor]"), std::string::npos) << text.str();
    }

    openOverlay();
    const test_hooks::ItemRect reopened = *test_hooks::lastItemRect("Game editor");
    EXPECT_EQ(reopened.left, moved.left);
    EXPECT_EQ(reopened.top, moved.top);
    closeOverlay();
    Inspector::setIniFilename({});
    fs::remove_all(folder);
}

// The debugger inside the window: a right click on the game picture asks
// for the calls under the point (in framebuffer pixels), the popup's choice
// opens the Debugger tab at that call, "Create draw call mod" starts a
// draw-call preset from the call's key, and opening the overlay switches the
// free camera off.
TEST_F(StateInspectorTest, TheDebuggerIsReachedFromThePictureAndHandsPresetsOn) {
    test::SingleWorkloadQueue queue;
    state->ext.workloadQueue = &queue;
    state->lastVI = test::viShowing(0x100000); // 320 × 240
    Workload& workload = queue.workload;
    workload.fbPairs.resize(1);
    workload.fbPairCount = 1;
    const std::uint32_t q = workload.fbPairs[0].addProjection(0, Projection::Type::Rectangle);
    workload.fbPairs[0].projections[q].drawCalls.resize(1);
    workload.fbPairs[0].projections[q].drawCallCount = 1;
    workload.fbPairs[0].projections[q].drawCalls[0].combineL = 0x1234;
    workload.gameCallCount = 1;

    const DebuggerPieces saved = debuggerPieces();
    std::vector<std::pair<float, float>> picked;
    debuggerPieces().pickCalls = [&](DebuggerInspector& debugger, Workload& w, float x, float y) {
        EXPECT_EQ(&w, &workload);
        picked.emplace_back(x, y);
        debugger.popupCallIndices = {{0, 0, 0}};
        ImGui::OpenPopup("##popupCallindices");
    };
    test_hooks::recordDebuggerText(true);
    state->debuggerInspector.camera.enabled = true;
    app->inspectorOpened = true;
    frame();
    EXPECT_FALSE(state->debuggerInspector.camera.enabled) << "a newly opened overlay switches the free camera off";

    // The picture: 320 × 240 scaled by 4 fills the 1280-wide display, 960
    // high, centred at y 1000. Click below the editor window.
    const test_hooks::ItemRect* window = test_hooks::lastItemRect("Game editor");
    ASSERT_NE(window, nullptr);
    const float mx = 1000.0f, my = 1400.0f;
    ASSERT_TRUE(mx > window->right || my > window->bottom) << "the click must miss the editor window";
    ImGuiIO& io = ImGui::GetIO();
    const auto rightClick = [&](float x, float y) {
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[1] = true;
        frame();
        io.MouseDown[1] = false;
        frame();
    };
    // Inside the editor window the right click is the window's: nothing is
    // picked.
    rightClick((window->left + window->right) / 2, (window->top + window->bottom) / 2);
    EXPECT_TRUE(picked.empty());
    rightClick(mx, my);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_FLOAT_EQ(picked[0].first, (1.0f + (mx - 640.0f) / 640.0f) * 160.0f);
    EXPECT_FLOAT_EQ(picked[0].second, (1.0f + (my - 1000.0f) / 480.0f) * 120.0f);

    // Choose the popup's entry: the Debugger tab opens at the call.
    const auto clickDebugger = [&](const char* label) {
        float rect[4] = {};
        ASSERT_TRUE(test_hooks::debuggerItemRect(label, rect)) << label;
        io.MousePos = ImVec2((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    };
    frame();
    clickDebugger("Framebuffers #0 - Rectangle #0 - Call #0");
    frame(); // the tab bar selects the tab in the frame after the request
    EXPECT_EQ(state->debuggerInspector.selectedCall, (CallIndices {0, 0, 0}));
    const auto& lines = test_hooks::debuggerTextLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Frame stats"), lines.end()) << "the Debugger tab is shown";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    > Call #0"), lines.end()) << "opened at the chosen call";

    frame();
    clickDebugger("Create draw call mod");
    EXPECT_TRUE(state->drawCallPresetInspector.newPresetRequested);
    EXPECT_EQ(state->drawCallPresetInspector.templatePreset.key.combineL, 0x1234u);
    EXPECT_EQ(state->drawCallPresetInspector.templatePreset.mask.otherModeL, 0xFFFFFFFFu);

    test_hooks::recordDebuggerText(false);
    debuggerPieces() = saved;
    state->ext.workloadQueue = nullptr;
}

} // namespace
} // namespace Ostrel
