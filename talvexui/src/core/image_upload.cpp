// The renderer's image decoding (ostrel_image) as the UI's image uploader:
// DDS and PNG files and RGBA32 pixels become textures the way the texture
// cache makes them; a test may install another uploader.

#include "talvexui/image_upload.h"

#include <cstring>

#include "ostrel/image/image_texture.h"
#include "state/image_state.h"

namespace talvexui {

namespace {

using namespace vantil;

// Makes textures from image files or RGBA32 pixels, and supplies the steps of a plain RGBA8
// upload. RendererImageUploader checks pixel sizes, leaves the work to Ostrel::ImageTexture and
// moves the result out through this helper; image_uploader chooses between that built-in object
// and an installed one. For a plain upload, create_rgba8_texture makes the target, then
// record_rgba32_upload fills a staging buffer with copy_rows and records the copy. That buffer
// must live until the command list has executed.
std::optional<UploadedTexture> uploaded(Ostrel::ImageTexture& texture) {
    return UploadedTexture {std::move(texture.texture), texture.width, texture.height};
}

class RendererImageUploader final : public ImageUploader {
public:
    std::optional<UploadedTexture> loadTextureFromBytes(RenderDevice* device, RenderCommandList* list,
        const std::vector<std::uint8_t>& bytes, std::unique_ptr<RenderBuffer>& staging) override {
        Ostrel::ImageTexture texture;
        if (!texture.setFile(device, list, bytes, staging)) {
            return std::nullopt;
        }
        return uploaded(texture);
    }

    std::optional<UploadedTexture> setRGBA32(RenderDevice* device, RenderCommandList* list, const std::uint8_t* pixels,
        std::size_t byteCount, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        std::unique_ptr<RenderBuffer>& staging) override {
        // The last row needs only its pixels, not a whole pitch: 3 x 2 pixels with a pitch of 16
        // need 16 + 12 = 28 bytes. Zero height is ruled out first because height - 1 would wrap,
        // and the products are taken in 64 bits.
        if (width == 0 || height == 0 || rowPitch < std::uint64_t(width) * 4 ||
            byteCount < std::uint64_t(rowPitch) * (height - 1) + std::uint64_t(width) * 4) {
            return std::nullopt;
        }
        // The renderer copies whole pitches: a last row shorter than the
        // pitch is copied from a padded copy.
        std::vector<std::uint8_t> padded;
        if (byteCount < std::uint64_t(rowPitch) * height) {
            // In the 3 x 2 example 28 bytes grow to 32, the last 4 being zero. The vector is
            // declared outside this block because pixels points into it until the upload call
            // returns.
            padded.assign(std::size_t(rowPitch) * height, 0);
            std::memcpy(padded.data(), pixels, byteCount);
            pixels = padded.data();
        }
        Ostrel::ImageTexture texture;
        if (!texture.setRGBA32(device, list, pixels, width, height, rowPitch, staging)) {
            return std::nullopt;
        }
        return uploaded(texture);
    }
};

// Holds no data: one object serves the whole process.
RendererImageUploader built_in_uploader;

} // namespace

ImageUploader& image_uploader() {
    // Read anew on each call, so a replacement takes effect at the next request.
    ImageUploader* uploader = detail::image_state().installed_uploader.load();
    return uploader != nullptr ? *uploader : built_in_uploader;
}

void set_image_uploader(ImageUploader* uploader) {
    // Only the pointer is stored: the caller keeps ownership and must keep the object alive while
    // it is installed. Null brings back the built-in uploader.
    detail::image_state().installed_uploader.store(uploader);
}

void copy_rows(std::uint8_t* destination, std::size_t destinationPitch, const std::uint8_t* source, std::size_t sourcePitch,
    std::size_t rowBytes, std::size_t rows) {
    // One block copy is right only when neither side has padding between rows. Otherwise each row
    // is copied alone: with a destination pitch of 256 and a source pitch of 12, row 1 goes from
    // offset 12 to offset 256, and the padding is not written.
    if (destinationPitch == sourcePitch && rowBytes == sourcePitch) {
        std::memcpy(destination, source, rowBytes * rows);
        return;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        std::memcpy(destination + row * destinationPitch, source + row * sourcePitch, rowBytes);
    }
}

std::unique_ptr<vantil::RenderTexture> create_rgba8_texture(vantil::RenderDevice* device, std::uint32_t width, std::uint32_t height) {
    using namespace vantil;
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    // A single level, matching record_rgba32_upload, which fills one subresource.
    desc.mipLevels = 1;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    return device->createTexture(desc);
}

bool record_rgba32_upload(vantil::RenderCommandList* list, vantil::RenderTexture* texture, vantil::RenderBuffer* staging,
    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch) {
    using namespace vantil;
    // The staging buffer has to be sized with this aligned pitch, not with rowPitch, since its
    // rows are laid out this far apart.
    const std::uint64_t alignedPitch = align_row_pitch(rowPitch);
    void* mapped = staging->map();
    // Leaves before anything is recorded, so the command list is unchanged on failure.
    if (mapped == nullptr) {
        return false;
    }
    copy_rows(static_cast<std::uint8_t*>(mapped), alignedPitch, pixels, rowPitch, std::size_t(width) * 4, height);
    staging->unmap();
    // The copy needs the texture in this layout, and nothing here moves it on afterwards: the
    // caller has to add a barrier before the texture is sampled.
    const RenderTextureBarrier toCopyDest {texture, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierScope::COPY, nullptr, 0, &toCopyDest, 1);
    // The footprint takes its row length in pixels, hence the division by 4 bytes per pixel: an
    // aligned pitch of 256 bytes is given as 64.
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture),
        RenderTextureCopyLocation::PlacedFootprint(
            staging, RenderFormat::R8G8B8A8_UNORM, width, height, 1, static_cast<std::uint32_t>(alignedPitch / 4)));
    return true;
}

} // namespace talvexui
