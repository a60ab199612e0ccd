#pragma once
// Radio: a horizontal row of text options of which one is selected, each a
// RadioOption. The selection is an option index and is the Radio's element
// value (u32). Clicking an option selects it and calls the index-changed
// callbacks; set_value and set_index never call them.
//
// Options are resources of the context open on the calling thread, made by
// add_option under the Radio and destroyed with it. Events and callbacks run
// on the UI thread.

#include <functional>
#include <string_view>
#include <vector>

#include "talvexui/container.h"

namespace talvexui {

class RadioOption : public Element {
public:
    // A focusable "label" with the text (escaped, shown at the next frame),
    // in typography preset 5, upper case, with an underline that shows while
    // checked.
    RadioOption(ResourceId id, Element* parent, std::string_view text, std::uint32_t index);

    void set_selected_callback(std::function<void(std::uint32_t index)> callback) { selected_callback = std::move(callback); }
    void set_focus_callback(std::function<void(bool active)> callback) { focus_callback = std::move(callback); }
    std::uint32_t get_index() const { return option_index; }

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }

private:
    Style hover_style {ResourceId {}};
    Style checked_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    std::function<void(std::uint32_t)> selected_callback;
    std::function<void(bool)> focus_callback;
    std::uint32_t option_index;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);

    // Appends an option (index = the option count); the first one becomes
    // the selected option without any callback.
    void add_option(std::string_view text);
    // Moves "checked" and the primary focus to `index` (which may be out of
    // range: then no option is checked); nothing when it is already selected
    // unless forced; calls the index-changed callbacks when asked.
    void set_index_internal(std::uint32_t index, bool force, bool notify);
    void set_index(std::uint32_t index) { set_index_internal(index, false, false); }
    std::uint32_t get_index() const { return selected_index; }
    void add_index_changed_callback(std::function<void(std::uint32_t index)> callback);
    void set_focus_callback(std::function<void(bool active)> callback);
    const std::vector<RadioOption*>& get_options() const { return options; }

    // Applied to the Radio, then Up and Down to every option, Right to the
    // last option and Left to the first.
    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, std::string_view target) override;

    void process_event(const Event& event) override;
    // The u32 alternative holding the selected index.
    ElementValue get_value() override;
    // u32 as is, float and double truncated toward zero (low 32 bits), then
    // set_index; the empty alternative does nothing.
    void set_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

private:
    template <typename Apply>
    void forward_nav(NavDirection direction, Apply apply);

    std::vector<RadioOption*> options;
    std::uint32_t selected_index = 0;
    std::vector<std::function<void(std::uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace talvexui
