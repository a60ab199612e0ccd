// The menus' one reset: every piece of their state, moved away from its start
// value through the menus' own functions (with the UI started and shut down
// where the piece needs a UI), is back at its start value afterwards. The
// pieces are the ones the registry's, the mod menu's and the launcher's
// resets cleared before there was one reset, and the ones no reset cleared
// (the assign-players modal, the controls page).

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "mod_menu_fixture.h"
#include "talvex/game_registry.h"
#include "talvexinput/players.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/assign_players_modal.h"
#include "talvexui/menus/controls_page.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/menus_state.h"

namespace talvexui::test {
namespace {

std::string thrown_message(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

class MenusStateTest : public ModMenuTest {
public:
    using ConfigTest::start;
    using UiTest::frame;

    // The settings dialog built at a UI start, on the tab, after two frames
    // (the first shows the tab, the second builds its page).
    void start_on_tab(const std::string& tab) {
        config::finalize();
        start();
        config::set_config_tab(tab);
        config::open_config_modal();
        frame();
        frame();
    }

    // The launcher built at a UI start (the default one shows the test game)
    // and drawn once.
    void start_launcher() {
        talvex::GameEntry game;
        game.display_name = "Korvalis 64";
        game.game_id = "korvalis64.us";
        game.mod_game_id = "korvalis64";
        talvex::register_game(game);
        config::finalize();
        connect_launcher();
        start();
        frame();
    }

    // Calls of the launcher callbacks a piece installs.
    int launcher_calls = 0;
};

struct StatePiece {
    const char* name;
    // Moves the piece away from its start value; a UI it starts is shut down
    // unless the piece lives only while the UI runs.
    std::function<void(MenusStateTest&)> change;
    // Whether the piece reads as at its start value (may change other state:
    // each reading follows a fresh reset and change).
    std::function<bool()> at_start;
};

TEST_F(MenusStateTest, TheOneResetPutsBackEveryPiece) {
    const std::string no_general = "General config has not been created yet. Call create_general_tab() first.";
    const std::string no_graphics = "Graphics config has not been created yet. Call create_graphics_tab() first.";
    const std::string no_sound = "sound config has not been created yet. Call create_sound_tab() first.";
    const std::vector<StatePiece> pieces = {
        // What the registry's reset cleared.
        {"configurations", [](MenusStateTest&) { config::create_config_tab("Test", "test", false); },
            [] { return thrown_message([] { config::get_config("test"); }) == "Could not find config with ID 'test'."; }},
        {"tab list", [](MenusStateTest&) { config::create_tab("Own", "own", [](ContextId, Element*) {}, {}, {}); },
            [] { return config::get_tab_entries().empty(); }},
        {"loaded flag", [](MenusStateTest&) { config::finalize(); },
            [] { return thrown_message([] { config::finalize(); }) != "Configurations have already been loaded."; }},
        {"config modal (left behind by a UI shut down)",
            [](MenusStateTest& t) {
                config::create_tab("Own", "own", [](ContextId, Element*) {}, {}, {});
                t.start_on_tab("own");
                shutdown_hook();
            },
            [] { return thrown_message([] { config::get_config_modal(); }) == "Config modal has not been initialized."; }},
        // A plain "general" configuration answers only while the General
        // tab's created flag says the tab was made.
        {"General tab's created flag",
            [](MenusStateTest&) {
                config::create_general_tab(config::GeneralTabOptions {true, false, false}, "General");
            },
            [no_general] {
                config::create_config_tab("General", "general", false);
                return thrown_message([] { config::has_rumble_strength_option(); }) == no_general;
            }},
        {"Graphics tab's created flag", [](MenusStateTest&) { config::create_graphics_tab("Graphics"); },
            [no_graphics] {
                config::create_config_tab("Graphics", "graphics", true);
                return thrown_message([] {
                    config::get_graphics_option_value("ds_option", talvex::config::OptionChangeContext::Permanent);
                }) == no_graphics;
            }},
        {"Sound tab's created flag", [](MenusStateTest&) { config::create_sound_tab("Sound"); },
            [no_sound] {
                config::create_config_tab("Sound", "sound", false);
                return thrown_message([] { config::get_main_volume(); }) == no_sound;
            }},
        {"input layer's general-option hooks",
            [](MenusStateTest&) {
                config::create_general_tab(config::GeneralTabOptions {true, true, false}, "General");
            },
            [] {
                const talvexinput::UiServices s = talvexinput::get_ui_services();
                return s.has_rumble_strength_option == nullptr && s.get_rumble_strength == nullptr &&
                    s.has_mouse_sensitivity_option == nullptr && s.get_mouse_sensitivity == nullptr && s.get_joystick_deadzone == nullptr;
            }},
        {"input layer's full-screen hook", [](MenusStateTest&) { config::create_graphics_tab("Graphics"); },
            [] { return talvexinput::get_ui_services().toggle_fullscreen == nullptr; }},
        {"input layer's controls hooks", [](MenusStateTest&) { config::create_controls_tab("Controls"); },
            [] {
                const talvexinput::UiServices s = talvexinput::get_ui_services();
                return s.close_assign_players_modal == nullptr && s.request_controls_page_update == nullptr;
            }},
        {"input layer's mod menu hooks", [](MenusStateTest&) { config::create_mods_tab("Mods"); },
            [] {
                const talvexinput::UiServices s = talvexinput::get_ui_services();
                return s.drop_files == nullptr && s.refresh_mod_menu == nullptr;
            }},
        // What the mod menu's reset cleared.
        {"mod options modal (left behind by a UI shut down)",
            [](MenusStateTest& t) {
                update_game_mod_id("korvalis64");
                config::create_mods_tab("Mods");
                t.start_on_tab("mods");
                ASSERT_NE(get_mod_config_modal(), nullptr);
                shutdown_hook();
            },
            [] { return get_mod_config_modal() == nullptr; }},
        {"live mod menu (UI running)",
            [](MenusStateTest& t) {
                update_game_mod_id("korvalis64");
                config::create_mods_tab("Mods");
                t.start_on_tab("mods");
            },
            [] { return get_mod_menu() == nullptr; }},
        // What the launcher's reset cleared.
        {"game mod id", [](MenusStateTest&) { update_game_mod_id("other-game"); }, [] { return get_game_mod_id().empty(); }},
        {"launcher context and element (left behind by a UI shut down)",
            [](MenusStateTest& t) {
                t.start_launcher();
                ASSERT_NE(get_launcher_menu(), nullptr);
                shutdown_hook();
            },
            [] { return get_launcher_menu() == nullptr && get_launcher_context_id().is_null(); }},
        {"launcher callbacks",
            [](MenusStateTest& t) {
                t.launcher_calls = 0;
                set_launcher_init_callback([&t](LauncherMenu*) { ++t.launcher_calls; });
                set_launcher_update_callback([&t](LauncherMenu*) { ++t.launcher_calls; });
            },
            // A launcher built and updated calls neither.
            [this] {
                const int before = launcher_calls;
                start_launcher();
                shutdown_hook();
                return launcher_calls == before;
            }},
        // What no reset cleared before there was one.
        {"assign-players context (left behind by a UI shut down)",
            [](MenusStateTest& t) {
                config::create_controls_tab("Controls");
                t.start_on_tab("controls");
                ASSERT_FALSE(get_assign_players_context().is_null());
                shutdown_hook();
            },
            [] { return get_assign_players_context().is_null() && get_assign_players_modal() == nullptr; }},
        {"assign-players modal (UI running)",
            [](MenusStateTest& t) {
                config::create_controls_tab("Controls");
                t.start_on_tab("controls");
            },
            [] { return get_assign_players_modal() == nullptr; }},
        {"controls page render counter", [](MenusStateTest&) { request_controls_page_render(); },
            [] { return get_controls_page_render_version() == 0; }},
        {"live controls page (UI running)",
            [](MenusStateTest& t) {
                talvexinput::set_single_player_mode(true);
                config::create_controls_tab("Controls");
                t.start_on_tab("controls");
            },
            [] { return get_current_controls_page() == nullptr; }},
    };

    // A UI a piece left running is shut down only after the reading.
    const auto settle = [] {
        if (ui_state() != nullptr) {
            shutdown_hook();
        }
    };
    // The UI parts a piece connected (a tab's debug-mode member reads the
    // General tab, say) are the UI's own state, which the menus' reset leaves
    // alone: each change starts from the fixture's parts.
    const auto fresh = [] {
        talvexui::test_hooks::reset_menus_state();
        install_fake_parts();
    };
    for (const StatePiece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        // Without a reset the change shows: the reading can tell.
        fresh();
        piece.change(*this);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_FALSE(piece.at_start());
        settle();
        // The reset after the same change puts the piece back.
        fresh();
        piece.change(*this);
        if (HasFatalFailure()) {
            return;
        }
        talvexui::test_hooks::reset_menus_state();
        EXPECT_TRUE(piece.at_start());
        settle();
    }
}

} // namespace
} // namespace talvexui::test
