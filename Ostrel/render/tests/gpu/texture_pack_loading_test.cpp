// Loading, saving and editing texture packs on the texture cache, and the
// stream threads: real folders and archives on disk, a cache on lavapipe
// with one stream thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "ostrel/memory/file_system_zip.h"
#include "ostrel/memory/low_mip_cache.h"
#include "pack_fixtures.h"
#include "texture_cache_fixture.h"
#include "texture_fixtures.h"

namespace Ostrel::test {
namespace {

namespace fs = std::filesystem;

// Builds the text of a pack's ostrel.json in memory. Entries keep the order of the list, which
// tests rely on when they index the textures array later. The hash goes through hashToString, so
// tests compare saved or pruned entries with hashToString(hash) and not with the number. The
// default operation applies to every entry here, since none carries an operation of its own.
std::string databaseText(std::uint32_t hashVersion, const std::vector<std::pair<std::uint64_t, std::string>>& entries,
    const std::string& defaultOperation = "stall") {
    nlohmann::json textures = nlohmann::json::array();
    for (const auto& [hash, path] : entries) {
        textures.push_back({{"path", path}, {"hashes", {{"ostrel", hashToString(hash)}}}});
    }
    return nlohmann::json {
        {"configuration", {{"configurationVersion", 3}, {"hashVersion", hashVersion}, {"defaultOperation", defaultOperation}}},
        {"textures", textures}}
        .dump();
}

// Appends the value lowest byte first whatever the byte order of the host, so 3 becomes 03 00 00
// 00. The low-mip cache headers in this test are built only from such words.
void putLowMipU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; i++) {
        bytes.push_back(std::uint8_t(value >> (8 * i)));
    }
}

// A low-mip cache of one RGBA8 texture of width x 1 at `path`, every texel
// `texel`.
std::vector<std::uint8_t> lowMipCache(const std::string& path, std::uint32_t width, std::uint32_t texel) {
    // Layout: nine words take 36 bytes, the path follows directly, zeros fill up to byte 512 and
    // the texels start there. The path may therefore have at most 476 bytes; the resize to 512
    // would cut off a longer one.
    std::vector<std::uint8_t> bytes;
    putLowMipU32(bytes, 0x434D4F4C);
    putLowMipU32(bytes, 3);
    putLowMipU32(bytes, width);
    putLowMipU32(bytes, 1);
    putLowMipU32(bytes, 28);
    putLowMipU32(bytes, 1);
    putLowMipU32(bytes, std::uint32_t(path.size()));
    // These two words describe the texel block: 256 bytes in all, in rows of 256 bytes. The
    // texture has a single row, so both are the same.
    putLowMipU32(bytes, 256);
    putLowMipU32(bytes, 256);
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.resize(512, 0);
    // 64 texels of 4 bytes fill the 256-byte row whatever the width is. With a width of 4 only the
    // first 16 bytes belong to the picture and the rest is row padding, so the file is 768 bytes
    // long for every width up to 64.
    for (std::uint32_t i = 0; i < 64; i++) {
        putLowMipU32(bytes, texel);
    }
    return bytes;
}

// Reads in binary mode so that comparisons with the written text are byte for byte, without
// newline translation. A file that can't be opened reads as an empty string rather than failing,
// so a comparison with the expected text is what reports it.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fixture for tests that load packs through the cache's public calls and then look into its maps
// and queues. Those are shared with the cache's threads, so each look takes the mutex that belongs
// to the data, in a scope that ends before the next call that loads, edits or waits.
class TexturePackLoadingTest : public TextureCacheTest {
protected:
    static ReplacementDirectory directory(const fs::path& path) { return {path.wstring(), ""}; }

    // The replacement check the cache finds for a hash (version 5).
    std::vector<ReplacementCheck> checksFor(std::uint64_t hash) {
        // The result is returned by value, so it can be examined after the lock is gone. The
        // function takes textureMapMutex itself; call it before locking that mutex in a test, as
        // the tests here do. An empty result means that no pack replaces the hash.
        std::vector<ReplacementCheck> found;
        std::lock_guard lock(cache->textureMapMutex);
        cache->checkReplacements(hash, 4, 4, 0, LoadTile {}, {}, false, found, 0);
        return found;
    }

    // Queues a TMEM upload and waits for it: every stream result and
    // replacement check queued before is handled in its batch or earlier.
    void settle() {
        // The counter is static and grows with each call, so every fence is a hash not seen
        // before, across all tests of the process. A repeated hash might already be known to the
        // cache and then prove nothing about the queue. The start value lies far above the hashes
        // used by the tests, which stay below 0x10000.
        static std::uint64_t fence = 0xFFFF0000;
        const std::vector<std::uint8_t> tmem(4096, 0);
        cache->queueGPUUploadTMEM(fence++, 0, tmem.data(), 4096, 1, 1, 0, LoadTile {}, false);
        cache->waitForGPUUploads();
    }

    // One small valid picture that stands for any replacement file. Tests that don't look at
    // texels write the same bytes under several names; what tells those files apart is their path.
    const std::vector<std::uint8_t> png = pngFile(randomTexels(4 * 4, 1), 4, 4, 4);
};

TEST_F(TexturePackLoadingTest, AnEmptyListLoadsNothingAndSucceeds) {
    // An empty list is a valid request and not a failure, so the call returns true. The checks
    // below show that nothing is registered, no stream request is left behind, and a list without
    // a folder doesn't count as a single folder.
    EXPECT_TRUE(cache->loadReplacementDirectories({}));
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& map = cache->textureMap.replacementMap;
    EXPECT_TRUE(map.fileSystems.empty());
    EXPECT_TRUE(map.hashVersionsInUse.empty());
    EXPECT_FALSE(map.singleDirectory);
    std::lock_guard queue(cache->streamDescQueueMutex);
    EXPECT_TRUE(cache->streamDescQueue.empty());
}

TEST_F(TexturePackLoadingTest, AMissingPathFailsTheWholeLoadAndLeavesNoPack) {
    const fs::path root = freshPackFolder("pack_loading_missing");
    writeFixtureFile(root / "good" / "ostrel.json", bytesOf(databaseText(5, {{0x11, "a.png"}})));
    writeFixtureFile(root / "good" / "a.png", png);
    // The good pack is loaded first so that there is something to lose: without it, the later
    // check that 0x11 has no replacement would also pass if the failed load had simply left the
    // old state in place.
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(root / "good")}));
    EXPECT_TRUE(cache->hasReplacement(0x11));

    testing::internal::CaptureStderr();
    // The missing path comes first and a loadable pack second. The result shows that one bad path
    // is enough: the good pack isn't kept on its own, and the pack from the earlier load is gone
    // as well.
    EXPECT_FALSE(cache->loadReplacementDirectories({directory(root / "missing"), directory(root / "good")}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Failed to identify what type of filesystem the path is.\n(in the texture pack " + (root / "missing").string() + ")\n");
    EXPECT_FALSE(cache->hasReplacement(0x11));
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.fileSystems.empty());
    // The list of requested directories keeps both entries even though no file system was opened,
    // so the sizes of directories and fileSystems differ after a failed load. Code that indexes
    // one by the other must not assume equal lengths.
    EXPECT_EQ(cache->textureMap.replacementMap.directories.size(), 2u);
    EXPECT_FALSE(cache->textureMap.replacementMap.singleDirectory);
}

TEST_F(TexturePackLoadingTest, AFileThatIsNoArchiveIsNamedAfterTheMessage) {
    const fs::path root = freshPackFolder("pack_loading_not_zip");
    writeFixtureFile(root / "pack.osz", bytesOf("not an archive"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cache->loadReplacementDirectories({directory(root / "pack.osz")}));
    const std::string messages = testing::internal::GetCapturedStderr();
    // Searches for the message instead of comparing all of the output, so that other lines printed
    // while the archive is opened don't break the test. The pack's path has to follow directly on
    // the next line.
    EXPECT_NE(messages.find(
                  "Failed to load file system as a pack for replacements.\n(in the texture pack " + (root / "pack.osz").string() + ")\n"),
        std::string::npos)
        << messages;
}

// Runs the same edits and the same save against three kinds of list. Each check compares with
// c.single, so for the archive and for two folders it demands the opposite: no edit takes effect,
// no editable database is kept, and saving returns false.
TEST_F(TexturePackLoadingTest, OnlyASingleFolderCanBeEditedAndSaved) {
    const fs::path root = freshPackFolder("pack_loading_single");
    const std::string database = databaseText(5, {{0x21, "a.png"}});
    for (const char* name : {"one", "two"}) {
        writeFixtureFile(root / name / "ostrel.json", bytesOf(database));
        writeFixtureFile(root / name / "a.png", png);
    }
    writeFixtureFile(
        root / "pack.osz", zipArchive({{.name = "ostrel.json", .content = bytesOf(database)}, {.name = "a.png", .content = png}}));
    struct Case {
        const char* what;
        std::vector<ReplacementDirectory> list;
        bool single;
    };
    // The single folder comes first and is saved, so pack "one" already has its rewritten database
    // when the last case loads it again. That case looks only at the map of the last pack, "two",
    // whose file must stay untouched.
    const std::vector<Case> cases = {{"one folder", {directory(root / "one")}, true},
        {"one archive", {directory(root / "pack.osz")}, false}, {"two folders", {directory(root / "one"), directory(root / "two")}, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(cache->loadReplacementDirectories(c.list)) << c.what;
        {
            std::lock_guard lock(cache->textureMapMutex);
            EXPECT_EQ(cache->textureMap.replacementMap.singleDirectory, c.single) << c.what;
        }
        // Both edits are made without asking whether the list allows them. For a list that can't
        // be edited they must be ignored quietly, and 0x21 then keeps the operation "stall" that
        // its database gives as the default.
        cache->setReplacementOperation(0x21, ReplacementOperation::Preload);
        cache->setReplacementDefaultShift(ReplacementShift::None);
        {
            std::lock_guard lock(cache->textureMapMutex);
            const ReplacementMap& map = cache->textureMap.replacementMap;
            // Each pack has its own lookup map, in the order of the list, so back() is the last
            // pack's map. at() throws when the hash is absent, which makes a pack that didn't load
            // fail here and not pass by chance.
            const ReplacementCheck& check = map.lookupMaps.back().at(0x21);
            EXPECT_EQ(check.operation == std::uint32_t(ReplacementOperation::Preload), c.single) << c.what;
            EXPECT_EQ(map.database.config.defaultShift == ReplacementShift::None, c.single) << c.what;
            EXPECT_EQ(map.database.textures.size(), c.single ? 1u : 0u) << c.what;
        }
        EXPECT_EQ(cache->saveReplacementDatabase(), c.single) << c.what;
    }
    // Only the single folder's database was written.
    EXPECT_NE(readText(root / "one" / "ostrel.json"), database);
    EXPECT_EQ(readText(root / "two" / "ostrel.json"), database);
}

// Both packs define 0x31, and only the first defines 0x32. The later pack must take 0x31 with its
// own path, while 0x32 must still come from the first, so packs are merged hash by hash and not
// replaced as a whole.
TEST_F(TexturePackLoadingTest, TheLaterPackWinsAHashAndALowMipPath) {
    const fs::path root = freshPackFolder("pack_loading_later");
    writeFixtureFile(root / "first" / "ostrel.json", bytesOf(databaseText(5, {{0x31, "first.png"}, {0x32, "only-first.png"}})));
    writeFixtureFile(root / "first" / "first.png", png);
    writeFixtureFile(root / "first" / "only-first.png", png);
    writeFixtureFile(root / "first" / lowMipCacheFileName, lowMipCache("textures/a.dds", 4, 0x11111111));
    // The second pack is an archive and spells the low-mip path with a backslash. Both spellings
    // must end up under the one key "textures/a.dds"; otherwise the map would hold two textures
    // and the later pack couldn't override the first.
    writeFixtureFile(root / "second.osz",
        zipArchive(
            {{.name = "ostrel.json", .content = bytesOf(databaseText(5, {{0x31, "second.png"}}))}, {.name = "second.png", .content = png},
                {.name = lowMipCacheFileName, .content = lowMipCache("textures\\a.dds", 8, 0x22222222)}}));
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(root / "first"), directory(root / "second.osz")}));
    const std::vector<ReplacementCheck> found = checksFor(0x31);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].directoryIndex, 1u);
    EXPECT_EQ(found[0].relativePath, "second.png");
    ASSERT_EQ(checksFor(0x32).size(), 1u);
    EXPECT_EQ(checksFor(0x32)[0].directoryIndex, 0u);

    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& map = cache->textureMap.replacementMap;
    ASSERT_EQ(map.lowMipCacheTextures.size(), 1u);
    Texture* lowMip = map.lowMipCacheTextures.at("textures/a.dds").texture;
    // Width 8 identifies the second pack's texture, since the first one is 4 wide. The memory
    // counters must equal this one texture's size, which shows that the overridden texture is no
    // longer counted.
    EXPECT_EQ(lowMip->width, 8u);
    EXPECT_EQ(map.usedMemory, lowMip->memorySize);
    EXPECT_EQ(map.cachedMemory, lowMip->memorySize);
    // Its texels were copied before loading returned.
    const std::vector<std::uint8_t> texels =
        readTexture(lowMip->texture.get(), 8, 1, vantil::RenderFormat::R8G8B8A8_UNORM, 4, vantil::RenderTextureLayout::COPY_DEST);
    // 8 x 1 texels of 4 bytes give 32 bytes, each 0x22 from the second pack's texel value. The
    // padding of the 256-byte file row must not appear in the result.
    EXPECT_EQ(texels, std::vector<std::uint8_t>(32, 0x22));
    expectNoValidationErrors();
}

TEST_F(TexturePackLoadingTest, BadDatabasesAddNothingWhileTheRestLoads) {
    const fs::path root = freshPackFolder("pack_loading_bad");
    // Four packs, each with a different condition: a database with hash version 6, a database that
    // isn't valid JSON because of the comment in it, a good database with version 2, and a low-mip
    // cache that ends after a few bytes. Only unusable content is involved, not an unusable path,
    // so the load as a whole still succeeds.
    writeFixtureFile(root / "v6" / "ostrel.json", bytesOf(databaseText(6, {{0x41, "a.png"}})));
    writeFixtureFile(root / "v6" / "a.png", png);
    writeFixtureFile(root / "v6" / lowMipCacheFileName, lowMipCache("a.dds", 4, 0x33333333));
    writeFixtureFile(root / "broken" / "ostrel.json", bytesOf("{\"textures\": [ // no comments\n]}"));
    writeFixtureFile(root / "good" / "ostrel.json", bytesOf(databaseText(2, {{0x42, "a.png"}})));
    writeFixtureFile(root / "good" / "a.png", png);
    writeFixtureFile(root / "badmip" / lowMipCacheFileName, bytesOf("LOMC but nothing else"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cache->loadReplacementDirectories(
        {directory(root / "v6"), directory(root / "broken"), directory(root / "good"), directory(root / "badmip")}));
    const std::string messages = testing::internal::GetCapturedStderr();
    // One parsing error and one low-mip failure, each followed by the pack.
    const std::string brokenName = (root / "broken").string();
    const std::string badmipName = (root / "badmip").string();
    // rfind with position 0 matches only at the start of the text. The low-mip failure therefore
    // has to be printed first, although its pack is the last in the list and the broken database
    // belongs to the second.
    EXPECT_EQ(messages.rfind("Failed to load low mip cache.\n", 0), 0u) << messages;
    EXPECT_NE(messages.find("Failed to load low mip cache.\n(in the texture pack " + badmipName), std::string::npos) << messages;
    EXPECT_NE(messages.find("JSON parsing error: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("\n(in the texture pack " + brokenName), std::string::npos) << messages;
    // Two messages of two lines each make four newlines. The count also shows that the version 6
    // database is passed over without any message and that a pack without a low-mip cache adds
    // none.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 4) << messages;
    EXPECT_FALSE(cache->hasReplacement(0x41));
    EXPECT_TRUE(cache->hasReplacement(0x42));
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& map = cache->textureMap.replacementMap;
    // One entry per pack in list order, with 0 for a pack that contributed no database. Keeping
    // the zeros lets the position still serve as the pack's index. The list of versions in use
    // holds only the 2, without the zeros.
    EXPECT_EQ(map.hashVersions, (std::vector<std::uint32_t> {0, 0, 2, 0}));
    EXPECT_EQ(map.hashVersionsInUse, (std::vector<std::uint32_t> {2}));
    // The version-6 pack's low-mip cache is still read.
    EXPECT_EQ(map.lowMipCacheTextures.count("a.dds"), 1u);
}

TEST_F(TexturePackLoadingTest, APackWithoutALowMipCacheSaysNothing) {
    // The low-mip cache is optional. Its absence must be told apart from a damaged one, which does
    // print a message, so this test demands that nothing at all is printed.
    const fs::path root = freshPackFolder("pack_loading_quiet");
    writeFixtureFile(root / "pack" / "ostrel.json", bytesOf(databaseText(5, {{0x51, "a.png"}})));
    writeFixtureFile(root / "pack" / "a.png", png);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cache->loadReplacementDirectories({directory(root / "pack")}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TexturePackLoadingTest, PreloadFilesAreLoadedWhenLoadingReturns) {
    const fs::path root = freshPackFolder("pack_loading_preload");
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    // Six files under the hashes 0x60 to 0x65. The database is written after the loop because its
    // default operation, "preload", has to cover the complete list of entries.
    for (int i = 0; i < 6; i++) {
        const std::string name = "p" + std::to_string(i) + ".png";
        writeFixtureFile(root / "pack" / name, png);
        entries.emplace_back(0x60 + i, name);
    }
    writeFixtureFile(root / "pack" / "ostrel.json", bytesOf(databaseText(5, entries, "preload")));
    // The state is examined right after this call, with no wait in between. Loading itself has to
    // wait for the stream threads; if it returned early, the queue could still hold requests and
    // the count could be below 6.
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(root / "pack")}));
    {
        // Every file was read and decoded before loading returned.
        std::lock_guard queue(cache->streamDescQueueMutex);
        EXPECT_TRUE(cache->streamDescQueue.empty());
        EXPECT_LE(cache->streamThreadsActive, 0);
        std::lock_guard performance(cache->streamPerformanceMutex);
        EXPECT_EQ(cache->streamLoadCount, 6u);
    }
    // Reading and decoding is finished at this point, but registering the textures is the upload
    // thread's work. Without this wait, loadedTextures could still hold fewer than six entries.
    settle();
    std::lock_guard map(cache->textureMapMutex);
    const ReplacementMap& replacements = cache->textureMap.replacementMap;
    EXPECT_EQ(replacements.loadedTextures.size(), 6u);
    // Preloaded textures are used memory and never wait for eviction.
    EXPECT_TRUE(replacements.releasedTextures.empty());
    // Used memory is what is in use now and cached memory is everything held. They are equal
    // because no texture here has been released; a released one would count only as cached.
    EXPECT_EQ(replacements.usedMemory, replacements.cachedMemory);
    EXPECT_GT(replacements.usedMemory, 0u);
}

TEST_F(TexturePackLoadingTest, SavingKeepsThePreviousDatabaseAsOld) {
    const fs::path root = freshPackFolder("pack_loading_save");
    const fs::path pack = root / "pack";
    const std::string previous = databaseText(5, {{0x71, "a.png"}});
    writeFixtureFile(pack / "ostrel.json", bytesOf(previous));
    // A leftover .old file from an earlier save is put there on purpose: the save has to replace
    // it with the previous database and must not stop because the name is taken.
    writeFixtureFile(pack / "ostrel.json.old", bytesOf("an older copy"));
    writeFixtureFile(pack / "a.png", png);
    writeFixtureFile(pack / "b.png", png);
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    // Makes one edit of an existing entry and adds one new entry, so the saved file has to show
    // both: the first entry gets a shift, and the second is appended after it with its own path.
    cache->setReplacementShift(0x71, ReplacementShift::None);
    ASSERT_TRUE(cache->addReplacement(0x72, "b.png", ReplacementShift::Half));
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(readText(pack / "ostrel.json.old"), previous);
    // The name ending in .new must not remain after a successful save. Together with the check of
    // the .old file this fixes the end state of a save: the new text under the real name, the
    // former text under .old, and nothing else.
    EXPECT_FALSE(fs::exists(pack / "ostrel.json.new"));
    const nlohmann::json saved = nlohmann::json::parse(readText(pack / "ostrel.json"));
    ASSERT_EQ(saved["textures"].size(), 2u);
    EXPECT_EQ(saved["textures"][0]["shift"], "none");
    // The path was given as "b.png" and is stored without its extension. The reload below shows
    // that such a path is still resolved to the file, since 0x72 has a replacement again.
    EXPECT_EQ(saved["textures"][1]["path"], "b");
    EXPECT_EQ(readText(pack / "ostrel.json").back(), '\n');
    // A reload reads the new database.
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    ASSERT_EQ(checksFor(0x71).size(), 1u);
    EXPECT_EQ(checksFor(0x71)[0].shift, std::uint32_t(ReplacementShift::None));
    EXPECT_EQ(checksFor(0x72).size(), 1u);
}

TEST_F(TexturePackLoadingTest, EditingAnUnknownHashChangesNothingAndPruningDropsUnresolvedEntries) {
    const fs::path root = freshPackFolder("pack_loading_edit");
    const fs::path pack = root / "pack";
    // Three kinds of entry: 0x81 has a path and a file, 0x82 has no path at all, and 0x83 has a
    // path but no file. The path of the second is erased after the text is built, because
    // databaseText writes a path for every entry.
    nlohmann::json document = nlohmann::json::parse(databaseText(5, {{0x81, "a.png"}, {0x82, ""}, {0x83, "missing"}}));
    document["textures"][1].erase("path");
    writeFixtureFile(pack / "ostrel.json", bytesOf(document.dump()));
    writeFixtureFile(pack / "a.png", png);
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    ReplacementDatabase before;
    {
        std::lock_guard lock(cache->textureMapMutex);
        // Takes a copy under the lock, so the comparison below is against the earlier contents and
        // not against the same object after the edits.
        before = cache->textureMap.replacementMap.database;
    }
    cache->setReplacementOperation(0x99, ReplacementOperation::Preload);
    cache->setReplacementShift(0x99, ReplacementShift::None);
    {
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.database.textures, before.textures);
        // Checks the lookup map as well as the database: an edit that used operator[] with an
        // unknown hash would quietly create an empty entry there, while the database would look
        // unchanged.
        EXPECT_EQ(cache->textureMap.replacementMap.lookupMaps[0].count(0x99), 0u);
    }
    cache->pruneReplacementDatabase();
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementDatabase& pruned = cache->textureMap.replacementMap.database;
    // The entry without a path and without a resolved file goes.
    ASSERT_EQ(pruned.textures.size(), 2u);
    EXPECT_EQ(pruned.textures[0].hashes.ostrel, hashToString(0x81));
    // The entry for 0x83 stays because it names a path, even though no such file exists in the
    // pack. Pruning removes only what has neither a path nor a file. The index has to be updated
    // too, or it would still lead from 0x82 to a removed position.
    EXPECT_EQ(pruned.textures[1].hashes.ostrel, hashToString(0x83));
    EXPECT_EQ(pruned.hashIndex.count(0x82), 0u);
}

TEST_F(TexturePackLoadingTest, ShiftAndOperationEditsRefreshTheSlotsShowingTheHash) {
    const fs::path root = freshPackFolder("pack_loading_refresh");
    const fs::path pack = root / "pack";
    writeFixtureFile(pack / "ostrel.json", bytesOf(databaseText(5, {{0x91, "a.png"}})));
    writeFixtureFile(pack / "a.png", png);
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    const std::vector<std::uint8_t> tmem(4096, 7);
    cache->queueGPUUploadTMEM(0x91, 0, tmem.data(), 4096, 2, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    // Returns whether the slot of 0x91 currently shows a shifted replacement. It settles first,
    // because an edit only queues a new check and the slot changes when the upload thread handles
    // it; asked at once, it could still give the old answer. The check of `replaced` makes sure
    // that a false result doesn't merely mean that no replacement is shown.
    const auto shifted = [&] {
        settle();
        std::uint32_t index = 0;
        float2 scale;
        float3 dimensions;
        bool replaced = false;
        bool mipmaps = false;
        bool isShifted = false;
        EXPECT_TRUE(cache->useTexture(0x91, 1, index, scale, dimensions, replaced, mipmaps, isShifted));
        EXPECT_TRUE(replaced);
        return isShifted;
    };
    // The pack's default shift is Half.
    EXPECT_TRUE(shifted());
    // The sequence separates the entry's own shift from the pack's default. None on the entry wins
    // over the default Half. With Auto the entry follows the default, so changing the default to
    // None and back to Half has to switch the slot each time without touching the entry.
    cache->setReplacementShift(0x91, ReplacementShift::None);
    EXPECT_FALSE(shifted());
    cache->setReplacementShift(0x91, ReplacementShift::Auto);
    cache->setReplacementDefaultShift(ReplacementShift::None);
    EXPECT_FALSE(shifted());
    cache->setReplacementDefaultShift(ReplacementShift::Half);
    EXPECT_TRUE(shifted());
    expectNoValidationErrors();
}

TEST_F(TexturePackLoadingTest, AFileAboveTheBudgetIsRefusedBeforeItIsRead) {
    const fs::path root = freshPackFolder("pack_loading_budget");
    const fs::path pack = root / "pack";
    const std::vector<std::uint8_t> database = bytesOf(databaseText(5, {{0xA1, "a.png"}}));
    // 32 x 32 random texels compress badly, which keeps the PNG larger than the database. The
    // assertion below guards this, because the second half of the test needs a budget that admits
    // the database and refuses the picture.
    const std::vector<std::uint8_t> large = pngFile(randomTexels(32 * 32, 9), 32, 32, 4);
    ASSERT_GT(large.size(), database.size() + 1);
    writeFixtureFile(pack / "ostrel.json", database);
    writeFixtureFile(pack / "a.png", large);
    // Ten bytes is less than the database itself. The file is refused with a message giving its
    // size and the budget, yet loading still returns true: the pack counts as loaded, only without
    // any replacements.
    cache->setReplacementMemoryBudget(10);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Texture pack " + pack.string() + ": ostrel.json (" + std::to_string(database.size()) +
            " bytes) is larger than the replacement memory budget (10 bytes) and is not loaded.\n");
    EXPECT_FALSE(cache->hasReplacement(0xA1));

    // One byte more than the database, so the same pack now gets its entries and 0xA1 has a
    // replacement. The texture file is still too large, and that shows only when an upload asks
    // for it.
    const std::uint64_t budget = database.size() + 1;
    cache->setReplacementMemoryBudget(budget);
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    ASSERT_TRUE(cache->hasReplacement(0xA1));
    const std::vector<std::uint8_t> tmem(4096, 3);
    testing::internal::CaptureStderr();
    // The replacement is requested by uploading a texture with this hash. Waiting for the upload
    // has to be enough for the message to be printed, so the capture can end right after it.
    cache->queueGPUUploadTMEM(0xA1, 0, tmem.data(), 4096, 2, 2, 0, LoadTile {}, false);
    cache->waitForGPUUploads();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Texture pack " + pack.string() + ": a.png (" + std::to_string(large.size()) +
            " bytes) is larger than the replacement memory budget (" + std::to_string(budget) + " bytes) and is not loaded.\n");
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.loadedTextures.empty());
}

// A pack in memory that records every size query and load; loads pass the
// gate while it is closed.
class RecordingFileSystem final : public FileSystem {
public:
    RecordingFileSystem(std::map<std::string, std::vector<std::uint8_t>> files, LoadGate* gate, std::function<void()> onLoad = {})
        : files(std::move(files)), gate(gate), onLoad(std::move(onLoad)) {}
    FileSystemIterator begin() override { return nullptr; }
    FileSystemIterator end() override { return nullptr; }
    bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) override {
        {
            // The path is recorded before the gate, so a load that is being held already shows in
            // loadsSoFar(). The lock ends before gate->pass(), because holding it there would
            // block the test thread from reading the records while a load waits.
            std::lock_guard lock(mutex);
            loads.push_back(path);
        }
        gate->pass();
        // Runs on the loading thread after the gate has let it through and before any byte is
        // copied, so the callback sees the state of the test while the read is still under way.
        if (onLoad) {
            onLoad();
        }
        const auto found = files.find(path);
        if (found == files.end()) {
            return false;
        }
        // Copies no more than the smaller of the requested size and the file's size, so neither
        // the buffer nor the file is overrun.
        std::copy_n(found->second.begin(), std::min<std::uint64_t>(size, found->second.size()), destination);
        return true;
    }
    std::uint64_t getSize(const std::string& path) override {
        std::lock_guard lock(mutex);
        sizeQueries.push_back(path);
        const auto found = files.find(path);
        // A missing file has size 0. The query is recorded in either case, which lets a test count
        // the attempts for files that don't exist.
        return found == files.end() ? 0 : found->second.size();
    }
    bool exists(const std::string& path) override { return files.count(path) > 0; }
    std::string makeCanonical(const std::string& path) override { return exists(path) ? path : std::string(); }

    std::vector<std::string> loadsSoFar() {
        std::lock_guard lock(mutex);
        return loads;
    }
    std::vector<std::string> sizeQueriesSoFar() {
        std::lock_guard lock(mutex);
        return sizeQueries;
    }

    std::map<std::string, std::vector<std::uint8_t>> files;
    LoadGate* gate;
    std::function<void()> onLoad;
    std::mutex mutex;
    std::vector<std::string> loads;
    std::vector<std::string> sizeQueries;
};

// Fixture for tests that put requests straight into the stream queue instead of drawing textures.
// With one stream thread and a gate on loads, a test can hold that thread inside one file and
// arrange the queue behind it, so the order of events doesn't depend on timing.
class StreamThreadTest : public TexturePackLoadingTest {
protected:
    RecordingFileSystem* installRecordingPack(std::function<void()> onLoad = {}) {
        std::map<std::string, std::vector<std::uint8_t>> files;
        for (const char* name : {"hold.png", "a.png", "b.png", "c.png"}) {
            files[name] = png;
        }
        auto fileSystem = std::make_unique<RecordingFileSystem>(std::move(files), &loadGate, std::move(onLoad));
        // The plain pointer is kept for the test while the map takes ownership, so it is valid
        // only as long as the cache keeps this pack. installPack sets up the pack first; its file
        // system at index 0 is then swapped for the recording one under the lock.
        RecordingFileSystem* result = fileSystem.get();
        installPack({});
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMap.fileSystems[0] = std::move(fileSystem);
        return result;
    }

    void request(const std::string& path) {
        {
            std::lock_guard lock(cache->streamDescQueueMutex);
            // The 0 is the index of the installed pack in fileSystems. The request is added under
            // the queue's lock and the threads are woken after it is released, so a woken thread
            // doesn't run straight into a held mutex.
            cache->streamDescQueue.push_back({0, path, false});
        }
        cache->streamDescQueueChanged.notify_all();
    }

    // Waits (bounded; false fails the test) until the queue is empty: the
    // stream thread took, or a wait cleared, every request.
    bool queueEmpties() {
        // An empty queue says only that the requests were taken, not that they are finished: the
        // last file may still be in the middle of its load. Tests that need the result also call
        // waitForAllStreamThreads.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(cache->streamDescQueueMutex);
                if (cache->streamDescQueue.empty()) {
                    return true;
                }
            }
            std::this_thread::yield();
        }
        return false;
    }
};

TEST_F(StreamThreadTest, RequestsAreServedNewestFirstAndAWaitDrainsTheQueue) {
    RecordingFileSystem* pack = installRecordingPack();
    cache->setReplacementMemoryBudget(std::uint64_t(1) << 30); // none is evicted
    request("hold.png");
    // Makes sure that the only stream thread is already inside hold.png before the other requests
    // are queued. Otherwise it might take one of them first, and the expected order would be a
    // matter of chance.
    ASSERT_TRUE(loadGate.waitForLoad());
    request("a.png");
    request("b.png");
    request("c.png");
    std::promise<void> waiting;
    std::future<void> waitBegins = waiting.get_future();
    std::vector<std::string> loadsAtReturn;
    std::size_t handedOverAtReturn = 0;
    // The wait runs on its own thread because it can't finish while the gate is closed; on the
    // test thread it would block forever. The promise tells the test that this thread is running,
    // and only then is the gate opened.
    std::thread waiter([&] {
        waiting.set_value();
        cache->waitForAllStreamThreads(false);
        // Recorded on the waiting thread immediately after the wait returns, so the list shows
        // what had been read at that moment and not what arrived later.
        loadsAtReturn = pack->loadsSoFar();
        // Each texture is queued for the upload thread or registered by it:
        // none is left in flight on a stream thread's copy queue.
        std::lock_guard batch(cache->batchMutex);
        std::lock_guard map(cache->textureMapMutex);
        std::lock_guard queue(cache->uploadQueueMutex);
        // All three locks are held for the one sum, so that a texture moving from the result queue
        // to the map isn't missed or counted twice. Four files were requested, so the sum has to
        // be 4.
        handedOverAtReturn = cache->streamResultQueue.size() + cache->textureMap.replacementMap.loadedTextures.size();
    });
    waitBegins.wait();
    loadGate.open();
    waiter.join();
    // hold.png was taken before the others existed. Of a, b and c, queued in that order, the
    // newest goes first, which gives c, b, a.
    EXPECT_EQ(loadsAtReturn, (std::vector<std::string> {"hold.png", "c.png", "b.png", "a.png"}));
    EXPECT_EQ(handedOverAtReturn, 4u);
    settle();
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.loadedTextures.size(), 4u);
    std::lock_guard performance(cache->streamPerformanceMutex);
    EXPECT_EQ(cache->streamLoadCount, 4u);
}

TEST_F(StreamThreadTest, AClearingWaitDropsTheRequestsNotYetTaken) {
    RecordingFileSystem* pack = installRecordingPack();
    request("hold.png");
    ASSERT_TRUE(loadGate.waitForLoad());
    request("a.png");
    request("b.png");
    std::thread waiter([&] { cache->waitForAllStreamThreads(true); });
    // The stream thread is still held at the gate and can't take a.png or b.png, so only the
    // clearing wait can have emptied the queue. Opening the gate before this point would let the
    // thread read them first.
    ASSERT_TRUE(queueEmpties());
    loadGate.open();
    waiter.join();
    EXPECT_EQ(pack->loadsSoFar(), (std::vector<std::string> {"hold.png"}));
}

TEST_F(StreamThreadTest, AMissingFileCostsOneSizeQueryAndCounts) {
    // The gate is opened before anything is requested, so that an unexpected load would be
    // recorded and fail the check below instead of hanging the test.
    loadGate.open();
    RecordingFileSystem* pack = installRecordingPack();
    request("missing.png");
    ASSERT_TRUE(queueEmpties());
    cache->waitForAllStreamThreads(false);
    EXPECT_EQ(pack->sizeQueriesSoFar(), (std::vector<std::string> {"missing.png"}));
    // The size query alone settles that the file is missing, so no load is attempted. The request
    // still adds one to streamLoadCount, so that counter tells how many requests were handled and
    // not how many textures were made.
    EXPECT_TRUE(pack->loadsSoFar().empty());
    std::lock_guard performance(cache->streamPerformanceMutex);
    EXPECT_EQ(cache->streamLoadCount, 1u);
}

#ifndef _WIN32
// A pack archive that another program cuts short while it is open (a copy
// over it truncates it first; Windows lets no other program write it): the
// stream thread's read of a file past the cut fails like any failed read,
// and the thread goes on serving requests.
TEST_F(StreamThreadTest, AReadPastTheCutOfAnArchiveCutShortIsDroppedAndStreamingGoesOn) {
    // 1 MiB of random bytes stays large in the archive even if it is compressed, so cut.png
    // reaches far beyond the 4096 bytes that are kept later. The small first.png is placed before
    // it and lies within them.
    std::vector<std::uint8_t> noise(1 << 20);
    std::mt19937 random(3);
    for (std::uint8_t& byte : noise) {
        byte = std::uint8_t(random());
    }
    const fs::path path = freshPackFolder("pack_cut_while_streamed") / "pack.osz";
    writeFixtureFile(path, zipArchive({{.name = "first.png", .content = png}, {.name = "cut.png", .content = noise}}));
    installPack({});
    {
        std::lock_guard lock(cache->textureMapMutex);
        // The archive has to be opened before it is cut. A zip file keeps its directory at the
        // end, so after the cut it could no longer be opened, and the test would not reach the
        // read it is about.
        cache->textureMap.replacementMap.fileSystems[0] = FileSystemZip::create(path, "");
        ASSERT_NE(cache->textureMap.replacementMap.fileSystems[0], nullptr);
    }
    cache->setReplacementMemoryBudget(std::uint64_t(1) << 30); // none is evicted
    fs::resize_file(path, 4096);
    // The damaged file is requested and finished first, and only then the intact one. The second
    // request succeeds only if the same single stream thread has survived the failed read.
    request("cut.png");
    ASSERT_TRUE(queueEmpties());
    cache->waitForAllStreamThreads(false);
    request("first.png");
    ASSERT_TRUE(queueEmpties());
    cache->waitForAllStreamThreads(false);
    settle();
    {
        std::lock_guard performance(cache->streamPerformanceMutex);
        // Both requests are counted, the failed one too, while only first.png becomes a loaded
        // texture.
        EXPECT_EQ(cache->streamLoadCount, 2u);
    }
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementMap& replacements = cache->textureMap.replacementMap;
    EXPECT_EQ(replacements.loadedTextures.size(), 1u);
    EXPECT_NE(replacements.getFromRelativePath(0, "first.png"), nullptr);
}
#endif

TEST_F(StreamThreadTest, DestroyingTheCacheWaitsForTheTextureBeingRead) {
    std::atomic<bool> destroyed {false};
    std::atomic<bool> destroyedDuringTheLoad {false};
    // The callback copies the flag while the file is being read. The flag is set only after
    // cache.reset() has returned, so a true value here would mean that destruction ended while a
    // stream thread was still using the cache.
    installRecordingPack([&] { destroyedDuringTheLoad = destroyed.load(); });
    request("a.png");
    ASSERT_TRUE(loadGate.waitForLoad());
    // Destruction has to run on another thread: it waits for the held read, and the test thread is
    // needed to open the gate that ends this wait.
    std::thread destroyer([&] {
        cache.reset();
        destroyed = true;
    });
    loadGate.open();
    destroyer.join();
    EXPECT_FALSE(destroyedDuringTheLoad) << "the cache was destroyed while a stream thread read a file";
    EXPECT_TRUE(destroyed);
}

// A pack whose "t/" files are served from memory (every one the same
// 256 KiB RGBA8 DDS) behind a gate that can be closed again; every other
// file comes from the pack's folder.
class StreamingPack final : public FileSystem {
public:
    StreamingPack(std::unique_ptr<FileSystem> folder, std::vector<std::uint8_t> streamed)
        : folder(std::move(folder)), streamed(std::move(streamed)) {}
    FileSystemIterator begin() override { return folder->begin(); }
    FileSystemIterator end() override { return folder->end(); }
    bool load(const std::string& path, std::uint8_t* destination, std::uint64_t size) override {
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix: "t/5.dds" is served from memory, and "p/0.dds" goes to the folder.
        if (path.rfind("t/", 0) != 0) {
            return folder->load(path, destination, size);
        }
        {
            // The lock covers the wait and the count, not the copy. A load is counted only once it
            // has passed the gate, so loads held back don't appear in loadCount(). The predicate
            // is checked again after each wake-up, so a notification from closing the gate lets
            // nobody through.
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return isOpen; });
            loads++;
        }
        std::copy_n(streamed.begin(), std::min<std::uint64_t>(size, streamed.size()), destination);
        return true;
    }
    std::uint64_t getSize(const std::string& path) override { return path.rfind("t/", 0) == 0 ? streamed.size() : folder->getSize(path); }
    bool exists(const std::string& path) override { return folder->exists(path); }
    std::string makeCanonical(const std::string& path) override { return folder->makeCanonical(path); }

    void setOpen(bool open) {
        {
            std::lock_guard lock(mutex);
            isOpen = open;
        }
        opened.notify_all();
    }
    int loadCount() {
        std::lock_guard lock(mutex);
        return loads;
    }

    std::unique_ptr<FileSystem> folder;
    std::vector<std::uint8_t> streamed;
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = true;
    int loads = 0;
};

std::vector<std::uint8_t> rgba8Dds(std::uint32_t side, std::uint8_t fill) {
    DDSFields fields;
    fields.width = side;
    fields.height = side;
    fields.dx10 = true;
    fields.dxgiFormat = 28;
    // The side is widened before multiplying so that the product isn't formed in 32 bits. For a
    // side of 256 this gives 262144 bytes of texels, and every byte has the same value.
    return ddsFile(fields, std::vector<std::uint8_t>(std::size_t(side) * side * 4, fill));
}

TEST_F(TexturePackLoadingTest, StreamingUnderABudgetShowsStandInsFirstAndStaysWithinIt) {
    // Each full texture takes 256 KiB, so a group of 100 needs 25 MiB and all 300 need 75 MiB
    // against a budget of 16 MiB. Even one visible group exceeds the budget, and earlier groups
    // can't all stay in memory.
    constexpr int count = 300;
    constexpr int group = 100;
    constexpr std::uint64_t budget = 16 << 20;
    const fs::path pack = freshPackFolder("pack_streaming_budget") / "pack";
    nlohmann::json textures = nlohmann::json::array();
    std::vector<std::uint8_t> lowMips;
    for (int i = 0; i < count; i++) {
        const std::string path = "t/" + std::to_string(i) + ".dds";
        writeFixtureFile(pack / path, {}); // served from memory
        textures.push_back({{"path", path}, {"hashes", {{"ostrel", hashToString(0x1000 + i)}}}});
        // A 4 x 4 RGBA8 stand-in: 16-byte rows.
        std::vector<std::uint8_t> entry;
        for (std::uint32_t value : {0x434D4F4Cu, 3u, 4u, 4u, 28u, 1u, std::uint32_t(path.size()), 64u, 16u}) {
            putLowMipU32(entry, value);
        }
        entry.insert(entry.end(), path.begin(), path.end());
        lowMips.insert(lowMips.end(), entry.begin(), entry.end());
        // Rounds the length of the whole file so far up to a multiple of 512, so texels start at
        // an aligned offset from the start of the file and not of the entry. The first header ends
        // at 43 and is padded to 512; its 64 texel bytes end at 576, the next header ends at 619
        // and is padded to 1024.
        lowMips.resize((lowMips.size() + 511) / 512 * 512, 0);
        lowMips.insert(lowMips.end(), 64, std::uint8_t(i));
    }
    for (int i = 0; i < 2; i++) {
        const std::string path = "p/" + std::to_string(i) + ".dds";
        writeFixtureFile(pack / path, rgba8Dds(256, 0x40));
        // These two entries name their own operation, which takes precedence over the pack's
        // default "stream". Their files are real ones in the folder, since they are read while the
        // pack loads, before the file system is wrapped.
        textures.push_back({{"path", path}, {"hashes", {{"ostrel", hashToString(0x9000 + i)}}}, {"operation", "preload"}});
    }
    writeFixtureFile(pack / "ostrel.json",
        bytesOf(nlohmann::json {{"configuration", {{"hashVersion", 5}, {"defaultOperation", "stream"}}}, {"textures", textures}}.dump()));
    writeFixtureFile(pack / lowMipCacheFileName, lowMips);
    cache->setReplacementMemoryBudget(budget);
    ASSERT_TRUE(cache->loadReplacementDirectories({directory(pack)}));
    StreamingPack* streaming = nullptr;
    std::vector<Texture*> preloaded;
    {
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementMap& map = cache->textureMap.replacementMap;
        ASSERT_EQ(map.lowMipCacheTextures.size(), std::size_t(count));
        // The folder's file system is moved into the wrapper, and the wrapper then takes its place
        // at index 0, all under the lock so that no thread finds the slot empty. Nothing under
        // "t/" has been drawn yet, so every later read of those files passes through the wrapper.
        auto served = std::make_unique<StreamingPack>(std::move(map.fileSystems[0]), rgba8Dds(256, 0xC0));
        streaming = served.get();
        map.fileSystems[0] = std::move(served);
    }
    settle();
    {
        std::lock_guard lock(cache->textureMapMutex);
        for (const char* path : {"p/0.dds", "p/1.dds"}) {
            // The addresses are kept for the end of the test. Finding the same pointers there
            // shows that the textures were never dropped and loaded again, which a check for
            // presence alone couldn't tell.
            preloaded.push_back(cache->textureMap.replacementMap.getFromRelativePath(0, path));
            ASSERT_NE(preloaded.back(), nullptr) << path;
        }
    }

    // What a hash's slot shows: 0 none, 1 its stand-in, 2 the full texture.
    const auto shown = [&](int i, std::uint64_t frame) {
        std::uint32_t index = 0;
        EXPECT_TRUE(cache->useTexture(0x1000 + i, frame, index));
        std::lock_guard lock(cache->textureMapMutex);
        const Texture* replacement = cache->textureMap.replacements[index];
        if (replacement == nullptr) {
            return 0;
        }
        return replacement->width == 256 ? 2 : (replacement->width == 4 ? 1 : 0);
    };
    const std::vector<std::uint8_t> tmem(4096, 0);
    std::uint64_t frame = 0;
    const auto draw = [&](int first) {
        frame += 1000; // the previous group's slots are idle long enough to go
        std::vector<std::uint64_t> evicted;
        cache->incrementLock();
        cache->evict(frame, evicted);
        cache->decrementLock();
        // Held: each slot shows its stand-in until its file arrives.
        streaming->setOpen(false);
        for (int i = first; i < first + group; i++) {
            cache->queueGPUUploadTMEM(0x1000 + i, frame, tmem.data(), 4096, 64, 64, 0, LoadTile {}, false);
        }
        cache->waitForGPUUploads();
        for (int i = first; i < first + group; i++) {
            ASSERT_EQ(shown(i, frame), 1) << "texture " << i << " does not show its stand-in first";
        }
        streaming->setOpen(true);
        // The full textures within a bounded number of frames.
        int frames = 0;
        // Each pass first lets the stream threads finish their queue and then lets the upload
        // thread put the results into the slots. The limit of 20 passes turns a texture that never
        // arrives into a failure instead of an endless loop.
        for (; frames < 20; frames++) {
            cache->waitForAllStreamThreads(false);
            settle();
            int full = 0;
            for (int i = first; i < first + group; i++) {
                full += shown(i, frame) == 2 ? 1 : 0;
            }
            if (full == group) {
                break;
            }
        }
        EXPECT_LT(frames, 20) << "the full textures of " << first << " onwards did not all arrive";
        std::uint64_t used = 0;
        std::uint64_t cached = 0;
        std::uint64_t limit = 0;
        cache->getReplacementMemoryStats(used, cached, limit);
        // Textures in use can't be evicted, so cached memory may exceed the budget by as much as
        // is in use. With 25 MiB visible and a 16 MiB limit, a plain comparison with the limit
        // would fail although nothing is wrong.
        EXPECT_LE(cached, limit + used) << "group " << first;
    };
    for (int first = 0; first < count; first += group) {
        draw(first);
    }
    const int loadsBefore = streaming->loadCount();
    // Exactly one read for each of the 300 files: none was evicted and fetched again while its own
    // group was being shown.
    EXPECT_EQ(loadsBefore, count);
    // The first group was evicted (its files gone from memory): drawn again,
    // it streams again.
    {
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.getFromRelativePath(0, "t/0.dds"), nullptr);
    }
    draw(0);
    // All 100 files of the first group have to be read again, so the count rises from 300 to at
    // least 400. Had any of them still been in memory, it would have been shown without a read.
    EXPECT_GE(streaming->loadCount(), loadsBefore + group);
    // Preloaded textures stayed throughout.
    std::lock_guard lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.getFromRelativePath(0, "p/0.dds"), preloaded[0]);
    EXPECT_EQ(cache->textureMap.replacementMap.getFromRelativePath(0, "p/1.dds"), preloaded[1]);
}

} // namespace
} // namespace Ostrel::test
