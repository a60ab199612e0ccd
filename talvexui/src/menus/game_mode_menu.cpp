// The game-mode menu and its entries.

#include "talvexui/menus/game_mode_menu.h"

#include <utility>
#include <variant>

#include "talvex/mod_interface.h"
#include "talvex/mods/mod_api.h"
#include "talvex/runtime/runtime.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Shows an overlay that lists the plain game and its enabled custom game modes, then starts the
// game with the chosen one. set_game stores the game, empties the list and queues an update; the
// next Update event fills the list through make_options, and later updates scroll the chosen entry
// into view. Each entry keeps a mode id, empty for the plain game, and a click hands it to the
// menu's callback, which stores it in target_mode_id and calls start_game_mode. Thumbnails are
// queued under source names that the menu records, so it can release them before a rebuild and on
// destruction.
constexpr std::uint32_t game_mode_option_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Update);

// The same name has to reach add_style and set_style_enabled, or the event would not switch the
// style it belongs to.
constexpr std::string_view game_mode_hover = "hover";
constexpr std::string_view game_mode_focus = "focus";

// Queues the bytes under the name when there are any; true when queued.
bool queue_thumbnail(const std::string& source, std::span<const std::uint8_t> bytes) {
    // Callers record the source for release only on true, so a game or mod without a thumbnail
    // leaves nothing to release.
    if (bytes.empty()) {
        return false;
    }
    // Copies the bytes, so the queued image does not depend on how long the span's storage lives.
    queue_image_from_bytes(source, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return true;
}

} // namespace

// ---- GameModeOption ----------------------------------------------------------------------------

GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> select, std::string option_mode_id,
    const std::string& name, const std::string& thumbnail_source)
    : Element(id, parent, game_mode_option_events, "div", false), mode_id(std::move(option_mode_id)), on_select(std::move(select)) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    // 136 is the 120 of the thumbnail plus 8 of padding above and below; change these sizes
    // together.
    set_height(136.0f);
    set_padding(8.0f);
    // A transparent border still takes up its width, so colouring it later does not shift the
    // content.
    set_border_left_width(2.0f);
    set_border_color(ThemeColor::Transparent);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_focus(true);
    set_tab_index_auto();

    hover_style.set_background_color(ThemeColor::Elevated);
    // Passes the address of the member style, which therefore has to live as long as the element
    // uses it.
    add_style(&hover_style, game_mode_hover);
    focus_style.set_color(ThemeColor::SecondaryA80);
    add_style(&focus_style, game_mode_focus);

    const ContextId context = get_current_context();
    image = context.create_element<Image>(this, thumbnail_source);
    image->set_width(120.0f);
    image->set_height(120.0f);
    // The minimum equals the size, so the flex row cannot shrink the thumbnail to make room for a
    // long name.
    image->set_min_width(120.0f);
    image->set_min_height(120.0f);

    text_column = context.create_element<Element>(this);
    text_column->set_display(Display::Flex);
    text_column->set_flex_direction(FlexDirection::Column);
    text_column->set_justify_content(JustifyContent::Center);
    text_column->set_align_items(AlignItems::FlexStart);
    text_column->set_width_auto();
    text_column->set_margin_left(16.0f);
    text_column->set_padding_top(8.0f);
    text_column->set_padding_bottom(8.0f);
    text_column->set_height(120.0f);
    // With the height capped and overflow hidden, a name that wraps over many lines is clipped
    // instead of stretching the row.
    text_column->set_max_height(120.0f);
    text_column->set_overflow_y(Overflow::Hidden);

    label = context.create_element<Label>(text_column, std::string_view(name), Typography {1});
}

void GameModeOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // Calling an empty std::function throws, so an entry built without a callback ignores
        // clicks.
        if (on_select) {
            on_select(mode_id);
        }
        break;
    case EventType::Focus:
        set_style_enabled(game_mode_focus, std::get<EventFocus>(event.variant).active);
        // The first focus event of a preselected entry passes false, later ones pass true. The
        // flag is cleared after the call because clearing it first would lose that difference.
        scroll_into_view(!preselected);
        preselected = false;
        // Asks for the Update event in which the focus style is pulsed.
        queue_update();
        break;
    case EventType::Hover:
        set_style_enabled(game_mode_hover, std::get<EventHover>(event.variant).active);
        break;
    case EventType::Update:
        pulse_focus_style(*this, focus_style);
        break;
    default:
        break;
    }
}

// ---- GameModeMenu ------------------------------------------------------------------------------

GameModeMenu::GameModeMenu(ResourceId id, Element* parent) : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0.0f);
    set_top(0.0f);
    set_height(100.0f, Unit::Percent);
    set_width(100.0f, Unit::Percent);
    set_background_color(ThemeColor::ModalOverlay);

    const ContextId context = get_current_context();
    content_column = context.create_element<Element>(this);
    content_column->set_position(Position::Relative);
    content_column->set_height_auto();
    content_column->set_width(100.0f, Unit::Percent);
    content_column->set_max_width(1376.0f);
    content_column->set_as_navigation_container(NavigationType::Vertical);

    Element* header = context.create_element<Element>(content_column);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112.0f);
    header->set_width(100.0f, Unit::Percent);
    header->set_gap(16.0f);
    context.create_element<Label>(header, std::string("Select Game Mode"), LabelStyle::Normal);

    Element* list_area = context.create_element<Element>(content_column);
    list_area->set_position(Position::Relative);
    list_area->set_height_auto();
    // 612 is four and a half rows of 136, so a fifth entry shows only in part and the area
    // scrolls.
    list_area->set_max_height(612.0f);
    list_area->set_width(100.0f, Unit::Percent);
    list_area->set_overflow_y(Overflow::Scroll);

    // Entries sit in their own element inside the scrolling area, so set_game can clear them
    // without removing the area itself.
    entry_list = context.create_element<Element>(list_area);
    entry_list->set_position(Position::Relative);
    entry_list->set_height_auto();
    entry_list->set_width(100.0f, Unit::Percent);
    entry_list->set_as_navigation_container(NavigationType::Vertical);

    Element* footer = context.create_element<Element>(content_column);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112.0f);
    footer->set_width(100.0f, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::Horizontal);

    Element* footer_left = context.create_element<Element>(footer);
    footer_left->set_flex(1.0f, 1.0f);
    footer_left->set_flex_basis_auto();
    footer_left->set_display(Display::Flex);
    footer_left->set_flex_direction(FlexDirection::Row);
    footer_left->set_justify_content(JustifyContent::FlexStart);
    footer_left->set_align_items(AlignItems::Center);

    back_button = context.create_element<Button>(footer_left, "Go back", ButtonStyle::Basic, medium_button_size);
    back_button->set_width_auto();
    back_button->set_white_space(WhiteSpace::Nowrap);
    // Looks the launcher up at press time and captures nothing; without a launcher the press does
    // nothing.
    back_button->add_pressed_callback([] {
        if (LauncherMenu* launcher = get_launcher_menu()) {
            launcher->close_game_mode_menu();
        }
    });
}

// Releases the images of the last list built, as no later rebuild will do it.
GameModeMenu::~GameModeMenu() {
    release_thumbnails();
}

void GameModeMenu::release_thumbnails() {
    for (const std::string& source : thumbnail_sources) {
        release_image(source);
    }
    thumbnail_sources.clear();
}

// Defers building the entries to the next Update event. The thumbnail is kept as a view and read
// only in make_options, so the caller must keep its bytes alive until then.
void GameModeMenu::set_game(std::string new_game_id, std::string new_display_name, std::span<const std::uint8_t> new_thumbnail) {
    game_id = std::move(new_game_id);
    display_name = std::move(new_display_name);
    thumbnail = new_thumbnail;
    show();
    // options holds plain pointers to these children, so both are emptied together; otherwise the
    // scroll loop could follow pointers to removed entries.
    entry_list->clear_children();
    options.clear();
    rebuild_pending = true;
    queue_update();
}

// Appends to entry_list and options without clearing them, so it relies on set_game having emptied
// both.
void GameModeMenu::make_options() {
    // Has to run before anything is queued: showing the same game again reuses the same source
    // names, and a later release would drop the new images.
    release_thumbnails();
    // Captures the menu itself, so entries must not outlive it. The id is stored first because
    // start_game_mode reads it from target_mode_id.
    auto select = [this](const std::string& mode_id) {
        target_mode_id = mode_id;
        start_game_mode();
    };
    target_mode_id.clear();
    const std::string latest = talvex::mods::get_latest_game_mode();
    const ContextId context = get_current_context();

    // A game id "abc" gives "?/game/abc/thumb" and a mod id "abc" gives "?/mods/abc/thumb", so the
    // two cannot clash.
    const std::string game_source = "?/game/" + game_id + "/thumb";
    if (queue_thumbnail(game_source, thumbnail)) {
        thumbnail_sources.insert(game_source);
    }
    // The plain game goes in first with an empty mode id; the fallback below relies on
    // options.front() being this entry.
    options.push_back(context.create_element<GameModeOption>(entry_list, select, std::string(), display_name, game_source));

    bool matched = false;
    for (const talvex::mods::ModDetails& mod : talvex::mods::get_mod_details(get_game_mod_id())) {
        if (!mod.custom_gamemode || !(talvex::mods::is_mod_enabled(mod.mod_id) || talvex::mods::is_mod_auto_enabled(mod.mod_id))) {
            continue;
        }
        const std::string source = "?/mods/" + mod.mod_id + "/thumb";
        const std::vector<char>& bytes = talvex::mods::get_mod_thumbnail(mod.mod_id);
        // Views the mod's chars as unsigned bytes; queue_thumbnail makes the copy.
        if (queue_thumbnail(source, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) {
            thumbnail_sources.insert(source);
        }
        GameModeOption* entry = context.create_element<GameModeOption>(entry_list, select, mod.mod_id, mod.display_name, source);
        options.push_back(entry);
        if (mod.mod_id == latest) {
            // The flag is set before focus() because the focus event reads it to choose how to
            // scroll.
            entry->set_preselected(true);
            entry->focus();
            matched = true;
        }
    }
    // Falls back to the plain game when no mode was used last or that mode is no longer listed,
    // for example because its mod was disabled. target_mode_id then stays empty.
    if (!matched || latest.empty()) {
        options.front()->set_preselected(true);
        options.front()->focus();
    } else {
        target_mode_id = latest;
    }
}

// Uses target_mode_id as it stands, empty meaning the plain game. Without a launcher only the
// closing is skipped; the game still starts.
void GameModeMenu::start_game_mode() {
    if (LauncherMenu* launcher = get_launcher_menu()) {
        launcher->close_game_mode_menu();
    }
    talvex::start_game(game_id, target_mode_id);
    hide_all_contexts();
}

void GameModeMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction: {
        const MenuAction action = std::get<EventMenuAction>(event.variant).action;
        if (action == MenuAction::Back || action == MenuAction::Toggle) {
            if (LauncherMenu* launcher = get_launcher_menu()) {
                launcher->close_game_mode_menu();
            }
        }
        break;
    }
    case EventType::Update:
        // The update that builds the list sets the countdown to 2. The next one lowers it to 1 and
        // queues another, and the one after that finds 1, scrolls and stops queueing.
        if (rebuild_pending) {
            make_options();
            rebuild_pending = false;
            scroll_countdown = 2;
            queue_update();
        } else if (scroll_countdown != 0) {
            const std::int32_t was = scroll_countdown--;
            if (was == 1) {
                for (GameModeOption* option : options) {
                    // An empty target matches the plain game's entry, so the fallback choice is
                    // found the same way as a mod.
                    if (option->get_mode_id() == target_mode_id) {
                        option->scroll_into_view(false);
                        break;
                    }
                }
            } else {
                queue_update();
            }
        }
        break;
    default:
        break;
    }
}

} // namespace talvexui
