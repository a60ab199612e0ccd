// The svg element: a vector file rasterised at the element's pixel size
// (again when that size changes), with currentColor taken from the
// element's color and the result tinted by image-color.

#include "controls/image.h"

#include "core/engine_state.h"
#include "dom/element_state.h"
#include "render/textures.h"
#include "uiengine/painter.h"

#include "controls/svg_picture.h"

#include "uiengine/core.h"

#include <cmath>
#include <system_error>

namespace uiengine::detail {

SvgElement::SvgElement(std::string tag) : Element(std::move(tag)) {
    state_of(*this).render_hook_in_box = true;
}

SvgElement::~SvgElement() {
    release_raster();
    if (prepared_.valid()) {
        prepared_.wait();
    }
}

bool SvgElement::prepare_raster(Vector2i pixels) {
    const std::string* src = attribute("src");
    if (!src || src->empty() || pixels.x < 1 || pixels.y < 1 || prepared_.valid()) {
        return false;
    }
    std::string bytes;
    read_file(resolve_source(*this, *src), bytes);
    // currentColor is the one way the element's colour reaches the picture.
    if (bytes.empty() || bytes.find("currentColor") != std::string::npos) {
        return false;
    }
    try {
        // The thread ends with the raster; the future waits for it if the
        // element goes first.
        prepared_ = std::async(std::launch::async, [bytes = std::move(bytes), pixels] {
            std::string error;
            const std::unique_ptr<SvgPicture> picture = load_svg_picture(bytes, error);
            return picture ? picture->rasterise(pixels, Colour {}) : std::vector<std::uint8_t>();
        });
    } catch (const std::system_error&) {
        return false; // no thread now: the paint rasterises
    }
    prepared_size_ = pixels;
    return true;
}

void SvgElement::release_raster() {
    if (raster_) {
        if (RenderInterface* ri = engine().render) {
            ri->release_texture(raster_);
        }
        raster_ = 0;
    }
}

void SvgElement::on_attribute_change(const std::vector<std::string>& changed) {
    for (const auto& n : changed) {
        if (n == "src") {
            load_failed_ = false;
            loaded_path_.clear();
            release_raster();
            prepared_ = {}; // the old picture's (waits for it, if it is still being made)
            invalidate_layout();
        }
    }
}

bool SvgElement::load() {
    const std::string* src = attribute("src");
    if (load_failed_ || !src || src->empty()) {
        return false;
    }
    const std::string path = resolve_source(*this, *src);
    if (picture_ && path == loaded_path_) {
        return true;
    }
    picture_.reset();
    loaded_path_ = path;
    std::string bytes;
    read_file(path, bytes);
    std::string error;
    picture_ = load_svg_picture(bytes, error);
    if (!picture_) {
        log_message(LogType::Warning, "svg '" + path + "' could not be read: " + error);
        load_failed_ = true;
        return false;
    }
    intrinsic_ = picture_->intrinsic_size();
    return true;
}

bool SvgElement::intrinsic_size(Vector2f& size, float& ratio) {
    if (!load()) {
        return false;
    }
    size = intrinsic_;
    ratio = intrinsic_.y > 0.0f ? intrinsic_.x / intrinsic_.y : 0.0f;
    return true;
}

void SvgElement::on_render(Painter& painter) {
    if (!load()) {
        return;
    }
    const Vector2f pos = absolute_offset(BoxArea::Content);
    const Vector2f size = box_size(BoxArea::Content);
    if (!(size.x >= 1.0f) || !(size.y >= 1.0f)) {
        return;
    }
    // Rasters are capped at 4096 pixels a side; larger icons are stretched.
    const Vector2i pixels{static_cast<int>(std::ceil(std::min(size.x, 4096.0f) - 0.01f)),
                          static_cast<int>(std::ceil(std::min(size.y, 4096.0f) - 0.01f))};
    const ComputedValues& v = computed();
    const Colour colour = v.inherited.color;
    if (!raster_ || !(pixels == raster_size_) || !(colour == raster_colour_)) {
        release_raster();
        std::vector<std::uint8_t> rgba;
        // A raster prepared at another size is left unwaited for.
        if (prepared_.valid() && pixels == prepared_size_) {
            rgba = prepared_.get();
        }
        if (rgba.empty()) {
            rgba = picture_->rasterise(pixels, colour);
        }
        if (RenderInterface* ri = engine().render) {
            TextureHandle h = 0;
            if (ri->generate_texture(h, rgba.data(), pixels)) {
                raster_ = h;
            }
        }
        raster_size_ = pixels;
        raster_colour_ = colour;
    }
    if (raster_) {
        const Vector2f drawn = size.x > 4096.0f || size.y > 4096.0f
                                   ? size
                                   : Vector2f{static_cast<float>(pixels.x), static_cast<float>(pixels.y)};
        draw_textured_quad(painter, {std::round(pos.x), std::round(pos.y), drawn.x, drawn.y}, raster_, v.paint.image_color);
    }
}

}  // namespace uiengine::detail

namespace uiengine {

bool prepare_svg_raster(Element& svg, Vector2i pixels) {
    auto* element = dynamic_cast<detail::SvgElement*>(&svg);
    return element != nullptr && element->prepare_raster(pixels);
}

} // namespace uiengine
