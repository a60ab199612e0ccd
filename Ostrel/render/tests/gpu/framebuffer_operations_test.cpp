// Framebuffer operations on the GPU: tile copies of a render target's region
// and reinterpretations of a copy at another pixel size and format. The order
// and the set-up decisions are checked on a recording command list (copies
// before reinterpretations, one discard per new texture, reuse and growth of
// textures, depth converted first, destination sizes); the pixels on
// lavapipe against the CPU: a copy equals the target's region, a
// reinterpretation equals the CPU's reading of the source's console bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_services.h"
#include "library_fixture.h"
#include "ostrel/render/framebuffer_operations.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/shader_services.h"
#include "recording_command_list.h"

namespace Ostrel::operations_test {
namespace {

using vantil::RenderFormat;
using vantil::RenderTextureLayout;

// Tests put framebuffers at the first address; the second stays empty, for the request that must
// find nothing. They are 0x80000 bytes apart, far more than the largest image here (128 × 64 at 16
// bits, 0x4000 bytes).
constexpr std::uint32_t imageAddress = 0x100000;
constexpr std::uint32_t otherAddress = 0x180000;
constexpr std::uint8_t formatIntensity = 4;
constexpr std::uint8_t pixelSize8 = 1;
// Pattern value that leaves colours undithered, so the CPU reference needs no thresholds.
constexpr std::uint32_t noDither = 3;

// Builds a copy request for a region in console pixels, with right and bottom exclusive: 48 to 80
// is 32 pixels wide. The tile is declared 16-bit, so a test with another source size overwrites
// `tile.siz` afterwards.
FramebufferOperation tileCopy(
    std::uint64_t id, std::uint32_t address, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom) {
    FramebufferTile tile;
    tile.address = address;
    tile.siz = pixelSize16;
    tile.left = left;
    tile.top = top;
    tile.right = right;
    tile.bottom = bottom;
    tile.lineWidth = right - left;
    tile.ditherPattern = noDither;
    return FramebufferManager::makeCreateTileCopy(id, tile);
}

// Builds a request that reads copy `source` as pixels of another size and stores the result as
// copy `destination`. The source is named by copy id, not by address, so a tile copy with that id
// has to be among the operations or already held by the manager.
FramebufferOperation reinterpretation(
    std::uint64_t source, std::uint8_t srcSiz, std::uint64_t destination, std::uint8_t dstSiz, std::uint8_t dstFmt = formatRGBA) {
    FramebufferOperation::ReinterpretTile fields;
    fields.srcTileId = source;
    fields.srcSiz = srcSiz;
    fields.srcFmt = formatRGBA;
    fields.dstTileId = destination;
    fields.dstSiz = dstSiz;
    fields.dstFmt = dstFmt;
    fields.ulScaleS = fields.ulScaleT = true;
    return FramebufferManager::makeReinterpretTile(fields);
}

// Indices of the lines that start with `prefix`.
std::vector<std::size_t> linesOf(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < calls.size(); i++) {
        // rfind with position 0 can match nowhere but at the start, so this is a prefix test that
        // does not search the rest of the line.
        if (calls[i].rfind(prefix, 0) == 0) {
            found.push_back(i);
        }
    }
    // Indices come out in ascending order; the order checks rely on front() being the first such
    // call and back() the last.
    return found;
}

// Runs the same set-up and recording code against two command lists. `recorder` writes to a list
// that keeps the calls as text, for checks of order and counts; `worker` writes to the fixture's
// GPU list, for checks of pixels. Both work on one manager, one set of targets and one pool, so a
// test can prepare targets on the GPU and then inspect the recorded calls.
class FramebufferOperationTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A fatal failure in the base set-up returns here but does not stop this function by
        // itself. Going on would use a device or library that may not exist. GoogleTest still
        // calls TearDown afterwards, so that must cope with a null pool.
        if (HasFatalFailure()) {
            return;
        }
        // The shaders and the targets are given the same sample count, one; the pipelines have to
        // match the targets they draw into.
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), test::samples(1));
        targets.setMultisampling(test::samples(1));
        worker = std::make_unique<test::FakeRenderWorker>(log, device.get(), list.get());
        recorder = std::make_unique<test::FakeRenderWorker>(log, device.get(), &commands);
        pool = std::make_unique<TexturePool>(pooledTextureSetFactory());
        // `recording` holds plain pointers, so the pool, targets and library must outlive its use,
        // and it has to be filled after the pool is made.
        recording.pool = pool.get();
        recording.targets = &targets;
        recording.shaderLibrary = library.get();
    }
    // Frees what was made on the device before the base fixture's TearDown. The manager and
    // targets are members and would otherwise keep their textures until the fixture object is
    // destroyed, which is later. Tile copies go before the pool that serves them.
    void TearDown() override {
        clearTileCopies(manager);
        manager.dummyTLUT.reset();
        manager.reinterpretSets.clear();
        targets.destroyAll();
        pool.reset();
        LibraryTest::TearDown();
    }

    // A framebuffer last drawn as colour, with its colour target at scale 1.
    Framebuffer& drawnFramebuffer(std::uint32_t address, std::uint8_t siz, std::uint32_t width, std::uint32_t height) {
        Framebuffer& framebuffer = manager.get(address, siz, width, height);
        // Marks the colour target as the latest one, so a tile copy needs no conversion first. The
        // depth test overwrites this with 2.
        framebuffer.lastTargetType = 1;
        framebuffer.fmt = formatRGBA;
        GPURenderTarget* target = colorTarget(framebuffer);
        // The resize goes through `worker`, which records on the fixture's list, so it has to
        // happen inside run while that list is open.
        run([&](vantil::RenderCommandList&) { target->resize(worker.get(), width, height); });
        // The reference points into the manager and must not be used after `framebuffers` is
        // cleared.
        return framebuffer;
    }

    // Looks the target up by address, width, pixel size and kind. The same framebuffer therefore
    // leads to the same target, which lets a test fill it after drawnFramebuffer has sized it.
    GPURenderTarget* colorTarget(const Framebuffer& framebuffer) {
        return targets.get(RenderTargetKey {framebuffer.addressStart, framebuffer.width, framebuffer.siz, RenderTargetType::Color});
    }

    // Both passes on the recording list (the list emptied first).
    void recordOnList(const std::vector<FramebufferOperation>& operations) {
        // Counts and indices in the checks refer to this one recording; calls left from an earlier
        // one would be counted again.
        commands.calls.clear();
        grown.clear();
        setupAndRecordOperations(manager, recorder.get(), operations, {1.0f, 1.0f}, grown, recording);
    }

    // Both passes on lavapipe, executed and waited for.
    void recordOnGPU(const std::vector<FramebufferOperation>& operations, std::array<float, 2> scale = {1.0f, 1.0f}) {
        grown.clear();
        // The lambda ignores its list argument because `worker` already holds that same list.
        run([&](vantil::RenderCommandList&) { setupAndRecordOperations(manager, worker.get(), operations, scale, grown, recording); });
    }

    // Random RGBA8 texels written into the colour target (alpha 0 or the
    // coverage unit 7, as 16-bit colour keeps it).
    std::vector<std::uint8_t> fillTarget(GPURenderTarget* target, unsigned seed, bool fiveBitColour) {
        std::vector<std::uint8_t> texels = test::randomTexels(target->width * target->height, seed);
        for (std::size_t i = 0; i < texels.size(); i++) {
            if (i % 4 == 3) {
                // Every fourth byte is alpha; its lowest random bit chooses between no coverage
                // and full coverage.
                texels[i] = (texels[i] & 1) != 0 ? 7 : 0;
            } else if (fiveBitColour) {
                // Reduces to five bits and widens again: 100 >> 3 is 12, and 96 | 3 gives 99.
                // Encoding 99 yields 12 again, so nothing more is lost.
                const std::uint8_t c = texels[i] >> 3;
                texels[i] = std::uint8_t((c << 3) | (c >> 2));
            }
        }
        writeTarget(target, texels);
        return texels;
    }

    // RGBA8 texels, the target's size, written into the colour target.
    void writeTarget(GPURenderTarget* target, const std::vector<std::uint8_t>& texels) {
        // Rows are copied with the target's width as their pitch, so `texels` must hold width ×
        // height × 4 bytes without padding.
        vantil::RenderBuffer* staging = upload(texels, vantil::RenderBufferFlags::NONE);
        run([&](vantil::RenderCommandList& list) {
            // The texture must be in COPY_DEST during the copy, and goes to SHADER_READ afterwards
            // so that the tile copy can sample it.
            const vantil::RenderTextureBarrier toCopy {target->texture.get(), RenderTextureLayout::COPY_DEST};
            list.barriers(vantil::RenderBarrierScope::COPY, nullptr, 0, &toCopy, 1);
            list.copyTextureRegion(vantil::RenderTextureCopyLocation::Subresource(target->texture.get()),
                vantil::RenderTextureCopyLocation::PlacedFootprint(
                    staging, RenderFormat::R8G8B8A8_UNORM, target->width, target->height, 1, target->width));
            const vantil::RenderTextureBarrier toRead {target->texture.get(), RenderTextureLayout::SHADER_READ};
            list.barriers(vantil::RenderBarrierScope::GRAPHICS, nullptr, 0, &toRead, 1);
        });
    }

    // The copy's texture, rows tightly packed (its whole allocated size).
    std::vector<std::uint8_t> readCopy(std::uint64_t id) {
        // Throws if the id was never requested. Since allocated sizes are rounded up, callers must
        // step rows by `textureWidth`, not by `width`: a 30-pixel copy has rows of 32.
        const TileCopy& copy = manager.tileCopies.at(id);
        return readTexture(copy.texture.get(), copy.textureWidth, copy.textureHeight, RenderFormat::R8G8B8A8_UNORM, 4);
    }

    // Shared by both workers.
    test::CallLog log;
    test::RecordingCommandList commands;
    std::unique_ptr<test::FakeRenderWorker> worker;   // records on the fixture's GPU list
    std::unique_ptr<test::FakeRenderWorker> recorder; // records on `commands`
    std::unique_ptr<TexturePool> pool;
    GPURenderTargetManager targets;
    FramebufferManager manager;
    // Non-owning pointers handed to each recording. No texture cache is set, which the palette
    // test depends on.
    OperationRecording recording;
    // Filled by setupAndRecordOperations and emptied before each call, so it speaks for the latest
    // recording alone.
    std::vector<RenderTarget*> grown;
};

// ---- Set-up and order, on a recording command list ------------------------------

TEST_F(FramebufferOperationTest, AMissingFramebufferOrASourceWithoutTextureRecordsNothing) {
    // Requests that cannot be served must leave a failed entry behind and put no draw, dispatch or
    // discard on the list.
    struct Case {
        const char* name;
        FramebufferOperation operation;
        // The copy that carries the failure. For the tile copy it is the requested id; for the
        // reinterpretation it is the source, 5, and not the destination, 6.
        std::uint64_t failedId;
    };
    const Case cases[] = {
        {"tile copy of an address without a framebuffer", tileCopy(1, otherAddress, 0, 0, 8, 8), 1},
        {"reinterpretation of a copy never made", reinterpretation(5, pixelSize16, 6, pixelSize32), 5},
    };
    // A framebuffer does exist, but at the other address, so the first case fails on the lookup by
    // address and not on an empty manager.
    drawnFramebuffer(imageAddress, pixelSize16, 32, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordOnList({c.operation});
        // at() also checks that the failed entry is kept in the map, as it throws for an unknown
        // id.
        EXPECT_TRUE(manager.tileCopies.at(c.failedId).failed);
        EXPECT_EQ(manager.tileCopies.at(c.failedId).texture, nullptr);
        EXPECT_TRUE(commands.matching("draw").empty());
        EXPECT_TRUE(commands.matching("dispatch").empty());
        EXPECT_TRUE(commands.matching("discardTexture").empty());
        EXPECT_TRUE(grown.empty());
    }
}

// The dispatch samples copy 1, so that copy must be drawn beforehand. Recording in two passes puts
// both draws ahead of the dispatch even though the second copy is requested after the
// reinterpretation.
TEST_F(FramebufferOperationTest, CopiesAreDrawnBeforeAnyReinterpretationAndNewTexturesDiscardedOnce) {
    drawnFramebuffer(imageAddress, pixelSize16, 64, 32);
    // A copy, a reinterpretation of it, then a second copy: both copies are
    // drawn before the dispatch that reads the first.
    const std::vector<FramebufferOperation> operations = {
        tileCopy(1, imageAddress, 0, 0, 16, 8), reinterpretation(1, pixelSize16, 2, pixelSize32), tileCopy(3, imageAddress, 16, 8, 48, 24)};
    recordOnList(operations);
    // Each tile copy shows up as one draw with this text, so the two copies give two lines.
    const std::vector<std::size_t> draws = linesOf(commands.calls, "draw 3 1");
    const std::vector<std::size_t> dispatches = linesOf(commands.calls, "dispatch");
    const std::vector<std::size_t> discards = linesOf(commands.calls, "discardTexture");
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(dispatches.size(), 1u);
    // The 16 × 8 copy at 16 bits becomes 8 × 8 at 32 bits, which fits one 8 × 8 group.
    EXPECT_EQ(commands.calls[dispatches[0]], "dispatch 1 1 1") << "8 × 8 destination pixels";
    EXPECT_LT(draws.back(), dispatches.front());
    // Two tile copies and the reinterpretation's destination each create a texture.
    ASSERT_EQ(discards.size(), 3u) << "one per created texture";
    EXPECT_LT(discards.back(), draws.front()) << "new contents go before anything is drawn into them";
    for (std::uint64_t id : {1u, 2u, 3u}) {
        // The flag asks for a discard and is cleared once that is recorded. If it stayed set, the
        // next list would throw away contents that are still wanted.
        EXPECT_FALSE(manager.tileCopies.at(id).textureCreated) << id;
    }

    // The next workload with the same requests reuses every texture.
    recordOnList(operations);
    // Same ids and sizes, so no texture is created, but the copies and the dispatch are recorded
    // again because the target's pixels may have changed.
    EXPECT_TRUE(commands.matching("discardTexture").empty());
    EXPECT_EQ(linesOf(commands.calls, "draw 3 1").size(), 2u);
    EXPECT_EQ(linesOf(commands.calls, "dispatch").size(), 1u);
}

// Walks one copy id through growing and shrinking requests. The steps depend on each other: each
// one starts from the texture the previous step left.
TEST_F(FramebufferOperationTest, ATextureIsReusedAtTheSameSizeAndRecreatedRoundedTo32WhenLarger) {
    drawnFramebuffer(imageAddress, pixelSize16, 128, 64);
    struct Step {
        const char* name;
        std::uint32_t right, bottom; // the region from (0, 0)
        std::uint32_t textureWidth, textureHeight;
        bool recreated;
    };
    // Sides round up to a multiple of 32, so 40 becomes 64 and 70 becomes 96. The 20 × 10 request
    // fits the existing 32 × 32 texture and keeps it; growing one side is enough to replace it.
    const Step steps[] = {
        {"first request", 30, 30, 32, 32, true},
        {"same size", 30, 30, 32, 32, false},
        {"smaller", 20, 10, 32, 32, false},
        {"wider", 40, 30, 64, 32, true},
        {"taller", 40, 70, 64, 96, true},
    };
    const vantil::RenderTexture* last = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        recordOnList({tileCopy(1, imageAddress, 0, 0, step.right, step.bottom)});
        const TileCopy& copy = manager.tileCopies.at(1);
        // `width` and `height` follow the request, while the texture's own size changes only on
        // recreation. Code that reads the texture needs both.
        EXPECT_EQ(copy.width, step.right);
        EXPECT_EQ(copy.height, step.bottom);
        EXPECT_EQ(copy.textureWidth, step.textureWidth);
        EXPECT_EQ(copy.textureHeight, step.textureHeight);
        // A kept texture is the same object; a recreated one is told by the
        // discard (the heap may hand the new object the old one's address).
        if (!step.recreated) {
            EXPECT_EQ(copy.texture.get(), last);
        }
        EXPECT_EQ(commands.matching("discardTexture").size(), step.recreated ? 1u : 0u);
        // Kept as an address for comparison and never dereferenced, since a later step may have
        // destroyed the object.
        last = copy.texture.get();
    }
}

// The region 48 to 80 by 20 to 40 overhangs a 64 × 32 target, which leaves 64 - 48 = 16 columns
// and 32 - 20 = 12 rows to draw.
TEST_F(FramebufferOperationTest, ARegionPastTheTargetCopiesOnlyThePartInside) {
    drawnFramebuffer(imageAddress, pixelSize16, 64, 32);
    recordOnList({tileCopy(1, imageAddress, 48, 20, 80, 40)});
    // Viewport and scissor of the draw: 16 × 12 of the 32 × 20 asked for.
    EXPECT_EQ(commands.matching("setScissors"), std::vector<std::string> {"setScissors 0 0 16 12"});
    EXPECT_EQ(manager.tileCopies.at(1).width, 32u) << "the copy keeps the size asked for";
}

// When the latest contents are depth, they have to reach the colour target before the tile copy
// samples it. This checks that the conversion is drawn first, covers just the modified area, and
// clears the state that asked for it.
TEST_F(FramebufferOperationTest, AFramebufferLastDrawnAsDepthIsConvertedOverItsModifiedAreaFirst) {
    Framebuffer& framebuffer = drawnFramebuffer(imageAddress, pixelSize16, 64, 32);
    framebuffer.usedAsDepth = true;
    // 2 stands for depth here, against the 1 that drawnFramebuffer sets for colour.
    framebuffer.lastTargetType = 2;
    framebuffer.modifiedRect = FixedRect(4 * 8 + 1, 4 * 2, 4 * 20 + 2, 4 * 10 + 3); // (8.25, 2) to (20.5, 10.75)
    // The depth target shares the address, width and pixel size and differs in kind. It needs a
    // texture of its own for the conversion to read, hence the resize.
    GPURenderTarget* depth = targets.get(RenderTargetKey {imageAddress, 64, pixelSize16, RenderTargetType::Depth});
    run([&](vantil::RenderCommandList&) { depth->resize(worker.get(), 64, 32); });

    recordOnList({tileCopy(1, imageAddress, 0, 0, 32, 16)});
    const std::vector<std::size_t> draws = linesOf(commands.calls, "draw 3 1");
    ASSERT_EQ(draws.size(), 2u) << "the conversion, then the copy";
    // The conversion's scissor: left and top truncated, right and bottom
    // rounded up.
    const std::vector<std::string> scissors = commands.matching("setScissors");
    ASSERT_EQ(scissors.size(), 2u);
    // In quarter pixels the edges are 33, 8, 82 and 43. 33 / 4 truncates to 8, while 82 / 4 = 20.5
    // and 43 / 4 = 10.75 round up to 21 and 11, so partly covered pixels are converted too.
    EXPECT_EQ(scissors[0], "setScissors 8 2 21 11");
    EXPECT_EQ(scissors[1], "setScissors 0 0 32 16");
    // With the type reset and the rectangle empty, a further copy finds no modified depth left to
    // convert.
    EXPECT_EQ(framebuffer.lastTargetType, 0u);
    EXPECT_TRUE(framebuffer.modifiedRect.isNull());
}

// The destination covers the same console bytes as the source row, so its width is the source's
// width times source bits over destination bits; the height stays.
TEST_F(FramebufferOperationTest, AReinterpretationSizesItsDestinationByThePixelSizes) {
    drawnFramebuffer(imageAddress, pixelSize16, 64, 32);
    struct Case {
        const char* name;
        std::uint8_t srcSiz, dstSiz;
        std::uint32_t width;
        // Source pixels per destination pixel: 2 when two 16-bit pixels form one 32-bit pixel, 0.5
        // when one pixel is split in two.
        float sampleScale;
    };
    // The source copy is 20 × 6 pixels.
    const Case cases[] = {
        {"16 to 32 bits", pixelSize16, pixelSize32, 10, 2.0f},
        {"32 to 16 bits", pixelSize32, pixelSize16, 40, 0.5f},
        {"16 to 8 bits", pixelSize16, pixelSize8, 40, 0.5f},
        {"same size", pixelSize16, pixelSize16, 20, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Region 4 to 24 by 2 to 8 gives the 20 × 6 source. The tile copy stays declared as 16-bit
        // in every case; the width follows `srcSiz` of the reinterpretation.
        recordOnList({tileCopy(1, imageAddress, 4, 2, 24, 8), reinterpretation(1, c.srcSiz, 2, c.dstSiz)});
        const TileCopy& destination = manager.tileCopies.at(2);
        EXPECT_EQ(destination.width, c.width);
        EXPECT_EQ(destination.height, 6u);
        // Exact comparison is fine, as 0.5, 1 and 2 have exact float values.
        EXPECT_EQ(destination.sampleScale, c.sampleScale);
        EXPECT_EQ(destination.originX, 4u) << "the source's dither origin";
        EXPECT_EQ(destination.originY, 2u);
        // Groups of 8 rounded up: width 10 takes 2, width 20 takes 3 and width 40 takes 5; the 6
        // rows fit one.
        EXPECT_EQ(commands.matching("dispatch"), std::vector<std::string> {"dispatch " + std::to_string((c.width + 7) / 8) + " 1 1"});
    }
}

// The shader's palette binding must hold some texture even when no palette is found, so the
// manager keeps one placeholder for that.
TEST_F(FramebufferOperationTest, AReinterpretationWithoutAPaletteBindsThePlaceholder) {
    drawnFramebuffer(imageAddress, pixelSize16, 64, 32);
    // Format 2 is the one format in these tests that is given a palette hash, which is added for
    // the second recording.
    FramebufferOperation indexed = reinterpretation(1, pixelSize16, 2, pixelSize8, 2);
    recordOnList({tileCopy(1, imageAddress, 0, 0, 16, 8), indexed});
    ASSERT_NE(manager.dummyTLUT, nullptr);
    const vantil::RenderTexture* placeholder = manager.dummyTLUT.get();
    // A palette hash the (absent) texture cache does not hold also falls
    // back to it; the placeholder is made once.
    indexed.reinterpretTile.tlutHash = 0x1234;
    recordOnList({tileCopy(1, imageAddress, 0, 0, 16, 8), indexed});
    EXPECT_EQ(manager.dummyTLUT.get(), placeholder);
    // The second list uses the first list's descriptor set again. Without the rewind the vector
    // would grow by one with each recording.
    EXPECT_EQ(manager.reinterpretSets.size(), 1u) << "the index is rewound for every list";
}

// ---- Pixels on lavapipe ---------------------------------------------------------------

TEST_F(FramebufferOperationTest, ATileCopyHoldsTheTargetsRegion) {
    Framebuffer& framebuffer = drawnFramebuffer(imageAddress, pixelSize16, 48, 24);
    // Colours keep all eight bits here: a tile copy moves texels as they are and does not pass
    // them through 16-bit pixels.
    const std::vector<std::uint8_t> texels = fillTarget(colorTarget(framebuffer), 5, false);
    struct Case {
        const char* name;
        std::uint32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {"inside", 5, 3, 29, 17},
        {"past the right and bottom edges", 40, 16, 60, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordOnGPU({tileCopy(1, imageAddress, c.left, c.top, c.right, c.bottom)});
        const TileCopy& copy = manager.tileCopies.at(1);
        const std::vector<std::uint8_t> copied = readCopy(1);
        // Only the part inside the 48 × 24 target is compared. For the second case that is 48 - 40
        // = 8 by 24 - 16 = 8 pixels; the rest of the copy has no defined reference.
        const std::uint32_t width = std::min(c.right, 48u) - c.left;
        const std::uint32_t height = std::min(c.bottom, 24u) - c.top;
        for (std::uint32_t y = 0; y < height; y++) {
            for (std::uint32_t x = 0; x < width; x++) {
                for (std::uint32_t k = 0; k < 4; k++) {
                    // The two images have different row lengths: the copy steps by its allocated
                    // width, the target by 48.
                    ASSERT_EQ(copied[(y * copy.textureWidth + x) * 4 + k], texels[((c.top + y) * 48 + c.left + x) * 4 + k])
                        << "at " << x << ", " << y;
                }
            }
        }
    }
}

// The console value of an RGBA8 texel at a pixel size (no dither).
std::uint32_t encodeTexel(const std::uint8_t* texel, std::uint8_t siz) {
    // 32-bit pixels hold the channels unchanged with red in the top byte.
    if (siz == pixelSize32) {
        return std::uint32_t {texel[0]} << 24 | std::uint32_t {texel[1]} << 16 | std::uint32_t {texel[2]} << 8 | texel[3];
    }
    // Packs 5-5-5-1 by dropping the low three bits of each colour. Alpha counts in eighths of
    // coverage, so 7 sets the last bit and 0 clears it: {255, 0, 0, 7} becomes 0xF801.
    return std::uint32_t(texel[0] >> 3) << 11 | std::uint32_t(texel[1] >> 3) << 6 | std::uint32_t(texel[2] >> 3) << 1 |
        (texel[3] >= 4 ? 1u : 0u);
}

// A destination value read as a colour at its size and format.
std::array<std::uint8_t, 4> decodeValue(std::uint32_t value, std::uint8_t siz, std::uint8_t fmt) {
    // Same widening as the colour in fillTarget, so 12 becomes 99 again.
    const auto widen = [](std::uint32_t c) { return std::uint8_t((c << 3) | (c >> 2)); };
    if (siz == pixelSize32) {
        return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
    }
    if (siz == pixelSize16 && fmt == formatRGBA) {
        return {widen(value >> 11), widen((value >> 6) & 31), widen((value >> 1) & 31), std::uint8_t((value & 1) != 0 ? 7 : 0)};
    }
    // Any other size or format is read as intensity, the low byte in all four channels. This is
    // right for the I8 case; other formats would need a branch of their own.
    const auto i = std::uint8_t(value);
    return {i, i, i, i};
}

// Rebuilds each source row as console bytes on the CPU, regroups them at the destination's pixel
// size and decodes them, then compares with what the GPU wrote. Pixel boundaries move while byte
// order stays.
TEST_F(FramebufferOperationTest, AReinterpretationEqualsTheCPUReadingOfTheSourceBytes) {
    struct Case {
        const char* name;
        std::uint8_t srcSiz, dstSiz, dstFmt;
    };
    const Case cases[] = {
        {"RGBA16 read as RGBA32", pixelSize16, pixelSize32, formatRGBA},
        {"RGBA32 read as RGBA16", pixelSize32, pixelSize16, formatRGBA},
        {"RGBA16 read as I8", pixelSize16, pixelSize8, formatIntensity},
    };
    constexpr std::uint32_t width = 24, height = 8;
    constexpr std::uint32_t left = 4, top = 2, right = 20, bottom = 7; // 16 × 5 pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use the same address and copy ids with different pixel sizes, so copies,
        // framebuffers and targets left from the previous case are dropped first.
        clearTileCopies(manager);
        manager.framebuffers.clear();
        targets.destroyAll();
        Framebuffer& framebuffer = drawnFramebuffer(imageAddress, c.srcSiz, width, height);
        // Five-bit colours are needed just for the 16-bit source; a 32-bit pixel keeps all eight
        // bits of each channel.
        const std::vector<std::uint8_t> texels = fillTarget(colorTarget(framebuffer), 9, c.srcSiz == pixelSize16);
        FramebufferOperation copy = tileCopy(1, imageAddress, left, top, right, bottom);
        // The helper declared the tile as 16-bit; it has to match the size the framebuffer was
        // drawn with.
        copy.createTileCopy.tile.siz = c.srcSiz;
        FramebufferOperation reading = reinterpretation(1, c.srcSiz, 2, c.dstSiz, c.dstFmt);
        recordOnGPU({copy, reading});

        // The source row's console bytes, then each destination pixel's bits.
        const TileCopy& destination = manager.tileCopies.at(2);
        const std::vector<std::uint8_t> result = readCopy(2);
        // Size codes double from 4 bits: 4 << 1 is 8 and 4 << 2 is 16.
        const std::uint32_t srcBits = 4u << c.srcSiz;
        const std::uint32_t dstBits = 4u << c.dstSiz;
        // The 16-pixel rows become 8 pixels for 16 to 32 bits, and 32 pixels for 32 to 16 and for
        // 16 to 8 bits.
        ASSERT_EQ(destination.width, (right - left) * srcBits / dstBits);
        for (std::uint32_t y = 0; y < bottom - top; y++) {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t x = 0; x < right - left; x++) {
                const std::uint32_t value = encodeTexel(&texels[((top + y) * width + left + x) * 4], c.srcSiz);
                // Counts down, so the most significant byte is stored first, as in console memory.
                // The decrement inside the condition lets the unsigned counter stop after 0.
                for (std::uint32_t b = srcBits / 8; b-- > 0;) {
                    bytes.push_back(std::uint8_t(value >> (8 * b)));
                }
            }
            for (std::uint32_t x = 0; x < destination.width; x++) {
                std::uint32_t value = 0;
                for (std::uint32_t b = 0; b < dstBits / 8; b++) {
                    // Gathers bytes in the same big-endian order. Neighbouring 16-bit pixels
                    // 0xF801 and 0x0001 read as one 32-bit pixel give 0xF8010001, which decodes to
                    // {248, 1, 0, 1}.
                    value = (value << 8) | bytes[x * dstBits / 8 + b];
                }
                const std::array<std::uint8_t, 4> expected = decodeValue(value, c.dstSiz, c.dstFmt);
                for (std::uint32_t k = 0; k < 4; k++) {
                    ASSERT_EQ(result[(y * destination.textureWidth + x) * 4 + k], expected[k])
                        << "pixel " << x << ", " << y << " channel " << k << " value " << value;
                }
            }
        }
    }
}

// At a larger resolution scale the target holds the native picture scaled
// (each console pixel a block of output pixels): a reinterpretation then
// gives the native result scaled, dithered at console positions.
TEST_F(FramebufferOperationTest, AReinterpretationAtALargerScaleIsTheNativeResultScaled) {
    constexpr std::uint8_t formatIA = 3;
    // Dither selectors for the tile. The cases use different ones so that every pattern is checked
    // for staying tied to console pixels.
    constexpr std::uint32_t magicSquare = 0, bayer = 1, noise = 2;
    struct Case {
        const char* name;
        std::uint8_t srcSiz, dstSiz, dstFmt;
        std::uint32_t dither;
    };
    const Case cases[] = {
        {"RGBA16 read as RGBA32", pixelSize16, pixelSize32, formatRGBA, magicSquare},
        {"RGBA32 read as RGBA16", pixelSize32, pixelSize16, formatRGBA, noDither},
        {"RGBA16 read as I8", pixelSize16, pixelSize8, formatIntensity, bayer},
        {"RGBA16 read as IA16", pixelSize16, pixelSize16, formatIA, noise},
    };
    constexpr std::uint32_t width = 24, height = 8;
    // The corner (5, 3) is not a multiple of the 4 × 4 pattern, so the copy does not start at the
    // pattern's origin.
    constexpr std::uint32_t left = 5, top = 3, right = 21, bottom = 7; // 16 × 4 console pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> native;
        std::uint32_t nativeWidth = 0, nativeHeight = 0, nativeRow = 0;
        std::vector<std::uint8_t> picture;
        // Scale 1 has to come first: it creates `picture`, which the larger scales repeat, and
        // `native`, which they are compared with.
        for (const std::uint32_t scale : {1u, 2u, 4u}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale);
            clearTileCopies(manager);
            manager.framebuffers.clear();
            targets.destroyAll();
            Framebuffer& framebuffer = drawnFramebuffer(imageAddress, c.srcSiz, width, height);
            GPURenderTarget* target = colorTarget(framebuffer);
            if (scale == 1) {
                picture = fillTarget(target, 21, c.srcSiz == pixelSize16);
            } else {
                // The native picture, each pixel repeated scale × scale times.
                std::vector<std::uint8_t> scaled(std::size_t(width) * height * scale * scale * 4);
                for (std::uint32_t y = 0; y < height * scale; y++) {
                    for (std::uint32_t x = 0; x < width * scale; x++) {
                        // Integer division maps an output pixel to its console pixel: at scale 2,
                        // columns 4 and 5 both read column 2.
                        std::copy_n(&picture[((y / scale) * width + x / scale) * 4], 4, &scaled[(y * width * scale + x) * 4]);
                    }
                }
                // The target must have its new size before writeTarget, which takes the copy's
                // dimensions from it.
                run([&](vantil::RenderCommandList&) { target->resize(worker.get(), width * scale, height * scale); });
                // Has to equal the scale passed to recordOnGPU. The check of `grown` below
                // confirms that the target was not resized, which would have replaced the prepared
                // picture.
                target->resolutionScale = {float(scale), float(scale)};
                writeTarget(target, scaled);
            }
            // The region stays in console pixels at every scale; the scale is passed separately
            // with the recording.
            FramebufferOperation copy = tileCopy(1, imageAddress, left, top, right, bottom);
            copy.createTileCopy.tile.siz = c.srcSiz;
            copy.createTileCopy.tile.ditherPattern = c.dither;
            recordOnGPU({copy, reinterpretation(1, c.srcSiz, 2, c.dstSiz, c.dstFmt)}, {float(scale), float(scale)});
            EXPECT_TRUE(grown.empty()) << "the target was drawn at this scale";

            const TileCopy& destination = manager.tileCopies.at(2);
            const std::vector<std::uint8_t> result = readCopy(2);
            // The first round has nothing to compare with. It keeps the result together with its
            // row length, as the allocated width differs between scales.
            if (scale == 1) {
                native = result;
                nativeWidth = destination.width;
                nativeHeight = destination.height;
                nativeRow = destination.textureWidth;
                continue;
            }
            // The destination's size is in output pixels, so 8 native columns become 32 at scale
            // 4.
            ASSERT_EQ(destination.width, nativeWidth * scale);
            ASSERT_EQ(destination.height, nativeHeight * scale);
            for (std::uint32_t y = 0; y < destination.height; y++) {
                for (std::uint32_t x = 0; x < destination.width; x++) {
                    for (std::uint32_t k = 0; k < 4; k++) {
                        // Every output pixel of a block must equal its one native pixel. Dithering
                        // or splitting pixels at output positions would make the values differ
                        // inside a block.
                        ASSERT_EQ(result[(y * destination.textureWidth + x) * 4 + k], native[((y / scale) * nativeRow + x / scale) * 4 + k])
                            << "output pixel " << x << ", " << y << " channel " << k;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace Ostrel::operations_test
