// Markup parsing: tags, attributes, entities, inline style, the document
// frame, and malformed input.

#include "test_support.h"

namespace {

using namespace uiengine;
using uitest::EngineTest;

// The tests share the fixture's context, which builds documents, and its system, which collects
// log messages. Markup goes in through load_document_from_memory or set_inner_rml, and the
// resulting tree is then checked through its attributes, children and computed style. An empty
// system.logs is how a test shows that the parser accepted its markup without complaint.
class RmlTest : public EngineTest {};

TEST_F(RmlTest, ValuelessAttributesAndEntities) {
    Document* d = context->load_document_from_memory(
        R"(<input id="i" disabled autofocus type=password/><p id="p" title="a &quot;b&quot; &amp; c">x &lt; y &gt; z &amp; w</p>)",
        "attrs.rml");
    Element* i = d->element_by_id("i");
    ASSERT_NE(i, nullptr);
    // The attribute must exist and hold an empty string: attribute() returns a pointer, so null
    // means absent, while a name written without a value gives "". The assertion has to come first
    // because the next line dereferences the pointer.
    ASSERT_NE(i->attribute("disabled"), nullptr);
    EXPECT_EQ(*i->attribute("disabled"), "");
    EXPECT_TRUE(i->has_attribute("autofocus"));
    EXPECT_EQ(i->attribute_or("type", ""), "password");
    // Parsing the bare attribute must also set the element's state, not just store the text.
    EXPECT_TRUE(i->is_pseudo_class_set(PseudoClass::Disabled));
    Element* p = d->element_by_id("p");
    EXPECT_EQ(p->attribute_or("title", ""), "a \"b\" & c");
    // Entities are decoded into the surrounding text, so the four in this paragraph must not split
    // it into several text nodes.
    ASSERT_EQ(p->child_count(), 1);
    EXPECT_TRUE(p->child(0)->is_text_node());
    EXPECT_EQ(p->child(0)->text(), "x < y > z & w");
    EXPECT_TRUE(system.logs.empty());
}

TEST_F(RmlTest, LineBreaksAndTagDisplays) {
    Document* d = context->load_document_from_memory(
        R"(<div id="d">one<br/>two<br />three</div><span id="s"></span><custom-tag id="c"></custom-tag><p id="p"></p><img id="img" src="x.png"/>)",
        "br.rml");
    Element* div = d->element_by_id("d");
    // Text and breaks are siblings in source order: "one", br, "two", br, "three". Both spellings,
    // with and without a space before the slash, must close the br at once; otherwise the text
    // after it would become its child and the count would fall.
    ASSERT_EQ(div->child_count(), 5);
    EXPECT_EQ(div->child(1)->tag(), "br");
    EXPECT_EQ(div->child(3)->tag(), "br");
    EXPECT_EQ(div->child(4)->text(), "three");
    EXPECT_EQ(d->element_by_id("d")->computed().box.display, style::Display::Block);
    EXPECT_EQ(d->element_by_id("p")->computed().box.display, style::Display::Block);
    EXPECT_EQ(d->element_by_id("s")->computed().box.display, style::Display::Inline);
    // A tag name the engine has no display for falls back to inline, and does so without a log
    // message.
    EXPECT_EQ(d->element_by_id("c")->computed().box.display, style::Display::Inline);
    EXPECT_EQ(d->element_by_id("img")->computed().box.display, style::Display::InlineBlock);
    EXPECT_TRUE(system.logs.empty());
}

TEST_F(RmlTest, InlineStyleAndClasses) {
    Document* d = context->load_document_from_memory(
        R"(<div id="a" class="one two" style="width: 10px; color: #ff0000; margin: 1px 2px"></div>)", "style.rml");
    Element* a = d->element_by_id("a");
    EXPECT_TRUE(a->has_class("one"));
    EXPECT_TRUE(a->has_class("two"));
    EXPECT_FLOAT_EQ(a->local_property(PropertyId::Width)->as_float(), 10.0f);
    // The shorthand is stored as its separate sides: "1px 2px" gives 1 to top and bottom and 2 to
    // left and right.
    EXPECT_FLOAT_EQ(a->local_property(PropertyId::MarginLeft)->as_float(), 2.0f);
    EXPECT_EQ(a->computed().inherited.color, (Colour{255, 0, 0, 255}));
    a->set_class("two", false);
    a->set_class("three", true);
    // Class changes are written back to the attribute: "one two" loses "two", then gains "three"
    // at the end.
    EXPECT_EQ(a->attribute_or("class", ""), "one three");
    a->set_attribute("style", "z-index: -1;");
    // The computed style is read straight after the attribute changes, with no context update
    // between, so it has to reflect the new declaration by then.
    EXPECT_FALSE(a->computed().paint.z_index_auto);
    EXPECT_EQ(a->computed().paint.z_index, -1);
    // Inline style adds to what was there.
    EXPECT_FLOAT_EQ(a->local_property(PropertyId::Width)->as_float(), 10.0f);
}

// set_class edits only the name it is given: the rest of the class attribute
// stays as written, and adding a name then taking it away gives the text
// back (a text field adds and removes its type's class while it loads).
TEST_F(RmlTest, SetClassKeepsTheRestOfTheClassText) {
    // One edit: set_class(name, enable) on an element whose class attribute is text must leave
    // exactly after. Adding puts one space before the name unless the text is empty, even when it
    // already ends in whitespace. Removing takes every occurrence, each with a single neighbouring
    // separator, so "one\ntwo  three" without "two" keeps both spaces.
    struct Case {
        const char* text;
        const char* name;
        bool enable;
        const char* after;
    };
    const Case cases[] = {
        {"one\ttwo", "three", true, "one\ttwo three"},
        {"", "one", true, "one"},
        {"one\n", "two", true, "one\n two"},
        {"one\ntwo  three", "two", false, "one  three"},
        {"two\tone", "two", false, "one"},
        {"x two x", "x", false, "two"},
        {"two", "two", false, ""},
        {"one\ntwo", "one", true, "one\ntwo"},
        {"one\ntwo", "three", false, "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        Document* d = context->create_document();
        Element* e = d->append_child(d->create_element("div"));
        e->set_attribute("class", c.text);
        e->set_class(c.name, c.enable);
        EXPECT_EQ(e->attribute_or("class", ""), c.after);
        EXPECT_EQ(e->has_class(c.name), c.enable);
        // The way back is tried only where adding changed the text. For "one\ntwo" plus "one"
        // nothing was added, so removing the name would take away one that was there from the
        // start.
        if (c.enable && std::string_view(c.text) != c.after) {
            e->set_class(c.name, false);
            EXPECT_EQ(e->attribute_or("class", ""), c.text);
        }
        context->unload_document(d);
    }
}

TEST_F(RmlTest, DocumentFrameWithStyleBlock) {
    Document* d = context->load_document_from_memory(R"(
<rml>
  <head>
    <title>Ignored</title>
    <style>
      #box { width: 33px; }
    </style>
  </head>
  <body id="root" class="page">
    <div id="box"></div>
  </body>
</rml>)", "frame.rml");
    // The body does not become an element of its own: its id and classes go to the document, and
    // its children hang directly below it.
    EXPECT_EQ(d->id(), "root");
    EXPECT_TRUE(d->has_class("page"));
    ASSERT_NE(d->element_by_id("box"), nullptr);
    EXPECT_EQ(d->element_by_id("box")->parent(), d);
    EXPECT_FLOAT_EQ(d->element_by_id("box")->computed().box.width.value, 33.0f);
    EXPECT_TRUE(system.logs.empty());
}

// A null log_fragment means the markup is acceptable and nothing may be logged.
struct MalformedCase {
    const char* name;
    const char* rml;
    const char* log_fragment;
    int children_of_root;  // document children after parsing
};

TEST_F(RmlTest, MalformedMarkupIsReportedAndParsedAsFarAsSound) {
    const MalformedCase cases[] = {
        {"unclosed element", "<div><span>text</div>", "element <span> closed by </div>", 1},
        {"stray closing tag", "<div></div></span><p></p>", "unexpected closing tag </span>", 2},
        {"unclosed at end", "<div><p>text", "is not closed", 1},
        {"unterminated comment", "<div></div><!-- open", "comment is not closed", 1},
        {"lone less-than", "<div>a < b</div>", "does not start a tag", 1},
        {"unknown entity", "<div>&bogus; &amp;</div>", "unknown entity", 1},
        {"unterminated tag", "<div></div><p class=\"x", "not closed", 1},
        {"garbage in tag", "<div =oops id=\"k\"></div>", "unexpected '='", 1},
        {"empty", "", nullptr, 0},
        {"only text", "just text", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages left by the previous case could otherwise satisfy this one's check, or fail the
        // cases that expect silence.
        system.logs.clear();
        Document* d = context->load_document_from_memory(c.rml, "bad.rml");
        // Even broken or empty markup yields a document; errors show up only in the log and in
        // what the tree holds.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->child_count(), c.children_of_root);
        if (c.log_fragment) {
            EXPECT_TRUE(system.logged(c.log_fragment)) << (system.logs.empty() ? "(no log)" : system.logs.front());
            // Messages carry the source name and line; every case is a single line of markup,
            // hence 1.
            EXPECT_TRUE(system.logged("bad.rml:1:"));
        } else {
            EXPECT_TRUE(system.logs.empty());
        }
        // The tree is usable afterwards.
        d->show();
        context->update();
        context->render();
        context->unload_document(d);
    }
}

TEST_F(RmlTest, InnerRmlReplacesAndSerialises) {
    Document* d = context->create_document();
    d->set_inner_rml(R"(<div id="a" class="k">old</div>)");
    Element* a = d->element_by_id("a");
    a->set_inner_rml(R"(<b>bold</b> &amp; <span title="q&quot;">x</span><br/>)");
    // The four children are b, the text " & ", span and br.
    EXPECT_EQ(a->child_count(), 4);
    // Serialising escapes again what parsing decoded, in text and in attribute values, so the
    // output equals the input here.
    EXPECT_EQ(a->inner_rml(), R"(<b>bold</b> &amp; <span title="q&quot;">x</span><br/>)");
    EXPECT_EQ(d->inner_rml(), R"(<div id="a" class="k"><b>bold</b> &amp; <span title="q&quot;">x</span><br/></div>)");
    EXPECT_EQ(a->child(0)->computed().text.font_weight, 700);
    a->set_inner_rml("");
    EXPECT_EQ(a->child_count(), 0);
}

TEST_F(RmlTest, TreeOperationsMoveOwnership) {
    Document* d = context->create_document();
    ElementPtr owned = d->create_element("div");
    Element* raw = owned.get();
    // Creating an element through a document does not attach it: it has no owner document until it
    // is inserted.
    EXPECT_EQ(raw->owner_document(), nullptr);
    d->append_child(std::move(owned));
    EXPECT_EQ(raw->owner_document(), d);
    EXPECT_EQ(raw->parent(), d);
    ElementPtr second = d->create_element("p");
    Element* p = d->insert_before(std::move(second), raw);
    EXPECT_EQ(d->child(0), p);
    EXPECT_EQ(d->child(1), raw);
    // The returned pointer now owns the element and keeps raw valid for the checks below; dropping
    // the result would destroy it.
    ElementPtr back = d->remove_child(raw);
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(raw->parent(), nullptr);
    EXPECT_EQ(raw->owner_document(), nullptr);
    EXPECT_EQ(d->child_count(), 1);
    // Removing an element that is no longer a child gives null and leaves the tree as it was.
    EXPECT_EQ(d->remove_child(raw), nullptr);
    // Non-document children come after the document ones and are not counted.
    d->append_child(std::move(back), false);
    EXPECT_EQ(d->child_count(), 1);
    EXPECT_EQ(d->child_count(true), 2);
    // Indexing still reaches the uncounted child, although child_count() is 1, so a loop bounded
    // by the plain count skips it.
    EXPECT_EQ(d->child(1), raw);
    EXPECT_EQ(raw->owner_document(), d);
}

}  // namespace
