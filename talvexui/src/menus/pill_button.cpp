// Pill-shaped buttons.

#include "talvexui/menus/pill_button.h"

#include <utility>
#include <variant>

#include "talvexui/container.h"
#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

constexpr std::uint32_t pill_events =
    event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) | event_bit(EventType::Enable);

float pill_padding(std::int32_t size) {
    if (size == compact_button_size) {
        return 6.0f;
    }
    return size == small_button_size ? 2.0f : 16.0f;
}

// Gives 16 for small, 40 for large and 12 for compact buttons; other sizes fall back to 32.
float pill_icon_height(std::int32_t size) {
    if (size == small_button_size) {
        return 16.0f;
    }
    if (size == large_button_size) {
        return 40.0f;
    }
    return size == compact_button_size ? 12.0f : 32.0f;
}

} // namespace

PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& icon_src, ButtonStyle button_style,
    std::int32_t button_size)
    : Element(id, parent, pill_events, "button", false), style(button_style), size(button_size) {
    enable_focus();
    const float border = theme_border_width;
    // The size counts the border, so the inner box loses one border on each side. With a size of
    // 50 and a border of 1, inner is 48, the corner radius 24, which rounds the ends into half
    // circles, and the focus border's radius 28.
    const float inner = static_cast<float>(size) - 2.0f * border;
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_min_width(inner);
    set_width_auto();
    set_padding_left(pill_padding(size));
    set_padding_right(pill_padding(size));
    set_height(inner);
    set_min_height(inner);
    set_max_height(inner);
    set_border_width(border);
    set_border_radius(inner / 2.0f);
    set_border_color(ThemeColor::Transparent);
    apply_round_button_look(*this, states);

    ContextId context = get_current_context();
    FocusBorder* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(inner / 2.0f + 4.0f * border);
    // An empty source leaves icon null, as an empty text leaves out the label. Later code that
    // recolours the icon has to test for null.
    if (!icon_src.empty()) {
        icon = context.create_element<Svg>(this, icon_src);
        icon->set_height(pill_icon_height(size));
        icon->set_image_color(ThemeColor::TextDim);
    }
    if (!text.empty()) {
        label = context.create_element<Label>(this, text, LabelStyle::Normal);
        if (icon != nullptr) {
            label->set_margin_left(8.0f);
        }
    }
    // Comes last because apply_palette() overwrites the border and state colours set above and
    // registers the state styles.
    set_button_style(style);
}

void PillButton::add_pressed_callback(std::function<void()> callback) {
    states.pressed_callbacks.push_back(std::move(callback));
}

// Can be called again at run time. Basic is the one flat style; it shares its colour with Tertiary
// but shows no border or background until hovered or focused.
void PillButton::set_button_style(ButtonStyle new_style) {
    style = new_style;
    switch (style) {
    case ButtonStyle::Primary:
        apply_palette(ThemeColor::Primary, false, false);
        break;
    case ButtonStyle::Secondary:
        apply_palette(ThemeColor::Secondary, false, false);
        break;
    case ButtonStyle::Tertiary:
        apply_palette(ThemeColor::Text, false, false);
        break;
    case ButtonStyle::Success:
        apply_palette(ThemeColor::Success, false, false);
        break;
    case ButtonStyle::Warning:
        apply_palette(ThemeColor::Warning, false, false);
        break;
    case ButtonStyle::Danger:
        apply_palette(ThemeColor::Danger, false, false);
        break;
    case ButtonStyle::Basic:
        apply_palette(ThemeColor::Text, true, false);
        break;
    }
}

// The second argument of the colour calls is an opacity up to 255: at rest the border has 204,
// about 80 percent, and the background 13, about 5 percent. Hover and focus get the same colours,
// so the two states look alike in this respect.
void PillButton::apply_palette(ThemeColor color, bool flat, bool tint) {
    tint_content = tint;
    set_border_color(color, flat ? 0 : 204);
    set_background_color(color, flat ? 0 : 13);
    for (Style* active : {&states.hover_style, &states.focus_style}) {
        active->set_border_color(color, flat ? 77 : 255);
        active->set_background_color(color, 77);
    }
    if (tint) {
        set_color(color);
        if (icon != nullptr) {
            icon->set_image_color(color);
        }
    }
    // The styles are added by address and only once, so a later restyle changes them in place
    // instead of adding them again. They live in this button's states member and have to stay at
    // that address.
    if (!states.registered) {
        states.registered = true;
        add_style(&states.hover_style, "hover");
        add_style(&states.focus_style, "focus");
        add_style(&states.disabled_style, "disabled");
        add_style(&states.hover_disabled_style, {"hover", "disabled"});
    }
    // A restyle while a state is on shows at once.
    apply_styles();
}

void PillButton::process_event(const Event& event) {
    // Without tint the icon follows the text: bright while hovered or
    // focused.
    const auto light_icon = [this](bool bright) {
        if (!tint_content && icon != nullptr) {
            icon->set_image_color(bright ? ThemeColor::Text : ThemeColor::TextDim);
        }
    };
    switch (event.type) {
    case EventType::Click:
        // A disabled button swallows the click. Otherwise the callbacks run in the order they were
        // added.
        if (is_enabled()) {
            for (const std::function<void()>& callback : states.pressed_callbacks) {
                callback();
            }
        }
        break;
    case EventType::Focus: {
        const bool active = std::get<EventFocus>(event.variant).active;
        set_style_enabled("focus", active);
        light_icon(active);
        break;
    }
    case EventType::Hover: {
        // Hover counts only while the button is enabled, so a pointer over a disabled button
        // switches the hover style off and keeps the icon dim.
        const bool hovered = std::get<EventHover>(event.variant).active && is_enabled();
        set_style_enabled("hover", hovered);
        light_icon(hovered);
        break;
    }
    case EventType::Enable: {
        const bool enabled_now = std::get<EventEnable>(event.variant).active;
        apply_enabled_state(*this, enabled_now);
        // The icon starts out dim after either change, until the next focus or hover event lights
        // it.
        light_icon(false);
        break;
    }
    default:
        break;
    }
}

} // namespace talvexui
