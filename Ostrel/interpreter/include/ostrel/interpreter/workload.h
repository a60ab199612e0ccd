#pragma once
// One frame's record: the vertex and draw-call streams the RSP and RDP
// emulations and the State write, the framebuffer pairs, the GPU buffers the
// streams are uploaded into, warnings, and per-frame values for the workload
// and present threads.
//
// Four Workloads live in the workload queue's ring. The State writes the
// slot at the write cursor on the graphics thread, from its reset until the
// full synchronisation publishes it; the workload thread then reads it while
// the next slot is written. Workloads are never freed between frames: every
// container keeps its storage and only counts and sizes are reset, so a game
// that draws the same things every frame stops allocating after a few frames.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/interpreter/buffer_uploader.h"
#include "ostrel/interpreter/debugger_inspector.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/matrix_group.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/interpreter/vi.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/memory/rdram_change_store.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/settings/preset_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

class RenderWorker;

// A renderer warning for the inspector.
struct Warning {
    enum Kind : std::uint32_t { LoadOperation = 0, Tile = 1, DrawCall = 2 };

    std::uint32_t kind = LoadOperation; // other kinds come from the RDP's load checks
    std::string message;
    std::uint32_t index = 0; // the load operation or tile concerned
    // The draw call concerned (kind DrawCall).
    std::uint32_t pairIndex = 0;
    std::uint32_t projectionIndex = 0;
    std::uint32_t callIndex = 0;

    // A warning whose message is printf-formatted (kind LoadOperation, index
    // 0, for the caller to complete).
    [[gnu::format(printf, 1, 2)]] static Warning format(const char* format, ...);
};

// The draw calls of one S2DEX command, for the debugger.
struct CommandRange {
    std::uint32_t pairIndex = 0;
    std::uint32_t projectionIndex = 0;
    std::uint32_t callIndex = 0;
    std::uint32_t callCount = 0;
    std::uint64_t key = 0;
};

// The streams, one growable array each. Vertex streams have one entry per
// recorded vertex (pos, vel: 3 floats; tc, tcVel: 2 floats; normColor: 4
// bytes), per-call streams one per draw call, transform streams one per
// recorded transform. Index 0 of every per-projection and per-transform
// stream always exists (resetDrawData).
struct DrawData {
    std::vector<float> pos;
    std::vector<float> vel;
    std::vector<float> tc;
    std::vector<float> tcVel;
    std::vector<std::uint8_t> normColor;
    std::vector<std::uint16_t> viewProjIndices;
    std::vector<std::uint16_t> worldIndices;
    std::vector<std::uint16_t> fogIndices;
    std::vector<std::uint16_t> lightIndices;
    std::vector<std::uint8_t> lightCounts;
    std::vector<std::uint16_t> lookAtIndices;
    std::vector<std::uint32_t> faceIndices; // 3 per triangle
    std::vector<std::uint32_t> modifyPosUints;
    std::vector<float4> posTransformed; // CPU clip-space positions
    std::vector<float4> posScreen;      // CPU screen positions
    std::vector<RDPParams> rdpParams;
    std::vector<MaterialDescription> callMaterials;
    std::vector<RenderParams> dynamicRenderParams;
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<float4x4> viewProjTransforms;
    // Interpolated and previous copies, filled by the workload thread.
    std::vector<float4x4> interpolatedViewTransforms;
    std::vector<float4x4> interpolatedProjTransforms;
    std::vector<float4x4> interpolatedViewProjTransforms;
    std::vector<float4x4> prevViewTransforms;
    std::vector<float4x4> prevProjTransforms;
    std::vector<float4x4> prevViewProjTransforms;
    std::vector<float4x4> worldTransforms;
    std::vector<float4x4> interpolatedWorldTransforms; // workload thread
    std::vector<float4x4> prevWorldTransforms;         // workload thread
    std::vector<float4x4> invTWorldTransforms;         // workload thread
    std::vector<RDPTile> rdpTiles;
    std::vector<RDPTile> interpolatedTiles; // workload thread
    std::vector<GPUTile> gpuTiles;
    std::vector<CallTile> callTiles;
    std::vector<RSPViewport> rspViewports;
    std::vector<std::array<std::int16_t, 4>> viewportClipRatios;
    std::vector<std::uint16_t> viewportOrigins;
    std::vector<RSPFog> rspFogs;
    std::vector<RSPLight> rspLights;
    std::vector<RSPLookAt> rspLookAts;
    std::vector<RSPLookAt> interpolatedLookAts; // workload thread
    std::vector<LoadOperation> loadOperations;
    std::vector<float> triPos; // 4 per vertex
    std::vector<float> triTc;  // 2 per vertex
    std::vector<float> triCol; // 4 per vertex
    std::vector<MatrixGroup> transformGroups;
    std::vector<std::uint32_t> worldGroupIndices;
    std::vector<std::uint32_t> viewProjGroupIndices;
    std::vector<std::uint32_t> worldSegmentedAddresses;
    std::vector<std::uint32_t> worldPhysicalAddresses;
    std::vector<std::uint32_t> worldVertexStarts;
};

// The streams with an upload range (Workload::drawRanges), in this order;
// counts are in elements of each array.
enum class DrawStream : std::uint32_t {
    pos,
    vel,
    tc,
    tcVel,
    normColor,
    viewProjIndices,
    worldIndices,
    fogIndices,
    lightIndices,
    lightCounts,
    lookAtIndices,
    faceIndices,
    modifyPosUints,
    rdpParams,
    callMaterials,
    dynamicRenderParams,
    viewProjTransforms,
    worldTransforms,
    rdpTiles,
    gpuTiles,
    callTiles,
    rspViewports,
    rspFogs,
    rspLights,
    rspLookAts,
    loadOperations,
    triPos,
    triTc,
    triCol,
    count
};

// The GPU buffers of the uploaded streams (Workload::drawBuffers). Entries
// 14 and 15 are left to the workload thread; 25 and 26 are the world
// transforms' previous-frame and inverse-transposed copies it uploads.
enum class DrawBuffer : std::uint32_t {
    pos = 0,
    vel = 1,
    tc = 2,
    tcVel = 3,
    normColor = 4,
    viewProjIndices = 5,
    worldIndices = 6,
    fogIndices = 7,
    lightIndices = 8,
    lightCounts = 9,
    lookAtIndices = 10,
    faceIndices = 11,
    modifyPosUints = 12,
    rdpParams = 13,
    dynamicRenderParams = 16,
    rdpTiles = 17,
    gpuTiles = 18,
    rspViewports = 19,
    rspFogs = 20,
    rspLights = 21,
    rspLookAts = 22,
    worldTransforms = 23,
    viewProjTransforms = 24,
    prevWorldTransforms = 25,
    invTWorldTransforms = 26,
    triPos = 27,
    triTc = 28,
    triCol = 29,
    count = 30
};

// The results of vertex processing (Workload::outputBuffers).
enum class OutputBuffer : std::uint32_t {
    screenPositions,
    textureCoordinates,
    colors,
    worldPositions,
    worldNormals,
    worldVelocities,
    testZFaceIndices,
    count
};

struct Workload {
    // Elements [start, end) of a stream not uploaded yet.
    struct DrawRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };

    // A GPU buffer that grows by half again in 256-byte steps and never
    // shrinks; `used` is the fill level in bytes.
    struct GrowingBuffer {
        std::unique_ptr<vantil::RenderBuffer> buffer;
        std::uint64_t capacity = 0;
        std::uint64_t used = 0;
    };

    // Set by the debugger: the last pair and draw call to render; -1 = all.
    struct DrawLimit {
        std::int32_t lastPair = -1;
        std::int32_t lastDrawCall = -1;
    };

    // Replaces the view and projection of the perspective projections of one
    // transform group when `enabled` is set.
    struct ProjectionOverride {
        std::uint8_t enabled = 0;
        std::uint32_t groupIndex = 0;
        float4x4 view = identity4x4();
        float4x4 projection = identity4x4();
    };

    // `texturePoolSets` makes the descriptor sets of the pooled textures of
    // RAM uploads. Every container starts empty; the owner resets the slot
    // before its first use.
    explicit Workload(PooledTextureSetFactory texturePoolSets = {});

    // Puts the slot in its empty state for the next frame (storage kept).
    void reset();
    void resetWithNumber(std::uint64_t number);
    // Empties every stream and pushes the defaults that keep index 0 valid:
    // one identity view, projection, view-projection and world transform,
    // one unit viewport with clip ratios (1, 1, -1, -1) and origin 0, one
    // default MatrixGroup and one 0 in each group-index and address list.
    void resetDrawData();
    // Every range's end = its stream's size.
    void updateDrawRanges();
    // Every range's start = its end.
    void advanceDrawRanges();
    // Hands the 23 draw-data streams' new ranges to the uploader in stream
    // order (element size, buffer flags, view formats and draw buffer per
    // stream). The transforms and the GPU tiles go through uploaders of their
    // own.
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Grows the vertex-processing outputs to hold the recorded vertices (and
    // the depth-test face indices): a buffer short of the need is replaced
    // by one of 1.5 times the need in 256-byte steps, its fill level zeroed.
    void ensureOutputBuffers(RenderWorker* worker);
    // Fill levels of the raster outputs (0-2) or the world outputs (3-5) to 0.
    void clearRasterOutputUse();
    void clearWorldOutputUse();
    void addTileWarning(const std::string& message, std::uint32_t tileIndex);
    // Opens a pair on these images: the last pair again (reset) when it is
    // empty, else a new one. Returns its index.
    std::uint32_t addFramebufferPair(
        std::uint32_t colorAddress, std::uint8_t colorFmt, std::uint8_t colorSiz, std::uint16_t colorWidth, std::uint32_t depthAddress);
    // The last pair's index; 0 when there is none.
    std::uint32_t currentFramebufferPairIndex() const { return fbPairCount > 0 ? fbPairCount - 1 : 0; }

    DrawRange& range(DrawStream stream) { return drawRanges[static_cast<std::size_t>(stream)]; }
    const DrawRange& range(DrawStream stream) const { return drawRanges[static_cast<std::size_t>(stream)]; }
    BufferUploader::UploadTarget& drawBuffer(DrawBuffer buffer) { return drawBuffers[static_cast<std::size_t>(buffer)]; }
    GrowingBuffer& outputBuffer(OutputBuffer buffer) { return outputBuffers[static_cast<std::size_t>(buffer)]; }
    const GrowingBuffer& outputBuffer(OutputBuffer buffer) const { return outputBuffers[static_cast<std::size_t>(buffer)]; }

    std::uint64_t frameNumber = 0; // the State's workloadCounter when the slot was reset
    // Unique in the process for the slot's construction and every reset:
    // what the RSP remembers to know that an index it holds belongs to the
    // recording in progress (never 0).
    std::uint64_t recordingId = 0;
    DrawData drawData;
    std::array<DrawRange, static_cast<std::size_t>(DrawStream::count)> drawRanges;
    std::array<BufferUploader::UploadTarget, static_cast<std::size_t>(DrawBuffer::count)> drawBuffers;
    std::array<GrowingBuffer, static_cast<std::size_t>(OutputBuffer::count)> outputBuffers;
    std::vector<FramebufferPair> fbPairs; // fbPairCount in use; storage reused
    std::vector<Warning> warnings;
    std::vector<CommandRange> commandRanges;
    std::vector<LightDescription> presetLights;
    std::uint32_t fbPairCount = 0;    // pairs opened
    std::uint32_t fbPairsFlushed = 0; // pairs closed
    std::uint32_t gameCallCount = 0;  // draw calls committed
    TexturePool uploadTexturePool;    // RAM uploads made while recording this frame
    RDRAMChangeStore ramChanges;      // framebuffer RDRAM copied before display lists, by pair index
    // Game frame rate for pacing: the extended override, or the VI history's
    // estimate, or 0.
    std::uint32_t gameRate = 0;
    VIResolution viResolution; // of the latest visible VI at full sync
    DebuggerView debuggerView; // copied at full sync and at each paused re-run
    // RDRAM matrix address → transform index, written by the RSP and read by
    // frame matching; and a second map of the same kind.
    std::multimap<std::uint32_t, std::uint32_t> transformAddressMap;
    std::multimap<std::uint32_t, std::uint32_t> secondaryAddressMap;
    std::uint64_t workloadId = 0;
    std::uint64_t presentId = 0;
    std::uint8_t rerun = 0;            // the debugger re-submits the slot
    float rerunWeight = 1.0f;          // interpolation weight of a re-run
    std::uint32_t testZIndexCount = 0; // face indices inside vertex depth-test ranges
    float ditherNoiseStrength = 1.0f;
    // Texture-coordinate wrap periods for velocities: a difference between
    // frames above half a period is reduced by whole periods.
    std::array<float, 2> texcoordWrap = {8092.0f, 8092.0f};
    DrawLimit drawLimit;
    // The extended-state byte: frame matching processes the transforms of a
    // scene with any such workload at scale 1.
    std::uint8_t extendedState = 0;
    ProjectionOverride projectionOverride;
    std::array<float4, 12> presets = {}; // snapshot of the enhancement presets' values
};

} // namespace Ostrel
