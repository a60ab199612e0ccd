#pragma once
// The mod menu on the real settings registry and the real mod system: an
// application folder of the test's own with a "mods" folder that tests fill
// with modtools fixture mods, the mods tab registered as the program does,
// and helpers that run steps with the settings dialog's context open, as the
// UI frame does for its events.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "modtools/mod_builder.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/run_state.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/prompt.h"
#include "talvexui/ui_context.h"

namespace talvexui::test {

class ModMenuTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        std::filesystem::create_directories(mods_folder());
        std::filesystem::create_directories(app / "mod_config");
        mod_system = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(mod_system.get());
        // A content kind that may not change while a game runs.
        mod_system->register_content_type(talvex::mods::ModContentType {"fixed.bin", false, {}, {}, {}});
        mod_system->register_game("korvalis64");
        update_game_mod_id("korvalis64");
        config::create_mods_tab("Mods");
        config::finalize();
    }
    void TearDown() override {
        ConfigTest::TearDown();
        talvex::game_status() = talvex::game_status_launcher;
        talvex::mods::test_hooks::set_mod_context(nullptr);
        mod_system.reset();
        talvexinput::set_ui_services({});
    }

    std::filesystem::path mods_folder() const { return app / "mods"; }

    // A folder mod for the test game.
    void add_mod(const modtools::ModJson& manifest, const modtools::ModFiles& extra = {}) {
        modtools::ModFiles files = extra;
        files.emplace_back("mod.json", manifest.text());
        const std::string id = manifest.value().at("id").get<std::string>();
        modtools::write_folder_mod(mods_folder() / id, files);
    }
    // The mods folder scanned as at a program start.
    void scan() {
        ::testing::internal::CaptureStdout();
        const auto errors = mod_system->scan_mod_folder(mods_folder());
        const std::string printed = ::testing::internal::GetCapturedStdout();
        for (const auto& error : errors) {
            ADD_FAILURE() << error.mod_path << ": error " << static_cast<int>(error.error) << " " << error.error_param << "\n" << printed;
        }
        mod_system->load_mods_config();
    }

    // Starts the UI and shows the mods tab; one more frame builds the menu.
    void open_mods_tab() {
        start();
        config::set_config_tab("mods");
        config::open_config_modal();
        frame();
        frame();
        ASSERT_NE(get_mod_menu(), nullptr);
    }
    ModMenu* menu() const { return get_mod_menu(); }
    ModDetailsPanel* panel() const { return menu()->get_details_panel(); }

    // Runs the step with the settings dialog's context open.
    template <typename Step>
    static void in_dialog(Step&& step) {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        step();
        context.close();
    }
    // Delivers an event to an element of the settings dialog.
    static void deliver(Element* element, const Event& event) {
        in_dialog([&] { element->handle_event(event); });
    }

    // The ids of the listed mods, in list order.
    std::vector<std::string> listed_ids() const {
        std::vector<std::string> ids;
        for (const talvex::mods::ModDetails& details : menu()->get_mod_details()) {
            ids.push_back(details.mod_id);
        }
        return ids;
    }
    // The mod system's own order for the game.
    static std::vector<std::string> mod_order() {
        std::vector<std::string> ids;
        for (const talvex::mods::ModDetails& details : talvex::mods::get_mod_details("korvalis64")) {
            ids.push_back(details.mod_id);
        }
        return ids;
    }

    std::unique_ptr<talvex::mods::ModSystemContext> mod_system;
};

} // namespace talvexui::test
