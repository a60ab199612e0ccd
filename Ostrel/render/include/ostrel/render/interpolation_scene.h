#pragma once
// Pairs the transforms, tiles and lookAts of one workload with those of the
// workload before it, so that frames generated between two game frames can
// draw every object at an intermediate moment.
//
// A scene covers a list of workload slots (one in normal operation). `build`
// groups the slots' projections by their view and projection matrices;
// `match` pairs the scene with the previous one: first by the matrix-group
// ids the display list gave, then, group by group, by what the draws look
// like (combiner, modes, triangle count and the ids of their transforms) and
// how close their transforms are. Each pair gets an interpolation record that
// `interpolateTransform` reads for every generated frame. Changed vertex
// positions and texture coordinates become per-vertex deltas in the
// workload's velocity streams, uploaded through the given uploader.
//
// Runs on the workload thread only. Scratch containers are thread-local and
// keep their storage from workload to workload.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/matrix_group.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

class BufferUploader;
class RenderWorker;
struct Workload;

// A matrix group's component byte.
enum class InterpolationMode : std::uint8_t { Skip = 0, Interpolate = 1, Auto = 2 };

// The matrix-group id "match automatically, interpolate everything" (-1);
// id 0 is "never interpolate".
constexpr std::uint32_t automaticGroupId = 0xFFFFFFFF;

// How one transform moves from the previous workload to the current one.
struct TransformInterpolation {
    // Two decompositions, alternating: `currentDecomposition` selects the
    // current matrix's, the other holds the previous one's.
    std::array<DecomposedTransform, 2> decompositions;
    float4 translationDelta; // current translation − previous translation
    float rotationAngle = 0.0f;
    std::uint8_t currentDecomposition = 0;
    std::uint8_t position = 0;
    std::uint8_t rotation = 0;
    std::uint8_t scale = 0;
    std::uint8_t skew = 0;
    std::uint8_t perspective = 0;
    std::uint8_t decompose = 1;
    std::uint32_t previousIndex = 0;
    std::uint8_t matched = 0;

    void reset() { *this = TransformInterpolation(); }
};

// Texture coordinates of a tile (uls, ult, lrs, lrt in x, y, z, w).
struct TileInterpolation {
    float4 delta;
    float4 previous;
    std::uint8_t matched = 0;
};

struct LookAtInterpolation {
    float4 xDelta; // current − previous direction (x, y, z used)
    float4 yDelta;
    std::uint8_t matched = 0;
};

// The component set-up of a record from the previous and the current matrix.
void setTranslation(TransformInterpolation& record, InterpolationMode mode, const float4x4& previous, const float4x4& current);
void setRotation(TransformInterpolation& record, InterpolationMode rotation, InterpolationMode scale, InterpolationMode skew,
    const float4x4& previous, const float4x4& current);
void setPerspective(TransformInterpolation& record, InterpolationMode perspective);
// Writes the current matrix's decomposition (or zeros when `decompose` is 0)
// into the buffer not selected and selects it.
void setDecomposition(TransformInterpolation& record, std::uint8_t decompose, const float4x4& current);

// The matrix at `weight` between `previous` (0) and `current` (1): through the
// two decompositions when the record decomposes and both are valid (the
// previous rotation's sign chosen to take the shorter way; `spherical`
// interpolates along the great circle), else element-wise under the record's
// position, rotation and perspective flags.
float4x4 interpolateTransform(
    const TransformInterpolation& record, float weight, const float4x4& previous, const float4x4& current, bool spherical);

struct TransformScore {
    float translation = 0.0f;
    float rotation = 0.0f;
    float screen = 0.0f;
    bool valid = false;
};

// How far apart two transforms are; not valid when their upper 3×3
// determinants have opposite signs. `offset` is added to the previous
// translation (the movement expected from the frame before).
TransformScore matchScore(const float4x4& currentWorld, const float4x4& currentViewProj, const float4x4& previousWorld,
    const float4x4& previousViewProj, const float4* offset);

// The projections of one or more slots that share a view and a projection.
struct ProjectionGroupEntry {
    std::uint32_t slot = 0;
    std::uint32_t pair = 0;
    std::uint32_t projection = 0;
};
using ProjectionGroup = std::vector<ProjectionGroupEntry>;

// What `match` found, for the workload processing.
struct InterpolationMatchResult {
    bool deltasSubmitted = false; // vertex or texture-coordinate deltas went to the uploader
    bool tilesMoved = false;      // some paired tile moved: run the tile family
    bool lookAtsPaired = false;   // some lookAt was paired: run the lookAt family
};

class InterpolationScene {
public:
    static constexpr std::uint32_t slotCount = 4;

    // Records of one workload slot.
    struct SlotRecord {
        std::uint32_t previousSlot = 0;
        bool linked = false;
        std::vector<TransformInterpolation> viewTransforms;
        std::vector<TransformInterpolation> worldTransforms;
        std::vector<TileInterpolation> tiles;
        std::vector<LookAtInterpolation> lookAts;
        // Of the linked previous workload: what is already paired.
        std::vector<std::uint8_t> usedWorld;
        std::vector<std::uint8_t> usedTiles;
        std::vector<std::uint8_t> usedLookAts;
    };

    // Rebuilds the groups of the listed slots of `workloads` (the queue's
    // ring), hands each perspective projection its workload's lights and
    // resets the records and the valid flag.
    void build(std::span<Workload* const> workloads, std::span<const std::uint32_t> slots);
    // Pairs this scene with `previous` (none, or not valid: nothing is
    // paired) and submits the vertex and texture-coordinate deltas found
    // through `uploader` (none: not submitted). Sets the valid flag.
    InterpolationMatchResult match(
        RenderWorker* worker, std::span<Workload* const> workloads, const InterpolationScene* previous, BufferUploader* uploader);
    // Any covered workload has its extended-state byte set.
    bool anyWorkloadFlagged(std::span<Workload* const> workloads) const;

    std::vector<std::uint32_t> slots;
    std::array<std::vector<ProjectionGroup>, 2> groups; // perspective, orthographic
    std::array<SlotRecord, slotCount> records;
    bool valid = false;
};

} // namespace Ostrel
