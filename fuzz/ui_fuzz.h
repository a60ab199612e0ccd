#pragma once
// The UI engine brought up as the program brings it up, for the markup and
// style-sheet targets: a system interface that keeps no log, a render
// interface that draws nothing, a font face for text layout, one context.
// Everything a document does is then laid out and drawn once; the
// sanitizers watch the layout's arithmetic.

#include "uiengine/uiengine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace ui_fuzz {

class QuietSystem : public uiengine::SystemInterface {
public:
    double elapsed_time() override { return time; }
    bool log_message(uiengine::LogType, std::string_view) override { return true; }
    double time = 0.0;
};

class NoDrawing : public uiengine::RenderInterface {
public:
    void render_geometry(const uiengine::Vertex*, int, const std::uint32_t*, int, uiengine::TextureHandle,
                         uiengine::Vector2f) override {}
    void enable_scissor_region(bool) override {}
    void set_scissor_region(int, int, int, int) override {}
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string&) override {
        handle = 1;
        dimensions = {16, 8};
        return true;
    }
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t*, uiengine::Vector2i) override {
        handle = 2;
        return true;
    }
    void release_texture(uiengine::TextureHandle) override {}
    void set_transform(const uiengine::Matrix4f*) override {}
};

inline uiengine::Context* start_engine() {
    static QuietSystem system;
    static NoDrawing render;
    uiengine::set_system_interface(&system);
    uiengine::set_render_interface(&render);
    if (!uiengine::initialise()) {
        std::fprintf(stderr, "the UI engine did not start\n");
        std::abort();
    }
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(font)) {
        uiengine::load_font_face(font);
    }
    return uiengine::create_context("fuzz", {640, 480});
}

// Styles, layout, hover and drawing of the shown documents, a frame later
// (animations and transitions), and a probe of what lies under a few points.
inline void run_frames(uiengine::Context* context) {
    static_cast<QuietSystem*>(uiengine::system_interface())->time = 0.0;
    context->update();
    context->render();
    context->process_mouse_move(100, 60, 0);
    static_cast<QuietSystem*>(uiengine::system_interface())->time = 0.25;
    context->update();
    context->render();
    for (const uiengine::Vector2f point : {uiengine::Vector2f {0, 0}, uiengine::Vector2f {320, 240}, uiengine::Vector2f {639, 479}}) {
        context->element_at_point(point);
    }
}

} // namespace ui_fuzz
