// The uber raster pipelines on lavapipe: the eight uber and three noise
// pipelines build and validate, and a quad per combiner and blender class
// matches the CPU reference of the RDP's pixel stages within one unit per
// channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "ostrel/descriptor_sets.h"
#include "ostrel/raster_shader.h"
#include "rdp_pixel_reference.h"

namespace Ostrel {
namespace {

using vantil::RenderBufferFlags;
using vantil::RenderFormat;
using vantil::RenderTextureFlags;
using vantil::RenderTextureLayout;

// Lavapipe has no descriptor indexing, so these run the bounded texture
// window, indexed by the tile's texture index: the draws must validate
// without errors (the fixture fails the test on any).
using RasterUberTest = test::LibraryTest;

// The multisampled pixel stage, on 8 threads; other formats make an empty
// object.
TEST_F(RasterUberTest, MultisampledAndEmptyObjects) {
    GPURasterShaderUber multisampled(device.get(), vantil::RenderShaderFormat::SPIRV, test::samples(4), library.get(), 8);
    // Pipelines are built on worker threads, so the wait must come before getPipeline is asked for
    // them.
    multisampled.waitForPipelineCreation();
    for (std::uint32_t i = 0; i < GPURasterShaderUber::pipelineCount; i++) {
        // The three low bits of i become the three switches, so i = 5 asks for true, false, true
        // and the loop visits each combination once.
        EXPECT_TRUE(multisampled.getPipeline((i & 1) != 0, (i & 2) != 0, (i & 4) != 0)->isValid()) << i;
    }
    EXPECT_TRUE(multisampled.postBlendNoiseNegativePipeline->isValid());
    // For a format other than SPIR-V the object must stay usable but empty: waiting returns, and
    // both the layout and the pipelines are null.
    GPURasterShaderUber empty(device.get(), vantil::RenderShaderFormat::DXIL, test::samples(1), library.get(), 8);
    empty.waitForPipelineCreation();
    EXPECT_EQ(empty.pipelineLayout, nullptr);
    EXPECT_EQ(empty.getPipeline(false, false, false), nullptr);
    expectNoValidationErrors();
}

// ---- Reference comparisons ----------------------------------------------------------

struct CombinerCycle {
    // A cycle computes (a - b) * c + d, once for colour and once for alpha. The same number means
    // different inputs in different slots: 6 is one in slot a, the key centre in b and the key
    // scale in c.
    std::uint32_t a, b, c, d;     // colour selectors
    std::uint32_t aa, ab, ac, ad; // alpha selectors
};

// The combine words (ccH the mux's first word, ccL its second) of two cycles.
void encodeCombiner(RenderParams& p, const CombinerCycle& c0, const CombinerCycle& c1) {
    // Nothing is masked, so a selector too wide for its field would spill into its neighbour:
    // colour a and b have 4 bits, c has 5, and d and the alpha selectors have 3. With `modulate`
    // in both cycles the word is 0x121824: 1 << 20, 4 << 15, 1 << 12, 4 << 9, 1 << 5 and 4.
    p.ccH = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
    p.ccL = (c0.b << 28) | (c1.b << 24) | (c1.aa << 21) | (c1.ac << 18) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.d << 6) |
            (c1.ab << 3) | c1.ad;
}

// The first cycle's four 2-bit selectors of the blend (p * a + m * b). They leave two free bits
// below each field, which blender2 fills for the second cycle, so the two results can be OR'd:
// blender1(0, 2, 3, 0) | blender2(0, 0, 1, 0) is 0x08D00000.
constexpr std::uint32_t blender1(std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
    return (p << 30) | (a << 26) | (m << 22) | (b << 18);
}
constexpr std::uint32_t blender2(std::uint32_t p, std::uint32_t a, std::uint32_t m, std::uint32_t b) {
    return (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
// This bit belongs to omL, next to the blender selectors; twoCycle belongs to omH.
constexpr std::uint32_t forceBlend = 1u << 14;
constexpr std::uint32_t twoCycle = 1u << 20;

// Selector names.
constexpr std::uint32_t COMBINED = 0, TEXEL0 = 1, TEXEL1 = 2, PRIM = 3, SHADE = 4, ENV = 5, ONE = 6, ZERO_A = 8, ZERO_C = 31, ZERO_D = 7;
// These hold for one slot each: KEY_CENTER and K4 for b, the others for c. KEY_CENTER and
// KEY_SCALE share the value 6 and are told apart by position alone.
constexpr std::uint32_t KEY_CENTER = 6, K4 = 7, KEY_SCALE = 6, COMBINED_ALPHA = 7, TEXEL0_ALPHA = 8, PRIM_ALPHA = 10, SHADE_ALPHA_C = 11,
                        LOD_FRACTION = 13, K5 = 15;
// For the alpha selectors: the LOD fraction is 0 in the multiplier slot, and 7 is zero.
constexpr std::uint32_t A_LOD_FRACTION = 0, A_ZERO = 7;

// Texel times shade, with zero subtracted and added. With this test's inputs red is 200 * 0.75 =
// 150 and alpha 180 * 0.6 = 108.
const CombinerCycle modulate {TEXEL0, ZERO_A, SHADE, ZERO_D, TEXEL0, A_ZERO, SHADE, A_ZERO};

// The single-sampled object on 3 threads: every pipeline builds and
// validates, then a quad per combiner and blender class is drawn with it.
TEST_F(RasterUberTest, PipelinesBuildAndQuadsMatchTheReference) {
    // The time covers the constructor and the wait together, and is printed without being held to
    // a limit.
    const auto start = std::chrono::steady_clock::now();
    GPURasterShaderUber uber(device.get(), vantil::RenderShaderFormat::SPIRV, test::samples(1), library.get(), 3);
    ASSERT_NE(uber.pipelineLayout, nullptr);
    EXPECT_TRUE(uber.pipelineLayout->isValid());
    // Checked before the wait, so these three must already exist when the constructor returns,
    // unlike the uber pipelines.
    for (auto* noise : {&uber.postBlendNoisePipeline, &uber.postBlendNoiseSubtractPipeline, &uber.postBlendNoiseNegativePipeline}) {
        ASSERT_NE(*noise, nullptr);
        EXPECT_TRUE((*noise)->isValid());
    }
    // getPipeline is called only after this, when the worker threads have finished.
    uber.waitForPipelineCreation();
    std::printf("uber object created in %.2f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (std::uint32_t i = 0; i < GPURasterShaderUber::pipelineCount; i++) {
        vantil::RenderPipeline* pipeline = uber.getPipeline((i & 1) != 0, (i & 2) != 0, (i & 4) != 0);
        ASSERT_NE(pipeline, nullptr) << i;
        EXPECT_TRUE(pipeline->isValid()) << i;
    }
    uber.waitForPipelineCreation(); // a second call returns at once
    expectNoValidationErrors();

    struct Case {
        const char* name;
        CombinerCycle c0, c1;
        // Zero leaves alpha compare and forced blending off, so the combiner's colour alone
        // decides the pixel.
        std::uint32_t omL = 0;
        bool twoCycles = false;
    };
    // (texel 0 - texel 1) * primitive alpha + texel 1: red is (200 - 30) * 0.7 + 30 = 149.
    const CombinerCycle lerpTextures {TEXEL0, TEXEL1, PRIM_ALPHA, TEXEL1, TEXEL0, TEXEL1, PRIM, TEXEL1};
    // Mixes the primitive and environment colours by primLOD.x: red is (0.2 - 0.9) * 0.35 + 0.9 =
    // 0.655.
    const CombinerCycle lodBlend {PRIM, ENV, LOD_FRACTION, ENV, PRIM, ENV, A_LOD_FRACTION, ENV};
    // Subtracts the key centre and multiplies by the key scale. Texel 0 lies above the centre in
    // each channel, so no result is negative; red is (0.784 - 0.5) * 2 = 0.569. Alpha is the
    // constant one.
    const CombinerCycle chromaKey {TEXEL0, KEY_CENTER, KEY_SCALE, ZERO_D, TEXEL0, A_ZERO, A_ZERO, ONE};
    // Reads the last two conversion constants, 114 and 42, as K4 and K5.
    const CombinerCycle convert {TEXEL1, K4, K5, TEXEL1, ONE, A_ZERO, SHADE, A_ZERO};
    // Red comes to about 0.55 + 0.75, so this case also goes past one and needs the clamp.
    const CombinerCycle alphaScaled {TEXEL0, ZERO_A, TEXEL0_ALPHA, SHADE, PRIM, A_ZERO, TEXEL0, A_ZERO};
    // Meant for the second cycle, as it takes the first cycle's result as COMBINED. After
    // `modulate`, red is (0.588 - 0.9) * 0.424 + 0.9, about 0.768 or 196.
    const CombinerCycle envLerp {COMBINED, ENV, COMBINED_ALPHA, ENV, COMBINED, A_ZERO, PRIM, A_ZERO};
    // The shade's alpha reaches the colour through the multiplier and the alpha through the added
    // term, so all four channels are 0.6.
    const CombinerCycle shadeAlpha {ONE, ZERO_A, SHADE_ALPHA_C, ZERO_D, ONE, A_ZERO, A_ZERO, SHADE};
    // One-cycle cases give both cycles the same selectors, so it does not matter which half of the
    // words is read. In the blender, 0 selects the pixel, 1 the memory, 2 the blend colour and 3
    // the fog for p and m. In blend_transparency red is therefore about 150 * 0.424 + 20 * 0.576 =
    // 75.
    const Case cases[] = {
        {"modulate", modulate, modulate},
        {"lerp_textures", lerpTextures, lerpTextures},
        {"lod_fraction", lodBlend, lodBlend},
        {"chroma_key", chromaKey, chromaKey},
        {"convert_k4_k5", convert, convert},
        {"texel_alpha_plus_shade", alphaScaled, alphaScaled},
        {"shade_alpha", shadeAlpha, shadeAlpha},
        {"two_cycle_lerp_to_env", modulate, envLerp, 0, true},
        {"alpha_compare_threshold", modulate, modulate, 1},
        {"blend_transparency", modulate, modulate, forceBlend | blender1(0, 0, 1, 0)},
        {"blend_fog_over_pixel", modulate, modulate, forceBlend | blender1(3, 2, 0, 0)},
        {"blend_colour_with_memory", modulate, modulate, forceBlend | blender1(2, 1, 1, 1)},
        {"blend_memory_first", modulate, modulate, forceBlend | blender1(1, 0, 2, 0)},
        {"blend_two_cycle_fog_then_memory", modulate, modulate, forceBlend | blender1(0, 2, 3, 0) | blender2(0, 0, 1, 0), true},
        {"blend_two_cycle_memory_twice", modulate, modulate, forceBlend | blender1(0, 0, 1, 0) | blender2(2, 3, 1, 0), true},
    };

    // The positions and screenScale below are made for this size, so the quad covers every pixel.
    constexpr std::uint32_t size = 8;
    // Written in 255ths so that the 8-bit texture holds exactly the value the reference is given.
    const float4 texel0Color {200 / 255.0f, 100 / 255.0f, 40 / 255.0f, 180 / 255.0f};
    const float4 texel1Color {30 / 255.0f, 220 / 255.0f, 128 / 255.0f, 90 / 255.0f};
    const float4 shade {0.75f, 0.5f, 0.25f, 0.6f};
    // The colour already in the target: it is the clear colour of each draw, the blender's memory
    // input and the expected result where the pixel is dropped.
    const float4 memory {20 / 255.0f, 60 / 255.0f, 240 / 255.0f, 1.0f};
    RDPParams params;
    params.primColor = {0.2f, 0.4f, 0.9f, 0.7f};
    params.primLOD = {0.35f, 0.0f};
    params.envColor = {0.9f, 0.1f, 0.5f, 0.3f};
    params.fogColor = {0.1f, 0.8f, 0.3f, 0.45f};
    // The alpha 0.5 is the threshold of the alpha compare case. `modulate` gives alpha 0.42, so
    // that case expects the pixel to be dropped.
    params.blendColor = {0.6f, 0.6f, 0.1f, 0.5f};
    params.keyCenter = {0.5f, 0.25f, 0.125f};
    params.keyScale = {2.0f, 1.5f, 0.75f};
    const std::int32_t k[6] = {175, -43, -89, 222, 114, 42};
    std::copy(std::begin(k), std::end(k), params.convertK);

    // The sets, shared by every case; the render parameters change per case.
    RasterCommonDescriptorSet common(library.get(), false, device.get());
    RasterTextureArrayDescriptorSet textures2D(2, false, device.get());
    RasterTextureArrayDescriptorSet texturesTMEM(2, false, device.get());
    RasterFramebufferDescriptorSet framebufferSet(device.get());
    auto bytes = [](const float4& c) {
        // Red goes into the lowest byte, the order of R8G8B8A8 in little-endian memory. Rounding
        // brings 200 / 255 back to 200.
        return std::uint32_t(std::lround(c.x * 255)) | std::uint32_t(std::lround(c.y * 255)) << 8 |
               std::uint32_t(std::lround(c.z * 255)) << 16 | std::uint32_t(std::lround(c.w * 255)) << 24;
    };
    const std::uint32_t t0 = bytes(texel0Color), t1 = bytes(texel1Color);
    vantil::RenderTexture* texture0 = texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &t0);
    vantil::RenderTexture* texture1 = texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &t1);
    // Fills the whole window first and then replaces entry 1; the other way round, texel 1 would
    // be lost.
    textures2D.fill(texture0, RenderTextureLayout::SHADER_READ);
    textures2D.get()->setTexture(textures2D.gTextures + 1, texture1, RenderTextureLayout::SHADER_READ);
    const std::uint8_t tmemByte = 0;
    // The combiner cases use no palette, but the window's entries still need a texture bound.
    texturesTMEM.fill(texture(vantil::RenderTextureDimension::TEXTURE_1D, 1, 1, RenderFormat::R8_UINT, 1, &tmemByte),
        RenderTextureLayout::SHADER_READ);

    FrameParams frame;
    common.get()->setBuffer(common.FrParams, upload(&frame, sizeof(frame), RenderBufferFlags::CONSTANT));
    common.get()->setBuffer(common.instanceRDPParams, upload(&params, sizeof(params), RenderBufferFlags::STORAGE));
    RDPTile tiles[2];
    GPUTile gpuTiles[2];
    for (std::uint32_t i = 0; i < 2; i++) {
        tiles[i].shifts = tiles[i].shiftt = 1.0f;
        tiles[i].cms = tiles[i].cmt = 2;
        // Tile i points at texture i, which is what makes TEXEL0 and TEXEL1 different colours.
        gpuTiles[i].textureIndex = i;
        gpuTiles[i].textureDimensions = {1.0f, 1.0f, 1.0f};
    }
    common.get()->setBuffer(common.RDPTiles, upload(tiles, sizeof(tiles), RenderBufferFlags::STORAGE));
    common.get()->setBuffer(common.GPUTiles, upload(gpuTiles, sizeof(gpuTiles), RenderBufferFlags::STORAGE));
    RenderIndices indices;
    // Both tiles belong to the draw; with the cases that read TEXEL1, the second is needed.
    indices.rdpTileCount = 2;
    common.get()->setBuffer(common.instanceRenderIndices, upload(&indices, sizeof(indices), RenderBufferFlags::STORAGE));
    FramebufferParams fbParams;
    framebufferSet.get()->setBuffer(framebufferSet.FbParams, upload(&fbParams, sizeof(fbParams), RenderBufferFlags::CONSTANT));
    const std::uint32_t black = 0;
    // One black texel stands in for both the colour and the background depth input of the
    // framebuffer set.
    vantil::RenderTexture* blank = texture(vantil::RenderTextureDimension::TEXTURE_2D, 1, 1, RenderFormat::R8G8B8A8_UNORM, 4, &black);
    framebufferSet.get()->setTexture(framebufferSet.gColor, blank, RenderTextureLayout::SHADER_READ);
    framebufferSet.get()->setTexture(framebufferSet.gBackgroundDepth, blank, RenderTextureLayout::SHADER_READ);

    // Two triangles over the target: positions in pixels, texture coordinates, colour.
    const float positions[6][4] = {{0, 0, 0.5f, 1}, {8, 0, 0.5f, 1}, {0, 8, 0.5f, 1}, {8, 0, 0.5f, 1}, {8, 8, 0.5f, 1}, {0, 8, 0.5f, 1}};
    // All zero: with 1×1 textures one coordinate is as good as another.
    float texcoords[6][2] = {};
    float colors[6][4];
    // The same colour at all six vertices keeps the shade constant over the quad, so one expected
    // value serves every pixel.
    for (auto& c : colors) {
        c[0] = shade.x, c[1] = shade.y, c[2] = shade.z, c[3] = shade.w;
    }
    vantil::RenderBuffer* positionBuffer = upload(positions, sizeof(positions), RenderBufferFlags::VERTEX);
    vantil::RenderBuffer* texcoordBuffer = upload(texcoords, sizeof(texcoords), RenderBufferFlags::VERTEX);
    vantil::RenderBuffer* colorBuffer = upload(colors, sizeof(colors), RenderBufferFlags::VERTEX);
    // Three separate streams; their order must agree with rasterInputSlots.
    const vantil::RenderVertexBufferView vertexViews[] = {{{positionBuffer, 0}, sizeof(positions)}, {{texcoordBuffer, 0}, sizeof(texcoords)},
        {{colorBuffer, 0}, sizeof(colors)}};
    RasterParams raster;
    // Maps pixels to clip space: 0 becomes -1, and 8 becomes 8 * 0.25 - 1 = 1.
    raster.screenScale = {2.0f / size, 2.0f / size};
    raster.screenOffset = {-1.0f, -1.0f};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderParams renderParams;
        // The shader's buffer and the reference take the same renderParams, so the two sides
        // cannot differ in their settings.
        encodeCombiner(renderParams, c.c0, c.c1);
        renderParams.omL = c.omL;
        renderParams.omH = c.twoCycles ? twoCycle : 0;
        common.get()->setBuffer(common.DynamicRenderParams, upload(&renderParams, sizeof(renderParams), RenderBufferFlags::STORAGE));

        reference::RDPPixelInputs inputs;
        inputs.texel0 = texel0Color;
        inputs.texel1 = texel1Color;
        inputs.shade = shade;
        inputs.memory = memory;
        inputs.lodFraction = params.primLOD.x;
        inputs.params = params;
        const reference::RDPPixelResult expected = reference::shadePixel(renderParams, inputs);
        // A dropped pixel leaves the clear colour in place.
        const float4 expectedColor = expected.kept ? expected.color : memory;

        vantil::RenderTexture* target =
            blankTexture(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET, RenderTextureLayout::COLOR_WRITE);
        vantil::RenderTexture* depth =
            blankTexture(size, size, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET, RenderTextureLayout::DEPTH_WRITE);
        const auto framebuffer = makeFramebuffer(target, depth);
        run([&](vantil::RenderCommandList& commands) {
            commands.setFramebuffer(framebuffer.get());
            // The clear puts the memory colour into the target before the quad is blended over it.
            commands.clearColor(0, {memory.x, memory.y, memory.z, memory.w});
            commands.clearDepth(true, false, 1.0f, 0);
            const vantil::RenderViewport viewport {0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
            const vantil::RenderRect scissor {0, 0, std::int32_t(size), std::int32_t(size)};
            commands.setViewports(&viewport, 1);
            commands.setScissors(&scissor, 1);
            commands.setPipeline(uber.getPipeline(false, false, false));
            commands.setGraphicsPipelineLayout(uber.pipelineLayout.get());
            commands.setGraphicsPushConstants(0, &raster);
            commands.setGraphicsDescriptorSet(common.get(), 0);
            commands.setGraphicsDescriptorSet(textures2D.get(), 1);
            commands.setGraphicsDescriptorSet(texturesTMEM.get(), 2);
            commands.setGraphicsDescriptorSet(framebufferSet.get(), 3);
            commands.setVertexBuffers(0, vertexViews, 3, rasterInputSlots.data());
            commands.drawInstanced(6, 1, 0, 0);
            commands.setFramebuffer(nullptr);
        });
        const std::vector<std::uint8_t> rgba = readTexture(target, size, size, RenderFormat::R8G8B8A8_UNORM, 4);
        const int want[4] = {int(std::lround(expectedColor.x * 255)), int(std::lround(expectedColor.y * 255)),
            int(std::lround(expectedColor.z * 255)), int(std::lround(expectedColor.w * 255))};
        int worst = 0;
        for (std::uint32_t i = 0; i < size * size * 4; i++) {
            // i % 4 is the channel. The largest difference over all 64 pixels is kept, so a single
            // wrong pixel or an uncovered corner fails the case.
            worst = std::max(worst, std::abs(int(rgba[i]) - want[i % 4]));
        }
        EXPECT_LE(worst, 1) << "pixel 0: " << int(rgba[0]) << " " << int(rgba[1]) << " " << int(rgba[2]) << " " << int(rgba[3])
                            << ", expected " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
    }
    expectNoValidationErrors();

    // Texturing: an 8×8 quad whose texture coordinates step by `scale` texels
    // per pixel from (u0, v0) at its top-left corner, drawn with texel 0 alone
    // and compared pixel by pixel with the reference's sampling at each
    // pixel's corner. The 4×4 image's red bytes double as palette indices.
    constexpr std::uint32_t FLAG_THREE_POINT = 1u << 5, FLAG_TLUT = 1u << 6, FLAG_TLUT_IA16 = 1u << 7;
    // Goes into omH. The three-point filter sets it as well and adds its own flag, while point
    // sampling leaves both clear.
    constexpr std::uint32_t bilinearFilter = 2u << 12;
    // (0 - 0) * 0 + texel 0 in colour and alpha, so the target shows the sampled texel unchanged.
    const CombinerCycle texel0Only {ZERO_A, ZERO_A, ZERO_C, TEXEL0, A_ZERO, A_ZERO, A_ZERO, TEXEL0};
    constexpr std::uint32_t imageSize = 4;
    std::uint32_t imageBytes[imageSize * imageSize];
    float4 imageTexels[imageSize * imageSize];
    for (std::uint32_t i = 0; i < imageSize * imageSize; i++) {
        // Texel 1 is (60, 41, 224, 101). The factor 53 is odd, so all 16 red bytes differ and each
        // texel picks its own palette entry. Where 255 - i * 31 goes below zero the unsigned value
        // wraps and the mask still yields a byte: i = 9 gives 232.
        const std::uint32_t r = (i * 53 + 7) & 255, g = (i * 97 + 200) & 255, b = (255 - i * 31) & 255, a = (i * 71 + 30) & 255;
        imageBytes[i] = r | g << 8 | b << 16 | a << 24;
        imageTexels[i] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    std::uint16_t palette[256];
    std::vector<std::uint8_t> tmem(4096, 0);
    for (std::uint32_t i = 0; i < 256; i++) {
        // The cast keeps the low 16 bits; as the factor is odd, the 256 entries all differ. Entry
        // 1 is 0xB06B.
        palette[i] = std::uint16_t(i * 0x9e37u + 0x1234u);
        // The palette sits in the upper half of TMEM, one entry every 8 bytes, high byte first:
        // entry 1 puts 0xB0 at 2056 and 0x6B at 2057. The last one ends at 4089, inside the 4096
        // bytes.
        tmem[2048 + i * 8] = std::uint8_t(palette[i] >> 8);
        tmem[2048 + i * 8 + 1] = std::uint8_t(palette[i]);
    }
    // Replaces texel 0's texture from the cases above, which must therefore have been drawn
    // already.
    textures2D.get()->setTexture(textures2D.gTextures,
        texture(vantil::RenderTextureDimension::TEXTURE_2D, imageSize, imageSize, RenderFormat::R8G8B8A8_UNORM, 4, imageBytes),
        RenderTextureLayout::SHADER_READ);
    texturesTMEM.fill(texture(vantil::RenderTextureDimension::TEXTURE_1D, 4096, 1, RenderFormat::R8_UINT, 1, tmem.data()),
        RenderTextureLayout::SHADER_READ);

    struct TextureCase {
        const char* name;
        reference::TextureFilter filter;
        float u0, v0, scale;
        std::uint32_t masks, maskt, cms, cmt;
        float shift = 1.0f;
        // With two fraction bits, 12 is texel 3, the last one of the 4-texel image.
        float ul = 0.0f, lr = 12.0f; // 10.2, both axes
        std::uint32_t tlutFlags = 0;
    };
    // The bilinear and three-point cases start and step in multiples of 1/32. Adding 1/64 puts
    // each coordinate in the middle of such a step, so a small interpolation error cannot move it
    // to the next fraction.
    constexpr float half = 1.0f / 64; // keeps corners inside a 5-bit fraction step
    const TextureCase textureCases[] = {
        {"point_wrap_negative", reference::TextureFilter::point, -3, -5, 1, 4, 4, 0, 0},
        {"point_mirror_negative", reference::TextureFilter::point, -6, -9, 1, 4, 2, 1, 1},
        {"point_clamp_to_tile", reference::TextureFilter::point, -2, -2, 1, 0, 0, 2, 2, 1.0f, 4.0f, 8.0f},
        {"point_magnified_shift", reference::TextureFilter::point, 0, 1, 0.5f, 4, 4, 1, 0, 2.0f},
        {"bilinear_one_to_one", reference::TextureFilter::bilinear, 0.25f + half, 1.5f + half, 1, 4, 4, 0, 0},
        {"bilinear_magnified_mirror", reference::TextureFilter::bilinear, -1.0f + half, 0.125f + half, 0.375f, 2, 4, 1, 1},
        {"bilinear_clamp", reference::TextureFilter::bilinear, -1.0f + half, 1.0f + half, 0.625f, 0, 4, 2, 0},
        {"bilinear_fractional_corner", reference::TextureFilter::bilinear, 1.25f + half, 0.5f + half, 0.5f, 0, 0, 2, 2, 1.0f, 2.0f, 14.0f},
        {"three_point_magnified", reference::TextureFilter::threePoint, 0.5f + half, -0.75f + half, 0.3125f, 4, 4, 0, 1},
        {"three_point_minified_clamp", reference::TextureFilter::threePoint, -0.5f + half, 0.25f + half, 1.375f, 0, 4, 2, 0},
        {"tlut_rgba16_point", reference::TextureFilter::point, -2, 0, 1, 4, 4, 1, 0, 1.0f, 0.0f, 12.0f, FLAG_TLUT},
        {"tlut_ia16_bilinear", reference::TextureFilter::bilinear, 0.75f + half, 0.5f + half, 0.4375f, 4, 4, 0, 0, 1.0f, 0.0f, 12.0f,
            FLAG_TLUT | FLAG_TLUT_IA16},
    };
    for (const TextureCase& c : textureCases) {
        SCOPED_TRACE(c.name);
        RDPTile tile;
        tile.masks = c.masks, tile.maskt = c.maskt, tile.cms = c.cms, tile.cmt = c.cmt;
        tile.shifts = tile.shiftt = c.shift;
        tile.uls = tile.ult = c.ul;
        tile.lrs = tile.lrt = c.lr;
        GPUTile gpuTile;
        gpuTile.textureIndex = 0;
        gpuTile.textureDimensions = {float(imageSize), float(imageSize), 1.0f};
        // The draw still counts two tiles, so both get the case's tile, although the combiner
        // reads only texel 0.
        const RDPTile caseTiles[2] = {tile, tile};
        const GPUTile caseGpuTiles[2] = {gpuTile, gpuTile};
        common.get()->setBuffer(common.RDPTiles, upload(caseTiles, sizeof(caseTiles), RenderBufferFlags::STORAGE));
        common.get()->setBuffer(common.GPUTiles, upload(caseGpuTiles, sizeof(caseGpuTiles), RenderBufferFlags::STORAGE));
        RenderParams renderParams;
        encodeCombiner(renderParams, texel0Only, texel0Only);
        // Bilinear and three-point share the omH setting; the flag on the next line tells them
        // apart.
        renderParams.omH = c.filter == reference::TextureFilter::point ? 0 : bilinearFilter;
        renderParams.flags = c.tlutFlags | (c.filter == reference::TextureFilter::threePoint ? FLAG_THREE_POINT : 0);
        common.get()->setBuffer(common.DynamicRenderParams, upload(&renderParams, sizeof(renderParams), RenderBufferFlags::STORAGE));
        float caseTexcoords[6][2];
        for (std::uint32_t v = 0; v < 6; v++) {
            // Linear in the vertex position, so pixel x has its corner at u0 + x * scale and the
            // right edge lies at u0 + 8 * scale.
            caseTexcoords[v][0] = c.u0 + positions[v][0] * c.scale;
            caseTexcoords[v][1] = c.v0 + positions[v][1] * c.scale;
        }
        const vantil::RenderVertexBufferView caseViews[] = {{{positionBuffer, 0}, sizeof(positions)},
            {{upload(caseTexcoords, sizeof(caseTexcoords), RenderBufferFlags::VERTEX), 0}, sizeof(caseTexcoords)},
            {{colorBuffer, 0}, sizeof(colors)}};

        vantil::RenderTexture* target =
            blankTexture(size, size, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET, RenderTextureLayout::COLOR_WRITE);
        vantil::RenderTexture* depth =
            blankTexture(size, size, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET, RenderTextureLayout::DEPTH_WRITE);
        const auto framebuffer = makeFramebuffer(target, depth);
        run([&](vantil::RenderCommandList& commands) {
            commands.setFramebuffer(framebuffer.get());
            commands.clearColor(0, {0, 0, 0, 0});
            commands.clearDepth(true, false, 1.0f, 0);
            const vantil::RenderViewport viewport {0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
            const vantil::RenderRect scissor {0, 0, std::int32_t(size), std::int32_t(size)};
            commands.setViewports(&viewport, 1);
            commands.setScissors(&scissor, 1);
            commands.setPipeline(uber.getPipeline(false, false, false));
            commands.setGraphicsPipelineLayout(uber.pipelineLayout.get());
            commands.setGraphicsPushConstants(0, &raster);
            commands.setGraphicsDescriptorSet(common.get(), 0);
            commands.setGraphicsDescriptorSet(textures2D.get(), 1);
            commands.setGraphicsDescriptorSet(texturesTMEM.get(), 2);
            commands.setGraphicsDescriptorSet(framebufferSet.get(), 3);
            commands.setVertexBuffers(0, caseViews, 3, rasterInputSlots.data());
            commands.drawInstanced(6, 1, 0, 0);
            commands.setFramebuffer(nullptr);
        });
        const std::vector<std::uint8_t> rgba = readTexture(target, size, size, RenderFormat::R8G8B8A8_UNORM, 4);
        // The reference gets a palette only when a TLUT flag is set; without one the texels are
        // used as colours. It reads the 16-bit entries directly, while the shader has to assemble
        // them from the TMEM bytes.
        const reference::RDPTextureImage image {imageSize, imageSize, imageTexels, c.tlutFlags != 0 ? palette : nullptr,
            (c.tlutFlags & FLAG_TLUT_IA16) != 0};
        int mismatches = 0;
        for (std::uint32_t y = 0; y < size; y++) {
            for (std::uint32_t x = 0; x < size; x++) {
                // The corner is x, not the centre x + 0.5 at which a rasteriser interpolates. In
                // bilinear_magnified_mirror, x = 3 gives s = -1 + 1/64 + 3 * 0.375 = 0.140625.
                const float s = c.u0 + float(x) * c.scale, t = c.v0 + float(y) * c.scale;
                reference::RDPPixelInputs inputs;
                // Texel 1 and memory keep their defaults: the combiner does not select the one,
                // and blending is off for the other.
                inputs.texel0 = reference::sampleTile(tile, image, s, t, c.filter);
                inputs.shade = shade;
                inputs.params = params;
                const float4 want = reference::shadePixel(renderParams, inputs).color;
                const float w[4] = {want.x, want.y, want.z, want.w};
                for (std::uint32_t k = 0; k < 4; k++) {
                    const int got = rgba[(y * size + x) * 4 + k], expected = int(std::lround(w[k] * 255));
                    // The count is raised for each channel that is off by more than one, but only
                    // the first four are printed, which keeps a broken case readable.
                    if (std::abs(got - expected) > 1 && mismatches++ < 4) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got << ", expected " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
