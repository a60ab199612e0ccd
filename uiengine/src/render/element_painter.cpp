// Painting one element: background and border (per-corner radii, per-side
// widths and colours), text, the element's own content, and the debugging
// outline.
//
// The background fills the padding box; the border ring lies around it.
// Corners are elliptical arcs; where two sides of different colour meet,
// the colour changes halfway round the corner.

#include "render/element_painter.h"

#include "context/context_state.h"
#include "dom/element_state.h"
#include "layout/layout_internal.h"
#include "style/style_engine.h"
#include "render/text_painter.h"
#include "text/text_layout.h"
#include "uiengine/painter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace uiengine::detail {

namespace {

constexpr float pi = 3.14159265358979f;

Colour with_opacity(Colour c, float opacity) {
    c.a = static_cast<std::uint8_t>(std::lround(static_cast<float>(c.a) * std::clamp(opacity, 0.0f, 1.0f)));
    return c;
}

struct RimPoint {
    Vector2f outer;
    Vector2f inner;
    Colour colour;
};

// Builds background and border geometry for a box of size `size` at the
// origin.
void box_geometry(const LayoutBox& box, const ComputedValues& v, float dp, float opacity, std::vector<Vertex>& verts,
                  std::vector<std::uint32_t>& idx) {
    const float w = box.size.x;
    const float h = box.size.y;
    if (w <= 0.0f || h <= 0.0f) {
        return;
    }
    const float bw[4] = {box.border.top, box.border.right, box.border.bottom, box.border.left};
    // Corner radii (top-left, top-right, bottom-right, bottom-left), scaled
    // down together when adjacent radii do not fit a side.
    Vector2f r[4];
    for (int i = 0; i < 4; ++i) {
        const LengthValue& l = v.paint.border_radius[i];
        r[i] = {std::max(0.0f, resolve(l, w, dp)), std::max(0.0f, resolve(l, h, dp))};
    }
    float f = 1.0f;
    auto fit = [&](float side, float a, float b) {
        if (a + b > side && a + b > 0.0f) {
            f = std::min(f, side / (a + b));
        }
    };
    fit(w, r[0].x, r[1].x);
    fit(w, r[3].x, r[2].x);
    fit(h, r[0].y, r[3].y);
    fit(h, r[1].y, r[2].y);
    for (auto& c : r) {
        c = c * f;
    }
    const Colour bg = with_opacity(v.paint.background_color, opacity);
    Colour side[4];
    bool any_border = false;
    for (int i = 0; i < 4; ++i) {
        side[i] = with_opacity(v.paint.border_color[i], opacity);
        any_border = any_border || (bw[i] > 0.0f && side[i].a > 0);
    }
    if (bg.a == 0 && !any_border) {
        return;
    }

    // Corners in clockwise order with the sides before and after them:
    // top-left (left -> top), top-right (top -> right), bottom-right
    // (right -> bottom), bottom-left (bottom -> left).
    struct Corner {
        Vector2f point;
        Vector2f dir;  // towards the inside
        int before, after;
        float start_angle;
    };
    const Corner corners[4] = {
        {{0.0f, 0.0f}, {1.0f, 1.0f}, 3, 0, pi},
        {{w, 0.0f}, {-1.0f, 1.0f}, 0, 1, 1.5f * pi},
        {{w, h}, {-1.0f, -1.0f}, 1, 2, 0.0f},
        {{0.0f, h}, {1.0f, -1.0f}, 2, 3, 0.5f * pi},
    };
    std::vector<RimPoint> rim;
    for (int k = 0; k < 4; ++k) {
        const Corner& c = corners[k];
        // Border widths along x and y at this corner.
        const float bx = (k == 0 || k == 3) ? bw[3] : bw[1];
        const float by = (k == 0 || k == 1) ? bw[0] : bw[2];
        const Vector2f rad = r[k];
        const Vector2f outer_centre{c.point.x + c.dir.x * rad.x, c.point.y + c.dir.y * rad.y};
        const Vector2f inner_centre{c.point.x + c.dir.x * std::max(rad.x, bx), c.point.y + c.dir.y * std::max(rad.y, by)};
        const Vector2f inner_rad{std::max(0.0f, rad.x - bx), std::max(0.0f, rad.y - by)};
        const int segments = (rad.x > 0.0f && rad.y > 0.0f)
                                 ? std::clamp(static_cast<int>(std::ceil(std::max(rad.x, rad.y) / 2.0f)), 2, 24)
                                 : 0;
        auto point_at = [&](float angle) {
            const float cx = std::cos(angle), sy = std::sin(angle);
            return RimPoint{{outer_centre.x + cx * rad.x, outer_centre.y + sy * rad.y},
                            {inner_centre.x + cx * inner_rad.x, inner_centre.y + sy * inner_rad.y},
                            {}};
        };
        const float mid = c.start_angle + 0.25f * pi;
        if (!segments) {
            RimPoint p = point_at(mid);
            p.colour = side[c.before];
            rim.push_back(p);
            p.colour = side[c.after];
            rim.push_back(p);
            continue;
        }
        float previous = c.start_angle;
        for (int j = 0; j <= segments; ++j) {
            const float a = c.start_angle + 0.5f * pi * static_cast<float>(j) / static_cast<float>(segments);
            if (j > 0 && previous < mid && a > mid + 1e-5f) {
                RimPoint m = point_at(mid);
                m.colour = side[c.before];
                rim.push_back(m);
                m.colour = side[c.after];
                rim.push_back(m);
            }
            RimPoint p = point_at(a);
            if (std::fabs(a - mid) <= 1e-5f) {
                p.colour = side[c.before];
                rim.push_back(p);
                p.colour = side[c.after];
                rim.push_back(p);
            } else {
                p.colour = a < mid ? side[c.before] : side[c.after];
                rim.push_back(p);
            }
            previous = a;
        }
    }

    // Background: a fan over the inner contour (the padding box).
    if (bg.a > 0) {
        Vector2f centre;
        for (const auto& p : rim) {
            centre += p.inner;
        }
        centre = centre * (1.0f / static_cast<float>(rim.size()));
        const auto base = static_cast<std::uint32_t>(verts.size());
        verts.push_back({centre, bg, {}});
        for (const auto& p : rim) {
            verts.push_back({p.inner, bg, {}});
        }
        const auto n = static_cast<std::uint32_t>(rim.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            idx.push_back(base);
            idx.push_back(base + 1 + i);
            idx.push_back(base + 1 + (i + 1) % n);
        }
    }
    // Border: quads between successive rim points of one colour.
    if (any_border) {
        const auto base = static_cast<std::uint32_t>(verts.size());
        for (const auto& p : rim) {
            verts.push_back({p.outer, p.colour, {}});
            verts.push_back({p.inner, p.colour, {}});
        }
        const auto n = static_cast<std::uint32_t>(rim.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t j = (i + 1) % n;
            if (!(rim[i].colour == rim[j].colour) || rim[i].colour.a == 0) {
                continue;
            }
            const std::uint32_t o0 = base + 2 * i, i0 = o0 + 1, o1 = base + 2 * j, i1 = o1 + 1;
            idx.insert(idx.end(), {o0, o1, i0, i0, o1, i1});
        }
    }
}

void paint_text(RenderState& rs, const PaintEntry& entry, const ElementState& s) {
    if (!s.text_layout || !entry.element->parent()) {
        return;
    }
    const ElementState& parent = state_of(*entry.element->parent());
    if (parent.computed.inherited.visibility != style::Visibility::Visible) {
        return;
    }
    const Colour colour = with_opacity(parent.computed.inherited.color, rs.opacity());
    // Runs are relative to the parent's border box; the entry position is
    // the parent's border box plus the node's zero offset. All runs of the
    // node go out together, one draw per atlas page.
    std::vector<PositionedGlyph> glyphs;
    for (const auto& run : s.text_layout->runs) {
        const Vector2f at{std::round(run.origin.x), std::round(run.origin.y)};
        for (const auto& g : run.glyphs) {
            glyphs.push_back({g.font, g.glyph, at.x + g.x, at.y + g.y});
        }
    }
    Painter painter(rs);
    draw_glyphs(painter, glyphs, entry.position, colour);
}

// Whether what the engine paints for an entry (its background and border,
// or its glyphs) lies wholly outside the entry's clip. Scrolled lists hold
// many entries out of view; their geometry would be built only for the
// scissor to drop it. The bounds are conservative: the border box (or its
// line pieces) grown by two pixels for rounding, and for text each run's pen
// positions grown by twice the largest font size the run uses, which covers
// any glyph's bearing and extent.
bool outside_clip(const PaintEntry& entry, const ElementState& s) {
    if (!entry.clipped) {
        return false;
    }
    const Vector2f parent_origin = entry.position - s.box.offset;
    bool any = false;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    const auto add = [&](float l, float t, float r, float b) {
        left = any ? std::min(left, l) : l;
        top = any ? std::min(top, t) : t;
        right = any ? std::max(right, r) : r;
        bottom = any ? std::max(bottom, b) : b;
        any = true;
    };
    if (s.is_text) {
        if (!s.text_layout) {
            return false;
        }
        for (const auto& run : s.text_layout->runs) {
            if (run.glyphs.empty()) {
                continue;
            }
            float size = 0.0f;
            Vector2f low;
            Vector2f high;
            bool first = true;
            for (const auto& g : run.glyphs) {
                if (g.font) {
                    size = std::max(size, g.font->size());
                }
                low = first ? Vector2f {g.x, g.y} : Vector2f {std::min(low.x, g.x), std::min(low.y, g.y)};
                high = first ? Vector2f {g.x, g.y} : Vector2f {std::max(high.x, g.x), std::max(high.y, g.y)};
                first = false;
            }
            const float m = 2.0f * size + 1.0f;
            const Vector2f at = entry.position + run.origin;
            add(at.x + low.x - m, at.y + low.y - m, at.x + high.x + m, at.y + high.y + m);
        }
    } else if (!s.box.fragments.empty()) {
        for (const auto& f : s.box.fragments) {
            add(parent_origin.x + f.x - 2.0f, parent_origin.y + f.y - 2.0f, parent_origin.x + f.right() + 2.0f,
                parent_origin.y + f.bottom() + 2.0f);
        }
    } else {
        add(entry.position.x - 2.0f, entry.position.y - 2.0f, entry.position.x + s.box.size.x + 2.0f,
            entry.position.y + s.box.size.y + 2.0f);
    }
    if (!any) {
        return false;
    }
    Rectangle bounds {left, top, right - left, bottom - top};
    if (entry.transformed) {
        bounds = transformed_bounds(bounds, entry.transform);
    }
    // NaN bounds compare false everywhere: such an entry is painted.
    return bounds.right() < entry.clip.x || bounds.x > entry.clip.right() || bounds.bottom() < entry.clip.y ||
        bounds.y > entry.clip.bottom();
}

} // namespace

void paint_element(RenderState& rs, const PaintEntry& entry) {
    Element& e = *entry.element;
    const ElementState& s = state_of(e);
    const bool out_of_view = outside_clip(entry, s);
    if (s.is_text) {
        if (!out_of_view) {
            paint_text(rs, entry, s);
        }
        return;
    }
    if (s.computed.inherited.visibility != style::Visibility::Visible) {
        return;
    }
    if (out_of_view && s.render_hook_in_box) {
        return;
    }
    const float dp = dp_ratio_of(e);
    std::vector<Vertex> verts;
    std::vector<std::uint32_t> idx;
    if (out_of_view) {
        // The element's own drawing may reach beyond its box.
    } else if (!s.box.fragments.empty()) {
        // An inline element: one box per line piece.
        const Vector2f parent_origin = entry.position - s.box.offset;
        for (const auto& f : s.box.fragments) {
            LayoutBox piece = s.box;
            piece.size = {f.width, f.height};
            verts.clear();
            idx.clear();
            box_geometry(piece, s.computed, dp, rs.opacity(), verts, idx);
            rs.draw(verts.data(), static_cast<int>(verts.size()), idx.data(), static_cast<int>(idx.size()), 0,
                    parent_origin + Vector2f{f.x, f.y});
        }
    } else {
        box_geometry(s.box, s.computed, dp, rs.opacity(), verts, idx);
        const Vector2f at = entry.transformed ? entry.position
                                              : Vector2f{std::round(entry.position.x), std::round(entry.position.y)};
        rs.draw(verts.data(), static_cast<int>(verts.size()), idx.data(), static_cast<int>(idx.size()), 0, at);
    }
    Painter painter(rs);
    ElementAccess::render_hook(e, painter);
}

namespace {

void outline(RenderState& rs, Rectangle r, Colour c) {
    const float t = 1.0f;
    const Rectangle edges[4] = {{r.x, r.y, r.width, t}, {r.x, r.bottom() - t, r.width, t},
                                {r.x, r.y, t, r.height}, {r.right() - t, r.y, t, r.height}};
    for (const auto& e : edges) {
        const Vertex v[4] = {{{e.x, e.y}, c, {}}, {{e.right(), e.y}, c, {}}, {{e.right(), e.bottom()}, c, {}},
                             {{e.x, e.bottom()}, c, {}}};
        const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        rs.draw(v, 4, idx, 6, 0, {});
    }
}

void fill(RenderState& rs, Rectangle e, Colour c) {
    const Vertex v[4] = {{{e.x, e.y}, c, {}}, {{e.right(), e.y}, c, {}}, {{e.right(), e.bottom()}, c, {}},
                         {{e.x, e.bottom()}, c, {}}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    rs.draw(v, 4, idx, 6, 0, {});
}

}  // namespace

void paint_debugger(RenderState& rs, Context& context) {
    Element* e = context.hover_element();
    if (!e) {
        return;
    }
    const Vector2f border = e->absolute_offset(BoxArea::Border);
    const Vector2f bsize = e->box_size(BoxArea::Border);
    const Vector2f margin = e->absolute_offset(BoxArea::Margin);
    const Vector2f msize = e->box_size(BoxArea::Margin);
    const Vector2f content = e->absolute_offset(BoxArea::Content);
    const Vector2f csize = e->box_size(BoxArea::Content);
    outline(rs, {content.x, content.y, csize.x, csize.y}, {0, 160, 255, 200});
    outline(rs, {margin.x, margin.y, msize.x, msize.y}, {255, 160, 0, 200});
    outline(rs, {border.x, border.y, bsize.x, bsize.y}, {255, 0, 64, 255});

    char line[256];
    std::snprintf(line, sizeof line, "<%s%s%s>  border %.1f x %.1f  content %.1f x %.1f", e->tag().c_str(),
                  e->id().empty() ? "" : " #", e->id().c_str(), bsize.x, bsize.y, csize.x, csize.y);
    FontInstance* font = fonts().instance("", 400, false, 14.0f);
    if (!font) {
        return;
    }
    std::vector<ShapedGlyph> shaped;
    fonts().shape(font, line, 0.0f, shaped);
    std::vector<PositionedGlyph> glyphs;
    float pen = 0.0f;
    for (const auto& g : shaped) {
        glyphs.push_back({g.font, g.glyph, pen + g.x_offset, -g.y_offset});
        pen += g.advance;
    }
    const float height = font->ascent() + font->descent() + 6.0f;
    float y = border.y + bsize.y + 4.0f;
    if (y + height > static_cast<float>(context.dimensions().y)) {
        y = std::max(0.0f, border.y - height - 4.0f);
    }
    const float x = std::clamp(border.x, 0.0f, std::max(0.0f, static_cast<float>(context.dimensions().x) - pen - 8.0f));
    fill(rs, {x, y, pen + 8.0f, height}, {16, 16, 24, 230});
    Painter painter(rs);
    draw_glyphs(painter, glyphs, {x + 4.0f, y + 3.0f + font->ascent()}, {255, 255, 255, 255});
}

}  // namespace uiengine::detail
