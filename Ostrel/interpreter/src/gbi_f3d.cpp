// The F3D command set and its three variants. F3D numbers its commands as
// F3DEX does and shares most handlers with it; it differs in the vertex
// command and in triangle indices, which it stores multiplied by 10 (the
// size of a vertex in the microcode's own buffer; 5 in the Wave Race
// variant). It has no microcode-load, depth-branch, two-triangle or
// modify-vertex command.
#include "gbi_handlers.h"
#include "ostrel/interpreter/rsp_state.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {

namespace {

constexpr std::uint32_t f3dVertexBytes = 16;
constexpr std::uint32_t f3dColorIndexedBytes = 12;
// A colour-table vertex reads the four bytes at the table plus its index byte.
constexpr std::uint32_t f3dColorTableBytes = 255 + 4;

std::uint32_t f3dIndex(std::uint32_t word, std::uint32_t shift, std::uint32_t divisor) {
    return ((word >> shift) & 0xFF) / divisor;
}

template <std::uint32_t Divisor>
void f3dTriangle(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    state.rsp->drawIndexedTri(f3dIndex(w1, 16, Divisor), f3dIndex(w1, 8, Divisor), f3dIndex(w1, 0, Divisor));
}

// (a, b, c) then (a, c, d).
template <std::uint32_t Divisor>
void f3dQuadrangle(State& state, const DisplayList** cursor) {
    const std::uint32_t w1 = (*cursor)->w1;
    const std::uint32_t a = f3dIndex(w1, 24, Divisor);
    const std::uint32_t c = f3dIndex(w1, 8, Divisor);
    state.rsp->drawIndexedTri(a, f3dIndex(w1, 16, Divisor), c);
    state.rsp->drawIndexedTri(a, c, f3dIndex(w1, 0, Divisor));
}

// Up to 16 vertices: count w0[23:20] + 1, first index w0[19:16].
void f3dVertex(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t count = c.bitsW0(20, 4) + 1;
    if (segmentedRangeReadable(state, c.w1, std::uint64_t {count} * f3dVertexBytes)) {
        state.rsp->setVertex(c.w1, count, c.bitsW0(16, 4));
    }
}

// 12-byte vertices whose colours come from the table the colour-base
// command set; refused unless both lie inside usable RDRAM.
void f3dVertexColorIndexed(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t count = c.bitsW0(20, 4) + 1;
    if (segmentedRangeReadable(state, c.w1, std::uint64_t {count} * f3dColorIndexedBytes) &&
        guestRangeReadable(state, state.rsp->vertexColorBase, f3dColorTableBytes)) {
        state.rsp->setVertexColorIndexed(c.w1, count, c.bitsW0(16, 4));
    }
}

void f3dVertexColorBase(State& state, const DisplayList** cursor) {
    state.rsp->setVertexColorBase((*cursor)->w1);
}

// Up to four triangles: one byte of w1 each from the low byte up (two 4-bit
// indices), the third index of each a 4-bit field of w0 from the low bits
// up. They run up to the highest non-zero byte of w1.
void f3dFourTriangles(State& state, const DisplayList** cursor) {
    std::uint32_t w1 = (*cursor)->w1;
    std::uint32_t w0 = (*cursor)->w0;
    while (w1 != 0) {
        state.rsp->drawIndexedTri(w1 & 0xF, (w1 >> 4) & 0xF, w0 & 0xF);
        w1 >>= 8;
        w0 >>= 4;
    }
}

// Wave Race: count w0[15:9], first index w0[23:16] / 5.
void waveRaceVertex(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const std::uint32_t count = c.bitsW0(9, 7);
    if (segmentedRangeReadable(state, c.w1, std::uint64_t {count} * f3dVertexBytes)) {
        state.rsp->setVertex(c.w1, count, c.bitsW0(16, 8) / 5);
    }
}

void waveRaceTwoTriangles(State& state, const DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state.rsp->drawIndexedTri(f3dIndex(c.w0, 16, 5), f3dIndex(c.w0, 8, 5), f3dIndex(c.w0, 0, 5));
    state.rsp->drawIndexedTri(f3dIndex(c.w1, 16, 5), f3dIndex(c.w1, 8, 5), f3dIndex(c.w1, 0, 5));
}

void waveRaceHalf1(State& state, const DisplayList** cursor) {
    state.rdpHalf1 = (*cursor)->w1;
}

void waveRaceHalf2(State& state, const DisplayList** cursor) {
    state.rdpHalf2 = (*cursor)->w1;
}

} // namespace

void buildF3D(GBI& gbi) {
    // F3DEX's table, less the commands F3D does not have.
    buildF3DEX(gbi);
    gbi.resetFromLoad = nullptr;
    for (const std::uint8_t opcode : {F3dex::G_LOAD_UCODE, F3dex::G_BRANCH_Z, F3dex::G_TRI2, F3dex::G_MODIFYVTX}) {
        gbi.map[opcode] = nullptr;
    }
    gbi.map[F3d::G_VTX] = f3dVertex;
    gbi.map[F3d::G_QUAD] = f3dQuadrangle<10>;
    gbi.map[F3d::G_TRI1] = f3dTriangle<10>;
}

void buildF3DGE007(GBI& gbi) {
    buildF3D(gbi);
    gbi.map[F3d::G_TRI4] = f3dFourTriangles;
    gbi.map[F3d::G_POPMTX] = gbi.map[F3d::G_MOVEWORD];
}

void buildF3DPD(GBI& gbi) {
    buildF3D(gbi);
    gbi.map[F3d::G_VTX] = f3dVertexColorIndexed;
    gbi.map[F3d::G_VTXCOLORBASE] = f3dVertexColorBase;
    gbi.map[F3d::G_TRI4] = f3dFourTriangles;
}

void buildF3DWaveRace(GBI& gbi) {
    buildF3D(gbi);
    gbi.map[F3d::G_RDPHALF_1] = nullptr;
    gbi.map[F3d::G_WR_RDPHALF_1] = waveRaceHalf1;
    gbi.map[F3d::G_WR_RDPHALF_2] = waveRaceHalf2;
    gbi.map[F3d::G_VTX] = waveRaceVertex;
    gbi.map[F3d::G_TRI1] = f3dTriangle<5>;
    gbi.map[F3d::G_TRI2] = waveRaceTwoTriangles;
    gbi.map[F3d::G_QUAD] = f3dQuadrangle<5>;
}

} // namespace Ostrel
