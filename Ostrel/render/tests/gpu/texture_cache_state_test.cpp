// The full sync's texture path on the real texture cache: the State replays
// a frame's texture loads into TMEM, hashes them, queues each new hash once,
// waits for the upload thread and evicts textures it stopped using.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fake_services.h"
#include "ostrel/interpreter/rdp.h"
#include "ostrel/interpreter/state.h"
#include "ostrel/memory/tmem_decode.h"
#include "rdram_fixture.h"
#include "texture_cache_fixture.h"

namespace Ostrel {
namespace {

// Drives whole frames through a State whose services are fakes except for the texture cache, which
// is the real one from the base fixture. A test records triangles with texturedTriangle, calls
// fullSync to process them, then reads the texture hash the frame settled on from the workload
// slot through lastTile. That hash is the key for asking the cache about the texture. The State
// holds raw pointers to the memory, the interrupt word, the fakes and the cache, so it is torn
// down first and the base fixture last.
class TextureCacheStateTest : public test::TextureCacheTest {
protected:
    void SetUp() override {
        TextureCacheTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so it has to be
        // checked here before device and cache are used.
        if (HasFatalFailure()) {
            return;
        }
        fakes = std::make_unique<test::FakeServices>(device.get());
        StateExternals externals = fakes->externals();
        externals.textureCache = cache.get();
        state = std::make_unique<State>(memory.data(), &miInterrupt, [] {});
        state->setup(externals);
        state->rdramSize = test::RDRAMFixture::size;
    }
    void TearDown() override {
        state.reset();
        fakes.reset();
        TextureCacheTest::TearDown();
    }

    // A triangle sampling a 16 x 16 16-bit texture loaded from
    // `textureAddress` (bytes seed, seed + 1, ...) into a 320-pixel image.
    void texturedTriangle(std::uint32_t textureAddress, std::uint8_t seed) {
        // 512 bytes are 16 x 16 texels of 2 bytes. Values step by 3 and wrap at 256: seed 1 gives
        // 1, 4, 7.
        for (std::uint32_t i = 0; i < 512; i++) {
            memory.writeU8(textureAddress + i, static_cast<std::uint8_t>(seed + i * 3));
        }
        RDP& rdp = *state->rdp;
        rdp.setColorImage(0, 2, 320, 0x100000);
        rdp.setCombine(std::uint64_t {1u << 5} << 32); // colour A reads TEXEL0
        rdp.setOtherMode(0, 0);
        rdp.setTextureImage(0, 2, 16, textureAddress);
        // Tile 7 serves the load and tile 0 the sampling; both describe the same TMEM. The line of
        // 4 counts 64-bit words: 16 texels x 2 bytes = 32 bytes.
        rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        // Tile corners are inclusive and in quarter texels, so 15 * 4 ends at the sixteenth texel.
        rdp.loadTile(7, 0, 0, 15 * 4, 15 * 4);
        rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 15 * 4, 15 * 4);
        const float positions[] = {0, 0, 0, 1, 8, 0, 0, 1, 0, 8, 0, 1};
        const float texcoords[6] = {};
        float colors[12];
        std::fill(std::begin(colors), std::end(colors), 1.0f);
        rdp.drawTriangles(1, positions, texcoords, colors, 0, 0);
    }

    const CallTile& lastTile() {
        const std::vector<CallTile>& tiles = fakes->workloadQueue.slot(state->workloadSlot).drawData.callTiles;
        EXPECT_FALSE(tiles.empty());
        return tiles.front();
    }

    test::RDRAMFixture memory;
    std::uint32_t miInterrupt = 0;
    std::unique_ptr<test::FakeServices> fakes;
    std::unique_ptr<State> state;
};

TEST_F(TextureCacheStateTest, AFrameTexturesComeFromTheCacheDecodedAsTheCpuDecodes) {
    texturedTriangle(0x300000, 1);
    texturedTriangle(0x300000, 1); // the same texture: one upload
    state->fullSync();
    const CallTile tile = lastTile();
    ASSERT_NE(tile.texture, 0u);
    EXPECT_EQ(cache->tmemTextureCounter, 1u);
    std::uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(tile.texture, state->workloadCounter, index));
    Texture* texture = cache->getTexture(index);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width, tile.sampleWidth);
    std::vector<std::uint32_t> expected;
    decodeTMEM(state->rdp->tmem.data(), tile.tile, tile.sampleWidth, tile.sampleHeight, tile.tlutMode, expected);
    const std::vector<std::uint8_t> texels =
        readTexture(texture->texture.get(), tile.sampleWidth, tile.sampleHeight, vantil::RenderFormat::R8G8B8A8_UNORM, 4);
    for (std::size_t i = 0; i < expected.size(); i++) {
        // Red goes in the low byte, as in the decoder's words. The cast keeps an alpha of 128 or
        // more from being shifted into the sign bit of an int.
        const std::uint32_t got = texels[i * 4] | (texels[i * 4 + 1] << 8) | (texels[i * 4 + 2] << 16) | (std::uint32_t(texels[i * 4 + 3]) << 24);
        ASSERT_EQ(got, expected[i]) << "texel " << i;
    }
    expectNoValidationErrors();
}

TEST_F(TextureCacheStateTest, TexturesUnusedForLongAreEvictedAndQueuedAgainWhenMet) {
    texturedTriangle(0x300000, 5);
    state->fullSync();
    const std::uint64_t first = lastTile().texture;
    ASSERT_TRUE(cache->hasTexture(first));
    // Frames that sample another texture: the first ages out.
    for (int frame = 0; frame < 12; frame++) {
        // This texture starts 1024 bytes after the first, which is 512 bytes long, so the two
        // don't overlap in memory.
        texturedTriangle(0x300400, 9);
        state->fullSync();
    }
    EXPECT_FALSE(cache->hasTexture(first));
    // The manager has to forget the hash along with the cache; a hash still listed as uploaded
    // would not be queued again below.
    EXPECT_EQ(state->textureManager.uploadedHashes.count(first), 0u);
    // The evicted textures wait for the workload thread's lock bracket.
    EXPECT_EQ(cache->lockCounter, 0);
    EXPECT_FALSE(cache->textureMap.evictedTextures.empty());
    // Taking the count from 0 to 1 and back makes this decrement the last unlock, which is what
    // frees the list.
    cache->incrementLock();
    cache->decrementLock();
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());
    texturedTriangle(0x300000, 5);
    state->fullSync();
    // Equal bytes and tile settings hash to the same value, so the texture returns under its old
    // key.
    EXPECT_EQ(lastTile().texture, first);
    EXPECT_TRUE(cache->hasTexture(first));
}

} // namespace
} // namespace Ostrel
