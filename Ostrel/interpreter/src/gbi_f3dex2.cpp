// The F3DEX2 command set and its two variants. Geometry commands are numbered
// up from 0x01 and the RSP's own down from 0xDF; several pack their fields
// differently from F3DEX. The commands whose decoding is F3DEX's take its
// handlers.
#include "gbi_handlers.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

namespace {

constexpr std::uint32_t ex2MatrixBytes = 64;
constexpr std::uint32_t ex2RecordBytes = 16; // viewport, light, lookAt, vertex
constexpr std::uint32_t ex2LightBytes = 24;  // light records in move word and move memory offsets
// The versions with the special-1 reset have a flag among bits 24-31.
constexpr std::uint32_t ex2Special1Flags = 0xFF000000;

// F3DEX2 stores each vertex index doubled in a 7-bit field.
std::uint32_t ex2Index(std::uint32_t word, std::uint32_t shift) {
    return (word >> (shift + 1)) & 0x7F;
}

void ex2TriangleAt(State& state, std::uint32_t word) {
    state.rsp->drawIndexedTri(ex2Index(word, 16), ex2Index(word, 8), ex2Index(word, 0));
}

// Count w0[19:12]; w0[7:1] is one past the last index. A first index that
// wraps below 0 reaches the RSP, which refuses the load.
void ex2Vertex(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t count = c.bitsW0(12, 8);
    if (segmentedRangeReadable(state, c.w1, std::uint64_t {count} * ex2RecordBytes)) {
        state.rsp->setVertex(c.w1, count, c.bitsW0(1, 7) - count);
    }
}

void ex2Triangle(State& state, const DisplayList** cursor) {
    ex2TriangleAt(state, (*cursor)->w0);
}

// Two triangles; the quadrangle is encoded the same way.
void ex2Triangles(State& state, const DisplayList** cursor) {
    ex2TriangleAt(state, (*cursor)->w0);
    ex2TriangleAt(state, (*cursor)->w1);
}

// Recomputes the combined matrix only in the versions that do so.
void ex2Special1(State& state, const DisplayList** cursor) {
    const Interpreter* interpreter = state.ext.interpreter;
    if ((*cursor)->bitsW0(0, 8) == 1 && interpreter != nullptr && interpreter->curGBI != nullptr &&
        (interpreter->curGBI->flags & ex2Special1Flags) != 0) {
        state.rsp->computeModelViewProj();
    }
}

void ex2Texture(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state.rsp->setTexture(static_cast<std::uint8_t>(c.bitsW0(8, 3)), static_cast<std::uint8_t>(c.bitsW0(11, 3)),
        static_cast<std::uint8_t>(c.bitsW0(1, 7)), static_cast<std::uint16_t>(c.bitsW1(16, 16)),
        static_cast<std::uint16_t>(c.bitsW1(0, 16)));
}

void ex2PopMatrix(State& state, const DisplayList** cursor) {
    state.rsp->popMatrix((*cursor)->w1 >> 6);
}

void ex2GeometryMode(State& state, const DisplayList** cursor) {
    state.rsp->modifyGeometryMode((*cursor)->bitsW0(0, 24), (*cursor)->w1);
}

void ex2Matrix(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    if (segmentedRangeReadable(state, c.w1, ex2MatrixBytes)) {
        state.rsp->matrix(c.w1, c.bitsW0(0, 8) ^ F3dex2::G_MTX_PUSH); // set: no push
    }
}

// Entries beyond the RSP's tables (light 8 and up, clip ratios outside 0-3)
// are ignored.
void ex2MoveWord(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t offset = c.bitsW0(0, 16);
    const std::uint32_t value = c.w1;
    RSP& rsp = *state.rsp;
    switch (c.bitsW0(16, 8)) {
    case F3dex2::G_MW_MATRIX:
        rsp.insertMatrix(static_cast<std::uint16_t>(offset), value);
        break;
    case F3dex2::G_MW_NUMLIGHT:
        rsp.setLightCount(static_cast<std::uint8_t>(value / ex2LightBytes));
        break;
    case F3dex2::G_MW_CLIP:
        if (offset >= 4 && ((offset - 4) >> 3) < 4) {
            rsp.setClipRatio(static_cast<std::uint8_t>((offset - 4) >> 3), static_cast<std::int16_t>(value & 0xFFFF));
        }
        break;
    case F3dex2::G_MW_SEGMENT:
        rsp.setSegment(c.bitsW0(2, 4), value);
        break;
    case F3dex2::G_MW_FOG:
        rsp.setFog(static_cast<std::int16_t>(value >> 16), static_cast<std::int16_t>(value & 0xFFFF));
        break;
    case F3dex2::G_MW_LIGHTCOL:
        if (offset / ex2LightBytes < RSP::lightSlotCount) {
            rsp.setLightColor(static_cast<std::uint8_t>(offset / ex2LightBytes), value);
        }
        break;
    case F3dex2::G_MW_FORCEMTX:
        rsp.setModelViewProjChanged(value == 0);
        break;
    default: // G_MW_PERSPNORM and the rest: nothing
        break;
    }
}

void ex2MoveMemory(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state.rsp;
    switch (c.bitsW0(0, 8)) {
    case F3dex2::G_MV_VIEWPORT:
        if (segmentedRangeReadable(state, c.w1, ex2RecordBytes)) {
            rsp.setViewport(c.w1);
        }
        break;
    case F3dex2::G_MV_LIGHT: {
        // Look-at entries at byte offsets 0 and 24, lights 0-7 from 48 on.
        const std::uint32_t byteOffset = (c.bitsW0(8, 8) * 8) & 0xFF;
        const std::uint32_t n = byteOffset / ex2LightBytes;
        if (!segmentedRangeReadable(state, c.w1, ex2RecordBytes)) {
            break;
        }
        if (n < 2) {
            rsp.setLookAt(static_cast<std::uint8_t>(n), c.w1);
        } else if (n - 2 < RSP::lightSlotCount) {
            rsp.setLight(static_cast<std::uint8_t>(n - 2), c.w1);
        }
        break;
    }
    case F3dex2::G_MV_MATRIX:
        if (segmentedRangeReadable(state, c.w1, ex2MatrixBytes)) {
            rsp.forceMatrix(c.w1);
        }
        break;
    default:
        break;
    }
}

void ex2RDPHalf1(State& state, const DisplayList** cursor) {
    state.rdpHalf1 = (*cursor)->w1;
}

void ex2RDPHalf2(State& state, const DisplayList** cursor) {
    state.rdpHalf2 = (*cursor)->w1;
}

// w0[7:0] is the length less one, w0[15:8] 32 less the shift and the length;
// a shift that comes out below 1 is 0.
template <void (RSP::*Setter)(std::uint32_t, std::uint32_t, std::uint32_t)>
void ex2SetOtherMode(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::int32_t shift = 31 - static_cast<std::int32_t>(c.bitsW0(0, 8)) - static_cast<std::int32_t>(c.bitsW0(8, 8));
    ((*state.rsp).*Setter)(c.bitsW0(0, 8) + 1, shift > 0 ? static_cast<std::uint32_t>(shift) : 0, c.w1);
}

void ex2SetOtherModes(State& state, const DisplayList** cursor) {
    state.rsp->setOtherMode((*cursor)->bitsW0(0, 24), (*cursor)->w1);
}

void ex2BranchW(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state.rsp->branchW(state.rdpHalf1, static_cast<std::uint16_t>(c.bitsW0(1, 7)), c.w1, cursor);
}

void ex2Reset(State& state) {
    state.rsp->setClipRatios(2);
}

constexpr GBIHandler f3dex2Handlers[] = {
    {F3dex2::G_VTX, ex2Vertex},
    {F3dex2::G_CULLDL, noOp},
    {F3dex2::G_TRI1, ex2Triangle},
    {F3dex2::G_TRI2, ex2Triangles},
    {F3dex2::G_QUAD, ex2Triangles},
    {F3dex2::G_LINE3D, noOp},
    {F3dex2::G_SPECIAL_1, ex2Special1},
    {F3dex2::G_DMA_IO, noOp},
    {F3dex2::G_TEXTURE, ex2Texture},
    {F3dex2::G_POPMTX, ex2PopMatrix},
    {F3dex2::G_GEOMETRYMODE, ex2GeometryMode},
    {F3dex2::G_MTX, ex2Matrix},
    {F3dex2::G_MOVEWORD, ex2MoveWord},
    {F3dex2::G_MOVEMEM, ex2MoveMemory},
    {F3dex2::G_NOOP, extendedControl},
    {F3dex2::G_RDPHALF_1, ex2RDPHalf1},
    {F3dex2::G_SETOTHERMODE_L, ex2SetOtherMode<&RSP::setOtherModeL>},
    {F3dex2::G_SETOTHERMODE_H, ex2SetOtherMode<&RSP::setOtherModeH>},
    {F3dex2::G_RDPSETOTHERMODE, ex2SetOtherModes},
    {F3dex2::G_RDPHALF_2, ex2RDPHalf2},
};

} // namespace

void f3dex2MoveWord(State& state, const DisplayList** cursor) {
    ex2MoveWord(state, cursor);
}

void buildF3DEX2(GBI& gbi) {
    gbi.constants = {{GBIConstant::MatrixProjectionBit, F3dex2::G_MTX_PROJECTION}, {GBIConstant::MatrixLoadBit, F3dex2::G_MTX_LOAD},
        {GBIConstant::MatrixPushBit, F3dex2::G_MTX_PUSH}, {GBIConstant::ShadingSmoothBit, F3dex2::G_SHADING_SMOOTH},
        {GBIConstant::CullFrontBits, F3dex2::G_CULL_FRONT}, {GBIConstant::CullBothBits, F3dex2::G_CULL_BOTH}};
    gbi.resetFromTask = ex2Reset;
    gbi.resetFromLoad = ex2Reset;
    // The commands decoded as F3DEX decodes them take its handlers.
    GBI f3dex;
    buildF3DEX(f3dex);
    const std::pair<std::uint8_t, std::uint8_t> shared[] = {{F3dex2::G_MODIFYVTX, F3dex::G_MODIFYVTX},
        {F3dex2::G_BRANCH_Z, F3dex::G_BRANCH_Z}, {F3dex2::G_LOAD_UCODE, F3dex::G_LOAD_UCODE}, {F3dex2::G_DL, F3dex::G_DL},
        {F3dex2::G_ENDDL, F3dex::G_ENDDL}, {Rdp::G_SETTIMG, Rdp::G_SETTIMG}, {Rdp::G_SETZIMG, Rdp::G_SETZIMG},
        {Rdp::G_SETCIMG, Rdp::G_SETCIMG}};
    for (const auto& [ours, theirs] : shared) {
        gbi.map[ours] = f3dex.map[theirs];
    }
    for (const GBIHandler& handler : f3dex2Handlers) {
        gbi.map[handler.opcode] = handler.function;
    }
}

void buildF3DZEX2(GBI& gbi) {
    buildF3DEX2(gbi);
    gbi.map[F3dex2::G_BRANCH_Z] = ex2BranchW;
}

void buildL3DEX2(GBI& gbi) {
    // Lines are not drawn, as in F3DEX2.
    buildF3DEX2(gbi);
}

} // namespace Ostrel
