// The controls page's binding rows and their binding buttons.

#include "talvexui/menus/game_input_row.h"

#include <cmath>
#include <utility>
#include <variant>

#include "talvexui/button.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Styles are registered and switched by these names, so both uses must share one constant; a
// differing spelling would leave the style off.
constexpr std::string_view binding_hover_name = "hover";
constexpr std::string_view binding_focus_name = "focus";
constexpr std::string_view binding_disabled_name = "disabled";
constexpr std::string_view row_active_name = "cont_opt_active";

// Update is not in this list although process_event() handles it: the button asks for it through
// queue_update() when something has to move.
constexpr std::uint32_t binding_button_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

// Centred on the parent by its own half size.
void centre_absolutely(Style& style) {
    // The 50 percent offsets place the top left corner at the parent's centre, and the translation
    // moves it back by half the element's own size. A 36-wide ring in a 100-wide parent starts at
    // 50 - 18 = 32 and ends at 68.
    style.set_position(Position::Absolute);
    style.set_top(50.0f, Unit::Percent);
    style.set_left(50.0f, Unit::Percent);
    style.set_translate_2D(-50.0f, -50.0f, Unit::Percent);
}

} // namespace

// ---- ScrollBuffer ----------------------------------------------------------------------------------

ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    // Reaches 16 beyond the row on each side. The row scrolls to this element instead of itself,
    // so some space stays visible around it; a row of height 64 asks for 96.
    set_position(Position::Absolute);
    set_top(-16.0f);
    set_right(-16.0f);
    set_bottom(-16.0f);
    set_left(-16.0f);
    // The buffer lies over the row's buttons and would otherwise take their clicks and hovering.
    set_pointer_events(PointerEvents::None);
}

// ---- BindingButton ---------------------------------------------------------------------------------

BindingButton::BindingButton(ResourceId id, Element* parent, std::string text)
    : Element(id, parent, binding_button_events, "button", false) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1.0f);
    set_flex_shrink(1.0f);
    set_flex_basis(100.0f, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100.0f, Unit::Percent);
    set_height(56.0f - 2.0f * theme_border_width);
    set_padding(8.0f);
    set_border_width(theme_border_width);
    set_border_radius(theme_border_radius_small);
    set_border_color(ThemeColor::ElevatedSoft);
    set_background_color(ThemeColor::ElevatedSoft);
    set_color(ThemeColor::TextDim);
    set_cursor(Cursor::Pointer);

    hover_style.set_border_color(ThemeColor::ElevatedBorder);
    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::ElevatedBorderHard);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::TextActive);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // The styles are passed by address and changed later by the focus pulse, so they have to be
    // members that live as long as the button.
    add_style(&hover_style, binding_hover_name);
    add_style(&focus_style, binding_focus_name);
    add_style(&disabled_style, binding_disabled_name);
    add_style(&hover_disabled_style, {binding_hover_name, binding_disabled_name});

    ContextId context = get_current_context();
    label = context.create_element<Element>(this, 0u, std::string("div"), true);
    centre_absolutely(*label);
    label->set_font_family("promptfont");
    label->set_font_size(32.0f);
    label->set_font_style(FontStyle::Normal);
    label->set_font_weight(400);
    label->set_line_height(32.0f);
    label->set_opacity(1.0f);

    unknown_icon = context.create_element<Svg>(this, std::string_view("icons/Question.svg"));
    unknown_icon->set_width(32.0f);
    unknown_icon->set_height(32.0f);
    centre_absolutely(*unknown_icon);

    // Must follow the creation of the label and the icon, since set_binding() writes to both.
    set_binding(std::move(text));

    // Created after the label and icon so that it lies above them. It stays in place at zero
    // opacity, and set_recording() makes it visible.
    recording_overlay = context.create_element<Element>(this);
    recording_overlay->set_display(Display::Flex);
    recording_overlay->set_position(Position::Absolute);
    recording_overlay->set_top(0.0f);
    recording_overlay->set_left(0.0f);
    recording_overlay->set_right(0.0f);
    recording_overlay->set_bottom(0.0f);
    recording_overlay->set_align_items(AlignItems::Center);
    recording_overlay->set_justify_content(JustifyContent::Center);
    recording_overlay->set_opacity(0.0f);

    record_dot = context.create_element<Element>(recording_overlay);
    record_dot->set_width(24.0f);
    record_dot->set_height(24.0f);
    record_dot->set_border_radius(12.0f);
    record_dot->set_background_color(ThemeColor::Danger);

    record_ring = context.create_element<Element>(recording_overlay);
    centre_absolutely(*record_ring);
    record_ring->set_width(36.0f);
    record_ring->set_height(36.0f);
    Svg* ring = context.create_element<Svg>(record_ring, std::string_view("icons/RecordBorder.svg"));
    ring->set_width(36.0f);
    ring->set_height(36.0f);
    ring->set_image_color(ThemeColor::Danger);
}

void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

// The text "UNKNOWN" is shown as the question icon; other text goes to the label. An empty string
// also goes to the label, so a slot without a binding looks blank.
void BindingButton::set_binding(std::string text) {
    binding_text = std::move(text);
    if (binding_text == "UNKNOWN") {
        label->set_text("");
        label->set_display(Display::None);
        unknown_icon->set_display(Display::Block);
    } else {
        label->set_text(binding_text);
        label->set_display(Display::Block);
        unknown_icon->set_display(Display::None);
    }
}

// Opacity is used here because set_binding() chooses between label and icon through their display
// value; that choice survives a recording. Switching on queues the first update of the animation,
// and switching off needs none, as the Update case then stops asking for more.
void BindingButton::set_recording(bool on) {
    recording = on;
    label->set_opacity(on ? 0.0f : 1.0f);
    unknown_icon->set_opacity(on ? 0.0f : 1.0f);
    recording_overlay->set_opacity(on ? 1.0f : 0.0f);
    if (on) {
        queue_update();
    }
}

// The scale swings around 0.85 by 0.075 with a period of 1500 ms: 0.85 at 0 ms, 0.925 at 375 ms
// and 0.775 at 1125 ms.
float BindingButton::record_dot_scale(std::int64_t ms) {
    return 0.85f + 0.075f * static_cast<float>(std::sin(2.0 * 3.14159 * static_cast<double>(ms) / 1500.0));
}

void BindingButton::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // A disabled button ignores the click. The callbacks run first, so the recording mark is
        // flipped after the capture has been requested; update_bindings() removes the mark later.
        if (is_enabled()) {
            for (const std::function<void()>& callback : pressed_callbacks) {
                callback();
            }
            set_recording(!recording);
        }
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled(binding_focus_name, active);
        // Starts the colour pulse, which the Update case then keeps going for as long as the focus
        // style is on.
        if (active) {
            queue_update();
        }
        break;
    }
    case EventType::Hover:
        // Hovering highlights an enabled button only, while the end of a hover turns the style off
        // in either state.
        set_style_enabled(binding_hover_name, std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        apply_enabled_state(*this, enabled_now);
        break;
    }
    case EventType::Update:
        // Both animations ask for the next update only while their own state holds, so an idle
        // button costs no updates. The clock is in nanoseconds: 375000000 becomes 375 ms, the
        // dot's largest size.
        if (recording) {
            queue_update();
            const float scale = record_dot_scale(decoration_time_ns() / 1000000);
            record_dot->set_scale_2D(scale, scale);
        }
        if (is_style_enabled(binding_focus_name)) {
            // The pulse colour is written into focus_style itself, and apply_styles() is needed to
            // carry the change over to the element.
            const Color pulse = pulse_color_value(750);
            focus_style.set_color(pulse);
            focus_style.set_border_color(pulse);
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- GameInputRow ----------------------------------------------------------------------------------

GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> on_focus,
    std::function<void(talvexinput::GameInput, int)> bind_callback,
    std::function<void(talvexinput::GameInput, bool)> clear_or_reset_callback)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Hover), "div", false), input(context.input),
      focus_callback(std::move(on_focus)) {
    name = "GameInputRow (" + context.name + ")";
    // The row is no focus target: its buttons are. It is active while the
    // focus is on one of them.
    listen_for_focus_within();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100.0f, Unit::Percent);
    set_height(64.0f);
    set_padding_top(4.0f);
    set_padding_right(16.0f);
    set_padding_bottom(4.0f);
    set_padding_left(20.0f);
    set_border_radius(theme_border_radius_small);
    set_background_color(ThemeColor::Transparent);
    active_style.set_background_color(ThemeColor::ElevatedSoft);
    add_style(&active_style, row_active_name);

    ContextId ui = get_current_context();
    Label* label = ui.create_element<Label>(this, std::string_view(context.name), Typography {4});
    label->set_flex_grow(2.0f);
    label->set_flex_shrink(1.0f);
    // This basis and the container's 400 percent together exceed the row, so both shrink in
    // proportion to their basis and end up near 3 to 4. With 700 units to share, the name gets
    // about 300 and the buttons 400.
    label->set_flex_basis(300.0f, Unit::Percent);
    label->set_height_auto();

    Element* container = ui.create_element<Element>(this);
    container->set_display(Display::Flex);
    container->set_position(Position::Relative);
    container->set_flex_grow(2.0f);
    container->set_flex_shrink(1.0f);
    container->set_flex_basis(400.0f, Unit::Percent);
    container->set_flex_direction(FlexDirection::Row);
    container->set_align_items(AlignItems::Center);
    container->set_justify_content(JustifyContent::SpaceBetween);
    container->set_width(100.0f, Unit::Percent);
    container->set_height(56.0f);
    container->set_padding_right(12.0f);
    container->set_padding_left(4.0f);
    container->set_gap(4.0f);

    // The slot is captured by value, so each button reports its own number. The same number
    // selects the binding within the pair that update_bindings() receives.
    for (int slot = 0; slot < 2; ++slot) {
        BindingButton* button = ui.create_element<BindingButton>(container, std::string());
        button->add_pressed_callback([this, slot, bind_callback] { bind_callback(input, slot); });
        button->set_debug_name("BindingButton (" + context.name + " Binding " + std::to_string(slot) + ")");
        binding_buttons[static_cast<std::size_t>(slot)] = button;
    }
    // When the focus enters the row without a particular target, the first slot is preferred.
    binding_buttons[0]->set_as_primary_focus(true);

    // An input that may be left without a binding gets a clear button. One that may not gets a
    // reset button in the same place, and the bool passed to the shared callback tells the two
    // apart.
    if (context.clearable) {
        trailing_button = ui.create_element<IconButton>(this, std::string("icons/Trash.svg"), ButtonStyle::Danger, 56);
        trailing_button->add_pressed_callback([this, clear_or_reset_callback] { clear_or_reset_callback(input, false); });
    } else {
        trailing_button = ui.create_element<IconButton>(this, std::string("icons/Reset.svg"), ButtonStyle::Warning, 56);
        trailing_button->add_pressed_callback([this, clear_or_reset_callback] { clear_or_reset_callback(input, true); });
    }
    scroll_buffer = ui.create_element<ScrollBuffer>(this);
}

void GameInputRow::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled(row_active_name, active);
        // The callback runs only on gaining focus, so the description of the last row stays until
        // another row replaces it.
        if (active) {
            focus_callback();
        }
        scroll_buffer->scroll_into_view(false);
        break;
    }
    // Hover highlights the row and updates the description as focus does, but does not scroll, so
    // the list does not move under the pointer.
    case EventType::Hover: {
        const bool active = std::get<EventHover>(event.variant).active;
        set_style_enabled(row_active_name, active);
        if (active) {
            focus_callback();
        }
        break;
    }
    default:
        break;
    }
}

// Values beyond the two buttons are ignored, and a shorter list leaves the remaining buttons as
// they are.
void GameInputRow::update_bindings(const std::vector<talvexinput::InputField>& bindings) {
    for (std::size_t i = 0; i < bindings.size() && i < binding_buttons.size(); ++i) {
        // Done before the comparison, because capturing the same key again leaves the binding
        // unchanged and the recording mark still has to go.
        binding_buttons[i]->set_recording(false);
        // The text is set only on a change. A slot equal to the initial value in shown_bindings
        // keeps the empty text it was built with.
        if (bindings[i] != shown_bindings[i]) {
            binding_buttons[i]->set_binding(bindings[i].to_string());
            shown_bindings[i] = bindings[i];
        }
    }
}

} // namespace talvexui
