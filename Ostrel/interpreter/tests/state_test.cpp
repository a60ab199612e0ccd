/*
 * Checks State's construction, interrupts, return stack and setup, then the fixed-point matrix
 * helpers. The fixture tests each get a fresh State over a small RDRAM buffer and an interrupt
 * word they can read back. Where services are needed, a test passes fake externals to setup, then
 * compares the call log and the objects State holds with what the fakes handed out. The matrix
 * tests need no State and work on plain values and hand-packed words.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "fake_services.h"
#include "ostrel/interpreter/matrix.h"
#include "ostrel/interpreter/state.h"

namespace Ostrel {
namespace {

// The callback takes no arguments, so its count lives outside the fixture. It outlasts a single
// test, which is why SetUp zeroes it.
int interruptChecks = 0;
void countInterruptCheck() {
    interruptChecks++;
}

class StateTest : public ::testing::Test {
protected:
    void SetUp() override { interruptChecks = 0; }

    // The buffer and the interrupt word are declared before the State because members are
    // initialised in declaration order and the State is constructed with pointers to both.
    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(0x1000);
    std::uint32_t miInterrupt = 0x100; // a bit the State must keep
    State state {rdram.data(), &miInterrupt, countInterruptCheck};
};

// Starting from 0x100, the SP interrupt adds 0x01 and the DP interrupt adds 0x20, giving 0x121.
// Comparing the whole word also catches a raise that overwrites bits already set.
TEST_F(StateTest, InterruptsSetTheirBitAndCallBackOnceEach) {
    state.raiseSPInterrupt();
    EXPECT_EQ(miInterrupt, 0x101u);
    EXPECT_EQ(interruptChecks, 1);
    state.raiseDPInterrupt();
    EXPECT_EQ(miInterrupt, 0x121u);
    EXPECT_EQ(interruptChecks, 2);
}

TEST_F(StateTest, ReturnStackPopsInReverseAndNullWhenEmpty) {
    // Only the addresses of these two entries are compared; their contents play no part.
    const DisplayList lists[2] = {};
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    state.pushReturnAddress(&lists[0]);
    state.pushReturnAddress(&lists[1]);
    EXPECT_EQ(state.popReturnAddress(), &lists[1]);
    EXPECT_EQ(state.popReturnAddress(), &lists[0]);
    EXPECT_EQ(state.popReturnAddress(), nullptr);
}

TEST_F(StateTest, ConstructionLeavesTheFirstDrawCallToCopyEveryAttribute) {
    EXPECT_EQ(state.drawAttributes, 0x0FFFFFFFu);
    EXPECT_EQ(std::popcount(state.drawAttributes), 28);
    const DrawCall& call = state.drawCall;
    EXPECT_EQ(call.callIndex, 0u);
    // The minimum starts above the maximum, so the world index range begins empty.
    EXPECT_EQ(call.minWorldIndex, 0xFFFF);
    EXPECT_EQ(call.maxWorldIndex, 0);
    EXPECT_EQ(call.triangleCount, 0u);
    EXPECT_TRUE(call.rect.isNull());
    EXPECT_TRUE(call.scissor.isNull());
    EXPECT_EQ(call.rectLeftOrigin, 2048);
    EXPECT_EQ(call.rectRightOrigin, 2048);
    EXPECT_EQ(call.scissorLeftOrigin, 2048);
    EXPECT_EQ(call.scissorRightOrigin, 2048);
    EXPECT_EQ(call.loadCount, 0u);
    EXPECT_EQ(call.changedAttributes, 0u);

    EXPECT_NE(state.rsp, nullptr);
    EXPECT_NE(state.rdp, nullptr);
    EXPECT_EQ(state.rsp->state, &state);
    EXPECT_TRUE(state.ramCheckPending);
    EXPECT_EQ(state.workloadCounter, 0u);
    EXPECT_EQ(state.workloadId, 0u);
    EXPECT_EQ(state.presentId, 0u);
    EXPECT_EQ(state.refreshRateOverride, 0xFFFF);
    EXPECT_EQ(state.renderToRAMOverride, 0xFF);
    EXPECT_EQ(state.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(state.texcoordWrap, (std::array<float, 2> {8092.0f, 8092.0f}));
    EXPECT_EQ(state.displayListTimer.historySize(), 120u);
    EXPECT_EQ(state.viChangedTimer.historySize(), 120u);
    EXPECT_FALSE(state.debuggerInspector.paused);
    EXPECT_EQ(state.debuggerInspector.viewFramebuffer, -1);
}

TEST_F(StateTest, PerFrameSetters) {
    test::FakeServices fakes;
    state.setup(fakes.externals());
    // Both arguments are signed 16-bit values in quarter units: 0xFFFC is -4 and gives -1.0, while
    // 40 gives 10.0.
    state.setTexcoordWrapPeriod(0xFFFC, 40);
    EXPECT_EQ(state.texcoordWrap, (std::array<float, 2> {-1.0f, 10.0f}));
    state.setExtendedOpCode(0xD4);
    EXPECT_EQ(fakes.interpreter.extendedOpCode, 0xD4);
    state.clearExtendedOpCode();
    EXPECT_EQ(fakes.interpreter.extendedOpCode, 0);
}

TEST_F(StateTest, SetupMakesTheGPUSideObjectsAndReplacesThemOnTheNextSetup) {
    test::FakeServices fakes;
    fakes.userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;
    fakes.usesHDR = true;
    state.setup(fakes.externals());
    // The vectors are compared element by element, so this fixes the order of the factory calls as
    // well as their number. MSAA4X reaches the last one as a sample count of 4.
    EXPECT_EQ(fakes.log.matching("services."),
        (std::vector<std::string> {"services.makeVertexProcessor", "services.makeFramebufferRenderer", "services.makeFramebufferCache",
            "services.makeRenderTargetManager", "services.makeRenderMultisampling 4"}));
    EXPECT_EQ(state.vertexProcessor.get(), fakes.vertexProcessor);
    EXPECT_EQ(state.framebufferRenderer.get(), fakes.framebufferRenderer);
    EXPECT_EQ(state.framebufferCache.get(), fakes.framebufferCache);
    // An assertion rather than an expectation, because the next checks dereference this pointer.
    ASSERT_EQ(state.renderTargetManager.get(), fakes.renderTargetManager);
    EXPECT_EQ(fakes.renderTargetManager->multisampling.sampleCount, 4u);
    EXPECT_TRUE(fakes.renderTargetManager->usesHDR);
    EXPECT_EQ(state.sampleCountLog2, 2u);
    EXPECT_EQ(state.ext.worker, &fakes.worker);
    EXPECT_EQ(state.ext.workloadQueue, &fakes.workloadQueue);

    // A second setup replaces the vertex processor, the framebuffer renderer
    // and the framebuffer cache; the render targets stay.
    fakes.log.clear();
    state.setup(fakes.externals());
    EXPECT_EQ(fakes.log.matching("services."),
        (std::vector<std::string> {"services.makeVertexProcessor", "services.makeFramebufferRenderer", "services.makeFramebufferCache",
            "services.makeRenderMultisampling 4"}));
    EXPECT_EQ(state.renderTargetManager.get(), fakes.renderTargetManager);
}

TEST_F(StateTest, SampleCountLog2FollowsPowersOfTwoOnly) {
    // The order of the cases matters, since one State runs through them all. The 8 leaves a log2
    // of 3, which the unsupported 3 and 16 must not change; computing it for 16 would give 4. The
    // final 2 shows that the value can still go down.
    const struct {
        std::uint32_t sampleCount;
        std::uint32_t log2;
    } cases[] = {{1, 0}, {4, 2}, {8, 3}, {3, 3}, {16, 3}, {2, 1}};
    test::FakeServices fakes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleCount);
        StateExternals ext = fakes.externals();
        // Ignores the requested sample count and reports the case's own, so counts that the
        // configuration might not offer can be tried.
        ext.services.makeRenderMultisampling = [count = c.sampleCount](std::uint32_t, bool) {
            vantil::RenderMultisampling multisampling;
            multisampling.sampleCount = count;
            return multisampling;
        };
        state.setup(ext);
        EXPECT_EQ(state.sampleCountLog2, c.log2); // 3 and 16 keep the value before
    }
}

TEST_F(StateTest, SetupWithoutServicesMakesNothing) {
    test::FakeServices fakes;
    StateExternals ext = fakes.externals();
    // Only the services are reset to their defaults; the other externals still come from the
    // fakes.
    ext.services = StateServices {};
    state.setup(ext);
    EXPECT_EQ(state.vertexProcessor, nullptr);
    EXPECT_EQ(state.framebufferRenderer, nullptr);
    EXPECT_EQ(state.renderTargetManager, nullptr);
    EXPECT_EQ(state.sampleCountLog2, 0u);
}

// Elements behave as signed 16.16 fixed point, and each setter replaces one 16-bit half. For 1.5,
// or 0x00018000, integer part 2 gives 0x00028000, which is 2.5. Every expected value fits a float
// exactly, even 100 plus 65535/65536 at 23 significant bits, so plain equality works.
TEST(StateMatrixTest, SetIntegerAndFractionKeepTheOtherHalf) {
    const struct {
        float element;
        bool integer;
        std::uint16_t value;
        float expected;
    } cases[] = {
        {1.5f, true, 2, 2.5f},
        {2.5f, false, 0x4000, 2.25f},
        {-1.5f, true, 3, 3.5f},        // 0xFFFE8000: the fraction 0x8000 stays
        {-1.5f, false, 0, -2.0f},      // 0xFFFE0000
        {0.75f, true, 0xFFFF, -0.25f}, // integer part -1
        {100.0f, false, 0xFFFF, 100.0f + 65535.0f / 65536.0f},
    };
    for (const auto& c : cases) {
        float4x4 matrix = identity4x4();
        matrix[2][3] = c.element;
        const float result = c.integer ? setMatrixInteger(matrix, 2, 3, c.value) : setMatrixFraction(matrix, 2, 3, c.value);
        EXPECT_EQ(result, c.expected) << c.element;
        EXPECT_EQ(matrix[2][3], c.expected);
        // An element that was not addressed must keep its identity value.
        EXPECT_EQ(matrix[0][0], 1.0f);
    }
}

// The console writes the matrix as 32 big-endian halfwords: the integer parts
// row by row, then the fractions. In guest memory each 32-bit word holds two
// of them, the first in its upper half.
TEST(StateMatrixTest, FixedToFloatMatrixReadsGuestWords) {
    std::int16_t integers[16] = {};
    std::uint16_t fractions[16] = {};
    for (int i = 0; i < 4; i++) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix stored row by row.
        integers[i * 5] = 1;
    }
    integers[1] = -3;
    fractions[1] = 0xC000; // -3 + 0.75
    integers[14] = 100;
    fractions[14] = 0x8000;
    fractions[7] = 0x0001;
    std::uint32_t words[16];
    for (int i = 0; i < 8; i++) {
        // The cast to unsigned 16 bits stops sign extension: a bare -3 in the lower half would
        // fill the upper half with ones. Here the first word becomes 0x0001FFFD, from 1 and -3.
        words[i] = (static_cast<std::uint32_t>(static_cast<std::uint16_t>(integers[2 * i])) << 16) |
            static_cast<std::uint16_t>(integers[2 * i + 1]);
        words[8 + i] = (static_cast<std::uint32_t>(fractions[2 * i]) << 16) | fractions[2 * i + 1];
    }

    float4x4 matrix;
    fixedToFloatMatrix(reinterpret_cast<const std::uint8_t*>(words), matrix);
    float4x4 expected = identity4x4();
    // Flat index 1 is row 0, column 1. The fraction always adds upwards, even to a negative
    // integer part, so -3 with 0xC000 is -2.25 and not -3.75.
    expected[0][1] = -2.25f;
    expected[3][2] = 100.5f;
    expected[1][3] = 1.0f / 65536.0f;
    EXPECT_EQ(matrix, expected);
}

} // namespace
} // namespace Ostrel
