#pragma once
// What a frame records: draw calls grouped into projections (one transform,
// or the RDP's rectangles or raw triangles) inside framebuffer pairs (one
// colour and one depth image). Records kept in a Workload, whose storage is
// reused from frame to frame: only counts are reset.
//
// The State commits draw calls into them (ostrel/interpreter/state.h); the records'
// own operations are here.

#include <array>
#include <cstdint>
#include <vector>

#include "ostrel/interpreter/light_accumulator.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/memory/fixed_rect.h"
#include "ostrel/memory/framebuffer_manager.h"
#include "ostrel/memory/rdp_records.h"
#include "ostrel/settings/preset_records.h"

namespace Ostrel {

// One draw call, copied by value into its projection. The State keeps the
// pending call in the same record; a commit copies everything up to
// `changedAttributes`, the fields after it are filled by full
// synchronisation.
struct DrawCall {
    std::uint32_t callIndex = 0; // the Workload's gameCallCount at commit
    std::uint16_t minWorldIndex = 0xFFFF;
    std::uint16_t maxWorldIndex = 0;
    std::uint32_t triangleCount = 0; // a rectangle adds 2
    FixedRect rect;                  // rectangle of a rectangle call, quarter pixels
    std::int16_t dsdx = 0;           // texture-rectangle steps, s5.10
    std::int16_t dtdy = 0;
    std::uint16_t rectLeftOrigin = 2048; // 2048 = no origin
    std::uint16_t rectRightOrigin = 2048;
    FixedRect scissor;
    std::uint16_t scissorLeftOrigin = 2048;
    std::uint16_t scissorRightOrigin = 2048;
    std::uint32_t combineL = 0;
    std::uint32_t combineH = 0;
    std::uint32_t otherModeL = 0;
    std::uint32_t otherModeH = 0;
    RDPParams rdpParams;
    std::uint32_t fillColor = 0;
    std::uint32_t tileIndex = 0; // into the Workload's rdpTiles, gpuTiles and callTiles
    std::uint32_t tileCount = 0;
    std::uint32_t loadIndex = 0; // into the Workload's loadOperations
    std::uint32_t loadCount = 0;
    std::uint8_t rectRenderMode = 0;
    std::uint8_t vertexRenderMode = 0;
    std::uint8_t scissorMode = 0;
    std::uint8_t textureOn = 0;
    std::uint8_t textureTile = 0;
    std::uint8_t textureLevels = 0;
    std::uint8_t noN = 0;
    std::uint32_t geometryMode = 0;
    std::uint32_t objRenderMode = 0;
    std::uint32_t cullBothBits = 0;
    std::uint32_t shadingSmoothBit = 0;
    std::uint8_t testZMode = 0; // 0 none, 1 opens a vertex depth-test range, 2 closes it
    std::uint32_t testZVertex = 0;
    std::uint32_t extendedFlags = 0;
    MaterialDescription material; // per-call preset values
    std::uint32_t changedAttributes = 0;
    RenderParams renderParams;
    std::uint32_t rectVertexIndex = 0;  // projection types 3 and 4
    std::uint32_t faceIndicesStart = 0; // projection types 1 and 2
    std::uint32_t highlightColor = 0;   // RGBA8, red in the top byte; 0 = none
    std::uint8_t interpolationEnabled = 1;

    // The fields full synchronisation fills (those after changedAttributes)
    // back to their defaults: a committed call starts with them so.
    void resetSyncFields();
};

// What one tile of a draw call samples, kept beside its RDPTile.
struct CallTile {
    TileDescriptor tile;
    // After the draw call starts: the RDP's texture hash of the tile (0 = the
    // tile samples TMEM); after full synchronisation, the texture resolved.
    std::uint64_t texture = 0;
    std::uint16_t sampleWidth = 0; // texels the tile can address per axis
    std::uint16_t sampleHeight = 0;
    std::uint16_t lineTexels = 0;
    std::uint32_t tlutMode = 0; // other-mode high & 0xC000
    // Texture-coordinate extent reached by the call's vertices (INT_MAX,
    // INT_MAX, INT_MIN, INT_MIN when the tile is set up).
    std::int32_t minS = 0;
    std::int32_t minT = 0;
    std::int32_t maxS = 0;
    std::int32_t maxT = 0;
    bool partialFramebufferData = false; // the TMEM range only partly holds framebuffer data
    bool fromTileCopy = false;
    // The tile copy sampled: region size, the framebuffer's pixel size and
    // format, and whether the pixels must be reinterpreted.
    std::uint16_t tileCopyWidth = 0;
    std::uint16_t tileCopyHeight = 0;
    std::uint8_t tileCopySiz = 0;
    std::uint8_t tileCopyFmt = 0;
    bool reinterpret = false;
    bool exceedsTMEM = false;
    bool valid = false; // the tile was set up (its line is not 0)
};

struct Projection {
    enum class Type : std::uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

    Type type = Type::None;
    std::uint32_t transformIndex = 0; // the recorded view-projection; 0 for RDP projections
    std::vector<DrawCall> drawCalls;  // drawCallCount in use
    std::uint32_t drawCallCount = 0;
    LightAccumulator lightAccumulator;
    std::vector<LightDescription> lights; // lightCount in use; appended by the workload thread
    std::uint32_t lightCount = 0;
    FixedRect scissor; // union of its calls' scissors

    // A new projection of that type and transform: no calls, no lights, null
    // scissor (storage kept).
    void reset(Type newType, std::uint32_t newTransformIndex);
    // Types 1 and 2 draw indexed triangles.
    bool usesTriangleIndices() const { return type == Type::Perspective || type == Type::Orthographic; }
    const DrawCall* firstDrawCall() const { return drawCallCount > 0 ? &drawCalls[0] : nullptr; }
};

// Flush reasons (FramebufferPair::flushReason).
enum class FlushReason : std::uint32_t {
    None = 0,
    SamplesColor = 1, // "The next framebuffer pair samples from this color image."
    SamplesDepth = 2, // "The next framebuffer pair samples from this depth image."
    ColorChanged = 3, // "The color image was changed."
    DepthChanged = 4, // "The depth image was changed."
    FullSync = 5,     // "All display lists were processed."
};

// The text the debugger shows for a reason; "No valid reason provided." for
// any other value.
const char* flushReasonText(FlushReason reason);

struct FramebufferPair {
    std::uint32_t colorAddress = 0;
    std::uint8_t colorFmt = 0;
    std::uint8_t colorSiz = 0;
    std::uint16_t colorWidth = 0;
    std::uint8_t colorNeedsSync = 0;
    std::uint32_t depthAddress = 0;
    std::uint8_t depthNeedsSync = 0;
    std::uint32_t flags = 0; // bit 0: the pair is a depth clear
    std::uint32_t displayListAddress = 0;
    std::uint64_t displayListCounter = 0;
    std::vector<Projection> projections; // projectionCount in use
    std::uint32_t projectionCount = 0;
    std::uint32_t drawCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool syncRequired = false;
    bool fillOnly = true;
    std::vector<std::uint32_t> discardAddresses;
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    std::array<std::uint32_t, 4> ditherCounts = {};
    FixedRect rect;
    FixedRect drawColorArea;
    FixedRect drawDepthArea;
    FlushReason flushReason = FlushReason::None;

    // Counts, flags, reason and areas cleared (areas null), fillOnly set, the
    // three lists emptied; every vector keeps its storage.
    void reset();
    // Appends a committed call to the last projection (which must exist) and
    // folds it into the pair: scissor, depth use, fill-only, dither counts.
    void addDrawCall(const DrawCall& call);
    bool lastProjectionIs(std::uint32_t transformIndex, Projection::Type type) const;
    // A new last projection, reset; returns its position.
    std::uint32_t addProjection(std::uint32_t transformIndex, Projection::Type type);
    // No draw call and no framebuffer operation.
    bool isEmpty() const { return drawCallCount == 0 && startOperations.empty() && endOperations.empty(); }
    // False when the pair's only draw call is a rectangle whose blender
    // reads memory in a way that needs the frame's earlier pixels (such a
    // pair cannot be presented early); true otherwise.
    bool singleRectBlendCheck() const;
};

} // namespace Ostrel
