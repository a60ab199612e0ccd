/*
 * Lets a test see which events reach an element: process_event copies each one, in order of
 * arrival, into a public list that the test reads directly or tallies by type with count.
 */
#pragma once
// An element class that records the events it handles.

#include <string>
#include <vector>

#include "talvexui/element.h"

namespace talvexui::test {

class RecordingElement : public Element {
public:
    // The events argument goes to Element; the member list of the same name starts empty.
    RecordingElement(ResourceId id, Element* parent, std::uint32_t events, std::string tag = "div", bool text = false)
        : Element(id, parent, events, std::move(tag), text) {}
    void process_event(const Event& event) override { events.push_back(event); }
    std::string_view get_type_name() override { return "Recording"; }
    ElementValue get_value() override { return value; }

    std::size_t count(EventType type) const {
        std::size_t n = 0;
        for (const Event& e : events) {
            n += e.type == type;
        }
        return n;
    }

    std::vector<Event> events;
    ElementValue value = std::monostate {};
};

} // namespace talvexui::test
