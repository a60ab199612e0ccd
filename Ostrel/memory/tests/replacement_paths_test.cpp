// Resolving a pack's database entries into its files: the lookup map and
// the preload set, for folder and archive packs alike, and the entries that
// must find nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ostrel/memory/file_system_directory.h"
#include "ostrel/memory/file_system_zip.h"
#include "ostrel/memory/replacement_database.h"
#include "pack_fixtures.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;

// Feeds JSON texts through the replacement database's path resolution and checks which files come
// back, against packs written to disk by each test. A text is parsed into a database, the database
// is resolved against a folder or an archive, and the two results travel together in one struct
// for the assertions. The database is not changed by resolving, so one can be run over several
// file systems. The files must be on disk before the file system over them is opened.
ReplacementDatabase databaseOf(const std::string& text) {
    ReplacementDatabase database;
    from_json(nlohmann::json::parse(text), database);
    return database;
}

// The two outputs of one resolvePaths call. Both start empty for each call, so nothing from an
// earlier pack can satisfy a later check.
struct Resolved {
    ReplacementLookupMap lookupMap;
    std::unordered_set<std::string> preload;
};

// The directory index ends up in each record as its first field. Tests that do not look at it
// leave it at 0.
Resolved resolve(const ReplacementDatabase& database, FileSystem& fileSystem, std::uint32_t directoryIndex = 0) {
    Resolved resolved;
    database.resolvePaths(&fileSystem, directoryIndex, resolved.lookupMap, resolved.preload);
    return resolved;
}

// The leading 3 is the directory index, so these records only match a resolve called with index 3.
// Each setting is stored twice, first the value in effect and then the configured one, which may
// still be Auto.
ReplacementCheck record(std::uint64_t hash, const std::string& path, ReplacementOperation operation, ReplacementOperation configured,
    ReplacementShift shift, ReplacementShift configuredShift) {
    return {3, hash, path, std::uint32_t(operation), std::uint32_t(configured), std::uint32_t(shift), std::uint32_t(configuredShift)};
}

TEST(ReplacementPathsTest, TheFixturePackResolvesAlikeAsAFolderAndAsAnArchive) {
    using Op = ReplacementOperation;
    using Shift = ReplacementShift;
    // Auto is kept as the configured value beside what it resolved to: hash 1 is configured Auto
    // for both settings and ends as Stall with no shift, while hash 2 ends as Preload with a half
    // shift. The last record's path is found from its hash, 0xdeadbeef, written as sixteen hex
    // digits in the file name.
    const ReplacementLookupMap expected = {
        {1, record(1, "textures/a.dds", Op::Stall, Op::Auto, Shift::None, Shift::Auto)},
        {2, record(2, "textures/ui/button.png", Op::Preload, Op::Auto, Shift::Half, Shift::Auto)},
        {3, record(3, "textures/Upper.png", Op::Stream, Op::Stream, Shift::Half, Shift::Half)},
        {0xdeadbeef, record(0xdeadbeef, "auto/00000000DEADBEEF.png", Op::Stall, Op::Auto, Shift::Half, Shift::Auto)},
    };
    const ReplacementDatabase database = databaseOf(test::fixturePackDatabase());

    const fs::path root = test::freshPackFolder("paths_fixture");
    test::writeFixturePackFolder(root / "folder");
    FileSystemDirectory folder(root / "folder");
    test::writeFixtureFile(root / "pack.osz", test::fixturePackArchive("root"));
    // The archive is built and opened with the same "root" prefix, so its paths are relative to
    // that prefix and compare equal to the folder's.
    const auto archive = FileSystemZip::create(root / "pack.osz", "root");
    ASSERT_NE(archive, nullptr);

    // The casts give both pointers one type, which the braced list needs to be deduced.
    for (FileSystem* fileSystem : {static_cast<FileSystem*>(&folder), static_cast<FileSystem*>(archive.get())}) {
        // Index 3 has to agree with the 3 that record() writes.
        const Resolved resolved = resolve(database, *fileSystem, 3);
        EXPECT_EQ(resolved.lookupMap, expected) << fileSystem->name();
        EXPECT_EQ(resolved.preload, (std::unordered_set<std::string> {"textures/ui/button.png"})) << fileSystem->name();
        // Every record's file reads.
        for (const auto& [hash, check] : resolved.lookupMap) {
            // The buffer is sized through the same relative path that is then loaded, so a path
            // that was resolved but cannot be opened fails here.
            std::vector<std::uint8_t> bytes(fileSystem->getSize(check.relativePath));
            EXPECT_TRUE(fileSystem->load(check.relativePath, bytes.data(), bytes.size())) << check.relativePath;
        }
    }
}

// An entry's extension does not pick the file: "t/both.png" gives both.dds and "t/only.dds" gives
// only.png. For hash 3 the first entry finds no file and so does not claim the hash, the second
// claims it with only.png, and the third comes too late to change it.
TEST(ReplacementPathsTest, DdsBeforePngAndTheFirstEntryKeepsItsHash) {
    const fs::path folder = test::freshPackFolder("paths_extensions");
    test::writeFixtureFile(folder / "t" / "both.dds", bytesOf("d"));
    test::writeFixtureFile(folder / "t" / "both.png", bytesOf("p"));
    test::writeFixtureFile(folder / "t" / "only.png", bytesOf("p"));
    FileSystemDirectory pack(folder);
    const Resolved resolved = resolve(databaseOf(R"({"textures": [
        {"path": "t/both.png", "hashes": {"ostrel": "1"}},
        {"path": "t/only.dds", "hashes": {"ostrel": "2"}},
        {"path": "t/missing", "hashes": {"ostrel": "3"}},
        {"path": "t/only", "hashes": {"ostrel": "3"}},
        {"path": "t/both", "hashes": {"ostrel": "3"}}
    ]})"),
        pack);
    // The size is asserted first because at() throws on a missing hash.
    ASSERT_EQ(resolved.lookupMap.size(), 3u);
    EXPECT_EQ(resolved.lookupMap.at(1).relativePath, "t/both.dds");
    EXPECT_EQ(resolved.lookupMap.at(2).relativePath, "t/only.png");
    EXPECT_EQ(resolved.lookupMap.at(3).relativePath, "t/only.png");
}

// The first entry differs from the stored name in letter case and uses a backslash, which counts
// as a separator: the folder pack finds textures/a.png for it, while the archive matches the exact
// spelling of hash 3 alone.
TEST(ReplacementPathsTest, LetterCaseIsIgnoredInAFolderPackButNotInAnArchive) {
    const fs::path root = test::freshPackFolder("paths_case");
    test::writeFixtureFile(root / "folder" / "textures" / "a.png", bytesOf("a"));
    test::writeFixtureFile(root / "folder" / "Textures" / "B.png", bytesOf("b"));
    // The archive has no b.png at all, so hash 2 is absent there whatever its case; hash 1 is the
    // entry that shows the case rule.
    test::writeFixtureFile(root / "pack.osz", test::zipArchive({{.name = "textures/a.png", .content = bytesOf("a")}}));
    const ReplacementDatabase database = databaseOf(R"({"textures": [
        {"path": "Textures\\A.PNG", "hashes": {"ostrel": "1"}},
        {"path": "textures/b", "hashes": {"ostrel": "2"}},
        {"path": "textures/a", "hashes": {"ostrel": "3"}}
    ]})");
    const auto archive = FileSystemZip::create(root / "pack.osz", "");
    ASSERT_NE(archive, nullptr);
    const Resolved zipped = resolve(database, *archive);
    ASSERT_EQ(zipped.lookupMap.size(), 1u);
    EXPECT_EQ(zipped.lookupMap.at(3).relativePath, "textures/a.png");

    FileSystemDirectory folder(root / "folder");
    const Resolved resolved = resolve(database, folder);
    ASSERT_EQ(resolved.lookupMap.size(), 3u);
    // Where the system ignores case it may keep the database's spelling;
    // elsewhere the stored one is given.
    if (fs::exists(root / "folder" / "TEXTURES" / "A.PNG")) {
        // The returned spelling is not fixed on such a system, so the check asks whether both
        // paths name the same file instead of comparing strings.
        EXPECT_TRUE(fs::equivalent(root / "folder" / resolved.lookupMap.at(1).relativePath, root / "folder" / "textures" / "a.png"));
        EXPECT_TRUE(fs::equivalent(root / "folder" / resolved.lookupMap.at(2).relativePath, root / "folder" / "Textures" / "B.png"));
    } else {
        EXPECT_EQ(resolved.lookupMap.at(1).relativePath, "textures/a.png");
        EXPECT_EQ(resolved.lookupMap.at(2).relativePath, "Textures/B.png");
    }
    EXPECT_EQ(resolved.lookupMap.at(3).relativePath, "textures/a.png");
}

// Entries without a path are found by a key taken from the file name, and autoPath says which of
// the entry's hashes is compared with it.
TEST(ReplacementPathsTest, AutoPathKeys) {
    struct Case {
        const char* autoPath;
        const char* file;
        const char* ostrel;
        const char* rice;
        bool found;
    };
    // The file's key is lower-cased but the entry's hash is not, so "00000000DEADBEEF" in the
    // database misses. In the ostrel rows the key stops at the first dot, which lets ".extra.DDS"
    // match. In the rice rows it runs from after the first '#' to the '_', so "A#B#C_all.png"
    // gives "b#c"; "A_B#C.png" has its '_' too early and gives no key, not even an empty one.
    const Case cases[] = {
        {"ostrel", "x/00000000DEADBEEF.png", "00000000deadbeef", "", true},
        {"ostrel", "x/00000000DEADBEEF.png", "00000000DEADBEEF", "", false},
        {"ostrel", "x/00000000deadbeef.extra.DDS", "00000000deadbeef", "", true},
        {"ostrel", "notes.txt", "notes", "", false},
        {"ostrel", "noextension", "noextension", "", false},
        {"ostrel", ".png", "", "", false},
        {"rice", "A#B#C_all.png", "5", "b#c", true},
        {"rice", "A#B#C_all.png", "5", "B#C", false},
        {"rice", "A_B#C.png", "5", "b#c", false},
        {"rice", "A_B#C.png", "5", "", false},
        {"rice", "GAME#8E2C7AF1#3#1_all.png", "5", "8e2c7af1#3#1", true},
    };
    for (const Case& c : cases) {
        // The folder is requested anew for each case, since a file from an earlier case could
        // otherwise match a later one.
        const fs::path folder = test::freshPackFolder("paths_auto");
        test::writeFixtureFile(folder / c.file, bytesOf("x"));
        FileSystemDirectory pack(folder);
        // The extra pair of braces around the "hashes" object makes "textures" an array of one
        // entry. That entry has no "path", which leaves the automatic lookup as the only way to a
        // file.
        nlohmann::json document = {{"configuration", {{"configurationVersion", 3}, {"autoPath", c.autoPath}}},
            {"textures", {{{"hashes", {{"ostrel", c.ostrel}, {"rice", c.rice}}}}}}};
        const Resolved resolved = resolve(databaseOf(document.dump()), pack);
        EXPECT_EQ(resolved.lookupMap.size(), c.found ? 1u : 0u) << c.autoPath << " " << c.file;
    }
}

// Entry 1 takes the default operation and entry 2 names its own, so only a.png enters the preload
// set.
TEST(ReplacementPathsTest, APreloadDefaultFillsThePathSetALaterChangeDoesNot) {
    const fs::path folder = test::freshPackFolder("paths_preload");
    test::writeFixtureFile(folder / "a.png", bytesOf("a"));
    test::writeFixtureFile(folder / "b.png", bytesOf("b"));
    ReplacementDatabase database = databaseOf(R"({"configuration": {"configurationVersion": 3, "defaultOperation": "preload"},
        "textures": [{"path": "a", "hashes": {"ostrel": "1"}}, {"path": "b", "hashes": {"ostrel": "2"}, "operation": "stall", "shift": "none"}]})");
    FileSystemDirectory pack(folder);
    Resolved resolved = resolve(database, pack);
    EXPECT_EQ(resolved.preload, (std::unordered_set<std::string> {"a.png"}));
    EXPECT_EQ(resolved.lookupMap.at(1).operation, std::uint32_t(ReplacementOperation::Preload));

    database.config.defaultOperation = ReplacementOperation::Stream;
    database.config.defaultShift = ReplacementShift::None;
    // These two calls get the lookup map alone, so they can renew the records but cannot reach the
    // preload set. Hash 1 follows the new defaults and hash 2 keeps its explicit stall.
    database.resolveOperations(resolved.lookupMap);
    database.resolveShifts(resolved.lookupMap);
    EXPECT_EQ(resolved.lookupMap.at(1).operation, std::uint32_t(ReplacementOperation::Stream));
    EXPECT_EQ(resolved.lookupMap.at(1).shift, std::uint32_t(ReplacementShift::None));
    EXPECT_EQ(resolved.lookupMap.at(2).operation, std::uint32_t(ReplacementOperation::Stall));
    EXPECT_EQ(resolved.preload, (std::unordered_set<std::string> {"a.png"}));
}

// Each path is resolved between a good entry and an automatic one, so the test also shows that a
// refused entry does not stop its neighbours.
TEST(ReplacementPathsTest, EntriesLeadingOutOfThePackAddNothingAndAreReportedOnce) {
    const fs::path root = test::freshPackFolder("paths_hostile");
    // The file really exists beside the pack folder, so a path that climbed out would find
    // something and the map would grow.
    test::writeFixtureFile(root / "secret.png", bytesOf("secret"));
    test::writeFixtureFile(root / "folder" / "good.png", bytesOf("good"));
    // Here the archive's own names lead outside. The last one ends in the sixteen digits that the
    // entry for hash 0xaa looks for, and must still not be found.
    test::writeFixtureFile(root / "pack.osz",
        test::zipArchive({{.name = "good.png", .content = bytesOf("good")}, {.name = "../secret.png", .content = bytesOf("secret")},
            {.name = "/secret.png", .content = bytesOf("secret")}, {.name = "a/../00000000000000aa.png", .content = bytesOf("secret")}}));
    // Both separators, a climb after a normal folder name, rooted, drive and share forms are
    // covered. The fifth is the real absolute path of the file. The empty path must add nothing
    // either, but no message is required for it.
    const std::string hostile[] = {"../secret.png", "..\\secret", "folder/../../secret", "/secret.png", (root / "secret.png").string(),
        "C:\\secret.png", "\\\\server\\share\\secret.png", ""};
    FileSystemDirectory folder(root / "folder");
    const auto archive = FileSystemZip::create(root / "pack.osz", "");
    ASSERT_NE(archive, nullptr);
    for (FileSystem* fileSystem : {static_cast<FileSystem*>(&folder), static_cast<FileSystem*>(archive.get())}) {
        for (const std::string& path : hostile) {
            nlohmann::json document = {{"textures",
                {{{"path", "good"}, {"hashes", {{"ostrel", "1"}}}}, {{"path", path}, {"hashes", {{"ostrel", "2"}}}},
                    {{"hashes", {{"ostrel", "00000000000000aa"}}}}}}};
            // Capture starts after the archive was opened, so only output from parsing and
            // resolving is counted, and it is ended before the first ASSERT can leave the test.
            testing::internal::CaptureStderr();
            const Resolved resolved = resolve(databaseOf(document.dump()), *fileSystem);
            const std::string printed = testing::internal::GetCapturedStderr();
            ASSERT_EQ(resolved.lookupMap.size(), 1u) << path;
            EXPECT_EQ(resolved.lookupMap.at(1).relativePath, "good.png");
            if (!path.empty()) {
                // One newline means one message for the whole resolve. It has to name the pack and
                // repeat the path as the database spelled it.
                EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
                EXPECT_NE(printed.find(fileSystem->name()), std::string::npos) << printed;
                EXPECT_NE(printed.find(path), std::string::npos) << printed;
            }
        }
    }
}

} // namespace
} // namespace Ostrel
