// Framebuffer transfers between guest RDRAM and the GPU on lavapipe: images
// uploaded into a render target and written back equal their bytes; the RAM
// check's uploads count changes against the last transfer and discard at a
// quarter; read-backs land in recording order; nothing reads or writes past
// usable RDRAM.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "library_fixture.h"
#include "ostrel/render/framebuffer_transfers.h"
#include "ostrel/render/gpu_render_targets.h"
#include "ostrel/render/render_workers.h"
#include "ostrel/render/shader_services.h"

namespace Ostrel {
namespace {

// The address is word aligned, which the i ^ 3 mapping below needs, and leaves RDRAM on both sides
// of the image where a stray write would show.
constexpr std::uint32_t imageAddress = 0x1000;
// Used as an index into ditherPatternCounts; track gives this entry a count of 1.
constexpr std::uint8_t noDither = 3;

// Console-order bytes stored the way guest memory holds them: byte i of the
// image at host offset i ^ 3 (the image starts on a word).
void storeConsoleBytes(std::vector<std::uint8_t>& rdram, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    // The mapping swaps bytes within each whole word, so a size that is no multiple of four
    // touches the far end of its last word. In a 70-byte image, bytes 68 and 69 land at offsets 71
    // and 70, while offsets 68 and 69 keep their old values. The vector must reach the end of that
    // word.
    for (std::size_t i = 0; i < bytes.size(); i++) {
        rdram[address + (i ^ 3)] = bytes[i];
    }
}

// Applies the same i ^ 3 mapping as storeConsoleBytes, so storing and then loading at one
// word-aligned address gives back the same bytes.
std::vector<std::uint8_t> loadConsoleBytes(const std::vector<std::uint8_t>& rdram, std::uint32_t address, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; i++) {
        bytes[i] = rdram[address + (i ^ 3)];
    }
    return bytes;
}

// Holds what a transfer needs: a byte vector standing in for RDRAM, the worker that records GPU
// commands, the texture pool, the framebuffer manager and the render targets. A typical test
// tracks a framebuffer, makes a target, records an upload and a write-back inside a
// RenderWorkerExecution scope, and calls copyReadbackToRAM after that scope has closed.
class FramebufferTransferTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the device and library are used.
        if (HasFatalFailure()) {
            return;
        }
        // Single-sampled targets draw with single-sampled pipelines.
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), test::samples(1));
        worker = std::make_unique<GPURenderWorker>(device.get(), "Framebuffer Graphics", vantil::RenderCommandListType::DIRECT);
        pool = std::make_unique<TexturePool>(pooledTextureSetFactory());
    }
    void TearDown() override {
        // Members are destroyed only after TearDown has returned, so everything built on the
        // worker or device is released here by hand, before the worker and then the base fixture
        // go. GoogleTest also runs this after a failed SetUp, when worker and pool are still null
        // and their resets do nothing.
        manager.reset();
        targets.clear();
        pool.reset();
        worker.reset();
        LibraryTest::TearDown();
    }

    // Registers a framebuffer and fills in the fields the transfers rely on. The returned
    // reference belongs to the manager, so it must not be used once the manager is replaced or
    // reset.
    Framebuffer& track(std::uint32_t address, std::uint8_t siz, std::uint32_t width, std::uint32_t height, std::uint8_t fmt = formatRGBA) {
        Framebuffer& framebuffer = manager->get(address, siz, width, height);
        framebuffer.fmt = fmt;
        // The discard threshold is a quarter of this size: an 8 by 8 image of 16-bit pixels has
        // 128 bytes and so a threshold of 32.
        framebuffer.ramSize = height * framebuffer.imageRowBytes(width);
        framebuffer.ditherPatternCounts[noDither] = 1;
        return framebuffer;
    }

    // The fixture keeps ownership, and the returned pointer stays valid when the vector grows
    // because only the unique_ptrs move. This opens its own execution scope for the resize, so the
    // tests call it before opening theirs.
    GPURenderTarget* makeTarget(RenderTargetType type, std::uint32_t width, std::uint32_t height) {
        targets.push_back(std::make_unique<GPURenderTarget>(imageAddress, type, test::samples(1), false));
        GPURenderTarget* target = targets.back().get();
        RenderWorkerExecution execution(worker.get());
        target->resize(worker.get(), width, height);
        return target;
    }

    // The framebuffer's RDRAM image drawn into the target (rows 0 to its
    // height) through an upload without comparison.
    void drawRAMIntoTarget(Framebuffer& framebuffer, GPURenderTarget* target) {
        // Opens no execution scope itself; the caller must already hold one. The size passed on is
        // what remains of RDRAM after the start address, an unsigned subtraction that would wrap
        // for a framebuffer starting past the end.
        const bool depth = target->targetType == RenderTargetType::Depth;
        PooledTexture* pooled = copyRAMToStorage(framebuffer, worker.get(), *pool, target->targetType, framebuffer.fmt,
            rdram.data() + framebuffer.addressStart, rdram.size() - framebuffer.addressStart, 0, framebuffer.height, library.get());
        // A fatal assertion leaves only this helper, so the calling test carries on with its next
        // statement.
        ASSERT_NE(pooled, nullptr);
        EXPECT_EQ(pooled->depth, depth);
        target->copyFromStorage(worker.get(), pooled, framebuffer.width, framebuffer.height, 0, library.get());
    }

    std::vector<std::uint8_t> rdram = std::vector<std::uint8_t>(0x10000, 0);
    std::unique_ptr<GPURenderWorker> worker;
    std::unique_ptr<TexturePool> pool;
    std::unique_ptr<FramebufferManager> manager = std::make_unique<FramebufferManager>();
    std::vector<std::unique_ptr<GPURenderTarget>> targets;
};

// Each case sends random pixels from RDRAM to a target and back, then compares the image itself
// and the whole of RDRAM with their state before the trip.
TEST_F(FramebufferTransferTest, ImagesRoundTripByteForByteThroughARenderTarget) {
    struct Case {
        const char* name;
        std::uint8_t siz;
        std::uint8_t fmt;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Odd 16-bit widths end rows (and the image) part-way through a word.
    const Case cases[] = {
        {"RGBA16 odd width", pixelSize16, formatRGBA, 7, 5},
        {"RGBA16", pixelSize16, formatRGBA, 8, 3},
        {"RGBA32 odd width", pixelSize32, formatRGBA, 5, 3},
        {"depth16 odd width", pixelSize16, formatDepth, 9, 4},
    };
    // The fixed seed yields the same images on every run, so a failing case can be repeated.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one address; a new manager keeps the size, format and transfer records
        // of the previous case out of this one.
        manager = std::make_unique<FramebufferManager>();
        Framebuffer& framebuffer = track(imageAddress, c.siz, c.width, c.height, c.fmt);
        std::vector<std::uint8_t> image(framebuffer.ramSize);
        // Pixels are filled 16 bits at a time, high byte first, so a 32-bit pixel takes two steps.
        // The image size must be even, as it is for both pixel sizes used here.
        for (std::size_t i = 0; i < image.size(); i += 2) {
            std::uint32_t word = random() & 0xFFFF;
            if (c.fmt == formatDepth) {
                word &= 0xFFFC; // depth images keep no dz bits
            }
            image[i] = std::uint8_t(word >> 8);
            image[i + 1] = std::uint8_t(word);
        }
        // The filler goes in before the image, so the snapshot holds 0xA5 everywhere around it and
        // the final comparison shows a write outside the image, even one in the unused half of its
        // last word.
        std::fill(rdram.begin(), rdram.end(), 0xA5);
        storeConsoleBytes(rdram, imageAddress, image);
        const std::vector<std::uint8_t> before = rdram;

        GPURenderTarget* target = makeTarget(c.fmt == formatDepth ? RenderTargetType::Depth : RenderTargetType::Color, c.width, c.height);
        {
            RenderWorkerExecution execution(worker.get());
            drawRAMIntoTarget(framebuffer, target);
            copyTargetToRAM(framebuffer, worker.get(), target, c.width, 0, c.height, c.fmt, 0, library.get());
        }
        // Clear the image in RDRAM: what comes back is the GPU's.
        storeConsoleBytes(rdram, imageAddress, std::vector<std::uint8_t>(image.size(), 0));
        copyReadbackToRAM(framebuffer, rdram.data(), rdram.size(), c.width, 0, c.height);
        EXPECT_EQ(loadConsoleBytes(rdram, imageAddress, image.size()), image);
        EXPECT_EQ(rdram, before) << "bytes around the image (and a partial word's other bytes) are untouched";
    }
}

// Two write-backs are recorded before either is copied out, so each copyReadbackToRAM call has to
// take the oldest one not yet consumed.
TEST_F(FramebufferTransferTest, ReadBacksAreCopiedInRecordingOrder) {
    constexpr std::uint32_t w = 6;
    constexpr std::uint32_t h = 2;
    Framebuffer& framebuffer = track(imageAddress, pixelSize16, w, h);
    const std::vector<std::uint8_t> first(w * h * 2, 0x11);
    const std::vector<std::uint8_t> second(w * h * 2, 0xF7); // coverage bit set: round trips
    GPURenderTarget* target = makeTarget(RenderTargetType::Color, w, h);
    {
        RenderWorkerExecution execution(worker.get());
        storeConsoleBytes(rdram, imageAddress, first);
        drawRAMIntoTarget(framebuffer, target);
        copyTargetToRAM(framebuffer, worker.get(), target, w, 0, h, formatRGBA, 0, library.get());
    }
    {
        RenderWorkerExecution execution(worker.get());
        storeConsoleBytes(rdram, imageAddress, second);
        drawRAMIntoTarget(framebuffer, target);
        copyTargetToRAM(framebuffer, worker.get(), target, w, 0, h, formatRGBA, 1, library.get());
    }
    // RDRAM still holds the second image here; zeroing it means the first image can only come from
    // the read-back.
    storeConsoleBytes(rdram, imageAddress, std::vector<std::uint8_t>(first.size(), 0));
    copyReadbackToRAM(framebuffer, rdram.data(), rdram.size(), w, 0, h);
    EXPECT_EQ(loadConsoleBytes(rdram, imageAddress, first.size()), first);
    copyReadbackToRAM(framebuffer, rdram.data(), rdram.size(), w, 0, h);
    EXPECT_EQ(loadConsoleBytes(rdram, imageAddress, second.size()), second);
    EXPECT_EQ(framebuffer.ramTransfer.consumedReadbacks, 2u);
    // A third copy has nothing recorded: RDRAM stays.
    storeConsoleBytes(rdram, imageAddress, first);
    copyReadbackToRAM(framebuffer, rdram.data(), rdram.size(), w, 0, h);
    EXPECT_EQ(loadConsoleBytes(rdram, imageAddress, first.size()), first);
}

TEST_F(FramebufferTransferTest, UploadsCountChangesAgainstTheLastTransferAndDiscardAtAQuarter) {
    constexpr std::uint32_t w = 8;
    constexpr std::uint32_t h = 8; // 128 bytes: a quarter is 32 bytes, 16 pixels
    Framebuffer& framebuffer = track(imageAddress, pixelSize16, w, h);
    std::vector<FramebufferOperation> operations;
    std::vector<std::uint32_t> discards;
    // Runs one RAM check in its own execution scope. Only discards is cleared between calls;
    // operations is handed over as the previous call left it.
    const auto check = [&](bool allowDiscard) {
        RenderWorkerExecution execution(worker.get());
        discards.clear();
        uploadRAM(worker.get(), {&framebuffer}, *pool, rdram.data(), rdram.size(), allowDiscard, operations, discards, library.get());
    };
    const auto writePixels = [&](std::uint32_t count, std::uint8_t value) {
        for (std::uint32_t i = 0; i < count * 2; i++) {
            rdram[imageAddress + (i ^ 3)] = value;
        }
    };

    // The first upload has nothing to compare with: every pixel counts.
    check(true);
    // The count is in bytes, not pixels: 64 pixels of two bytes give 128, well over the threshold
    // of 32, hence the discard.
    EXPECT_EQ(framebuffer.ramChangedBytes, w * h * 2);
    EXPECT_EQ(discards, std::vector<std::uint32_t> {imageAddress});
    EXPECT_TRUE(operations.empty());

    // Below the quarter: one WriteChanges, the framebuffer kept.
    framebuffer.ramChangedBytes = 0;
    writePixels(3, 0x42);
    check(true);
    EXPECT_EQ(framebuffer.ramChangedBytes, 3u * 2);
    EXPECT_TRUE(discards.empty());
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, FramebufferOperationType::WriteChanges);
    EXPECT_EQ(operations[0].writeChanges.address, imageAddress);
    EXPECT_NE(pool->find(operations[0].writeChanges.pooledTextureId), nullptr);

    // Changes add up until they reach the quarter.
    writePixels(16, 0x43);
    // All 16 pixels differ from the last upload: three go from 0x42 to 0x43 and thirteen from 0 to
    // 0x43. Their 32 bytes join the 6 already counted, and 38 is past the threshold of 32.
    check(true);
    EXPECT_EQ(framebuffer.ramChangedBytes, 6u + 32u);
    EXPECT_EQ(discards, std::vector<std::uint32_t> {imageAddress});

    // Without discarding, the operation comes whatever the count.
    check(false);
    // A single entry also shows that operations from earlier checks do not pile up in the list.
    EXPECT_EQ(operations.size(), 1u);
    EXPECT_TRUE(discards.empty());
}

TEST_F(FramebufferTransferTest, TheNextWorkloadComparesWithTheLastTransferOfThePreviousOne) {
    constexpr std::uint32_t w = 8;
    constexpr std::uint32_t h = 2;
    Framebuffer& framebuffer = track(imageAddress, pixelSize16, w, h);
    std::vector<FramebufferOperation> operations;
    std::vector<std::uint32_t> discards;
    PooledTexture& pooled = pool->use(device.get(), false, w, h, false);
    // Returns the number of changed pixels, where ramChangedBytes counts bytes. Each call records
    // one more transfer for the framebuffer.
    const auto changedPixels = [&] {
        RenderWorkerExecution execution(worker.get());
        return copyRAMToNative(
            framebuffer, worker.get(), pooled, rdram.data() + imageAddress, rdram.size() - imageAddress, h, formatRGBA, library.get());
    };
    // One workload with three uploads: A, then B, then C.
    EXPECT_EQ(changedPixels(), w * h);
    rdram[imageAddress] = 1; // pixel 1 (console bytes 2-3 are host 0-1)
    EXPECT_EQ(changedPixels(), 1u);
    rdram[imageAddress + 4] = 1; // pixel 3
    EXPECT_EQ(changedPixels(), 1u);
    EXPECT_EQ(framebuffer.ramTransfer.usedBuffers, 3u);
    // The next workload uses fewer records; its first upload compares with C.
    framebuffer.ramTransfer.recycleBuffers();
    // RDRAM is unchanged since C, so the count is zero. Comparing with A, the first record, would
    // give two, for pixels 1 and 3.
    EXPECT_EQ(changedPixels(), 0u);
    rdram[imageAddress + 8] = 1; // pixel 5
    framebuffer.ramTransfer.recycleBuffers();
    // The last transfer is now the unchanged upload of the previous workload, so only pixel 5
    // differs.
    EXPECT_EQ(changedPixels(), 1u);
}

TEST_F(FramebufferTransferTest, ZeroRAMSizeMakesEveryChangeADiscard) {
    Framebuffer& framebuffer = track(imageAddress, pixelSize16, 4, 2);
    PooledTexture& pooled = pool->use(device.get(), false, 4, 2, false);
    {
        // This transfer gives the later check something to compare with; otherwise all 8 pixels
        // would count as changed.
        RenderWorkerExecution execution(worker.get());
        copyRAMToNative(
            framebuffer, worker.get(), pooled, rdram.data() + imageAddress, rdram.size() - imageAddress, 2, formatRGBA, library.get());
    }
    // A quarter of zero is zero, so the one changed pixel, two bytes, is enough to discard. With
    // the tracked size of 16 bytes the threshold would be 4 and the framebuffer would be kept.
    framebuffer.ramSize = 0;
    framebuffer.ramChangedBytes = 0;
    rdram[imageAddress] = 7;
    std::vector<FramebufferOperation> operations;
    std::vector<std::uint32_t> discards;
    {
        RenderWorkerExecution execution(worker.get());
        uploadRAM(worker.get(), {&framebuffer}, *pool, rdram.data(), rdram.size(), true, operations, discards, library.get());
    }
    EXPECT_EQ(framebuffer.ramChangedBytes, 2u);
    EXPECT_EQ(discards, std::vector<std::uint32_t> {imageAddress});
    EXPECT_TRUE(operations.empty());
}

// Display lists choose framebuffer addresses: uploads read and write-backs
// write only inside usable RDRAM (here the vector's end, so ASan sees any
// slip).
TEST_F(FramebufferTransferTest, TransfersStayInsideUsableRAM) {
    constexpr std::uint32_t w = 8; // 16 bytes a row
    const std::uint32_t ramEnd = std::uint32_t(rdram.size());
    Framebuffer& outside = track(ramEnd + 0x100, pixelSize16, w, 4);
    Framebuffer& straddling = track(ramEnd - 40, pixelSize16, w, 4); // 2.5 rows inside
    std::vector<FramebufferOperation> operations;
    std::vector<std::uint32_t> discards;
    {
        RenderWorkerExecution execution(worker.get());
        // Discarding is off because a first upload counts every pixel it reads: the 32 bytes
        // inside exceed a quarter of the 64-byte image, and a discard would take the place of the
        // operation checked below.
        uploadRAM(worker.get(), {&outside, &straddling}, *pool, rdram.data(), rdram.size(), false, operations, discards, library.get());
    }
    ASSERT_EQ(operations.size(), 1u) << "the framebuffer outside is skipped";
    EXPECT_EQ(operations[0].writeChanges.address, straddling.addressStart);
    EXPECT_EQ(straddling.ramChangedBytes, 2u * w * 2) << "the two whole rows inside";
    EXPECT_EQ(outside.ramTransfer.usedBuffers, 0u);

    // A write-back of all four rows stops at the end of RDRAM.
    std::vector<std::uint8_t> image(4 * w * 2);
    for (std::size_t i = 0; i < image.size(); i++) {
        // Setting the low bit gives both bytes of pixel n the value 2n + 1, so pixels are
        // distinct, differ from the zeroed RDRAM and have their coverage bit set. Pixel 5 is
        // 0x0B0B.
        image[i] = std::uint8_t(i | 1);
    }
    // The four full rows come from a separate buffer, since RDRAM has no room for them at the
    // straddling address. The framebuffer drawn only supplies the description for this upload.
    std::vector<std::uint8_t> source(image.size() + imageAddress, 0);
    storeConsoleBytes(source, imageAddress, image);
    Framebuffer& drawn = track(imageAddress, pixelSize16, w, 4);
    GPURenderTarget* target = makeTarget(RenderTargetType::Color, w, 4);
    {
        RenderWorkerExecution execution(worker.get());
        PooledTexture* pooled = copyRAMToStorage(drawn, worker.get(), *pool, RenderTargetType::Color, formatRGBA,
            source.data() + imageAddress, image.size(), 0, 4, library.get());
        ASSERT_NE(pooled, nullptr);
        target->copyFromStorage(worker.get(), pooled, w, 4, 0, library.get());
        copyTargetToRAM(straddling, worker.get(), target, w, 0, 4, formatRGBA, 0, library.get());
    }
    copyReadbackToRAM(straddling, rdram.data(), rdram.size(), w, 0, 4);
    // Unlike the upload, which took whole rows only, the write-back also fills the half row: 40
    // bytes are two rows of 16 and the first 4 pixels of the third.
    EXPECT_EQ(loadConsoleBytes(rdram, ramEnd - 40, 40), std::vector<std::uint8_t>(image.begin(), image.begin() + 40));
}

} // namespace
} // namespace Ostrel
