// The draw calls under a point of the frame, for the debugger's popup.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ostrel/app/frame_debugger.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

struct PickHit {
    float depth = 0.0f;
    CallIndices call;
};

struct PickVertex {
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};

// The interpolated depth at (x, y) when the point lies inside the triangle
// (edges included); false outside it or for a triangle with no area.
bool depthInside(const std::array<PickVertex, 3>& t, float x, float y, float& depth) {
    const float e0x = t[1].x - t[0].x;
    const float e0y = t[1].y - t[0].y;
    const float e1x = t[2].x - t[0].x;
    const float e1y = t[2].y - t[0].y;
    const float px = x - t[0].x;
    const float py = y - t[0].y;
    const float d00 = e0x * e0x + e0y * e0y;
    const float d01 = e0x * e1x + e0y * e1y;
    const float d11 = e1x * e1x + e1y * e1y;
    const float d20 = px * e0x + py * e0y;
    const float d21 = px * e1x + py * e1y;
    const float denominator = d00 * d11 - d01 * d01;
    if (!(denominator != 0.0f)) {
        return false;
    }
    const float v = (d11 * d20 - d01 * d21) / denominator;
    const float w = (d00 * d21 - d01 * d20) / denominator;
    if (!(v >= 0.0f && w >= 0.0f && v + w <= 1.0f)) {
        return false;
    }
    depth = t[0].depth + (t[1].depth - t[0].depth) * v + (t[2].depth - t[0].depth) * w;
    return true;
}

// Triangle `triangle` of a call: through the index list into the RSP's
// screen positions for projections of transformed vertices, else from the
// raw vertex words. False when the recorded streams do not hold it.
bool callTriangle(const Workload& workload, const Projection& projection, const DrawCall& call, std::uint32_t triangle,
    std::array<PickVertex, 3>& vertices) {
    const DrawData& data = workload.drawData;
    for (std::uint32_t corner = 0; corner < 3; corner++) {
        if (projection.usesTriangleIndices()) {
            const std::size_t position = std::size_t {call.faceIndicesStart} + std::size_t {triangle} * 3 + corner;
            if (position >= data.faceIndices.size() || data.faceIndices[position] >= data.posScreen.size()) {
                return false;
            }
            const float4& screen = data.posScreen[data.faceIndices[position]];
            vertices[corner] = {screen.x, screen.y, screen.z};
        } else {
            const std::size_t word = (std::size_t {call.rectVertexIndex} + std::size_t {triangle} * 3 + corner) * 4;
            if (word + 3 > data.triPos.size()) {
                return false;
            }
            vertices[corner] = {data.triPos[word], data.triPos[word + 1], data.triPos[word + 2]};
        }
    }
    return true;
}

} // namespace

void pickCallsAt(DebuggerInspector& debugger, const Workload& workload, float x, float y) {
    // Rectangles are kept in quarter pixels; halves round away from zero.
    const double qx = std::round(double(x) * 4.0);
    const double qy = std::round(double(y) * 4.0);
    const std::uint32_t pairCount = std::min<std::uint32_t>(workload.fbPairCount, std::uint32_t(workload.fbPairs.size()));

    std::uint64_t total = 0;
    for (std::uint32_t p = 0; p < pairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t q = 0; q < pair.projectionCount && q < pair.projections.size(); q++) {
            total += pair.projections[q].drawCallCount;
        }
    }

    std::vector<PickHit> hits;
    std::uint64_t n = 0;
    for (std::uint32_t p = 0; p < pairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t q = 0; q < pair.projectionCount && q < pair.projections.size(); q++) {
            const Projection& projection = pair.projections[q];
            for (std::uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++, n++) {
                const DrawCall& call = projection.drawCalls[c];
                if (projection.type == Projection::Type::Rectangle) {
                    const FixedRect& rect = call.rect;
                    // Edges included: a point on the right or bottom edge is inside.
                    if (rect.lrx >= rect.ulx && rect.lry >= rect.uly && rect.ulx <= qx && qx <= rect.lrx && rect.uly <= qy &&
                        qy <= rect.lry) {
                        // Later rectangles are drawn over earlier ones: nearer.
                        hits.push_back({float(1.0 - double(n) / double(total)), {p, q, c}});
                    }
                    continue;
                }
                for (std::uint32_t t = 0; t < call.triangleCount; t++) {
                    std::array<PickVertex, 3> vertices;
                    if (!callTriangle(workload, projection, call, t, vertices)) {
                        break;
                    }
                    float depth = 0.0f;
                    if (depthInside(vertices, x, y, depth) && depth >= 0.0f && depth <= 1.0f) {
                        hits.push_back({depth, {p, q, c}});
                        break;
                    }
                }
            }
        }
    }
    if (hits.empty()) {
        return;
    }

    std::stable_sort(hits.begin(), hits.end(), [](const PickHit& a, const PickHit& b) { return a.depth < b.depth; });
    debugger.popupCallIndices.clear();
    for (const PickHit& hit : hits) {
        if (std::find(debugger.popupCallIndices.begin(), debugger.popupCallIndices.end(), hit.call) == debugger.popupCallIndices.end()) {
            debugger.popupCallIndices.push_back(hit.call);
        }
    }
    ImGui::OpenPopup("##popupCallindices");
}

} // namespace Ostrel
