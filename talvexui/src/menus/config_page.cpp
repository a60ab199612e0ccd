// The header and footer bar, the two-column body and the page frame of
// settings pages and modals.

#include "talvexui/menus/config_page.h"

#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

// Makes one end of a bar, sized to its content. The two ends differ only in justify, and each is
// its own horizontal navigation container inside the bar's.
Container* make_bar_side(Element* bar, JustifyContent justify) {
    Container* side = get_current_context().create_element<Container>(bar, FlexDirection::Row, justify, 0u);
    side->set_align_items(AlignItems::Center);
    side->set_width_auto();
    side->set_height_auto();
    side->set_flex_basis_auto();
    side->set_gap(8.0f);
    side->set_as_navigation_container(NavigationType::Horizontal);
    return side;
}

} // namespace

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header) : Element(id, parent, 0u, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    // Pushes the two sides made at the end to opposite edges, with the free space between them.
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100.0f, Unit::Percent);
    set_height_auto();
    // A bar keeps its height beside a body taller than the page (the
    // controls' rows, a long mod list): the body shrinks and scrolls.
    set_flex_shrink(0.0f);
    set_padding(20.0f);
    set_background_color(ThemeColor::BGShadow);
    set_as_navigation_container(NavigationType::Horizontal);
    // The border goes on the edge that faces the body: below a header, above a footer. Only the
    // footer rounds its lower corners, as it forms the bottom of the page when shown.
    if (is_header) {
        set_border_bottom_width(theme_border_width);
        set_border_bottom_color(ThemeColor::BorderSoft);
    } else {
        set_border_top_width(theme_border_width);
        set_border_top_color(ThemeColor::BorderSoft);
        set_border_bottom_left_radius(theme_border_radius_large);
        set_border_bottom_right_radius(theme_border_radius_large);
    }
    left = make_bar_side(this, JustifyContent::FlexStart);
    right = make_bar_side(this, JustifyContent::FlexEnd);
}

// Takes the height left over by the bars and may shrink below its content, which the bars may not.
ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0u, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1.0f);
    set_flex_shrink(1.0f);
    set_flex_basis_auto();
    set_flex_direction(FlexDirection::Row);
    set_width(100.0f, Unit::Percent);
    // Both columns ask for the full width and shrink equally, so they end up as halves whatever
    // they contain. In a body 1000 wide they ask for 2000 together, and each gives up 500.
    for (Element** column : {&left, &right}) {
        *column = get_current_context().create_element<Element>(this, 0u, "div", false);
        (*column)->set_flex_grow(1.0f);
        (*column)->set_flex_shrink(1.0f);
        (*column)->set_flex_basis(100.0f, Unit::Percent);
        (*column)->set_width_auto();
        (*column)->set_height_auto();
        (*column)->set_padding(16.0f);
    }
}

// Creates header, body and footer in that order, which is also their order down the page. Both
// bars always exist but start out of the layout, so derived pages can fill them at any time and
// show them when needed. The lower corners are rounded here because the footer is hidden at first.
ConfigPage::ConfigPage(ResourceId id, Element* parent, std::uint32_t events_enabled) : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1.0f);
    set_flex_shrink(1.0f);
    set_flex_basis(100.0f, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_border_bottom_left_radius(theme_border_radius_large);
    set_border_bottom_right_radius(theme_border_radius_large);
    const ContextId context = get_current_context();
    header = context.create_element<ConfigHeaderFooter>(this, true);
    header->set_display(Display::None);
    body = context.create_element<ConfigBody>(this);
    footer = context.create_element<ConfigHeaderFooter>(this, false);
    footer->set_display(Display::None);
}

// Returns the bar so that a caller can add content to it directly.
ConfigHeaderFooter* ConfigPage::show_header() {
    header->set_display(Display::Flex);
    return header;
}

void ConfigPage::hide_header() {
    header->set_display(Display::None);
}

// The footer carries its own rounded lower corners, so the page's are squared while it is visible.
// hide_footer restores them; changing the footer's display directly would leave the two out of
// step.
ConfigHeaderFooter* ConfigPage::show_footer() {
    footer->set_display(Display::Flex);
    set_border_bottom_left_radius(0.0f);
    set_border_bottom_right_radius(0.0f);
    return footer;
}

void ConfigPage::hide_footer() {
    footer->set_display(Display::None);
    set_border_bottom_left_radius(theme_border_radius_large);
    set_border_bottom_right_radius(theme_border_radius_large);
}

} // namespace talvexui
