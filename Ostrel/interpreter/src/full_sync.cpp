// The end of a frame's display lists: completing the draw calls into what the
// GPU needs, uploading them, resolving textures by replaying the TMEM loads,
// rendering to RAM when asked, publishing the Workload and preparing the
// next one.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "ostrel/interpreter/present_queue.h"
#include "ostrel/interpreter/raster_shader_cache.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/texture_cache.h"
#include "ostrel/interpreter/workload.h"
#include "ostrel/interpreter/workload_queue.h"
#include "vantil/render_interface.h"
#include "xxhash.h"

namespace Ostrel {

namespace {

// Each call of every pair and projection its default material block, as the
// preset step gives a frame whose libraries find nothing.
void giveDefaultMaterials(Workload& workload) {
    // Walks in the same pair, projection, call order as completeCalls, so entry n of callMaterials
    // belongs to the same call as entry n of rdpParams.
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                call.material = MaterialDescription {};
                workload.drawData.callMaterials.push_back(call.material);
            }
        }
    }
}

// Flag bits of a call's shader key.
namespace RenderFlag {
// The gaps in the numbering are taken: renderFlags writes the clamp modes of two tiles to bits 9
// to 16, their native samplers to bits 19 to 26 and the sample count to bits 30 and 31. A new flag
// must stay clear of those.
constexpr std::uint32_t rect = 1u << 0;
constexpr std::uint32_t noNearClip = 1u << 1;
constexpr std::uint32_t culling = 1u << 2;
constexpr std::uint32_t smoothShade = 1u << 3;
constexpr std::uint32_t bilerp = 1u << 4;
constexpr std::uint32_t blenderPattern1 = 1u << 5;
constexpr std::uint32_t blenderPattern2 = 1u << 6;
constexpr std::uint32_t lodTilesDiffer = 1u << 7;
constexpr std::uint32_t exceedsTMEM = 1u << 8;
constexpr std::uint32_t usesTile0 = 1u << 17;
constexpr std::uint32_t usesTile1 = 1u << 18;
constexpr std::uint32_t upscale = 1u << 27;
constexpr std::uint32_t scaleLOD = 1u << 28;
constexpr std::uint32_t highPrecision = 1u << 29;
} // namespace RenderFlag

// The %u in the tile warnings takes the tile's index in callTiles, the same index that is passed
// to addTileWarning.
constexpr const char* horizontalClampWarning = "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher value "
                                               "than the right coordinate. Only one column of pixels can be used.";
constexpr const char* verticalClampWarning = "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher value than "
                                             "the bottom coordinate. Only one row of pixels can be used.";
constexpr const char* tmemWarning = "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big mask or big "
                                    "clamp coordinates. Unable to provide a fast path for texture sampling.";
constexpr const char* blenderWarning =
    "Unable to provide a fast rendering path for blender with non-standard behavior. The render mode might not be intentional.";

// The blender fields of the other-mode low word, per cycle.
struct BlenderCycle {
    // Raw two-bit selectors, each from 0 to 3. The meaning of a value depends on the field: 1 is
    // memory colour in p and m, but memory alpha in b.
    std::uint32_t p, a, m, b;

    bool readsMemory() const { return p == 1 || m == 1; }
    // Reads memory colour with A not zero and B memory alpha or one.
    bool special() const { return readsMemory() && a != 3 && (b == 1 || b == 2); }
};

// The second cycle's fields sit two bits below the first's. P is read at bit 30 for cycle 0 and
// bit 28 for cycle 1, B at bits 18 and 16.
BlenderCycle blenderCycle(std::uint32_t otherModeL, std::uint32_t cycle) {
    const auto field = [&](std::uint32_t shift) { return (otherModeL >> (shift - 2 * cycle)) & 3; };
    return BlenderCycle {field(30), field(26), field(22), field(18)};
}

// Bits 5 and 6 of the flag word; `warn` is set for a render mode no fast
// path reproduces.
std::uint32_t blenderFlags(std::uint32_t otherModeL, std::uint32_t otherModeH, bool& warn) {
    warn = false;
    const CycleType cycle = cycleTypeOf(otherModeH);
    std::uint32_t cycles = 0;
    // Counts the cycles that really blend. With FORCE_BL that is 1 or 2 by cycle type; without it
    // the last cycle is left out, so one-cycle mode gives 0 and two-cycle mode gives 1. Copy and
    // fill give 0 either way.
    if ((otherModeL & OtherMode::FORCE_BL) != 0) {
        cycles = cycle == CycleType::OneCycle ? 1 : cycle == CycleType::TwoCycle ? 2 : 0;
    } else {
        cycles = cycle == CycleType::TwoCycle ? 1 : 0;
    }
    const BlenderCycle first = blenderCycle(otherModeL, 0);
    const BlenderCycle second = blenderCycle(otherModeL, 1);
    if (cycles == 1) {
        // With a single blending cycle no pattern bit is needed; a special blend is just reported
        // through warn.
        warn = first.special();
        return 0;
    }
    if (cycles != 2) {
        return 0;
    }
    // B = 0 selects one minus A, so with M equal to P the cycle computes P*A + P*(1-A), which is P
    // again: the first cycle changes nothing.
    const bool passThrough = first.m == first.p && first.b == 0;
    // No pattern is needed when neither cycle is special and the first either passes its colour
    // through, does not read memory, or has A or B at 3.
    if (!first.special() && !second.special() && (passThrough || !first.readsMemory() || first.a == 3 || first.b == 3)) {
        return 0;
    }
    // This exact match has to come before the looser test below, which would accept the same
    // fields and return pattern 2 instead.
    if (first.m == 1 && second.m == 1 && first.p == 0 && first.a == 0 && first.b == 0 && second.p == 0 && second.a == 0 && second.b == 0) {
        return RenderFlag::blenderPattern1;
    }
    if (first.m == 1 && second.m == 1 && second.p == 0 && first.b == 0 && second.b == 0 && first.p != 1) {
        return RenderFlag::blenderPattern2;
    }
    warn = true;
    return 0;
}

// Texels a tile needs along one axis, from the extent the call's coordinates
// reached.
std::int64_t neededTexels(std::int32_t minimum, std::int32_t maximum, float shiftScale, std::uint16_t ul, std::uint16_t lr, bool clamped,
    std::uint8_t mask) {
    // These wide limits stay when maximum is below minimum, meaning no coordinate extent was
    // recorded; the clamp or the mask then decides the size alone.
    std::int64_t low = INT_MIN;
    std::int64_t high = INT_MAX;
    if (maximum >= minimum) {
        // Tile corners are in quarter texels, so ul is divided by 4. With ul = 8, minimum = 10,
        // maximum = 40 and a shift scale of 0.5, the origin is 2, low is 5 - 2 = 3 and high is 20
        // - 2 = 18.
        const std::int64_t origin = ul / 4;
        low = static_cast<std::int64_t>(std::trunc(static_cast<double>(minimum) * shiftScale)) - origin;
        high = static_cast<std::int64_t>(std::ceil(static_cast<double>(maximum) * shiftScale)) - origin;
    }
    if (clamped) {
        low = std::max<std::int64_t>(low, 0);
        // The tile's extent in quarter texels is rounded up to whole ones: a difference of 124
        // gives 31, one of 125 gives 32.
        high = std::min<std::int64_t>(high, (std::int64_t {lr} - ul + 3) >> 2);
    }
    // Without a mask the coordinate has no wrapping period, so the upper limit is the answer. It
    // can be zero or negative here; toSampleSize brings it into range.
    if (mask == 0) {
        return high;
    }
    // A mask of 5 repeats after 32 texels. If the extent runs from 0 to 20, 20 are enough; if it
    // starts at -3 or reaches 40, the coordinate wraps and all 32 are needed. The shift is capped
    // at 15, for a period of at most 32768.
    const std::int64_t period = std::int64_t {1} << std::min<std::uint32_t>(mask, 15);
    return low >= 0 && period >= high ? high : period;
}

// Raises zero and negative counts to 1 and cuts large ones to 65535, so the narrowing cast cannot
// wrap.
std::uint16_t toSampleSize(std::int64_t texels) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(texels, 1, 0xFFFF));
}

// A zero mask counts as clamping because there is no period to repeat over; neededTexels then
// bounds the extent by the tile's own corners.
bool clampsS(const TileDescriptor& tile) {
    return (tile.cms & Rdp::G_TX_CLAMP) != 0 || tile.masks == 0;
}

bool clampsT(const TileDescriptor& tile) {
    return (tile.cmt & Rdp::G_TX_CLAMP) != 0 || tile.maskt == 0;
}

// A texture-rectangle step of ±1.0 (5.10).
bool unitStep(std::int16_t step) {
    // In 5.10 format 1024 is one texel per pixel. A negative step is a mirrored rectangle and
    // still counts as unscaled, while 512 or 2048 does not.
    return step == 1024 || step == -1024;
}

// The upload keeps pointers to the array's storage and to the target, so the array must not grow,
// nor the target go away, before the uploader is done with them. Begin and end are element
// indices, with the element size passed as the stride.
template <typename T>
BufferUploader::Upload rangeUpload(const std::vector<T>& array, const Workload::DrawRange& range, BufferUploader::UploadTarget& target) {
    BufferUploader::Upload upload;
    upload.data = array.data();
    upload.begin = range.start;
    upload.end = range.end;
    upload.stride = sizeof(T);
    upload.bufferFlags = vantil::RenderBufferFlags::STORAGE;
    upload.target = &target;
    return upload;
}

} // namespace

// Decides in order: without the readback service the answer is no; then an override set during the
// frame wins; then the emulator configuration counts, with no configuration meaning no. An
// override of 0xFF means none was set, and beginNextWorkload restores that value, so an override
// lasts for one frame.
bool State::renderToRAMEnabled() const {
    if (!ext.services.copyReadbackToRAM) {
        return false;
    }
    if (renderToRAMOverride != 0xFF) {
        return renderToRAMOverride != 0;
    }
    return ext.emulatorConfig != nullptr && ext.emulatorConfig->renderToRAM;
}

// Settles for each valid tile whether it samples a tile copy or TMEM, and whether it is too big
// for TMEM. It must run before completeCalls, which turns these answers into shader flags and sync
// requests, and before loadTextures, which picks the upload path from them.
void State::checkTiles(Workload& workload) {
    DrawData& data = workload.drawData;
    const bool warnings = developerMode();
    for (std::size_t i = 0; i < data.callTiles.size(); i++) {
        CallTile& callTile = data.callTiles[i];
        if (!callTile.valid) {
            continue;
        }
        const TileDescriptor& tile = callTile.tile;
        const auto index = static_cast<std::uint32_t>(i);
        if (warnings && clampsS(tile) && tile.lrs < tile.uls) {
            workload.addTileWarning(Warning::format(horizontalClampWarning, index).message, index);
        }
        if (warnings && clampsT(tile) && tile.lrt < tile.ult) {
            workload.addTileWarning(Warning::format(verticalClampWarning, index).message, index);
        }
        // An ordinary tile that fits TMEM keeps its size, so the needed extent is worked out just
        // for copies and oversized tiles.
        if (!callTile.fromTileCopy && !callTile.exceedsTMEM) {
            continue;
        }
        // rdpTiles runs parallel to callTiles: the same index gives the shift scales of the same
        // tile.
        const RDPTile& rdpTile = data.rdpTiles[i];
        const std::int64_t neededWidth =
            neededTexels(callTile.minS, callTile.maxS, rdpTile.shifts, tile.uls, tile.lrs, clampsS(tile), tile.masks);
        const std::int64_t neededHeight =
            neededTexels(callTile.minT, callTile.maxT, rdpTile.shiftt, tile.ult, tile.lrt, clampsT(tile), tile.maskt);
        if (callTile.fromTileCopy) {
            // A copy must cover the needed texels on both axes. If 40 by 20 are needed, a 64 by 16
            // copy is given up although it is wide enough.
            if (callTile.tileCopyWidth >= neededWidth && callTile.tileCopyHeight >= neededHeight) {
                callTile.exceedsTMEM = false;
            } else {
                // The copy does not hold what the call samples: TMEM again
                // (the texture field held the copy's id).
                callTile.fromTileCopy = false;
                // Clearing the field matters because loadTextures takes a nonzero texture as the
                // hash of an earlier upload; zero sends the tile down the path that reads TMEM.
                callTile.texture = 0;
            }
        }
        if (!callTile.exceedsTMEM) {
            continue;
        }
        // A size above 4096 on either axis is replaced by what the call's coordinates really
        // reach, and the TMEM test is repeated with it. A tile with a huge mask but a small
        // sampled area can then return to the fast path.
        if (callTile.sampleWidth > 4096 || callTile.sampleHeight > 4096) {
            callTile.sampleWidth = toSampleSize(neededWidth);
            callTile.sampleHeight = toSampleSize(neededHeight);
            callTile.exceedsTMEM =
                tileExceedsTMEM(tile, callTile.sampleWidth, callTile.sampleHeight, (callTile.tlutMode & OtherMode::tlutEnabled) != 0);
        }
        if (warnings && callTile.exceedsTMEM) {
            workload.addTileWarning(Warning::format(tmemWarning, index).message, index);
        }
    }
}

// Builds the flag word of a call's shader key from its modes, its tiles and the user's settings.
// Calls whose words and mode registers agree get equal keys, so a new input that changes the
// shader has to be encoded here. The exceedsTMEM bit is not set here but added by completeCalls.
std::uint32_t State::renderFlags(const Workload& workload, const Projection& projection, const DrawCall& call, std::uint32_t pairIndex,
    std::uint32_t projectionIndex, std::uint32_t callIndex) {
    const bool indexed = projection.usesTriangleIndices();
    const bool rectangle = projection.type == Projection::Type::Rectangle;
    const UserConfiguration* user = ext.userConfig;
    const bool threePoint = user != nullptr && user->threePointFiltering;
    std::uint32_t flags = 0;
    if (rectangle) {
        flags |= RenderFlag::rect;
    }
    // Calls without triangle indices, rectangles among them, take neither near clipping nor
    // culling, and are marked as smooth shaded whatever their geometry mode says.
    if (!indexed || call.noN != 0) {
        flags |= RenderFlag::noNearClip;
    }
    if (indexed && (call.geometryMode & call.cullBothBits) != 0) {
        flags |= RenderFlag::culling;
    }
    if (!indexed || (call.geometryMode & call.shadingSmoothBit) != 0) {
        flags |= RenderFlag::smoothShade;
    }
    // Bits 1 and 2 of extendedFlags choose the filter. Value 2 forces bilerp; 1 turns it off only
    // when the user wants three-point filtering and the call's own mode is not G_TF_BILERP; 0 and
    // 3 follow the user's setting alone. Without a user configuration, bilerp is set in each case.
    const std::uint32_t filter = (call.extendedFlags >> 1) & 3;
    const bool bilerpFilter = (call.otherModeH & OtherMode::mask(OtherMode::G_MDSFT_TEXTFILT, 2)) == OtherMode::G_TF_BILERP;
    if (filter == 2 || (filter == 1 && (bilerpFilter || !threePoint)) || (filter != 1 && filter != 2 && !threePoint)) {
        flags |= RenderFlag::bilerp;
    }
    bool warn = false;
    flags |= blenderFlags(call.otherModeL, call.otherModeH, warn);
    if (warn && developerMode()) {
        Warning warning;
        warning.kind = Warning::DrawCall;
        warning.message = blenderWarning;
        warning.pairIndex = pairIndex;
        warning.projectionIndex = projectionIndex;
        warning.callIndex = callIndex;
        // The warning goes to the current Workload because the parameter is const; fullSync passes
        // that same Workload, so both are one object.
        currentWorkload().warnings.push_back(std::move(warning));
    }

    if (call.tileCount > 0) {
        const RDPTile* tiles = &workload.drawData.rdpTiles[call.tileIndex];
        const RDPTile& first = tiles[0];
        // With one tile the second slot repeats the first, so the key does not depend on a tile
        // the call does not have.
        const RDPTile& second = call.tileCount > 1 ? tiles[1] : tiles[0];
        bool differ = false;
        // With texture LOD the shader can sample any of the call's tiles, so each one is compared
        // with the first. One difference in clamp mode, format or size is enough to give up baking
        // tile fields into the key.
        if ((call.otherModeH & OtherMode::G_TL_LOD) != 0 && call.tileCount >= 2) {
            for (std::uint32_t i = 1; i < call.tileCount; i++) {
                const RDPTile& other = tiles[i];
                differ = differ || other.cms != first.cms || other.cmt != first.cmt || other.fmt != first.fmt || other.siz != first.siz;
            }
        }
        if (differ) {
            flags |= RenderFlag::lodTilesDiffer;
        } else {
            // LOD tiles that agree are described by the first one for both slots. Otherwise the
            // two slots hold the first and second tile.
            const bool lod = (call.otherModeH & OtherMode::G_TL_LOD) != 0 && call.tileCount >= 2;
            const RDPTile& secondField = lod ? first : second;
            // Two bits per field: with first.cms = 2 and first.cmt = 1 the first tile adds 2 << 9
            // plus 1 << 11, which is 1024 + 2048 = 3072.
            flags |= (first.cms & 3) << 9 | (first.cmt & 3) << 11 | (secondField.cms & 3) << 13 | (secondField.cmt & 3) << 15;
            flags |= (first.nativeSampler & 15) << 19 | (secondField.nativeSampler & 15) << 23;
        }
    }
    if (usesTextureTile(call.combineL, call.combineH, call.otherModeH, 0, true)) {
        flags |= RenderFlag::usesTile0;
    }
    if (usesTextureTile(call.combineL, call.combineH, call.otherModeH, 1, true)) {
        flags |= RenderFlag::usesTile1;
    }
    // Calls other than rectangles are always marked for upscaling. The rules below can take the
    // mark from rectangles only.
    bool upscaled = true;
    if (rectangle) {
        const UserConfiguration::Upscale2D upscale2D = user != nullptr ? user->upscale2D : UserConfiguration::Upscale2D::ScaledOnly;
        // Under ScaledOnly a rectangle stepping 1024 in S and -1024 in T is drawn texel for pixel
        // and stays unscaled, while 512 on either axis marks it as scaled. Bit 0 of extendedFlags
        // forces upscaling whatever the setting. With no user configuration, ScaledOnly applies.
        upscaled = upscale2D == UserConfiguration::Upscale2D::All || (call.extendedFlags & 1) != 0 ||
            (upscale2D == UserConfiguration::Upscale2D::ScaledOnly && !(unitStep(call.dsdx) && unitStep(call.dtdy)));
    }
    if (upscaled) {
        flags |= RenderFlag::upscale;
    }
    const bool scaleLOD = ext.enhancementConfig != nullptr && ext.enhancementConfig->scaleLOD;
    // The flag needs LOD to be on in the call itself; the enhancement setting or bit 3 of
    // extendedFlags then asks for the scaling.
    if ((call.otherModeH & OtherMode::G_TL_LOD) != 0 && (scaleLOD || (call.extendedFlags & 8) != 0)) {
        flags |= RenderFlag::scaleLOD;
    }
    if (ext.services.shaderLibraryUsesHDR && ext.services.shaderLibraryUsesHDR(ext.shaderLibrary)) {
        flags |= RenderFlag::highPrecision;
    }
    // The sample count is stored as its base-2 logarithm, so four samples give 2 << 30. A change
    // of multisampling thereby changes the key of each call.
    flags |= (sampleCountLog2 & 3) << 30;
    return flags;
}

// Runs the frame's end as a fixed sequence on one Workload. Pairs must be closed before tiles are
// checked, tiles checked before calls are completed, and calls completed before the draw data is
// uploaded. Textures are then loaded, and the Workload is handed to the queue once nothing more is
// to be written into it. The next slot is prepared last.
void State::fullSync() {
    Workload& workload = currentWorkload();
    closeFramePairs(workload);
    // 3
    workload.ditherNoiseStrength = ditherNoiseStrength;
    workload.texcoordWrap = texcoordWrap;
    const bool toRAM = renderToRAMEnabled();
    const bool gpuCopies = copyWithGPU();
    // 4
    checkTiles(workload);
    completeCalls(workload);
    uploadFrameData(workload, toRAM);
    // 9
    std::uint64_t loadCursor = workload.range(DrawStream::loadOperations).start;
    // Both cursors are taken before advanceDrawRanges is called, so that the replay starts where
    // this frame's loads and tiles begin. They are then passed by reference and move forward
    // across all pairs.
    std::uint64_t tileCursor = workload.range(DrawStream::rdpTiles).start;
    workload.advanceDrawRanges();
    if (ext.rasterShaderCache != nullptr && ext.rasterShaderCache->getUber() != nullptr) {
        // Waits for the general-purpose shader's pipelines before drawing can need them.
        ext.rasterShaderCache->getUber()->waitForPipelineCreation();
    }
    // Exactly one of these branches runs. Both replay the TMEM loads through loadTextures, but
    // only the first draws here; the second just gets the uploads finished.
    if (toRAM) {
        drawFrameIntoRAM(workload, loadCursor, tileCursor, gpuCopies);
    } else {
        loadFrameTextures(workload, loadCursor, tileCursor);
    }
    finishFrameTextures(toRAM);
    publishWorkload(workload);
    presentEarly(workload);
    beginNextWorkload();
}

// 1-2: closes the last call and pair; operations nothing took go to the last
// pair (one is opened on the current images when there is none).
void State::closeFramePairs(Workload& workload) {
    // The pending draw call has to be flushed first, so that it is part of the pair that the next
    // line closes.
    flush();
    flushFramebufferPair(FlushReason::FullSync);
    // Operations wait in these lists for a later pair to take them. At the end of the frame none
    // will come, so they are attached here and the lists emptied, or the next frame would run them
    // again.
    if (!pendingOperations.empty() || !pendingDiscards.empty()) {
        if (workload.fbPairCount == 0) {
            const ColorImage& color = rdp->colorImage;
            // The pair opened here has no draw calls; it exists to carry the operations, with the
            // images the RDP currently points at.
            workload.addFramebufferPair(color.address, color.fmt, color.siz, color.width, rdp->depthImageAddress);
        }
        FramebufferPair& last = workload.fbPairs[workload.fbPairCount - 1];
        last.startOperations.insert(last.startOperations.end(), pendingOperations.begin(), pendingOperations.end());
        last.discardAddresses.insert(last.discardAddresses.end(), pendingDiscards.begin(), pendingDiscards.end());
        pendingOperations.clear();
        pendingDiscards.clear();
    }
}

// 5: completes every call: its index ranges, shader key and tile flags; new
// keys go to the shader cache.
void State::completeCalls(Workload& workload) {
    DrawData& data = workload.drawData;
    // Each call starts where the previous one of its kind ended. From a start of 0, indexed calls
    // of 2 and 5 triangles get 0 and 6, and the next would get 21.
    std::uint64_t faceIndexCounter = workload.range(DrawStream::faceIndices).start;
    // The triPos range is divided by 4 because this counter counts whole vertices: a range start
    // of 48 is vertex 12.
    std::uint64_t rectVertexCounter = workload.range(DrawStream::triPos).start / 4;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                call.highlightColor = 0;
                call.interpolationEnabled = 1;
                // Only the start that suits the projection's type is written, and only its counter
                // moves; the two kinds of calls draw from separate streams.
                if (projection.usesTriangleIndices()) {
                    call.faceIndicesStart = static_cast<std::uint32_t>(faceIndexCounter);
                    faceIndexCounter += 3 * std::uint64_t {call.triangleCount};
                } else {
                    call.rectVertexIndex = static_cast<std::uint32_t>(rectVertexCounter);
                    rectVertexCounter += 3 * std::uint64_t {call.triangleCount};
                }
                call.renderParams = RenderParams {call.combineL, call.combineH, call.otherModeL, call.otherModeH, 0};
                call.renderParams.flags = renderFlags(workload, projection, call, p, j, c);
                // A single oversized tile marks the whole call, since the shader key is shared by
                // the call's tiles.
                for (std::uint32_t t = call.tileIndex; t < call.tileIndex + call.tileCount; t++) {
                    const CallTile& tile = data.callTiles[t];
                    if (tile.exceedsTMEM) {
                        call.renderParams.flags |= RenderFlag::exceedsTMEM;
                    }
                    if (tile.partialFramebufferData && !tile.fromTileCopy) {
                        // The tile samples memory that a framebuffer covers in part, and no copy
                        // stands in for it. drawFrameIntoRAM reads this mark and draws the earlier
                        // pairs before loading this one's textures.
                        pair.syncRequired = true;
                    }
                }
                // Fill calls need no raster shader from the cache. They still get their entries in
                // the two arrays below, which must hold one element per call so that a call's
                // position finds its parameters.
                if (cycleTypeOf(call.otherModeH) != CycleType::Fill && ext.rasterShaderCache != nullptr) {
                    ext.rasterShaderCache->submit(call.renderParams);
                }
                data.rdpParams.push_back(call.rdpParams);
                data.dynamicRenderParams.push_back(call.renderParams);
            }
        }
    }
}

// 6-8: uploads the draw data and the transforms; when rendering to RAM, binds
// the vertex processor.
void State::uploadFrameData(Workload& workload, bool toRAM) {
    DrawData& data = workload.drawData;
    // Sized before updateDrawRanges so that the ranges can count the GPU tiles too. The contents
    // come later, from uploadPairTiles, once the textures are loaded.
    data.gpuTiles.resize(data.callTiles.size());
    workload.updateDrawRanges();
    if (ext.drawDataUploader != nullptr) {
        workload.uploadDrawData(ext.worker, ext.drawDataUploader);
    }
    if (ext.worker != nullptr && ext.worker->getDevice() != nullptr) {
        // Needs a real device; with no worker or a worker without one, the buffers are left alone
        // and the rest of the frame goes on.
        workload.ensureOutputBuffers(ext.worker);
    }
    if (ext.transformsUploader != nullptr) {
        // Hands over both transform arrays in one submission, limited to the ranges just updated,
        // so what earlier frames uploaded is not sent again.
        ext.transformsUploader->submit(ext.worker,
            {rangeUpload(data.viewProjTransforms, workload.range(DrawStream::viewProjTransforms),
                 workload.drawBuffer(DrawBuffer::viewProjTransforms)),
                rangeUpload(
                    data.worldTransforms, workload.range(DrawStream::worldTransforms), workload.drawBuffer(DrawBuffer::worldTransforms))});
    }
    // 8
    if (toRAM && vertexProcessor != nullptr) {
        vertexProcessor->bind(workload, 0.0f, 1.0f);
    }
}

// 10: render to RAM: each pair's textures are loaded, and a pair that must
// read what earlier pairs wrote has them drawn and written back first.
void State::drawFrameIntoRAM(Workload& workload, std::uint64_t& loadCursor, std::uint64_t& tileCursor, bool gpuCopies) {
    TextureCache* textureCache = ext.textureCache;
    // These three fields belong to the loop below: the first pair not drawn yet, whether the
    // shared draw data was recorded, and how many GPU tiles are done. renderFramebufferPairs picks
    // up from them on each call, so they must be reset once per frame.
    firstUndrawnPair = 0;
    drawDataRecorded = false;
    gpuTilesComputed = 0;
    prepareRenderTargets();
    if (textureCache != nullptr) {
        // Taken for the whole frame and given back in finishFrameTextures under the same toRAM
        // test. The two must stay paired, or the lock count drifts from frame to frame.
        textureCache->incrementLock();
    }
    texturePool.releaseAll();
    beginRecording();
    if (framebufferRenderer != nullptr) {
        const vantil::RenderMultisampling multisampling =
            renderTargetManager != nullptr ? renderTargetManager->getMultisampling() : vantil::RenderMultisampling {};
        framebufferRenderer->resetWorkload(ext.worker, false, ditherNoiseStrength, multisampling);
    }
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        // Without GPU copies every later pair reads what the earlier ones
        // wrote to RDRAM.
        if (!gpuCopies) {
            // Replaces whatever completeCalls decided. The first pair has nothing drawn before it,
            // so it needs no sync.
            pair.syncRequired = p != 0;
        }
        // The call draws the pairs before p, waits for the GPU and writes the results to RDRAM, so
        // the loads of pair p read finished pixels. It also ends the command list, hence the new
        // recording. With three pairs and no GPU copies, pair 0 is drawn at p = 1, pair 1 at p = 2
        // and pair 2 after the loop.
        if (pair.syncRequired) {
            renderFramebufferPairs(p);
            texturePool.releaseAll();
            beginRecording();
        }
        loadTextures(workload, p, loadCursor, tileCursor);
    }
    // Draws what the loop left over and closes the recording that is still open. Without it the
    // last pairs would be loaded but not drawn.
    renderFramebufferPairs(workload.fbPairCount);
}

// 11: without render to RAM: every pair's textures are loaded, then the
// uploads are recorded, executed and waited for.
void State::loadFrameTextures(Workload& workload, std::uint64_t& loadCursor, std::uint64_t& tileCursor) {
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        loadTextures(workload, p, loadCursor, tileCursor);
    }
    beginRecording();
    BufferUploader* uploaders[] = {ext.drawDataUploader, ext.transformsUploader};
    // Three separate passes keep the order across both uploaders: all barriers before, then all
    // copies, then all barriers after. Merging the loops would put barriers of one uploader
    // between the copies of the other.
    for (BufferUploader* uploader : uploaders) {
        if (uploader != nullptr) {
            uploader->recordBarriersBefore(ext.worker);
        }
    }
    for (BufferUploader* uploader : uploaders) {
        if (uploader != nullptr) {
            uploader->recordCopies(ext.worker);
        }
    }
    for (BufferUploader* uploader : uploaders) {
        if (uploader != nullptr) {
            uploader->recordBarriersAfter(ext.worker);
        }
    }
    if (ext.worker != nullptr && ext.worker->getCommandList() != nullptr) {
        ext.worker->getCommandList()->end();
    }
    // The uploaders must be finished before execute submits the copies, since those copies read
    // the data being prepared.
    for (BufferUploader* uploader : uploaders) {
        if (uploader != nullptr) {
            uploader->waitForUploads();
        }
    }
    if (ext.worker != nullptr) {
        ext.worker->execute();
        ext.worker->wait();
    }
    // Textures loaded by loadTextures go through the cache's own uploads, so they are waited for
    // apart from the command list above.
    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
    }
}

// 12-13: evicts textures, stores the RDRAM hashes, and ends the render-to-RAM
// workload.
void State::finishFrameTextures(bool toRAM) {
    TextureCache* textureCache = ext.textureCache;
    // 12
    if (textureCache != nullptr && textureCache->evict(workloadCounter, evictedTextures)) {
        textureManager.removeHashes(evictedTextures);
    }
    // 13: the hashes describe RDRAM as the frame left it, written back or
    // not: the screen update takes a difference for CPU writes, and without
    // render to RAM no hash would ever be stored, so every update would
    // upload RDRAM's stale image over what the GPU drew. Without render to
    // RAM the screen update is their only reader, and it compares the
    // picture the video interface shows: the depth buffers are not hashed.
    if (ext.services.storeRAMHashes) {
        ext.services.storeRAMHashes(framebufferManager, rdram, rdramSize, toRAM);
    }
    if (toRAM) {
        // Gives back the lock taken in drawFrameIntoRAM. Eviction above still runs while that lock
        // is held.
        if (textureCache != nullptr) {
            textureCache->decrementLock();
        }
        if (framebufferRenderer != nullptr) {
            framebufferRenderer->endWorkload();
        }
        // Leaves a note that RDRAM was written by this frame and has yet to be checked.
        ramCheckPending = true;
    }
}

// 14-19: the frame's rate and resolution, the timers, the presets, then the
// Workload published on the ring.
void State::publishWorkload(Workload& workload) {
    // 14
    workload.gameRate = refreshRateOverride != 0xFFFF ? refreshRateOverride : viHistory.estimatedFrameRate();
    // While the video interface shows nothing, the Workload keeps the resolution it already had.
    if (viHistory.latest().isVisible()) {
        workload.viResolution = viHistory.latest().resolution();
    }
    // 15
    displayListTimer.end();
    displayListTimer.log();
    screenUpdateTimer.log();
    screenUpdateTimer.clear();
    // Read before advanceWriteCursor moves on, so it names the slot of the Workload being
    // published and not that of the next one.
    workloadSlot = ext.workloadQueue->writeSlotIndex();

    // 16: presets: the frame-wide lights, then each call's default block
    // with the material presets its key finds (the application's step;
    // without it, each call its default block).
    if (ext.services.applyPresets) {
        ext.services.applyPresets(workload, drawCallPresets, materialPresets, lightPresets);
    } else {
        giveDefaultMaterials(workload);
    }
    if (developerMode()) {
        inspect();
    }

    // 17-18: publish.
    workload.workloadId = ++workloadId;
    // These last fields must be in place before the cursor moves.
    workload.presentId = presentId;
    copyDebuggerState(workload);
    workload.rerun = 0;
    // This is the moment of publication: from here the queue may take up the slot, so writes to
    // the Workload belong above this line.
    ext.workloadQueue->advanceWriteCursor();
    // 19
    displayListTimer.clear();
    // Restarted right away, so the next measurement runs from this publication to the next full
    // sync.
    displayListTimer.start();
}

// 20: Present Early: the last pair drawn to a framebuffer the video interface
// showed, if it is not a single blended rectangle, is presented at once.
void State::presentEarly(const Workload& workload) {
    // An open inspector turns early presenting off, as does a missing enhancement configuration or
    // another presentation mode.
    const bool inspectorShown = ext.presentQueue != nullptr && ext.presentQueue->inspectorActive();
    if (ext.enhancementConfig == nullptr || inspectorShown ||
        ext.enhancementConfig->presentationMode != EnhancementConfiguration::PresentationMode::PresentEarly) {
        return;
    }
    presentEarlySeen.clear();
    // Goes from the last pair to the first. The decrement sits in the condition so that the
    // unsigned index stops at 0 and an empty Workload skips the loop.
    for (std::uint32_t p = workload.fbPairCount; p-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[p];
        if (std::find(presentEarlySeen.begin(), presentEarlySeen.end(), pair.colorAddress) != presentEarlySeen.end()) {
            continue;
        }
        // Recorded before the blend check on purpose. If the last pair on an address is turned
        // down, earlier pairs on that address hold an unfinished picture and must not be presented
        // in its place.
        presentEarlySeen.push_back(pair.colorAddress);
        if (!pair.singleRectBlendCheck()) {
            continue;
        }
        const VIHistory::Entry* match = nullptr;
        for (const VIHistory::Entry& entry : viHistory.entries) {
            // Address, width and pixel size must all agree with an entry, so a buffer reused in
            // another format is not taken for the shown picture. The first matching entry is used.
            if (pair.colorAddress == entry.vi.framebufferAddress() && pair.colorWidth == entry.value &&
                pair.colorSiz == entry.vi.pixelSize()) {
                match = &entry;
                break;
            }
        }
        if (match != nullptr) {
            updateScreen(match->vi, true);
            // At most one picture is presented early per frame.
            break;
        }
    }
}

// 21-22: the next slot, and the per-frame extended state reset.
void State::beginNextWorkload() {
    // 21
    ext.workloadQueue->writeSlot().resetWithNumber(workloadCounter);
    // The number was just given to the new slot, so the counter now stands one ahead of it.
    workloadCounter++;
    // The pending call's indices belong to the Workload just published: the
    // next frame's first call copies every attribute again.
    drawAttributes = allDrawAttributes;
    // Framebuffer tracking starts anew with each frame, after the finished frame has made its last
    // use of it in presentEarly.
    framebufferManager.beginWorkload();
    framebufferManager.resetTracking();

    // 22: per-frame extended state.
    setExtendedOpCode(0);
    texcoordWrap = {8092.0f, 8092.0f};
    // 0xFFFF and 0xFF are the values that publishWorkload and renderToRAMEnabled read as "no
    // override". A game that wants an override has to ask for it again in each frame.
    refreshRateOverride = 0xFFFF;
    renderToRAMOverride = 0xFF;
    ditherNoiseStrength = 1.0f;
    extendedRDRAM = false;
    // The RSP and RDP hold extended state of their own, which has to fall back together with the
    // fields above.
    rsp->resetExtended();
    rdp->resetExtended();
}

// Replays the pair's TMEM loads call by call and gives each tile its texture. TMEM is overwritten
// again and again during a frame, so a tile must be uploaded after the loads up to its own call
// and before those of the next. Pairs must therefore be passed in order, with the same two
// cursors.
void State::loadTextures(Workload& workload, std::uint32_t pairIndex, std::uint64_t& loadCursor, std::uint64_t& tileCursor) {
    DrawData& data = workload.drawData;
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
        const Projection& projection = pair.projections[j];
        for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
            const DrawCall& call = projection.drawCalls[c];
            // The cursor moves forward only, so a load is replayed once. If one call covers loads
            // 0 to 2 and the next has loadIndex 3 and loadCount 0, the second replays nothing and
            // samples what is in TMEM. The minimum keeps the end inside the array.
            const std::uint64_t loadEnd = std::min<std::uint64_t>(std::uint64_t {call.loadIndex} + call.loadCount, data.loadOperations.size());
            for (; loadCursor < loadEnd; loadCursor++) {
                const LoadOperation& operation = data.loadOperations[loadCursor];
                // Remembers the latest load by its TMEM address; the mask keeps the index within 0
                // to 511.
                rdp->tmemLoads[operation.tile.tmem & 511] = operation;
                switch (operation.type) {
                case LoadOperation::Type::Tile:
                    rdp->loadTileOperation(operation.tile, operation.texImage, false);
                    break;
                case LoadOperation::Type::Block:
                    rdp->loadBlockOperation(operation.tile, operation.texImage, false);
                    break;
                case LoadOperation::Type::TLUT:
                    rdp->loadTLUTOperation(operation.tile, operation.texImage, false);
                    break;
                }
            }
            const std::uint64_t tileEnd = std::min<std::uint64_t>(std::uint64_t {call.tileIndex} + call.tileCount, data.callTiles.size());
            for (; tileCursor < tileEnd; tileCursor++) {
                CallTile& tile = data.callTiles[tileCursor];
                // The cursor still passes over an invalid tile, which leaves it without an upload.
                if (!tile.valid) {
                    continue;
                }
                // The texture of a copied tile already names the copy. Work is needed just when
                // its pixels must be read in another format or size.
                if (tile.fromTileCopy) {
                    if (tile.reinterpret) {
                        resolveTileCopy(workload, pair, call, tile);
                    }
                    continue;
                }
                // A nonzero texture here is a hash found earlier, so TMEM need not be hashed
                // again.
                if (tile.texture != 0) {
                    textureManager.uploadHash(*this, ext.textureCache, workload.frameNumber, tile.sampleWidth, tile.sampleHeight, tile.texture);
                } else if (tile.exceedsTMEM) {
                    // An oversized tile gets the whole of TMEM, 4096 bytes from 0, and the shader
                    // finds the texels itself; this is the case the exceedsTMEM key bit stands
                    // for.
                    tile.texture = textureManager.uploadRawTMEM(*this, tile.tile, ext.textureCache, workload.frameNumber, 0, 4096,
                        tile.sampleWidth, tile.sampleHeight, tile.tlutMode);
                } else {
                    tile.texture = textureManager.uploadTile(
                        *this, tile.tile, ext.textureCache, workload.frameNumber, tile.sampleWidth, tile.sampleHeight, tile.tlutMode);
                }
            }
        }
    }
}

// Describes how to read the tile copy in the tile's own format, and replaces the copy's id in the
// tile with the id of the converted copy. Equal descriptions share one conversion through
// reinterpretCache.
void State::resolveTileCopy(Workload& workload, FramebufferPair& pair, const DrawCall& call, CallTile& tile) {
    // The palette the reinterpretation reads.
    std::uint64_t tlutHash = 0;
    // Without a palette the hash stays 0, so tiles that differ only in unused palette state can
    // share a result.
    if ((tile.tlutMode & OtherMode::tlutEnabled) != 0) {
        const bool fourBit = tile.tile.siz == 0;
        const auto start = static_cast<std::uint16_t>(fourBit ? 2048 + (tile.tile.palette & 15) * 128 : 2048);
        const auto size = static_cast<std::uint16_t>(fourBit ? 256 : 2048);
        tlutHash = textureManager.uploadRawTMEM(*this, tile.tile, ext.textureCache, workload.frameNumber, start, size, 0, 0, 0);
    }
    // A narrower pixel read at a whole, power-of-two step from a whole texel
    // reads every step-th texel starting at (uls / 4) mod step.
    FramebufferOperation::ReinterpretTile fields;
    // Still the source copy's id at this point; the field is overwritten at the end of the method.
    fields.srcTileId = tile.texture;
    fields.srcSiz = tile.tileCopySiz;
    fields.srcFmt = tile.tileCopyFmt;
    fields.dstSiz = tile.tile.siz;
    fields.dstFmt = tile.tile.fmt;
    fields.ulScaleS = true;
    fields.ulScaleT = true;
    fields.tlutHash = tlutHash;
    // The palette's entry type: 0 RGBA16, 1 IA16 (the mode's second bit).
    fields.tlutFormat = tile.tlutMode == OtherMode::G_TT_IA16 ? 1 : 0;
    const std::int32_t step = std::abs(std::int32_t {call.dsdx});
    // A step of 2048 is 2 texels and passes; 1024 is a single texel, 3072 is 3 and no power of
    // two, and 2560 is not whole, so these are rejected. The power of two is what lets a shift
    // replace the multiplication.
    const bool wholeStep = step % 1024 == 0 && step / 1024 >= 2 && std::has_single_bit(static_cast<std::uint32_t>(step / 1024));
    if (tile.tile.siz < tile.tileCopySiz && wholeStep && tile.tile.uls % 4 == 0) {
        const std::uint32_t texels = static_cast<std::uint32_t>(step / 1024);
        // For a step of 4096 and uls = 20: texels is 4, the shift is 2, and the start is (20 / 4)
        // mod 4 = 1, so texels 1, 5, 9 and so on are read.
        fields.texelShiftS = static_cast<std::uint32_t>(std::countr_zero(texels));
        fields.texelMaskS = (tile.tile.uls / 4u) % texels;
        fields.ulScaleS = false;
        const bool fixULS = ext.enhancementConfig != nullptr && ext.enhancementConfig->reinterpretationFixULS;
        // The shift count is positive because the outer test requires the tile's pixel size to be
        // below the copy's. With sizes 0 and 2 the limit is 4, so the rule applies up to a uls of
        // 16.
        if (fixULS && (1u << (tile.tileCopySiz - tile.tile.siz)) >= tile.tile.uls / 4u) {
            fields.ulScaleT = false;
        }
    }
    // The key: every field of the reinterpretation but its destination.
    const std::uint64_t key = XXH3_64bits(&fields, sizeof(fields));
    // The destination id must not be set before the hash is taken, or equal requests would get
    // different keys and each would be converted anew.
    auto found = framebufferManager.reinterpretCache.find(key);
    if (found == framebufferManager.reinterpretCache.end()) {
        fields.dstTileId = framebufferManager.findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
        // Queued at the pair's start, so the conversion is recorded before the pair's draws sample
        // it. A cache hit queues nothing, as the earlier request already did.
        pair.startOperations.push_back(FramebufferManager::makeReinterpretTile(fields));
        found = framebufferManager.reinterpretCache.emplace(key, fields.dstTileId).first;
    }
    tile.texture = found->second;
}

// Finds the colour and depth target of each pair and brings them to one common size. Both lists
// are indexed by pair number, with null where a pair has no target; later steps test for that
// null. It runs once, before the pairs are drawn.
void State::prepareRenderTargets() {
    Workload& workload = currentWorkload();
    pairColorTargets.assign(workload.fbPairCount, nullptr);
    pairDepthTargets.assign(workload.fbPairCount, nullptr);
    recreatedTargets.clear();
    if (renderTargetManager == nullptr) {
        return;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        // A pair without a colour width has no image to draw to, so it stays null in both lists.
        if (pair.colorWidth == 0) {
            continue;
        }
        pairColorTargets[p] =
            renderTargetManager->get(RenderTargetKey {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetType::Color});
        // Gathers the largest width and height over the pairs. Widths of 320 and 640 give 640 for
        // all targets, so a colour target and its depth target cannot differ in size.
        width = std::max<std::uint32_t>(width, pair.colorWidth);
        if (Framebuffer* color = framebufferManager.find(pair.colorAddress); color != nullptr) {
            height = std::max(height, color->height);
            if (ext.services.recycleTransferBuffers) {
                ext.services.recycleTransferBuffers(*color);
            }
        }
        if (pair.depthRead || pair.depthWrite) {
            // The depth image is keyed with the colour image's width and a 16-bit pixel size, as
            // the pair stores no size of its own for depth.
            pairDepthTargets[p] =
                renderTargetManager->get(RenderTargetKey {pair.depthAddress, pair.colorWidth, pixelSize16, RenderTargetType::Depth});
            if (Framebuffer* depth = framebufferManager.find(pair.depthAddress); depth != nullptr && ext.services.recycleTransferBuffers) {
                ext.services.recycleTransferBuffers(*depth);
            }
        } else {
            // A pair that does not touch depth still gets a depth attachment. One dummy target is
            // made on first need and then shared by such pairs.
            if (dummyDepthTarget == nullptr && ext.services.makeRenderTarget) {
                dummyDepthTarget =
                    ext.services.makeRenderTarget(0, RenderTargetType::Depth, renderTargetManager->getMultisampling(), false);
            }
            pairDepthTargets[p] = dummyDepthTarget.get();
        }
    }
    updateRenderTargets(width, height);
}

// Resizes the targets of the pairs, then drops the cached framebuffers built on those that were
// recreated. A pair added to the renderer later thus gets a framebuffer over the new target.
void State::updateRenderTargets(std::uint32_t width, std::uint32_t height) {
    const auto resize = [&](RenderTarget* target) {
        // Several pairs can share a target; one that is already listed has been recreated and is
        // not resized or listed twice.
        if (target == nullptr || std::find(recreatedTargets.begin(), recreatedTargets.end(), target) != recreatedTargets.end()) {
            return;
        }
        if (target->resize(ext.worker, width, height)) {
            recreatedTargets.push_back(target);
        }
    };
    for (RenderTarget* target : pairColorTargets) {
        resize(target);
    }
    for (RenderTarget* target : pairDepthTargets) {
        resize(target);
    }
    if (framebufferCache != nullptr) {
        for (RenderTarget* target : recreatedTargets) {
            framebufferCache->removeTarget(target);
        }
    }
    // Emptied so that the next call handles only targets recreated from now on.
    recreatedTargets.clear();
}

// The recording must be closed by endRecordingAndExecute, or by the same steps as in
// loadFrameTextures, before another begins. The reinterpretation index can restart at 0 because
// both of these wait for the GPU to finish.
void State::beginRecording() {
    if (ext.worker != nullptr && ext.worker->getCommandList() != nullptr) {
        ext.worker->getCommandList()->begin();
    }
    framebufferManager.reinterpretSetIndex = 0;
}

void State::endRecordingAndExecute() {
    if (ext.worker != nullptr && ext.worker->getCommandList() != nullptr) {
        ext.worker->getCommandList()->end();
    }
    // The renderer's uploaders must be finished before execute submits commands that read their
    // data. The wait after it lets the caller read results and start the next recording.
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->waitForUploaders();
    }
    if (ext.worker != nullptr) {
        ext.worker->execute();
        ext.worker->wait();
    }
}

// Makes the target show what the framebuffer holds in memory before the pair draws on it. The
// content can come from the target of the other type, from RDRAM rows not loaded yet, or from
// both; a target with neither is cleared.
void State::syncTarget(
    Workload& workload, std::uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget* target, bool depth, bool needsSync) {
    const RenderTargetType type = depth ? RenderTargetType::Depth : RenderTargetType::Color;
    const std::uint32_t typeNumber = static_cast<std::uint32_t>(type);
    bool converted = false;
    // RDRAM counts as the truth here, so the link to the last target is dropped and the old pixels
    // are wiped.
    if (needsSync) {
        framebuffer.resetLastTarget();
        depth ? target->clearDepth(ext.worker) : target->clearColor(ext.worker);
    } else if (framebuffer.lastTargetDiffers(typeNumber) && renderTargetManager != nullptr) {
        const RenderTargetType otherType = depth ? RenderTargetType::Color : RenderTargetType::Depth;
        RenderTarget* other =
            renderTargetManager->get(RenderTargetKey {framebuffer.addressStart, framebuffer.width, framebuffer.siz, otherType});
        if (other != nullptr && !other->isEmpty()) {
            target->copyFromTarget(ext.worker, other, 0, 0, static_cast<std::int32_t>(framebuffer.width),
                static_cast<std::int32_t>(framebuffer.height), ext.shaderLibrary);
            converted = true;
        }
        framebuffer.resetLastTarget();
    }
    // Nothing was converted and no row was loaded, so the target may hold pixels of an earlier
    // use.
    if (!converted && framebuffer.rowsLoaded == 0) {
        depth ? target->clearDepth(ext.worker) : target->clearColor(ext.worker);
    }
    if (framebuffer.rowsLoaded < framebuffer.height) {
        const std::uint32_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
        // Only the missing rows are loaded. With a height of 240, 200 rows loaded and 640 bytes
        // per row, 40 rows follow, starting 128000 bytes into the image and taking 25600 bytes.
        const std::uint32_t rows = framebuffer.height - framebuffer.rowsLoaded;
        const std::uint64_t start = framebuffer.addressStart + std::uint64_t {framebuffer.rowsLoaded} * rowBytes;
        // Whole words: a last partial word's bytes sit at their XOR-3 places.
        const std::uint64_t size =
            std::min((std::uint64_t {rows} * rowBytes + 3) & ~std::uint64_t {3}, rdramSize - std::min(start, rdramSize));
        // A start beyond the end of RDRAM gives a size of 0 above and adds nothing, so no bytes
        // outside the array are read.
        if (size != 0 && start + size <= rdramSize) {
            // Stored under the pair's index, the same number that recording.snapshotId carries
            // when this pair's operations are recorded.
            workload.ramChanges.add(pairIndex, static_cast<std::uint32_t>(start), rdram + start, static_cast<std::uint32_t>(size));
        }
        PooledTexture* texture = ext.services.copyChangesToStorage
            ? ext.services.copyChangesToStorage(
                  framebuffer, ext.worker, workload.ramChanges, type, pairIndex, texturePool, ext.shaderLibrary)
            : nullptr;
        if (texture != nullptr) {
            target->copyFromStorage(ext.worker, texture, framebuffer.width, rows, framebuffer.rowsLoaded, ext.shaderLibrary);
        }
        // Marked as loaded even if no texture came back, so the same rows are not tried again for
        // the next pair.
        framebuffer.rowsLoaded = framebuffer.height;
    }
}

// Draws the pairs from firstUndrawnPair up to, but not including, upTo, then waits and copies the
// results to RDRAM. The caller must have loaded their textures and begun a recording. An empty
// span is allowed: the open recording is still ended and executed.
void State::renderFramebufferPairs(std::uint32_t upTo) {
    Workload& workload = currentWorkload();
    const StateServices& services = ext.services;
    upTo = std::min(upTo, workload.fbPairCount);
    const std::uint32_t first = firstUndrawnPair;

    // 1-2
    for (std::uint32_t p = first; p < upTo; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        if (services.setupOperations) {
            services.setupOperations(
                framebufferManager, ext.worker, pair.startOperations, {1.0f, 1.0f}, renderTargetManager.get(), recreatedTargets);
            services.setupOperations(
                framebufferManager, ext.worker, pair.endOperations, {1.0f, 1.0f}, renderTargetManager.get(), recreatedTargets);
        }
    }
    // Zero sizes ask for no growth; the call is here for the targets the setup listed as
    // recreated, whose cached framebuffers must go before addPairsToRenderer asks for new ones.
    updateRenderTargets(0, 0);

    // 3
    addPairsToRenderer(workload, first, upTo);
    // 4
    if (ext.textureCache != nullptr) {
        // Textures uploaded by loadTextures must have arrived before the renderer takes over the
        // cache's contents.
        ext.textureCache->waitForGPUUploads();
    }
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->updateTextureCache(ext.textureCache);
    }
    // 5
    std::vector<BufferUploader*> uploaders;
    uploadPairTiles(workload, first, upTo, uploaders);
    // 6
    VertexProcessor* vertices = nullptr;
    // The draw data and transforms cover the whole frame, so they are recorded with the first span
    // only. Later spans add just their tiles and pass a null vertex processor.
    if (!drawDataRecorded) {
        for (BufferUploader* uploader : {ext.drawDataUploader, ext.transformsUploader}) {
            if (uploader != nullptr) {
                uploaders.push_back(uploader);
            }
        }
        vertices = vertexProcessor.get();
        drawDataRecorded = true;
    }
    if (framebufferRenderer != nullptr) {
        framebufferRenderer->upload(ext.worker, workload);
        framebufferRenderer->recordSetup(ext.worker, uploaders, vertices, nullptr, workload);
    }

    // 7
    OperationRecording recording;
    recording.pool = &workload.uploadTexturePool;
    recording.snapshots = &workload.ramChanges;
    recording.targets = renderTargetManager.get();
    recording.textureCache = ext.textureCache;
    recording.cacheFrame = workload.frameNumber;
    recording.shaderLibrary = ext.shaderLibrary;
    // The order within a pair matters: start operations, then bringing the targets up to date,
    // then the draws, then the copies back, then end operations. A copy placed before the draws
    // would return the old picture.
    for (std::uint32_t p = first; p < upTo; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        recording.snapshotId = p;
        if (services.recordOperations) {
            services.recordOperations(framebufferManager, ext.worker, pair.startOperations, recording);
        }
        RenderTarget* color = p < pairColorTargets.size() ? pairColorTargets[p] : nullptr;
        Framebuffer* colorFramebuffer = color != nullptr ? framebufferManager.find(pair.colorAddress) : nullptr;
        const bool hasDepth = pair.depthRead || pair.depthWrite;
        Framebuffer* depthFramebuffer = hasDepth ? framebufferManager.find(pair.depthAddress) : nullptr;
        bool depthConverted = false;
        if (colorFramebuffer != nullptr) {
            syncTarget(workload, p, *colorFramebuffer, color, false, pair.colorNeedsSync != 0);
        }
        if (depthFramebuffer != nullptr && pairDepthTargets[p] != nullptr) {
            // Worked out before syncTarget, which resets the last target and with it the answer.
            depthConverted = depthFramebuffer->lastTargetDiffers(static_cast<std::uint32_t>(RenderTargetType::Depth)) && pair.depthNeedsSync == 0;
            syncTarget(workload, p, *depthFramebuffer, pairDepthTargets[p], true, pair.depthNeedsSync != 0);
        }
        if (framebufferRenderer != nullptr) {
            framebufferRenderer->recordFramebufferPair(ext.worker, p);
        }
        if (colorFramebuffer != nullptr) {
            colorFramebuffer->modifiedRect.merge(pair.drawColorArea);
            // Lets the next syncTarget on this memory notice when it is used as the other type.
            colorFramebuffer->lastTargetType = static_cast<std::uint32_t>(RenderTargetType::Color);
            if (services.copyTargetToRAM) {
                services.copyTargetToRAM(*colorFramebuffer, ext.worker, color, transferCount++, ext.shaderLibrary);
            }
        }
        // A depth image that was only read is normally not written back. One that was just
        // converted from colour is, since its target now holds the content under the new type.
        if (depthFramebuffer != nullptr && (depthConverted || pair.depthWrite) && depthFramebuffer->width != 0) {
            depthFramebuffer->modifiedRect.merge(pair.drawDepthArea);
            depthFramebuffer->lastTargetType = static_cast<std::uint32_t>(RenderTargetType::Depth);
            if (services.copyTargetToRAM) {
                services.copyTargetToRAM(*depthFramebuffer, ext.worker, pairDepthTargets[p], transferCount++, ext.shaderLibrary);
            }
        }
        if (services.recordOperations) {
            services.recordOperations(framebufferManager, ext.worker, pair.endOperations, recording);
        }
    }

    // 8-9
    endRecordingAndExecute();
    // The GPU has finished by now, so the transfers can be read. Going in pair order lets the
    // later of two pairs on the same memory have the last word.
    for (std::uint32_t p = first; p < upTo; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        if (p >= pairColorTargets.size() || pairColorTargets[p] == nullptr) {
            continue;
        }
        if (!services.copyReadbackToRAM) {
            break;
        }
        if (Framebuffer* framebuffer = framebufferManager.find(pair.colorAddress); framebuffer != nullptr) {
            services.copyReadbackToRAM(*framebuffer, rdram, rdramSize, framebuffer->width, 0, framebuffer->height);
        }
        // Repeats the test that gave the pair a real depth target; the shared dummy has no memory
        // behind it to write to.
        if (pair.depthRead || pair.depthWrite) {
            if (Framebuffer* framebuffer = framebufferManager.find(pair.depthAddress); framebuffer != nullptr && framebuffer->width != 0) {
                services.copyReadbackToRAM(*framebuffer, rdram, rdramSize, framebuffer->width, 0, framebuffer->height);
            }
        }
    }
    // 10
    firstUndrawnPair = upTo;
}

// Step 3 of drawing pairs [first, upTo): each pair with a colour target is
// handed to the framebuffer renderer with its cache entry and sizes.
void State::addPairsToRenderer(Workload& workload, std::uint32_t first, std::uint32_t upTo) {
    // Skipped pairs have no entry in the renderer, but pairIndex keeps the pair's own number,
    // which is what recordFramebufferPair is called with later.
    for (std::uint32_t p = first; p < upTo; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        RenderTarget* color = p < pairColorTargets.size() ? pairColorTargets[p] : nullptr;
        if (color == nullptr || framebufferCache == nullptr || framebufferRenderer == nullptr) {
            continue;
        }
        RenderTarget* depth = pairDepthTargets[p];
        FramebufferKey key;
        key.colorKey = RenderTargetKey {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetType::Color};
        // Without depth use the depth key keeps its default, so such pairs are cached together
        // whatever depth address they carry, matching the shared dummy target.
        if (pair.depthRead || pair.depthWrite) {
            key.depthKey = RenderTargetKey {pair.depthAddress, pair.colorWidth, pixelSize16, RenderTargetType::Depth};
        }
        FramebufferRenderer::PairParams params;
        params.worker = ext.worker;
        params.cacheEntry = framebufferCache->get(key, color, depth);
        params.workload = &workload;
        params.pairIndex = p;
        params.nativeWidth = pair.colorWidth;
        // The State draws at the console's resolution and aspect.
        params.targetWidth = pair.colorWidth;
        const Framebuffer* colorImage = framebufferManager.find(pair.colorAddress);
        // An image that is not tracked has no known height and is passed as 0.
        params.targetHeight = colorImage != nullptr ? colorImage->height : 0;
        params.sourceAspect = 4.0f / 3.0f;
        params.targetAspect = 4.0f / 3.0f;
        params.shaderCache = ext.rasterShaderCache;
        params.resolutionScale = float4 {1.0f, 1.0f, 1.0f, 1.0f};
        params.postBlendNoise = ext.emulatorConfig != nullptr && ext.emulatorConfig->postBlendNoise;
        params.postBlendNoiseNegative = ext.emulatorConfig != nullptr && ext.emulatorConfig->postBlendNoiseNegative;
        framebufferRenderer->addFramebufferPair(params);
    }
}

// Step 5: the GPU tiles of the calls of pairs [first, upTo) not computed yet
// are computed and uploaded; their uploader joins `uploaders`.
void State::uploadPairTiles(Workload& workload, std::uint32_t first, std::uint32_t upTo, std::vector<BufferUploader*>& uploaders) {
    DrawData& data = workload.drawData;
    // Only the tiles of the pairs drawn now: later pairs' textures are not
    // loaded yet.
    std::size_t tileEnd = gpuTilesComputed;
    for (std::uint32_t p = first; p < upTo; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t j = 0; j < pair.projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                const DrawCall& call = projection.drawCalls[c];
                // Takes the highest end over the calls. With 6 tiles done and calls ending at 8
                // and 10, tiles 6 to 9 are computed, a count of 4.
                tileEnd = std::max<std::size_t>(tileEnd, std::size_t {call.tileIndex} + call.tileCount);
            }
        }
    }
    tileEnd = std::min(tileEnd, data.callTiles.size());
    if (tileEnd > gpuTilesComputed && framebufferRenderer != nullptr) {
        const auto count = static_cast<std::uint32_t>(tileEnd - gpuTilesComputed);
        // Source and destination are offset alike, so GPU tile n describes call tile n.
        framebufferRenderer->updateDrawTextures(data.callTiles.data() + gpuTilesComputed, count, data.gpuTiles.data() + gpuTilesComputed,
            framebufferManager, ext.textureCache, workload.frameNumber);
        if (ext.tilesUploader != nullptr) {
            BufferUploader::Upload upload;
            // The pointer is the start of the whole array, not of the new part, because begin and
            // end already count from there.
            upload.data = data.gpuTiles.data();
            upload.begin = gpuTilesComputed;
            upload.end = tileEnd;
            upload.stride = sizeof(GPUTile);
            upload.bufferFlags = vantil::RenderBufferFlags::STORAGE;
            upload.target = &workload.drawBuffer(DrawBuffer::gpuTiles);
            ext.tilesUploader->submit(ext.worker, {upload});
            uploaders.push_back(ext.tilesUploader);
        }
        // Moves only if the renderer did the work; without a renderer the tiles stay open.
        gpuTilesComputed = tileEnd;
    }
}

} // namespace Ostrel
