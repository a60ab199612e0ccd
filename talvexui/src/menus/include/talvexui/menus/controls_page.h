#pragma once
// The controls page, content of the settings dialog's "controls" tab: the two
// bindings of each of the 24 game inputs of one input profile, with binding
// capture, clearing and resetting, and in multiplayer mode a card per player
// whose "Edit Profile" opens that player's profile, and "Assign players".
//
// The mode is fixed when the page is built: single-player mode (no header; a
// controller/keyboard toggle and "Reset to defaults" in the footer) when the
// input layer is in single-player mode, else multiplayer mode (the players
// view, or the rows of the edited profile with "Editing: <profile>" and "Go
// back" in the header).
//
// Re-rendering: request_controls_page_render bumps a process-wide counter and
// touches nothing else, so any thread may call it (the input layer does, from
// the main thread, when a player assignment ends); each page compares the
// counter with the value it last rendered at its per-frame Update and
// rebuilds header, body and footer when they differ. No thread but the UI
// thread ever reaches a page, which the settings dialog destroys at every tab
// switch.
//
// Bindings are read with talvexinput::copy_profile_mappings: the binding
// capture writes them on the main thread. The page writes nothing to disk.
//
// UI thread only (except request_controls_page_render), with the settings
// dialog's context open.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "talvexui/button.h"
#include "talvexui/menus/config_page.h"
#include "talvexui/menus/game_input_row.h"
#include "talvexui/menus/player_card.h"
#include "talvexui/menus/toggle.h"

namespace talvexui {

struct GameInputGroup {
    std::string name; // heading; empty for none
    std::vector<GameInputContext> inputs;
};

// The rows of one group, under its heading.
class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, std::string heading, bool is_menu_group);
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }

    bool is_menu_group;
    Label* heading_label = nullptr; // null without a heading
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }

    // Bumps the process-wide render counter (any thread).
    void request_render();
    void render_header();
    void render_body();
    void render_footer();
    void render_body_players();
    void render_control_mappings();
    void collect_game_inputs();
    // Re-reads the edited profile's bindings into the rows; shows the menu
    // group only for controller profiles.
    void update_control_mappings();
    std::vector<GameInputContext*> list_game_input_contexts();
    GameInputContext* find_game_input_context(talvexinput::GameInput input);

    bool is_multiplayer() const { return multiplayer; }
    bool is_editing_player() const { return editing_player; }
    int get_selected_player() const { return selected_player; }
    int get_profile_index() const { return profile_index; }
    std::size_t get_player_count() const { return player_count; }
    bool is_awaiting_capture() const { return awaiting_capture; }
    std::uint64_t get_rendered_version() const { return rendered_version; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<GameInputRowsWrapper*>& get_row_wrappers() const { return row_wrappers; }
    const std::vector<GameInputRow*>& get_input_rows() const { return input_rows; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Element* get_description_label() const { return description_label; }
    Label* get_editing_label() const { return editing_label; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }
    Button* get_reset_button() const { return reset_button; }

private:
    // 0 controller, 1 keyboard (2 none in multiplayer mode).
    int edited_device_kind() const;
    void go_back();
    void assign_players();
    void select_profile(int player, int profile);
    void edit_profile(int player);
    void toggle_device(bool keyboard);
    void reset_profile();
    void focus_row(talvexinput::GameInput input);
    void bind(talvexinput::GameInput input, int slot);
    void clear_or_reset(talvexinput::GameInput input, bool reset);

    std::uint64_t rendered_version = 0;
    int selected_player = 0;
    int profile_index = -1;
    std::size_t player_count = 1;
    bool multiplayer = false;
    bool editing_player = true;
    bool keyboard_selected = false;
    bool awaiting_capture = false;
    bool capture_is_menu_input = false;
    bool focus_first_binding = false;
    bool focus_selected_card = false;
    GameInputGroup game_inputs;
    GameInputGroup menu_inputs {"Menu Inputs", {}};
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> row_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Element* description_label = nullptr;
    Label* editing_label = nullptr;
    std::string editing_text;
    Button* go_back_button = nullptr;
    Button* assign_players_button = nullptr;
    Button* reset_button = nullptr;
};

// Asks the controls page, when one exists now or is built later, to rebuild
// at its next Update. Any thread.
void request_controls_page_render();
// The process-wide render counter.
std::uint64_t get_controls_page_render_version();
// The live page (UI thread), null when none.
ConfigPageControls* get_current_controls_page();

} // namespace talvexui
