#pragma once
// The game-mode menu: when enabled mods offer custom game modes, "Start Game"
// covers the launcher with a list titled "Select Game Mode" whose first entry
// is the game itself and whose further entries are those mods, each with a
// thumbnail and a name. Clicking an entry starts the game in that mode (an
// empty mode id for the game itself); "Go back", Back and Toggle return to the
// launcher's rows. The latest game mode's entry is focused when the list is
// built and scrolled into view on the second update after it.
//
// Thumbnails are queued as image requests named "?/game/<id>/thumb" and
// "?/mods/<id>/thumb", only when there are bytes, and released when the list
// is rebuilt, the menu closes or it is destroyed.
//
// Created by LauncherMenu::open_game_mode_menu; UI thread, launcher context.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "talvexui/button.h"
#include "talvexui/element.h"

namespace talvexui {

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> on_select, std::string mode_id,
        const std::string& name, const std::string& thumbnail_source);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeOption"; }

    const std::string& get_mode_id() const { return mode_id; }
    Image* get_image() const { return image; }
    Label* get_label() const { return label; }
    bool is_preselected() const { return preselected; }
    void set_preselected(bool value) { preselected = value; }

private:
    std::string mode_id;
    std::function<void(const std::string&)> on_select;
    Image* image = nullptr;
    Element* text_column = nullptr;
    Label* label = nullptr;
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    bool preselected = false;
};

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "GameModeMenu"; }

    // Shows the menu for the game with its entries cleared; the next update
    // builds them.
    void set_game(std::string new_game_id, std::string new_display_name, std::span<const std::uint8_t> new_thumbnail);
    // Closes the menu, starts the game in `target_mode_id` and hides every
    // UI context.
    void start_game_mode();
    // Releases every thumbnail name the menu queued.
    void release_thumbnails();

    const std::vector<GameModeOption*>& get_options() const { return options; }
    const std::string& get_target_mode_id() const { return target_mode_id; }
    const std::unordered_set<std::string>& get_thumbnail_sources() const { return thumbnail_sources; }
    Button* get_back_button() const { return back_button; }

private:
    void make_options();

    Element* content_column = nullptr;
    Element* entry_list = nullptr;
    Button* back_button = nullptr;
    std::vector<GameModeOption*> options;
    bool rebuild_pending = false;
    std::int32_t scroll_countdown = 0;
    std::string game_id;
    std::string display_name;
    std::span<const std::uint8_t> thumbnail;
    std::string target_mode_id;
    std::unordered_set<std::string> thumbnail_sources;
};

} // namespace talvexui
