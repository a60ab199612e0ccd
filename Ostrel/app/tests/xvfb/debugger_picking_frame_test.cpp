// Picking on a frame the renderer recorded: DL-A run in a window, its
// published Workload picked at points of the picture in a GUI context of
// the test's own. Over the textured square its call comes first and the
// clear (the whole picture's fill rectangle, the first call, farthest)
// last; the shaded square likewise; elsewhere only the clear; outside the
// picture nothing, and the list of the last hit stays.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "bare_gui_context.h"
#include "first_picture.h"
#include "frame_harness.h"
#include "gpu_test_support.h"
#include "ostrel/debugger_inspector.h"
#include "ostrel/gpu_workload_queue.h"
#include "ostrel/state.h"
#include "ostrel/workload.h"

namespace Ostrel {
namespace {

using PickingFrameTest = test::ValidatedWindowTest;

TEST_F(PickingFrameTest, TheCallsUnderTheMouseOfARecordedFrameNearestFirst) {
    test::FrameHarness harness(services());
    ASSERT_TRUE(harness.ready());
    test::DisplayListWriter list(harness.memory, test::FrameHarness::listAddress);
    test::FirstPicture::write(harness.memory, list);
    harness.showColorImage(test::FirstPicture::colorImage);
    harness.runFrame(list.start());
    harness.waitForPresents();
    const Workload& workload = harness.app->workloadQueue->slot(harness.app->state->workloadSlot);

    // DL-A's calls: the clear in a rectangle projection, the two squares in
    // the orthographic one, the textured one with a tile.
    CallIndices clear {0xFFFFFFFFu, 0, 0};
    CallIndices textured = clear;
    CallIndices shaded = clear;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        for (std::uint32_t q = 0; q < workload.fbPairs[p].projectionCount; q++) {
            const Projection& projection = workload.fbPairs[p].projections[q];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                const CallIndices call {p, q, c};
                if (projection.type == Projection::Type::Rectangle) {
                    clear = call;
                } else {
                    (projection.drawCalls[c].tileCount > 0 ? textured : shaded) = call;
                }
            }
        }
    }
    ASSERT_NE(clear.pairIndex, 0xFFFFFFFFu);
    ASSERT_NE(textured.pairIndex, 0xFFFFFFFFu);
    ASSERT_NE(shaded.pairIndex, 0xFFFFFFFFu);

    DebuggerInspector inspector;
    struct Case {
        const char* name;
        float x;
        float y;
        std::vector<CallIndices> expected;
    };
    using test::FirstPicture;
    const Case cases[] = {
        {"textured square", FirstPicture::texturedLeft + 8.5f, FirstPicture::texturedTop + 8.5f, {textured, clear}},
        {"shaded square", (FirstPicture::gouraudLeft + FirstPicture::gouraudRight) / 2.0f,
            (FirstPicture::gouraudTop + FirstPicture::gouraudBottom) / 2.0f, {shaded, clear}},
        {"background", 10.0f, 10.0f, {clear}},
        {"outside the picture: the last list stays", 400.0f, 300.0f, {clear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh GUI context each time: no popup left open by the last pick.
        const test::BareGuiContext context(320, 240);
        ImGui::NewFrame();
        inspector.pickCallsAt(workload, c.x, c.y);
        EXPECT_EQ(ImGui::IsPopupOpen("##popupCallindices"), c.x < 320.0f);
        ImGui::EndFrame();
        EXPECT_EQ(inspector.popupCallIndices, c.expected);
    }
    harness.end();
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
