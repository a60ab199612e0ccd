// The svg element: a vector file rasterised by librsvg at the element's
// pixel size (again when that size changes), with currentColor taken from
// the element's color and the result tinted by image-color.

#include "controls/image.h"

#include "core/engine_state.h"
#include "render/textures.h"
#include "uiengine/painter.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace uiengine::detail {

SvgElement::SvgElement(std::string tag) : Element(std::move(tag)) {}

SvgElement::~SvgElement() {
    release_raster();
    if (handle_) {
        g_object_unref(handle_);
    }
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
    if (handle_ && path == loaded_path_) {
        return true;
    }
    if (handle_) {
        g_object_unref(handle_);
        handle_ = nullptr;
    }
    loaded_path_ = path;
    std::string bytes;
    read_file(path, bytes);
    GError* error = nullptr;
    if (!bytes.empty()) {
        handle_ = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &error);
    }
    if (!handle_) {
        log_message(LogType::Warning, "svg '" + path + "' could not be read" +
                                          (error ? std::string(": ") + error->message : std::string()));
        if (error) {
            g_error_free(error);
        }
        load_failed_ = true;
        return false;
    }
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &h)) {
        gboolean has_w, has_h, has_box;
        RsvgLength lw, lh;
        RsvgRectangle box;
        rsvg_handle_get_intrinsic_dimensions(handle_, &has_w, &lw, &has_h, &lh, &has_box, &box);
        if (has_box) {
            w = box.width;
            h = box.height;
        }
    }
    intrinsic_ = {static_cast<float>(w), static_cast<float>(h)};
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
        char css[96];
        std::snprintf(css, sizeof css, "svg { color: rgba(%d, %d, %d, %.4f); }", colour.r, colour.g, colour.b,
                      colour.a / 255.0);
        GError* error = nullptr;
        rsvg_handle_set_stylesheet(handle_, reinterpret_cast<const guint8*>(css), std::strlen(css), &error);
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.x, pixels.y);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(pixels.x), static_cast<double>(pixels.y)};
        rsvg_handle_render_document(handle_, cr, &viewport, &error);
        if (error) {
            g_error_free(error);
        }
        cairo_surface_flush(surface);
        // Cairo keeps premultiplied native-endian ARGB; the render interface takes straight RGBA.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels.x) * static_cast<std::size_t>(pixels.y) * 4);
        for (int y = 0; y < pixels.y; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < pixels.x; ++x) {
                const std::uint32_t p = row[x];
                const std::uint32_t a = p >> 24;
                std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.x) + static_cast<std::size_t>(x)) * 4];
                if (a == 0) {
                    out[0] = out[1] = out[2] = out[3] = 0;
                    continue;
                }
                out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a));
                out[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a));
                out[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a));
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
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
