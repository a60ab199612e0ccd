#pragma once
// The render pass: paints the shown documents of a context through the
// render interface, keeping transform and scissor calls to the changes.

#include "render/paint_order.h"
#include "uiengine/context.h"
#include "uiengine/interfaces.h"

namespace uiengine::detail {

class RenderState {
public:
    RenderState(RenderInterface& ri, ContextStatistics& stats) : ri_(ri), stats_(stats) {}
    ~RenderState();

    // Selects the transform and scissor of an entry. False when the entry is
    // clipped away entirely.
    bool begin_entry(const PaintEntry& entry);
    void draw(const Vertex* vertices, int vertex_count, const std::uint32_t* indices, int index_count,
              TextureHandle texture, Vector2f translation);
    // Draws without clipping (overlays of the debugger).
    void reset_clip();
    float opacity() const { return opacity_; }
    RenderInterface& interface() { return ri_; }

private:
    RenderInterface& ri_;
    ContextStatistics& stats_;
    bool transform_set_ = false;
    Matrix4f transform_;
    bool scissor_on_ = false;
    bool scissor_known_ = false;
    int scissor_[4] = {0, 0, 0, 0};
    float opacity_ = 1.0f;
};

void render_context(Context& context);

}  // namespace uiengine::detail
