// The render pass over the shown documents.

#include "render/renderer.h"

#include "context/context_state.h"
#include "core/engine_state.h"
#include "render/element_painter.h"
#include "text/font_engine.h"
#include "uiengine/painter.h"

#include <algorithm>
#include <cmath>

namespace uiengine {

// Draws the shown documents of a context through the render interface and remembers what the
// interface was last told, so that unchanged scissor and transform calls are left out.
// render_context collects each document's entries, lets begin_entry select clip, transform and
// opacity, and then has paint_element draw. Painter forwards to a RenderState, so its geometry
// falls under the current entry's state and is counted. Opacity is only stored: draw passes
// vertices on unchanged, so whoever builds them has to work it in.
void Painter::draw_geometry(const Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
                            TextureHandle texture, Vector2f translation) {
    state_.draw(vertices, vertex_count, indices, index_count, texture, translation);
}

float Painter::opacity() const { return state_.opacity(); }

namespace detail {

namespace {

// A clip edge in whole pixels. Style sheets can place boxes at any float
// (margins of -1e38px, say) or overflow to infinity; such an edge is held
// within a billion pixels, far outside any target, before it becomes an int.
int clip_pixel(float edge) {
    // Converting a float outside the range of int is undefined. At this limit the widest region,
    // 1e9 - (-1e9) = 2e9, still fits a 32-bit int.
    constexpr float limit = 1.0e9f;
    if (std::isnan(edge)) {
        return 0;
    }
    return static_cast<int>(std::clamp(edge, -limit, limit));
}

} // namespace

// The interface was given a pointer to transform_, which dies with this object, so it must be
// withdrawn here.
RenderState::~RenderState() {
    if (transform_set_) {
        ri_.set_transform(nullptr);
    }
    if (scissor_on_) {
        ri_.enable_scissor_region(false);
    }
}

bool RenderState::begin_entry(const PaintEntry& entry) {
    opacity_ = entry.opacity;
    if (entry.clipped) {
        // Rounds outwards so that partly covered pixels stay visible: 10.4 to 20.2 becomes 10 to
        // 21, a width of 11.
        const int x = clip_pixel(std::floor(entry.clip.x));
        const int y = clip_pixel(std::floor(entry.clip.y));
        const int r = clip_pixel(std::ceil(entry.clip.right()));
        const int b = clip_pixel(std::ceil(entry.clip.bottom()));
        // Scissor and transform still belong to an earlier entry here, so nothing may be drawn
        // after a false return.
        if (r <= x || b <= y) {
            return false;
        }
        if (!scissor_on_) {
            ri_.enable_scissor_region(true);
            scissor_on_ = true;
        }
        const int next[4] = {x, y, r - x, b - y};
        // The region is remembered while scissoring is off, so turning it on again for the same
        // rectangle sends no new region; the interface has to keep it meanwhile.
        if (!scissor_known_ || next[0] != scissor_[0] || next[1] != scissor_[1] || next[2] != scissor_[2] ||
            next[3] != scissor_[3]) {
            ri_.set_scissor_region(next[0], next[1], next[2], next[3]);
            for (int i = 0; i < 4; ++i) {
                scissor_[i] = next[i];
            }
            scissor_known_ = true;
        }
    } else if (scissor_on_) {
        ri_.enable_scissor_region(false);
        scissor_on_ = false;
    }
    if (entry.transformed) {
        if (!transform_set_ || !(transform_ == entry.transform)) {
            transform_ = entry.transform;
            transform_set_ = true;
            ri_.set_transform(&transform_);
        }
    } else if (transform_set_) {
        transform_set_ = false;
        ri_.set_transform(nullptr);
    }
    return true;
}

void RenderState::reset_clip() {
    if (scissor_on_) {
        ri_.enable_scissor_region(false);
        scissor_on_ = false;
    }
    if (transform_set_) {
        transform_set_ = false;
        ri_.set_transform(nullptr);
    }
    opacity_ = 1.0f;
}

void RenderState::draw(const Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
                       TextureHandle texture, Vector2f translation) {
    if (vertex_count <= 0 || index_count <= 0) {
        return;
    }
    ri_.render_geometry(vertices, vertex_count, indices, index_count, texture, translation);
    ++stats_.draw_calls;
}

void render_context(Context& context) {
    RenderInterface* ri = engine().render;
    ContextState& st = context_state(context);
    // Reset before the null check, so that a missing interface reports zero draws and not the
    // previous count.
    st.stats.draw_calls = 0;
    if (!ri) {
        return;
    }
    fonts().atlas().begin_frame();
    RenderState rs(*ri, st.stats);
    // The scratch list is taken out while drawing: a render hook may hit-test.
    std::vector<PaintEntry> order = std::move(st.paint_scratch);
    for (Document* d : shown_documents(context)) {
        collect_paint_order(*d, order);
        for (const PaintEntry& entry : order) {
            if (!rs.begin_entry(entry)) {
                continue;
            }
            paint_element(rs, entry);
        }
    }
    st.paint_scratch = std::move(order);
    if (st.debugger) {
        // The last entry's clip, transform and opacity would otherwise carry over into the
        // debugger's drawing.
        rs.reset_clip();
        paint_debugger(rs, context);
    }
}

}  // namespace detail
}  // namespace uiengine
