// Read-only file mappings: the bytes read back, guarded or not, and what
// each failure prints.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path mappedFileFolder() {
    const fs::path folder = fs::path(::testing::TempDir()) / "platform_mapped_file";
    fs::create_directories(folder);
    return folder;
}

void writeMappedFixture(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(PlatformMappedFile, MapsTheWholeFileAndClosesOnce) {
    const fs::path path = mappedFileFolder() / "mapped \xc3\xa9.bin";
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = char(i * 7 + 3);
    }
    writeMappedFixture(path, bytes);
    platform::MemoryMappedFile file;
    ASSERT_TRUE(file.open(path));
    ASSERT_EQ(file.size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), bytes.size()), bytes);
    // A guarded read of the whole file runs to its end.
    std::string read;
    EXPECT_TRUE(file.read_guarded([&] { read.assign(reinterpret_cast<const char*>(file.data()), bytes.size()); }));
    EXPECT_EQ(read, bytes);
    file.close();
    EXPECT_EQ(file.data(), nullptr);
    EXPECT_EQ(file.size(), 0u);
    file.close();
    // Closed, the file can be replaced (the mapping no longer holds it).
    fs::remove(path);
    EXPECT_FALSE(fs::exists(path));
}

TEST(PlatformMappedFile, FailuresNameTheStepAndTheSystemError) {
    const fs::path folder = mappedFileFolder();
    writeMappedFixture(folder / "empty.bin", "");
    fs::create_directories(folder / "a folder");
    struct Case {
        fs::path path;
        std::string begins; // the message's start
    };
    const Case cases[] = {
        {folder / "missing.bin", "CreateFileW for " + (folder / "missing.bin").string() + " failed with error 2.\n"},
        {folder / "empty.bin", "CreateFileMappingW failed with error "},
        // Windows refuses to open a folder as a file, POSIX to map it.
        {folder / "a folder", ""},
    };
    for (const Case& c : cases) {
        platform::MemoryMappedFile file;
        testing::internal::CaptureStderr();
        const bool opened = file.open(c.path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << c.path;
        EXPECT_EQ(printed.rfind(c.begins, 0), 0u) << printed;
        EXPECT_NE(printed.find(" failed with error "), std::string::npos) << printed;
        EXPECT_EQ(printed.back(), '\n');
        EXPECT_EQ(file.data(), nullptr);
        EXPECT_EQ(file.size(), 0u);
    }
}

} // namespace
