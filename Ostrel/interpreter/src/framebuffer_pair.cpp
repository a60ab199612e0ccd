#include "ostrel/framebuffer_pair.h"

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
