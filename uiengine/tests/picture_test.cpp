// Pictures: sample documents drawn by the software render interface,
// checked at chosen pixels and written as PNGs under pictures/ in the build
// folder for people to look at.

#include "soft_render.h"
#include "test_support.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace uiengine;
using uitest::EngineTest;
using uitest::SoftwareRender;

using uitest::dejavu;
using uitest::inter_variable;

class PictureTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans.ttf"));
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans-Bold.ttf"));
        std::filesystem::create_directories("pictures");
        std::filesystem::create_directories("fixtures");
        context->set_dimensions({soft.width(), soft.height()});
    }
    RenderInterface* render_interface() override { return &soft; }

    void draw(Colour clear = {0, 0, 0, 255}) {
        context->update();
        soft.clear(clear);
        context->render();
    }

    static bool near(Colour a, Colour b, int tolerance = 3) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    }

    // Pixels in a rectangle that differ from `background`.
    int ink(int x0, int y0, int x1, int y1, Colour background) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += !near(soft.pixel(x, y), background, 24);
            }
        }
        return n;
    }

    SoftwareRender soft{400, 300};
};

::testing::AssertionResult colour_is(Colour actual, Colour expected) {
    if (std::abs(actual.r - expected.r) <= 3 && std::abs(actual.g - expected.g) <= 3 && std::abs(actual.b - expected.b) <= 3) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected rgb(" << int(expected.r) << "," << int(expected.g) << ","
                                         << int(expected.b) << "), got rgb(" << int(actual.r) << "," << int(actual.g)
                                         << "," << int(actual.b) << ")";
}

TEST_F(PictureTest, SettingsPageWithFlexRows) {
    context->load_document_from_memory(R"(
<rml><head><style>
  body { background-color: #101828; font-family: DejaVu Sans; color: #f2f2f2; font-size: 16px; width: 100%; height: 100%; }
  .page { display: flex; flex-direction: column; padding: 20px; row-gap: 12px; }
  .row { display: flex; align-items: center; justify-content: space-between; height: 48px; padding: 0 16px;
         background-color: #1d2a44; border-radius: 12px; border: 2px #3a4a6a; }
  .toggle { width: 56px; height: 28px; border-radius: 14px; background-color: #28ee20; }
  .off { background-color: #555555; }
  .knob { width: 20px; height: 20px; margin: 4px; border-radius: 10px; background-color: #ffffff; }
  .on .knob { margin-left: 32px; }
</style></head>
<body><div class="page">
  <div class="row" id="r1"><span>Analog aim</span><div class="toggle on"><div class="knob"></div></div></div>
  <div class="row" id="r2"><span>Background input</span><div class="toggle off"><div class="knob"></div></div></div>
  <div class="row" id="r3" style="border-top-color: #f79e08; border-top-width: 4px"><span>Rumble strength</span><b>100%</b></div>
</div></body></rml>)", "settings.rml")->show();
    draw();
    soft.write_png("pictures/settings_page.png");
    const Colour page{0x10, 0x18, 0x28, 255};
    const Colour row{0x1d, 0x2a, 0x44, 255};
    EXPECT_TRUE(colour_is(soft.pixel(5, 5), page));
    // Row 1 spans 20..380 x 20..72 (48 + 2 x 2 border).
    EXPECT_TRUE(colour_is(soft.pixel(200, 46), row));
    EXPECT_TRUE(colour_is(soft.pixel(200, 21), {0x3a, 0x4a, 0x6a, 255}));  // top border
    // Rounded corner: the very corner stays page colour.
    EXPECT_TRUE(colour_is(soft.pixel(21, 21), page));
    // The toggle on the right of row 1 is green, its knob white on the right.
    EXPECT_TRUE(colour_is(soft.pixel(380 - 18 - 56 + 8, 46), {0x28, 0xee, 0x20, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(380 - 18 - 12, 46), {255, 255, 255, 255}));
    // Row 2's toggle is grey with the knob on the left.
    EXPECT_TRUE(colour_is(soft.pixel(380 - 18 - 56 + 14, 46 + 62), {255, 255, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(380 - 18 - 10, 46 + 62), {0x55, 0x55, 0x55, 255}));
    // Row 3 has a thicker orange top border.
    EXPECT_TRUE(colour_is(soft.pixel(200, 20 + 2 * 64 + 2), {0xf7, 0x9e, 0x08, 255}));
    // Labels are drawn: light pixels on the row's left.
    EXPECT_GT(ink(36, 30, 160, 62, row), 60);
}

TEST_F(PictureTest, ScrolledListIsClipped) {
    Document* d = context->load_document_from_memory(R"(
<rml><head><style>
  body { background-color: #000000; }
  #list { position: absolute; left: 50px; top: 50px; width: 200px; height: 120px; overflow-y: auto; background-color: #202020; }
  .item { height: 40px; }
  .a { background-color: #ff0000; }
  .b { background-color: #0000ff; }
  scrollbarvertical { width: 10px; }
  scrollbarvertical slidertrack { background-color: #404040; }
  scrollbarvertical sliderbar { width: 10px; background-color: #ffff00; border-radius: 5px; }
</style></head><body>
<div id="list"><div class="item a"></div><div class="item b"></div><div class="item a"></div><div class="item b"></div>
<div class="item a" id="last"></div></div></body></rml>)", "list.rml");
    d->show();
    context->update();
    Element* list = d->element_by_id("list");
    list->set_scroll_top(50.0f);
    draw();
    soft.write_png("pictures/scrolled_list.png");
    // Content is scrolled up by 50: the second (blue) item starts at 50 + 40 - 50 = 40 (hidden
    // above the list), so the list's top row shows blue until y = 80.
    EXPECT_TRUE(colour_is(soft.pixel(100, 55), {0, 0, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(100, 85), {255, 0, 0, 255}));
    // Clipped: above and below the list the page shows.
    EXPECT_TRUE(colour_is(soft.pixel(100, 45), {0, 0, 0, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(100, 175), {0, 0, 0, 255}));
    // The scroll bar sits at the right edge: track and slider.
    EXPECT_TRUE(colour_is(soft.pixel(245, 60), {0x40, 0x40, 0x40, 255}));
    // Slider: 120 * 120/200 = 72 long, at 50/80 of the 48 free pixels = 30 down.
    EXPECT_TRUE(colour_is(soft.pixel(245, 50 + 30 + 36), {0xff, 0xff, 0x00, 255}));
    // The wheel scrolls the list, not beyond its end.
    context->process_mouse_move(100, 100, 0);
    context->process_mouse_wheel(10.0f, 0);
    EXPECT_FLOAT_EQ(list->scroll_top(), 80.0f);
    // Dragging the slider moves the content.
    context->update();
    context->process_mouse_move(245, 50 + 48 + 30, 0);
    context->process_mouse_button_down(0, 0);
    EXPECT_TRUE(list->child(list->child_count())->child(2)->is_pseudo_class_set("active"));
    context->process_mouse_move(245, 50 + 30, 0);
    context->process_mouse_button_up(0, 0);
    EXPECT_NEAR(list->scroll_top(), 80.0f - 48.0f * 80.0f / 48.0f, 0.5f);
}

// A scrolled list paints only what reaches into its box: rows far out of
// view cost no draws, while a row cut by the edge, its text, and a box whose
// transform carries it into view from outside are drawn.
TEST_F(PictureTest, RowsOutOfViewAreNotDrawn) {
    const auto list_document = [](int rows) {
        std::string rml = R"(<rml><head><style>
  body { background-color: #000000; font-family: DejaVu Sans; font-size: 20px; color: #ffffff; }
  #list { position: absolute; left: 50px; top: 50px; width: 200px; height: 120px; overflow: hidden; }
  .item { box-sizing: border-box; height: 40px; background-color: #0000ff; border-bottom: 2px #00ff00; }
  #grown { position: absolute; left: 150px; top: -100px; width: 10px; height: 90px; background-color: #ff0000;
           transform: scale(3); }
</style></head><body><div id="list"><div id="grown"></div>)";
        for (int i = 0; i < rows; ++i) {
            rml += "<div class=\"item\">Row " + std::to_string(i) + "</div>";
        }
        return rml + "</div></body></rml>";
    };
    // The list scrolled by 10 pixels: rows 0 to 3 reach into its 120 pixels.
    const auto draws_for = [&](int rows) {
        Document* d = context->load_document_from_memory(list_document(rows), "rows.rml");
        d->show();
        context->update();
        d->element_by_id("list")->set_scroll_top(10.0f);
        draw();
        const int draws = context->statistics().draw_calls;
        return std::pair {d, draws};
    };
    const auto [few, few_draws] = draws_for(8);
    few->close();
    const auto [many, many_draws] = draws_for(200);
    soft.write_png("pictures/rows_out_of_view.png");
    EXPECT_EQ(many_draws, few_draws);
    EXPECT_GT(many_draws, 8); // the visible rows' boxes and text
    // Row 0 is cut by the list's top edge (it shows from y 50 to 80), and
    // row 3 by its bottom edge (from y 160 to 170): both are drawn, text
    // included.
    EXPECT_TRUE(colour_is(soft.pixel(240, 55), {0, 0, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(240, 165), {0, 0, 255, 255}));
    EXPECT_GT(ink(50, 50, 150, 76, {0, 0, 255, 255}), 0);
    EXPECT_GT(ink(50, 160, 150, 170, {0, 0, 255, 255}), 0);
    // The grown box lies above the list before its transform; scaled about
    // its centre it reaches down into the list's first rows.
    EXPECT_TRUE(colour_is(soft.pixel(205, 60), {255, 0, 0, 255}));
    // Nothing is painted outside the list.
    EXPECT_TRUE(colour_is(soft.pixel(205, 45), {0, 0, 0, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(200, 175), {0, 0, 0, 255}));
    many->close();
}

TEST_F(PictureTest, TextInTwoWeights) {
    std::string family = "DejaVu Sans";
    std::string heavy = "700";
    if (std::filesystem::exists(inter_variable)) {
        ASSERT_TRUE(load_font_face(inter_variable, false, "Inter Variable"));
        family = "Inter Variable";
        heavy = "900";
    }
    context->load_document_from_memory(
        "<rml><head><style>body { height: 100%; background-color: #ffffff; color: #000000; font-family: " + family +
            "; font-size: 28px; }</style></head><body>"
            "<div id='light' style='position: absolute; left: 10px; top: 10px; font-weight: 400'>Korvalis 64</div>"
            "<div id='heavy' style='position: absolute; left: 10px; top: 60px; font-weight: " +
            heavy + "'>Korvalis 64</div></body></rml>",
        "weights.rml")
        ->show();
    draw();
    soft.write_png("pictures/text_weights.png");
    const int light = ink(0, 10, 300, 50, {255, 255, 255, 255});
    const int bold = ink(0, 60, 300, 100, {255, 255, 255, 255});
    EXPECT_GT(light, 150);
    EXPECT_GT(bold, light * 5 / 4);
}

TEST_F(PictureTest, SvgIconTintedTwoWays) {
    {
        std::ofstream icon("fixtures/dot.svg");
        icon << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
                   <rect x="2" y="2" width="20" height="20" rx="4" fill="currentColor"/></svg>)";
    }
    Document* d = context->load_document_from_memory(R"(
<rml><head><style>body { background-color: #000000; }</style></head><body>
<svg id="by-colour" src="dot.svg" style="position: absolute; left: 10px; top: 10px; width: 48px; color: #ff0000"/>
<svg id="by-tint" src="dot.svg" style="position: absolute; left: 80px; top: 10px; width: 48px; color: #ffffff; image-color: #00ff00"/>
<svg id="both" src="dot.svg" style="position: absolute; left: 150px; top: 10px; width: 48px; color: #ffffff; image-color: #00ff0080"/>
</body></rml>)", "fixtures/icons.rml");
    d->show();
    draw();
    soft.write_png("pictures/svg_icons.png");
    // Width 48 keeps the icon's square shape.
    EXPECT_FLOAT_EQ(d->element_by_id("by-colour")->box_size().y, 48.0f);
    EXPECT_TRUE(colour_is(soft.pixel(34, 34), {255, 0, 0, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(104, 34), {0, 255, 0, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(174, 34), {0, 128, 0, 255}));
    // Outside the rounded square the page shows.
    EXPECT_TRUE(colour_is(soft.pixel(11, 11), {0, 0, 0, 255}));
    // A colour change rasterises again at the next render, without a new layout.
    const int layouts = context->statistics().layouts;
    d->element_by_id("by-colour")->set_property("color", "#0000ff");
    draw();
    EXPECT_TRUE(colour_is(soft.pixel(34, 34), {0, 0, 255, 255}));
    EXPECT_EQ(context->statistics().layouts, layouts);
    // A new size rasterises again at that size.
    d->element_by_id("by-colour")->set_property("width", "24px");
    draw();
    EXPECT_TRUE(colour_is(soft.pixel(22, 22), {0, 0, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(40, 40), {0, 0, 0, 255}));
}

// A raster prepared ahead (on a thread of its own) is what the element would
// have drawn itself: the prepared element, its unprepared twin and one
// prepared at another size than it is drawn at show the same pixels; one
// whose source changed after it was prepared shows its new picture. A
// picture that uses currentColor, or an element that is not an svg element,
// is not prepared.
TEST_F(PictureTest, SvgRasterPreparedAheadDrawsTheSamePixels) {
    {
        std::ofstream picture("fixtures/shade.svg");
        picture << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30" viewBox="0 0 40 30">
                   <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">
                   <stop offset="0" stop-color="#ff8000"/><stop offset="1" stop-color="#2040ff" stop-opacity="0.5"/></linearGradient></defs>
                   <rect width="40" height="30" fill="url(#g)"/><circle cx="20" cy="15" r="9" fill="#ffffff"/></svg>)svg";
        std::ofstream green("fixtures/green.svg");
        green
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30" viewBox="0 0 40 30"><rect width="40" height="30" fill="#00ff00"/></svg>)";
        std::ofstream icon("fixtures/dot.svg");
        icon << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
                   <rect x="2" y="2" width="20" height="20" rx="4" fill="currentColor"/></svg>)";
    }
    Document* d = context->load_document_from_memory(R"(
<rml><head><style>body { background-color: #000000; } svg { position: absolute; top: 10px; width: 120px; height: 90px; }</style></head><body>
<svg id="prepared" src="shade.svg" style="left: 10px"/>
<svg id="plain" src="shade.svg" style="left: 140px"/>
<svg id="elsewhere" src="shade.svg" style="left: 270px"/>
<svg id="coloured" src="dot.svg" style="left: 10px; top: 150px; width: 48px; height: 48px; color: #ff0000"/>
<div id="box" style="position: absolute; left: 140px; top: 150px; width: 20px; height: 20px"/>
<svg id="changed" src="shade.svg" style="left: 270px; top: 150px"/>
</body></rml>)",
        "fixtures/prepared.rml");
    d->show();
    struct Case {
        const char* id;
        Vector2i pixels;
        bool prepared;
    };
    const Case cases[] = {
        {"prepared", {120, 90}, true},
        {"elsewhere", {60, 45}, true}, // drawn at 120 x 90: rasterised again
        {"coloured", {48, 48}, false},
        {"box", {20, 20}, false},
        {"changed", {120, 90}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prepare_svg_raster(*d->element_by_id(c.id), c.pixels), c.prepared) << c.id;
    }
    d->element_by_id("changed")->set_attribute("src", "green.svg");
    draw();
    soft.write_png("pictures/svg_prepared.png");
    int differing = 0;
    for (int y = 10; y < 100; ++y) {
        for (int x = 0; x < 120; ++x) {
            const Colour plain = soft.pixel(140 + x, y);
            differing += !(soft.pixel(10 + x, y) == plain) || !(soft.pixel(270 + x, y) == plain);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(colour_is(soft.pixel(200, 55), {255, 255, 255, 255})); // the circle's centre
    EXPECT_TRUE(colour_is(soft.pixel(34, 174), {255, 0, 0, 255}));     // the icon in its colour
    EXPECT_TRUE(colour_is(soft.pixel(330, 195), {0, 255, 0, 255}));    // the changed source's picture
}

TEST_F(PictureTest, ColourOnlyChangesDoNotRelayout) {
    Document* d = context->load_document_from_memory(R"(
<div id="box" style="position: absolute; left: 10px; top: 10px; width: 50px; height: 50px; background-color: #ff0000; border: 2px #ffffff">
  <span id="t" style="font-family: DejaVu Sans">Label</span></div>)", "pulse.rml");
    d->show();
    draw();
    const int layouts = context->statistics().layouts;
    Element* box = d->element_by_id("box");
    for (int frame = 0; frame < 5; ++frame) {
        box->set_property(PropertyId::BackgroundColor, Property::colour({static_cast<std::uint8_t>(frame * 40), 0, 255, 255}));
        box->set_property(PropertyId::BorderTopColor, Property::colour({0, static_cast<std::uint8_t>(frame * 40), 0, 255}));
        box->set_property(PropertyId::Color, Property::colour({255, 255, static_cast<std::uint8_t>(frame * 40), 255}));
        box->set_property(PropertyId::Opacity, Property(1.0f - frame * 0.05f, Unit::Number));
        box->set_property(PropertyId::ImageColor, Property::colour({1, 2, 3, 255}));
        draw();
    }
    EXPECT_EQ(context->statistics().layouts, layouts);
    const float a = 1.0f - 4 * 0.05f;
    EXPECT_TRUE(colour_is(soft.pixel(30, 50), {static_cast<std::uint8_t>(std::lround(160 * a)), 0,
                                               static_cast<std::uint8_t>(std::lround(255 * a)), 255}));
    // A change that moves boxes does lay out again.
    box->set_property("width", "60px");
    draw();
    EXPECT_EQ(context->statistics().layouts, layouts + 1);
}

TEST_F(PictureTest, TransformsApplyToDrawingAndHitTesting) {
    Document* d = context->load_document_from_memory(R"RML(
<div id="bar" style="position: absolute; left: 100px; top: 100px; width: 100px; height: 20px; background-color: #ff00ff; transform: rotate(90deg)"></div>
<div id="moved" style="position: absolute; left: 0; top: 0; width: 40px; height: 40px; background-color: #00ffff; transform: translate(50%, 200px) scale(0.5)"></div>
<div id="dp" style="position: absolute; left: 300px; top: 0; width: 20px; height: 20px; background-color: #ffff00; transform: translate(10dp, 0)"></div>)RML",
                                                      "transforms.rml");
    d->show();
    context->set_density_independent_pixel_ratio(2.0f);
    draw();
    soft.write_png("pictures/transforms.png");
    // The bar turns about its centre (150, 110): it now stands 20 wide and 100 tall.
    EXPECT_TRUE(colour_is(soft.pixel(150, 70), {255, 0, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(120, 110), {0, 0, 0, 255}));
    EXPECT_EQ(context->element_at_point({150, 70})->id(), "bar");
    EXPECT_NE(context->element_at_point({120, 110}), d->element_by_id("bar"));
    // Translate by half its own width and 200px, then halve about the centre.
    EXPECT_TRUE(colour_is(soft.pixel(40, 220), {0, 255, 255, 255}));
    EXPECT_TRUE(colour_is(soft.pixel(22, 202), {0, 0, 0, 255}));
    EXPECT_EQ(context->element_at_point({40, 220})->id(), "moved");
    EXPECT_EQ(context->element_at_point({5, 5}), nullptr);
    // dp translations follow the ratio: 10dp = 20px.
    EXPECT_TRUE(colour_is(soft.pixel(335, 10), {255, 255, 0, 255}));
    // Layout boxes stay where layout put them.
    EXPECT_FLOAT_EQ(d->element_by_id("moved")->absolute_left(), 0.0f);
}

TEST_F(PictureTest, OpacityMultipliesDownTheSubtree) {
    context->load_document_from_memory(R"(
<div style="position: absolute; left: 0; top: 0; width: 100px; height: 100px; opacity: 0.5">
  <div style="width: 50px; height: 50px; background-color: #ffffff; opacity: 0.5"></div></div>)", "opacity.rml")->show();
    draw();
    EXPECT_TRUE(colour_is(soft.pixel(10, 10), {64, 64, 64, 255}));
}

TEST_F(PictureTest, DebuggerOutlinesTheHoveredElement) {
    Document* d = context->load_document_from_memory(
        R"(<div id="target" style="position: absolute; left: 40px; top: 40px; width: 100px; height: 50px"></div>)",
        "debug.rml");
    d->show();
    context->process_mouse_move(60, 60, 0);
    context->set_debugger_visible(true);
    draw();
    soft.write_png("pictures/debugger.png");
    EXPECT_TRUE(colour_is(soft.pixel(40, 65), {255, 0, 64, 255}));
    // The label with tag, id and sizes sits below the element.
    EXPECT_GT(ink(40, 92, 380, 112, {0, 0, 0, 255}), 100);
    context->set_debugger_visible(false);
    draw();
    EXPECT_TRUE(colour_is(soft.pixel(40, 65), {0, 0, 0, 255}));
}

}  // namespace
