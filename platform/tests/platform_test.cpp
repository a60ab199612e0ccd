#include "platform/platform.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <thread>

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

TEST(PlatformThreads, LongNamesAreKeptWhole) {
    std::thread t([] {
        const std::string name = "[Game] a very long thread name";
        platform::set_current_thread_name(name);
        EXPECT_EQ(platform::current_thread_name(), name);
        char os_name[64] = {};
        ASSERT_EQ(pthread_getname_np(pthread_self(), os_name, sizeof os_name), 0);
        EXPECT_STREQ(os_name, name.substr(0, 15).c_str());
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

TEST(PlatformFolders, AppDataFollowsXdgThenHome) {
    const char* old_xdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = old_xdg ? old_xdg : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(platform::local_app_data_folder(), std::filesystem::path("/tmp/xdg-data"));
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::local_app_data_folder(), std::filesystem::path("/home/someone/.local/share"));
    if (old_xdg) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
}

TEST(PlatformFolders, ExecutablePathExists) {
    EXPECT_TRUE(std::filesystem::exists(platform::executable_path()));
}

TEST(PlatformLibraries, OpenAndResolve) {
    std::string error;
    EXPECT_EQ(platform::DynamicLibrary::open("/nonexistent/libnothing.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
    auto libm = platform::DynamicLibrary::open("libm.so.6", &error);
    ASSERT_NE(libm, nullptr) << error;
    auto* cos_fn = reinterpret_cast<double (*)(double)>(libm->symbol("cos"));
    ASSERT_NE(cos_fn, nullptr);
    EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);
    EXPECT_EQ(libm->symbol("no_such_symbol_here"), nullptr);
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

} // namespace
