// Picking the draw calls under a point: hand-made workloads of rectangle,
// indexed-triangle and raw-triangle projections, picked inside a GUI frame
// of a bare context so that the popup's opening can be seen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bare_gui_context.h"
#include "ostrel/app/frame_debugger.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {
namespace {

constexpr const char* pickPopupName = "##popupCallindices";

// One GUI frame of a context of its own, for as long as the object lives.
class PickingGuiFrame {
public:
    PickingGuiFrame() { ImGui::NewFrame(); }
    ~PickingGuiFrame() { ImGui::EndFrame(); }
    PickingGuiFrame(const PickingGuiFrame&) = delete;
    PickingGuiFrame& operator=(const PickingGuiFrame&) = delete;

private:
    test::BareGuiContext context {320, 240};
};

// A workload built projection by projection in its last pair.
struct PickingWorkload {
    Workload workload;

    PickingWorkload& pair() {
        workload.fbPairs.emplace_back();
        workload.fbPairCount = std::uint32_t(workload.fbPairs.size());
        return *this;
    }
    Projection& projection(Projection::Type type) {
        FramebufferPair& last = workload.fbPairs.back();
        last.projections.emplace_back();
        last.projectionCount = std::uint32_t(last.projections.size());
        last.projections.back().type = type;
        return last.projections.back();
    }
    static void add(Projection& projection, const DrawCall& call) {
        projection.drawCalls.push_back(call);
        projection.drawCallCount = std::uint32_t(projection.drawCalls.size());
    }
    // A rectangle call, edges in quarter pixels.
    static void rectangle(Projection& projection, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        DrawCall call;
        call.rect = FixedRect(left, top, right, bottom);
        call.triangleCount = 2;
        add(projection, call);
    }
    // An indexed call: its triangles' corners appended as new transformed
    // vertices, reached through the index list in reverse vertex order (so
    // that the index list, not the vertex order, must be followed).
    void indexed(Projection& projection, const std::vector<std::array<float4, 3>>& triangles) {
        DrawData& data = workload.drawData;
        DrawCall call;
        call.faceIndicesStart = std::uint32_t(data.faceIndices.size());
        call.triangleCount = std::uint32_t(triangles.size());
        // A decoy vertex first, so that no index equals its position in the list.
        data.posScreen.push_back({1000, 1000, 0.5f, 1});
        const auto first = std::uint32_t(data.posScreen.size());
        for (auto it = triangles.rbegin(); it != triangles.rend(); ++it) {
            for (int corner = 2; corner >= 0; corner--) {
                data.posScreen.push_back((*it)[corner]);
            }
        }
        const auto count = std::uint32_t(triangles.size());
        for (std::uint32_t t = 0; t < count; t++) {
            for (std::uint32_t corner = 0; corner < 3; corner++) {
                data.faceIndices.push_back(first + (count - 1 - t) * 3 + (2 - corner));
            }
        }
        add(projection, call);
    }
    // A raw-triangle call: four words per vertex (x, y, depth, w).
    void raw(Projection& projection, const std::vector<std::array<float4, 3>>& triangles) {
        DrawData& data = workload.drawData;
        DrawCall call;
        call.rectVertexIndex = std::uint32_t(data.triPos.size() / 4);
        call.triangleCount = std::uint32_t(triangles.size());
        for (const auto& triangle : triangles) {
            for (const float4& corner : triangle) {
                data.triPos.insert(data.triPos.end(), {corner.x, corner.y, corner.z, corner.w});
            }
        }
        add(projection, call);
    }
};

// The right triangle (0, 0), (20, 0), (0, 20), moved by `offset` on both
// axes, with every corner at `depth`.
std::array<float4, 3> flatPickTriangle(float depth, float offset = 0.0f) {
    return {float4 {offset, offset, depth, 1}, float4 {offset + 20, offset, depth, 1}, float4 {offset, offset + 20, depth, 1}};
}

std::vector<CallIndices> pickAt(const Workload& workload, float x, float y, bool* opened = nullptr) {
    PickingGuiFrame frame;
    DebuggerInspector inspector;
    pickCallsAt(inspector, workload, x, y);
    if (opened != nullptr) {
        *opened = ImGui::IsPopupOpen(pickPopupName);
    }
    return inspector.popupCallIndices;
}

using PickedCalls = std::vector<CallIndices>;

TEST(DebuggerPickingTest, RectanglesByQuarterPixelEdgesLaterFirst) {
    PickingWorkload builder;
    builder.pair();
    Projection& rects = builder.projection(Projection::Type::Rectangle);
    PickingWorkload::rectangle(rects, 0, 0, 40, 40);   // pixels 0-10
    PickingWorkload::rectangle(rects, 20, 20, 60, 60); // pixels 5-15
    PickingWorkload::rectangle(rects, 8, 8, 4, 80);    // right before left: empty
    PickingWorkload::rectangle(rects, 100, 0, 100, 8); // zero width: still a column

    struct Case {
        const char* name;
        float x;
        float y;
        PickedCalls expected;
    };
    const Case cases[] = {
        {"overlap: the later first", 7.5f, 7.5f, {{0, 0, 1}, {0, 0, 0}}},
        {"right edge inside", 10.0f, 2.0f, {{0, 0, 0}}},
        {"bottom edge inside", 2.0f, 10.0f, {{0, 0, 0}}},
        {"40.4 rounds to the edge", 10.1f, 2.0f, {{0, 0, 0}}},
        {"40.5 rounds away from it", 10.125f, 2.0f, {}},
        {"-0.5 rounds away from zero", -0.125f, 2.0f, {}},
        {"the empty rectangle's inside", 1.5f, 15.0f, {}},
        {"zero width", 25.0f, 1.0f, {{0, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        EXPECT_EQ(pickAt(builder.workload, c.x, c.y, &opened), c.expected);
        EXPECT_EQ(opened, !c.expected.empty());
    }
}

TEST(DebuggerPickingTest, NothingUnderThePointKeepsTheListAndOpensNothing) {
    PickingWorkload builder;
    builder.pair();
    PickingWorkload::rectangle(builder.projection(Projection::Type::Rectangle), 0, 0, 40, 40);
    PickingGuiFrame frame;
    DebuggerInspector inspector;
    inspector.popupCallIndices = {{3, 2, 1}, {0, 0, 5}};
    pickCallsAt(inspector, builder.workload, 50.0f, 50.0f);
    EXPECT_EQ(inspector.popupCallIndices, (PickedCalls {{3, 2, 1}, {0, 0, 5}}));
    EXPECT_FALSE(ImGui::IsPopupOpen(pickPopupName));

    // A hit replaces the list as a whole.
    pickCallsAt(inspector, builder.workload, 5.0f, 5.0f);
    EXPECT_EQ(inspector.popupCallIndices, (PickedCalls {{0, 0, 0}}));
    EXPECT_TRUE(ImGui::IsPopupOpen(pickPopupName));
}

TEST(DebuggerPickingTest, IndexedTrianglesByInterpolatedDepth) {
    PickingWorkload builder;
    builder.pair();
    Projection& perspective = builder.projection(Projection::Type::Perspective);
    builder.indexed(perspective, {flatPickTriangle(0.3f)});
    builder.indexed(perspective, {flatPickTriangle(0.6f)});
    // Out of range where it covers the point: ignored.
    builder.indexed(perspective, {flatPickTriangle(1.5f)});
    builder.indexed(perspective, {flatPickTriangle(-0.2f)});
    // The first triangle out of range, the second in range: the call counts
    // with the second.
    builder.indexed(perspective, {flatPickTriangle(-0.5f), flatPickTriangle(0.45f)});
    // Depth interpolated across the triangle: 0 at the right-angle corner,
    // 1 at the other two; at (5, 5) v = w = 0.25, so 0.5.
    builder.indexed(perspective, {{float4 {0, 0, 0.0f, 1}, float4 {20, 0, 1.0f, 1}, float4 {0, 20, 1.0f, 1}}});
    Projection& orthographic = builder.projection(Projection::Type::Orthographic);
    builder.indexed(orthographic, {flatPickTriangle(0.1f, 30.0f)});

    EXPECT_EQ(pickAt(builder.workload, 5.0f, 5.0f), (PickedCalls {{0, 0, 0}, {0, 0, 4}, {0, 0, 5}, {0, 0, 1}}));
    // On the diagonal edge (v + w = 1) still inside; just past it outside.
    EXPECT_EQ(pickAt(builder.workload, 10.0f, 10.0f).size(), 4u);
    EXPECT_EQ(pickAt(builder.workload, 10.5f, 10.5f), PickedCalls {});
    EXPECT_EQ(pickAt(builder.workload, 31.0f, 31.0f), (PickedCalls {{0, 1, 0}}));
}

TEST(DebuggerPickingTest, RawTrianglesAndRectanglesAcrossPairs) {
    PickingWorkload builder;
    builder.pair();
    Projection& triangles = builder.projection(Projection::Type::Triangle);
    builder.raw(triangles, {flatPickTriangle(0.9f, 100.0f)}); // elsewhere: its raw vertices come first
    builder.raw(triangles, {flatPickTriangle(0.2f)});
    builder.pair();
    Projection& rects = builder.projection(Projection::Type::Rectangle);
    PickingWorkload::rectangle(rects, 0, 0, 40, 40);
    // Four calls in all: the first rectangle is the third (n = 2 of T = 4), depth 0.5.
    PickingWorkload::rectangle(builder.projection(Projection::Type::Rectangle), 200, 200, 240, 240);

    EXPECT_EQ(pickAt(builder.workload, 2.0f, 2.0f), (PickedCalls {{0, 0, 1}, {1, 0, 0}}));
    // The second call's corners (raw vertices 3 to 5) moved behind the rectangle.
    for (std::size_t vertex = 3; vertex < 6; vertex++) {
        builder.workload.drawData.triPos[vertex * 4 + 2] = 0.7f;
    }
    EXPECT_EQ(pickAt(builder.workload, 2.0f, 2.0f), (PickedCalls {{1, 0, 0}, {0, 0, 1}}));
    EXPECT_EQ(pickAt(builder.workload, 105.0f, 105.0f), (PickedCalls {{0, 0, 0}}));
}

TEST(DebuggerPickingTest, StreamsTooShortForACallAddNothing) {
    PickingWorkload builder;
    builder.pair();
    builder.indexed(builder.projection(Projection::Type::Perspective), {flatPickTriangle(0.5f)});
    builder.raw(builder.projection(Projection::Type::Triangle), {flatPickTriangle(0.6f)});
    DrawCall& indexed = builder.workload.fbPairs[0].projections[0].drawCalls[0];
    DrawCall& raw = builder.workload.fbPairs[0].projections[1].drawCalls[0];
    indexed.faceIndicesStart = 1; // its third index lies past the list's end
    raw.rectVertexIndex = 1;      // its third vertex lies past the raw vertices' end
    EXPECT_EQ(pickAt(builder.workload, 2.0f, 2.0f), PickedCalls {});
    // From their true starts the same calls are found.
    indexed.faceIndicesStart = 0;
    raw.rectVertexIndex = 0;
    EXPECT_EQ(pickAt(builder.workload, 2.0f, 2.0f), (PickedCalls {{0, 0, 0}, {0, 1, 0}}));
}

} // namespace
} // namespace Ostrel
