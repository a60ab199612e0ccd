// Texture packs on the texture cache: a pack read from a folder and from an
// archive through the real file systems and database, resolved into the
// replacement map, and found by checkReplacements for a TMEM upload.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostrel/memory/file_system_directory.h"
#include "ostrel/memory/file_system_zip.h"
#include "ostrel/memory/tmem_hasher.h"
#include "pack_fixtures.h"
#include "texture_cache_fixture.h"

namespace Ostrel::test {
namespace {

namespace fs = std::filesystem;

// Puts texture packs straight into the cache's replacement map and checks which file a TMEM upload
// then finds. A pack is a file system paired with a database. installPacks resolves the database's
// paths against that file system, and checkReplacements or the lookup maps then show what was
// resolved. The pack's position in the list is its directory index, which ties together the
// parallel vectors of the map. installPacks takes textureMapMutex itself, so the tests lock it for
// their own reads after that call has returned.
class TexturePackTest : public TextureCacheTest {
protected:
    // Packs in the cache as pack loading leaves them: one directory per
    // file system, in order, with its hash version.
    void installPacks(std::vector<std::pair<std::unique_ptr<FileSystem>, ReplacementDatabase>> packs) {
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementMap& replacements = cache->textureMap.replacementMap;
        replacements.fileSystems.clear();
        // The per-directory vectors get their full size up front because the loop below fills them
        // by index, while hashVersions and fileSystems grow by one entry per pack in the same
        // order. Entry d has to mean the same pack in all of them.
        replacements.lookupMaps.assign(packs.size(), {});
        replacements.streamedPaths.assign(packs.size(), {});
        replacements.pendingReplacements.assign(packs.size(), {});
        replacements.directories.assign(packs.size(), {});
        replacements.hashVersions.clear();
        replacements.hashVersionsInUse.clear();
        for (std::size_t d = 0; d < packs.size(); d++) {
            auto& [fileSystem, database] = packs[d];
            // Resolving needs the file system, so it comes before the move at the end of the loop
            // body, which leaves this pointer null.
            database.resolvePaths(fileSystem.get(), std::uint32_t(d), replacements.lookupMaps[d], replacements.streamedPaths[d]);
            replacements.hashVersions.push_back(database.config.hashVersion);
            replacements.hashVersionsInUse.push_back(database.config.hashVersion);
            replacements.fileSystems.push_back(std::move(fileSystem));
        }
        // std::unique drops only neighbouring duplicates, hence the sort: versions 5, 2, 5 become
        // 2, 5, 5 and then 2, 5. hashVersions keeps its duplicates and its order, since it is
        // indexed by directory.
        std::sort(replacements.hashVersionsInUse.begin(), replacements.hashVersionsInUse.end());
        replacements.hashVersionsInUse.erase(std::unique(replacements.hashVersionsInUse.begin(), replacements.hashVersionsInUse.end()),
            replacements.hashVersionsInUse.end());
    }

    // Builds a database with a single texture by way of the JSON form, so path and hash go through
    // the same from_json as a parsed pack file.
    static ReplacementDatabase databaseFor(std::uint32_t hashVersion, std::uint64_t hash, const std::string& path) {
        nlohmann::json document = {{"configuration", {{"configurationVersion", 3}, {"hashVersion", hashVersion}}},
            {"textures", {{{"path", path}, {"hashes", {{"ostrel", hashToString(hash)}}}}}}};
        ReplacementDatabase database;
        from_json(document, database);
        return database;
    }
};

TEST_F(TexturePackTest, FolderAndArchivePacksAreFoundByTheHashOfTheirVersion) {
    const std::vector<std::uint8_t> tmem = randomTMEM(21);
    // The hasher takes a fixed array and checkReplacements takes the vector, so both hold the same
    // bytes. The vector must not be longer than 4096 bytes, or the copy would run past the array.
    std::array<std::uint8_t, 4096> tmemArray {};
    std::copy(tmem.begin(), tmem.end(), tmemArray.begin());
    LoadTile tile;
    tile.siz = 1;
    tile.line = 3;
    tile.tmem = 4;
    const std::uint64_t key = TMEMHasher::hash(tmemArray, tile, 13, 8, 0, 5);
    const std::uint64_t version2 = TMEMHasher::hash(tmemArray, tile, 13, 8, 0, 2);
    // With equal hashes the second half would prove nothing, because a lookup by the cache's key
    // alone would already find the version-2 entry.
    ASSERT_NE(key, version2);

    const fs::path root = freshPackFolder("texture_pack_cache");
    const std::vector<std::uint8_t> png = pngFile(randomTexels(13 * 8, 4), 13, 8, 4);
    writeFixtureFile(root / "folder" / "textures" / "new.png", png);
    // The entry is stored below "pack/" and the archive is opened with "pack" as its base, so
    // database paths start at "textures/".
    writeFixtureFile(root / "old.osz", zipArchive({{.name = "pack/textures/old.png", .method = 93, .content = png}}));
    auto folder = std::make_unique<FileSystemDirectory>(root / "folder");
    auto archive = FileSystemZip::create(root / "old.osz", "pack");
    ASSERT_NE(archive, nullptr);

    // The current pack: found by the version-5 hash, which is the cache's key.
    std::vector<std::pair<std::unique_ptr<FileSystem>, ReplacementDatabase>> packs;
    // The database path has a backslash and no extension, yet it must resolve to the file
    // textures/new.png, as the check on relativePath shows.
    packs.emplace_back(std::move(folder), databaseFor(5, key, "textures\\new"));
    packs.emplace_back(std::move(archive), databaseFor(2, version2, "Textures/old.png"));
    installPacks(std::move(packs));
    std::vector<ReplacementCheck> found;
    {
        // The lock's block ends before the second installPacks, which locks the same mutex.
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementMap& replacements = cache->textureMap.replacementMap;
        ASSERT_EQ(replacements.lookupMaps[0].size(), 1u);
        // Letter case is exact inside an archive (beyond the extension, which
        // is tried as ".dds" and ".png"): "Textures/" is not "textures/".
        EXPECT_TRUE(replacements.lookupMaps[1].empty());
        // The width, height and tile arguments repeat those of the hash calls above; with other
        // values the upload would no longer match the hashes in the databases.
        cache->checkReplacements(key, 13, 8, 0, tile, tmem, true, found, 0);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relativePath, "textures/new.png");
    EXPECT_EQ(found[0].directoryIndex, 0u);

    // The older pack named as stored: found by the version-2 hash of the
    // TMEM copy, under the cache's own key, and its file reads.
    packs.clear();
    // The archive is opened again because the first instance was moved into the cache, where
    // installPacks drops it. The pack now stands alone, so its directory index is 0.
    packs.emplace_back(FileSystemZip::create(root / "old.osz", "pack"), databaseFor(2, version2, "textures/old.png"));
    installPacks(std::move(packs));
    // Emptied so that the size check below counts the second lookup alone.
    found.clear();
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->checkReplacements(key, 13, 8, 0, tile, tmem, true, found, 0);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].relativePath, "textures/old.png");
        // The database lists version2, but the result carries the key the caller asked with.
        EXPECT_EQ(found[0].hash, key);
        FileSystem& fileSystem = *cache->textureMap.replacementMap.fileSystems[0];
        std::vector<std::uint8_t> bytes(fileSystem.getSize(found[0].relativePath));
        ASSERT_TRUE(fileSystem.load(found[0].relativePath, bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, png);
    }
}

TEST_F(TexturePackTest, TheFixturePackResolvesAlikeFromAFolderAndAnArchive) {
    const fs::path root = freshPackFolder("texture_pack_forms");
    writeFixturePackFolder(root / "folder");
    writeFixtureFile(root / "pack.osz", fixturePackArchive());
    ReplacementDatabase database;
    from_json(nlohmann::json::parse(fixturePackDatabase()), database);
    std::vector<std::pair<std::unique_ptr<FileSystem>, ReplacementDatabase>> packs;
    // The database is passed as an lvalue and so copied into both packs; a difference between the
    // two lookup maps can then come only from the file systems.
    packs.emplace_back(std::make_unique<FileSystemDirectory>(root / "folder"), database);
    packs.emplace_back(FileSystemZip::create(root / "pack.osz", ""), database);
    ASSERT_NE(packs[1].first, nullptr);
    installPacks(std::move(packs));
    EXPECT_TRUE(cache->hasReplacement(0xdeadbeef));
    std::lock_guard lock(cache->textureMapMutex);
    ReplacementMap& replacements = cache->textureMap.replacementMap;
    // Equal sizes matter for the loop below, which walks the first map only: four entries on both
    // sides, with each hash of the first found in the second, means the same set of hashes.
    ASSERT_EQ(replacements.lookupMaps[0].size(), 4u);
    ASSERT_EQ(replacements.lookupMaps[1].size(), 4u);
    for (const auto& [hash, check] : replacements.lookupMaps[0]) {
        // A copy, so that its index can be changed without touching the map. at() throws on a
        // missing hash, which fails the test.
        ReplacementCheck other = replacements.lookupMaps[1].at(hash);
        EXPECT_EQ(other.directoryIndex, 1u);
        // The directory index is the one field allowed to differ, 1 against 0. Once it is
        // levelled, the comparison covers the rest of the entry.
        other.directoryIndex = 0;
        EXPECT_EQ(other, check);
    }
    EXPECT_EQ(replacements.streamedPaths[0], replacements.streamedPaths[1]);
    // Pins the content as well, since two empty sets would also compare equal.
    EXPECT_EQ(replacements.streamedPaths[0], (std::unordered_set<std::string> {"textures/ui/button.png"}));
}

} // namespace
} // namespace Ostrel::test
