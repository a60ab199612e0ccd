// The header and footer bar of settings pages and modals.

#include "talvexui/config_page.h"

#include "talvexui/theme.h"
#include "talvexui/ui_context.h"

namespace talvexui {

namespace {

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
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100.0f, Unit::Percent);
    set_height_auto();
    set_padding(20.0f);
    set_background_color(ThemeColor::BGShadow);
    set_as_navigation_container(NavigationType::Horizontal);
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

} // namespace talvexui
