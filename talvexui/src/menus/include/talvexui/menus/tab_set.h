#pragma once
// TabSet: a horizontal row of tab buttons (Tab) with one selected tab.
// Clicking a tab selects it and reports the new index to the set's change
// callback; the owner can select a tab silently, for instance to undo a
// switch it refused. The selected tab is drawn in White with a BorderSolid
// underline; a focused tab pulses in the focus colour, its underline too
// while it is the selected one.
//
// Tabs are created by the set as resources of the context open on the
// calling thread and are never removed. UI thread only, with the owning
// context open.

#include <functional>
#include <string_view>
#include <vector>

#include "talvexui/element.h"

namespace talvexui {

class Tab : public Element {
public:
    // A "button" with the name as its label; a click calls `on_click` with
    // the tab's index.
    Tab(ResourceId id, Element* parent, int index, std::string_view name, std::function<void(int)> on_click);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Tab"; }

    // Selected: primary focus of the row, the "checked" look and the solid
    // underline; unselected: none of them.
    void set_selected(bool selected);
    bool get_is_selected() const { return is_selected; }
    int get_index() const { return index; }
    Label* get_label() const { return label; }
    Element* get_indicator() const { return indicator; }

private:
    // The underline at rest: solid under the selected tab of an enabled row.
    void show_resting_indicator();

    Style hover_style {ResourceId {}};
    Style checked_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    int index = 0;
    bool is_selected = false;
    std::function<void(int)> click_callback;
    Label* label = nullptr;
    Element* indicator = nullptr;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "TabSet"; }

    // Appends a tab; the first one becomes the selected tab without a
    // callback. Returns the new tab's index.
    int add_tab(std::string_view name);
    // Selects the tab at `index` and, with `notify`, calls the change
    // callback with it. An index outside the tabs, or the selected one,
    // changes nothing and calls nothing.
    void select_tab(int index, bool notify);
    // Gives keyboard focus to the selected tab (nothing without tabs).
    void focus_selected_tab();
    // from + step, wrapping below 0 to the last tab and past the last tab
    // to 0; -1 when there are no tabs.
    int get_next_tab_index(int from, int step) const;
    void set_change_callback(std::function<void(int)> callback);

    int get_selected_index() const { return selected_index; }
    const std::vector<Tab*>& get_tabs() const { return tabs; }

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> change_callback;
    int selected_index = -1;
};

} // namespace talvexui
