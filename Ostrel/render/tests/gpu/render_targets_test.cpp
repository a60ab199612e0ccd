// Render targets on lavapipe: growth, clears, colour/depth conversions,
// uploads from RDRAM with square console pixels, resolves and downsampling,
// and the framebuffer cache.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "fake_services.h"
#include "library_fixture.h"
#include "ostrel/memory/texture_pool.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/shader_services.h"
#include "recording_command_list.h"

namespace Ostrel {
namespace {

using vantil::RenderFormat;
using vantil::RenderTextureLayout;

using test::randomTexels;

// Four bytes to a texel, which is why the callers pass 4 beside it and index bytes with * 4.
constexpr RenderFormat colorFormat = RenderFormat::R8G8B8A8_UNORM;

// Fixture that pairs real textures on the test device with a FakeRenderWorker recording into the
// fixture's command list. A test makes targets, gives them a size with resize, puts known texels
// in with fill or whiteUpload, records target methods through record, and reads the pixels back
// once the GPU has finished.
class RenderTargetTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before device and list are used.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<test::FakeRenderWorker>(log, device.get(), list.get());
    }
    void TearDown() override {
        // Targets and pool hold GPU textures, so they go before the base class tears down. Left to
        // the fixture's destructor, they would be freed after LibraryTest::TearDown had run.
        targets.clear();
        pool.reset();
        LibraryTest::TearDown();
    }

    // The fixture keeps ownership; the returned pointer survives later calls because the vector
    // moves only the unique_ptrs. The target has been given no size yet, so call resize before
    // using its texture. Tests that share the default address do not look targets up by it.
    GPURenderTarget* makeTarget(RenderTargetType type, std::uint32_t sampleCount = 1, std::uint32_t address = 0x100000) {
        targets.push_back(std::make_unique<GPURenderTarget>(address, type, test::samples(sampleCount), false));
        return targets.back().get();
    }

    // Records on the fixture's list, submits and waits.
    void record(const std::function<void()>& commands) {
        // The list passed in is ignored because target methods reach the list through worker,
        // which was built on it.
        run([&](vantil::RenderCommandList&) { commands(); });
    }

    // Writes tightly packed texels into a single-sampled texture, left in
    // `after`.
    void fill(vantil::RenderTexture* destination, std::uint32_t width, std::uint32_t height, RenderFormat format, std::uint32_t texelSize,
        const void* texels, RenderTextureLayout after = RenderTextureLayout::SHADER_READ) {
        // Widening width first makes the whole product a std::size_t calculation.
        vantil::RenderBuffer* staging = upload(texels, std::size_t(width) * height * texelSize, vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& commands) {
            // The texture must be in the copy layout before the copy is recorded, and the second
            // barrier moves it on to the layout its next user expects.
            const vantil::RenderTextureBarrier toCopy {destination, RenderTextureLayout::COPY_DEST};
            commands.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
            commands.copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(destination),
                vantil::RenderTextureCopyLocation::PlacedFootprint(staging, format, width, height, 1, width));
            const vantil::RenderTextureBarrier toUse {destination, after};
            commands.barriers(vantil::RenderBarrierScope::GRAPHICS | vantil::RenderBarrierScope::COMPUTE, nullptr, 0, &toUse, 1);
        });
    }

    std::vector<std::uint8_t> readColor(vantil::RenderTexture* source, std::uint32_t width, std::uint32_t height) {
        return readTexture(source, width, height, colorFormat, 4);
    }

    // A pooled upload of `width` × `rows` console pixels, every one white and
    // marked changed.
    PooledTexture& whiteUpload(std::uint32_t width, std::uint32_t rows) {
        // Replacing the pool frees the textures of an earlier call, so the returned reference
        // lasts only until the next whiteUpload or TearDown. Callers in a loop have already waited
        // for their previous submission by then.
        pool = std::make_unique<TexturePool>(pooledTextureSetFactory());
        PooledTexture& pooled = pool->use(device.get(), false, width, rows, false);
        // Sizes come from the pooled texture, not from the arguments, so both uploads cover it
        // completely whatever size the pool returned.
        const std::vector<std::uint8_t> white(std::size_t(pooled.width) * pooled.height * 4, 255);
        const std::vector<std::uint8_t> marks(std::size_t(pooled.width) * pooled.height, 1);
        fill(pooled.texture.get(), pooled.width, pooled.height, colorFormat, 4, white.data());
        fill(pooled.byteTexture.get(), pooled.width, pooled.height, RenderFormat::R8_UINT, 1, marks.data());
        return pooled;
    }

    // Declared ahead of worker, so it is constructed first and destroyed after it.
    test::CallLog log;
    std::unique_ptr<test::FakeRenderWorker> worker;
    std::vector<std::unique_ptr<GPURenderTarget>> targets;
    std::unique_ptr<TexturePool> pool;
};

TEST_F(RenderTargetTest, TargetsGrowToTheLargerSizeAndKeepTexturesAndContentsOtherwise) {
    GPURenderTarget* target = makeTarget(RenderTargetType::Color);
    EXPECT_TRUE(target->resize(worker.get(), 5, 3));
    EXPECT_EQ(target->width, 5u);
    EXPECT_EQ(target->height, 3u);
    const std::vector<std::uint8_t> texels = randomTexels(5 * 3, 1);
    fill(target->texture.get(), 5, 3, colorFormat, 4, texels.data());

    const vantil::RenderTexture* texture = target->texture.get();
    // None of these exceeds 5 × 3 on either side, so resize must report no change and leave
    // texture and texels alone.
    for (auto [w, h] : {std::pair {5u, 3u}, {2u, 2u}, {5u, 1u}}) {
        EXPECT_FALSE(target->resize(worker.get(), w, h)) << w << " × " << h;
    }
    EXPECT_EQ(target->texture.get(), texture);
    EXPECT_EQ(readColor(target->texture.get(), 5, 3), texels);

    // Growing one side keeps the other's larger value; the new texture is cleared.
    EXPECT_TRUE(target->resize(worker.get(), 3, 7));
    EXPECT_EQ(target->width, 5u);
    EXPECT_EQ(target->height, 7u);
    record([&] { target->clearColor(worker.get()); });
    // The flag is set by the clear even though this target has a single sample.
    EXPECT_TRUE(target->resolvePending);
    const std::vector<std::uint8_t> cleared = readColor(target->texture.get(), 5, 7);
    for (std::size_t i = 0; i < cleared.size(); i++) {
        // Every fourth byte is alpha, so the expected colour is opaque black.
        ASSERT_EQ(cleared[i], i % 4 == 3 ? 255 : 0) << "byte " << i;
    }
}

TEST_F(RenderTargetTest, ColourAndDepthConvertIntoEachOtherThroughTheConsoleWords) {
    constexpr std::uint32_t w = 8;
    constexpr std::uint32_t h = 4;
    // Console words that survive a depth image: dz (the low two bits) is 0.
    std::mt19937 random(5);
    // Each word becomes the 8-bit colour it expands to. For example 0x8844 holds the five-bit
    // channels 17, 1 and 2, and repeating their top bits below gives 140, 8 and 16.
    std::vector<std::uint8_t> texels;
    for (std::uint32_t i = 0; i < w * h; i++) {
        const std::uint32_t word = random() & 0xFFFC;
        for (std::uint32_t channel : {word >> 11, (word >> 6) & 31, (word >> 1) & 31}) {
            texels.push_back(std::uint8_t((channel << 3) | (channel >> 2)));
        }
        // Alpha stands for bit 0 of the word, which the mask cleared.
        texels.push_back(0);
    }
    GPURenderTarget* color = makeTarget(RenderTargetType::Color);
    GPURenderTarget* depth = makeTarget(RenderTargetType::Depth);
    GPURenderTarget* colorAgain = makeTarget(RenderTargetType::Color);
    GPURenderTarget* depthAgain = makeTarget(RenderTargetType::Depth);
    GPURenderTarget* colorLast = makeTarget(RenderTargetType::Color);
    for (GPURenderTarget* target : {color, depth, colorAgain, depthAgain, colorLast}) {
        target->resize(worker.get(), w, h);
    }
    fill(color->texture.get(), w, h, colorFormat, 4, texels.data());
    record([&] {
        // The copies form a chain, each reading what the one before wrote, so their order matters.
        // Only color was filled. The depth images are never read back themselves; they are judged
        // by the colours made from them.
        depth->copyFromTarget(worker.get(), color, 0, 0, w, h, library.get());
        colorAgain->copyFromTarget(worker.get(), depth, 0, 0, w, h, library.get());
        depthAgain->copyFromTarget(worker.get(), colorAgain, 0, 0, w, h, library.get());
        colorLast->copyFromTarget(worker.get(), depthAgain, 0, 0, w, h, library.get());
        // Two images of the same kind do not convert.
        colorAgain->copyFromTarget(worker.get(), color, 0, 0, w, h, library.get());
    });
    EXPECT_EQ(readColor(colorAgain->texture.get(), w, h), texels) << "colour → depth → colour";
    EXPECT_EQ(readColor(colorLast->texture.get(), w, h), texels) << "depth → colour → depth";
    EXPECT_TRUE(depthAgain->resolvePending);
    expectNoValidationErrors();
}

TEST_F(RenderTargetTest, UploadsFromRdramKeepConsolePixelsSquare) {
    // One sample matches the count makeTarget uses by default.
    library->setupMultisamplingShaders(renderInterface.get(), device.get(), test::samples(1));
    constexpr std::uint32_t size = 16;
    // A console pixel is drawn square at the smaller of the two scales, 1 in both rows, and the
    // spare room on the other axis is split evenly. The first row leaves (8 - 4) / 2 = 2 pixels at
    // the left; the second leaves (4 - 2) / 2 = 1 above, added to the start at 2, giving 3. Right
    // and bottom are exclusive.
    const struct {
        std::array<float, 2> scale;
        std::uint32_t left, top, right, bottom; // the white area
    } rows[] = {
        {{2.0f, 1.0f}, 2, 1, 6, 3}, // wider: 4 × 2 pixels at scale 1, centred across (8 wide)
        {{1.0f, 2.0f}, 0, 3, 4, 5}, // taller: rows 1-2 at 2 px each (2-6), 2 px high centred
    };
    for (const auto& row : rows) {
        GPURenderTarget* target = makeTarget(RenderTargetType::Color);
        target->resize(worker.get(), size, size);
        target->resolutionScale = row.scale;
        // This submits and waits on its own, so it must finish before record opens the list.
        PooledTexture& pooled = whiteUpload(4, 2);
        record([&] {
            // Without the clear, pixels outside the upload would have no defined value to compare
            // with.
            target->clearColor(worker.get());
            // The 1 is the first row to draw, which is why the white area starts at 1 × the
            // vertical scale before centring.
            target->copyFromStorage(worker.get(), &pooled, 4, 2, 1, library.get());
        });
        const std::vector<std::uint8_t> pixels = readColor(target->texture.get(), size, size);
        for (std::uint32_t y = 0; y < size; y++) {
            for (std::uint32_t x = 0; x < size; x++) {
                const bool inside = x >= row.left && x < row.right && y >= row.top && y < row.bottom;
                // Red alone tells white from the cleared black.
                ASSERT_EQ(pixels[(y * size + x) * 4], inside ? 255 : 0)
                    << "scale " << row.scale[0] << " × " << row.scale[1] << " at " << x << ", " << y;
            }
        }
    }
    expectNoValidationErrors();
}

TEST_F(RenderTargetTest, DownsamplingAveragesBlocksAsTheCpu) {
    const struct {
        std::uint32_t width, height, multiplier;
        // Integer division of 3 by 4 would give no columns, so the width is held at one; 8 / 4
        // gives two rows.
        std::uint32_t outWidth, outHeight;
    } rows[] = {
        {6, 4, 1, 6, 4}, // a full-size copy
        {3, 8, 4, 1, 2}, // narrower than the multiplier: one pixel wide
    };
    for (const auto& row : rows) {
        GPURenderTarget* target = makeTarget(RenderTargetType::Color);
        target->resize(worker.get(), row.width, row.height);
        const std::vector<std::uint8_t> texels = randomTexels(row.width * row.height, row.multiplier);
        fill(target->texture.get(), row.width, row.height, colorFormat, 4, texels.data());
        target->downsampleMultiplier = row.multiplier;
        record([&] { target->downsample(worker.get(), library.get()); });
        ASSERT_NE(target->downsampledTexture, nullptr);
        EXPECT_EQ(target->downsampledMultiplier, row.multiplier);
        const std::vector<std::uint8_t> result = readColor(target->downsampledTexture.get(), row.outWidth, row.outHeight);
        const std::uint32_t m = row.multiplier;
        for (std::uint32_t y = 0; y < row.outHeight; y++) {
            for (std::uint32_t x = 0; x < row.outWidth; x++) {
                for (std::uint32_t c = 0; c < 4; c++) {
                    // The block, clamped to the image.
                    std::uint32_t sum = 0;
                    for (std::uint32_t j = 0; j < m; j++) {
                        for (std::uint32_t i = 0; i < m; i++) {
                            // In the 3-wide image the block reads columns 0, 1, 2 and 2 again: the
                            // edge texel is repeated, not skipped.
                            const std::uint32_t sx = std::min(x * m + i, row.width - 1);
                            const std::uint32_t sy = std::min(y * m + j, row.height - 1);
                            sum += texels[(sy * row.width + sx) * 4 + c];
                        }
                    }
                    // Repeated texels count towards the divisor, so it stays m * m. A sum of 1000
                    // over 16 is 62.5 and rounds to 63.
                    const int expected = int((float(sum) / float(m * m)) + 0.5f);
                    EXPECT_NEAR(result[(y * row.outWidth + x) * 4 + c], expected, 1) << "multiplier " << m << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(RenderTargetTest, ResolvingASingleSampledTargetDoesNothing) {
    GPURenderTarget* target = makeTarget(RenderTargetType::Color);
    target->resize(worker.get(), 4, 4);
    EXPECT_EQ(target->resolveTexture, nullptr);
    EXPECT_EQ(target->getResolvedTexture(), target->texture.get());
    // Marked pending first, so an empty recording cannot be explained by there being nothing to
    // resolve.
    target->markResolvePending();
    test::RecordingCommandList commands;
    // A second worker on a recording list shows which commands resolve issues; nothing is
    // submitted.
    test::FakeRenderWorker recorder(log, device.get(), &commands);
    target->resolve(&recorder, library.get());
    EXPECT_TRUE(commands.calls.empty());
    // The flag stays set because no resolve took place.
    EXPECT_TRUE(target->resolvePending);
}

TEST_F(RenderTargetTest, ShaderAndHardwareResolvesOfFourSamplesAgree) {
    constexpr std::uint32_t w = 6;
    constexpr std::uint32_t h = 4;
    std::vector<std::uint8_t> resolved[2];
    for (bool hardware : {true, false}) {
        GPURenderTarget* target = makeTarget(RenderTargetType::Color, 4);
        target->resize(worker.get(), w, h);
        ASSERT_NE(target->resolveTexture, nullptr);
        // At 1.25 × 1 the four columns start half a pixel in: pixels 0 and 4
        // are half covered, so their samples differ.
        target->resolutionScale = {1.25f, 1.0f};
        PooledTexture& pooled = whiteUpload(4, h);
        // Chooses the path resolve takes, so it is set before the commands are recorded.
        library->hardwareResolve = hardware;
        record([&] {
            target->clearColor(worker.get());
            target->copyFromStorage(worker.get(), &pooled, 4, h, 0, library.get());
            target->resolve(worker.get(), library.get());
        });
        EXPECT_FALSE(target->resolvePending);
        // Index 0 holds the hardware result, index 1 the shader result.
        resolved[hardware ? 0 : 1] = readColor(target->resolveTexture.get(), w, h);
    }
    for (std::size_t i = 0; i < resolved[0].size(); i++) {
        EXPECT_NEAR(resolved[0][i], resolved[1][i], 1) << "byte " << i;
    }
    // Agreement alone would also hold for two blank images. One to three white samples of four
    // average about 64 to 191, so these bounds require a true mix in pixel 0, while pixel 2 is
    // fully covered and must be pure white.
    const std::uint8_t edge = resolved[1][0];
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
    EXPECT_EQ(resolved[1][2 * 4], 255);
    expectNoValidationErrors();
}

TEST_F(RenderTargetTest, TheFramebufferCacheDropsEveryEntryOfARemovedTargetAndNoOther) {
    // Declared before the cache, so the targets it hands out outlive the cache entries pointing at
    // them.
    GPURenderTargetManager manager;
    auto target = [&](std::uint32_t address, RenderTargetType type) {
        GPURenderTarget* made = manager.get({address, 4, 2, type});
        // All targets get the same size, so any colour and depth pair can share a framebuffer.
        made->resize(worker.get(), 4, 4);
        return made;
    };
    GPURenderTarget* colorA = target(0x100000, RenderTargetType::Color);
    GPURenderTarget* colorB = target(0x200000, RenderTargetType::Color);
    GPURenderTarget* depth = target(0x300000, RenderTargetType::Depth);
    GPURenderTarget* otherDepth = target(0x400000, RenderTargetType::Depth);
    // A missing attachment leaves its half of the key at the default, which keeps colour-only and
    // depth-only entries distinct. The 4 and 2 repeat those given to the manager.
    auto key = [](const GPURenderTarget* color, const GPURenderTarget* depthTarget) {
        FramebufferKey result;
        if (color != nullptr) {
            result.colorKey = {color->address, 4, 2, RenderTargetType::Color};
        }
        if (depthTarget != nullptr) {
            result.depthKey = {depthTarget->address, 4, 2, RenderTargetType::Depth};
        }
        return result;
    };

    GPUFramebufferCache cache(device.get());
    const struct {
        GPURenderTarget* color;
        // The first two pairs share depth and the middle two share colorB, so each removal below
        // has to search more than one kind of entry.
        GPURenderTarget* depth;
    } pairs[] = {{colorA, depth}, {colorB, depth}, {colorB, nullptr}, {nullptr, otherDepth}};
    for (const auto& pair : pairs) {
        FramebufferCacheEntry* entry = cache.get(key(pair.color, pair.depth), pair.color, pair.depth);
        ASSERT_NE(entry->framebuffer, nullptr);
        EXPECT_TRUE(entry->framebuffer->isValid());
        // The read-only depth variant exists exactly when the entry has a depth target.
        EXPECT_EQ(entry->depthReadOnlyFramebuffer != nullptr, pair.depth != nullptr);
        EXPECT_EQ(cache.get(key(pair.color, pair.depth), pair.color, pair.depth), entry) << "made once";
    }
    EXPECT_EQ(cache.entries.size(), 4u);

    // Takes out both entries using depth, leaving colorB alone and otherDepth alone.
    cache.removeTarget(depth);
    ASSERT_EQ(cache.entries.size(), 2u);
    for (const auto& [hash, entry] : cache.entries) {
        EXPECT_NE(entry.depthTarget, depth);
    }
    // The colorB and depth entry is already gone, so this drops just the colour-only one.
    cache.removeTarget(colorB);
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.entries.begin()->second.depthTarget, otherDepth);
    cache.clear();
    EXPECT_TRUE(cache.entries.empty());
    expectNoValidationErrors();
}

} // namespace
} // namespace Ostrel
