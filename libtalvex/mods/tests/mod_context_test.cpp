// The mod context's records and reads: registrations, the games the game
// registry hands it, fallbacks for ids and indices that name no opened mod,
// details per game, closing the mods and the status of a dependency.
#include "mod_context_fixture.h"

#include "talvex/core_state.h"
#include "talvex/mods/mod_api.h"

#include "n64talvex/context.h"
#include "talvex/run_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

using namespace talvex::mods;
using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// What get_mod_order_index returns for an id that has no place in the mod order. The largest
// size_t cannot be mistaken for a real position, which starts at 0.
constexpr std::size_t no_position = std::numeric_limits<std::size_t>::max();

// Keeps the order of the details, so that ElementsAre on the result checks the sequence as well as
// the members.
std::vector<std::string> ids_of(const std::vector<ModDetails>& details) {
    std::vector<std::string> ids;
    for (const ModDetails& d : details) {
        ids.push_back(d.mod_id);
    }
    return ids;
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty mods
// folder and a context that knows two games and has no mod opened.
class ModContextTest : public talvex_test::ModContextFixture {
protected:
    // Mods a, b (both for korvalis64) and x (for other-game), in that order.
    void open_three(const ModJson& a = ModJson("a"), const modtools::ModFiles& a_files = {}) {
        add_mod(a, a_files);
        add_mod(ModJson("b"));
        add_mod(ModJson("x", "other-game"));
        scan();
        // A folder scan has no dependable order, so the order is fixed through the config file. It
        // is loaded after the scan, when the three ids it lists are already opened.
        talvex_test::write_text(mods_json(), R"({"mod_order": ["a", "b", "x"]})");
        context().set_mods_config_path(mods_json());
        context().load_mods_config();
    }
};

TEST_F(ModContextTest, TheFirstThreeContentTypesAndTheGameRegistrysGames) {
    // Ids count from 0 and the context starts with two content types of its own, so the first one
    // registered from outside gets 2.
    EXPECT_EQ(context().register_content_type(ModContentType {"ostrel.json", true, {}, {}, {}}), 2u);
    EXPECT_EQ(context().get_content_types()[0].content_filename, "mod_syms.bin");
    EXPECT_EQ(context().get_content_types()[1].content_filename, "patch.bps");

    // The game registry's list of mod game ids is the current context's.
    talvex::mods::test_hooks::set_mod_context(&context());
    // The reset reaches the current context, so it has to come after set_mod_context. It drops the
    // fixture's two games: with them still there, "g2" would get index 3 below instead of 1.
    talvex::test_hooks::reset_core_state();
    talvex::GameEntry game;
    game.display_name = "Game";
    // The second "g1" repeats an entry that is already registered. It must neither lengthen the
    // list nor move "g2" from index 1.
    for (const char* id : {"g1", "g2", "g1"}) {
        game.game_id = std::string(id) + ".us";
        game.mod_game_id = id;
        talvex::register_game(game);
    }
    EXPECT_EQ(talvex::registered_mod_game_ids(), (std::vector<std::string> {"g1", "g2"}));
    EXPECT_EQ(context().find_game_index("g2"), 1u);
    talvex::test_hooks::reset_core_state();
    EXPECT_TRUE(talvex::registered_mod_game_ids().empty());
    EXPECT_EQ(context().find_game_index("korvalis64"), std::nullopt) << "the reset forgot the context's games";
    // The context belongs to the fixture and is destroyed in TearDown, so it must stop being the
    // current one first. The checks above are EXPECTs, which let the test run on to this line even
    // when they fail.
    talvex::mods::test_hooks::set_mod_context(nullptr);
}

TEST_F(ModContextTest, IdsAndIndicesThatNameNoOpenedModGiveTheFallbacks) {
    // One mod with one option and a thumbnail: 0 is the only valid index, and each fallback below
    // has a real value to be compared with.
    add_mod(ModJson("a").option({{"id", "o"}, {"name", "O"}, {"type", "Bool"}, {"default", true}}), {{"thumb.png", "PNG"}});
    scan();
    ModSystemContext& c = context();
    EXPECT_TRUE(c.get_mod_config_schema("nope").options.empty());
    EXPECT_TRUE(c.get_mod_thumbnail("nope").empty());
    EXPECT_EQ(c.get_mod_config("nope"), nullptr);
    EXPECT_EQ(c.get_mod_path("nope"), std::filesystem::path());
    EXPECT_EQ(c.get_details_for_mod("nope"), std::nullopt);
    EXPECT_EQ(c.get_mod_config_value("nope", "o"), talvex::config::ConfigValue());
    // The lookup takes the platform's native path string, which is wide on Windows, so the name
    // goes through a path instead of being passed as a plain literal.
    EXPECT_EQ(c.get_mod_id_from_filename(std::filesystem::path("nope").native()), "");
    EXPECT_EQ(c.get_mod_order_index("nope"), no_position);
    // Index 1 is the number of opened mods.
    EXPECT_EQ(c.get_mod_config_value(1, "o"), talvex::config::ConfigValue());
    EXPECT_EQ(c.get_mod_id(1), "");
    EXPECT_EQ(c.get_mod_import_info(1, 0), (std::pair<std::string, std::string> {}));

    // The same reads for the mod that is there.
    EXPECT_EQ(c.get_mod_config_schema("a").options.size(), 1u);
    // The begin and end iterators come from two separate calls, so both calls must hand out the
    // same stored bytes. Returning a copy would make this range invalid.
    EXPECT_EQ(std::string(c.get_mod_thumbnail("a").begin(), c.get_mod_thumbnail("a").end()), "PNG");
    // Comparing addresses shows that the result points into the opened mod's own record and is not
    // a copy.
    EXPECT_EQ(c.get_mod_config("a"), &c.get_opened_mods()[0].config);
    EXPECT_EQ(c.get_mod_path("a"), mods_folder() / "a");
    EXPECT_EQ(c.get_mod_id_from_filename(std::filesystem::path("a").native()), "a");
    // Nothing has set a value in this new application folder, so true is the default declared in
    // the manifest.
    EXPECT_EQ(c.get_mod_config_value(0, "o"), talvex::config::ConfigValue(true));
    EXPECT_EQ(c.get_mod_config_value(0, "not_an_option"), talvex::config::ConfigValue());
    EXPECT_EQ(c.get_mod_config_value("a", "o"), talvex::config::ConfigValue(true));
    EXPECT_EQ(c.get_mod_display_name(0), "Mod a");
    EXPECT_EQ(c.get_mod_path_by_index(0), mods_folder() / "a");
}

TEST_F(ModContextTest, DetailsCarryTheWholeManifestAndFollowTheGamesView) {
    open_three(ModJson("a")
                   .set("description", "Long")
                   .set("short_description", "Short")
                   .set("version", "1.2.3-beta")
                   .set("authors", {"Ann", "Bo"})
                   .set("dependencies", {"b:1.0.0"})
                   .set("optional_dependencies", {"x"})
                   .set("enabled_by_default", false)
                   .set("custom_gamemode", true),
        {{"patch.bps", "BPS1"}});

    const std::optional<ModDetails> a = context().get_details_for_mod("a");
    // Stops the test here if the mod is missing, since the lines below dereference the optional.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->display_name, "Mod a");
    EXPECT_EQ(a->description, "Long");
    EXPECT_EQ(a->short_description, "Short");
    // The suffix keeps its hyphen: "1.2.3-beta" splits into 1, 2, 3 and "-beta".
    EXPECT_EQ(a->version, (talvex::Version {1, 2, 3, "-beta"}));
    EXPECT_EQ(a->authors, (std::vector<std::string> {"Ann", "Bo"}));
    // Both manifest lists end up in one, the required entries before the optional ones, told apart
    // by the optional flag. The size must hold before the entries are indexed.
    ASSERT_EQ(a->dependencies.size(), 2u);
    EXPECT_EQ(a->dependencies[0].mod_id, "b");
    EXPECT_FALSE(a->dependencies[0].optional);
    EXPECT_EQ(a->dependencies[1].mod_id, "x");
    EXPECT_TRUE(a->dependencies[1].optional);
    EXPECT_FALSE(a->runtime_toggleable) << "a ROM patch cannot change while the game runs";
    EXPECT_FALSE(a->enabled_by_default);
    EXPECT_TRUE(a->custom_gamemode);

    // An empty game id means no filter. With a game id the mods keep their relative order and
    // those of other games drop out; an unknown id gives an empty list.
    EXPECT_THAT(ids_of(context().get_mod_details("")), ElementsAre("a", "b", "x"));
    EXPECT_THAT(ids_of(context().get_mod_details("korvalis64")), ElementsAre("a", "b"));
    EXPECT_THAT(ids_of(context().get_mod_details("other-game")), ElementsAre("x"));
    EXPECT_TRUE(context().get_mod_details("unregistered").empty());
}

TEST_F(ModContextTest, ClosingForgetsTheModsTheirStateAndTheirOrder) {
    open_three();
    context().enable_mod("a", true, false);
    // Without this the check after closing would prove nothing, because a mod that was never
    // enabled also reads as not enabled.
    ASSERT_TRUE(context().is_mod_enabled("a"));
    context().close_mods();
    EXPECT_TRUE(context().get_opened_mods().empty());
    EXPECT_TRUE(context().get_mod_order().empty());
    for (const char* id : {"a", "b", "x"}) {
        EXPECT_FALSE(context().is_mod_enabled(id)) << id;
        EXPECT_EQ(context().get_mod_order_index(id), no_position) << id;
        EXPECT_EQ(context().get_details_for_mod(id), std::nullopt) << id;
    }
    // A scan opens them again, and the same ids are not taken for duplicates.
    scan();
    EXPECT_EQ(context().get_opened_mods().size(), 3u);
}

TEST_F(ModContextTest, AModAddedWithAFileNameSeenBeforeKeepsTheEarlierIndexForIt) {
    for (const char* id : {"first", "second"}) {
        ModManifest manifest;
        manifest.mod_id = id;
        // The two paths differ only in their folder, "first/same.ntm" and "second/same.ntm", so
        // they collide once reduced to the file name.
        manifest.mod_root_path = std::filesystem::path(id) / "same.ntm";
        context().add_opened_mod(std::move(manifest), talvex::config::Config::Config_default(), {}, {}, {});
    }
    EXPECT_EQ(context().get_mod_id_from_filename(std::filesystem::path("same.ntm").native()), "first");
    // Only the lookup by file name is shared; the second mod is still found under its own id.
    EXPECT_EQ(context().get_details_for_mod("second")->mod_id, "second");
    EXPECT_TRUE(context().get_opened_mods()[1].runtime_toggleable) << "no content types: toggleable";
    EXPECT_EQ(context().get_opened_mods()[1].translator_context->functions.size(), 0u) << "an empty translator context";
}

TEST_F(ModContextTest, DependencyStatusOfALoadedMod) {
    add_mod(ModJson("main").set("dependencies", {"lib:1.2.0"}).set("optional_dependencies", {"extra:1.2.0"}));
    add_mod(ModJson("v120").set("version", "1.2.0"));
    add_mod(ModJson("v119").set("version", "1.1.9"));
    add_mod(ModJson("v200").set("version", "2.0.0"));
    scan();
    ModSystemContext& c = context();
    const std::size_t main = index_of("main");
    // Nothing is loaded yet. A dependency that main declares therefore gives NotLoaded, while an
    // id it does not declare gives NotDeclared.
    EXPECT_EQ(c.is_dependency_met(main, "lib"), DependencyStatus::NotLoaded) << "opened is not loaded";
    EXPECT_EQ(c.is_dependency_met(main, "stranger"), DependencyStatus::NotDeclared);
    // Declarations count in one direction only: v120 lists no dependencies, so main is not one of
    // its own.
    EXPECT_EQ(c.is_dependency_met(index_of("v120"), "main"), DependencyStatus::NotDeclared);
    // The rows run in order on one context, and the last replaces what "lib" was loaded as in the
    // row before. Against the declared 1.2.0, version 1.1.9 is older because the minor number
    // decides before the patch number.
    const struct {
        const char* dependency;
        const char* loaded_as;
        DependencyStatus status;
    } cases[] = {
        {"extra", "v120", DependencyStatus::Met},        // optional, equal version
        {"lib", "v119", DependencyStatus::WrongVersion}, // older than declared
        {"lib", "v200", DependencyStatus::Met},          // newer
    };
    for (const auto& k : cases) {
        // Records the dependency's id as loaded at the index of another opened mod, whose version
        // is then the one compared. This way no mods named "lib" or "extra" are needed.
        talvex::mods::test_hooks::set_loaded_mod(c, k.dependency, index_of(k.loaded_as));
        EXPECT_EQ(c.is_dependency_met(main, k.dependency), k.status) << k.dependency << " loaded as " << k.loaded_as;
    }
}

TEST_F(ModContextTest, ImportInfoComesFromTheTranslatorContext) {
    add_mod(ModJson("a"));
    scan();
    // The load sequence fills the translator context from the symbol file.
    N64Talvex::Context& symbols = *const_cast<ModHandle&>(context().get_opened_mods()[0]).translator_context;
    symbols.dependencies = {"lib", "other"};
    N64Talvex::ImportSymbol import;
    import.name = "lib_function";
    import.dependency_index = 1;
    symbols.import_symbols.push_back(import);
    // The import's dependency_index of 1 selects "other", the second dependency, and the pair
    // holds that id followed by the import's name.
    EXPECT_EQ(context().get_mod_import_info(0, 0), (std::pair<std::string, std::string> {"other", "lib_function"}));
    // There is a single import, so index 1 is one past the end and gives a pair of empty strings.
    EXPECT_EQ(context().get_mod_import_info(0, 1), (std::pair<std::string, std::string> {}));
}

TEST_F(ModContextTest, TheCodeContentTypeListsLoadedCodeModsInLoadingOrder) {
    add_mod(ModJson("code_a"), {{"mod_syms.bin", "S"}});
    add_mod(ModJson("code_b"), {{"mod_syms.bin", "S"}});
    scan();
    ModSystemContext& c = context();
    const ModContentType& code = c.get_content_types()[c.get_code_content_type_id()];
    // Stops the test before an unset callback could be called.
    ASSERT_TRUE(code.on_enabled);
    auto& mods = const_cast<std::vector<ModHandle>&>(c.get_opened_mods());
    code.on_enabled(c, mods[index_of("code_b")]); // not loaded: nothing
    talvex::mods::test_hooks::set_loaded_mod(c, "code_b", index_of("code_b"));
    talvex::mods::test_hooks::set_loaded_mod(c, "code_a", index_of("code_a"));
    // code_b goes first so that the expected list differs from alphabetical order. It appears just
    // once there, which also shows that the earlier call, made before it was loaded, added
    // nothing.
    code.on_enabled(c, mods[index_of("code_b")]);
    code.on_enabled(c, mods[index_of("code_a")]);
    EXPECT_THAT(c.get_loaded_code_mods(), ElementsAre(index_of("code_b"), index_of("code_a")));
}

TEST_F(ModContextTest, TheLockedFunctionsActOnTheCurrentContext) {
    open_three();
    talvex::mods::test_hooks::set_mod_context(&context());
    EXPECT_THAT(ids_of(get_mod_details("korvalis64")), ElementsAre("a", "b"));
    EXPECT_EQ(get_mod_order_index("x"), 2u);
    // This function takes the index among the opened mods, which depends on the scan, and not the
    // position in the mod order.
    EXPECT_EQ(get_mod_id(index_of("b")), "b");
    // Moves x from position 2 to the front.
    set_mod_index("", "x", 0);
    EXPECT_EQ(get_mod_order_index("x"), 0u);
    enable_mod("b", true);
    EXPECT_TRUE(is_mod_enabled("b"));
    EXPECT_EQ(talvex::get_mods_folder_path(), mods_folder());
    EXPECT_EQ(exclusion_reason_to_string(ModExclusionReason::IntegratedIntoGame), "This mod has already been integrated into the game");
    for (const auto reason : {0, 4, -1}) {
        EXPECT_EQ(exclusion_reason_to_string(static_cast<ModExclusionReason>(reason)), "Reason is unknown") << reason;
    }
    // Each call took the mod-system mutex and released it (another thread
    // can take it).
    bool free = false;
    // The attempt has to come from another thread, since a thread that already holds a mutex
    // cannot test it reliably with try_lock. A mutex still held gives false instead of blocking,
    // and joining at once makes the result readable below.
    std::thread([&free] {
        free = talvex::mod_system_mutex().try_lock();
        if (free) {
            // Only the thread that locked the mutex may unlock it. Left locked, it would make
            // close_mods below wait forever.
            talvex::mod_system_mutex().unlock();
        }
    }).join();
    EXPECT_TRUE(free);
    close_mods();
    EXPECT_TRUE(context().get_opened_mods().empty());
    talvex::mods::test_hooks::set_mod_context(nullptr);
}

} // namespace
