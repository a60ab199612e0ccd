#include "vantil/render_enums.h"

namespace vantil {

uint32_t RenderFormatSize(RenderFormat format) {
    using F = RenderFormat;
    switch (format) {
    case F::R32G32B32A32_TYPELESS: case F::R32G32B32A32_FLOAT: case F::R32G32B32A32_UINT: case F::R32G32B32A32_SINT:
        return 16;
    case F::R32G32B32_TYPELESS: case F::R32G32B32_FLOAT: case F::R32G32B32_UINT: case F::R32G32B32_SINT:
        return 12;
    case F::R16G16B16A16_TYPELESS: case F::R16G16B16A16_FLOAT: case F::R16G16B16A16_UNORM: case F::R16G16B16A16_UINT:
    case F::R16G16B16A16_SNORM: case F::R16G16B16A16_SINT: case F::R32G32_TYPELESS: case F::R32G32_FLOAT: case F::R32G32_UINT:
    case F::R32G32_SINT: case F::R32G8X24_TYPELESS:
        return 8;
    case F::R8G8B8A8_TYPELESS: case F::R8G8B8A8_UNORM: case F::R8G8B8A8_UINT: case F::R8G8B8A8_SNORM: case F::R8G8B8A8_SINT:
    case F::B8G8R8A8_UNORM: case F::R16G16_TYPELESS: case F::R16G16_FLOAT: case F::R16G16_UNORM: case F::R16G16_UINT:
    case F::R16G16_SNORM: case F::R16G16_SINT: case F::R32_TYPELESS: case F::D32_FLOAT: case F::R32_FLOAT: case F::R32_UINT:
    case F::R32_SINT:
        return 4;
    case F::R8G8_TYPELESS: case F::R8G8_UNORM: case F::R8G8_UINT: case F::R8G8_SNORM: case F::R8G8_SINT: case F::R16_TYPELESS:
    case F::R16_FLOAT: case F::D16_UNORM: case F::R16_UNORM: case F::R16_UINT: case F::R16_SNORM: case F::R16_SINT:
        return 2;
    case F::BC1_TYPELESS: case F::BC1_UNORM: case F::BC1_UNORM_SRGB: case F::BC4_TYPELESS: case F::BC4_UNORM: case F::BC4_SNORM:
        return 8;
    case F::BC2_TYPELESS: case F::BC2_UNORM: case F::BC2_UNORM_SRGB: case F::BC3_TYPELESS: case F::BC3_UNORM: case F::BC3_UNORM_SRGB:
    case F::BC5_UNORM: case F::BC5_SNORM: case F::BC6H_UF16: case F::BC6H_SF16: case F::BC7_UNORM: case F::BC7_UNORM_SRGB:
        return 16;
    default:
        // The R8 formats, UNKNOWN, values past the last format, and the
        // typeless BC5, BC6H and BC7 formats, whose views decide their layout.
        return 1;
    }
}

} // namespace vantil
