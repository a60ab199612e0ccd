// The RSP's state: segments, matrix stacks and bases, viewports, lights,
// lookAt and fog, texture, geometry and other modes, images, the branch
// commands and the matrix groups of the extended commands.
#include "ostrel/interpreter/rsp_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/microcode_family.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// The default matrix-group record of every stack entry.
constexpr MatrixGroup defaultGroup {};

// The high other-mode word a new or reset RSP holds: perspective-corrected
// filtered textures, both dithers off, and bits 0-3, which no field uses.
constexpr std::uint32_t initialOtherModeH =
    OtherMode::G_TP_PERSP | OtherMode::G_TC_FILT | OtherMode::G_CD_DISABLE | OtherMode::G_AD_DISABLE | 0xF;
// Pins the packed word, so a changed OtherMode constant stops the build instead of silently
// altering the state a reset RSP starts from.
static_assert(initialOtherModeH == 0x80CFF);

// Bits [shift, shift + length) of a 32-bit word; lengths from 32 on cover
// the rest of the word, shifts from 32 on nothing.
std::uint32_t fieldMask(std::uint32_t length, std::uint32_t shift) {
    // Shifting a 64-bit value by 64 or more is undefined, so large shifts leave early; 32 to 63
    // would end as 0 in the cast anyway.
    if (shift >= 32) {
        return 0;
    }
    // Working in 64 bits lets a field run past bit 31 and lose its excess in the cast: length 8 at
    // shift 28 gives 0xFF0000000, cut to 0xF0000000. Length 0 gives an empty mask.
    const std::uint64_t bits = length >= 32 ? 0xFFFFFFFFull : (std::uint64_t {1} << length) - 1;
    return static_cast<std::uint32_t>(bits << shift);
}

// Copies the entry below `depth` up one level; false when the stack is full.
template <typename Stack>
bool pushEntry(Stack& stack, std::int32_t& depth, std::int32_t size) {
    // `depth` counts entries, so the top sits at depth - 1 and the new entry goes to index
    // `depth`. With size 32, a push at depth 31 fills index 31 and one at depth 32 is refused.
    if (depth > size - 1) {
        return false;
    }
    stack[static_cast<std::size_t>(depth)] = stack[static_cast<std::size_t>(depth - 1)];
    depth++;
    return true;
}

// One entry down; false at depth 1, where a pop does nothing.
bool popEntry(std::int32_t& depth) {
    // Depth never falls below 1 here, which keeps the depth - 1 index of pushEntry and of the top
    // lookups valid. The dropped entry stays in the array until a push overwrites it.
    if (depth < 2) {
        return false;
    }
    depth--;
    return true;
}

} // namespace

// Only a pointer to the owner is kept, so that State must stay at its address while this RSP is in
// use. All matrix group records are filled here, whereas resetExtended restores just the lowest
// one.
RSP::RSP(State& owner) : state(&owner) {
    otherModes[0] = OtherModeEntry {0, initialOtherModeH};
    geometryModes[0] = GeometryMode::G_CLIPPING;
    modelViewGroups.records.fill(defaultGroup);
    projectionGroups.records.fill(defaultGroup);
    resetExtended();
}

// Depths return to 1 and the lowest entries are refilled. Higher projection, viewport and mode
// entries keep old contents, since a push overwrites an entry before it becomes the top. The
// microcode values cached by setGBI are left alone.
void RSP::reset() {
    modelViewDepth = projectionDepth = viewportDepth = otherModeDepth = geometryModeDepth = 1;
    slotUsed.reset();
    modelViews.fill(ModelViewEntry {});
    ProjectionLevel& first = projections[0];
    first.view = first.projection = first.viewProj = first.viewProjInverse = float4x4 {};
    vertices.fill(RawRecord16 {});
    lights.fill(RawRecord16 {});
    segments.fill(0);
    viewports[0] = RSPViewport {};
    // clipRect takes translate - ratio * scale for each edge, so 1 and -1 reach one scale to
    // either side: translate 160 and scale 160 span pixels 0 to 320.
    clipRatios = {1, 1, -1, -1};
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    viewProjIndex = worldIndex = fogIndex = lightIndex = lookAtIndex = 0;
    lightCount = 0;
    projectionChanged = inverseValid = viewportChanged = lightsChanged = 0;
    // -1 stands for no slot until updateProjection stores the one that addProjection returns.
    projectionSlot = -1;
    fog = RSPFog {};
    modelViewProj = float4x4 {};
    mvpDirty = mvpForced = 0;
    numLights = fogRecordIndex = lightRecordIndex = lightRecordCount = lookAtRecordIndex = 0;
    vertexColorBase = 0;
    lookAtX = lookAtY = float3 {};
    otherModes[0] = OtherModeEntry {0, initialOtherModeH};
    geometryModes[0] = GeometryMode::G_CLIPPING;
    fogChanged = lookAtChanged = 1;
    worldStale = false;
    resetExtended();
}

// Runs last in both the constructor and reset. It sets only the lowest viewport origin and does
// not touch the viewport depth, which reset has put back to 1 by then.
void RSP::resetExtended() {
    defaultOrigin = 0x800;
    defaultOffsetX = defaultOffsetY = 0;
    viewportOrigins[0] = 0x800;
    testZMode = 0;
    testZVertex = 0;
    for (MatrixGroupStack* stack : {&modelViewGroups, &projectionGroups}) {
        stack->depth = 1;
        stack->changed = 0;
        stack->recordIndex = 0;
        stack->records[0] = defaultGroup;
    }
    // With identity inverses, the products in updateProjection leave the recorded view and
    // projection matrices as they are until a basis is set.
    viewBasis = projectionBasis = viewBasisInverse = projectionBasisInverse = identity4x4();
    combinedBasis = combinedBasisInverse = identity4x4();
    basisRotation = identity3x4();
    vertexOverrides = {};
    forceBranch = 0;
}

// Caches the constants that depend on the microcode, so applyMatrix and addTriangle can test
// command bits without knowing which one is loaded. It must run before drawing: while cullBothBits
// is 0, addTriangle takes every triangle as culled on both faces and drops it.
void RSP::setGBI(const GBI& gbi) {
    noN = (gbi.flags & GBI::noNFlag) != 0 ? 1 : 0;
    pointLighting = gbi.pointLighting;
    cullBothBits = gbi.constant(GBIConstant::CullBothBits);
    cullFrontBits = gbi.constant(GBIConstant::CullFrontBits);
    matrixProjectionBit = gbi.constant(GBIConstant::MatrixProjectionBit);
    matrixLoadBit = gbi.constant(GBIConstant::MatrixLoadBit);
    matrixPushBit = gbi.constant(GBIConstant::MatrixPushBit);
    shadingSmoothBit = gbi.constant(GBIConstant::ShadingSmoothBit);
}

// Nothing is split at this point; addTriangle calls flushIfChanged before it adds faces, and that
// is where a change can start a new draw call.
void RSP::markAttribute(DrawAttribute attribute) {
    state->markAttributeChanged(attribute);
}

// ---- Segments and guest memory ---------------------------------------------------------

void RSP::setSegment(std::uint32_t index, std::uint32_t value) {
    if (index < segments.size()) {
        segments[index] = value;
    }
}

std::uint32_t RSP::fromSegmented(std::uint32_t address) const {
    // With extended RDRAM, an address with bit 31 set is already resolved and must bypass the
    // segment table.
    if (state->extendedRDRAM && (address & 0x80000000u) != 0) {
        return address;
    }
    // Bits 24-27 pick the segment and the low 24 bits are the offset: with segment 6 at 0x200000,
    // 0x06001000 becomes 0x201000. The sum is not masked, so code that reads memory goes through
    // fromSegmentedMasked.
    return segments[(address >> 24) & 0xF] + (address & 0xFFFFFF);
}

std::uint32_t RSP::fromSegmentedMasked(std::uint32_t address, std::uint32_t mask) const {
    const std::uint32_t resolved = fromSegmented(address);
    // The test is on the resolved address, so a segment base with bit 31 set counts too: base
    // 0x80800000 plus offset 0x10 gives 0x00800010. Such addresses lose only bit 31, because the
    // mask could cut off the extended part.
    if (state->extendedRDRAM && (resolved & 0x80000000u) != 0) {
        return resolved & 0x7FFFFFFFu;
    }
    return resolved & mask;
}

std::uint16_t RSP::readU16(std::uint32_t address) const {
    std::uint16_t value = 0;
    // Guest memory is held as 32-bit words in host order, which swaps the two halves of each word
    // on a little-endian host: the halfword at 0x100 is read from 0x102, and the one at 0x102 from
    // 0x100.
    std::memcpy(&value, state->rdramPointer(address ^ 2), sizeof(value));
    return value;
}

std::uint32_t RSP::readWord(std::uint32_t address) const {
    std::uint32_t value = 0;
    std::memcpy(&value, state->rdramPointer(address), sizeof(value));
    return value;
}

float4x4 RSP::readFixedMatrix(std::uint32_t address) const {
    float4x4 m;
    fixedToFloatMatrix(state->rdramPointer(address), m);
    return m;
}

float4x4 RSP::readFloatMatrix(std::uint32_t address) const {
    float4x4 m;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Rows are 16 bytes apart and elements 4, so [1][2] comes from address + 24. The
            // word's bits are taken as a float unchanged, with no fixed-point conversion.
            m[r][c] = std::bit_cast<float>(readWord(address + static_cast<std::uint32_t>(16 * r + 4 * c)));
        }
    }
    return m;
}

// ---- Matrices ------------------------------------------------------------------------------

void RSP::matrix(std::uint32_t address, std::uint32_t params) {
    // The address is passed on unresolved, since applyMatrix stores both its segmented and its
    // physical form with the matrix.
    applyMatrix(readFixedMatrix(fromSegmentedMasked(address)), address, params);
}

void RSP::matrixFloat(std::uint32_t address, std::uint32_t params) {
    applyMatrix(readFloatMatrix(fromSegmentedMasked(address)), address, params);
}

void RSP::applyMatrix(const float4x4& m, std::uint32_t address, std::uint32_t params) {
    const std::uint32_t p = params & 0xFF;
    const bool load = (p & matrixLoadBit) != 0;
    if ((p & matrixProjectionBit) != 0) {
        ProjectionLevel& level = projectionTop();
        if (load) {
            level.viewProj = m;
            // A loaded matrix that also contains a camera is split into view and projection;
            // otherwise it counts wholly as projection under an identity view. viewProj keeps the
            // matrix exactly as given in both cases.
            if (hasViewComponent(m)) {
                decomposeProjection(m, level.view, level.projection);
            } else {
                level.projection = m;
                level.view = identity4x4();
            }
        } else {
            level.viewProj = multiply(m, level.viewProj);
            // An affine matrix is taken as camera movement and goes into the view, any other into
            // the projection. Loading a pure perspective P and then multiplying by a camera V
            // gives view V, projection P and viewProj V * P. An identity matrix takes the second
            // path and changes nothing.
            if (isAffine(m) && !isIdentity(m)) {
                level.view = multiply(m, level.view);
            } else {
                level.projection = multiply(m, level.projection);
            }
        }
        level.segmentedAddress = address;
        // updateProjection enters this address in the workload's transformAddressMap, through
        // which setMatrixGroup later finds the transform to edit.
        level.physicalAddress = fromSegmentedMasked(address);
        // Makes updateProjection append a new set of transforms, so draws already recorded keep
        // the one they refer to.
        projectionChanged = 1;
        inverseValid = 0;
    } else {
        if ((p & matrixPushBit) != 0) {
            pushEntry(modelViews, modelViewDepth, modelViewStackSize); // dropped at depth 32: the top is replaced
        }
        // Taken after the push, so the new matrix lands in the copy and the entry below stays
        // intact for popMatrix.
        ModelViewEntry& entry = modelViewTop();
        // The new matrix goes on the left and so acts on a vertex before what is already on the
        // stack.
        entry.matrix = load ? m : multiply(m, entry.matrix);
        entry.segmentedAddress = address;
        entry.physicalAddress = fromSegmentedMasked(address);
    }
    // Both branches reach this, because the combined matrix is built from the tops of both stacks.
    mvpDirty = 1;
}

void RSP::popMatrix(std::uint32_t count) {
    // A count larger than the stack just ends at depth 1, and mvpDirty is raised only if an entry
    // was really dropped.
    for (std::uint32_t i = 0; i < count && popEntry(modelViewDepth); i++) {
        mvpDirty = 1;
    }
}

void RSP::pushProjectionMatrix() {
    // The new top equals the old one, so no change flag is needed.
    pushEntry(projections, projectionDepth, stackSize);
}

void RSP::popProjectionMatrix() {
    if (!popEntry(projectionDepth)) {
        return;
    }
    // The uncovered level may differ from the dropped one, so it is announced with the same flags
    // as a newly loaded projection matrix.
    mvpDirty = 1;
    projectionChanged = 1;
    inverseValid = 0;
}

void RSP::insertMatrix(std::uint16_t offset, std::uint32_t value) {
    // Adding 128 with a 16-bit wrap puts three 64-byte matrices in a row: offsets 0xFF80-0xFFBF
    // become 0-63 (model-view), 0xFFC0-0xFFFF become 64-127 (viewProj) and 0-63 become 128-191
    // (the combined matrix). Everything else is ignored.
    std::uint32_t o = (std::uint32_t {offset} + 128) & 0xFFFF;
    if (o > 191) {
        return;
    }
    float4x4* target = nullptr;
    if (o >= 128) {
        target = &modelViewProj;
        mvpForced = 1;
        o -= 128;
    } else if (o >= 64) {
        target = &projectionTop().viewProj;
        projectionChanged = 1;
        inverseValid = 0;
        o -= 64;
    } else {
        target = &modelViewTop().matrix;
    }
    // The first 32 bytes of a matrix hold the integer halves of its elements, the last 32 the
    // fractions. Offset 0x24 gives o = 36, so k = 4 and element 2: the value sets the fractions of
    // row 0, columns 2 and 3.
    const bool fractions = o >= 32;
    const std::uint32_t k = fractions ? o - 32 : o;
    // The two halves are elements k / 2 and k / 2 + 1 in row-major order
    // (the next row's first after a row's last); past the 16th nothing.
    const std::uint32_t element = k >> 1;
    const std::uint16_t halves[2] = {static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value)};
    for (std::uint32_t i = 0; i < 2 && element + i < 16; i++) {
        const std::uint32_t row = (element + i) >> 2;
        const std::uint32_t column = (element + i) & 3;
        if (fractions) {
            setMatrixFraction(*target, row, column, halves[i]);
        } else {
            setMatrixInteger(*target, row, column, halves[i]);
        }
    }
}

void RSP::forceMatrix(std::uint32_t address) {
    modelViewProj = readFixedMatrix(fromSegmentedMasked(address));
    // Clearing the dirty flag withdraws any pending recomputation, which would replace the forced
    // matrix with the product of the stacks. A later matrix command raises it again.
    mvpDirty = 0;
    mvpForced = 1;
}

void RSP::computeModelViewProj() {
    // Model-view comes first because vertices are row vectors here. Storing the product also ends
    // any forced matrix.
    modelViewProj = multiply(modelViewTop().matrix, projectionTop().viewProj);
    mvpDirty = 0;
    mvpForced = 0;
}

// `basis` and `inverse` refer to one of the member pairs, so the basis has to be stored before the
// combined product reads both members. updateProjection multiplies the recorded matrices on the
// left by these inverses.
void RSP::setBasis(std::uint32_t address, float4x4& basis, float4x4& inverse) {
    basis = readFloatMatrix(fromSegmentedMasked(address));
    inverse = invertMatrix(basis);
    combinedBasis = multiply(viewBasis, projectionBasis);
    basisRotation = float3x4 {{combinedBasis[0], combinedBasis[1], combinedBasis[2]}};
    combinedBasisInverse = invertMatrix(combinedBasis);
    // No stack entry has changed, but the next recorded transforms must use the new inverses, so
    // the projection counts as changed.
    projectionChanged = 1;
    mvpDirty = 1;
    lightsChanged = 1;
    lookAtChanged = 1;
}

void RSP::setViewBasis(std::uint32_t address) {
    setBasis(address, viewBasis, viewBasisInverse);
}

void RSP::setProjectionBasis(std::uint32_t address) {
    setBasis(address, projectionBasis, projectionBasisInverse);
}

// ---- Viewports -------------------------------------------------------------------------------

void RSP::setViewport(std::uint32_t address) {
    setViewportAligned(address, defaultOrigin, defaultOffsetX, defaultOffsetY);
}

void RSP::setViewportAligned(std::uint32_t address, std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY) {
    const std::uint32_t a = fromSegmentedMasked(address);
    const auto field = [&](std::uint32_t offset) { return static_cast<float>(static_cast<std::int16_t>(readU16(a + offset))); };
    const auto tx = static_cast<std::int16_t>(readU16(a + 8));
    RSPViewport& viewport = viewports[top(viewportDepth)];
    // The guest stores signed 16-bit fields, with x and y in quarter pixels and z in 1/1024 steps:
    // 640 becomes a scale of 160 pixels, 511 a depth scale of about 0.499.
    viewport.scale = float3 {field(0) * 0.25f, field(2) * 0.25f, field(4) / 1024.0f};
    // The origin acts on x alone, while both offsets are in quarter pixels, so 40 moves the
    // viewport by 10 pixels. The 64-bit sum cannot overflow on the added offset.
    const std::int64_t x = std::int64_t {state->rdp->applyOrigin(tx, origin)} + offsetX;
    viewport.translate = float3 {static_cast<float>(x) * 0.25f, (field(10) + static_cast<float>(offsetY)) * 0.25f, field(12) / 1024.0f};
    viewportOrigins[top(viewportDepth)] = origin;
    viewportChanged = 1;
}

// Changes only the defaults for later setViewport calls; the current viewport keeps its position.
void RSP::setViewportAlign(std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY) {
    defaultOrigin = origin;
    defaultOffsetX = offsetX;
    defaultOffsetY = offsetY;
}

void RSP::pushViewport() {
    // viewportOrigins runs parallel to the viewport stack and shares its depth. The fullness check
    // has to come before the origin is copied, or a full stack would write past the array; the
    // copy in turn must precede pushEntry, which raises the depth.
    if (viewportDepth > stackSize - 1) {
        return;
    }
    viewportOrigins[static_cast<std::size_t>(viewportDepth)] = viewportOrigins[top(viewportDepth)];
    pushEntry(viewports, viewportDepth, stackSize);
}

void RSP::popViewport() {
    if (popEntry(viewportDepth)) {
        viewportChanged = 1;
    }
}

void RSP::setClipRatio(std::uint8_t index, std::int16_t value) {
    if (index >= clipRatios.size()) {
        return;
    }
    clipRatios[index] = value;
    // updateProjection records the clip ratios together with the viewport, so the viewport's flag
    // covers them.
    viewportChanged = 1;
}

void RSP::setClipRatios(std::int16_t ratio) {
    // A ratio of 2 gives {2, 2, -2, -2}. The negative of -32768 does not fit 16 bits and wraps
    // back to -32768.
    const auto negative = static_cast<std::int16_t>(-ratio);
    clipRatios = {ratio, ratio, negative, negative};
    viewportChanged = 1;
}

// ---- Lights, lookAt and fog --------------------------------------------------------------

void RSP::setLight(std::uint8_t index, std::uint32_t address) {
    if (index >= lightSlotCount) {
        return;
    }
    lights[index] = RawRecord16::load(state->rdramPointer(fromSegmentedMasked(address)));
    lightsChanged = 1;
}

void RSP::setLightColor(std::uint8_t index, std::uint32_t color) {
    if (index >= lightSlotCount) {
        return;
    }
    // The colour fills the first two words; the others keep what setLight loaded.
    lights[index].words[0] = color;
    lights[index].words[1] = color;
    lightsChanged = 1;
}

void RSP::setLightCount(std::uint8_t count) {
    numLights = std::min<std::uint32_t>(count, maxLightCount);
    lightsChanged = 1;
}

void RSP::setLookAt(std::uint8_t entry, std::uint32_t address) {
    const RawRecord16 record = RawRecord16::load(state->rdramPointer(fromSegmentedMasked(address)));
    // The direction is three signed bytes at offsets 8 to 10, scaled to unit length below: (0,
    // 127, 0) becomes (0, 1, 0). A zero vector skips the division and stays zero rather than
    // turning into NaN.
    float3 direction {static_cast<float>(record.s8(8)), static_cast<float>(record.s8(9)), static_cast<float>(record.s8(10))};
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length > 0.0f) {
        direction = float3 {direction.x / length, direction.y / length, direction.z / length};
    }
    (entry == 1 ? lookAtY : lookAtX) = direction;
    lookAtChanged = 1;
}

void RSP::setLookAtVectors(const float3& x, const float3& y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = 1;
}

void RSP::setFog(std::int16_t multiplier, std::int16_t offset) {
    fog = RSPFog {static_cast<float>(multiplier), static_cast<float>(offset)};
    fogChanged = 1;
}

// ---- Texture, geometry and other modes -----------------------------------------------------

void RSP::setTexture(std::uint8_t tile, std::uint8_t level, std::uint8_t on, std::uint16_t scaleS, std::uint16_t scaleT) {
    // No attribute is marked here. addTriangle compares tile, levels and the on flag with the
    // pending draw call and marks the texture only if one differs, so setting the same values
    // again splits nothing.
    textureTile = tile;
    // Holds a count rather than the highest level: level 0 means one. The cast wraps 255 to 0.
    textureLevels = static_cast<std::uint8_t>(level + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

void RSP::setGeometryMode(std::uint32_t mask) {
    geometryModes[top(geometryModeDepth)] |= mask;
    markAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(std::uint32_t mask) {
    geometryModes[top(geometryModeDepth)] &= ~mask;
    markAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setMask) {
    std::uint32_t& mode = geometryModes[top(geometryModeDepth)];
    // keepMask names the bits that survive, not those to clear: mode 0x5 with keep 0x4 and set 0x2
    // becomes 0x6.
    mode = (mode & keepMask) | setMask;
    markAttribute(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    pushEntry(geometryModes, geometryModeDepth, stackSize);
}

void RSP::popGeometryMode() {
    if (popEntry(geometryModeDepth)) {
        markAttribute(DrawAttribute::GeometryMode);
    }
}

void RSP::setOtherMode(std::uint32_t high, std::uint32_t low) {
    otherModes[top(otherModeDepth)] = OtherModeEntry {low, high};
    // The RDP holds its own copy of both words, so each change to the top entry is sent on at
    // once.
    state->rdp->setOtherMode(high, low);
}

void RSP::setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data) {
    OtherModeEntry& entry = otherModes[top(otherModeDepth)];
    // `data` must already be in position, as it is neither shifted nor masked: length 2, shift 4
    // and data 0x20 clear bits 4-5 and set bit 5. Bits outside the field would be ORed in as well.
    entry.low = (entry.low & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(entry.high, entry.low);
}

void RSP::setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data) {
    OtherModeEntry& entry = otherModes[top(otherModeDepth)];
    entry.high = (entry.high & ~fieldMask(length, shift)) | data;
    state->rdp->setOtherMode(entry.high, entry.low);
}

void RSP::pushOtherMode() {
    pushEntry(otherModes, otherModeDepth, stackSize);
}

void RSP::popOtherMode() {
    if (popEntry(otherModeDepth)) {
        // The stack exists only on this side, so the uncovered words have to be sent to the RDP
        // again.
        state->rdp->setOtherMode(otherMode().high, otherMode().low);
    }
}

// ---- Images and other state ------------------------------------------------------------------

void RSP::setColorImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setTextureImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmented(address));
}

void RSP::setDepthImage(std::uint32_t address) {
    state->rdp->setDepthImage(fromSegmented(address)); // masked there as image addresses are
}

void RSP::setObjRenderMode(std::uint32_t value) {
    objRenderMode = value;
    markAttribute(DrawAttribute::ObjRenderMode);
}

void RSP::setVertexColorBase(std::uint32_t address) {
    // Resolved when the command runs, so a later segment change does not move the base.
    vertexColorBase = fromSegmentedMasked(address);
}

void RSP::setVertexOverride(bool enabled, std::uint8_t index, std::uint32_t bufferAddress, std::uint32_t vertexBase) {
    if (index >= vertexOverrides.size()) {
        return;
    }
    // The buffer address is stored as given, without segment resolution. Disabling an override
    // still replaces both addresses and only clears its flag.
    vertexOverrides[index] = VertexOverride {bufferAddress, vertexBase, static_cast<std::uint8_t>(enabled ? 1 : 0)};
}

void RSP::setNoN(bool flag) {
    const std::uint8_t value = flag ? 1 : 0;
    if (value != noN) {
        // The flush comes first, so the pending draw call ends while noN still has its old value.
        // An unchanged flag causes no flush.
        state->flush();
        noN = value;
    }
}

// ---- Branches --------------------------------------------------------------------------------

bool RSP::branchTaken() const {
    // The enhancement configuration is optional, hence the null test; either source alone is
    // enough to force branches.
    const EnhancementConfiguration* enhancements = state->ext.enhancementConfig;
    return forceBranch != 0 || (enhancements != nullptr && enhancements->forceBranch);
}

void RSP::branchTo(std::uint32_t target, const DisplayList** cursor) const {
    // One command before the target: the walk's advance lands on it.
    *cursor = reinterpret_cast<const DisplayList*>(state->rdramPointer(fromSegmentedMasked(target))) - 1;
}

void RSP::branchZ(std::uint32_t target, std::uint16_t slot, std::uint32_t value, const DisplayList** cursor) {
    std::uint32_t v = 0;
    // Tested before the slot lookup, so a forced branch is taken even if the slot holds no usable
    // vertex. Unforced, such a slot means no branch and the list simply continues.
    if (branchTaken()) {
        branchTo(target, cursor);
    } else if (slotVertex(slot, v)) {
        // Screen z carries the viewport's 1/1024 scale, which is undone here, while `value` is
        // 16.16 fixed point: 0x02000000 is 512, so a vertex at z 0.4 (409.6) branches. Equal
        // depths do not.
        const float depth = state->currentWorkload().drawData.posScreen[v].z * 1024.0f;
        if (static_cast<float>(value) / 65536.0f > depth) {
            branchTo(target, cursor);
        }
    }
}

void RSP::branchW(std::uint32_t target, std::uint16_t slot, std::uint32_t value, const DisplayList** cursor) {
    std::uint32_t v = 0;
    if (branchTaken()) {
        branchTo(target, cursor);
    } else if (slotVertex(slot, v)) {
        // Unlike branchZ, the value is a whole number compared with the transformed w directly:
        // 1000 branches for a w of 800.5, but not for 1000.
        if (static_cast<float>(value) > state->currentWorkload().drawData.posTransformed[v].w) {
            branchTo(target, cursor);
        }
    }
}

// ---- Matrix groups -----------------------------------------------------------------------------

void RSP::setMatrixGroup(const MatrixGroup& group, bool push, bool projection, bool editMode) {
    // Outside edit mode the group only becomes the stack's top; for projections, updateProjection
    // later appends it to the workload's records. Edit mode leaves the stacks alone and rewrites
    // records that already exist.
    if (!editMode) {
        MatrixGroupStack& stack = projection ? projectionGroups : modelViewGroups;
        // On a full stack a push replaces the top in place. The raised entry needs no copy from
        // below, as the whole group is assigned next.
        if (push && stack.depth < matrixGroupStackSize) {
            stack.depth++;
        }
        stack.top() = group;
        stack.changed = 1;
        return;
    }
    DrawData& data = state->currentWorkload().drawData;
    // In edit mode group.id carries the segmented address of a matrix, not an identifier. One
    // address can be recorded several times in a workload, so every match is visited.
    const auto [begin, end] = state->currentWorkload().transformAddressMap.equal_range(fromSegmentedMasked(group.id));
    for (auto entry = begin; entry != end; ++entry) {
        const std::uint32_t i = entry->second;
        std::uint32_t record = 0;
        if (projection && i < data.viewProjGroupIndices.size()) {
            record = data.viewProjGroupIndices[i];
        } else if (i < data.worldGroupIndices.size()) {
            record = data.worldGroupIndices[i];
        } else {
            continue;
        }
        // Only records created with EDIT set to 1 may be rewritten. Transforms recorded without a
        // group change in between share one record, so an edit reaches all of them.
        if (record >= data.transformGroups.size() || data.transformGroups[record].EDIT != 1) {
            continue;
        }
        MatrixGroup& edited = data.transformGroups[record];
        // The record's own id is saved and put back, because the incoming one is the lookup
        // address and would otherwise replace it.
        const std::uint32_t id = edited.id;
        edited = group;
        edited.id = id;
    }
}

void RSP::popMatrixGroup(std::uint8_t count, bool projection) {
    MatrixGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    // Stops at the lowest group whatever the count. `changed` is raised only by a real pop, so the
    // uncovered group is recorded anew for what follows.
    for (std::uint32_t i = 0; i < count && popEntry(stack.depth); i++) {
        stack.changed = 1;
    }
}

} // namespace Ostrel
