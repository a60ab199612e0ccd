// Event names, parameters and the three-phase dispatch.

#include "events/dispatch.h"

#include "dom/element_state.h"

#include <algorithm>
#include <cstring>

namespace uiengine {

namespace {

// Describes one event: the name that event_name and find_event use, and whether dispatch runs a
// bubble phase for it.
struct EventInfo {
    const char* name;
    bool bubbles;
};

// Rows are indexed by the numeric value of EventId, so a new event needs its row at the same
// position as its enumerator. The assertion below compares the counts and would not notice two
// rows swapped.
const EventInfo event_table[] = {
    {"click", true},     {"mousedown", true}, {"mouseup", true},  {"mouseover", true}, {"mouseout", true},
    {"drag", true},      {"dragstart", true}, {"dragend", true},  {"keydown", true},   {"keyup", true},
    {"focus", false},    {"blur", false},     {"change", true},   {"textinput", true},
};
static_assert(sizeof(event_table) / sizeof(event_table[0]) == static_cast<std::size_t>(EventId::Count));

}  // namespace

// An id outside the table, EventId::Count included, gives an empty name instead of a read past the
// end.
const char* event_name(EventId id) {
    const auto i = static_cast<std::size_t>(id);
    return i < static_cast<std::size_t>(EventId::Count) ? event_table[i].name : "";
}

// The match is exact and case-sensitive. On failure `out` keeps the value the caller gave it.
bool find_event(std::string_view name, EventId& out) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(EventId::Count); ++i) {
        if (name == event_table[i].name) {
            out = static_cast<EventId>(i);
            return true;
        }
    }
    return false;
}

bool event_bubbles(EventId id) {
    const auto i = static_cast<std::size_t>(id);
    return i < static_cast<std::size_t>(EventId::Count) && event_table[i].bubbles;
}

// Names stay unique: setting a name again replaces its value in place, and a new name goes to the
// end.
void EventParameters::set(std::string name, EventValue value) {
    for (auto& e : entries_) {
        if (e.first == name) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

// The result points at the stored value, not at a copy, so it must not outlive the parameters.
// Null means the name is absent.
const EventValue* EventParameters::find(std::string_view name) const {
    for (const auto& e : entries_) {
        if (e.first == name) {
            return &e.second;
        }
    }
    return nullptr;
}

// A stored float is accepted too: 2.9 reads as 2 and -2.9 as -2. NaN fails both range comparisons
// below and so gives the fallback.
int EventParameters::get_int(std::string_view name, int fallback) const {
    const EventValue* v = find(name);
    if (!v) {
        return fallback;
    }
    if (const int* i = std::get_if<int>(v)) {
        return *i;
    }
    if (const float* f = std::get_if<float>(v)) {
        // Truncation toward zero, for values an int can hold.
        return (*f > -2147483648.0f && *f < 2147483648.0f) ? static_cast<int>(*f) : fallback;
    }
    return fallback;
}

// A stored int is converted, with the rounding of a float: 16777217 becomes 16777216.
float EventParameters::get_float(std::string_view name, float fallback) const {
    const EventValue* v = find(name);
    if (!v) {
        return fallback;
    }
    if (const float* f = std::get_if<float>(v)) {
        return *f;
    }
    if (const int* i = std::get_if<int>(v)) {
        return static_cast<float>(*i);
    }
    return fallback;
}

// Numbers are not turned into text; a value that is not a string gives the fallback.
std::string EventParameters::get_string(std::string_view name, std::string fallback) const {
    const EventValue* v = find(name);
    if (const std::string* s = v ? std::get_if<std::string>(v) : nullptr) {
        return *s;
    }
    return fallback;
}

namespace detail {

namespace {

// Runs the listeners of `e` for the event and phase. A listener that was
// removed by an earlier one is skipped; the element may die in a callback.
void run_listeners(Element& e, Event& ev, bool capture_phase, bool target_phase) {
    // Holding the shared cell keeps it readable after a callback has destroyed `e`; a null inside
    // it then says so.
    std::shared_ptr<Element*> alive = state_of(e).alive;
    // Callbacks may add or remove listeners, which would disturb a walk over the live list.
    // Working from a copy also means that listeners added meanwhile do not run in this pass.
    std::vector<ListenerEntry> snapshot;
    for (const auto& l : state_of(e).listeners) {
        // At the target, capturing and bubbling listeners both match, in the order of the list.
        if (l.id == ev.id() && (target_phase || l.capture == capture_phase)) {
            snapshot.push_back(l);
        }
    }
    ev.set_current_element(&e);
    for (const auto& l : snapshot) {
        // The liveness test must come before state_of(e) below, which would otherwise touch a
        // destroyed element.
        if (!*alive || ev.is_immediate_propagation_stopped()) {
            return;
        }
        const auto& now = state_of(e).listeners;
        const bool still = std::any_of(now.begin(), now.end(), [&](const ListenerEntry& x) {
            return x.id == l.id && x.listener == l.listener && x.capture == l.capture;
        });
        if (still) {
            l.listener->process_event(ev);
        }
    }
}

}  // namespace

bool dispatch(Element& target, EventId id, EventParameters parameters) {
    Event ev(id, &target, std::move(parameters));
    // The route is fixed before a listener runs, so moving elements during dispatch does not
    // change it. For a target inside B inside A, the loop collects B, A and the reversal makes it
    // A, B: capture walks it forwards from the root, bubble backwards.
    std::vector<std::shared_ptr<Element*>> path;
    for (Element* a = target.parent(); a; a = a->parent()) {
        path.push_back(state_of(*a).alive);
    }
    std::reverse(path.begin(), path.end());
    const std::shared_ptr<Element*> target_alive = state_of(target).alive;

    ev.set_phase(EventPhase::Capture);
    for (const auto& a : path) {
        if (!ev.is_propagating()) {
            break;
        }
        if (*a) {
            run_listeners(**a, ev, true, false);
        }
    }
    // A stop during capture skips the target, the bubble phase and the default action alike.
    if (ev.is_propagating() && *target_alive) {
        ev.set_phase(EventPhase::Target);
        run_listeners(target, ev, false, true);
    }
    // Events that do not bubble, such as focus, have still passed through the capture and target
    // phases by now.
    if (event_bubbles(id)) {
        ev.set_phase(EventPhase::Bubble);
        for (auto it = path.rbegin(); it != path.rend() && ev.is_propagating(); ++it) {
            if (**it) {
                run_listeners(***it, ev, false, false);
            }
        }
    }
    // This comes last so that a listener on the whole route can prevent it by stopping
    // propagation. Phase and current element are set again because bubbling left them at an
    // ancestor.
    if (ev.is_propagating() && *target_alive) {
        ev.set_phase(EventPhase::Target);
        ev.set_current_element(&target);
        ElementAccess::default_action(target, ev);
    }
    // The death of the target does not by itself make this false; a stopped propagation does.
    return ev.is_propagating();
}

}  // namespace detail
}  // namespace uiengine
