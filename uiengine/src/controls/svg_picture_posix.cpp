// The svg element's pictures on Linux: read and rasterised by librsvg into
// a cairo image surface.

#include "controls/svg_picture.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace uiengine::detail {
namespace {

// Owns one reference to the librsvg handle and drops it on destruction. Copying is disabled, since
// two copies would release the same reference twice.
class RsvgPicture final : public SvgPicture {
public:
    explicit RsvgPicture(RsvgHandle* handle) : handle_(handle) {}
    ~RsvgPicture() override { g_object_unref(handle_); }
    RsvgPicture(const RsvgPicture&) = delete;
    RsvgPicture& operator=(const RsvgPicture&) = delete;

    Vector2f intrinsic_size() const override {
        gdouble w = 0, h = 0;
        // Fails when the size cannot be turned into pixels, as with a width of 100%. The viewBox
        // then decides: "0 0 24 16" gives 24 x 16, and no viewBox gives 0 x 0.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &h)) {
            gboolean has_w, has_h, has_box;
            RsvgLength lw, lh;
            RsvgRectangle box;
            rsvg_handle_get_intrinsic_dimensions(handle_, &has_w, &lw, &has_h, &lh, &has_box, &box);
            w = has_box ? box.width : 0.0;
            h = has_box ? box.height : 0.0;
        }
        return {static_cast<float>(w), static_cast<float>(h)};
    }

    std::vector<std::uint8_t> rasterise(Vector2i pixels, Colour colour) override {
        char css[96];
        // The colour goes in as CSS on the root, with alpha scaled to 0..1: 255, 0, 0 with alpha
        // 128 becomes rgba(255, 0, 0, 0.5020).
        std::snprintf(css, sizeof css, "svg { color: rgba(%d, %d, %d, %.4f); }", colour.r, colour.g, colour.b, colour.a / 255.0);
        GError* error = nullptr;
        rsvg_handle_set_stylesheet(handle_, reinterpret_cast<const guint8*>(css), std::strlen(css), &error);
        // A rejected stylesheet does not stop the drawing. The pointer must be null again before
        // the next call may report through it.
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.x, pixels.y);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport {0.0, 0.0, static_cast<double>(pixels.x), static_cast<double>(pixels.y)};
        rsvg_handle_render_document(handle_, cr, &viewport, &error);
        // A failed render is dropped too, and the caller still gets a buffer of full size with
        // whatever was drawn.
        if (error) {
            g_error_free(error);
        }
        // Pending drawing must reach memory before the pixels are read directly.
        cairo_surface_flush(surface);
        // Cairo keeps premultiplied native-endian ARGB; the element takes straight RGBA.
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Starts zero-filled, so the fully transparent pixels skipped below stay 0, 0, 0, 0.
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels.x) * static_cast<std::size_t>(pixels.y) * 4);
        for (int y = 0; y < pixels.y; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            for (int x = 0; x < pixels.x; ++x) {
                const std::uint32_t p = row[x];
                const std::uint32_t a = p >> 24;
                std::uint8_t* out =
                    &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.x) + static_cast<std::size_t>(x)) * 4];
                // Also keeps the divisions below from dividing by zero.
                if (a == 0) {
                    continue;
                }
                // Undoes the premultiplication, with a / 2 added to round to nearest: red 64 at
                // alpha 128 gives (16320 + 64) / 128 = 128. The cap holds the result in a byte if
                // a channel exceeds its alpha.
                out[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a));
                out[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a));
                out[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a));
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
        cairo_destroy(cr);
        // The pixel pointer belongs to the surface, so this has to wait until the copy is done.
        cairo_surface_destroy(surface);
        return rgba;
    }

private:
    RsvgHandle* handle_;
};

} // namespace

// Empty input never reaches librsvg, which leaves gerror null and selects the fixed message.
std::unique_ptr<SvgPicture> load_svg_picture(std::string_view bytes, std::string& error) {
    GError* gerror = nullptr;
    RsvgHandle* handle = nullptr;
    if (!bytes.empty()) {
        handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &gerror);
    }
    if (!handle) {
        // The message is copied into the string before the GError that holds it is freed.
        error = gerror ? gerror->message : "the file is empty";
        if (gerror) {
            g_error_free(gerror);
        }
        return nullptr;
    }
    return std::make_unique<RsvgPicture>(handle);
}

} // namespace uiengine::detail
