// The engine's own SVG rasteriser (the svg element's reader on Windows)
// against librsvg (its reader on Linux), on the project's own pictures (the
// launcher's and every icon in assets/icons) and on the icons of the UI
// tests, at the sizes the UI draws them: the UI must look the same on both
// systems.
//
// Tolerance: pixels are compared premultiplied (what shows over a page),
// by their largest channel difference. The two compute anti-aliased edges
// differently (sample rows, curve flattening, stroke outlines), so edge
// pixels differ by up to about a tenth of full scale (seen: 30 levels on the
// hero's strokes at twice its size); inside shapes and gradients they agree
// within 2. Bound: no pixel more than 32 levels apart, at most 1 % of the
// pixels more than 8, and a mean difference under 1 level.
//
// Seen and left: for an element turned by its transform (rotate, skew),
// librsvg lays a bounding-box gradient over the turned box's upright
// bounds; this rasteriser over the element's own box, as the format says.
// None of the project's pictures has that; the sampler below turns only a
// solid shape.

#include "controls/svg_picture.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using uiengine::Colour;
using uiengine::Vector2i;
using uiengine::detail::load_svg_picture;
using uiengine::detail::parse_svg;

std::string read_asset(const std::string& name) {
    std::ifstream in(std::string(UIENGINE_TEST_ASSETS) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Difference {
    int max = 0;
    double mean = 0.0;
    double over_8 = 0.0; // share of pixels
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    std::size_t over = 0, total = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        int worst = std::abs(a[i + 3] - b[i + 3]);
        for (int c = 0; c < 3; ++c) {
            const int pa = (a[i + c] * a[i + 3] + 127) / 255, pb = (b[i + c] * b[i + 3] + 127) / 255;
            worst = std::max(worst, std::abs(pa - pb));
        }
        d.max = std::max(d.max, worst);
        d.mean += worst;
        over += worst > 8;
        ++total;
    }
    if (total > 0) {
        d.mean /= static_cast<double>(total);
        d.over_8 = static_cast<double>(over) / static_cast<double>(total);
    }
    return d;
}

const char* const ring_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                              R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/></svg>)";
const char* const caret_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                               R"(<path d="M4 8 L12 17 L20 8 Z" fill="currentColor"/></svg>)";
const char* const dot_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                             R"(<rect x="2" y="2" width="20" height="20" rx="4" fill="currentColor"/></svg>)";
// What icons drawn elsewhere use beyond the project's pictures: arcs,
// smooth curves, joins, caps, transforms, focal and user-space gradients
// with a gradient transform, group opacity.
const char* const sampler = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48" viewBox="0 0 64 48">
  <defs>
    <radialGradient id="f" cx="0.5" cy="0.5" r="0.5" fx="0.3" fy="0.3">
      <stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#0a4" stop-opacity="0.7"/>
    </radialGradient>
    <linearGradient id="d" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="64" y2="48" gradientTransform="rotate(10)">
      <stop offset="0.2" stop-color="rgb(200, 40, 90)"/><stop offset="80%" stop-color="navy"/>
    </linearGradient>
  </defs>
  <path d="M4 44 C4 20 20 4 32 4 S60 20 60 44 Z" fill="url(#d)"/>
  <path d="M8 30 a10 6 30 1 1 20 0 q 6 -8 12 0 t 12 0" fill="none" stroke="#ff0" stroke-width="3"
        stroke-linejoin="round" stroke-linecap="round"/>
  <polyline points="10,40 20,34 30,40 40,34" fill="none" stroke="#fff" stroke-width="2.5" stroke-linejoin="bevel" stroke-linecap="square"/>
  <g transform="translate(44 10) scale(1.2 0.8)" opacity="0.6">
    <ellipse cx="0" cy="0" rx="9" ry="6" fill="url(#f)" stroke="currentColor" stroke-width="1.5"/>
    <rect x="-4" y="-2" width="8" height="4" fill="#333" transform="rotate(20)"/>
  </g>
  <polygon points="52,30 60,40 48,44" fill="orange" stroke="#000" stroke-width="1" stroke-linejoin="miter"/>
</svg>)svg";

// Both pictures, for people to look at.
void dump(const std::string& name, Vector2i size, const std::vector<std::uint8_t>& ours, const std::vector<std::uint8_t>& theirs) {
    std::filesystem::create_directories("pictures");
    std::string file = "pictures/svg_" + name;
    std::replace(file.begin(), file.end(), ' ', '_');
    stbi_write_png((file + "_own.png").c_str(), size.x, size.y, 4, ours.data(), size.x * 4);
    stbi_write_png((file + "_librsvg.png").c_str(), size.x, size.y, 4, theirs.data(), size.x * 4);
}

TEST(SvgRasterAgainstLibrsvg, TheUisPicturesLookTheSame) {
    constexpr int max_difference = 32;
    struct Case {
        std::string name;
        std::string svg;
        Vector2i size;
        Colour colour;
    };
    const std::string hero = read_asset("launcher/hero.svg");
    const std::string shade = read_asset("launcher/shade.svg");
    ASSERT_FALSE(hero.empty());
    ASSERT_FALSE(shade.empty());
    const Case cases[] = {
        {"hero at its size", hero, {315, 360}, {255, 255, 255, 255}},
        {"hero at twice its size", hero, {629, 720}, {255, 255, 255, 255}},
        {"hero at half its size", hero, {158, 180}, {255, 255, 255, 255}},
        {"hero in a wider box", hero, {400, 300}, {255, 255, 255, 255}},
        {"shade at 1280 x 720", shade, {1280, 720}, {255, 255, 255, 255}},
        {"shade stretched to 640 x 480", shade, {640, 480}, {255, 255, 255, 255}},
        {"ring icon", ring_icon, {48, 48}, {200, 180, 255, 255}},
        {"ring icon, small", ring_icon, {20, 20}, {255, 255, 255, 255}},
        {"caret icon", caret_icon, {24, 24}, {255, 255, 255, 200}},
        {"rounded square", dot_icon, {48, 48}, {255, 0, 0, 255}},
        {"sampler", sampler, {64, 48}, {30, 200, 255, 255}},
        {"sampler, large", sampler, {320, 240}, {30, 200, 255, 255}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto reference = load_svg_picture(c.svg, error);
        ASSERT_TRUE(reference) << c.name << ": " << error;
        const auto own = parse_svg(c.svg, error);
        ASSERT_TRUE(own) << c.name << ": " << error;
        EXPECT_NEAR(own->intrinsic_size().x, reference->intrinsic_size().x, 1e-3) << c.name;
        EXPECT_NEAR(own->intrinsic_size().y, reference->intrinsic_size().y, 1e-3) << c.name;
        const std::vector<std::uint8_t> ours = own->rasterise(c.size, c.colour);
        const std::vector<std::uint8_t> theirs = reference->rasterise(c.size, c.colour);
        const Difference d = compare(ours, theirs);
        EXPECT_LE(d.max, max_difference) << c.name;
        EXPECT_LE(d.over_8, 0.01) << c.name;
        EXPECT_LT(d.mean, 1.0) << c.name;
        std::printf("%-32s max %3d, mean %.3f, over 8: %.3f %%\n", c.name.c_str(), d.max, d.mean, d.over_8 * 100);
        if (d.max > max_difference || d.over_8 > 0.01 || d.mean >= 1.0) {
            dump(c.name, c.size, ours, theirs);
        }
    }
}

// Every icon the pages name, at the sizes they draw them (24 dp carets, 32
// dp binding marks, 36 dp recording rings, 56 and 72 dp icon buttons) and
// in a theme's image colour. The same bound on the worst pixel as above
// (a part one of them leaves out is a full-scale difference), but looser
// shares: the icons' strokes are 2 to 6 pixels wide, so edge pixels are a
// third of what they draw, and at scales that put stroke edges on half
// pixels the two rasterisers' edge coverage differs by a few levels along
// every edge. Seen: at most 5.3 % of the pixels more than 8 levels apart and
// a mean of 1.13 (the keyboard at 36 px, worst pixel 14 levels).
TEST(SvgRasterAgainstLibrsvg, EveryIconLooksTheSame) {
    constexpr int max_difference = 32;
    constexpr double max_share_over_8 = 0.07;
    constexpr double max_mean = 1.5;
    const std::filesystem::path folder = std::filesystem::path(UIENGINE_TEST_ASSETS) / "icons";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".svg") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"Caret.svg", "Cont.svg", "Keyboard.svg", "PlusKeyboard.svg", "Question.svg", "Quit.svg",
        "RecordBorder.svg", "RecordSpinner.svg", "Reset.svg", "Trash.svg", "X.svg"};
    for (const std::string& name : expected) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is missing";
    }
    const Colour colour {242, 104, 104, 255};
    for (const std::string& name : names) {
        const std::string svg = read_asset("icons/" + name);
        std::string error;
        const auto reference = load_svg_picture(svg, error);
        ASSERT_TRUE(reference) << name << ": " << error;
        const auto own = parse_svg(svg, error);
        ASSERT_TRUE(own) << name << ": " << error;
        EXPECT_NEAR(own->intrinsic_size().x, 24.0, 1e-3) << name;
        EXPECT_NEAR(own->intrinsic_size().y, 24.0, 1e-3) << name;
        for (const int size : {24, 32, 36, 56, 72}) {
            const Vector2i pixels {size, size};
            const std::vector<std::uint8_t> ours = own->rasterise(pixels, colour);
            const std::vector<std::uint8_t> theirs = reference->rasterise(pixels, colour);
            // Something is drawn, and in the colour asked for.
            double covered = 0.0;
            std::size_t other_colour = 0;
            for (std::size_t i = 0; i + 3 < theirs.size(); i += 4) {
                covered += theirs[i + 3] / 255.0;
                if (theirs[i + 3] == 255) {
                    other_colour += std::abs(theirs[i] - colour.r) > 2 || std::abs(theirs[i + 1] - colour.g) > 2 ||
                        std::abs(theirs[i + 2] - colour.b) > 2;
                }
            }
            // At least a stroke across the picture.
            EXPECT_GT(covered, 1.5 * size) << name << " at " << size;
            EXPECT_EQ(other_colour, 0u) << name << " at " << size << ": not drawn in currentColor";
            const Difference d = compare(ours, theirs);
            const std::string label = name + " at " + std::to_string(size);
            EXPECT_LE(d.max, max_difference) << label;
            EXPECT_LE(d.over_8, max_share_over_8) << label;
            EXPECT_LT(d.mean, max_mean) << label;
            std::printf("%-32s max %3d, mean %.3f, over 8: %.3f %%\n", label.c_str(), d.max, d.mean, d.over_8 * 100);
            if (d.max > max_difference || d.over_8 > max_share_over_8 || d.mean >= max_mean) {
                dump(label, pixels, ours, theirs);
            }
        }
    }
}

} // namespace
