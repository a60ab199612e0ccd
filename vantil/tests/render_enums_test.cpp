// Helpers of the render interface's enumerations, checked without a GPU.

#include <gtest/gtest.h>

#include "vantil/render_enums.h"

namespace vantil {
namespace {

TEST(RenderFormats, BlockCompressedRange) {
    EXPECT_FALSE(isBlockCompressed(RenderFormat::R8_SINT));
    EXPECT_TRUE(isBlockCompressed(RenderFormat::BC1_TYPELESS));
    EXPECT_TRUE(isBlockCompressed(RenderFormat::BC7_UNORM_SRGB));
    EXPECT_FALSE(isBlockCompressed(RenderFormat(75)));
}

} // namespace
} // namespace vantil
