#pragma once
// Tests of what the RSP records: the recording State with the F3DEX family's
// constants in its RSP, and helpers that place records in guest RDRAM.

#include <gtest/gtest.h>

#include <cstdint>

#include "ostrel/interpreter/microcode_family.h"
#include "ostrel/interpreter/rsp_state.h"
#include "recording_fixture.h"

namespace Ostrel::test {

// The F3DEX family's matrix parameter bits and culling bits.
inline constexpr std::uint32_t matrixProjection = 0x1;
inline constexpr std::uint32_t matrixLoad = 0x2;
inline constexpr std::uint32_t matrixPush = 0x4;
inline constexpr std::uint32_t cullFront = 0x1000;
inline constexpr std::uint32_t cullBack = 0x2000;

// Where the tests keep their records.
inline constexpr std::uint32_t matrixAddress = 0x1000;
inline constexpr std::uint32_t viewportAddress = 0x2000;
inline constexpr std::uint32_t lightAddress = 0x3000;
inline constexpr std::uint32_t vertexAddress = 0x10000;
inline constexpr std::uint32_t colorImageAddress = 0x400000;
inline constexpr std::uint32_t depthImageAddress = 0x500000;

inline GBI f3dexGBI() {
    GBI gbi;
    gbi.ucode = GBIUCode::F3DEX;
    gbi.constants = {{GBIConstant::MatrixProjectionBit, matrixProjection}, {GBIConstant::MatrixLoadBit, matrixLoad},
        {GBIConstant::MatrixPushBit, matrixPush}, {GBIConstant::ShadingSmoothBit, 0x200}, {GBIConstant::CullFrontBits, cullFront},
        {GBIConstant::CullBothBits, cullFront | cullBack}};
    return gbi;
}

inline float4x4 diagonal(float x, float y, float z, float w) {
    float4x4 m;
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    m[3][3] = w;
    return m;
}

class RSPTest : public RecordingTest {
protected:
    RSPTest() { rsp().setGBI(f3dexGBI()); }

    using RecordingTest::pair;
    RSP& rsp() { return *state.rsp; }
    DrawData& data() { return workload().drawData; }
    FramebufferPair& pair() { return state.currentFramebufferPair(); }

    // Loads `m` (fixed point) with the parameter bits.
    void matrix(const float4x4& m, std::uint32_t params, std::uint32_t address = matrixAddress) {
        memory.writeFixedMatrix(address, m);
        rsp().matrix(address, params);
    }
    void projection(const float4x4& m) { matrix(m, matrixProjection | matrixLoad, matrixAddress + 0x100); }
    void modelView(const float4x4& m) { matrix(m, matrixLoad); }

    // A 320 × 240 screen: scale and translate (160, 120, 511/1024) pixels.
    void screenViewport() {
        memory.writeViewport(viewportAddress, {640, 480, 511}, {640, 480, 511});
        rsp().setViewport(viewportAddress);
    }

    // Images, the screen viewport, an orthographic projection that maps
    // ±128 to the viewport's edges and an identity modelview: vertex (x, y)
    // lands on screen pixel (160 + 1.25 x, 120 − 0.9375 y).
    void screenSetup() {
        rsp().setColorImage(0, 2, 320, colorImageAddress);
        rsp().setDepthImage(depthImageAddress);
        screenViewport();
        projection(diagonal(1.0f / 128, 1.0f / 128, 1.0f / 128, 1.0f));
        modelView(diagonal(1.0f, 1.0f, 1.0f, 1.0f));
    }

    // Standard vertices at `address`, loaded into slots from `first` on.
    void loadVertices(
        std::initializer_list<RDRAMFixture::Vertex> vertices, std::uint32_t first = 0, std::uint32_t address = vertexAddress) {
        std::uint32_t offset = 0;
        for (const RDRAMFixture::Vertex& vertex : vertices) {
            memory.writeVertex(address + offset, vertex);
            offset += 16;
        }
        rsp().setVertex(address, static_cast<std::uint32_t>(vertices.size()), first);
    }

    // Slots 0-2: a triangle that counts as facing the viewer, on screen
    // pixels (160, 120), (240, 120), (160, 60).
    void loadFrontTriangle() { loadVertices({{.x = 0, .y = 0}, {.x = 64, .y = 0}, {.x = 0, .y = 64}}); }
};

} // namespace Ostrel::test
