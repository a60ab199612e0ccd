// Form controls (text fields, selects), images by source, smooth scrolling
// and the system hooks they use.

#include "soft_render.h"
#include "test_support.h"

#include <algorithm>

namespace {

using namespace uiengine;
using uitest::EngineTest;
using uitest::Listener;

using uitest::dejavu;

class ControlsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans.ttf"));
    }
    RenderInterface* render_interface() override { return &soft; }

    std::vector<std::string> changes;
    Listener& change_recorder() {
        return listen([this](Event& e) { changes.push_back(e.parameters().get_string("value", "<none>")); });
    }
    void type(std::string_view text) { context->process_text_input(text); }
    void key(Key k, int mods = 0) { context->process_key_down(k, mods); }

    uitest::SoftwareRender soft{800, 600};
};

TEST_F(ControlsTest, TextInputEditsAndReportsChanges) {
    Document* d = show(R"(<input id="i" value="ab" style="width: 200px; font-family: DejaVu Sans"/>)");
    Element* input = d->element_by_id("i");
    EXPECT_TRUE(input->has_class("text"));
    input->add_event_listener(EventId::Change, &change_recorder());
    ASSERT_TRUE(input->focus());
    EXPECT_EQ(system.keyboard_on, 1);

    type("c");
    EXPECT_EQ(input->attribute_or("value", ""), "abc");
    type("\n");  // ignored: one line only
    key(Key::Left);
    key(Key::Left);
    type("X");
    EXPECT_EQ(input->attribute_or("value", ""), "aXbc");
    key(Key::Home);
    key(Key::Delete);
    EXPECT_EQ(input->attribute_or("value", ""), "Xbc");
    key(Key::End);
    key(Key::Backspace);
    EXPECT_EQ(input->attribute_or("value", ""), "Xb");
    EXPECT_EQ(changes, (std::vector<std::string>{"abc", "aXbc", "Xbc", "Xb"}));

    // A value set by code replaces the text and fires nothing; typing goes on at its end.
    input->set_attribute("value", "hello");
    EXPECT_EQ(changes.size(), 4u);
    type("!");
    EXPECT_EQ(input->attribute_or("value", ""), "hello!");

    // Multi-byte characters are edited whole.
    type("\xC3\xA9");
    key(Key::Backspace);
    EXPECT_EQ(input->attribute_or("value", ""), "hello!");

    input->blur();
    EXPECT_EQ(system.keyboard_off, 1);
}

// A text field keeps its type among its classes. A type that is no single
// class name (spaces), or one with quotes beside other classes, once re-added
// its class without end while the markup loaded.
TEST_F(ControlsTest, AnyTypeOfTextFieldLoadsWithItsClasses) {
    struct Case {
        const char* markup;
        std::vector<std::string> classes;
    };
    const Case cases[] = {
        {R"(<input id="i" type="a b" class="wide"/>)", {"wide"}},
        {R"(<input id="i" type='a"' class="wide"/>)", {"wide", "a\""}},
        {R"(<input id="i" class='x" y' type="(t"/>)", {"x\"", "y", "(t"}},
        // A class named like the default type is the markup's own, in either
        // attribute order; it once went when the type came after the class.
        {R"(<input id="i" class="text wide" type="range"/>)", {"text", "wide", "range"}},
        {R"(<input id="i" type="range" class="text wide"/>)", {"text", "wide", "range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        Document* d = show(c.markup);
        EXPECT_EQ(d->element_by_id("i")->classes(), c.classes);
        context->unload_document(d);
    }
}

// A type change takes away the class the field added for the old type, never
// one the markup gave it.
TEST_F(ControlsTest, TypeChangeSwapsOnlyTheFieldsOwnTypeClass) {
    Document* d = show(R"(<input id="a" type="range"/><input id="b" class="range" type="range"/>)");
    for (const char* id : {"a", "b"}) {
        d->element_by_id(id)->set_attribute("type", "password");
    }
    EXPECT_EQ(d->element_by_id("a")->classes(), (std::vector<std::string>{"password"}));
    EXPECT_EQ(d->element_by_id("b")->classes(), (std::vector<std::string>{"range", "password"}));
}

// The markup a document writes reads back into the same markup. A field
// read again meets its class before its type (the class attribute comes
// first once written); adding the default type's class and taking it away
// once rewrote the class text, so a line break in it became a space.
TEST_F(ControlsTest, WrittenFieldMarkupReadsBackTheSame) {
    const char* cases[] = {
        "<input id=\"i\" type=\"a  b\" class=\"x\ny\"/>",
        "<input id=\"i\" type=\"range\" class=\"x\ny\"/>",
        "<input id=\"i\" class=\"x\ny\" type=\"range\"/>",
        "<input id=\"i\" class=\"x\ttext \" type=\"a b\"/>",
    };
    for (const char* markup : cases) {
        SCOPED_TRACE(markup);
        Document* d = context->load_document_from_memory(markup, "field.rml");
        const std::string written = d->inner_rml();
        Document* again = context->create_document();
        again->set_inner_rml(written);
        EXPECT_EQ(again->inner_rml(), written);
        EXPECT_EQ(again->element_by_id("i")->attribute_or("class", ""), d->element_by_id("i")->attribute_or("class", ""));
        context->unload_document(again);
        context->unload_document(d);
    }
}

TEST_F(ControlsTest, EditingKeysAreConsumed) {
    Document* d = show(R"(<input id="i" class="wide" value="abc"/><div id="after" style="tab-index: auto; height: 10px"></div>)");
    Element* input = d->element_by_id("i");
    // Classes from markup keep the type's class.
    EXPECT_TRUE(input->has_class("wide"));
    EXPECT_TRUE(input->has_class("text"));
    std::vector<int> seen;
    Listener& outer = listen([&](Event& e) { seen.push_back(e.parameters().get_int("key_identifier")); });
    d->add_event_listener(EventId::Keydown, &outer);
    ASSERT_TRUE(input->focus());
    for (Key k : {Key::Left, Key::Right, Key::Home, Key::End, Key::Backspace, Key::Delete}) {
        key(k);
    }
    EXPECT_TRUE(seen.empty());
    key(Key::Down);
    key(Key::Escape);
    EXPECT_EQ(seen, (std::vector<int>{static_cast<int>(Key::Down), static_cast<int>(Key::Escape)}));
}

TEST_F(ControlsTest, SelectionAndClipboard) {
    Document* d = show(R"(<input id="i" value="copy me"/><input id="p" type="password" value="secret"/>)");
    Element* input = d->element_by_id("i");
    ASSERT_TRUE(input->focus());
    key(Key::Home, modifier::shift);  // select everything from the end
    key(Key::C, modifier::ctrl);
    EXPECT_EQ(system.clipboard, "copy me");
    key(Key::Right);  // collapse to the end
    key(Key::V, modifier::ctrl);
    EXPECT_EQ(input->attribute_or("value", ""), "copy mecopy me");
    key(Key::Home);
    key(Key::Right, modifier::shift);
    key(Key::Right, modifier::shift);
    key(Key::X, modifier::ctrl);
    EXPECT_EQ(system.clipboard, "co");
    EXPECT_EQ(input->attribute_or("value", ""), "py mecopy me");
    type("ZZ");
    EXPECT_EQ(input->attribute_or("value", ""), "ZZpy mecopy me");
    // Pasted line breaks are dropped.
    system.clipboard = "a\nb";
    key(Key::V, modifier::ctrl);
    EXPECT_EQ(input->attribute_or("value", ""), "ZZabpy mecopy me");

    // A password field keeps its class and does not give its text away.
    Element* pw = d->element_by_id("p");
    EXPECT_TRUE(pw->has_class("password"));
    EXPECT_FALSE(pw->has_class("text"));
    ASSERT_TRUE(pw->focus());
    system.clipboard = "unchanged";
    key(Key::Home, modifier::shift);
    key(Key::C, modifier::ctrl);
    key(Key::X, modifier::ctrl);
    EXPECT_EQ(system.clipboard, "unchanged");
    EXPECT_EQ(pw->attribute_or("value", ""), "secret");
}

TEST_F(ControlsTest, MousePlacesTheCaretAndDragSelects) {
    Document* d = show(R"(<input id="i" value="abcdef" style="width: 300px; font-family: DejaVu Sans; font-size: 20px"/>)");
    Element* input = d->element_by_id("i");
    const Vector2f p = input->absolute_offset(BoxArea::Content);
    const float h = input->box_size(BoxArea::Content).y;
    // Press at the far right: caret at the end.
    context->process_mouse_move(static_cast<int>(p.x + 290), static_cast<int>(p.y + h / 2), 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_EQ(context->focus_element(), input);
    type("g");
    EXPECT_EQ(input->attribute_or("value", ""), "abcdefg");
    // Press at the start and drag to the end: everything is selected.
    context->process_mouse_move(static_cast<int>(p.x), static_cast<int>(p.y + h / 2), 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_move(static_cast<int>(p.x + 290), static_cast<int>(p.y + h / 2), 0);
    context->process_mouse_button_up(0, 0);
    type("x");
    EXPECT_EQ(input->attribute_or("value", ""), "x");
    // Drawing with a caret and selection works.
    context->render();
}

TEST_F(ControlsTest, DisabledInputsDoNotEdit) {
    Document* d = show(R"(<input id="i" value="abc" disabled/>)");
    Element* input = d->element_by_id("i");
    input->focus();
    type("z");
    EXPECT_EQ(input->attribute_or("value", ""), "abc");
}

std::vector<Element*> options_of(Element* box) {
    std::vector<Element*> out;
    for (int i = 0; i < box->child_count(); ++i) {
        if (box->child(i)->tag() == "option") {
            out.push_back(box->child(i));
        }
    }
    return out;
}

const char* kSelect = R"(
<select id="s" value="b" style="width: 200px; height: 30px; font-family: DejaVu Sans">
  <option value="a">Alpha</option><option value="b">Beta</option><option value="c">Gamma</option>
</select>
<div id="other" style="position: absolute; left: 0; top: 200px; width: 300px; height: 100px; z-index: 10"></div>)";

TEST_F(ControlsTest, SelectPartsAndOptions) {
    Document* d = show(kSelect);
    Element* s = d->element_by_id("s");
    // Options moved into the list box; the parts are reachable by index.
    EXPECT_EQ(s->child_count(), 0);
    ASSERT_EQ(s->child_count(true), 3);
    EXPECT_EQ(s->child(0)->tag(), "selectvalue");
    EXPECT_EQ(s->child(1)->tag(), "selectarrow");
    Element* box = s->child(2);
    EXPECT_EQ(box->tag(), "selectbox");
    const auto options = options_of(box);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[1]->parent(), box);
    EXPECT_EQ(s->child(0)->inner_rml(), "Beta");
    EXPECT_TRUE(options[1]->is_pseudo_class_set("checked"));
    // Silent set: no change event.
    s->add_event_listener(EventId::Change, &change_recorder());
    s->set_attribute("value", "c");
    context->update();
    EXPECT_EQ(s->child(0)->inner_rml(), "Gamma");
    EXPECT_TRUE(changes.empty());
}

TEST_F(ControlsTest, SelectChoosesByClick) {
    Document* d = show(kSelect);
    Element* s = d->element_by_id("s");
    Element* value = s->child(0);
    Element* box = s->child(2);
    s->add_event_listener(EventId::Change, &change_recorder());
    context->process_mouse_move(50, 15, 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_TRUE(value->is_pseudo_class_set(PseudoClass::Checked));
    context->update();
    // The list opens below the select and as wide as it, above everything else.
    const Vector2f bp = box->absolute_offset();
    EXPECT_FLOAT_EQ(bp.y, 30.0f);
    EXPECT_FLOAT_EQ(box->box_size().x, 200.0f);
    Element* alpha = options_of(box).at(0);
    const Vector2f ap = alpha->absolute_offset();
    EXPECT_EQ(context->element_at_point({ap.x + 5, ap.y + 5}), alpha);
    context->process_mouse_move(static_cast<int>(ap.x + 5), static_cast<int>(ap.y + 5), 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_EQ(changes, (std::vector<std::string>{"a"}));
    EXPECT_EQ(s->attribute_or("value", ""), "a");
    EXPECT_FALSE(value->is_pseudo_class_set(PseudoClass::Checked));
    context->update();
    EXPECT_EQ(value->inner_rml(), "Alpha");
    // A click outside closes without choosing.
    context->process_mouse_move(50, 15, 0);
    context->process_mouse_button_down(0, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_TRUE(value->is_pseudo_class_set(PseudoClass::Checked));
    context->process_mouse_move(500, 500, 0);
    context->process_mouse_button_down(0, 0);
    EXPECT_FALSE(value->is_pseudo_class_set(PseudoClass::Checked));
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(ControlsTest, SelectChoosesWithArrowsAndReturn) {
    Document* d = show(kSelect);
    Element* s = d->element_by_id("s");
    Element* value = s->child(0);
    s->add_event_listener(EventId::Change, &change_recorder());
    std::vector<int> outside;
    Listener& doc_keys = listen([&](Event& e) { outside.push_back(e.parameters().get_int("key_identifier")); });
    d->add_event_listener(EventId::Keydown, &doc_keys);
    ASSERT_TRUE(s->focus());
    key(Key::Return);  // opens (Return clicks the focused select)
    EXPECT_TRUE(value->is_pseudo_class_set(PseudoClass::Checked));
    context->update();
    key(Key::Down);  // from Beta to Gamma
    key(Key::Return);
    EXPECT_EQ(changes, (std::vector<std::string>{"c"}));
    EXPECT_FALSE(value->is_pseudo_class_set(PseudoClass::Checked));
    EXPECT_EQ(context->focus_element(), s);
    // Escape closes without a change and does not reach the document.
    outside.clear();
    key(Key::Return);
    key(Key::Up);
    key(Key::Escape);
    EXPECT_FALSE(value->is_pseudo_class_set(PseudoClass::Checked));
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(outside, (std::vector<int>{static_cast<int>(Key::Return)}));
}

TEST_F(ControlsTest, ImagesLoadBySourceAndReloadAfterRelease) {
    soft.add_source("?/thumb", 32, 16, std::vector<std::uint8_t>(32 * 16 * 4, 255));
    Document* d = context->load_document_from_memory(
        R"(<img id="t" src="?/thumb"/><img id="rel" src="icons/missing.png" style="width: 10px; height: 10px"/>)",
        "assets/page.rml");
    d->show();
    context->update();
    Element* t = d->element_by_id("t");
    EXPECT_FLOAT_EQ(t->box_size().x, 32.0f);
    EXPECT_FLOAT_EQ(t->box_size().y, 16.0f);
    // Host names pass unchanged; relative paths join the document's folder.
    EXPECT_NE(std::find(soft.loads.begin(), soft.loads.end(), "?/thumb"), soft.loads.end());
    EXPECT_NE(std::find(soft.loads.begin(), soft.loads.end(), "assets/icons/missing.png"), soft.loads.end());
    EXPECT_TRUE(system.logged("assets/icons/missing.png"));
    context->render();
    const auto loads_before = std::count(soft.loads.begin(), soft.loads.end(), "?/thumb");
    EXPECT_TRUE(release_texture("?/thumb"));
    EXPECT_FALSE(release_texture("?/thumb"));
    EXPECT_FALSE(release_texture("?/never"));
    context->render();
    EXPECT_EQ(std::count(soft.loads.begin(), soft.loads.end(), "?/thumb"), loads_before + 1);
}

TEST_F(ControlsTest, SmoothScrollFollowsTheClock) {
    Document* d = show(R"(
<div id="list" style="height: 100px; overflow-y: scroll">
  <div style="height: 300px"></div><div id="end" style="height: 50px"></div></div>)");
    Element* list = d->element_by_id("list");
    system.time = 1.0;
    context->update();
    d->element_by_id("end")->scroll_into_view(ScrollAlignment::Nearest, ScrollAlignment::Nearest, ScrollBehavior::Smooth);
    EXPECT_FLOAT_EQ(list->scroll_top(), 0.0f);
    system.time = 1.05;
    context->update();
    const float part = list->scroll_top();
    EXPECT_GT(part, 0.0f);
    EXPECT_LT(part, 250.0f);
    for (int i = 0; i < 40; ++i) {
        system.time += 0.05;
        context->update();
    }
    EXPECT_FLOAT_EQ(list->scroll_top(), 250.0f);
}

TEST_F(ControlsTest, CursorFollowsTheHoveredElement) {
    Document* d = show(R"(<div style="height: 50px; cursor: pointer"><span id="s">text</span></div><div style="height: 50px"></div>)");
    (void)d;
    context->process_mouse_move(5, 5, 0);
    EXPECT_EQ(system.cursors.back(), "pointer");
    const auto n = system.cursors.size();
    context->process_mouse_move(6, 6, 0);
    EXPECT_EQ(system.cursors.size(), n);  // unchanged: not sent again
    context->process_mouse_move(5, 75, 0);
    EXPECT_EQ(system.cursors.back(), "");
}

}  // namespace
