#pragma once
// PillButton: a compact button with semicircular ends showing an icon, a
// text or both, coloured by a button style (or a colour of its own, flat or
// not, optionally tinting its content). Sizes are the outer height in dp:
// the small and compact sizes get their own inner spacing, those two and the
// large size their own icon heights; every other size has 16 dp of padding
// and a 32 dp icon (button.h names the sizes).
//
// Created as resources of the context open on the calling thread; events and
// callbacks run on the UI thread.

#include <cstdint>
#include <functional>
#include <string>

#include "talvexui/button.h"
#include "talvexui/element.h"

namespace talvexui {

class PillButton : public Element {
public:
    // An empty text gives no label, an empty icon_src no icon.
    PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& icon_src, ButtonStyle style, std::int32_t size);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "PillButton"; }

    void add_pressed_callback(std::function<void()> callback);
    // The style's colour (Basic: Text, flat), without tint.
    void set_button_style(ButtonStyle style);
    // Border and background in the colour: at rest 204 and 13 of 255 (0 and
    // 0 when flat), hovered or focused 255 (77 flat) and 77. With `tint` the
    // text and the icon take the colour too.
    void apply_palette(ThemeColor color, bool flat, bool tint);

    ButtonStyle get_button_style() const { return style; }
    std::int32_t get_size() const { return size; }
    // Null without an icon / a text.
    Svg* get_icon() const { return icon; }
    Label* get_label() const { return label; }

private:
    ButtonStyle style;
    std::int32_t size;
    ButtonStates states;
    Svg* icon = nullptr;
    Label* label = nullptr;
    bool tint_content = false;
};

} // namespace talvexui
