#pragma once
// The real launcher on a running UI without a GPU: a registered test game
// whose ROM is a romtools image, an application folder of the test's own, the
// file dialog answering with the path a test chooses, the config modal as a
// fake context that logs the tab it was asked for, and the real mod system
// with fixture mods written by modtools.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "menus_fixture.h"
#include "modtools/mod_builder.h"
#include "romtools/rom_builder.h"
#include "talvex/game_registry.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/run_state.h"
#include "talvexui/menus/game_mode_menu.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/ui_parts.h"

namespace talvexui::test {

class LauncherTest : public UiTest {
protected:
    void SetUp() override {
        start_ui = false;
        UiTest::SetUp();
        talvex::set_app_folder_path(app.path());
        std::filesystem::create_directories(app / "mods");
        mod_system = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(mod_system.get());
        talvex::set_project_version(talvex::Version {1, 4, 2, "-dev"});
        connect_launcher();
        UiParts parts = get_ui_parts();
        parts.open_file = [this] {
            ++dialogs;
            return chosen;
        };
        parts.set_config_tab = [this](const std::string& tab) { tabs.push_back(tab); };
        set_ui_parts(parts);
    }
    void TearDown() override {
        UiTest::TearDown();
        talvex::mods::test_hooks::set_mod_context(nullptr);
        mod_system.reset();
        talvex_test::reset_process_owners();
    }

    // Registers the test game (its ROM is `rom`); with `stored`, its ROM is
    // stored and found valid as at a program start. Without `digest_known`
    // the entry has no digest, as the program's has: the ROM is recognised by
    // its header's name.
    void register_game(bool stored, bool digest_known = true) {
        talvex::GameEntry entry;
        entry.rom_hash = digest_known ? rom.digest : 0;
        entry.internal_name = "KORVALIS-64";
        entry.display_name = "Korvalis 64";
        entry.game_id = "korvalis64.us";
        entry.mod_game_id = "korvalis64";
        talvex::register_game(entry);
        if (stored) {
            write_file(stored_rom(), rom.bytes);
            talvex::check_stored_roms();
        }
    }
    // Starts the UI (which builds the launcher) and draws one frame, which
    // shows the launcher.
    void start(std::uint32_t width = 1920, std::uint32_t height = 1080) {
        init_hook(nullptr, nullptr);
        frame(width, height);
    }

    LauncherMenu* launcher() const { return get_launcher_menu(); }
    GameOptionsMenu* rows() const { return launcher()->get_game_options_menu(); }
    GameOption* row(std::size_t index) const { return rows()->get_options().at(index); }

    // Delivers an event to an element inside the launcher context, as the
    // UI frame does.
    static void deliver(Element* element, const Event& event) {
        const ContextId context = get_launcher_context_id();
        const bool opened = context.open_if_not_already();
        element->handle_event(event);
        if (opened) {
            context.close();
        }
    }
    static void click(Element* element) { deliver(element, Event::click(0.0f, 0.0f)); }

    std::filesystem::path stored_rom() const { return app / "korvalis64.us.z64"; }
    static void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(file.is_open()) << path;
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good()) << path;
    }

    // A folder mod with a manifest for the test game.
    void add_mod(const std::string& id, bool custom_gamemode, const modtools::ModFiles& extra = {}) {
        modtools::ModFiles files = extra;
        files.emplace_back("mod.json", modtools::ModJson(id).set("custom_gamemode", custom_gamemode).text());
        modtools::write_folder_mod(app / "mods" / id, files);
    }
    // Scans the mods folder; the mod system knows the test game and another
    // one first, as the program registers its games before the scan.
    void scan_mods() {
        mod_system->register_game("korvalis64");
        mod_system->register_game("other-game");
        ::testing::internal::CaptureStdout();
        const auto errors = mod_system->scan_mod_folder(app / "mods");
        const std::string printed = ::testing::internal::GetCapturedStdout();
        for (const auto& error : errors) {
            ADD_FAILURE() << error.mod_path << ": error " << static_cast<int>(error.error) << " " << error.error_param << "\n" << printed;
        }
        mod_system->load_mods_config();
    }

    talvex_test::TempFolder app;
    talvex_test::TempFolder user_files;
    std::unique_ptr<talvex::mods::ModSystemContext> mod_system;
    const romtools::RomImage rom = romtools::RomBuilder().code_string(romtools::code_load_address, "game").build();
    std::filesystem::path chosen;
    int dialogs = 0;
    std::vector<std::string> tabs;
};

} // namespace talvexui::test
