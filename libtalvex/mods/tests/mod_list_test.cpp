// The mod list file "mods.json" (reading, the exact text written) and the
// saver thread on a hand-moved clock: bursts, per-mod option files, the end
// record, and a whole round trip through a second context.
#include "mod_context_fixture.h"

#include "talvex/mods/mod_list.h"

#include "nucleon/time_source.h"
#include "talvex/safe_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sys/stat.h>

namespace {

using namespace talvex::mods;
using modtools::ModJson;
using nlohmann::json;
using talvex_test::read_text;
using talvex_test::write_text;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

constexpr std::uint64_t ms = 1'000'000;

// ---- Reading and writing ------------------------------------------------------------------

TEST(ModListFile, StringVectors) {
    const struct {
        json value;
        bool ok;
        std::vector<std::string> out;
    } cases[] = {
        {json::array({"a", "b"}), true, {"a", "b"}},
        {json::array(), true, {}},
        {json::array({"a", 5}), false, {}},
        {"a", false, {}},
        {json(), false, {}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> out = {"stale"};
        EXPECT_EQ(get_string_vector(k.value, out), k.ok) << k.value.dump();
        EXPECT_EQ(out, k.out) << k.value.dump();
    }
}

TEST(ModListFile, ReadingTakesWhatEachMemberGives) {
    talvex_test::TempFolder folder;
    const fs::path path = folder / "mods.json";
    const std::string good = R"({"enabled_mods": ["a"], "mod_order": ["b", "a"], "latest_game_mode": "gm", "extra": 1})";
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> backup;
        bool result;
        std::set<std::string> enabled;
        std::vector<std::string> order;
        std::string mode;
    } cases[] = {
        {"no file, no backup", std::nullopt, std::nullopt, false, {"kept"}, {"kept"}, "kept"},
        {"a good file", good, std::nullopt, true, {"kept", "a"}, {"b", "a"}, "gm"},
        {"damaged file, good backup", "{\"enabled_mods\": [", good, true, {"kept", "a"}, {"b", "a"}, "gm"},
        {"missing file, good backup", std::nullopt, good, true, {"kept", "a"}, {"b", "a"}, "gm"},
        {"both damaged", "[", "nope", false, {"kept"}, {"kept"}, "kept"},
        {"wrong types", R"({"enabled_mods": ["a", 5], "mod_order": "a", "latest_game_mode": null})", std::nullopt, true, {"kept"}, {}, ""},
        {"a number for the mode", R"({"latest_game_mode": 3})", std::nullopt, true, {"kept"}, {"kept"}, ""},
        {"top-level array", R"(["a"])", std::nullopt, true, {"kept"}, {"kept"}, "kept"},
        {"absent members", "{}", std::nullopt, true, {"kept"}, {"kept"}, "kept"},
    };
    for (const auto& k : cases) {
        fs::remove(path);
        fs::remove(talvex::backup_file_path(path));
        if (k.file) {
            write_text(path, *k.file);
        }
        if (k.backup) {
            write_text(talvex::backup_file_path(path), *k.backup);
        }
        std::string mode = "kept";
        std::unordered_set<std::string> enabled = {"kept"};
        std::vector<std::string> order = {"kept"};
        EXPECT_EQ(read_mods_json(path, mode, enabled, order), k.result) << k.name;
        EXPECT_EQ(std::set<std::string>(enabled.begin(), enabled.end()), k.enabled) << k.name;
        EXPECT_EQ(order, k.order) << k.name;
        EXPECT_EQ(mode, k.mode) << k.name;
    }
}

// A list file the reader cannot use is named on standard error, once, and its
// backup is read (or, without one, nothing changes). A folder in the file's
// place reads like a failing disk where the system opens it (POSIX); Windows
// refuses to open a folder, the quiet "cannot be opened" case.
TEST(ModListFile, AnUnusableFileIsNamedAndReadFromItsBackup) {
    talvex_test::TempFolder folder;
    const fs::path path = folder / "mods.json";
    const fs::path backup = talvex::backup_file_path(path);
    const bool folder_opens = std::ifstream(folder.path()).is_open();
    const struct {
        const char* name;
        bool folder_in_place;
        bool with_backup;
        bool named;
    } cases[] = {
        {"a folder in its place, good backup", true, true, folder_opens},
        {"a folder in its place, no backup", true, false, folder_opens},
        {"not JSON, good backup", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        fs::remove(backup);
        if (c.folder_in_place) {
            fs::create_directory(path);
        } else {
            write_text(path, "{\"enabled_mods\": [");
        }
        if (c.with_backup) {
            write_text(backup, R"({"enabled_mods": ["a"], "latest_game_mode": "gm"})");
        }
        std::string mode = "kept";
        std::unordered_set<std::string> enabled;
        std::vector<std::string> order;
        ::testing::internal::CaptureStderr();
        bool result = false;
        EXPECT_NO_THROW(result = read_mods_json(path, mode, enabled, order));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.with_backup);
        EXPECT_EQ(mode, c.with_backup ? "gm" : "kept");
        EXPECT_EQ(enabled.size(), c.with_backup ? 1u : 0u);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.named ? 1 : 0) << err;
        if (c.named) {
            EXPECT_NE(err.find("Mod list file \"" + path.string() + "\""), std::string::npos) << err;
        }
    }
}

TEST(ModListFile, TheWrittenText) {
    talvex_test::TempFolder folder;
    const fs::path path = folder / "mods.json";
    ASSERT_TRUE(write_mods_json(path, "", {}, {"b", "a"}));
    EXPECT_EQ(read_text(path),
        "{\n"
        "    \"enabled_mods\": [],\n"
        "    \"latest_game_mode\": \"\",\n"
        "    \"mod_order\": [\n"
        "        \"b\",\n"
        "        \"a\"\n"
        "    ]\n"
        "}");
    EXPECT_FALSE(fs::exists(talvex::backup_file_path(path))) << "the first write leaves no backup";
    const std::string first = read_text(path);

    ASSERT_TRUE(write_mods_json(path, "m\xC3\xA9", {"a"}, {}));
    EXPECT_EQ(read_text(path),
        "{\n"
        "    \"enabled_mods\": [\n"
        "        \"a\"\n"
        "    ],\n"
        "    \"latest_game_mode\": \"m\xC3\xA9\",\n"
        "    \"mod_order\": []\n"
        "}");
    EXPECT_EQ(read_text(talvex::backup_file_path(path)), first);

    EXPECT_FALSE(write_mods_json(folder / "missing" / "mods.json", "", {}, {})) << "the folder does not exist";
}

// ---- The saver ----------------------------------------------------------------------------------

class ModSaver : public talvex_test::ModContextFixture {
protected:
    void install_clock() override { nucleon::test_hooks::set_time_source(&clock_); }
    void SetUp() override {
        ModContextFixture::SetUp();
        expect_idle();
        add_mod(ModJson("a").option({{"id", "volume"}, {"name", "Volume"}, {"type", "Number"}, {"default", 3}}));
        add_mod(ModJson("b").set("enabled_by_default", false));
        add_mod(ModJson("c").set("custom_gamemode", true));
        open_mods();
    }

    // What the runtime does at start: the list's path, the scan, the list.
    void open_mods() {
        context().set_mods_config_path(mods_json());
        scan();
        context().load_mods_config();
    }
    // The saver waits for the first record of a burst.
    void expect_idle() { ASSERT_EQ(clock_.next_wait(), nucleon::forever_ns); }
    // The saver took a record at the current time and waits for the burst's
    // next one.
    void expect_collecting() { ASSERT_EQ(clock_.next_wait(), clock_.now_ns() + 1000 * ms); }

    fs::path option_file(const std::string& id) const { return app_ / "mod_config" / (id + ".json"); }

    nucleon::ManualTimeSource clock_;
};

TEST_F(ModSaver, ABurstIsWrittenOnceAfterItHasBeenQuietForASecond) {
    context().enable_mod("b", true, true);
    expect_collecting();
    clock_.advance_by(200 * ms);
    context().set_mod_index("", "a", 2);
    expect_collecting();
    clock_.advance_by(200 * ms);
    context().enable_mod("a", false, true);
    expect_collecting();

    clock_.advance_to(400 * ms + 999 * ms);
    EXPECT_FALSE(fs::exists(mods_json())) << "the burst is not over yet";
    clock_.advance_to(400 * ms + 1000 * ms);
    expect_idle(); // written
    const json written = json::parse(read_text(mods_json()));
    EXPECT_EQ(written["enabled_mods"].get<std::set<std::string>>(), (std::set<std::string> {"b", "c"})) << "c is on by default";
    EXPECT_EQ(written["mod_order"].back(), "a");
    EXPECT_EQ(written["mod_order"].size(), 3u);
    EXPECT_FALSE(fs::exists(talvex::backup_file_path(mods_json()))) << "one write";
}

// A mod that is on only because an enabled mod depends on it is not written
// as enabled: it goes off again with the mod that needs it.
TEST_F(ModSaver, AModOnOnlyAsADependencyIsNotWrittenAsEnabled) {
    add_mod(ModJson("needed").set("enabled_by_default", false));
    add_mod(ModJson("needs").set("enabled_by_default", false).set("dependencies", json::array({"needed:1.0.0"})));
    scan();
    context().load_mods_config();
    context().enable_mod("needs", true, true);
    ASSERT_TRUE(context().is_mod_auto_enabled("needed"));
    expect_collecting();
    clock_.advance_by(1000 * ms);
    expect_idle();
    EXPECT_EQ(
        json::parse(read_text(mods_json()))["enabled_mods"].get<std::set<std::string>>(), (std::set<std::string> {"a", "c", "needs"}));
}

TEST_F(ModSaver, OptionFilesAreWrittenOncePerModAndUnknownIdsAreSkipped) {
    talvex::config::Config* options = context().get_mod_config("a");
    ASSERT_NE(options, nullptr);
    options->set_option_value("volume", 7.0);
    talvex::mods::test_hooks::queue_mod_config_record(context(), ModConfigQueueSaveMod {"a"});
    expect_collecting();
    talvex::mods::test_hooks::queue_mod_config_record(context(), ModConfigQueueSaveMod {"ghost"});
    expect_collecting();
    talvex::mods::test_hooks::queue_mod_config_record(context(), ModConfigQueueSaveMod {"a"});
    expect_collecting();
    clock_.advance_by(1000 * ms);
    expect_idle();

    const json written = json::parse(read_text(option_file("a")));
    EXPECT_EQ(written["mod_id"], "a");
    EXPECT_EQ(written["mod_version"], "1.0.0");
    EXPECT_EQ(written["storage"], (json {{"volume", 7}}));
    EXPECT_FALSE(fs::exists(talvex::backup_file_path(option_file("a")))) << "one write";
    EXPECT_FALSE(fs::exists(option_file("ghost")));
    EXPECT_FALSE(fs::exists(mods_json())) << "no list write was asked for";
}

// The saver copies what it writes under the context's locks and writes with
// none held and no pointer into the opened mods: a rescan may close them
// while a file is being written. The option file's temporary name is a FIFO
// here, which holds the saver inside the write until the test reads it.
TEST_F(ModSaver, ARescanDuringAWriteNeitherWaitsNorChangesWhatIsWritten) {
    add_mod(ModJson("big").option({{"id", "text"}, {"name", "Text"}, {"type", "String"}}));
    scan();
    const std::string big(100000, 'x');
    context().get_mod_config("big")->set_option_value("text", big);

    // The saver stops right before it writes the file, until released.
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    talvex::mods::test_hooks::set_saver_write_hook([&reached, released] {
        reached.set_value();
        released.wait();
    });
    talvex::mods::test_hooks::queue_mod_config_record(context(), ModConfigQueueSaveMod {"big"});
    expect_collecting();
    clock_.advance_by(1000 * ms);
    reached.get_future().wait();
    // Closes every mod and opens them again, with more of them: the opened-mod
    // list moves to new storage.
    for (int i = 0; i < 16; ++i) {
        add_mod(ModJson("more_" + std::to_string(i)));
    }
    scan();
    context().get_mod_config("big")->set_option_value("text", std::string("after"));
    release.set_value();
    expect_idle();
    talvex::mods::test_hooks::set_saver_write_hook({});
    EXPECT_EQ(json::parse(read_text(option_file("big")))["storage"]["text"], big);
}

TEST_F(ModSaver, TheEndRecordWritesWhatWasCollected) {
    context().set_latest_game_mode("c");
    expect_collecting();
    context().stop_mod_config_saver(); // the program quits within the second
    EXPECT_EQ(json::parse(read_text(mods_json()))["latest_game_mode"], "c");
    context().stop_mod_config_saver(); // a second stop does nothing
}

// The list file was unusable and its backup was loaded: the first write
// leaves that good backup in place rather than the unusable file; the write
// after it keeps the written file as the backup as usual.
TEST_F(ModSaver, AWriteAfterLoadingTheBackupKeepsTheBackup) {
    const std::string good = R"({"enabled_mods": ["b"], "mod_order": ["c", "b", "a"]})";
    write_text(talvex::backup_file_path(mods_json()), good);
    write_text(mods_json(), "{\"enabled_mods\": [");
    make_context();
    expect_idle();
    ::testing::internal::CaptureStderr();
    open_mods();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(context().is_mod_enabled("b"));

    context().set_latest_game_mode("c");
    expect_collecting();
    clock_.advance_by(1000 * ms);
    expect_idle();
    EXPECT_EQ(read_text(talvex::backup_file_path(mods_json())), good);
    const std::string written = read_text(mods_json());
    EXPECT_EQ(json::parse(written)["latest_game_mode"], "c");

    context().set_latest_game_mode("a");
    expect_collecting();
    clock_.advance_by(1000 * ms);
    expect_idle();
    EXPECT_EQ(read_text(talvex::backup_file_path(mods_json())), written);
}

TEST_F(ModSaver, ARestartFindsTheSameModsEnabledOrderedAndTheSameGameMode) {
    context().enable_mod("b", true, true);
    context().enable_mod("a", false, true);
    context().set_mod_index("", "c", 0);
    context().set_mod_index("", "a", 1);
    context().set_latest_game_mode("c");
    for (int record = 0; record < 5; ++record) {
        expect_collecting();
    }
    clock_.advance_by(1000 * ms);
    expect_idle();
    const std::vector<std::string> saved_order = order();
    ASSERT_THAT(saved_order, ElementsAre("c", "a", "b"));

    make_context(); // the next run of the program
    expect_idle();
    open_mods();
    EXPECT_EQ(order(), saved_order);
    EXPECT_TRUE(context().is_mod_enabled("b"));
    EXPECT_FALSE(context().is_mod_enabled("a")) << "listed and off, though on by default";
    EXPECT_TRUE(context().is_mod_enabled("c"));
    EXPECT_EQ(context().get_latest_game_mode(), "c");
}

} // namespace
