#pragma once
// Elements that show a picture: img (a texture by source) and svg (a
// vector file rasterised at its laid-out size).

#include "uiengine/element.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace uiengine::detail {

struct TextureSource;
class SvgPicture;

class ImageElement : public Element {
public:
    explicit ImageElement(std::string tag);

protected:
    void on_attribute_change(const std::vector<std::string>& changed) override;
    bool intrinsic_size(Vector2f& size, float& ratio) override;
    void on_render(Painter& painter) override;

private:
    TextureSource* texture();
    std::shared_ptr<TextureSource> texture_;
};

class SvgElement : public Element {
public:
    explicit SvgElement(std::string tag);
    ~SvgElement() override;

    // See uiengine::prepare_svg_raster.
    bool prepare_raster(Vector2i pixels);

protected:
    void on_attribute_change(const std::vector<std::string>& changed) override;
    bool intrinsic_size(Vector2f& size, float& ratio) override;
    void on_render(Painter& painter) override;

private:
    bool load();
    void release_raster();

    std::string loaded_path_;
    bool load_failed_ = false;
    std::unique_ptr<SvgPicture> picture_;
    Vector2f intrinsic_;
    TextureHandle raster_ = 0;
    Vector2i raster_size_;
    Colour raster_colour_;
    // A raster made ahead of the first paint (prepare_raster) at
    // `prepared_size_`, taken by a paint at that size (empty: the picture
    // could not be read).
    Vector2i prepared_size_;
    std::future<std::vector<std::uint8_t>> prepared_;
};

// A quad over `r` (window pixels) sampling the whole texture, tinted.
void draw_textured_quad(Painter& painter, Rectangle r, TextureHandle texture, Colour tint);

}  // namespace uiengine::detail
