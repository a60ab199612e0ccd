// The engine's own SVG rasteriser (the svg element's reader on Windows):
// sizes, refused files, and chosen pixels of small pictures whose right
// answer follows from the geometry.

#include "controls/svg_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using uiengine::Colour;
using uiengine::Vector2f;
using uiengine::Vector2i;
using uiengine::detail::parse_svg;
using uiengine::detail::SvgPicture;

struct Raster {
    int width = 0;
    std::vector<std::uint8_t> rgba;
    Colour at(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Raster draw(const std::string& svg, Vector2i size, Colour colour = {255, 255, 255, 255}) {
    std::string error;
    const std::unique_ptr<SvgPicture> picture = parse_svg(svg, error);
    EXPECT_TRUE(picture) << error << "\n" << svg;
    if (!picture) {
        return {};
    }
    Raster r {size.x, picture->rasterise(size, colour)};
    EXPECT_EQ(r.rgba.size(), static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4);
    return r;
}

std::string svg24(const std::string& body, const std::string& root_attributes = "") {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24")" + root_attributes + ">" + body +
        "</svg>";
}

::testing::AssertionResult near(Colour actual, Colour expected, int tolerance = 2) {
    const int d = std::max({std::abs(actual.r - expected.r), std::abs(actual.g - expected.g), std::abs(actual.b - expected.b),
        std::abs(actual.a - expected.a)});
    if (d <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b) << ", "
                                         << int(actual.a) << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", "
                                         << int(expected.b) << ", " << int(expected.a) << ")";
}

TEST(SvgRaster, IntrinsicSizeFromWidthAndHeightElseTheViewBox) {
    struct Case {
        const char* root;
        Vector2f size;
    } cases[] = {
        {R"(width="314.5" height="360" viewBox="0 0 192 220")", {314.5f, 360.0f}},
        {R"(width="12pt" height="1in")", {16.0f, 96.0f}},
        {R"(width="100%" height="50" viewBox="0 0 40 30")", {40.0f, 30.0f}},
        {R"(viewBox="5 5 64 32")", {64.0f, 32.0f}},
        {R"(width="10")", {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto picture = parse_svg(std::string("<svg ") + c.root + "/>", error);
        ASSERT_TRUE(picture) << c.root << ": " << error;
        EXPECT_FLOAT_EQ(picture->intrinsic_size().x, c.size.x) << c.root;
        EXPECT_FLOAT_EQ(picture->intrinsic_size().y, c.size.y) << c.root;
    }
}

TEST(SvgRaster, FilesThatAreNotPicturesAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "no root element"},
        {"<svg><rect></svg>", "</svg> closes <rect>"},
        {"<svg width=10/>", "not quoted"},
        {"<svg><!-- open", "comment is not closed"},
        {"<html/>", "<html>, not <svg>"},
        {"<svg/><svg/>", "more than one root"},
        {"<svg><g>", "<g> is not closed"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(parse_svg(c.text, error), nullptr) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

TEST(SvgRaster, FillsCoverWhatTheirGeometrySays) {
    struct Probe {
        int x, y;
        Colour colour;
    };
    struct Case {
        const char* name;
        std::string svg;
        std::vector<Probe> probes;
    };
    const Colour clear {0, 0, 0, 0}, red {255, 0, 0, 255}, white {255, 255, 255, 255};
    const Case cases[] = {
        {"rect on pixel edges, currentColor", svg24(R"(<rect x="4" y="4" width="16" height="16" fill="currentColor"/>)"),
            {{4, 4, white}, {19, 19, white}, {3, 10, clear}, {20, 10, clear}, {10, 3, clear}}},
        {"rect edge through pixel middles", svg24(R"(<rect x="4.5" y="4" width="15" height="16" fill="#ff0000"/>)"),
            {{4, 10, {255, 0, 0, 128}}, {19, 10, {255, 0, 0, 128}}, {10, 10, red}}},
        {"rounded corner leaves the corner pixel", svg24(R"(<rect x="2" y="2" width="20" height="20" rx="6" fill="red"/>)"),
            {{2, 2, clear}, {12, 2, red}, {2, 12, red}, {21, 21, clear}}},
        {"circle", svg24(R"svg(<circle cx="12" cy="12" r="8" fill="rgb(255,0,0)"/>)svg"),
            {{12, 12, red}, {5, 12, red}, {18, 12, red}, {5, 5, clear}, {20, 12, clear}}},
        {"evenodd leaves the inner square", svg24(R"(<path fill-rule="evenodd" d="M2 2H22V22H2Z M8 8H16V16H8Z" fill="red"/>)"),
            {{4, 4, red}, {12, 12, clear}}},
        {"nonzero fills the inner square of the same direction", svg24(R"(<path d="M2 2H22V22H2Z M8 8H16V16H8Z" fill="red"/>)"),
            {{4, 4, red}, {12, 12, red}}},
        {"relative path commands and a quarter arc", svg24(R"(<path d="m4 4 h8 a8 8 0 0 1 8 8 v8 h-16 z" fill="red"/>)"),
            {{5, 5, red}, {18, 18, red}, {19, 5, clear}}},
        {"transform moves the shape", svg24(R"svg(<g transform="translate(12 0)"><rect width="12" height="24" fill="red"/></g>)svg"),
            {{6, 12, clear}, {18, 12, red}}},
        {"fill none, stroke only", svg24(R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/>)"),
            {{12, 12, clear}, {12, 2, white}, {2, 12, white}, {21, 12, white}}},
        {"display none draws nothing", svg24(R"(<rect width="24" height="24" fill="red" display="none"/>)"), {{12, 12, clear}}},
        {"unknown elements are left out, the rest drawn",
            svg24(R"(<text x="0" y="10">x</text><rect width="24" height="24" style="fill: #f00"/>)"), {{12, 12, red}}},
    };
    for (const Case& c : cases) {
        const Raster r = draw(c.svg, {24, 24});
        for (const Probe& p : c.probes) {
            EXPECT_TRUE(near(r.at(p.x, p.y), p.colour)) << c.name << " at " << p.x << ", " << p.y;
        }
    }
}

TEST(SvgRaster, StrokesFollowWidthCapsAndJoins) {
    const Colour clear {0, 0, 0, 0}, white {255, 255, 255, 255};
    // A horizontal line 4 wide from x 8 to 16 at y 12: caps decide how far
    // past its ends it reaches.
    struct Case {
        const char* cap;
        int reach; // whole pixels covered past each end
    } caps[] = {{"butt", 0}, {"square", 2}, {"round", 1}};
    for (const Case& c : caps) {
        const Raster r =
            draw(svg24(std::string(R"(<path d="M8 12 H16" stroke="#fff" stroke-width="4" stroke-linecap=")") + c.cap + R"("/>)"), {24, 24});
        EXPECT_TRUE(near(r.at(12, 10), white)) << c.cap;
        EXPECT_TRUE(near(r.at(12, 13), white)) << c.cap;
        EXPECT_TRUE(near(r.at(12, 8), clear)) << c.cap;
        EXPECT_TRUE(near(r.at(12, 14), clear)) << c.cap;
        EXPECT_TRUE(near(r.at(8 - c.reach, 12), white)) << c.cap;
        EXPECT_TRUE(near(r.at(15 + c.reach, 12), white)) << c.cap;
        EXPECT_TRUE(near(r.at(6 - c.reach, 12), clear)) << c.cap;
        EXPECT_TRUE(near(r.at(17 + c.reach, 12), clear)) << c.cap;
    }
    // A right angle at (16, 8): a miter fills the outer corner square, a
    // bevel cuts it off along its diagonal, a round join covers about a
    // third of the corner pixel (17, 6).
    struct Join {
        const char* join;
        int corner_alpha_min, corner_alpha_max;
    } joins[] = {{"miter", 250, 255}, {"bevel", 0, 5}, {"round", 50, 110}};
    for (const Join& j : joins) {
        const Raster r = draw(svg24(std::string(R"(<path d="M4 8 H16 V20" fill="none" stroke="#fff" stroke-width="4" stroke-linejoin=")") +
                                  j.join + R"("/>)"),
            {24, 24});
        const int corner = r.at(17, 6).a;
        EXPECT_GE(corner, j.corner_alpha_min) << j.join;
        EXPECT_LE(corner, j.corner_alpha_max) << j.join;
        EXPECT_TRUE(near(r.at(10, 7), white)) << j.join;
        EXPECT_TRUE(near(r.at(17, 14), white)) << j.join;
        // Segments and joins overlap without adding up: the inside corner
        // is plain white, not brighter or more opaque.
        EXPECT_TRUE(near(r.at(14, 9), white)) << j.join;
    }
}

TEST(SvgRaster, OpacityAppliesToTheShapeAsAWhole) {
    // A stroke over its own fill, at half opacity: where they overlap the
    // result is the stroke at half strength, not the stroke over the fill.
    const Raster r = draw(
        svg24(R"(<rect x="4" y="4" width="16" height="16" fill="#0000ff" stroke="#ff0000" stroke-width="4" opacity="0.5"/>)"), {24, 24});
    EXPECT_TRUE(near(r.at(4, 12), {255, 0, 0, 128}));
    EXPECT_TRUE(near(r.at(12, 12), {0, 0, 255, 128}));
    // fill-opacity multiplies only the fill.
    const Raster f = draw(svg24(R"(<rect width="24" height="24" fill="#ff0000" fill-opacity="0.25"/>)"), {24, 24});
    EXPECT_TRUE(near(f.at(12, 12), {255, 0, 0, 64}));
    // A group's opacity composites its children together.
    const Raster g = draw(
        svg24(R"(<g opacity="0.5"><rect width="24" height="24" fill="#00f"/><rect width="12" height="24" fill="#f00"/></g>)"), {24, 24});
    EXPECT_TRUE(near(g.at(6, 12), {255, 0, 0, 128}));
    EXPECT_TRUE(near(g.at(18, 12), {0, 0, 255, 128}));
}

TEST(SvgRaster, GradientsRunBetweenTheirStops) {
    const std::string linear = svg24(R"(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0">)"
                                     R"(<stop offset="0" stop-color="#000000"/><stop offset="1" stop-color="#ffffff" stop-opacity="0.5"/>)"
                                     R"svg(</linearGradient></defs><rect x="4" width="16" height="24" fill="url(#g)"/>)svg");
    const Raster l = draw(linear, {24, 24});
    // Across the rectangle's box (bounding-box units), sampled at pixel
    // centres: x = 4.5 is 1/32 of the way, x = 19.5 31/32.
    EXPECT_TRUE(near(l.at(4, 12), {8, 8, 8, 251}));
    EXPECT_TRUE(near(l.at(11, 12), {120, 120, 120, 195}));
    EXPECT_TRUE(near(l.at(19, 12), {247, 247, 247, 132}));
    // A radial gradient, user space, with a middle stop and pad beyond r.
    const std::string radial = svg24(R"(<radialGradient id="r" gradientUnits="userSpaceOnUse" cx="12" cy="12" r="10">)"
                                     R"(<stop offset="0.5" stop-color="red"/><stop offset="1" stop-color="blue"/>)"
                                     R"svg(</radialGradient><rect width="24" height="24" fill="url(#r)"/>)svg");
    const Raster r = draw(radial, {24, 24});
    EXPECT_TRUE(near(r.at(12, 12), {255, 0, 0, 255}));
    EXPECT_TRUE(near(r.at(0, 0), {0, 0, 255, 255}));
    // 7.5 from the centre: three quarters: halfway from red to blue.
    EXPECT_TRUE(near(r.at(19, 12), {128, 0, 128, 255}, 3));
    // A missing gradient paints nothing; a gradient's href lends its stops.
    const Raster m = draw(svg24(R"svg(<rect width="24" height="24" fill="url(#nowhere)"/>)svg"), {24, 24});
    EXPECT_TRUE(near(m.at(12, 12), {0, 0, 0, 0}));
    const Raster h =
        draw(svg24(R"(<linearGradient id="a"><stop offset="0" stop-color="#0f0"/><stop offset="1" stop-color="#0f0"/></linearGradient>)"
                   R"svg(<linearGradient id="b" href="#a"/><rect width="24" height="24" fill="url(#b)"/>)svg"),
            {24, 24});
    EXPECT_TRUE(near(h.at(12, 12), {0, 255, 0, 255}));
}

TEST(SvgRaster, TheViewBoxIsFittedByPreserveAspectRatio) {
    // A 10 x 10 view box holding one square in its left half, drawn into 40 x 20.
    const std::string body = R"(<rect width="5" height="10" fill="red"/>)";
    struct Case {
        const char* aspect;
        int red_x, clear_x; // a red column and a clear one, at y 10
    } cases[] = {
        {"none", 19, 21},         // stretched: red over the left half
        {"xMidYMid meet", 14, 9}, // 20 x 20 centred: red from x 10 to 20
        {"xMinYMid meet", 9, 11}, // 20 x 20 at the left
        {"xMaxYMax meet", 29, 31},
    };
    for (const Case& c : cases) {
        const Raster r = draw(
            std::string(R"(<svg width="10" height="10" viewBox="0 0 10 10" preserveAspectRatio=")") + c.aspect + "\">" + body + "</svg>",
            {40, 20});
        EXPECT_TRUE(near(r.at(c.red_x, 10), {255, 0, 0, 255})) << c.aspect;
        EXPECT_TRUE(near(r.at(c.clear_x, 10), {0, 0, 0, 0})) << c.aspect;
    }
    // No viewBox: the width and height stand for one, scaled to fit.
    const Raster n = draw(R"(<svg width="10" height="10"><rect width="5" height="5" fill="red"/></svg>)", {20, 20});
    EXPECT_TRUE(near(n.at(9, 9), {255, 0, 0, 255}));
    EXPECT_TRUE(near(n.at(10, 10), {0, 0, 0, 0}));
}

} // namespace
