// Vertex loads: slots, the per-vertex streams and the records they refer to,
// CPU positions, texture coordinates, overrides and modified vertices.
#include <gtest/gtest.h>

#include "ostrel/interpreter/matrix.h"
#include "rsp_fixture.h"

namespace Ostrel::test {
namespace {

// Loads vertices into RSP slots and checks the per-vertex streams the Workload builds from them. A
// load reads guest memory, fills slots, appends one entry per vertex to each stream and notes for
// each slot which stream vertex it holds. Transforms, lights, fog and look-at vectors are recorded
// apart when they have changed, and vertices refer to them by index. The tests therefore set state
// first and load afterwards, since a load captures what is current. Modifying a vertex later goes
// through the slot to its stream entry.
constexpr std::uint32_t lighting = GeometryMode::G_LIGHTING;

class RSPVertexTest : public RSPTest {
protected:
    // Every per-vertex stream holds `count` vertices.
    void expectVertexCount(std::size_t count) {
        // The first five streams are flat: three floats per position and velocity, two per texture
        // coordinate pair, four bytes per colour. Vertex 3 thus has its position at pos[9] and its
        // colour at normColor[12]. The streams in the loop have one element per vertex.
        const DrawData& d = data();
        EXPECT_EQ(d.pos.size(), 3 * count);
        EXPECT_EQ(d.vel.size(), 3 * count);
        EXPECT_EQ(d.tc.size(), 2 * count);
        EXPECT_EQ(d.tcVel.size(), 2 * count);
        EXPECT_EQ(d.normColor.size(), 4 * count);
        for (const std::size_t size : {d.viewProjIndices.size(), d.worldIndices.size(), d.fogIndices.size(), d.lightIndices.size(),
                 d.lightCounts.size(), d.lookAtIndices.size(), d.posTransformed.size(), d.posScreen.size()}) {
            EXPECT_EQ(size, count);
        }
    }
};

TEST_F(RSPVertexTest, LoadsMustFitTheSlots) {
    screenSetup();
    for (std::uint32_t i = 0; i < 32; i++) {
        memory.writeVertex(vertexAddress + 16 * i, {.x = static_cast<std::int16_t>(i + 1)});
    }
    // 224 + 32 = 256 just fits. The last vertex, with x = 32, goes to slot 255 and is stream
    // vertex 31.
    rsp().setVertex(vertexAddress, 32, 224);
    expectVertexCount(32);
    EXPECT_EQ(rsp().vertices[255].s16(0), 32);
    EXPECT_EQ(rsp().slotVertexIndex[255], 31u);
    EXPECT_TRUE(rsp().slotFilled(224));

    // A load that does not fit is dropped whole, not cut short: 225 + 32 = 257 adds no vertex at
    // all.
    rsp().setVertex(vertexAddress + 16, 32, 225); // one past the last slot: ignored
    rsp().setVertex(vertexAddress, 1, 256);
    expectVertexCount(32);
    EXPECT_EQ(rsp().vertices[255].s16(0), 32);
}

TEST_F(RSPVertexTest, StreamsTakeTheSlotsAndTheCurrentIndices) {
    screenSetup();
    loadVertices({{.x = -3, .y = 4, .z = 5, .s = 64, .t = -32, .color = {1, 2, 3, 4}}});
    expectVertexCount(1);
    EXPECT_EQ(data().pos, (std::vector<float> {-3, 4, 5}));
    EXPECT_EQ(data().normColor, (std::vector<std::uint8_t> {1, 2, 3, 4}));
    EXPECT_EQ(data().vel, (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(data().worldIndices[0], 1);
    EXPECT_EQ(data().viewProjIndices[0], 1);
    // Without fog, lighting or texture generation these all stay 0.
    EXPECT_EQ(data().fogIndices[0] + data().lightIndices[0] + data().lightCounts[0] + data().lookAtIndices[0], 0);
    // Texture coordinates: s10.5 × scale 0.16.
    rsp().setTexture(0, 0, 1, 0x8000, 0xFFFF);
    // The second vertex starts at tc[2]. s = 64 is 2 texels, times 0x8000 / 65536 = 0.5 gives 1; t
    // = -32 is -1 texel, times 0xFFFF / 65536.
    loadVertices({{.s = 64, .t = -32}});
    EXPECT_FLOAT_EQ(data().tc[2], 1.0f);
    EXPECT_FLOAT_EQ(data().tc[3], -1.0f * 0xFFFF / 65536.0f);
}

TEST_F(RSPVertexTest, WorldTransformsAreRecordedOncePerMatrixChange) {
    screenSetup();
    loadFrontTriangle();
    // The same matrix again adds no record; the new vertices reuse world index 1.
    loadFrontTriangle();
    ASSERT_EQ(data().worldTransforms.size(), 2u); // the default entry and one
    EXPECT_EQ(data().worldIndices, (std::vector<std::uint16_t>(6, 1)));
    EXPECT_EQ(data().worldPhysicalAddresses.back(), matrixAddress);
    EXPECT_EQ(data().worldVertexStarts.back(), 0u);
    EXPECT_EQ(workload().transformAddressMap.count(matrixAddress), 1u);

    modelView(diagonal(2, 2, 2, 1));
    loadFrontTriangle();
    EXPECT_EQ(data().worldTransforms.size(), 3u);
    EXPECT_EQ(data().worldTransforms.back(), diagonal(2, 2, 2, 1));
    // The start is the first vertex that uses the transform: two loads of three vertices came
    // before it.
    EXPECT_EQ(data().worldVertexStarts.back(), 6u);
    EXPECT_EQ(data().worldIndices.back(), 2);
}

TEST_F(RSPVertexTest, ALoadBeforeAnyMatrixUsesTheDefaultTransforms) {
    // After the reset no matrix has been loaded, so vertices refer to entry 0, the default, and no
    // transform is added.
    rsp().reset();
    loadFrontTriangle();
    EXPECT_EQ(data().worldTransforms.size(), 1u);
    EXPECT_EQ(data().viewTransforms.size(), 1u);
    EXPECT_EQ(data().worldIndices, (std::vector<std::uint16_t>(3, 0)));
    EXPECT_EQ(data().viewProjIndices, (std::vector<std::uint16_t>(3, 0)));
    EXPECT_EQ(pair().projectionCount, 1u); // the load still opens a projection
}

TEST_F(RSPVertexTest, LightsAreRecordedOnceWithTheAmbientLightLast) {
    screenSetup();
    memory.writeDirectionalLight(lightAddress, {255, 0, 0}, {127, 0, 0});
    memory.writeDirectionalLight(lightAddress + 16, {0, 255, 0}, {0, -127, 0});
    // The ambient light follows the last counted light, so with a count of 2 it is read from index
    // 2. Its blue of 51 becomes 51 / 255 = 0.2.
    memory.writeDirectionalLight(lightAddress + 32, {0, 0, 51}, {0, 0, 0});
    rsp().setLight(0, lightAddress);
    rsp().setLight(1, lightAddress + 16);
    rsp().setLight(2, lightAddress + 32);
    rsp().setLightCount(2);
    rsp().setGeometryMode(lighting);
    loadFrontTriangle();
    loadFrontTriangle();
    ASSERT_EQ(data().rspLights.size(), 3u);
    EXPECT_EQ(data().rspLights[0].posDir, (float3 {127, 0, 0})); // not normalised
    EXPECT_EQ(data().rspLights[1].col, (float3 {0, 1, 0}));
    EXPECT_EQ(data().rspLights[2].col, (float3 {0, 0, 0.2f}));
    // The count includes the ambient light: 2 + 1 = 3. The index is that of the block's first
    // record.
    EXPECT_EQ(data().lightCounts, (std::vector<std::uint8_t>(6, 3)));
    EXPECT_EQ(data().lightIndices, (std::vector<std::uint16_t>(6, 0)));

    rsp().setLightCount(12); // clamped: seven lights and the ambient one
    // The changed count records a whole new block: 7 + 1 = 8 lights starting at record 3.
    loadFrontTriangle();
    EXPECT_EQ(data().rspLights.size(), 3u + 8u);
    EXPECT_EQ(data().lightIndices.back(), 3);
    EXPECT_EQ(data().lightCounts.back(), 8);
}

TEST_F(RSPVertexTest, OnlyLightsWithKcArePointLights) {
    screenSetup();
    // Point lighting needs the microcode's flag, the positional geometry mode and a kc other than
    // 0. All but the last hold for both lights.
    GBI gbi = f3dexGBI();
    gbi.pointLighting = true;
    rsp().setGBI(gbi);
    memory.writePointLight(lightAddress, {255, 255, 255}, 0, 9, 7, {100, -200, 300});      // kc 0
    memory.writePointLight(lightAddress + 16, {255, 255, 255}, 8, 9, 7, {100, -200, 300}); // a point light
    rsp().setLight(0, lightAddress);
    rsp().setLight(1, lightAddress + 16);
    rsp().setLightCount(2);
    rsp().setGeometryMode(lighting | GeometryMode::G_LIGHTING_POSITIONAL);
    loadFrontTriangle();
    ASSERT_EQ(data().rspLights.size(), 3u);
    const RSPLight& directional = data().rspLights[0];
    // Position x = 100 is 0x0064 and y = -200 is 0xFF38, stored big-endian. Bytes 8 to 10 are
    // therefore 0x00, 0x64 and 0xFF, read as the signed values 0, 100 and -1.
    EXPECT_EQ(directional.posDir, (float3 {0, 100, -1})); // bytes 8-10 of the record as a direction
    // A directional light drops the 9 and 7 of its record too.
    EXPECT_EQ(directional.kc + directional.kl + directional.kq, 0u);
    const RSPLight& point = data().rspLights[1];
    EXPECT_EQ(point.posDir, (float3 {100, -200, 300}));
    EXPECT_EQ(point.kc, 8u);
    EXPECT_EQ(point.kl, 9u);
    EXPECT_EQ(point.kq, 7u);
}

TEST_F(RSPVertexTest, FogAndTextureGenerationRecordTheirStateOnce) {
    screenSetup();
    rsp().setFog(256, -128);
    rsp().setTexture(0, 0, 1, 0xFFFF, 0x0800);
    memory.writeLookAt(lightAddress, {0, 0, 127});
    rsp().setLookAt(1, lightAddress);
    rsp().setGeometryMode(GeometryMode::G_FOG | lighting | GeometryMode::G_TEXTURE_GEN | GeometryMode::G_TEXTURE_GEN_LINEAR);
    loadFrontTriangle();
    loadFrontTriangle();
    ASSERT_EQ(data().rspFogs.size(), 1u);
    EXPECT_EQ(data().rspFogs[0].mul, 256.0f);
    EXPECT_EQ(data().rspFogs[0].offset, -128.0f);
    // Fog indices count from 1, so 0 can mean no fog: the one record has index 1.
    EXPECT_EQ(data().fogIndices.back(), 1);
    ASSERT_EQ(data().rspLookAts.size(), 1u);
    // Look-at vector 1 goes to y and, unlike a light's direction, is normalised: 127 becomes 1.
    EXPECT_EQ(data().rspLookAts[0].y, (float3 {0, 0, 1}));
    // The record's index sits above two flag bits, both set here by the two texture generation
    // modes.
    EXPECT_EQ(data().lookAtIndices.back(), (0 << 2) | 1 | 2);
    // The raw scales, for the GPU to apply to the generated coordinates.
    EXPECT_EQ(data().tc[0], 65535.0f);
    EXPECT_EQ(data().tc[1], 2048.0f);

    // The linear mode is still set, but without texture generation itself the whole value is 0.
    rsp().clearGeometryMode(GeometryMode::G_TEXTURE_GEN);
    loadFrontTriangle();
    EXPECT_EQ(data().lookAtIndices.back(), 0);
}

TEST_F(RSPVertexTest, ColorIndexedLoadsTakeFourByteAlignedAddressesAndTheColorTable) {
    screenSetup();
    memory.writeU32(0x7000, 0x11223344);
    memory.writeU32(0x7004, 0x55667788);
    rsp().setVertexColorBase(0x7000);
    // These vertices take 12 bytes, hence the addresses 4 and 16. The colour index is a byte
    // offset into the table: 4 selects the word at 0x7004.
    memory.writeColorIndexedVertex(vertexAddress + 4, {.x = 9, .y = -9, .z = 1, .s = 32, .t = 64}, 4);
    memory.writeColorIndexedVertex(vertexAddress + 16, {.x = 7}, 0);
    rsp().setVertexColorIndexed(vertexAddress + 6, 2, 0); // low bits 2 dropped, bit 2 kept
    EXPECT_EQ(data().pos, (std::vector<float> {9, -9, 1, 7, 0, 0}));
    EXPECT_EQ(data().normColor, (std::vector<std::uint8_t> {0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));
    // The slot holds the standard layout, with s at byte 8, whatever the layout in memory.
    EXPECT_EQ(rsp().vertices[0].s16(8), 32);

    loadVertices({{.x = 5}}, 0, vertexAddress + 16);
    // Offset 20 without its low three bits is 16, the vertex just written. It is the fourth
    // loaded, so its x is pos[9].
    rsp().setVertex(vertexAddress + 20, 1, 1); // standard loads clear the low three bits
    EXPECT_EQ(data().pos[9], 5.0f);
}

TEST_F(RSPVertexTest, VerticesWithAPreviousPositionCarryTheirVelocity) {
    screenSetup();
    // A vertex with its previous position takes 24 bytes. Velocity is current minus previous: 10 -
    // 7 = 3, 20 - 25 = -5, 30 + 30 = 60.
    memory.writeVertexWithPrevious(vertexAddress, {.x = 10, .y = 20, .z = 30}, 7, 25, -30);
    memory.writeVertexWithPrevious(vertexAddress + 24, {.x = 1}, 1, 0, 0);
    rsp().setVertexWithPrevious(vertexAddress, 2, 4);
    expectVertexCount(2);
    EXPECT_EQ(data().vel, (std::vector<float> {3, -5, 60, 0, 0, 0}));
    EXPECT_EQ(rsp().vertices[4].s16(2), 20);
}

TEST_F(RSPVertexTest, ScreenPositionsAreTheProjectedViewportPositions) {
    rsp().setColorImage(0, 2, 320, colorImageAddress);
    screenViewport();
    float4x4 p = diagonal(1.0f / 64, 1.0f / 64, 1.0f / 64, 1);
    // The model view matrix doubles z = 32 to 64 before this element applies, so w = 1 + 64 / 64 =
    // 2.
    p[2][3] = 1.0f / 64; // w = 1 + z / 64
    projection(p);
    modelView(diagonal(2, 2, 2, 1));
    loadVertices({{.x = 32, .y = 16, .z = 32}});
    // Clip (1, 0.5, 1, 2); screen (0.5 × 160 + 160, −0.25 × 120 + 120, 0.5 × sz + tz).
    const float z = 511.0f / 1024.0f;
    EXPECT_EQ(data().posTransformed[0], (float4 {1, 0.5f, 1, 2}));
    EXPECT_FLOAT_EQ(data().posScreen[0].x, 240.0f);
    EXPECT_FLOAT_EQ(data().posScreen[0].y, 90.0f);
    EXPECT_FLOAT_EQ(data().posScreen[0].z, 0.5f * z + z);
    EXPECT_EQ(data().posScreen[0].w, 0.0f);
}

TEST_F(RSPVertexTest, ForcedMatricesGiveTheWorldThroughTheInverseViewProjection) {
    screenSetup();
    memory.writeFixedMatrix(0x5000, diagonal(1.0f / 64, 1.0f / 64, 1.0f / 64, 1));
    // World is the forced matrix times the inverse view-projection: 1/64 × 128 = 2. The load
    // computes the inverse and marks it valid.
    rsp().forceMatrix(0x5000); // twice the projection: a world scale of 2
    loadVertices({{.x = 64}});
    EXPECT_EQ(rsp().inverseValid, 1);
    EXPECT_EQ(data().worldTransforms.back(), diagonal(2, 2, 2, 1));
    EXPECT_EQ(data().posTransformed[0].x, 1.0f);
}

TEST_F(RSPVertexTest, OverridesReplacePositionsAndVelocitiesFromGuestFloats) {
    screenSetup();
    // Float i holds 0.5 i, so a value shows which float was read.
    constexpr std::uint32_t buffer = 0x8000;
    for (std::uint32_t i = 0; i < 12; i++) {
        memory.writeF32(buffer + 4 * i, 0.5f * static_cast<float>(i));
    }
    // The load's vertices are the second and third of the buffer's.
    rsp().setVertexOverride(true, 0, buffer, vertexAddress - 16);
    // Positions begin at float 3 (1.5), one vertex into the buffer. Velocities begin 8 bytes, or
    // two floats, later, at float 5 (2.5).
    rsp().setVertexOverride(true, 1, buffer + 8, vertexAddress - 16);
    loadVertices({{.x = 100}, {.x = 100}});
    EXPECT_EQ(data().pos, (std::vector<float> {1.5f, 2, 2.5f, 3, 3.5f, 4}));
    EXPECT_EQ(data().vel, (std::vector<float> {2.5f, 3, 3.5f, 4, 4.5f, 5}));
    EXPECT_EQ(data().posTransformed[0].x, 1.5f / 128); // positions from the overridden values

    struct Case {
        const char* name;
        std::uint32_t buffer;
        std::uint32_t base;
    };
    // An override that cannot serve the whole load is ignored for all of it. In the second case 16
    // bytes remain: enough for the first vertex's 12 but not for the 24 of both, and both keep
    // their own x.
    for (const Case c : {Case {"load before the base", buffer, vertexAddress + 16},
             Case {"floats past the end of RDRAM", RDRAMFixture::size - 16, vertexAddress}}) {
        SCOPED_TRACE(c.name);
        rsp().setVertexOverride(true, 0, c.buffer, c.base);
        // Turns off the velocity override left from above.
        rsp().setVertexOverride(false, 1, 0, 0);
        const std::size_t first = data().pos.size();
        loadVertices({{.x = 100}, {.x = 100}});
        EXPECT_EQ(data().pos[first], 100.0f);
        EXPECT_EQ(data().pos[first + 3], 100.0f);
    }
}

TEST_F(RSPVertexTest, ModifyingAUsedVertexChangesACopy) {
    screenSetup();
    loadFrontTriangle();
    rsp().drawIndexedTri(0, 1, 2);
    // The triangle refers to vertex 0, so the change goes to a new vertex 3 and the slot moves
    // there. The face indices keep naming vertex 0.
    rsp().modifyVertex(0, 0x10, 0xAABBCCDD);
    expectVertexCount(4);
    EXPECT_EQ(rsp().slotVertexIndex[0], 3u);
    EXPECT_EQ(data().normColor[0], 0); // the triangle's vertex as it was
    EXPECT_EQ(data().normColor[12], 0xAA);
    // No triangle uses the copy yet, so it can change in place. The low half 0x0020 is t; the high
    // half 0x0040 is s = 64 / 32 = 2 texels.
    rsp().modifyVertex(0, 0x14, 0x00400020); // the copy again, in place
    expectVertexCount(4);
    EXPECT_EQ(data().normColor[12], 0xAA);
    EXPECT_EQ(data().tc[6], 2.0f);
    EXPECT_EQ(data().faceIndices, (std::vector<std::uint32_t> {0, 1, 2}));
}

TEST_F(RSPVertexTest, ModifySelectorsChangeTheirAttribute) {
    screenSetup();
    rsp().setFog(1, 1);
    rsp().setGeometryMode(GeometryMode::G_FOG | lighting | GeometryMode::G_TEXTURE_GEN);
    loadVertices({{.x = 8}, {.x = 8}});
    // A colour written this way is final: the vertex loses its fog and lights, so neither is
    // applied over it.
    rsp().modifyVertex(0, 0x10, 0x01020304);
    EXPECT_EQ(data().normColor[0], 1);
    EXPECT_EQ(data().normColor[3], 4);
    EXPECT_EQ(data().fogIndices[0] + data().lightIndices[0] + data().lightCounts[0], 0);
    EXPECT_EQ(data().fogIndices[1], 1);      // the other vertex keeps its fog
    // Likewise texture coordinates written directly turn off texture generation for the vertex.
    rsp().modifyVertex(0, 0x14, 0xFFE00040); // s −1, t 2 texels
    EXPECT_EQ(data().tc[0], -1.0f);
    EXPECT_EQ(data().tc[1], 2.0f);
    EXPECT_EQ(data().lookAtIndices[0], 0);
    // x and y are in quarter pixels: 0x0284 = 644 / 4 = 161 and 0xFFFC = -4 / 4 = -1. z is in
    // 1/65536: 0x8000 gives 0.5.
    rsp().modifyVertex(1, 0x18, 0x0284FFFC); // x 161, y −1 pixels
    rsp().modifyVertex(1, 0x1C, 0x00008000);
    rsp().modifyVertex(1, 0x20, 0xFFFFFFFF); // no such attribute
    EXPECT_EQ(data().posScreen[1], (float4 {161, -1, 0.5f, 0}));
    // Position changes are logged as pairs of key and value. The key is twice the vertex index,
    // plus 1 for z: vertex 1 gives 2 and 3.
    EXPECT_EQ(data().modifyPosUints, (std::vector<std::uint32_t> {2, 0x0284FFFC, 3, 0x00008000}));
    expectVertexCount(2);
}

TEST_F(RSPVertexTest, ANewWorkloadGetsTheTransformsAndLightsAgain) {
    screenSetup();
    memory.writeDirectionalLight(lightAddress, {255, 0, 0}, {127, 0, 0});
    rsp().setLight(0, lightAddress);
    rsp().setLightCount(1);
    rsp().setGeometryMode(lighting);
    modelView(diagonal(2, 2, 2, 1));
    loadFrontTriangle();
    ASSERT_EQ(data().worldIndices[0], 1);

    // The RSP keeps its matrices and lights, but their records went with the old Workload. The
    // next load must record them again although nothing changed, or its indices would point at no
    // record.
    workload().reset(); // what full synchronisation does to the next slot
    loadFrontTriangle();
    ASSERT_EQ(data().worldTransforms.size(), 2u);
    EXPECT_EQ(data().worldTransforms[1], diagonal(2, 2, 2, 1));
    EXPECT_EQ(data().viewProjTransforms.size(), 2u);
    EXPECT_EQ(data().rspLights.size(), 2u);
    EXPECT_EQ(data().worldIndices[0], 1);
    EXPECT_EQ(data().viewProjIndices[0], 1);
    EXPECT_EQ(data().lightCounts[0], 2);
}

} // namespace
} // namespace Ostrel::test
