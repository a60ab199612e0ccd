// Enabling and ordering on fixture mods: dependencies pulled in and let go,
// content-type callbacks while a game runs, exclusions, moves within a game's
// view, the stored mod list applied after a scan, and game-mode counts.
#include "mod_context_fixture.h"

#include "nucleon/time_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace {

using namespace talvex::mods;
using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using StringSet = std::set<std::string>;

// Drives a mod context over small mods written to the fixture's mods folder and compares which
// mods end up enabled, auto-enabled and in what order. A test adds its mods, calls scan() to have
// them opened, then changes state through enable_mod, set_mod_index or a list file applied by
// load_list. Results are read back as sets of ids or as the order vector. ModEnablingWhileRunning
// extends the fixture with a loaded game, a content type whose callbacks log to calls_, and a
// hand-moved clock that shows whether the saver received a record.
class ModEnabling : public talvex_test::ModContextFixture {
protected:
    // Writes "mods.json" and applies it, as the runtime does after a scan.
    void load_list(const nlohmann::json& list) {
        talvex_test::write_text(mods_json(), list.dump());
        // load_mods_config takes no path, so the path is set first. Callers run scan() before
        // this, so that the listed ids can be matched with opened mods.
        context().set_mods_config_path(mods_json());
        context().load_mods_config();
    }
    // The enabled list is present but empty, so a mod named in the order counts as listed and off
    // rather than as new.
    void load_order(const std::vector<std::string>& ids) { load_list({{"mod_order", ids}, {"enabled_mods", nlohmann::json::array()}}); }

    // The ids among `ids` that are enabled, or auto-enabled.
    StringSet enabled_set(const std::vector<std::string>& ids) { return select(ids, &ModSystemContext::is_mod_enabled); }
    StringSet auto_set(const std::vector<std::string>& ids) { return select(ids, &ModSystemContext::is_mod_auto_enabled); }
    // Taking the query as a pointer to member lets both sets share one loop. The result is a
    // std::set, so comparisons ignore the order of ids, and an id may be asked about even if no
    // mod has it.
    StringSet select(const std::vector<std::string>& ids, bool (ModSystemContext::*in_set)(const std::string&)) {
        StringSet set;
        for (const std::string& id : ids) {
            if ((context().*in_set)(id)) {
                set.insert(id);
            }
        }
        return set;
    }
};

// ---- Dependencies --------------------------------------------------------------------

struct Step {
    // Need not name an existing mod: one case enables "nope" to show that nothing changes.
    std::string id;
    bool enable;
};

// Each case builds its own mods and replays its steps in order. The cases share one context, so
// they rely on scan() dropping what the previous case enabled: the case before the last leaves "a"
// enabled, and the last expects no enabled mod at all.
TEST_F(ModEnabling, DependenciesAreAutoEnabledAndLetGo) {
    const struct {
        const char* name;
        std::vector<ModJson> mods;
        std::vector<Step> steps;
        // The two sets are independent, and a mod can be in both. In the cycle, "a" is enabled by
        // the user and also auto-enabled, because "b", which it pulled in, depends on it.
        StringSet enabled;
        StringSet auto_enabled;
    } cases[] = {
        {"a needs b", {ModJson("a").set("dependencies", {"b"}), ModJson("b")}, {{"a", true}}, {"a"}, {"b"}},
        {"disabling a lets b go", {ModJson("a").set("dependencies", {"b"}), ModJson("b")}, {{"a", true}, {"a", false}}, {}, {}},
        {"a chain", {ModJson("a").set("dependencies", {"b"}), ModJson("b").set("dependencies", {"c"}), ModJson("c")}, {{"a", true}}, {"a"},
            {"b", "c"}},
        {"a cycle ends", {ModJson("a").set("dependencies", {"b"}), ModJson("b").set("dependencies", {"a"})}, {{"a", true}}, {"a"},
            {"a", "b"}},
        {"optional dependencies are not pulled in", {ModJson("a").set("optional_dependencies", {"b"}), ModJson("b")}, {{"a", true}}, {"a"},
            {}},
        {"an absent dependency still enters the set", {ModJson("a").set("dependencies", {"ghost:1.0.0"})}, {{"a", true}}, {"a"}, {"ghost"}},
        {"a user-enabled dependency stays enabled", {ModJson("a").set("dependencies", {"b"}), ModJson("b")},
            {{"b", true}, {"a", true}, {"a", false}}, {"b"}, {}},
        {"enabling twice and disabling what is off change nothing", {ModJson("a"), ModJson("b")}, {{"a", true}, {"a", true}, {"b", false}},
            {"a"}, {}},
        {"an unknown id changes nothing", {ModJson("a")}, {{"nope", true}}, {}, {}},
    };
    for (const auto& k : cases) {
        std::filesystem::remove_all(mods_folder());
        // These two ids never belong to a mod of the table, so the loop below would not collect
        // them. Without them here, the auto-enabled "ghost" would go unseen, and so would a
        // wrongly enabled "nope".
        std::vector<std::string> ids = {"ghost", "nope"};
        for (const ModJson& mod : k.mods) {
            add_mod(mod);
            ids.push_back(mod.value().at("id").get<std::string>());
        }
        scan();
        for (const Step& step : k.steps) {
            context().enable_mod(step.id, step.enable, false);
        }
        EXPECT_EQ(enabled_set(ids), k.enabled) << k.name;
        // The set holds bare ids: the dependency string "ghost:1.0.0" shows up as "ghost", without
        // its version.
        EXPECT_EQ(auto_set(ids), k.auto_enabled) << k.name;
    }
}

// ---- While a game runs ----------------------------------------------------------------

class ModEnablingWhileRunning : public ModEnabling {
protected:
    // The saver's waits go through this clock: a record it receives shows as
    // a wait of 1000 ms beginning.
    void install_clock() override { nucleon::test_hooks::set_time_source(&clock_); }
    void SetUp() override {
        ModEnabling::SetUp();
        // A wait without end means that no record is pending, which is the state
        // only_the_probe_was_queued() starts from.
        EXPECT_EQ(clock_.next_wait(), nucleon::forever_ns) << "the saver waits for its first record";

        // The type is registered before scan(), and the pack mods below contain the file it names,
        // "pack.json". The callbacks append to calls_, so the log keeps the order in which they
        // ran.
        const std::size_t pack = context().register_content_type(
            ModContentType {"pack.json", true, [this](ModSystemContext&, ModHandle& mod) { calls_.push_back("on " + mod.manifest.mod_id); },
                [this](ModSystemContext&, ModHandle& mod) { calls_.push_back("off " + mod.manifest.mod_id); },
                [this](ModSystemContext&) { calls_.push_back("reordered"); }});
        // Registering another content type ahead of this one would change the expected index.
        ASSERT_EQ(pack, 2u);
        const modtools::ModFiles pack_files = {{"pack.json", "{}"}};
        add_mod(ModJson("pack_a").set("dependencies", {"pack_b"}), pack_files);
        add_mod(ModJson("pack_b"), pack_files);
        // Carries the same pack.json as the other packs, so that being for another game is what
        // sets it apart when enabling it is refused.
        add_mod(ModJson("elsewhere", "other-game"), pack_files);
        add_mod(ModJson("code"), {{"mod_syms.bin", "S"}});
        scan();
        talvex::mods::test_hooks::set_loaded_game_index(context(), 0); // korvalis64 runs
    }

    // Sends one record of its own and lets the burst end: true when the saver
    // took exactly that one record, i.e. nothing else was queued since the
    // last check.
    bool only_the_probe_was_queued() {
        // Setting the game mode queues a record, which serves as the probe. As a side effect the
        // latest game mode is now "probe".
        context().set_latest_game_mode("probe");
        // The clock moves only by hand, so reading it after queueing still gives the time at which
        // the saver takes the record.
        const std::uint64_t start = clock_.now_ns();
        // The saver's wait ends one second, 1'000'000'000 ns, after the record. With the clock at
        // 0 the expected value is 1'000'000'000.
        if (clock_.next_wait() != start + 1'000'000'000) {
            return false;
        }
        clock_.advance_by(1'000'000'000);
        // Each record taken shows as a wait of its own. With the probe alone, the saver is back to
        // the endless wait after the second has passed; with a second record there is another
        // timed wait to report, and the result is false. After false the burst may still be open,
        // so a further check would not start from an idle saver.
        return clock_.next_wait() == nucleon::forever_ns;
    }

    nucleon::ManualTimeSource clock_;
    // Entries are "on <id>", "off <id>" or "reordered". Tests clear the log between steps when
    // they want to see one step alone.
    std::vector<std::string> calls_;
};

TEST_F(ModEnablingWhileRunning, ContentTypesHearOfModsThatBecomeActiveOrInactive) {
    context().enable_mod("pack_a", true, true);
    // One call activates two mods: pack_b follows as a dependency and its content is announced as
    // well, after the mod that needs it. Disabling reports them in the same order.
    EXPECT_THAT(calls_, ElementsAre("on pack_a", "on pack_b"));
    calls_.clear();
    context().enable_mod("pack_a", false, true);
    EXPECT_THAT(calls_, ElementsAre("off pack_a", "off pack_b"));
    EXPECT_FALSE(context().is_mod_auto_enabled("pack_b"));
}

TEST_F(ModEnablingWhileRunning, AModEnabledByTheUserStaysActiveWhenADependentLetsItGo) {
    context().enable_mod("pack_b", true, true);
    // pack_b is active already, so pulling it in for pack_a must not produce a second "on pack_b".
    context().enable_mod("pack_a", true, true);
    context().enable_mod("pack_a", false, true);
    // pack_b became active once and is still enabled: its content stays on.
    EXPECT_THAT(calls_, ElementsAre("on pack_b", "on pack_a", "off pack_a"));
    EXPECT_TRUE(context().is_mod_enabled("pack_b"));
}

TEST_F(ModEnablingWhileRunning, ModsThatMayNotChangeNowChangeNothingAndQueueNothing) {
    context().enable_mod("code", true, true);      // code cannot be switched during play
    context().enable_mod("elsewhere", true, true); // not for the running game
    EXPECT_FALSE(context().is_mod_enabled("code"));
    EXPECT_FALSE(context().is_mod_enabled("elsewhere"));
    EXPECT_TRUE(calls_.empty());
    // The first check also ends its burst, which leaves the saver idle for the second check below.
    EXPECT_TRUE(only_the_probe_was_queued());

    // A change that is allowed queues one save, even when it changes nothing.
    context().enable_mod("pack_b", false, true);
    // The record from disabling pack_b lies ahead of the probe, so the saver takes two records and
    // the check has to fail.
    EXPECT_FALSE(only_the_probe_was_queued());
}

TEST_F(ModEnablingWhileRunning, MovingCallsEachContentTypeOfTheMovedMod) {
    // An empty game id makes the index count over the whole list instead of one game's mods.
    context().set_mod_index("", "pack_b", 0);
    context().set_mod_index("", "code", 0); // the code type has no reorder callback
    EXPECT_THAT(calls_, ElementsAre("reordered"));
}

// ---- Exclusions ---------------------------------------------------------------------------

TEST_F(ModEnabling, ExcludedVersions) {
    // Three times -1 with an empty suffix stands for all versions. The suffix is part of the
    // marker: with "-x" it no longer matches 99.0.0.
    const talvex::Version every {-1, -1, -1, ""};
    const struct {
        // The bound is inclusive and compares the three numbers without the suffix: with 1.2.0 as
        // last affected version, 1.1.9, 1.2.0 and 1.2.0-fixed are excluded, while 1.2.1 and 2.0.0
        // are not. The reason None excludes nothing, even with the marker for all versions.
        ModExclusion exclusion;
        talvex::Version version;
        bool excluded;
    } cases[] = {
        {{ModExclusionReason::VersionHasIssues, {1, 2, 0, ""}}, {1, 1, 9, ""}, true},
        {{ModExclusionReason::VersionHasIssues, {1, 2, 0, ""}}, {1, 2, 0, ""}, true},
        {{ModExclusionReason::VersionHasIssues, {1, 2, 0, ""}}, {1, 2, 0, "-fixed"}, true},
        {{ModExclusionReason::VersionHasIssues, {1, 2, 0, ""}}, {1, 2, 1, ""}, false},
        {{ModExclusionReason::VersionHasIssues, {1, 2, 0, ""}}, {2, 0, 0, ""}, false},
        {{ModExclusionReason::IntegratedIntoGame, every}, {99, 0, 0, ""}, true},
        {{ModExclusionReason::IntegratedIntoGame, {-1, -1, -1, "-x"}}, {99, 0, 0, ""}, false}, // a suffix: not "every"
        {{ModExclusionReason::None, every}, {1, 0, 0, ""}, false},
    };
    for (const auto& k : cases) {
        // All rows use the id "m", so adding an exclusion has to replace the earlier one for that
        // id.
        talvex::mods::test_hooks::add_mod_exclusion(context(), "m", k.exclusion);
        EXPECT_EQ(context().is_mod_version_excluded("m", k.version), k.excluded)
            << k.version.to_string() << " against " << k.exclusion.last_affected_version.to_string();
        // The reason is reported for the id alone, also in rows where the version asked about is
        // not excluded.
        EXPECT_EQ(context().get_mod_exclusion_reason("m"), k.exclusion.reason);
    }
    EXPECT_FALSE(context().is_mod_version_excluded("unlisted", {}));
    EXPECT_EQ(context().get_mod_exclusion_reason("unlisted"), ModExclusionReason::None);

    // An excluded mod cannot be enabled, nor pulled in as a dependency.
    add_mod(ModJson("a").set("dependencies", {"b:1.0.0"}));
    add_mod(ModJson("b"));
    scan();
    // Both exclusions are added after scan(), so the mods are already open and enable_mod itself
    // has to refuse them.
    talvex::mods::test_hooks::add_mod_exclusion(context(), "a", {ModExclusionReason::ModHasIssues, every});
    talvex::mods::test_hooks::add_mod_exclusion(context(), "b", {ModExclusionReason::VersionHasIssues, {1, 0, 0, ""}});
    context().enable_mod("a", true, false);
    EXPECT_FALSE(context().is_mod_enabled("a"));
    context().enable_mod("b", true, false);
    EXPECT_FALSE(context().is_mod_enabled("b"));
}

// ---- Order ----------------------------------------------------------------------------------

TEST_F(ModEnabling, MovesWithinAGamesView) {
    add_mod(ModJson("a"));
    add_mod(ModJson("b"));
    add_mod(ModJson("c"));
    add_mod(ModJson("x", "other-game"));
    scan();
    // The results follow from taking the mod out, finding the mod now at the index within the
    // game's view, and inserting before it in the full list. For {"a", "x", "b", "c"} and "a" to
    // 1, the view without "a" is b, c; index 1 is "c", which gives x, b, a, c. If the index lies
    // past that shortened view, the mod goes to the end of the full list, even behind mods of
    // other games.
    const struct {
        std::vector<std::string> start;
        const char* game;
        const char* mod;
        std::size_t index;
        std::vector<std::string> result;
    } cases[] = {
        {{"x", "a", "b", "c"}, "korvalis64", "a", 2, {"x", "b", "c", "a"}},
        {{"x", "a", "b", "c"}, "korvalis64", "c", 0, {"x", "c", "a", "b"}},
        {{"x", "a", "b", "c"}, "korvalis64", "b", 1, {"x", "a", "b", "c"}},
        {{"x", "a", "b", "c"}, "korvalis64", "a", 7, {"x", "b", "c", "a"}}, // past the view: last
        {{"a", "b", "c", "x"}, "korvalis64", "a", 2, {"b", "c", "x", "a"}}, // after the view's last: at the end
        {{"a", "x", "b", "c"}, "korvalis64", "a", 1, {"x", "b", "a", "c"}}, // view b, a, c
        {{"a", "x", "b", "c"}, "korvalis64", "b", 0, {"b", "a", "x", "c"}},
        {{"a", "x", "b", "c"}, "", "a", 1, {"x", "a", "b", "c"}}, // every mod is in the view
        {{"a", "x", "b", "c"}, "korvalis64", "nope", 0, {"a", "x", "b", "c"}},
    };
    for (const auto& k : cases) {
        // Loading the order again for each row keeps the rows independent, although the mods are
        // scanned just once.
        load_order(k.start);
        context().set_mod_index(k.game, k.mod, k.index);
        EXPECT_THAT(order(), ElementsAreArray(k.result)) << k.mod << " to " << k.index << " in \"" << k.game << "\"";
        for (std::size_t position = 0; position < k.result.size(); ++position) {
            EXPECT_EQ(context().get_mod_order_index(k.result[position]), position);
            // The position can be asked for by id or by the opened mod's index. Both lookups must
            // follow a move, or the two would disagree about the same mod.
            EXPECT_EQ(context().get_mod_order_index(index_of(k.result[position])), position);
        }
    }
}

// ---- The stored list ------------------------------------------------------------------------

TEST_F(ModEnabling, TheStoredListOrdersAndEnables) {
    add_mod(ModJson("a"));
    add_mod(ModJson("b"));                                  // listed, not enabled: stays off
    add_mod(ModJson("c"));                                  // not listed, on by default
    add_mod(ModJson("d").set("enabled_by_default", false)); // not listed, off by default
    scan();
    // "gone" is in both lists but has no mod. It must show up neither in the order, which has four
    // entries, nor among the enabled ids.
    load_list({{"mod_order", {"b", "gone", "a"}}, {"enabled_mods", {"a", "gone"}}, {"latest_game_mode", "mode_a"}});
    // Unlisted mods first in opening order, then the listed ones.
    const std::vector<std::string> now = order();
    ASSERT_EQ(now.size(), 4u);
    // "c" and "d" are compared as a set because the test does not assume which of them was opened
    // first; the next check ties their order to their opened indices.
    EXPECT_EQ(StringSet(now.begin(), now.begin() + 2), (StringSet {"c", "d"}));
    EXPECT_EQ(index_of(now[0]) < index_of(now[1]), true) << "opening order";
    EXPECT_THAT(std::vector<std::string>(now.begin() + 2, now.end()), ElementsAre("b", "a"));
    // "a" is on through the list and "c" through its default. "b" is listed without being enabled,
    // so its default does not count, and "d" is new but off by default.
    EXPECT_EQ(enabled_set({"a", "b", "c", "d", "gone"}), (StringSet {"a", "c"}));
    EXPECT_EQ(context().get_latest_game_mode(), "mode_a");
    for (std::size_t position = 0; position < now.size(); ++position) {
        EXPECT_EQ(context().get_mod_order_index(now[position]), position);
    }
}

TEST_F(ModEnabling, WithoutAListEveryModIsNew) {
    add_mod(ModJson("a"));
    add_mod(ModJson("b").set("enabled_by_default", false));
    scan();
    context().set_mods_config_path(mods_json()); // no file, no backup
    context().load_mods_config();
    // The defaults are applied even though no list could be read: "a" sets nothing and is on, "b"
    // turns its default off.
    EXPECT_EQ(enabled_set({"a", "b"}), StringSet {"a"});
    EXPECT_EQ(context().get_latest_game_mode(), "");
}

// ---- Game modes -------------------------------------------------------------------------------

TEST_F(ModEnabling, GameModeCounts) {
    ModSystemContext& c = context();
    EXPECT_EQ(c.num_custom_gamemodes("korvalis64", true), 0u) << "no opened mods";
    add_mod(ModJson("on").set("custom_gamemode", true));
    add_mod(ModJson("pulled_in").set("custom_gamemode", true));
    add_mod(ModJson("off").set("custom_gamemode", true));
    add_mod(ModJson("needs").set("dependencies", {"pulled_in"}));
    add_mod(ModJson("elsewhere", "other-game").set("custom_gamemode", true));
    scan();
    // No loaded game has been set here, unlike in ModEnablingWhileRunning, so the mod for the
    // other game can be enabled too.
    c.enable_mod("on", true, false);
    c.enable_mod("needs", true, false);
    c.enable_mod("elsewhere", true, false);
    // With true, disabled mods count as well: on, pulled_in and off. "needs" is no game mode and
    // never counts. With false, "off" drops out and 2 remain.
    EXPECT_EQ(c.num_custom_gamemodes("korvalis64", true), 3u);
    EXPECT_EQ(c.num_custom_gamemodes("korvalis64", false), 2u) << "an auto-enabled game mode counts";
    // An empty game id counts across games, which adds "elsewhere" to both results: 4 and 3.
    EXPECT_EQ(c.num_custom_gamemodes("", true), 4u);
    EXPECT_EQ(c.num_custom_gamemodes("", false), 3u);
    EXPECT_EQ(c.num_custom_gamemodes("unregistered", true), 0u);

    c.set_latest_game_mode("on");
    EXPECT_EQ(c.get_latest_game_mode(), "on");
}

} // namespace
