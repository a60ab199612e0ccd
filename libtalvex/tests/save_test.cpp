#include "talvex/core_state.h"
#include "talvex/save.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace talvex;
namespace fs = std::filesystem;

constexpr const char* game_id = "korvalis64.us";

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ = GuestMemory::reserve();
        ASSERT_TRUE(mem_);
        rdram_ = mem_.rdram();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        app_ = fs::temp_directory_path() / ("talvex_save_test_" + std::to_string(::getpid())) / info->name();
        fs::remove_all(app_);
        fs::create_directories(app_);
        fresh_core_state();
    }
    void TearDown() override {
        stop_writer();
        talvex::test_hooks::reset_core_state();
        fs::remove_all(app_.parent_path());
    }

    // Ends the writer the way shut-down does: exit flag, then join.
    void stop_writer() {
        quit_program();
        join_save_writer();
        test_hooks::resume_after_quit();
        set_selected_game(game_id, "");
    }

    // The core at its start values with this test's folder and game.
    void fresh_core_state() {
        talvex::test_hooks::reset_core_state();
        set_app_folder_path(app_);
        set_selected_game(game_id, "");
    }

    // A session whose writer has already ended, so that the test drives the
    // writer's passes itself.
    void begin_manual_session(std::uint32_t type) {
        set_save_type(type);
        begin_save_session(rdram_);
        stop_writer();
        test_hooks::set_save_writer_quiet_time(std::chrono::milliseconds(0));
    }

    // Puts `bytes` into guest memory at 0x80100000 and stores them at `offset`.
    void store(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(copy_to_guest(rdram_, 0x80100000u, bytes.data(), bytes.size()));
        store_save_bytes(rdram_, 0x80100000u, offset, static_cast<std::uint32_t>(bytes.size()));
    }

    std::vector<std::uint8_t> buffer_contents(std::size_t size) {
        read_save_bytes(rdram_, 0x80200000u, 0, static_cast<std::uint32_t>(size));
        std::vector<std::uint8_t> out(size);
        copy_from_guest(rdram_, 0x80200000u, out.data(), size);
        return out;
    }

    fs::path default_save() const { return app_ / "saves" / "korvalis64.us.bin"; }

    GuestMemory mem_;
    std::uint8_t* rdram_ = nullptr;
    fs::path app_;
};

TEST(SaveTypes, SizesAndSram) {
    struct Case {
        std::uint32_t type;
        std::size_t size;
        bool sram;
    };
    const Case cases[] = {{0, 0, false}, {1, 512, false}, {2, 2048, false}, {3, 32768, true},
        {4, 131072, false}, {5, 131072, true}, {6, 0, false}, {0xFFFFFFFFu, 0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(save_memory_size(c.type), c.size) << "type " << c.type;
        EXPECT_EQ(save_type_accepts_sram(c.type), c.sram) << "type " << c.type;
    }
}

// Each size: the first start creates the folder and a zeroed buffer; what the
// game stores reaches the file by shut-down, and the next start reads it back.
TEST_F(SaveTest, EverySizeRoundTripsThroughTheFile) {
    for (std::uint32_t type : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("save type " + std::to_string(type));
        const std::size_t size = save_memory_size(type);
        fs::remove_all(app_ / "saves");
        fresh_core_state();
        set_save_type(type);
        begin_save_session(rdram_);
        EXPECT_TRUE(fs::is_directory(app_ / "saves"));
        EXPECT_EQ(get_save_file_path(), default_save());
        EXPECT_EQ(buffer_contents(size), std::vector<std::uint8_t>(size, 0));

        std::vector<std::uint8_t> data(size);
        std::mt19937 rng(type);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(rng());
        }
        store(0, data);
        stop_writer(); // shut-down writes what is pending
        EXPECT_EQ(file_bytes(default_save()), data);

        fresh_core_state();
        set_save_type(type);
        begin_save_session(rdram_);
        EXPECT_EQ(buffer_contents(size), data);
        stop_writer();
    }
}

TEST_F(SaveTest, WithoutSaveMemoryTheBufferIsEmpty) {
    write_file_bytes(default_save(), {1, 2, 3});
    begin_manual_session(0);
    EXPECT_EQ(get_save_type(), 0u);
    EXPECT_FALSE(save_type_allows_sram());
    EXPECT_EQ(file_bytes(default_save()), (std::vector<std::uint8_t> {1, 2, 3})) << "the file is read into nothing";
}

TEST_F(SaveTest, BurstsOfWritesAreCoalesced) {
    begin_manual_session(3);
    for (std::uint32_t i = 0; i < 200; ++i) {
        store(i, {static_cast<std::uint8_t>(i + 1)});
    }
    test_hooks::run_save_writer_pass(); // takes 129 requests, writes once
    EXPECT_EQ(test_hooks::save_file_write_count(), 1u);
    EXPECT_FALSE(fs::exists(app_ / "saves" / "korvalis64.us.bin.bak")) << "no backup after the first write";
    test_hooks::run_save_writer_pass(); // the other 71
    EXPECT_EQ(test_hooks::save_file_write_count(), 2u);
    test_hooks::run_save_writer_pass(); // nothing pending
    EXPECT_EQ(test_hooks::save_file_write_count(), 2u);

    const auto saved = file_bytes(default_save());
    ASSERT_EQ(saved.size(), 32768u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(saved[i], static_cast<std::uint8_t>(i + 1));
    }
    EXPECT_TRUE(fs::exists(app_ / "saves" / "korvalis64.us.bin.bak")) << "the second write keeps the first as backup";
    EXPECT_FALSE(fs::exists(app_ / "saves" / "korvalis64.us.bin.temp"));
}

TEST_F(SaveTest, ShortFileFillsOnlyItsLength) {
    write_file_bytes(default_save(), {1, 2, 3, 4, 5});
    begin_manual_session(3);
    auto expected = std::vector<std::uint8_t>(64, 0);
    std::copy_n(std::vector<std::uint8_t> {1, 2, 3, 4, 5}.begin(), 5, expected.begin());
    EXPECT_EQ(buffer_contents(64), expected);
}

// A target switched to a shorter file holds that file and then blank save
// memory, as a new save does: nothing of the previous target's save stays
// behind the file's end to be written into the new file.
TEST_F(SaveTest, ATargetSwitchedToAShorterFileKeepsNoneOfThePreviousSave) {
    begin_manual_session(3);
    store(0, std::vector<std::uint8_t>(64, 0xAA));
    test_hooks::run_save_writer_pass();
    write_file_bytes(app_ / "saves" / "mod.id" / "short.bin", {1, 2, 3, 4, 5});
    ASSERT_TRUE(change_save_target("mod.id", "short"));
    auto expected = std::vector<std::uint8_t>(64, 0);
    std::copy_n(std::vector<std::uint8_t> {1, 2, 3, 4, 5}.begin(), 5, expected.begin());
    EXPECT_EQ(buffer_contents(64), expected);

    // The next write puts the blank rest into the new file, not the old save.
    store(8, {0x99});
    test_hooks::run_save_writer_pass();
    const auto written = file_bytes(app_ / "saves" / "mod.id" / "short.bin");
    ASSERT_EQ(written.size(), 32768u);
    EXPECT_EQ(written[5], 0);
    EXPECT_EQ(written[8], 0x99);
    EXPECT_EQ(written[63], 0);
}

TEST_F(SaveTest, MissingFileFallsBackToItsBackup) {
    write_file_bytes(app_ / "saves" / "korvalis64.us.bin.bak", std::vector<std::uint8_t>(512, 0x5C));
    begin_manual_session(1);
    EXPECT_EQ(buffer_contents(512), std::vector<std::uint8_t>(512, 0x5C));
}

// The running writer: a target change waits until everything stored so far
// is in the old file, and the game's later stores go to the new one.
TEST_F(SaveTest, TargetChangeFlushesToTheOldFileFirst) {
    set_save_type(3);
    begin_save_session(rdram_);
    store(0, {0x11, 0x22, 0x33, 0x44});
    ASSERT_TRUE(change_save_target("mod.id", "slot2"));
    // No waiting here: the change returned only after the writer flushed.
    const auto old_file = file_bytes(default_save());
    ASSERT_EQ(old_file.size(), 32768u);
    EXPECT_EQ(old_file[0], 0x11);
    EXPECT_EQ(old_file[3], 0x44);

    EXPECT_EQ(get_save_file_path(), app_ / "saves" / "mod.id" / "slot2.bin");
    EXPECT_EQ(buffer_contents(4), std::vector<std::uint8_t>(4, 0)) << "the new target has no file yet";
    store(8, {0x99});
    stop_writer();
    EXPECT_EQ(file_bytes(app_ / "saves" / "mod.id" / "slot2.bin").at(8), 0x99);
    EXPECT_EQ(file_bytes(default_save()).at(8), 0) << "the old file is left alone after the change";
}

// Shut-down does not wait out the writer's quiet time: the join itself wakes
// the writer, which writes what is pending and ends, even before the exit
// flag reaches it. With an hour of quiet time, a writer that slept through
// the stop would hold the join for that hour; the guard ends the test
// program after a minute instead of hanging it.
TEST_F(SaveTest, TheJoinStopsTheWaitingWriterWhichWritesWhatIsPending) {
    test_hooks::set_save_writer_quiet_time(std::chrono::hours(1));
    set_save_type(save_type_sram);
    begin_save_session(rdram_);
    store(0, {1, 2, 3, 4});
    auto joined = std::async(std::launch::async, join_save_writer);
    if (joined.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "join_save_writer still waits after a minute: the writer sleeps through the stop\n");
        std::abort();
    }
    const auto bytes = file_bytes(default_save());
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t> {1, 2, 3, 4}));
}

TEST_F(SaveTest, SaveNamesThatCouldLeaveTheSavesFolderAreRefused) {
    struct Case {
        std::string subfolder, name;
    };
    const Case refused[] = {
        {"mod.id", ""},
        {"mod.id", "/etc/passwd"},
        {"mod.id", "\\\\server\\share\\x"},
        {"mod.id", "C:x"},
        {"mod.id", "C:\\x"},
        {"mod.id", ".."},
        {"mod.id", "../../outside"},
        {"mod.id", "..\\outside"},
        {"mod.id", "a/b"},
        {"mod.id", "a\\b"},
        {"mod.id", "x.."},
        {"mod.id", std::string("a\0b", 3)},
        {"mod.id", "line\nbreak"},
        {"mod.id", "tab\there"},
        {"mod.id", "del\x7F"},
        {"../..", "slot"},
        {"/tmp", "slot"},
        {"a/b", "slot"},
        {"mod\\..", "slot"},
        // No folder or file of its own: the saves folder itself, and what
        // Windows makes of a trailing '.' and of device names.
        {".", "korvalis64.us"},
        {"mod.", "slot"},
        {"CON", "slot"},
        {"mod.id", "NUL"},
        {"mod.id", "com1.v2"},
    };
    begin_manual_session(3);
    const fs::path before = get_save_file_path();
    for (const Case& c : refused) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(change_save_target(c.subfolder, c.name)) << c.subfolder << " / " << c.name;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Refused to change the save file"), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "control characters are shown escaped: " << err;
        EXPECT_EQ(get_save_file_path(), before);
    }
    // Nothing was created outside the saves folder.
    std::vector<fs::path> outside;
    for (const auto& e : fs::recursive_directory_iterator(app_.parent_path())) {
        const auto rel = fs::relative(e.path(), app_);
        if (*rel.begin() != "saves" && e.path() != app_) {
            outside.push_back(e.path());
        }
    }
    EXPECT_TRUE(outside.empty()) << outside.front();

    const Case accepted[] = {{"mod.id", "slot 2"}, {"", "plain"}, {"mod.id", "v1.2.save"}, {"mod.id", ".hidden"}, {"mod.id", "\xC3\xA9t\xC3\xA9"}};
    for (const Case& c : accepted) {
        EXPECT_TRUE(change_save_target(c.subfolder, c.name)) << c.name;
        const fs::path expected = c.subfolder.empty() ? app_ / "saves" / fs::path(std::u8string(c.name.begin(), c.name.end()) + u8".bin")
                                                      : app_ / "saves" / c.subfolder / fs::path(std::u8string(c.name.begin(), c.name.end()) + u8".bin");
        EXPECT_EQ(get_save_file_path(), expected);
    }
}

TEST_F(SaveTest, FailedWriteIsReportedAndRetriedLater) {
    begin_manual_session(3);
    fs::create_directories(app_ / "saves" / "korvalis64.us.bin.temp"); // the temporary file cannot be opened
    store(0, {0x42});
    ::testing::internal::CaptureStderr();
    test_hooks::run_save_writer_pass();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write to the save file. Check your file permissions"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(default_save()));
    EXPECT_EQ(buffer_contents(1), std::vector<std::uint8_t> {0x42}) << "the buffer keeps the data";

    fs::remove_all(app_ / "saves" / "korvalis64.us.bin.temp");
    store(1, {0x43});
    test_hooks::run_save_writer_pass();
    const auto saved = file_bytes(default_save());
    ASSERT_EQ(saved.size(), 32768u);
    EXPECT_EQ(saved[0], 0x42);
    EXPECT_EQ(saved[1], 0x43);
}

// A saves folder that cannot be created (a file stands in its way) must not
// throw out of the game start or out of a mod's call from guest code; the
// failure shows when the writer tries to write.
TEST_F(SaveTest, SavesFolderThatCannotBeCreatedIsReportedByTheWriter) {
    write_file_bytes(app_ / "saves" / "mod.id", {1});
    ASSERT_NO_THROW(change_save_target("mod.id", "slot")) << "no session yet: the buffer is empty";

    fs::remove_all(app_ / "saves");
    write_file_bytes(app_ / "saves", {1}); // a file named like the folder
    ASSERT_NO_THROW(begin_manual_session(3));
    EXPECT_EQ(buffer_contents(4), std::vector<std::uint8_t>(4, 0));
    store(0, {0x42});
    ::testing::internal::CaptureStderr();
    test_hooks::run_save_writer_pass();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to write to the save file"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(app_ / "saves")) << "the file in the way is left alone";
}

using SaveDeathTest = SaveTest;

TEST_F(SaveDeathTest, RangesOutsideTheBufferOrGuestMemoryAreFatal) {
    begin_manual_session(3);
    EXPECT_DEATH(store_save_bytes(rdram_, 0x80100000u, 32760, 16),
        "Save memory write out of range: 16 bytes at save offset 0x7FF8 with RAM 0x80100000 \\(save memory holds 0x8000 bytes");
    EXPECT_DEATH(store_save_bytes(rdram_, 0x80100000u, 0xFFFFFFF0u, 0x20), "Save memory write out of range");
    EXPECT_DEATH(store_save_bytes(rdram_, 0x9FFFFFF0u, 0, 32), "Save memory write out of range: 32 bytes at save offset 0x0 with RAM 0x9FFFFFF0");
    EXPECT_DEATH(read_save_bytes(rdram_, 0x80100000u, 32768, 1), "Save memory read out of range: 1 bytes at save offset 0x8000");
}

} // namespace
