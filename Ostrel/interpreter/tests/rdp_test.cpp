// The RDP's state: stacks, setters and the attributes they mark, images,
// scissors and the framebuffer-pair checks.
#include <gtest/gtest.h>

#include "recording_fixture.h"

namespace Ostrel {
namespace {

using test::fillCycle;
using test::oneCycle;

class RDPTest : public test::RecordingTest {
protected:
    // The attributes marked by `change`, starting from none.
    template <typename Change>
    std::uint32_t marks(Change change) {
        state.drawAttributes = 0;
        change();
        return state.drawAttributes;
    }
};

TEST_F(RDPTest, AfterResetTheScissorCoversTwoThousandPixelsAndColoursAreZero) {
    EXPECT_EQ(rdp().scissor(), FixedRect(0, 0, 8192, 8192));
    EXPECT_EQ(rdp().scissorMode(), 0);
    EXPECT_EQ(rdp().scissorLeftOrigin(), 2048);
    EXPECT_EQ(rdp().primColor(), float4 {});
    EXPECT_EQ(rdp().envColor(), float4 {});
    EXPECT_EQ(rdp().fillColor(), 0u);
    EXPECT_EQ(rdp().combine(), 0u);
    EXPECT_EQ(rdp().rectAlign, AlignRecord {});
    EXPECT_EQ(rdp().rectAlign.minX, INT_MIN);
    // Raw command lengths (64-bit words): triangles by their coefficient
    // blocks, texture rectangles two, everything else one.
    EXPECT_EQ(rdp().commandLengths[0x08], 4);
    EXPECT_EQ(rdp().commandLengths[0x0C], 12);
    EXPECT_EQ(rdp().commandLengths[0x0F], 22);
    EXPECT_EQ(rdp().commandLengths[0x24], 2);
    EXPECT_EQ(rdp().commandLengths[0x3F], 1);
    EXPECT_EQ(rdp().commandLengths[0xE4], 1);
}

TEST_F(RDPTest, StacksHoldSixteenLevelsAndPopMarksOnlyWhenTheLevelDrops) {
    rdp().setFillColor(100);
    for (int i = 0; i < 16; i++) {
        rdp().pushFillColor();
        rdp().setFillColor(static_cast<std::uint32_t>(101 + i));
    }
    // The sixteenth push was ignored: its value replaced level 16's.
    EXPECT_EQ(rdp().fillColorLevel, 16);
    EXPECT_EQ(rdp().fillColor(), 116u);
    EXPECT_EQ(marks([&] { rdp().pushFillColor(); }), 0u);
    EXPECT_EQ(rdp().fillColorLevel, 16);

    EXPECT_EQ(marks([&] { rdp().popFillColor(); }), drawAttributeBit(DrawAttribute::FillColor));
    EXPECT_EQ(rdp().fillColor(), 114u);
    for (int i = 0; i < 14; i++) {
        rdp().popFillColor();
    }
    EXPECT_EQ(rdp().fillColor(), 100u);
    EXPECT_EQ(marks([&] { rdp().popFillColor(); }), 0u);
    EXPECT_EQ(rdp().fillColorLevel, 1);
    EXPECT_EQ(rdp().fillColor(), 100u);
}

TEST_F(RDPTest, PoppingThePrimitiveColourRestoresColourAndLOD) {
    rdp().setPrimColor(128, 16, 0xFF000080);
    rdp().pushPrimColor();
    rdp().setPrimColor(64, 8, 0x00FF00FF);
    EXPECT_EQ(rdp().primLOD().x, 0.25f);
    EXPECT_EQ(rdp().primLOD().y, 0.25f);
    EXPECT_EQ(marks([&] { rdp().popPrimColor(); }), drawAttributeBit(DrawAttribute::PrimColor));
    EXPECT_EQ(rdp().primColor(), (float4 {1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
    EXPECT_EQ(rdp().primLOD().x, 0.5f);
    EXPECT_EQ(rdp().primLOD().y, 0.5f);
}

TEST_F(RDPTest, CombineAndOtherModesMarkOnlyRealChanges) {
    rdp().setCombine(0x00FC1234FFFFF7F8ull);
    rdp().setOtherMode(oneCycle, 0x30);
    EXPECT_EQ(marks([&] { rdp().setCombine(0x00FC1234FFFFF7F8ull); }), 0u);
    EXPECT_EQ(marks([&] { rdp().setCombine(0x00FC1234FFFFF7F9ull); }), drawAttributeBit(DrawAttribute::Combine));
    EXPECT_EQ(marks([&] { rdp().setOtherMode(oneCycle, 0x30); }), 0u);
    EXPECT_EQ(marks([&] { rdp().setOtherMode(oneCycle, 0x20); }), drawAttributeBit(DrawAttribute::OtherMode));
}

TEST_F(RDPTest, ColourImageFlaggedOnlyWhenSomethingDiffers) {
    colorImage(0x100000);
    rdp().colorImageChanged = false;
    colorImage(0x100000);
    EXPECT_FALSE(rdp().colorImageChanged);
    colorImage(0x100000, 640);
    EXPECT_TRUE(rdp().colorImageChanged);
    EXPECT_EQ(rdp().colorImage.width, 640);

    rdp().setDepthImage(0x200000);
    rdp().depthImageChanged = false;
    rdp().setDepthImage(0x1200000); // the same address once masked to 24 bits
    EXPECT_FALSE(rdp().depthImageChanged);
}

TEST_F(RDPTest, ImageAddressesKeepThirtyOneBitsOnlyUnderExtendedAddressing) {
    const struct {
        bool extended;
        std::uint32_t address;
        std::uint32_t stored;
    } cases[] = {
        {true, 0x81234567, 0x01234567},                                  // bit 24 kept, bit 31 dropped
        {false, 0x81234567, 0x00234567}, {true, 0x01234567, 0x00234567}, // no bit 31: the 24-bit rule
    };
    for (const auto& c : cases) {
        state.extendedRDRAM = c.extended;
        rdp().setColorImage(0, 2, 320, c.address);
        rdp().setDepthImage(c.address);
        rdp().setTextureImage(0, 2, 32, c.address);
        EXPECT_EQ(rdp().colorImage.address, c.stored) << std::hex << c.address;
        EXPECT_EQ(rdp().depthImageAddress, c.stored);
        EXPECT_EQ(rdp().textureImage.address, c.stored);
    }
}

TEST_F(RDPTest, ScissorIsPlacedByItsAlignmentRecordAndClamped) {
    colorImage(0x100000, 320);
    AlignRecord align;
    align.leftOrigin = 1024;
    rdp().setScissorAlign(align);
    EXPECT_EQ(marks([&] { rdp().setScissor(2, 0, 0, 320 * 4, 240 * 4); }), drawAttributeBit(DrawAttribute::Scissor));
    EXPECT_EQ(rdp().scissor(), FixedRect(1280, 0, 1280, 960)); // left edge moved to x = 320
    EXPECT_EQ(rdp().scissorMode(), 2);
    EXPECT_EQ(rdp().scissorLeftOrigin(), 1024);
    EXPECT_EQ(rdp().scissorRightOrigin(), 2048);

    align.maxX = 100;
    align.offsetUly = 8;
    rdp().setScissorAligned(0, 0, 0, 40, 40, align);
    EXPECT_EQ(rdp().scissor(), FixedRect(100, 8, 40, 40));

    // A pushed scissor keeps its origins; the pop brings back the first.
    rdp().pushScissor();
    rdp().setScissorAligned(0, 4, 4, 8, 8, AlignRecord {});
    EXPECT_EQ(rdp().scissorLeftOrigin(), 2048);
    rdp().popScissor();
    EXPECT_EQ(rdp().scissor(), FixedRect(100, 8, 40, 40));
    EXPECT_EQ(rdp().scissorLeftOrigin(), 1024);
}

TEST_F(RDPTest, ApplyOriginIgnoresNoOriginAndScalesByTheImageWidth) {
    colorImage(0x100000, 320);
    EXPECT_EQ(rdp().applyOrigin(12, 2048), 12);
    EXPECT_EQ(rdp().applyOrigin(12, 0), 12);
    EXPECT_EQ(rdp().applyOrigin(12, 512), 12 + 640);
}

TEST_F(RDPTest, ColoursAndConstantsAreStoredAsFloats) {
    rdp().setEnvColor(0x336699FF);
    rdp().setPrimDepth(0xFFFF, 65535);
    rdp().setKeyR(255, 51, 7);
    rdp().setKeyGB(102, 153, 7, 204, 255);
    EXPECT_EQ(rdp().envColor(), (float4 {0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(rdp().primDepth().x, 32767.0f * (1.0f / 32767.0f)); // bit 15 of z is not part of it
    EXPECT_EQ(rdp().primDepth().y, 65535.0f * (1.0f / 65535.0f));
    EXPECT_EQ(rdp().keyCenter, (float4 {1.0f, 0.4f, 0.8f, 0.0f}));
    EXPECT_EQ(rdp().keyScale, (float4 {0.2f, 0.6f, 1.0f, 0.0f}));
}

// A pair that drew rows 0-9 of a 16-bit 320-pixel image at 0x100000 (and of
// its depth image at 0x200000), closed when a load reads what it drew.
class ImageOverlapTest : public RDPTest {
protected:
    static constexpr std::uint32_t colorEnd = 0x100000 + 640 * 10;
    static constexpr std::uint32_t depthEnd = 0x200000 + 640 * 10;

    void SetUp() override {
        colorImage(0x100000, 320);
        rdp().setDepthImage(0x200000);
        rdp().setOtherMode(fillCycle, 0x20);
        rdp().fillRect(0, 0, 319 * 4, 9 * 4);
        rdp().fillRect(0, 0, 4, 4); // commits the first: the pair now writes depth
    }
};

TEST_F(ImageOverlapTest, ALoadStartingAtTheEndOfTheDrawnRowsLeavesThePairOpen) {
    rdp().checkImageOverlap(colorEnd, colorEnd + 64);
    rdp().checkImageOverlap(depthEnd, depthEnd + 64);
    EXPECT_EQ(workload().fbPairsFlushed, 0u);
    EXPECT_FALSE(rdp().colorImageChanged);
}

TEST_F(ImageOverlapTest, OneByteOfColourOverlapClosesThePairWithReasonOne) {
    rdp().checkImageOverlap(colorEnd - 1, colorEnd + 63);
    EXPECT_EQ(workload().fbPairsFlushed, 1u);
    EXPECT_EQ(pair(0).flushReason, FlushReason::SamplesColor);
    EXPECT_EQ(pair(0).drawCallCount, 2u); // the pending rectangle was committed first
    EXPECT_TRUE(rdp().colorImageChanged);

    // The next primitive opens a new pair on the same images.
    rdp().fillRect(0, 0, 4, 4);
    EXPECT_EQ(workload().fbPairCount, 2u);
    EXPECT_EQ(pair(1).colorAddress, 0x100000u);
}

TEST_F(ImageOverlapTest, DepthOverlapClosesWithReasonTwo) {
    rdp().checkImageOverlap(depthEnd - 2, depthEnd + 62);
    EXPECT_EQ(pair(0).flushReason, FlushReason::SamplesDepth);
    EXPECT_TRUE(rdp().depthImageChanged);
}

} // namespace
} // namespace Ostrel
