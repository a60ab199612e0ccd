#pragma once
// The computed style of one element, grouped by what a change means: the
// two layout groups force a new layout, the paint groups only a redraw, and
// the two inherited groups flow down to children that do not set them.

#include "uiengine/property.h"

#include <climits>
#include <string>

namespace uiengine {

// A length as specified: px, dp, percent, or a keyword (auto / none) when
// `unit` is Keyword. Resolved to pixels during layout.
struct LengthValue {
    float value = 0.0f;
    Unit unit = Unit::Px;

    static constexpr LengthValue px(float v) { return {v, Unit::Px}; }
    static constexpr LengthValue keyword() { return {0.0f, Unit::Keyword}; }
    constexpr bool is_keyword() const { return unit == Unit::Keyword; }
    bool operator==(const LengthValue&) const = default;
};

// A nav-up/right/down/left value: none, auto, or a "#id" target.
struct NavValue {
    style::Nav keyword = style::Nav::None;
    std::string target;  // "#id" text when set by string
    bool operator==(const NavValue&) const = default;
};

struct ComputedValues {
    // Not inherited; a change needs a new layout.
    struct Box {
        LengthValue width = LengthValue::keyword();
        LengthValue height = LengthValue::keyword();
        LengthValue min_width;
        LengthValue min_height;
        LengthValue max_width = LengthValue::keyword();
        LengthValue max_height = LengthValue::keyword();
        LengthValue top = LengthValue::keyword();
        LengthValue right = LengthValue::keyword();
        LengthValue bottom = LengthValue::keyword();
        LengthValue left = LengthValue::keyword();
        LengthValue margin[4];   // top, right, bottom, left
        LengthValue padding[4];  // top, right, bottom, left
        LengthValue border_width[4];
        style::Display display = style::Display::Inline;
        style::Position position = style::Position::Static;
        style::BoxSizing box_sizing = style::BoxSizing::ContentBox;
        style::Overflow overflow_x = style::Overflow::Visible;
        style::Overflow overflow_y = style::Overflow::Visible;
        style::FlexDirection flex_direction = style::FlexDirection::Row;
        style::FlexWrap flex_wrap = style::FlexWrap::NoWrap;
        float flex_grow = 0.0f;
        float flex_shrink = 1.0f;
        LengthValue flex_basis = LengthValue::keyword();
        style::JustifyContent justify_content = style::JustifyContent::FlexStart;
        style::AlignItems align_items = style::AlignItems::Stretch;
        LengthValue row_gap;
        LengthValue column_gap;
        bool operator==(const Box&) const = default;
    } box;

    // Not inherited; a change needs only a redraw.
    struct Paint {
        Colour background_color{0, 0, 0, 0};
        Colour border_color[4] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
        LengthValue border_radius[4];  // top-left, top-right, bottom-right, bottom-left
        Colour image_color{255, 255, 255, 255};
        float opacity = 1.0f;
        bool z_index_auto = true;
        int z_index = 0;
        TransformPtr transform;
        style::Drag drag = style::Drag::None;
        style::TabIndex tab_index = style::TabIndex::None;
        NavValue nav[4];  // up, right, down, left
        bool operator==(const Paint&) const = default;
    } paint;

    // Inherited; a change needs a new layout (text measures with these).
    struct Text {
        std::string font_family;
        float font_size = 16.0f;  // px
        int font_weight = style::font_weight_normal;
        style::FontStyle font_style = style::FontStyle::Normal;
        float line_height = 19.2f;        // px
        float line_height_factor = 1.2f;  // > 0 while the line height was given as a number
        float letter_spacing = 0.0f;      // px
        style::TextAlign text_align = style::TextAlign::Left;
        style::TextTransform text_transform = style::TextTransform::None;
        style::WhiteSpace white_space = style::WhiteSpace::Normal;
        bool operator==(const Text&) const = default;
    } text;

    // Inherited; a change needs only a redraw (or affects input handling).
    struct Inherited {
        Colour color{0, 0, 0, 255};
        std::string cursor;
        style::Focus focus = style::Focus::Auto;
        style::PointerEvents pointer_events = style::PointerEvents::Auto;
        style::Visibility visibility = style::Visibility::Visible;
        bool operator==(const Inherited&) const = default;
    } inherited;
};

}  // namespace uiengine
