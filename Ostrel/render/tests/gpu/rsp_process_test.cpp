// rspProcess and rspModify on lavapipe against the CPU reference of the
// vertex rules (screen positions, lights, fog, texture generation, weights).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "library_fixture.h"
#include "ostrel/interpreter/shader_records.h"
#include "ostrel/render/descriptor_sets.h"
#include "rsp_vertex_reference.h"

namespace Ostrel {
namespace {

using test::LibraryTest;
using vantil::RenderBufferFlags;
using vantil::RenderFormat;

// These tests dispatch the two vertex compute programs and read their output buffers back on the
// host. The rspProcess test uploads generated vertex data, binds it through a descriptor set, and
// compares positions, colours and texture coordinates with a CPU calculation on the same input.
// The rspModify test patches a small position array in place and compares it with values worked
// out by hand. Both go through the fixture's upload, output, run, dispatch and read helpers, and
// the read follows the run that fills the buffers.
TEST_F(LibraryTest, RspProcessEqualsTheCpuReference) {
    constexpr std::uint32_t count = 70; // two groups of 64
    constexpr std::uint32_t start = 3;  // vertices before the start were processed earlier
    const DrawData in = reference::vertexInput(count);
    const float curFrameWeight = 0.75f;

    RSPProcessDescriptorSet set(device.get());
    vantil::RenderDescriptorSet* s = set.get();
    const RenderBufferFlags formatted = RenderBufferFlags::FORMATTED;
    const RenderBufferFlags storage = RenderBufferFlags::STORAGE;
    // Formatted buffers need a view that tells the shader how to read their elements, so this
    // helper passes one with each binding. The structured buffers further down are bound without a
    // view.
    auto setFormatted = [&](std::uint32_t index, vantil::RenderBuffer* buffer, RenderFormat format) {
        s->setBuffer(index, buffer, 0, nullptr, view(buffer, format));
    };
    setFormatted(set.srcPos, upload(in.pos, formatted), RenderFormat::R32_FLOAT);
    setFormatted(set.srcVel, upload(in.vel, formatted), RenderFormat::R32_FLOAT);
    setFormatted(set.srcTc, upload(in.tc, formatted), RenderFormat::R32_FLOAT);
    setFormatted(set.srcTcVel, upload(in.tcVel, formatted), RenderFormat::R32_FLOAT);
    // One buffer is bound twice, because the same bytes serve as colours and as normals. A byte
    // 0xFF reads as 255 through the R8_UINT view and as -1 through the R8_SINT view.
    vantil::RenderBuffer* normColor = upload(in.normColor, formatted | storage);
    setFormatted(set.srcCol, normColor, RenderFormat::R8_UINT);
    setFormatted(set.srcNorm, normColor, RenderFormat::R8_SINT);
    setFormatted(set.srcViewProjIndices, upload(in.viewProjIndices, formatted | storage), RenderFormat::R16_UINT);
    setFormatted(set.srcWorldIndices, upload(in.worldIndices, formatted | storage), RenderFormat::R16_UINT);
    setFormatted(set.srcFogIndices, upload(in.fogIndices, formatted | storage), RenderFormat::R16_UINT);
    setFormatted(set.srcLightIndices, upload(in.lightIndices, formatted | storage), RenderFormat::R16_UINT);
    setFormatted(set.srcLightCounts, upload(in.lightCounts, formatted | storage), RenderFormat::R8_UINT);
    setFormatted(set.srcLookAtIndices, upload(in.lookAtIndices, formatted | storage), RenderFormat::R16_UINT);
    s->setBuffer(set.rspViewportVector, upload(in.rspViewports, storage));
    s->setBuffer(set.rspFogVector, upload(in.rspFogs, storage));
    s->setBuffer(set.rspLightVector, upload(in.rspLights, storage));
    s->setBuffer(set.rspLookAtVector, upload(in.rspLookAts, storage));
    s->setBuffer(set.viewProjTransforms, upload(in.viewProjTransforms, storage));
    s->setBuffer(set.worldTransforms, upload(in.worldTransforms, storage));
    // The outputs are sized for all 70 vertices, not just the 67 processed ones, since results are
    // written at the vertex's own index and the leading entries are checked as well.
    vantil::RenderBuffer* dstPos = output(count * sizeof(float4), storage);
    vantil::RenderBuffer* dstTc = output(count * sizeof(float2), storage);
    vantil::RenderBuffer* dstCol = output(count * sizeof(float4), storage);
    s->setBuffer(set.dstPos, dstPos);
    s->setBuffer(set.dstTc, dstTc);
    s->setBuffer(set.dstCol, dstCol);

    RSPProcessCB cb;
    cb.vertexStart = start;
    // This is the number of vertices to process, not an end index: 70 - 3 = 67.
    cb.vertexCount = count - start;
    // The two weights add up to 1. The CPU reference takes only the current one, so changing
    // curFrameWeight means changing this value with it.
    cb.prevFrameWeight = 0.25f;
    cb.curFrameWeight = curFrameWeight;
    run([&](vantil::RenderCommandList& commands) {
        // The group count rounds up: (67 + 63) / 64 = 2, where plain division would give 1 and
        // leave the last three vertices unprocessed.
        dispatch(commands, library->rspProcess, &cb, {&set}, (cb.vertexCount + 63) / 64);
        // The shader writes have to be made visible before the host maps these buffers, so all
        // three move to READ access in the same command list, after the dispatch.
        vantil::RenderBufferBarrier toHost[] = {{dstPos, vantil::RenderBufferAccess::READ}, {dstTc, vantil::RenderBufferAccess::READ},
            {dstCol, vantil::RenderBufferAccess::READ}};
        commands.barriers(vantil::RenderBarrierScope::COPY, toHost, 3, nullptr, 0);
    });

    const auto positions = read<float4>(dstPos, count);
    const auto texcoords = read<float2>(dstTc, count);
    const auto colors = read<float4>(dstCol, count);
    // The tolerance is relative for large values and absolute below 1. With 1e-4, an expected 200
    // allows a difference of 0.02, while an expected 0.1 allows 0.0001 rather than a tenth of
    // that.
    auto near = [](float a, float b, float relative) { return std::fabs(a - b) <= relative * std::max(1.0f, std::fabs(b)); };
    for (std::uint32_t v = 0; v < count; v++) {
        // Entries before the start must still be zero, which shows that the shader offsets its
        // writes by vertexStart. There is no reference result to compare them with, hence the
        // continue.
        if (v < start) {
            EXPECT_EQ(positions[v], float4 {}) << "vertex " << v << " lies before the start";
            continue;
        }
        const reference::RSPVertexOutput expected = reference::processVertex(in, v, curFrameWeight);
        for (int i = 0; i < 4; i++) {
            EXPECT_PRED3(near, positions[v][i], expected.position[i], 1e-4f) << "vertex " << v << " position " << i;
            EXPECT_PRED3(near, colors[v][i], expected.color[i], 1e-4f) << "vertex " << v << " colour " << i;
        }
        // Texture coordinates get a tolerance ten times wider than positions and colours.
        EXPECT_PRED3(near, texcoords[v].x, expected.tc.x, 1e-3f) << "vertex " << v << " s";
        EXPECT_PRED3(near, texcoords[v].y, expected.tc.y, 1e-3f) << "vertex " << v << " t";
    }
}

TEST_F(LibraryTest, RspModifyWritesScreenPositionsAsTheInterpreterDid) {
    // Entries (vertex × 2, x/y) and (vertex × 2 + 1, z) for vertices 1 and 3.
    const std::vector<std::uint32_t> modify = {2, 0xFFF8'0028u, 7, 0x0001'8000u, 6, 0x0004'FFFCu};
    // Four different component values make it visible when an entry changes a component it should
    // leave alone.
    std::vector<float4> screen(4, float4 {1.0f, 2.0f, 3.0f, 4.0f});
    RSPModifyDescriptorSet set(device.get());
    vantil::RenderBuffer* modifyBuffer = upload(modify, RenderBufferFlags::FORMATTED);
    set.get()->setBuffer(set.srcModifyPos, modifyBuffer, 0, nullptr, view(modifyBuffer, RenderFormat::R32_UINT));
    vantil::RenderBuffer* positions = output(screen.size() * sizeof(float4), RenderBufferFlags::STORAGE);
    // The shader edits this buffer in place, so the host fills it with the starting positions
    // before the dispatch.
    void* mapped = positions->map();
    std::memcpy(mapped, screen.data(), screen.size() * sizeof(float4));
    positions->unmap();
    set.get()->setBuffer(set.screenPos, positions);
    RSPModifyCB cb;
    // The count is in entries, not words: six words make three index and value pairs.
    cb.modifyCount = 3;
    run([&](vantil::RenderCommandList& commands) { dispatch(commands, library->rspModify, &cb, {&set}, 1); });

    const auto result = read<float4>(positions, 4);
    EXPECT_EQ(result[0], (float4 {1.0f, 2.0f, 3.0f, 4.0f}));
    // Index 2 is vertex 1, x/y. The halves are signed quarter units: 0xFFF8 is -8, giving x = -2,
    // and 0x0028 is 40, giving y = 10. z and w keep their values.
    EXPECT_EQ(result[1], (float4 {-2.0f, 10.0f, 3.0f, 4.0f}));
    EXPECT_EQ(result[2], (float4 {1.0f, 2.0f, 3.0f, 4.0f}));
    // Two entries reach vertex 3. Index 7 sets z from 16.16 fixed point, 0x00018000 / 65536 = 1.5.
    // Index 6 sets x = 4 / 4 = 1 and y = -4 / 4 = -1. Neither may undo the other, and w stays 4.
    EXPECT_EQ(result[3], (float4 {1.0f, -1.0f, 98304.0f / 65536.0f, 4.0f}));
}

} // namespace
} // namespace Ostrel
