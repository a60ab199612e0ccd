// The mod menu and its details panel on the running UI with the real mod
// system: the list and its refreshes, selection and the enable switch, drag
// ordering (positions, the nearest-position walk, the gap that shows the
// landing place), the spacers' animation on the hand-driven clock, what a
// started game disables, and the texture-pack switch among a mod's options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <variant>

#include "menus/mod_menu_fixture.h"
#include "talvexui/menus/modal.h"
#include "talvexui/renderer_context.h"

namespace talvexui::test {
namespace {

using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the mod menu with events as the UI would and compares what it shows with the mod system
// behind it. The usual path is add_mod, scan() and open_mods_tab(), then events delivered inside
// in_dialog(), then frame() for work that waits for the next update, such as requested refreshes
// and animation. Order and enabled state belong to the mod system and the menu mirrors them, so
// tests look at both sides. Entries are addressed by list index, which a refresh can make stale.
// The position walk, the details panel and the text helpers are also tested without a menu.
constexpr std::int64_t mod_menu_ms = 1'000'000;

TEST_F(ModMenuTest, WithoutModsTheEmptyMessageShowsAndTheFooterStaysUsable) {
    open_mods_tab();
    EXPECT_TRUE(menu()->get_entries().empty());
    // The list has two more spacers than entries: spacer i sits above entry i, one follows the
    // last entry, and one more forms the tail that gets its height during a drag.
    EXPECT_EQ(menu()->get_spacers().size(), 2u);
    // -1 stands for no selection, which occurs only while the list is empty in these tests.
    EXPECT_EQ(menu()->get_selection(), -1);
    EXPECT_EQ(menu()->get_body()->get_display(), Display::None);
    Element* message = menu()->get_empty_message();
    EXPECT_EQ(message->get_display(), Display::Flex);
    EXPECT_EQ(shown_text(message->get_children()[1]), "You have no mods. Go get some!");
    EXPECT_TRUE(menu()->get_install_button()->is_enabled());
    EXPECT_TRUE(menu()->get_refresh_button()->is_enabled());
    EXPECT_TRUE(menu()->get_open_folder_button()->is_enabled());
}

TEST_F(ModMenuTest, TheListFollowsTheModOrderAndEscapesModText) {
    // The three mods cover text that looks like markup, an empty author list and several authors.
    // What a manifest leaves unset, such as the version of beta, takes the default of ModJson.
    add_mod(ModJson("alpha").set("display_name", "<b>Alpha</b>").set("short_description", "A & B").set("version", "1.2.3-beta"),
        {{"thumb.png", "not decoded here"}});
    add_mod(ModJson("beta").set("authors", nlohmann::json::array()));
    add_mod(ModJson("gamma").set("authors", {"Ann", "Bo", "Cy"}));
    scan();
    open_mods_tab();

    ASSERT_EQ(menu()->get_entries().size(), 3u);
    EXPECT_EQ(menu()->get_spacers().size(), 5u);
    // The menu is compared with the mod system first and with fixed names next, so an error shared
    // by both sides would still be noticed.
    EXPECT_EQ(listed_ids(), mod_order());
    ASSERT_THAT(listed_ids(), ElementsAre("alpha", "beta", "gamma"));
    // Only a mod with thumbnail bytes registers an image; every entry names
    // its source.
    EXPECT_THAT(menu()->get_thumbnail_names(), ElementsAre("?/mods/alpha/thumb"));
    const std::string* beta_source = menu()->get_entries()[1]->get_view()->get_thumbnail()->get_rml_element()->attribute("src");
    ASSERT_NE(beta_source, nullptr);
    EXPECT_EQ(*beta_source, "?/mods/beta/thumb");

    // Entry 0 is selected and the panel shows it, escaped.
    EXPECT_EQ(menu()->get_selection(), 0);
    // Mod text comes from outside the program. Without the escaping, the tags in this name would
    // be parsed as elements of the menu instead of being shown.
    EXPECT_EQ(shown_text(menu()->get_entries()[0]->get_view()->get_name_label()), "&lt;b&gt;Alpha&lt;/b&gt;");
    EXPECT_EQ(shown_text(menu()->get_entries()[0]->get_view()->get_description_label()), "A &amp; B");
    EXPECT_EQ(shown_text(panel()->get_title_label()), "&lt;b&gt;Alpha&lt;/b&gt;");
    EXPECT_EQ(shown_text(panel()->get_version_label()), "1.2.3-beta");
    EXPECT_EQ(shown_text(panel()->get_authors_label()), "Authors: Tester");
    const std::string* panel_source = panel()->get_thumbnail()->get_rml_element()->attribute("src");
    ASSERT_NE(panel_source, nullptr);
    EXPECT_EQ(*panel_source, "?/mods/alpha/thumb");

    struct Case {
        std::int32_t index;
        const char* version;
        const char* authors;
    };
    // Checks that an empty author list leaves no space after the colon, and that selecting another
    // entry takes the "checked" style off entry 0.
    for (const Case& c : {Case {1, "1.0.0", "Authors:"}, Case {2, "1.0.0", "Authors: Ann, Bo, Cy"}}) {
        in_dialog([&] { menu()->mod_selected(c.index); });
        frame();
        EXPECT_EQ(shown_text(panel()->get_version_label()), c.version) << c.index;
        EXPECT_EQ(shown_text(panel()->get_authors_label()), c.authors) << c.index;
        EXPECT_TRUE(menu()->get_entries()[c.index]->get_view()->is_style_enabled("checked"));
        EXPECT_FALSE(menu()->get_entries()[0]->get_view()->is_style_enabled("checked"));
    }
}

TEST_F(ModMenuTest, AShrinkingRefreshSelectsEntryZeroAndStaleIndicesTouchNothing) {
    for (const char* id : {"a", "b", "c"}) {
        add_mod(ModJson(id));
    }
    scan();
    open_mods_tab();
    // Index 2 is valid among three entries but not in the list of one that the refresh leaves, so
    // the selection has to fall back to 0.
    in_dialog([&] { menu()->mod_selected(2); });
    std::filesystem::remove_all(mods_folder() / "b");
    std::filesystem::remove_all(mods_folder() / "c");
    // The button rescans at once, without a frame in between, unlike update_mod_list, whose
    // request waits for the next update.
    in_dialog([&] { menu()->get_refresh_button()->handle_event(Event::click(0, 0)); });
    ASSERT_EQ(menu()->get_entries().size(), 1u);
    EXPECT_EQ(menu()->get_selection(), 0);
    EXPECT_EQ(listed_ids(), std::vector<std::string> {"a"});

    // Callbacks of the replaced list (index 2) change nothing.
    const std::vector<std::string> order = mod_order();
    // A callback can still carry an index from the list it was made for. Without a range check,
    // the End at y = 500 would reorder mods using an entry that no longer exists.
    in_dialog([&] {
        menu()->mod_selected(2);
        menu()->mod_dragged(2, EventDrag {0, 0, DragPhase::Start});
        menu()->mod_dragged(2, EventDrag {0, 500, DragPhase::End});
    });
    EXPECT_EQ(menu()->get_selection(), 0);
    EXPECT_EQ(mod_order(), order);
    // One more update after the stale calls, to show that they left no half-begun drag behind that
    // breaks it.
    frame();
}

TEST_F(ModMenuTest, TheEnableSwitchGoesThroughTheModSystemAndDependenciesShowTheirNote) {
    // All three mods start disabled, so whatever is enabled later comes from the one click on the
    // switch of "addon".
    add_mod(ModJson("base").set("enabled_by_default", false));
    add_mod(ModJson("addon").set("dependencies", {"base:1.0.0"}).set("enabled_by_default", false));
    add_mod(ModJson("plain").set("enabled_by_default", false));
    scan();
    open_mods_tab();
    // The scan takes the folder's entries by name.
    ASSERT_THAT(listed_ids(), ElementsAre("addon", "base", "plain"));
    // Half opacity marks a disabled mod in the list, full opacity an enabled one, whether the user
    // or a dependency enabled it.
    EXPECT_EQ(local_float(menu()->get_entries()[1]->get_view(), P::Opacity), 0.5f);

    in_dialog([&] {
        menu()->mod_selected(0);
        panel()->get_enable_toggle()->handle_event(Event::click(0, 0));
    });
    EXPECT_TRUE(talvex::mods::is_mod_enabled("addon"));
    EXPECT_TRUE(talvex::mods::is_mod_auto_enabled("base"));
    // The opacities are read again from the mod system: the dependency too.
    EXPECT_EQ(local_float(menu()->get_entries()[0]->get_view(), P::Opacity), 1.0f);
    EXPECT_EQ(local_float(menu()->get_entries()[1]->get_view(), P::Opacity), 1.0f);
    EXPECT_EQ(local_float(menu()->get_entries()[2]->get_view(), P::Opacity), 0.5f);

    // "base" is on only because "addon" needs it, so its switch shows on but is locked, and the
    // note gives the reason.
    in_dialog([&] { menu()->mod_selected(1); });
    frame();
    EXPECT_TRUE(panel()->get_enable_toggle()->is_checked());
    EXPECT_FALSE(panel()->get_enable_toggle()->is_enabled());
    EXPECT_EQ(shown_text(panel()->get_note_label()), "A currently enabled mod requires this mod");
    EXPECT_EQ(panel()->get_note_label()->get_display(), Display::Block);
    // No options: Configure is disabled.
    EXPECT_FALSE(panel()->get_configure_button()->is_enabled());

    // Checked without a frame: selecting fills the panel at once, and the note left from "base"
    // must be hidden again.
    in_dialog([&] { menu()->mod_selected(2); });
    EXPECT_FALSE(panel()->get_enable_toggle()->is_checked());
    EXPECT_TRUE(panel()->get_enable_toggle()->is_enabled());
    EXPECT_EQ(panel()->get_note_label()->get_display(), Display::None);
}

TEST_F(ModMenuTest, AnEntryLosingFocusKeepsTheSelection) {
    add_mod(ModJson("a"));
    add_mod(ModJson("b"));
    scan();
    open_mods_tab();
    // Focus on an entry also selects it. Losing focus removes only the "focus" style, so the panel
    // keeps its mod when the user moves on to the panel's own controls.
    in_dialog([&] { menu()->get_entries()[1]->handle_event(Event::focus(true)); });
    EXPECT_EQ(menu()->get_selection(), 1);
    EXPECT_TRUE(menu()->get_entries()[1]->get_view()->is_style_enabled("focus"));
    in_dialog([&] { menu()->get_entries()[1]->handle_event(Event::focus(false)); });
    EXPECT_EQ(menu()->get_selection(), 1);
    EXPECT_FALSE(menu()->get_entries()[1]->get_view()->is_style_enabled("focus"));
    EXPECT_TRUE(menu()->get_entries()[1]->get_view()->is_style_enabled("checked"));
}

// ---- Dragging ---------------------------------------------------------------------------------

class ModDragTest : public ModMenuTest {
protected:
    // Drags are measured from the tops of the entries, so the list must be built and laid out
    // before a test starts one.
    void SetUp() override {
        ModMenuTest::SetUp();
        for (const char* id : {"m0", "m1", "m2", "m3"}) {
            add_mod(ModJson(id));
        }
        scan();
        open_mods_tab();
        frame();
    }

    // Starts dragging entry `a` at y = 0; returns the pointer's y that
    // places the measured position Y at `target`.
    float start_drag(std::uint32_t a) {
        float pointer = 0.0f;
        in_dialog([&] {
            // The tops are read before the Start event, because that event hides the entry and
            // opens a gap. The menu measures Y as pointer + entry top - menu top + scroll, and
            // this solves it for Y = 0. With menu top 100, entry top 260 and no scroll the result
            // is -160; moving to -160 + 50 then gives Y = 50.
            const float menu_top = menu()->get_absolute_top();
            const float entry_top = menu()->get_entries()[a]->get_absolute_top();
            menu()->get_entries()[a]->handle_event(Event::drag(0, 0, DragPhase::Start));
            pointer = menu_top - entry_top - menu()->get_list()->get_scroll_top();
        });
        return pointer;
    }
    void move(std::uint32_t a, float y) {
        // The dragged entry goes on receiving the events although it is hidden from the start of
        // the drag.
        in_dialog([&] { menu()->get_entries()[a]->handle_event(Event::drag(0, y, DragPhase::Move)); });
    }
    void end(std::uint32_t a, float y) {
        in_dialog([&] { menu()->get_entries()[a]->handle_event(Event::drag(0, y, DragPhase::End)); });
    }
    // The indices of the highlighted spacers.
    std::vector<std::size_t> highlighted() const {
        // Collects all of them rather than the first, so that a former gap left highlighted beside
        // the new one is noticed.
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < menu()->get_spacers().size(); ++i) {
            if (menu()->get_spacers()[i]->is_highlighted()) {
                found.push_back(i);
            }
        }
        return found;
    }
    // Positions are measured when a drag starts, so this is only meaningful after start_drag; at()
    // throws if the entry was not measured.
    float position(std::size_t i) const { return menu()->get_positions().at(i); }
};

TEST_F(ModDragTest, TheStartMeasuresHidesTheEntryAndOpensItsOwnGap) {
    start_drag(1);
    const std::vector<float>& positions = menu()->get_positions();
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_LT(positions[0], positions[1]);
    EXPECT_LT(positions[1], positions[2]);
    EXPECT_LT(positions[2], positions[3]);
    // Before any move the mod would land where it came from.
    EXPECT_EQ(menu()->get_drop_index(), 1u);
    EXPECT_THAT(highlighted(), ElementsAre(1u));
    // At the start the gap has its full height immediately, as it takes the place of the entry
    // hidden in the same step. Gaps opened by later moves grow with the clock.
    EXPECT_EQ(menu()->get_spacers()[1]->get_current_height(), 128.0f);
    EXPECT_EQ(menu()->get_spacers()[5]->get_current_height(), 128.0f); // the tail
    EXPECT_FALSE(menu()->get_entries()[0]->get_view()->is_style_enabled("focus"));
    // The card stands in for the hidden entry while the drag lasts.
    EXPECT_EQ(menu()->get_drag_card()->get_display(), Display::Flex);
    EXPECT_EQ(menu()->get_entries()[1]->get_display(), Display::None);
}

TEST_F(ModDragTest, DropPositionsAndTheirGaps) {
    struct Case {
        const char* name;
        std::uint32_t dragged;
        // Target Y: position `at` plus `offset` x the gap to the next one.
        std::size_t at;
        // In steps between neighbouring positions: 0.45 stays nearer to the position above, 0.55
        // is nearer to the one below, and 5.0 lies far beneath the list.
        float offset;
        // Index of the mod in the order after the drop. The spacer index still counts the hidden
        // entry, so for a move down it is one higher: m0 dropped at index 2 opens spacer 3,
        // between m2 and m3. For a move up or in place both numbers are equal.
        std::uint32_t drop_index;
        std::size_t gap; // the highlighted spacer
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"in place", 1, 1, 0.0f, 1, 1, {"m0", "m1", "m2", "m3"}},
        {"up", 2, 0, 0.0f, 0, 0, {"m2", "m0", "m1", "m3"}},
        {"down", 0, 2, 0.0f, 2, 3, {"m1", "m2", "m0", "m3"}},
        {"short of halfway", 3, 0, 0.45f, 0, 0, {"m3", "m0", "m1", "m2"}},
        {"past halfway", 3, 0, 0.55f, 1, 1, {"m0", "m3", "m1", "m2"}},
        {"below the last", 0, 3, 5.0f, 3, 4, {"m1", "m2", "m3", "m0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case restored the order in the mod system only; this brings the list back
        // in line with it before the next drag.
        in_dialog([&] { menu()->refresh_mods(false); });
        frame();
        const float base = start_drag(c.dragged);
        // Must follow start_drag, which does the measuring. The entries are alike, so the first
        // step serves for the whole list.
        const float step = position(1) - position(0);
        const float target = position(c.at) + c.offset * step;
        move(c.dragged, base + target);
        EXPECT_EQ(menu()->get_drop_index(), c.drop_index);
        EXPECT_THAT(highlighted(), ElementsAre(c.gap));
        end(c.dragged, base + target);
        EXPECT_EQ(mod_order(), c.order);
        EXPECT_EQ(listed_ids(), c.order);
        // The selection follows the mod that was moved, not the entry that was grabbed.
        EXPECT_EQ(menu()->get_selection(), static_cast<std::int32_t>(c.drop_index));
        EXPECT_THAT(highlighted(), IsEmpty());
        // The end of a drag closes the tail and the gap at once; neither the clock nor a frame has
        // advanced since the event.
        EXPECT_EQ(menu()->get_spacers()[5]->get_current_height(), 0.0f);
        EXPECT_EQ(menu()->get_spacers()[c.gap]->get_current_height(), 0.0f);
        EXPECT_EQ(menu()->get_drag_card()->get_display(), Display::None);
        EXPECT_EQ(menu()->get_entries()[c.dragged]->get_display(), Display::Block);
        // The entries stay; their contents moved.
        frame();
        EXPECT_EQ(shown_text(menu()->get_entries()[0]->get_view()->get_name_label()), "Mod " + c.order[0]);
        // Back to the starting order for the next case.
        for (std::size_t i = 0; i < 4; ++i) {
            // Going upwards matters: placing "m2" at 2 does not disturb "m0" and "m1", already in
            // place, so four calls restore the order from any arrangement.
            talvex::mods::set_mod_index("korvalis64", "m" + std::to_string(i), i);
        }
    }
}

TEST(ModDragWalk, TheNearestPositionWithTiesKeepingTheUpperEntry) {
    const std::vector<float> positions = {0.0f, 100.0f, 200.0f, 300.0f};
    struct Case {
        float y;
        std::uint32_t index;
    };
    // A later position wins only if it is strictly nearer: 50 is as far from 0 as from 100 and
    // stays at index 0, while 51 goes to 1. For infinity the distances are all infinite, and for
    // NaN each comparison is false, so the walk never leaves index 0.
    for (const Case& c :
        {Case {-50.0f, 0}, Case {49.0f, 0}, Case {50.0f, 0}, Case {51.0f, 1}, Case {150.0f, 1}, Case {250.0f, 2}, Case {250.5f, 3},
            Case {9000.0f, 3}, Case {std::numeric_limits<float>::infinity(), 0}, Case {std::numeric_limits<float>::quiet_NaN(), 0}}) {
        EXPECT_EQ(nearest_mod_position(positions, c.y), c.index) << c.y;
    }
    // The walk stops at the first position that is not nearer, even when a
    // later one would be (positions are measured top to bottom, so that
    // happens only for a list measured out of order).
    EXPECT_EQ(nearest_mod_position({0.0f, 300.0f, 100.0f}, 100.0f), 0u);
    // With a single position there is nothing to walk to, however far away the pointer is.
    EXPECT_EQ(nearest_mod_position({5.0f}, 1000.0f), 0u);
}

TEST_F(ModDragTest, AGapOpensAndClosesAtItsSpeedOnTheClock) {
    const float base = start_drag(0);
    // Entry 0 will be dropped at index 2, and as it still counts in the list, the gap above m3 is
    // spacer 3.
    ModEntrySpacer* gap = menu()->get_spacers()[3];
    move(0, base + position(2));
    ASSERT_EQ(menu()->get_drop_index(), 2u);
    // The move sets only the target; the height itself waits for the clock and the next frame.
    EXPECT_EQ(gap->get_target_height(), 128.0f);
    EXPECT_EQ(gap->get_current_height(), 0.0f);
    // The former gap (the entry's own) closes the same way.
    ModEntrySpacer* former = menu()->get_spacers()[0];
    EXPECT_EQ(former->get_target_height(), 0.0f);
    EXPECT_EQ(former->get_current_height(), 128.0f);

    // The gap changes by 1 per millisecond: after 64 ms the opening one has reached 64 of 128 and
    // the closing one has fallen from 128 to 64. The further 100 ms would overshoot, so the
    // heights must stop exactly at 128 and 0, which is why the later checks need no tolerance.
    clock.advance_by(64 * mod_menu_ms);
    frame();
    EXPECT_NEAR(gap->get_current_height(), 64.0f, 0.01f);
    EXPECT_NEAR(former->get_current_height(), 64.0f, 0.01f);
    EXPECT_NEAR(local_float(gap, P::Height), 64.0f, 0.01f);
    clock.advance_by(100 * mod_menu_ms);
    frame();
    EXPECT_EQ(gap->get_current_height(), 128.0f);
    EXPECT_EQ(former->get_current_height(), 0.0f);
    EXPECT_EQ(local_float(gap, P::Height), 128.0f);
    EXPECT_EQ(local_float(former, P::Height), 0.0f);
}

// ---- A started game ---------------------------------------------------------------------------

TEST_F(ModMenuTest, AfterAStartInstallRefreshAndFixedModsAreDisabled) {
    // The file "fixed.bin" gives this mod the content kind that the fixture registered as
    // unchangeable while a game runs; "loose" has none of it.
    add_mod(ModJson("fixed"), {{"fixed.bin", "x"}});
    add_mod(ModJson("loose"));
    scan();
    open_mods_tab();
    ASSERT_THAT(listed_ids(), ElementsAre("fixed", "loose"));
    EXPECT_TRUE(panel()->get_enable_toggle()->is_enabled()); // selected before the start

    // The status has to be set before the refresh, since that is when the menu finds out which
    // controls to disable.
    talvex::game_status() = talvex::game_status_starting;
    talvexinput::get_ui_services().refresh_mod_menu(); // the pump's call at the start
    frame();
    EXPECT_FALSE(menu()->get_install_button()->is_enabled());
    EXPECT_FALSE(menu()->get_refresh_button()->is_enabled());
    EXPECT_TRUE(menu()->get_open_folder_button()->is_enabled());
    EXPECT_FALSE(panel()->get_enable_toggle()->is_enabled());

    in_dialog([&] { menu()->mod_selected(1); });
    EXPECT_TRUE(panel()->get_enable_toggle()->is_enabled()); // may change while the game runs
    frame();
    // Looked at again after a frame, so that an update does not lock a switch which the selection
    // had left usable.
    EXPECT_TRUE(panel()->get_enable_toggle()->is_enabled());

    // A refresh asked for now does not rescan the folder.
    add_mod(ModJson("late"));
    update_mod_list(true);
    frame();
    EXPECT_THAT(listed_ids(), ElementsAre("fixed", "loose"));
}

TEST_F(ModMenuTest, RefreshesAskedFromOtherThreadsHappenAtTheNextUpdate) {
    add_mod(ModJson("a"));
    scan();
    open_mods_tab();
    add_mod(ModJson("b"));
    // join() ensures that both requests have been made before the checks. The list is still the
    // old one then, so a request only leaves a mark, and the rebuilding is done by the UI's own
    // update.
    std::thread([] {
        update_mod_list(true);
        update_mod_list(false); // a plain refresh keeps the rescan asked for
    }).join();
    EXPECT_TRUE(menu()->is_refresh_pending());
    EXPECT_THAT(listed_ids(), ElementsAre("a"));
    frame();
    EXPECT_FALSE(menu()->is_refresh_pending());
    EXPECT_THAT(listed_ids(), ElementsAre("a", "b"));
}

// ---- The options modal and the texture-pack switch ------------------------------------------------

TEST_F(ModMenuTest, ClosingTheOptionsSavesThemAndSwitchesTheTexturePack) {
    using talvexui::renderer::TexturePackAction;
    using talvexui::renderer::TexturePackDisable;
    using talvexui::renderer::TexturePackEnable;
    // Nobody changes an option in this test, so the defaults decide: a Bool counts as it is, an
    // Enum by whether its second choice, "On", is selected.
    const nlohmann::json two = {"Off", "On"};
    struct Case {
        const char* id;
        nlohmann::json option;
        bool expect_enable;
    };
    const std::vector<Case> cases = {
        {"bool-on", {{"type", "Bool"}, {"default", true}}, true},
        {"bool-off", {{"type", "Bool"}, {"default", false}}, false},
        {"enum-on", {{"type", "Enum"}, {"options", two}, {"default", "On"}}, true},
        {"enum-off", {{"type", "Enum"}, {"options", two}, {"default", "Off"}}, false},
    };
    for (const Case& c : cases) {
        nlohmann::json option = c.option;
        // This id is what makes an option the texture-pack switch; its type may be Bool or Enum
        // and its name is free.
        option["id"] = "_talvex_texture_pack_enabled";
        option["name"] = "HD textures";
        // The ordinary option comes first, so the switch has to be found by its id and not by its
        // place.
        add_mod(ModJson(c.id).option({{"id", "note"}, {"name", "Note"}, {"type", "String"}, {"default", ""}}).option(option));
    }
    scan();
    open_mods_tab();
    // Empties the queue, so that the count of one in the first case covers only what closing its
    // options adds.
    talvexui::renderer::test_hooks::take_texture_pack_actions();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        const std::vector<std::string> ids = listed_ids();
        // The list is sorted differently from the cases: "bool-on" is the first case but comes
        // after "bool-off" in the list. For a missing id, find returns the end and the index
        // equals the size, which the next line catches.
        const auto index = static_cast<std::int32_t>(std::find(ids.begin(), ids.end(), cases[i].id) - ids.begin());
        ASSERT_LT(index, static_cast<std::int32_t>(ids.size()));
        in_dialog([&] { menu()->mod_selected(index); });
        EXPECT_TRUE(panel()->get_configure_button()->is_enabled());
        in_dialog([&] { panel()->get_configure_button()->handle_event(Event::click(0, 0)); });
        Modal* options = get_mod_config_modal();
        ASSERT_NE(options, nullptr);
        EXPECT_TRUE(options->get_is_open());
        frame();
        EXPECT_EQ(shown_text(options->get_header()->left->get_children()[1]), "Mod " + std::string(cases[i].id));
        // Closing saves the options and queues the action directly, so both are checked without
        // another frame. It happens even though no value was changed.
        options->close();
        EXPECT_TRUE(std::filesystem::exists(app / "mod_config" / (std::string(cases[i].id) + ".json")));
        const std::vector<TexturePackAction> actions = talvexui::renderer::test_hooks::take_texture_pack_actions();
        ASSERT_EQ(actions.size(), 1u);
        if (cases[i].expect_enable) {
            ASSERT_TRUE(std::holds_alternative<TexturePackEnable>(actions[0]));
            EXPECT_EQ(std::get<TexturePackEnable>(actions[0]).mod_id, cases[i].id);
        } else {
            ASSERT_TRUE(std::holds_alternative<TexturePackDisable>(actions[0]));
            EXPECT_EQ(std::get<TexturePackDisable>(actions[0]).mod_id, cases[i].id);
        }
    }
    // Four saves into the mod_config folder must not have raised an error box.
    EXPECT_TRUE(error_boxes().empty());
}

// ---- The details panel alone ---------------------------------------------------------------------

TEST_F(ShownContextTest, TheDetailsPanelWithoutCallbacksIgnoresItsControls) {
    ModDetailsPanel* details = get_current_context().create_element<ModDetailsPanel>(nullptr);
    talvex::mods::ModDetails mod;
    mod.mod_id = "x";
    mod.display_name = "X";
    mod.version = talvex::Version {1, 2, 3, ""};
    details->set_mod_details(mod, "?/mods/x/thumb", false, true, false, true, 0);
    // No callbacks are set yet, so both clicks must be ignored instead of calling an empty
    // function.
    details->get_enable_toggle()->handle_event(Event::click(0, 0));
    details->get_configure_button()->handle_event(Event::click(0, 0));
    EXPECT_TRUE(details->get_enable_toggle()->is_checked());
    int toggled = 0;
    int configured = 0;
    // Set only after the first clicks: the counts of 1 show that those were dropped and not
    // delivered later.
    details->set_mod_toggled_callback([&](bool) { ++toggled; });
    details->set_mod_configure_pressed_callback([&] { ++configured; });
    details->get_enable_toggle()->handle_event(Event::click(0, 0));
    details->get_configure_button()->handle_event(Event::click(0, 0));
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(configured, 1);
}

TEST(ModMenuText, AuthorsAndOverwriteLines) {
    EXPECT_EQ(authors_line({}), "Authors:");
    EXPECT_EQ(authors_line({"A"}), "Authors: A");
    EXPECT_EQ(authors_line({"A", "B", "C"}), "Authors: A, B, C");
    // With the same name on both sides the line gives it once, followed by the old and the new
    // version.
    ModOverwrite same {"Foo", "Foo", "foo", "foo", {1, 0, 0, ""}, {1, 1, 0, ""}};
    EXPECT_EQ(overwrite_line(same), "Foo (1.0.0 -> 1.1.0)");
    // Here the sides differ, so each is written with its own version. The suffix brings its own
    // hyphen and follows the patch number directly: 1.1.0 and "-rc1" become 1.1.0-rc1.
    ModOverwrite unknown {"?", "Foo", "", "foo", {0, 0, 0, ""}, {1, 1, 0, "-rc1"}};
    EXPECT_EQ(overwrite_line(unknown), "? (0.0.0) -> Foo (1.1.0-rc1)");
}

} // namespace
} // namespace talvexui::test
