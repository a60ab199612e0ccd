// UI contexts: the open/close rule and its fatal errors, resource ids,
// queued updates and texts, shown contexts, capture flags, the shut-down of
// every context and the base style sheet.

#include <gtest/gtest.h>

#include <cstdio>

#include "recording_element.h"
#include "ui_fixture.h"
#include "uiengine/document.h"

namespace talvexui::test {
namespace {

// Drives contexts through create, open, build, close, show and hide, and checks the outcome in the
// wrapper elements, in the engine's document behind them and in the UI state's list of shown
// contexts. Element updates and label texts are queued while a context is open, and no frame runs
// here, so the tests call process_updates themselves to apply them. Fatal misuse ends the process
// and therefore runs in a child through EXPECT_EXIT; other misuse only adds a line to error_boxes
// and the test goes on. The fixture starts the UI before a test and shuts it down after, so a test
// may return with its contexts still existing.
class ContextTest : public UiTest {};
using ContextDeathTest = ContextTest;

// The tail of the fatal message, written as a regular expression, hence the escaped full stop. It
// is matched down to the closing 171, so a change to the function, file or number that
// context_error prints must be repeated here.
std::string exit_line() {
    return "Exiting with exit status '1'\\. Function context_error, at file talvexui/src/core/ui_context:171";
}

// The suite name ends in DeathTest, which makes googletest run it ahead of ordinary suites, before
// their tests can leave threads behind that a forked child would not inherit properly.
TEST_F(ContextDeathTest, MisuseEndsTheProcess) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything: a case has to create
        // the contexts it misuses itself.
        void (*misuse)();
        // Goes into a regular expression unescaped, so a message with characters such as
        // parentheses or question marks would need escaping first.
        const char* message;
    };
    const Case cases[] = {
        {"open twice",
            [] {
                ContextId id = create_context();
                id.open();
                id.open();
            },
            "Attempted to open a UI context without closing another UI context"},
        {"create while open",
            [] {
                ContextId id = create_context();
                id.open();
                create_context();
            },
            "Attempted to open a UI context without closing another UI context"},
        {"no context open", [] { get_current_context(); }, "Attempted to get the current UI context with no UI context open"},
        {"element without a context", [] { ContextId::get_element(ResourceId {1}); },
            "Attempted to get a UI resource with no open UI context"},
        {"close another",
            [] {
                ContextId a = create_context();
                ContextId b = create_context();
                a.open();
                b.close();
            },
            "Attempted to close a different UI context than the one that's open"},
        {"invalid id", [] { ContextId {12345}.open(); }, "Attempted to open an invalid UI context"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so a context left open by one case does not reach
        // the next. The child swaps the fixture's recorder for print_box, because text recorded in
        // the child's memory would be lost, while standard error is what the matcher reads. The
        // pattern spans both outputs: the box line, ending in a full stop and newline, then the
        // exit line.
        EXPECT_EXIT(
            {
                talvexui::test_hooks::set_error_box_handler(&print_box);
                c.misuse();
            },
            ::testing::ExitedWithCode(1), std::string("box: Fatal error in mod - ") + c.message + "\\.\n" + exit_line())
            << c.what;
    }
}

TEST_F(ContextTest, ErrorTexts) {
    // Codes 20 and 21 are neighbours on either side of the fallback: 20 has a text of its own, 21
    // gets the generic one. Giving 21 a text means moving this expectation.
    EXPECT_STREQ(context_error_text(20), "Internal error in UI context");
    EXPECT_STREQ(context_error_text(21), "Unknown UI context error");
    EXPECT_STREQ(context_error_text(4), "Attempted to destroy an invalid UI element");
}

TEST_F(ContextTest, ResourceIdsAndLookups) {
    ContextId id = create_context();
    id.open();
    // Looking up the root's own id returns a separate wrapper element, not the document object, so
    // the two pointers must not be compared to recognise the root.
    Element* root = id.get_element(id.get_root_element()->get_resource_id());
    EXPECT_TRUE(root->is_wrapper());
    EXPECT_NE(static_cast<Element*>(id.get_root_element()), root);
    Element* first = id.create_element<Element>(id.get_root_element());
    Style* style = id.create_style();
    // Bit 30 marks the difference between the kinds: the first element gets 1073741824 + 1048576 +
    // 1 = 1074790401, while the style made next gets 1048576 + 2 = 1048578. The low part runs on
    // from 1 to 2, so elements and styles share one numbering.
    EXPECT_EQ(first->get_resource_id().slot_id, (1u << 30) + (1u << 20) + 1u);
    EXPECT_EQ(first->get_id(), "Element-" + std::to_string((1u << 30) + (1u << 20) + 1u));
    EXPECT_EQ(first->get_rml_element()->id(), first->get_id());
    EXPECT_EQ(style->get_resource_id().slot_id, (1u << 20) + 2u);
    EXPECT_FALSE(style->is_element());
    // The bare key finds the element too.
    EXPECT_EQ(ContextId::get_resource(ResourceId {first->get_resource_id().key()}), first);
    EXPECT_TRUE(try_close_current_context() == id);
    EXPECT_TRUE(try_close_current_context().is_null());
    // True means this call opened the context and the caller owes a close. The second call returns
    // false without the fatal error that open() would raise, so the single close below is enough.
    EXPECT_TRUE(id.open_if_not_already());
    EXPECT_FALSE(id.open_if_not_already());
    id.close();
}

TEST_F(ContextTest, UpdatesCollapseAndSkipStyles) {
    ContextId id = create_context();
    // The mask is 0, yet the Update event is still counted below, so its delivery does not depend
    // on the events an element asked for.
    id.open();
    auto* element = id.create_element<RecordingElement>(id.get_root_element(), 0u);
    Style* style = id.create_style();
    element->queue_update();
    element->queue_update();
    id.queue_element_update(style->get_resource_id());
    id.get_root_element()->request_focus_remember();
    // Three entries: the element once despite two requests, the style, and the root through its
    // focus request.
    EXPECT_EQ(test_hooks::pending_update_count(id), 3u);
    id.process_updates();
    // The style's entry is consumed without an event, as a style is not an element. The queue is
    // empty afterwards, so the second pass leaves the count at 1.
    EXPECT_EQ(element->count(EventType::Update), 1u);
    EXPECT_EQ(test_hooks::pending_update_count(id), 0u);
    id.process_updates();
    EXPECT_EQ(element->count(EventType::Update), 1u);
    // An update for an element destroyed in the meantime is dropped.
    element->queue_update();
    // The element is gone after this, so the test does not read its count again; it only requires
    // the next pass to get through the stale entry.
    EXPECT_TRUE(id.get_root_element()->remove_child(element->get_resource_id()));
    id.process_updates();
    id.close();
}

TEST_F(ContextTest, TextsApplyInOrderAtTheFlush) {
    ContextId id = create_context();
    id.open();
    Label* label = id.create_element<Label>(id.get_root_element(), std::string("first"), LabelStyle::Small);
    label->set_text("a < b");
    label->set_text("one\ntwo");
    EXPECT_EQ(label->get_rml_element()->inner_rml(), "");
    const auto pending = test_hooks::pending_texts(id);
    // Entry 0 is the constructor's "first". The entries already hold escaped markup, so escaping
    // happens when a text is set, not at the flush; the last entry applied is the one that stays.
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[1].first, "a &lt; b");
    EXPECT_EQ(pending[2].first, "one<br/>two");
    id.process_updates();
    EXPECT_EQ(label->get_rml_element()->inner_rml(), "one<br/>two");
    id.close();
}

TEST_F(ContextTest, ShownTwiceHiddenOnce) {
    ContextId id = create_context();
    show_context(id);
    show_context(id);
    EXPECT_EQ(error_boxes(), std::vector<std::string> {"Attemped to show the same context twice"});
    // The second show reports an error but still adds a duplicate entry, so one hide has to remove
    // both or the context would count as shown forever.
    EXPECT_EQ(ui_state()->shown_contexts.size(), 2u);
    EXPECT_TRUE(id.get_document()->is_shown());
    hide_context(id);
    EXPECT_TRUE(ui_state()->shown_contexts.empty());
    EXPECT_FALSE(id.get_document()->is_shown());
    EXPECT_FALSE(is_context_shown(id));

    // Hiding a context that is not shown reports it and still hides it.
    id.get_document()->show();
    // Calling show() on the document bypasses shown_contexts, so the context is visible yet
    // unlisted here.
    hide_context(id);
    EXPECT_EQ(error_boxes().back(), "Attemped to hide a context that isn't shown");
    EXPECT_FALSE(id.get_document()->is_shown());
}

TEST_F(ContextTest, ShowingFocusesTheAutofocusElementOutsideMouseMode) {
    ContextId id = create_context();
    id.open();
    Element* button = id.create_element<Element>(id.get_root_element());
    button->enable_focus();
    id.set_autofocus_element(button);
    id.close();

    ui_state()->mouse_active = true;
    show_context(id);
    EXPECT_NE(engine()->focus_element(), button->get_rml_element());
    // Hidden again so that the next show is a fresh one and not a reported duplicate.
    hide_context(id);

    ui_state()->mouse_active = false;
    show_context(id);
    EXPECT_EQ(engine()->focus_element(), button->get_rml_element());
    id.open();
    EXPECT_EQ(id.get_focused_element(), button);
    id.close();

    // Another context's first element carries the same id text; the focus
    // in this context's document is none of its elements.
    ContextId other = create_context();
    other.open();
    Element* twin = other.create_element<Element>(other.get_root_element());
    EXPECT_EQ(twin->get_id(), button->get_id());
    EXPECT_EQ(other.get_focused_element(), nullptr);
    other.close();
}

TEST_F(ContextTest, HidingTheTopmostRestoresFocusBelow) {
    ContextId below = create_context();
    ContextId above = create_context();
    below.open();
    Element* remembered = below.create_element<RecordingElement>(below.get_root_element(), event_bit(EventType::Focus));
    remembered->enable_focus();
    below.close();
    ui_state()->mouse_active = false;
    show_context(below);
    below.open();
    remembered->focus();
    // Must run before the other context takes the focus, since the hide below restores what was
    // recorded here.
    below.process_updates(); // the root document records the focus
    below.close();
    EXPECT_EQ(below.get_remembered_focus_element(), remembered);
    show_context(above);
    EXPECT_NE(engine()->focus_element(), remembered->get_rml_element());
    hide_context(above);
    EXPECT_EQ(engine()->focus_element(), remembered->get_rml_element());
}

TEST_F(ContextTest, CaptureFlags) {
    ContextId id = create_context();
    EXPECT_FALSE(is_context_capturing_input());
    show_context(id);
    EXPECT_TRUE(is_context_capturing_input());
    EXPECT_TRUE(is_context_capturing_mouse());
    // Both flags start out true, and clearing one leaves the other alone. They count only while
    // the context is shown, as the first check in this test demonstrates.
    id.set_captures_input(false);
    EXPECT_FALSE(is_context_capturing_input());
    EXPECT_TRUE(is_context_capturing_mouse());
    EXPECT_EQ(get_topmost_mouse_capturing_context(), id);

    // An id that names no context reads false and ignores writes.
    ContextId dead {id.slot_id + 1};
    dead.set_captures_input(true);
    EXPECT_FALSE(dead.captures_input());
    EXPECT_FALSE(dead.captures_mouse());
}

TEST_F(ContextTest, ShutDownSkipsRootChildrenDestroyedEarlier) {
    ContextId id = create_context();
    id.open();
    Element* wrapper = ContextId::get_element(id.get_root_element()->get_resource_id());
    Element* gone = id.create_element<Element>(wrapper);
    Element* kept = id.create_element<Element>(wrapper);
    id.create_element<Element>(kept);
    // Only direct children of the root are listed; the element built under kept is not.
    EXPECT_EQ(test_hooks::root_children(id), (std::vector<ResourceId> {gone->get_resource_id(), kept->get_resource_id()}));
    uiengine::Element* kept_engine = kept->get_rml_element();
    uiengine::Document* document = id.get_document();
    id.destroy_resource(gone);
    // Destroying a child leaves its id in the list, so the shut-down has to tolerate ids that no
    // longer resolve.
    EXPECT_EQ(test_hooks::root_children(id).size(), 2u);
    id.close();
    EXPECT_EQ(id.get_document()->child_count(), 1);
    EXPECT_EQ(id.get_document()->child(0), kept_engine);
    destroy_all_contexts();
    EXPECT_TRUE(error_boxes().empty());
    // The document outlives the context: its element went with the context.
    EXPECT_EQ(document->child_count(), 0);
}

TEST_F(ContextTest, EveryDocumentCarriesTheBaseStyles) {
    assets.write("talvex.rcss", "p { color: #405060; }\n");
    load_base_styles(get_asset_path("talvex.rcss"));

    ContextId id = create_context();
    id.open();
    Element* div = id.create_element<Element>(id.get_root_element());
    Element* p = id.create_element<Element>(id.get_root_element(), 0u, "p", false);
    id.close();
    // The built-in body rule: the theme's text colour by name, the primary
    // font's family; the file's rules on top.
    EXPECT_EQ(div->get_rml_element()->computed().inherited.color, get_theme_color(ThemeColor::Text));
    EXPECT_EQ(div->get_rml_element()->computed().text.font_family, "DejaVu Sans");
    // The file's #405060 becomes 64, 80, 96 with full alpha, and replaces the colour p would
    // inherit from the body rule.
    EXPECT_EQ(p->get_rml_element()->computed().inherited.color, (uiengine::Colour {0x40, 0x50, 0x60, 255}));
    const std::string source = id.get_document()->source_url();
    // The assets folder with a separator at the end, so that names in the
    // documents resolve inside it.
    EXPECT_EQ(std::filesystem::path(source), std::filesystem::path("assets/")) << source;
}

TEST_F(ContextTest, UnreadableBaseStyleFileKeepsTheBuiltInStyles) {
    ::testing::internal::CaptureStderr();
    load_base_styles(get_asset_path("missing.rcss"));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // The path goes through native_path because the warning prints it with the system's own
    // separator.
    EXPECT_NE(warning.find("[WARN] Could not read the style sheet \"" + native_path("assets/missing.rcss") + "\""), std::string::npos)
        << warning;
    ContextId id = create_context();
    id.open();
    Element* div = id.create_element<Element>(id.get_root_element());
    id.close();
    EXPECT_EQ(div->get_rml_element()->computed().inherited.color, get_theme_color(ThemeColor::Text));
}

TEST_F(ContextTest, LookupsUseTheOpenContext) {
    ContextId a = create_context();
    ContextId b = create_context();
    a.open();
    Element* in_a = a.create_element<Element>(a.get_root_element());
    a.close();
    b.open();
    // The same key is not live in b (b has only its root).
    const ResourceId from_a = in_a->get_resource_id();
    EXPECT_EXIT(
        {
            talvexui::test_hooks::set_error_box_handler(&print_box);
            ContextId::get_element(from_a);
        },
        ::testing::ExitedWithCode(1), "box: Fatal error in mod - Failed to get a UI resource from the current open UI context\\.");
    // The fatal lookup ended only the child; in this process b is still open.
    b.close();
}

} // namespace
} // namespace talvexui::test
