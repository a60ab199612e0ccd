#pragma once
// Events: ids, parameters, the event record handed to listeners, listeners
// and the instancer that turns on<event> attributes into listeners.
//
// Dispatch runs the capture phase (root down to the target's parent), the
// target phase (every listener of the target) and, for events that bubble,
// the bubble phase (parent up to the root). When no listener stopped the
// propagation, the engine then performs the event's default action (focus
// moves for Tab and arrows, click for Return, text editing for inputs...).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace uiengine {

class Element;

enum class EventId : std::uint8_t {
    Click,
    Mousedown,
    Mouseup,
    Mouseover,
    Mouseout,
    Drag,
    Dragstart,
    Dragend,
    Keydown,
    Keyup,
    Focus,
    Blur,
    Change,
    Textinput,
    Count
};

// The event's name as used in on<event> attributes and by name lookups.
const char* event_name(EventId id);
bool find_event(std::string_view name, EventId& out);
// Whether the event runs a bubble phase (focus and blur do not).
bool event_bubbles(EventId id);

enum class EventPhase : std::uint8_t { None = 0, Capture = 1, Target = 2, Bubble = 4 };

using EventValue = std::variant<std::monostate, int, float, std::string>;

// Named event parameters, kept in insertion order.
class EventParameters {
public:
    void set(std::string name, EventValue value);
    const EventValue* find(std::string_view name) const;
    // Typed reads with a default for a missing or differently typed value;
    // numbers convert between int and float.
    int get_int(std::string_view name, int fallback = 0) const;
    float get_float(std::string_view name, float fallback = 0.0f) const;
    std::string get_string(std::string_view name, std::string fallback = {}) const;
    const std::vector<std::pair<std::string, EventValue>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, EventValue>> entries_;
};

class Event {
public:
    Event(EventId id, Element* target, EventParameters parameters)
        : id_(id), target_(target), parameters_(std::move(parameters)) {}

    EventId id() const { return id_; }
    const char* name() const { return event_name(id_); }
    EventPhase phase() const { return phase_; }
    Element* target() const { return target_; }
    // The element whose listeners run right now.
    Element* current_element() const { return current_; }
    const EventParameters& parameters() const { return parameters_; }
    EventParameters& parameters() { return parameters_; }

    // Stops the event from reaching further elements; listeners of the
    // current element still run, the default action does not.
    void stop_propagation() { propagating_ = false; }
    // Also stops the remaining listeners of the current element.
    void stop_immediate_propagation() { propagating_ = false; immediate_stopped_ = true; }
    bool is_propagating() const { return propagating_; }
    bool is_immediate_propagation_stopped() const { return immediate_stopped_; }

    // Used by the dispatcher.
    void set_phase(EventPhase p) { phase_ = p; }
    void set_current_element(Element* e) { current_ = e; }

private:
    EventId id_;
    EventPhase phase_ = EventPhase::None;
    Element* target_;
    Element* current_ = nullptr;
    EventParameters parameters_;
    bool propagating_ = true;
    bool immediate_stopped_ = false;
};

// A listener attached to elements. The engine does not own listeners: the
// owner keeps each one alive while it is attached. `on_attach` runs when it
// is added to an element, `on_detach` when it is removed or the element is
// destroyed.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void process_event(Event& event) = 0;
    virtual void on_attach(Element* element) { (void)element; }
    virtual void on_detach(Element* element) { (void)element; }
};

// Makes listeners for on<event> attributes ("onclick" and the like). The
// returned listener stays owned by the instancer; null means no listener.
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* instance_listener(const std::string& value, Element* element) = 0;
};

}  // namespace uiengine
