/*
 * Turns texels in a 4096-byte TMEM image into packed 32-bit pixels with red in the lowest byte and
 * alpha in the highest. decodeTMEM fills a row-major image by calling decodeTMEMTexel for each
 * position. That function finds the texel's bytes, then either looks up a palette entry or expands
 * the bytes by format and size. Nothing is kept between calls.
 */
#include "ostrel/memory/tmem_decode.h"

#include <algorithm>

namespace Ostrel {

namespace {

struct Rgba {
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    std::uint32_t a = 255;
};

Rgba grey(std::uint32_t v) {
    return {v, v, v, v};
}

// Repeats the top bits in the low ones, so that 31 becomes 255 and 16 becomes 132.
std::uint32_t widen5(std::uint32_t c) {
    return (c << 3) | (c >> 2);
}

Rgba rgba5551(std::uint32_t e) {
    return {widen5(e >> 11), widen5((e >> 6) & 31), widen5((e >> 1) & 31), (e & 1) != 0 ? 255u : 0u};
}

} // namespace

std::uint32_t decodeTMEMTexel(const std::uint8_t* tmem, const LoadTile& tile, std::uint32_t x, std::uint32_t y, std::uint32_t tlut) {
    const std::uint32_t fmt = tile.fmt;
    const std::uint32_t siz = tile.siz;
    const std::uint32_t base = std::uint32_t(tile.tmem) * 8;
    const std::uint32_t stride = std::uint32_t(tile.line) * 8;
    const bool rgba32 = fmt == 0 && siz == 3;
    // With a palette or 32-bit colour, texel addresses wrap within the lower 2048 bytes, because
    // the upper half holds the palette or the other two colour bytes.
    const std::uint32_t mask = (tlut != 0 || rgba32) ? 0x7FFu : 0xFFFu;
    // The two 32-bit halves of each 64-bit TMEM word are swapped on odd rows.
    // Without a row stride there is no offset inside a row to swap.
    const bool swapped = (y & 1) != 0 && stride != 0;
    auto addr = [&](std::uint32_t k) {
        // With a stride of 16, offset 9 on an odd row becomes 13: flipping bit 2 swaps the 4-byte
        // halves.
        const std::uint32_t r = swapped ? k - (k % stride) + ((k % stride) ^ 4) : k;
        return (base + y * stride + r) & mask;
    };

    // Byte offset of texel x in its row: x / 2 for siz 0, x for 1, 2x for 2 and for 32-bit colour
    // (two bytes in each half), and 4x for the other formats of siz 3.
    const std::uint32_t o = siz > 3 ? 0 : (x << (rgba32 ? 2 : siz)) >> 1;
    const std::uint32_t b0 = tmem[addr(o)];
    const std::uint32_t n = (x & 1) == 0 ? b0 >> 4 : b0 & 0xF;
    Rgba c;
    if (siz > 3) {
        // Default: opaque black.
    } else if (tlut != 0) {
        // Palette entries lie 8 bytes apart, and a 16-entry palette takes 128 bytes. Palette 3
        // with index 5 gives 0x800 + 384 + 40 = 0x9A8.
        std::uint32_t a = siz == 0 ? 0x800 + std::uint32_t(tile.palette) * 128 + n * 8 : 0x800 + b0 * 8;
        // Keeps the entry aligned and inside the 4096 bytes, so a + 1 is in range too.
        a &= 0xFF8;
        const std::uint32_t e = (std::uint32_t(tmem[a]) << 8) | tmem[a + 1];
        if (tlut == 0x8000) {
            c = rgba5551(e);
        } else if (tlut == 0xC000) {
            c = {e >> 8, e >> 8, e >> 8, e & 0xFF};
        }
    } else if (siz == 0) {
        if (fmt == 0 || fmt == 4) {
            // Multiplying by 17 spreads 0 to 15 over 0 to 255.
            c = grey(n * 17);
        } else if (fmt == 2) {
            c = grey(std::uint32_t(tile.palette) * 16 + n);
        } else if (fmt == 3) {
            const std::uint32_t i = n >> 1;
            // Spreads three bits over the full range: 7 gives 252 + 3 = 255, and 4 gives 146.
            const std::uint32_t v = i * 36 + (i >> 1);
            c = {v, v, v, (n & 1) != 0 ? 255u : 0u};
        }
    } else if (siz == 1) {
        if (fmt == 0 || fmt == 2 || fmt == 4) {
            c = grey(b0);
        } else if (fmt == 3) {
            const std::uint32_t v = (b0 & 0xF0) | (b0 >> 4);
            c = {v, v, v, (b0 & 0xF) * 17};
        }
    } else if (siz == 2) {
        const std::uint32_t b1 = tmem[addr(o + 1)];
        if (fmt == 0) {
            c = rgba5551((b0 << 8) | b1);
        } else if (fmt == 2 || fmt == 4) {
            c = {b0, b1, b0, b1};
        } else if (fmt == 3) {
            c = {b0, b0, b0, b1};
        }
    } else {
        const std::uint32_t b1 = tmem[addr(o + 1)];
        std::uint32_t b2;
        std::uint32_t b3;
        if (rgba32) {
            b2 = tmem[0x800 | addr(o)];
            b3 = tmem[0x800 | addr(o + 1)];
        } else {
            b2 = tmem[addr(o + 2)];
            b3 = tmem[addr(o + 3)];
        }
        if (fmt == 0) {
            c = {b0, b1, b2, b3};
        } else if (fmt == 2 || fmt == 3 || fmt == 4) {
            c = (x & 1) == 0 ? Rgba {b2, b3, b2, b3} : Rgba {b0, b1, b0, b1};
        }
    }
    // A value above 255 would spill into the neighbouring channel when packed.
    const std::uint32_t r = std::min(c.r, 255u);
    const std::uint32_t g = std::min(c.g, 255u);
    const std::uint32_t b = std::min(c.b, 255u);
    const std::uint32_t a = std::min(c.a, 255u);
    return r | (g << 8) | (b << 16) | (a << 24);
}

void decodeTMEM(const std::uint8_t* tmem, const LoadTile& tile, std::uint32_t width, std::uint32_t height, std::uint32_t tlut,
    std::vector<std::uint32_t>& pixels) {
    // Old contents are replaced, and the product is formed in size_t so that it cannot wrap at 32
    // bits.
    pixels.assign(std::size_t(width) * height, 0);
    if (width == 0 || height == 0) {
        return;
    }
    for (std::uint32_t y = 0; y < height; y++) {
        for (std::uint32_t x = 0; x < width; x++) {
            pixels[std::size_t(y) * width + x] = decodeTMEMTexel(tmem, tile, x, y, tlut);
        }
    }
}

} // namespace Ostrel
