// The img element: a texture by source name, drawn over the content box
// and tinted by image-color.

#include "controls/image.h"

#include "dom/element_state.h"
#include "render/textures.h"
#include "uiengine/painter.h"

#include <cmath>

namespace uiengine::detail {

// Shows the texture named by src, stretched over the content box. Sizing and painting both go
// through texture(), which looks the source up once, keeps it until src changes and makes sure it
// is loaded. Without a usable texture the element reports no intrinsic size and draws nothing.
ImageElement::ImageElement(std::string tag) : Element(std::move(tag)) {
    state_of(*this).render_hook_in_box = true;
}

void ImageElement::on_attribute_change(const std::vector<std::string>& changed) {
    for (const auto& n : changed) {
        if (n == "src") {
            // The next use looks up the new source, and layout runs again because its size may
            // differ.
            texture_.reset();
            invalidate_layout();
        }
    }
}

TextureSource* ImageElement::texture() {
    if (!texture_) {
        const std::string* src = attribute("src");
        if (!src || src->empty()) {
            return nullptr;
        }
        texture_ = textures().get(resolve_source(*this, *src));
    }
    // A source that fails to load stays stored but is reported as null, and is asked for again on
    // the next call.
    return textures().ensure_loaded(*texture_) ? texture_.get() : nullptr;
}

bool ImageElement::intrinsic_size(Vector2f& size, float& ratio) {
    TextureSource* t = texture();
    if (!t) {
        return false;
    }
    size = {static_cast<float>(t->size.x), static_cast<float>(t->size.y)};
    // A 200 by 100 texture gives 2; zero height gives 0 instead of a division by zero.
    ratio = t->size.y > 0 ? size.x / size.y : 0.0f;
    return true;
}

void ImageElement::on_render(Painter& painter) {
    TextureSource* t = texture();
    if (!t) {
        return;
    }
    const Vector2f pos = absolute_offset(BoxArea::Content);
    const Vector2f size = box_size(BoxArea::Content);
    if (size.x <= 0.0f || size.y <= 0.0f) {
        return;
    }
    draw_textured_quad(painter, {pos.x, pos.y, size.x, size.y}, t->handle, computed().paint.image_color);
}

void draw_textured_quad(Painter& painter, Rectangle r, TextureHandle texture, Colour tint) {
    Colour c = tint;
    // Opacity scales the tint's alpha: 200 at opacity 0.5 becomes 100.
    c.a = static_cast<std::uint8_t>(std::lround(c.a * painter.opacity()));
    // Corners are relative to the rectangle's origin, which is passed separately as the
    // translation.
    const Vertex v[4] = {{{0.0f, 0.0f}, c, {0.0f, 0.0f}},
                         {{r.width, 0.0f}, c, {1.0f, 0.0f}},
                         {{r.width, r.height}, c, {1.0f, 1.0f}},
                         {{0.0f, r.height}, c, {0.0f, 1.0f}}};
    const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    painter.draw_geometry(v, 4, idx, 6, texture, {r.x, r.y});
}

}  // namespace uiengine::detail
