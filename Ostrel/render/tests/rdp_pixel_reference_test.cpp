// The CPU reference of the combiner, alpha compare and blender on modes
// whose results are known by hand.

#include <gtest/gtest.h>

#include <cstdint>

#include "rdp_pixel_reference.h"

namespace Ostrel {
namespace {

using reference::RDPPixelInputs;

// Selectors of one cycle: colour a, b, c, d then alpha a, b, c, d.
struct Cycle {
    std::uint32_t a, b, c, d, aa, ab, ac, ad;
};

RenderParams combineMode(const Cycle& c0, const Cycle& c1) {
    RenderParams p;
    p.ccH = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    p.ccL = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) |
        (c1.ab << 3) | c1.ad;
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

TEST(RdpPixelReferenceTest, BlenderMixesFogByShadeAlphaOnlyWhenForced) {
    RenderParams p = combineMode(modulate, modulate);
    // Cycle 0: P = fog colour, A = shade alpha, M = pixel, B = 1 − A.
    p.omL = (3u << 30) | (2u << 26) | (0u << 22) | (0u << 18);
    const RDPPixelInputs in = inputs();
    EXPECT_FLOAT_EQ(reference::shadePixel(p, in).color.z, 0.5f) << "without FORCE_BL the combined colour stays";
    p.omL |= 0x4000;
    const reference::RDPPixelResult result = reference::shadePixel(p, in);
    EXPECT_FLOAT_EQ(result.color.x, 0.25f * 0.6f);
    EXPECT_FLOAT_EQ(result.color.z, 1.0f * 0.4f + 0.5f * 0.6f);
    EXPECT_FLOAT_EQ(result.combined.z, 0.5f);
}

} // namespace
} // namespace Ostrel
