// Helpers of the render interface's enumerations, checked without a GPU.

#include <gtest/gtest.h>

#include "vantil/render_enums.h"

namespace vantil {
namespace {

// Pins two lookups on RenderFormat to hand-written answers: which values count as block
// compressed, and how many bytes one texel takes, or one block for the BC formats.
TEST(RenderFormats, BlockCompressedRange) {
    EXPECT_FALSE(isBlockCompressed(RenderFormat::R8_SINT));
    EXPECT_TRUE(isBlockCompressed(RenderFormat::BC1_TYPELESS));
    EXPECT_TRUE(isBlockCompressed(RenderFormat::BC7_UNORM_SRGB));
    // A value cast from a plain integer answers false here and size 1 below, the same size as
    // UNKNOWN.
    EXPECT_FALSE(isBlockCompressed(RenderFormat(75)));
}

TEST(RenderFormats, FormatSizes) {
    const struct {
        RenderFormat format;
        uint32_t size;
    } cases[] = {
        {RenderFormat::R32G32B32A32_FLOAT, 16}, {RenderFormat::R32G32B32_UINT, 12}, {RenderFormat::R32G8X24_TYPELESS, 8},
        {RenderFormat::B8G8R8A8_UNORM, 4},      {RenderFormat::D32_FLOAT, 4},       {RenderFormat::D16_UNORM, 2},
        {RenderFormat::R8_UNORM, 1},            {RenderFormat::BC1_UNORM, 8},       {RenderFormat::BC4_SNORM, 8},
        {RenderFormat::BC3_UNORM, 16},          {RenderFormat::BC7_UNORM_SRGB, 16}, {RenderFormat::UNKNOWN, 1},
        {RenderFormat(75), 1},
    };
    for (const auto& c : cases) {
        // Every row fails on this same line, so the format's number is streamed to tell which one
        // it was.
        EXPECT_EQ(RenderFormatSize(c.format), c.size) << uint32_t(c.format);
    }
}

} // namespace
} // namespace vantil
