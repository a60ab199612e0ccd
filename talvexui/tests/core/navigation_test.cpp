// Arrow-key navigation of the root document over fixtures with fixed boxes,
// and the tab order.

#include <gtest/gtest.h>

#include <vector>

#include "ui_fixture.h"
#include "uiengine/context.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using uiengine::Key;

struct Rect {
    float left, top, width, height;
};

class NavigationTest : public ShownContextTest {
protected:
    // A focusable box at a fixed place in the window.
    Element* item(Element* parent, Rect r) {
        Element* e = context.create_element<Element>(parent);
        e->set_position(Position::Absolute);
        e->set_left(r.left, Unit::Px);
        e->set_top(r.top, Unit::Px);
        e->set_width(r.width, Unit::Px);
        e->set_height(r.height, Unit::Px);
        e->enable_focus();
        return e;
    }
    Element* container(Element* parent, NavigationType type) {
        Element* e = context.create_element<Element>(parent);
        e->set_as_navigation_container(type);
        return e;
    }
    // A row of `count` boxes 100 px apart at the height.
    std::vector<Element*> row_of(Element* parent, int count, float top) {
        std::vector<Element*> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(item(parent, {100.0f + 100.0f * float(i), top, 80.0f, 40.0f}));
        }
        return out;
    }

    // Presses the key with the element focused; the element focused after.
    Element* press(Element* from, Key key) {
        EXPECT_TRUE(from->focus());
        context.close();
        engine()->process_key_down(key, 0);
        context.open();
        return context.get_focused_element();
    }
    // The document's own answer to a key-down bubbling up to it.
    bool handled(Key key, bool& still_propagating) {
        uiengine::EventParameters parameters;
        parameters.set("key_identifier", static_cast<int>(key));
        uiengine::Event event(uiengine::EventId::Keydown, root->get_rml_element(), parameters);
        event.set_phase(uiengine::EventPhase::Bubble);
        const bool result = root->handle_key_navigation(event);
        still_propagating = event.is_propagating();
        return result;
    }
};

TEST_F(NavigationTest, VerticalListsWrapOrClimb) {
    for (const bool wrap : {true, false}) {
        root->clear_children();
        Element* list = container(root, NavigationType::Vertical);
        list->set_nav_wrapping(wrap);
        Element* a0 = item(list, {0, 0, 100, 20});
        Element* a1 = item(list, {0, 30, 100, 20});
        Element* a2 = item(list, {0, 60, 100, 20});
        Element* below = item(root, {0, 200, 100, 20});
        EXPECT_EQ(press(a0, Key::Down), a1) << wrap;
        EXPECT_EQ(press(a2, Key::Down), wrap ? a0 : below) << wrap;
        EXPECT_EQ(press(a0, Key::Up), wrap ? a2 : a0) << wrap; // nothing above: stays
        // Across the list's axis: climbs to the document, which has nothing
        // sideways; focus stays and the key is used up.
        EXPECT_EQ(press(a1, Key::Right), a1) << wrap;
    }
}

TEST_F(NavigationTest, GridKeepsTheColumnBetweenRows) {
    Element* outer = container(root, NavigationType::Horizontal);
    Element* left = item(outer, {0, 0, 50, 40});
    Element* grid = container(outer, NavigationType::VerticalGrid);
    std::vector<std::vector<Element*>> rows;
    for (const int count : {5, 5, 2}) {
        Element* row = container(grid, NavigationType::HorizontalGrid);
        rows.push_back(row_of(row, count, 100.0f * float(rows.size())));
    }
    struct Case {
        Element* from;
        Key key;
        Element* expected;
    };
    const Case cases[] = {
        {rows[0][2], Key::Down, rows[1][2]},
        {rows[1][2], Key::Down, rows[2][1]}, // the shorter row's last
        {rows[1][4], Key::Up, rows[0][4]},
        {rows[0][3], Key::Right, rows[0][4]},
        {rows[0][4], Key::Right, rows[0][4]}, // grids never wrap
        {rows[1][0], Key::Left, left},        // out of the grid, column dropped
        {rows[2][1], Key::Down, rows[2][1]},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.from, c.key), c.expected) << c.from->get_id() << " key " << static_cast<int>(c.key);
    }
}

TEST_F(NavigationTest, SpatialPickByEdgeDistances) {
    struct Case {
        const char* what;
        std::vector<Rect> candidates;
        int expected;
    };
    // The focused box spans 100-150 on both axes; Right looks at boxes whose
    // left edge is at 150 or beyond.
    const Case cases[] = {
        {"nearest left edge; an overlapping box is not a candidate", {{200, 100, 50, 50}, {180, 300, 50, 50}, {140, 0, 5, 5}}, 1},
        {"equal horizontal gaps: nearer vertically", {{180, 300, 50, 50}, {180, 160, 50, 50}}, 1},
        {"a full tie keeps the earlier", {{180, 0, 50, 50}, {180, 200, 50, 50}}, 0},
        {"nothing to the right", {{0, 0, 50, 50}}, -1},
    };
    for (const Case& c : cases) {
        root->clear_children();
        Element* spatial = container(root, NavigationType::Spatial);
        Element* from = item(spatial, {100, 100, 50, 50});
        std::vector<Element*> candidates;
        for (const Rect& r : c.candidates) {
            candidates.push_back(item(spatial, r));
        }
        Element* expected = c.expected < 0 ? from : candidates[static_cast<std::size_t>(c.expected)];
        EXPECT_EQ(press(from, Key::Right), expected) << c.what;
    }
}

TEST_F(NavigationTest, EnteringAHorizontalContainer) {
    for (const bool primary : {false, true}) {
        root->clear_children();
        Element* top = item(root, {0, 0, 100, 20});
        Element* row = container(root, NavigationType::Horizontal);
        item(row, {0, 150, 100, 20});
        Element* near_top = item(row, {200, 100, 100, 20});
        Element* marked = item(row, {400, 150, 100, 20});
        marked->set_as_primary_focus(primary);
        EXPECT_EQ(press(top, Key::Down), primary ? marked : near_top) << primary;
    }
}

TEST_F(NavigationTest, KeysLeftUnhandled) {
    Element* a = item(root, {0, 0, 100, 20});
    item(root, {0, 40, 100, 20});
    bool propagating = false;
    ASSERT_TRUE(a->focus());
    EXPECT_FALSE(handled(Key::A, propagating));
    EXPECT_FALSE(handled(Key::Tab, propagating));
    EXPECT_TRUE(propagating);
    EXPECT_TRUE(handled(Key::Down, propagating));
    EXPECT_FALSE(propagating);

    // No focused element.
    // Down moved the focus on; take it to the document itself.
    Element* moved = context.get_focused_element();
    ASSERT_NE(moved, a);
    moved->get_rml_element()->blur();
    ASSERT_EQ(context.get_focused_element(), nullptr);
    EXPECT_FALSE(handled(Key::Down, propagating));
    EXPECT_TRUE(propagating);
}

TEST_F(NavigationTest, NowhereToMoveFromLeavesTheKeyUnhandled) {
    // The focused element lies below a disabled one, which the rebuild skips
    // with its subtree: it is in no container's list.
    Element* group = context.create_element<Element>(root);
    Element* inside = item(group, {0, 0, 100, 20});
    item(root, {0, 40, 100, 20});
    ASSERT_TRUE(inside->focus());
    group->set_enabled(false);
    bool propagating = false;
    EXPECT_FALSE(handled(Key::Down, propagating));
    EXPECT_TRUE(propagating);
    EXPECT_EQ(context.get_focused_element(), inside);

    // A wrapping move that comes back into a container holding only the
    // focused element: nothing to pick there.
    root->clear_children();
    root->set_nav_wrapping(true);
    Element* row = container(root, NavigationType::Horizontal);
    Element* only = item(row, {0, 0, 100, 20});
    ASSERT_TRUE(only->focus());
    EXPECT_FALSE(handled(Key::Down, propagating));
    EXPECT_TRUE(propagating);
    EXPECT_EQ(context.get_focused_element(), only);
    root->set_nav_wrapping(false);
}

TEST_F(NavigationTest, TabOrderWrapsAround) {
    Element* first = item(root, {0, 0, 10, 10});
    Element* plain = context.create_element<Element>(root);
    Element* nested = item(plain, {0, 20, 10, 10});
    Element* hidden = item(root, {0, 40, 10, 10});
    hidden->set_display(Display::None);
    Element* last = item(root, {0, 60, 10, 10});
    const auto engine_of = [](Element* e) { return e->get_rml_element(); };
    struct Case {
        Element* from;
        bool forward;
        Element* expected;
    };
    for (const Case& c : {Case {first, true, nested}, Case {nested, true, last}, Case {last, true, first}, Case {first, false, last},
             Case {last, false, nested}}) {
        EXPECT_EQ(find_next_tab_element(engine_of(c.from), c.forward), engine_of(c.expected));
    }
    EXPECT_EQ(search_focus_subtree(engine_of(plain), true), engine_of(nested));
    EXPECT_EQ(search_focus_subtree(engine_of(hidden), true), nullptr);
}

} // namespace
} // namespace talvexui::test
