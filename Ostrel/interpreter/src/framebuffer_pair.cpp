/*
 * Collects a frame's drawing into nested lists: a Workload holds framebuffer pairs, a pair holds
 * projections, a projection holds draw calls. addFramebufferPair opens a pair, addProjection opens
 * a projection in it, and addDrawCall appends to the last projection, so they must be called in
 * that order. Counters mark how much of each list is in use; the vectors grow ahead of need and
 * their slots are reused, so a vector's size does not tell how many entries are valid. Alongside
 * the calls, a pair gathers facts such as depth use and dither modes, which later steps read
 * instead of walking the calls.
 */
#include "ostrel/interpreter/framebuffer_pair.h"

#include <algorithm>

#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

void FramebufferPair::reset() {
    colorAddress = 0;
    colorFmt = 0;
    colorSiz = 0;
    colorWidth = 0;
    colorNeedsSync = 0;
    depthAddress = 0;
    depthNeedsSync = 0;
    flags = 0;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = false;
    depthWrite = false;
    syncRequired = false;
    // Starts true because addDrawCall can only turn it off, by and-ing in each call.
    fillOnly = true;
    discardAddresses.clear();
    startOperations.clear();
    endOperations.clear();
    ditherCounts = {};
    rect.reset();
    drawColorArea.reset();
    drawDepthArea.reset();
    flushReason = FlushReason::None;
}

void Projection::reset(Type newType, std::uint32_t newTransformIndex) {
    type = newType;
    transformIndex = newTransformIndex;
    drawCallCount = 0;
    lightAccumulator.reset();
    lightCount = 0;
    scissor.reset();
}

} // namespace Ostrel

namespace Ostrel {

namespace {

// Blender modes of the other-mode low word that read the frame's pixels in
// a way an early present cannot show: memory colour blended through the
// first cycle (both cycles' P/M fields), or the same with two cycles.
constexpr std::uint32_t blendReadsMemoryMask = 0x0CCC0000;
// In the bit layout that blenderCycle decodes, this matches first-cycle fields A = 3, M = 2 and B
// = 1; blendTwoCycle asks for the same values in the second cycle.
constexpr std::uint32_t blendReadsMemory = 0x0C840000;
constexpr std::uint32_t blendTwoCycleMask = 0x03330000;
constexpr std::uint32_t blendTwoCycle = 0x03210000;

} // namespace

void DrawCall::resetSyncFields() {
    renderParams = RenderParams {};
    rectVertexIndex = 0;
    faceIndicesStart = 0;
    highlightColor = 0;
    interpolationEnabled = 1;
}

const char* flushReasonText(FlushReason reason) {
    switch (reason) {
    case FlushReason::SamplesColor:
        return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplesDepth:
        return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorChanged:
        return "The color image was changed.";
    case FlushReason::DepthChanged:
        return "The depth image was changed.";
    case FlushReason::FullSync:
        return "All display lists were processed.";
    case FlushReason::None:
        break;
    }
    return "No valid reason provided.";
}

// Needs an open projection: with projectionCount at 0 the index below would wrap around.
void FramebufferPair::addDrawCall(const DrawCall& call) {
    Projection& projection = projections[projectionCount - 1];
    if (projection.drawCalls.size() <= projection.drawCallCount) {
        // Grows when full: an empty list gets 2 slots, a full list of 2 gets 6.
        projection.drawCalls.resize(2 * (std::size_t {projection.drawCallCount} + 1));
    }
    projection.drawCalls[projection.drawCallCount++] = call;
    if (!call.scissor.isNull()) {
        projection.scissor.merge(call.scissor);
    }
    depthRead = depthRead || (call.otherModeL & OtherMode::Z_CMP) != 0;
    depthWrite = depthWrite || (call.otherModeL & OtherMode::Z_UPD) != 0;
    fillOnly = fillOnly && projection.type == Projection::Type::Rectangle && cycleTypeOf(call.otherModeH) == CycleType::Fill;
    drawCallCount++;
    // The two-bit dither field is shifted down to an index from 0 to 3.
    ditherCounts[(call.otherModeH & OtherMode::mask(OtherMode::G_MDSFT_RGBDITHER, 2)) >> OtherMode::G_MDSFT_RGBDITHER]++;
}

bool FramebufferPair::lastProjectionIs(std::uint32_t transformIndex, Projection::Type type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

// Growing the vector can move the projections, so references taken before this call may dangle;
// keep the returned index instead.
std::uint32_t FramebufferPair::addProjection(std::uint32_t transformIndex, Projection::Type type) {
    projectionCount++;
    if (projections.size() < projectionCount) {
        projections.resize(2 * std::size_t {projectionCount});
    }
    projections[projectionCount - 1].reset(type, transformIndex);
    return projectionCount - 1;
}

// False just for a pair whose sole call is a rectangle blending in one of the two patterns above;
// presentEarly passes over such a pair.
bool FramebufferPair::singleRectBlendCheck() const {
    if (drawCallCount != 1 || projectionCount == 0) {
        return true;
    }
    for (std::uint32_t i = 0; i < projectionCount; i++) {
        const Projection& projection = projections[i];
        const DrawCall* call = projection.firstDrawCall();
        if (call == nullptr || projection.type != Projection::Type::Rectangle) {
            continue;
        }
        std::int32_t cycles = 0;
        switch (cycleTypeOf(call->otherModeH)) {
        case CycleType::OneCycle:
            cycles = 1;
            break;
        case CycleType::TwoCycle:
            cycles = 2;
            break;
        case CycleType::Copy:
        case CycleType::Fill:
            break;
        }
        if ((call->otherModeL & OtherMode::FORCE_BL) != 0) {
            if (cycles == 0) {
                continue;
            }
        } else {
            // Without FORCE_BL the last cycle does not count: one cycle becomes 0 and is skipped,
            // two become 1.
            cycles = std::max(cycles - 1, 0);
            if (cycles == 0) {
                continue;
            }
        }
        if ((call->otherModeL & blendReadsMemoryMask) == blendReadsMemory) {
            return false;
        }
        if ((call->otherModeL & blendTwoCycleMask) == blendTwoCycle && cycles != 1) {
            return false;
        }
    }
    return true;
}

std::uint32_t Workload::addFramebufferPair(
    std::uint32_t colorAddress, std::uint8_t colorFmt, std::uint8_t colorSiz, std::uint16_t colorWidth, std::uint32_t depthAddress) {
    // An empty last pair is taken over instead of being left behind, so the returned index can
    // equal the previous one.
    if (fbPairCount > 0 && fbPairs[fbPairCount - 1].isEmpty()) {
        fbPairs[fbPairCount - 1].reset();
        // An empty pair closed before is open again: it must be closed (and
        // its framebuffers tracked) like any other.
        fbPairsFlushed = std::min(fbPairsFlushed, fbPairCount - 1);
    } else {
        fbPairCount++;
        if (fbPairs.size() < fbPairCount) {
            fbPairs.resize(2 * std::size_t {fbPairCount});
        }
        fbPairs[fbPairCount - 1].reset();
    }
    FramebufferPair& pair = fbPairs[fbPairCount - 1];
    pair.colorAddress = colorAddress;
    pair.colorFmt = colorFmt;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return fbPairCount - 1;
}

} // namespace Ostrel
