// Selectors, specificity, the cascade, inheritance, property values and the
// keyword numbering that hosts rely on.

#include "test_support.h"

namespace {

using namespace uiengine;
using uitest::EngineTest;

// Tests that need a context, documents or the captured log run on this fixture. They load markup,
// attach a parsed sheet and read results back through local_property() for the winning declaration
// or computed() for the resolved value. The tests declared with plain TEST build a bare Element
// instead, so they show that parsing and computing work without a document.
class StyleTest : public EngineTest {};

// Both span and p are direct children of the div, and they share the class big but no other. That
// lets one tree serve matching, failing and descendant selectors. Nothing here sets width inline,
// so any width found on an element must come from the sheet under test.
const char* kTree = R"(
<div id="outer" class="panel">
  <span id="inner" class="label big" data-x>text</span>
  <p id="para" class="big"></p>
</div>)";

// One selector tried against one element of kTree. The specificity is compared only when a match
// is expected, so the rows that must not match carry 0 as filler.
struct SelectorCase {
    const char* selector;
    const char* element;
    bool matches;
    int specificity;
};

// Specificity is a single number: a tag adds 1, a class or attribute 1000, an id 1000000, and *
// nothing. For "#outer.panel span.label.big" that is one id, three classes and one tag, giving
// 1003001. A class inside :not() counts as well, so "p:not(.label)" is 1001. In a comma list the
// branch that matched decides: "p, #inner" gives 1000000 on the span but 1 on the p.
TEST_F(StyleTest, SelectorMatchingAndSpecificity) {
    const SelectorCase cases[] = {
        {"*", "inner", true, 0},
        {"span", "inner", true, 1},
        {".label", "inner", true, 1000},
        {"#inner", "inner", true, 1000000},
        {"[data-x]", "inner", true, 1000},
        {"[data-y]", "inner", false, 0},
        {"div span", "inner", true, 2},
        {"div .big", "para", true, 1001},
        {"p span", "inner", false, 0},
        {"#outer.panel span.label.big", "inner", true, 1000000 + 3000 + 1},
        {"span:not(.big)", "inner", false, 0},
        {"p:not(.label)", "para", true, 1001},
        {"span:hover", "inner", false, 0},
        {"span:before", "inner", false, 0},
        {"div > span", "inner", false, 0},
        {"p, #inner", "inner", true, 1000000},
        {"p, #inner", "para", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // Each row gets its own document, so a rule from an earlier selector cannot supply the
        // width.
        Document* d = context->create_document();
        d->set_inner_rml(kTree);
        d->set_style_sheet(StyleSheet::parse(std::string(c.selector) + " { width: 10px; }", "case.rcss"));
        Element* e = d->element_by_id(c.element);
        ASSERT_NE(e, nullptr);
        // The sheet declares nothing but width, which makes a non-null result equivalent to "the
        // selector matched".
        const Property* p = e->local_property(PropertyId::Width);
        EXPECT_EQ(p != nullptr, c.matches);
        if (p && c.matches) {
            EXPECT_EQ(p->specificity, c.specificity);
            // The source is asserted before it is dereferenced. It carries the name passed to
            // parse(), which lets a property be traced back to its sheet.
            ASSERT_TRUE(p->source);
            EXPECT_EQ(p->source->url, "case.rcss");
        }
        context->unload_document(d);
    }
    // Only the "div > span" row can cause this message. The span really is a child of the div, so
    // its failure to match comes from the combinator being rejected, not from the tree.
    EXPECT_TRUE(system.logged("unsupported combinator"));
}

// No call here asks for a restyle: each set_pseudo_class() must by itself make the next computed()
// read give fresh values. The states are added one after another and never cleared, so every
// expectation depends on the steps before it.
TEST_F(StyleTest, PseudoClassesRestyleWhenTheyChange) {
    Document* d = context->create_document();
    d->set_inner_rml(kTree);
    d->set_style_sheet(StyleSheet::parse(
        "span { width: 1px; } span:hover:not(:active) { width: 2px; } .panel:focus span { width: 3px; }", "t"));
    Element* inner = d->element_by_id("inner");
    Element* outer = d->element_by_id("outer");
    EXPECT_FLOAT_EQ(inner->computed().box.width.value, 1.0f);
    inner->set_pseudo_class(PseudoClass::Hover, true);
    EXPECT_FLOAT_EQ(inner->computed().box.width.value, 2.0f);
    // Hover is still set, but :not(:active) now fails, so the hover rule drops out and the plain
    // span rule supplies 1px again.
    inner->set_pseudo_class(PseudoClass::Active, true);
    EXPECT_FLOAT_EQ(inner->computed().box.width.value, 1.0f);
    // An ancestor's pseudo-class reaches the descendants.
    outer->set_pseudo_class(PseudoClass::Focus, true);
    // The inner span is still active, so the hover rule does not compete. The contest is between
    // "span" and ".panel:focus span", and the latter wins with 3px.
    EXPECT_FLOAT_EQ(inner->computed().box.width.value, 3.0f);
    // The name-based query must answer false for a class that is known but not set, and also for a
    // name that does not exist.
    EXPECT_TRUE(inner->is_pseudo_class_set("active"));
    EXPECT_FALSE(inner->is_pseudo_class_set("checked"));
    EXPECT_FALSE(inner->is_pseudo_class_set("no-such-class"));
}

// The rules are ordered so that position and specificity disagree: the last div rule sets width
// 30px, yet a class rule before it has to win. The steps after that build on each other, adding
// inline values to the parent, removing one, then giving the child its own.
TEST_F(StyleTest, CascadeInheritanceAndInlinePrecedence) {
    Document* d = context->create_document();
    d->set_inner_rml(R"(<div id="a" class="c"><span id="child">x</span></div>)");
    d->set_style_sheet(StyleSheet::parse(R"(
        div { color: #ff0000; width: 10px; font-size: 20px; }
        #a { color: #0000ff; }
        .c { width: 20px; }
        div { width: 30px; }
        .c { height: 5px; }
        div.c { height: 7px; }
    )", "cascade.rcss"));
    Element* a = d->element_by_id("a");
    Element* child = d->element_by_id("child");
    // The id rule beats the later, less specific tag rule.
    EXPECT_EQ(a->computed().inherited.color, (Colour{0, 0, 255, 255}));
    // The class rule beats both tag rules whatever their order.
    EXPECT_FLOAT_EQ(a->computed().box.width.value, 20.0f);
    // Both height rules match; div.c weighs 1001 against 1000 for .c, so 7px replaces 5px.
    EXPECT_FLOAT_EQ(a->computed().box.height.value, 7.0f);
    // Inherited: colour and font size reach the child and its text; width does not.
    EXPECT_EQ(child->computed().inherited.color, (Colour{0, 0, 255, 255}));
    // The parent's 20px comes from the tag rule for div. The span matches no rule at all, so this
    // value can only have been inherited.
    EXPECT_FLOAT_EQ(child->computed().text.font_size, 20.0f);
    // With no width of its own the span falls back to the default, the keyword auto, rather than
    // the parent's 20px.
    EXPECT_TRUE(child->computed().box.width.is_keyword());
    // The text inside the span is an element too, so the colour has to pass through two levels.
    EXPECT_EQ(child->child(0)->computed().inherited.color, (Colour{0, 0, 255, 255}));
    // Inline properties win over every rule and flow down when inherited.
    a->set_property(PropertyId::Color, Property::colour({1, 2, 3, 255}));
    // This overload parses text by property name, while the call before it takes a ready-made
    // value by id. Both end up as inline properties.
    a->set_property("width", "40px");
    EXPECT_EQ(a->computed().inherited.color, (Colour{1, 2, 3, 255}));
    EXPECT_EQ(child->computed().inherited.color, (Colour{1, 2, 3, 255}));
    EXPECT_FLOAT_EQ(a->computed().box.width.value, 40.0f);
    // Removing the inline colour uncovers the #a rule again. The child is read here, not the
    // parent, so the change must also have travelled down.
    a->remove_property(PropertyId::Color);
    EXPECT_EQ(child->computed().inherited.color, (Colour{0, 0, 255, 255}));
    // A child's own value beats the inherited one.
    child->set_property("color", "#00ff00");
    EXPECT_EQ(child->computed().inherited.color, (Colour{0, 255, 0, 255}));
}

// local_property() reports what was declared on the element itself, with its unit unresolved. It
// is therefore the place to see whether a value came from inline style or a rule, which computed()
// does not tell.
TEST_F(StyleTest, LocalPropertyIsInlineThenRuleThenNothing) {
    Document* d = context->create_document();
    d->set_inner_rml(R"(<div id="a"><span id="b"></span></div>)");
    d->set_style_sheet(StyleSheet::parse("div { color: #102030; width: 5px; }", "local.rcss"));
    Element* a = d->element_by_id("a");
    Element* b = d->element_by_id("b");
    const Property* rule = a->local_property(PropertyId::Width);
    ASSERT_NE(rule, nullptr);
    EXPECT_FLOAT_EQ(rule->as_float(), 5.0f);
    EXPECT_EQ(rule->unit, Unit::Px);
    // The unit differs from the rule's as well as the number, so the checks below can tell the
    // inline record from a rule value that was merely altered.
    a->set_property(PropertyId::Width, Property(9.0f, Unit::Dp));
    const Property* inline_p = a->local_property(PropertyId::Width);
    ASSERT_NE(inline_p, nullptr);
    EXPECT_FLOAT_EQ(inline_p->as_float(), 9.0f);
    EXPECT_EQ(inline_p->unit, Unit::Dp);
    // An inline value has no selector and is marked with -1. It wins even though that number is
    // lower than the specificity of the div rule, so precedence must not be decided by comparing
    // these numbers alone.
    EXPECT_EQ(inline_p->specificity, -1);
    // Inherited and default values are not local.
    EXPECT_EQ(b->local_property(PropertyId::Color), nullptr);
    // The colour is absent from b's local properties yet present in its computed style, which is
    // how an inherited value looks from outside.
    EXPECT_EQ(b->computed().inherited.color, (Colour{0x10, 0x20, 0x30, 255}));
    // No rule or inline style mentions height, so the answer is null rather than a record holding
    // the default.
    EXPECT_EQ(a->local_property(PropertyId::Height), nullptr);
}

// The keywords of one property in numbering order. Position in the list is the stored value, so
// inserting a word anywhere but at the end renumbers those after it.
struct KeywordCase {
    PropertyId id;
    std::vector<std::string> keywords;
};

// The lists are checked from three sides: as returned by property_keywords(), as the integer that
// parsing stores, and against the typed enumerations. Adding a keyword means updating the engine's
// list and the row here together.
TEST(PropertyKeywords, OrderIsFixed) {
    const KeywordCase cases[] = {
        {PropertyId::Position, {"static", "relative", "absolute", "fixed"}},
        {PropertyId::Display, {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table",
                               "inline-table", "table-row", "table-row-group", "table-column", "table-column-group",
                               "table-cell"}},
        {PropertyId::FlexDirection, {"row", "row-reverse", "column", "column-reverse"}},
        {PropertyId::JustifyContent, {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"}},
        {PropertyId::AlignItems, {"flex-start", "flex-end", "center", "baseline", "stretch"}},
        {PropertyId::OverflowX, {"visible", "hidden", "auto", "scroll"}},
        {PropertyId::OverflowY, {"visible", "hidden", "auto", "scroll"}},
        {PropertyId::TextAlign, {"left", "right", "center", "justify"}},
        {PropertyId::WhiteSpace, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}},
        {PropertyId::TextTransform, {"none", "capitalize", "uppercase", "lowercase"}},
        {PropertyId::Drag, {"none", "drag", "drag-drop", "block", "clone"}},
        {PropertyId::FontStyle, {"normal", "italic"}},
        {PropertyId::PointerEvents, {"none", "auto"}},
        {PropertyId::TabIndex, {"none", "auto"}},
        {PropertyId::Focus, {"none", "auto"}},
        {PropertyId::Visibility, {"visible", "hidden"}},
        {PropertyId::BoxSizing, {"content-box", "border-box"}},
        {PropertyId::NavUp, {"none", "auto"}},
        {PropertyId::Width, {"auto"}},
        {PropertyId::MarginLeft, {"auto"}},
        {PropertyId::FlexBasis, {"auto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(property_name(c.id));
        // Whole lists are compared, so an extra or missing keyword fails as well as a changed
        // order.
        EXPECT_EQ(property_keywords(c.id), c.keywords);
        // Parsing gives the index of the keyword in the list.
        for (std::size_t i = 0; i < c.keywords.size(); ++i) {
            // A new element for each keyword ensures that the value read back was set by this pass
            // of the loop.
            Element e("div");
            ASSERT_TRUE(e.set_property(property_name(c.id), c.keywords[i]));
            const Property* p = e.local_property(c.id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->unit, Unit::Keyword);
            // For example, "nowrap" is third in the white-space list and must be stored as 2.
            EXPECT_EQ(p->as_int(), static_cast<int>(i));
        }
    }
    // The typed enumerations agree with the lists.
    EXPECT_EQ(static_cast<int>(style::Display::Flex), 5);
    EXPECT_EQ(static_cast<int>(style::Position::Absolute), 2);
    EXPECT_EQ(static_cast<int>(style::FlexDirection::Column), 2);
    EXPECT_EQ(static_cast<int>(style::AlignItems::Stretch), 4);
    EXPECT_EQ(static_cast<int>(style::WhiteSpace::NoWrap), 2);
}

// Font weight is the exception to index numbering: normal is stored as 400 and bold as 700, so
// words and numbers share one scale and the computed weight equals the stored one.
TEST(PropertyKeywords, FontWeightStoresTheWeight) {
    const std::pair<const char*, int> cases[] = {{"normal", 400}, {"bold", 700}, {"500", 500}, {"900", 900}};
    for (const auto& [text, weight] : cases) {
        Element e("div");
        ASSERT_TRUE(e.set_property("font-weight", text));
        EXPECT_EQ(e.local_property(PropertyId::FontWeight)->as_int(), weight);
        EXPECT_EQ(e.computed().text.font_weight, weight);
    }
    Element e("div");
    // A word that is neither a known weight name nor a number is refused instead of being mapped
    // to some default.
    EXPECT_FALSE(e.set_property("font-weight", "heavy"));
}

TEST(PropertyValues, ParseTable) {
    struct Case {
        const char* name;
        const char* value;
        PropertyId id;
        // The value is a variant, so comparing it checks the type held as well as the content.
        // Lengths and numbers are expected as float and keywords as int, which is why those rows
        // say 0 and not 0.0f.
        PropertyValue expected;
        Unit unit;
    };
    // The meaning of a bare number depends on the property: width reads 12 as pixels, while
    // line-height, opacity and z-index keep a plain Number. Short hex colours double each digit,
    // so #abc becomes AA BB CC with full alpha. An rgba alpha of 0.5 is 127.5 on the byte scale
    // and rounds to 128. Font families lose their quotes and are joined by a comma and a space.
    // For nav-down, auto is 1 because none comes first.
    const Case cases[] = {
        {"width", "10px", PropertyId::Width, 10.0f, Unit::Px},
        {"width", "12", PropertyId::Width, 12.0f, Unit::Px},
        {"width", "4.5dp", PropertyId::Width, 4.5f, Unit::Dp},
        {"height", "50%", PropertyId::Height, 50.0f, Unit::Percent},
        {"height", "auto", PropertyId::Height, 0, Unit::Keyword},
        {"max-width", "none", PropertyId::MaxWidth, 0, Unit::Keyword},
        {"margin-top", "-3px", PropertyId::MarginTop, -3.0f, Unit::Px},
        {"opacity", "0.25", PropertyId::Opacity, 0.25f, Unit::Number},
        {"color", "#abc", PropertyId::Color, Colour{0xAA, 0xBB, 0xCC, 0xFF}, Unit::Colour},
        {"color", "#abcd", PropertyId::Color, Colour{0xAA, 0xBB, 0xCC, 0xDD}, Unit::Colour},
        {"color", "#102030", PropertyId::Color, Colour{0x10, 0x20, 0x30, 0xFF}, Unit::Colour},
        {"color", "#10203040", PropertyId::Color, Colour{0x10, 0x20, 0x30, 0x40}, Unit::Colour},
        {"color", "rgb(255, 0, 10)", PropertyId::Color, Colour{255, 0, 10, 255}, Unit::Colour},
        {"color", "rgba(0,0,255,0.5)", PropertyId::Color, Colour{0, 0, 255, 128}, Unit::Colour},
        {"background-color", "transparent", PropertyId::BackgroundColor, Colour{0, 0, 0, 0}, Unit::Colour},
        {"font-family", "\"Inter Variable\", 'Other'", PropertyId::FontFamily, std::string("Inter Variable, Other"), Unit::String},
        {"line-height", "1.5", PropertyId::LineHeight, 1.5f, Unit::Number},
        {"line-height", "20dp", PropertyId::LineHeight, 20.0f, Unit::Dp},
        {"z-index", "-1", PropertyId::ZIndex, -1.0f, Unit::Number},
        {"z-index", "auto", PropertyId::ZIndex, 0, Unit::Keyword},
        {"nav-up", "#target", PropertyId::NavUp, std::string("#target"), Unit::String},
        {"nav-down", "auto", PropertyId::NavDown, 1, Unit::Keyword},
        {"cursor", "pointer", PropertyId::Cursor, std::string("pointer"), Unit::String},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        Element e("div");
        ASSERT_TRUE(e.set_property(c.name, c.value));
        const Property* p = e.local_property(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->unit, c.unit);
        EXPECT_EQ(p->value, c.expected);
        // A parsed record also points to the definition of its property.
        EXPECT_NE(p->definition, nullptr);
    }
    // Each pair breaks a different rule: a unit that is not supported, a hex colour with five
    // digits, a digit outside hex, too few colour components, a keyword missing from the list, a
    // unit on a plain number, and an unknown name.
    const std::pair<const char*, const char*> invalid[] = {
        {"width", "10em"}, {"color", "#12345"}, {"color", "#12345g"}, {"color", "rgb(1,2)"},
        {"display", "grid"}, {"opacity", "1px"}, {"no-such-property", "1"},
    };
    for (const auto& [name, value] : invalid) {
        Element e("div");
        EXPECT_FALSE(e.set_property(name, value)) << name << ": " << value;
    }
}

// A shorthand is stored as its individual properties, so the results are read from those. One
// element is reused throughout, and later assignments to the same shorthand must overwrite earlier
// ones.
TEST(PropertyValues, Shorthands) {
    Element e("div");
    // Three values mean top, both sides, bottom. The left margin is not given and takes the right
    // one's 2px.
    ASSERT_TRUE(e.set_property("margin", "1px 2px 3px"));
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::MarginTop)->as_float(), 1.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::MarginRight)->as_float(), 2.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::MarginBottom)->as_float(), 3.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::MarginLeft)->as_float(), 2.0f);
    // A single value goes to all four sides, its unit included.
    ASSERT_TRUE(e.set_property("padding", "4dp"));
    EXPECT_EQ(e.local_property(PropertyId::PaddingLeft)->unit, Unit::Dp);
    ASSERT_TRUE(e.set_property("border", "2px #ff0000"));
    // Width is read from one side and colour from another, so the border must have been spread
    // over the sides and not just stored for the first.
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::BorderBottomWidth)->as_float(), 2.0f);
    EXPECT_EQ(std::get<Colour>(e.local_property(PropertyId::BorderLeftColor)->value), (Colour{255, 0, 0, 255}));
    ASSERT_TRUE(e.set_property("border-radius", "1px 2px 3px 4px"));
    // The four radii run clockwise from the top left corner.
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::BorderTopLeftRadius)->as_float(), 1.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::BorderTopRightRadius)->as_float(), 2.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::BorderBottomRightRadius)->as_float(), 3.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::BorderBottomLeftRadius)->as_float(), 4.0f);
    ASSERT_TRUE(e.set_property("flex", "2 0 50%"));
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::FlexGrow)->as_float(), 2.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::FlexShrink)->as_float(), 0.0f);
    EXPECT_EQ(e.local_property(PropertyId::FlexBasis)->unit, Unit::Percent);
    ASSERT_TRUE(e.set_property("flex", "none"));
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::FlexShrink)->as_float(), 0.0f);
    // The basis was 50% a moment ago; changing to a keyword shows that none replaced it.
    EXPECT_EQ(e.local_property(PropertyId::FlexBasis)->unit, Unit::Keyword);
    ASSERT_TRUE(e.set_property("gap", "3px 5px"));
    // The first value is the gap between rows, the second the gap between columns.
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::RowGap)->as_float(), 3.0f);
    EXPECT_FLOAT_EQ(e.local_property(PropertyId::ColumnGap)->as_float(), 5.0f);
    ASSERT_TRUE(e.set_property("background", "#00ff0080"));
    // The last hex pair is alpha: 0x80 is 128.
    EXPECT_EQ(std::get<Colour>(e.local_property(PropertyId::BackgroundColor)->value), (Colour{0, 255, 0, 128}));
    ASSERT_TRUE(e.set_property("transform", "translate(0, -50%) rotate(180deg) scale(2)"));
    const auto t = std::get<TransformPtr>(e.local_property(PropertyId::Transform)->value);
    ASSERT_EQ(t->primitives.size(), 3u);
    // Each axis keeps its own unit: the bare 0 is read as pixels while -50% stays a percentage.
    EXPECT_EQ(t->primitives[0], (TransformPrimitive{TransformPrimitive::Kind::Translate, 0, -50, Unit::Px, Unit::Percent}));
    EXPECT_EQ(t->primitives[1], TransformPrimitive::rotate(180));
    // A single scale argument applies to both axes. The three primitives are kept in written
    // order, which matters because transforms do not commute.
    EXPECT_EQ(t->primitives[2], TransformPrimitive::scale(2, 2));
}

// Setting a primitive whose kind is already present overwrites it where it stands. The second
// rotation takes slot 0 from the first, and the translation stays in slot 1, so updating an angle
// repeatedly neither grows the list nor changes the order of application.
TEST(PropertyValues, TransformPrimitivesReplaceByKind) {
    Transform t;
    t.set_primitive(TransformPrimitive::rotate(30));
    t.set_primitive(TransformPrimitive::translate(5, 5, Unit::Px));
    t.set_primitive(TransformPrimitive::rotate(45));
    ASSERT_EQ(t.primitives.size(), 2u);
    EXPECT_EQ(t.primitives[0], TransformPrimitive::rotate(45));
    EXPECT_EQ(t.primitives[1], TransformPrimitive::translate(5, 5, Unit::Px));
}

TEST(PropertyValues, RecordsKeepWhatCodeGave) {
    Element e("div");
    // A record with no unit is kept as given (and resolves to zero).
    Property p(10.0f, Unit::None);
    EXPECT_TRUE(e.set_property(PropertyId::Width, p));
    EXPECT_EQ(e.local_property(PropertyId::Width)->unit, Unit::None);
    EXPECT_EQ(e.computed().box.width.unit, Unit::None);
    // A unit the property cannot take is refused.
    EXPECT_FALSE(e.set_property(PropertyId::Width, Property::colour({1, 2, 3, 4})));
    // Display holds keywords only, so a length is refused at the call.
    EXPECT_FALSE(e.set_property(PropertyId::Display, Property(1.0f, Unit::Px)));
    // Out-of-range keywords keep the default (block for a div).
    EXPECT_TRUE(e.set_property(PropertyId::Display, Property::keyword(40)));
    EXPECT_EQ(e.computed().box.display, style::Display::Block);
}

// The parser is a global hook, so it must be installed before the markup and sheet are parsed and
// put back before the test ends. The same name is then tried in an inline style attribute, in a
// sheet and in a direct set_property() call.
TEST_F(StyleTest, ReplacedColourParserIsUsedEverywhere) {
    set_colour_parser([](std::string_view text, Colour& out) {
        if (text == "Primary" || text == "primary") {
            out = {29, 93, 226, 255};
            return true;
        }
        // Delegating to the built-in parser keeps ordinary colours working; the #fff in the sheet
        // below takes this path.
        return parse_colour_builtin(text, out);
    });
    Document* d = context->create_document();
    d->set_inner_rml(R"(<div id="a" style="background-color: primary"></div><div id="b"></div>)");
    d->set_style_sheet(StyleSheet::parse("#b { color: Primary; border-color: #fff; }", "theme.rcss"));
    EXPECT_EQ(d->element_by_id("a")->computed().paint.background_color, (Colour{29, 93, 226, 255}));
    EXPECT_EQ(d->element_by_id("b")->computed().inherited.color, (Colour{29, 93, 226, 255}));
    EXPECT_EQ(d->element_by_id("b")->computed().paint.border_color[2], (Colour{255, 255, 255, 255}));
    Element* a = d->element_by_id("a");
    EXPECT_TRUE(a->set_property("color", "primary"));
    // An empty function restores the built-in parser. Without this line the extra colour name
    // would leak into tests that run later in the same process.
    set_colour_parser({});
    EXPECT_FALSE(a->set_property("color", "primary"));
}

// The ratio is changed after a first read, so sizes already computed have to be recomputed. With
// ratio 2, 20dp becomes 40, the 1.5 line height becomes 60 and 2dp spacing becomes 4. The child's
// 50% is taken from its parent's new size: 20.
TEST_F(StyleTest, DpRatioScalesTextSizes) {
    Document* d = context->create_document();
    d->set_inner_rml(R"(<div id="a" style="font-size: 20dp; line-height: 1.5; letter-spacing: 2dp"><span id="b" style="font-size: 50%"></span></div>)");
    Element* a = d->element_by_id("a");
    EXPECT_FLOAT_EQ(a->computed().text.font_size, 20.0f);
    context->set_density_independent_pixel_ratio(2.0f);
    EXPECT_FLOAT_EQ(a->computed().text.font_size, 40.0f);
    EXPECT_FLOAT_EQ(a->computed().text.line_height, 60.0f);
    EXPECT_FLOAT_EQ(a->computed().text.letter_spacing, 4.0f);
    EXPECT_FLOAT_EQ(d->element_by_id("b")->computed().text.font_size, 20.0f);
    // The child's line height follows its own size when given as a number.
    EXPECT_FLOAT_EQ(d->element_by_id("b")->computed().text.line_height, 30.0f);
}

// Recovery happens at the smallest unit possible: a bad declaration is dropped alone, while an
// unsupported at-rule or selector takes its whole block with it.
TEST_F(StyleTest, StyleSheetErrorsAreReportedAndTheRestIsKept) {
    auto sheet = StyleSheet::parse(R"(
        div { width: 10px; bogus: 3px; color: notacolour; height: 4px }
        @media screen { div { width: 1px; } }
        p > span { width: 1px; }
        span { height: 2px; }
    )", "broken.rcss");
    // The div and span rules remain. The at-rule, including the div rule nested in it, and the "p
    // > span" rule are not counted.
    EXPECT_EQ(sheet->rule_count(), 2);
    EXPECT_TRUE(system.logged("broken.rcss:2: unknown property 'bogus'"));
    EXPECT_TRUE(system.logged("invalid value 'notacolour'"));
    EXPECT_TRUE(system.logged("broken.rcss:3: unsupported at-rule"));
    Document* d = context->create_document();
    d->set_inner_rml("<div id='d'></div>");
    d->set_style_sheet(sheet);
    // Height follows two rejected declarations and has no closing semicolon, yet it must still
    // apply.
    EXPECT_FLOAT_EQ(d->element_by_id("d")->computed().box.height.value, 4.0f);
}

// merge() appends the other sheet's rules after those already present. It is done on a clone
// because it changes the sheet it is called on.
TEST_F(StyleTest, MergedContainersCascadeInOrder) {
    auto base = StyleSheet::parse("div { width: 1px; height: 1px; }", "base");
    auto own = StyleSheet::parse("div { width: 2px; }", "own");
    auto merged = own->clone();
    merged->merge(*base);
    Document* d = context->create_document();
    d->set_inner_rml("<div id='d'></div>");
    d->set_style_sheet(merged);
    // Later rules win on equal specificity: the base, merged after.
    EXPECT_FLOAT_EQ(d->element_by_id("d")->computed().box.width.value, 1.0f);
    // The original still has its single rule, so the clone does not share its rule list.
    EXPECT_EQ(own->rule_count(), 1);
    EXPECT_EQ(merged->rule_count(), 2);
}

}  // namespace
