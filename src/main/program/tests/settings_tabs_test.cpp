// The program's settings tabs: the start-up step that adds the game options
// registers General, Graphics, Controls and Sound in that order, loads their
// files (a fresh Sound file holds the full volume), and hands the input layer
// and the UI the controls page's and the assign-players modal's hooks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform_testing.h"
#include "program/program.h"
#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvexinput/input_state.h"
#include "talvexinput/profiles.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/controls_tabs.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_parts.h"

namespace {

class ProgramSettingsTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = platform_testing::make_temporary_folder("talvex_settings_tabs_");
        talvex::set_app_folder_path(folder);
        talvexui::test_hooks::reset_menus_state();
        talvexinput::test_hooks::reset_input_state();
    }
    void TearDown() override {
        talvexui::test_hooks::reset_menus_state();
        talvexinput::test_hooks::reset_input_state();
        talvexui::set_ui_parts({});
        talvex::test_hooks::reset_core_state();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(ProgramSettingsTabsTest, TabsInTheirOrderWithTheControlsHooksAndTheFullVolume) {
    shell::default_startup_operations().add_game_options();
    std::vector<std::string> ids;
    for (const talvexui::config::TabEntry& entry : talvexui::config::get_tab_entries()) {
        ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string> {"general", "graphics", "controls", "sound", "mods"}));
    EXPECT_EQ(talvexui::config::get_main_volume(), 100.0);
    const talvexinput::UiServices services = talvexinput::get_ui_services();
    EXPECT_NE(services.request_controls_page_update, nullptr);
    EXPECT_NE(services.close_assign_players_modal, nullptr);
    EXPECT_TRUE(static_cast<bool>(talvexui::get_ui_parts().init_assign_players_modal));
}

} // namespace
