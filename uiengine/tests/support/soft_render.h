#pragma once
// A render interface that rasterises the engine's geometry in software into
// an RGBA image: triangles with per-vertex colour, bilinear texture
// sampling, straight-alpha "over" blending (as the host's GPU pipeline
// does), the scissor rectangle and the 2D transform. Tests read pixels back
// and write PNGs for people to look at.

#include "uiengine/interfaces.h"

#include <map>
#include <string>
#include <vector>

namespace uitest {

class SoftwareRender : public uiengine::RenderInterface {
public:
    SoftwareRender(int width, int height);

    void clear(uiengine::Colour colour);
    // A texture the host provides under a source name ("?..." names).
    void add_source(const std::string& name, int width, int height, std::vector<std::uint8_t> rgba);

    void render_geometry(const uiengine::Vertex* vertices, int vertex_count, const std::uint32_t* indices,
                         int index_count, uiengine::TextureHandle texture, uiengine::Vector2f translation) override;
    void enable_scissor_region(bool enable) override { scissor_on_ = enable; }
    void set_scissor_region(int x, int y, int width, int height) override;
    bool load_texture(uiengine::TextureHandle& handle, uiengine::Vector2i& dimensions, const std::string& source) override;
    bool generate_texture(uiengine::TextureHandle& handle, const std::uint8_t* rgba, uiengine::Vector2i dimensions) override;
    void release_texture(uiengine::TextureHandle handle) override;
    void set_transform(const uiengine::Matrix4f* transform) override;

    uiengine::Colour pixel(int x, int y) const;
    bool write_png(const std::string& path) const;
    int width() const { return width_; }
    int height() const { return height_; }

    int live_textures() const { return static_cast<int>(textures_.size()); }
    std::vector<std::string> loads;
    int releases = 0;

private:
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
    };
    void sample(const Texture& t, float u, float v, float out[4]) const;
    void triangle(const float p[3][2], const float c[3][4], const float uv[3][2], const Texture* tex);

    int width_;
    int height_;
    std::vector<float> pixels_;  // RGBA in [0, 1]
    bool scissor_on_ = false;
    int scissor_[4] = {0, 0, 0, 0};
    bool transform_on_ = false;
    uiengine::Matrix4f transform_;
    std::map<uiengine::TextureHandle, Texture> textures_;
    std::map<std::string, Texture> sources_;
    uiengine::TextureHandle next_ = 1;
};

}  // namespace uitest
