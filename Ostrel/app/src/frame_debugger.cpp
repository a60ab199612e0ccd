// The frame debugger's parts that need no GUI: the camera taken from a
// projection and moved by the mouse, the highlight pass with its colours,
// the warnings' selection, the labels, the perspective group a camera
// overrides and the blender analysis.
#include "ostrel/app/frame_debugger.h"

#include <algorithm>
#include <cmath>

#include "ostrel/interpreter/state.h"
#include "ostrel/interpreter/workload.h"

namespace Ostrel {

namespace {

// Draws r1 and r2 of a generator seeded with `seed`.
std::array<float, 2> generatedPair(std::uint32_t seed) {
    // The state is a local copy of the seed, so one seed always yields the same pair and a group
    // keeps its colour from frame to frame.
    std::uint32_t state = seed;
    const float r1 = nextRandom(state);
    const float r2 = nextRandom(state);
    return {r1, r2};
}

std::uint32_t nativeSamplerColor(const Workload& workload, const DrawCall& call) {
    // Must come before the counting: with no tiles, native == tileCount would hold as 0 == 0 and
    // claim that all tiles are native.
    if (call.tileCount == 0) {
        return DebuggerColors::withoutTiles();
    }
    std::uint32_t native = 0;
    const std::vector<RDPTile>& tiles = workload.drawData.rdpTiles;
    for (std::uint32_t t = 0; t < call.tileCount; t++) {
        // Widened before adding so that a large tileIndex cannot wrap around to a valid entry. An
        // index beyond the tiles counts as not native.
        const std::size_t index = std::size_t {call.tileIndex} + t;
        if (index < tiles.size() && tiles[index].nativeSampler != 0) {
            native++;
        }
    }
    if (native == call.tileCount) {
        return DebuggerColors::allTilesNative();
    }
    return native > 0 ? DebuggerColors::someTilesNative() : DebuggerColors::noTileNative();
}

std::uint32_t transformGroupColor(const Workload& workload, const DrawCall& call) {
    const DrawData& data = workload.drawData;
    // Stands for "no group". It survives if the world index or the group index is out of range,
    // and a group that itself carries this id is treated the same way.
    std::uint32_t id = 0xFFFFFFFFu;
    if (call.minWorldIndex < data.worldGroupIndices.size()) {
        const std::uint32_t group = data.worldGroupIndices[call.minWorldIndex];
        if (group < data.transformGroups.size()) {
            id = data.transformGroups[group].id;
        }
    }
    if (id == 0xFFFFFFFFu) {
        // Seeded with the world index, so ungrouped calls with different transforms can still be
        // told apart.
        return DebuggerColors::noGroup(call.minWorldIndex);
    }
    return id == 0 ? DebuggerColors::groupZero() : DebuggerColors::group(id);
}

} // namespace

// Points the debugger's camera at one projection of the workload. Indices out of range, for the
// projection or for its transforms, leave the previous camera untouched.
void setCameraFromProjection(DebuggerInspector& debugger, Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex) {
    if (pairIndex >= workload.fbPairCount || projectionIndex >= workload.fbPairs[pairIndex].projectionCount) {
        return;
    }
    const DrawData& data = workload.drawData;
    const std::uint32_t t = workload.fbPairs[pairIndex].projections[projectionIndex].transformIndex;
    if (t >= data.viewTransforms.size() || t >= data.projTransforms.size()) {
        return;
    }
    debugger.camera.enabled = true;
    debugger.camera.viewMatrix = data.viewTransforms[t];
    // The camera keeps both directions; moveFreeCamera edits one and derives the other, so they
    // must start out as inverses.
    debugger.camera.invViewMatrix = invertMatrix(debugger.camera.viewMatrix);
    debugger.camera.projMatrix = data.projTransforms[t];
    debugger.camera.nearPlane = projectionNear(debugger.camera.projMatrix);
    debugger.camera.farPlane = projectionFar(debugger.camera.projMatrix);
    debugger.camera.fovRadians = projectionFov(debugger.camera.projMatrix);
    // The source names a projection, not a draw call, so the call index is simply 0.
    debugger.cameraSource = CallIndices {pairIndex, projectionIndex, 0};
}

// The break leaves only the inner loop, so later pairs overwrite earlier ones: the camera ends up
// at the first perspective projection of the last pair that has one. Without any, the camera does
// not change.
void enableCameraFromWorkload(DebuggerInspector& debugger, Workload& workload) {
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
            if (pair.projections[q].type == Projection::Type::Perspective) {
                setCameraFromProjection(debugger, workload, p, q);
                break;
            }
        }
    }
}

// Recolours every draw call but the hovered one for the current view mode and gathers the frame's
// counts in the same walk.
DebuggerFrameStats updateHighlights(DebuggerInspector& debugger, Workload& workload) {
    DebuggerFrameStats stats;
    stats.pairs = workload.fbPairCount;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        FramebufferPair& pair = workload.fbPairs[p];
        // The comparison is signed, so a viewFramebuffer of -1 matches no pair and viewAddress
        // keeps its value.
        if (static_cast<std::int32_t>(p) == debugger.viewFramebuffer) {
            debugger.viewAddress = debugger.viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        // The last pair counts as a sync even when it does not ask for one. With three pairs of
        // which only the first requires it, the count is 2.
        if (p + 1 == workload.fbPairCount || pair.syncRequired) {
            stats.rdramSyncs++;
        }
        for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
            Projection& projection = pair.projections[q];
            stats.drawCalls += projection.drawCallCount;
            // Only these two types get group colours; calls of other types fall through to 0 in
            // that view.
            const bool grouped = projection.type == Projection::Type::Perspective || projection.type == Projection::Type::Orthographic;
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCall& call = projection.drawCalls[c];
                stats.triangles += call.triangleCount;
                // The hovered call keeps the colour it already has. The skip comes after the
                // triangle count so that hovering does not change the statistics.
                if (CallIndices {p, q, c} == debugger.hoveredCall) {
                    continue;
                }
                // The sampler view wins when both views are switched on.
                if (debugger.viewNativeSamplers) {
                    call.highlightColor = nativeSamplerColor(workload, call);
                } else if (debugger.viewTransformGroups && grouped) {
                    call.highlightColor = transformGroupColor(workload, call);
                } else {
                    // Written explicitly, because a colour from an earlier pass would otherwise
                    // stay after the view is switched off.
                    call.highlightColor = 0;
                }
            }
        }
    }
    return stats;
}

// Turns a warning into a selection the debugger can open. A draw call warning names its call
// directly; a tile or load warning holds only an index, so the calls are searched for the range
// that contains it. Other kinds and an index past the list change nothing.
void selectWarning(DebuggerInspector& debugger, const Workload& workload, std::size_t warningIndex) {
    if (warningIndex >= workload.warnings.size()) {
        return;
    }
    const Warning& warning = workload.warnings[warningIndex];
    if (warning.kind == Warning::DrawCall) {
        debugger.selectedCall = {warning.pairIndex, warning.projectionIndex, warning.callIndex};
        // -1 clears any tile or load selected before, since this warning is about the call as a
        // whole.
        debugger.selectedLoadIndex = -1;
        debugger.selectedTileIndex = -1;
        debugger.openSelection = true;
        return;
    }
    if (warning.kind != Warning::Tile && warning.kind != Warning::LoadOperation) {
        return;
    }
    const bool tiles = warning.kind == Warning::Tile;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
            const Projection& projection = pair.projections[q];
            for (std::uint32_t c = 0; c < projection.drawCallCount; c++) {
                const DrawCall& call = projection.drawCalls[c];
                const std::uint32_t first = tiles ? call.tileIndex : call.loadIndex;
                const std::uint32_t count = tiles ? call.tileCount : call.loadCount;
                // Subtracting avoids the overflow that first + count could have, and the first
                // test keeps the subtraction from wrapping. With first 10 and count 3, index 12
                // gives 2 < 3 and matches, while 13 gives 3 and is skipped.
                if (warning.index < first || warning.index - first >= count) {
                    continue;
                }
                (tiles ? debugger.selectedTileIndex : debugger.selectedLoadIndex) = static_cast<std::int32_t>(warning.index);
                // The search goes on after a match, so when several calls share the tile or load,
                // the last of them is selected.
                debugger.selectedCall = {p, q, c};
                debugger.openSelection = true;
            }
        }
    }
}

// Moves the camera by the mouse's travel since the last call while the middle button is down: Ctrl
// moves along the view's depth, Alt turns, neither pans. Ctrl wins if both are held. The display's
// width and height must not be zero.
void moveFreeCamera(std::array<std::int32_t, 4>& lastMouse, DebuggerCamera& camera, const std::array<std::int32_t, 4>& mouse,
    const std::array<std::int32_t, 4>& displaySize, const FreeCameraInput& input) {
    // Travel is a fraction of the display: 96 pixels on a width of 1920 give dx = 0.05.
    const float dx = static_cast<float>(mouse[0] - lastMouse[0]) / static_cast<float>(displaySize[0]);
    const float dy = static_cast<float>(mouse[1] - lastMouse[1]) / static_cast<float>(displaySize[1]);
    // Updated even when the camera does not move, so that a drag starts from the current position
    // instead of jumping by all the travel made before the button went down.
    lastMouse = mouse;
    if (!camera.enabled || !input.middleButton) {
        return;
    }
    // Scales with the depth range of the scene. With planes at 10 and 1010 the speed is 200, so dx
    // = 0.05 pans by 10 units.
    const float speed = (camera.farPlane - camera.nearPlane) / 5.0f;
    float3 translation;
    if (input.leftCtrl) {
        translation = {0.0f, 0.0f, speed * (dx + dy)};
    } else if (input.leftAlt) {
        // A drag across the whole width turns by 5 radians; dx = 0.05 gives 0.25, about 14
        // degrees.
        const float3x4 yaw = makeRotationY(5.0f * dx);
        const float3x4 pitch = makeRotationX(5.0f * dy);
        // Rx(pitch) × C × Ry(yaw) on the upper 3×3 of the camera-to-world
        // transform; its fourth column and row stay.
        float product[3][3] = {};
        float rotated[3][3] = {};
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                for (int k = 0; k < 3; k++) {
                    product[r][c] += pitch[r][k] * camera.invViewMatrix[k][c];
                }
            }
        }
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                for (int k = 0; k < 3; k++) {
                    rotated[r][c] += product[r][k] * yaw[k][c];
                }
            }
        }
        // Copied back only after both products are done, since they read the old matrix. The
        // position is not part of the 3×3, so the camera turns on the spot.
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) {
                camera.invViewMatrix[r][c] = rotated[r][c];
            }
        }
        // The turn was made on the camera-to-world matrix, so here the view matrix is the derived
        // one; the return skips the translation, which derives them the other way round.
        camera.viewMatrix = invertMatrix(camera.invViewMatrix);
        return;
    } else {
        translation = {speed * dx, -speed * dy, 0.0f};
    }
    camera.viewMatrix = multiply(camera.viewMatrix, makeTranslation(translation));
    camera.invViewMatrix = invertMatrix(camera.viewMatrix);
}

std::string framebufferPairLabel(std::uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

// Falls back to type None for indices out of range, so a stale selection still gets a label, such
// as "Unknown #3", rather than an invalid access.
std::string projectionLabel(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex) {
    Projection::Type type = Projection::Type::None;
    if (pairIndex < workload.fbPairs.size() && projectionIndex < workload.fbPairs[pairIndex].projections.size()) {
        type = workload.fbPairs[pairIndex].projections[projectionIndex].type;
    }
    const char* name = "Unknown";
    switch (type) {
    case Projection::Type::Perspective:
        name = "Perspective";
        break;
    case Projection::Type::Orthographic:
        name = "Orthographic";
        break;
    case Projection::Type::Rectangle:
        name = "Rectangle";
        break;
    case Projection::Type::Triangle:
        name = "Triangle";
        break;
    default:
        break;
    }
    return std::string(name) + " #" + std::to_string(projectionIndex);
}

namespace DebuggerColors {

// Packs four components into one word, the first in the highest byte. {1, 0, 1, 0.5} gives
// 0xFF00FF7F.
std::uint32_t pack(const float4& color) {
    std::uint32_t packed = 0;
    for (int i = 0; i < 4; i++) {
        float c = color[i] * 255.0f;
        // Both clamps come before the conversion, because turning a float outside the integer's
        // range into an unsigned value is undefined.
        c = c <= 255.0f ? c : 255.0f; // a NaN becomes 255
        c = std::max(c, 0.0f);
        std::uint32_t value = static_cast<std::uint32_t>(c);
        // Rounds to nearest with exact halves going down: the factor is the largest float below 2,
        // so a fraction of 0.5 gives just under 1 and truncates to 0. 0.5 × 255 = 127.5 stays 127,
        // while 0.25 × 255 = 63.75 gives about 1.5 and becomes 64.
        if (static_cast<std::uint32_t>((c - static_cast<float>(value)) * 1.9999998807907104f) == 1) {
            value++;
        }
        packed = (packed << 8) | value;
    }
    return packed;
}

std::uint32_t hovered() {
    static const std::uint32_t color = pack({1.0f, 0.0f, 1.0f, 0.5f});
    return color;
}
std::uint32_t groupZero() {
    static const std::uint32_t color = pack({0.25f, 0.25f, 0.25f, 0.5f});
    return color;
}
std::uint32_t noGroup(std::uint32_t minWorldIndex) {
    const auto [r1, r2] = generatedPair(minWorldIndex);
    // Red is always 0 here, while group() leaves blue at 0, which keeps ungrouped calls and real
    // groups apart by hue.
    return pack({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f});
}
std::uint32_t group(std::uint32_t id) {
    const auto [r1, r2] = generatedPair(id);
    return pack({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f});
}
std::uint32_t allTilesNative() {
    static const std::uint32_t color = pack({0.25f, 0.75f, 0.25f, 0.5f});
    return color;
}
std::uint32_t someTilesNative() {
    static const std::uint32_t color = pack({0.25f, 0.25f, 0.75f, 0.5f});
    return color;
}
std::uint32_t noTileNative() {
    static const std::uint32_t color = pack({0.75f, 0.25f, 0.25f, 0.5f});
    return color;
}
std::uint32_t withoutTiles() {
    return groupZero();
}

} // namespace DebuggerColors

// Numbers the perspective projections' groups in order of first appearance and returns the number
// for the one asked about. Projections share a group when their framebuffers and their view and
// projection matrices agree.
std::optional<std::uint32_t> perspectiveGroupIndex(const Workload& workload, std::uint32_t pairIndex, std::uint32_t projectionIndex) {
    const DrawData& data = workload.drawData;
    struct Entry {
        std::uint32_t pair;
        std::uint32_t projection;
    };
    const auto accepts = [&](const Entry& f, const Entry& p) {
        // Projections of the same pair share their framebuffers by definition, so only the
        // transforms are compared.
        if (f.pair != p.pair) {
            const FramebufferPair& fp = workload.fbPairs[f.pair];
            const FramebufferPair& pp = workload.fbPairs[p.pair];
            // Depth addresses matter only if both pairs use depth; a pair that neither reads nor
            // writes it can join either way.
            if ((fp.depthRead || fp.depthWrite) && (pp.depthRead || pp.depthWrite) && fp.depthAddress != pp.depthAddress) {
                return false;
            }
            if (fp.colorAddress != pp.colorAddress || fp.colorFmt != pp.colorFmt || fp.colorSiz != pp.colorSiz ||
                fp.colorWidth != pp.colorWidth) {
                return false;
            }
        }
        const std::uint32_t ft = workload.fbPairs[f.pair].projections[f.projection].transformIndex;
        const std::uint32_t pt = workload.fbPairs[p.pair].projections[p.projection].transformIndex;
        if (ft >= data.viewTransforms.size() || pt >= data.viewTransforms.size() || ft >= data.projTransforms.size() ||
            pt >= data.projTransforms.size()) {
            // Without valid transforms nothing can be compared, so such a projection joins no
            // group and begins one of its own.
            return false;
        }
        return matrixDifference(data.viewTransforms[ft], data.viewTransforms[pt]) <= 1e-6f &&
            matrixDifference(data.projTransforms[ft], data.projTransforms[pt]) <= 1e-6f;
    };
    // Holds the first member of each group; its position here is the group's number.
    std::vector<Entry> fronts;
    for (std::uint32_t p = 0; p < workload.fbPairCount; p++) {
        const FramebufferPair& pair = workload.fbPairs[p];
        for (std::uint32_t q = 0; q < pair.projectionCount; q++) {
            if (pair.projections[q].type != Projection::Type::Perspective) {
                continue;
            }
            const Entry entry {p, q};
            // Compared with the first members only, not with later ones, so small differences
            // cannot add up along a chain. If the third projection matches the first but not the
            // second, the numbers run 0, 1, 0.
            auto joined = std::find_if(fronts.begin(), fronts.end(), [&](const Entry& front) { return accepts(front, entry); });
            // Computed before the push, which may invalidate the iterator. When nothing matched it
            // equals the old size, which is exactly the index the new entry gets.
            const std::size_t group = static_cast<std::size_t>(joined - fronts.begin());
            if (joined == fronts.end()) {
                fronts.push_back(entry);
            }
            // Later projections cannot change the numbers already given, so the walk can stop
            // here.
            if (p == pairIndex && q == projectionIndex) {
                return static_cast<std::uint32_t>(group);
            }
        }
    }
    // Reached when the indices are out of range or name a projection that is not perspective.
    return std::nullopt;
}

// Decodes the blender's input selectors and decides whether simple emulation is enough, or else
// which of two approximations fits.
BlenderAnalysis analyzeBlender(std::uint32_t otherModeL, std::uint32_t otherModeH) {
    BlenderAnalysis result;
    // Each selector is two bits wide, and the first cycle's field sits directly above the
    // second's: 0x00500000 sets m to 1 in both cycles and leaves the rest 0.
    const auto bits = [&](int shift) { return (otherModeL >> shift) & 3u; };
    result.cycles[0].p = bits(30);
    result.cycles[0].a = bits(26);
    result.cycles[0].m = bits(22);
    result.cycles[0].b = bits(18);
    result.cycles[1].p = bits(28);
    result.cycles[1].a = bits(24);
    result.cycles[1].m = bits(20);
    result.cycles[1].b = bits(16);
    const CycleType cycleType = cycleTypeOf(otherModeH);
    result.cyclesUsed = cycleType == CycleType::OneCycle ? 1 : cycleType == CycleType::TwoCycle ? 2 : 0;
    const bool forceBlend = (otherModeL & OtherMode::FORCE_BL) != 0;
    // Without forced blending the last cycle is not computed: two cycles leave one, one leaves
    // none. The max keeps cycle types that use no blender cycles at 0 instead of -1.
    result.cyclesComputed = forceBlend ? result.cyclesUsed : std::max(result.cyclesUsed - 1, 0);
    for (std::int32_t i = 0; i < result.cyclesComputed; i++) {
        BlenderAnalysis::Cycle& cycle = result.cycles[static_cast<std::size_t>(i)];
        // The blender weighs p by a and m by b. Selector 3 is a zero weight for either, leaving
        // one input; b == 0 is one minus a, so equal inputs come out unchanged.
        cycle.passthrough = cycle.a == 3 || cycle.b == 3 || (cycle.p == cycle.m && cycle.b == 0);
        // Only with b == 0 do the weights add up to one; any other pairing can exceed it.
        cycle.numeratorCanOverflow = !cycle.passthrough && cycle.b != 0;
        cycle.usesFramebufferColor = cycle.p == 1 || cycle.m == 1;
    }
    const BlenderAnalysis::Cycle& c0 = result.cycles[0];
    const BlenderAnalysis::Cycle& c1 = result.cycles[1];
    switch (result.cyclesComputed) {
    case 1:
        result.simpleEmulation = !(c0.usesFramebufferColor && c0.numeratorCanOverflow);
        break;
    case 2:
        // The first cycle is held to a stricter rule than the last: if it reads the framebuffer
        // colour it must pass an input through, while the last may blend with it as long as the
        // sum cannot overflow.
        result.simpleEmulation = !((c0.usesFramebufferColor && !c0.passthrough) || (c1.usesFramebufferColor && c1.numeratorCanOverflow));
        break;
    default:
        result.simpleEmulation = true;
        break;
    }
    if (!result.simpleEmulation) {
        // Tested first because whatever fits here also fits the looser condition below. 0x00500000
        // with two computed cycles lands here: the first cycle blends with the framebuffer colour,
        // so it is not simple, and all selectors but m are 0.
        if (c0.m == 1 && c1.m == 1 && c0.p == 0 && c1.p == 0 && c0.a == 0 && c1.a == 0 && c0.b == 0 && c1.b == 0) {
            result.approximation = 1;
        } else if (c0.m == 1 && c1.m == 1 && c1.b == 0 && c0.p != 1 && c1.p == 0 && c0.b == 0) {
            result.approximation = 2;
        }
    }
    return result;
}

void addFrameDebuggerServices(StateServices& services) {
    // Installed as a service so that the state can ask for group numbers through this slot.
    services.perspectiveGroupIndex = perspectiveGroupIndex;
}

} // namespace Ostrel
