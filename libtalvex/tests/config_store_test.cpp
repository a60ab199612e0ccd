/*
 * Exercises the option store through its public interface: defaults, lookups, direct and confirmed
 * changes, dependencies between options, and the updates queued for the page. Many tests build a
 * Fixture, whose argument decides whether set_option_value stores at once or changes a temporary
 * value that waits for a commit or revert. The effects are then read from two logs, the recorded
 * callbacks in changes and the queue in config.pending_ui_updates. Both logs grow as calls are
 * made, so a test interested in one call clears them just before it. Setters take an option id,
 * while the disabled, hidden and note queries take an index in order of adding.
 */
#include "talvex/config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

namespace {

using namespace talvex::config;

// One callback call. The members stand in the order of the callback's parameters, new value first,
// so {4.0, 2.0, Permanent} reads as a change from 2.0 to 4.0.
struct Change {
    ConfigValue new_value;
    ConfigValue old_value;
    OptionChangeContext context;
    // Lets a whole vector of changes be compared at once, which checks the number and order of the
    // calls as well as their values.
    bool operator==(const Change&) const = default;
};

// A configuration with one option of each kind, recording the changes of
// every option.
struct Fixture {
    // The order of adding fixes the indexes the tests use as bare numbers: mode 0, scale 1, label
    // 2, vsync 3. A new option belongs at the end, and the tests that rely on there being four
    // options must change with it.
    explicit Fixture(bool requires_confirmation) : config("Graphics", "graphics", requires_confirmation) {
        config.add_enum_option("mode", "Mode", "", {{0, "Off"}, {1, "On"}, {2, "auto", "Automatic"}}, 1);
        config.add_number_option("scale", "Scale", "", 1.0, 8.0, 1.0, 0, false, 2.0);
        config.add_option(ConfigOption {"label", "Label", "", false, ConfigOptionType::String,
                                        ConfigOptionString {"none"}});
        config.add_bool_option("vsync", "V-sync", "", true);
        for (const auto& option : config.get_config_schema().options) {
            // The lambda keeps its own copy of the id. It also keeps this, so a Fixture has to
            // stay where it was built: the callbacks of a copy would still record into the
            // original.
            const std::string id = option.id;
            config.set_option_change_callback(id, [this, id](const ConfigValue& n, const ConfigValue& o,
                                                             OptionChangeContext c) {
                // The map entry appears with the first callback, so an empty changes map means
                // that no option has reported anything.
                changes[id].push_back({n, o, c});
            });
        }
    }
    Config config;
    std::map<std::string, std::vector<Change>> changes;
};

// A default can be read straight after adding, without a set call. An unknown id gives an empty
// ConfigValue here, whereas get_option_by_id throws for it.
TEST(ConfigStoreTest, NewOptionsHoldTheirDefaults) {
    Fixture f(false);
    EXPECT_EQ(f.config.get_file_name(), "graphics.json");
    EXPECT_EQ(f.config.get_option_value("mode"), ConfigValue {std::uint32_t {1}});
    EXPECT_EQ(f.config.get_option_value("scale"), ConfigValue {2.0});
    EXPECT_EQ(f.config.get_option_value("label"), ConfigValue {std::string("none")});
    EXPECT_EQ(f.config.get_option_value("vsync"), ConfigValue {true});
    EXPECT_EQ(f.config.get_option_value("missing"), ConfigValue {});
    EXPECT_EQ(f.config.get_option_default_value("missing"), ConfigValue {});

    Config sound("Sound", "sound", false);
    sound.add_percent_option("main_volume", "Main volume", "", 75.0);
    // A percent option is a number option with fixed settings: 0 to 100 in steps of 1, no decimals
    // and the percent flag set.
    const auto& number = std::get<ConfigOptionNumber>(sound.get_option_by_id("main_volume").variant);
    EXPECT_EQ(std::tie(number.min, number.max, number.step, number.precision, number.percent),
              std::make_tuple(0.0, 100.0, 1.0, 0, true));
}

TEST(ConfigStoreTest, ModConfigurationDefaults) {
    Config config = Config::Config_default();
    EXPECT_EQ(config.name, "Mod Config");
    EXPECT_TRUE(config.is_mod_config());
    EXPECT_FALSE(config.requires_confirmation);
    // The file name follows the id even when the id is set after construction: some_mod gives
    // some_mod.json.
    config.set_id("some_mod");
    EXPECT_EQ(config.get_file_name(), "some_mod.json");
}

TEST(ConfigStoreTest, LookupErrorsNameTheIndexOrId) {
    Fixture f(false);
    try {
        // Four options have the indexes 0 to 3, so 4 is the first one past the end.
        f.config.get_option(4);
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option index out of range: 4");
    }
    try {
        f.config.get_option_by_id("nope");
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Option ID not found: nope");
    }
    EXPECT_TRUE(f.config.has_option("vsync"));
    EXPECT_FALSE(f.config.has_option("nope"));
}

TEST(ConfigStoreTest, KindThatDoesNotMatchTheTypeIsRefused) {
    Config config("General", "general", false);
    // The type says Bool while the variant holds a number. The throw must leave no half-added
    // option behind, neither in the schema nor in the id lookup.
    EXPECT_THROW(config.add_option(ConfigOption {"x", "X", "", false, ConfigOptionType::Bool, ConfigOptionNumber {}}),
                 std::bad_variant_access);
    EXPECT_TRUE(config.get_config_schema().options.empty());
    EXPECT_FALSE(config.has_option("x"));
}

TEST(ConfigStoreTest, WithoutConfirmationChangesAreStoredAtOnce) {
    Fixture f(false);
    f.config.set_option_value("scale", 4.0);
    f.config.set_option_value("scale", 4.0); // the same value: no callback
    f.config.set_option_value("missing", true); // ignored
    EXPECT_EQ(f.config.get_option_value("scale"), ConfigValue {4.0});
    // Three set calls leave a single record, the step from 2.0 to 4.0, and its context is
    // Permanent because no confirmation is pending.
    EXPECT_EQ(f.changes["scale"], (std::vector<Change> {{4.0, 2.0, OptionChangeContext::Permanent}}));
    EXPECT_FALSE(f.config.is_dirty());
}

TEST(ConfigStoreTest, TemporaryValuesWaitForConfirmation) {
    Fixture f(true);
    f.config.set_option_value("vsync", false);
    EXPECT_EQ(f.config.get_temp_option_value("vsync"), ConfigValue {false});
    EXPECT_EQ(f.config.get_option_value("vsync"), ConfigValue {true});
    EXPECT_TRUE(f.config.is_dirty());

    // Dirty means that a temporary value differs from the stored one, not that an edit took place.
    // The callback still runs, since the temporary value did change from false to true.
    f.config.set_option_value("vsync", true); // back to the stored value
    EXPECT_FALSE(f.config.is_dirty());
    EXPECT_EQ(f.changes["vsync"], (std::vector<Change> {{false, true, OptionChangeContext::Temporary},
                                                        {true, false, OptionChangeContext::Temporary}}));

    f.config.set_option_value("vsync", false);
    f.config.commit_temp_option_value_by_id("vsync");
    EXPECT_EQ(f.config.get_option_value("vsync"), ConfigValue {false});
    EXPECT_FALSE(f.config.is_dirty());
    // The edit before the commit recorded the same pair of values as Temporary, so the context is
    // what shows that the commit made a call of its own.
    EXPECT_EQ(f.changes["vsync"].back(), (Change {false, true, OptionChangeContext::Permanent}));
}

TEST(ConfigStoreTest, RevertRestoresStoredValuesAndAsksThePageToShowThem) {
    Fixture f(true);
    f.config.set_option_value("scale", 6.0);
    f.config.set_option_value("label", std::string("edited"));
    // Drops what the two edits recorded, so that everything checked below comes from the revert
    // alone.
    f.changes.clear();
    f.config.pending_ui_updates.clear();

    f.config.revert_temp_config();

    EXPECT_FALSE(f.config.is_dirty());
    EXPECT_EQ(f.config.get_temp_option_value("scale"), ConfigValue {2.0});
    EXPECT_EQ(f.config.get_temp_option_value("label"), ConfigValue {std::string("none")});
    // The revert reports the discarded edit as the old value: scale goes from 6.0 back to 2.0,
    // still in the Temporary context.
    EXPECT_EQ(f.changes["scale"], (std::vector<Change> {{2.0, 6.0, OptionChangeContext::Temporary}}));
    EXPECT_EQ(f.changes["label"],
              (std::vector<Change> {{std::string("none"), std::string("edited"), OptionChangeContext::Temporary}}));
    EXPECT_TRUE(f.changes["vsync"].empty()); // unchanged: no callback
    // Every option gets a Value update, in index order, although only scale and label had been
    // edited.
    ASSERT_EQ(f.config.pending_ui_updates.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.config.pending_ui_updates[i].option_index, i);
        EXPECT_EQ(f.config.pending_ui_updates[i].updates,
                  std::vector<ConfigOptionUpdateType> {ConfigOptionUpdateType::Value});
    }
}

TEST(ConfigStoreTest, RevertWithoutConfirmationDoesNothing) {
    Fixture f(false);
    f.config.set_option_value("scale", 6.0);
    f.changes.clear();
    // The 6.0 is already the stored value, so there is no temporary one to discard.
    f.config.revert_temp_config();
    EXPECT_EQ(f.config.get_option_value("scale"), ConfigValue {6.0});
    EXPECT_TRUE(f.changes.empty());
    EXPECT_TRUE(f.config.pending_ui_updates.empty());
}

TEST(ConfigStoreTest, DependenciesDisableAndHideWhileTheSourceHoldsATrigger) {
    Fixture f(false);
    Config& c = f.config;
    // The target comes first, then the source and its triggers. Mode 0 disables scale and hides
    // label, mode 2 only hides label, and mode 1 does neither.
    c.add_option_disable_dependency("scale", "mode", {std::uint32_t {0}});
    c.add_option_hidden_dependency("label", "mode", {std::uint32_t {0}, std::uint32_t {2}});
    // Declared, but not evaluated until the source changes.
    c.set_option_value("vsync", false);
    EXPECT_FALSE(c.is_option_disabled(1));
    EXPECT_FALSE(c.is_option_hidden(2));

    c.set_option_value("mode", std::uint32_t {0});
    EXPECT_TRUE(c.is_option_disabled(1));
    EXPECT_TRUE(c.is_option_hidden(2));
    c.set_option_value("mode", std::uint32_t {2});
    EXPECT_FALSE(c.is_option_disabled(1));
    EXPECT_TRUE(c.is_option_hidden(2)); // still hidden: no update queued for it
    c.set_option_value("mode", std::uint32_t {1});
    EXPECT_FALSE(c.is_option_hidden(2));

    using U = ConfigOptionUpdateType;
    // Each option has one entry, and repeated kinds are kept in it. Scale changed at modes 0 and
    // 2, label at modes 0 and 1, which gives each of them two updates.
    ASSERT_EQ(c.pending_ui_updates.size(), 2u);
    EXPECT_EQ(c.pending_ui_updates[0].option_index, 1u);
    EXPECT_EQ(c.pending_ui_updates[0].updates, (std::vector<U> {U::Disabled, U::Disabled}));
    EXPECT_EQ(c.pending_ui_updates[1].option_index, 2u);
    EXPECT_EQ(c.pending_ui_updates[1].updates, (std::vector<U> {U::Hidden, U::Hidden}));
}

TEST(ConfigStoreTest, ASecondDeclarationForTheSamePairReplacesTheTriggers) {
    Fixture f(false);
    f.config.add_option_disable_dependency("scale", "mode", {std::uint32_t {0}});
    // The triggers belong to the pair of scale and mode, so {2} takes the place of {0} instead of
    // being added to it.
    f.config.add_option_disable_dependency("scale", "mode", {std::uint32_t {2}});
    f.config.set_option_value("mode", std::uint32_t {0});
    EXPECT_FALSE(f.config.is_option_disabled(1)) << "the first list is gone";
    f.config.set_option_value("mode", std::uint32_t {2});
    EXPECT_TRUE(f.config.is_option_disabled(1));
}

// A mod's schema may repeat an option id: the id then names the later option.
TEST(ConfigStoreTest, AnIdAddedTwiceNamesTheLaterOption) {
    Config c = Config::Config_default();
    c.add_bool_option("speed", "Old speed", "", true);
    c.add_number_option("speed", "Speed", "", 0.0, 10.0, 1.0, 0, false, 4.0);
    // The earlier option stays in the schema at index 0; only the lookup by id and the value pass
    // to the later one.
    ASSERT_EQ(c.get_config_schema().options.size(), 2u);
    EXPECT_EQ(c.get_option_by_id("speed").name, "Speed");
    EXPECT_EQ(c.get_option_by_id("speed").type, ConfigOptionType::Number);
    EXPECT_EQ(c.get_option_value("speed"), ConfigValue {4.0});
}

TEST(ConfigStoreTest, OwnHiddenFlagIsNotChangedByDependencies) {
    Config c("General", "general", false);
    c.add_bool_option("source", "Source", "", false);
    // The last argument makes the option hidden by itself. When source returns to false the
    // dependency no longer asks for hiding, yet the option must stay hidden and nothing may be
    // queued.
    c.add_bool_option("secret", "Secret", "", false, true);
    c.add_option_hidden_dependency("secret", "source", {true});
    c.set_option_value("source", true);
    c.set_option_value("source", false);
    EXPECT_TRUE(c.is_option_hidden(1));
    EXPECT_TRUE(c.pending_ui_updates.empty());
}

TEST(ConfigStoreTest, WithSeveralSourcesTheLastEvaluatedDecides) {
    Config c("General", "general", false);
    c.add_bool_option("a", "A", "", false);
    c.add_bool_option("b", "B", "", false);
    c.add_bool_option("target", "Target", "", false);
    c.add_option_disable_dependency("target", "a", {true});
    c.add_option_disable_dependency("target", "b", {true});
    // A change evaluates only the dependencies on the option that changed. If b were evaluated
    // here too, its false would enable the target again.
    c.set_option_value("a", true);
    EXPECT_TRUE(c.is_option_disabled(2));
    c.set_option_value("b", true);
    // The target becomes enabled although a still holds its trigger value true.
    c.set_option_value("b", false); // b's triggers alone decide now
    EXPECT_FALSE(c.is_option_disabled(2));
}

TEST(ConfigStoreTest, DependenciesFollowTemporaryValuesAndRevert) {
    Fixture f(true);
    f.config.add_option_disable_dependency("scale", "vsync", {false});
    f.config.set_option_value("vsync", false);
    EXPECT_TRUE(f.config.is_option_disabled(1));
    // Reverting puts vsync back to true and evaluates its dependencies again, which enables scale.
    f.config.revert_temp_config();
    EXPECT_FALSE(f.config.is_option_disabled(1));
}

TEST(ConfigStoreTest, PresentationChangesQueueUpdatesInOrderOfFirstUpdate) {
    Fixture f(false);
    Config& c = f.config;
    using U = ConfigOptionUpdateType;
    c.set_option_note("vsync", "needs restart");
    c.set_enum_option_value_disabled("mode", 2, true);
    c.set_option_description("vsync", "Waits for the display");
    c.set_option_disabled("mode", true);
    c.set_option_disabled("mode", true); // no change: nothing queued

    EXPECT_EQ(c.get_option_note(3), "needs restart");
    EXPECT_EQ(c.get_option_note(0), "");
    EXPECT_EQ(c.get_option(3).description, "Waits for the display");
    EXPECT_TRUE(c.is_enum_option_value_disabled(0, 2));
    EXPECT_FALSE(c.is_enum_option_value_disabled(0, 1));
    EXPECT_TRUE(c.is_option_disabled(0));
    ASSERT_EQ(c.pending_ui_updates.size(), 2u);
    // The note reached vsync first, so its entry leads although its index is the higher one. The
    // later description joins that entry instead of starting a new one.
    EXPECT_EQ(c.pending_ui_updates[0].option_index, 3u);
    EXPECT_EQ(c.pending_ui_updates[0].updates, (std::vector<U> {U::Note, U::Description}));
    EXPECT_EQ(c.pending_ui_updates[1].option_index, 0u);
    EXPECT_EQ(c.pending_ui_updates[1].updates, (std::vector<U> {U::EnumDisabled, U::Disabled}));

    c.set_enum_option_value_disabled("mode", 2, false);
    EXPECT_FALSE(c.is_enum_option_value_disabled(0, 2));
}

TEST(ConfigStoreTest, EnumKeysMatchIgnoringAsciiCaseOnly) {
    // From "Area" on, the values 10 to 13 differ from the positions 4 to 7, so a lookup that mixed
    // up value and position would show.
    const std::vector<EnumOption> entries = {
        {0, "Off"}, {1, "On"}, {2, "", "Empty key"}, {3, "\xC3\x89t\xC3\xA9"}, {10, "Area"}, {11, "zone"}, {12, "@"}, {13, "["}};
    EXPECT_EQ(find_enum_option_by_key(entries, "on")->value, 1u);
    EXPECT_EQ(find_enum_option_by_key(entries, "OFF")->value, 0u);
    EXPECT_EQ(find_enum_option_by_key(entries, "")->value, 2u);
    // The second bytes, 0x89 and 0xA9, differ by 0x20 just as ASCII letters of either case do, so
    // folding bytes without a range check would wrongly match here.
    EXPECT_EQ(find_enum_option_by_key(entries, "\xC3\xA9t\xC3\xA9"), entries.end()); // É is not folded
    // The ends of the alphabet fold; their neighbours '@' and '[' (before
    // 'A', after 'Z') are not letters and match only themselves.
    EXPECT_EQ(find_enum_option_by_key(entries, "aREA") - entries.begin(), 4);
    EXPECT_EQ(find_enum_option_by_key(entries, "ZONE") - entries.begin(), 5);
    // '`' is '@' plus 0x20 and '{' is '[' plus 0x20, so a letter range one too wide at either end
    // would find an entry here.
    EXPECT_EQ(find_enum_option_by_key(entries, "`"), entries.end());
    EXPECT_EQ(find_enum_option_by_key(entries, "{"), entries.end());
    EXPECT_EQ(find_enum_option_by_key(entries, "@") - entries.begin(), 6);
    EXPECT_EQ(find_enum_option_by_value(entries, 3)->key, "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(find_enum_option_by_value(entries, 9), entries.end());

    // An entry is new only if both its key, ignoring case, and its value are free: "ON" with 7
    // fails on the key, "Other" with 1 on the value.
    EXPECT_TRUE(is_enum_option_new({}, "On", 1));
    EXPECT_FALSE(is_enum_option_new(entries, "ON", 7));
    EXPECT_FALSE(is_enum_option_new(entries, "Other", 1));
    EXPECT_TRUE(is_enum_option_new(entries, "Other", 7));
}

} // namespace
