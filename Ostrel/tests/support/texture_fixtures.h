#pragma once
// Replacement-file fixtures for the texture tests: DDS files written field by
// field (legacy headers with a FourCC or bit masks, or the DX10 extension)
// with their mip chains.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Ostrel::test {

inline void putU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    }
}

inline std::uint32_t fourCC(const char* code) {
    return std::uint32_t(std::uint8_t(code[0])) | (std::uint32_t(std::uint8_t(code[1])) << 8) |
        (std::uint32_t(std::uint8_t(code[2])) << 16) | (std::uint32_t(std::uint8_t(code[3])) << 24);
}

struct DDSFields {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;
    std::uint32_t mipCount = 1;
    std::uint32_t headerFlags = 0x1007;
    std::uint32_t formatFlags = 0x4; // FourCC
    std::uint32_t fourCC = 0;
    std::uint32_t rgbBits = 0;
    std::uint32_t masks[4] = {};
    std::uint32_t caps2 = 0;
    bool dx10 = false;
    std::uint32_t dxgiFormat = 0;
    std::uint32_t resourceDimension = 3;
    std::uint32_t miscFlags = 0;
    std::uint32_t arraySize = 1;
};

// The header (128 or 148 bytes) followed by `payload`.
inline std::vector<std::uint8_t> ddsFile(const DDSFields& f, const std::vector<std::uint8_t>& payload = {}) {
    std::vector<std::uint8_t> bytes(f.dx10 ? 148 : 128, 0);
    putU32(bytes, 0, fourCC("DDS "));
    putU32(bytes, 4, 124);
    putU32(bytes, 8, f.headerFlags);
    putU32(bytes, 12, f.height);
    putU32(bytes, 16, f.width);
    putU32(bytes, 24, f.depth);
    putU32(bytes, 28, f.mipCount);
    putU32(bytes, 76, 32);
    putU32(bytes, 80, f.dx10 ? 0x4 : f.formatFlags);
    putU32(bytes, 84, f.dx10 ? fourCC("DX10") : f.fourCC);
    putU32(bytes, 88, f.rgbBits);
    for (int i = 0; i < 4; i++) {
        putU32(bytes, 92 + 4 * std::size_t(i), f.masks[i]);
    }
    putU32(bytes, 112, f.caps2);
    if (f.dx10) {
        putU32(bytes, 128, f.dxgiFormat);
        putU32(bytes, 132, f.resourceDimension);
        putU32(bytes, 136, f.miscFlags);
        putU32(bytes, 140, f.arraySize);
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// A legacy header whose format comes from the pixel-format flags, the RGB bit
// count and the red, green, blue and alpha masks.
inline DDSFields maskFields(std::uint32_t flags, std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    DDSFields fields;
    fields.formatFlags = flags;
    fields.rgbBits = bits;
    fields.masks[0] = r;
    fields.masks[1] = g;
    fields.masks[2] = b;
    fields.masks[3] = a;
    return fields;
}

// A legacy BC1 ("DXT1") file with its whole mip chain's blocks as given.
inline DDSFields bc1Fields(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount) {
    DDSFields fields;
    fields.width = width;
    fields.height = height;
    fields.mipCount = mipCount;
    fields.fourCC = fourCC("DXT1");
    return fields;
}

// Bytes of BC1 data a file holds for a width x height image with `mipCount`
// levels.
inline std::size_t bc1ChainSize(std::uint32_t width, std::uint32_t height, std::uint32_t mipCount) {
    std::size_t size = 0;
    for (std::uint32_t i = 0; i < mipCount; i++) {
        const std::uint32_t w = width >> i == 0 ? 1 : width >> i;
        const std::uint32_t h = height >> i == 0 ? 1 : height >> i;
        size += std::size_t((w + 3) / 4) * ((h + 3) / 4) * 8;
    }
    return size;
}

} // namespace Ostrel::test
