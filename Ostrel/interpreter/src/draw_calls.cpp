// The State's pending draw call: committing it into the current framebuffer
// pair, setting it up from the changed attributes (texture tiles included),
// closing pairs into the framebuffer tracking, command ranges, and the
// RDRAM check before a frame's first display list.
#include <algorithm>
#include <cassert>
#include <climits>

#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"

namespace Ostrel {

namespace {

// Combiner input codes.
constexpr std::uint32_t texel0 = 1;
// Must stay texel0 + 1, as must the alpha pair below: usesTextureTile computes a tile's codes as
// tile + texel0 and tile + texel0Alpha.
constexpr std::uint32_t texel1 = 2;
constexpr std::uint32_t texel0Alpha = 8; // colour C only
constexpr std::uint32_t texel1Alpha = 9;

// One combiner set (cycle): the colour inputs A, B, C, D and the alpha inputs
// A, B, C, D.
struct CombinerSet {
    // firstSet and secondSet fill these by position, so reordering the fields would silently swap
    // inputs.
    std::uint32_t a, b, c, d;
    std::uint32_t alphaA, alphaB, alphaC, alphaD;

    // Whether any input reads `code` (TEXEL0 or TEXEL1), or colour C reads
    // `alphaCode`. Colour A and B take 4 bits, C 5, D 3; the alpha inputs
    // 3 bits, so texel codes mean the same in every field.
    bool reads(std::uint32_t code, std::uint32_t alphaCode) const {
        // The alpha code is compared with colour C alone, because 8 and 9 in the 4-bit colour A
        // and B fields do not select texel alpha.
        return a == code || b == code || c == code || d == code || alphaA == code || alphaB == code || alphaC == code || alphaD == code ||
            c == alphaCode;
    }
};

std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count) {
    return (word >> low) & ((1u << count) - 1);
}

// The two sets of the combine words (the command's first word, then its
// second), in the positions of the set-combine command.
CombinerSet firstSet(std::uint32_t w0, std::uint32_t w1) {
    return CombinerSet {bits(w0, 20, 4), bits(w1, 28, 4), bits(w0, 15, 5), bits(w1, 15, 3), bits(w0, 12, 3), bits(w1, 12, 3),
        bits(w0, 9, 3), bits(w1, 9, 3)};
}

// Unlike the first set, all four alpha fields of this one come from the second word.
CombinerSet secondSet(std::uint32_t w0, std::uint32_t w1) {
    return CombinerSet {
        bits(w0, 5, 4), bits(w1, 24, 4), bits(w0, 0, 5), bits(w1, 6, 3), bits(w1, 21, 3), bits(w1, 3, 3), bits(w1, 18, 3), bits(w1, 0, 3)};
}

// The shift of a tile's coordinates as a scale: 1 for 0, 2^-n for 1-10
// (right shifts), 2^(16-n) for 11-15 (left shifts).
float shiftScale(std::uint32_t shift) {
    if (shift == 0) {
        return 1.0f;
    }
    // A shift of 5 gives 1/32.
    if (shift <= 10) {
        return 1.0f / static_cast<float>(1u << shift);
    }
    // A shift of 11 gives 1 << 5 = 32, and 15 gives 2. The mask keeps the shift count below 16 for
    // any input.
    return static_cast<float>(1u << ((16 - shift) & 15));
}

// Texels a tile can address along one axis: the clamp region (at least one
// texel) when it clamps or has no mask, limited by the mask's period.
std::uint16_t sampleSize(std::uint16_t ul, std::uint16_t lr, std::uint8_t cm, std::uint8_t mask) {
    std::int32_t region = 0xFFFF;
    if ((cm & 2) != 0 || mask == 0) {
        const std::int32_t span = std::int32_t {lr} - std::int32_t {ul};
        // Tile corners are in quarter texels and the lower right one is inclusive: ul 0 and lr 124
        // give 128 >> 2 = 32 texels. The extra 3 makes a negative sum round towards zero, and max
        // turns an inverted region into one texel.
        region = std::max(1, (span + 4 + (span < -4 ? 3 : 0)) >> 2);
    }
    // A mask of 5 repeats every 32 texels. Capping the exponent at 15 keeps the period within 16
    // bits; 0xFFFF means no limit from the mask.
    const std::int32_t period = mask != 0 ? (1 << std::min<std::uint32_t>(mask, 15)) : 0xFFFF;
    return static_cast<std::uint16_t>(std::min(period, region));
}

// 0 wrap, 1 mirror, 2 clamp (also when there is no mask).
std::uint32_t addressMode(std::uint8_t cm, std::uint8_t mask) {
    if ((cm & 2) != 0 || mask == 0) {
        return 2;
    }
    return (cm & 1) != 0 ? 1 : 0;
}

// A masked axis that clamps needs its clamp region to span exactly one mask
// period for a hardware sampler to reproduce it.
bool clampMatchesMask(std::uint16_t ul, std::uint16_t lr, std::uint8_t cm, std::uint8_t mask) {
    if (mask == 0 || (cm & 2) == 0) {
        return true;
    }
    // With ul 0, lr 124 and mask 5 this compares 31 + 1 - 0 with 32, so the axis matches. The
    // divisions drop fractions of a texel before comparing.
    return std::int64_t {lr / 4} + 1 - std::int64_t {ul / 4} == (std::int64_t {1} << std::min<std::uint32_t>(mask, 15));
}

} // namespace

// Takes the attribute's enum value, not the mask that drawAttributeBit makes from it.
const char* drawAttributeName(std::uint32_t bit) {
    switch (static_cast<DrawAttribute>(bit)) {
    case DrawAttribute::Zero:
        return "Zero";
    case DrawAttribute::UID:
        return "UID";
    case DrawAttribute::Tris:
        return "Tris";
    case DrawAttribute::Scissor:
        return "Scissor";
    case DrawAttribute::Combine:
        return "Combine";
    case DrawAttribute::Texture:
        return "Texture";
    case DrawAttribute::OtherMode:
        return "OtherMode";
    case DrawAttribute::GeometryMode:
        return "GeometryMode";
    case DrawAttribute::PrimColor:
        return "PrimColor";
    case DrawAttribute::EnvColor:
        return "EnvColor";
    case DrawAttribute::FogColor:
        return "FogColor";
    case DrawAttribute::FillColor:
        return "FillColor";
    case DrawAttribute::BlendColor:
        return "BlendColor";
    case DrawAttribute::Lights:
        return "Lights";
    case DrawAttribute::Extended:
        return "Extended";
    default:
        return "Unknown";
    }
}

// Tells whether a call samples texture tile 0 or 1, from its cycle type and combiner inputs.
// `tile` must be 0 or 1, since 1 - tile is computed unsigned. Copy mode reads tile 0 without
// consulting the combiner, and fill mode reads none.
bool usesTextureTile(std::uint32_t combineL, std::uint32_t combineH, std::uint32_t otherModeH, std::uint32_t tile, bool single) {
    const CycleType cycle = cycleTypeOf(otherModeH);
    if (cycle == CycleType::Copy) {
        return tile == 0;
    }
    if (cycle == CycleType::Fill) {
        return false;
    }
    const CombinerSet first = firstSet(combineL, combineH);
    const CombinerSet second = secondSet(combineL, combineH);
    if (cycle == CycleType::OneCycle && !single) {
        // One-cycle mode takes its inputs from the second set. Without `single`, either texel code
        // counts as a use of tile 0 and tile 1 is never used, so setupTiles allots such a call at
        // most one tile.
        return tile == 0 && (second.reads(texel0, texel0Alpha) || second.reads(texel1, texel1Alpha));
    }
    const std::uint32_t own = tile + texel0;
    const std::uint32_t ownAlpha = tile + texel0Alpha;
    if (cycle == CycleType::OneCycle) {
        // With `single`, each tile answers for its own code: a combiner that reads only TEXEL1
        // uses tile 1 and not tile 0.
        return second.reads(own, ownAlpha);
    }
    // Two cycles: the second cycle reads the two texels swapped.
    const std::uint32_t swapped = (1 - tile) + texel0;
    // For tile 1 the swapped codes are 1 and 8, so TEXEL0 in the second cycle counts as a use of
    // tile 1.
    const std::uint32_t swappedAlpha = (1 - tile) + texel0Alpha;
    return first.reads(own, ownAlpha) || second.reads(swapped, swappedAlpha);
}

// The reference is to the slot at the write cursor, so it must be fetched again after the cursor
// advances.
Workload& State::currentWorkload() const {
    assert(ext.workloadQueue != nullptr && "the State records into the workload queue given by setup");
    return ext.workloadQueue->writeSlot();
}

FramebufferPair& State::currentFramebufferPair() const {
    Workload& workload = currentWorkload();
    return workload.fbPairs[workload.currentFramebufferPairIndex()];
}

// Commits the pending triangles before changed attributes can apply to them. True means that
// attributes had changed, even if there were no triangles to commit. The change bits stay set
// until beginDrawCall consumes them.
bool State::flushIfChanged() {
    if (drawAttributes == 0) {
        return false;
    }
    flush();
    return true;
}

// Commits the pending call to the last projection of the current framebuffer pair, then resets
// only its per-call fields. Without triangles it returns at once and leaves everything pending,
// including the loads already counted for the call.
void State::flush() {
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload& workload = currentWorkload();
    const std::uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.fbPairs[pairIndex];

    // These RSP values are read at commit time, not in beginDrawCall, so they must still be the
    // ones the triangles were drawn with.
    drawCall.cullBothBits = rsp->cullBothBits;
    drawCall.shadingSmoothBit = rsp->shadingSmoothBit;
    drawCall.noN = rsp->noN;
    // beginDrawCall zeroes drawAttributes, so these are the bits set after this call was set up,
    // not the ones it was set up from.
    drawCall.changedAttributes = drawAttributes;
    drawCall.callIndex = workload.gameCallCount++;

    // A copy is committed because the pending call lives on as the base of the next one. The sync
    // fields are reset in the copy only.
    DrawCall committed = drawCall;
    committed.resetSyncFields();
    assert(pair.projectionCount > 0 && "a primitive opens its projection before it is committed");
    pair.addDrawCall(committed);
    Projection& projection = pair.projections[pair.projectionCount - 1];

    // A key of 0 means no range is open. The first call committed under a key fixes where the
    // range starts; later ones only raise its count.
    if (callRange.key != 0) {
        if (callRange.callCount == 0) {
            callRange.pairIndex = pairIndex;
            callRange.projectionIndex = pair.projectionCount - 1;
            callRange.callIndex = projection.drawCallCount - 1;
        }
        callRange.callCount++;
    }

    if (lightsPending) {
        // Eight light slots; the one after the directional lights is the
        // ambient light, so at most seven are directional whatever the
        // count says.
        const std::uint32_t directionalCount = std::min(rsp->numLights, RSP::maxLightCount);
        // Both the RSP's point lighting and the call's positional lighting bit are needed for
        // point lights to be left out here.
        const bool skipPointLights = rsp->pointLighting && (drawCall.geometryMode & GeometryMode::G_LIGHTING_POSITIONAL) != 0;
        for (std::uint32_t i = 0; i < directionalCount; i++) {
            projection.lightAccumulator.addDirectional(rsp->lights[i], skipPointLights);
        }
        // With numLights 2, lights 0 and 1 are directional and light 2 is the ambient one.
        projection.lightAccumulator.addAmbient(rsp->lights[directionalCount]);
    }

    // Mode 1 opens a test region and mode 2 closes it, and the state lasts across calls. Only
    // calls between the two add their indices, three per triangle, so 10 triangles add 30; the
    // opening and closing calls add none.
    if (drawCall.testZMode == 1) {
        testZActive = true;
    } else if (drawCall.testZMode == 2) {
        testZActive = false;
    } else if (testZActive) {
        workload.testZIndexCount += 3 * drawCall.triangleCount;
    }

    // Only per-call values are reset. Colours, modes and tiles must survive, because beginDrawCall
    // rewrites just the attributes that changed.
    drawCall.dsdx = 0;
    drawCall.dtdy = 0;
    drawCall.loadIndex = 0;
    drawCall.loadCount = 0;
    // The range starts inverted, so the first vertex index merged in by min and max sets both
    // ends.
    drawCall.minWorldIndex = 0xFFFF;
    drawCall.maxWorldIndex = 0;
    drawCall.triangleCount = 0;
}

// Brings the pending call up to date with the RDP and RSP, copying only the attributes whose bit
// is set and inheriting the rest from the previous call. Code that changes such a value must
// therefore set its bit, or the call keeps the old one. Run it after the previous call is
// committed, since it overwrites that call's state.
void State::beginDrawCall() {
    const auto changed = [this](DrawAttribute attribute) { return (drawAttributes & drawAttributeBit(attribute)) != 0; };
    const RDP& r = *rdp;
    RDPParams& params = drawCall.rdpParams;
    if (changed(DrawAttribute::Combine)) {
        // The high half of the 64-bit combine value is the command's first word, the low half its
        // second.
        drawCall.combineL = static_cast<std::uint32_t>(r.combine() >> 32);
        drawCall.combineH = static_cast<std::uint32_t>(r.combine());
    }
    if (changed(DrawAttribute::OtherMode)) {
        drawCall.otherModeL = r.otherModeL;
        drawCall.otherModeH = r.otherModeH;
    }
    if (changed(DrawAttribute::GeometryMode)) {
        drawCall.geometryMode = rsp->geometryMode();
    }
    if (changed(DrawAttribute::PrimColor)) {
        params.primColor = r.primColor();
        params.primLOD = float2 {r.primLOD().x, r.primLOD().y};
    }
    if (changed(DrawAttribute::PrimDepth)) {
        params.primDepth = float2 {r.primDepth().x, r.primDepth().y};
    }
    if (changed(DrawAttribute::EnvColor)) {
        params.envColor = r.envColor();
    }
    if (changed(DrawAttribute::FogColor)) {
        params.fogColor = r.fogColor();
    }
    if (changed(DrawAttribute::FillColor)) {
        drawCall.fillColor = r.fillColor();
    }
    if (changed(DrawAttribute::BlendColor)) {
        params.blendColor = r.blendColor();
    }
    if (changed(DrawAttribute::Convert)) {
        std::copy(r.convertK.begin(), r.convertK.end(), params.convertK);
    }
    if (changed(DrawAttribute::Key)) {
        params.keyCenter = float3 {r.keyCenter.x, r.keyCenter.y, r.keyCenter.z};
        params.keyScale = float3 {r.keyScale.x, r.keyScale.y, r.keyScale.z};
    }
    if (changed(DrawAttribute::Scissor)) {
        drawCall.scissor = r.scissor();
        drawCall.scissorMode = r.scissorMode();
        drawCall.scissorLeftOrigin = r.scissorLeftOrigin();
        drawCall.scissorRightOrigin = r.scissorRightOrigin();
    }
    // Tile setup also depends on the combiner and other mode, which decide how many tiles are used
    // and whether a TLUT applies. It reads them from drawCall, so it must come after the copies
    // above.
    if (changed(DrawAttribute::Combine) || changed(DrawAttribute::OtherMode) || changed(DrawAttribute::Texture)) {
        setupTiles();
    }
    if (changed(DrawAttribute::Lights)) {
        // With no lights set, flush adds nothing to the projection, not even the ambient light.
        lightsPending = rsp->numLights > 0;
    }
    if (changed(DrawAttribute::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (changed(DrawAttribute::Extended)) {
        drawCall.testZMode = rsp->testZMode;
        drawCall.testZVertex = rsp->testZVertex;
    }
    if (changed(DrawAttribute::ExtendedFlags)) {
        drawCall.extendedFlags = r.extendedFlags;
    }
    // Cleared last, because the `changed` tests above read it live.
    drawAttributes = 0;
}

// Appends the call's tiles to the workload's draw data, decides for each whether it samples TMEM
// or a copy of a framebuffer, and then claims the recorded texture loads. Tiles are consecutive
// from textureTile, so a call that reads only tile 1 still gets two entries.
void State::setupTiles() {
    Workload& workload = currentWorkload();
    DrawData& data = workload.drawData;
    std::uint32_t count = 0;
    // With texture LOD on, the number of levels sets the tile count and the combiner is not
    // consulted.
    if ((drawCall.otherModeH & OtherMode::G_TL_LOD) != 0) {
        count = drawCall.textureLevels;
    } else if (usesTextureTile(drawCall.combineL, drawCall.combineH, drawCall.otherModeH, 1, false)) {
        count = 2;
    } else if (usesTextureTile(drawCall.combineL, drawCall.combineH, drawCall.otherModeH, 0, false)) {
        count = 1;
    }
    // One index serves both arrays, so they must always grow together.
    drawCall.tileIndex = static_cast<std::uint32_t>(data.rdpTiles.size());
    drawCall.tileCount = count;
    data.rdpTiles.resize(drawCall.tileIndex + count);
    data.callTiles.resize(drawCall.tileIndex + count);

    const bool tlutEnabled = (drawCall.otherModeH & OtherMode::tlutEnabled) != 0;
    // Framebuffer copies are on unless a configuration turns them off.
    const bool copyWithGPU = ext.emulatorConfig == nullptr || ext.emulatorConfig->copyWithGPU;
    for (std::uint32_t i = 0; i < count; i++) {
        // Tile numbers wrap at 8: with textureTile 7, the second tile is 0.
        const std::uint32_t tileNumber = (drawCall.textureTile + i) & 7;
        const TileDescriptor& descriptor = rdp->tiles[tileNumber];
        CallTile& callTile = data.callTiles[drawCall.tileIndex + i];
        RDPTile& rdpTile = data.rdpTiles[drawCall.tileIndex + i];
        // A tile without a row length cannot be sampled. Its entry stays, marked invalid, so that
        // the entries after it keep their positions.
        if (descriptor.line == 0) {
            callTile.valid = false;
            continue;
        }
        const bool rgba32 = descriptor.fmt == formatRGBA && descriptor.siz == pixelSize32;
        callTile.valid = true;
        callTile.tile = descriptor;
        callTile.tlutMode = drawCall.otherModeH & OtherMode::tlutMask;
        // Inverted bounds again, ready to be narrowed by the first coordinate.
        callTile.minS = INT_MAX;
        callTile.minT = INT_MAX;
        callTile.maxS = INT_MIN;
        callTile.maxT = INT_MIN;
        callTile.lineTexels =
            static_cast<std::uint16_t>(std::uint32_t {descriptor.line} << ((rgba32 ? 5 : 4) - std::min<std::uint32_t>(descriptor.siz, 4)));
        callTile.sampleWidth = sampleSize(descriptor.uls, descriptor.lrs, descriptor.cms, descriptor.masks);
        callTile.sampleHeight = sampleSize(descriptor.ult, descriptor.lrt, descriptor.cmt, descriptor.maskt);
        callTile.exceedsTMEM = tileExceedsTMEM(descriptor, callTile.sampleWidth, callTile.sampleHeight, tlutEnabled);

        // What the shaders sample; without texturing only the tile's first
        // texel, clamped.
        TileDescriptor sampled = descriptor;
        // Moving the lower right corner onto the upper left one and setting the clamp bit makes
        // every coordinate land on one texel.
        if (drawCall.textureOn == 0) {
            sampled.lrs = sampled.uls;
            sampled.lrt = sampled.ult;
            sampled.cms |= 2;
            sampled.cmt |= 2;
        }
        rdpTile = RDPTile {};
        rdpTile.fmt = descriptor.fmt;
        rdpTile.siz = descriptor.siz;
        rdpTile.stride = std::uint32_t {descriptor.line} * 8;
        rdpTile.address = std::uint32_t {descriptor.tmem} * 8;
        rdpTile.palette = descriptor.palette;
        // Stored as the period in texels, not the exponent: masks 5 gives 32, and 0 stands for no
        // mask.
        rdpTile.masks = descriptor.masks != 0 ? 1u << std::min<std::uint32_t>(descriptor.masks, 15) : 0;
        rdpTile.maskt = descriptor.maskt != 0 ? 1u << std::min<std::uint32_t>(descriptor.maskt, 15) : 0;
        rdpTile.shifts = shiftScale(descriptor.shifts);
        rdpTile.shiftt = shiftScale(descriptor.shiftt);
        rdpTile.uls = static_cast<float>(sampled.uls);
        rdpTile.ult = static_cast<float>(sampled.ult);
        rdpTile.lrs = static_cast<float>(sampled.lrs);
        rdpTile.lrt = static_cast<float>(sampled.lrt);
        // An axis without a mask always clamps, the same rule as in addressMode.
        rdpTile.cms = sampled.cms | (descriptor.masks == 0 ? 2u : 0u);
        rdpTile.cmt = sampled.cmt | (descriptor.maskt == 0 ? 2u : 0u);

        // Does the tile's TMEM hold pixels loaded from a framebuffer?
        const std::uint32_t tmemStart = descriptor.tmem;
        const std::uint32_t tmemEnd = tmemStart + std::uint32_t {descriptor.line} * callTile.sampleHeight;
        const TMEMTileMatch match = framebufferManager.findTileForTMEM(
            tmemStart, tmemEnd, callTile.lineTexels, descriptor.siz, descriptor.fmt, tlutEnabled, descriptor.palette);
        // The tile copy replaces TMEM only when copies are enabled and the match has a width;
        // otherwise the tile falls through to its TMEM hash below.
        if (copyWithGPU && match.found && match.width != 0) {
            callTile.fromTileCopy = true;
            callTile.texture = match.tileId;
            callTile.tileCopyWidth = static_cast<std::uint16_t>(match.width);
            callTile.tileCopyHeight = static_cast<std::uint16_t>(match.height);
            callTile.tileCopySiz = match.siz;
            callTile.tileCopyFmt = match.fmt;
            // With a TLUT the copied pixels serve as palette indices, so they need converting even
            // when the formats agree.
            callTile.reinterpret = match.reinterpret || tlutEnabled;
            // 0 selects no native sampler, as in nativeSampler below.
            rdpTile.nativeSampler = 0;
            continue;
        }
        callTile.texture = rdp->tileHashes[tileNumber];
        callTile.partialFramebufferData = match.drawnAreaOverlap;
        // The tile overlaps an area that was drawn but is not sampled through a copy, so the
        // texture depends on framebuffer contents and the pair is marked for synchronisation.
        if (match.drawnAreaOverlap) {
            currentFramebufferPair().syncRequired = true;
        }
        // Uses the adjusted tile, so an untextured call is judged by its one-texel region and not
        // by the descriptor's.
        rdpTile.nativeSampler = nativeSampler(sampled);
    }

    // The call owns every load recorded since the previous commit.
    Workload::DrawRange& loads = workload.range(DrawStream::loadOperations);
    // `loads.end` is how far earlier setups have claimed. With end 10, 13 recorded and a count of
    // 0, the call gets count 3 and index 10. If setup runs again before a commit with 2 more
    // recorded, count becomes 5 and the index stays 10, so the range remains contiguous.
    const std::uint64_t recorded = data.loadOperations.size();
    drawCall.loadCount += static_cast<std::uint32_t>(recorded - loads.end);
    drawCall.loadIndex = static_cast<std::uint32_t>(recorded - drawCall.loadCount);
    loads.end = recorded;
}

// Tells whether the texels a tile can address run past its share of TMEM. `sampleHeight` must be
// at least 1, which sampleSize guarantees; 0 would wrap the row count.
bool tileExceedsTMEM(const TileDescriptor& tile, std::uint32_t sampleWidth, std::uint32_t sampleHeight, bool tlutEnabled) {
    const bool rgba32 = tile.fmt == formatRGBA && tile.siz == pixelSize32;
    // Only half of TMEM is available when the upper half holds the palette, or when 32-bit RGBA
    // splits each texel over both halves.
    const std::uint64_t available = tlutEnabled || rgba32 ? 2048 : 4096;
    const std::uint64_t rowBytes = (std::uint64_t {sampleWidth} << std::min<std::uint32_t>(tile.siz, 2)) / 2;
    const std::uint64_t bytes = rowBytes + (std::uint64_t {sampleHeight} - 1) * 8 * tile.line;
    return available < bytes;
}

// Numbers the nine pairs of address modes from 1 to 9, with S as the major digit: wrap S with
// clamp T gives 1 + 0 + 2 = 3, clamp on both gives 9. It returns 0 when a hardware sampler could
// not reproduce the clamping.
std::uint32_t nativeSampler(const TileDescriptor& tile) {
    if (!clampMatchesMask(tile.uls, tile.lrs, tile.cms, tile.masks) || !clampMatchesMask(tile.ult, tile.lrt, tile.cmt, tile.maskt)) {
        return 0;
    }
    return 1 + 3 * addressMode(tile.cms, tile.masks) + addressMode(tile.cmt, tile.maskt);
}

// Closes the open framebuffer pair: hands it the queued operations and discards, and records what
// it wrote. The pending draw call is not committed here, so flush must come first for its
// triangles to belong to this pair.
void State::flushFramebufferPair(FlushReason reason) {
    Workload& workload = currentWorkload();
    if (workload.fbPairCount <= workload.fbPairsFlushed) {
        return; // no open pair
    }
    const std::uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    pair.flushReason = reason;
    // Operations queued before the pair closed, such as the uploads of checkRAMChanges, go to its
    // start list. Clearing the queue keeps the next pair from running them again.
    pair.startOperations.insert(pair.startOperations.end(), pendingOperations.begin(), pendingOperations.end());
    pendingOperations.clear();
    pair.discardAddresses.insert(pair.discardAddresses.end(), pendingDiscards.begin(), pendingDiscards.end());
    pendingDiscards.clear();

    // A pair that drew nothing must not create or stamp a framebuffer.
    if (!pair.drawColorArea.isEmpty()) {
        recordPairWrites(workload, pairIndex);
    }
    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    // From here on the check at the top returns early until another pair is added.
    workload.fbPairsFlushed++;
}

namespace {

// Rows and row width (pixels) an area covers in an image `imageWidth` wide:
// every row down to its bottom (a partly covered row counts); for a single
// row only the width actually drawn. Areas above or left of the image give
// 0.
std::uint32_t areaRows(const FixedRect& area) {
    return static_cast<std::uint32_t>(std::max(0, area.bottom(true)));
}

// In an image 320 wide, one row drawn up to x = 100 gives 100, while two or more rows give 320.
std::uint32_t areaRowWidth(const FixedRect& area, std::uint32_t rows, std::uint32_t imageWidth) {
    if (rows > 1) {
        return imageWidth;
    }
    return std::min(static_cast<std::uint32_t>(std::max(0, area.right(true))), imageWidth);
}

// A framebuffer the closing pair wrote `rowWidth` pixels of per row: what
// RDRAM hashing and later uploads must know of it.
void markWritten(FramebufferManager& manager, Framebuffer& framebuffer, std::uint32_t rowWidth, std::uint8_t fmt) {
    // Multiplied in 64 bits and then capped, so a huge image cannot wrap to a small byte count.
    const std::uint64_t written = std::uint64_t {framebuffer.imageRowBytes(rowWidth)} * framebuffer.height;
    const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(written, UINT32_MAX));
    framebuffer.ramSize = std::max(framebuffer.ramSize, bytes);
    // Bytes just overwritten no longer count as changed in RDRAM; the test stops the subtraction
    // from going below 0.
    framebuffer.ramChangedBytes = framebuffer.ramChangedBytes > bytes ? framebuffer.ramChangedBytes - bytes : 0;
    framebuffer.fmt = fmt;
    framebuffer.writeTimestamp = manager.nextWriteTimestamp();
    manager.markOverlapping(framebuffer, framebuffer.addressStart, framebuffer.addressStart + bytes);
}

} // namespace

// Updates the framebuffer tracking with the closing pair's colour and depth images and decides
// whether the pair needs synchronisation. The caller ensures that the colour area is not empty.
void State::recordPairWrites(Workload& workload, std::uint32_t pairIndex) {
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    const std::uint32_t rows = areaRows(pair.drawColorArea);
    const std::uint32_t width = areaRowWidth(pair.drawColorArea, rows, pair.colorWidth);

    // This reference is used again after the depth lookup, so a lookup must not move framebuffers
    // already handed out.
    Framebuffer& color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, rows);
    // The flags have to be read before clearChangeFlags wipes them, and the same goes for depth
    // below.
    pair.colorNeedsSync = color.widthChanged || color.sizChanged || color.overlapped;
    color.clearChangeFlags();
    color.addDitherPatternCounts(pair.ditherCounts);

    Framebuffer* depth = nullptr;
    std::uint32_t depthWidth = 0;
    // A depth buffer that is only read is looked up too, since it may need synchronising, but it
    // is marked as written only when depthWrite is set.
    if (pair.depthRead || pair.depthWrite) {
        depthWidth = pair.drawDepthArea.isNull() ? 0 : areaRowWidth(pair.drawDepthArea, rows, pair.colorWidth);
        // Depth is tracked as a 16-bit image with the width and rows of the colour image.
        depth = &framebufferManager.get(pair.depthAddress, pixelSize16, pair.colorWidth, rows);
        pair.depthNeedsSync = depth->widthChanged || depth->sizChanged || depth->overlapped;
        depth->clearChangeFlags();
        // A 16-bit image filled by the previous pair and now used as this
        // pair's depth buffer: that fill was a depth clear.
        if (pairIndex > 0) {
            FramebufferPair& previous = workload.fbPairs[pairIndex - 1];
            if (previous.fillOnly && previous.colorAddress == pair.depthAddress && previous.colorSiz == pixelSize16) {
                previous.flags |= 1;
            }
        }
    }
    // Only ever sets the flag: setupTiles may already have raised it for this pair.
    if (pair.colorNeedsSync != 0 || pair.depthNeedsSync != 0) {
        pair.syncRequired = true;
    }

    markWritten(framebufferManager, color, width, pair.colorFmt);
    if (depth != nullptr && pair.depthWrite && depthWidth != 0) {
        markWritten(framebufferManager, *depth, depthWidth, formatDepth);
    }
    if (pair.syncRequired) {
        framebufferManager.resetTMEMRegionFlags();
    }
}

// Finds framebuffers whose RDRAM contents changed and queues their upload. It runs once for each
// time ramCheckPending is set, and services that are not set are skipped.
void State::checkRAMChanges() {
    if (!ramCheckPending) {
        return;
    }
    Workload& workload = currentWorkload();
    const StateServices& services = ext.services;
    if (services.recordRAMSnapshots) {
        services.recordRAMSnapshots(framebufferManager, workload.ramChanges, rdram, rdramSize, workload.currentFramebufferPairIndex());
    }
    // Emptied here and at the end, so no entry from an earlier check survives, even when
    // findChangedInRAM is not set.
    changedFramebuffers.clear();
    if (services.findChangedInRAM) {
        services.findChangedInRAM(framebufferManager, rdram, rdramSize, changedFramebuffers, true);
    }
    if (!changedFramebuffers.empty() && services.uploadRAM) {
        // The lambda captures locals by reference and fills lists that are read right after it, so
        // executeOnWorker has to finish it before returning.
        const auto upload = [&] {
            services.uploadRAM(framebufferManager, ext.worker, changedFramebuffers, framebufferManager.currentWorkloadMarker(),
                workload.uploadTexturePool, rdram, rdramSize, true, pendingOperations, pendingDiscards, ext.shaderLibrary);
        };
        if (services.executeOnWorker) {
            services.executeOnWorker(ext.worker, upload);
        } else {
            upload();
        }
    }
    // The discarded addresses stay listed: the next pair records them.
    changedFramebuffers.clear();
    // Must follow the upload, which is given pendingDiscards to add to.
    framebufferManager.discardFramebuffers(pendingDiscards);
    ramCheckPending = false;
}

// Starts grouping committed calls under `key`; repeating the current key leaves the range open.
// Only endCommandRange records a range, so one that is still open has to be ended before a new key
// is given.
void State::beginCommandRange(std::uint64_t key) {
    if (key == callRange.key) {
        return;
    }
    // Triangles still pending belong to the old key, so they are committed before it changes.
    flush();
    callRange.callCount = 0;
    callRange.key = key;
}

void State::endCommandRange() {
    if (callRange.key == 0) {
        return;
    }
    // Has to run while the key is still set, since flush counts the last call into the range only
    // then.
    flush();
    // A range in which no call was committed has no valid start position and is dropped.
    if (callRange.callCount > 0) {
        currentWorkload().commandRanges.push_back(
            CommandRange {callRange.pairIndex, callRange.projectionIndex, callRange.callIndex, callRange.callCount, callRange.key});
    }
    callRange.key = 0;
}

} // namespace Ostrel
