#pragma once
// The RSP emulation of a State: the geometry processor as the display-list
// microcode drives it. Command handlers decode a command and call one
// operation with plain arguments; the RSP keeps the matrix stacks, segments,
// viewports, lights, fog, texture and geometry state, the 256 vertex slots and
// the state of the extended commands, and turns vertex loads and triangles
// into the current Workload's draw data. The GPU transforms and lights the
// recorded vertices; the CPU computes only clip and screen positions, which
// triangle bookkeeping and the branch commands need.
//
// Addresses handlers pass are segmented (segment = bits 24-27). Records read
// from guest memory keep the console's layout: words in host order, a 16-bit
// field at console offset o at host offset o ^ 2, a byte at o ^ 3.
//
// Records shared by many vertices (world transforms, lights, fog, lookAt,
// matrix groups, projections) are appended only when their state changed
// since they were last recorded; vertices refer to them by index. Each index
// refers to a record of the Workload being recorded: a slot remembers the
// recording it was filled for (Workload::recordingId), and the RSP records
// its current transforms and lights again once a new Workload begins.
//
// Graphics thread only; no locks.

#include <array>
#include <bitset>
#include <cstdint>

#include "ostrel/gbi/fields.h"
#include "ostrel/interpreter/display_list.h"
#include "ostrel/interpreter/draw_attributes.h"
#include "ostrel/interpreter/framebuffer_pair.h"
#include "ostrel/interpreter/matrix_group.h"
#include "ostrel/interpreter/raw_record.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/settings/vector_types.h"

namespace Ostrel {

class State;
struct GBI;
struct Workload;

class RSP {
public:
    static constexpr std::int32_t modelViewStackSize = 32;
    static constexpr std::int32_t stackSize = 16; // projection, viewport, other-mode and geometry-mode stacks
    static constexpr std::int32_t matrixGroupStackSize = 256;
    static constexpr std::uint32_t slotCount = 256;
    static constexpr std::uint32_t lightSlotCount = 8;
    static constexpr std::uint32_t maxLightCount = lightSlotCount - 1; // the slot after the lights is the ambient one

    struct ModelViewEntry {
        float4x4 matrix;
        std::uint32_t segmentedAddress = 0;
        std::uint32_t physicalAddress = 0;
    };

    struct ProjectionLevel {
        float4x4 view;            // the view part of the game's projection
        float4x4 projection;      // its projection part
        float4x4 viewProj;        // the projection as the game built it
        float4x4 viewProjInverse; // computed when first needed (inverseValid)
        std::uint32_t segmentedAddress = 0;
        std::uint32_t physicalAddress = 0;
    };

    struct OtherModeEntry {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };

    struct MatrixGroupStack {
        std::array<MatrixGroup, matrixGroupStackSize> records;
        std::int32_t depth = 1;
        std::uint8_t changed = 0;
        std::uint32_t recordIndex = 0; // where the top record was last stored in transformGroups

        MatrixGroup& top() { return records[static_cast<std::size_t>(depth - 1)]; }
    };

    // Positions (0) or velocities (1) of loaded vertices replaced by floats
    // from guest memory.
    struct VertexOverride {
        std::uint32_t bufferAddress = 0; // segmented
        std::uint32_t vertexBase = 0;    // segmented
        std::uint8_t enabled = 0;
    };

    // Everything zero but the stack depths (1), the clip ratios, the first
    // other-mode and geometry-mode entries and the matrix-group records;
    // then resetExtended().
    explicit RSP(State& state);
    RSP(const RSP&) = delete;
    RSP& operator=(const RSP&) = delete;

    // Per graphics task, before its microcode is selected. The GBI
    // constants, noN, objRenderMode and the stack entries above the first
    // keep their values.
    void reset();
    // The extended commands' state; also at every full synchronisation.
    void resetExtended();
    // The family's constants and the microcode's no-near-clipping flag.
    void setGBI(const GBI& gbi);

    // ---- Segments ----------------------------------------------------------------
    // Index above 15: ignored.
    void setSegment(std::uint32_t index, std::uint32_t value);
    // Segment base + offset; with the State's extended addressing on, an
    // address with bit 31 set is direct and returned unchanged.
    std::uint32_t fromSegmented(std::uint32_t address) const;
    // The same, then masked to 31 bits (a direct address with extended
    // addressing on) or to 0xFFFFF8 (16 MiB, 8-byte aligned).
    std::uint32_t fromSegmentedMasked(std::uint32_t address) const { return fromSegmentedMasked(address, 0xFFFFF8); }

    // ---- Matrices ----------------------------------------------------------------
    // `params`: the matrix command's parameter byte (the family's projection,
    // load and push bits).
    void matrix(std::uint32_t address, std::uint32_t params);
    void matrixFloat(std::uint32_t address, std::uint32_t params);
    // A projection loads or multiplies the top projection level (a load is
    // split into view and projection when it has a view component); a
    // modelview matrix optionally pushes first (dropped at depth 32). Always
    // marks the combined matrix dirty.
    void applyMatrix(const float4x4& m, std::uint32_t address, std::uint32_t params);
    void popMatrix(std::uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    // Writes two 16-bit halves of a fixed-point matrix element pair: offsets
    // (+ 128, 16 bits) 0-63 address the modelview top, 64-127 the top
    // view-projection, 128-191 the combined matrix (integer parts below 32,
    // fractions above); anything else is ignored.
    void insertMatrix(std::uint16_t offset, std::uint32_t value);
    void forceMatrix(std::uint32_t address);
    void computeModelViewProj();
    void setModelViewProjChanged(bool changed) { mvpDirty = changed ? 1 : 0; }
    void setViewBasis(std::uint32_t address);
    void setProjectionBasis(std::uint32_t address);

    // ---- Viewports --------------------------------------------------------------------
    void setViewport(std::uint32_t address);
    // The origin moves the x translation by origin / 256 of the colour
    // image's width (none from 2048 on); the offsets are quarter pixels.
    void setViewportAligned(std::uint32_t address, std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY);
    void setViewportAlign(std::uint16_t origin, std::int16_t offsetX, std::int16_t offsetY);
    void pushViewport();
    void popViewport();
    // Index above 3: ignored.
    void setClipRatio(std::uint8_t index, std::int16_t value);
    void setClipRatios(std::int16_t ratio);

    // ---- Lights, lookAt and fog ------------------------------------------------------
    // Light slot above 7: ignored.
    void setLight(std::uint8_t index, std::uint32_t address);
    void setLightColor(std::uint8_t index, std::uint32_t color);
    // At most 7 lights: a larger count is taken as 7.
    void setLightCount(std::uint8_t count);
    // Entry 1 is the Y direction, any other the X direction; a zero
    // direction stays zero, any other is normalised.
    void setLookAt(std::uint8_t entry, std::uint32_t address);
    void setLookAtVectors(const float3& x, const float3& y);
    void setFog(std::int16_t multiplier, std::int16_t offset);

    // ---- Texture, geometry and other modes ----------------------------------------------
    void setTexture(std::uint8_t tile, std::uint8_t level, std::uint8_t on, std::uint16_t scaleS, std::uint16_t scaleT);
    void setGeometryMode(std::uint32_t mask);
    void clearGeometryMode(std::uint32_t mask);
    void modifyGeometryMode(std::uint32_t keepMask, std::uint32_t setMask);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(std::uint32_t high, std::uint32_t low);
    void setOtherModeL(std::uint32_t length, std::uint32_t shift, std::uint32_t data);
    void setOtherModeH(std::uint32_t length, std::uint32_t shift, std::uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    std::uint32_t geometryMode() const { return geometryModes[top(geometryModeDepth)]; }
    const OtherModeEntry& otherMode() const { return otherModes[top(otherModeDepth)]; }

    // ---- Images and other state ------------------------------------------------------------
    void setColorImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address);
    void setTextureImage(std::uint8_t fmt, std::uint8_t siz, std::uint16_t width, std::uint32_t address);
    void setDepthImage(std::uint32_t address);
    void setObjRenderMode(std::uint32_t value);
    void setVertexColorBase(std::uint32_t address);
    // Index above 1: ignored.
    void setVertexOverride(bool enabled, std::uint8_t index, std::uint32_t bufferAddress, std::uint32_t vertexBase);
    void setForceBranch(bool flag) { forceBranch = flag ? 1 : 0; }
    // A change commits the pending draw call first.
    void setNoN(bool flag);
    // Redirect the walk (`*cursor` = one command before the target) when the
    // slot's vertex lies in front of `value` (depth, 16.16) or, for
    // branchW, its clip-space w is below it; always with the force-branch
    // option or flag. A slot no load of this Workload filled never branches.
    void branchZ(std::uint32_t target, std::uint16_t slot, std::uint32_t value, const DisplayList** cursor);
    void branchW(std::uint32_t target, std::uint16_t slot, std::uint32_t value, const DisplayList** cursor);
    // Set mode writes the top record of a stack (pushing first when asked);
    // edit mode (`group.id` a segmented matrix address) rewrites the
    // editable records recorded for that matrix in this Workload.
    void setMatrixGroup(const MatrixGroup& group, bool push, bool projection, bool editMode);
    void popMatrixGroup(std::uint8_t count, bool projection);

    // ---- Vertices ------------------------------------------------------------------------------
    // A load whose first slot is above 255 or whose end is above 256 is
    // ignored. Standard vertices are 16 bytes (8-byte aligned address),
    // colour-indexed ones 12 (4-byte aligned; colour from the table at the
    // vertex colour base), vertices with a previous position 24.
    void setVertex(std::uint32_t address, std::uint32_t count, std::uint32_t first);
    void setVertexColorIndexed(std::uint32_t address, std::uint32_t count, std::uint32_t first);
    void setVertexWithPrevious(std::uint32_t address, std::uint32_t count, std::uint32_t first);
    // Records slots [first, end) loaded from `address` (resolved) into the
    // Workload.
    void setVertexCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end);
    void setVertexColorIndexedCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end);
    void setVertexWithPreviousCommon(std::uint32_t address, std::uint32_t first, std::uint32_t end);
    // Changes one attribute (0x10 colour, 0x14 texture coordinate, 0x18
    // screen x and y, 0x1C screen z) of a slot's vertex; a vertex a recorded
    // triangle already uses is duplicated first.
    void modifyVertex(std::uint16_t slot, std::uint16_t where, std::uint32_t value);

    // ---- Triangles ------------------------------------------------------------------------------
    void drawIndexedTri(std::uint32_t a, std::uint32_t b, std::uint32_t c) { addTriangle(a, b, c, false); }
    // Records one triangle of slots (or, with `vertexIndices`, of Workload
    // vertices) into the pending draw call and grows the pair's drawn
    // areas. Culling both faces records nothing; a slot no load of this
    // Workload filled drops the triangle.
    void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, bool vertexIndices);
    // Records the view, projection and viewport when they changed, and opens
    // a projection of that type in the current framebuffer pair.
    void updateProjection(Projection::Type type);
    // Perspective when the top projection's [3][3] is 0 and [1][1] is not
    // (nearly) 0; orthographic otherwise.
    Projection::Type projectionType() const;
    // The opening and closing marker triangles of a vertex depth test.
    void vertexTestZ(std::uint8_t slot);
    void endVertexTestZ();

    // Whether a load of the Workload being recorded filled the slot.
    bool slotFilled(std::uint32_t slot) const;

    // ---- State (members in the order of the record they model) ------------------------------------
    State* state;
    std::array<ModelViewEntry, modelViewStackSize> modelViews;
    std::int32_t modelViewDepth = 1;
    std::array<ProjectionLevel, stackSize> projections;
    std::int32_t projectionDepth = 1;
    std::uint16_t viewProjIndex = 0;
    std::uint16_t worldIndex = 0;
    std::uint16_t fogIndex = 0;
    std::uint16_t lightIndex = 0;
    std::uint16_t lookAtIndex = 0;
    std::uint8_t lightCount = 0;
    std::uint8_t projectionChanged = 0;
    std::uint8_t inverseValid = 0;
    std::uint8_t viewportChanged = 0;
    float4x4 modelViewProj;
    std::uint8_t mvpDirty = 0;
    std::uint8_t mvpForced = 0;
    std::int32_t projectionSlot = -1; // position of the current projection in the current pair; -1 none
    std::array<RSPViewport, stackSize> viewports = {};
    std::array<std::uint16_t, stackSize> viewportOrigins = {};
    std::int32_t viewportDepth = 1;
    std::array<std::int16_t, 4> clipRatios = {1, 1, -1, -1};   // negative x, negative y, positive x, positive y
    std::array<RawRecord16, 320> vertices = {};                // the slots (storage for 320)
    std::array<std::uint32_t, slotCount> slotVertexIndex = {}; // the Workload vertex a slot stands for
    std::bitset<slotCount> slotUsed;                           // a recorded triangle references the slot
    std::array<RawRecord16, lightSlotCount> lights = {};
    std::uint32_t numLights = 0;
    std::uint32_t fogRecordIndex = 0;
    std::uint32_t lightRecordIndex = 0;
    std::uint32_t lightRecordCount = 0;
    std::uint32_t lookAtRecordIndex = 0;
    std::uint32_t vertexColorBase = 0;
    std::uint8_t fogChanged = 1;
    std::uint8_t lightsChanged = 0;
    std::uint8_t lookAtChanged = 1;
    float3 lookAtX;
    float3 lookAtY;
    std::array<OtherModeEntry, stackSize> otherModes = {};
    std::int32_t otherModeDepth = 1;
    std::array<std::uint32_t, stackSize> geometryModes = {};
    std::int32_t geometryModeDepth = 1;
    std::uint8_t textureTile = 0;
    std::uint8_t textureLevels = 0;
    std::uint8_t textureOn = 0;
    std::uint16_t textureScaleS = 0; // unsigned 0.16
    std::uint16_t textureScaleT = 0;
    std::uint32_t objRenderMode = 0;
    // The 2-D microcodes' object state: the record an object texture load
    // copied (host word order, as RDRAM holds it) and the status words its
    // status id indexes by id / 4.
    static constexpr std::size_t objectStatusCount = 4;
    std::array<std::uint8_t, 256> objectBuffer = {};
    std::array<std::uint32_t, objectStatusCount> objectStatus = {};
    RSPFog fog;
    // The microcode family's constants (RSP::setGBI).
    std::uint8_t noN = 0;
    std::uint32_t cullBothBits = 0;
    std::uint32_t cullFrontBits = 0;
    std::uint32_t matrixProjectionBit = 0;
    std::uint32_t matrixLoadBit = 0;
    std::uint32_t matrixPushBit = 0;
    std::uint32_t shadingSmoothBit = 0;
    bool pointLighting = false; // the microcode has point lights
    std::array<std::uint32_t, 16> segments = {};
    std::uint16_t defaultOrigin = 0x800;
    std::int16_t defaultOffsetX = 0;
    std::int16_t defaultOffsetY = 0;
    std::uint8_t testZMode = 0; // 0 none, 1 opening marker, 2 closing marker
    std::uint32_t testZVertex = 0;
    MatrixGroupStack modelViewGroups;
    MatrixGroupStack projectionGroups;
    float4x4 viewBasis;
    float4x4 projectionBasis;
    float4x4 viewBasisInverse;
    float4x4 projectionBasisInverse;
    float4x4 combinedBasis; // viewBasis × projectionBasis
    float3x4 basisRotation; // rows 0-2 of combinedBasis
    float4x4 combinedBasisInverse;
    std::array<VertexOverride, 2> vertexOverrides = {};
    std::uint8_t forceBranch = 0;

private:
    static std::size_t top(std::int32_t depth) { return static_cast<std::size_t>(depth - 1); }
    ModelViewEntry& modelViewTop() { return modelViews[top(modelViewDepth)]; }
    ProjectionLevel& projectionTop() { return projections[top(projectionDepth)]; }
    const ProjectionLevel& projectionTop() const { return projections[top(projectionDepth)]; }
    const RSPViewport& viewportTop() const { return viewports[top(viewportDepth)]; }

    std::uint32_t fromSegmentedMasked(std::uint32_t address, std::uint32_t mask) const;
    float4x4 readFixedMatrix(std::uint32_t address) const;
    float4x4 readFloatMatrix(std::uint32_t address) const;
    std::uint16_t readU16(std::uint32_t address) const;
    std::uint32_t readWord(std::uint32_t address) const;
    void setBasis(std::uint32_t address, float4x4& basis, float4x4& inverse);
    void markAttribute(DrawAttribute attribute);
    // Marks the RSP's recorded state to be recorded again when `workload`
    // is not the one it was recorded into.
    void followWorkload(const Workload& workload);
    void recordVertices(std::uint32_t address, std::uint32_t first, std::uint32_t end, std::uint32_t stride, bool velocitiesLoaded);
    void recordLights(Workload& workload, std::uint32_t mode);
    void applyVertexOverride(Workload& workload, const VertexOverride& override, bool velocities, std::uint32_t address,
        std::uint32_t stride, std::uint32_t firstVertex, std::uint32_t count);
    bool branchTaken() const;
    void branchTo(std::uint32_t target, const DisplayList** cursor) const;
    // The filled slot's Workload vertex; false for a slot above 255 or one
    // no load of this Workload filled.
    bool slotVertex(std::uint32_t slot, std::uint32_t& vertex) const;

    // Per slot: the Workload recording it was filled for (0 = none).
    std::array<std::uint64_t, slotCount> slotRecording = {};
    // The Workload recording the current indices refer to, and the world
    // transform last recorded.
    std::uint64_t recording = 0;
    float4x4 lastWorld;
    bool worldStale = false;

    // The clip-ratio rectangle of the last triangle and what it was computed
    // from (viewport x and y bits, ratios): most triangles reuse it.
    FixedRect clipRect();
    struct ClipRectInputs {
        std::array<std::uint32_t, 4> viewport = {};
        std::array<std::int16_t, 4> ratios = {};
        bool operator==(const ClipRectInputs&) const = default;
    };
    ClipRectInputs clipRectInputs;
    FixedRect lastClipRect;
    bool clipRectValid = false;
};

} // namespace Ostrel
