#pragma once
// Select: a drop-down list over the UI engine's "select" control. It shows
// the chosen option's text in a framed field with a caret that turns over
// while the list is open, and reports the user's choices to its change
// callbacks. Option is one entry of the list.
//
// The select sits in a frame of its own (the frame takes the select's place
// under the parent and carries the focus border and the caret). The engine's
// control parts are styled by tag: "selectvalue" (the shown value, which
// carries :checked while the list is open), "selectarrow" (hidden) and
// "selectbox" (the list).
//
// Created as resources of the context open on the calling thread; events and
// callbacks run on the UI thread. The open list is checked once per UI frame
// for as long as the select exists.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "talvexui/element.h"

namespace talvexui {

struct SelectOption {
    std::string text;      // the label shown
    std::string value;     // the option's value in the form control
    std::int32_t data = 0; // carried with the option, not interpreted here
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);

    // Focus and hover looks; a hover is also reported on standard output.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Option"; }

    // The chosen option's look (set by its Select).
    void set_active(bool active);
    bool is_active() const { return active; }
    const SelectOption& get_option() const { return option; }

private:
    SelectOption option;
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    Style active_style {ResourceId {}};
    bool active = false;
};

class Select : public Element {
public:
    // The option whose value equals `value` (when not empty) starts chosen.
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string value);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Select"; }

    // Called with the chosen option and its index when the user chooses.
    void add_change_callback(std::function<void(SelectOption&, int)> callback);
    // Recreates the option elements from the options.
    void rebuild_options();

    // -1 until an option is chosen.
    std::int32_t get_selected() const { return selected; }
    bool is_list_open() const { return open; }
    Element* get_frame() const { return frame; }
    Element* get_caret() const { return caret; }
    const std::vector<Option*>& get_option_elements() const { return option_elements; }

private:
    std::int32_t selected = -1;
    std::string value;
    Element* frame = nullptr;
    Element* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool open = false;
    Style hover_style {ResourceId {}};
    Style focus_style {ResourceId {}};
    Style frame_focus_style {ResourceId {}};
    Style disabled_style {ResourceId {}};
    Style hover_disabled_style {ResourceId {}};
    std::vector<std::function<void(SelectOption&, int)>> change_callbacks;
};

} // namespace talvexui
