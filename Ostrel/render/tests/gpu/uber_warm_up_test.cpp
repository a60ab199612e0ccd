// The uber pipelines' warm-up on lavapipe: a device of its own runs the
// vertex pass and the first frames' other passes once and draws once with each of the eight pipelines, in
// order, without a validation message,
// each wait returning once its pipeline was drawn with; without a device,
// or without SPIR-V, every wait returns and nothing counts as drawn.
#include <gtest/gtest.h>

#include "gpu_test_support.h"
#include "ostrel/render/uber_warm_up.h"

namespace Ostrel {
namespace {

class UberWarmUpTest : public vantil::test::GpuTest {
protected:
    UberWarmUpDesc desc() {
        UberWarmUpDesc made;
        made.makeDevice = [this] { return renderInterface->createDevice(device->getDescription().name); };
        made.renderInterface = renderInterface.get();
        made.shaderFormat = renderInterface->getCapabilities().shaderFormat;
        made.multisampling.sampleCount = 1;
        made.creationThreads = 2;
        return made;
    }
};

TEST_F(UberWarmUpTest, EachPipelineIsDrawnWithOnADeviceOfItsOwnInOrder) {
    {
        UberPipelineWarmUp warmUp(desc());
        warmUp.start();
        warmUp.start(); // a second start does nothing
        for (std::uint32_t k = 0; k < uberWarmUpOrder.size(); k++) {
            warmUp.waitUntilDrawn(uberWarmUpOrder[k]);
            EXPECT_GE(warmUp.drawnCount(), k + 1) << "pipeline " << uberWarmUpOrder[k] << " passed before its draw";
        }
        EXPECT_EQ(warmUp.drawnCount(), GPURasterShaderUber::pipelineCount);
        EXPECT_TRUE(warmUp.vertexPassRun());
        EXPECT_TRUE(warmUp.firstFramePassesRun());
        warmUp.waitUntilDrawn(GPURasterShaderUber::pipelineCount); // no such pipeline: at once
    }
    expectNoValidationErrors();
}

TEST_F(UberWarmUpTest, WithNothingToDrawOnEveryWaitReturns) {
    struct Case {
        const char* what;
        bool device;
        vantil::RenderShaderFormat format;
    };
    const Case cases[] = {
        {"no device", false, vantil::RenderShaderFormat::SPIRV},
        {"no SPIR-V", true, vantil::RenderShaderFormat::UNKNOWN},
    };
    for (const Case& c : cases) {
        UberWarmUpDesc made = desc();
        if (!c.device) {
            made.makeDevice = [] { return std::unique_ptr<vantil::RenderDevice>(); };
        }
        made.shaderFormat = c.format;
        UberPipelineWarmUp warmUp(made);
        warmUp.start();
        for (const std::uint32_t index : uberWarmUpOrder) {
            warmUp.waitUntilDrawn(index);
        }
        EXPECT_EQ(warmUp.drawnCount(), 0u) << c.what;
        EXPECT_FALSE(warmUp.vertexPassRun()) << c.what;
        EXPECT_FALSE(warmUp.firstFramePassesRun()) << c.what;
    }
}

// Ended while it draws: the destructor stops it after the draw in progress.
TEST_F(UberWarmUpTest, EndsWhileDrawing) {
    UberPipelineWarmUp warmUp(desc());
    warmUp.start();
    warmUp.waitUntilDrawn(uberWarmUpOrder[0]);
    EXPECT_GE(warmUp.drawnCount(), 1u);
}

} // namespace
} // namespace Ostrel
