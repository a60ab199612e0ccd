// The F3DEX 1.x command set, the game's: the family's constants, the geometry
// commands it adds to the RDP commands, and the reset of the F3D-style
// families. Addresses in w1 are segmented; a record that would lie beyond
// usable RDRAM is refused here, before the RSP reads it.
#include "gbi_handlers.h"
#include "ostrel/interpreter/interpreter.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

namespace {

// Sizes of the records the commands point at.
constexpr std::uint32_t matrixBytes = 64;
constexpr std::uint32_t recordBytes = 16; // viewport, light, lookAt, vertex

RSP& rspOf(State& state) {
    return *state.rsp;
}

// Whether the record at segmented `address` lies inside usable RDRAM, as the
// RSP will resolve it.
bool recordReadable(State& state, std::uint32_t address, std::uint64_t length) {
    return guestRangeReadable(state, rspOf(state).fromSegmentedMasked(address), length);
}

// F3DEX stores each vertex index doubled in a byte: bits 7-1 are the index.
std::uint32_t vertexIndex(std::uint32_t word, std::uint32_t byteShift) {
    return (word >> (byteShift + 1)) & 0x7F;
}

void drawTriangleAt(State& state, std::uint32_t word) {
    rspOf(state).drawIndexedTri(vertexIndex(word, 16), vertexIndex(word, 8), vertexIndex(word, 0));
}

void matrix(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    if (recordReadable(state, c.w1, matrixBytes)) {
        rspOf(state).matrix(c.w1, c.bitsW0(16, 8));
    }
}

void moveMemory(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t index = c.bitsW0(16, 8);
    RSP& rsp = rspOf(state);
    if (index == F3dex::G_MV_MATRIX_1) {
        // The whole combined matrix from w1; the three commands that follow
        // carry the rest of it and are skipped.
        if (recordReadable(state, c.w1, matrixBytes)) {
            rsp.forceMatrix(c.w1);
        }
        *cursor += 3;
        return;
    }
    const bool light = index >= F3dex::G_MV_L0 && index <= F3dex::G_MV_L7 && (index & 1) == 0;
    if ((index != F3dex::G_MV_VIEWPORT && index != F3dex::G_MV_LOOKATY && index != F3dex::G_MV_LOOKATX && !light) ||
        !recordReadable(state, c.w1, recordBytes)) {
        return;
    }
    if (index == F3dex::G_MV_VIEWPORT) {
        rsp.setViewport(c.w1);
    } else if (index == F3dex::G_MV_LOOKATY) {
        rsp.setLookAt(1, c.w1);
    } else if (index == F3dex::G_MV_LOOKATX) {
        rsp.setLookAt(0, c.w1);
    } else {
        rsp.setLight(static_cast<std::uint8_t>((index - F3dex::G_MV_L0) / 2), c.w1);
    }
}

void vertex(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t count = c.bitsW0(10, 6);
    if (recordReadable(state, c.w1, std::uint64_t {count} * recordBytes)) {
        rspOf(state).setVertex(c.w1, count, c.bitsW0(17, 7));
    }
}

// A call (w0 bit 16 clear) pushes this command and runs the list at w1; a
// branch (bit 16 set) never returns here. A call deeper than the walk
// follows ends it.
void displayList(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    if (c.bitsW0(16, 1) == 0) {
        if (state.returnStack.size() >= Interpreter::maxCallDepth) {
            *cursor = nullptr;
            return;
        }
        state.pushReturnAddress(*cursor);
    }
    // One command before the target: the walk's own advance lands on it.
    *cursor = reinterpret_cast<const DisplayList*>(state.rdramPointer(rspOf(state).fromSegmentedMasked(c.w1))) - 1;
}

void endDisplayList(State& state, const DisplayList** cursor) {
    *cursor = state.popReturnAddress();
}

void loadMicrocode(State& state, const DisplayList** cursor) {
    if (state.ext.interpreter != nullptr) {
        state.ext.interpreter->loadUCodeGBI((*cursor)->w1, state.rdpHalf1, false);
    }
}

void branchZ(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rspOf(state).branchZ(state.rdpHalf1, static_cast<std::uint16_t>(c.bitsW0(1, 11)), c.w1, cursor);
}

void triangles(State& state, const DisplayList** cursor) {
    drawTriangleAt(state, (*cursor)->w0);
    drawTriangleAt(state, (*cursor)->w1);
}

void modifyVertex(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rspOf(state).modifyVertex(static_cast<std::uint16_t>(c.bitsW0(1, 15)), static_cast<std::uint16_t>(c.bitsW0(16, 8)), c.w1);
}

void rdpHalf2(State& state, const DisplayList** cursor) {
    state.rdpHalf2 = (*cursor)->w1;
}

void rdpHalf1(State& state, const DisplayList** cursor) {
    state.rdpHalf1 = (*cursor)->w1;
}

// (a, b, c) then (a, c, d).
void quadrangle(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    const std::uint32_t a = vertexIndex(w1, 24);
    const std::uint32_t c = vertexIndex(w1, 8);
    rspOf(state).drawIndexedTri(a, vertexIndex(w1, 16), c);
    rspOf(state).drawIndexedTri(a, c, vertexIndex(w1, 0));
}

void clearGeometryMode(State& state, const DisplayList** cursor) {
    rspOf(state).clearGeometryMode((*cursor)->w1);
}

void setGeometryMode(State& state, const DisplayList** cursor) {
    rspOf(state).setGeometryMode((*cursor)->w1);
}

void setOtherModeL(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rspOf(state).setOtherModeL(c.bitsW0(0, 8), c.bitsW0(8, 8), c.w1);
}

void setOtherModeH(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rspOf(state).setOtherModeH(c.bitsW0(0, 8), c.bitsW0(8, 8), c.w1);
}

void texture(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    rspOf(state).setTexture(static_cast<std::uint8_t>(c.bitsW0(8, 3)), static_cast<std::uint8_t>(c.bitsW0(11, 3)),
        static_cast<std::uint8_t>(c.bitsW0(0, 8)), static_cast<std::uint16_t>(c.bitsW1(16, 16)),
        static_cast<std::uint16_t>(c.bitsW1(0, 16)));
}

void moveWord(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t offset = c.bitsW0(8, 16);
    const std::uint32_t value = c.w1;
    RSP& rsp = rspOf(state);
    switch (c.bitsW0(0, 8)) {
    case F3dex::G_MW_NUMLIGHT:
        rsp.setLightCount(static_cast<std::uint8_t>((value >> 5) - 1));
        break;
    case F3dex::G_MW_CLIP: // offsets 4, 12, 20, 28 address entries 0-3
        if (offset >= 4 && ((offset - 4) >> 3) < 4) {
            rsp.setClipRatio(static_cast<std::uint8_t>((offset - 4) >> 3), static_cast<std::int16_t>(value & 0xFFFF));
        }
        break;
    case F3dex::G_MW_SEGMENT:
        rsp.setSegment(c.bitsW0(10, 4), value);
        break;
    case F3dex::G_MW_FOG:
        rsp.setFog(static_cast<std::int16_t>(value >> 16), static_cast<std::int16_t>(value & 0xFFFF));
        break;
    case F3dex::G_MW_LIGHTCOL: // 32 bytes per light
        if ((offset >> 5) < RSP::lightSlotCount) {
            rsp.setLightColor(static_cast<std::uint8_t>(offset >> 5), value);
        }
        break;
    case F3dex::G_MW_POINTS: // 40 bytes per vertex
        rsp.modifyVertex(static_cast<std::uint16_t>(offset / 40), static_cast<std::uint16_t>(offset % 40), value);
        break;
    default: // G_MW_MATRIX, G_MW_PERSPNORM and the rest: nothing
        break;
    }
}

void popMatrix(State& state, const DisplayList** cursor) {
    if ((*cursor)->w1 == 0) {
        rspOf(state).popMatrix(1);
    }
}

void triangle(State& state, const DisplayList** cursor) {
    drawTriangleAt(state, (*cursor)->w1);
}

// Look-at entry 0 along y and entry 1 along x; fog multiplier 256, offset 0.
void resetF3DStyle(State& state) {
    RSP& rsp = rspOf(state);
    rsp.setLookAtVectors(float3 {0.0f, 1.0f, 0.0f}, float3 {1.0f, 0.0f, 0.0f});
    rsp.setFog(256, 0);
}

// The family's handlers. They go over the RDP commands already in its table
// (GBI::setupRDP): the image commands become the RSP's, which resolve
// segmented addresses.
constexpr GBIHandler f3dexHandlers[] = {
    {F3dex::G_SPNOOP, extendedControl},
    {F3dex::G_MTX, matrix},
    {F3dex::G_MOVEMEM, moveMemory},
    {F3dex::G_VTX, vertex},
    {F3dex::G_DL, displayList},
    {F3dex::G_SPRITE2D_BASE, noOp}, // the sprite command: nothing to do in this family
    {F3dex::G_LOAD_UCODE, loadMicrocode},
    {F3dex::G_BRANCH_Z, branchZ},
    {F3dex::G_TRI2, triangles},
    {F3dex::G_MODIFYVTX, modifyVertex},
    {F3dex::G_RDPHALF_2, rdpHalf2},
    {F3dex::G_RDPHALF_1, rdpHalf1},
    {F3dex::G_LINE3D, quadrangle},
    {F3dex::G_CLEARGEOMETRYMODE, clearGeometryMode},
    {F3dex::G_SETGEOMETRYMODE, setGeometryMode},
    {F3dex::G_ENDDL, endDisplayList},
    {F3dex::G_SETOTHERMODE_L, setOtherModeL},
    {F3dex::G_SETOTHERMODE_H, setOtherModeH},
    {F3dex::G_TEXTURE, texture},
    {F3dex::G_MOVEWORD, moveWord},
    {F3dex::G_POPMTX, popMatrix},
    {F3dex::G_CULLDL, noOp}, // display lists are never culled
    {F3dex::G_TRI1, triangle},
    {Rdp::G_NOOP, noOp},
    {Rdp::G_SETTIMG, setImage<RSP, &RSP::setTextureImage>},
    {Rdp::G_SETZIMG, setDepthImage<RSP>},
    {Rdp::G_SETCIMG, setImage<RSP, &RSP::setColorImage>},
};

} // namespace

void f3dexMoveWord(State& state, const DisplayList** cursor) {
    moveWord(state, cursor);
}

void buildF3DEX(GBI& gbi) {
    gbi.constants = {{GBIConstant::MatrixProjectionBit, F3dex::G_MTX_PROJECTION}, {GBIConstant::MatrixLoadBit, F3dex::G_MTX_LOAD},
        {GBIConstant::MatrixPushBit, F3dex::G_MTX_PUSH}, {GBIConstant::ShadingSmoothBit, F3dex::G_SHADING_SMOOTH},
        {GBIConstant::CullFrontBits, F3dex::G_CULL_FRONT}, {GBIConstant::CullBothBits, F3dex::G_CULL_BOTH}};
    gbi.resetFromTask = resetF3DStyle;
    gbi.resetFromLoad = resetF3DStyle;
    for (const GBIHandler& handler : f3dexHandlers) {
        gbi.map[handler.opcode] = handler.function;
    }
}

} // namespace Ostrel
