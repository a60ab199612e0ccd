// The base exports to mods.
#include "shell/base_exports.h"

#include "nucleon/graphics_config.h"
#include "talvex/arith.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>
#include <atomic>

namespace shell {

namespace {

std::atomic<WindowSizeQuery*> g_window_size_query {nullptr};

} // namespace

void set_window_size_query(WindowSizeQuery* query) {
    g_window_size_query.store(query);
}

void window_size_in_pixels(std::int32_t* width, std::int32_t* height) {
    *width = 0;
    *height = 0;
    if (WindowSizeQuery* query = g_window_size_query.load()) {
        query(width, height);
    }
}

void register_base_exports() {
    talvex::overlays::register_export("talvex_get_window_resolution", talvex_get_window_resolution);
    talvex::overlays::register_export("talvex_get_target_aspect_ratio", talvex_get_target_aspect_ratio);
    talvex::overlays::register_export("talvex_get_target_framerate", talvex_get_target_framerate);
}

} // namespace shell

TALVEX_ROUTINE(talvex_get_window_resolution) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    shell::window_size_in_pixels(&width, &height);
    talvex::store_u32(rdram, talvex::a0(ctx), static_cast<std::uint32_t>(width));
    talvex::store_u32(rdram, talvex::a1(ctx), static_cast<std::uint32_t>(height));
}

TALVEX_ROUTINE(talvex_get_target_aspect_ratio) {
    (void)rdram;
    const float own = talvex::f12(ctx);
    float target = own;
    // "Expand": draw for the window's ratio when it is wider.
    using nucleon::renderer::AspectRatioOption;
    if (AspectRatioOption {nucleon::renderer::get_graphics_config().ar_option} == AspectRatioOption::Expand) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        shell::window_size_in_pixels(&width, &height);
        // A window with no height (minimised, or no window yet) has no ratio
        // to expand to.
        if (height > 0) {
            target = std::max(own, static_cast<float>(width) / static_cast<float>(height));
        }
    }
    talvex::ret_f32(ctx, target);
}

TALVEX_ROUTINE(talvex_get_target_framerate) {
    (void)rdram;
    const auto frames = static_cast<std::int32_t>(talvex::a0(ctx));
    // A game frame of zero video frames is a mod's mistake: it gets the
    // undivided rate rather than a division by zero.
    const std::int32_t original = frames == 0 ? shell::original_framerate : talvex::div_s32(shell::original_framerate, frames).quotient;
    talvex::ret_u32(ctx, nucleon::get_target_framerate(static_cast<std::uint32_t>(original)));
}
