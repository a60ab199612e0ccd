// Tab rows: the first tab selected without a callback, selections with and
// without notification (out-of-range indices, negative ones included, change
// nothing), wrapping neighbours, clicks, and the underline that pulses only
// under the selected focused tab.

#include <gtest/gtest.h>

#include <vector>

#include "menus_fixture.h"
#include "talvexui/button.h"
#include "talvexui/menus/tab_set.h"

namespace talvexui::test {
namespace {

// Checks rows of tabs by selecting through select_tab, clicks and focus events and then reading
// the set's index, the flags of its tabs and their colours. make_set builds a row whose change
// callback logs into calls, which separates silent selections from reported ones. Colours that
// pulse depend on the fixture's clock, so those tests move the clock first and then send an Update
// by hand.
class TabSetTest : public ShownContextTest {
protected:
    // The callback is set before the first tab is added, so a report caused by adding tabs would
    // show up in calls. A count of 0 gives an empty set.
    TabSet* make_set(int count) {
        TabSet* set = context.create_element<TabSet>(root);
        set->set_change_callback([this](int index) { calls.push_back(index); });
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(set->add_tab("Tab " + std::to_string(i)), i);
        }
        return set;
    }
    // Comparing the whole row catches two tabs selected at once, or none, which the index alone
    // would not show.
    static std::vector<bool> selected_flags(const TabSet* set) {
        std::vector<bool> flags;
        for (const Tab* tab : set->get_tabs()) {
            flags.push_back(tab->get_is_selected());
        }
        return flags;
    }

    // Indices in the order they were reported, never cleared within a test.
    std::vector<int> calls;
};

TEST_F(TabSetTest, FirstTabIsSelectedWithoutACallback) {
    TabSet* set = make_set(3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(set->get_selected_index(), 0);
    EXPECT_EQ(selected_flags(set), (std::vector<bool> {true, false, false}));
    // The selection shows in three places that have to agree: primary focus, the "checked" style
    // and the underline. Unselected tabs keep their indicator element and only make it
    // transparent.
    for (Tab* tab : set->get_tabs()) {
        const bool selected = tab->get_index() == 0;
        EXPECT_EQ(tab->is_primary_focus(), selected) << tab->get_index();
        EXPECT_EQ(tab->is_style_enabled("checked"), selected) << tab->get_index();
        EXPECT_EQ(
            local_color(tab->get_indicator(), P::BackgroundColor), theme(selected ? ThemeColor::BorderSolid : ThemeColor::Transparent))
            << tab->get_index();
    }
    // The selected look is White, the others TextInactive.
    EXPECT_EQ(local_color(set->get_tabs()[0], P::Color), theme(ThemeColor::White));
    EXPECT_EQ(local_color(set->get_tabs()[1], P::Color), theme(ThemeColor::TextInactive));
    EXPECT_EQ(set->get_type_name(), "TabSet");
    EXPECT_EQ(set->get_tabs()[0]->get_type_name(), "Tab");
}

TEST_F(TabSetTest, SelectionsInTurn) {
    TabSet* set = make_set(3);
    // The steps share one set, so selected and calls carry over from row to row. After the silent
    // move to 2, the step to 1 adds the first entry to calls.
    const struct {
        int index;
        bool notify;
        int selected;
        std::vector<int> calls;
    } steps[] = {
        {0, true, 0, {}},     // the selected tab: nothing
        {3, true, 0, {}},     // the number of tabs: nothing
        {-1, true, 0, {}},    // negative: nothing, no "tab -1"
        {-7, false, 0, {}},   //
        {2, false, 2, {}},    // silent
        {1, true, 1, {1}},    // with the callback
        {1, true, 1, {1}},    // again: nothing
        {0, true, 0, {1, 0}}, //
    };
    for (const auto& step : steps) {
        set->select_tab(step.index, step.notify);
        EXPECT_EQ(set->get_selected_index(), step.selected) << "select_tab(" << step.index << ")";
        EXPECT_EQ(calls, step.calls) << "select_tab(" << step.index << ")";
        std::vector<bool> expected(3, false);
        expected[static_cast<std::size_t>(step.selected)] = true;
        EXPECT_EQ(selected_flags(set), expected) << "select_tab(" << step.index << ")";
    }
}

TEST_F(TabSetTest, NextIndexWraps) {
    TabSet* empty = make_set(0);
    // With no tabs there is nothing to wrap around, so both directions answer -1 and callers have
    // to check for it.
    EXPECT_EQ(empty->get_next_tab_index(0, 1), -1);
    EXPECT_EQ(empty->get_next_tab_index(0, -1), -1);
    empty->focus_selected_tab(); // nothing to focus
    EXPECT_EQ(empty->get_selected_index(), -1);

    TabSet* set = make_set(3);
    const struct {
        int from;
        int step;
        int next;
    } cases[] = {{0, -1, 2}, {2, 1, 0}, {0, 1, 1}, {2, -1, 1}, {1, 1, 2}};
    // Among three tabs, one step back from 0 gives 2 and one step on from 2 gives 0. Asking for a
    // neighbour does not select it.
    for (const auto& c : cases) {
        EXPECT_EQ(set->get_next_tab_index(c.from, c.step), c.next) << c.from << " by " << c.step;
    }
}

TEST_F(TabSetTest, ClicksSelectOtherTabs) {
    TabSet* set = make_set(3);
    // A click on the tab that is already selected is no change and must not be reported.
    set->get_tabs()[0]->handle_event(Event::click(0, 0));
    EXPECT_TRUE(calls.empty());
    set->get_tabs()[2]->handle_event(Event::click(0, 0));
    EXPECT_EQ(calls, (std::vector<int> {2}));
    EXPECT_EQ(set->get_selected_index(), 2);
    set->get_tabs()[2]->handle_event(Event::click(0, 0));
    EXPECT_EQ(calls, (std::vector<int> {2}));
}

TEST_F(TabSetTest, UnderlinePulsesOnlyUnderTheSelectedFocusedTab) {
    TabSet* set = make_set(2);
    Tab* selected = set->get_tabs()[0];
    Tab* other = set->get_tabs()[1];
    // A moment away from the pulse's ends, so the colour differs from both.
    clock.advance_to(180'000'000);
    // Computed after the clock has moved; the clock then stands still until the Updates are done,
    // so the tabs should reach this same colour. The two ASSERTs below keep the test from passing
    // on a resting colour.
    const Color pulse = pulse_color_value(750);
    ASSERT_NE(pulse, theme(ThemeColor::SecondaryL));
    ASSERT_NE(pulse, theme(ThemeColor::BorderSolid));

    selected->handle_event(Event::focus(true));
    selected->handle_event(Event::update());
    EXPECT_EQ(local_color(selected->get_indicator(), P::BackgroundColor), pulse);
    EXPECT_EQ(local_color(selected, P::Color), pulse);

    // Focused but not selected: the text pulses, while the underline stays hidden.
    other->handle_event(Event::focus(true));
    other->handle_event(Event::update());
    EXPECT_EQ(local_color(other->get_indicator(), P::BackgroundColor), theme(ThemeColor::Transparent));
    EXPECT_EQ(local_color(other, P::Color), pulse);

    // Without focus an Update leaves everything alone; losing the focus
    // brings the resting underline back.
    selected->handle_event(Event::focus(false));
    EXPECT_EQ(local_color(selected->get_indicator(), P::BackgroundColor), theme(ThemeColor::BorderSolid));
    EXPECT_EQ(local_color(selected, P::Color), theme(ThemeColor::White));
    // The clock moves on before the Update, so a pulse that outlived the focus would recolour the
    // underline.
    clock.advance_by(100'000'000);
    selected->handle_event(Event::update());
    EXPECT_EQ(local_color(selected->get_indicator(), P::BackgroundColor), theme(ThemeColor::BorderSolid));
}

TEST_F(TabSetTest, EnablingShowsTheUnderlineOnlyUnderTheSelectedTab) {
    TabSet* set = make_set(2);
    // Disabling comes first, so that enabling has to bring back an underline that is gone, and
    // only for the selected tab.
    for (bool enabled : {false, true}) {
        set->set_enabled(enabled);
        for (Tab* tab : set->get_tabs()) {
            const bool underline = enabled && tab->get_is_selected();
            EXPECT_EQ(
                local_color(tab->get_indicator(), P::BackgroundColor), theme(underline ? ThemeColor::BorderSolid : ThemeColor::Transparent))
                << "enabled " << enabled << ", tab " << tab->get_index();
            EXPECT_EQ(tab->is_style_enabled("disabled"), !enabled);
        }
    }
}

} // namespace
} // namespace talvexui::test
