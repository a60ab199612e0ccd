// Glyph quads from the atlas, one draw call per page.

#include "render/text_painter.h"

#include <cmath>

namespace uiengine::detail {

// Builds a textured quad for each usable glyph, groups the quads by atlas page and draws each
// group with one call. The rounded base point is passed as the translation, so the vertices stay
// relative to it. Glyphs without a font or a valid atlas entry are skipped, and the colour is used
// as given, without reading the painter's opacity.
void draw_glyphs(Painter& painter, const std::vector<PositionedGlyph>& glyphs, Vector2f origin, Colour colour,
                 float clip_left, float clip_right) {
    if (colour.a == 0 || glyphs.empty()) {
        return;
    }
    GlyphAtlas& atlas = fonts().atlas();
    struct Batch {
        int page;
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
    };
    std::vector<Batch> batches;  // usually one page
    const float inv = 1.0f / static_cast<float>(GlyphAtlas::page_size);
    // Whole pixels keep the glyph bitmaps sharp.
    const Vector2f base{std::round(origin.x), std::round(origin.y)};
    for (const auto& g : glyphs) {
        if (!g.font) {
            continue;
        }
        const GlyphEntry& e = g.font->glyph(g.glyph, atlas);
        if (!e.valid) {
            continue;
        }
        // Rounds the window position, then goes back to base-relative. With an origin of 10.4, a
        // glyph at 3.3 and a bearing of 1, base is 10, 13.3 rounds to 13, and x is 13 + 1 - 10 =
        // 4, drawn at 14.
        const float x = std::round(base.x + g.x) + static_cast<float>(e.bearing_x) - base.x;
        const float y = std::round(base.y + g.y) - static_cast<float>(e.bearing_y) - base.y;
        const float w = static_cast<float>(e.width);
        const float h = static_cast<float>(e.height);
        // Drops whole glyphs and never cuts one. The half pixel allows for the rounding above: a
        // field edge at 99.5 keeps a glyph that snapped to 99.
        if (base.x + x < clip_left - 0.5f || base.x + x + w > clip_right + 0.5f) {
            continue;
        }
        Batch* found = nullptr;
        for (auto& candidate : batches) {
            if (candidate.page == e.page) {
                found = &candidate;
            }
        }
        if (!found) {
            batches.push_back({e.page, {}, {}});
            // Taken after push_back, which may move the batches, and not kept past this glyph.
            found = &batches.back();
            found->vertices.reserve(glyphs.size() * 4);
            found->indices.reserve(glyphs.size() * 6);
        }
        Batch& b = *found;
        const auto first = static_cast<std::uint32_t>(b.vertices.size());
        const float u0 = static_cast<float>(e.x) * inv, v0 = static_cast<float>(e.y) * inv;
        const float u1 = static_cast<float>(e.x + e.width) * inv, v1 = static_cast<float>(e.y + e.height) * inv;
        b.vertices.push_back({{x, y}, colour, {u0, v0}});
        b.vertices.push_back({{x + w, y}, colour, {u1, v0}});
        b.vertices.push_back({{x + w, y + h}, colour, {u1, v1}});
        b.vertices.push_back({{x, y + h}, colour, {u0, v1}});
        // Two triangles share the diagonal from corner 0 to 2. The second quad starts at 4 and
        // gives 4, 5, 6, 4, 6, 7.
        for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) {
            b.indices.push_back(first + k);
        }
    }
    for (auto& b : batches) {
        const TextureHandle tex = atlas.texture(b.page);
        if (!tex) {
            continue;
        }
        painter.draw_geometry(b.vertices.data(), static_cast<int>(b.vertices.size()), b.indices.data(),
                              static_cast<int>(b.indices.size()), tex, base);
    }
}

}  // namespace uiengine::detail
