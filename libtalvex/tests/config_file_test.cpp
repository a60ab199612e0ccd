#include "talvex/config.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvex/safe_file.h"

#include "file_test_support.h"

#include "platform_testing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace talvex::config;
using nlohmann::json;
using talvex_test::read_text;
using talvex_test::TempFolder;
using talvex_test::write_text;

Config make_general() {
    Config c("General", "general", false);
    c.add_enum_option("analog_aim", "Analog aim", "", {{0, "Off"}, {1, "On"}}, 0);
    c.add_number_option("sensitivity", "Sensitivity", "", 0.0, 10.0, 0.25, 2, false, 2.5);
    c.add_percent_option("main_volume", "Main volume", "", 80.0);
    c.add_option(ConfigOption {"player_name", "Player name", "", false, ConfigOptionType::String,
                               ConfigOptionString {"Player"}});
    c.add_bool_option("rumble", "Rumble", "", true);
    return c;
}

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override { talvex::set_app_folder_path(app.path()); }
    void TearDown() override { talvex::set_app_folder_path({}); }

    fs::path general_path() const { return app / "general.json"; }

    TempFolder app;
};

TEST_F(ConfigFileTest, SavedFileIsSortedIndentedAndRoundTrips) {
    Config c = make_general();
    c.set_option_value("analog_aim", std::uint32_t {1});
    c.set_option_value("sensitivity", 3.25);
    c.set_option_value("main_volume", 55.9);
    c.set_option_value("player_name", std::string("Ann"));
    c.set_option_value("rumble", false);
    ASSERT_TRUE(c.save_config());

    // A text file: Windows ends its lines with "\r\n".
    EXPECT_EQ(read_text(general_path()), platform_testing::written_as_text("{\n"
                                                                           "    \"analog_aim\": \"On\",\n"
                                                                           "    \"main_volume\": 55,\n"
                                                                           "    \"player_name\": \"Ann\",\n"
                                                                           "    \"rumble\": false,\n"
                                                                           "    \"sensitivity\": 3.25\n"
                                                                           "}"));

    Config loaded = make_general();
    ASSERT_TRUE(loaded.load_config());
    EXPECT_TRUE(loaded.is_loaded());
    EXPECT_EQ(loaded.get_option_value("analog_aim"), ConfigValue {std::uint32_t {1}});
    EXPECT_EQ(loaded.get_option_value("sensitivity"), ConfigValue {3.25});
    EXPECT_EQ(loaded.get_option_value("main_volume"), ConfigValue {55.0});
    EXPECT_EQ(loaded.get_option_value("player_name"), ConfigValue {std::string("Ann")});
    EXPECT_EQ(loaded.get_option_value("rumble"), ConfigValue {false});
}

TEST_F(ConfigFileTest, EnumKeyIsMatchedIgnoringCase) {
    write_text(general_path(), R"({"analog_aim": "oN"})");
    Config c = make_general();
    ASSERT_TRUE(c.load_config());
    EXPECT_EQ(c.get_option_value("analog_aim"), ConfigValue {std::uint32_t {1}});
}

TEST_F(ConfigFileTest, WholeNumberOptionKeepsAFractionUntilWritten) {
    write_text(general_path(), R"({"main_volume": 2.7})");
    Config c = make_general();
    ASSERT_TRUE(c.load_config());
    EXPECT_EQ(c.get_option_value("main_volume"), ConfigValue {2.7});
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(json::parse(read_text(general_path()))["main_volume"], json(2));
}

TEST_F(ConfigFileTest, NumbersBeyondTheIntegerRangeAreWrittenAtItsEnds) {
    Config c = make_general();
    c.set_option_value("main_volume", 1e12);
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(json::parse(read_text(general_path()))["main_volume"], json(2147483647));
}

TEST_F(ConfigFileTest, EnumValueWithoutAnEntryIsOmittedAndReadsAsDefault) {
    Config c = make_general();
    c.set_option_value("analog_aim", std::uint32_t {7});
    ASSERT_TRUE(c.save_config());
    EXPECT_FALSE(json::parse(read_text(general_path())).contains("analog_aim"));
    Config loaded = make_general();
    ASSERT_TRUE(loaded.load_config());
    EXPECT_EQ(loaded.get_option_value("analog_aim"), ConfigValue {std::uint32_t {0}});
}

TEST_F(ConfigFileTest, DeletedFileIsReadFromItsBackup) {
    Config c = make_general();
    c.set_option_value("player_name", std::string("First"));
    ASSERT_TRUE(c.save_config());
    c.set_option_value("player_name", std::string("Second"));
    ASSERT_TRUE(c.save_config());
    fs::remove(general_path());

    Config loaded = make_general();
    ASSERT_TRUE(loaded.load_config());
    EXPECT_EQ(loaded.get_option_value("player_name"), ConfigValue {std::string("First")});
}

TEST_F(ConfigFileTest, CorruptFileFallsBackToItsBackup) {
    // Each content is unusable as a whole: cut short, or a good object
    // followed by bytes that are not whitespace (after a NUL, or plain).
    const std::string damaged[] = {
        R"({"player_name": "Half writ)",
        std::string(R"({"main_volume": 30})") + '\0' + "garbage",
        std::string(R"({"main_volume": 30})") + '\0',
        R"({"main_volume": 30} {"main_volume": 40})",
        R"({"main_volume": 30}x)",
    };
    for (const std::string& content : damaged) {
        write_text(talvex::backup_file_path(general_path()), R"({"player_name": "Backed up"})");
        write_text(general_path(), content);
        Config c = make_general();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(c.load_config());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.get_option_value("player_name"), ConfigValue {std::string("Backed up")}) << content;
        EXPECT_EQ(c.get_option_value("main_volume"), ConfigValue {80.0}) << content;
        EXPECT_NE(err.find(general_path().string()), std::string::npos) << err;
        EXPECT_EQ(count_lines(err), 1u) << err;
    }
}

// A big file cut off where the parser quotes what it read (inside a long
// text, or a number too long for any type) is one warning line of bounded
// length that names the file, the problem and where it is, with a short
// excerpt: the parser's own message quoted the whole 600 KB.
TEST_F(ConfigFileTest, ACutOffBigFileIsOneShortWarning) {
    struct Case {
        const char* what;
        std::string content;
        const char* problem;
        const char* excerpt;
    };
    const Case cases[] = {
        {"inside a long text", R"({"main_volume": 30, "player_name": ")" + std::string(600 * 1024, 'a'),
            "at line 1, column 614437: syntax error while parsing value - invalid string: missing closing quote", "'\"aaaaaaaa"},
        {"inside a long number", R"({"main_volume": 1)" + std::string(600 * 1024, '0'), "number overflow", "'100000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(talvex::backup_file_path(general_path()));
        write_text(general_path(), c.content);
        Config config = make_general();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(config.load_config());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.get_option_value("main_volume"), ConfigValue {80.0});
        EXPECT_EQ(count_lines(err), 1u);
        EXPECT_LT(err.size(), general_path().string().size() + 400) << err.substr(0, 600);
        EXPECT_NE(err.find("Settings file \"" + general_path().string() + "\" is not valid JSON and is ignored"), std::string::npos)
            << err.substr(0, 600);
        EXPECT_NE(err.find(c.problem), std::string::npos) << err.substr(0, 600);
        EXPECT_NE(err.find(c.excerpt), std::string::npos) << "an excerpt of what was read: " << err.substr(0, 600);
    }
}

// The main file was unusable and its backup was loaded: the next save does
// not put the unusable file in the good backup's place (a crash before the
// new file is in place would leave no good copy). From then on the saved file
// is good and becomes the backup as usual.
TEST_F(ConfigFileTest, SaveAfterLoadingTheBackupKeepsTheBackup) {
    const fs::path backup = talvex::backup_file_path(general_path());
    const std::string good = R"({"player_name": "Backed up"})";
    write_text(backup, good);
    write_text(general_path(), R"({"player_name": "Half writ)");
    Config c = make_general();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(c.load_config());
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(c.get_option_value("player_name"), ConfigValue {std::string("Backed up")});

    c.set_option_value("rumble", false);
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(read_text(backup), good);
    const json saved = json::parse(read_text(general_path()));
    EXPECT_EQ(saved["player_name"], "Backed up");
    EXPECT_EQ(saved["rumble"], false);

    c.set_option_value("rumble", true);
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(json::parse(read_text(backup)), saved);
}

TEST_F(ConfigFileTest, WhitespaceAfterTheObjectIsAccepted) {
    write_text(general_path(), "{\"main_volume\": 30}\n \t\r\n");
    Config c = make_general();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(c.load_config());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(c.get_option_value("main_volume"), ConfigValue {30.0});
}

// A file that opens but fails while it is read (a failing disk; here a folder
// in its place) is unreadable like a corrupt one: no exception, the backup is
// used.
TEST_F(ConfigFileTest, ReadErrorFallsBackToItsBackup) {
    write_text(talvex::backup_file_path(general_path()), R"({"player_name": "Backed up"})");
    fs::create_directory(general_path());
    Config c = make_general();
    ::testing::internal::CaptureStderr();
    bool loaded = false;
    EXPECT_NO_THROW(loaded = c.load_config());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(c.get_option_value("player_name"), ConfigValue {std::string("Backed up")});
    // POSIX opens the folder as a file and fails on the read, which is
    // reported; Windows refuses to open a folder at all, the quiet "cannot be
    // opened" case.
    if (std::ifstream(general_path()).is_open()) {
        EXPECT_NE(err.find(general_path().string()), std::string::npos) << err;
    }
}

TEST_F(ConfigFileTest, MissingFileWritesTheDefaults) {
    Config c = make_general();
    ASSERT_TRUE(c.load_config());
    EXPECT_TRUE(c.is_loaded());
    const json written = json::parse(read_text(general_path()));
    EXPECT_EQ(written, json::parse(R"({"analog_aim": "Off", "main_volume": 80, "player_name": "Player",
                                       "rumble": true, "sensitivity": 2.5})"));
}

// Every row is a damaged file. Nothing throws; every usable value is kept;
// every unusable one reads as its default with one line on standard error
// naming the file and the key. A file that cannot be used at all is replaced
// by the defaults and survives as the backup.
TEST_F(ConfigFileTest, CorruptFilesKeepTheGoodValues) {
    struct Case {
        const char* name;
        std::string content;
        std::map<std::string, ConfigValue> kept; // values read from the file
        std::vector<std::string> warned_keys;
        bool whole_file_unusable;
    };
    const std::vector<Case> cases = {
        {"values of the wrong type",
         R"({"analog_aim": 1, "sensitivity": "fast", "main_volume": 30, "player_name": ["x"], "rumble": "yes"})",
         {{"main_volume", 30.0}},
         {"analog_aim", "sensitivity", "player_name", "rumble"},
         false},
        {"unknown choice", R"({"analog_aim": "Sideways", "rumble": false})", {{"rumble", false}}, {"analog_aim"}, false},
        {"null values", R"({"rumble": null, "player_name": "Zed"})", {{"player_name", std::string("Zed")}}, {"rumble"},
         false},
        {"unknown members", R"({"from_an_older_version": 1, "sensitivity": 7.5})", {{"sensitivity", 7.5}}, {}, false},
        {"top level is an array", "[1, 2, 3]", {}, {}, true},
        {"top level is a string", R"("rumble")", {}, {}, true},
        {"cut off", R"({"rumble": false,)", {}, {}, true},
        {"empty file", "", {}, {}, true},
        {"binary garbage", std::string("\xFF\xFE\x00\x01", 4), {}, {}, true},
        {"text that is not UTF-8", "{\"player_name\": \"\xFF\"}", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        talvex::set_app_folder_path(folder.path());
        const fs::path path = folder / "general.json";
        write_text(path, c.content);

        Config config = make_general();
        ::testing::internal::CaptureStderr();
        bool ok = false;
        EXPECT_NO_THROW(ok = config.load_config());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok);

        const Config defaults = make_general();
        for (const ConfigOption& option : defaults.get_config_schema().options) {
            const auto kept = c.kept.find(option.id);
            EXPECT_EQ(config.get_option_value(option.id),
                      kept != c.kept.end() ? kept->second : defaults.get_option_value(option.id))
                << option.id;
        }
        if (c.whole_file_unusable) {
            EXPECT_EQ(count_lines(err), 1u) << err;
            EXPECT_NE(err.find(path.string()), std::string::npos) << err;
            EXPECT_EQ(read_text(talvex::backup_file_path(path)), c.content); // nothing of the user's lost
            EXPECT_TRUE(json::parse(read_text(path)).is_object());
        } else {
            EXPECT_EQ(count_lines(err), c.warned_keys.size()) << err;
            for (const std::string& key : c.warned_keys) {
                EXPECT_NE(err.find(path.string() + "\": option \"" + key + "\""), std::string::npos) << err;
            }
            EXPECT_EQ(read_text(path), c.content); // a usable file is not rewritten by loading
        }
    }
}

TEST_F(ConfigFileTest, LoadReportsEveryValueAndEvaluatesDependencies) {
    write_text(general_path(), R"({"rumble": false, "player_name": "Kai"})");
    Config c = make_general();
    c.add_option_disable_dependency("sensitivity", "rumble", {false});
    std::vector<std::tuple<std::string, ConfigValue, ConfigValue, OptionChangeContext>> calls;
    for (const char* id : {"rumble", "player_name", "main_volume"}) {
        c.set_option_change_callback(id, [&calls, id](const ConfigValue& n, const ConfigValue& o,
                                                      OptionChangeContext ctx) { calls.emplace_back(id, n, o, ctx); });
    }
    int loaded_calls = 0;
    c.loaded_callback = [&] { ++loaded_calls; };

    ASSERT_TRUE(c.load_config());

    using Ctx = OptionChangeContext;
    const decltype(calls) expected = {
        {"main_volume", 80.0, 80.0, Ctx::Load}, // unchanged values are reported too
        {"player_name", std::string("Kai"), std::string("Kai"), Ctx::Load},
        {"rumble", false, false, Ctx::Load},
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(loaded_calls, 1);
    EXPECT_TRUE(c.is_option_disabled(1));
    EXPECT_TRUE(c.pending_ui_updates.empty());
}

TEST_F(ConfigFileTest, RejectedDocumentChangesNothing) {
    write_text(general_path(), R"({"rumble": false})");
    Config c = make_general();
    int calls = 0;
    c.set_option_change_callback("rumble", [&](const ConfigValue&, const ConfigValue&, OptionChangeContext) { ++calls; });
    const json* seen = nullptr;
    json seen_copy;
    EXPECT_FALSE(c.load_config([&](const json& doc) {
        seen = &doc;
        seen_copy = doc;
        return false;
    }));
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen_copy, json::parse(R"({"rumble": false})"));
    EXPECT_EQ(c.get_option_value("rumble"), ConfigValue {true});
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(c.is_loaded());
}

TEST_F(ConfigFileTest, SaveCommitsTemporaryValues) {
    Config c("Graphics", "graphics", true);
    c.add_bool_option("vsync", "V-sync", "", true);
    std::vector<OptionChangeContext> contexts;
    c.set_option_change_callback("vsync", [&](const ConfigValue&, const ConfigValue&, OptionChangeContext ctx) {
        contexts.push_back(ctx);
    });
    int saved = 0;
    c.saved_callback = [&] { ++saved; };
    c.set_option_value("vsync", false);
    ASSERT_TRUE(c.is_dirty());

    ASSERT_TRUE(c.save_config());
    EXPECT_FALSE(c.is_dirty());
    EXPECT_EQ(c.get_option_value("vsync"), ConfigValue {false});
    EXPECT_EQ(contexts, (std::vector<OptionChangeContext> {OptionChangeContext::Temporary,
                                                           OptionChangeContext::Permanent}));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(json::parse(read_text(app / "graphics.json")), json::parse(R"({"vsync": false})"));
}

// A configuration that needs Apply keeps its pending values beside the stored
// ones, and Apply writes the pending ones. A load puts the file's values into
// both, so that the first Apply writes what the file held; a load that falls
// back to the defaults drops a pending value too, so that neither the
// defaults file nor a later Apply holds a value never applied.
TEST_F(ConfigFileTest, LoadSetsThePendingValuesOfAConfigurationThatNeedsApply) {
    const struct {
        const char* name;
        std::optional<std::string> file;
        const char* msaa;
        bool vsync;
    } cases[] = {
        {"the file's values", R"({"msaa": "X4", "vsync": false})", "X4", false},
        {"no file: the defaults", std::nullopt, "Off", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove(app / "graphics.json");
        fs::remove(talvex::backup_file_path(app / "graphics.json"));
        if (k.file) {
            write_text(app / "graphics.json", *k.file);
        }
        Config c("Graphics", "graphics", true);
        c.add_enum_option("msaa", "MSAA", "", {{0, "Off"}, {1, "X2"}, {2, "X4"}}, 0);
        c.add_bool_option("vsync", "V-sync", "", true);
        c.set_option_value("msaa", std::uint32_t {1}); // changed, not applied
        ASSERT_TRUE(c.load_config());
        ASSERT_TRUE(c.save_config()); // Apply
        EXPECT_EQ(json::parse(read_text(app / "graphics.json")), (json {{"msaa", k.msaa}, {"vsync", k.vsync}}));
    }
}

TEST_F(ConfigFileTest, FailedWriteKeepsThePreviousFile) {
    Config c = make_general();
    ASSERT_TRUE(c.save_config());
    const std::string before = read_text(general_path());
    // A folder that holds a file where the temporary file must go: it is
    // never removed, so the write cannot even start.
    fs::create_directories(talvex::temp_file_path(general_path()) / "in the way");
    int saved = 0;
    c.saved_callback = [&] { ++saved; };
    c.set_option_value("player_name", std::string("Lost?"));

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(c.save_config());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(general_path()), before);
    EXPECT_EQ(saved, 1);
    EXPECT_NE(err.find(general_path().string()), std::string::npos) << err;
}

TEST_F(ConfigFileTest, CustomConversionsReplaceTheBuiltInOnes) {
    Config c = make_general();
    c.json_writers["sensitivity"] = [](const ConfigValue& v) { return json {{"x", std::get<double>(v)}}; };
    std::vector<json> reader_saw;
    c.json_readers["sensitivity"] = [&](const json& member) -> ConfigValue {
        reader_saw.push_back(member);
        return member.at("x").get<double>();
    };
    c.set_option_value("sensitivity", 4.5);
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(json::parse(read_text(general_path()))["sensitivity"], json::parse(R"({"x": 4.5})"));

    c.set_option_value("sensitivity", 1.0);
    ASSERT_TRUE(c.load_config());
    EXPECT_EQ(c.get_option_value("sensitivity"), ConfigValue {4.5});

    // A missing member reaches the reader as null; a reader that fails gives
    // the default with a message.
    write_text(general_path(), "{}");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(c.load_config());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reader_saw.back().is_null());
    EXPECT_EQ(c.get_option_value("sensitivity"), ConfigValue {2.5});
    EXPECT_NE(err.find("\"sensitivity\""), std::string::npos) << err;
}

TEST_F(ConfigFileTest, TextThatIsNotUtf8IsStillSaved) {
    Config c = make_general();
    c.set_option_value("player_name", std::string("A\xFF"));
    ASSERT_TRUE(c.save_config());
    EXPECT_EQ(json::parse(read_text(general_path()))["player_name"], json("A\xEF\xBF\xBD"));
}

TEST_F(ConfigFileTest, ModConfigurationIsWrappedAndNeverWritesDefaults) {
    const talvex::Version saved_version = talvex::project_version();
    talvex::set_project_version({1, 2, 3, "-dev"});
    fs::create_directories(app / "mod_config");
    const auto make_mod_config = [] {
        Config c = Config::Config_default();
        c.set_id("some_mod");
        c.set_mod_version("0.4.0");
        c.add_bool_option("enabled_feature", "Feature", "", false);
        return c;
    };
    const fs::path path = app / "mod_config" / "some_mod.json";

    Config fresh = make_mod_config();
    ASSERT_TRUE(fresh.load_config());
    EXPECT_FALSE(fs::exists(path)); // no file, defaults, nothing written

    fresh.set_option_value("enabled_feature", true);
    ASSERT_TRUE(fresh.save_config());
    EXPECT_EQ(json::parse(read_text(path)), json::parse(R"({"mod_id": "some_mod", "mod_version": "0.4.0",
        "talvex_version": "1.2.3-dev", "storage": {"enabled_feature": true}})"));
    Config loaded = make_mod_config();
    ASSERT_TRUE(loaded.load_config());
    EXPECT_EQ(loaded.get_option_value("enabled_feature"), ConfigValue {true});

    // A "storage" that is not an object leaves the defaults and the file alone.
    write_text(path, R"({"mod_id": "some_mod", "storage": [true]})");
    Config damaged = make_mod_config();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(damaged.load_config());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(damaged.get_option_value("enabled_feature"), ConfigValue {false});
    EXPECT_EQ(read_text(path), R"({"mod_id": "some_mod", "storage": [true]})");
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;

    talvex::set_project_version(saved_version);
}

} // namespace
