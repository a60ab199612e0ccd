// Render formats in Direct3D terms.

#include <gtest/gtest.h>

#include "vantil/d3d12/d3d12_formats.h"

namespace vantil {
namespace {

TEST(RenderFormats, DxgiFormats) {
    EXPECT_EQ(toDxgiFormat(RenderFormat::UNKNOWN), DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(uint32_t(toDxgiFormat(RenderFormat::B8G8R8A8_UNORM)), 87u);
    EXPECT_EQ(uint32_t(toDxgiFormat(RenderFormat::R32G8X24_TYPELESS)), 19u);
    EXPECT_EQ(toDxgiFormat(RenderFormat::BC7_UNORM_SRGB), DXGI_FORMAT_BC7_UNORM_SRGB);
    // The cast value 75 has to give all ones and not 0, so that it cannot be mistaken for
    // DXGI_FORMAT_UNKNOWN, which is 0 and belongs to UNKNOWN alone here.
    EXPECT_EQ(uint32_t(toDxgiFormat(RenderFormat(75))), 0xFFFFFFFFu);
}

} // namespace
} // namespace vantil
