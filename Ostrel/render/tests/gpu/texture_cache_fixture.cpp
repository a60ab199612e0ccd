// The texture tests' PNG writer.

#include "texture_cache_fixture.h"

// A private copy of the writer: static functions, so no other helper's copy
// can clash with them.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace Ostrel::test {

std::vector<std::uint8_t> pngFile(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
    std::vector<std::uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &file, width, height, channels, pixels.data(), width * channels);
    return file;
}

} // namespace Ostrel::test
