// Parsing "mod.json": required and optional keys, JSON types, version and
// dependency strings, the config schema and its option dependencies, and the
// refusal of ids that could not serve as file names.
#include "talvex/mods/manifest.h"

#include "modtools/mod_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace talvex::mods;
using modtools::ModJson;
using nlohmann::json;
using talvex::Version;
using talvex::config::Config;
using talvex::config::ConfigValue;

// Gathers the three results of one parse_mod_manifest call: its return code, the detail text it
// writes for an error, and the manifest it fills. The manifest is worth reading only when code is
// Good, so tests that go deep into it assert the code first and print param if that fails.
struct Parsed {
    ModOpenError code;
    std::string param;
    ModManifest manifest;
};

// Copies the text by its full length, so the parser gets no terminating NUL, while a NUL inside
// the string still counts as content; the "NUL after the object" case depends on this. A null
// config is allowed: options are then still checked, but the dependencies between them are not
// read.
Parsed parse(const std::string& text, Config* config) {
    Parsed result;
    result.code = parse_mod_manifest(result.manifest, std::vector<char>(text.begin(), text.end()), result.param, config);
    return result;
}

// Builds an Enum option whose name equals its id and which has no default. The JSON library turns
// a braced list into an object only when every element is a pair starting with a string, which
// holds here; the entries come in as a vector and so stay an array. Callers add further keys to
// the returned object.
json enum_option(const std::string& id, const std::vector<std::string>& entries) {
    return {{"id", id}, {"name", id}, {"type", "Enum"}, {"options", entries}};
}

// Separates what the builder writes from what the parser fills in. Display name, version, authors
// and minimum version are required keys, so "Mod mod_a", 1.0.0, "Tester" and 0.1.0 come from
// ModJson. The empty descriptions, the enabled flag and the empty lists are the parser's defaults.
// The single game id arrives as a list of one.
TEST(ModManifest, MinimalManifestTakesTheDefaults) {
    Config config = Config::Config_default();
    const Parsed p = parse(ModJson("mod_a", "game-mods"), &config);
    ASSERT_EQ(p.code, ModOpenError::Good) << p.param;
    const ModManifest& m = p.manifest;
    EXPECT_EQ(m.mod_game_ids, std::vector<std::string> {"game-mods"});
    EXPECT_EQ(m.mod_id, "mod_a");
    EXPECT_EQ(m.display_name, "Mod mod_a");
    EXPECT_EQ(m.description, "");
    EXPECT_EQ(m.short_description, "");
    EXPECT_EQ(m.authors, std::vector<std::string> {"Tester"});
    EXPECT_EQ(m.version, (Version {1, 0, 0, ""}));
    EXPECT_EQ(m.minimum_talvex_version, (Version {0, 1, 0, ""}));
    EXPECT_TRUE(m.enabled_by_default);
    EXPECT_FALSE(m.custom_gamemode);
    EXPECT_TRUE(m.dependencies.empty());
    EXPECT_TRUE(m.native_libraries.empty());
    EXPECT_TRUE(config.get_config_schema().options.empty());
}

// Gives the optional keys values that differ from their defaults, so a key the parser ignored
// would show up. The authors key is required, yet an empty array satisfies it. No configuration is
// passed, since the manifest has no options.
TEST(ModManifest, EveryOptionalKeyIsRead) {
    const Parsed p = parse(ModJson("full")
                               .set("description", "Long text")
                               .set("short_description", "Short")
                               .set("version", "1.2.3-beta")
                               .set("authors", json::array())
                               .set("enabled_by_default", false)
                               .set("custom_gamemode", true)
                               .set("dependencies", {"core_lib", "extras:2.1.0", "core_lib:3.0.0"})
                               .set("optional_dependencies", {"bonus:0.2.0"})
                               .set("native_libraries", {{"zeta", {"f"}}, {"alpha", {"g", "h"}}}),
        nullptr);
    ASSERT_EQ(p.code, ModOpenError::Good) << p.param;
    const ModManifest& m = p.manifest;
    EXPECT_EQ(m.description, "Long text");
    EXPECT_EQ(m.short_description, "Short");
    // The suffix keeps its leading '-', which lets to_string give back exactly the text that was
    // read.
    EXPECT_EQ(m.version, (Version {1, 2, 3, "-beta"}));
    EXPECT_EQ(m.version.to_string(), "1.2.3-beta");
    EXPECT_TRUE(m.authors.empty());
    EXPECT_FALSE(m.enabled_by_default);
    EXPECT_TRUE(m.custom_gamemode);

    // Required first, in file order, then optional; a repeated id is kept
    // twice and found by its first record.
    ASSERT_EQ(m.dependencies.size(), 4u);
    // Expected records in list order. A dependency written without a version, such as the first
    // "core_lib", gets 0.0.0 and therefore asks for no particular release.
    const struct {
        std::string id;
        Version version;
        bool optional;
    } deps[] = {{"core_lib", {0, 0, 0, ""}, false}, {"extras", {2, 1, 0, ""}, false}, {"core_lib", {3, 0, 0, ""}, false},
        {"bonus", {0, 2, 0, ""}, true}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.dependencies[i].mod_id, deps[i].id) << i;
        EXPECT_EQ(m.dependencies[i].version, deps[i].version) << i;
        EXPECT_EQ(m.dependencies[i].optional, deps[i].optional) << i;
    }
    // The map holds positions in the dependencies list. "core_lib" stands at 0 and 2, and the map
    // keeps 0; "bonus" is at 3 because optional entries continue the same numbering after the
    // three required ones.
    EXPECT_EQ(m.dependencies_by_id.at("core_lib"), 0u);
    EXPECT_EQ(m.dependencies_by_id.at("bonus"), 3u);

    // Libraries in key order.
    ASSERT_EQ(m.native_libraries.size(), 2u);
    // The manifest names zeta before alpha, but the JSON library keeps object keys sorted, so
    // alpha comes first. The exports are an array and keep their written order.
    EXPECT_EQ(m.native_libraries[0].name, "alpha");
    EXPECT_EQ(m.native_libraries[0].exports, (std::vector<std::string> {"g", "h"}));
    EXPECT_EQ(m.native_libraries[1].name, "zeta");
}

// One refused manifest and the error it must give. The param is the offending string for version
// and dependency errors, the key's name for errors of a field or option, and empty when the JSON
// itself or its root is refused. The name is a bare pointer, so it must point to a literal or
// other text that outlives the test run.
struct FailureCase {
    const char* name;
    std::string text;
    ModOpenError code;
    std::string param;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ManifestFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case gets a fresh configuration, so options of one manifest cannot leak into the next. It
// must not be null here: the disabled_from and hidden_from cases would otherwise parse as Good.
TEST_P(ManifestFailure, GivesItsCodeAndDetail) {
    const FailureCase& c = GetParam();
    Config config = Config::Config_default();
    const Parsed p = parse(c.text, &config);
    EXPECT_EQ(p.code, c.code) << mod_open_error_to_string(p.code) << " (" << p.param << ") for " << c.text;
    EXPECT_EQ(p.param, c.param);
}

// Rows built on ModJson start from a valid manifest and break one thing, so the code can be traced
// to that change. The exception is "dependencies before optional ones", which breaks both lists to
// pin the order of checking: "-y" is reported although "-x" was set first. Among the versions,
// "1.2" lacks its third number and "1.2.3beta" lacks the '-' or '+' that must open a suffix. For
// faults inside config_schema the detail is the innermost key, without a path to it.
std::vector<FailureCase> failure_cases() {
    std::vector<FailureCase> cases = {
        {"not JSON", "{\"id\": ", ModOpenError::FailedToParseManifest, ""},
        {"trailing comma", "{\"id\": \"a\",}", ModOpenError::FailedToParseManifest, ""},
        {"comment", "// note\n" + ModJson("a").text(), ModOpenError::FailedToParseManifest, ""},
        {"NUL after the object", ModJson("a").text() + std::string(1, '\0'), ModOpenError::FailedToParseManifest, ""},
        {"root array", "[1, 2]", ModOpenError::InvalidManifestSchema, ""},
        {"version 1.2", ModJson("a").set("version", "1.2"), ModOpenError::InvalidVersionString, "1.2"},
        {"version 65536.0.0", ModJson("a").set("version", "65536.0.0"), ModOpenError::InvalidVersionString, "65536.0.0"},
        {"version 1.2.3beta", ModJson("a").set("version", "1.2.3beta"), ModOpenError::InvalidVersionString, "1.2.3beta"},
        {"version a number", ModJson("a").set("version", 1), ModOpenError::IncorrectManifestFieldType, "version"},
        {"minimum version", ModJson("a").set("minimum_talvex_version", "1..2"), ModOpenError::InvalidMinimumTalvexVersionString, "1..2"},
        {"description null", ModJson("a").set("description", nullptr), ModOpenError::IncorrectManifestFieldType, "description"},
        {"authors with a number", ModJson("a").set("authors", {"x", 1}), ModOpenError::IncorrectManifestFieldType, "authors"},
        {"authors a string", ModJson("a").set("authors", "x"), ModOpenError::IncorrectManifestFieldType, "authors"},
        {"custom_gamemode a string", ModJson("a").set("custom_gamemode", "yes"), ModOpenError::IncorrectManifestFieldType,
            "custom_gamemode"},
        {"dependency id starting with a digit", ModJson("a").set("dependencies", {"ok", "9lives:1.0.0"}),
            ModOpenError::InvalidDependencyString, "9lives:1.0.0"},
        {"dependency with an empty version", ModJson("a").set("dependencies", {"core_lib:"}), ModOpenError::InvalidDependencyString,
            "core_lib:"},
        {"dependencies before optional ones", ModJson("a").set("optional_dependencies", {"-x"}).set("dependencies", {"-y"}),
            ModOpenError::InvalidDependencyString, "-y"},
        {"native libraries an array", ModJson("a").set("native_libraries", json::array()), ModOpenError::IncorrectManifestFieldType,
            "native_libraries"},
        {"native library exports not strings", ModJson("a").set("native_libraries", {{"lib", {1}}}),
            ModOpenError::IncorrectManifestFieldType, "native_libraries"},
        {"config_schema a string", ModJson("a").set("config_schema", "x"), ModOpenError::IncorrectManifestFieldType, "config_schema"},
        {"config_schema empty", ModJson("a").set("config_schema", json::object()), ModOpenError::MissingConfigSchemaField, "options"},
        {"options an object", ModJson("a").set("config_schema", {{"options", json::object()}}), ModOpenError::IncorrectManifestFieldType,
            "options"},
        {"option not an object", ModJson("a").option(5), ModOpenError::MissingConfigSchemaField, "id"},
        {"option without a name", ModJson("a").option({{"id", "o"}, {"type", "Bool"}}), ModOpenError::MissingConfigSchemaField, "name"},
        {"option type in lower case", ModJson("a").option({{"id", "o"}, {"name", "O"}, {"type", "enum"}}),
            ModOpenError::IncorrectConfigSchemaType, "type"},
        {"option type a number", ModJson("a").option({{"id", "o"}, {"name", "O"}, {"type", 1}}), ModOpenError::IncorrectConfigSchemaType,
            "type"},
        {"enum entries equal but for case", ModJson("a").option(enum_option("q", {"Low", "LOW"})), ModOpenError::DuplicateEnumStrings,
            "options"},
        {"enum entries not strings", ModJson("a").option({{"id", "q"}, {"name", "Q"}, {"type", "Enum"}, {"options", {1}}}),
            ModOpenError::IncorrectConfigSchemaType, "options"},
        {"enum default names no entry", ModJson("a").option([] {
             // A lambda is used because the default has to be added to an object that enum_option
             // has already built. "Max" equals neither "Low" nor "High" even when case is ignored,
             // so no entry index can be found for it.
             json o = enum_option("q", {"Low", "High"});
             o["default"] = "Max";
             return o;
         }()),
            ModOpenError::InvalidConfigSchemaDefault, "default"},
        {"number min a string", ModJson("a").option({{"id", "n"}, {"name", "N"}, {"type", "Number"}, {"min", "0"}}),
            ModOpenError::IncorrectConfigSchemaType, "min"},
        {"bool default a number", ModJson("a").option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"default", 1}}),
            ModOpenError::IncorrectConfigSchemaType, "default"},
        {"disabled_from matching no entry",
            ModJson("a")
                .option(enum_option("speed", {"Fast", "Slow"}))
                .option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"disabled_from", {{"id", "speed"}, {"matches", {"Nope"}}}}}),
            ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"disabled_from naming a missing option",
            ModJson("a").option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"disabled_from", {{"id", "gone"}, {"matches", true}}}}),
            ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"disabled_from without matches",
            ModJson("a").option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"disabled_from", {{"id", "b"}}}}),
            ModOpenError::InvalidDisableOptionDependency, "disabled_from"},
        {"hidden_from naming a number option",
            ModJson("a")
                .option({{"id", "n"}, {"name", "N"}, {"type", "Number"}})
                .option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"hidden_from", {{"id", "n"}, {"matches", 1}}}}),
            ModOpenError::InvalidHiddenOptionDependency, "hidden_from"},
        {"hidden_from bool with a string match",
            ModJson("a").option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"hidden_from", {{"id", "b"}, {"matches", "true"}}}}),
            ModOpenError::InvalidHiddenOptionDependency, "hidden_from"},
    };
    // These are the required keys. Each is removed from an otherwise valid manifest, and the error
    // must name exactly that key. A key that becomes optional has to leave this list.
    for (const char* key : {"game_id", "id", "display_name", "version", "authors", "minimum_talvex_version"}) {
        cases.push_back({key, ModJson("a").remove(key), ModOpenError::MissingManifestField, key});
    }
    // The id names the mod's option file and save folder ("saves/<id>/"), so
    // it must give a folder of its own on every system: "." is the saves
    // folder itself, where the game's own save lies; Windows drops a trailing
    // '.' or space (two ids, one folder) and takes a device name, with or
    // without an extension, for the device.
    for (const char* id : {"", "..", "../outside", "a/b", "a\\b", "c:x", "tab\there", ".", "CON", "nul", "Aux.json", "prn.tar.gz", "com1",
             "LPT9", "COM0", "com\xC2\xB9", "LPT\xC2\xB3.txt", "con .txt", "mod.", "mod ", "mod. "}) {
        // An unusable id gives the same code as an id of the wrong JSON type. Device names are
        // matched without regard to case, hence "nul" and "Aux.json". The escaped bytes are the
        // UTF-8 forms of superscript 1 and 3, which Windows also takes as port digits. The rows
        // share one name; the index added at instantiation keeps the test names apart.
        cases.push_back({"unusable id", ModJson(id), ModOpenError::IncorrectManifestFieldType, "id"});
    }
    return cases;
}

// GoogleTest requires parameter names that are unique and made of letters, digits and underscores.
// The index gives uniqueness, and other characters become '_': row 5, "version 1.2", turns into
// "5_version_1_2". Inserting a row renumbers those after it, which matters to filters that use
// full names.
INSTANTIATE_TEST_SUITE_P(Manifests, ManifestFailure, ::testing::ValuesIn(failure_cases()), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
});

// The counterpart of the unusable ids: near misses that a check made too broad would refuse.
// "console" and "auxiliary.v1" only begin like a device name, "COM10" has two digits, "lpt" has
// none, and a dot is harmful at the end but not at the start.
TEST(ModManifest, IdsThatAreFileNamesStayAccepted) {
    for (const char* id :
        {"my-mod.v2", "Mod With Spaces", "日本語", "a.b.c", ".hidden", "console", "COM10", "lpt", "nul-mod", "auxiliary.v1"}) {
        const Parsed p = parse(ModJson(id), nullptr);
        EXPECT_EQ(p.code, ModOpenError::Good) << id;
        EXPECT_EQ(p.manifest.mod_id, id);
    }
}

TEST(ModManifest, OptionsBecomeOptionsOfTheConfiguration) {
    Config config = Config::Config_default();
    json levels = enum_option("level", {"Low", "High"});
    // Written in lower case on purpose: a default is matched to the entries without regard to
    // case, so "high" selects "High", index 1.
    levels["default"] = "high";
    const Parsed p = parse(ModJson("opts")
                               .option(levels)
                               .option({{"id", "count"}, {"name", "Count"}, {"type", "Number"}})
                               .option({{"id", "scale"}, {"name", "Scale"}, {"type", "Number"}, {"min", -1}, {"max", 2.5}, {"step", 0.5},
                                   {"precision", 1e300}, {"percent", true}, {"default", 7}})
                               .option({{"id", "flag"}, {"name", "Flag"}, {"description", "d"}, {"type", "Bool"}})
                               .option({{"id", "label"}, {"name", "Label"}, {"type", "String"}, {"default", "hi"}}),
        &config);
    ASSERT_EQ(p.code, ModOpenError::Good) << p.param;
    const auto& options = config.get_config_schema().options;
    ASSERT_EQ(options.size(), 5u);

    // Options keep their file order, so they can be reached by position. std::get throws if the
    // variant holds another option type, which fails the test as well.
    const auto& level = std::get<talvex::config::ConfigOptionEnum>(options[0].variant);
    ASSERT_EQ(level.options.size(), 2u);
    EXPECT_EQ(level.options[1].value, 1u);
    EXPECT_EQ(level.options[1].key, "High");
    EXPECT_EQ(level.options[1].name, "High");
    EXPECT_EQ(level.default_value, 1u);
    // Nothing has been set yet, so the default comes back. ConfigValue also compares the type it
    // holds, so the expected value must be a std::uint32_t; a plain number of another type would
    // not be equal.
    EXPECT_EQ(config.get_option_value("level"), ConfigValue(std::uint32_t {1}));

    // A number option without keys is all zeros.
    const auto& count = std::get<talvex::config::ConfigOptionNumber>(options[1].variant);
    EXPECT_EQ(count.min, 0.0);
    EXPECT_EQ(count.max, 0.0);
    EXPECT_EQ(count.step, 0.0);
    EXPECT_EQ(count.precision, 0);
    EXPECT_FALSE(count.percent);
    EXPECT_EQ(count.default_value, 0.0);

    // A precision beyond the integer range is held at its end.
    const auto& scale = std::get<talvex::config::ConfigOptionNumber>(options[2].variant);
    EXPECT_EQ(scale.min, -1.0);
    EXPECT_EQ(scale.max, 2.5);
    EXPECT_EQ(scale.step, 0.5);
    // 1e300 does not fit an int, and converting it directly would be undefined behaviour, so the
    // limit has to be applied while the value is still a double.
    EXPECT_EQ(scale.precision, 2147483647);
    EXPECT_TRUE(scale.percent);
    // The default of 7 lies above the maximum of 2.5 and is kept as written: parsing does not fit
    // a default into the range.
    EXPECT_EQ(scale.default_value, 7.0);

    EXPECT_EQ(options[3].description, "d");
    EXPECT_FALSE(std::get<talvex::config::ConfigOptionBool>(options[3].variant).default_value);
    EXPECT_EQ(config.get_option_value("label"), ConfigValue(std::string("hi")));
    for (const auto& option : options) {
        EXPECT_FALSE(option.hidden) << option.id;
    }
}

// A dependency is stored under the pair of option indices {dependent, depended on}, with the
// values that trigger it. One match found before an unknown entry is enough for Good, whereas a
// list in which nothing matches is refused, as the "disabled_from matching no entry" case shows.
// Enum matches are stored as entry indices, so "Fast" becomes 0.
TEST(ModManifest, OptionDependenciesRecordTheMatchingValues) {
    Config config = Config::Config_default();
    const Parsed p =
        parse(ModJson("deps")
                  // The dependency may name a later option.
                  .option({{"id", "turbo"}, {"name", "Turbo"}, {"type", "Bool"},
                      {"disabled_from", {{"id", "speed"}, {"matches", {"Fast", "Nope", "Slow"}}}}})
                  .option(enum_option("speed", {"Fast", "Slow"}))
                  .option({{"id", "extra"}, {"name", "Extra"}, {"type", "Bool"}, {"hidden_from", {{"id", "turbo"}, {"matches", true}}}}),
            &config);
    ASSERT_EQ(p.code, ModOpenError::Good) << p.param;
    const auto& schema = config.get_config_schema();
    const std::size_t turbo = schema.options_by_id.at("turbo");
    const std::size_t speed = schema.options_by_id.at("speed");
    const std::size_t extra = schema.options_by_id.at("extra");
    // Collecting stops at "Nope": Slow is not recorded.
    EXPECT_EQ(schema.disable_dependencies.trigger_values.at({turbo, speed}), std::vector<ConfigValue> {ConfigValue(std::uint32_t {0})});
    EXPECT_EQ(schema.hidden_dependencies.trigger_values.at({extra, turbo}), std::vector<ConfigValue> {ConfigValue(true)});
    // With one record in each map, a dependency filed under the wrong kind or also under the
    // reversed pair would be noticed.
    EXPECT_TRUE(schema.hidden_dependencies.trigger_values.size() == 1 && schema.disable_dependencies.trigger_values.size() == 1);
}

// The first manifest has the same fault as "disabled_from naming a missing option", which fails
// when a configuration is given; with null it passes. The second shows that the checks on an
// option itself still run, as "a" and "A" count as duplicates.
TEST(ModManifest, WithoutAConfigurationOptionsAreCheckedButDependenciesAreNotRead) {
    const std::string broken_dependency =
        ModJson("inst").option({{"id", "b"}, {"name", "B"}, {"type", "Bool"}, {"disabled_from", {{"id", "gone"}, {"matches", true}}}});
    EXPECT_EQ(parse(broken_dependency, nullptr).code, ModOpenError::Good);
    EXPECT_EQ(parse(ModJson("inst").option(enum_option("q", {"a", "A"})), nullptr).code, ModOpenError::DuplicateEnumStrings);
}

// An id may be followed by one ':' and a full three-part version. "*" is accepted only on its own,
// a leading digit or a hyphen in the id is refused, and a colon with nothing after it is an error,
// not a missing version. Leading zeros are dropped, so "01.2.30" reads as 1, 2, 30. In the invalid
// rows, id and version are fillers that are not compared.
TEST(DependencyStrings, FollowTheSyntax) {
    const struct {
        const char* text;
        bool valid;
        const char* id;
        Version version;
    } cases[] = {
        {"core_lib", true, "core_lib", {0, 0, 0, ""}},
        {"extras:2.1.0", true, "extras", {2, 1, 0, ""}},
        {"_x9:01.2.30+build.5", true, "_x9", {1, 2, 30, "+build.5"}},
        {"*", true, "*", {}},
        {".:1.0.0", true, ".", {1, 0, 0, ""}},
        {"9lives:1.0.0", false, "", {}},
        {"core_lib:", false, "", {}},
        {"a:1.2", false, "", {}},
        {"a:1.0.0:2", false, "", {}},
        {"", false, "", {}},
        {":1.0.0", false, "", {}},
        {"**", false, "", {}},
        {"my-mod", false, "", {}},
    };
    for (const auto& c : cases) {
        // Starts from recognisable values so that an untouched field can be told from one that was
        // written. A refused string must leave the id as it was.
        Dependency d {"untouched", {7, 7, 7, "-u"}, true};
        EXPECT_EQ(parse_dependency_string(c.text, d), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(d.mod_id, c.id) << c.text;
            EXPECT_EQ(d.version, c.version) << c.text;
        } else {
            EXPECT_EQ(d.mod_id, "untouched") << c.text;
        }
        // The parser of the string does not set this flag in either outcome; whether a dependency
        // is optional follows from the list it stands in, so the caller has to set it.
        EXPECT_TRUE(d.optional) << "left alone: " << c.text;
    }
}

TEST(Versions, CompareByNumbersOnly) {
    EXPECT_TRUE(version_meets({1, 2, 0, ""}, {1, 2, 0, "-beta"}));
    EXPECT_TRUE(version_meets({2, 0, 0, ""}, {1, 9, 9, ""}));
    EXPECT_FALSE(version_meets({1, 1, 9, ""}, {1, 2, 0, ""}));
    EXPECT_FALSE(version_meets({1, 2, 2, ""}, {1, 2, 3, ""}));
    EXPECT_EQ(compare_versions({1, 2, 3, "-a"}, {1, 2, 3, "+b"}), 0);
    EXPECT_LT(compare_versions({-1, 0, 0, ""}, {0, 0, 0, ""}), 0);
}

} // namespace
