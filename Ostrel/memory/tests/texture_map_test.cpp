// The texture map's slots, ages, eviction and replacements, and the
// replacement map's references and budget, on CPU-only textures.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/memory/texture.h"
#include "ostrel/memory/texture_map.h"

namespace Ostrel {
namespace {

// Drives the texture map and the replacement map inside it through frames, without a GPU, and
// checks their public state after each step. Textures made here carry only the sizes that the maps
// read. A hash must be added before it can be used or replaced, and a replacement is registered as
// loaded before a slot shows it. Evicted textures are moved to the map's evictedTextures list,
// which both kinds of eviction fill. Memory of textures that are not LRU managed is added to the
// counters by the tests themselves.
Texture* cpuTexture(std::uint32_t width, std::uint32_t height, std::uint32_t mipmaps = 1, std::uint64_t memorySize = 0) {
    auto* texture = new Texture();
    texture->width = width;
    texture->height = height;
    texture->mipmaps = mipmaps;
    texture->memorySize = memorySize;
    return texture;
}

// Uses every hash at `frame`.
void useAll(TextureMap& map, const std::vector<std::uint64_t>& hashes, std::uint64_t frame) {
    std::uint32_t index = 0;
    float2 scale;
    float3 dimensions;
    bool replaced = false;
    bool mipmaps = false;
    bool shifted = false;
    for (std::uint64_t hash : hashes) {
        // ASSERT leaves only this helper, so after an unknown hash the calling test still runs on.
        ASSERT_TRUE(map.use(hash, frame, index, scale, dimensions, replaced, mipmaps, shifted));
    }
}

// The allowed idle time is the age at last use, lastUsed minus created, held between 8 and 128
// frames. A texture goes once the frames since its last use reach that number: created at 50 and
// used at 80 it has age 30, so it stays at 109 and goes at 110.
TEST(TextureMapTest, IdleFramesFollowTheAgeBetweenEightAndOneHundredTwentyEight) {
    struct Case {
        std::uint64_t created;
        std::uint64_t lastUsed;
        std::uint64_t keptAt;
        std::uint64_t evictedAt;
    };
    const Case cases[] = {
        {100, 103, 110, 111},     // age 3: 8 idle frames
        {0, 1000, 1127, 1128},    // age 1000: capped at 128
        {50, 80, 109, 110},       // age 30: 30 idle frames
    };
    for (const Case& c : cases) {
        TextureMap map;
        map.add(0xAB, c.created, cpuTexture(8, 8));
        useAll(map, {0xAB}, c.lastUsed);
        std::vector<std::uint64_t> evicted;
        EXPECT_FALSE(map.evict(c.keptAt, evicted)) << c.created << " " << c.lastUsed;
        EXPECT_TRUE(map.evict(c.evictedAt, evicted)) << c.created << " " << c.lastUsed;
        EXPECT_EQ(evicted, std::vector<std::uint64_t> {0xAB});
        // Eviction hands the texture over here instead of dropping it. The slot itself remains,
        // marked empty by hash 0 and a null texture.
        ASSERT_EQ(map.evictedTextures.size(), 1u);
        EXPECT_EQ(map.hashMap.count(0xAB), 0u);
        EXPECT_EQ(map.hashes[0], 0u);
        EXPECT_EQ(map.textures[0], nullptr);
        EXPECT_TRUE(map.accessList.empty());
    }
}

// Freed slots form a stack: with 3 and then 7 freed, the next add takes 7.
TEST(TextureMapTest, TheLastFreedSlotIsTakenFirst) {
    TextureMap map;
    for (std::uint64_t hash = 1; hash <= 9; hash++) {
        map.add(hash, 0, cpuTexture(4, 4));
    }
    // Slots are given out in order from 0, so hash n sits in slot n - 1.
    ASSERT_EQ(map.hashMap.at(4), 3u);
    ASSERT_EQ(map.hashMap.at(8), 7u);
    // Slot 3 goes stale first, slot 7 later; the others stay in use.
    useAll(map, {1, 2, 3, 5, 6, 7, 8, 9}, 8);
    // At frame 20 hash 4 has been idle since its add at frame 0, 20 frames against a limit of 8.
    // Hash 8 was last used at frame 8, which gives it age 8, limit 8 and 12 idle frames. The
    // others were used in this very frame.
    useAll(map, {1, 2, 3, 5, 6, 7, 9}, 20);
    std::vector<std::uint64_t> evicted;
    EXPECT_TRUE(map.evict(20, evicted));
    EXPECT_EQ(evicted, (std::vector<std::uint64_t> {4, 8}));
    EXPECT_EQ(map.freeIndices, (std::vector<std::uint32_t> {3, 7}));
    const std::uint32_t versionBefore = map.versions[7];
    map.add(0x100, 21, cpuTexture(4, 4));
    EXPECT_EQ(map.hashMap.at(0x100), 7u);
    // A reused slot raises its version, so whoever remembers only the slot number can tell that
    // its content changed.
    EXPECT_EQ(map.versions[7], versionBefore + 1);
    // Still nine slots: the add filled a hole and did not grow the arrays.
    EXPECT_EQ(map.textures.size(), 9u);
}

TEST(TextureMapTest, AFrameThatUsedEverySlotEvictsNothing) {
    TextureMap map;
    map.add(1, 0, cpuTexture(4, 4));
    map.add(2, 0, cpuTexture(4, 4));
    useAll(map, {1, 2}, 500);
    // The stale 77 shows that evict empties the caller's list even when it finds nothing.
    std::vector<std::uint64_t> evicted {77};
    EXPECT_FALSE(map.evict(500, evicted));
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.hashMap.size(), 2u);
}

// The scale is replacement size over original size, 64 / 16 = 4 and 16 / 8 = 2, and the third
// dimension is the mipmap count.
TEST(TextureMapTest, ReplacingWithTheSameReplacementOnlyTogglesTheHalfShift) {
    TextureMap map;
    map.add(5, 0, cpuTexture(16, 8));
    Texture* replacement = cpuTexture(64, 16, 3);
    map.replacementMap.addLoadedTexture(replacement, 0, "a.dds", false);
    map.replace(5, replacement, false, false);
    EXPECT_EQ(map.textureScales[0], (float2 {4.0f, 2.0f}));
    EXPECT_EQ(map.replacementDimensions[0], (float3 {64.0f, 16.0f, 3.0f}));
    const std::uint32_t version = map.versions[0];
    const std::uint32_t listVersion = map.listVersion;
    // The slot already shows this texture, so neither its version nor the list version moves; only
    // the shift flag is rewritten.
    map.replace(5, replacement, true, false);
    EXPECT_TRUE(map.halfShift[0]);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_EQ(map.listVersion, listVersion);
    // The last argument asks for a counted reference, but with an unchanged replacement it is not
    // taken up, and the slot stays unreferenced.
    map.replace(5, replacement, false, true);
    EXPECT_FALSE(map.halfShift[0]);
    EXPECT_FALSE(map.referenced[0]);
    // A hash without a slot changes nothing.
    map.replace(6, replacement, true, false);
    EXPECT_EQ(map.listVersion, listVersion);
}

TEST(TextureMapTest, UseReportsTheReplacementOnlyWhileReplacementsAreEnabled) {
    TextureMap map;
    map.add(5, 0, cpuTexture(16, 8));
    map.add(6, 0, cpuTexture(4, 4));
    Texture* replacement = cpuTexture(32, 32, 2);
    map.replacementMap.addLoadedTexture(replacement, 0, "b.png", false);
    map.replace(5, replacement, true, false);

    // Starts at a value no slot here has, so reading 0 later proves that use() wrote it.
    std::uint32_t index = 99;
    float2 scale;
    float3 dimensions;
    bool replaced = false;
    bool mipmaps = false;
    bool shifted = false;
    ASSERT_TRUE(map.use(5, 3, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(scale, (float2 {2.0f, 4.0f}));
    EXPECT_EQ(dimensions, (float3 {32.0f, 32.0f, 2.0f}));
    EXPECT_TRUE(mipmaps);
    EXPECT_TRUE(shifted);

    // Moves slot 1 to the front of the access list, so that finding slot 0 there afterwards shows
    // the next use moved it.
    useAll(map, {6}, 4);
    // With replacements off, use() reports the original's 16 x 8 and one mipmap at scale 1, though
    // the replacement stays assigned. The use still counts for the slot's age.
    map.replacementsEnabled = false;
    ASSERT_TRUE(map.use(5, 5, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(scale, (float2 {1.0f, 1.0f}));
    EXPECT_EQ(dimensions, (float3 {16.0f, 8.0f, 1.0f}));
    EXPECT_FALSE(mipmaps);
    EXPECT_FALSE(shifted);
    ASSERT_FALSE(map.accessList.empty());
    EXPECT_EQ(map.accessList.front().index, 0u);
    EXPECT_EQ(map.accessList.front().frame, 5u);

    EXPECT_FALSE(map.use(0xDEAD, 5, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(index, 0u);
}

// A texture has to be both LRU managed and without references before the budget can remove it.
TEST(ReplacementMapTest, OnlyReleasedTexturesAreEvictedLongestReleasedFirst) {
    TextureMap map;
    ReplacementMap& replacements = map.replacementMap;
    map.add(1, 0, cpuTexture(4, 4));
    map.add(2, 0, cpuTexture(4, 4));
    Texture* first = cpuTexture(8, 8, 1, 100);
    Texture* second = cpuTexture(8, 8, 1, 100);
    Texture* preloaded = cpuTexture(8, 8, 1, 100);
    replacements.addLoadedTexture(first, 0, "first.dds", true);
    replacements.addLoadedTexture(second, 1, "first.dds", true);
    replacements.addLoadedTexture(preloaded, 0, "preloaded.dds", false);
    // addLoadedTexture counts memory for the two LRU textures only, so the preloaded one's 100 is
    // added by hand to reach 300.
    replacements.usedMemory += 100;
    replacements.cachedMemory += 100;
    // The directory index is part of the key, so two packs can each hold a file of the same name.
    EXPECT_NE(ReplacementMap::pathKey(0, "first.dds"), ReplacementMap::pathKey(1, "first.dds"));
    EXPECT_EQ(replacements.cachedMemory, 300u);

    // Passing true as the last argument takes a reference, and a first reference adds the
    // texture's size to the used memory: 100 + 100 + 100.
    map.replace(1, first, false, true);
    map.replace(2, second, false, true);
    EXPECT_EQ(replacements.usedMemory, 300u);
    // Both referenced: nothing can go, however far over budget.
    replacements.memoryBudget = 0;
    replacements.evict(map.evictedTextures);
    EXPECT_TRUE(map.evictedTextures.empty());

    // Released in the order second, first: second goes first.
    map.replace(2, preloaded, false, false);
    map.replace(1, preloaded, false, false);
    // The list is newest first, and eviction takes from its back.
    EXPECT_EQ(replacements.releasedTextures.front(), first);
    // The budget is held against cached memory, not used memory: 300 is over 200, so one texture
    // goes, and at 200 eviction stops.
    replacements.memoryBudget = 200;
    replacements.evict(map.evictedTextures);
    EXPECT_EQ(map.evictedTextures, std::vector<Texture*> {second});
    replacements.memoryBudget = 0;
    replacements.evict(map.evictedTextures);
    // evictedTextures is added to, never cleared, by evict, so the first one evicted is still in
    // the list.
    EXPECT_EQ(map.evictedTextures, (std::vector<Texture*> {second, first}));
    EXPECT_EQ(replacements.getFromRelativePath(0, "preloaded.dds"), preloaded);
    EXPECT_EQ(replacements.cachedMemory, 100u);
}

// One file can finish loading twice: two pack entries name it, one streams it
// while the other loads it in place. The file keeps the texture registered
// first and the caller keeps the second; a file that is also preloaded is
// never evicted.
TEST(ReplacementMapTest, AFileLoadedTwiceKeepsTheFirstTexture) {
    struct Case {
        bool firstLru;
        bool secondLru;
        bool evicted; // with nothing referencing it, over a budget of 0
    };
    const Case cases[] = {
        {true, true, true},
        {false, true, false},
        {true, false, false},
        {false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first LRU " << c.firstLru << ", second LRU " << c.secondLru);
        TextureMap map;
        ReplacementMap& replacements = map.replacementMap;
        Texture* first = cpuTexture(8, 8, 1, 100);
        // Owned by the test, since the map will not keep it. The pointer that addLoadedTexture
        // returns tells a caller which texture was kept.
        auto second = std::unique_ptr<Texture>(cpuTexture(8, 8, 1, 100));
        EXPECT_EQ(replacements.addLoadedTexture(first, 0, "a.dds", c.firstLru), first);
        if (!c.firstLru) {
            replacements.usedMemory += 100;
            replacements.cachedMemory += 100;
        }
        EXPECT_EQ(replacements.addLoadedTexture(second.get(), 0, "a.dds", c.secondLru), first);
        EXPECT_EQ(replacements.getFromRelativePath(0, "a.dds"), first);
        // One load without LRU is enough to take the file out of LRU management, in whichever
        // order the two arrive.
        EXPECT_EQ(replacements.isLruManaged(first), c.evicted);
        EXPECT_FALSE(replacements.isLruManaged(second.get()));
        EXPECT_EQ(replacements.cachedMemory, 100u);
        // An LRU file that no slot shows is cached but not used. In the third case nothing was
        // added by hand, so the second call itself has to raise the used memory from 0 to 100.
        EXPECT_EQ(replacements.usedMemory, c.evicted ? 0u : 100u);
        EXPECT_EQ(replacements.releasedTextures.size(), c.evicted ? 1u : 0u);

        replacements.memoryBudget = 0;
        replacements.evict(map.evictedTextures);
        if (c.evicted) {
            EXPECT_EQ(map.evictedTextures, std::vector<Texture*> {first});
            // Eviction must clear both directions, path to texture and texture to path, or a later
            // lookup would return a texture that was handed over.
            EXPECT_TRUE(replacements.loadedTextures.empty());
            EXPECT_TRUE(replacements.textureToLoaded.empty());
            EXPECT_EQ(replacements.cachedMemory, 0u);
        } else {
            EXPECT_TRUE(map.evictedTextures.empty());
            EXPECT_EQ(replacements.getFromRelativePath(0, "a.dds"), first);
        }
    }
}

// A streamed file a slot shows, then preloaded as well: the slot's reference
// no longer counts, and the texture stays once the slot lets it go.
TEST(ReplacementMapTest, AShownStreamedFileThatIsAlsoPreloadedStaysWhenItsSlotLetsGo) {
    TextureMap map;
    ReplacementMap& replacements = map.replacementMap;
    map.add(1, 0, cpuTexture(4, 4));
    Texture* streamed = cpuTexture(8, 8, 1, 100);
    Texture* preloaded = cpuTexture(8, 8, 1, 100);
    Texture* other = cpuTexture(8, 8, 1, 100);
    replacements.addLoadedTexture(streamed, 0, "a.dds", true);
    replacements.addLoadedTexture(other, 0, "b.dds", false);
    map.replace(1, streamed, false, true);
    // Only the streamed texture is counted here; the memory of the other one was not added by
    // hand.
    EXPECT_EQ(replacements.usedMemory, 100u);
    EXPECT_EQ(replacements.addLoadedTexture(preloaded, 0, "a.dds", false), streamed);
    delete preloaded;
    // The 100 was already counted for the slot's reference and now stands for the preload, so it
    // must not be added again.
    EXPECT_EQ(replacements.usedMemory, 100u);

    // Letting go must neither subtract the 100 nor put the texture on the released list, from
    // which eviction would take it.
    map.replace(1, other, false, false);
    EXPECT_EQ(replacements.usedMemory, 100u);
    EXPECT_TRUE(replacements.releasedTextures.empty());
    replacements.memoryBudget = 0;
    replacements.evict(map.evictedTextures);
    EXPECT_TRUE(map.evictedTextures.empty());
    EXPECT_EQ(replacements.getFromRelativePath(0, "a.dds"), streamed);
}

} // namespace
} // namespace Ostrel
