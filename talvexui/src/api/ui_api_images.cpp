// The mod UI image exports: textures from guest pixels or file bytes, shown
// by image views under the names "?/mod_api/<id>".

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "state/image_state.h"
#include "talvex/overlays.h"
#include "talvexui/button.h"
#include "talvexui/ui_api.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_context.h"
#include "ui_api_support.h"

namespace talvexui::api {

namespace {

// Where the image exports' own fatal reports name themselves.
constexpr const char* images_file = "talvexui/src/api/ui_api_images";
constexpr int destroy_line = 42;
constexpr int set_texture_line = 116;

std::uint32_t new_texture_id() {
    detail::ImageState& images = detail::image_state();
    std::lock_guard lock(images.textures_mutex);
    const std::uint32_t id = images.next_texture_id++;
    images.live_textures.insert(id);
    return id;
}

std::string texture_name(std::uint32_t id) {
    return "?/mod_api/" + std::to_string(id);
}

// The calling thread's copy of the guest bytes, reused by its later calls.
std::vector<std::uint8_t>& thread_buffer() {
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

TALVEXUI_EXPORT(talvexui_create_texture_rgba32) {
    const std::uint32_t id = new_texture_id();
    const std::uint32_t width = call.arg(1);
    const std::uint32_t height = call.arg(2);
    const std::uint64_t size = std::uint64_t(width) * height * 4;
    // A size whose byte count does not fit in 32 bits (or is 0) makes no
    // picture the queued sizes could describe.
    if (size == 0 || size > 0xFFFFFFFFu) {
        call.fail("Fatal error in mod - invalid texture size " + std::to_string(width) + " x " + std::to_string(height), __LINE__);
    }
    std::vector<std::uint8_t>& buffer = thread_buffer();
    buffer.resize(static_cast<std::size_t>(size));
    call.bytes(call.arg(0), static_cast<std::uint32_t>(size), buffer.data());
    queue_image_from_rgba32(texture_name(id), buffer, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    call.ret(id);
}

TALVEXUI_EXPORT(talvexui_create_texture_image_bytes) {
    const std::uint32_t id = new_texture_id();
    const std::uint32_t count = call.arg(1);
    std::vector<std::uint8_t>& buffer = thread_buffer();
    buffer.resize(count);
    call.bytes(call.arg(0), count, buffer.data());
    queue_image_from_bytes(texture_name(id), buffer);
    call.ret(id);
}

TALVEXUI_EXPORT(talvexui_destroy_texture) {
    const std::uint32_t id = call.arg(0);
    {
        detail::ImageState& images = detail::image_state();
        std::lock_guard lock(images.textures_mutex);
        if (images.live_textures.erase(id) == 0) {
            mod_error("Fatal error in mod - attempted to destroy texture that doesn't exist!", "release_texture", images_file, destroy_line);
        }
    }
    // The engine's texture and the render interface's table belong to the
    // UI thread: its next frame releases them.
    queue_image_release(texture_name(id));
}

TALVEXUI_EXPORT(talvexui_create_imageview) {
    const ContextId context = call.arg_context(0);
    Element* parent = resolve_parent(call, context, call.arg(1));
    ret_resource(call, context.create_element<Image>(parent, texture_name(call.arg(2))));
}

TALVEXUI_EXPORT(talvexui_set_imageview_texture) {
    constexpr const char* message = "Fatal error in mod - attempted to set texture of non-element";
    const std::uint32_t id = call.arg(0);
    if (id == id_none) {
        mod_error(message, call.name(), images_file, set_texture_line);
    }
    Style* resource = resolve_resource(id);
    if (!resource->is_element()) {
        mod_error(message, call.name(), images_file, set_texture_line);
    }
    static_cast<Element*>(resource)->set_src(texture_name(call.arg(1)));
}

} // namespace

const std::vector<Export>& image_exports() {
    static const std::vector<Export> exports = {
        {"talvexui_create_texture_rgba32", talvexui_create_texture_rgba32},
        {"talvexui_create_texture_image_bytes", talvexui_create_texture_image_bytes},
        {"talvexui_destroy_texture", talvexui_destroy_texture},
        {"talvexui_create_imageview", talvexui_create_imageview},
        {"talvexui_set_imageview_texture", talvexui_set_imageview_texture},
    };
    return exports;
}

} // namespace talvexui::api

namespace talvexui {

void register_image_exports() {
    for (const api::Export& entry : api::image_exports()) {
        talvex::overlays::register_export(entry.name, entry.function);
    }
}

} // namespace talvexui
