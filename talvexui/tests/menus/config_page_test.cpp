// The settings page frame: a new page shows only its two-column body with
// rounded bottom corners; the footer takes the corners while it is shown and
// gives them back when hidden.

#include <gtest/gtest.h>

#include "menus_fixture.h"
#include "talvexui/menus/config_page.h"
#include "talvexui/theme.h"

namespace talvexui::test {
namespace {

class ConfigPageTest : public UiTest {};

TEST_F(ConfigPageTest, FooterCarriesTheCornersWhileShown) {
    const ContextId context = create_context();
    context.open();
    auto* page = context.create_element<ConfigPage>(context.get_root_element(), 0u);
    EXPECT_EQ(page->get_type_name(), "ConfigPage");
    ASSERT_EQ(page->get_children().size(), 3u);
    EXPECT_EQ(page->get_children()[0], page->header);
    EXPECT_EQ(page->get_children()[1], page->body);
    EXPECT_EQ(page->get_children()[2], page->footer);
    EXPECT_EQ(page->body->get_type_name(), "ConfigBody");
    EXPECT_EQ(page->body->left->get_parent(), page->body);
    EXPECT_EQ(page->body->right->get_parent(), page->body);
    EXPECT_FLOAT_EQ(local_float(page->body->left, P::FlexBasis), local_float(page->body->right, P::FlexBasis));

    // Only the body at first, the page's own corners rounded.
    EXPECT_EQ(page->header->get_display(), Display::None);
    EXPECT_EQ(page->footer->get_display(), Display::None);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomLeftRadius), theme_border_radius_large);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomRightRadius), theme_border_radius_large);

    EXPECT_EQ(page->show_footer(), page->footer);
    EXPECT_EQ(page->footer->get_display(), Display::Flex);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomLeftRadius), 0.0f);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomRightRadius), 0.0f);
    page->hide_footer();
    EXPECT_EQ(page->footer->get_display(), Display::None);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomLeftRadius), theme_border_radius_large);
    EXPECT_FLOAT_EQ(local_float(page, P::BorderBottomRightRadius), theme_border_radius_large);

    EXPECT_EQ(page->show_header(), page->header);
    EXPECT_EQ(page->header->get_display(), Display::Flex);
    page->hide_header();
    EXPECT_EQ(page->header->get_display(), Display::None);
    context.close();
}

} // namespace
} // namespace talvexui::test
