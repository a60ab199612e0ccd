// Text: font faces and fallback, variable weights, shaping and the
// text properties, measured through laid-out boxes.

#include "test_support.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace uiengine;
using uitest::EngineTest;

using uitest::dejavu;
using uitest::inter_variable;

class TextTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans.ttf"));
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans-Bold.ttf"));
        ASSERT_TRUE(load_font_face(dejavu + "DejaVuSerif.ttf"));
    }

    // Width of a shrink-to-fit box holding the markup, in a given style.
    float width_of(const std::string& rml, const std::string& style = "") {
        Document* d = context->create_document();
        d->set_inner_rml("<div id='m' style='display: inline-block; font-family: DejaVu Sans; font-size: 20px; " +
                         style + "'>" + rml + "</div>");
        d->show();
        context->update();
        const float w = d->element_by_id("m")->box_size().x;
        context->unload_document(d);
        return w;
    }

    Vector2f size_of(const std::string& rml, const std::string& style) {
        Document* d = context->create_document();
        d->set_inner_rml("<div id='m' style='font-family: DejaVu Sans; font-size: 20px; line-height: 30px; " + style +
                         "'>" + rml + "</div>");
        d->show();
        context->update();
        const Vector2f s = d->element_by_id("m")->box_size();
        context->unload_document(d);
        return s;
    }
};

TEST_F(TextTest, ShapingMeasuresWordsAndKerning) {
    const float a = width_of("A");
    const float v = width_of("V");
    const float av = width_of("AV");
    EXPECT_GT(a, 5.0f);
    // The pair is kerned: narrower than its two letters apart.
    EXPECT_LT(av, a + v - 0.5f);
    // Collapsible spaces: runs of white space count once.
    EXPECT_FLOAT_EQ(width_of("a    b"), width_of("a b"));
    EXPECT_FLOAT_EQ(width_of("  a b  "), width_of("a b"));
    // Bold is wider.
    EXPECT_GT(width_of("Settings", "font-weight: bold"), width_of("Settings"));
    // A missing family falls back to a loaded face rather than nothing.
    EXPECT_FLOAT_EQ(width_of("Hello", "font-family: No Such Family"), width_of("Hello"));
}

TEST_F(TextTest, LetterSpacingTransformAndSize) {
    const float base = width_of("abcd");
    EXPECT_NEAR(width_of("abcd", "letter-spacing: 3px"), base + 4 * 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(width_of("abcd", "text-transform: uppercase"), width_of("ABCD"));
    EXPECT_FLOAT_EQ(width_of("ABCD", "text-transform: lowercase"), base);
    EXPECT_FLOAT_EQ(width_of("ab cd", "text-transform: capitalize"), width_of("Ab Cd"));
    EXPECT_NEAR(width_of("abcd", "font-size: 40px"), 2.0f * base, 2.0f);
    // dp sizes follow the context's ratio.
    context->set_density_independent_pixel_ratio(2.0f);
    EXPECT_NEAR(width_of("abcd", "font-size: 10dp"), base, 1.0f);
}

TEST_F(TextTest, WrappingAndWhiteSpace) {
    const std::string words = "one two three four five six seven eight nine ten";
    // On one line when there is room; wrapped into several lines of 30px otherwise.
    EXPECT_FLOAT_EQ(size_of(words, "").y, 30.0f);
    const Vector2f narrow = size_of(words, "width: 120px");
    EXPECT_GE(narrow.y, 90.0f);
    EXPECT_FLOAT_EQ(std::fmod(narrow.y, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(size_of(words, "width: 120px; white-space: nowrap").y, 30.0f);
    // Kept line breaks: pre keeps them (and the spaces), normal does not.
    EXPECT_FLOAT_EQ(size_of("a\nb\nc", "white-space: pre").y, 90.0f);
    EXPECT_FLOAT_EQ(size_of("a\nb\nc", "white-space: pre-line").y, 90.0f);
    EXPECT_FLOAT_EQ(size_of("a\nb\nc", "").y, 30.0f);
    EXPECT_GT(width_of("a    b", "white-space: pre"), width_of("a b"));
    EXPECT_FLOAT_EQ(size_of(words, "width: 120px; white-space: pre-wrap").y, narrow.y);
    // Line breaks from markup.
    EXPECT_FLOAT_EQ(size_of("a<br/>b", "").y, 60.0f);
    EXPECT_FLOAT_EQ(size_of("a<br/>", "").y, 30.0f);
    // A word longer than the line overflows instead of breaking.
    EXPECT_FLOAT_EQ(size_of("Supercalifragilistic", "width: 20px").y, 30.0f);
}

TEST_F(TextTest, LinesNeverExceedTheWidth) {
    Document* d = show(
        "<p id='p' style='font-family: DejaVu Sans; font-size: 16px; width: 150px'>"
        "The quick <b id='b'>brown fox jumps over</b> the lazy dog again and again</p>");
    Element* b = d->element_by_id("b");
    // The bold run spans lines: its box is the bounding box of its pieces.
    const Vector2f bp = b->absolute_offset();
    const Vector2f bs = b->box_size();
    EXPECT_GE(bp.x, 0.0f);
    EXPECT_LE(bp.x + bs.x, 150.5f);
    EXPECT_GT(bs.y, 19.0f * 1.5f);
    EXPECT_EQ(context->element_at_point({bp.x + 2.0f, bp.y + bs.y - 4.0f}), b);
}

TEST_F(TextTest, TextAlignPlacesLines) {
    auto left_of = [&](const char* align) {
        Document* d = show(std::string("<div style='font-family: DejaVu Sans; font-size: 20px; width: 300px; text-align: ") +
                           align + "'><span id='s'>Hi</span></div>");
        const float x = d->element_by_id("s")->absolute_left();
        const float w = d->element_by_id("s")->box_size().x;
        context->unload_document(d);
        return std::pair<float, float>{x, w};
    };
    const auto [lx, lw] = left_of("left");
    const auto [cx, cw] = left_of("center");
    const auto [rx, rw] = left_of("right");
    EXPECT_FLOAT_EQ(lx, 0.0f);
    EXPECT_NEAR(cx, (300.0f - cw) / 2.0f, 0.01f);
    EXPECT_NEAR(rx, 300.0f - rw, 0.01f);
    (void)lw;
}

TEST_F(TextTest, FallbackFaceSuppliesMissingGlyphs) {
    // DejaVu Serif has no U+203B; DejaVu Sans does.
    const std::string mark = "\xE2\x80\xBB";
    const float sans = width_of(mark, "font-family: DejaVu Sans");
    const float serif_without = width_of(mark, "font-family: DejaVu Serif");
    shutdown();
    set_system_interface(&system);
    set_render_interface(&render);
    ASSERT_TRUE(initialise());
    context = create_context("main", {800, 600});
    ASSERT_TRUE(load_font_face(dejavu + "DejaVuSerif.ttf"));
    ASSERT_TRUE(load_font_face(dejavu + "DejaVuSans.ttf", true));
    const float serif_with = width_of(mark, "font-family: DejaVu Serif");
    EXPECT_FLOAT_EQ(serif_with, sans);
    EXPECT_NE(serif_without, sans);
}

TEST_F(TextTest, MissingFontFilesAreLoggedAndLoadingGoesOn) {
    EXPECT_FALSE(load_font_face("/no/such/font.ttf"));
    EXPECT_TRUE(system.logged("/no/such/font.ttf"));
    EXPECT_FALSE(load_font_face(dejavu + "../dejavu"));
    EXPECT_TRUE(load_font_face(dejavu + "DejaVuSansMono.ttf"));
    EXPECT_GT(width_of("x", "font-family: DejaVu Sans Mono"), 0.0f);
}

TEST_F(TextTest, VariableFontsExposeTheirWeightAxis) {
    if (!std::filesystem::exists(inter_variable)) {
        GTEST_SKIP() << "the variable test font (fonts-inter-variable) is not installed";
    }
    ASSERT_TRUE(load_font_face(inter_variable, false, "Inter Variable"));
    const std::string family = "font-family: Inter Variable; ";
    const float w400 = width_of("Settings", family + "font-weight: 400");
    const float w500 = width_of("Settings", family + "font-weight: 500");
    const float w700 = width_of("Settings", family + "font-weight: 700");
    const float w900 = width_of("Settings", family + "font-weight: 900");
    EXPECT_LT(w400, w500);
    EXPECT_LT(w500, w700);
    EXPECT_LT(w700, w900);
}

TEST_F(TextTest, FlexBaselineAlignsTheFirstLines) {
    Document* d = show(
        "<div style='display: flex; align-items: baseline; font-family: DejaVu Sans; line-height: 1'>"
        "<div id='small' style='font-size: 20px'>small</div><div id='big' style='font-size: 40px'>Big</div>"
        "<div id='boxed' style='font-size: 20px; padding-top: 10px'>pad</div></div>");
    const float small_top = d->element_by_id("small")->absolute_top();
    const float big_top = d->element_by_id("big")->absolute_top();
    const float boxed_top = d->element_by_id("boxed")->absolute_top();
    // The baseline lies the same fraction of the font size below each top.
    const float fraction = (small_top - big_top) / 20.0f;
    EXPECT_GT(fraction, 0.7f);
    EXPECT_LT(fraction, 0.95f);
    EXPECT_FLOAT_EQ(boxed_top, small_top - 10.0f);
    // Without baseline alignment both start at the top.
    d->element_by_id("small")->parent()->set_property("align-items", "flex-start");
    EXPECT_FLOAT_EQ(d->element_by_id("small")->absolute_top(), d->element_by_id("big")->absolute_top());
}

TEST_F(TextTest, SyntheticItalicKeepsTheMetrics) {
    // No italic face is loaded: the upright face is slanted, same advances.
    EXPECT_FLOAT_EQ(width_of("Hello", "font-style: italic"), width_of("Hello"));
}

}  // namespace
