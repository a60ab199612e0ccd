// Style: typed setters over the engine's property records.

#include "talvexui/style.h"

#include <memory>

#include "talvexui/element.h"

namespace talvexui {

using uiengine::Property;
using P = uiengine::PropertyId;

namespace {

// Keeps an element's style as a map from engine property to value and offers typed setters that
// fill it. A setter translates its enum, unit or theme colour into an engine record and stores it
// through set_property, so the last write to a property wins. Shorthands such as margin or border
// colour are written out as their single sides. Only two parts depend on earlier calls: a
// transform is built on the one already stored, and hide and show share a remembered display mode
// that set_display also updates.
P nav_property(NavDirection direction, bool& valid) {
    valid = true;
    switch (direction) {
    case NavDirection::Up:
        return P::NavUp;
    case NavDirection::Right:
        return P::NavRight;
    case NavDirection::Down:
        return P::NavDown;
    case NavDirection::Left:
        return P::NavLeft;
    }
    // A number outside the enum. The NavUp returned here is only a filler, so callers must check
    // `valid` before they write.
    valid = false;
    return P::NavUp;
}

// The keyword when it is below `count`, else keyword 0.
int clamped(std::uint32_t value, std::uint32_t count) {
    // The unsigned type sends negative enum numbers to keyword 0 too, as they turn into huge
    // values. With count 5, 4 stays 4 and 5 becomes 0.
    return value < count ? static_cast<int>(value) : 0;
}

} // namespace

// A number outside the enum gives the engine's None unit instead of a guess at a length.
uiengine::Unit to_engine_unit(Unit unit) {
    switch (unit) {
    case Unit::Px:
        return uiengine::Unit::Px;
    case Unit::Dp:
        return uiengine::Unit::Dp;
    case Unit::Percent:
        return uiengine::Unit::Percent;
    }
    return uiengine::Unit::None;
}

// An alpha of -1 keeps the theme colour's own alpha. Any other number replaces it with its low 8
// bits, so 128 stays 128 but 256 becomes 0.
Color theme_color_with_alpha(ThemeColor color, int alpha) {
    Color c = get_theme_color(color);
    if (alpha != -1) {
        c.a = static_cast<std::uint8_t>(alpha & 0xFF);
    }
    return c;
}

Style::Style(ResourceId id) : resource_id(id) {
}

Style::~Style() = default;

// The single way into the map: a second write to the same property replaces the first, whatever
// kind of value it held.
void Style::set_property(P property, const Property& value) {
    property_map[property] = value;
}

// Removes the entry altogether, which differs from storing an auto or none keyword. Clearing a
// property that was not set does nothing.
void Style::clear_property(P property) {
    property_map.erase(property);
}

// Like the other nav setters, writes nothing when the direction is not one of the four.
void Style::set_nav_auto(NavDirection direction) {
    bool valid = false;
    const P property = nav_property(direction, valid);
    if (valid) {
        set_property(property, Property::keyword(static_cast<int>(uiengine::style::Nav::Auto)));
    }
}

void Style::set_nav_none(NavDirection direction) {
    bool valid = false;
    const P property = nav_property(direction, valid);
    if (valid) {
        set_property(property, Property::keyword(static_cast<int>(uiengine::style::Nav::None)));
    }
}

// The target must not be null for a valid direction. Its id is read now and stored as text, "#"
// plus the id, so the property holds no pointer to the element.
void Style::set_nav(NavDirection direction, Element* target) {
    bool valid = false;
    const P property = nav_property(direction, valid);
    if (valid) {
        set_property(property, Property::string("#" + target->get_id()));
    }
}

// Stores the text as given: unlike set_nav it adds no "#", so the caller must supply the complete
// target. The view is copied and need not outlive the call.
void Style::set_nav_manual(NavDirection direction, std::string_view target) {
    bool valid = false;
    const P property = nav_property(direction, valid);
    if (valid) {
        set_property(property, Property::string(std::string(target)));
    }
}

// ---- Record builders --------------------------------------------------------------------

void Style::set_length(P property, float value, Unit unit) {
    set_property(property, Property(value, to_engine_unit(unit)));
}

// Does no range check; callers map, clamp or reject the number first.
void Style::set_keyword(P property, int keyword) {
    set_property(property, Property::keyword(keyword));
}

void Style::set_number(P property, float value) {
    set_property(property, Property(value, uiengine::Unit::Number));
}

void Style::set_colour(P property, const Color& color) {
    set_property(property, Property::colour(color));
}

// ---- Lengths ---------------------------------------------------------------------------

void Style::set_left(float v, Unit u) {
    set_length(P::Left, v, u);
}
void Style::set_top(float v, Unit u) {
    set_length(P::Top, v, u);
}
void Style::set_right(float v, Unit u) {
    set_length(P::Right, v, u);
}
void Style::set_bottom(float v, Unit u) {
    set_length(P::Bottom, v, u);
}
void Style::set_width(float v, Unit u) {
    set_length(P::Width, v, u);
}
void Style::set_height(float v, Unit u) {
    set_length(P::Height, v, u);
}
void Style::set_min_width(float v, Unit u) {
    set_length(P::MinWidth, v, u);
}
void Style::set_min_height(float v, Unit u) {
    set_length(P::MinHeight, v, u);
}
void Style::set_max_width(float v, Unit u) {
    set_length(P::MaxWidth, v, u);
}
void Style::set_max_height(float v, Unit u) {
    set_length(P::MaxHeight, v, u);
}
void Style::set_padding_left(float v, Unit u) {
    set_length(P::PaddingLeft, v, u);
}
void Style::set_padding_top(float v, Unit u) {
    set_length(P::PaddingTop, v, u);
}
void Style::set_padding_right(float v, Unit u) {
    set_length(P::PaddingRight, v, u);
}
void Style::set_padding_bottom(float v, Unit u) {
    set_length(P::PaddingBottom, v, u);
}
void Style::set_margin_left(float v, Unit u) {
    set_length(P::MarginLeft, v, u);
}
void Style::set_margin_top(float v, Unit u) {
    set_length(P::MarginTop, v, u);
}
void Style::set_margin_right(float v, Unit u) {
    set_length(P::MarginRight, v, u);
}
void Style::set_margin_bottom(float v, Unit u) {
    set_length(P::MarginBottom, v, u);
}
void Style::set_border_left_width(float v, Unit u) {
    set_length(P::BorderLeftWidth, v, u);
}
void Style::set_border_top_width(float v, Unit u) {
    set_length(P::BorderTopWidth, v, u);
}
void Style::set_border_right_width(float v, Unit u) {
    set_length(P::BorderRightWidth, v, u);
}
void Style::set_border_bottom_width(float v, Unit u) {
    set_length(P::BorderBottomWidth, v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) {
    set_length(P::BorderTopLeftRadius, v, u);
}
void Style::set_border_top_right_radius(float v, Unit u) {
    set_length(P::BorderTopRightRadius, v, u);
}
void Style::set_border_bottom_left_radius(float v, Unit u) {
    set_length(P::BorderBottomLeftRadius, v, u);
}
void Style::set_border_bottom_right_radius(float v, Unit u) {
    set_length(P::BorderBottomRightRadius, v, u);
}
void Style::set_font_size(float v, Unit u) {
    set_length(P::FontSize, v, u);
}
void Style::set_letter_spacing(float v, Unit u) {
    set_length(P::LetterSpacing, v, u);
}
void Style::set_line_height(float v, Unit u) {
    set_length(P::LineHeight, v, u);
}
void Style::set_flex_basis(float v, Unit u) {
    set_length(P::FlexBasis, v, u);
}
void Style::set_row_gap(float v, Unit u) {
    set_length(P::RowGap, v, u);
}
void Style::set_column_gap(float v, Unit u) {
    set_length(P::ColumnGap, v, u);
}

// Each side is an entry of its own, so a later set_left changes the left side alone, and a later
// set_inset overrides all four again. The other shorthands below work the same way.
void Style::set_inset(float v, Unit u) {
    for (P p : {P::Top, P::Left, P::Right, P::Bottom}) {
        set_length(p, v, u);
    }
}

void Style::set_padding(float v, Unit u) {
    for (P p : {P::PaddingLeft, P::PaddingTop, P::PaddingRight, P::PaddingBottom}) {
        set_length(p, v, u);
    }
}

void Style::set_margin(float v, Unit u) {
    for (P p : {P::MarginLeft, P::MarginTop, P::MarginRight, P::MarginBottom}) {
        set_length(p, v, u);
    }
}

void Style::set_border_width(float v, Unit u) {
    for (P p : {P::BorderTopWidth, P::BorderBottomWidth, P::BorderLeftWidth, P::BorderRightWidth}) {
        set_length(p, v, u);
    }
}

void Style::set_border_radius(float v, Unit u) {
    for (P p : {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomLeftRadius, P::BorderBottomRightRadius}) {
        set_length(p, v, u);
    }
}

// The row gap and the column gap are separate properties; a later call to either setter overrides
// its half.
void Style::set_gap(float v, Unit u) {
    set_length(P::RowGap, v, u);
    set_length(P::ColumnGap, v, u);
}

// ---- auto ------------------------------------------------------------------------------

void Style::set_width_auto() {
    // The keyword takes the place of a length under the same property, so set_width and
    // set_width_auto undo each other. This holds for each auto setter here.
    set_keyword(P::Width, uiengine::style::auto_keyword);
}
void Style::set_height_auto() {
    set_keyword(P::Height, uiengine::style::auto_keyword);
}
void Style::set_flex_basis_auto() {
    set_keyword(P::FlexBasis, uiengine::style::auto_keyword);
}
void Style::set_margin_left_auto() {
    set_keyword(P::MarginLeft, uiengine::style::auto_keyword);
}
void Style::set_margin_top_auto() {
    set_keyword(P::MarginTop, uiengine::style::auto_keyword);
}
void Style::set_margin_right_auto() {
    set_keyword(P::MarginRight, uiengine::style::auto_keyword);
}
void Style::set_margin_bottom_auto() {
    set_keyword(P::MarginBottom, uiengine::style::auto_keyword);
}

void Style::set_margin_auto() {
    set_margin_left_auto();
    set_margin_top_auto();
    set_margin_right_auto();
    set_margin_bottom_auto();
}

// ---- Numbers ---------------------------------------------------------------------------

void Style::set_opacity(float v) {
    set_number(P::Opacity, v);
}
void Style::set_flex_grow(float v) {
    set_number(P::FlexGrow, v);
}
void Style::set_flex_shrink(float v) {
    set_number(P::FlexShrink, v);
}

// Also resets the basis to auto, so a basis set earlier is lost. Call set_flex_basis afterwards,
// or use the overload that takes a basis.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}

void Style::set_flex(float grow, float shrink, float basis, Unit unit) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, unit);
}

// ---- Keywords --------------------------------------------------------------------------

void Style::set_position(Position position) {
    // Translated by name, so the two enums may number their values differently. A number outside
    // the enum leaves the stored position as it was.
    switch (position) {
    case Position::Absolute:
        set_keyword(P::Position, static_cast<int>(uiengine::style::Position::Absolute));
        break;
    case Position::Relative:
        set_keyword(P::Position, static_cast<int>(uiengine::style::Position::Relative));
        break;
    }
}

void Style::set_visibility(Visibility visibility) {
    // Other numbers are ignored and the earlier setting stays, whereas the clamped setters fall
    // back to keyword 0. The number goes to the engine unchanged, so both enums must agree on 0
    // and 1.
    if (static_cast<std::uint32_t>(visibility) <= 1) {
        set_keyword(P::Visibility, static_cast<int>(visibility));
    }
}

void Style::set_display(Display display) {
    const std::uint32_t d = static_cast<std::uint32_t>(display);
    // The mode is passed on by number, so this enum must follow the engine's order. Numbers from
    // 14 up are stored as Block; get_display uses the same limit, and the two must change
    // together.
    set_keyword(P::Display, d < 14 ? static_cast<int>(d) : static_cast<int>(Display::Block));
    // Remembers the mode for show(). Mode 0 is left out so that setting it does not wipe out the
    // mode to return to.
    if (d != 0) {
        display_show_value = display;
    }
}

void Style::set_flex_direction(FlexDirection direction) {
    using uiengine::style::FlexDirection;
    // In this function the plain name FlexDirection means the engine's enum, which is why the
    // cases spell out talvexui::. Matching by name keeps the two enums free to differ in order.
    switch (direction) {
    case talvexui::FlexDirection::Row:
        set_keyword(P::FlexDirection, static_cast<int>(FlexDirection::Row));
        break;
    case talvexui::FlexDirection::Column:
        set_keyword(P::FlexDirection, static_cast<int>(FlexDirection::Column));
        break;
    case talvexui::FlexDirection::RowReverse:
        set_keyword(P::FlexDirection, static_cast<int>(FlexDirection::RowReverse));
        break;
    case talvexui::FlexDirection::ColumnReverse:
        set_keyword(P::FlexDirection, static_cast<int>(FlexDirection::ColumnReverse));
        break;
    }
}

// The count passed to clamped is the number of keywords accepted. A new enum value needs a higher
// count here, or it silently turns into keyword 0; the same goes for the setters below that use
// clamped.
void Style::set_justify_content(JustifyContent v) {
    set_keyword(P::JustifyContent, clamped(static_cast<std::uint32_t>(v), 6));
}
void Style::set_align_items(AlignItems v) {
    set_keyword(P::AlignItems, clamped(static_cast<std::uint32_t>(v), 5));
}

// There is no combined entry: both axes are stored separately and can be changed one by one
// afterwards.
void Style::set_overflow(Overflow v) {
    set_overflow_x(v);
    set_overflow_y(v);
}

void Style::set_overflow_x(Overflow v) {
    set_keyword(P::OverflowX, clamped(static_cast<std::uint32_t>(v), 4));
}
void Style::set_overflow_y(Overflow v) {
    set_keyword(P::OverflowY, clamped(static_cast<std::uint32_t>(v), 4));
}
void Style::set_text_align(TextAlign v) {
    set_keyword(P::TextAlign, clamped(static_cast<std::uint32_t>(v), 4));
}
void Style::set_white_space(WhiteSpace v) {
    set_keyword(P::WhiteSpace, clamped(static_cast<std::uint32_t>(v), 5));
}
void Style::set_text_transform(TextTransform v) {
    set_keyword(P::TextTransform, clamped(static_cast<std::uint32_t>(v), 4));
}
void Style::set_drag(Drag v) {
    set_keyword(P::Drag, clamped(static_cast<std::uint32_t>(v), 5));
}

void Style::set_font_style(FontStyle style) {
    // As with visibility, numbers above 1 are dropped and the former style stays.
    if (static_cast<std::uint32_t>(style) <= 1) {
        set_keyword(P::FontStyle, static_cast<int>(style));
    }
}

// The weight is stored as a plain number in a keyword record. Only the low 16 bits count: 400
// stays 400, and 65936 also becomes 400.
void Style::set_font_weight(std::uint32_t weight) {
    set_keyword(P::FontWeight, static_cast<int>(weight & 0xFFFFu));
}

void Style::set_pointer_events(PointerEvents events) {
    if (static_cast<std::uint32_t>(events) <= 1) {
        set_keyword(P::PointerEvents, static_cast<int>(events));
    }
}

// Controls whether the element can take the focus; it stores a property and does not itself move
// the focus.
void Style::set_focus(bool focus) {
    set_keyword(P::Focus, static_cast<int>(focus ? uiengine::style::Focus::Auto : uiengine::style::Focus::None));
}

void Style::set_tab_index(TabIndex index) {
    // Whatever is not Auto is stored as None, numbers outside the enum included.
    set_keyword(P::TabIndex, static_cast<int>(index == TabIndex::Auto ? uiengine::style::TabIndex::Auto : uiengine::style::TabIndex::None));
}

void Style::set_tab_index_auto() {
    set_tab_index(TabIndex::Auto);
}
void Style::set_tab_index_none() {
    set_tab_index(TabIndex::None);
}

// ---- Colours ---------------------------------------------------------------------------

void Style::set_background_color(const Color& c) {
    set_colour(P::BackgroundColor, c);
}
void Style::set_color(const Color& c) {
    set_colour(P::Color, c);
}

// Sets the four sides one by one, so a single side can be recoloured afterwards.
void Style::set_border_color(const Color& c) {
    for (P p : {P::BorderTopColor, P::BorderBottomColor, P::BorderLeftColor, P::BorderRightColor}) {
        set_colour(p, c);
    }
}

void Style::set_border_left_color(const Color& c) {
    set_colour(P::BorderLeftColor, c);
}
void Style::set_border_top_color(const Color& c) {
    set_colour(P::BorderTopColor, c);
}
void Style::set_border_right_color(const Color& c) {
    set_colour(P::BorderRightColor, c);
}
void Style::set_border_bottom_color(const Color& c) {
    set_colour(P::BorderBottomColor, c);
}

// The theme colour is looked up now and stored as a plain colour. A later change to the theme
// table does not reach this property until the setter is called again; the same holds for the
// theme setters below.
void Style::set_background_color(ThemeColor c, int a) {
    set_colour(P::BackgroundColor, theme_color_with_alpha(c, a));
}
void Style::set_color(ThemeColor c, int a) {
    set_colour(P::Color, theme_color_with_alpha(c, a));
}
void Style::set_image_color(ThemeColor c, int a) {
    set_colour(P::ImageColor, theme_color_with_alpha(c, a));
}
void Style::set_border_color(ThemeColor c, int a) {
    // Resolves the colour once, then lets the overload for plain colours write the four sides.
    set_border_color(theme_color_with_alpha(c, a));
}
void Style::set_border_left_color(ThemeColor c, int a) {
    set_colour(P::BorderLeftColor, theme_color_with_alpha(c, a));
}
void Style::set_border_top_color(ThemeColor c, int a) {
    set_colour(P::BorderTopColor, theme_color_with_alpha(c, a));
}
void Style::set_border_bottom_color(ThemeColor c, int a) {
    set_colour(P::BorderBottomColor, theme_color_with_alpha(c, a));
}

// ---- Strings -----------------------------------------------------------------------------

void Style::set_font_family(std::string_view family) {
    // The family name is copied into the record, so the view only has to be valid during the call.
    set_property(P::FontFamily, Property::string(std::string(family), uiengine::Unit::None));
}

void Style::set_cursor(Cursor cursor) {
    // A number outside the enum matches no case and leaves the stored cursor unchanged.
    switch (cursor) {
    case Cursor::None:
        set_property(P::Cursor, Property::string(""));
        break;
    case Cursor::Pointer:
        set_property(P::Cursor, Property::string("pointer"));
        break;
    }
}

// ---- Transforms ----------------------------------------------------------------------------

void Style::set_transform_primitive(const uiengine::TransformPrimitive& primitive) {
    // Builds a new transform instead of changing the stored one, because that one is held by a
    // shared pointer and other copies of the property may refer to it.
    auto transform = std::make_shared<uiengine::Transform>();
    const auto found = property_map.find(P::Transform);
    // The pointer stays null when no transform is stored or the entry holds another kind of value;
    // the new transform then starts empty.
    const uiengine::TransformPtr* previous =
        found != property_map.end() ? std::get_if<uiengine::TransformPtr>(&found->second.value) : nullptr;
    if (previous != nullptr && *previous != nullptr) {
        // Carries over what was set before, so a translation followed by a rotation ends up with
        // both in one transform.
        transform->primitives = (*previous)->primitives;
    }
    transform->set_primitive(primitive);
    set_property(P::Transform, Property::transform(std::move(transform)));
}

void Style::set_translate_2D(float x, float y, Unit unit) {
    set_transform_primitive(uiengine::TransformPrimitive::translate(x, y, to_engine_unit(unit)));
}

void Style::set_scale_2D(float x, float y) {
    set_transform_primitive(uiengine::TransformPrimitive::scale(x, y));
}

void Style::set_rotation(float degrees) {
    set_transform_primitive(uiengine::TransformPrimitive::rotate(degrees));
}

// ---- Display memory ----------------------------------------------------------------------

Display Style::get_display() const {
    const auto found = property_map.find(P::Display);
    if (found == property_map.end()) {
        return Display::Block;
    }
    const std::uint32_t low = static_cast<std::uint32_t>(found->second.as_int()) & 0xFFu;
    return low >= 14 ? Display::Block : static_cast<Display>(low);
}

void Style::hide() {
    const Display current = get_display();
    // A second hide() must stop here, or None would replace the remembered mode. Flex, hide, hide,
    // show therefore ends in Flex again.
    if (current == Display::None) {
        return;
    }
    display_show_value = current;
    set_keyword(P::Display, static_cast<int>(Display::None));
}

// Goes back to the mode last remembered by hide() or set_display. It writes that mode even if the
// element is not hidden, and set_display applies its range check again.
void Style::show() {
    set_display(display_show_value);
}

// ---- Typography ----------------------------------------------------------------------------

void Style::set_typography(Typography typography) {
    const TypographyPreset& preset = get_typography_preset(typography);
    set_font_size(preset.font_size, Unit::Dp);
    set_letter_spacing(preset.letter_spacing, Unit::Dp);
    set_line_height(preset.line_height, Unit::Dp);
    set_font_weight(static_cast<std::uint32_t>(preset.font_weight));
    // A preset style above 1 is ignored by set_font_style, which leaves the font style set earlier
    // in place.
    set_font_style(static_cast<FontStyle>(preset.font_style));
}

} // namespace talvexui
