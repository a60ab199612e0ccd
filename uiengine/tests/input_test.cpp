// Mouse and keyboard input: hover, press, click, drag, focus by mouse, tab
// order, arrow navigation and hit-testing rules.

#include "test_support.h"

namespace {

using namespace uiengine;
using uitest::EngineTest;
using uitest::Listener;

// Feeds mouse and key input to the context and checks hover, press, focus, drag and hit-testing
// results. Button calls carry no position: they act where the last mouse move left the pointer, so
// a move has to come first and its position carries over to later steps. Several tests listen on
// the document and rely on bubbling, noting the target's id to show which element was hit. Many
// share the rows in kRows, which lie at y 0 to 50 (a), 50 to 100 (b, with b1 down to 70), 100 to
// 150 (c) and 150 to 200 (d).
class InputTest : public EngineTest {};

// Four 50px rows; b has a nested 20px row; c refuses focus; d is no tab stop.
const char* kRows = R"(
<div id="a" style="height: 50px; tab-index: auto"></div>
<div id="b" style="height: 50px; tab-index: auto; cursor: pointer"><div id="b1" style="height: 20px; focus: none"></div></div>
<div id="c" style="height: 50px; tab-index: auto; focus: none"></div>
<div id="d" style="height: 50px"></div>)";

TEST_F(InputTest, HoverFollowsTheMouseAlongTheAncestorChain) {
    Document* d = show(kRows);
    Element* a = d->element_by_id("a");
    Element* b = d->element_by_id("b");
    Element* b1 = d->element_by_id("b1");
    std::vector<std::string> seen;
    Listener& over = listen([&](Event& e) { seen.push_back("over:" + e.target()->id()); });
    Listener& out = listen([&](Event& e) { seen.push_back("out:" + e.target()->id()); });
    d->add_event_listener(EventId::Mouseover, &over);
    d->add_event_listener(EventId::Mouseout, &out);

    // At y 60 the pointer is in b1, the deepest element there. The hover class goes to the whole
    // chain up to the document, while hover_element() gives just the deepest one.
    context->process_mouse_move(10, 60, 0);
    EXPECT_EQ(context->hover_element(), b1);
    EXPECT_TRUE(b1->is_pseudo_class_set(PseudoClass::Hover));
    EXPECT_TRUE(b->is_pseudo_class_set(PseudoClass::Hover));
    EXPECT_TRUE(d->is_pseudo_class_set(PseudoClass::Hover));
    EXPECT_FALSE(a->is_pseudo_class_set(PseudoClass::Hover));
    EXPECT_EQ(system.cursors.back(), "pointer");  // inherited from b

    context->process_mouse_move(10, 10, 0);
    EXPECT_EQ(context->hover_element(), a);
    EXPECT_FALSE(b->is_pseudo_class_set(PseudoClass::Hover));
    EXPECT_EQ(system.cursors.back(), "");
    // One event per change of the deepest element: b gains and loses the hover class without being
    // a target itself. The old element gets its mouseout before the new one gets its mouseover.
    EXPECT_EQ(seen, (std::vector<std::string>{"over:b1", "out:b1", "over:a"}));

    context->process_mouse_leave();
    EXPECT_EQ(context->hover_element(), nullptr);
    EXPECT_FALSE(a->is_pseudo_class_set(PseudoClass::Hover));
}

TEST_F(InputTest, MouseDownFocusesTheNearestElementThatTakesFocus) {
    Document* d = show(kRows);
    context->process_mouse_move(10, 10, 0);
    context->process_mouse_button_down(0, 0);
    // Focus moves on the press, before the button is released.
    EXPECT_EQ(context->focus_element(), d->element_by_id("a"));
    EXPECT_TRUE(d->element_by_id("a")->is_pseudo_class_set(PseudoClass::Focus));
    // Focus taken by mouse does not set FocusVisible; the tab order test shows that Tab does.
    EXPECT_FALSE(d->element_by_id("a")->is_pseudo_class_set(PseudoClass::FocusVisible));
    context->process_mouse_button_up(0, 0);
    // b1 refuses focus; its parent b takes it.
    context->process_mouse_move(10, 55, 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_EQ(context->focus_element(), d->element_by_id("b"));
    EXPECT_FALSE(d->element_by_id("a")->is_pseudo_class_set(PseudoClass::Focus));
    // c refuses focus and its parent is the document.
    context->process_mouse_move(10, 110, 0);
    context->process_mouse_button_down(0, 0);
    // The search for an element that takes focus climbs past c to the document, so b loses focus
    // instead of keeping it.
    EXPECT_EQ(context->focus_element(), d);
}

TEST_F(InputTest, ClickNeedsPressAndReleaseOnOneElementAndActiveWhilePressed) {
    Document* d = show(kRows);
    Element* a = d->element_by_id("a");
    std::vector<std::string> seen;
    // Writes name:target:button@y, with y cut to a whole number, so "click:a:0@20" is a click on a
    // with button 0 at y 20.
    Listener& l = listen([&](Event& e) {
        seen.push_back(std::string(e.name()) + ":" + e.target()->id() + ":" +
                       std::to_string(e.parameters().get_int("button")) + "@" +
                       std::to_string(static_cast<int>(e.parameters().get_float("mouse_y"))));
    });
    for (EventId id : {EventId::Mousedown, EventId::Mouseup, EventId::Click}) {
        d->add_event_listener(id, &l);
    }
    context->process_mouse_move(5, 20, 0);
    context->process_mouse_button_down(0, 0);
    EXPECT_TRUE(a->is_pseudo_class_set(PseudoClass::Active));
    EXPECT_TRUE(d->is_pseudo_class_set(PseudoClass::Active));
    context->process_mouse_button_up(0, 0);
    EXPECT_FALSE(a->is_pseudo_class_set(PseudoClass::Active));
    // The click comes after the mouseup, and carries the same button and position.
    EXPECT_EQ(seen, (std::vector<std::string>{"mousedown:a:0@20", "mouseup:a:0@20", "click:a:0@20"}));
    // Released over another element: no click.
    seen.clear();
    // The pointer is still at y 20, so the press lands on a. The release at y 160 goes to the row
    // with id "d", which is not the document held in the variable d.
    context->process_mouse_button_down(0, 0);
    context->process_mouse_move(5, 160, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"mousedown:a:0@20", "mouseup:d:0@160"}));
    // The secondary button never clicks.
    seen.clear();
    // Press and release both happen at y 160 on the same row, so the button number is the only
    // thing that rules out a click.
    context->process_mouse_button_down(1, 0);
    context->process_mouse_button_up(1, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"mousedown:d:1@160", "mouseup:d:1@160"}));
}

TEST_F(InputTest, DragStartsOnTheFirstMoveWhilePressed) {
    // Only h has the drag property. The press lands on grip, which does not, so the drag has to be
    // taken up by the parent, and the events name h as their target.
    Document* d = show(R"(<div id="h" style="height: 40px; drag: drag"><div id="grip" style="height: 20px"></div></div>)");
    std::vector<std::string> seen;
    Listener& l = listen([&](Event& e) {
        seen.push_back(std::string(e.name()) + ":" + e.target()->id() + "@" +
                       std::to_string(static_cast<int>(e.parameters().get_float("mouse_x"))));
    });
    for (EventId id : {EventId::Dragstart, EventId::Drag, EventId::Dragend}) {
        d->add_event_listener(id, &l);
    }
    context->process_mouse_move(5, 5, 0);
    context->process_mouse_button_down(0, 0);
    EXPECT_TRUE(seen.empty());
    context->process_mouse_move(8, 5, 0);
    context->process_mouse_move(12, 30, 0);
    context->process_mouse_button_up(0, 0);
    // The first move gives both dragstart and a drag at x 8. The second leaves grip for the lower
    // part of h, and the drag goes on. The release has no position of its own, so dragend repeats
    // the last x, 12.
    EXPECT_EQ(seen, (std::vector<std::string>{"dragstart:h@8", "drag:h@8", "drag:h@12", "dragend:h@12"}));
    // Without the drag property nothing is dragged.
    seen.clear();
    d->element_by_id("h")->set_property("drag", "none");
    // Brings the changed property into effect before the press. The pointer is still at (12, 30),
    // inside h, so the same gesture is tried again.
    context->update();
    context->process_mouse_button_down(0, 0);
    context->process_mouse_move(20, 30, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_TRUE(seen.empty());
}

TEST_F(InputTest, TabWalksTheTabOrderBothWays) {
    Document* d = show(kRows);
    Element* a = d->element_by_id("a");
    Element* b = d->element_by_id("b");
    // Of the four rows only a and b are in the tab order: c refuses focus although it has a
    // tab-index, and d has none.
    EXPECT_EQ(context->find_next_focusable(a, true), b);
    // c refuses focus, d is no tab stop: the order wraps to a.
    EXPECT_EQ(context->find_next_focusable(b, true), a);
    EXPECT_EQ(context->find_next_focusable(a, false), b);
    // The starting element need not be a tab stop itself: going back from d skips c and finds b.
    EXPECT_EQ(context->find_next_focusable(d, false), b);
    ASSERT_TRUE(a->focus());
    context->process_key_down(Key::Tab, 0);
    EXPECT_EQ(context->focus_element(), b);
    EXPECT_TRUE(b->is_pseudo_class_set(PseudoClass::FocusVisible));
    context->process_key_down(Key::Tab, modifier::shift);
    EXPECT_EQ(context->focus_element(), a);
    // A hidden element leaves the order.
    b->set_property("display", "none");
    // With b gone, a is the only stop left and the search wraps round to where it began. No
    // update() is needed between the change and the lookup.
    EXPECT_EQ(context->find_next_focusable(a, true), a);
}

TEST_F(InputTest, ArrowKeysFollowNavProperties) {
    Document* d = show(R"(
<div id="tl" style="position: absolute; left: 0; top: 0; width: 50px; height: 50px; tab-index: auto; nav-right: auto; nav-down: auto; nav-left: none; nav-up: #br"></div>
<div id="tr" style="position: absolute; left: 100px; top: 10px; width: 50px; height: 50px; tab-index: auto"></div>
<div id="far" style="position: absolute; left: 300px; top: 0; width: 50px; height: 50px; tab-index: auto"></div>
<div id="bl" style="position: absolute; left: 0; top: 100px; width: 50px; height: 50px; tab-index: auto"></div>
<div id="br" style="position: absolute; left: 100px; top: 100px; width: 50px; height: 50px"></div>)");
    Element* tl = d->element_by_id("tl");
    ASSERT_TRUE(tl->focus());
    context->process_key_down(Key::Right, 0);
    // With "auto" the nearer element wins: tr starts 50px to the right of tl's edge and far 250px,
    // even though far is exactly level with tl and tr is 10px lower.
    EXPECT_EQ(context->focus_element(), d->element_by_id("tr"));
    // Focus goes back to tl before the next key, because tl is the only element with nav
    // properties.
    ASSERT_TRUE(tl->focus());
    context->process_key_down(Key::Down, 0);
    EXPECT_EQ(context->focus_element(), d->element_by_id("bl"));
    ASSERT_TRUE(tl->focus());
    context->process_key_down(Key::Left, 0);
    // "none" leaves the focus alone, so the next key can be sent without focusing tl again.
    EXPECT_EQ(context->focus_element(), tl);
    // "#id" names the target, tab stop or not.
    context->process_key_down(Key::Up, 0);
    EXPECT_EQ(context->focus_element(), d->element_by_id("br"));
    // Nothing moves once a listener stopped the key.
    ASSERT_TRUE(tl->focus());
    Listener& stopper = listen([](Event& e) { e.stop_propagation(); });
    // The stopper sits on the document, at the end of the bubble path. Stopping even there
    // prevents the move, since the default action waits until the listeners have run.
    d->add_event_listener(EventId::Keydown, &stopper);
    context->process_key_down(Key::Right, 0);
    EXPECT_EQ(context->focus_element(), tl);
}

TEST_F(InputTest, HitTestingHonoursPointerEventsZOrderAndClipping) {
    Document* d = show(R"(
<div id="under" style="position: absolute; left: 0; top: 0; width: 100px; height: 100px"></div>
<div id="over" style="position: absolute; left: 0; top: 0; width: 100px; height: 100px; pointer-events: none"></div>
<div id="low" style="position: absolute; left: 200px; top: 0; width: 100px; height: 100px; z-index: 2"></div>
<div id="high" style="position: absolute; left: 200px; top: 0; width: 100px; height: 100px; z-index: 1"></div>
<div id="clip" style="position: absolute; left: 0; top: 200px; width: 50px; height: 50px; overflow: hidden">
  <div id="wide" style="width: 300px; height: 50px"></div>
</div>)");
    // over covers the same square and comes later in the markup, but with pointer-events none the
    // hit falls through to under.
    EXPECT_EQ(context->element_at_point({10, 10})->id(), "under");
    // z-index decides before markup order: low has 2 and high has 1, though high comes later.
    EXPECT_EQ(context->element_at_point({210, 10})->id(), "low");
    EXPECT_EQ(context->element_at_point({20, 220})->id(), "wide");
    // Outside the clip the wide child cannot be hit (and the body has no
    // height here: its children are all out of flow).
    EXPECT_EQ(context->element_at_point({120, 220}), nullptr);
    // 3 now beats low's 2. The hit test sees the new value without an update() in between.
    d->element_by_id("high")->set_property("z-index", "3");
    EXPECT_EQ(context->element_at_point({210, 10})->id(), "high");
    d->element_by_id("high")->set_property("visibility", "hidden");
    // A hidden element cannot be hit even with the highest z-index, so the one beneath it answers.
    EXPECT_EQ(context->element_at_point({210, 10})->id(), "low");
}

TEST_F(InputTest, ShowFocusesTheAutofocusElement) {
    Document* d = context->load_document_from_memory(R"(<div id="x"></div><div id="y" autofocus></div>)", "af.rml");
    d->show();
    EXPECT_EQ(context->focus_element(), d->element_by_id("y"));
    Document* plain = context->load_document_from_memory(R"(<div id="z"></div>)", "plain.rml");
    plain->show();
    // Without an autofocus element the newly shown document takes the focus itself, away from y in
    // the other document.
    EXPECT_EQ(context->focus_element(), plain);
    plain->hide();
    // Hiding hands the focus to the document still shown, not back to y, which had it before.
    EXPECT_EQ(context->focus_element(), d);
    d->element_by_id("y")->focus();
    d->element_by_id("y")->blur();
    // Blur does not leave the context without focus: it falls back to the element's document.
    EXPECT_EQ(context->focus_element(), d);
}

TEST_F(InputTest, FocusMovesToTheDocumentWhenTheFocusedElementLeaves) {
    Document* d = show(kRows);
    Element* a = d->element_by_id("a");
    ASSERT_TRUE(a->focus());
    // gone keeps the element alive, so its Focus class can still be read. This shows that focus
    // leaves on removal, not on destruction.
    ElementPtr gone = d->remove_child(a);
    EXPECT_EQ(context->focus_element(), d);
    EXPECT_FALSE(gone->is_pseudo_class_set(PseudoClass::Focus));
}

TEST_F(InputTest, UnchangedSizeAndRatioAreIgnored) {
    show(kRows);
    // The counter keeps adding up and show() may already have raised it, so later checks compare
    // against this value.
    const int layouts = context->statistics().layouts;
    context->set_dimensions({800, 600});
    context->set_density_independent_pixel_ratio(1.0f);
    context->update();
    EXPECT_EQ(context->statistics().layouts, layouts);
    context->set_dimensions({640, 480});
    context->update();
    // A real change of size costs exactly one layout, which also shows that the counter was
    // working when it stood still above.
    EXPECT_EQ(context->statistics().layouts, layouts + 1);
}

}  // namespace
