// Software rasterisation of the engine's geometry for picture tests.

#include "soft_render.h"

// Static, so that other test support linked beside it may have its own copy.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace uitest {

using namespace uiengine;

// Pixels are stored row by row as four floats each and start as transparent black. The sizes are
// widened before multiplying so that the product is not computed in int.
SoftwareRender::SoftwareRender(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0.0f) {}

// Overwrites the whole image without blending, and ignores the scissor and transform.
void SoftwareRender::clear(Colour c) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = c.r / 255.0f;
        pixels_[i + 1] = c.g / 255.0f;
        pixels_[i + 2] = c.b / 255.0f;
        pixels_[i + 3] = c.a / 255.0f;
    }
}

// Registers a picture for load_texture(). The bytes must fill width * height * 4, because sample()
// indexes them from the dimensions alone. Reusing a name replaces the earlier picture.
void SoftwareRender::add_source(const std::string& name, int width, int height, std::vector<std::uint8_t> rgba) {
    sources_[name] = Texture{width, height, std::move(rgba)};
}

// Only stores position and size; triangle() applies them, and only while the scissor is enabled.
void SoftwareRender::set_scissor_region(int x, int y, int width, int height) {
    scissor_[0] = x;
    scissor_[1] = y;
    scissor_[2] = width;
    scissor_[3] = height;
}

bool SoftwareRender::load_texture(TextureHandle& handle, Vector2i& dimensions, const std::string& source) {
    // Recorded before the lookup, so failed requests appear in the list too.
    loads.push_back(source);
    auto it = sources_.find(source);
    if (it == sources_.end()) {
        return false;
    }
    handle = next_++;
    // The texture is a copy, so releasing it leaves the source available for another load under a
    // new handle.
    textures_[handle] = it->second;
    dimensions = {it->second.width, it->second.height};
    return true;
}

bool SoftwareRender::generate_texture(TextureHandle& handle, const std::uint8_t* rgba, Vector2i dimensions) {
    handle = next_++;
    Texture t{dimensions.x, dimensions.y, {}};
    // Copies the pixels, so the texture does not depend on the caller's buffer afterwards.
    t.rgba.assign(rgba, rgba + static_cast<std::size_t>(dimensions.x) * static_cast<std::size_t>(dimensions.y) * 4);
    textures_[handle] = std::move(t);
    return true;
}

void SoftwareRender::release_texture(TextureHandle handle) {
    // Counts calls, not textures: a handle that is not live still adds one, while the erase does
    // nothing.
    ++releases;
    textures_.erase(handle);
}

// Null switches the transform off; the old matrix stays stored but unused.
void SoftwareRender::set_transform(const Matrix4f* transform) {
    transform_on_ = transform != nullptr;
    if (transform) {
        transform_ = *transform;
    }
}

// Bilinear sampling with texel centres at half positions, hence the 0.5 shift. In a texture 2
// wide, u = 0.5 gives x = 0.5, an equal mix of texels 0 and 1. At u = 0, x is -0.5, and floor
// yields -1 where a plain cast would yield 0 and a negative fraction.
void SoftwareRender::sample(const Texture& t, float u, float v, float out[4]) const {
    const float x = u * static_cast<float>(t.width) - 0.5f;
    const float y = v * static_cast<float>(t.height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    auto texel = [&](int tx, int ty, int ch) {
        // Neighbours outside the image repeat the edge texel.
        tx = std::clamp(tx, 0, t.width - 1);
        ty = std::clamp(ty, 0, t.height - 1);
        return t.rgba[(static_cast<std::size_t>(ty) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(tx)) * 4 +
                      static_cast<std::size_t>(ch)] / 255.0f;
    };
    for (int ch = 0; ch < 4; ++ch) {
        const float a = texel(x0, y0, ch) * (1 - fx) + texel(x0 + 1, y0, ch) * fx;
        const float b = texel(x0, y0 + 1, ch) * (1 - fx) + texel(x0 + 1, y0 + 1, ch) * fx;
        out[ch] = a * (1 - fy) + b * fy;
    }
}

void SoftwareRender::triangle(const float p[3][2], const float c[3][4], const float uv[3][2], const Texture* tex) {
    // Twice the signed area. Degenerate triangles stop here, which also keeps the division by the
    // weight sum away from zero.
    const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    if (std::fabs(area) < 1e-8f) {
        return;
    }
    int minx = static_cast<int>(std::floor(std::min({p[0][0], p[1][0], p[2][0]})));
    int maxx = static_cast<int>(std::ceil(std::max({p[0][0], p[1][0], p[2][0]})));
    int miny = static_cast<int>(std::floor(std::min({p[0][1], p[1][1], p[2][1]})));
    int maxy = static_cast<int>(std::ceil(std::max({p[0][1], p[1][1], p[2][1]})));
    // Left, top, right, bottom, with right and bottom exclusive, unlike the scissor's position and
    // size. A scissor of 10, 20, 30, 40 in a large enough image becomes 10, 20, 40, 60, so the
    // last column drawn is 39.
    int clip[4] = {0, 0, width_, height_};
    if (scissor_on_) {
        clip[0] = std::max(0, scissor_[0]);
        clip[1] = std::max(0, scissor_[1]);
        clip[2] = std::min(width_, scissor_[0] + scissor_[2]);
        clip[3] = std::min(height_, scissor_[1] + scissor_[3]);
    }
    minx = std::max(minx, clip[0]);
    miny = std::max(miny, clip[1]);
    maxx = std::min(maxx, clip[2] - 1);
    maxy = std::min(maxy, clip[3] - 1);
    // Makes the edge values positive inside for either winding, so both orientations are drawn.
    const float sign = area > 0 ? 1.0f : -1.0f;
    // Top-left rule so that shared edges are filled once.
    auto edge = [&](int a, int b, float x, float y) {
        return sign * ((p[b][0] - p[a][0]) * (y - p[a][1]) - (p[b][1] - p[a][1]) * (x - p[a][0]));
    };
    // With y pointing down, a left edge runs upwards and a top edge runs right once the winding is
    // normalised. Neighbouring triangles walk a shared edge in opposite directions, so exactly one
    // owns it and translucent colour is not blended twice there.
    auto owns = [&](int a, int b) {
        const float dx = (p[b][0] - p[a][0]) * sign;
        const float dy = (p[b][1] - p[a][1]) * sign;
        return (dy < 0) || (dy == 0 && dx > 0);
    };
    // Same order as the weights below: entry 0 is the edge opposite vertex 0.
    const bool own[3] = {owns(1, 2), owns(2, 0), owns(0, 1)};
    for (int y = miny; y <= maxy; ++y) {
        for (int x = minx; x <= maxx; ++x) {
            // Coverage is tested at the pixel centre, so a shape from 4 to 8 fills pixels 4 to 7.
            const float px = static_cast<float>(x) + 0.5f;
            const float py = static_cast<float>(y) + 0.5f;
            const float w0 = edge(1, 2, px, py);
            const float w1 = edge(2, 0, px, py);
            const float w2 = edge(0, 1, px, py);
            if (w0 < 0 || w1 < 0 || w2 < 0 || (w0 == 0 && !own[0]) || (w1 == 0 && !own[1]) || (w2 == 0 && !own[2])) {
                continue;
            }
            // The weights add up to the absolute doubled area, so dividing gives each vertex's
            // share.
            const float sum = w0 + w1 + w2;
            const float b0 = w0 / sum, b1 = w1 / sum, b2 = w2 / sum;
            float src[4];
            for (int ch = 0; ch < 4; ++ch) {
                src[ch] = c[0][ch] * b0 + c[1][ch] * b1 + c[2][ch] * b2;
            }
            if (tex && tex->width > 0) {
                float t[4];
                sample(*tex, uv[0][0] * b0 + uv[1][0] * b1 + uv[2][0] * b2, uv[0][1] * b0 + uv[1][1] * b1 + uv[2][1] * b2, t);
                for (int ch = 0; ch < 4; ++ch) {
                    // The texture tints the vertex colour, alpha included.
                    src[ch] *= t[ch];
                }
            }
            float* dst = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4];
            const float a = src[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Half-opaque white over opaque black gives 0.5 in each colour channel, and alpha
                // stays 0.5 + 1 * 0.5 = 1.
                dst[ch] = src[ch] * a + dst[ch] * (1 - a);
            }
            dst[3] = a + dst[3] * (1 - a);
        }
    }
}

void SoftwareRender::render_geometry(const Vertex* vertices, int vertex_count, const std::uint32_t* indices,
                                     int index_count, TextureHandle texture, Vector2f translation) {
    const Texture* tex = nullptr;
    // Zero means untextured; handed-out handles start at 1. An unknown or released handle draws
    // nothing at all.
    if (texture != 0) {
        auto it = textures_.find(texture);
        if (it == textures_.end()) {
            return;
        }
        tex = &it->second;
    }
    // Indices left over after the last full triple are ignored.
    for (int i = 0; i + 2 < index_count; i += 3) {
        float p[3][2], c[3][4], uv[3][2];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = indices[i + k];
            if (index >= static_cast<std::uint32_t>(vertex_count)) {
                // An index out of range ends the call; triangles already drawn stay.
                return;
            }
            const Vertex& v = vertices[index];
            Vector2f pos{v.position.x + translation.x, v.position.y + translation.y};
            if (transform_on_) {
                // The translation is added first, so the transform also acts on it.
                pos = transform_.transform_point(pos);
            }
            p[k][0] = pos.x;
            p[k][1] = pos.y;
            c[k][0] = v.colour.r / 255.0f;
            c[k][1] = v.colour.g / 255.0f;
            c[k][2] = v.colour.b / 255.0f;
            c[k][3] = v.colour.a / 255.0f;
            uv[k][0] = v.tex_coord.x;
            uv[k][1] = v.tex_coord.y;
        }
        triangle(p, c, uv, tex);
    }
}

Colour SoftwareRender::pixel(int x, int y) const {
    const float* p = &pixels_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4];
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(p[0]), q(p[1]), q(p[2]), q(p[3])};
}

bool SoftwareRender::write_png(const std::string& path) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Going through pixel() gives the file the same rounding the tests see.
            const Colour c = pixel(x, y);
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4];
            o[0] = c.r;
            o[1] = c.g;
            o[2] = c.b;
            o[3] = c.a;
        }
    }
    return stbi_write_png(path.c_str(), width_, height_, 4, out.data(), width_ * 4) != 0;
}

}  // namespace uitest
