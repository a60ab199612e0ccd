// The mods tab end to end in a real window: a temporary application folder
// with fixture mods (one with the texture-pack switch among its options, one
// that depends on another, one with a PNG thumbnail, one whose name holds
// markup), the real mod system (scan and the saver of "mods.json"), the UI
// through its own hooks, and every input an SDL event that the input layer's
// pump hands over as the main thread does. Drops arrive the same way (drop
// begin, files, drop complete) and run on this, the main, thread. Pictures
// of the list, of a dependency's note and of the overwrite question are
// compared with reviewed goldens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "file_test_support.h"
#include "menus/menus_fixture.h"
#include "modtools/mod_builder.h"
#include "nucleon/time_source.h"
#include "restart_child.h"
#include "talvex/game_registry.h"
#include "talvex/mods/code_handle.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_context.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvexinput/devices.h"
#include "talvexinput/events.h"
#include "talvexinput/input_config.h"
#include "talvexinput/input_state.h"
#include "talvexinput/players.h"
#include "talvexinput/ui_services.h"
#include "talvexui/menus/config_registry.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/menus/menus_state.h"
#include "talvexui/menus/mod_menu.h"
#include "talvexui/menus/modal.h"
#include "talvexui/prompt.h"
#include "talvexui/renderer_context.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_parts.h"
#include "window/hooked_ui_fixture.h"

namespace talvexui::test {
namespace {

namespace fs = std::filesystem;
using modtools::ModJson;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint64_t mods_window_ms = 1'000'000;

::testing::AssertionResult matches_mods_golden(const vantil::test::Image& picture, const std::string& name) {
    return vantil::test::matchesGolden(picture, std::string(TALVEXUI_MENUS_GOLDEN) + "/" + name + ".png", name, {.tolerance = 6});
}

const char* const mods_fixture_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                      R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/></svg>)";

// Every file and folder under `root` (relative paths), to show that a drop
// wrote nothing outside the mods folder.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The fixture mods, as the program would find them in its folder.
void write_fixture_mods(const fs::path& mods) {
    auto folder_mod = [&](const ModJson& manifest, modtools::ModFiles files = {}) {
        files.emplace_back("mod.json", manifest.text());
        modtools::write_folder_mod(mods / manifest.value().at("id").get<std::string>(), files);
    };
    folder_mod(ModJson("a_textures")
                   .set("display_name", "HD Textures")
                   .set("short_description", "Sharper walls.")
                   .set("enabled_by_default", false)
                   .option({{"id", "_talvex_texture_pack_enabled"}, {"name", "Use the textures"}, {"type", "Bool"}, {"default", false}}));
    folder_mod(ModJson("b_addon")
                   .set("display_name", "Add-on")
                   .set("short_description", "Needs the base.")
                   .set("enabled_by_default", false)
                   .set("dependencies", {"c_base:1.0.0"}));
    folder_mod(ModJson("c_base").set("display_name", "Base Library").set("enabled_by_default", false));
    vantil::test::Image picture(16, 16, {40, 160, 220, 255});
    picture.fillRect(4, 4, 8, 8, {250, 200, 40, 255});
    const fs::path png = mods.parent_path() / "thumb.png";
    vantil::test::writePng(png.string(), picture);
    folder_mod(
        ModJson("d_picture").set("display_name", "Pictured").set("short_description", "Has a thumbnail.").set("version", "2.0.1-beta"),
        {{"thumb.png", talvex_test::read_text(png)}});
    fs::remove(png);
    folder_mod(ModJson("e_markup").set("display_name", "<b>Bold</b> & co").set("short_description", "<i>not markup</i>"));
}

class ModMenuWindowTest : public HookedUiTest {
protected:
    void SetUp() override {
        talvexui::test_hooks::reset_menus_state();
        start(960, 540, &clock, nullptr);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        sdl_started = true;
        talvexinput::test_hooks::reset_input_state();
        talvexinput::load_input_config(assets.root / "no-controls.json");
        talvexinput::set_single_player_mode(true);
        install_input_hooks();
        for (const char* name : {"icons/Reset.svg", "icons/Quit.svg", "icons/X.svg"}) {
            fs::create_directories((assets.root / "assets" / name).parent_path());
            assets.write(name, mods_fixture_icon);
        }
        talvex::set_app_folder_path(app.path());
        fs::create_directories(app / "mods");
        fs::create_directories(app / "mod_config");
        fs::create_directories(app / "drop");
        write_fixture_mods(app / "mods");
        mod_system = std::make_unique<talvex::mods::ModSystemContext>();
        talvex::mods::test_hooks::set_mod_context(mod_system.get());
        // As the runtime's start does before its scan.
        mod_system->set_mods_config_path(app / "mods.json");
        mod_system->set_mod_config_directory(app / "mod_config");
        mod_system->register_game("korvalis64");
        ::testing::internal::CaptureStdout();
        talvex::scan_mods();
        EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::Not(HasSubstr("Error opening mod")));
        update_game_mod_id("korvalis64");
        config::create_mods_tab("Mods");
        config::finalize();
    }

    void TearDown() override {
        if (sdl_started) {
            talvexinput::test_hooks::reset_input_state();
        }
        HookedUiTest::TearDown();
        if (sdl_started) {
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        talvexui::test_hooks::reset_menus_state();
        talvex::mods::test_hooks::set_mod_context(nullptr);
        mod_system.reset();
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // The main thread's pump: SDL's queue through the input layer.
    static void pump() { talvexinput::poll_sdl_events(); }
    void key(SDL_Keycode keycode, SDL_Scancode scancode) {
        SDL_Event down = UiTest::key_down(keycode, scancode);
        push(down);
        SDL_Event up = down;
        up.type = SDL_KEYUP;
        up.key.state = SDL_RELEASED;
        push(up);
        pump();
        frames(1);
    }
    void mouse_event(Uint32 type, float x, float y) {
        push(type == SDL_MOUSEMOTION ? UiTest::mouse_motion(static_cast<int>(x), static_cast<int>(y))
                                     : UiTest::mouse_button(type, static_cast<int>(x), static_cast<int>(y)));
        pump();
        frames(1);
    }
    void click(const Element* element) {
        const auto [x, y] = centre(element);
        mouse_event(SDL_MOUSEMOTION, x, y);
        mouse_event(SDL_MOUSEBUTTONDOWN, x, y);
        mouse_event(SDL_MOUSEBUTTONUP, x, y);
    }
    static std::pair<float, float> centre(const Element* element) {
        const uiengine::Element* e = element->get_rml_element();
        return {e->absolute_offset().x + e->box_size().x / 2.0f, e->absolute_offset().y + e->box_size().y / 2.0f};
    }
    // Drop begin, one drop-file event per path, drop complete; then the pump.
    void drop(const std::vector<fs::path>& paths) {
        SDL_Event begin {};
        begin.type = SDL_DROPBEGIN;
        push(begin);
        for (const fs::path& path : paths) {
            SDL_Event file {};
            file.type = SDL_DROPFILE;
            const std::u8string text = path.u8string(); // SDL names dropped files in UTF-8
            file.drop.file = SDL_strdup(reinterpret_cast<const char*>(text.c_str()));
            push(file);
        }
        SDL_Event complete {};
        complete.type = SDL_DROPCOMPLETE;
        push(complete);
        pump();
        frames(2);
    }

    vantil::test::Image settle_and_grab(const std::string& name) {
        frames(4);
        return window->grabPresented(name);
    }
    Element* focused() {
        const ContextId context = config::get_config_modal_context_id();
        context.open();
        Element* element = context.get_focused_element();
        context.close();
        return element;
    }
    std::string focused_kind() {
        Element* element = focused();
        return element == nullptr ? "(none)" : std::string(element->get_type_name());
    }
    ModMenu* menu() const { return get_mod_menu(); }
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const talvex::mods::ModDetails& details : menu()->get_mod_details()) {
            ids.push_back(details.mod_id);
        }
        return ids;
    }
    std::string prompt_text(Label* label) {
        frames(1);
        return shown_text(label);
    }
    bool prompt_shown() const { return is_context_shown(get_prompt_context()); }

    nucleon::ManualTimeSource clock;
    bool sdl_started = false;
    talvex_test::TempFolder app;
    std::unique_ptr<talvex::mods::ModSystemContext> mod_system;
};

TEST_F(ModMenuWindowTest, ModsAreListedEnabledOrderedConfiguredAndInstalled) {
    Ostrel::getInitHook()(renderInterface.get(), device.get());
    ASSERT_NE(ui_state(), nullptr);
    mouse_event(SDL_MOUSEMOTION, 5, 5);
    clock.advance_to(1000 * mods_window_ms);
    config::set_config_tab("mods");
    get_ui_parts().open_config_modal();
    frames(2);
    ASSERT_NE(menu(), nullptr);
    ASSERT_THAT(listed(), ElementsAre("a_textures", "b_addon", "c_base", "d_picture", "e_markup"));
    EXPECT_EQ(shown_text(menu()->get_entries()[4]->get_view()->get_name_label()), "&lt;b&gt;Bold&lt;/b&gt; &amp; co");
    EXPECT_TRUE(matches_mods_golden(settle_and_grab("mods_list"), "mods_list"));

    // Keys: down into the list, down to the add-on, over to its switch, on.
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    ASSERT_EQ(menu()->get_selection(), 1) << focused_kind();
    key(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    ASSERT_EQ(focused(), menu()->get_details_panel()->get_enable_toggle()) << focused_kind();
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(talvex::mods::is_mod_enabled("b_addon"));
    EXPECT_TRUE(talvex::mods::is_mod_auto_enabled("c_base"));
    // Back to the list and down to the dependency: checked, not usable,
    // with its note.
    key(SDLK_LEFT, SDL_SCANCODE_LEFT);
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    ASSERT_EQ(menu()->get_selection(), 2) << focused_kind();
    ModDetailsPanel* panel = menu()->get_details_panel();
    EXPECT_TRUE(panel->get_enable_toggle()->is_checked());
    EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
    clock.advance_by(400 * mods_window_ms); // the add-on's switch has slid
    frames(1);
    EXPECT_EQ(shown_text(panel->get_note_label()), "A currently enabled mod requires this mod");
    EXPECT_TRUE(matches_mods_golden(settle_and_grab("mods_dependency"), "mods_dependency"));

    // The pointer drags the last mod up two places.
    {
        const auto [x, y] = centre(menu()->get_entries()[4]);
        const float step = menu()->get_entries()[4]->get_rml_element()->absolute_offset().y -
            menu()->get_entries()[3]->get_rml_element()->absolute_offset().y;
        mouse_event(SDL_MOUSEMOTION, x, y);
        mouse_event(SDL_MOUSEBUTTONDOWN, x, y);
        mouse_event(SDL_MOUSEMOTION, x, y - 4.0f);
        mouse_event(SDL_MOUSEMOTION, x, y - 2.0f * step);
        EXPECT_EQ(menu()->get_drop_index(), 2u);
        mouse_event(SDL_MOUSEBUTTONUP, x, y - 2.0f * step);
    }
    const std::vector<std::string> order = {"a_textures", "b_addon", "e_markup", "c_base", "d_picture"};
    EXPECT_EQ(listed(), order);
    EXPECT_EQ(menu()->get_selection(), 2);

    // Configure the texture mod: its switch by keys, then Back.
    talvexui::renderer::test_hooks::take_texture_pack_actions();
    {
        // The wheel over the list scrolls back to its top.
        const auto [x, y] = centre(menu()->get_entries()[2]);
        mouse_event(SDL_MOUSEMOTION, x, y);
        SDL_Event wheel {};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = 10;
        push(wheel);
        pump();
        frames(3);
    }
    click(menu()->get_entries()[0]);
    ASSERT_EQ(menu()->get_selection(), 0) << focused_kind();
    click(panel->get_configure_button());
    Modal* options = get_mod_config_modal();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->get_is_open());
    key(SDLK_DOWN, SDL_SCANCODE_DOWN);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_EQ(
        talvex::mods::get_mod_config("a_textures")->get_option_value("_talvex_texture_pack_enabled"), talvex::config::ConfigValue {true});
    key(SDLK_F15, SDL_SCANCODE_F15); // Back: to the Back button
    key(SDLK_F15, SDL_SCANCODE_F15); // Back on the Back button: closes
    EXPECT_FALSE(options->get_is_open());
    const nlohmann::json saved = nlohmann::json::parse(talvex_test::read_text(app / "mod_config" / "a_textures.json"));
    EXPECT_EQ(saved.dump().find("\"_talvex_texture_pack_enabled\":true") != std::string::npos, true) << saved.dump();
    const auto actions = talvexui::renderer::test_hooks::take_texture_pack_actions();
    ASSERT_EQ(actions.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<talvexui::renderer::TexturePackEnable>(actions[0]));
    EXPECT_EQ(std::get<talvexui::renderer::TexturePackEnable>(actions[0]).mod_id, "a_textures");

    // "mods.json" once the saver has been quiet for its second. The saver
    // may have written an earlier state before the drag (when it wakes
    // depends on the scheduler), so the wait is for the file to show the
    // final state, not merely to exist; the deadline only ends a run that
    // never gets there.
    clock.advance_by(2000 * mods_window_ms);
    const fs::path list_file = app / "mods.json";
    const auto shows_final_state = [](const std::string& text) {
        return text.find("b_addon") != std::string::npos && text.find("\"e_markup\"") < text.find("\"c_base\"");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    nlohmann::json list;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(list_file)) {
            list = nlohmann::json::parse(talvex_test::read_text(list_file), nullptr, false);
            if (list.is_object() && shows_final_state(list.dump())) {
                break;
            }
        }
        std::this_thread::yield();
    }
    const std::string list_text = list.dump();
    EXPECT_NE(list_text.find("b_addon"), std::string::npos) << list_text;
    EXPECT_LT(list_text.find("\"e_markup\""), list_text.find("\"c_base\"")) << list_text;

    // A restart: a process of its own scans the folder and lists the mods.
    {
        std::string joined = "TALVEX_MODS_ORDER=";
        for (const std::string& id : order) {
            joined += id + ",";
        }
        menus_window::run_test_in_child(
            "ModMenuRestartTest.DISABLED_TheOrderIsKept", {"TALVEX_MODS_FOLDER=" + app.path().string(), joined});
    }

    // Drops: a new mod installs and is listed.
    const fs::path drops = app / "drop";
    const auto new_mod = [&](const std::string& version) {
        modtools::write_zip_mod(
            drops / "f_new.ntm", {{"mod.json", ModJson("f_new").set("display_name", "Newcomer").set("version", version).text()}});
        return drops / "f_new.ntm";
    };
    drop({new_mod("1.0.0")});
    EXPECT_FALSE(prompt_shown());
    frames(2);
    EXPECT_THAT(listed(), ::testing::Contains("f_new"));
    EXPECT_TRUE(fs::exists(app / "mods" / "f_new.ntm"));

    // A newer version asks; Overwrite (left of the focused Cancel) replaces.
    drop({new_mod("1.1.0")});
    ASSERT_TRUE(prompt_shown());
    EXPECT_EQ(prompt_text(talvexui::test_hooks::prompt_content_label()), "Newcomer (1.0.0 -&gt; 1.1.0)");
    EXPECT_TRUE(matches_mods_golden(settle_and_grab("mods_overwrite"), "mods_overwrite"));
    key(SDLK_LEFT, SDL_SCANCODE_LEFT);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_FALSE(prompt_shown());
    frames(2);
    EXPECT_EQ(talvex::mods::get_details_for_mod("f_new").value_or(talvex::mods::ModDetails {}).version.to_string(), "1.1.0");

    // Hostile drops: each refused with its message, nothing written at all.
    const fs::path outside = app / "outside";
    fs::create_directories(outside);
#ifndef _WIN32
    // (Windows lets only privileged processes make symbolic links, and the
    // C++ library there makes none: the drop through a link is left out.)
    fs::create_directory_symlink(outside, app / "mods" / "link");
#endif
    const std::string mod_zip_bytes = [&] {
        modtools::write_zip_mod(app / "scratch.zip", {{"mod.json", ModJson("evil").text()}});
        std::string bytes = talvex_test::read_text(app / "scratch.zip");
        fs::remove(app / "scratch.zip");
        return bytes;
    }();
    const std::string lib_ext(talvex::mods::native_library_extension);
    struct Hostile {
        std::string file;
        modtools::ModFiles members; // empty: a plain file
        std::string message;
    };
    std::vector<Hostile> hostile = {
        {"parent.zip", {{"../x.ntm", mod_zip_bytes}}, "No mods found in parent.zip."},
        {"absolute.zip", {{"/abs.ntm", mod_zip_bytes}}, "No mods found in absolute.zip."},
        {"native" + lib_ext, {}, "must be installed without extracting"},
        {"damaged.ntm", {{"mod.json", ModJson("damaged").text()}}, "damaged.ntm"},
    };
#ifndef _WIN32
    hostile.push_back({"through_link.zip", {{"link/through.ntm", mod_zip_bytes}}, "No mods found in through_link.zip."});
#endif
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.file);
        const fs::path path = drops / h.file;
        if (h.members.empty()) {
            talvex_test::write_text(path, "not a library");
        } else {
            modtools::write_zip_mod(path, h.members);
        }
        if (h.file == "damaged.ntm") {
            modtools::corrupt_member_checksum(path, "mod.json");
        }
        const std::vector<std::string> before = tree(app.path());
        drop({path});
        ASSERT_TRUE(prompt_shown());
        EXPECT_EQ(prompt_text(talvexui::test_hooks::prompt_header_label()), "Error Installing Mods");
        EXPECT_THAT(prompt_text(talvexui::test_hooks::prompt_content_label()), HasSubstr(h.message));
        EXPECT_EQ(tree(app.path()), before);
        EXPECT_TRUE(fs::is_empty(outside));
        key(SDLK_RETURN, SDL_SCANCODE_RETURN); // OK
        EXPECT_FALSE(prompt_shown());
    }

    Ostrel::getShutdownHook()();
    EXPECT_TRUE(error_boxes().empty());
    expectNoValidationErrors();
}

// Run by the test above in a process of its own: the mods folder it left is
// scanned again and the menu lists the mods in the order it saved.
class ModMenuRestartTest : public UiTest {
protected:
    void SetUp() override {
        talvexui::test_hooks::reset_menus_state();
        start_ui = false;
        UiTest::SetUp();
    }
    void TearDown() override {
        UiTest::TearDown();
        talvexui::test_hooks::reset_menus_state();
        talvex::mods::test_hooks::set_mod_context(nullptr);
    }
};

TEST_F(ModMenuRestartTest, DISABLED_TheOrderIsKept) {
    const char* folder = std::getenv("TALVEX_MODS_FOLDER");
    const char* order = std::getenv("TALVEX_MODS_ORDER");
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(order, nullptr);
    talvex::set_app_folder_path(folder);
    talvex::mods::ModSystemContext mods;
    talvex::mods::test_hooks::set_mod_context(&mods);
    mods.register_game("korvalis64");
    mods.set_mods_config_path(std::filesystem::path(folder) / "mods.json");
    mods.set_mod_config_directory(std::filesystem::path(folder) / "mod_config");
    talvex::scan_mods();
    update_game_mod_id("korvalis64");
    config::create_mods_tab("Mods");
    config::finalize();
    init_hook(nullptr, nullptr);
    config::set_config_tab("mods");
    config::open_config_modal();
    frame(960, 540);
    frame(960, 540);
    ASSERT_NE(get_mod_menu(), nullptr);
    std::string listed;
    for (const talvex::mods::ModDetails& details : get_mod_menu()->get_mod_details()) {
        listed += details.mod_id + ",";
    }
    EXPECT_EQ(listed, order);
    EXPECT_TRUE(talvex::mods::is_mod_enabled("b_addon"));
    shutdown_hook();
    talvex::mods::test_hooks::set_mod_context(nullptr);
}

} // namespace
} // namespace talvexui::test
