// The "Debugger" tab drawn without a device: an overlay with no renderer,
// the mouse and keys given to the GUI library directly, and what was drawn
// read back through the debugger's text record. Covers the controls, the
// hover tints, the call popup, the VI registers, the free camera's switch,
// the call tree's edge cases, the draw-call preset key, the shader dumps,
// the pieces the tree hands tiles and S2D commands to, and the tree's text
// for DL-B against a reviewed file.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "first_picture.h"
#include "interpreter_fixture.h"
#include "ostrel/app/app_state.h"
#include "ostrel/app/debugger_window.h"
#include "ostrel/app/developer_overlay.h"
#include "ostrel/app/file_dialog.h"
#include "ostrel/app/presets.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/render/raster_shader.h"
#include "workload_dump.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;

// Answers every save dialog with one path (empty: cancelled).
class SaveAs final : public FileDialogBackend {
public:
    // Two uses: an empty path plays the user who cancels, a real one the user who picks that file.
    // In both cases run() records the request before it answers.
    explicit SaveAs(fs::path path) : path(std::move(path)) {}
    bool start() override { return true; }
    fs::path run(const FileDialogRequest& request) override {
        requests.push_back(request);
        return path;
    }
    fs::path path;
    // Static because the factory hands the back end over to the dialog code, where a test can no
    // longer reach the object. The list therefore outlives each back end, and TearDown must clear
    // it or the next test would count old requests.
    static inline std::vector<FileDialogRequest> requests;
};

// Draws the debugger's tab frame by frame from a hand-built workload. The pattern is to fill
// `frame`, call draw(), then read the text record or the state that the draw changed. Input set on
// the GUI library takes effect in the next draw().
class DebuggerWindowTest : public test::InterpreterTest {
protected:
    void SetUp() override {
        // Dialogs are cancelled by default; a test that wants a file installs its own factory
        // afterwards.
        test_hooks::setFileDialogBackend([] { return std::make_unique<SaveAs>(fs::path {}); });
        overlay = std::make_unique<Inspector>(nullptr, nullptr, 1, nullptr);
        // Comes after the overlay is made, since GetIO needs a current GUI context. The great
        // height leaves room for a long expanded tree, whose rows must lie on the display for the
        // mouse to reach them.
        ImGui::GetIO().DisplaySize = ImVec2(1600, 6000);
        test_hooks::recordDebuggerText(true);
        frame.reset();
        // The vector and its count are separate fields, so both are brought to zero; addPair()
        // then raises them together.
        frame.fbPairs.clear();
        frame.fbPairCount = 0;
    }
    void TearDown() override {
        overlay.reset();
        test_hooks::resetAppState();
        SaveAs::requests.clear();
    }

    // One overlay frame: the popup, then the tab's contents in a window
    // covering the display.
    void draw(Workload& workload) {
        overlay->newFrame();
        // Cleared in each frame, so lines() describes the latest draw() only. A test that needs
        // text from an earlier frame has to check it before drawing again.
        test_hooks::clearDebuggerText();
        // A popup can only be opened inside a GUI frame, so a test sets the flag and the request
        // is carried out here, once.
        if (openPopup) {
            ImGui::OpenPopup("##popupCallindices");
            openPopup = false;
        }
        // Runs before inspect(), which rewrites the highlights: the call hovered in the popup must
        // be known by then for its tint to appear in the same frame.
        popupChosen = callIndicesPopup(debugger, workload);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Debugger under test", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // `key` and `createDrawCallMod` are filled in by this call when the mod button is pressed;
        // the tests read them after draw().
        inspect(debugger, nullptr, vi, workload, state.framebufferManager, services.textureCache, key, createDrawCallMod, nullptr);
        ImGui::End();
        overlay->endFrame();
    }
    void draw() { draw(frame); }

    // In the recorded lines, "> " stands before an open node, "+ " before a closed one and "- "
    // before a popup entry, and a button's label is in square brackets.
    static const std::vector<std::string>& lines() { return test_hooks::debuggerTextLines(); }
    // Whether a recorded line, leading spaces aside, equals `text`.
    static bool drew(const std::string& text) {
        return std::any_of(
            lines().begin(), lines().end(), [&](const std::string& line) { return line.substr(line.find_first_not_of(' ')) == text; });
    }
    static bool drewContaining(const std::string& text) {
        return std::any_of(lines().begin(), lines().end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // Uses the rectangle recorded when the item was drawn, so a draw() showing the label must come
    // first. The label is given without the record's markers. A missing label fails the test but
    // does not end it.
    static ImVec2 centre(const std::string& label) {
        float rect[4] = {};
        EXPECT_TRUE(test_hooks::debuggerItemRect(label, rect)) << label << " was not drawn";
        return ImVec2((rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
    }
    // Hovers, presses and releases the left button over a labelled item.
    void click(const std::string& label) {
        ImGuiIO& io = ImGui::GetIO();
        // Three frames are needed because the GUI library samples the mouse once per frame: one to
        // hover, one to press, and one to release, which is when a button reports its click. The
        // last frame drawn is the release frame, so results that last one frame can still be read
        // after click().
        io.MousePos = centre(label);
        draw();
        io.MouseDown[0] = true;
        draw();
        io.MouseDown[0] = false;
        draw();
        // Moves the mouse off the display without drawing, so that the next frame hovers nothing.
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }

    // Hand-built records.
    std::uint32_t addPair(std::uint32_t color = 0x100000, std::uint8_t siz = 2) {
        frame.fbPairs.emplace_back();
        frame.fbPairs.back().colorAddress = color;
        frame.fbPairs.back().colorSiz = siz;
        frame.fbPairs.back().depthAddress = 0x200000;
        // Returns the new pair's index: the first call gives 0 and leaves the count at 1.
        return frame.fbPairCount++;
    }
    DrawCall& addCall(std::uint32_t p, std::uint32_t q) {
        Projection& projection = frame.fbPairs[p].projections[q];
        // The projection must exist already. Growing the list may move the calls, so a reference
        // returned earlier for the same projection must not be used after the next addCall(); at()
        // looks the call up afresh instead.
        projection.drawCalls.resize(projection.drawCallCount + 1);
        // Kept in step with the calls added, since the draw call slider's range follows the total.
        frame.gameCallCount++;
        return projection.drawCalls[projection.drawCallCount++];
    }
    DrawCall& at(std::uint32_t p, std::uint32_t q, std::uint32_t c) { return frame.fbPairs[p].projections[q].drawCalls[c]; }

    std::unique_ptr<Inspector> overlay;
    DebuggerInspector debugger;
    Workload frame;
    VI vi;
    DrawCallKey key;
    bool createDrawCallMod = false;
    bool openPopup = false;
    bool popupChosen = false;
};

TEST_F(DebuggerWindowTest, WithoutPairsTheSlidersStopAtMinusOneAndTheStatisticsReadZero) {
    debugger.viewFramebuffer = 3;
    // With no pairs the upper limit is 0 - 1 = -1. The slider still shows the 3 in this frame
    // because the value is lowered only after it is drawn; the second draw() shows the corrected
    // value.
    draw();
    EXPECT_TRUE(drew("View Framebuffer -1..-1 = 3")) << "lowered after the slider";
    EXPECT_EQ(debugger.viewFramebuffer, -1);
    draw();
    EXPECT_TRUE(drew("View Framebuffer -1..-1 = -1"));
    EXPECT_TRUE(drew("View Depth Buffer = 0 (disabled)"));
    // The limits differ: this slider goes up to the number of calls, here 0, while the framebuffer
    // slider stops at the last index.
    EXPECT_TRUE(drew("View Draw Call -1..0 = -1"));
    for (const char* statistic : {"Draw calls: 0", "Triangles: 0", "Framebuffer Pairs: 0", "RDRAM Synchronizations: 0"}) {
        EXPECT_TRUE(drew(statistic)) << statistic;
    }
    // Sections without content are left out altogether instead of being drawn empty.
    EXPECT_FALSE(drewContaining("Warnings"));
    EXPECT_FALSE(drewContaining("S2D Commands"));
    EXPECT_FALSE(drewContaining("Framebuffers #"));
}

TEST_F(DebuggerWindowTest, TheDrawCallSliderAcceptsTheCallCountAndTheDepthBoxFollowsTheView) {
    const std::uint32_t p = addPair();
    const std::uint32_t q = frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle);
    for (int i = 0; i < 3; i++) {
        addCall(p, q);
    }
    addPair();
    // Three calls have the indices 0 to 2, yet 3 is accepted. With two pairs the framebuffer limit
    // is 2 - 1 = 1, so the 9 and 5 set further down become 3 and 1.
    debugger.viewDrawCall = 3;
    debugger.viewFramebuffer = 1;
    draw();
    EXPECT_TRUE(drew("View Draw Call -1..3 = 3")) << "one above the last index";
    EXPECT_TRUE(drew("View Framebuffer -1..1 = 1"));
    // drew() compares the whole line, so this also proves that the "(disabled)" seen without a
    // chosen framebuffer is gone.
    EXPECT_TRUE(drew("View Depth Buffer = 0"));
    debugger.viewDrawCall = 9;
    debugger.viewFramebuffer = 5;
    draw();
    EXPECT_EQ(debugger.viewDrawCall, 3);
    EXPECT_EQ(debugger.viewFramebuffer, 1);
}

TEST_F(DebuggerWindowTest, F4AndTheButtonTogglePause) {
    ImGuiIO& io = ImGui::GetIO();
    draw();
    EXPECT_TRUE(drew("[Pause (F4)]"));
    // The key table is indexed by SDL scancode, and the press is seen by the next frame.
    io.KeysDown[SDL_SCANCODE_F4] = true;
    draw();
    EXPECT_TRUE(debugger.paused);
    // The key is released before the button is tried, so that only the click can end the pause.
    io.KeysDown[SDL_SCANCODE_F4] = false;
    draw();
    EXPECT_TRUE(drew("[Resume (F4)]"));
    click("Resume (F4)");
    EXPECT_FALSE(debugger.paused);
}

TEST_F(DebuggerWindowTest, AHoveredPairHeaderTintsItsCallsForThatFrameOnly) {
    const std::uint32_t p0 = addPair();
    const std::uint32_t q0 = frame.fbPairs[p0].addProjection(0, Projection::Type::Rectangle);
    addCall(p0, q0);
    addCall(p0, q0);
    const std::uint32_t p1 = addPair(0x300000);
    addCall(p1, frame.fbPairs[p1].addProjection(0, Projection::Type::Triangle));
    // The first frame exists only to record where the header lies; without it there is no position
    // to put the mouse on.
    draw();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre("Framebuffers #0");
    draw();
    EXPECT_EQ(at(0, 0, 0).highlightColor, DebuggerColors::hovered());
    EXPECT_EQ(at(0, 0, 1).highlightColor, DebuggerColors::hovered());
    // The second pair's call stays untinted, so the tint is bound to the hovered header and not to
    // the whole frame.
    EXPECT_EQ(at(1, 0, 0).highlightColor, 0u);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    draw();
    EXPECT_EQ(at(0, 0, 0).highlightColor, 0u) << "the next frame rewrites every highlight";
    EXPECT_EQ(at(0, 0, 1).highlightColor, 0u);
}

TEST_F(DebuggerWindowTest, ThePopupListsValidEntriesAndChoosingOneOpensTheTreeThere) {
    const std::uint32_t p = addPair();
    const std::uint32_t q = frame.fbPairs[p].addProjection(0, Projection::Type::Perspective);
    addCall(p, q);
    addCall(p, q);
    draw(); // the window exists before the popup opens (a new window takes the focus)
    // Only the first entry fits the workload of one pair, one projection and two calls. The others
    // each break one index: call 2, pair 1 and projection 1.
    debugger.popupCallIndices = {{0, 0, 1}, {0, 0, 2}, {1, 0, 0}, {0, 1, 0}};
    openPopup = true;
    draw();
    EXPECT_TRUE(drew("- Framebuffers #0 - Perspective #0 - Call #1"));
    EXPECT_EQ(std::count_if(lines().begin(), lines().end(), [](const std::string& l) { return l.rfind("- Framebuffers", 0) == 0; }), 1)
        << "entries whose indices no longer fit are hidden";

    // Hovering the entry tints that call and keeps its tint through inspect
    // (a new popup is measured in its first frame, shown from the next).
    draw();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre("Framebuffers #0 - Perspective #0 - Call #1");
    draw();
    EXPECT_EQ(debugger.hoveredCall, (CallIndices {0, 0, 1}));
    EXPECT_EQ(at(0, 0, 1).highlightColor, DebuggerColors::hovered());
    EXPECT_EQ(at(0, 0, 0).highlightColor, 0u);
    // The mouse already rests on the entry, so press and release take one frame each.
    // `popupChosen` is overwritten by every draw() and has to be read right after the release
    // frame.
    io.MouseDown[0] = true;
    draw();
    io.MouseDown[0] = false;
    draw();
    EXPECT_TRUE(popupChosen);
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 0, 1}));
    // The choice and the opened tree appear in the same frame, because the popup sets the
    // selection before inspect() draws the tree.
    EXPECT_TRUE(drew("> Framebuffers #0")) << "the tree opened at the choice";
    EXPECT_TRUE(drew("> Call #1"));
    EXPECT_TRUE(drew("+ Call #0"));
    EXPECT_FALSE(debugger.openSelection) << "for one frame";

    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    draw();
    EXPECT_TRUE(debugger.popupCallIndices.empty()) << "a closed popup forgets its list";
    EXPECT_EQ(debugger.hoveredCall, noHoveredCall);
}

TEST_F(DebuggerWindowTest, VIRegistersDecodeAndAZeroScaleIsInfinite) {
    // The text expected below follows from fixed bit fields. In the burst value 0x39 = 57, 0x22 =
    // 34, 5 and 0x3E = 62 are read from the low end up; each half of the leap value is 0x0C15 =
    // 3093.
    vi.status = 0x0001324E; // type 16-bit, gamma dither, gamma, serrate, AA mode 3, pixel advance 3, dither filter
    // The low part is the scale and the high part the offset, both in units of 1/1024. X has scale
    // 0, hence infinity, and offset 0x100 = 256, hence 0.25. Y has 1024 / 0x200 = 2 and 0x80 /
    // 1024 = 0.125.
    vi.xScale = 0x01000000;
    vi.yScale = 0x00800200;
    vi.burst = 0x3E52239;
    vi.leap = 0x0C150C15;
    test_hooks::expandDebuggerItems(true);
    draw();
    for (const char* line : {"Type: 16_BIT", "Gamma Dither Enable: 1", "Gamma Correction Enable: 1", "Divot Enable: 0", "Serrate: 1",
             "Anti-Aliasing Mode: RESAMP_ONLY", "Pixel Advance: 3", "Dither Filter: 1", "H Sync Width: 57", "Color Width: 34",
             "V Sync Width: 5", "Color Start: 62", "Leap A: 3093", "Leap B: 3093", "X Scale: inf", "X Offset: 0.250000",
             "Y Scale: 2.000000", "Y Offset: 0.125000"}) {
        EXPECT_TRUE(drew(line)) << line;
    }
}

TEST_F(DebuggerWindowTest, TurningTheFreeCameraOnTakesAPerspectiveProjection) {
    frame.drawData.viewTransforms.push_back(makeTranslation({1, 2, 3}));
    frame.drawData.projTransforms.push_back(identity4x4());
    const std::uint32_t p = addPair();
    // The 1 passed here is not the projection's place in its pair: the source recorded below is
    // projection 0. The camera must end up with the translation pushed above.
    frame.fbPairs[p].addProjection(1, Projection::Type::Perspective);
    draw();
    click("Free Camera Enabled");
    EXPECT_TRUE(debugger.camera.enabled);
    EXPECT_EQ(debugger.camera.viewMatrix, makeTranslation({1, 2, 3}));
    ASSERT_TRUE(debugger.cameraSource.has_value());
    EXPECT_EQ(debugger.cameraSource->projectionIndex, 0u);
}

TEST_F(DebuggerWindowTest, ClickingAWarningOpensTheTreeAtItsCall) {
    const std::uint32_t p = addPair();
    const std::uint32_t q = frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle);
    addCall(p, q);
    // The warning names load 0, not a call. The first call has no loads, so the search for the
    // owner must pass over it and arrive at call 1.
    addCall(p, q).loadCount = 1;
    Warning warning;
    warning.kind = Warning::LoadOperation;
    warning.index = 0;
    warning.message = "Load outside TMEM";
    frame.warnings = {warning};
    frame.drawData.loadOperations.resize(1);
    test_hooks::expandDebuggerItems(true);
    draw();
    // Forced expansion ends before the click, so the tree no longer opens every node by itself.
    // The warning's position is still known from the frame just drawn.
    test_hooks::expandDebuggerItems(false);
    click("Load outside TMEM");
    EXPECT_EQ(debugger.selectedCall, (CallIndices {0, 0, 1}));
    EXPECT_EQ(debugger.selectedLoadIndex, 0);
}

// The tree's edge cases on one hand-built frame: a pair without framebuffer
// operations, a rectangle call with DsDx -1 and no tiles in one-cycle mode
// without force-blend, a pair holding a perspective call with a tile.
TEST_F(DebuggerWindowTest, TheTreeShowsWhatEachCallHasAndNothingElse) {
    const std::uint32_t p0 = addPair();
    const std::uint32_t rectangles = frame.fbPairs[p0].addProjection(0, Projection::Type::Rectangle);
    DrawCall& rect = addCall(p0, rectangles);
    // The value is printed twice, as an unsigned word and divided by 1024: -1 gives 4294967295 and
    // -0.000977, 1024 gives 1.0. The rectangle is in quarter pixels, so 4, 8, 12, 16 read as 1 to
    // 4 pixels.
    rect.dsdx = -1;
    rect.dtdy = 1024;
    rect.rect = FixedRect(4, 8, 12, 16);
    rect.triangleCount = 2;
    rect.otherModeL = 0x0C080000; // blender selectors set, force-blend clear
    const std::uint32_t p1 = addPair(0x300000);
    FramebufferOperation operation;
    operation.type = FramebufferOperationType::WriteChanges;
    operation.writeChanges.address = 0x300000;
    // Only the end list is filled, so the start node must be missing from this pair while the end
    // node is shown.
    frame.fbPairs[p1].endOperations = {operation};
    const std::uint32_t perspective = frame.fbPairs[p1].addProjection(0, Projection::Type::Perspective);
    DrawCall& textured = addCall(p1, perspective);
    textured.tileIndex = 0;
    textured.tileCount = 1;
    // The call's tile range, start 0 and count 1, points into this shared list, which must be long
    // enough before the tree is drawn.
    frame.drawData.callTiles.resize(1);
    test_hooks::expandDebuggerItems(true);
    draw();

    // The first pair: no operation nodes, rectangle contents only.
    const auto firstPair = std::find(lines().begin(), lines().end(), "> Framebuffers #0");
    const auto secondPair = std::find(lines().begin(), lines().end(), "> Framebuffers #1");
    // These checks stop the test, because the iterators bound the ranges built next and must point
    // at real lines.
    ASSERT_NE(firstPair, lines().end());
    ASSERT_NE(secondPair, lines().end());
    // The record is cut at the pair headers so that the absence of a line can be checked for one
    // pair alone; "Vertex contents", for example, is missing here but required in the second part.
    const std::vector<std::string> first(firstPair, secondPair);
    const auto has = [](const std::vector<std::string>& part, const std::string& text) {
        return std::any_of(part.begin(), part.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(has(first, "Framebuffer Operations"));
    EXPECT_TRUE(has(first, "Dsdx: 4294967295 (-0.000977)"));
    EXPECT_TRUE(has(first, "Dtdy: 1024 (1.000000)"));
    EXPECT_TRUE(has(first, "Rect: 4 8 12 16 (1.00 2.00 3.00 4.00)"));
    EXPECT_TRUE(has(first, "> Triangle contents"));
    EXPECT_FALSE(has(first, "Vertex contents"));
    EXPECT_FALSE(has(first, "Matrix group:"));
    EXPECT_FALSE(has(first, "Min/Max model matrix"));
    EXPECT_FALSE(has(first, "Texture tile"));
    EXPECT_TRUE(has(first, "Blender cycles computed: 0"));
    EXPECT_TRUE(has(first, "Blender simple emulation: 1"));
    EXPECT_FALSE(has(first, " / ("));
    EXPECT_FALSE(has(first, "Blender approximation"));

    const std::vector<std::string> second(secondPair, lines().end());
    EXPECT_TRUE(has(second, "> Framebuffer Operations(End)"));
    EXPECT_FALSE(has(second, "Framebuffer Operations(Start)"));
    EXPECT_TRUE(has(second, "> Operation #0 WriteChanges"));
    EXPECT_TRUE(has(second, "> Vertex contents"));
    EXPECT_TRUE(has(second, "Matrix group:"));
    EXPECT_TRUE(has(second, "> Texture tile #0:"));
    EXPECT_FALSE(has(second, "Triangle contents"));
}

TEST_F(DebuggerWindowTest, ASelectionForcesEveryOtherPairClosedForOneFrame) {
    for (std::uint32_t i = 0; i < 3; i++) {
        const std::uint32_t p = addPair(0x100000 + i * 0x100000);
        addCall(p, frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle));
        // Projection 0 is the one just added, so every pair holds two calls and the selection can
        // leave one of them closed.
        addCall(p, 0);
    }
    test_hooks::expandDebuggerItems(true);
    draw();
    test_hooks::expandDebuggerItems(false);
    EXPECT_TRUE(drew("> Framebuffers #0"));
    EXPECT_TRUE(drew("> Framebuffers #2"));

    // Sets by hand the two fields that a choice in the popup would set, so that the tree's
    // reaction is tested on its own.
    debugger.selectedCall = {1, 0, 1};
    debugger.openSelection = true;
    draw();
    EXPECT_TRUE(drew("+ Framebuffers #0"));
    EXPECT_TRUE(drew("> Framebuffers #1"));
    EXPECT_TRUE(drew("+ Framebuffers #2"));
    EXPECT_TRUE(drew("+ Call #0"));
    EXPECT_TRUE(drew("> Call #1"));
    EXPECT_FALSE(debugger.openSelection);
    // Afterwards the tree stays as it was left.
    draw();
    // No selection is pending any more: pair 1 stays open and pair 0 stays closed without being
    // forced.
    EXPECT_TRUE(drew("> Framebuffers #1"));
    EXPECT_TRUE(drew("+ Framebuffers #0"));
}

TEST_F(DebuggerWindowTest, CreateDrawCallModHandsTheCallsKey) {
    const std::uint32_t p = addPair();
    DrawCall& call = addCall(p, frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle));
    call.combineL = 0x11;
    call.combineH = 0x22;
    call.otherModeL = 0x33;
    call.otherModeH = 0x44;
    call.geometryMode = 0x55;
    // The call covers tiles 1 to 3 of the list; tile 0 lies outside it and must not show up in the
    // key.
    call.tileIndex = 1;
    call.tileCount = 3;
    frame.drawData.callTiles.resize(4);
    frame.drawData.callTiles[1].texture = 0xAAAA;
    frame.drawData.callTiles[2].texture = 0xBBBB;
    frame.drawData.callTiles[2].fromTileCopy = true; // a tile copy's id is no texture hash
    frame.drawData.callTiles[3].texture = 0;
    test_hooks::expandDebuggerItems(true);
    draw();
    // Drawing the button alone must not ask for a mod; only the click below may raise the flag.
    EXPECT_FALSE(createDrawCallMod);
    click("Create draw call mod");
    EXPECT_TRUE(createDrawCallMod) << "the frame of the click";
    DrawCallKey expected;
    // Only the first of the three tiles adds a hash. The second is a tile copy and the third has
    // texture 0, so the other slots keep the default that a fresh key has.
    expected.tmemHashes[0] = 0xAAAA;
    expected.combineL = 0x11;
    expected.combineH = 0x22;
    expected.otherModeL = 0x33;
    expected.otherModeH = 0x44;
    expected.geometryMode = 0x55;
    EXPECT_EQ(key, expected);
}

TEST_F(DebuggerWindowTest, ShaderDumpsWriteTheGeneratedTextWhereTheSaveDialogSays) {
    const fs::path folder = fs::temp_directory_path() / ("debugger-dump-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    ASSERT_TRUE(fs::create_directories(folder));
    const fs::path file = folder / "call.hlsl";
    // The new factory is installed before the dialogs are initialized, and its lambda owns a copy
    // of the path.
    test_hooks::setFileDialogBackend([file] { return std::make_unique<SaveAs>(file); });
    FileDialog::initialize();
    const std::uint32_t p = addPair();
    DrawCall& call = addCall(p, frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle));
    call.renderParams = {0x00FC1E1E, 0x00FFFE7C, 0x00502048, 0x00000000, 0};
    // The expected text comes from the same generator and the same parameters, so the test covers
    // the way from button to file, not the shader's content.
    const RasterShader::ShaderText generated = RasterShader::generateShaderText(call.renderParams);
    test_hooks::expandDebuggerItems(true);
    draw();
    const auto read = [&] {
        // Opened in binary so that the bytes are compared as written, with no line-end
        // translation.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // Both dumps go to the same file, so the first has to be read before the second replaces it.
    click("Dump Pixel Shader");
    EXPECT_EQ(read(), generated.pixel);
    click("Dump Vertex Shader");
    EXPECT_EQ(read(), generated.vertex);
    // Stops the test if a request is missing, since the lines below index into the list.
    ASSERT_EQ(SaveAs::requests.size(), 2u);
    EXPECT_EQ(SaveAs::requests[0].kind, FileDialogKind::SaveFile);
    EXPECT_EQ(SaveAs::requests[0].filters, (std::vector<FileDialogFilter> {toNativeFilter(FileFilter("HLSL", "hlsl"))}));
    FileDialog::finish();
    fs::remove_all(folder);
}

TEST_F(DebuggerWindowTest, TilesAndCommandsHandTheirHashToTheTexturePieces) {
    struct Row {
        std::uint64_t hash;
        ReplacementShift shift;
    };
    // The replaced pieces write into these local lists by reference, so they may only be called
    // while this test's body runs.
    std::vector<Row> rows;
    std::vector<std::uint64_t> dumps;
    debuggerPieces().textureRow = [&](DebuggerInspector&, TextureCache&, std::uint64_t hash, ReplacementShift shift) {
        rows.push_back({hash, shift});
    };
    debuggerPieces().dumpButtons = [&](DebuggerInspector&, TextureCache&, Workload&, const CallTile& tile, const DrawCall&) {
        dumps.push_back(tile.texture);
    };
    const std::uint32_t p = addPair();
    const std::uint32_t q = frame.fbPairs[p].addProjection(0, Projection::Type::Rectangle);
    // Bilinear one-cycle: Auto; point: None; bilinear copy: None.
    const std::uint32_t modes[] = {0x2000, 0x0000, 0x202000};
    frame.drawData.callTiles.resize(3);
    for (std::uint32_t i = 0; i < 3; i++) {
        DrawCall& call = addCall(p, q);
        call.otherModeH = modes[i];
        call.tileIndex = i;
        call.tileCount = 1;
        frame.drawData.callTiles[i].texture = 0x100 + i;
    }
    // The range covers calls 1 and 2 and leaves call 0 out, which the hover check at the end
    // relies on. Its hash differs from the three tile hashes, so the rows can be told apart.
    frame.commandRanges = {{0, 0, 1, 2, 0x777}};
    test_hooks::expandDebuggerItems(true);
    draw();
    // One row for the command and one for each of the three tiles. The command's row comes first
    // because its section is drawn before the tree.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].hash, 0x777u);
    EXPECT_EQ(rows[0].shift, ReplacementShift::Auto) << "S2D commands";
    EXPECT_EQ(rows[1].hash, 0x100u);
    EXPECT_EQ(rows[1].shift, ReplacementShift::Auto);
    EXPECT_EQ(rows[2].shift, ReplacementShift::None);
    EXPECT_EQ(rows[3].shift, ReplacementShift::None);
    // The dump buttons are asked for once per tile and not for the command, hence three entries
    // against four rows.
    EXPECT_EQ(dumps, (std::vector<std::uint64_t> {0x100, 0x101, 0x102}));

    // Hovering the S2D header tints the command's calls only.
    test_hooks::expandDebuggerItems(false);
    ImGui::GetIO().MousePos = centre("S2D Commands");
    draw();
    EXPECT_EQ(at(0, 0, 0).highlightColor, 0u);
    EXPECT_EQ(at(0, 0, 1).highlightColor, DebuggerColors::hovered());
    EXPECT_EQ(at(0, 0, 2).highlightColor, DebuggerColors::hovered());
}

// DL-B walked by the interpreter, every node of the tree opened, the combiner
// text stood in for by a marker (it is checked where it is built): the
// whole text against the reviewed file.
TEST_F(DebuggerWindowTest, TheTreeOfDLBMatchesItsReviewedText) {
    // The marker repeats its arguments, so the reviewed text still reveals a wrong combiner word
    // or cycle although the real wording is left out.
    debuggerPieces().colorCombinerText = [](std::uint32_t l, std::uint32_t h, std::uint32_t cycle) {
        char text[64];
        std::snprintf(text, sizeof(text), "<colour %08X %08X %u>", l, h, cycle);
        return std::string(text);
    };
    debuggerPieces().alphaCombinerText = [](std::uint32_t l, std::uint32_t h, std::uint32_t cycle) {
        char text[64];
        std::snprintf(text, sizeof(text), "<alpha %08X %08X %u>", l, h, cycle);
        return std::string(text);
    };
    test::DisplayListWriter list(memory, test::listAddress);
    test::FrameSkeleton::write(memory, list);
    startTask();
    run(list);
    // The interpreter publishes into a queue slot, and the slot alone does not prove what it
    // holds. Comparing the ids makes sure that the tree is drawn from the workload of this run.
    Workload& published = services.workloadQueue.slot(state.workloadSlot);
    ASSERT_EQ(published.workloadId, state.workloadId);
    test_hooks::expandDebuggerItems(true);
    draw(published);
    // From the tree's first pair on.
    const auto start = std::find(lines().begin(), lines().end(), "> Framebuffers #0");
    ASSERT_NE(start, lines().end());
    std::string text;
    for (auto it = start; it != lines().end(); ++it) {
        text += *it + "\n";
    }
    test::expectGolden(text, fs::path(OSTREL_APP_CPU_GOLDEN) / "debugger_tree_dl_b.txt");
}

} // namespace
} // namespace Ostrel
