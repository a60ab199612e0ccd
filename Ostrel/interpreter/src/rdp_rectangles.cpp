// Fill and texture rectangles and raw RDP triangles as draw calls of the
// current framebuffer pair.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// Two clip-space triangles covering the whole quad (x, y, z, w per vertex);
// the render workers place it on the call's rectangle.
constexpr float rectanglePositions[24] = {
    -1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, -1.0f, -1.0f, 0.0f, 1.0f, //
    1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, -1.0f, -1.0f, 0.0f, 1.0f, //
};

// Quarter-pixel coordinates wrap like the 32-bit values they are; offsets
// come from display lists.
std::int32_t addWrapping(std::int32_t a, std::int32_t b) {
    // Signed overflow is undefined in C++, so the sum is taken in unsigned arithmetic, where it
    // wraps modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A value saturated to the 32-bit range (NaN gives 0).
std::int32_t saturated(double value) {
    // NaN fails both range tests below and would reach the cast, so it has to leave here.
    if (std::isnan(value)) {
        return 0;
    }
    // Converting a double outside the target range to an integer is undefined. Both limits are
    // exact as doubles, and infinities are caught by these two tests.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t truncated(float value) {
    return saturated(std::trunc(static_cast<double>(value)));
}

std::int32_t ceiled(float value) {
    return saturated(std::ceil(static_cast<double>(value)));
}

// A texture coordinate d pixels into the rectangle: ((d × step × 4 + start ×
// 128) >> 7) / 32 texels, start in 10.5 and step in 5.10.
float texelAt(std::int64_t pixels, std::int16_t step, std::int16_t start) {
    // With start 64 (2.0 texels), step 1024 (1.0 per pixel) and 10 pixels: (40960 + 8192) >> 7 =
    // 384, and 384 / 32 = 12.0. The 64-bit pixel count keeps the products from overflowing 32
    // bits.
    return static_cast<float>((pixels * step * 4 + std::int64_t {start} * 128) >> 7) / 32.0f;
}

} // namespace

void RDP::fillRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) {
    fillRectAligned(ulx, uly, lrx, lry, rectAlign);
}

void RDP::fillRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align) {
    // Equal edges pass: in copy or fill mode the rounding below turns 8..8 into 8..11, one pixel
    // wide.
    if (lrx < ulx || lry < uly) {
        return;
    }
    if ((otherModeH & OtherMode::copyOrFill) != 0) {
        lrx |= 3;
        lry |= 3;
    }
    // The zero coordinates and steps still make drawRect append texture coordinates, so a fill
    // keeps the vertex arrays the same length as a texture rectangle does.
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, align);
}

void RDP::texRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile, std::int16_t s, std::int16_t t,
    std::int16_t dsdx, std::int16_t dtdy, bool flip) {
    texRectAligned(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlign);
}

void RDP::texRectAligned(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::uint8_t tile, std::int16_t s,
    std::int16_t t, std::int16_t dsdx, std::int16_t dtdy, bool flip, const AlignRecord& align) {
    // Must precede drawRect, which calls flushIfChanged and then reads the draw call's tile range.
    setTextureState(tile, 1);
    if (cycleType() == CycleType::Copy) {
        lrx |= 3;
        lry |= 3;
        // A step of 4096 (4.0 texels) becomes 1024 (1.0 per pixel), the unit texelAt expects. dtdy
        // stays as it is, since rows are still stepped one at a time.
        dsdx = static_cast<std::int16_t>(dsdx >> 2); // copy mode writes four pixels per step
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, align);
}

void RDP::setTextureState(std::uint8_t tile, std::uint8_t levels) {
    DrawCall& call = state->drawCall;
    // Marking only on a real difference lets successive triangle batches with the same tile and
    // level count stay in one draw call.
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != levels) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = levels;
        mark(DrawAttribute::Texture);
    }
}

void RDP::drawRect(std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, std::int16_t s, std::int16_t t,
    std::int16_t dsdx, std::int16_t dtdy, bool flip, const AlignRecord& align) {
    if ((otherModeH & OtherMode::copyOrFill) != 0) {
        // Rounds down to a whole pixel, 42 to 40 and -3 to -4. It comes before the offsets, so an
        // offset can still put the edge part-way into a pixel.
        ulx &= ~3;
        uly &= ~3;
    }
    ulx = addWrapping(ulx, align.offsetUlx);
    uly = addWrapping(uly, align.offsetUly);
    lrx = addWrapping(lrx, align.offsetLrx);
    lry = addWrapping(lry, align.offsetLry);

    // "Fix LR with Scissor": a lower-right edge within a pixel of the
    // scissor's snaps onto it, closing the gap games leave at the screen edge.
    const FixedRect& scissorRect = scissor();
    const EnhancementConfiguration* enhancements = state->ext.enhancementConfig;
    if (enhancements != nullptr && enhancements->fixRectLR && !scissorRect.isNull()) {
        // The unit is a quarter pixel, so a distance of up to 4 snaps: with the scissor edge at
        // 1280, 1276 moves and 1275 does not. The second test keeps a rectangle that starts at or
        // beyond the scissor's edge from being turned inside out. Widening to 64 bits keeps the
        // subtraction from overflowing.
        if (std::llabs(std::int64_t {lrx} - scissorRect.lrx) < 5 && scissorRect.lrx > ulx) {
            lrx = scissorRect.lrx;
        }
        if (std::llabs(std::int64_t {lry} - scissorRect.lry) < 5 && scissorRect.lry > uly) {
            lry = scissorRect.lry;
        }
    }
    ulx = applyOrigin(ulx, align.leftOrigin);
    lrx = applyOrigin(lrx, align.rightOrigin);

    const FixedRect rect(ulx, uly, lrx, lry);
    // Leaving before the flush means an empty rectangle adds no projection and no vertices.
    if (rect.isEmpty()) {
        return;
    }
    checkFramebufferPair();
    state->flush(); // every rectangle is a draw call of its own

    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = state->currentFramebufferPair();
    // Consecutive rectangles share one projection, though each has its own draw call.
    if (!pair.lastProjectionIs(0, Projection::Type::Rectangle)) {
        pair.addProjection(0, Projection::Type::Rectangle);
    }
    const FixedRect visible = scissorRect.isNull() ? FixedRect() : scissorRect.intersection(rect);
    if (!scissorRect.isNull()) {
        // The pair's rect grows by the whole scissor, but the drawn areas only by the part of the
        // rectangle inside it. With a null scissor none of them grow, yet the vertices are still
        // recorded.
        pair.rect.merge(scissorRect);
        if (!visible.isNull()) {
            pair.drawColorArea.merge(visible);
            if ((otherModeL & OtherMode::Z_UPD) != 0) {
                pair.drawDepthArea.merge(visible);
            }
        }
    }

    // The result is kept because the call's fields must be filled in before beginDrawCall runs.
    const bool changed = state->flushIfChanged();
    DrawCall& call = state->drawCall;
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    call.rect = rect;
    call.dsdx = dsdx;
    call.dtdy = dtdy;
    call.rectLeftOrigin = align.leftOrigin;
    call.rectRightOrigin = align.rightOrigin;
    call.rectRenderMode = rectRenderMode;
    call.vertexRenderMode = vertexRenderMode;
    if (changed) {
        state->beginDrawCall();
    }

    DrawData& data = workload.drawData;
    // Six vertices: four floats each for position and colour here, two for texture coordinates
    // below. The three arrays must grow by the same number of vertices.
    data.triPos.insert(data.triPos.end(), std::begin(rectanglePositions), std::end(rectanglePositions));
    data.triCol.insert(data.triCol.end(), 24, 0.0f);

    // Texture coordinates. A rectangle starting part-way into a pixel row
    // samples its first row one step later.
    const float tOffset = (uly & 3) != 0 ? static_cast<float>(dtdy >> 5) / 32.0f : 0.0f;
    const std::int64_t width = rect.width(true, true);
    const std::int64_t height = rect.height(true, true);
    // In a flipped rectangle s advances down the screen and t across it, so the spans trade
    // places.
    const std::int64_t sSpan = flip ? height : width;
    const std::int64_t tSpan = flip ? width : height;
    const float s0 = static_cast<float>(s) / 32.0f;
    const float t0 = static_cast<float>(t) / 32.0f + tOffset;
    const float s1 = texelAt(sSpan, dsdx, s);
    const float t1 = texelAt(tSpan, dtdy, t) + tOffset;
    if (flip) {
        // The corners follow rectanglePositions: top left, top right, bottom left, then bottom
        // right, top right, bottom left. Flipping exchanges the values at top right and bottom
        // left.
        data.triTc.insert(data.triTc.end(), {s0, t0, s0, t1, s1, t0, s1, t1, s0, t1, s1, t0});
    } else {
        data.triTc.insert(data.triTc.end(), {s0, t0, s1, t0, s0, t1, s1, t1, s1, t0, s0, t1});
    }
    call.triangleCount += 2;

    // Texel bounds of the call's tiles: the whole rectangle when the scissor
    // shows all of it, else only the visible part.
    if (call.tileCount == 0) {
        return;
    }
    if (scissorRect.isNull() || scissorRect.fullyContains(rect)) {
        // Two opposite corners are enough, even with negative steps, because addTilePoint takes a
        // minimum and maximum on each axis.
        addTilePoint(s0, t0);
        addTilePoint(s1, t1);
    } else if (!visible.isNull()) {
        // Distances are measured from the rectangle's own corner, so the clipped part keeps its
        // place in the texture: 20 pixels cut off the left at 1.0 texel per pixel start s 20
        // texels later.
        std::int64_t nearS = visible.left(true) - rect.left(true);
        std::int64_t nearT = visible.top(true) - rect.top(true);
        std::int64_t farS = visible.right(true) - rect.left(true);
        std::int64_t farT = visible.bottom(true) - rect.top(true);
        if (flip) {
            std::swap(nearS, nearT);
            std::swap(farS, farT);
        }
        addTilePoint(texelAt(nearS, dsdx, s), texelAt(nearT, dtdy, t) + tOffset);
        addTilePoint(texelAt(farS, dsdx, s), texelAt(farT, dtdy, t) + tOffset);
    }
}

void RDP::addTilePoint(float s, float t) {
    // Conversion would turn NaN into 0 and wrongly stretch the bounds to the texture's origin.
    if (std::isnan(s) || std::isnan(t)) {
        return;
    }
    const DrawCall& call = state->drawCall;
    std::vector<CallTile>& callTiles = state->currentWorkload().drawData.callTiles;
    // The bounds widen to whole texels: s = 3.25 gives a low of 3 and a high of 4.
    const std::int32_t lowS = truncated(s);
    const std::int32_t lowT = truncated(t);
    const std::int32_t highS = ceiled(s);
    const std::int32_t highT = ceiled(t);
    for (std::uint32_t i = call.tileIndex; i < call.tileIndex + call.tileCount && i < callTiles.size(); i++) {
        CallTile& tile = callTiles[i];
        tile.minS = std::min(tile.minS, lowS);
        tile.minT = std::min(tile.minT, lowT);
        tile.maxS = std::max(tile.maxS, highS);
        tile.maxT = std::max(tile.maxT, highT);
    }
}

void RDP::extendTileCoordinates(float s, float t) {
    addTilePoint(s, t);
}

void RDP::drawTriangles(
    std::uint32_t count, const float* positions, const float* texcoords, const float* colors, std::uint8_t tile, std::uint8_t levelCount) {
    // levelCount counts the levels beyond the first, so 0 stores 1, the value texRectAligned
    // passes.
    setTextureState(tile, static_cast<std::uint8_t>(levelCount + 1));
    checkFramebufferPair();

    Workload& workload = state->currentWorkload();
    FramebufferPair& pair = state->currentFramebufferPair();
    // Unlike drawRect, this flushes unconditionally only when the projection type changes, so
    // batches with unchanged state add to the same draw call.
    if (!pair.lastProjectionIs(0, Projection::Type::Triangle)) {
        state->flush();
        pair.addProjection(0, Projection::Type::Triangle);
    }
    const bool changed = state->flushIfChanged();
    DrawCall& call = state->drawCall;
    call.minWorldIndex = 0;
    call.maxWorldIndex = 0;
    if (changed) {
        state->beginDrawCall();
    }

    // The caller's arrays must hold 12 position, 6 texture coordinate and 12 colour floats per
    // triangle.
    const std::size_t vertices = std::size_t {count} * 3;
    DrawData& data = workload.drawData;
    data.triPos.insert(data.triPos.end(), positions, positions + vertices * 4);
    data.triTc.insert(data.triTc.end(), texcoords, texcoords + vertices * 2);
    data.triCol.insert(data.triCol.end(), colors, colors + vertices * 4);
    call.triangleCount += count;

    const FixedRect& scissorRect = scissor();
    // The triangles are already recorded at this point; a null scissor only skips the area
    // tracking.
    if (scissorRect.isNull()) {
        return;
    }
    pair.rect.merge(scissorRect);
    FixedRect bounds;
    // Only x and y of each position count towards the bounds, and they are taken as pixels, unlike
    // the clip-space corners of rectanglePositions.
    for (std::size_t v = 0; v < vertices; v++) {
        bounds.mergePixelPoint(positions[v * 4], positions[v * 4 + 1]);
    }
    const FixedRect visible = bounds.intersection(scissorRect);
    if (!visible.isNull()) {
        pair.drawColorArea.merge(visible);
        if ((otherModeL & OtherMode::Z_UPD) != 0) {
            pair.drawDepthArea.merge(visible);
        }
    }
}

} // namespace Ostrel
