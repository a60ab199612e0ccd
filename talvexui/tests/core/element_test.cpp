// Element: the tree over the engine's, conditional styles, the enabled state,
// text at the next frame, engine events translated into the element's own,
// values, select parts, wrappers and the navigation bookkeeping.

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "recording_element.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

using P = uiengine::PropertyId;

constexpr std::uint32_t click_bit = event_bit(EventType::Click);

// Fixture with a context that is open but not shown. A test that needs a frame closes and shows
// the context itself first. Tests may finish with the context open or closed, as TearDown copes
// with both.
class ElementTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        context = create_context();
        context.open();
        root = context.get_root_element();
    }
    void TearDown() override {
        // Closes the context if the test left it open and does nothing otherwise; it has to run
        // before the base class tears down the UI.
        try_close_current_context();
        UiTest::TearDown();
    }

    // The computed colour, so inheritance and style sheets count. Tests that ask whether a style
    // was applied at all look at local_property() instead, which is null when nothing was set.
    uiengine::Colour colour(Element* e) { return e->get_rml_element()->computed().inherited.color; }

    ContextId context;
    Document* root = nullptr;
};

TEST_F(ElementTest, ConstructionAndTheTwoTrees) {
    Element* parent = context.create_element<Element>(root);
    // The display is Block even though the tag is "span": the element sets its own default rather
    // than following the tag.
    Element* child = context.create_element<Element>(parent, 0u, "span", false);
    EXPECT_EQ(parent->get_children(), std::vector<Element*> {child});
    EXPECT_EQ(child->get_rml_element()->parent(), parent->get_rml_element());
    EXPECT_EQ(child->get_rml_element()->tag(), "span");
    EXPECT_EQ(child->get_display(), Display::Block);
    const uiengine::Property* sizing = child->get_rml_element()->local_property(P::BoxSizing);
    ASSERT_NE(sizing, nullptr);
    EXPECT_EQ(sizing->as_int(), 1);

    // Children of a parent that holds text are not in its child list.
    Label* label = context.create_element<Label>(root, LabelStyle::Small);
    Element* inside = context.create_element<Element>(label);
    EXPECT_TRUE(label->get_children().empty());
    EXPECT_EQ(inside->get_parent(), label);
    // Not destroyed with the label: its maker destroys it.
    context.destroy_resource(inside);

    // Moving a child to another parent.
    Element* other = context.create_element<Element>(root);
    // set_parent() has to update both trees, the child lists here and the engine's parent link, or
    // layout and navigation would disagree.
    child->set_parent(other);
    EXPECT_TRUE(parent->get_children().empty());
    EXPECT_EQ(other->get_children(), std::vector<Element*> {child});
    EXPECT_EQ(child->get_rml_element()->parent(), other->get_rml_element());

    EXPECT_FALSE(parent->remove_child(ResourceId {12345}));
    // With false as the second argument the child leaves the list but is not destroyed, and its
    // engine element stays attached. The caller then owns the rest of the cleanup, which
    // destroy_resource() does below.
    EXPECT_TRUE(other->remove_child(child->get_resource_id(), false));
    EXPECT_TRUE(other->get_children().empty());
    EXPECT_EQ(child->get_rml_element()->parent(), other->get_rml_element());
    context.destroy_resource(child);
    EXPECT_EQ(other->get_rml_element()->child_count(), 0);
}

TEST_F(ElementTest, DestroyingAParentDestroysItsSubtree) {
    Element* parent = context.create_element<Element>(root);
    Element* child = context.create_element<Element>(parent);
    // The id is copied before the subtree goes away, because the child pointer must not be used
    // after clear_children().
    const ResourceId child_id = child->get_resource_id();
    uiengine::Element* root_engine = root->get_rml_element();
    EXPECT_EQ(root_engine->child_count(), 1);
    root->clear_children();
    EXPECT_EQ(root_engine->child_count(), 0);
    // The block runs in a child process, so the handler it installs does not reach later tests.
    // The handler prints the message to stderr, which is where EXPECT_EXIT looks for the pattern.
    EXPECT_EXIT(
        {
            test_hooks::set_error_box_handler([](const char*, const char* m) { return std::fprintf(stderr, "%s\n", m) >= 0; });
            ContextId::get_element(child_id);
        },
        ::testing::ExitedWithCode(1), "Failed to get a UI resource from the current open UI context");
}

TEST_F(ElementTest, WrappersLeaveTheirElementAndChildrenAlone) {
    Element* real = context.create_element<Element>(root);
    Element* inner = context.create_element<Element>(real);
    {
        // A wrapper is built on an engine element that already exists and has id 0. It dies at the
        // end of this block, and its destructor must neither detach the engine element nor touch
        // the children, since the real element still owns them.
        Element wrapper(ResourceId {0}, real->get_rml_element());
        EXPECT_TRUE(wrapper.is_wrapper());
    }
    EXPECT_EQ(real->get_rml_element()->parent(), root->get_rml_element());
    EXPECT_EQ(inner->get_rml_element()->parent(), real->get_rml_element());
}

TEST_F(ElementTest, SelectPartsByTag) {
    Element* select = context.create_element<Element>(root, 0u, "select", false);
    // The part comes back by value as a wrapper with slot 0, because the engine creates the arrow
    // itself and no resource stands behind it.
    Element arrow = select->get_select_child_by_tag("selectarrow");
    EXPECT_TRUE(arrow.is_wrapper());
    EXPECT_EQ(arrow.get_rml_element()->tag(), "selectarrow");
    EXPECT_EQ(arrow.get_resource_id().slot_id, 0u);
    try {
        // "option" is not among the parts of an empty select, and a missing part is reported by an
        // exception, not by an empty wrapper.
        select->get_select_child_by_tag("option");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Select element has no child with the specified tag name");
    }
    select->set_select_value("b");
    EXPECT_EQ(*select->get_rml_element()->attribute("value"), "b");
    Element* div = context.create_element<Element>(root);
    // The value attribute is written just on a "select" tag; on another element the call leaves no
    // attribute.
    div->set_select_value("b");
    EXPECT_FALSE(div->get_rml_element()->has_attribute("value"));
}

TEST_F(ElementTest, ConditionalStyles) {
    Element* e = context.create_element<Element>(root);
    Style* hover = context.create_style();
    hover->set_color(Color {255, 0, 0, 255});
    Style* both = context.create_style();
    both->set_background_color(Color {0, 0, 255, 255});
    e->add_style(hover, "hover");
    // A style with several names applies once all of them are enabled, so hover alone must leave
    // the background unset.
    e->add_style(both, {"hover", "focus"});
    EXPECT_EQ(e->get_rml_element()->local_property(P::Color), nullptr); // adding applies nothing

    e->set_style_enabled("hover", true);
    EXPECT_EQ(colour(e), (uiengine::Colour {255, 0, 0, 255}));
    EXPECT_EQ(e->get_rml_element()->local_property(P::BackgroundColor), nullptr);
    e->set_style_enabled("focus", true);
    ASSERT_NE(e->get_rml_element()->local_property(P::BackgroundColor), nullptr);

    // The state ends: its colour stays, as the element's own overrides do
    // not set one.
    e->set_style_enabled("hover", false);
    EXPECT_EQ(colour(e), (uiengine::Colour {255, 0, 0, 255}));

    // Enabling a name that is enabled applies nothing; disabling one that is
    // not enabled neither.
    e->set_style_enabled("hover", true);
    // Written straight to the engine as a marker. If enabling "hover" a second time applied the
    // styles again, red would replace it.
    e->get_rml_element()->set_property(P::Color, uiengine::Property::colour({1, 2, 3, 255}));
    e->set_style_enabled("hover", true);
    EXPECT_EQ(colour(e), (uiengine::Colour {1, 2, 3, 255}));
    e->set_style_enabled("checked", false);
    EXPECT_EQ(colour(e), (uiengine::Colour {1, 2, 3, 255}));

    // With an own colour, the state's colour goes when the state ends.
    e->set_color(Color {0, 255, 0, 255});
    e->set_style_enabled("hover", false);
    EXPECT_EQ(colour(e), (uiengine::Colour {0, 255, 0, 255}));
    e->set_style_enabled("hover", true);
    EXPECT_EQ(colour(e), (uiengine::Colour {255, 0, 0, 255}));
    e->set_style_enabled("hover", false);
    EXPECT_EQ(colour(e), (uiengine::Colour {0, 255, 0, 255}));

    // A style added under an enabled name applies from the next change.
    Style* late = context.create_style();
    late->set_opacity(0.5f);
    // "focus" has been enabled since earlier in the test, but add_style() does not look at the
    // enabled names, so apply_styles() is needed to show the opacity at once.
    e->add_style(late, "focus");
    EXPECT_EQ(e->get_rml_element()->local_property(P::Opacity), nullptr);
    e->apply_styles();
    ASSERT_NE(e->get_rml_element()->local_property(P::Opacity), nullptr);
    EXPECT_TRUE(e->is_style_enabled("focus"));
    EXPECT_FALSE(e->is_style_enabled("hover"));
}

TEST_F(ElementTest, EngineKeepsLengthsWithoutUnitAndTheFontFamilyWithoutUnit) {
    Element* e = context.create_element<Element>(root);
    // The width is still stored, with Unit::None as its unit, instead of being dropped. The family
    // name below is passed on whole, with its space and without quotes.
    e->set_width(10.0f, static_cast<Unit>(3));
    e->set_font_family("DejaVu Sans");
    const uiengine::Property* width = e->get_rml_element()->local_property(P::Width);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->unit, uiengine::Unit::None);
    EXPECT_EQ(e->get_rml_element()->computed().text.font_family, "DejaVu Sans");
}

TEST_F(ElementTest, NavPropertySnapshotsTheTargetsId) {
    Element* target = context.create_element<Element>(root);
    Element* e = context.create_element<Element>(root);
    // Copied before the rename. set_nav() writes "#" plus the id the target has at that moment, so
    // a later set_id() leaves the link pointing at the old id; ids have to be settled before links
    // are made.
    const std::string id = target->get_id();
    e->set_nav(NavDirection::Up, target);
    target->set_id("renamed");
    EXPECT_EQ(std::get<std::string>(e->get_property_overrides().at(P::NavUp).value), "#" + id);
    EXPECT_EQ(e->get_rml_element()->computed().paint.nav[0].target, "#" + id);
}

TEST_F(ElementTest, TextShowsAtTheNextFrame) {
    Label* label = context.create_element<Label>(root, std::string("a < b\nc"), LabelStyle::Small);
    context.close();
    show_context(context);
    // Setting text and showing the context leave the label empty; the frame is what writes it. On
    // the way the text is turned into RML, "<" into "&lt;" and the line break into "<br/>".
    EXPECT_EQ(label->get_rml_element()->inner_rml(), "");
    frame();
    EXPECT_EQ(label->get_rml_element()->inner_rml(), "a &lt; b<br/>c");
    context.open();
    Element* plain = context.create_element<Element>(root);
    // An element that is not a label drops the text without queueing it. The empty list also shows
    // that the frame took out the label's entry.
    plain->set_text("ignored");
    EXPECT_TRUE(test_hooks::pending_texts(context).empty());
}

TEST_F(ElementTest, DisablingAParentDisablesTheSubtree) {
    constexpr std::uint32_t enable_bit = event_bit(EventType::Enable);
    auto* parent = context.create_element<RecordingElement>(root, enable_bit);
    auto* child = context.create_element<RecordingElement>(parent, enable_bit);
    // Listens to nothing, to show that the disabled state spreads through the whole subtree while
    // the Enable event goes just to elements that asked for it.
    auto* grandchild = context.create_element<RecordingElement>(child, 0u);
    parent->set_enabled(false);
    for (RecordingElement* e : {parent, child, grandchild}) {
        EXPECT_TRUE(e->get_rml_element()->has_attribute("disabled"));
        EXPECT_FALSE(e->is_enabled());
    }
    ASSERT_EQ(child->count(EventType::Enable), 1u);
    EXPECT_FALSE(std::get<EventEnable>(child->events.back().variant).active);
    EXPECT_EQ(grandchild->count(EventType::Enable), 0u);

    // A child cannot be enabled under a disabled parent: the attribute stays and no event is sent.
    // Enabling the parent afterwards reaches the child and the grandchild.
    child->set_enabled(true);
    EXPECT_TRUE(child->get_rml_element()->has_attribute("disabled"));
    EXPECT_FALSE(child->is_enabled());
    EXPECT_EQ(child->count(EventType::Enable), 1u);

    parent->set_enabled(true);
    EXPECT_FALSE(grandchild->get_rml_element()->has_attribute("disabled"));
    EXPECT_TRUE(std::get<EventEnable>(child->events.back().variant).active);
}

TEST_F(ElementTest, ClicksReachTheChildAndEachListeningAncestor) {
    auto* outer = context.create_element<RecordingElement>(root, click_bit);
    auto* middle = context.create_element<RecordingElement>(outer, 0u);
    auto* inner = context.create_element<RecordingElement>(middle, click_bit);
    // The same callback is registered twice on purpose. Registrations are not merged, so one click
    // queues two entries, though the element itself sees the event once.
    outer->register_callback(context, 0x80400000u, 7);
    outer->register_callback(context, 0x80400000u, 7);
    context.close();
    show_context(context);
    frame(); // every new element's first Update
    // Discards what creation and the first frame queued, so that the count below covers the click
    // alone.
    test_hooks::take_queued_ui_callbacks();
    // The element in the middle listens to nothing, and the click must still pass through it to
    // the outer one.
    inner->get_rml_element()->click();
    EXPECT_EQ(inner->count(EventType::Click), 1u);
    EXPECT_EQ(middle->count(EventType::Click), 0u);
    EXPECT_EQ(outer->count(EventType::Click), 1u);
    const std::vector<QueuedCallback> queued = test_hooks::take_queued_ui_callbacks();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].resource, outer->get_resource_id());
    EXPECT_EQ(queued[0].callback.userdata, 7u);
    EXPECT_EQ(queued[0].event.type, EventType::Click);
    // The dispatch ran with the element's context open, and left none open.
    EXPECT_TRUE(try_close_current_context().is_null());
}

// The pointer is on an element while it is on the element or on one of its
// descendants: one Hover when it comes into the element, one when it leaves,
// none while it moves between the element and what is inside it.
TEST_F(ElementTest, HoverIsThePointerWithinTheElement) {
    constexpr std::uint32_t hover_bit = event_bit(EventType::Hover);
    auto* row = context.create_element<RecordingElement>(root, hover_bit);
    // The moves below rely on this layout. The padding of 20 puts the label at y 20 to 40 and the
    // button at y 40 to 60, both starting at x 20; so (50, 30) is the label, (50, 50) the button,
    // and (5, 50) the row's bare padding.
    row->set_width(400.0f);
    row->set_height(100.0f);
    row->set_padding(20.0f);
    Element* label = context.create_element<Element>(row);
    label->set_width(100.0f);
    label->set_height(20.0f);
    auto* button = context.create_element<RecordingElement>(row, hover_bit);
    button->set_width(100.0f);
    button->set_height(20.0f);
    context.close();
    show_context(context);
    frame();
    // Events from the first frame are dropped, so the lists start empty before the first move.
    row->events.clear();
    button->events.clear();
    const auto hovers = [](RecordingElement* e) {
        std::vector<bool> out;
        for (const Event& event : e->events) {
            if (event.type == EventType::Hover) {
                out.push_back(std::get<EventHover>(event.variant).active);
            }
        }
        return out;
    };
    struct Move {
        const char* onto;
        int x, y;
        // The expected lists are running totals, not the events of one move. The row staying at
        // {true} over four moves means that it got no further Hover in between.
        std::vector<bool> row, button;
    };
    const std::vector<Move> moves {
        {"the label", 50, 30, {true}, {}},
        {"the row's padding", 5, 50, {true}, {}},
        {"the button", 50, 50, {true}, {true}},
        {"the label again", 50, 30, {true}, {true, false}},
        {"outside", 600, 600, {true, false}, {true, false}},
    };
    for (const Move& move : moves) {
        engine()->process_mouse_move(move.x, move.y, 0);
        EXPECT_EQ(hovers(row), move.row) << "the row, after the pointer moved onto " << move.onto;
        EXPECT_EQ(hovers(button), move.button) << "the button, after the pointer moved onto " << move.onto;
    }
}

TEST_F(ElementTest, MouseButtonsAboveTheThirdGiveNothing) {
    auto* e = context.create_element<RecordingElement>(root, event_bit(EventType::MouseButton));
    context.close();
    uiengine::EventParameters right;
    // The engine counts buttons from 0, so 1 is the right button and 3 the fourth, which has no
    // MouseButton and gives no event. The Mouseup without parameters gives none either.
    right.set("button", 1);
    right.set("mouse_x", 4.0f);
    e->get_rml_element()->dispatch_event(uiengine::EventId::Mousedown, right);
    uiengine::EventParameters fourth;
    fourth.set("button", 3);
    e->get_rml_element()->dispatch_event(uiengine::EventId::Mousedown, fourth);
    e->get_rml_element()->dispatch_event(uiengine::EventId::Mouseup, {});
    ASSERT_EQ(e->events.size(), 1u);
    const auto& pressed = std::get<EventMouseButton>(e->events[0].variant);
    EXPECT_EQ(pressed.button, MouseButton::Right);
    EXPECT_TRUE(pressed.pressed);
    EXPECT_EQ(pressed.x, 4.0f);
}

// Takes every arrow key itself.
class Navigating : public RecordingElement {
public:
    using RecordingElement::RecordingElement;
    // Returning true claims the key, so the element sends neither Navigate nor MenuAction for it.
    bool handle_key_navigation(uiengine::Event&) override { return true; }
};

TEST_F(ElementTest, KeysBecomeNavigateOrMenuAction) {
    constexpr std::uint32_t keys = event_bit(EventType::Navigate) | event_bit(EventType::MenuAction);
    auto* e = context.create_element<RecordingElement>(root, keys);
    auto* handled = context.create_element<Navigating>(root, keys);
    context.close();
    const auto key = [](RecordingElement* target, uiengine::Key k) {
        uiengine::EventParameters p;
        p.set("key_identifier", static_cast<int>(k));
        target->get_rml_element()->dispatch_event(uiengine::EventId::Keydown, p);
    };
    // An arrow becomes Navigate and Return becomes the Accept action. A letter is neither and
    // leaves no event, hence two events from three keys.
    key(e, uiengine::Key::Left);
    key(e, uiengine::Key::Return);
    key(e, uiengine::Key::A);
    ASSERT_EQ(e->events.size(), 2u);
    EXPECT_EQ(std::get<EventNavigate>(e->events[0].variant).direction, NavDirection::Left);
    EXPECT_EQ(std::get<EventMenuAction>(e->events[1].variant).action, MenuAction::Accept);
    key(handled, uiengine::Key::Up);
    key(handled, uiengine::Key::F16);
    EXPECT_TRUE(handled->events.empty());
}

TEST_F(ElementTest, ValuesConvert) {
    auto* e = context.create_element<RecordingElement>(root, 0u);
    struct Case {
        ElementValue value;
        std::uint32_t u32;
        float f;
    };
    // Conversion to an integer cuts off the fraction, so 2.9 gives 2 and not 3. A value that was
    // never set reads as 0 in both forms.
    const Case cases[] = {
        {2.9f, 2, 2.9f},
        {2.9, 2, 2.9f},
        {std::uint32_t {7}, 7, 7.0f},
        {std::monostate {}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        e->value = c.value;
        EXPECT_EQ(e->get_input_value_u32(), c.u32);
        EXPECT_FLOAT_EQ(e->get_input_value_float(), c.f);
    }
    e->set_input_text("typed");
    EXPECT_EQ(e->get_input_text(), "typed");
    EXPECT_EQ(context.create_element<Element>(root)->get_input_text(), "");
}

TEST_F(ElementTest, LabelStylesPickTypographyPresets) {
    // The presets get unusual numbers before the labels are built, so the overrides tell which
    // preset a label picked: 13 belongs to Small, weight 700 to Large.
    set_typography_preset(Typography {7}, 13.0f, 0.0f, 400, 0);
    set_typography_preset(Typography {2}, 40.0f, 0.025f, 700, 0);
    Label* small = context.create_element<Label>(root, LabelStyle::Small);
    Label* large = context.create_element<Label>(root, std::string("Title"), LabelStyle::Large);
    // No preset belongs to style 4, so the label sets no font size of its own and leaves room for
    // the size given on the engine element below.
    Label* plain = context.create_element<Label>(root, static_cast<LabelStyle>(4));
    Label* preset = context.create_element<Label>(root, std::string_view("x"), Typography {7});
    EXPECT_EQ(small->get_property_overrides().at(P::FontSize).as_float(), 13.0f);
    EXPECT_EQ(large->get_property_overrides().at(P::FontWeight).as_int(), 700);
    EXPECT_EQ(plain->get_property_overrides().count(P::FontSize), 0u);
    EXPECT_EQ(preset->get_property_overrides().at(P::LineHeight).as_float(), 13.0f);
    // The style sheet's font stays on the label without a preset.
    plain->get_rml_element()->set_property("font-size", "31px");
    EXPECT_EQ(plain->get_rml_element()->computed().text.font_size, 31.0f);
    EXPECT_EQ(plain->get_type_name(), "Label");
    Svg* svg = context.create_element<Svg>(root, "icons/X.svg");
    EXPECT_EQ(*svg->get_rml_element()->attribute("src"), "icons/X.svg");
    EXPECT_EQ(svg->get_rml_element()->tag(), "svg");
}

TEST_F(ElementTest, NavigationChildren) {
    Element* list = context.create_element<Element>(root);
    list->set_as_navigation_container(NavigationType::Vertical);
    EXPECT_EQ(root->get_nav_children(), std::vector<Element*> {list});
    Element* a = context.create_element<Element>(list);
    a->enable_focus();
    // A plain element between a container and a focusable one is transparent: its state is 0, and
    // b still counts as a child of the list.
    Element* wrapper_div = context.create_element<Element>(list);
    Element* b = context.create_element<Element>(wrapper_div);
    b->enable_focus();
    Element* hidden = context.create_element<Element>(list);
    hidden->enable_focus();
    hidden->hide();
    Element* off = context.create_element<Element>(list);
    off->enable_focus();
    off->set_enabled(false);
    Element* empty = context.create_element<Element>(list);
    empty->set_as_navigation_container(NavigationType::Horizontal);
    EXPECT_EQ(empty->get_nav_container(), list);
    Element* unfocusable = context.create_element<Element>(list);
    unfocusable->set_focus(false);
    Element* below_unfocusable = context.create_element<Element>(unfocusable);
    below_unfocusable->enable_focus();

    // State 1 can take focus, 0 has no say of its own, and 2 cannot, whether because it is hidden,
    // disabled or set to no focus.
    EXPECT_EQ(a->get_nav_focus_state(), 1);
    EXPECT_EQ(wrapper_div->get_nav_focus_state(), 0);
    EXPECT_EQ(hidden->get_nav_focus_state(), 2);
    EXPECT_EQ(off->get_nav_focus_state(), 2);
    EXPECT_EQ(unfocusable->get_nav_focus_state(), 2);

    // Only the root's list is emptied by hand before a build. The second build below finds the
    // inner list already filled and still gives no doubled entries, so nested containers need no
    // clearing.
    root->nav_children_list().clear();
    root->build_nav_children(root, nullptr);
    EXPECT_EQ(root->get_nav_children(), std::vector<Element*> {list});
    // The empty container is dropped; the element below the unfocusable one
    // still joins (build does not stop at focus none, collect does).
    EXPECT_EQ(list->get_nav_children(), (std::vector<Element*> {a, b, below_unfocusable}));

    // ... unless it is the focused element.
    root->nav_children_list().clear();
    // The second argument is the element that has focus. Dropping it would leave the focus on
    // something navigation no longer knows, so the empty container is kept this time, in tree
    // order.
    root->build_nav_children(root, empty);
    EXPECT_EQ(list->get_nav_children(), (std::vector<Element*> {a, b, empty, below_unfocusable}));

    // A container without nav children of its own falls back to its
    // focusable descendants, which skip whole subtrees that cannot focus.
    Element* bag = context.create_element<Element>(root);
    bag->collect_focusable_descendants(bag);
    EXPECT_TRUE(bag->get_nav_children().empty());
    // Emptied by hand because collect_focusable_descendants() is called directly here, without a
    // build around it.
    list->nav_children_list().clear();
    list->collect_focusable_descendants(list);
    EXPECT_EQ(list->get_nav_children(), (std::vector<Element*> {a, b}));
}

TEST_F(ElementTest, OperationsNeedAnOpenContext) {
    Label* label = context.create_element<Label>(root, LabelStyle::Small);
    context.close();
    struct Case {
        const char* what;
        std::function<void()> operation;
    };
    // The operations run later, inside the death test, so they are stored as functions. The
    // expected exit comes from asking for the current context while none is open.
    const Case cases[] = {
        {"set_text", [label] { label->set_text("x"); }},
        {"queue_update", [label] { label->queue_update(); }},
        {"clear_children",
            [this] {
                // The context is open just while the child is created; the call under test comes
                // after close(). This happens in the child process, so the extra element does not
                // reach the other cases.
                context.open();
                context.create_element<Element>(root);
                context.close();
                root->clear_children();
            }},
        {"constructor", [] { Element(ResourceId {1}, nullptr, 0, "div", false); }},
    };
    for (const Case& c : cases) {
        // Each operation gets a process of its own, which is needed because a failed one ends the
        // process with code 1. The handler sends the message to stderr for the pattern, in which
        // the last dot is escaped to match literally.
        EXPECT_EXIT(
            {
                test_hooks::set_error_box_handler([](const char*, const char* m) { return std::fprintf(stderr, "%s\n", m) >= 0; });
                c.operation();
            },
            ::testing::ExitedWithCode(1), "Attempted to get the current UI context with no UI context open\\.")
            << c.what;
    }
}

} // namespace
} // namespace talvexui::test
