/*
 * Holds the RDP state that display list commands set and tells State which draw attributes
 * changed. Several values live in small stacks whose level counts the entries in use, so a set
 * writes the entry in force and a pop brings back the one below. New colour and depth images only
 * raise flags; checkFramebufferPair later turns those into a new framebuffer pair.
 * checkImageOverlap raises the same flags when a texture load reads memory the current pair has
 * drawn to.
 */
#include "ostrel/interpreter/rdp.h"

#include <algorithm>

#include "ostrel/gbi/opcodes.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// Red in bits 24-31 down to alpha in bits 0-7, each as byte / 255.
float4 colorFromRGBA(std::uint32_t rgba) {
    return float4 {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
        static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}

// Copies entry level - 1 of each stack one level up; false when the stacks
// are full (16 levels).
template <typename... Stacks>
bool pushLevel(std::int32_t& level, Stacks&... stacks) {
    // The level must be at least 1, as the entry below is read. At level 1, entry 0 is copied to
    // entry 1 and the level becomes 2. The value in force does not change, so the push methods
    // mark nothing.
    if (level > RDP::stackSize - 1) {
        return false;
    }
    const auto index = static_cast<std::size_t>(level);
    ((stacks[index] = stacks[index - 1]), ...);
    level++;
    return true;
}

// The scissor's clamp: the maximum when above it, else the value when above
// the minimum, else the minimum.
std::int32_t clampEdge(std::int64_t value, std::int32_t minimum, std::int32_t maximum) {
    // The maximum is tested first, so it wins if the two limits ever cross.
    if (value > maximum) {
        return maximum;
    }
    return value > minimum ? static_cast<std::int32_t>(value) : minimum;
}

// The raw RDP triangles (G_TRI_FILL to G_TRI_SHADE_TXTR_ZBUFF, 0x08-0x0F):
// 4 words, 8 more with shade (bit 2) or texture (bit 1) coefficients, 2 more
// with depth (bit 0).
constexpr std::uint8_t triangleLength(std::uint32_t opcode) {
    // Opcode 0x08 has none of the three bits and takes 4 words; 0x0F has all of them and takes 4 +
    // 8 + 8 + 2 = 22.
    return static_cast<std::uint8_t>(4 + ((opcode & 4) != 0 ? 8 : 0) + ((opcode & 2) != 0 ? 8 : 0) + ((opcode & 1) != 0 ? 2 : 0));
}

} // namespace

RDP::RDP(State& state) : state(&state) {
    // One word is the default, so it has to be filled in before the longer commands overwrite
    // their entries.
    commandLengths.fill(1);
    for (std::uint32_t opcode = Rdp::rawOpcode(Rdp::G_TRI_FILL); opcode <= Rdp::rawOpcode(Rdp::G_TRI_SHADE_TXTR_ZBUFF); opcode++) {
        commandLengths[opcode] = triangleLength(opcode);
    }
    // Texture rectangles carry s, t, dsdx and dtdy in a second word.
    commandLengths[Rdp::rawOpcode(Rdp::G_TEXRECT)] = 2;
    commandLengths[Rdp::rawOpcode(Rdp::G_TEXRECTFLIP)] = 2;
}

// Returns each stack to its base entry. Higher entries need no clearing because a push writes them
// before they come into force. The images, tiles and tile hashes keep their values, and no
// attribute is marked.
void RDP::reset() {
    combineLevel = envColorLevel = primColorLevel = primDepthLevel = 1;
    blendColorLevel = fogColorLevel = fillColorLevel = scissorLevel = 1;
    otherModeL = 0;
    otherModeH = 0;
    combineStack[0] = 0;
    envColorStack[0] = float4 {};
    primColorStack[0] = float4 {};
    primLODStack[0] = float4 {};
    primDepthStack[0] = float4 {};
    blendColorStack[0] = float4 {};
    fogColorStack[0] = float4 {};
    fillColorStack[0] = 0;
    convertK = {};
    keyCenter = float4 {};
    keyScale = float4 {};
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    commandBytesHeld = 0;
    commandBytesNeeded = 0;
    resetExtended();
}

// With noOrigin, applyOrigin leaves an edge where it is. Can be called without the rest of reset,
// and then leaves the scissor rectangle itself alone.
void RDP::resetExtended() {
    scissorLeftOrigins[0] = AlignRecord::noOrigin;
    scissorRightOrigins[0] = AlignRecord::noOrigin;
    extendedFlags = 0;
    rectAlign = AlignRecord {};
    scissorAlign = AlignRecord {};
    rectRenderMode = 0;
    vertexRenderMode = 0;
}

// Fetches the pointer once and keeps it, so it has to be called again after the interpreter's
// choice changes. Without an interpreter it becomes null.
void RDP::setGBI() {
    rdpGBI = state->ext.interpreter != nullptr ? state->ext.interpreter->getGBIForRDP() : nullptr;
}

void RDP::mark(DrawAttribute attribute) {
    state->markAttributeChanged(attribute);
}

// The base entry cannot be popped, so an unmatched pop is ignored. Otherwise the attribute is
// marked even if the restored value equals the dropped one.
void RDP::popLevel(std::int32_t& level, DrawAttribute attribute) {
    if (level < 2) {
        return; // the value in force stays: nothing to mark
    }
    level--;
    mark(attribute);
}

// With extended RDRAM, an address with the top bit set keeps its lower 31 bits; any other is cut
// to 24 bits. So 0x81234567 becomes 0x01234567 in the first case and 0x234567 in the second.
std::uint32_t RDP::maskImageAddress(std::uint32_t address) const {
    if (state->extendedRDRAM && (address & 0x80000000u) != 0) {
        return address & 0x7FFFFFFFu;
    }
    return address & 0xFFFFFFu;
}

// Compares the masked address, so two spellings of one address count as the same image. A change
// is only noted here, so several changes before checkFramebufferPair lead to one new pair.
// Switching away and back leaves the flag set.
void RDP::setColorImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address) {
    const std::uint32_t masked = maskImageAddress(address);
    if (colorImage.fmt != fmt || colorImage.siz != siz || colorImage.width != width || colorImage.address != masked) {
        colorImage = ColorImage {masked, fmt, siz, width};
        colorImageChanged = true;
    }
}

void RDP::setDepthImage(std::uint32_t address) {
    const std::uint32_t masked = maskImageAddress(address);
    if (depthImageAddress != masked) {
        depthImageAddress = masked;
        depthImageChanged = true;
    }
}

void RDP::setTextureImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address) {
    textureImage = TextureImage {maskImageAddress(address), fmt, siz, width};
    mark(DrawAttribute::Texture);
}

// Only the low three bits of the tile number count, so 9 means tile 1. The tile's coordinates are
// left alone, as they arrive through setTileSize.
void RDP::setTile(std::uint8_t tile, std::uint8_t fmt, std::uint8_t siz, std::uint16_t line, std::uint16_t tmemAddress,
    std::uint8_t palette, std::uint8_t cmt, std::uint8_t cms, std::uint8_t maskt, std::uint8_t masks, std::uint8_t shiftt,
    std::uint8_t shifts) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.fmt = fmt;
    descriptor.siz = siz;
    descriptor.line = line;
    descriptor.tmem = tmemAddress;
    descriptor.palette = palette;
    descriptor.cmt = cmt;
    descriptor.cms = cms;
    descriptor.maskt = maskt;
    descriptor.masks = masks;
    descriptor.shiftt = shiftt;
    descriptor.shifts = shifts;
    mark(DrawAttribute::Texture);
}

void RDP::setTileSize(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    storeTileCoordinates(tile, uls, ult, lrs, lrt);
    mark(DrawAttribute::Texture);
}

// Stores without marking the texture attribute, which leaves that to the caller, as setTileSize
// does.
void RDP::storeTileCoordinates(std::uint8_t tile, std::uint16_t uls, std::uint16_t ult, std::uint16_t lrs, std::uint16_t lrt) {
    TileDescriptor& descriptor = tiles[tile & 7];
    descriptor.uls = uls;
    descriptor.ult = ult;
    descriptor.lrs = lrs;
    descriptor.lrt = lrt;
}

void RDP::setTileHash(std::uint8_t tile, std::uint64_t hash) {
    tileHashes[tile & 7] = hash;
    mark(DrawAttribute::Texture);
}

// A hash of 0 stands for no hash. Going through setTileHash also marks the texture attribute.
void RDP::clearTileHash(std::uint8_t tile) {
    setTileHash(tile, 0);
}

// Setting the value already in force marks nothing, so repeated commands do not count as a change.
// The colour setters below mark on each call.
void RDP::setCombine(std::uint64_t value) {
    if (combineStack[top(combineLevel)] != value) {
        combineStack[top(combineLevel)] = value;
        mark(DrawAttribute::Combine);
    }
}

void RDP::pushCombine() {
    pushLevel(combineLevel, combineStack);
}

void RDP::popCombine() {
    popLevel(combineLevel, DrawAttribute::Combine);
}

void RDP::setOtherMode(std::uint32_t high, std::uint32_t low) {
    if (otherModeH != high || otherModeL != low) {
        otherModeH = high;
        otherModeL = low;
        mark(DrawAttribute::OtherMode);
    }
}

void RDP::setEnvColor(std::uint32_t rgba) {
    envColorStack[top(envColorLevel)] = colorFromRGBA(rgba);
    mark(DrawAttribute::EnvColor);
}

// The fractions use 256 and 32 as divisors: 128 becomes 0.5, 255 stays just under 1, and a
// minLevel of 16 becomes 0.5. Only x and y of the LOD entry are written.
void RDP::setPrimColor(std::uint8_t lodFraction, std::uint8_t minLevel, std::uint32_t rgba) {
    float4& lod = primLODStack[top(primColorLevel)];
    lod.x = static_cast<float>(lodFraction) / 256.0f;
    lod.y = static_cast<float>(minLevel) / 32.0f;
    primColorStack[top(primColorLevel)] = colorFromRGBA(rgba);
    mark(DrawAttribute::PrimColor);
}

void RDP::setBlendColor(std::uint32_t rgba) {
    blendColorStack[top(blendColorLevel)] = colorFromRGBA(rgba);
    mark(DrawAttribute::BlendColor);
}

void RDP::setFogColor(std::uint32_t rgba) {
    fogColorStack[top(fogColorLevel)] = colorFromRGBA(rgba);
    mark(DrawAttribute::FogColor);
}

// Kept as the raw 32 bits, unlike the other colours: the RDP's fill colour is pixel data in the
// colour image's own format.
void RDP::setFillColor(std::uint32_t value) {
    fillColorStack[top(fillColorLevel)] = value;
    mark(DrawAttribute::FillColor);
}

void RDP::pushEnvColor() {
    pushLevel(envColorLevel, envColorStack);
}

void RDP::popEnvColor() {
    popLevel(envColorLevel, DrawAttribute::EnvColor);
}

// The LOD values share the primitive colour's level, so both stacks must be pushed together or a
// pop would pair a colour with the wrong LOD.
void RDP::pushPrimColor() {
    pushLevel(primColorLevel, primColorStack, primLODStack);
}

void RDP::popPrimColor() {
    popLevel(primColorLevel, DrawAttribute::PrimColor);
}

void RDP::pushBlendColor() {
    pushLevel(blendColorLevel, blendColorStack);
}

void RDP::popBlendColor() {
    popLevel(blendColorLevel, DrawAttribute::BlendColor);
}

void RDP::pushFogColor() {
    pushLevel(fogColorLevel, fogColorStack);
}

void RDP::popFogColor() {
    popLevel(fogColorLevel, DrawAttribute::FogColor);
}

void RDP::pushFillColor() {
    pushLevel(fillColorLevel, fillColorStack);
}

void RDP::popFillColor() {
    popLevel(fillColorLevel, DrawAttribute::FillColor);
}

void RDP::setPrimDepth(std::uint16_t z, std::uint16_t dz) {
    float4& depth = primDepthStack[top(primDepthLevel)];
    // Bit 15 is dropped, so 0x7FFF gives 1.0 and 0x8000 gives 0. The delta uses all 16 bits and
    // its own divisor.
    depth.x = static_cast<float>(z & 0x7FFF) * (1.0f / 32767.0f);
    depth.y = static_cast<float>(dz) * (1.0f / 65535.0f);
    mark(DrawAttribute::PrimDepth);
}

void RDP::setConvert(std::int32_t k0, std::int32_t k1, std::int32_t k2, std::int32_t k3, std::int32_t k4, std::int32_t k5) {
    convertK = {k0, k1, k2, k3, k4, k5};
    mark(DrawAttribute::Convert);
}

// The unnamed width parameter is not stored. Red is kept in x, while setKeyGB fills y and z, so
// each call leaves the other's channels alone.
void RDP::setKeyR(std::uint8_t center, std::uint8_t scale, std::uint16_t) {
    keyCenter.x = static_cast<float>(center) / 255.0f;
    keyScale.x = static_cast<float>(scale) / 255.0f;
    mark(DrawAttribute::Key);
}

void RDP::setKeyGB(std::uint8_t centerG, std::uint8_t scaleG, std::uint16_t, std::uint8_t centerB, std::uint8_t scaleB) {
    keyCenter.y = static_cast<float>(centerG) / 255.0f;
    keyScale.y = static_cast<float>(scaleG) / 255.0f;
    keyCenter.z = static_cast<float>(centerB) / 255.0f;
    keyScale.z = static_cast<float>(scaleB) / 255.0f;
    mark(DrawAttribute::Key);
}

// Shifts the edges by the record's offsets and origins, clamps them to its limits and writes the
// scissor in force. The origins are resolved now, with the current colour image's width; a later
// change of image does not move the stored rectangle. They are stored beside it as well.
void RDP::storeScissor(
    std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align) {
    // In 64 bits: offsets from a display list may push an edge past the
    // 32-bit range before the clamp brings it back.
    const std::int64_t left = std::int64_t {ulx} + align.offsetUlx + (applyOrigin(0, align.leftOrigin));
    const std::int64_t upper = std::int64_t {uly} + align.offsetUly;
    const std::int64_t right = std::int64_t {lrx} + align.offsetLrx + (applyOrigin(0, align.rightOrigin));
    const std::int64_t lower = std::int64_t {lry} + align.offsetLry;
    scissorStack[top(scissorLevel)] = FixedRect(clampEdge(left, align.minX, align.maxX), clampEdge(upper, align.minY, align.maxY),
        clampEdge(right, align.minX, align.maxX), clampEdge(lower, align.minY, align.maxY));
    scissorModeStack[top(scissorLevel)] = mode;
    scissorLeftOrigins[top(scissorLevel)] = align.leftOrigin;
    scissorRightOrigins[top(scissorLevel)] = align.rightOrigin;
    mark(DrawAttribute::Scissor);
}

void RDP::setScissor(std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry) {
    storeScissor(mode, ulx, uly, lrx, lry, scissorAlign);
}

void RDP::setScissorAligned(
    std::uint8_t mode, std::int32_t ulx, std::int32_t uly, std::int32_t lrx, std::int32_t lry, const AlignRecord& align) {
    storeScissor(mode, ulx, uly, lrx, lry, align);
}

// The four stacks share one level. Leaving one out would restore a rectangle with the mode or
// origins of another scissor.
void RDP::pushScissor() {
    pushLevel(scissorLevel, scissorStack, scissorModeStack, scissorLeftOrigins, scissorRightOrigins);
}

void RDP::popScissor() {
    popLevel(scissorLevel, DrawAttribute::Scissor);
}

void RDP::setExtendedFlagBit0(std::uint32_t value) {
    extendedFlags = (extendedFlags & ~1u) | (value & 1u);
    mark(DrawAttribute::ExtendedFlags);
}

// Replaces two bits and keeps the others: a value of 5 is cut to 1 and stored as 2, which sets bit
// 1 and clears bit 2.
void RDP::setExtendedFlagBits1To2(std::uint32_t value) {
    extendedFlags = (extendedFlags & ~6u) | ((value & 3u) << 1);
    mark(DrawAttribute::ExtendedFlags);
}

void RDP::setExtendedFlagBit3(std::uint32_t value) {
    extendedFlags = (extendedFlags & ~8u) | ((value & 1u) << 3);
    mark(DrawAttribute::ExtendedFlags);
}

// Adds origin / 256 of the colour image's width, rounded down, so an origin of 256 would add one
// width and 128 half of it. Values from noOrigin up mean no shift.
std::int32_t RDP::applyOrigin(std::int32_t x, std::uint16_t origin) const {
    if (origin >= AlignRecord::noOrigin) {
        return x;
    }
    // Two 16-bit factors fit in 32 unsigned bits: 65535 × 65535 is still below 2^32.
    const std::uint32_t shift = (std::uint32_t {colorImage.width} * origin) >> 8;
    // Added as unsigned, because signed overflow would be undefined for extreme coordinates.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + shift);
}

// Turns pending image changes into a new pair, and does nothing if there are none. Work gathered
// so far belongs to the old images, so it is flushed and its pair closed before the new one is
// added. Colour is given as the reason when both have changed.
void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    state->flush();
    state->flushFramebufferPair(colorImageChanged ? FlushReason::ColorChanged : FlushReason::DepthChanged);
    state->currentWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width, depthImageAddress);
    colorImageChanged = false;
    depthImageChanged = false;
    mark(DrawAttribute::FramebufferPair);
}

namespace {

// The RDRAM bytes of the rows an area covers, its top rounded down and its
// bottom up; in 64 bits, so that areas above the image or far below it give
// ranges that simply miss a load.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    // Both ranges exclude their end, so a load that begins exactly where the drawn rows stop does
    // not overlap.
    bool overlaps(std::uint32_t otherStart, std::uint32_t otherEnd) const { return otherEnd > start && otherStart < end; }
};

// Counts whole rows and ignores the area's left and right edges. At address 4096 with 640 bytes a
// row, rows 2 up to 4 give 5376 to 6656.
ByteRange drawnBytes(std::uint32_t address, std::uint32_t rowBytes, const FixedRect& area) {
    return ByteRange {address + std::int64_t {rowBytes} * area.top(false), address + std::int64_t {rowBytes} * area.bottom(true)};
}

} // namespace

// Takes the byte range a load will read. The comparison uses the addresses stored in the current
// pair, not the members here, which may already name a pending image.
void RDP::checkImageOverlap(std::uint32_t start, std::uint32_t end) {
    const FramebufferPair& pair = state->currentFramebufferPair();
    if (pair.drawColorArea.isEmpty()) {
        return;
    }
    // Each step of the size code doubles the bits per pixel from 4, hence the halving: 320 pixels
    // with size 2 give 1280 >> 1 = 640 bytes.
    const std::uint32_t colorRowBytes = (std::uint32_t {pair.colorWidth} << pair.colorSiz) >> 1;
    if (drawnBytes(pair.colorAddress, colorRowBytes, pair.drawColorArea).overlaps(start, end)) {
        // The image itself is unchanged; raising the flag makes the next checkFramebufferPair open
        // another pair on it, so later draws are kept apart from those the load reads.
        colorImageChanged = true;
        state->flush();
        state->flushFramebufferPair(FlushReason::SamplesColor);
        return;
    }
    // Depth matters only if the pair wrote it. Its pixels take 2 bytes each whatever the colour
    // size, and its rows use the colour width.
    if (pair.depthWrite && !pair.drawDepthArea.isEmpty()) {
        const std::uint32_t depthRowBytes = std::uint32_t {pair.colorWidth} * 2;
        if (drawnBytes(pair.depthAddress, depthRowBytes, pair.drawDepthArea).overlaps(start, end)) {
            depthImageChanged = true;
            state->flush();
            // Reason 1 when a colour change is pending anyway.
            state->flushFramebufferPair(colorImageChanged ? FlushReason::SamplesColor : FlushReason::SamplesDepth);
        }
    }
}

} // namespace Ostrel
