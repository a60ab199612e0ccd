#pragma once
// The engine's render interface for tests (and the UI frame benchmarks)
// that need no picture: it draws nothing, loads every image as a 1 x 1
// texture of handle 1 and hands out a new handle (2, 3, ...) for each
// generated one. One that looks at what is drawn overrides render_geometry.

#include <cstdint>
#include <string>

#include "uiengine/interfaces.h"

namespace talvexui::test {

class NullRenderInterface : public uiengine::RenderInterface {
public:
    void render_geometry(const uiengine::Vertex*, int, const std::uint32_t*, int, uiengine::TextureHandle, uiengine::Vector2f) override {}
    void enable_scissor_region(bool) override {}
    void set_scissor_region(int, int, int, int) override {}
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string&) override {
        handle = 1;
        dimensions = {1, 1};
        return true;
    }
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t*, uiengine::Vector2i) override {
        handle = ++textures;
        return true;
    }
    void release_texture(uiengine::TextureHandle) override {}
    void set_transform(const uiengine::Matrix4f*) override {}

    uiengine::TextureHandle textures = 1;
};

} // namespace talvexui::test
