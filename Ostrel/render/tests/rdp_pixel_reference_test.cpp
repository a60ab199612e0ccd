// The CPU reference of the combiner, alpha compare and blender on modes
// whose results are known by hand.

#include <gtest/gtest.h>

#include <cstdint>

#include "rdp_pixel_reference.h"

namespace Ostrel {
namespace {

using reference::RDPPixelInputs;

using Cycle = reference::CombinerCycle;

RenderParams combineMode(const Cycle& c0, const Cycle& c1) {
    RenderParams p;
    reference::encodeCombiner(p, c0, c1);
    return p;
}

// Colour: texel 0 × shade; alpha: shade.
constexpr Cycle modulate {1, 15, 4, 7, 7, 7, 7, 4};
// Colour: lerp from the combined colour to the environment by the
// primitive LOD fraction; alpha: combined.
constexpr Cycle lerpToEnvironment {5, 0, 14, 0, 7, 7, 7, 0};

RDPPixelInputs inputs() {
    RDPPixelInputs in;
    in.texel0 = {0.5f, 0.25f, 1.0f, 0.75f};
    in.shade = {0.5f, 1.0f, 0.5f, 0.4f};
    in.params.envColor = {1.0f, 0.0f, 0.0f, 1.0f};
    in.params.primLOD = {0.25f, 0.0f};
    in.params.fogColor = {0.0f, 0.0f, 1.0f, 0.5f};
    in.params.blendColor = {0.0f, 0.0f, 0.0f, 0.5f};
    in.memory = {0.2f, 0.2f, 0.2f, 1.0f};
    return in;
}

TEST(RdpPixelReferenceTest, OneCycleModulates) {
    const float4 result = reference::combine(combineMode(modulate, modulate), inputs());
    EXPECT_FLOAT_EQ(result.x, 0.25f);
    EXPECT_FLOAT_EQ(result.y, 0.25f);
    EXPECT_FLOAT_EQ(result.z, 0.5f);
    EXPECT_FLOAT_EQ(result.w, 0.4f);
}

TEST(RdpPixelReferenceTest, TwoCyclesFeedTheFirstResultToTheSecond) {
    RenderParams p = combineMode(modulate, lerpToEnvironment);
    p.omH = 0x100000; // two-cycle
    const float4 result = reference::combine(p, inputs());
    EXPECT_FLOAT_EQ(result.x, 0.25f + (1.0f - 0.25f) * 0.25f);
    EXPECT_FLOAT_EQ(result.y, 0.25f * 0.75f);
    EXPECT_FLOAT_EQ(result.z, 0.5f * 0.75f);
    EXPECT_FLOAT_EQ(result.w, 0.4f);
    // In one-cycle mode the second cycle is not run.
    p.omH = 0;
    EXPECT_FLOAT_EQ(reference::combine(p, inputs()).x, 0.25f);
}

TEST(RdpPixelReferenceTest, AlphaCompareAgainstTheBlendAlphaOrNoise) {
    RenderParams p = combineMode(modulate, modulate);
    RDPPixelInputs in = inputs();
    struct Case {
        std::uint32_t mode;
        float shadeAlpha;
        float noise;
        bool kept;
    };
    for (const Case& c : {Case {0, 0.1f, 0.0f, true}, Case {1, 0.4f, 0.0f, false}, Case {1, 0.5f, 0.0f, true}, Case {3, 0.4f, 0.3f, true},
             Case {3, 0.4f, 0.6f, false}, Case {2, 0.0f, 1.0f, true}}) {
        p.omL = c.mode;
        in.shade.w = c.shadeAlpha;
        in.noise = c.noise;
        EXPECT_EQ(reference::shadePixel(p, in).kept, c.kept) << "mode " << c.mode << " alpha " << c.shadeAlpha;
    }
}

// Coverage times alpha: an anti-aliased pixel whose alpha is below an
// eighth keeps no coverage and is not written; without anti-aliasing it is.
TEST(RdpPixelReferenceTest, AntiAliasedPixelsWithoutCoverageAreNotWritten) {
    RenderParams p = combineMode(modulate, modulate);
    RDPPixelInputs in = inputs();
    struct Case {
        std::uint32_t omL;
        float shadeAlpha;
        bool kept;
    };
    constexpr std::uint32_t aa = 1u << 3, cvgTimesAlpha = 1u << 12, alphaCvgSelect = 1u << 13;
    for (const Case& c : {Case {aa | cvgTimesAlpha | alphaCvgSelect, 0.0f, false}, Case {aa | cvgTimesAlpha, 0.12f, false},
             Case {aa | cvgTimesAlpha, 0.13f, true}, Case {cvgTimesAlpha | alphaCvgSelect, 0.0f, true}, Case {aa, 0.0f, true}}) {
        p.omL = c.omL;
        in.shade.w = c.shadeAlpha;
        EXPECT_EQ(reference::shadePixel(p, in).kept, c.kept) << std::hex << c.omL << " alpha " << c.shadeAlpha;
    }
}

TEST(RdpPixelReferenceTest, BlenderMixesFogByShadeAlphaOnlyWhenForced) {
    RenderParams p = combineMode(modulate, modulate);
    // Cycle 0: P = fog colour, A = shade alpha, M = pixel, B = 1 − A.
    p.omL = (3u << 30) | (2u << 26) | (0u << 22) | (0u << 18);
    const RDPPixelInputs in = inputs();
    EXPECT_FLOAT_EQ(reference::shadePixel(p, in).color.z, 1.0f) << "without FORCE_BL a covered pixel takes P";
    p.omL |= 0x4000;
    const reference::RDPPixelResult result = reference::shadePixel(p, in);
    EXPECT_FLOAT_EQ(result.color.x, 0.25f * 0.6f);
    EXPECT_FLOAT_EQ(result.color.z, 1.0f * 0.4f + 0.5f * 0.6f);
    EXPECT_FLOAT_EQ(result.combined.z, 0.5f);
}

// Tile sampling on a 4×1 strip whose red channel is the texel's index / 8,
// so a result reads back as the (filtered) index.
TEST(RdpPixelReferenceTest, TileSamplingWrapsMirrorsClampsAndFilters) {
    const float4 strip[4] = {{0, 0, 0, 1}, {1 / 8.0f, 0, 0, 1}, {2 / 8.0f, 0, 0, 1}, {3 / 8.0f, 0, 0, 1}};
    const reference::RDPTextureImage image {4, 1, strip};
    using reference::TextureFilter;
    struct Case {
        const char* name;
        std::uint32_t mask, cm;
        float ul, lr, shift, s;
        TextureFilter filter;
        float index;
    };
    const Case cases[] = {
        {"wrap below zero", 4, 0, 0, 12, 1, -1, TextureFilter::point, 3},
        {"mirror: -1 shows texel 0", 4, 1, 0, 12, 1, -1, TextureFilter::point, 0},
        {"mirror: -5 is not mirrored", 4, 1, 0, 12, 1, -5, TextureFilter::point, 3},
        {"mirror: 5 is", 4, 1, 0, 12, 1, 5, TextureFilter::point, 2},
        {"clamp below the upper-left corner", 0, 2, 4, 8, 1, 0.5f, TextureFilter::point, 0},
        {"clamp past the lower-right corner", 0, 2, 0, 8, 1, 3.75f, TextureFilter::bilinear, 2},
        {"shift halves the coordinate", 4, 0, 0, 12, 0.5f, 5, TextureFilter::point, 2},
        {"bilinear by the 5-bit fraction", 4, 0, 0, 12, 1, 1.25f, TextureFilter::bilinear, 1.25f},
        {"the fraction truncates", 4, 0, 0, 12, 1, 1.0f + 1 / 64.0f, TextureFilter::bilinear, 1},
        {"bilinear across the mask wraps", 4, 0, 0, 12, 1, 3.5f, TextureFilter::bilinear, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RDPTile tile;
        tile.masks = tile.maskt = c.mask;
        tile.cms = c.cm;
        tile.cmt = 2;
        tile.shifts = tile.shiftt = c.shift;
        tile.uls = c.ul;
        tile.lrs = c.lr;
        EXPECT_FLOAT_EQ(reference::sampleTile(tile, image, c.s, 0, c.filter).x * 8, c.index);
    }
}

// Three-point: a 2×2 block of 0, 1 (top) and 2, 4 (bottom); the lower
// triangle uses the top-left corner's texels, the upper one the bottom-right's.
TEST(RdpPixelReferenceTest, ThreePointPicksTheTriangleOfTheFractions) {
    const float4 block[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};
    const reference::RDPTextureImage image {2, 2, block};
    RDPTile tile;
    tile.masks = tile.maskt = 2;
    tile.shifts = tile.shiftt = 1;
    tile.lrs = tile.lrt = 4;
    const auto at = [&](float s, float t) { return reference::sampleTile(tile, image, s, t, reference::TextureFilter::threePoint).x; };
    EXPECT_FLOAT_EQ(at(0.25f, 0.5f), 0.25f + 2 * 0.5f);                     // lower: t00 + fs (t10 − t00) + ft (t01 − t00)
    EXPECT_FLOAT_EQ(at(0.75f, 0.5f), 4 + 0.25f * (2 - 4) + 0.5f * (1 - 4)); // upper, from t11
    EXPECT_FLOAT_EQ(at(0.5f, 0.5f), 4 + 0.5f * (2 - 4) + 0.5f * (1 - 4));   // the diagonal belongs to the upper
    EXPECT_FLOAT_EQ(at(0.5f, 0.5f), 0.5f * 1 + 0.5f * 2);                   // and both agree on it
}

// Coverage kept per mode, a fully covered pixel over memory coverage 3.
TEST(RdpPixelReferenceTest, CoverageIsKeptByTheDestinationMode) {
    RenderParams p = combineMode(modulate, modulate);
    RDPPixelInputs in = inputs();
    in.memory.w = 3 / 7.0f;
    struct Case {
        std::uint32_t omL;
        std::uint32_t kept; // of 7
    };
    // clamp, wrap, full, save; then clamp with the coverage scaled by alpha
    // (0.4 × 8 = 3) and that coverage as the blender's alpha.
    for (const Case& c : {Case {0u << 8, 7}, Case {1u << 8, 3}, Case {2u << 8, 7}, Case {3u << 8, 3}, Case {1u << 12, 6}}) {
        p.omL = c.omL;
        EXPECT_FLOAT_EQ(reference::shadePixel(p, in).color.w * 7, float(c.kept)) << std::hex << c.omL;
    }
    // ALPHA_CVG_SEL: the blender's pixel alpha is coverage / 8.
    p.omL = 0x4000 | (1u << 13) | (1u << 12) | (0u << 30) | (0u << 26) | (2u << 22) | (0u << 18);
    EXPECT_FLOAT_EQ(reference::shadePixel(p, in).color.x, 0.25f * 3 / 8.0f);
}

// TMEM reads, on bytes that are their own addresses' low byte.
TEST(RdpPixelReferenceTest, TmemTexelsFollowTheTileAddressing) {
    std::uint8_t tmem[4096];
    for (std::uint32_t i = 0; i < 4096; i++) {
        tmem[i] = std::uint8_t(i * 7 + (i >> 8));
    }
    const auto byte = [&](std::uint32_t address) { return std::uint32_t(tmem[address]); };
    struct Case {
        const char* name;
        std::uint32_t fmt, siz, s, t, tlut, palette;
        reference::Texel8 expected;
    };
    const auto rgba16 = [](std::uint32_t v) {
        const auto x = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
        return reference::Texel8 {x(v >> 11), x((v >> 6) & 31), x((v >> 1) & 31), (v & 1) * 255};
    };
    // Tile at byte 0x100 with rows of 0x20 bytes.
    const Case cases[] = {
        {"RGBA16 even row", 0, 2, 3, 2, 0, 0, rgba16(byte(0x100 + 0x40 + 6) << 8 | byte(0x100 + 0x40 + 7))},
        {"RGBA16 odd row swaps the words' halves", 0, 2, 3, 1, 0, 0, rgba16(byte(0x120 + 2) << 8 | byte(0x120 + 3))},
        {"I4 low nibble", 4, 0, 5, 0, 0, 0,
            {(byte(0x102) & 15) * 17, (byte(0x102) & 15) * 17, (byte(0x102) & 15) * 17, (byte(0x102) & 15) * 17}},
        {"IA8", 3, 1, 9, 0, 0, 0, {(byte(0x109) >> 4) * 17, (byte(0x109) >> 4) * 17, (byte(0x109) >> 4) * 17, (byte(0x109) & 15) * 17}},
        {"CI4 through an RGBA16 palette", 2, 0, 2, 0, 0x8000, 5,
            rgba16(byte(0x800 + (5 * 16 + (byte(0x101) >> 4)) * 8) << 8 | byte(0x800 + (5 * 16 + (byte(0x101) >> 4)) * 8 + 1))},
        {"CI8 through an IA16 palette", 2, 1, 4, 0, 0xC000, 0,
            {byte(0x800 + byte(0x104) * 8), byte(0x800 + byte(0x104) * 8), byte(0x800 + byte(0x104) * 8),
                byte(0x800 + byte(0x104) * 8 + 1)}},
        {"RGBA32: red, green low, blue, alpha high", 0, 3, 1, 0, 0, 0, {byte(0x102), byte(0x103), byte(0x902), byte(0x903)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RDPTile tile;
        tile.fmt = c.fmt, tile.siz = c.siz, tile.address = 0x100, tile.stride = 0x20, tile.palette = c.palette;
        const reference::Texel8 got = reference::tmemTexel(tmem, tile, c.s, c.t, c.tlut);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
        EXPECT_EQ(got.a, c.expected.a);
    }
}

TEST(RdpPixelReferenceTest, LevelOfDetailPicksTilesAndTheFraction) {
    struct Case {
        float step, minimum;
        bool lod;
        std::uint32_t tiles, tile0, tile1, fraction;
    };
    const Case cases[] = {
        {0.75f, 0, true, 4, 0, 1, 0},      // magnified
        {0.75f, 1.5f, true, 4, 0, 1, 128}, // raised to the minimum level
        {1.5f, 0, true, 4, 0, 1, 128},     // 48 = 1.5 texels: level 0, half way
        {3.1f, 0, true, 4, 1, 2, 140},     // 99 >> 5 = 3: level 1, (99 × 8 >> 1) & 255
        {7.0f, 0, true, 4, 2, 3, 192},     // 224: level 2
        {20.0f, 0, true, 4, 3, 3, 255},    // distant: past the last level
        {20.0f, 0, false, 2, 0, 1, 64},    // without texture LOD the tiles stay
        {2.0f, 0, true, 1, 0, 0, 255},     // one tile is always distant
    };
    for (const Case& c : cases) {
        const reference::LevelOfDetail lod = reference::levelOfDetail(c.step, c.minimum, c.lod, c.tiles);
        EXPECT_EQ(lod.tile0, c.tile0) << c.step;
        EXPECT_EQ(lod.tile1, c.tile1) << c.step;
        EXPECT_EQ(lod.fraction, c.fraction) << c.step;
    }
}

} // namespace
} // namespace Ostrel
