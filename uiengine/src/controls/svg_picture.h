#pragma once
// A vector picture (an SVG file) that the svg element rasterises at its
// laid-out size. Two readers stand behind it: librsvg on Linux
// (svg_picture_posix.cpp) and the engine's own rasteriser (svg_raster.cpp)
// on Windows, where librsvg is not built.

#include "uiengine/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uiengine::detail {

class SvgPicture {
public:
    virtual ~SvgPicture() = default;
    // The file's own size in CSS pixels: its width and height when both are
    // absolute lengths, else its viewBox's size, else 0 x 0.
    virtual Vector2f intrinsic_size() const = 0;
    // The whole picture fitted to `pixels` (the root's viewBox mapped by its
    // preserveAspectRatio), with currentColor = `colour` on the root. Rows of
    // straight (not premultiplied) RGBA, top row first.
    virtual std::vector<std::uint8_t> rasterise(Vector2i pixels, Colour colour) = 0;
};

// The picture in `bytes` through this system's reader; null with `error`
// set when the file is not a picture it can read.
std::unique_ptr<SvgPicture> load_svg_picture(std::string_view bytes, std::string& error);

// The engine's own reader and rasteriser: the subset of SVG that the UI's
// pictures use (shapes, paths, groups with transforms and opacity, solid
// colours and gradients, fills and strokes). Elements it does not know are
// left out of the picture.
std::unique_ptr<SvgPicture> parse_svg(std::string_view bytes, std::string& error);

} // namespace uiengine::detail
