// The root element of a UI context.

#include "talvexui/document.h"

#include <atomic>

#include "talvexui/ui_context.h"
#include "uiengine/document.h"

namespace talvexui {

namespace {

std::atomic<std::uint64_t>& document_counter() {
    static std::atomic<std::uint64_t> counter {0};
    return counter;
}

constexpr std::uint32_t document_events = event_bit(EventType::Focus) | event_bit(EventType::Update) | event_bit(EventType::Navigate);

} // namespace

Document::Document(ResourceId id, uiengine::Document* document) : Element(id, document) {
    shim = false;
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    set_as_navigation_container(NavigationType::Vertical);
    name = "Document #" + std::to_string(document_counter().fetch_add(1));
    register_event_listeners(document_events);
}

Document::~Document() {
    // The engine document outlives the root element: take the listeners off
    // it before they go away.
    using uiengine::EventId;
    for (EventId event : {EventId::Focus, EventId::Blur, EventId::Keydown}) {
        base->remove_event_listener(event, &listener, false);
    }
}

bool Document::handle_key_navigation(uiengine::Event&) {
    return false;
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_remember_pending) {
        return;
    }
    focus_remember_pending = false;
    if (Element* focused = get_current_context().get_focused_element()) {
        remembered_focus = focused;
    }
}

int Document::note_hover(Element* element) {
    const int state = element->get_nav_focus_state();
    if (state == 1) {
        last_hovered = element;
    }
    return state;
}

void Document::request_focus_remember() {
    if (focus_remember_pending) {
        return;
    }
    focus_remember_pending = true;
    queue_update();
}

void Document::forget_element(Element* element) {
    if (remembered_focus == element) {
        remembered_focus = nullptr;
    }
    if (last_hovered == element) {
        last_hovered = nullptr;
    }
}

} // namespace talvexui
