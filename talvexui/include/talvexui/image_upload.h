#pragma once
// The renderer's texture code as the UI's image requests use it: decoding an
// encoded image file into a texture, and making a texture from raw RGBA32
// pixels. Both record their upload into a command list that the caller opens,
// executes and waits for; the caller keeps the staging buffer until then.
//
// The renderer's image decoding (ostrel_image) does the work (DDS and PNG
// files, RGBA32 pixels at a 256-byte pitch); tests may install another
// uploader with set_image_uploader().
//
// Threads: called on the UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vantil/render_interface.h"

namespace talvexui {

// A texture made by an upload: the texture (sole owner) and its size.
struct UploadedTexture {
    std::unique_ptr<vantil::RenderTexture> texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class ImageUploader {
public:
    virtual ~ImageUploader() = default;
    // A DDS file (first bytes "DDS ") or a PNG file (decoded to 8-bit RGBA):
    // creates the texture and records its upload into `list`; nothing for any
    // other data or a failed decode.
    virtual std::optional<UploadedTexture> loadTextureFromBytes(vantil::RenderDevice* device, vantil::RenderCommandList* list,
        const std::vector<std::uint8_t>& bytes, std::unique_ptr<vantil::RenderBuffer>& staging) = 0;
    // An R8G8B8A8_UNORM texture of width x height from `pixels` (rows
    // `rowPitch` bytes apart, `byteCount` bytes in all, top row first): the
    // rows go into a staging buffer at a pitch rounded up to 256 bytes, and a
    // barrier to the copy-destination layout and the copy are recorded.
    // Nothing when the texture or the staging buffer cannot be made.
    virtual std::optional<UploadedTexture> setRGBA32(vantil::RenderDevice* device, vantil::RenderCommandList* list,
        const std::uint8_t* pixels, std::size_t byteCount, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        std::unique_ptr<vantil::RenderBuffer>& staging) = 0;
};

// The uploader in use: the one installed, else the renderer's.
ImageUploader& image_uploader();
// Installs another uploader (not owned; it must outlive the UI); null returns
// to the renderer's. Call before the UI starts.
void set_image_uploader(ImageUploader* uploader);

// Copies `rows` rows of `rowBytes` bytes, `sourcePitch` bytes apart in
// `source`, to `destination` at `destinationPitch` bytes apart.
void copy_rows(std::uint8_t* destination, std::size_t destinationPitch, const std::uint8_t* source, std::size_t sourcePitch,
    std::size_t rowBytes, std::size_t rows);

// A sampled 2D R8G8B8A8_UNORM texture of one mip level (possibly invalid).
std::unique_ptr<vantil::RenderTexture> create_rgba8_texture(vantil::RenderDevice* device, std::uint32_t width, std::uint32_t height);

// Copies the pixel rows (`rowPitch` bytes apart) into the upload-heap
// `staging` buffer at the 256-byte pitch, then records into `list` a barrier
// moving the texture to the copy-destination layout and the buffer-to-texture
// copy. False (nothing recorded) when the buffer cannot be mapped.
bool record_rgba32_upload(vantil::RenderCommandList* list, vantil::RenderTexture* texture, vantil::RenderBuffer* staging,
    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch);

// The smallest multiple of 256 not below `bytes` (the row pitch the GPU's
// buffer-to-texture copies take).
constexpr std::uint64_t align_row_pitch(std::uint64_t bytes) {
    return (bytes + 255) & ~std::uint64_t(255);
}

} // namespace talvexui
