// What the POSIX side of the platform layer hands to the system.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(PlatformThreads, TheSystemKeepsTheFirstFifteenBytes) {
    std::thread t([] {
        const std::string name = "[Game] a very long thread name";
        platform::set_current_thread_name(name);
        char os_name[64] = {};
        ASSERT_EQ(pthread_getname_np(pthread_self(), os_name, sizeof os_name), 0);
        EXPECT_STREQ(os_name, name.substr(0, 15).c_str());
    });
    t.join();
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
    // libm depends on libc: dlsym finds libc's malloc through it, but it is
    // not libm's own.
    EXPECT_EQ(libm->symbol("malloc"), nullptr);
}

TEST(PlatformPosix, ThreadsHaveNoMessageQueuesToHook) {
    EXPECT_EQ(platform::MessageHook::install(platform::current_thread_id(), [](std::uint32_t, std::uint64_t, std::int64_t) { return true; }),
              nullptr);
    std::uint32_t other = 0;
    std::thread([&] { other = platform::current_thread_id(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, platform::current_thread_id());
}

// Each step of the preload that this system has, made to fail: no lock, and
// the step's text on standard error (and nothing else).
TEST(PlatformPreload, InjectedFailuresPrintTheirStepsText) {
    using platform::PreloadStep;
    for (const PreloadStep step : {PreloadStep::OpenFile, PreloadStep::QuerySize, PreloadStep::MapView, PreloadStep::LockView}) {
        platform::test_hooks::fail_preload_step(step);
        testing::internal::CaptureStderr();
        auto lock = platform::lock_executable_image();
        const std::string err = testing::internal::GetCapturedStderr();
        platform::test_hooks::fail_preload_step(std::nullopt);
        EXPECT_EQ(lock, nullptr) << static_cast<int>(step);
        EXPECT_EQ(err, platform::preload_failure_message(step, 5)) << static_cast<int>(step);
    }
}

} // namespace

// A file is created new only where its name is free: an existing file, a
// folder or a link (one that leads to a file, or nowhere) is refused, and the
// file a link leads to is never written nor created.
TEST(PlatformNewFile, RefusesEveryExistingEntryAndNeverFollowsALink) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / "platform_new_file";
    fs::remove_all(folder);
    fs::create_directories(folder / "inside");
    const fs::path outside = folder / "outside.txt";
    {
        auto keep = platform::NewFile::create(outside);
        ASSERT_NE(keep, nullptr);
        ASSERT_TRUE(keep->write("keep", 4));
        ASSERT_TRUE(keep->close());
    }
    const fs::path inside = folder / "inside";
    std::filesystem::create_symlink(outside, inside / "to_file");
    std::filesystem::create_symlink(folder / "missing.txt", inside / "to_nothing");
    fs::create_directory(inside / "a_folder");
    struct Case {
        const char* name;
    } cases[] = {{"to_file"}, {"to_nothing"}, {"a_folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(platform::NewFile::create(inside / c.name, &error), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(platform::plain_file_identity(inside / c.name).has_value());
    }
    EXPECT_FALSE(fs::exists(folder / "missing.txt"));
    EXPECT_EQ(fs::file_size(outside), 4u);

    // A free name: written at offsets and appended, identified as itself.
    auto file = platform::NewFile::create(inside / "new.bin");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->write("ab", 2));
    ASSERT_TRUE(file->write_at(4, "z", 1));
    ASSERT_TRUE(file->write("cd", 2));
    ASSERT_TRUE(file->flush_to_disk());
    const platform::FileIdentity identity = file->identity();
    ASSERT_TRUE(file->close());
    EXPECT_FALSE(file->close());
    EXPECT_EQ(fs::file_size(inside / "new.bin"), 5u);
    EXPECT_EQ(platform::plain_file_identity(inside / "new.bin"), identity);
    EXPECT_NE(platform::plain_file_identity(outside), identity);
    EXPECT_EQ(platform::NewFile::create(inside / "new.bin"), nullptr);
    fs::remove_all(folder);
}
