#pragma once
// What a compute pass binds where a draw-data stream or an output has no
// buffer yet (a stream the Workload never filled is never read): a 256-byte
// storage buffer with an R32_UINT formatted view. Shared by the vertex
// passes, which write their descriptor sets through it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ostrel/interpreter/buffer_uploader.h"

namespace vantil {
class RenderBuffer;
class RenderBufferFormattedView;
class RenderDescriptorSet;
class RenderDevice;
} // namespace vantil

namespace Ostrel {

class PlaceholderBuffer {
public:
    // Makes the buffer on the device (nothing without a device).
    explicit PlaceholderBuffer(vantil::RenderDevice* device);
    ~PlaceholderBuffer();
    PlaceholderBuffer(const PlaceholderBuffer&) = delete;
    PlaceholderBuffer& operator=(const PlaceholderBuffer&) = delete;

    // Binds the `view`th formatted view of a stream's buffer at `index`, or
    // the placeholder where the stream has no buffer or no such view.
    void bindFormatted(
        vantil::RenderDescriptorSet* set, std::uint32_t index, const BufferUploader::UploadTarget& target, std::size_t view) const;
    // Binds `bound` (the placeholder where there is none) at `index` as a
    // structured buffer of `stride`-byte elements.
    void bindStructured(vantil::RenderDescriptorSet* set, std::uint32_t index, vantil::RenderBuffer* bound, std::uint32_t stride) const;

private:
    std::unique_ptr<vantil::RenderBuffer> buffer;
    std::unique_ptr<vantil::RenderBufferFormattedView> formattedView;
};

} // namespace Ostrel
