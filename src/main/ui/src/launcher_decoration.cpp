// The launcher's decoration and the settings backdrop.

#include "shell_ui/launcher_decoration.h"

#include <cmath>
#include <optional>
#include <string>

#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvexui/button.h"
#include "talvexui/menus/launcher.h"
#include "talvexui/theme.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "talvexui/ui_parts.h"
#include "translated/game.h"
#include "uiengine/core.h"
#include "uiengine/element.h"
#include "uiengine/painter.h"

namespace shell_ui {

namespace {

using talvexui::ContextId;
using talvexui::Element;
using talvexui::Unit;

// The wave's two colours.
constexpr std::uint8_t wave_a[3] = {128, 0, 0};
// The end reached at s = 0 in build_color_wave; wave_a is reached at s = 1. Halfway between them
// lies (64, 0, 64).
constexpr std::uint8_t wave_b[3] = {0, 0, 128};

// Used for the hero's size and, halved, for centring it in both hooks, so a new width needs no
// other change.
constexpr float hero_width = 314.18182f;
constexpr float hero_height = 360.0f;

// The UI-engine element that draws the wave over its border box.
class ColorWaveElement final : public uiengine::Element {
public:
    explicit ColorWaveElement(const std::string& tag) : uiengine::Element(tag) {}

    // The mesh is rebuilt at every render from the current box and clock, so a resize or the
    // passing of time needs no stored state. The vertices already include the box's absolute
    // offset.
    void on_render(uiengine::Painter& painter) override {
        const uiengine::Vector2f offset = absolute_offset(uiengine::BoxArea::Border);
        const uiengine::Vector2f size = box_size(uiengine::BoxArea::Border);
        const ColorWaveMesh mesh = build_color_wave(offset.x, offset.y, size.x, size.y, launcher_seconds());
        painter.draw_geometry(mesh.vertices.data(), static_cast<int>(mesh.vertices.size()), mesh.indices.data(),
            static_cast<int>(mesh.indices.size()), 0, {});
    }
};

// Shows the wave behind the settings pages until a game has started.
class SettingsBackdrop final : public talvexui::Element {
public:
    SettingsBackdrop(talvexui::ResourceId id, talvexui::Element* parent) : talvexui::Element(id, parent, 0u, "div", false) {}

    // Each Update event compares the game's state with what is shown and then queues the next one,
    // so the element polls for as long as it lives. The first update is queued by
    // create_settings_backdrop.
    void process_event(const talvexui::Event& event) override {
        if (event.type != talvexui::EventType::Update) {
            return;
        }
        const bool target = !talvex::is_game_started();
        // show and hide are called only when the state changes, not at every update.
        if (target != visible) {
            visible = target;
            if (visible) {
                show();
            } else {
                hide();
            }
        }
        // Keeps the polling going: without it the backdrop would check once and then miss the
        // start of a game.
        queue_update();
    }
    std::string_view get_type_name() override { return "SettingsBackdrop"; }

private:
    // Starts true because a new element is shown; if a game is already running, the first update
    // hides it.
    bool visible = true;
};

// What the two hooks share between calls. The element pointers do not own anything: the UI
// contexts create the elements, and both pointers are null until the init hook has run.
struct DecorationState {
    std::optional<talvex::GameEntry> game; // the game entry table's in place of the first entry
    talvexui::Svg* hero = nullptr;
    talvexui::Label* subtitle = nullptr;
    bool backdrop_created = false;
    int registrations = 0;
};

// Created at first use and deliberately not deleted, so no destructor of it runs at program exit.
DecorationState& decoration() {
    static DecorationState* state = new DecorationState();
    return *state;
}

void cover(talvexui::Style* style) {
    style->set_position(talvexui::Position::Absolute);
    style->set_top(0.0f);
    style->set_left(0.0f);
    style->set_width(100.0f, Unit::Percent);
    style->set_height(100.0f, Unit::Percent);
}

// The wave and the shade over the whole parent; returns the shade.
talvexui::Svg* add_wave_and_shade(ContextId context, talvexui::Element* parent) {
    // The wave is created before the shade so that the shade, the later sibling, is painted over
    // it.
    cover(context.create_element<talvexui::Element>(parent, 0u, std::string(color_wave_tag), false));
    talvexui::Svg* shade = context.create_element<talvexui::Svg>(parent, "launcher/shade.svg");
    cover(shade);
    return shade;
}

// The engine forgets its element registrations when it shuts down, so the
// tag is registered whenever the running engine lacks it.
void register_color_wave() {
    if (!uiengine::has_element_instancer(color_wave_tag)) {
        uiengine::register_element_type<ColorWaveElement>(color_wave_tag);
        ++decoration().registrations;
    }
}

// Elements have to be created with their own context open, so this closes the launcher's context,
// opens the modal's, builds the backdrop and then restores the launcher's. The early return comes
// before any of these switches.
void create_settings_backdrop() {
    const talvexui::UiParts parts = talvexui::get_ui_parts();
    // The lookup function itself may be unset; that is treated like a modal that does not exist
    // yet.
    const ContextId modal = parts.get_config_modal_context_id ? parts.get_config_modal_context_id() : ContextId::null();
    if (modal.is_null()) {
        return; // no settings modal yet: tried again next frame
    }
    const ContextId launcher = talvexui::try_close_current_context();
    modal.open();
    auto* backdrop = modal.create_element<SettingsBackdrop>(modal.get_root_element());
    // The negative z-index places the backdrop behind the modal's other content.
    backdrop->set_attribute("style", "z-index: -1;");
    backdrop->set_position(talvexui::Position::Absolute);
    // With all four edges at zero the absolutely positioned element stretches over its parent,
    // without a width or height being set.
    backdrop->set_top(0.0f);
    backdrop->set_right(0.0f);
    backdrop->set_bottom(0.0f);
    backdrop->set_left(0.0f);
    add_wave_and_shade(modal, backdrop);
    backdrop->queue_update();
    modal.close();
    // The caller gets back the context it had open; if none was open, none is opened.
    if (!launcher.is_null()) {
        launcher.open();
    }
    // Set only after the backdrop has been built, since the update hook uses it to decide whether
    // to try again.
    decoration().backdrop_created = true;
}

} // namespace

ColorWaveMesh build_color_wave(float x0, float y0, float w, float h, float seconds) {
    ColorWaveMesh mesh;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * r + c;
            uiengine::Vertex& v = mesh.vertices[static_cast<std::size_t>(k)];
            // The grid runs backwards, from the lower right corner (k = 0) to the upper left (k =
            // 15). For a box of 300 x 150 at (0, 0), r = 1 and c = 1 give (200, 100).
            v.position = {x0 + w * (1.0f - static_cast<float>(c) / 3.0f), y0 + h * (1.0f - static_cast<float>(r) / 3.0f)};
            v.tex_coord = {0.0f, 0.0f};
            // A larger k swings faster, which makes the colours drift apart over time. At 0
            // seconds every vertex has s = 0.5, and vertex 0 keeps it for good.
            const float s = 0.5f + 0.5f * std::sin(static_cast<float>(k) * 0.5752f * seconds);
            std::uint8_t channels[3];
            for (int i = 0; i < 3; ++i) {
                const float a = wave_a[i];
                const float b = wave_b[i];
                // s stays within 0 to 1, so the result lies between the two colours' channels and
                // fits a byte. At s = 0.5 red is 128 * 0.5 + 0 = 64 and blue is -128 * 0.5 + 128 =
                // 64.
                channels[i] = static_cast<std::uint8_t>(std::lround((a - b) * s + b));
            }
            v.colour = {channels[0], channels[1], channels[2], 255};
        }
    }
    std::size_t n = 0;
    for (std::uint32_t r = 0; r < 3; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::uint32_t k = 4 * r + c;
            // Two triangles per cell, sharing the diagonal from k + 1 to k + 4: cell 0 gives 1, 5,
            // 4 and 1, 4, 0. Nine cells of six indices fill the array exactly, and the last cell,
            // k = 10, reaches vertex 15.
            for (const std::uint32_t index : {k + 1, k + 5, k + 4, k + 1, k + 4, k}) {
                mesh.indices[n++] = index;
            }
        }
    }
    return mesh;
}

float launcher_seconds() {
    // Divides in double and narrows afterwards, because a float cannot hold a large nanosecond
    // count exactly.
    return static_cast<float>(static_cast<double>(talvexui::decoration_time_ns()) / 1e9);
}

void install_launcher_hooks() {
    talvexui::set_launcher_init_callback(&launcher_init_hook);
    talvexui::set_launcher_update_callback(&launcher_update_hook);
}

void launcher_init_hook(talvexui::LauncherMenu* launcher) {
    // A game set by the tests takes precedence over the game entry table's.
    const talvex::GameEntry game = decoration().game ? *decoration().game : korvalis::game_entry();
    talvexui::GameOptionsMenu* menu = launcher->init_game_options_menu(
        game.game_id, game.mod_game_id, game.display_name, game.thumbnail, talvexui::GameOptionsMenuLayout::Center);
    // The rows have to exist before the loop below, which restyles only those get_options returns
    // at that moment.
    menu->add_default_options();
    menu->set_bottom(7.0f, Unit::Percent);
    menu->set_width(25.0f, Unit::Percent);
    for (talvexui::GameOption* option : menu->get_options()) {
        option->get_hover_style().set_background_color(talvexui::ThemeColor::Transparent);
        option->get_focus_style().set_background_color(talvexui::ThemeColor::Transparent);
    }

    // Must come before the wave is created: the engine needs the tag registered to build a
    // ColorWaveElement for it.
    register_color_wave();
    const ContextId context = talvexui::get_current_context();
    talvexui::Svg* shade = add_wave_and_shade(context, launcher->get_background_layer());
    // The shade covers the window: its raster (a window-sized picture, tens of
    // milliseconds) is made while the renderer sets up, not in the launcher's
    // first frame.
    int width = 0, height = 0;
    talvexui::get_window_size_in_pixels(&width, &height);
    // The sizes start at 0, so without a usable window size the early raster is skipped.
    if (width > 0 && height > 0) {
        shade->prepare_raster(width, height);
    }

    talvexui::Svg* hero = context.create_element<talvexui::Svg>(launcher, "launcher/hero.svg");
    hero->set_position(talvexui::Position::Absolute);
    hero->set_top(3.0f, Unit::Percent);
    hero->set_left(50.0f, Unit::Percent);
    hero->set_width(hero_width);
    hero->set_height(hero_height);
    // The left edge sits at the middle of the window; moving it back by half the width, about 157,
    // centres the picture.
    hero->set_translate_2D(-hero_width / 2.0f, 0.0f);
    hero->set_rotation(0.0f);
    decoration().hero = hero;

    launcher->remove_default_title();
    talvexui::Element* title = context.create_element<talvexui::Element>(launcher);
    title->set_position(talvexui::Position::Absolute);
    title->set_top(45.0f, Unit::Percent);
    title->set_left(50.0f, Unit::Percent);
    // Here the percentages refer to the title's own size, so its centre lands at 50% across and
    // 45% down whatever the text measures.
    title->set_translate_2D(-50.0f, -50.0f, Unit::Percent);
    title->set_display(talvexui::Display::Flex);
    title->set_flex_direction(talvexui::FlexDirection::Column);
    title->set_align_items(talvexui::AlignItems::Center);

    auto* name = context.create_element<talvexui::Label>(title, std::string_view("KORVALIS 64"), talvexui::Typography {0});
    name->set_font_family("Orbitron");
    name->set_font_weight(900);
    // The setters replace what the preset gave the label: Typography {0} has size 68, and this
    // makes it 60. The subtitle's 20 replaces the 36 of Typography {2} in the same way.
    name->set_font_size(60.0f);
    name->set_letter_spacing(4.0f);
    name->set_color(talvexui::ThemeColor::TextActive);
    auto* subtitle = context.create_element<talvexui::Label>(title, std::string_view("TALVEXED"), talvexui::Typography {2});
    subtitle->set_font_family("Orbitron");
    subtitle->set_font_weight(700);
    subtitle->set_font_size(20.0f);
    subtitle->set_letter_spacing(12.0f);
    subtitle->set_color(talvexui::ThemeColor::Primary);
    decoration().subtitle = subtitle;
}

void launcher_update_hook(talvexui::LauncherMenu*) {
    DecorationState& state = decoration();
    // Tried at each update until the settings modal exists, and not again after that.
    if (!state.backdrop_created) {
        create_settings_backdrop();
    }
    const float t = launcher_seconds();
    // Null until the init hook has run, and again after a test reset; the animation is then
    // skipped.
    if (state.hero != nullptr) {
        // The horizontal shift is repeated because the call sets both axes; leaving it out would
        // undo the centring. The bob reaches 6 either way and repeats about every 4.8 seconds.
        state.hero->set_translate_2D(-hero_width / 2.0f, 6.0f * std::sin(1.3f * t));
        state.hero->set_rotation(3.0f * std::sin(0.8f * t));
    }
    if (state.subtitle != nullptr) {
        // Opacity moves between 0.6 and 1.0, so the subtitle never fades out; one breath takes
        // about 3.1 seconds.
        state.subtitle->set_opacity(0.8f + 0.2f * std::sin(2.0f * t));
    }
}

namespace test_hooks {
// The registration count is carried over the reset, so a test can still compare it across a
// restart of the UI.
void reset_launcher_decoration() {
    const int registrations = decoration().registrations;
    decoration() = DecorationState {};
    decoration().registrations = registrations;
}
void set_launcher_game(const talvex::GameEntry& game) {
    // Stored as a copy, which stays in force until reset_launcher_decoration clears it.
    decoration().game = game;
}
int color_wave_registrations() {
    return decoration().registrations;
}
} // namespace test_hooks

} // namespace shell_ui
