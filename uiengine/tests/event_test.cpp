// Event dispatch: phases and their order, stopping, default actions,
// listener notifications and on<event> attributes.

#include "test_support.h"

namespace {

using namespace uiengine;
using uitest::EngineTest;
using uitest::Listener;

// Checks how events travel through the element tree and what can cut them short. The tests show a
// small document, attach listeners and either dispatch an event directly or send a key through the
// context, then compare recorded strings or call counts. Listeners are attached by pointer, so
// lifetimes matter: elements may go before their listeners, and Instancer keeps the ones it makes
// for on<event> attributes. The parameter test at the end needs no engine.
class EventTest : public EngineTest {};

TEST_F(EventTest, PhasesRunCaptureTargetBubble) {
    Document* d = show(R"(<div id="outer"><div id="inner"><span id="leaf"></span></div></div>)");
    Element* outer = d->element_by_id("outer");
    Element* inner = d->element_by_id("inner");
    Element* leaf = d->element_by_id("leaf");
    std::vector<std::string> seen;
    // Makes a callback that notes its label and the phase as a number: 1 for capture, 2 for
    // target, 4 for bubble. The label is copied and seen is taken by reference, so the callback
    // outlives this call but not the test.
    auto record = [&](const char* who) {
        return [&seen, who](Event& e) {
            seen.push_back(std::string(who) + ":" + std::to_string(static_cast<int>(e.phase())));
        };
    };
    Listener& outer_capture = listen(record("outer"));
    Listener& outer_bubble = listen(record("outer"));
    Listener& inner_capture = listen(record("inner"));
    Listener& inner_bubble = listen(record("inner"));
    Listener& leaf_capture = listen(record("leaf"));
    Listener& leaf_bubble = listen(record("leaf"));
    outer->add_event_listener(EventId::Click, &outer_capture, true);
    outer->add_event_listener(EventId::Click, &outer_bubble, false);
    inner->add_event_listener(EventId::Click, &inner_capture, true);
    inner->add_event_listener(EventId::Click, &inner_bubble, false);
    leaf->add_event_listener(EventId::Click, &leaf_capture, true);
    leaf->add_event_listener(EventId::Click, &leaf_bubble, false);
    EXPECT_TRUE(leaf->dispatch_event(EventId::Click));
    // Capture runs from the outside in and bubble back out. On the target itself both listeners
    // report phase 2, whether registered for capture or not.
    const std::vector<std::string> expected = {"outer:1", "inner:1", "leaf:2", "leaf:2", "inner:4", "outer:4"};
    EXPECT_EQ(seen, expected);

    // Focus and blur do not bubble.
    seen.clear();
    outer->add_event_listener(EventId::Focus, &outer_bubble, false);
    leaf->add_event_listener(EventId::Focus, &leaf_bubble, false);
    // outer also listens for Focus, so a bubbling event would have added "outer:4".
    leaf->dispatch_event(EventId::Focus);
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf:2"}));
}

TEST_F(EventTest, StoppingSkipsLaterElementsAndTheDefaultAction) {
    // Both elements are tab stops, so Tab would have somewhere to go from inner; otherwise the
    // check that focus stays would prove nothing.
    Document* d = show(R"(<div id="outer" style="tab-index: auto"><div id="inner" style="tab-index: auto"></div></div>)");
    Element* outer = d->element_by_id("outer");
    Element* inner = d->element_by_id("inner");
    ASSERT_TRUE(inner->focus());
    int clicks = 0;
    Listener& click_counter = listen([&](Event&) { ++clicks; });
    inner->add_event_listener(EventId::Click, &click_counter);

    // Return on the focused element clicks it...
    EXPECT_FALSE(context->process_key_down(Key::Return, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(context->process_key_down(Key::NumpadEnter, 0));
    EXPECT_EQ(clicks, 2);

    // ...unless a listener stopped the key; the bubble phase is skipped too.
    Listener& stopper = listen([](Event& e) { e.stop_propagation(); });
    Listener& bubble_seen = listen();
    inner->add_event_listener(EventId::Keydown, &stopper);
    outer->add_event_listener(EventId::Keydown, &bubble_seen);
    EXPECT_FALSE(context->process_key_down(Key::Return, 0));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(bubble_seen.calls, 0);
    // Tab is skipped the same way: focus stays.
    EXPECT_FALSE(context->process_key_down(Key::Tab, 0));
    EXPECT_EQ(context->focus_element(), inner);
    inner->remove_event_listener(EventId::Keydown, &stopper);
    // Also shows that bubble_seen was attached properly, so its earlier count of 0 was due to the
    // stopper.
    EXPECT_TRUE(context->process_key_down(Key::A, 0));
    EXPECT_EQ(bubble_seen.calls, 1);

    // stop_immediate_propagation also stops the element's remaining listeners.
    Listener& first = listen([](Event& e) { e.stop_immediate_propagation(); });
    Listener& second = listen();
    outer->add_event_listener(EventId::Keyup, &first);
    outer->add_event_listener(EventId::Keyup, &second);
    outer->dispatch_event(EventId::Keyup);
    EXPECT_EQ(second.calls, 0);
}

TEST_F(EventTest, ListenerAttachAndDetachNotifications) {
    Document* d = show(R"(<div id="a"></div>)");
    Element* a = d->element_by_id("a");
    Listener& l = listen();
    a->add_event_listener(EventId::Click, &l);
    a->add_event_listener(EventId::Click, &l);  // the same registration again is ignored
    EXPECT_EQ(l.attached, 1);
    // A different event makes a new registration, so attached counts registrations, not listeners.
    a->add_event_listener(EventId::Mousedown, &l);
    EXPECT_EQ(l.attached, 2);
    a->remove_event_listener(EventId::Click, &l);
    EXPECT_EQ(l.detached, 1);
    a->dispatch_event(EventId::Click);
    EXPECT_EQ(l.calls, 0);
    // Destroying the element detaches what is left.
    ElementPtr gone = d->remove_child(a);
    // remove_child() handed over ownership, so this destroys the element. The Mousedown
    // registration was still there and takes detached from 1 to 2.
    gone.reset();
    EXPECT_EQ(l.detached, 2);
}

TEST_F(EventTest, ElementsMayDieDuringDispatch) {
    Document* d = show(R"(<div id="outer"><div id="inner"></div></div>)");
    Element* outer = d->element_by_id("outer");
    Element* inner = d->element_by_id("inner");
    Listener& bubble = listen();
    d->add_event_listener(EventId::Click, &bubble);
    // The returned pointer is dropped at once, so outer and the event's target inside it are given
    // up while the listener is still running. The event must still reach the document, which is
    // outside the removed subtree.
    Listener& killer = listen([&](Event&) { d->remove_child(outer); });
    inner->add_event_listener(EventId::Click, &killer);
    inner->dispatch_event(EventId::Click);
    EXPECT_EQ(d->child_count(), 0);
    EXPECT_EQ(bubble.calls, 1);
}

class Instancer : public EventListenerInstancer {
public:
    // Returns a plain pointer and keeps ownership in listeners. Growing that vector moves the
    // unique_ptrs but not the Listener objects, so pointers given out earlier stay valid. For
    // "none" the value is noted but null is returned, so no listener results.
    EventListener* instance_listener(const std::string& value, Element*) override {
        values.push_back(value);
        if (value == "none") {
            return nullptr;
        }
        listeners.push_back(std::make_unique<Listener>([this, value](Event& e) {
            calls.push_back(value + "@" + e.name());
        }));
        return listeners.back().get();
    }
    std::vector<std::string> values;
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(EventTest, OnEventAttributesUseTheInstancer) {
    Instancer instancer;
    set_event_listener_instancer(&instancer);
    Document* d = show(R"(<button id="b" onclick="press:1" onmousedown="none" onbogus="x"></button>)");
    Element* b = d->element_by_id("b");
    // "onbogus" names no event, so the instancer is not asked about it.
    EXPECT_EQ(instancer.values, (std::vector<std::string>{"press:1", "none"}));
    b->dispatch_event(EventId::Click);
    EXPECT_EQ(instancer.calls, (std::vector<std::string>{"press:1@click"}));
    // Changing the attribute replaces the listener.
    b->set_attribute("onclick", "other");
    b->dispatch_event(EventId::Click);
    EXPECT_EQ(instancer.calls.back(), "other@click");
    // One call from each click: had the old listener stayed attached, "press:1" would have run
    // again and made three.
    EXPECT_EQ(instancer.calls.size(), 2u);
    b->remove_attribute("onclick");
    b->dispatch_event(EventId::Click);
    EXPECT_EQ(instancer.calls.size(), 2u);
    // The engine holds a pointer to a local, so it is cleared before the test returns.
    set_event_listener_instancer(nullptr);
    context->unload_document(d);  // before the instancer and its listeners go
}

TEST(EventParametersTest, TypedReads) {
    EventParameters p;
    p.set("mouse_x", 3.5f);
    p.set("button", 2);
    p.set("value", std::string("abc"));
    // Overwrites the 2 set above, so the reads below see 1.
    p.set("button", 1);
    EXPECT_FLOAT_EQ(p.get_float("mouse_x"), 3.5f);
    EXPECT_EQ(p.get_int("button"), 1);
    EXPECT_FLOAT_EQ(p.get_float("button"), 1.0f);
    EXPECT_EQ(p.get_string("value"), "abc");
    EXPECT_EQ(p.get_int("missing", 7), 7);
    // A number can be read as int or float but is not turned into text, so the fallback comes
    // back.
    EXPECT_EQ(p.get_string("button", "none"), "none");
    EventId id;
    // Asserted, because id has no value until a lookup succeeds.
    ASSERT_TRUE(find_event("dragstart", id));
    EXPECT_EQ(id, EventId::Dragstart);
    EXPECT_FALSE(find_event("hover", id));
}

}  // namespace
