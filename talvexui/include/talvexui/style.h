#pragma once
// Style: the base of every UI resource a context holds. A style is a set of
// property overrides keyed by the engine's property id, filled by typed
// setters. On a bare style (a conditional style made with
// ContextId::create_style) the setters only record values; an element applies
// them while the style's names are enabled on it. An element is itself a
// style whose slot 0 also writes each property onto its engine element, so
// one and the same setter styles an element at once.
//
// Every setter builds one engine property record per property (specificity
// -1, no definition, parser index -1, no source) and stores it through
// set_property, never into the map directly. Out-of-range enumeration values
// are clamped to keyword 0, mapped to block, or ignored, setter by setter.
//
// Threads: a style is used only by the thread that holds its context open.

#include <map>
#include <string_view>

#include "talvexui/theme.h"
#include "talvexui/ui_types.h"
#include "uiengine/property.h"

namespace talvexui {

class Style {
public:
    explicit Style(ResourceId id);
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    // ---- Virtual slots ----------------------------------------------------------------
    // 0: stores a copy of the whole record as the override for the id.
    virtual void set_property(uiengine::PropertyId property, const uiengine::Property& value);
    // 1: erases the override for the id (nothing when there is none).
    virtual void clear_property(uiengine::PropertyId property);
    // 2
    virtual ~Style();
    // 3-6: the navigation property of a direction (nav-up, nav-right,
    // nav-down, nav-left for 0-3; a direction above 3 sets nothing): auto,
    // none, "#" and the target's id as it is now, or the text as given.
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, std::string_view target);
    // 7
    virtual bool is_element() const { return false; }

    ResourceId get_resource_id() const { return resource_id; }
    const std::map<uiengine::PropertyId, uiengine::Property>& get_property_overrides() const { return property_map; }

    // ---- Lengths (value, unit; Px, Dp, Percent, any other unit: no unit) -------------
    void set_left(float value, Unit unit = Unit::Dp);
    void set_top(float value, Unit unit = Unit::Dp);
    void set_right(float value, Unit unit = Unit::Dp);
    void set_bottom(float value, Unit unit = Unit::Dp);
    void set_width(float value, Unit unit = Unit::Dp);
    void set_height(float value, Unit unit = Unit::Dp);
    void set_min_width(float value, Unit unit = Unit::Dp);
    void set_min_height(float value, Unit unit = Unit::Dp);
    void set_max_width(float value, Unit unit = Unit::Dp);
    void set_max_height(float value, Unit unit = Unit::Dp);
    void set_padding_left(float value, Unit unit = Unit::Dp);
    void set_padding_top(float value, Unit unit = Unit::Dp);
    void set_padding_right(float value, Unit unit = Unit::Dp);
    void set_padding_bottom(float value, Unit unit = Unit::Dp);
    void set_margin_left(float value, Unit unit = Unit::Dp);
    void set_margin_top(float value, Unit unit = Unit::Dp);
    void set_margin_right(float value, Unit unit = Unit::Dp);
    void set_margin_bottom(float value, Unit unit = Unit::Dp);
    void set_border_left_width(float value, Unit unit = Unit::Dp);
    void set_border_top_width(float value, Unit unit = Unit::Dp);
    void set_border_right_width(float value, Unit unit = Unit::Dp);
    void set_border_bottom_width(float value, Unit unit = Unit::Dp);
    void set_border_top_left_radius(float value, Unit unit = Unit::Dp);
    void set_border_top_right_radius(float value, Unit unit = Unit::Dp);
    void set_border_bottom_left_radius(float value, Unit unit = Unit::Dp);
    void set_border_bottom_right_radius(float value, Unit unit = Unit::Dp);
    void set_font_size(float value, Unit unit = Unit::Dp);
    void set_letter_spacing(float value, Unit unit = Unit::Dp);
    void set_line_height(float value, Unit unit = Unit::Dp);
    void set_flex_basis(float value, Unit unit = Unit::Dp);
    void set_row_gap(float value, Unit unit = Unit::Dp);
    void set_column_gap(float value, Unit unit = Unit::Dp);
    // Groups, the same value for each, stored in this order: top, left,
    // right, bottom / left, top, right, bottom (padding and margin) / top,
    // bottom, left, right (border widths) / top-left, top-right, bottom-left,
    // bottom-right / row-gap, column-gap.
    void set_inset(float value, Unit unit = Unit::Dp);
    void set_padding(float value, Unit unit = Unit::Dp);
    void set_margin(float value, Unit unit = Unit::Dp);
    void set_border_width(float value, Unit unit = Unit::Dp);
    void set_border_radius(float value, Unit unit = Unit::Dp);
    void set_gap(float value, Unit unit = Unit::Dp);

    // ---- auto ------------------------------------------------------------------------
    void set_width_auto();
    void set_height_auto();
    void set_flex_basis_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_margin_auto(); // left, top, right, bottom

    // ---- Numbers -----------------------------------------------------------------------
    void set_opacity(float value);
    void set_flex_grow(float value);
    void set_flex_shrink(float value);
    // flex-grow, flex-shrink, then flex-basis auto / set_flex_basis.
    void set_flex(float grow, float shrink);
    void set_flex(float grow, float shrink, float basis, Unit unit = Unit::Dp);

    // ---- Keywords ----------------------------------------------------------------------
    void set_position(Position position);
    void set_visibility(Visibility visibility);
    void set_display(Display display);
    void set_flex_direction(FlexDirection direction);
    void set_justify_content(JustifyContent justify);
    void set_align_items(AlignItems align);
    void set_overflow(Overflow overflow); // overflow-x, then overflow-y
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_text_align(TextAlign align);
    void set_white_space(WhiteSpace white_space);
    void set_text_transform(TextTransform transform);
    void set_drag(Drag drag);
    void set_font_style(FontStyle style);
    // The weight's low 16 bits as the keyword value (400 normal, 700 bold).
    void set_font_weight(std::uint32_t weight);
    void set_pointer_events(PointerEvents events);
    void set_focus(bool focus);
    void set_tab_index(TabIndex index); // 1 auto, every other value none
    void set_tab_index_auto();
    void set_tab_index_none();

    // ---- Colours -----------------------------------------------------------------------
    void set_background_color(const Color& color);
    void set_color(const Color& color);
    // border-top, -bottom, -left, -right colour, in this order.
    void set_border_color(const Color& color);
    void set_border_left_color(const Color& color);
    void set_border_top_color(const Color& color);
    void set_border_right_color(const Color& color);
    void set_border_bottom_color(const Color& color);
    // Theme colours: entry n of the table; alpha -1 keeps the entry's alpha,
    // any other value replaces it with the value's low 8 bits.
    void set_background_color(ThemeColor color, int alpha = -1);
    void set_color(ThemeColor color, int alpha = -1);
    void set_image_color(ThemeColor color, int alpha = -1);
    void set_border_color(ThemeColor color, int alpha = -1);
    void set_border_left_color(ThemeColor color, int alpha = -1);
    void set_border_top_color(ThemeColor color, int alpha = -1);
    void set_border_bottom_color(ThemeColor color, int alpha = -1);

    // ---- Strings ---------------------------------------------------------------------------
    // font-family, stored with no unit.
    void set_font_family(std::string_view family);
    // 0: the default cursor (empty name), 1: "pointer"; others store nothing.
    void set_cursor(Cursor cursor);

    // ---- Transform primitives (each replaces a primitive of its kind in the
    // style's own transform, or is appended) ------------------------------------------------
    void set_translate_2D(float x, float y, Unit unit = Unit::Dp);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);

    // ---- Display memory ----------------------------------------------------------------
    // Keyword d when below 14, else block; a non-zero d (as passed) becomes
    // the remembered display.
    // (set_display is declared with the keywords above.)
    Display get_display() const;
    // Remembers the display in force and stores none (nothing when none).
    void hide();
    // set_display(remembered display).
    void show();

    // ---- Typography preset n (0-7): font-size, letter-spacing, line-height in
    // dp, font-weight, then set_font_style ----------------------------------------------
    void set_typography(Typography typography);

protected:
    std::map<uiengine::PropertyId, uiengine::Property> property_map;
    Display display_show_value = Display::Block;
    ResourceId resource_id;

private:
    void set_length(uiengine::PropertyId property, float value, Unit unit);
    void set_keyword(uiengine::PropertyId property, int keyword);
    void set_number(uiengine::PropertyId property, float value);
    void set_colour(uiengine::PropertyId property, const Color& color);
    void set_transform_primitive(const uiengine::TransformPrimitive& primitive);
};

// The engine unit of a setter unit: Px, Dp, Percent, and for any other value
// no unit (Unit::None).
uiengine::Unit to_engine_unit(Unit unit);
// Entry n of the theme table, with the alpha rule of the theme setters.
Color theme_color_with_alpha(ThemeColor color, int alpha);

} // namespace talvexui
