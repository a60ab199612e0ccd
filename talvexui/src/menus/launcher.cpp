// The launcher: its context, root element, rows and their actions.

#include "talvexui/menus/launcher.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>

#include "menus_state_internal.h"
#include "talvex/game_registry.h"
#include "talvex/mods/mod_api.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvexui/button.h"
#include "talvexui/menus/game_mode_menu.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "talvexui/ui_state.h"

namespace talvexui {

namespace {

using detail::LauncherState;

// The launcher's area of the menus' state.
LauncherState& launcher_state() {
    // Returned by reference, so the callbacks, context, menu element and mod game id that the
    // functions of this file store are the same ones the others read back.
    return detail::menus_state().launcher;
}

// Update is missing from this mask although process_event handles it: a row asks for updates
// itself, with queue_update, when it gains the focus.
constexpr std::uint32_t game_option_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

// These names tie the styles registered in the constructor to the switches in process_event; a
// name changed on one side only would leave its style without effect.
constexpr std::string_view launcher_hover = "hover";
constexpr std::string_view launcher_focus = "focus";
constexpr std::string_view launcher_disabled = "disabled";

// Checks the game's stored ROM again before a start, as the game start will
// load it: a copy changed, cut short or removed since the program started
// would fail every start, and the row would offer the same start again. A
// copy that was read and does not match is deleted (check_stored_rom). The
// message to show when it does not load, else nothing.
std::optional<std::string> stored_rom_failure(const std::string& game_id) {
    const talvex::GameEntry* entry = talvex::find_game(game_id);
    if (entry == nullptr) {
        return std::nullopt; // no stored ROM of its own: the game start reports the unknown game
    }
    // True means the stored copy loads and the start may go on. A false result and a file system
    // error both continue below, where the file's presence on disk decides between the two
    // messages.
    try {
        if (talvex::check_stored_rom(*entry)) {
            return std::nullopt;
        }
    } catch (const std::filesystem::filesystem_error&) {
        // Not deleted: the file is still there, said below.
    }
    const std::filesystem::path path = talvex::stored_rom_path(game_id);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as a file
    // that is there. The overload with an error code reports through it instead of throwing, which
    // matters because this runs inside a click.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        return "The stored ROM " + path.string() + " could not be loaded. Please load the ROM again.";
    }
    return "The stored ROM could not be loaded and was deleted. Please load the ROM again.";
}

} // namespace

// ---- GameOption --------------------------------------------------------------------------------

GameOption::GameOption(
    ResourceId id, Element* parent, const std::string& option_text, std::function<void()> option_callback, GameOptionsMenuLayout layout)
    : Element(id, parent, game_option_events, "button", false), text(option_text), callback(std::move(option_callback)) {
    // The row is as wide as its menu, so the menu's layout reaches the label through
    // justify-content: Left puts the text at the row's start, Center in its middle and Right at
    // its end.
    set_opacity(1.0f);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        set_justify_content(JustifyContent::FlexStart);
        break;
    case GameOptionsMenuLayout::Center:
        set_justify_content(JustifyContent::Center);
        break;
    case GameOptionsMenuLayout::Right:
        set_justify_content(JustifyContent::FlexEnd);
        break;
    }
    set_height_auto();

    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);

    label = get_current_context().create_element<Label>(this, std::string_view(text), Typography {3});

    apply_default_style();

    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_color(ThemeColor::TextActive);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::TextActive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_background_color(ThemeColor::Transparent);
    // Registered under both names below, for a row that is hovered and disabled at once: it stays
    // half transparent and without the Elevated background of the hover style.
    hover_disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_background_color(ThemeColor::Transparent);

    add_style(&hover_style, launcher_hover);
    add_style(&focus_style, launcher_focus);
    add_style(&disabled_style, launcher_disabled);
    add_style(&hover_disabled_style, {launcher_hover, launcher_disabled});
}

void GameOption::apply_default_style() {
    // The look at rest, set on the row itself and not on a conditional style. The hover and focus
    // styles replace its background and text colour while their names are switched on, and the row
    // falls back to these values afterwards.
    set_width(100.0f, Unit::Percent);
    set_padding(16.0f);
    set_border_radius(theme_border_radius_small);
    set_background_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
}

void GameOption::set_option_text(const std::string& new_text) {
    text = new_text;
    label->set_text(text);
}

void GameOption::set_callback(std::function<void()> new_callback) {
    // An empty function is allowed and makes clicks do nothing. Do not call this from within the
    // row's own callback: process_event runs the stored function in place, and the assignment
    // would destroy it and its captures while it is still running.
    callback = std::move(new_callback);
}

void GameOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled() && callback) {
            callback();
        }
        break;
    case EventType::Focus: {
        const bool gained = std::get<EventFocus>(event.variant).active;
        set_style_enabled(launcher_focus, gained);
        if (gained) {
            // Asks for the Update event that the case below turns into the focus pulse. Losing the
            // focus asks for none.
            queue_update();
        }
        break;
    }
    case EventType::Hover:
        // A disabled row never gains the hover look, while the pointer leaving clears it whether
        // the row is enabled or not.
        set_style_enabled(launcher_hover, std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enabled_state(*this, std::get<EventEnable>(event.variant).active);
        break;
    case EventType::Update:
        pulse_focus_style(*this, focus_style);
        break;
    default:
        break;
    }
}

// ---- GameOptionsMenu ---------------------------------------------------------------------------

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string menu_game_id, std::string menu_mod_game_id,
    std::string menu_display_name, std::span<const std::uint8_t> menu_thumbnail, GameOptionsMenuLayout menu_layout)
    : Element(id, parent, 0u, "div", false), game_id(std::move(menu_game_id)), mod_game_id(std::move(menu_mod_game_id)),
      display_name(std::move(menu_display_name)), thumbnail(menu_thumbnail), rom_valid(talvex::is_rom_valid(game_id)), layout(menu_layout) {
    // rom_valid is asked for once, while the menu is constructed, and picks the first text of the
    // start row. After that start_or_select keeps it up to date: false when the stored ROM no
    // longer loads, true when a new one was stored.
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8.0f);
    set_align_items(AlignItems::Center);
    set_as_navigation_container(NavigationType::Vertical);
    set_nav_wrapping(true);
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        set_left(24.0f);
        set_bottom(24.0f);
        break;
    case GameOptionsMenuLayout::Center:
        // The left edge goes to the middle of the menu area and the translation takes back half of
        // the menu's own width. In an area 1000 dp wide the menu is 500 dp wide, starts at 500,
        // moves back by 250 and so covers 250 to 750.
        set_left(50.0f, Unit::Percent);
        set_bottom(25.0f, Unit::Percent);
        set_translate_2D(-50.0f, 0.0f, Unit::Percent);
        break;
    case GameOptionsMenuLayout::Right:
        set_right(24.0f);
        set_bottom(24.0f);
        break;
    }
}

GameOption* GameOptionsMenu::add_option(const std::string& text, std::function<void()> callback) {
    // Rows stack from top to bottom in the order of these calls. Each is created in the current
    // context, so one has to be open, and takes over the menu's layout for its text.
    GameOption* option = get_current_context().create_element<GameOption>(this, text, std::move(callback), layout);
    options.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_rom_text, const std::string& start_game_text) {
    // Created with an empty callback because the real one needs the row's own pointer, which
    // exists only after this call. Both texts are captured by value, since the click comes long
    // after the caller's strings may be gone, and both are needed because the row can change from
    // one to the other and back.
    GameOption* row = add_option(rom_valid ? start_game_text : load_rom_text, {});
    row->set_callback([this, row, start_game_text, load_rom_text] { start_or_select(row, start_game_text, load_rom_text); });
    row->set_as_primary_focus(true);
    get_current_context().set_autofocus_element(row);
    // Remembered so that close_game_mode_menu can give the focus back to this row.
    start_option = row;
    return row;
}

void GameOptionsMenu::start_or_select(GameOption* row, const std::string& start_game_text, const std::string& load_rom_text) {
    if (rom_valid) {
        // Checked at every start and not only when the menu is built, because the file can change
        // while the program runs. After a failure rom_valid is false, so the next click skips this
        // branch and opens the file dialog.
        if (const std::optional<std::string> failure = stored_rom_failure(game_id)) {
            // The row asks for the ROM again instead of repeating a start
            // that cannot load it.
            rom_valid = false;
            row->set_option_text(load_rom_text);
            show_error_box(failure->c_str());
            return;
        }
        // Set before the game modes are counted and before the game starts, so that the launcher's
        // current mod game id belongs to the game being started.
        update_game_mod_id(mod_game_id);
        if (talvex::mods::num_custom_gamemodes(mod_game_id, false) != 0) {
            if (LauncherMenu* launcher = launcher_state().element) {
                // With at least one custom game mode the click does not start the game: the
                // launcher stays visible and the game mode menu takes over. With a count of 0 the
                // game starts directly and the UI contexts are hidden.
                launcher->open_game_mode_menu(game_id, display_name, thumbnail);
            }
            return;
        }
        talvex::start_game(game_id, "");
        hide_all_contexts();
        return;
    }
    // Only a stored ROM changes the row; after a cancelled or failed choice it keeps its load text
    // and can be clicked again. The game is not started here either, that takes another click. The
    // start text is copied because this function's reference parameter must not be relied on once
    // the dialog answers.
    select_rom([this, row, start_game_text](bool stored) {
        if (!stored) {
            return;
        }
        rom_valid = true;
        const ContextId launcher = launcher_state().context;
        // The answer may arrive with the launcher context open or not, and changing the label
        // needs it open. Closing only when it was opened here leaves a context that the caller had
        // opened as it was.
        const bool opened_here = launcher.open_if_not_already();
        row->set_option_text(start_game_text);
        if (opened_here) {
            launcher.close();
        }
    });
}

void GameOptionsMenu::select_rom(std::function<void(bool)> done) {
    // Calls done once per answer of the dialog: true when the ROM was accepted and stored, false
    // when the user cancelled or the ROM was refused. Since done is called without a check, it
    // must not be empty. Cancelling shows no error box.
    open_file_dialog([this, done](bool chosen, const std::filesystem::path& path) {
        if (chosen) {
            const talvex::RomSelectionResult result = talvex::select_rom(path, game_id);
            if (result == talvex::RomSelectionResult::Good) {
                done(true);
                return;
            }
            // The result travels as an int, and an empty message means there is nothing to show.
            const std::string message = rom_selection_message(static_cast<int>(result), game_id);
            if (!message.empty()) {
                show_error_box(message.c_str());
            }
        }
        done(false);
    });
}

void GameOptionsMenu::open_config_tab(const std::string& tab_id) {
    // Happens even if there turns out to be no config modal; the check below comes before
    // hide_all_contexts, so in that case the launcher stays on screen.
    update_game_mod_id(mod_game_id);
    const UiParts parts = get_ui_parts();
    if (!parts.open_config_modal) {
        return; // no config modal: the row has nothing to open
    }
    if (parts.set_config_tab) {
        // The tab is chosen before the modal opens. It is optional: without this part the modal
        // still opens, on whatever tab it picks itself.
        parts.set_config_tab(tab_id);
    }
    // Must come before the modal is opened, or the modal's own context would be hidden together
    // with the others.
    hide_all_contexts();
    parts.open_config_modal();
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& text) {
    // The captured menu pointer stays valid for the row's lifetime, because the row is a child of
    // the menu and is destroyed with it.
    return add_option(text, [this] { open_config_tab("controls"); });
}

GameOption* GameOptionsMenu::add_settings_option(const std::string& text) {
    // The ids passed to open_config_tab are not the row texts: the Settings row opens the tab
    // "general". They have to match the ids the config modal knows.
    return add_option(text, [this] { open_config_tab("general"); });
}

GameOption* GameOptionsMenu::add_mods_option(const std::string& text) {
    return add_option(text, [this] { open_config_tab("mods"); });
}

GameOption* GameOptionsMenu::add_exit_option(const std::string& text) {
    return add_option(text, [] { talvex::quit_program(); });
}

void GameOptionsMenu::add_default_options() {
    add_start_game_or_load_rom_option("Load ROM", "Start Game");
    add_setup_controls_option("Controls");
    add_settings_option("Settings");
    add_mods_option("Mods");
    add_exit_option("Exit");
}

std::string rom_selection_message(int result, const std::string& game_id) {
    using talvex::RomSelectionResult;
    // Any int may be passed. Good and values without a case of their own end in the default and
    // give an empty string, which select_rom takes as no error box.
    switch (RomSelectionResult {result}) {
    case RomSelectionResult::FailedToRead:
        return "Failed to open ROM file.";
    case RomSelectionResult::NotARom:
        return "This is not a valid ROM file.";
    case RomSelectionResult::IncorrectRom:
        return "This ROM is not the correct game.";
    case RomSelectionResult::GameNotSupported:
        return "This game isn't supported yet.";
    case RomSelectionResult::IncorrectVersion:
        return "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version of the game.";
    case RomSelectionResult::GameNotRegistered:
        return "An unknown error has occurred.";
    case RomSelectionResult::StoreFailed:
        return "The ROM is correct, but it could not be stored as " + talvex::stored_rom_path(game_id).string() + ".";
    default:
        return {};
    }
}

// ---- LauncherMenu ------------------------------------------------------------------------------

LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId launcher_context)
    : Element(id, parent, 0u, "div", false), context(launcher_context) {
    set_position(Position::Relative);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_background_color(ThemeColor::Background1);

    // The first child created, so the title, the menu area and the version label come after it in
    // the element order.
    background_layer = context.create_element<Element>(this);
    background_layer->set_position(Position::Absolute);
    background_layer->set_top(0.0f);
    background_layer->set_left(0.0f);
    background_layer->set_height(100.0f, Unit::Percent);
    background_layer->set_width(100.0f, Unit::Percent);

    title_container = context.create_element<Element>(this);
    title_container->set_position(Position::Absolute);
    // The translation is relative to the container's own size, which follows the title through the
    // automatic width and height. The title's centre therefore lies at half the width and a
    // quarter of the height, however long the program's name is.
    title_container->set_top(25.0f, Unit::Percent);
    title_container->set_left(50.0f, Unit::Percent);
    title_container->set_translate_2D(-50.0f, -50.0f, Unit::Percent);
    title_container->set_width_auto();
    title_container->set_height_auto();
    Label* title = context.create_element<Label>(title_container, std::string_view(programconfig::get_program_name()), Typography {0});
    title->set_color(ThemeColor::Primary);

    menu_area = context.create_element<Element>(this);
    // Stretched by its four offsets, without a size of its own. As a positioned element it is also
    // what the options menu's offsets are measured from: the Left layout's 24 dp add to these 24,
    // which puts that menu 48 dp from the launcher's left and bottom edges.
    menu_area->set_position(Position::Absolute);
    menu_area->set_top(24.0f);
    menu_area->set_right(24.0f);
    menu_area->set_bottom(24.0f);
    menu_area->set_left(24.0f);

    // Appended, not "v" + a temporary: GCC 12 takes that for an overlapping
    // copy (-Wrestrict).
    version_label = context.create_element<Label>(this, std::string("v").append(talvex::project_version().to_string()), LabelStyle::Small);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4.0f);
    version_label->set_left(4.0f);
}

void LauncherMenu::remove_default_title() {
    // Makes a second call harmless, as the pointer is cleared once the container is gone. The
    // title label is a child of the container and goes with it.
    if (title_container == nullptr) {
        return;
    }
    remove_child(title_container->get_resource_id(), true);
    title_container = nullptr;
}

GameOptionsMenu* LauncherMenu::init_game_options_menu(std::string game_id, std::string mod_game_id, std::string display_name,
    std::span<const std::uint8_t> thumbnail, GameOptionsMenuLayout layout) {
    if (game_options_menu != nullptr) {
        // Destroyed, not only detached: nothing else refers to it, and a
        // detached element would outlive its parent's child list.
        menu_area->remove_child(game_options_menu->get_resource_id(), true);
    }
    // Only one options menu exists at a time, and pointers to an earlier one or to its rows are
    // invalid after this call. mod_game_id is passed on without a move because it is used again
    // just below.
    game_options_menu = get_current_context().create_element<GameOptionsMenu>(
        menu_area, std::move(game_id), mod_game_id, std::move(display_name), thumbnail, layout);
    update_game_mod_id(mod_game_id);
    return game_options_menu;
}

void LauncherMenu::open_game_mode_menu(std::string game_id, std::string display_name, std::span<const std::uint8_t> thumbnail) {
    if (game_options_menu != nullptr) {
        // Hidden and not destroyed, so that close_game_mode_menu can bring back the same menu with
        // its rows and their state.
        game_options_menu->hide();
    }
    // Created at the first opening, in the current context, and kept from then on; later openings
    // only hand it the game to show.
    if (game_mode_menu == nullptr) {
        game_mode_menu = get_current_context().create_element<GameModeMenu>(this);
    }
    game_mode_menu->set_game(std::move(game_id), std::move(display_name), thumbnail);
}

void LauncherMenu::close_game_mode_menu() {
    if (game_mode_menu != nullptr) {
        game_mode_menu->hide();
        // The menu element itself stays for the next opening; only its thumbnails are given up
        // while it is hidden.
        game_mode_menu->release_thumbnails();
    }
    if (game_options_menu != nullptr) {
        // Shown again before its start row takes the focus. A menu built without a start row is
        // shown too, but the focus is then not set here.
        game_options_menu->show();
        if (GameOption* start = game_options_menu->get_start_option()) {
            start->focus();
        }
    }
}

// ---- The launcher context ----------------------------------------------------------------------

void init_launcher() {
    LauncherState& state = launcher_state();
    state.context = create_context();
    state.context.open();
    // Stored in the state before the callback runs, so code called from there can already reach
    // the menu through get_launcher_menu.
    state.element = state.context.create_element<LauncherMenu>(state.context.get_root_element(), state.context);
    // The callback replaces the default set-up entirely: with one set, no options menu is built
    // unless it builds one. It has to be set before this function runs, since it is read only
    // here.
    if (state.init_callback) {
        state.init_callback(state.element);
    } else {
        default_launcher_init(state.element);
    }
    state.context.close();
}

void update_launcher() {
    LauncherState& state = launcher_state();
    // Opened around the callback so that it may create and change the launcher's elements. The
    // launcher must have been initialised before, as the context and the element come from
    // init_launcher.
    state.context.open();
    if (state.update_callback) {
        state.update_callback(state.element);
    }
    state.context.close();
}

ContextId get_launcher_context_id() {
    return launcher_state().context;
}

LauncherMenu* get_launcher_menu() {
    return launcher_state().element;
}

void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback) {
    launcher_state().init_callback = std::move(callback);
}

void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback) {
    launcher_state().update_callback = std::move(callback);
}

void default_launcher_init(LauncherMenu* launcher) {
    const std::vector<talvex::GameEntry> games = talvex::registered_games();
    if (games.empty()) {
        throw std::runtime_error("The launcher needs a registered game: register_game was not called before the UI started.");
    }
    // The default launcher offers one game, the first of the list, even if more are registered.
    const talvex::GameEntry& game = games.front();
    GameOptionsMenu* menu =
        launcher->init_game_options_menu(game.game_id, game.mod_game_id, game.display_name, game.thumbnail, GameOptionsMenuLayout::Center);
    update_game_mod_id(game.mod_game_id);
    menu->add_default_options();
}

void connect_launcher() {
    // Starts from the parts already registered and replaces only the three launcher entries, so
    // that what others have connected is kept.
    UiParts parts = get_ui_parts();
    parts.init_launcher = &init_launcher;
    parts.update_launcher = &update_launcher;
    parts.get_launcher_context_id = &get_launcher_context_id;
    set_ui_parts(parts);
}

void update_game_mod_id(const std::string& id) {
    launcher_state().game_mod_id = id;
}

std::string& get_game_mod_id() {
    // A reference to the stored string itself: it shows later calls of update_game_mod_id, and
    // writing through it changes the id for everyone. Copy it to keep the present value.
    return launcher_state().game_mod_id;
}

} // namespace talvexui
