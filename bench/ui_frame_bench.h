#pragma once
// What the UI frame benchmarks share: the thread's CPU clock, the length of
// one 60 Hz frame, a render interface that takes the meshes and textures the
// engine hands over and keeps nothing but counts, a 1920 x 1080 target, and
// the check that the UI's fonts loaded.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "null_render_interface.h"
#include "talvexui/ui_app.h"
#include "talvexui/ui_state.h"
#include "uiengine/interfaces.h"
#include "vantil/render_interface.h"

namespace ui_frame_bench {

inline constexpr std::uint64_t frame_60hz_ns = 16'666'667;

inline std::uint64_t thread_cpu_ns() {
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

// Counts the draws and their vertices; images load as 256 x 256 textures.
class CountingRenderInterface final : public talvexui::test::NullRenderInterface {
public:
    void render_geometry(
        const uiengine::Vertex*, int vertex_count, const std::uint32_t*, int, uiengine::TextureHandle, uiengine::Vector2f) override {
        ++draws;
        vertices += static_cast<std::uint64_t>(vertex_count);
    }
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string&) override {
        handle = 1;
        dimensions = {256, 256};
        return true;
    }
    std::uint64_t draws = 0;
    std::uint64_t vertices = 0;
};

class FullHdFramebuffer final : public vantil::RenderFramebuffer {
public:
    std::uint32_t getWidth() const override { return 1920; }
    std::uint32_t getHeight() const override { return 1080; }
    bool isValid() const override { return true; }
};

// Reports an error on `state` unless the UI state made last (by init_hook)
// loaded the primary font and every other font registered beside it: without
// them no text is drawn and a frame's time is no figure of the UI's frame.
// After the error the timed loop does not run. The optional emoji and
// controller-glyph fonts are not asked for.
inline void require_fonts(benchmark::State& state) {
    std::vector<std::string> wanted = talvexui::get_extra_font_filenames();
    wanted.push_back(talvexui::get_primary_font_filename());
    const std::vector<talvexui::test_hooks::FontLoad>& loads = talvexui::test_hooks::font_loads();
    for (const std::string& name : wanted) {
        bool loaded = false;
        for (const talvexui::test_hooks::FontLoad& load : loads) {
            const bool same_file =
                load.path.size() >= name.size() && load.path.compare(load.path.size() - name.size(), name.size(), name) == 0;
            loaded = loaded || (same_file && load.loaded);
        }
        if (!loaded) {
            const std::string error = "the font " + name + " did not load (scripts/setup-fonts.sh places the fonts in assets/)";
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

} // namespace ui_frame_bench
