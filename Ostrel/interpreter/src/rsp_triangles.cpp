// Triangles of the RSP: face indices in the pending draw call, the
// projections they are drawn under, the drawn areas they grow, and the marker
// triangles of the vertex depth test.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// A quarter-pixel edge of the clip-ratio rectangle: round((t − r × s) × 4),
// halves away from zero.
std::int32_t clipEdge(float translate, std::int16_t ratio, float scale) {
    return static_cast<std::int32_t>(std::lround((translate - static_cast<float>(ratio) * scale) * 4.0f));
}

// A quarter-pixel edge saturated to the 32-bit range, as FixedRect's pixel
// points make them.
std::int32_t saturatedEdge(double quarters) {
    return static_cast<std::int32_t>(
        std::clamp(quarters, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

// FixedRect().mergePixelPoint(low) then .mergePixelPoint(high) for corner
// extremes low <= high without a NaN: each edge only grows with its
// coordinate, so the upper-left edges are the low point's (truncated to
// quarter pixels) and the lower-right ones the high point's (its pixel
// rounded up).
FixedRect pixelBounds(float lowX, float lowY, float highX, float highY) {
    return FixedRect(saturatedEdge(std::trunc(static_cast<double>(lowX) * 4.0)), saturatedEdge(std::trunc(static_cast<double>(lowY) * 4.0)),
        saturatedEdge(std::ceil(static_cast<double>(highX)) * 4.0), saturatedEdge(std::ceil(static_cast<double>(highY)) * 4.0));
}

} // namespace

FixedRect RSP::clipRect() {
    const RSPViewport& viewport = viewportTop();
    const ClipRectInputs inputs {{std::bit_cast<std::uint32_t>(viewport.translate.x), std::bit_cast<std::uint32_t>(viewport.translate.y),
                                     std::bit_cast<std::uint32_t>(viewport.scale.x), std::bit_cast<std::uint32_t>(viewport.scale.y)},
        clipRatios};
    if (!clipRectValid || inputs != clipRectInputs) {
        const std::int32_t x1 = clipEdge(viewport.translate.x, clipRatios[0], viewport.scale.x);
        const std::int32_t y1 = clipEdge(viewport.translate.y, clipRatios[1], viewport.scale.y);
        const std::int32_t x2 = clipEdge(viewport.translate.x, clipRatios[2], viewport.scale.x);
        const std::int32_t y2 = clipEdge(viewport.translate.y, clipRatios[3], viewport.scale.y);
        lastClipRect = FixedRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        clipRectInputs = inputs;
        clipRectValid = true;
    }
    return lastClipRect;
}

Projection::Type RSP::projectionType() const {
    const float4x4& projection = projectionTop().projection;
    if (projection[3][3] == 0.0f && std::fabs(projection[1][1]) > 1e-6f) {
        return Projection::Type::Perspective;
    }
    return Projection::Type::Orthographic;
}

void RSP::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, bool vertexIndices) {
    const std::uint32_t mode = geometryMode();
    if ((mode & cullBothBits) == cullBothBits) {
        return; // both faces culled (also while no microcode set the bits)
    }
    Workload& workload = state->currentWorkload();
    DrawData& data = workload.drawData;
    std::array<std::uint32_t, 3> indices = {a, b, c};
    for (const std::uint32_t index : indices) {
        // Only vertices recorded into this Workload are read.
        const bool recorded = vertexIndices ? index < data.worldIndices.size()
                                            : index < slotCount && slotRecording[index] == workload.recordingId;
        if (!recorded) {
            return;
        }
    }

    state->rdp->checkFramebufferPair();
    const Projection::Type type = projectionType();
    if (!workload.fbPairs[workload.currentFramebufferPairIndex()].lastProjectionIs(viewProjIndex, type)) {
        state->flush();
        updateProjection(type);
    }
    DrawCall& call = state->drawCall;
    if (call.textureOn != textureOn || call.textureTile != textureTile || call.textureLevels != textureLevels) {
        call.textureOn = textureOn;
        call.textureTile = textureTile;
        call.textureLevels = textureLevels;
        markAttribute(DrawAttribute::Texture);
    }
    if (state->flushIfChanged()) {
        state->beginDrawCall();
    }

    if ((mode & cullBothBits) == cullFrontBits) {
        std::swap(indices[0], indices[2]); // front faces culled: the winding is reversed
    }
    if (!vertexIndices) {
        for (std::uint32_t& index : indices) {
            slotUsed.set(index);
            index = slotVertexIndex[index];
        }
    }
    const bool tiled = call.tileCount != 0;
    for (const std::uint32_t v : indices) {
        if (tiled) {
            state->rdp->extendTileCoordinates(data.tc[2 * std::size_t {v}], data.tc[2 * std::size_t {v} + 1]);
        }
        data.faceIndices.push_back(v);
        call.minWorldIndex = std::min(call.minWorldIndex, data.worldIndices[v]);
        call.maxWorldIndex = std::max(call.maxWorldIndex, data.worldIndices[v]);
    }

    // A triangle facing away counts for no drawn area (a NaN neither).
    bool visible = true;
    if ((mode & cullBothBits) != 0) {
        const float4& p0 = data.posScreen[indices[0]];
        const float4& p1 = data.posScreen[indices[1]];
        const float4& p2 = data.posScreen[indices[2]];
        const float hx = p1.x - p0.x;
        const float hy = p1.y - p0.y;
        const float gx = p2.x - p0.x;
        const float gy = p2.y - p0.y;
        visible = hy * gx - gy * hx >= 0.0f;
    }
    const FixedRect& scissor = state->rdp->scissor();
    if (visible && !scissor.isNull()) {
        FramebufferPair& pair = workload.fbPairs[workload.currentFramebufferPairIndex()];
        pair.rect.merge(scissor);
        // The corners' extremes give the same edges as the corners one by
        // one (the edge roundings only grow with the coordinate); a corner
        // with a NaN coordinate is left out.
        float lowX = std::numeric_limits<float>::infinity();
        float lowY = lowX;
        float highX = -lowX;
        float highY = -lowX;
        bool anyCorner = false;
        for (const std::uint32_t v : indices) {
            const float x = data.posScreen[v].x;
            const float y = data.posScreen[v].y;
            if (std::isnan(x) || std::isnan(y)) {
                continue;
            }
            lowX = std::min(lowX, x);
            lowY = std::min(lowY, y);
            highX = std::max(highX, x);
            highY = std::max(highY, y);
            anyCorner = true;
        }
        const FixedRect bounds = anyCorner ? pixelBounds(lowX, lowY, highX, highY) : FixedRect();
        const FixedRect area = clipRect().intersection(scissor.intersection(bounds));
        if (!area.isNull()) {
            pair.drawColorArea.merge(area);
            if ((otherMode().low & OtherMode::Z_UPD) != 0) {
                pair.drawDepthArea.merge(area);
            }
        }
    }
    call.triangleCount++;
}

void RSP::updateProjection(Projection::Type type) {
    Workload& workload = state->currentWorkload();
    DrawData& data = workload.drawData;
    if (projectionGroups.changed != 0) {
        projectionGroups.recordIndex = static_cast<std::uint32_t>(data.transformGroups.size());
        data.transformGroups.push_back(projectionGroups.top());
        projectionGroups.changed = 0;
    }
    if (projectionChanged != 0 || viewportChanged != 0) {
        const ProjectionLevel& level = projectionTop();
        viewProjIndex = static_cast<std::uint16_t>(data.viewTransforms.size());
        workload.transformAddressMap.emplace(level.physicalAddress, static_cast<std::uint32_t>(data.viewProjGroupIndices.size()));
        data.viewTransforms.push_back(multiply(viewBasisInverse, level.view));
        data.projTransforms.push_back(multiply(projectionBasisInverse, level.projection));
        data.viewProjTransforms.push_back(multiply(combinedBasisInverse, level.viewProj));
        data.viewProjGroupIndices.push_back(projectionGroups.recordIndex);
        data.rspViewports.push_back(viewportTop());
        data.viewportOrigins.push_back(viewportOrigins[top(viewportDepth)]);
        data.viewportClipRatios.push_back(clipRatios);
        projectionChanged = 0;
        viewportChanged = 0;
    }
    projectionSlot = static_cast<std::int32_t>(state->currentFramebufferPair().addProjection(viewProjIndex, type));
}

void RSP::vertexTestZ(std::uint8_t slot) {
    std::uint32_t vertex = 0;
    if (!slotVertex(slot, vertex)) {
        return;
    }
    testZMode = 1;
    testZVertex = vertex;
    markAttribute(DrawAttribute::Extended);
    addTriangle(slot, slot, slot, false);
    testZMode = 0;
    markAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    testZMode = 2;
    markAttribute(DrawAttribute::Extended);
    addTriangle(testZVertex, testZVertex, testZVertex, true);
    testZMode = 0;
    markAttribute(DrawAttribute::Extended);
}

} // namespace Ostrel
