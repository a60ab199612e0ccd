// The svg element's pictures on Windows: the engine's own rasteriser
// (librsvg is not built for Windows).

#include "controls/svg_picture.h"

namespace uiengine::detail {

std::unique_ptr<SvgPicture> load_svg_picture(std::string_view bytes, std::string& error) {
    if (bytes.empty()) {
        error = "the file is empty";
        return nullptr;
    }
    return parse_svg(bytes, error);
}

} // namespace uiengine::detail
