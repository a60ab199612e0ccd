// The State set up on the workers' layer (vertex processor, render-target
// manager, framebuffer cache, render targets, execution scope) over a
// lavapipe device: what the RSP records is what the GPU vertex pass draws.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ostrel/interpreter/state.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_services.h"
#include "ostrel/render/worker_services.h"
#include "rdram_fixture.h"
#include "rsp_fixture.h"
#include "vertex_fixture.h"

namespace Ostrel {
namespace {

// These tests set up a State with GPU-backed services and check that its objects work on a real
// device. The fixture starts from fake externals and replaces the device, worker, shader library,
// uploaders and worker services with real ones. One test checks the concrete types State creates
// and clears a render target through the execution scope. The other feeds matrices, a viewport and
// vertices to the RSP, runs the GPU vertex pass on the recorded workload, and compares the two
// sets of screen positions.
class StateOnWorkersTest : public test::VertexPassTest {
protected:
    void SetUp() override {
        VertexPassTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the code below would go on with a device or library that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        fakes = std::make_unique<test::FakeServices>(device.get());
        StateExternals externals = fakes->externals();
        externals.device = device.get();
        externals.worker = worker.get();
        externals.shaderLibrary = library.get();
        externals.drawDataUploader = drawDataUploader.get();
        externals.transformsUploader = transformsUploader.get();
        // The services are added after the fakes have filled the structure, so the real functions
        // replace the fake ones. Everything must be in place before setup receives the externals.
        addShaderLibraryServices(externals.services);
        addWorkerServices(externals.services);
        state = std::make_unique<State>(memory.data(), &miInterrupt, [] {});
        state->setup(externals);
        state->rdramSize = test::RDRAMFixture::size;
    }
    void TearDown() override {
        // The state goes first because it was set up with pointers into the fakes and the base
        // fixture's objects. The resets also work when SetUp stopped early, since resetting an
        // empty pointer does nothing.
        state.reset();
        fakes.reset();
        VertexPassTest::TearDown();
    }

    test::RDRAMFixture memory;
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<test::FakeServices> fakes;
    std::unique_ptr<State> state;
};

TEST_F(StateOnWorkersTest, TheStateMakesTheWorkersLayerObjects) {
    // State holds these objects through base-class pointers, so the dynamic_cast proves which
    // implementation the services made.
    EXPECT_NE(dynamic_cast<GPUVertexProcessor*>(state->vertexProcessor.get()), nullptr);
    EXPECT_NE(dynamic_cast<GPUFramebufferCache*>(state->framebufferCache.get()), nullptr);
    auto* manager = dynamic_cast<GPURenderTargetManager*>(state->renderTargetManager.get());
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->getUsesHDR());
    // The execution scope records, submits and waits on the worker.
    GPURenderTarget* target = manager->get({0x100000, 8, 2, RenderTargetType::Color});
    GPURenderWorker gpuWorker(device.get(), "Framebuffer Graphics", vantil::RenderCommandListType::DIRECT);
    // The resize comes before the clear and the readback, both of which use an 8 by 8 texture.
    target->resize(&gpuWorker, 8, 8);
    state->ext.services.executeOnWorker(&gpuWorker, [&] { target->clearColor(&gpuWorker); });
    // Index 3 is the fourth byte of the first RGBA8 pixel, its alpha. The value 255 is full alpha
    // and shows that the clear had finished before the readback.
    EXPECT_EQ(readTexture(target->texture.get(), 8, 8, vantil::RenderFormat::R8G8B8A8_UNORM, 4)[3], 255);
}

TEST_F(StateOnWorkersTest, TheVertexPassDrawsTheScreenPositionsTheRspComputed) {
    RSP& rsp = *state->rsp;
    rsp.setGBI(test::f3dexGBI());
    rsp.setColorImage(0, 2, 320, test::colorImageAddress);
    rsp.setDepthImage(test::depthImageAddress);
    memory.writeViewport(test::viewportAddress, {640, 480, 511}, {640, 480, 511});
    rsp.setViewport(test::viewportAddress);
    // A perspective projection and a modelview that moves and scales.
    float4x4 projection = test::diagonal(1.2f, 1.6f, -1.02f, 0.0f);
    // With translation in the last row, this entry makes w equal to -z. The vertex at the origin
    // moves to z = -300, so w = 300 and clip z = 306 - 20 = 286, inside the depth range.
    projection[2][3] = -1.0f;
    projection[3][2] = -20.0f;
    memory.writeFixedMatrix(test::matrixAddress + 0x100, projection);
    rsp.matrix(test::matrixAddress + 0x100, test::matrixProjection | test::matrixLoad);
    float4x4 modelView = test::diagonal(0.5f, 0.5f, 0.5f, 1.0f);
    modelView[3] = {10.0f, -6.0f, -300.0f, 1.0f};
    memory.writeFixedMatrix(test::matrixAddress, modelView);
    rsp.matrix(test::matrixAddress, test::matrixLoad);
    const test::RDRAMFixture::Vertex vertices[] = {
        {.x = 0, .y = 0, .z = 0}, {.x = 100, .y = -40, .z = 20}, {.x = -90, .y = 70, .z = -50}, {.x = 33, .y = 12, .z = 80}};
    // Vertices are 16 bytes apart in memory, so the fourth starts at offset 48.
    for (std::uint32_t i = 0; i < 4; i++) {
        memory.writeVertex(test::vertexAddress + 16 * i, vertices[i]);
    }
    rsp.setVertex(test::vertexAddress, 4, 0);

    // The base fixture's helpers work on these two members, so they have to point at this state's
    // workload and processor before submitDrawData and process run.
    workload = &state->currentWorkload();
    vertexPass = state->vertexProcessor.get();
    // The loop below indexes four recorded positions, so a wrong size has to stop the test here.
    ASSERT_EQ(workload->drawData.posScreen.size(), 4u);
    submitDrawData();
    process(0.0f, 1.0f);
    const std::vector<float4> screen = screenPositions();
    for (std::uint32_t v = 0; v < 4; v++) {
        const float4& expected = workload->drawData.posScreen[v];
        for (int i = 0; i < 3; i++) {
            // Only x, y and z are compared. The tolerance grows with the value: an expected 320
            // allows 0.32, while anything below 1 allows 0.001.
            EXPECT_NEAR(screen[v][i], expected[i], 1e-3f * std::max(1.0f, std::fabs(expected[i]))) << "vertex " << v << " axis " << i;
        }
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
