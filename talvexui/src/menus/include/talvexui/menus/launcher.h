#pragma once
// The launcher: the program's first screen. One UI context holds the
// LauncherMenu (a full-window element with a background layer for the
// application's decoration, the program's name as title, an inset menu area
// and the version at the bottom left), whose GameOptionsMenu lists the rows of
// the registered game: the start row ("Load ROM" until a valid ROM is
// stored, then "Start Game"), "Controls", "Settings", "Mods" and "Exit".
//
// The start row lets the user choose the ROM file (the file dialog of the UI
// parts) and stores it through the runtime's check, with one message box for
// every refusal; once a ROM is stored it starts the game, or opens the
// game-mode menu (game_mode_menu.h) when enabled mods offer custom game modes.
// "Controls", "Settings" and "Mods" open the config modal on their tab through
// the UI parts; "Exit" quits the program.
//
// The application dresses the launcher through two callbacks set before the
// renderer starts: the init callback (once, after the launcher element exists;
// default_launcher_init without one) and the update callback (every frame the
// launcher is shown). connect_launcher stores the launcher's members in the UI
// parts so that the UI's start and frame hooks drive it.
//
// Threads: everything runs on the UI thread inside the launcher context,
// except the setters of the callbacks and connect_launcher (main thread,
// before the renderer starts).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "talvexui/element.h"
#include "talvexui/style.h"

namespace talvexui {

class GameModeMenu;
class LauncherMenu;

// Placement of the game-options menu and alignment of its rows' text.
enum class GameOptionsMenuLayout : std::int32_t { Left = 0, Center = 1, Right = 2 };

// One launcher row: a focusable button with one line of text. Dimmed and
// transparent at rest, an elevated background and bright text when hovered
// or focused (the focused row's text pulses), half transparent and
// unreachable when disabled.
class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, const std::string& text, std::function<void()> callback, GameOptionsMenuLayout layout);

    // Shows the text from the next UI frame on; callback, focus and styles
    // stay.
    void set_option_text(const std::string& text);
    void set_callback(std::function<void()> new_callback);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameOption"; }

    const std::string& get_text() const { return text; }
    Label* get_label() const { return label; }
    // The looks of the two highlighted states, which the application may
    // restyle (its launcher makes their backgrounds transparent).
    Style& get_hover_style() { return hover_style; }
    Style& get_focus_style() { return focus_style; }

private:
    void apply_default_style();

    std::string text;
    std::function<void()> callback;
    Label* label = nullptr;
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    Style hover_disabled_style {ResourceId {}};
};

// The column of rows of one registered game.
class GameOptionsMenu : public Element {
public:
    // Reads whether the game's stored ROM was valid at start-up.
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id, std::string display_name,
        std::span<const std::uint8_t> thumbnail, GameOptionsMenuLayout layout);

    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    // A row with the menu's layout as the last child, in the context open on
    // the calling thread.
    GameOption* add_option(const std::string& text, std::function<void()> callback);
    // The start row: the start-game text with a valid ROM, else the load-ROM
    // text; the menu's primary focus and the context's autofocus element. A
    // start whose stored ROM no longer loads says so, deletes the stored copy
    // when it was read and does not match, and turns the row back to the
    // load-ROM text.
    GameOption* add_start_game_or_load_rom_option(const std::string& load_rom_text, const std::string& start_game_text);
    // Rows that open the config modal's "controls", "general" and "mods" tab.
    GameOption* add_setup_controls_option(const std::string& text);
    GameOption* add_settings_option(const std::string& text);
    GameOption* add_mods_option(const std::string& text);
    // A row that quits the program.
    GameOption* add_exit_option(const std::string& text);
    // "Load ROM"/"Start Game", "Controls", "Settings", "Mods", "Exit".
    void add_default_options();

    const std::vector<GameOption*>& get_options() const { return options; }
    GameOption* get_start_option() const { return start_option; }
    const std::string& get_game_id() const { return game_id; }
    const std::string& get_mod_game_id() const { return mod_game_id; }
    bool is_rom_valid() const { return rom_valid; }
    GameOptionsMenuLayout get_layout() const { return layout; }

private:
    void start_or_select(GameOption* row, const std::string& start_game_text, const std::string& load_rom_text);
    // Opens the file dialog and checks the chosen file as the game's ROM;
    // `done` gets true exactly when it was stored.
    void select_rom(std::function<void(bool)> done);
    void open_config_tab(const std::string& tab_id);

    std::vector<GameOption*> options;
    GameOption* start_option = nullptr;
    std::string game_id;
    std::string mod_game_id;
    std::string display_name;
    std::span<const std::uint8_t> thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;
};

// The launcher's root element.
class LauncherMenu : public Element {
public:
    // Creates its children in `context`, which must be open on the calling
    // thread.
    LauncherMenu(ResourceId id, Element* parent, ContextId context);

    std::string_view get_type_name() override { return "LauncherMenu"; }

    // Removes and destroys the default title; a second call does nothing.
    void remove_default_title();
    // Creates the game-options menu in the menu area (a previous one is
    // destroyed) and makes the mod game id the UI's.
    GameOptionsMenu* init_game_options_menu(std::string game_id, std::string mod_game_id, std::string display_name,
        std::span<const std::uint8_t> thumbnail, GameOptionsMenuLayout layout);
    // Hides the rows and shows the game-mode menu (created the first time)
    // for the game.
    void open_game_mode_menu(std::string game_id, std::string display_name, std::span<const std::uint8_t> thumbnail);
    // Hides the game-mode menu, releases its thumbnails and shows the rows
    // again with the start row focused.
    void close_game_mode_menu();

    Element* get_background_layer() const { return background_layer; }
    Element* get_menu_area() const { return menu_area; }
    Label* get_version_label() const { return version_label; }
    Element* get_title_container() const { return title_container; }
    GameOptionsMenu* get_game_options_menu() const { return game_options_menu; }
    GameModeMenu* get_game_mode_menu() const { return game_mode_menu; }

private:
    ContextId context;
    Element* background_layer = nullptr;
    Element* menu_area = nullptr;
    Label* version_label = nullptr;
    Element* title_container = nullptr;
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;
};

// ---- The launcher context ------------------------------------------------------------

// Creates and builds the launcher context (the init callback, or
// default_launcher_init). Once, by the UI start, with no context open on the
// calling thread.
void init_launcher();
// Runs the update callback inside the launcher context. Every UI frame the
// launcher is shown, with no context open on the calling thread.
void update_launcher();
ContextId get_launcher_context_id();
// The launcher element (null before init_launcher).
LauncherMenu* get_launcher_menu();

void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback);
void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback);
// The first registered game's rows, centred; throws std::runtime_error
// without a registered game.
void default_launcher_init(LauncherMenu* launcher);

// Stores the three launcher members of the UI parts (init_launcher,
// update_launcher, get_launcher_context_id). Main thread, before the UI
// starts.
void connect_launcher();

// The game whose mods the menus list (its mod game id); empty at start.
void update_game_mod_id(const std::string& id);
std::string& get_game_mod_id();

// The message the launcher shows for a result of the runtime's ROM check
// (empty for a stored ROM and for results it does not know). A failed store
// names the stored ROM's path.
std::string rom_selection_message(int result, const std::string& game_id);

} // namespace talvexui
