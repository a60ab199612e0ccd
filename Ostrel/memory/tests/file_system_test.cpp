// The pack file systems: a folder and a zip archive, their edge cases, and
// the damaged and hostile packs they refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>

#include "ostrel/memory/file_system_directory.h"
#include "ostrel/memory/file_system_zip.h"
#include "pack_fixtures.h"

namespace Ostrel {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::ZipFixtureEntry;

// Collects the names a walk yields with forward slashes, so one expected set fits both kinds of
// pack and every system. A set also makes the order of the walk irrelevant, which differs between
// file systems.
std::set<std::string> listFiles(FileSystem& fileSystem) {
    std::set<std::string> files;
    const FileSystemIterator end = fileSystem.end();
    for (FileSystemIterator it = fileSystem.begin(); !it->equals(*end); it->increment()) {
        std::string name = it->value();
        std::replace(name.begin(), name.end(), '\\', '/');
        files.insert(name);
    }
    return files;
}

// Writes the entries to a new archive and opens it. The base names the folder inside the archive
// that becomes the pack's root, and an empty base takes the whole archive. The result is null if
// the archive is refused.
std::unique_ptr<FileSystemZip> zipOf(const std::string& test, const std::vector<ZipFixtureEntry>& entries, const std::string& base = "") {
    const fs::path path = test::freshPackFolder(test) / "pack.osz";
    test::writeFixtureFile(path, test::zipArchive(entries));
    return FileSystemZip::create(path, base);
}

// Repeatable test bytes. The shifted term keeps the pattern from repeating every 256 bytes: with
// seed 3, byte 0 is 3 but byte 256 is 1. A block copied to the wrong place is therefore noticed.
std::vector<std::uint8_t> patterned(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; i++) {
        bytes[i] = std::uint8_t((i * 31 + seed) ^ (i >> 7));
    }
    return bytes;
}

TEST(FileSystemTest, PackPathsAreNormalisedOrRefused) {
    // Empty and "." parts are dropped, and ".." removes the part before it. Climbing above the
    // root, or ending with nothing, gives no path. One letter before a colon counts as a drive, so
    // "t:a.png" is refused while "ab:c.png" is a plain name. The explicit length 6 keeps the zero
    // byte inside the last string.
    const std::pair<std::string, std::optional<std::string>> cases[] = {{"a.png", "a.png"}, {"t/a.png", "t/a.png"}, {"t\\a.png", "t/a.png"},
        {"t//a.png", "t/a.png"}, {"./t/./a.png", "t/a.png"}, {"t/../a.png", "a.png"}, {"t/a.png/", "t/a.png"}, {"ab:c.png", "ab:c.png"},
        {"t:a.png", std::nullopt}, {"..a/b..", "..a/b.."}, {"", std::nullopt}, {"/a.png", std::nullopt}, {"C:a.png", std::nullopt},
        {"c:/a.png", std::nullopt}, {"../a.png", std::nullopt}, {"t/../../a.png", std::nullopt}, {".", std::nullopt},
        {std::string("a.png\0", 6), std::nullopt}};
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(normalizePackPath(path), expected) << path;
    }
}

TEST(FileSystemDirectoryTest, ListsRegularFilesAtAnyDepthAndResolvesPaths) {
    const fs::path folder = test::freshPackFolder("directory_edges");
    test::writeFixtureFile(folder / "textures" / "abc.png", bytesOf("png bytes"));
    test::writeFixtureFile(folder / "textures" / "ui" / "b.dds", bytesOf("dds"));
    test::writeFixtureFile(folder / "b.png", bytesOf("root b"));
    // A folder without files must not show up in the listing.
    fs::create_directories(folder / "empty");
    FileSystemDirectory pack(folder);
    EXPECT_EQ(listFiles(pack), (std::set<std::string> {"b.png", "textures/abc.png", "textures/ui/b.dds"}));

    FileSystemIterator it = pack.begin();
    const std::string& first = it->value();
    // Comparing addresses shows that the second call returns the same string object, so a
    // reference from value() holds while the iterator stays put.
    EXPECT_EQ(&it->value(), &first); // cached, not made again
    EXPECT_EQ(it->value(), first);

    // An empty path names nothing, while a folder counts as existing although it can be neither
    // sized nor loaded.
    EXPECT_FALSE(pack.exists(""));
    EXPECT_TRUE(pack.exists("textures"));
    EXPECT_TRUE(pack.exists("textures\\ui\\b.dds"));
    EXPECT_FALSE(pack.exists("textures/missing.png"));
    // A missing file has no canonical path, which lets callers use an empty result as "not found".
    EXPECT_EQ(pack.makeCanonical("missing.png"), "");
    EXPECT_EQ(pack.makeCanonical("a/../b.png"), "b.png");
    // The folder's canonical paths use the separator of the system, so the expected value is built
    // with fs::path.
    EXPECT_EQ(pack.makeCanonical("./textures/./abc.png"), (fs::path("textures") / "abc.png").string());
    // "png bytes" has 9 characters. A folder and a missing file both report 0, so the size alone
    // does not tell them from an empty file.
    EXPECT_EQ(pack.getSize("textures/abc.png"), 9u);
    EXPECT_EQ(pack.getSize("textures"), 0u);
    EXPECT_EQ(pack.getSize("nothing"), 0u);

    std::vector<std::uint8_t> buffer(16, 0xEE);
    // The buffer may be larger than the file. Only the first 6 bytes, the file's length, are
    // compared.
    EXPECT_TRUE(pack.load("b.png", buffer.data(), buffer.size())); // larger than the file
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 6), "root b");
    EXPECT_FALSE(pack.load("missing.png", buffer.data(), buffer.size()));
    EXPECT_FALSE(pack.load("textures", buffer.data(), buffer.size()));
}

// A tree of folders alone gives a walk that is over at once. A missing root is no error for the
// constructor and shows only when the walk begins.
TEST(FileSystemDirectoryTest, AFolderWithoutRegularFilesIsEmptyAndAMissingOneCannotBeWalked) {
    const fs::path folder = test::freshPackFolder("directory_empty");
    fs::create_directories(folder / "a" / "b");
    FileSystemDirectory pack(folder);
    EXPECT_TRUE(pack.begin()->equals(*pack.end()));
    FileSystemDirectory missing(folder / "missing");
    try {
        missing.begin();
        ADD_FAILURE() << "a missing folder was walked";
    } catch (const fs::filesystem_error& error) {
        // The message must name the iterator's constructor, so that a file system error raised by
        // some other operation does not pass as the expected one.
        EXPECT_NE(std::string(error.what()).find("recursive_directory_iterator::recursive_directory_iterator"), std::string::npos);
    }
}

TEST(FileSystemDirectoryTest, PathsOutsideThePackNameNothing) {
    const fs::path root = test::freshPackFolder("directory_hostile");
    const fs::path folder = root / "pack";
    test::writeFixtureFile(folder / "inside.png", bytesOf("inside"));
    // This file really exists next to the pack folder, so a path that got out would load it and
    // fail the checks below. Its 6 bytes would fit the buffer.
    test::writeFixtureFile(root / "secret.png", bytesOf("secret"));
    FileSystemDirectory pack(folder);
    // Parent steps with either slash, absolute paths, drive and network forms, and the two
    // spellings of the pack's root itself. The last string is 14 bytes long with a zero byte after
    // "inside.png", so code that stopped at the zero would find a file that exists.
    const std::string refused[] = {"../secret.png", "a/../../secret.png", "..\\secret.png", (root / "secret.png").string(), "/etc/hostname",
        "C:/secret.png", "c:secret.png", "\\\\server\\share\\secret.png", "//server/share/secret.png", ".", "a/..",
        std::string("inside.png\0/..", 14)};
    for (const std::string& path : refused) {
        std::vector<std::uint8_t> buffer(8, 0xEE);
        EXPECT_FALSE(pack.load(path, buffer.data(), buffer.size())) << path;
        // A refused load must leave the caller's buffer as it was.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xEE)) << path;
        EXPECT_EQ(pack.getSize(path), 0u) << path;
        EXPECT_FALSE(pack.exists(path)) << path;
        EXPECT_EQ(pack.makeCanonical(path), "") << path;
    }
    // Shows that the pack itself answers, so the refusals above do not come from a folder that
    // cannot be read.
    EXPECT_EQ(pack.makeCanonical("inside.png"), "inside.png");
}

// A path in another letter case names the stored file on every system, as a
// case-insensitive one would; of names stored alike up to case, the exact
// one wins, else the first in byte order. Each file holds its stored path.
TEST(FileSystemDirectoryTest, APathInAnotherLetterCaseNamesTheStoredFile) {
    const fs::path folder = test::freshPackFolder("directory_case");
    // Since each file holds its own stored path, the contents and the size tell which file was
    // opened.
    const std::string stored[] = {"textures/a.png", "Mixed/Folder/CamelCase.Png"};
    const std::string sharedUpToCase[] = {"shared/x.png", "shared/x.PNG", "shared/X.png", "Dir/f.png", "dir/f.png"};
    for (const std::string& path : stored) {
        test::writeFixtureFile(folder / path, bytesOf(path));
    }
    // Asks the file system itself and not the platform, because either kind of volume can be
    // mounted on the same system. Files that differ only by case would overwrite each other on a
    // volume that ignores it, so they are written only where it does not.
    const bool ignoresCase = fs::exists(folder / "TEXTURES" / "A.PNG");
    if (!ignoresCase) {
        for (const std::string& path : sharedUpToCase) {
            test::writeFixtureFile(folder / path, bytesOf(path));
        }
    }
    struct Case {
        std::string asked;
        std::string found; // empty: names nothing
        bool shared;       // only where names can differ by case alone
    };
    // For "shared/X.PNG" no stored name matches exactly, and "X.png" wins over "x.PNG" and "x.png"
    // because "X" comes before "x" in byte order. "Dir" wins over "dir" in the same way. The path
    // through "../directory_case" would lead back into the pack, but it leaves the root first and
    // is refused.
    const Case cases[] = {
        {"textures/a.png", "textures/a.png", false},
        {"TEXTURES/A.PNG", "textures/a.png", false},
        {"Textures\\A.png", "textures/a.png", false},
        {"mixed/folder/camelcase.png", "Mixed/Folder/CamelCase.Png", false},
        {"MIXED/./folder/../Folder/CAMELCASE.PNG", "Mixed/Folder/CamelCase.Png", false},
        {"mixed/FOLDER", "Mixed/Folder", false},
        {"textures/b.png", "", false},
        {"TEXTURES/A.PNG/x", "", false},
        {"../directory_case/textures/a.png", "", false},
        {"shared/x.png", "shared/x.png", true},
        {"shared/x.PNG", "shared/x.PNG", true},
        {"shared/X.PNG", "shared/X.png", true},
        {"SHARED/X.PNG", "shared/X.png", true},
        {"DIR/F.PNG", "Dir/f.png", true},
        {"dir/f.png", "dir/f.png", true},
    };
    FileSystemDirectory pack(folder);
    for (const Case& c : cases) {
        if (c.shared && ignoresCase) {
            continue;
        }
        std::string canonical = pack.makeCanonical(c.asked);
        std::replace(canonical.begin(), canonical.end(), '\\', '/');
        // Spelling cannot be compared here, so the test asks whether both paths lead to the same
        // file.
        if (ignoresCase && !c.found.empty()) {
            // The system answers; it may keep the asked spelling.
            EXPECT_TRUE(fs::equivalent(folder / canonical, folder / c.found)) << c.asked << " gave " << canonical;
        } else {
            EXPECT_EQ(canonical, c.found) << c.asked;
        }
        EXPECT_EQ(pack.exists(c.asked), !c.found.empty()) << c.asked;
        // "mixed/FOLDER" exists but is a folder, so it has a canonical path and yet no size and no
        // contents.
        const bool isFile = !c.found.empty() && fs::is_regular_file(folder / c.found);
        // The expected size is the length of the stored path, as that is what the file contains.
        EXPECT_EQ(pack.getSize(c.asked), isFile ? c.found.size() : 0u) << c.asked;
        std::vector<std::uint8_t> buffer(c.found.size());
        EXPECT_EQ(pack.load(c.asked, buffer.data(), buffer.size()), isFile) << c.asked;
        if (isFile) {
            EXPECT_EQ(buffer, bytesOf(c.found)) << c.asked;
        }
    }
    // The listing is kept with the pack: a file added later is found as
    // stored, not in another case.
    test::writeFixtureFile(folder / "late.png", bytesOf("late"));
    // The exact spelling is found although the file is newer than the listing, so it does not
    // depend on that listing. The other spelling does.
    EXPECT_TRUE(pack.exists("late.png"));
    if (!ignoresCase) {
        EXPECT_FALSE(pack.exists("LATE.PNG"));
    }
}

#ifndef _WIN32
TEST(FileSystemDirectoryTest, ALinkOutOfThePackIsRefusedAndReportedOnce) {
    const fs::path root = test::freshPackFolder("directory_link");
    const fs::path folder = root / "pack";
    test::writeFixtureFile(folder / "inside.png", bytesOf("inside"));
    test::writeFixtureFile(root / "secret.png", bytesOf("secret"));
    // Three kinds of link: to a file outside, to a folder outside, and to a file inside. Only the
    // target decides whether a link is followed, so the last one must keep working.
    fs::create_symlink(root / "secret.png", folder / "out.png");
    fs::create_directory_symlink(root, folder / "up");
    fs::create_symlink(folder / "inside.png", folder / "alias.png");
    FileSystemDirectory pack(folder);
    // "OUT.PNG" reaches the link through the search that ignores case, which must not skip the
    // check of the target.
    for (const std::string path : {"out.png", "up/secret.png", "OUT.PNG"}) {
        std::vector<std::uint8_t> buffer(8, 0xEE);
        EXPECT_FALSE(pack.load(path, buffer.data(), buffer.size())) << path;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xEE));
        EXPECT_EQ(pack.getSize(path), 0u) << path;
        EXPECT_FALSE(pack.exists(path)) << path;
        testing::internal::CaptureStderr();
        EXPECT_EQ(pack.makeCanonical(path), "") << path;
        const std::string printed = testing::internal::GetCapturedStderr();
        // Exactly one line for the call, with the pack and the path as the caller wrote it, so a
        // pack's author can find the link.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_NE(printed.find(pack.name()), std::string::npos) << printed;
        EXPECT_NE(printed.find(path), std::string::npos) << printed;
    }
    // A link inside the pack resolves to what it leads to.
    EXPECT_EQ(pack.makeCanonical("alias.png"), "inside.png");
    // The size is that of the target, "inside", and not of the link.
    EXPECT_EQ(pack.getSize("alias.png"), 6u);
    // In another letter case the link is checked alike.
    EXPECT_EQ(pack.makeCanonical("ALIAS.PNG"), "inside.png");
    EXPECT_FALSE(pack.exists("UP/secret.png"));
}

// In a lookup batch the folder answers from its listings exactly as it does
// from the system outside one (links still resolved and checked), and a
// listing is forgotten when the batch ends.
TEST(FileSystemDirectoryTest, ABatchAnswersAsTheSystemDoesAndForgetsItsListings) {
    const fs::path root = test::freshPackFolder("directory_batch");
    const fs::path folder = root / "pack";
    test::writeFixtureFile(folder / "a.png", bytesOf("aaa"));
    test::writeFixtureFile(folder / "sub" / "b.dds", bytesOf("bb"));
    test::writeFixtureFile(folder / "sub" / "deeper" / "c.png", bytesOf("c"));
    test::writeFixtureFile(root / "secret.png", bytesOf("secret"));
    // A folder with an image's name: a listing has to record what kind of entry a name is, not
    // just that it exists.
    fs::create_directories(folder / "dir.png");
    fs::create_symlink(folder / "a.png", folder / "alias.png");
    fs::create_symlink(root / "secret.png", folder / "out.png");
    fs::create_symlink(folder / "missing.png", folder / "broken.png");
    fs::create_directory_symlink(folder / "sub", folder / "sublink");
    fs::create_directory_symlink(root, folder / "up");
    // Covers plain files, other letter cases, a trailing dot, both slashes, links to files and
    // folders inside and outside, a link without a target, a file used as a folder, and missing
    // names at several depths.
    const std::string paths[] = {"a.png", "A.PNG", "a.png.", "sub/b.dds", "sub/B.dds", "sub\\deeper\\c.png", "sublink/b.dds",
        "sublink/deeper/c.png", "dir.png", "sub", "alias.png", "out.png", "up/secret.png", "up/pack/a.png", "broken.png", "missing.png",
        "sub/missing.dds", "nofolder/a.png", "a.png/x", "sub/../a.png", "../secret.png"};
    // The printed text is part of the answer, so a batch may neither drop nor repeat a report.
    struct Answer {
        bool exists;
        std::string canonical;
        std::uint64_t size;
        std::string printed;
    };
    const auto ask = [](FileSystemDirectory& pack, const std::string& path) {
        testing::internal::CaptureStderr();
        // Values in braces are evaluated from left to right, so both packs are asked in the same
        // order and their reports can be compared as one text.
        Answer answer {pack.exists(path), pack.makeCanonical(path), pack.getSize(path), ""};
        answer.printed = testing::internal::GetCapturedStderr();
        return answer;
    };
    // Two packs over one folder: the first never enters a batch and supplies the expected answers,
    // so these need not be spelled out for each system.
    FileSystemDirectory outside(folder);
    FileSystemDirectory batched(folder);
    {
        // The batch lasts until the closing brace of this block, and the checks after the block
        // run without it.
        const FileSystemLookupBatch batch(batched);
        for (const std::string& path : paths) {
            const Answer expected = ask(outside, path);
            const Answer answer = ask(batched, path);
            EXPECT_EQ(answer.exists, expected.exists) << path;
            EXPECT_EQ(answer.canonical, expected.canonical) << path;
            EXPECT_EQ(answer.size, expected.size) << path;
            EXPECT_EQ(answer.printed, expected.printed) << path;
        }
        // The loop only shows that both packs agree. These two lines pin the answers themselves: a
        // linked folder resolves to its real path, and a link that leads out is reported.
        EXPECT_EQ(ask(batched, "sublink/deeper/c.png").canonical, (fs::path("sub") / "deeper" / "c.png").string());
        EXPECT_NE(ask(batched, "up/secret.png").printed, "");
        // Added after the root was listed in this batch.
        test::writeFixtureFile(folder / "late.png", bytesOf("late"));
    }
    // A root listing kept from the batch would not contain this file.
    EXPECT_TRUE(batched.exists("late.png"));
    EXPECT_EQ(batched.makeCanonical("late.png"), "late.png");
}
#endif

TEST(FileSystemZipTest, NameTableFollowsBasePathSlashesMethodsAndDuplicates) {
    // Together the entries hold a folder, a name with backslashes, methods that can and cannot be
    // read (0, 8 and 93 against 14), a file outside the base, a repeated name, a base in another
    // letter case, and an entry whose flags mark it as encrypted.
    const std::vector<ZipFixtureEntry> entries = {
        {.name = "pack/", .content = {}},
        {.name = "pack/a.png", .content = bytesOf("first a")},
        {.name = "pack\\sub\\b.dds", .method = 8, .content = bytesOf("bbbbbbbbbbbbbbbbbbbbbbbbb")},
        {.name = "pack/c.png", .method = 93, .content = bytesOf("ccc")},
        {.name = "pack/lzma.png", .method = 14, .content = bytesOf("other method")},
        {.name = "outside.png", .content = bytesOf("outside")},
        {.name = "pack/a.png", .content = bytesOf("later a")},
        {.name = "Pack/d.png", .content = bytesOf("other case")},
        {.name = "pack/encrypted.png", .content = bytesOf("cannot be decoded"), .flags = 0x0801},
    };
    const auto based = zipOf("zip_table_based", entries, "pack");
    ASSERT_NE(based, nullptr);
    // The base is removed from the names and compared by exact case, so "Pack/d.png" is not part
    // of this pack. The folder entry and the files that cannot be decoded are left out too.
    EXPECT_EQ(listFiles(*based), (std::set<std::string> {"a.png", "sub/b.dds", "c.png"}));
    std::vector<std::uint8_t> buffer(16);
    ASSERT_TRUE(based->load("a.png", buffer.data(), buffer.size()));
    // Of two entries with the same name the later one wins. Both have 7 characters, so the size
    // alone would not show which was read.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "later a");
    EXPECT_EQ(based->getSize("sub/b.dds"), 25u);
    // Entries that cannot be read are absent from the start and do not fail only at load, so a
    // caller can go on to another file.
    EXPECT_FALSE(based->exists("lzma.png"));
    EXPECT_FALSE(based->exists("encrypted.png"));
    // Stored backslashes become forward slashes, but a path asked for is not converted. Callers
    // have to use the listed form.
    EXPECT_FALSE(based->exists("sub\\b.dds"));
    // Unlike a folder, an archive returns the path unchanged, neither normalised nor checked for
    // existence. A caller has to ask exists as well.
    EXPECT_EQ(based->makeCanonical("A/../Nothing.PNG"), "A/../Nothing.PNG");

    const auto whole = zipOf("zip_table_whole", entries);
    ASSERT_NE(whole, nullptr);
    // Without a base the names keep their folders, and "pack" and "Pack" remain two different
    // ones.
    EXPECT_EQ(listFiles(*whole), (std::set<std::string> {"pack/a.png", "pack/sub/b.dds", "pack/c.png", "outside.png", "Pack/d.png"}));

    // An archive with no entries is a valid pack whose walk is over at once, not a failure to
    // open.
    const auto empty = zipOf("zip_table_empty", {});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->begin()->equals(*empty->end()));
}

// A size of 0 must count as a successful load in each method, although the decoder has nothing to
// deliver.
TEST(FileSystemZipTest, EmptyEntriesReadInEveryMethod) {
    const auto pack = zipOf("zip_empty_entries", {{.name = "s", .method = 0}, {.name = "d", .method = 8}, {.name = "z", .method = 93}});
    ASSERT_NE(pack, nullptr);
    std::uint8_t byte = 0xEE;
    for (const std::string name : {"s", "d", "z"}) {
        EXPECT_EQ(pack->getSize(name), 0u);
        EXPECT_TRUE(pack->load(name, &byte, 0)) << name;
    }
    // With a buffer size of 0 not even one byte may be written.
    EXPECT_EQ(byte, 0xEE);
}

TEST(FileSystemZipTest, EveryMethodReadsBackTheExactBytes) {
    // 100000 bytes are more than one 64 KiB block, so the decoders have to carry their state
    // across blocks.
    const std::vector<std::uint8_t> content = patterned(100000, 3);
    const auto pack = zipOf("zip_methods",
        {{.name = "stored.png", .method = 0, .content = content}, {.name = "deflate.png", .method = 8, .content = content},
            {.name = "zstd.png", .method = 93, .content = content}});
    ASSERT_NE(pack, nullptr);
    for (const std::string name : {"stored.png", "deflate.png", "zstd.png"}) {
        // The extra byte at the end is a marker: it shows that the load writes the file's size and
        // does not go on to fill the buffer.
        std::vector<std::uint8_t> buffer(content.size() + 1, 0xEE);
        ASSERT_TRUE(pack->load(name, buffer.data(), buffer.size())) << name;
        EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << name;
        EXPECT_EQ(buffer.back(), 0xEE) << name;
        // One byte too small: refused before anything is written.
        std::vector<std::uint8_t> small(content.size() - 1, 0xEE);
        // A buffer that is too small must not receive a partial file, so the size is compared
        // before decoding starts.
        EXPECT_FALSE(pack->load(name, small.data(), small.size())) << name;
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xEE; })) << name;
    }
}

TEST(FileSystemZipTest, DamagedEntriesAreRefusedAndTheOthersStillRead) {
    const std::vector<std::uint8_t> content = patterned(5000, 9);
    // The complete stream at this point. The "cut" case below stores it without its last 8 bytes.
    std::vector<std::uint8_t> shortDeflate = test::deflateRaw(content);
    // One byte less than the full content. The Zstandard case stores this but declares the full
    // size, so its frame is intact and ends too early.
    const std::vector<std::uint8_t> nearly(content.begin(), content.end() - 1);
    struct Case {
        const char* what;
        ZipFixtureEntry entry;
    };
    // Each case spoils one thing: the local header, its position, its name length, the stream, or
    // the declared size. The sizes are off by only a few bytes, so a mere check that the data fits
    // the buffer would not notice.
    const Case cases[] = {
        {"damaged local signature", {.name = "x.png", .content = content, .localSignature = 0x04034B51u}},
        {"local header offset past the end", {.name = "x.png", .content = content, .localHeaderOffset = 0x7FFFFFF0u}},
        {"local name length past the end", {.name = "x.png", .content = content, .localNameLength = 0xFFFF}},
        {"DEFLATE stream shorter than declared", {.name = "x.png", .method = 8, .content = content, .claimedSize = content.size() + 1}},
        {"DEFLATE stream longer than declared", {.name = "x.png", .method = 8, .content = content, .claimedSize = content.size() - 1}},
        {"DEFLATE stream cut",
            {.name = "x.png",
                .method = 8,
                .content = content,
                .storedBytes = std::vector<std::uint8_t>(shortDeflate.begin(), shortDeflate.end() - 8)}},
        {"Zstandard frame larger than declared", {.name = "x.png", .method = 93, .content = content, .claimedSize = content.size() - 1}},
        {"Zstandard frame smaller than declared", {.name = "x.png", .method = 93, .content = nearly, .claimedSize = content.size()}},
        {"stored size not the declared size", {.name = "x.png", .content = content, .claimedSize = content.size() + 4}},
    };
    for (const Case& c : cases) {
        // An intact entry shares the archive with the damaged one, to show that the damage stays
        // limited to its own entry.
        const auto pack = zipOf("zip_damaged", {{.name = "good.png", .method = 8, .content = content}, c.entry});
        ASSERT_NE(pack, nullptr) << c.what;
        // The name table comes from the central directory, so the entry is still listed. The
        // damage shows only when it is loaded.
        EXPECT_TRUE(pack->exists("x.png")) << c.what;
        // Eight spare bytes leave room even for the largest declared size, content + 4, so no load
        // is refused merely because the buffer is too small.
        std::vector<std::uint8_t> buffer(content.size() + 8, 0xEE);
        EXPECT_FALSE(pack->load("x.png", buffer.data(), buffer.size())) << c.what;
        // Loading the good entry after the failed one also shows that a stopped decoder does not
        // spoil the next read.
        ASSERT_TRUE(pack->load("good.png", buffer.data(), buffer.size())) << c.what;
        EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << c.what;
    }
}

// An entry's local header (30 bytes) and its data must lie inside the
// archive, to its last byte and no further. Headers near the end lie in the
// archive's comment, its last bytes. The archives are shorter than a page,
// so the bytes just past their end are still mapped (and poisoned in
// sanitizer builds, which report a read of them).
TEST(FileSystemZipTest, HeadersAndDataMayReachTheArchiveEndButNotPastIt) {
    const std::vector<std::uint8_t> content = patterned(5000, 4);
    struct Case {
        const char* what;
        std::uint16_t method;
        std::uint32_t headerBytesLeft;    // local header this many bytes before the end (0: at the front, as written)
        std::int32_t dataPastTheEnd = -1; // compressed size claimed to reach this far past the end (-1: as written)
        bool loads;
    };
    const Case cases[] = {
        {"an empty entry's header ends at the archive's end", 0, 30, -1, true},
        {"a header in the archive's last 29 bytes", 0, 29, -1, false},
        {"a header in the archive's last 4 bytes", 0, 4, -1, false},
        {"DEFLATE data claimed to end at the archive's end", 8, 0, 0, true},
        {"DEFLATE data claimed to end a byte past it", 8, 0, 1, false},
        {"stored data claimed to end a byte past it", 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // An entry whose header is moved into the comment has no content. Its data then needs 0
        // bytes, and only the position of the header decides the result.
        ZipFixtureEntry entry {
            .name = "x.png", .method = c.method, .content = c.headerBytesLeft > 0 ? std::vector<std::uint8_t> {} : content};
        // Thirty zero bytes, the size of a local header. With the signature in front they read as
        // a header with method 0 and no name or extra field.
        std::vector<std::uint8_t> comment(30, 0);
        if (c.headerBytesLeft > 0) {
            const std::uint8_t signature[] = {0x50, 0x4B, 0x03, 0x04};
            // With 30 bytes left the header fits exactly, with 29 its last byte is missing, and
            // with 4 only the signature is there. A reader that checked the signature alone would
            // accept the last two.
            std::copy(std::begin(signature), std::end(signature), comment.end() - c.headerBytesLeft);
        }
        // The claims change no length: the archive keeps the size it has
        // without them.
        const std::size_t archiveSize = test::zipArchive({entry}, comment).size();
        // A size that filled its last page exactly would leave no mapped bytes behind the archive,
        // and a read past the end would then touch another page.
        ASSERT_NE(archiveSize % 4096, 0u);
        if (c.headerBytesLeft > 0) {
            entry.localHeaderOffset = std::uint32_t(archiveSize - c.headerBytesLeft);
        }
        if (c.dataPastTheEnd >= 0) {
            // The entry is the first in the archive, so its data follows the 30-byte header, the 5
            // bytes of "x.png" and any extra field.
            const std::size_t dataOffset = 30 + entry.name.size() + entry.localExtra.size();
            // The claim covers everything from the data to the archive's end, directory and
            // comment included, plus the bytes beyond. DEFLATE marks its own end, so the surplus
            // behind the stream does no harm.
            entry.claimedCompressedSize = std::uint32_t(archiveSize - dataOffset + std::size_t(c.dataPastTheEnd));
            // A stored entry is refused when its two sizes differ. Both are claimed alike here, so
            // that the refusal comes from the archive's end.
            if (c.method == 0) {
                entry.claimedSize = *entry.claimedCompressedSize;
            }
        }
        const fs::path path = test::freshPackFolder("zip_archive_end") / "pack.osz";
        test::writeFixtureFile(path, test::zipArchive({entry}, comment));
        // Confirms that the claims moved nothing, since the offsets were worked out from an
        // archive without them.
        ASSERT_EQ(fs::file_size(path), archiveSize) << c.what;
        const auto pack = FileSystemZip::create(path, "");
        ASSERT_NE(pack, nullptr) << c.what;
        // Large enough for any size claimed above, so a small buffer cannot be the reason for a
        // refusal.
        std::vector<std::uint8_t> buffer(content.size() + archiveSize, 0xEE);
        EXPECT_EQ(pack->load("x.png", buffer.data(), buffer.size()), c.loads) << c.what;
        if (c.loads && c.method == 8) {
            EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << c.what;
        }
    }
}

TEST(FileSystemZipTest, AnEntryClaimingFourGibibytesReportsItAndRefusesASmallerBuffer) {
    // 4294967296 is one more than 32 bits can hold. Cut to 32 bits the size would be 0, and a
    // comparison with the buffer's size would let the load go ahead.
    const std::uint64_t claimed = std::uint64_t(4) << 30;
    const auto pack = zipOf("zip_huge", {{.name = "huge.png", .method = 8, .content = bytesOf("tiny"), .claimedSize = claimed}});
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->getSize("huge.png"), claimed);
    std::vector<std::uint8_t> buffer(1 << 16, 0xEE);
    EXPECT_FALSE(pack->load("huge.png", buffer.data(), buffer.size()));
    // The refusal comes before decoding, so not even the 4 bytes that are really there arrive in
    // the buffer.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

#if defined(_WIN32)
// Windows lets no other program write a pack archive while it is open; once
// its file system is gone, it may.
TEST(FileSystemZipTest, AnArchiveCannotBeCutShortWhileOpen) {
    const std::vector<std::uint8_t> content = patterned(100000, 6);
    const fs::path path = test::freshPackFolder("zip_cut_while_open") / "pack.osz";
    test::writeFixtureFile(path, test::zipArchive({{.name = "a.png", .content = content}}));
    auto pack = FileSystemZip::create(path, "");
    ASSERT_NE(pack, nullptr);
    std::error_code cut;
    // Shortening the file must fail while the pack holds it open. The error code form is used
    // because the failure is the expected result.
    fs::resize_file(path, 4096, cut);
    EXPECT_TRUE(cut);
    std::vector<std::uint8_t> buffer(content.size());
    // The refused attempt must not have changed anything the pack reads.
    ASSERT_TRUE(pack->load("a.png", buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, content);
    // Destroying the pack gives the file free again, and the same call now succeeds.
    pack.reset();
    fs::resize_file(path, 4096, cut);
    EXPECT_FALSE(cut) << cut.message();
}
#else
// Another program may rewrite a pack in place while it is open ("cp new.osz
// pack.osz" truncates the file first): the mapping then reaches past the
// file's end. Each entry that the cut file no longer holds fails to load, at
// its header or midway through its data in every method, on any thread; what
// the file still holds reads as before.
TEST(FileSystemZipTest, AnArchiveCutShortWhileOpenFailsTheReadsPastTheCut) {
    // A fixed seed gives the same bytes in each run.
    std::mt19937 random(11);
    std::vector<std::uint8_t> noise(1 << 20); // incompressible: compressed, it stays 1 MiB
    for (std::uint8_t& byte : noise) {
        byte = std::uint8_t(random());
    }
    const std::vector<std::uint8_t> first = patterned(300, 5);
    struct Case {
        const char* what;
        std::vector<ZipFixtureEntry> after; // behind "first.png"; the last one is read
    };
    const Case cases[] = {
        {"stored data runs past the cut", {{.name = "cut.png", .content = noise}}},
        {"DEFLATE data runs past the cut", {{.name = "cut.png", .method = 8, .content = noise}}},
        {"Zstandard data runs past the cut", {{.name = "cut.png", .method = 93, .content = noise}}},
        {"the header lies past the cut", {{.name = "filler.png", .content = noise}, {.name = "cut.png", .content = first}}},
    };
    for (const Case& c : cases) {
        std::vector<ZipFixtureEntry> entries = {{.name = "first.png", .content = first}};
        // The small entry stands at the front, within the 4096 bytes that remain, and the entry to
        // be read lies behind it or runs far past them.
        entries.insert(entries.end(), c.after.begin(), c.after.end());
        const fs::path path = test::freshPackFolder("zip_cut_while_open") / "pack.osz";
        test::writeFixtureFile(path, test::zipArchive(entries));
        const auto pack = FileSystemZip::create(path, "");
        ASSERT_NE(pack, nullptr) << c.what;
        // The cut also removes the central directory at the archive's end. Lookups still work
        // afterwards, as the names were taken from it when the pack was opened.
        fs::resize_file(path, 4096);
        std::vector<std::uint8_t> buffer(noise.size());
        EXPECT_FALSE(pack->load("cut.png", buffer.data(), buffer.size())) << c.what;
        bool loadedOnAnotherThread = true;
        // A new thread has not read from the pack before, so whatever a thread needs to survive
        // such a read must be set up there too. The flag starts as true, so only a load that
        // really returned false passes.
        std::thread([&] { loadedOnAnotherThread = pack->load("cut.png", buffer.data(), buffer.size()); }).join();
        EXPECT_FALSE(loadedOnAnotherThread) << c.what;
        // The pack stays usable after failed reads: this entry lies wholly before the cut.
        ASSERT_TRUE(pack->load("first.png", buffer.data(), buffer.size())) << c.what;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin())) << c.what;
    }
    // The thread's decoders still decode after a read that stopped midway.
    const std::vector<std::uint8_t> content = patterned(20000, 8);
    // Both compressed methods are read from another, undamaged pack on the thread whose earlier
    // reads broke off.
    const auto intact =
        zipOf("zip_after_cut", {{.name = "z.png", .method = 93, .content = content}, {.name = "d.png", .method = 8, .content = content}});
    ASSERT_NE(intact, nullptr);
    for (const std::string name : {"z.png", "d.png"}) {
        std::vector<std::uint8_t> buffer(content.size());
        ASSERT_TRUE(intact->load(name, buffer.data(), buffer.size())) << name;
        EXPECT_EQ(buffer, content) << name;
    }
}
#endif

TEST(FileSystemZipTest, DamagedArchivesAreNotPacks) {
    const std::vector<std::uint8_t> good = test::zipArchive({{.name = "a.png", .content = bytesOf("aaaa")}});
    // The archive has no comment, so its end record is exactly the last 22 bytes. The positions
    // below count back from the end into that record. This copy loses 10 of them.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 10);
    std::vector<std::uint8_t> badEnd = good;
    // Flipping this bit of the lowest byte moves the offset by 64, so the directory is no longer
    // where the record says.
    badEnd[badEnd.size() - 6] ^= 0x40; // the central directory's offset
    std::vector<std::uint8_t> badCount = good;
    badCount[badCount.size() - 12] = 9; // entries said to be in the central directory
    std::vector<std::uint8_t> twoDisks = good;
    twoDisks[twoDisks.size() - 18] = 1; // this disk's number
    std::vector<std::uint8_t> shortDirectory = good;
    // With the size one byte too small, the only directory record would end one byte outside the
    // directory.
    shortDirectory[shortDirectory.size() - 10]--; // the central directory's size
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {{"truncated", truncated}, {"damaged end record", badEnd},
        {"wrong entry count", badCount}, {"on two disks", twoDisks}, {"a record outside the directory", shortDirectory},
        {"not a zip", bytesOf("hello")}, {"empty", {}}};
    for (const auto& [what, bytes] : cases) {
        const fs::path path = test::freshPackFolder("zip_damaged_archives") / "pack.osz";
        test::writeFixtureFile(path, bytes);
        // Keeps the expected messages out of the test's output. Their wording is not checked in
        // this loop, only that no pack is returned.
        testing::internal::CaptureStderr();
        EXPECT_EQ(FileSystemZip::create(path, ""), nullptr) << what;
        testing::internal::GetCapturedStderr();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(FileSystemZip::create(test::freshPackFolder("zip_missing") / "missing.osz", ""), nullptr);
    // The message for a file that cannot be opened contains this text on every system, not only on
    // Windows.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CreateFileW for "), std::string::npos);
}

} // namespace
} // namespace Ostrel
