#pragma once
// The images' area of the UI process state (ui_api_images.cpp, ui_app.cpp,
// image_upload.cpp, render_interface.cpp): the mod textures, the image
// releases handed to the UI thread, the installed uploader and the UI
// layer's sample count.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "talvexui/image_upload.h"

namespace talvexui::detail {

inline constexpr std::uint32_t product_ui_layer_sample_count = 8;

struct ImageState {
    // Mod textures: ids handed out in order from 0, and the ones not yet
    // destroyed.
    std::mutex textures_mutex;
    std::uint32_t next_texture_id = 0;
    std::unordered_set<std::uint32_t> live_textures;

    // Image names to release at the next UI frame (any thread adds).
    std::mutex releases_mutex;
    std::vector<std::string> pending_releases;

    // The uploader in use instead of the renderer's; null: the renderer's.
    std::atomic<ImageUploader*> installed_uploader {nullptr};
    // The sample count the UI layer asks the device for; tests lower it.
    std::atomic<std::uint32_t> ui_layer_sample_count {product_ui_layer_sample_count};
};

ImageState& image_state();

} // namespace talvexui::detail
