// The game-mode menu over the real mod system with fixture mods: which mods
// get an entry, which entry is focused and scrolled to, what each click and
// each way back does, and the thumbnail names it queues and releases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "talvexui/ui_context.h"

namespace talvexui::test {
namespace {

// Drives the launcher's mode menu with clicks, actions and drawn frames, and compares its entries,
// focus, visibility and thumbnail names with what the enabled mods should give. The tests enter
// through open_menu, which writes and scans the mods, stores a valid ROM, starts the UI and clicks
// the first row. The launcher context, the mod system and the run state are shared by the whole
// process, so a test that runs several starts tears the fixture down and sets it up between them.
// A click changes state at once, but the entries appear in the next drawn frame.
class GameModeMenuTest : public LauncherTest {
protected:
    // Mods for the test game: three with a custom game mode (one with a
    // thumbnail), one without, and one custom mode for another game; all
    // enabled but "off_mode".
    void add_fixture_mods() {
        add_mod("arena_mode", true, {{"thumb.png", "png bytes"}});
        add_mod("horde_mode", true);
        add_mod("off_mode", true);
        add_mod("plain_mod", false);
        // Written by hand because add_mod makes manifests for the test game. This mod is enabled
        // and has a custom mode, so the game id alone can keep it out of the list.
        modtools::ModFiles foreign {{"mod.json", modtools::ModJson("foreign_mode", "other-game").set("custom_gamemode", true).text()}};
        modtools::write_folder_mod(app / "mods" / "foreign_mode", foreign);
        scan_mods();
        for (const char* id : {"arena_mode", "horde_mode", "plain_mod", "foreign_mode"}) {
            talvex::mods::enable_mod(id, true);
        }
        talvex::mods::enable_mod("off_mode", false);
        // Checks the premise: if the mod were still enabled, its absence from the list would prove
        // nothing. A failing ASSERT leaves this helper but not the test that called it.
        ASSERT_FALSE(talvex::mods::is_mod_enabled("off_mode"));
    }
    // Starts the launcher with a stored ROM, clicks "Start Game" and draws
    // the frame that builds the entries.
    GameModeMenu* open_menu(const std::string& latest, const std::vector<std::string>& extra_modes = {}) {
        // The extra folders must be on disk before add_fixture_mods, which runs the one scan.
        // Their mods are enabled after it.
        for (const std::string& id : extra_modes) {
            add_mod(id, true);
        }
        add_fixture_mods();
        for (const std::string& id : extra_modes) {
            talvex::mods::enable_mod(id, true);
        }
        mod_system->set_latest_game_mode(latest);
        // The stored ROM makes the first row "Start Game", and the enabled custom modes make its
        // click open this menu instead of starting the game.
        register_game(true);
        start();
        click(row(0));
        GameModeMenu* menu = launcher()->get_game_mode_menu();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_NE(menu, nullptr);
        frame();
        return menu;
    }
    static std::vector<std::string> entry_ids(const GameModeMenu* menu) {
        std::vector<std::string> ids;
        for (const GameModeOption* option : menu->get_options()) {
            ids.push_back(option->get_mode_id());
        }
        return ids;
    }
    // Opens the context unconditionally, unlike deliver, so call it where the context is not
    // already open.
    static Element* focused() {
        const ContextId context = get_launcher_context_id();
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    // A missing local property counts as displayed. Only the element's own value is read, so an
    // element inside a hidden parent still counts as displayed.
    static bool displayed(const Element* element) {
        const uiengine::Property* display = local(element, P::Display);
        return display == nullptr || display->as_int() != static_cast<int>(uiengine::style::Display::None);
    }
};

TEST_F(GameModeMenuTest, EmptyLatestModeFocusesTheGameAndListsOnlyEnabledCustomModesOfTheGame) {
    GameModeMenu* menu = open_menu("");
    // The empty id is the base game, which comes first. plain_mod has no custom mode, foreign_mode
    // belongs to another game and off_mode is disabled.
    EXPECT_EQ(entry_ids(menu), (std::vector<std::string> {"", "arena_mode", "horde_mode"}));
    EXPECT_EQ(shown_text(menu->get_options()[0]->get_label()), "Korvalis 64");
    EXPECT_EQ(shown_text(menu->get_options()[1]->get_label()), "Mod arena_mode");
    EXPECT_EQ(focused(), menu->get_options()[0]);
    EXPECT_EQ(menu->get_target_mode_id(), "");
    EXPECT_FALSE(talvex::is_game_started());
    EXPECT_FALSE(displayed(rows()));
}

TEST_F(GameModeMenuTest, LatestEnabledModeIsFocusedAndScrolledIntoViewOnTheSecondUpdate) {
    // Enough entries to overflow the 612 dp list area.
    GameModeMenu* menu = open_menu("zz_last", {"extra_0", "extra_1", "extra_2", "extra_3", "extra_4", "extra_5", "zz_last"});
    GameModeOption* target = nullptr;
    for (GameModeOption* option : menu->get_options()) {
        if (option->get_mode_id() == "zz_last") {
            target = option;
        }
    }
    ASSERT_NE(target, nullptr);
    // The base game, the seven extra modes, arena_mode and horde_mode. At 136 pixels an entry they
    // need at least 1360, far more than the list area's 612.
    ASSERT_EQ(menu->get_options().size(), 10u);
    EXPECT_EQ(focused(), target);
    EXPECT_EQ(menu->get_target_mode_id(), "zz_last");
    Element* list_area = target->get_parent()->get_parent();
    frame(); // the first update after the rebuild
    frame(); // the second: scrolled into view at once
    const float area_top = list_area->get_absolute_top();
    const float entry_top = target->get_absolute_top();
    // Half a pixel of slack on both edges allows for rounding in the layout.
    EXPECT_GE(entry_top + 0.5f, area_top);
    EXPECT_LE(entry_top + 136.0f, area_top + list_area->get_client_height() + 0.5f) << "the whole entry is in view";
    // Entries 1 and 2 would fit without scrolling: three entries take 408 of the 612. A target
    // further down must have moved the list.
    if (target != menu->get_options()[1] && target != menu->get_options()[2]) {
        EXPECT_GT(list_area->get_scroll_top(), 0.0f);
    }
}

TEST_F(GameModeMenuTest, LatestModeOfADisabledModFocusesTheGame) {
    GameModeMenu* menu = open_menu("off_mode");
    EXPECT_EQ(focused(), menu->get_options()[0]);
    EXPECT_EQ(menu->get_target_mode_id(), "");
}

TEST_F(GameModeMenuTest, ClickingAnEntryStartsThatModeAndHidesEverything) {
    // The latest mode is arena_mode in both rounds and neither entry is that one, so the latest
    // mode read afterwards must come from the click.
    const struct {
        std::size_t entry;
        const char* mode;
    } cases[] = {{0, ""}, {2, "horde_mode"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clears the started game of the round before. The calls stay balanced, as the framework's
        // own SetUp comes before the loop and its TearDown after it.
        TearDown();
        SetUp();
        GameModeMenu* menu = open_menu("arena_mode");
        click(menu->get_options()[c.entry]);
        EXPECT_TRUE(talvex::is_game_started());
        EXPECT_EQ(talvex::get_game_mode_id(), c.mode);
        EXPECT_EQ(talvex::mods::get_latest_game_mode(), c.mode);
        EXPECT_FALSE(is_context_shown(get_launcher_context_id()));
        EXPECT_FALSE(displayed(menu));
        EXPECT_TRUE(menu->get_thumbnail_sources().empty());
    }
}

TEST_F(GameModeMenuTest, GoBackBackAndToggleReturnToTheRowsAndReopeningListsAnew) {
    GameModeMenu* menu = open_menu("");
    // The lambdas keep the same menu pointer through the three rounds, which works because
    // reopening reuses the menu object.
    const std::function<void()> ways_back[] = {
        [menu] { click(menu->get_back_button()); },
        [menu] { deliver(menu, Event::menu_action(MenuAction::Back)); },
        [menu] { deliver(menu, Event::menu_action(MenuAction::Toggle)); },
    };
    for (std::size_t i = 0; i < std::size(ways_back); ++i) {
        SCOPED_TRACE(i);
        ways_back[i]();
        EXPECT_FALSE(displayed(menu));
        EXPECT_TRUE(displayed(rows()));
        EXPECT_EQ(focused(), row(0));
        EXPECT_FALSE(talvex::is_game_started());
        click(row(0));
        EXPECT_TRUE(menu->get_options().empty()) << "cleared until the next update";
        frame();
        EXPECT_EQ(menu->get_options().size(), 3u);
        EXPECT_EQ(launcher()->get_game_mode_menu(), menu) << "the menu is reused";
    }
    // The last round left the menu open, so an ignored action must leave it displayed.
    deliver(menu, Event::menu_action(MenuAction::Accept));
    EXPECT_TRUE(displayed(menu)) << "other actions are ignored";
}

TEST_F(GameModeMenuTest, ThumbnailNamesAreQueuedOnlyWithBytesAndReleasedOnRebuildAndClose) {
    GameModeMenu* menu = open_menu("");
    // arena_mode alone was written with a thumb.png, and open_menu registers the game without a
    // thumbnail.
    EXPECT_EQ(menu->get_thumbnail_sources(), (std::unordered_set<std::string> {"?/mods/arena_mode/thumb"}));
    EXPECT_EQ(menu->get_options()[0]->get_image()->get_rml_element()->attribute_or("src", ""), "?/game/korvalis64.us/thumb");
    EXPECT_EQ(menu->get_options()[2]->get_image()->get_rml_element()->attribute_or("src", ""), "?/mods/horde_mode/thumb")
        << "an entry without bytes still names its image";

    // The menu is closed by a direct call and not through deliver, so the test opens the context
    // itself.
    const ContextId context = get_launcher_context_id();
    context.open();
    launcher()->close_game_mode_menu();
    context.close();
    EXPECT_TRUE(menu->get_thumbnail_sources().empty());

    // A game thumbnail is queued too; a rebuild releases and queues again.
    const std::uint8_t bytes[] = {1, 2, 3};
    context.open();
    launcher()->open_game_mode_menu("korvalis64.us", "Korvalis 64", bytes);
    context.close();
    frame();
    EXPECT_EQ(menu->get_thumbnail_sources(), (std::unordered_set<std::string> {"?/game/korvalis64.us/thumb", "?/mods/arena_mode/thumb"}));
}

} // namespace
} // namespace talvexui::test
