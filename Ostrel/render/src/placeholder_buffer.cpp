/*
 * Keeps one small GPU buffer and binds it wherever a descriptor slot would otherwise get none. The
 * constructor creates the buffer and its formatted view; the bind methods choose between these and
 * what the caller passes.
 */
#include "ostrel/render/placeholder_buffer.h"

#include "vantil/render_interface.h"

namespace Ostrel {

PlaceholderBuffer::PlaceholderBuffer(vantil::RenderDevice* device) {
    // Without a device both members stay empty, and the fallbacks below have only null pointers to
    // pass.
    if (device == nullptr) {
        return;
    }
    vantil::RenderBufferDesc desc;
    desc.size = 256;
    desc.heapType = vantil::RenderHeapType::DEFAULT;
    desc.flags = vantil::RenderBufferFlags::FORMATTED | vantil::RenderBufferFlags::STORAGE;
    buffer = device->createBuffer(desc);
    formattedView = buffer->createBufferFormattedView(vantil::RenderFormat::R32_UINT);
}

PlaceholderBuffer::~PlaceholderBuffer() = default;

void PlaceholderBuffer::bindFormatted(
    vantil::RenderDescriptorSet* set, std::uint32_t index, const BufferUploader::UploadTarget& target, std::size_t view) const {
    // The view count is checked too: a target with two views takes the fallback for view 2.
    if (target.buffer == nullptr || target.views.size() <= view) {
        set->setBuffer(index, buffer.get(), 0, nullptr, formattedView.get());
        return;
    }
    set->setBuffer(index, target.buffer.get(), 0, nullptr, target.views[view].get());
}

void PlaceholderBuffer::bindStructured(
    vantil::RenderDescriptorSet* set, std::uint32_t index, vantil::RenderBuffer* bound, std::uint32_t stride) const {
    const vantil::RenderStructuredBufferView view {stride, 0};
    set->setBuffer(index, bound != nullptr ? bound : buffer.get(), 0, &view);
}

} // namespace Ostrel
