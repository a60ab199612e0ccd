// The stand-in for the renderer's texture decoding: PNG files through
// stb_image, RGBA32 pixels through a staging buffer at a 256-byte pitch.

#include "talvexui/image_upload.h"

#include <atomic>
#include <cstring>

// A private copy of the decoder: its functions stay inside this file, so the
// renderer's own copy can be linked beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace talvexui {

namespace {

using namespace vantil;

class BuiltInImageUploader final : public ImageUploader {
public:
    std::optional<UploadedTexture> loadTextureFromBytes(RenderDevice* device, RenderCommandList* list,
        const std::vector<std::uint8_t>& bytes, std::unique_ptr<RenderBuffer>& staging) override {
        static constexpr std::uint8_t png_signature[4] = {0x89, 'P', 'N', 'G'};
        if (bytes.size() < 4 || std::memcmp(bytes.data(), png_signature, 4) != 0 || bytes.size() > INT32_MAX) {
            return std::nullopt;
        }
        int width = 0;
        int height = 0;
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
        if (pixels == nullptr) {
            return std::nullopt;
        }
        std::optional<UploadedTexture> texture = setRGBA32(device, list, pixels, std::size_t(width) * std::size_t(height) * 4,
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(width) * 4, staging);
        stbi_image_free(pixels);
        return texture;
    }

    std::optional<UploadedTexture> setRGBA32(RenderDevice* device, RenderCommandList* list, const std::uint8_t* pixels,
        std::size_t byteCount, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch,
        std::unique_ptr<RenderBuffer>& staging) override {
        if (width == 0 || height == 0 || rowPitch < std::uint64_t(width) * 4 ||
            byteCount < std::uint64_t(rowPitch) * (height - 1) + std::uint64_t(width) * 4) {
            return std::nullopt;
        }
        UploadedTexture result {create_rgba8_texture(device, width, height), width, height};
        if (!result.texture->isValid()) {
            return std::nullopt;
        }
        RenderBufferDesc bufferDesc;
        bufferDesc.size = align_row_pitch(rowPitch) * height;
        bufferDesc.heapType = RenderHeapType::UPLOAD;
        staging = device->createBuffer(bufferDesc);
        if (!staging->isValid() || !record_rgba32_upload(list, result.texture.get(), staging.get(), pixels, width, height, rowPitch)) {
            return std::nullopt;
        }
        return result;
    }
};

BuiltInImageUploader built_in_uploader;
std::atomic<ImageUploader*> installed_uploader {nullptr};

} // namespace

ImageUploader& image_uploader() {
    ImageUploader* uploader = installed_uploader.load();
    return uploader != nullptr ? *uploader : built_in_uploader;
}

void set_image_uploader(ImageUploader* uploader) {
    installed_uploader.store(uploader);
}

void copy_rows(std::uint8_t* destination, std::size_t destinationPitch, const std::uint8_t* source, std::size_t sourcePitch,
    std::size_t rowBytes, std::size_t rows) {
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
    desc.mipLevels = 1;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    return device->createTexture(desc);
}

bool record_rgba32_upload(vantil::RenderCommandList* list, vantil::RenderTexture* texture, vantil::RenderBuffer* staging,
    const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t rowPitch) {
    using namespace vantil;
    const std::uint64_t alignedPitch = align_row_pitch(rowPitch);
    void* mapped = staging->map();
    if (mapped == nullptr) {
        return false;
    }
    copy_rows(static_cast<std::uint8_t*>(mapped), alignedPitch, pixels, rowPitch, std::size_t(width) * 4, height);
    staging->unmap();
    const RenderTextureBarrier toCopyDest {texture, RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierScope::COPY, nullptr, 0, &toCopyDest, 1);
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(texture),
        RenderTextureCopyLocation::PlacedFootprint(
            staging, RenderFormat::R8G8B8A8_UNORM, width, height, 1, static_cast<std::uint32_t>(alignedPitch / 4)));
    return true;
}

} // namespace talvexui
