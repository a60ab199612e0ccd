#pragma once
// The mod menu: the page of the settings dialog's "mods" tab. It lists the
// game's installed mods in load order with their thumbnails, shows the
// selected one in a details panel, enables and disables mods, moves a mod in
// the load order when its entry is dragged, opens a mod's options in a modal
// of their own, installs mods picked in a file dialog and opens the mods
// folder. Every fact about mods comes from the mod system; the menu reads no
// mod file itself, and the order and enabled set it changes are saved by the
// mod system ("mods.json").
//
// The list holds, top to bottom, S[0], B[0], S[1], B[1], ..., S[n-1],
// B[n-1], S[n], S[n+1]: B[i] is mod i's entry, S[i] the gap above it, S[n]
// the gap after the last entry and S[n+1] a tail that gives room at the end
// while dragging. A drag measures the entries' positions once at its start,
// opens a 128 dp gap where the mod will land (nearest measured position,
// upper one on a tie) and, on release, moves the mod there.
//
// Installing: drop_files takes the paths of files dropped on the window (the
// main thread) or picked in the install dialog (the UI thread), shows the
// settings dialog on its mods tab with "Please Wait", stages the files, and
// then shows every problem at once, asks before replacing installed files,
// or commits at once; the menu then rescans the mods folder.
//
// Threads: the menu's own code runs on the UI thread with the settings
// dialog's context open. update_mod_list and queue_mod_menu_update may be
// called from any thread: they take that context for a moment, set flags and
// queue an Update; the work happens in the next UI frame.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "talvex/config.h"
#include "talvex/mod_interface.h"
#include "talvex/version.h"
#include "talvexui/button.h"
#include "talvexui/element.h"
#include "talvexui/menus/mod_details_panel.h"

namespace talvexui {

class Modal;

// The card drawn inside an entry (and the one that follows the pointer
// during a drag): thumbnail, name and short description.
class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    // While it has the style name "focus", pulses its text and asks for the
    // next frame's Update.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

    // Name, short description and thumbnail source of the mod; opacity 1
    // when it is enabled or auto-enabled, else 0.5.
    void set_mod_details(const talvex::mods::ModDetails& details);
    void set_mod_enabled(bool enabled);

    Image* get_thumbnail() const { return thumbnail; }
    Label* get_name_label() const { return name_label; }
    Label* get_description_label() const { return description_label; }

private:
    Image* thumbnail = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style {ResourceId {}};
    Style hover_style {ResourceId {}};
    Style checked_hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
};

// One focusable, draggable entry of the list.
class ModEntryButton : public Element {
public:
    ModEntryButton(ResourceId id, Element* parent, std::int32_t mod_index);
    // Focus: the selected callback with the entry's index, then the view's
    // "focus" look (scrolled into view on gaining focus); Hover: the view's
    // "hover" look; Drag: the drag callback.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

    void set_mod_selected_callback(std::function<void(std::uint32_t)> callback);
    void set_mod_drag_callback(std::function<void(std::uint32_t, EventDrag)> callback);

    std::int32_t get_mod_index() const { return mod_index; }
    ModEntryView* get_view() const { return view; }

private:
    std::int32_t mod_index;
    ModEntryView* view = nullptr;
    std::function<void(std::uint32_t)> selected_callback;
    std::function<void(std::uint32_t, EventDrag)> drag_callback;
};

// An animated gap between entries: its height moves toward the target at
// 1000 dp per second of the runtime's clock, one step per Update.
class ModEntrySpacer : public Element {
public:
    static constexpr float speed = 1000.0f;

    ModEntrySpacer(ResourceId id, Element* parent);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

    // Sets the target; jumps there when it is already (almost) reached,
    // otherwise animates toward it from the next Update.
    void open_to(float height);
    // Sets current and target at once.
    void set_height_now(float height);
    void set_highlighted(bool highlighted);

    float get_current_height() const { return current_height; }
    float get_target_height() const { return target_height; }
    bool is_highlighted() const { return highlighted; }

private:
    float current_height = 0.0f;
    float target_height = 0.0f;
    bool highlighted = false;
    std::int64_t last_update = 0;
};

class ModMenu : public Element {
public:
    // Throws std::runtime_error when no game mod id is set yet.
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    // Re-reads the mods (rescanning the folder first when `scan` and no game
    // has started) and rebuilds the list.
    void refresh_mods(bool scan);
    void create_mod_list();
    // Selects entry `index` (-1: none). An index outside the current
    // entries (a callback of a list a refresh has replaced) changes nothing.
    void mod_selected(std::int32_t index);
    void mod_dragged(std::uint32_t index, EventDrag drag);
    void open_install_dialog();
    void mod_configure_requested();
    // True when the option is the texture-pack switch of a usable type; it
    // then enables or disables the selected mod's pack by the value.
    bool apply_texture_pack_option(const talvex::config::ConfigOption& option, const talvex::config::ConfigValue& value);
    // The enable switch of the details panel changed.
    void mod_toggled(bool enabled);
    // The options modal closed: saves the selected mod's options, focuses
    // "Configure" and applies the texture-pack switch among them.
    void close_configuration();
    // Asks for a refresh at the next Update; a rescan already asked for is
    // kept.
    void request_refresh(bool scan);

    std::int32_t get_selection() const { return selection; }
    const std::vector<ModEntryButton*>& get_entries() const { return entries; }
    const std::vector<ModEntrySpacer*>& get_spacers() const { return spacers; }
    const std::vector<float>& get_positions() const { return positions; }
    const std::vector<talvex::mods::ModDetails>& get_mod_details() const { return mod_details; }
    const std::unordered_set<std::string>& get_thumbnail_names() const { return thumbnail_names; }
    std::uint32_t get_drop_index() const { return drop_index; }
    Element* get_body() const { return body; }
    Element* get_list() const { return list; }
    Element* get_empty_message() const { return empty_message; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    ModEntryView* get_drag_card() const { return drag_card; }
    Button* get_install_button() const { return install_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    Button* get_open_folder_button() const { return open_folder_button; }
    bool is_refresh_pending() const { return refresh_pending; }

private:
    // The gap that shows where the dragged entry `dragged` lands at `k`.
    ModEntrySpacer* drop_slot(std::uint32_t dragged, std::uint32_t k) const;
    void set_opacities();

    Element* body = nullptr;
    Element* list_column = nullptr;
    Element* list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Element* empty_message = nullptr;
    Element* footer = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    std::int32_t selection = -1;
    std::vector<ModEntryButton*> entries;
    std::vector<ModEntrySpacer*> spacers;
    std::vector<float> positions;
    ModEntryView* drag_card = nullptr;
    float drag_start_x = 0.0f;
    float drag_start_y = 0.0f;
    float drag_start_top = 0.0f;
    std::uint32_t drop_index = 0;
    std::vector<talvex::mods::ModDetails> mod_details;
    std::unordered_set<std::string> thumbnail_names;
    std::string game_mod_id;
    bool refresh_pending = false;
    bool scan_on_refresh = false;
};

// The drop index for the measured position `y`: from index 0, walk down while
// the next position is strictly nearer (so a tie keeps the upper entry); 0
// for a distance that is not finite. `positions` is not empty.
std::uint32_t nearest_mod_position(const std::vector<float>& positions, float y);

// "?/mods/<id>/thumb": the image request name of a mod's thumbnail.
std::string get_mod_thumbnail_name(const std::string& mod_id);

// The live mod menu, or null.
ModMenu* get_mod_menu();
// The modal that shows a mod's options (null until the first menu made it).
Modal* get_mod_config_modal();

// Asks the mod menu, when one exists, to refresh itself at its next Update
// (rescanning the mods folder first when `scan`).
void update_mod_list(bool scan);
// Asks the mod menu, when one exists, for an Update (the game has started:
// it disables what may no longer be used).
void queue_mod_menu_update();
// Opens the mods folder in the system's file browser.
void open_mods_folder();

// One installed file that an installation replaces.
struct ModOverwrite {
    std::string old_name; // "?" when no installed mod has the file
    std::string new_name;
    std::string old_id;
    std::string new_id;
    talvex::Version old_version {0, 0, 0, ""};
    talvex::Version new_version;
};
// "Old (1.0.0) -> New (1.1.0)", or "Name (1.0.0 -> 1.1.0)" when the names
// are equal.
std::string overwrite_line(const ModOverwrite& overwrite);

// Installs the files as mods or texture packs (see the top of this file);
// nothing once a game has started, and nothing but one line on standard
// output while the settings dialog does not exist yet. Call with no UI
// context open on the calling thread. Never throws.
void drop_files(const std::vector<std::filesystem::path>& files);

// Hands the input layer drop_files (window drops) and queue_mod_menu_update
// (the first pump after a game started).
void connect_mod_menu_hooks();

namespace config {
// Registers the "mods" tab, whose page is the mod menu, with no close check
// or handler; connects the input layer's hooks; then update_mod_list(false)
// (no menu exists yet at start-up, so that does nothing then).
void create_mods_tab(const std::string& name);
} // namespace config

} // namespace talvexui
