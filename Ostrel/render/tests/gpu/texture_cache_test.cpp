// The texture cache on lavapipe: the upload thread's batches (TMEM textures,
// decoded textures read back against the CPU decoder, staging reuse, uploads
// queued mid-batch, publication before the queue is trimmed), the lock count,
// replacement lookups and a preloaded replacement in a test-filled
// replacement map.

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "ostrel/memory/tmem_decode.h"
#include "ostrel/memory/tmem_hasher.h"
#include "ostrel/render/gpu_texture_cache.h"
#include "ostrel/render/render_workers.h"
#include "texture_cache_fixture.h"

namespace Ostrel {
namespace {

using test::TextureCacheTest;

// Exercises the cache directly, without a State. The usual path is to queue uploads under chosen
// hashes, block in waitForGPUUploads until the upload thread has published them, turn a hash into
// a slot index with useTexture and inspect the texture behind it. Replacement tests fill the
// lookup maps before queueing, because the upload thread consults them while it handles a batch.
// Several tests hold the lock count above zero so that evicted textures stay listed and can be
// examined. This helper packs four bytes into one word with red lowest, the layout decodeTMEM
// produces.
std::uint32_t texelAt(const std::vector<std::uint8_t>& texels, std::size_t i) {
    return texels[i * 4] | (texels[i * 4 + 1] << 8) | (texels[i * 4 + 2] << 16) | (std::uint32_t(texels[i * 4 + 3]) << 24);
}

TEST_F(TextureCacheTest, UploadsDecodeToTheCpuDecodersPixels) {
    const std::vector<std::uint8_t> tmem = randomTMEM(99);
    // The hash is just a unique key here, not computed from the bytes, so cases that share one
    // TMEM image still get separate textures.
    struct Case {
        std::uint64_t hash;
        LoadTile tile;
        std::uint32_t tlut;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<Case> cases;
    std::uint64_t hash = 1;
    // 5 formats x 4 sizes x 3 palette modes make 60 cases, with hashes 1 to 60.
    for (std::uint8_t fmt = 0; fmt <= 4; fmt++) {
        for (std::uint8_t siz = 0; siz <= 3; siz++) {
            for (std::uint32_t tlut : {0u, 0x8000u, 0xC000u}) {
                LoadTile tile;
                tile.fmt = fmt;
                tile.siz = siz;
                // Line and tmem count 64-bit words. They vary with the format and size so that a
                // wrong stride or start address shows up as wrong texels; the furthest start is 9
                // * 4 + 3 = word 39.
                tile.line = std::uint16_t(1 + siz);
                tile.tmem = std::uint16_t(9 * fmt + siz);
                tile.palette = std::uint8_t(fmt + siz);
                // Sizes from 1 x 1 to a width that is not a multiple of 8.
                cases.push_back({hash, tile, tlut, std::uint32_t(1 + (hash * 7) % 19), std::uint32_t(1 + (hash * 5) % 11)});
                // The hash also drives the dimensions: hash 1 gives 8 x 6, hash 8 gives a width of
                // 1 + 56 % 19 = 19, and hash 19 gives a width of 1.
                hash++;
            }
        }
    }
    for (const Case& c : cases) {
        // The 10 is the frame recorded as creationFrame; the final true asks for the RGBA32
        // decoding besides the raw TMEM texture.
        cache->queueGPUUploadTMEM(c.hash, 10, tmem.data(), 4096, c.width, c.height, c.tlut, c.tile, true);
    }
    cache->waitForGPUUploads();
    for (const Case& c : cases) {
        std::uint32_t index = 0;
        // Used in frame 11, one after creation, so the creationFrame check below also shows that
        // use leaves that field alone.
        ASSERT_TRUE(cache->useTexture(c.hash, 11, index));
        Texture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, vantil::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->creationFrame, 10u);
        // The texture keeps its own copy of the TMEM bytes next to the GPU data.
        EXPECT_EQ(texture->bytesTMEM, tmem);
        std::vector<std::uint32_t> expected;
        decodeTMEM(tmem.data(), c.tile, c.width, c.height, c.tlut, expected);
        const std::vector<std::uint8_t> texels =
            readTexture(texture->texture.get(), c.width, c.height, vantil::RenderFormat::R8G8B8A8_UNORM, 4);
        for (std::size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(texelAt(texels, i), expected[i]) << "fmt " << int(c.tile.fmt) << " siz " << int(c.tile.siz) << " tlut " << c.tlut
                                                       << " " << c.width << "x" << c.height << " texel " << i;
        }
    }
    // The raw TMEM texture holds the bytes unchanged.
    std::uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(cases[0].hash, 11, index));
    EXPECT_EQ(readTexture(cache->getTexture(index)->tmem.get(), 4096, 1, vantil::RenderFormat::R8_UINT, 1), tmem);
    expectNoValidationErrors();
}

// Both uploads pass false for decoding, so neither gets an RGBA32 texture and the format reported
// is that of the raw bytes. They differ in the source: 0x51 has no bytes at all, 0x52 has the full
// 4096.
TEST_F(TextureCacheTest, AnUploadWithoutBytesGetsAOneByteTMEMTextureAndNoDecoding) {
    const std::vector<std::uint8_t> tmem = randomTMEM(5);
    cache->queueGPUUploadTMEM(0x51, 3, nullptr, 0, 16, 8, 0, LoadTile {}, false);
    cache->queueGPUUploadTMEM(0x52, 3, tmem.data(), 4096, 16, 8, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    for (std::uint64_t hash : {0x51u, 0x52u}) {
        std::uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(hash, 4, index));
        Texture* texture = cache->getTexture(index);
        EXPECT_EQ(texture->format, vantil::RenderFormat::R8_UINT);
        EXPECT_EQ(texture->texture, nullptr);
        // The raw texture exists even for the upload with a null pointer and length 0.
        ASSERT_NE(texture->tmem, nullptr);
        // The width is the one the upload asked for, 16, not the texel count of the raw TMEM
        // texture.
        EXPECT_EQ(texture->width, 16u);
    }
    std::uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(0x51, 4, index));
    EXPECT_TRUE(cache->getTexture(index)->bytesTMEM.empty());
    // Reading one texel shows the placeholder is a real texture; its value is not checked.
    EXPECT_EQ(readTexture(cache->getTexture(index)->tmem.get(), 1, 1, vantil::RenderFormat::R8_UINT, 1).size(), 1u);
    // Debug names count from 0 per kind: two TMEM textures, no RGBA32 one.
    EXPECT_EQ(cache->tmemTextureCounter, 2u);
    EXPECT_EQ(cache->rgba32TextureCounter, 0u);
    expectNoValidationErrors();
}

// Compares object addresses before and after a second round of uploads, so a buffer or set that
// was freed and made anew is noticed even when the counts agree.
TEST_F(TextureCacheTest, ASmallerBatchReusesTheStagingBuffersAndDecodeSets) {
    const std::vector<std::uint8_t> tmem = randomTMEM(7);
    LoadTile tile;
    tile.siz = 2;
    // 8 texels of 16 bits are 16 bytes, which is 2 words per row.
    tile.line = 2;
    {
        // Held, so the five land in one batch.
        std::lock_guard batch(cache->batchMutex);
        for (std::uint64_t hash = 1; hash <= 5; hash++) {
            cache->queueGPUUploadTMEM(hash, 0, tmem.data(), 4096, 8, 4, 0, tile, true);
        }
    }
    // The mutex has been released by now; the upload thread needs it to take the batch, so waiting
    // inside the scope above would not end.
    cache->waitForGPUUploads();
    // One staging buffer and one descriptor set per upload of the largest batch so far.
    ASSERT_EQ(cache->tmemUploadBuffers.size(), 5u);
    ASSERT_EQ(cache->descriptorSets.size(), 5u);
    std::vector<const void*> before;
    for (const auto& buffer : cache->tmemUploadBuffers) {
        before.push_back(buffer.get());
    }
    for (const auto& set : cache->descriptorSets) {
        before.push_back(set.get());
    }
    // These three are queued without the mutex and may split into several batches. No batch can
    // exceed three, so the five existing buffers and sets suffice either way.
    for (std::uint64_t hash = 6; hash <= 8; hash++) {
        cache->queueGPUUploadTMEM(hash, 0, tmem.data(), 4096, 8, 4, 0, tile, true);
    }
    cache->waitForGPUUploads();
    std::vector<const void*> after;
    for (const auto& buffer : cache->tmemUploadBuffers) {
        after.push_back(buffer.get());
    }
    for (const auto& set : cache->descriptorSets) {
        after.push_back(set.get());
    }
    // Equality covers count, order and address: the pools neither grew nor shrank, and no entry
    // was replaced.
    EXPECT_EQ(after, before);
    // The counters run on across batches: 5 + 3 = 8 of each kind.
    EXPECT_EQ(cache->tmemTextureCounter, 8u);
    EXPECT_EQ(cache->rgba32TextureCounter, 8u);
    for (std::uint64_t hash = 1; hash <= 8; hash++) {
        EXPECT_TRUE(cache->hasTexture(hash)) << hash;
    }
    expectNoValidationErrors();
}

// Stops the upload thread in the middle of a batch to look at the queue from outside. The gate has
// to be set up before 0xA is queued, or the thread could finish the batch before it is held.
TEST_F(TextureCacheTest, UploadsQueuedDuringABatchAreKeptAndWaitingEndsAfterPublication) {
    const std::vector<std::uint8_t> tmem = randomTMEM(8);
    holdTheBatchOf(0xA);
    cache->queueGPUUploadTMEM(0xA, 0, tmem.data(), 4096, 4, 4, 0, LoadTile {}, false);
    // Returns once the thread is inside the load, which means the batch has been taken and holds
    // 0xA alone.
    ASSERT_TRUE(loadGate.waitForLoad());
    // 0xB comes after the batch was taken: the batch's end trims 0xA alone.
    cache->queueGPUUploadTMEM(0xB, 0, tmem.data(), 4096, 4, 4, 0, LoadTile {}, false);
    {
        std::lock_guard queue(cache->uploadQueueMutex);
        // 0xA is still queued although its batch is running: entries leave the queue after
        // publication, so an empty queue tells a waiter that the work is visible in the map.
        EXPECT_EQ(cache->textureUploadQueue.size(), 2u);
    }
    // A wait begun while the batch is held ends only once both are published
    // (0xB in a batch of its own, after 0xA's).
    std::promise<void> waiting;
    // Lets the main thread open the gate only after the waiter has started. The waiter may not
    // have entered the wait yet, but the expected result is the same in both cases.
    std::future<void> waitBegins = waiting.get_future();
    bool publishedAtReturn = false;
    std::thread waiter([&] {
        waiting.set_value();
        cache->waitForGPUUploads();
        // Sampled on the waiting thread straight after the return, before the main thread could
        // hide an early return by joining. The join orders this write before the read below.
        publishedAtReturn = cache->hasTexture(0xA) && cache->hasTexture(0xB);
    });
    waitBegins.wait();
    loadGate.open();
    waiter.join();
    EXPECT_TRUE(publishedAtReturn) << "waitForGPUUploads returned before the queued uploads were published";
    std::lock_guard queue(cache->uploadQueueMutex);
    EXPECT_TRUE(cache->textureUploadQueue.empty());
}

// Runs clearReplacements against a batch that is stopped in a file load. If the call returned
// without waiting for the batch, 0xC could still be absent from the map at that moment.
TEST_F(TextureCacheTest, ClearingReplacementsWaitsForTheBatchInProgress) {
    const std::vector<std::uint8_t> tmem = randomTMEM(13);
    // The thread takes the batch and then waits in a pack file load, holding
    // neither the map nor the queue.
    holdTheBatchOf(0xC);
    cache->queueGPUUploadTMEM(0xC, 0, tmem.data(), 4096, 4, 4, 0, LoadTile {}, false);
    ASSERT_TRUE(loadGate.waitForLoad());
    std::promise<void> clearing;
    std::future<void> clearingBegins = clearing.get_future();
    bool publishedAtReturn = false;
    std::thread clearer([&] {
        clearing.set_value();
        cache->clearReplacements();
        publishedAtReturn = cache->hasTexture(0xC);
    });
    // The gate opens only after the clearing thread has announced itself, so that the call has a
    // chance to meet the held batch.
    clearingBegins.wait();
    loadGate.open();
    clearer.join();
    EXPECT_TRUE(publishedAtReturn) << "the pack was cleared while a batch that reads it was in progress";
}

// Eviction has two stages: the hash leaves the map at once, while the texture object waits in
// evictedTextures until the lock count is back at 0. Two nested locks show that the first unlock
// (2 to 1) frees nothing and the second (1 to 0) does.
TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLastUnlock) {
    const std::vector<std::uint8_t> tmem = randomTMEM(9);
    cache->queueGPUUploadTMEM(0x77, 100, tmem.data(), 4096, 4, 4, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    cache->incrementLock();
    cache->incrementLock();
    std::vector<std::uint64_t> evicted;
    // The texture was created in frame 100 and not used since, so by frame 200 it is old enough to
    // go. The evicted hashes come back through the vector for the caller to forget.
    EXPECT_TRUE(cache->evict(200, evicted));
    EXPECT_EQ(evicted, std::vector<std::uint64_t> {0x77});
    EXPECT_FALSE(cache->hasTexture(0x77));
    cache->decrementLock();
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 1u);
    cache->decrementLock();
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
}

// Sets up three directories by hand: number 0 uses hash version 2, numbers 1 and 2 use version 5.
// The lookup is tried first with entries in all three, then with the version 2 entry alone.
TEST_F(TextureCacheTest, TheLastDirectoryWinsAndOlderVersionsHashTheTMEMCopy) {
    const std::vector<std::uint8_t> tmem = randomTMEM(10);
    std::array<std::uint8_t, 4096> tmemArray {};
    std::copy(tmem.begin(), tmem.end(), tmemArray.begin());
    LoadTile tile;
    tile.siz = 1;
    tile.line = 3;
    tile.tmem = 4;
    // Rows of 13 bytes: odd rows read their tail from the swapped half from
    // version 4 on.
    const std::uint64_t key = TMEMHasher::hash(tmemArray, tile, 13, 8, 0, 5);
    const std::uint64_t version2 = TMEMHasher::hash(tmemArray, tile, 13, 8, 0, 2);
    // If both versions hashed these rows alike, the fallback below would be found by the plain key
    // and would prove nothing.
    ASSERT_NE(key, version2);
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    // This list has one entry per distinct version, whereas hashVersions and lookupMaps are
    // indexed by directory and must have equal lengths.
    replacements.hashVersionsInUse = {2, 5};
    replacements.hashVersions = {2, 5, 5};
    replacements.lookupMaps.resize(3);
    // Stored under the version 2 hash, as a pack built with that version would name it.
    replacements.lookupMaps[0][version2] = check(0, version2, "old.dds");
    replacements.lookupMaps[1][key] = check(1, key, "middle.dds");
    replacements.lookupMaps[2][key] = check(2, key, "last.dds");

    std::vector<ReplacementCheck> found;
    // The last argument filters by hash; 0 applies no filter.
    cache->checkReplacements(key, 13, 8, 0, tile, tmem, true, found, 0);
    // Three entries match this texture, yet a single check comes back, from the directory with the
    // highest index.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relativePath, "last.dds");
    EXPECT_TRUE(cache->hasReplacement(key));

    // Only the version-2 pack holds it: found by the hash of the TMEM copy,
    // and the check names the cache's own key.
    replacements.lookupMaps[1].clear();
    // With both version 5 maps empty, a lookup by key finds nothing and the older hash has to be
    // computed from the bytes.
    replacements.lookupMaps[2].clear();
    found.clear();
    cache->checkReplacements(key, 13, 8, 0, tile, tmem, true, found, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relativePath, "old.dds");
    EXPECT_EQ(found[0].hash, key);
    // hasReplacement looks for the key itself, so an entry reachable only through an older hash
    // version does not count.
    EXPECT_FALSE(cache->hasReplacement(key));
    // A filter of another hash, or no TMEM bytes to hash, finds nothing.
    found.clear();
    cache->checkReplacements(key, 13, 8, 0, tile, tmem, true, found, key);
    // The version 2 hash can't be computed without the bytes, so the remaining entry is out of
    // reach.
    cache->checkReplacements(key, 13, 8, 0, tile, {}, false, found, 0);
    EXPECT_TRUE(found.empty());
}

// Puts a preloaded and a stalled replacement under a budget of 0 and checks what keeps each alive:
// being preloaded for the first, being shown by a slot for the second.
TEST_F(TextureCacheTest, APreloadedReplacementIsNeverEvictedFromTheSlotShowingIt) {
    const std::vector<std::uint8_t> tmem = randomTMEM(11);
    const std::vector<std::uint8_t> pixels = test::randomTexels(6 * 4, 3);
    // Two files with identical pixels but separate paths, so they are loaded and accounted for as
    // two textures.
    installPack({{"tex/preload.png", test::pngFile(pixels, 6, 4, 4)}, {"tex/stall.png", test::pngFile(pixels, 6, 4, 4)}});
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    replacements.lookupMaps[0][0x1] = check(0, 0x1, "tex/preload.png", ReplacementOperation::Preload, ReplacementShift::Half);
    replacements.lookupMaps[0][0x2] = check(0, 0x2, "tex/stall.png", ReplacementOperation::Stall, ReplacementShift::None);
    // Set before the uploads, so the replacements are over budget from the moment they load.
    cache->setReplacementMemoryBudget(0);
    cache->queueGPUUploadTMEM(0x1, 0, tmem.data(), 4096, 3, 2, 0, LoadTile {}, false);
    cache->queueGPUUploadTMEM(0x2, 0, tmem.data(), 4096, 3, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();

    for (std::uint64_t hash : {0x1u, 0x2u}) {
        std::uint32_t index = 0;
        float2 scale;
        float3 dimensions;
        bool replaced = false;
        bool mipmaps = false;
        bool shifted = false;
        ASSERT_TRUE(cache->useTexture(hash, 1, index, scale, dimensions, replaced, mipmaps, shifted));
        EXPECT_TRUE(replaced) << hash;
        // The scale is replacement size over original size: 6 / 3 and 4 / 2.
        EXPECT_EQ(scale, (float2 {2.0f, 2.0f})) << hash;
        EXPECT_EQ(dimensions, (float3 {6.0f, 4.0f, 1.0f})) << hash;
        // The shift comes from the lookup entry: Half for 0x1, None for 0x2.
        EXPECT_EQ(shifted, hash == 0x1) << hash;
    }
    // Over a budget of 0: the preloaded texture counts as used and stays;
    // the stall one stays while its slot references it.
    std::uint64_t used = 0;
    std::uint64_t cached = 0;
    // Starts at 1 so that reading 0 below proves the call wrote it.
    std::uint64_t budget = 1;
    cache->getReplacementMemoryStats(used, cached, budget);
    Texture* preloaded = replacements.getFromRelativePath(0, "tex/preload.png");
    Texture* stalled = replacements.getFromRelativePath(0, "tex/stall.png");
    ASSERT_NE(preloaded, nullptr);
    ASSERT_NE(stalled, nullptr);
    EXPECT_EQ(budget, 0u);
    // Both textures count as used, though they exceed the budget by their whole size.
    EXPECT_EQ(used, preloaded->memorySize + stalled->memorySize);
    EXPECT_EQ(cached, used);
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
    EXPECT_TRUE(replacements.releasedTextures.empty());
    const std::vector<std::uint8_t> texels = readTexture(preloaded->texture.get(), 6, 4, vantil::RenderFormat::R8G8B8A8_UNORM, 4);
    EXPECT_EQ(texels, pixels);

    // Once the stall one's slot is evicted it is released and goes.
    std::vector<std::uint64_t> evicted;
    // Held until the end of the checks, so textures evicted from here on are not destroyed in
    // between.
    cache->incrementLock();
    std::uint32_t index = 0;
    // Using 0x1 in frame 300 renews its age; without this the eviction of the same frame would
    // take it along with 0x2.
    cache->useTexture(0x1, 300, index);
    EXPECT_TRUE(cache->evict(300, evicted));
    EXPECT_EQ(evicted, std::vector<std::uint64_t> {0x2});
    // Releasing the slot does not unload the file by itself. The budget is applied in the upload
    // thread's batch, so another upload is queued to cause one.
    cache->queueGPUUploadTMEM(0x3, 300, tmem.data(), 4096, 3, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    EXPECT_EQ(replacements.getFromRelativePath(0, "tex/stall.png"), nullptr);
    // The same pointer as before, so the preloaded texture was kept and not loaded again.
    EXPECT_EQ(replacements.getFromRelativePath(0, "tex/preload.png"), preloaded);
    cache->decrementLock();
    expectNoValidationErrors();
}

// A file loaded in place while a stream of it was in flight arrives a second
// time from the stream thread: the file keeps the texture its slot shows, the
// second copy is destroyed, and the one texture goes once the slot lets go.
TEST_F(TextureCacheTest, AFileThatArrivesTwiceKeepsTheTextureItsSlotShows) {
    // The lookup entry makes the upload thread load the file in place, while the streamedPaths
    // entry marks it as already requested from a stream thread. The late result is then pushed
    // into the queue by hand.
    const std::vector<std::uint8_t> tmem = randomTMEM(15);
    const std::vector<std::uint8_t> file = test::pngFile(test::randomTexels(4 * 4, 6), 4, 4, 4);
    installPack({{"a.png", file}});
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    replacements.lookupMaps[0][0x1] = check(0, 0x1, "a.png", ReplacementOperation::Stall);
    replacements.streamedPaths[0].insert("a.png");
    cache->setReplacementMemoryBudget(0);
    cache->queueGPUUploadTMEM(0x1, 0, tmem.data(), 4096, 2, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    Texture* shown = replacements.getFromRelativePath(0, "a.png");
    ASSERT_NE(shown, nullptr);

    // The same file as a stream thread delivers it; a TMEM upload queued
    // behind it ends a batch that took it.
    std::unique_ptr<vantil::RenderBuffer> staging;
    std::unique_ptr<Texture> streamed;
    // The staging buffer is declared outside because the recorded copy reads from it until the
    // commands have run.
    run([&](vantil::RenderCommandList& commands) {
        streamed = GPUTextureCache::loadTextureFromBytes(device.get(), &commands, file, staging);
    });
    ASSERT_NE(streamed, nullptr);
    // Kept for the comparison below, since release() hands the ownership to the result queue.
    Texture* copy = streamed.get();
    // While the lock is held, the discarded copy stays in evictedTextures, where its address can
    // be compared, instead of being destroyed at once.
    cache->incrementLock();
    {
        std::lock_guard lock(cache->uploadQueueMutex);
        // The queue is shared with the upload thread, so it is changed under its mutex; the
        // notification follows after the mutex is released.
        cache->streamResultQueue.push_back({streamed.release(), 0, "a.png", false});
    }
    cache->uploadQueueChanged.notify_all();
    cache->queueGPUUploadTMEM(0x2, 0, tmem.data(), 4096, 1, 1, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    // The first texture wins, because its slot already refers to it.
    EXPECT_EQ(replacements.getFromRelativePath(0, "a.png"), shown);
    EXPECT_EQ(cache->textureMap.evictedTextures, std::vector<Texture*> {copy});
    std::uint64_t used = 0;
    std::uint64_t cached = 0;
    std::uint64_t budget = 1;
    cache->getReplacementMemoryStats(used, cached, budget);
    // One file is charged once: the discarded copy must not add to the totals.
    EXPECT_EQ(used, shown->memorySize);
    EXPECT_EQ(cached, shown->memorySize);
    cache->decrementLock();

    // The slot goes; the next batch evicts the released texture and the
    // file can be streamed again.
    std::vector<std::uint64_t> evicted;
    std::uint32_t index = 0;
    // Renews 0x2, so that the eviction removes 0x1 alone.
    cache->useTexture(0x2, 300, index);
    EXPECT_TRUE(cache->evict(300, evicted));
    EXPECT_EQ(evicted, std::vector<std::uint64_t> {0x1});
    cache->queueGPUUploadTMEM(0x3, 300, tmem.data(), 4096, 1, 1, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    EXPECT_EQ(replacements.getFromRelativePath(0, "a.png"), nullptr);
    // Texture, reverse lookup and streamed path have to go together. A path left in streamedPaths
    // would keep the file from being requested again.
    EXPECT_TRUE(replacements.loadedTextures.empty());
    EXPECT_TRUE(replacements.textureToLoaded.empty());
    EXPECT_EQ(replacements.streamedPaths[0].count("a.png"), 0u);
    cache->getReplacementMemoryStats(used, cached, budget);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(cached, 0u);
    expectNoValidationErrors();
}

// Adds replacements while the cache is running. A file not yet in memory reaches its slot through
// the upload thread, so the test needs a later upload to know when it has been attached.
TEST_F(TextureCacheTest, AddingAReplacementToTheSingleFolderAttachesItThroughTheUploadThread) {
    const std::vector<std::uint8_t> tmem = randomTMEM(14);
    installPack({{"new.png", test::pngFile(test::randomTexels(8 * 8, 2), 8, 8, 4)}});
    // addReplacement works on a single loaded folder; without this flag it refuses, as the
    // clearing test below shows.
    cache->textureMap.replacementMap.singleDirectory = true;
    cache->queueGPUUploadTMEM(0x20, 0, tmem.data(), 4096, 4, 4, 0, LoadTile {}, false);
    cache->queueGPUUploadTMEM(0x21, 0, tmem.data(), 4096, 2, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    // A file that isn't in the pack is refused and leaves no database entry, as the count of two
    // further down confirms.
    EXPECT_FALSE(cache->addReplacement(0x20, "missing.png", ReplacementShift::None));
    ASSERT_TRUE(cache->addReplacement(0x20, "new.png", ReplacementShift::Half));
    // Replaced once the upload thread took the loaded texture: a TMEM upload
    // queued behind it is published in the same batch or a later one.
    std::uint64_t fence = 0xF0;
    // Each call queues a hash not used before (0xF0, then 0xF1), so there is a new upload to wait
    // for. The checks inside are EXPECT because a fatal assertion can't be used in a lambda that
    // returns a value.
    const auto replacedScale = [&](std::uint64_t hash) {
        cache->queueGPUUploadTMEM(fence++, 0, tmem.data(), 4096, 1, 1, 0, LoadTile {}, false);
        cache->waitForGPUUploads();
        std::uint32_t index = 0;
        float2 scale;
        float3 dimensions;
        bool replaced = false;
        bool mipmaps = false;
        bool shifted = false;
        EXPECT_TRUE(cache->useTexture(hash, 1, index, scale, dimensions, replaced, mipmaps, shifted));
        EXPECT_TRUE(replaced);
        EXPECT_TRUE(shifted);
        return scale;
    };
    // 8 / 4 = 2 in both directions; the 2 x 2 texture below gets 8 / 2 = 4 from the same file.
    EXPECT_EQ(replacedScale(0x20), (float2 {2.0f, 2.0f}));
    // The same file for another texture is taken from memory.
    ASSERT_TRUE(cache->addReplacement(0x21, "new.png", ReplacementShift::Half));
    EXPECT_EQ(replacedScale(0x21), (float2 {4.0f, 4.0f}));
    EXPECT_TRUE(cache->hasReplacement(0x21));
    const ReplacementDatabase& database = cache->textureMap.replacementMap.database;
    ASSERT_EQ(database.textures.size(), 2u);
    // The database stores the path without its extension and the hash as 16 hex digits with
    // leading zeros.
    EXPECT_EQ(database.textures[0].path, "new");
    EXPECT_EQ(database.textures[0].hashes.ostrel, "0000000000000020");
    // Two slots share one loaded texture.
    EXPECT_EQ(cache->textureMap.replacementMap.loadedTextures.size(), 1u);
    expectNoValidationErrors();
}

// Clearing has to undo three things: the slot's reference, the loaded file and the pack's lookup
// data. The original texture stays in its slot.
TEST_F(TextureCacheTest, ClearingReplacementsDetachesThemAndForgetsThePacks) {
    const std::vector<std::uint8_t> tmem = randomTMEM(12);
    installPack({{"a.png", test::pngFile(test::randomTexels(4, 1), 2, 2, 4)}});
    cache->textureMap.replacementMap.lookupMaps[0][0x9] = check(0, 0x9, "a.png", ReplacementOperation::Stall, ReplacementShift::None);
    cache->queueGPUUploadTMEM(0x9, 0, tmem.data(), 4096, 2, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    // No single folder is loaded: nothing can be added.
    EXPECT_FALSE(cache->addReplacement(0x9, "a.png", ReplacementShift::None));
    // Slot 0 holds the one texture uploaded here. Its version must change with the replacement, so
    // that users of the slot can tell its contents differ.
    const std::uint32_t version = cache->textureMap.versions[0];
    cache->incrementLock();
    cache->clearReplacements();
    EXPECT_EQ(cache->textureMap.replacements[0], nullptr);
    EXPECT_EQ(cache->textureMap.versions[0], version + 1);
    EXPECT_TRUE(cache->textureMap.replacementMap.loadedTextures.empty());
    EXPECT_TRUE(cache->textureMap.replacementMap.hashVersionsInUse.empty());
    // The detached replacement is listed, not destroyed, because the lock taken above is still
    // held.
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 1u);
    cache->decrementLock();
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
    EXPECT_FALSE(cache->hasReplacement(0x10));
    // A pack without a path cannot be loaded.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->loadReplacementDirectory(ReplacementDirectory {}));
    // Fetching the text also ends the capture. The whole output is compared, so an additional
    // message would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to identify what type of filesystem the path is.\n(in the texture pack )\n");
}

} // namespace
} // namespace Ostrel
