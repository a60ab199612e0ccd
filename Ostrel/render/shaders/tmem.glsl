// TMEM texel decoding, the same rules as the CPU's decodeTMEM. The including
// program declares `utexture1D TMEM` (the 4096 TMEM bytes, R8_UINT, console
// byte order) before including this file.
#ifndef OSTREL_TMEM_GLSL
#define OSTREL_TMEM_GLSL

uint tmemByte(uint address) {
    return texelFetch(TMEM, int(address & 0xFFFu), 0).r;
}

uint tmemWiden5(uint c) {
    return (c << 3) | (c >> 2);
}

uvec4 tmemRGBA5551(uint e) {
    return uvec4(tmemWiden5(e >> 11), tmemWiden5((e >> 6) & 31u), tmemWiden5((e >> 1) & 31u), (e & 1u) != 0u ? 255u : 0u);
}

// The texel at column x, row y of a tile starting at byte `base` with rows of
// `stride` bytes, as 8-bit RGBA values (each at most 255).
uvec4 decodeTMEMTexel(uint x, uint y, uint fmt, uint siz, uint base, uint stride, uint tlut, uint palette) {
    bool rgba32 = fmt == 0u && siz == 3u;
    uint mask = (tlut != 0u || rgba32) ? 0x7FFu : 0xFFFu;
    // The 32-bit halves of each 64-bit word are swapped on odd rows; a tile
    // without a row stride has nothing to swap.
    bool swapped = (y & 1u) != 0u && stride != 0u;
    uint rowStart = base + y * stride;
    uint o = siz > 3u ? 0u : (x << (rgba32 ? 2u : siz)) >> 1;

#define TMEM_ADDR(k) ((rowStart + (swapped ? (k) - ((k) % stride) + (((k) % stride) ^ 4u) : (k))) & mask)
    uint b0 = tmemByte(TMEM_ADDR(o));
    uint n = (x & 1u) == 0u ? b0 >> 4 : b0 & 0xFu;
    uvec4 c = uvec4(0u, 0u, 0u, 255u);
    if (siz > 3u) {
        // opaque black
    } else if (tlut != 0u) {
        uint a = siz == 0u ? 0x800u + palette * 128u + n * 8u : 0x800u + b0 * 8u;
        a &= 0xFF8u;
        uint e = (tmemByte(a) << 8) | tmemByte(a + 1u);
        if (tlut == 0x8000u) {
            c = tmemRGBA5551(e);
        } else if (tlut == 0xC000u) {
            c = uvec4(e >> 8, e >> 8, e >> 8, e & 0xFFu);
        }
    } else if (siz == 0u) {
        if (fmt == 0u || fmt == 4u) {
            c = uvec4(n * 17u);
        } else if (fmt == 2u) {
            c = uvec4(palette * 16u + n);
        } else if (fmt == 3u) {
            uint i = n >> 1;
            uint v = i * 36u + (i >> 1);
            c = uvec4(v, v, v, (n & 1u) != 0u ? 255u : 0u);
        }
    } else if (siz == 1u) {
        if (fmt == 0u || fmt == 2u || fmt == 4u) {
            c = uvec4(b0);
        } else if (fmt == 3u) {
            uint v = (b0 & 0xF0u) | (b0 >> 4);
            c = uvec4(v, v, v, (b0 & 0xFu) * 17u);
        }
    } else if (siz == 2u) {
        uint b1 = tmemByte(TMEM_ADDR(o + 1u));
        if (fmt == 0u) {
            c = tmemRGBA5551((b0 << 8) | b1);
        } else if (fmt == 2u || fmt == 4u) {
            c = uvec4(b0, b1, b0, b1);
        } else if (fmt == 3u) {
            c = uvec4(b0, b0, b0, b1);
        }
    } else {
        uint b1 = tmemByte(TMEM_ADDR(o + 1u));
        uint b2;
        uint b3;
        if (rgba32) {
            b2 = tmemByte(0x800u | TMEM_ADDR(o));
            b3 = tmemByte(0x800u | TMEM_ADDR(o + 1u));
        } else {
            b2 = tmemByte(TMEM_ADDR(o + 2u));
            b3 = tmemByte(TMEM_ADDR(o + 3u));
        }
        if (fmt == 0u) {
            c = uvec4(b0, b1, b2, b3);
        } else if (fmt == 2u || fmt == 3u || fmt == 4u) {
            c = (x & 1u) == 0u ? uvec4(b2, b3, b2, b3) : uvec4(b0, b1, b0, b1);
        }
    }
#undef TMEM_ADDR
    return min(c, uvec4(255u));
}

#endif
