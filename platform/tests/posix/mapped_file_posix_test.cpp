// Read-only file mappings on POSIX, where another program may cut a mapped
// file short: guarded reads of what the file no longer holds fail, every
// other bus error still ends the process.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TALVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVEX_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t fileBytes = 64 * 1024;
constexpr std::size_t cutAt = 4096;

// A file of `fileBytes` patterned bytes, mapped, then cut to `cutAt` bytes.
struct CutFile {
    explicit CutFile(const std::string& name) : path(fs::path(::testing::TempDir()) / "platform_mapped_file_posix" / name) {
        fs::create_directories(path.parent_path());
        bytes.resize(fileBytes);
        for (std::size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = std::uint8_t(i * 13 + 1);
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(file.open(path));
        fs::resize_file(path, cutAt);
    }
    // Copies `count` bytes from the start of the view, guarded.
    bool copyGuarded(std::size_t count, std::vector<std::uint8_t>& into) const {
        into.assign(count, 0);
        return file.read_guarded([&] { std::memcpy(into.data(), file.data(), count); });
    }

    fs::path path;
    std::vector<std::uint8_t> bytes;
    platform::MemoryMappedFile file;
};

TEST(PlatformMappedFilePosix, AGuardedReadPastTheCutFailsAndWhatTheFileHoldsStillReads) {
    const CutFile cut("cut.bin");
    std::vector<std::uint8_t> read;
    EXPECT_FALSE(cut.copyGuarded(fileBytes, read));
    // What was copied before the cut is there.
    EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.begin() + cutAt, read.begin()));
    ASSERT_TRUE(cut.copyGuarded(cutAt, read));
    EXPECT_TRUE(std::equal(read.begin(), read.end(), cut.bytes.begin()));
    // Any thread, again and again.
    bool onAnotherThread = true;
    std::thread([&] { onAnotherThread = cut.copyGuarded(fileBytes, read); }).join();
    EXPECT_FALSE(onAnotherThread);
    EXPECT_FALSE(cut.copyGuarded(fileBytes, read));
}

TEST(PlatformMappedFilePosix, NestedGuardsEachAnswerForTheirOwnView) {
    const CutFile cut("nested_cut.bin");
    const CutFile other("nested_other.bin");
    std::vector<std::uint8_t> read(fileBytes);
    // The inner guard fails; the outer one goes on to its end.
    bool innerRead = true;
    bool outerWentOn = false;
    EXPECT_TRUE(other.file.read_guarded([&] {
        innerRead = cut.file.read_guarded([&] { std::memcpy(read.data(), cut.file.data(), fileBytes); });
        outerWentOn = true;
    }));
    EXPECT_FALSE(innerRead);
    EXPECT_TRUE(outerWentOn);
    // A fault in the outer guard's view while an inner guard of another view
    // is open: the outer guard answers, and neither body goes on.
    bool innerWentOn = false;
    outerWentOn = false;
    EXPECT_FALSE(cut.file.read_guarded([&] {
        other.file.read_guarded([&] {
            std::memcpy(read.data(), cut.file.data(), fileBytes);
            innerWentOn = true;
        });
        outerWentOn = true;
    }));
    EXPECT_FALSE(innerWentOn);
    EXPECT_FALSE(outerWentOn);
    // Every guard is off the chain again: a read past the cut of `other` (cut
    // too) fails in its own guard only.
    EXPECT_FALSE(other.copyGuarded(fileBytes, read));
}

TEST(PlatformMappedFilePosix, EveryOtherBusErrorStillEndsTheProcess) {
    const CutFile cut("unguarded_cut.bin");
    const CutFile other("unguarded_other.bin");
    const auto readPastTheCut = [&] {
        volatile std::uint8_t byte = cut.file.data()[fileBytes - 1];
        (void)byte;
    };
    EXPECT_DEATH(readPastTheCut(), "");
    // A guard answers only for its own view.
    EXPECT_DEATH(other.file.read_guarded(readPastTheCut), "");
    // A bus error sent, not caused by a read, is no failed read.
    EXPECT_DEATH(cut.file.read_guarded([] { std::raise(SIGBUS); }), "");
}

#if defined(TALVEX_ADDRESS_SANITIZER)
// The system maps the rest of the last page as zeros; the sanitizer build
// reports a read of it.
TEST(PlatformMappedFilePosix, TheSanitizerBuildReportsAReadPastTheFileEnd) {
    const fs::path path = fs::path(::testing::TempDir()) / "platform_mapped_file_posix" / "short.bin";
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "twelve bytes";
    platform::MemoryMappedFile file;
    ASSERT_TRUE(file.open(path));
    const volatile std::uint8_t* bytes = file.data();
    EXPECT_EQ(bytes[11], 's');
    EXPECT_DEATH((void)bytes[12], "use-after-poison");
}
#endif

} // namespace
