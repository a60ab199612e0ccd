// Reading a mod's files from zip archives and folders: exact lookups, damaged
// archives, the size limit, and what the installer reads of an archive.
#include "talvex/mods/mod_files.h"

#include "file_test_support.h"
#include "modtools/mod_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
// Reads mods through the zip and folder handles, using archives and folders that each test builds
// in its own temporary folder. Some archives are then altered byte by byte or member by member, so
// that opening, reading or extracting has to fail in a defined way. Most checks go through read(),
// which turns the handle's bytes and found flag into an optional and insists that a failed read
// returns no bytes. In address-sanitized builds, allocation hooks also record the largest request,
// to show that a forged size is not believed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

// The largest single allocation since the last reset, where the sanitizer's
// allocator can tell (the sanitized build the tests run in).
std::atomic<std::size_t> g_largest_allocation {0};

// Starts a new measurement and tells whether there is one. Call it directly before the code to be
// measured, since it resets the maximum; on false the caller has to skip its size check, because
// the maximum is not being recorded.
bool track_allocations() {
#if defined(__SANITIZE_ADDRESS__)
    // The static makes the installation happen on the first call alone; later calls just reset the
    // value. A result of 0 from the sanitizer means that the hooks were not installed.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      [](const volatile void*, std::size_t size) {
                                          // This runs inside the allocator, so it must not
                                          // allocate memory itself.
                                          std::size_t seen = g_largest_allocation.load();
                                          // A failed exchange loads the current value into seen,
                                          // and the loop tests again. If size is 300, seen was 100
                                          // and another thread has just stored 500, the loop ends
                                          // and 500 stays.
                                          while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
                                          }
                                      },
                                      [](const volatile void*) {}) != 0;
    g_largest_allocation = 0;
    return installed;
#else
    return false;
#endif
}

using namespace talvex::mods;
namespace fs = std::filesystem;
using talvex_test::TempFolder;

std::string text_of(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What a handle reads for a path: the content, or nothing.
std::optional<std::string> read(ModFileHandle& handle, const std::string& path) {
    // Starts as true, so a handle that fails has to clear it. An empty file and a missing one stay
    // distinct this way: the first gives "", the second nothing.
    bool found = true;
    const std::vector<char> bytes = handle.read_file(path, found);
    if (!found) {
        EXPECT_TRUE(bytes.empty()) << path;
        return std::nullopt;
    }
    return text_of(bytes);
}

using namespace std::string_literals;

// Covers a folder entry, a nested file, a file without content and one of 200000 bytes.
const modtools::ModFiles sample_files = {
    {"mod.json", "{}"},
    {"sub/", ""},
    {"sub/deep.txt", "deep"},
    {"empty.bin", ""},
    {"big.bin", std::string(200000, 'z')},
};

TEST(ModFiles, ArchiveAndFolderReadTheSameFilesByExactName) {
    TempFolder dir;
    for (const auto compression : {modtools::Compression::Stored, modtools::Compression::Deflate}) {
        modtools::write_zip_mod(dir / "a.ntm", sample_files, compression);
        modtools::write_folder_mod(dir / "folder", sample_files);
        // Both start as an error, so Good afterwards proves that opening reported success.
        ModOpenError zip_error = ModOpenError::FileError;
        ModOpenError folder_error = ModOpenError::FileError;
        ZipModFileHandle zip(dir / "a.ntm", zip_error);
        std::unique_ptr<LooseModFileHandle> folder = make_loose_mod_file_handle(dir / "folder", folder_error);
        ASSERT_EQ(zip_error, ModOpenError::Good);
        ASSERT_EQ(folder_error, ModOpenError::Good);

        // Both handles face the same expectations through their common base, so a difference
        // between archive and folder shows up here.
        for (ModFileHandle* handle : {static_cast<ModFileHandle*>(&zip), static_cast<ModFileHandle*>(folder.get())}) {
            EXPECT_EQ(read(*handle, "mod.json"), "{}");
            EXPECT_EQ(read(*handle, "sub/deep.txt"), "deep");
            EXPECT_EQ(read(*handle, "empty.bin"), "");
            EXPECT_EQ(read(*handle, "big.bin"), std::string(200000, 'z'));
            EXPECT_TRUE(handle->file_exists("sub/deep.txt"));
            // Exact names only: other letter case, other folder, a folder.
            for (const std::string& missing : {"Mod.json"s, "deep.txt"s, "sub/Deep.txt"s, "sub"s, "nothing"s, "mod.json\0x"s}) {
                // The s suffix keeps the zero byte inside "mod.json\0x". A lookup that treated the
                // name as a C string would stop there and wrongly find mod.json. The names in
                // other letter case must fail for the folder too, even where the file system
                // ignores case.
                EXPECT_EQ(read(*handle, missing), std::nullopt) << missing;
                EXPECT_FALSE(handle->file_exists(missing)) << missing;
            }
        }
    }
}

TEST(ModFiles, OpeningReportsWhyAFileIsNoUsableMod) {
    TempFolder dir;
    talvex_test::write_text(dir / "text.ntm", "this is no archive");
    talvex_test::write_text(dir / "empty.ntm", "");
    modtools::write_zip_mod(dir / "whole.ntm", {{"mod.json", std::string(5000, 'm')}});
    fs::copy_file(dir / "whole.ntm", dir / "truncated.ntm");
    // A zip archive ends with a record of at least 22 bytes that leads to its directory. Cutting
    // 30 bytes removes it, so the members can no longer be located.
    fs::resize_file(dir / "truncated.ntm", fs::file_size(dir / "whole.ntm") - 30);

    const struct {
        fs::path path;
        ModOpenError zip;
        ModOpenError folder;
    } cases[] = {
        {dir / "text.ntm", ModOpenError::InvalidZip, ModOpenError::NotAFileOrFolder},
        {dir / "empty.ntm", ModOpenError::InvalidZip, ModOpenError::NotAFileOrFolder},
        {dir / "truncated.ntm", ModOpenError::InvalidZip, ModOpenError::NotAFileOrFolder},
        {dir / "missing.ntm", ModOpenError::FileError, ModOpenError::FileError},
        {dir.path(), ModOpenError::InvalidZip, ModOpenError::Good},
    };
    for (const auto& c : cases) {
        // Starts as Good, the opposite of the other tests, because opening as an archive must fail
        // in each row.
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle zip(c.path, error);
        EXPECT_EQ(error, c.zip) << c.path;
        // A handle that failed to open must still answer: nothing is found and it has no entries.
        EXPECT_EQ(read(zip, "mod.json"), std::nullopt);
        EXPECT_EQ(zip.entry_count(), 0u);
        make_loose_mod_file_handle(c.path, error);
        EXPECT_EQ(error, c.folder) << c.path;
    }
}

TEST(ModFiles, DamagedMembersReadAsNotFound) {
    TempFolder dir;
    const std::string payload(3000, 'p');
    for (const auto compression : {modtools::Compression::Stored, modtools::Compression::Deflate}) {
        const fs::path archive = dir / "damaged.ntm";
        modtools::write_zip_mod(archive,
            {{"good.bin", payload}, {"crc.bin", payload}, {"huge.bin", payload}, {"short.bin", payload}, {"long.bin", payload}},
            compression);
        modtools::corrupt_member_checksum(archive, "crc.bin");
        // 4 GiB would be allocated if the declared size were believed.
        modtools::set_member_declared_size(archive, "huge.bin", 0xFFFFFFFEu);
        // The payload has 3000 bytes, so 2000 declares too few and 4000 below too many. Both must
        // be refused, not cut short or padded.
        modtools::set_member_declared_size(archive, "short.bin", 2000);
        modtools::set_member_declared_size(archive, "long.bin", 4000);

        ModOpenError error = ModOpenError::FileError;
        ZipModFileHandle zip(archive, error);
        // The archive opens although four members are damaged; the damage counts when such a
        // member is read.
        ASSERT_EQ(error, ModOpenError::Good);
        EXPECT_EQ(read(zip, "good.bin"), payload);
        for (const char* member : {"crc.bin", "huge.bin", "short.bin", "long.bin"}) {
            // Existence is answered without checking the content, so true does not promise that
            // reading will work.
            EXPECT_TRUE(zip.file_exists(member)) << member;
            // Called for each member, so that one member's allocations do not count towards the
            // next.
            const bool tracked = track_allocations();
            EXPECT_EQ(read(zip, member), std::nullopt) << member;
            if (tracked) {
                // The bound is 1048576 bytes: ample for a payload of 3000, yet far below the size
                // declared for huge.bin.
                EXPECT_LT(g_largest_allocation.load(), std::size_t {1} << 20) << member << ": nothing near the declared size";
            }
        }
    }
}

TEST(ModFiles, FolderFilesAboveTheLimitReadAsNotFound) {
    TempFolder dir;
    fs::create_directories(dir / "mod");
    talvex_test::write_text(dir / "mod" / "thumb.png", "");
    // Sparse: takes no disk space, and is never read.
    fs::resize_file(dir / "mod" / "thumb.png", max_mod_file_size + 1);
    ModOpenError error = ModOpenError::FileError;
    auto folder = make_loose_mod_file_handle(dir / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);
    EXPECT_TRUE(folder->file_exists("thumb.png"));
    // The file is one byte above the limit. It still exists by name, but its content is refused as
    // a whole.
    EXPECT_EQ(read(*folder, "thumb.png"), std::nullopt);
}

TEST(ModFiles, InstallerWalksMembersAndStreamsThem) {
    TempFolder dir;
    const std::string long_name = std::string(1024, 'n') + ".ntm";
    // With the ending this name has 1023 bytes and must be returned in full, while the one above
    // has 1028 and is refused.
    const std::string just_short_enough = std::string(1019, 's') + ".ntm"; // 1023 bytes
    const std::string content(150000, 'c');
    modtools::write_zip_mod(dir / "drop.zip",
        {{"a.ntm", content}, {long_name, "x"}, {just_short_enough, "y"}, {"Sub/Ostrel.JSON", "{}"}, {"OSTREL.json", "{}"},
            {"crc.ntm", content}});
    modtools::corrupt_member_checksum(dir / "drop.zip", "crc.ntm");

    ModOpenError error = ModOpenError::FileError;
    ZipModFileHandle zip(dir / "drop.zip", error);
    ASSERT_EQ(error, ModOpenError::Good);
    ASSERT_EQ(zip.entry_count(), 6u);
    EXPECT_EQ(zip.entry_name(0), "a.ntm");
    // The member still counts as an entry and keeps its index, so callers walking the archive have
    // to handle a missing name and go on.
    EXPECT_EQ(zip.entry_name(1), std::nullopt) << "never shortened into another name";
    EXPECT_EQ(zip.entry_name(2), just_short_enough);
    // The last valid index is 5; an index equal to the count gives no name.
    EXPECT_EQ(zip.entry_name(6), std::nullopt);

    std::map<std::uint64_t, std::size_t> chunks;
    std::string streamed;
    EXPECT_TRUE(zip.extract_entry(0, [&](std::uint64_t offset, const char* data, std::size_t size) {
        chunks[offset] = size;
        // Each piece must start where the previous one ended, which rules out gaps, overlaps and
        // pieces out of order.
        EXPECT_EQ(offset, streamed.size());
        streamed.append(data, size);
        return true;
    }));
    EXPECT_EQ(streamed, content);
    EXPECT_GT(chunks.size(), 1u) << "streamed in pieces, not held whole";

    // A writer that fails stops the extraction; so does a bad checksum.
    int calls = 0;
    // The writer accepts the first piece and refuses the second. A count of exactly 2 shows that
    // it is not called again after refusing.
    EXPECT_FALSE(zip.extract_entry(0, [&](std::uint64_t, const char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    // The writer accepts everything here, so the false result comes from the checksum of crc.ntm.
    // Pieces may have been handed over by then, so a caller must discard its output on false.
    EXPECT_FALSE(zip.extract_entry(5, [](std::uint64_t, const char*, std::size_t) { return true; }));
    EXPECT_FALSE(zip.extract_entry(99, [](std::uint64_t, const char*, std::size_t) { return true; }));

    // Any letter case, at the root only.
    EXPECT_TRUE(zip.file_exists_ignoring_case("ostrel.json"));
    EXPECT_FALSE(zip.file_exists("ostrel.json"));
    EXPECT_FALSE(zip.file_exists_ignoring_case("Ostrel.JSON.bak"));
    // The comma expression writes the archive before its path is used to open it. This archive has
    // the name in a subfolder alone, which is what shows that the root is the limit.
    ZipModFileHandle nested((modtools::write_zip_mod(dir / "nested.osz", {{"Sub/Ostrel.JSON", "{}"}}), dir / "nested.osz"), error);
    EXPECT_FALSE(nested.file_exists_ignoring_case("ostrel.json"));
}

TEST(ModFiles, NamesInTheLegacyCodePageComeOutAsUtf8) {
    TempFolder dir;
    // Written without the UTF-8 flag: byte 0x81 is 'ü' in the legacy code page.
    modtools::write_zip_mod(dir / "legacy.zip", {{"x.ntm", "x"}});
    std::string bytes = talvex_test::read_text(dir / "legacy.zip");
    // The name stands in the member's own header and again in the archive's directory. Replacing
    // one byte by one byte leaves all lengths and offsets valid.
    for (std::size_t at = bytes.find("x.ntm"); at != std::string::npos; at = bytes.find("x.ntm", at + 1)) {
        bytes[at] = '\x81';
    }
    // Clear the UTF-8 flag (bit 11 of the general purpose flags) in both headers.
    for (const auto& [signature, flags_at] : {std::pair<std::string, std::size_t> {"PK\x03\x04", 6}, {"PK\x01\x02", 8}}) {
        const std::size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        // The flags are two bytes with the low one first, so bit 11 is bit 3 of the second byte,
        // mask 0x08. That byte is at offset 7 in the member's header and 9 in the directory entry.
        bytes[at + flags_at + 1] = static_cast<char>(bytes[at + flags_at + 1] & ~0x08);
    }
    talvex_test::write_text(dir / "legacy.zip", bytes);
    ModOpenError error = ModOpenError::FileError;
    ZipModFileHandle zip(dir / "legacy.zip", error);
    ASSERT_EQ(error, ModOpenError::Good);
    // The single byte 0x81 becomes the two UTF-8 bytes C3 BC, and the rest of the name is
    // unchanged.
    EXPECT_EQ(zip.entry_name(0), "\xC3\xBC.ntm");
}

} // namespace
