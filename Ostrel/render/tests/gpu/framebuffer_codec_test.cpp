// The framebuffer codecs on lavapipe: console pixels decoded by fbChangesFull
// into a change image and encoded back by fbWriteColor / fbWriteDepth give
// the same bytes (RGBA16, RGBA32, I8, 16-bit depth); the decoded values are
// the console's; fbChangesDiff marks and counts only changed pixels; 16-bit
// colour is dithered with the RDP's patterns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "library_fixture.h"
#include "ostrel/render/descriptor_sets.h"
#include "ostrel/render/shader_constants.h"

namespace Ostrel {
namespace {

using test::LibraryTest;
using vantil::RenderBufferFlags;
using vantil::RenderFormat;
using vantil::RenderTextureFlags;
using vantil::RenderTextureLayout;

// The sides are multiples of both 8 and 4: (16 + 7) / 8 by (8 + 7) / 8 gives exactly 2 × 1 thread
// groups, and the 4 × 4 dither patterns repeat a whole number of times. That makes 128 pixels.
constexpr std::uint32_t width = 16;
constexpr std::uint32_t height = 8;
constexpr std::uint32_t pixels = width * height;

// Element type of the typed buffer views, one element per pixel. It has to agree with the byte
// size consoleBytes picks for the same `siz`; sizes 0 and 1 both become one byte.
RenderFormat elementFormat(std::uint32_t siz) {
    return siz <= 1 ? RenderFormat::R8_UINT : siz == 2 ? RenderFormat::R16_UINT : RenderFormat::R32_UINT;
}

// Pixel values in console byte order (the first byte of a pixel is its most
// significant one), as the CPU leaves them for the GPU.
std::vector<std::uint8_t> consoleBytes(const std::vector<std::uint32_t>& values, std::uint32_t siz) {
    // The shift runs from the top byte down: 0x1234 at size 2 gives 0x12 (shift 8) and then 0x34
    // (shift 0). Bits above the pixel's size are dropped.
    const std::uint32_t size = siz <= 1 ? 1 : siz == 2 ? 2 : 4;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t value : values) {
        for (std::uint32_t i = 0; i < size; i++) {
            bytes.push_back(std::uint8_t(value >> (8 * (size - 1 - i))));
        }
    }
    return bytes;
}

// CPU reference for a 16-bit depth word: exponent in bits 13 to 15, mantissa in bits 2 to 12, the
// two low bits ignored. The range for exponent e starts at 0x40000 - (0x40000 >> e), and the
// mantissa's step halves with each exponent until it reaches 1 at e = 6. 0xFFFC has e = 7 and m =
// 2047, so 2047 - 2048 + 262144 = 262143, which is 1.0.
float decodeDepth16(std::uint32_t value) {
    const std::uint32_t e = (value >> 13) & 7;
    const std::uint32_t m = (value >> 2) & 0x7FF;
    // The subtraction can wrap below zero in unsigned arithmetic; adding 0x40000 last brings it
    // back. With e = 7 and m = 0 the result is 0x3F800.
    return float((m << std::max(6 - int(e), 0)) - (0x40000u >> e) + 0x40000u) / 262143.0f;
}

// Runs one codec pass per helper. decode leaves its images in SHADER_READ, the layout encode binds
// its input with, so a decoded change image can go straight into encode.
class CodecTest : public LibraryTest {
protected:
    // fbChangesFull over `bytes`: the change image (colour, or R32_FLOAT for
    // depth) and the byte image, both left readable.
    struct Decoded {
        // R32_FLOAT when `fmt` is 5, RGBA8 otherwise; a read-back has to name the same format.
        vantil::RenderTexture* change = nullptr;
        // One byte per pixel, 1 where the pass took the pixel as changed.
        vantil::RenderTexture* marks = nullptr;
    };

    // Without `previous` this runs fbChangesFull; with it, fbChangesDiff compares `bytes` against
    // `previous`. The counter is cleared on the comparing path alone, so ask for `changedCount`
    // together with `previous`.
    Decoded decode(const std::vector<std::uint8_t>& bytes, std::uint32_t fmt, std::uint32_t siz,
        const std::vector<std::uint8_t>* previous = nullptr, std::uint32_t* changedCount = nullptr) {
        const bool depth = fmt == 5;
        const RenderTextureFlags imageFlags = RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS;
        Decoded result;
        // The shader writes these images as storage, hence the GENERAL layout from the start and
        // the transition after the dispatch.
        result.change = blankTexture(
            width, height, depth ? RenderFormat::R32_FLOAT : RenderFormat::R8G8B8A8_UNORM, imageFlags, RenderTextureLayout::GENERAL);
        result.marks = blankTexture(width, height, RenderFormat::R8_UINT, imageFlags, RenderTextureLayout::GENERAL);

        FramebufferChangesBufferDescriptorSet bufferSet(device.get());
        FramebufferChangesTextureDescriptorSet textureSet(device.get());
        vantil::RenderBuffer* input = upload(bytes, RenderBufferFlags::FORMATTED);
        // The full pass has nothing to compare with, so the same bytes fill the second input and
        // its binding is not left empty.
        vantil::RenderBuffer* current = upload(previous != nullptr ? *previous : bytes, RenderBufferFlags::FORMATTED);
        vantil::RenderBuffer* counter = output(4, RenderBufferFlags::STORAGE);
        bufferSet.get()->setBuffer(bufferSet.gNewInput, input, 0, nullptr, view(input, elementFormat(siz)));
        bufferSet.get()->setBuffer(bufferSet.gCurInput, current, 0, nullptr, view(current, elementFormat(siz)));
        bufferSet.get()->setBuffer(bufferSet.gOutputCount, counter);
        // A pooled texture binds its change image as both colour and depth.
        textureSet.get()->setTexture(textureSet.gOutputChangeColor, result.change, RenderTextureLayout::GENERAL);
        textureSet.get()->setTexture(textureSet.gOutputChangeDepth, result.change, RenderTextureLayout::GENERAL);
        textureSet.get()->setTexture(textureSet.gOutputChangeBoolean, result.marks, RenderTextureLayout::GENERAL);
        // The clear pass has a set of its own, but it points at the same counter buffer the
        // comparison adds to.
        FramebufferClearChangesDescriptorSet clearSet(device.get());
        clearSet.get()->setBuffer(clearSet.gOutputCount, counter);

        FbCommonCB cb;
        cb.resolution[0] = width;
        cb.resolution[1] = height;
        cb.fmt = fmt;
        cb.siz = siz;
        run([&](vantil::RenderCommandList& commands) {
            const vantil::RenderBufferBarrier counterBarrier {counter, vantil::RenderBufferAccess::WRITE};
            // The clear comes first, and the barrier makes its write visible before the comparison
            // updates the counter. Without it the two dispatches could overlap and the count would
            // be undefined.
            if (previous != nullptr) {
                dispatch<FbCommonCB>(commands, library->fbChangesClear, nullptr, {&clearSet}, 1);
                commands.barriers(vantil::RenderBarrierScope::COMPUTE, &counterBarrier, 1, nullptr, 0);
            }
            // Group counts round up, so a size that is not a multiple of 8 would still be covered
            // to its last pixel.
            dispatch(commands, previous != nullptr ? library->fbChangesDiff : library->fbChangesFull, &cb, {&bufferSet, &textureSet},
                (width + 7) / 8, (height + 7) / 8);
            // Both images leave GENERAL here because encode samples the change image in
            // SHADER_READ.
            const vantil::RenderTextureBarrier toRead[] = {
                {result.change, RenderTextureLayout::SHADER_READ}, {result.marks, RenderTextureLayout::SHADER_READ}};
            commands.barriers(vantil::RenderBarrierScope::COMPUTE | vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, toRead, 2);
        });
        // The counter is read after run, once the commands that fill it have been given to the
        // GPU.
        if (changedCount != nullptr) {
            *changedCount = read<std::uint32_t>(counter, 1)[0];
        }
        return result;
    }

    // fbWriteColor or fbWriteDepth of a readable image: the console bytes.
    std::vector<std::uint8_t> encode(vantil::RenderTexture* image, std::uint32_t fmt, std::uint32_t siz, std::uint32_t ditherPattern = 3) {
        // Encodes a dummy picture of zeros just for its length, so the size rule stays in
        // consoleBytes: 128 pixels at size 2 need 256 bytes.
        const std::uint32_t bytes = std::uint32_t(consoleBytes(std::vector<std::uint32_t>(pixels), siz).size());
        // STORAGE lets the shader write the buffer and FORMATTED lets it do so through the typed
        // view, one element per pixel.
        vantil::RenderBuffer* out = output(bytes, RenderBufferFlags::FORMATTED | RenderBufferFlags::STORAGE);
        FramebufferWriteBufferDescriptorSet bufferSet(device.get());
        FramebufferWriteTextureDescriptorSet textureSet(device.get());
        bufferSet.get()->setBuffer(bufferSet.gOutput, out, 0, nullptr, view(out, elementFormat(siz)));
        textureSet.get()->setTexture(textureSet.gInput, image, RenderTextureLayout::SHADER_READ);
        FbCommonCB cb;
        cb.resolution[0] = width;
        cb.resolution[1] = height;
        cb.fmt = fmt;
        cb.siz = siz;
        cb.ditherPattern = ditherPattern;
        run([&](vantil::RenderCommandList& commands) {
            // Format 5 takes the depth encoder, whose input must be the R32_FLOAT image decode
            // makes for that format.
            dispatch(commands, fmt == 5 ? library->fbWriteDepth : library->fbWriteColor, &cb, {&bufferSet, &textureSet}, (width + 7) / 8,
                (height + 7) / 8);
            // The shader's writes have to be visible to the copy stage before the bytes are read
            // back.
            const vantil::RenderBufferBarrier toHost {out, vantil::RenderBufferAccess::READ};
            commands.barriers(vantil::RenderBarrierScope::COPY, &toHost, 1, nullptr, 0);
        });
        return read<std::uint8_t>(out, bytes);
    }
};

// Decodes random pixels, checks the values against a CPU reading, then encodes the same image and
// expects the original bytes. A mistake made alike in both directions would pass the byte
// comparison, which is why the decoded values are checked too.
TEST_F(CodecTest, PixelsRoundTripThroughTheChangeImage) {
    struct Case {
        const char* name;
        std::uint32_t fmt;
        std::uint32_t siz;
    };
    // The fixed seed gives the same pixels on every run. The generator carries on from case to
    // case, so reordering the cases changes their values.
    std::mt19937 random(7);
    for (const Case& c : {Case {"RGBA16", 0, 2}, Case {"RGBA32", 0, 3}, Case {"I8", 4, 1}, Case {"depth16", 5, 2}}) {
        std::vector<std::uint32_t> values(pixels);
        for (std::uint32_t& value : values) {
            value = std::uint32_t(random());
            // Values are cut to the pixel's size because the checks below use them whole: `v >>
            // 11` must not exceed 31 for a 16-bit pixel.
            if (c.siz == 1) {
                value &= 0xFF;
            } else if (c.siz == 2) {
                // Depth words carry no dz bits here (they are not kept).
                value &= c.fmt == 5 ? 0xFFFC : 0xFFFF;
            }
        }
        const std::vector<std::uint8_t> bytes = consoleBytes(values, c.siz);
        const Decoded decoded = decode(bytes, c.fmt, c.siz);

        // The decoded values.
        if (c.fmt == 5) {
            const std::vector<std::uint8_t> raw = readTexture(decoded.change, width, height, RenderFormat::R32_FLOAT, 4);
            for (std::uint32_t i = 0; i < pixels; i++) {
                float depth;
                // Copies the four bytes into a float, which avoids reading a byte array through a
                // float pointer.
                std::memcpy(&depth, &raw[i * 4], 4);
                ASSERT_FLOAT_EQ(depth, decodeDepth16(values[i])) << c.name << " pixel " << i;
            }
        } else {
            const std::vector<std::uint8_t> rgba = readTexture(decoded.change, width, height, RenderFormat::R8G8B8A8_UNORM, 4);
            for (std::uint32_t i = 0; i < pixels; i++) {
                const std::uint32_t v = values[i];
                std::uint32_t expected[4];
                // An intensity byte is expected in all four channels, alpha included.
                if (c.siz == 1) {
                    expected[0] = expected[1] = expected[2] = expected[3] = v;
                } else if (c.siz == 2) {
                    // Repeats the top bits at the bottom so that 31 becomes 255 and 16 becomes
                    // 132. The upper five bits stay as they were, so shifting right by 3 gives the
                    // original back.
                    auto widen = [](std::uint32_t x) { return (x << 3) | (x >> 2); };
                    expected[0] = widen(v >> 11);
                    expected[1] = widen((v >> 6) & 31);
                    expected[2] = widen((v >> 1) & 31);
                    expected[3] = (v & 1) != 0 ? 7 : 0; // full coverage in 8-bit units
                } else {
                    expected[0] = v >> 24;
                    expected[1] = (v >> 16) & 0xFF;
                    expected[2] = (v >> 8) & 0xFF;
                    expected[3] = v & 0xFF;
                }
                for (int k = 0; k < 4; k++) {
                    ASSERT_EQ(rgba[i * 4 + k], expected[k]) << c.name << " pixel " << i << " channel " << k;
                }
            }
        }
        const std::vector<std::uint8_t> marks = readTexture(decoded.marks, width, height, RenderFormat::R8_UINT, 1);
        EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), std::ptrdiff_t(pixels)) << c.name << ": every pixel counts as changed";

        // Encoded with the default pattern 3, under which colours are not stepped up, so exact
        // equality can be asked for. An alpha of 7 has to come back as a set coverage bit.
        EXPECT_EQ(encode(decoded.change, c.fmt, c.siz), bytes) << c.name;
    }
}

// Compares two 16-bit pictures that differ in two pixels, and checks both results of the pass: the
// counter and the per-pixel marks.
TEST_F(CodecTest, ComparingUploadMarksAndCountsOnlyChangedPixels) {
    std::vector<std::uint32_t> before(pixels, 0x1234);
    std::vector<std::uint32_t> after = before;
    // Pixel 3 lies at (3, 0) and pixel 70 at (6, 4), since 70 = 4 × 16 + 6.
    after[3] = 0x4321;
    after[70] = 0xFFFF;
    const std::vector<std::uint8_t> previous = consoleBytes(before, 2);
    std::uint32_t changed = 0;
    const Decoded decoded = decode(consoleBytes(after, 2), 0, 2, &previous, &changed);
    EXPECT_EQ(changed, 2u);
    const std::vector<std::uint8_t> marks = readTexture(decoded.marks, width, height, RenderFormat::R8_UINT, 1);
    for (std::uint32_t i = 0; i < pixels; i++) {
        // Looks at the unchanged pixels as well, so a mark written in the wrong place fails even
        // when the count is right.
        EXPECT_EQ(marks[i], (i == 3 || i == 70) ? 1 : 0) << "pixel " << i;
    }
}

TEST_F(CodecTest, SixteenBitColourIsDitheredWithTheRdpPatterns) {
    // Red 133 has 5 in its three low bits: a pixel goes up a step where the
    // pattern's value is below 5.
    const int magicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    const int bayer[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
    // On a little-endian host the word lies in memory as 85 00 00 FF, which is the R, G, B, A
    // order of the texture.
    const std::vector<std::uint32_t> texels(pixels, 0xFF000085u); // red 133, alpha 255
    vantil::RenderTexture* image =
        texture(vantil::RenderTextureDimension::TEXTURE_2D, width, height, RenderFormat::R8G8B8A8_UNORM, 4, texels.data());
    struct Case {
        std::uint32_t pattern;
        const int* values;
    };
    // A null table stands for no dithering, so every pixel must then keep the truncated value.
    for (const Case& c : {Case {0, magicSquare}, Case {1, bayer}, Case {3, nullptr}}) {
        const std::vector<std::uint8_t> bytes = encode(image, 0, 2, c.pattern);
        for (std::uint32_t y = 0; y < height; y++) {
            for (std::uint32_t x = 0; x < width; x++) {
                const std::uint32_t i = y * width + x;
                // Puts the big-endian pair back together: the even byte is the high half of the
                // word.
                const std::uint32_t word = (std::uint32_t(bytes[i * 2]) << 8) | bytes[i * 2 + 1];
                // 133 >> 3 is 16 with 5 left over. A threshold of 4 lifts red to 17, while a
                // threshold of 5 leaves it at 16 because the comparison is strict. In either table
                // 10 of the 16 positions go up.
                const bool up = c.values != nullptr && 5 > c.values[(y & 3) * 4 + (x & 3)];
                EXPECT_EQ(word >> 11, up ? 17u : 16u) << "pattern " << c.pattern << " pixel (" << x << ", " << y << ")";
                EXPECT_EQ(word & 1, 1u) << "alpha 255 keeps the coverage bit";
            }
        }
    }
}

} // namespace
} // namespace Ostrel
