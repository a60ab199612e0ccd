// The platform layer's behaviour that every operating system shares; the
// system-specific checks are in posix/ and win32/.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(PlatformMemory, ReservationIsReadWriteOnlyWhereCommitted) {
    const std::size_t reserve = std::size_t(1) << 32;
    const std::size_t usable = std::size_t(512) << 20;
    auto* base = static_cast<std::uint8_t*>(platform::reserve_memory(reserve));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::protect_memory(base, usable, platform::Protection::ReadWrite));
    base[0] = 1;
    base[usable - 1] = 2;
    EXPECT_EQ(base[0] + base[usable - 1], 3);
    EXPECT_DEATH({ base[usable] = 3; }, "");
    EXPECT_DEATH({ base[reserve - 1] = 3; }, "");
    platform::release_memory(base, reserve);
}

TEST(PlatformMemory, CodeCanBeMadeWritableAndRestored) {
    const std::size_t page = platform::page_size();
    void* p = platform::reserve_memory(page);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(platform::protect_memory(p, page, platform::Protection::ReadExecute));
    EXPECT_TRUE(platform::make_code_writable(static_cast<char*>(p) + 7, 16));
    std::memset(p, 0xC3, 16);
    EXPECT_TRUE(platform::restore_code(p, 16));
    EXPECT_DEATH({ static_cast<volatile char*>(p)[0] = 0; }, "");
    platform::release_memory(p, page);
}

TEST(PlatformMemory, ExecutableImageCanBeMappedAndReleased) {
    testing::internal::CaptureStderr();
    auto lock = platform::lock_executable_image();
    const std::string err = testing::internal::GetCapturedStderr();
    if (lock == nullptr) {
        // The system may refuse to lock that much (a locked-memory limit):
        // then the lock step said so.
        EXPECT_EQ(err.rfind("Failed to lock view of executable! (Error: ", 0), 0u) << err;
        return;
    }
    EXPECT_TRUE(lock->locked());
    EXPECT_GT(lock->size(), 0u);
    EXPECT_EQ(err, "");
    lock.reset(); // unmaps and unlocks what it mapped
}

TEST(PlatformMemory, PreloadTextsNameEachStep) {
    using platform::PreloadStep;
    const std::pair<PreloadStep, const char*> cases[] = {
        {PreloadStep::ExecutablePath, "Failed to load executable into memory!"},
        {PreloadStep::OpenFile, "Failed to load executable into memory!"},
        {PreloadStep::QuerySize, "Failed to get size of executable!"},
        {PreloadStep::CreateMapping, "Failed to create file mapping of executable!"},
        {PreloadStep::MapView, "Failed to map view of of executable!"},
        {PreloadStep::OpenProcess, "Failed to open own process!"},
        {PreloadStep::GetWorkingSet, "Failed to get working set size!"},
        {PreloadStep::SetWorkingSet, "Failed to set working set size!"},
        {PreloadStep::LockView, "Failed to lock view of executable! (Error: 000005a3)\n"},
    };
    for (const auto& [step, text] : cases) {
        EXPECT_EQ(platform::preload_failure_message(step, 0x5A3), text);
    }
}

TEST(PlatformThreads, LongNamesAreKeptWhole) {
    std::thread t([] {
        const std::string name = "[Game] a very long thread name \xC3\xA9";
        platform::set_current_thread_name(name);
        EXPECT_EQ(platform::current_thread_name(), name);
    });
    t.join();
}

TEST(PlatformTime, SleepUntilReachesTheDeadline) {
    const auto start = platform::monotonic_ns();
    const auto deadline = start + 2'000'000;
    platform::sleep_until_ns(deadline);
    EXPECT_GE(platform::monotonic_ns(), deadline);
    // A deadline in the past returns at once.
    platform::sleep_until_ns(start);
}

TEST(PlatformFolders, ExecutablePathExists) {
    EXPECT_TRUE(std::filesystem::exists(platform::executable_path()));
}

} // namespace

namespace {

// An existing file or folder at the name is refused; a free name gets a new
// file holding exactly what was written, whose identity its name gives back.
TEST(PlatformNewFile, CreatesOnlyUnderAFreeName) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "platform_new_file_common";
    fs::remove_all(folder);
    fs::create_directories(folder / "a_folder");
    auto file = platform::NewFile::create(folder / "new.bin");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write("abc", 3));
    ASSERT_TRUE(file->write_at(1, "X", 1));
    const platform::FileIdentity identity = file->identity();
    ASSERT_TRUE(file->close());
    EXPECT_EQ(fs::file_size(folder / "new.bin"), 3u);
    EXPECT_EQ(platform::plain_file_identity(folder / "new.bin"), identity);
    for (const char* taken : {"new.bin", "a_folder"}) {
        SCOPED_TRACE(taken);
        std::string error;
        EXPECT_EQ(platform::NewFile::create(folder / taken, &error), nullptr);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(platform::plain_file_identity(folder / "a_folder").has_value());
    EXPECT_FALSE(platform::plain_file_identity(folder / "missing").has_value());
    EXPECT_EQ(fs::file_size(folder / "new.bin"), 3u);
    fs::remove_all(folder);
}

} // namespace

namespace {

// A thread_local object whose destructor checks that its storage still
// holds what the thread left there. (64 bytes: a block of that size that the
// heap takes back has its first bytes overwritten under Wine.)
std::atomic<int> g_torn_thread_locals {0};
std::atomic<int> g_thread_local_destructors {0};

struct GuardedThreadLocal {
    static constexpr std::uint64_t kMark = 0x5A17C0DE5A17C0DEull;
    std::uint64_t marks[8] = {kMark, kMark, kMark, kMark, kMark, kMark, kMark, kMark};
    ~GuardedThreadLocal() {
        bool intact = true;
        for (const std::uint64_t mark : marks) {
            intact = intact && mark == kMark;
        }
        (intact ? g_thread_local_destructors : g_torn_thread_locals).fetch_add(1);
    }
};

thread_local GuardedThreadLocal t_guarded;

TEST(PlatformThreads, ThreadLocalDestructorsRunBeforeTheirStorageIsFreed) {
    constexpr int kThreads = 40;
    g_torn_thread_locals = 0;
    g_thread_local_destructors = 0;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([] {
            t_guarded.marks[1] = t_guarded.marks[0];
            // Heap traffic after the first access, so freed blocks are reused.
            std::vector<void*> churn;
            for (int k = 0; k < 64; ++k) {
                churn.push_back(std::malloc(64));
            }
            for (void* p : churn) {
                std::free(p);
            }
        }).join();
    }
    EXPECT_EQ(g_torn_thread_locals.load(), 0);
    EXPECT_EQ(g_thread_local_destructors.load(), kThreads);
}

} // namespace
