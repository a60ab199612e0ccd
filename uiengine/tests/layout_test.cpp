// Layout results checked as boxes: block flow, positioned boxes,
// box-sizing, dp scaling and each flex property.

#include "test_support.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace uiengine;
using uitest::EngineTest;

// An expected border box in pixels, measured from the document's top left corner. Padding and
// borders count towards w and h, while a margin merely moves x and y.
struct Box {
    const char* id;
    float x, y, w, h;
};

// One document and the boxes it must give. The boxes name just the elements worth checking, so a
// case may leave out siblings. dp_ratio comes last with a default, so a case that has no dp
// lengths can omit it.
struct LayoutCase {
    const char* name;
    std::string rml;
    std::vector<Box> boxes;
    float dp_ratio = 1.0f;
};

// Runs a table of cases through one context: check loads a case, lays it out, compares its boxes
// and unloads it, so that the next case starts without the previous document.
class LayoutTest : public EngineTest {
protected:
    void check(const LayoutCase& c) {
        SCOPED_TRACE(c.name);
        // Set for each case, also when it is 1, because the context outlives the case: a ratio of
        // 2 left behind would double the dp lengths of whatever is loaded next.
        context->set_density_independent_pixel_ratio(c.dp_ratio);
        Document* d = context->load_document_from_memory(c.rml, c.name);
        d->show();
        // Positions and sizes are results of layout, so this has to come before the boxes are
        // read.
        context->update();
        for (const Box& b : c.boxes) {
            SCOPED_TRACE(b.id);
            Element* e = d->element_by_id(b.id);
            // A missing id ends this check here, before the null pointer is used below.
            ASSERT_NE(e, nullptr);
            const Vector2f p = e->absolute_offset(BoxArea::Border);
            const Vector2f s = e->box_size(BoxArea::Border);
            // The tolerance lets the tables write thirds with two decimals, such as 266.67 for 800
            // / 3.
            EXPECT_NEAR(p.x, b.x, 0.05f);
            EXPECT_NEAR(p.y, b.y, 0.05f);
            EXPECT_NEAR(s.x, b.w, 0.05f);
            EXPECT_NEAR(s.y, b.h, 0.05f);
        }
        context->unload_document(d);
    }
};

TEST_F(LayoutTest, BlockFlowAndBoxSizing) {
    // The body is 800 px wide here. In the first case #a is 100 + 2 x 3 + 2 x 2 = 110 wide and 30
    // tall, and #b starts at 5 + 30 + 5 = 40. A percentage padding is added to a content-box
    // width: 50% of 400 plus 10% of 400 gives 240. The nested case sums to 4 + 10 + 5 + 15 + 4 =
    // 38. At a ratio of 2, 10dp with two 1dp borders is 20 + 4 = 24 px.
    const LayoutCase cases[] = {
        {"stacking with edges",
         R"(<div id="a" style="width: 100px; height: 20px; margin: 5px; padding: 3px; border: 2px #000"></div>
            <div id="b" style="height: 10px"></div>)",
         {{"a", 5, 5, 110, 30}, {"b", 0, 40, 800, 10}}},
        {"border-box keeps the given size",
         R"(<div id="a" style="box-sizing: border-box; width: 100px; height: 50px; padding: 10px; border: 5px #000"></div>)",
         {{"a", 0, 0, 100, 50}}},
        {"auto margins centre",
         R"(<div id="a" style="width: 100px; height: 10px; margin: 0 auto"></div>)", {{"a", 350, 0, 100, 10}}},
        {"percentages of the containing block",
         R"(<div id="p" style="width: 400px; height: 200px"><div id="a" style="width: 50%; height: 25%; padding-left: 10%"></div></div>)",
         {{"a", 0, 0, 240, 50}}},
        {"min and max widths",
         R"(<div id="a" style="width: 500px; max-width: 300px; height: 1px"></div>
            <div id="b" style="width: 10px; min-width: 350px; height: 1px"></div>)",
         {{"a", 0, 0, 300, 1}, {"b", 0, 1, 350, 1}}},
        {"nested content height",
         R"(<div id="o" style="padding: 4px"><div id="i1" style="height: 10px"></div><div id="i2" style="height: 15px; margin-top: 5px"></div></div>)",
         {{"o", 0, 0, 800, 38}, {"i1", 4, 4, 792, 10}, {"i2", 4, 19, 792, 15}}},
        {"dp scales lengths",
         R"(<div id="a" style="width: 10dp; height: 5dp; margin-left: 2dp; border: 1dp #000"></div>)",
         {{"a", 4, 0, 24, 14}},
         2.0f},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(LayoutTest, PositionedBoxes) {
    // Insets count from the containing block's padding edge, inside its border. The sums in the
    // second case follow that: 10 margin + 5 border + 200 width - 10 inset - 50 own width = 155.
    // Percentage insets use the matching side of the block, so left -10% of 200 is -20 and top 50%
    // of 100 is 50. With both sides given and no width, the box takes what remains: 200 - 30 - 20
    // = 150.
    const LayoutCase cases[] = {
        {"relative shifts only itself",
         R"(<div id="a" style="position: relative; top: 10px; left: 20px; height: 10px"></div><div id="b" style="height: 10px"></div>)",
         {{"a", 20, 10, 800, 10}, {"b", 0, 10, 800, 10}}},
        {"absolute against the positioned parent",
         R"(<div id="p" style="position: relative; margin: 10px; width: 200px; height: 100px; border: 5px #000">
              <div id="a" style="position: absolute; right: 10px; bottom: 10px; width: 50px; height: 20px"></div></div>)",
         {{"a", 10 + 5 + 200 - 10 - 50, 10 + 5 + 100 - 10 - 20, 50, 20}}},
        {"negative and percentage insets",
         R"(<div id="p" style="position: relative; width: 200px; height: 100px">
              <div id="a" style="position: absolute; left: -10%; top: 50%; width: 10px; height: 10px"></div></div>)",
         {{"a", -20, 50, 10, 10}}},
        {"left and right stretch the width",
         R"(<div id="p" style="position: relative; width: 200px; height: 100px">
              <div id="a" style="position: absolute; left: 30px; right: 20px; top: 0; bottom: 0"></div></div>)",
         {{"a", 30, 0, 150, 100}}},
        {"absolute boxes leave the flow",
         R"(<div id="p" style="position: relative"><div id="x" style="position: absolute; width: 5px; height: 50px"></div><div id="b" style="height: 7px"></div></div>)",
         {{"p", 0, 0, 800, 7}, {"b", 0, 0, 800, 7}, {"x", 0, 0, 5, 50}}},
        {"auto insets keep the static position",
         R"(<div style="height: 30px"></div><div id="a" style="position: absolute; width: 5px; height: 5px"></div>)",
         {{"a", 0, 30, 5, 5}}},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

TEST_F(LayoutTest, FlexProperties) {
    // A 400 x 100 row container holding the given items.
    auto row = [](std::string extra, std::string items) {
        // The extra declarations follow the fixed ones, so a case can add to the container's style
        // or override it. Attributes use single quotes, so styles passed in must not contain any.
        return "<div id='c' style='display: flex; width: 400px; height: 100px; " + extra + "'>" + items + "</div>";
    };
    // Without a width, height or align-items from the case, an item stretches to the row's height
    // of 100, which is why many expected boxes are 100 tall.
    auto item = [](const char* id, std::string style) {
        return std::string("<div id='") + id + "' style='" + style + "'></div>";
    };
    // Three items of 50 px leave 400 - 150 = 250 px free, the figure behind the justify cases. The
    // third is called c3 because the container already has the id c.
    const std::string three = item("a", "width: 50px; height: 20px") + item("b", "width: 50px; height: 20px") +
                              item("c3", "width: 50px; height: 20px");
    // Grow: 200 px are free and split 1 to 3, giving 100 + 50 and 100 + 150. Shrink: 600 px must
    // lose 200, weighted 300 x 1 to 300 x 3, so 50 and 150 go. Bases of 200% and 100% are 800 and
    // 400 px; the 800 px too many are taken 2 to 1, which leaves 266.67 and 133.33. Space-around
    // puts 250 / 3 / 2 = 41.67 before the first item, space-evenly 250 / 4 = 62.5. With limits, #a
    // stops at 100 and #d is raised to 40, so #b gets the remaining 260. Padding of 2 x 10 keeps
    // the last border-box item 20 tall despite its height of 10.
    const LayoutCase cases[] = {
        {"grow shares the free space", row("", item("a", "flex: 1 1 100px") + item("b", "flex: 3 1 100px")),
         {{"a", 0, 0, 150, 100}, {"b", 150, 0, 250, 100}}},
        {"shrink is weighted by basis", row("", item("a", "flex: 0 1 300px") + item("b", "flex: 0 3 300px")),
         {{"a", 0, 0, 250, 100}, {"b", 250, 0, 150, 100}}},
        {"percentages above 100% act as weights", row("", item("a", "flex: 1 1 200%") + item("b", "flex: 1 1 100%")),
         {{"a", 0, 0, 266.67f, 100}, {"b", 266.67f, 0, 133.33f, 100}}},
        {"no shrink overflows", row("", item("a", "flex: 0 0 300px") + item("b", "flex: 0 0 300px")),
         {{"a", 0, 0, 300, 100}, {"b", 300, 0, 300, 100}}},
        {"gap", row("column-gap: 10px; align-items: flex-start", three),
         {{"a", 0, 0, 50, 20}, {"b", 60, 0, 50, 20}, {"c3", 120, 0, 50, 20}}},
        {"justify flex-end", row("justify-content: flex-end; align-items: flex-start", three), {{"a", 250, 0, 50, 20}}},
        {"justify center", row("justify-content: center; align-items: flex-start", three), {{"a", 125, 0, 50, 20}}},
        {"justify space-between", row("justify-content: space-between; align-items: flex-start", three),
         {{"a", 0, 0, 50, 20}, {"b", 175, 0, 50, 20}, {"c3", 350, 0, 50, 20}}},
        {"justify space-around", row("justify-content: space-around; align-items: flex-start", three),
         {{"a", 41.67f, 0, 50, 20}, {"b", 175, 0, 50, 20}, {"c3", 308.33f, 0, 50, 20}}},
        {"justify space-evenly", row("justify-content: space-evenly; align-items: flex-start", three),
         {{"a", 62.5f, 0, 50, 20}, {"b", 175, 0, 50, 20}, {"c3", 287.5f, 0, 50, 20}}},
        {"align stretch", row("", item("a", "width: 50px")), {{"a", 0, 0, 50, 100}}},
        {"align center", row("align-items: center", item("a", "width: 50px; height: 20px")), {{"a", 0, 40, 50, 20}}},
        {"align flex-end", row("align-items: flex-end", item("a", "width: 50px; height: 20px")), {{"a", 0, 80, 50, 20}}},
        {"align stretch keeps a given height", row("", item("a", "width: 50px; height: 30px")), {{"a", 0, 0, 50, 30}}},
        {"min and max sizes limit growing",
         row("", item("a", "flex: 1 1 0px; max-width: 100px") + item("b", "flex: 1 1 0px") + item("d", "flex: 0 0 10px; min-width: 40px")),
         {{"a", 0, 0, 100, 100}, {"b", 100, 0, 260, 100}, {"d", 360, 0, 40, 100}}},
        {"auto margins take the free space",
         row("align-items: flex-start", item("a", "width: 50px; height: 10px") + item("b", "width: 50px; height: 10px; margin-left: auto")),
         {{"a", 0, 0, 50, 10}, {"b", 350, 0, 50, 10}}},
        {"auto cross margins centre",
         row("", item("a", "width: 50px; height: 10px; margin-top: auto; margin-bottom: auto")), {{"a", 0, 45, 50, 10}}},
        {"negative margins", row("align-items: flex-start", item("a", "width: 50px; height: 10px; margin-left: -10px") +
                                                                  item("b", "width: 50px; height: 10px; margin-left: -5px")),
         {{"a", -10, 0, 50, 10}, {"b", 35, 0, 50, 10}}},
        {"row-reverse", row("flex-direction: row-reverse; align-items: flex-start", three),
         {{"a", 350, 0, 50, 20}, {"b", 300, 0, 50, 20}}},
        {"column stacks with gap and grows",
         row("flex-direction: column; row-gap: 4px", item("a", "height: 20px") + item("b", "flex-grow: 1")),
         {{"a", 0, 0, 400, 20}, {"b", 0, 24, 400, 76}}},
        {"column-reverse", row("flex-direction: column-reverse", item("a", "height: 20px") + item("b", "height: 30px")),
         {{"a", 0, 80, 400, 20}, {"b", 0, 50, 400, 30}}},
        {"column with auto height takes its content",
         "<div id='c' style='display: flex; flex-direction: column; width: 100px'>" + item("a", "height: 20px") +
             item("b", "height: 30px; margin-top: 5px") + "</div>",
         {{"c", 0, 0, 100, 55}, {"b", 0, 25, 100, 30}}},
        {"items are blockified and take their content width",
         row("align-items: flex-start", "<span id='s' style='padding: 5px'><div style='width: 30px; height: 10px'></div></span>"),
         {{"s", 0, 0, 40, 20}}},
        {"border-box items", row("align-items: flex-start", item("a", "box-sizing: border-box; flex: 0 0 100px; padding: 10px; height: 10px")),
         {{"a", 0, 0, 100, 20}}},
    };
    for (const auto& c : cases) {
        check(c);
    }
}

// Neither child sets a display itself. Being an item of a flex container changes the computed
// value, not just the way the box is laid out, so code that reads the computed style sees Block
// too.
TEST_F(LayoutTest, FlexItemsAreBlockLevel) {
    Document* d = show("<div style='display: flex'><span id='s'>x</span><b id='b'></b></div>");
    EXPECT_EQ(d->element_by_id("s")->computed().box.display, style::Display::Block);
    EXPECT_EQ(d->element_by_id("b")->computed().box.display, style::Display::Block);
}

TEST_F(LayoutTest, ScrollGeometry) {
    // Three entries of 60 px make 180 px of content in a 100 px box, so the list can scroll by at
    // most 80.
    Document* d = show(R"(
<div id="list" style="height: 100px; overflow-y: auto">
  <div id="i0" style="height: 60px"></div><div id="i1" style="height: 60px"></div><div id="i2" style="height: 60px"></div>
</div>)");
    Element* list = d->element_by_id("list");
    Element* i2 = d->element_by_id("i2");
    // Without scroll bar styles the bar has no thickness.
    EXPECT_FLOAT_EQ(list->client_height(), 100.0f);
    EXPECT_FLOAT_EQ(list->client_width(), 800.0f);
    EXPECT_FLOAT_EQ(list->scroll_height(), 180.0f);
    EXPECT_FLOAT_EQ(i2->offset_top(), 120.0f);
    // Bringing the top of #i2 to the top of the list would take 120, but the end of the range is
    // 80. There #i2 spans 40 to 100 and is fully in view.
    i2->scroll_into_view();
    EXPECT_FLOAT_EQ(list->scroll_top(), 80.0f);
    // The absolute position includes the scroll offset of the list: 120 - 80 = 40.
    EXPECT_FLOAT_EQ(i2->absolute_top(), 40.0f);
    d->element_by_id("i0")->scroll_into_view();
    EXPECT_FLOAT_EQ(list->scroll_top(), 0.0f);
    // A value beyond the end is limited to the range instead of being stored as given.
    list->set_scroll_top(500.0f);
    EXPECT_FLOAT_EQ(list->scroll_top(), 80.0f);
}

TEST_F(LayoutTest, AFixedBoxInsideAScrolledListIsPaintedAndHitWhereTheViewportPutsIt) {
    // The list starts 40 px down; both fixed boxes lie outside it, and the
    // list is scrolled. Hit-testing walks the paint order, so a hit is
    // where the box is drawn, and only where no clip hides it.
    Document* d = show(R"(
<div id="list" style="height: 200px; overflow-y: auto; margin-top: 40px">
  <div style="height: 100px"></div>
  <div id="f" style="position: fixed; right: 10px; top: 10px; width: 30px; height: 30px"></div>
  <div id="g" style="position: fixed; left: 0; bottom: 0; width: 100px; height: 20px"><div id="g1" style="height: 10px"></div></div>
  <div style="height: 500px"></div>
</div>)");
    // The content is 100 + 500 = 600 px tall in a 200 px list, so 150 is within the range. Fixed
    // boxes that wrongly scrolled along would sit 150 px higher and miss the points below.
    d->element_by_id("list")->set_scroll_top(150.0f);
    context->update();
    // #f covers 760 to 790 across and 10 to 40 down. The list begins at 40, so a clip to the list
    // would hide the whole box.
    EXPECT_EQ(context->element_at_point({775.0f, 25.0f}), d->element_by_id("f"));
    // #g covers y 580 to 600 of the 600 px viewport and its child #g1 the upper half, to 590. The
    // point at 595 therefore meets #g itself, and the next one at 585 meets the child.
    EXPECT_EQ(context->element_at_point({50.0f, 595.0f}), d->element_by_id("g"));
    EXPECT_EQ(context->element_at_point({50.0f, 585.0f}), d->element_by_id("g1"));
    EXPECT_FLOAT_EQ(d->element_by_id("g1")->absolute_top(), 580.0f);
}

TEST_F(LayoutTest, ScrollBarsTakeTheirStyledThickness) {
    // With its padding the list is 100 + 2 x 5 = 110 px tall inside the border, and its content
    // 400 + 10 = 410. The arrows get no height, so the slider has the bar's full length to move
    // in.
    Document* d = context->load_document_from_memory(R"(
<rml><head><style>
  scrollbarvertical { width: 12px; }
  scrollbarvertical sliderbar { width: 12px; }
  sliderarrowdec, sliderarrowinc { height: 0; }
</style></head><body>
<div id="list" style="height: 100px; overflow-y: auto; padding: 5px">
  <div id="big" style="height: 400px"></div>
</div></body></rml>)", "bars.rml");
    d->show();
    context->update();
    Element* list = d->element_by_id("list");
    // The client width includes the padding but not the bar; the child below loses the 10 px of
    // padding as well.
    EXPECT_FLOAT_EQ(list->client_width(), 800.0f - 12.0f);
    EXPECT_FLOAT_EQ(d->element_by_id("big")->box_size().x, 800.0f - 12.0f - 10.0f);
    // The bar is a non-document child with the engine's part names.
    Element* bar = list->child(list->child_count());
    // child_count() leaves the bar out, so the index just past the last ordinary child is the one
    // that reaches it.
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tag(), "scrollbarvertical");
    Element* slider = bar->child(2);
    EXPECT_EQ(slider->tag(), "sliderbar");
    // The slider is as long as the visible share: 110 of 410.
    EXPECT_NEAR(slider->box_size().y, 110.0f * 110.0f / 410.0f, 0.1f);
    // The bar takes x 788 to 800, and the unscrolled slider covers about the first 29.5 px, so y
    // 20 lies on it. The null check comes first because the next line reads the tag through the
    // pointer.
    ASSERT_NE(context->element_at_point({795.0f, 20.0f}), nullptr);
    EXPECT_EQ(context->element_at_point({795.0f, 20.0f})->tag(), "sliderbar");
    // Overflow made visible: the bar leaves and the content is not scrolled.
    list->set_scroll_top(50.0f);
    // The list was scrolled to 50 just before, so the 0 expected below proves a reset and not
    // merely an untouched offset.
    list->set_property("overflow-y", "visible");
    context->update();
    EXPECT_FLOAT_EQ(list->client_width(), 800.0f);
    EXPECT_FLOAT_EQ(list->scroll_top(), 0.0f);
    // x 790 belonged to the bar before. Now #big spans 5 to 795 and is hit there.
    EXPECT_EQ(context->element_at_point({790.0f, 20.0f}), d->element_by_id("big"));
}

// Relayout after a change: boxes whose subtree did not change and that get
// what they got before keep their layout; the result is the one a first
// layout of the changed document gives.
class RelayoutTest : public EngineTest {
protected:
    // The cases contain text whose wrapping decides heights, so a face must be loaded before any
    // document is shown. If loading fails, the test body does not run.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(load_font_face(uitest::dejavu + "DejaVuSans.ttf"));
    }

    // Every element's border box (and text node's line pieces) by its place in the tree.
    static void boxes(Element& e, const std::string& path, std::vector<std::pair<std::string, Rectangle>>& out) {
        // The path holds child indexes, such as /0/1 for the second child of the first child, and
        // stays empty for the document itself. It identifies boxes that have no id.
        out.push_back({path, {e.absolute_offset().x, e.absolute_offset().y, e.box_size().x, e.box_size().y}});
        // Scroll bar parts lie outside child_count() and are not recorded; a bar shows up through
        // the narrower boxes beside it.
        for (int i = 0; i < e.child_count(); ++i) {
            boxes(*e.child(i), path + "/" + std::to_string(i), out);
        }
    }
    // The walk puts parents before children in child order, so two documents with the same tree
    // give lists that can be compared index by index.
    static std::vector<std::pair<std::string, Rectangle>> boxes_of(Document& d) {
        std::vector<std::pair<std::string, Rectangle>> out;
        boxes(d, "", out);
        return out;
    }
};

// The change takes the document as a parameter because it is run on two separate copies. It has to
// look up its elements anew and must not keep pointers to them.
struct RelayoutCase {
    const char* name;
    std::string rml;
    std::function<void(Document&)> change;
};

// Each case is laid out twice: once shown, changed and updated, and once changed before it is
// shown. A box wrongly kept from the earlier layout makes the two lists differ, so no expected
// numbers are needed.
TEST_F(RelayoutTest, ARelayoutGivesWhatAFirstLayoutOfTheChangedDocumentGives) {
    const auto by_id = [](Document& d, const char* id) { return d.element_by_id(id); };
    // The cases aim at inputs that reach a box from outside its own subtree. With #cb growing from
    // 100 to 250, #abs must move from 90 to 240 although the elements between them do not change.
    // The transform moves nothing itself but makes #t the containing block, so #abs now ends at
    // the bottom of #t. A 400 px gap overflows the 300 px column, and the bar it brings narrows
    // entries that were not touched.
    const RelayoutCase cases[] = {
        {"a width inside one subtree",
            R"(<div id="a"><div id="a1" style="width: 100px">one two three four five six</div></div>
            <div id="b">seven eight nine</div>)",
            [&](Document& d) { by_id(d, "a1")->set_property("width", "40px"); }},
        {"a text inside a flex row moves its siblings",
            R"(<div style="display: flex"><div id="t">short</div><div id="s">sibling text</div></div>)",
            [&](Document& d) { by_id(d, "t")->child(0)->set_text("a much longer text than before"); }},
        {"the container's width reaches its children",
            R"(<div id="c" style="width: 300px"><div style="width: 50%">half of the container</div>
            <div>the rest of it wraps when it is narrow</div></div>)",
            [&](Document& d) { by_id(d, "c")->set_property("width", "90px"); }},
        {"a gap in a list makes its scroll bar appear",
            R"(<rml><head><style>scrollbarvertical { width: 10px; }</style></head><body>
            <div style="display: flex; flex-direction: column; height: 300px">
            <div id="list" style="flex: 1 1 100%; height: 100%; max-height: 100%; overflow-y: auto">
              <div id="g0" style="height: 2px"></div><div>entry one with words</div>
              <div id="g1" style="height: 2px"></div><div>entry two with words</div>
              <div id="g2" style="height: 2px"></div></div></div></body></rml>)",
            [&](Document& d) { by_id(d, "g1")->set_property("height", "400px"); }},
        {"an absolute box whose containing block is outside an unchanged subtree",
            R"(<div id="cb" style="position: relative; height: 100px">
            <div><div><div id="abs" style="position: absolute; bottom: 0; width: 10px; height: 10px"></div></div></div>
            </div>)",
            [&](Document& d) { by_id(d, "cb")->set_property("height", "250px"); }},
        {"a transform makes its element the containing block of a positioned box",
            R"(<div id="t" style="height: 100px"><div><div id="abs" style="position: absolute; bottom: 0; width: 10px; height: 10px"></div></div></div>
            <div style="height: 200px"></div>)",
            [&](Document& d) { by_id(d, "t")->set_property("transform", "translate(0px, 0px)"); }},
        {"a measured flex item beside a changed one",
            R"(<div style="display: flex; flex-direction: column; height: 200px">
            <div id="m">measured text in a column</div><div id="n" style="flex: 1">grows</div></div>)",
            [&](Document& d) { by_id(d, "n")->set_property("padding-top", "30px"); }},
        {"an item stretched in a row",
            R"(<div style="display: flex"><div id="tall" style="height: 40px; width: 50px"></div>
            <div id="txt" style="max-height: 120px">text that takes the row's height</div></div>)",
            [&](Document& d) { by_id(d, "tall")->set_property("height", "90px"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document* incremental = show(c.rml);
        c.change(*incremental);
        // This update starts from the layout made by show, which is where boxes can be reused.
        context->update();
        const auto relaid = boxes_of(*incremental);
        // The boxes were copied out as plain values, so the document can go before its twin is
        // loaded.
        context->unload_document(incremental);

        Document* fresh = context->load_document_from_memory(c.rml, "fresh.rml");
        // Applied before the document is shown, so the layout that follows already sees the
        // changed values.
        c.change(*fresh);
        fresh->show();
        context->update();
        const auto first = boxes_of(*fresh);
        context->unload_document(fresh);

        // Sizes must match before the loop, which indexes both lists with the length of one.
        ASSERT_EQ(relaid.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            // Names the element by its path when a comparison below fails.
            SCOPED_TRACE(first[i].first);
            EXPECT_FLOAT_EQ(relaid[i].second.x, first[i].second.x);
            EXPECT_FLOAT_EQ(relaid[i].second.y, first[i].second.y);
            EXPECT_FLOAT_EQ(relaid[i].second.width, first[i].second.width);
            EXPECT_FLOAT_EQ(relaid[i].second.height, first[i].second.height);
        }
    }
}

// Guards the saving itself: the comparison test above would also pass if everything were laid out
// again on each update.
TEST_F(RelayoutTest, OnlyTheChangedSubtreeAndItsAncestorsAreLaidOut) {
    std::string many;
    for (int i = 0; i < 50; ++i) {
        many += "<div>an unchanged entry with some words</div>";
    }
    Document* d = show(R"(<div id="a"><div id="a1" style="height: 10px"></div></div><div id="b">)" + many + "</div>");
    // The counter runs on across updates, so the test compares differences.
    const int before = context->statistics().boxes_laid_out;
    d->element_by_id("a1")->set_property("height", "30px");
    context->update();
    // The document, #a and #a1; #b and its entries keep their boxes (and move).
    EXPECT_EQ(context->statistics().boxes_laid_out - before, 3);
    // Keeping a box does not freeze its position: #b moves from 10 to 30 with the growth of #a1,
    // and its entries follow.
    EXPECT_FLOAT_EQ(d->element_by_id("b")->absolute_top(), 30.0f);
    EXPECT_FLOAT_EQ(d->element_by_id("b")->child(1)->absolute_top(), 30.0f + d->element_by_id("b")->child(0)->box_size().y);

    // A width change of the whole reaches every entry.
    const int entries_before = context->statistics().boxes_laid_out;
    // Narrowing from 800 to 400 changes the width offered to the entries, so none of their earlier
    // layouts fits any more.
    context->set_dimensions({400, 600});
    context->update();
    // A lower bound, since the ancestors of the 50 entries may be counted as well.
    EXPECT_GE(context->statistics().boxes_laid_out - entries_before, 50);
    EXPECT_FLOAT_EQ(d->element_by_id("b")->child(0)->box_size().x, 400.0f);
}

TEST_F(RelayoutTest, AScrolledListKeepsItsPlaceWhenItsColumnIsLaidOutAgain) {
    // The column grows from the height of its content: it is measured (with
    // a list that does not overflow) before it gets its height.
    Document* d = show(R"(
<div style="display: flex; flex-direction: column; height: 200px">
  <div id="other" style="height: 10px"></div>
  <div id="column" style="flex-grow: 1">
    <div id="list" style="height: 100%; max-height: 100%; overflow-y: auto">
      <div id="first" style="height: 150px"><div id="inner" style="height: 5px"></div></div>
      <div id="second" style="height: 150px"></div><div style="height: 150px"></div>
    </div>
  </div>
</div>)");
    // The pointer stays in use through the changes below, which set properties and do not replace
    // elements.
    Element* list = d->element_by_id("list");
    list->set_scroll_top(120.0f);
    // The list gets 200 - 10 = 190 px for 450 px of content, so 120 is in range. The table below
    // relies on this starting offset, so the test stops if it was not taken.
    ASSERT_FLOAT_EQ(list->scroll_top(), 120.0f);
    // The changes add up on one document, so their order matters. After the fourth the content is
    // 10 + 150 + 150 = 310 in a 180 px list, which still allows 130 and keeps 120. After the fifth
    // it is 10 + 10 + 150 = 170, less than the list's height, and the offset drops to 0.
    const struct {
        const char* name;
        const char* id;
        const char* height;
        float scroll_top;
    } changes[] = {
        {"a sibling of the list", "other", "20px", 120.0f},
        {"inside an entry of the list", "inner", "6px", 120.0f},
        {"an entry of the list", "first", "160px", 120.0f},
        {"the list's content shrinks", "first", "10px", 120.0f},
        {"the list's content fits: nothing to scroll", "second", "10px", 0.0f},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        d->element_by_id(c.id)->set_property("height", c.height);
        // The offset is checked after the whole update. If it were limited during the measuring
        // pass, where the list has its content's height and no range to scroll, it would be lost
        // even in the first case.
        context->update();
        EXPECT_FLOAT_EQ(list->scroll_top(), c.scroll_top);
    }
}

}  // namespace
