// Descriptor heaps with their best-fit allocators, and descriptor sets as
// ranges of the device's shader-visible heaps.
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace vantil {

// ---- Heap allocator ---------------------------------------------------------------------

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type)
    : device(device) {
    // The distance between two descriptors depends on the device and the heap type, so it is
    // queried once here and used for all handle arithmetic.
    descriptorHandleIncrement = device->d3d->GetDescriptorHandleIncrementSize(type);
    // Direct3D 12 accepts the shader-visible flag for these two heap types only; render-target and
    // depth-stencil heaps must be created without it.
    const bool shaderVisible = type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
    heapDesc.Type = type;
    heapDesc.NumDescriptors = count;
    heapDesc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    const HRESULT result = device->d3d->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap), reinterpret_cast<void**>(&heap));
    // After a failure no free block is registered, so allocate finds nothing to fit and returns
    // NoSpace instead of handing out slots of a heap that does not exist.
    if (FAILED(result)) {
        printD3D12Error("CreateDescriptorHeap", result);
        heap = nullptr;
        return;
    }
    capacity = count;
    cpuDescriptorHandleStart = heap->GetCPUDescriptorHandleForHeapStart();
    if (shaderVisible) {
        gpuDescriptorHandleStart = heap->GetGPUDescriptorHandleForHeapStart();
    }
    // The whole heap starts as one free block, which allocate splits and free merges back
    // together.
    addFreeBlock(0, count);
    freeCount = count;
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    releaseCom(heap);
}

// Each free block is kept twice: by offset, to find neighbours, and by size, to find the best fit.
// The block stores the iterator of its size entry, so the right one can be erased when several
// blocks have equal sizes. The offset must not be registered yet, or its former size entry would
// be left behind. Once the allocator is in use, the caller holds the mutex.
void D3D12DescriptorHeapAllocator::addFreeBlock(uint32_t offset, uint32_t size) {
    auto [block, inserted] = offsetFreeBlocks.try_emplace(offset);
    (void)inserted;
    block->second.size = size;
    block->second.sizeEntry = sizeFreeBlocks.emplace(size, offset);
}

void D3D12DescriptorHeapAllocator::removeFreeBlock(OffsetMap::iterator block) {
    // The size entry goes first, because its iterator is stored in the block that the next line
    // destroys.
    sizeFreeBlocks.erase(block->second.sizeEntry);
    offsetFreeBlocks.erase(block);
}

// Best fit: lower_bound yields the smallest block that is large enough, the request takes its
// front and the rest is registered again. With free blocks of 4 and 16 slots, a request for 6
// takes the block of 16, returns its offset and leaves 10 slots starting 6 further on.
uint32_t D3D12DescriptorHeapAllocator::allocate(uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    // This is only a quick refusal. Enough free slots in total do not guarantee a fit: two
    // separate blocks of 4 make 8 free slots, yet a request for 6 fails at the lookup below.
    if (freeCount < size) {
        return NoSpace;
    }
    const auto fit = sizeFreeBlocks.lower_bound(size);
    if (fit == sizeFreeBlocks.end()) {
        return NoSpace;
    }
    // Both values are copied before the removal, which erases the entry that fit points to.
    const uint32_t offset = fit->second;
    const uint32_t blockSize = fit->first;
    removeFreeBlock(offsetFreeBlocks.find(offset));
    if (blockSize > size) {
        addFreeBlock(offset + size, blockSize - size);
    }
    freeCount -= size;
    return offset;
}

// Returns a range and merges it with the free blocks it touches, so no two free blocks are ever
// adjacent. With slots 0 to 3 and 8 to 15 free, freeing 4 slots at offset 4 joins both sides into
// one block of 16 at offset 0. The size must be given by the caller, as the allocator keeps no
// record of what it handed out.
bool D3D12DescriptorHeapAllocator::free(uint32_t offset, uint32_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    // next is the first free block that starts beyond offset, and previous the last one that
    // starts at or before it. No other block needs checking, since free blocks never overlap one
    // another.
    auto next = offsetFreeBlocks.upper_bound(offset);
    auto previous = next == offsetFreeBlocks.begin() ? offsetFreeBlocks.end() : std::prev(next);
    // A range outside the heap, or one that overlaps a free block, was not
    // handed out: taking it back would hand its slots out twice.
    const uint64_t end = uint64_t(offset) + size;
    // The sums are made in 64 bits: in 32 bits, an offset near the maximum plus a size could wrap
    // to a small end and pass the checks. Freeing the same range twice is caught here, as its
    // slots then lie in a free block.
    const bool overlapsPrevious = previous != offsetFreeBlocks.end() && uint64_t(previous->first) + previous->second.size > offset;
    const bool overlapsNext = next != offsetFreeBlocks.end() && next->first < end;
    if (size == 0 || end > capacity || overlapsPrevious || overlapsNext) {
        fprintf(stderr, "Descriptor slots %u to %llu are not allocated and were not freed.\n", offset,
                static_cast<unsigned long long>(end) - 1);
        return false;
    }
    freeCount += size;
    uint32_t start = offset;
    uint32_t length = size;
    if (previous != offsetFreeBlocks.end() && previous->first + previous->second.size == offset) {
        start = previous->first;
        length += previous->second.size;
        removeFreeBlock(previous);
    }
    // start + length is the end of the returned range whether or not the previous block was
    // merged, so this test holds in both cases. Erasing previous leaves the next iterator valid.
    if (next != offsetFreeBlocks.end() && next->first == start + length) {
        length += next->second.size;
        removeFreeBlock(next);
    }
    addFreeBlock(start, length);
    return true;
}

// The index is widened before the multiplication, so the byte offset is not computed in 32 bits.
// It is not checked against the capacity; callers pass slots that allocate gave them.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getCPUHandleAt(uint32_t index) const {
    return {cpuDescriptorHandleStart.ptr + SIZE_T(index) * descriptorHandleIncrement};
}

// Only meaningful for the view and sampler heaps, since the GPU start is not queried for heaps
// that shaders can't see.
D3D12_GPU_DESCRIPTOR_HANDLE D3D12DescriptorHeapAllocator::getGPUHandleAt(uint32_t index) const {
    return {gpuDescriptorHandleStart.ptr + UINT64(index) * descriptorHandleIncrement};
}

// This is the total over all free blocks; the largest single allocation possible may be smaller.
uint32_t D3D12DescriptorHeapAllocator::getFreeCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return freeCount;
}

// Copies the offset and size pairs under the lock, in ascending order of offset, so the result
// stays usable while other threads allocate.
std::vector<std::pair<uint32_t, uint32_t>> D3D12DescriptorHeapAllocator::freeBlocks() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (const auto& [offset, block] : offsetFreeBlocks) {
        blocks.emplace_back(offset, block.size);
    }
    return blocks;
}

// ---- Descriptor sets --------------------------------------------------------------------------

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc) : device(device) {
    // Views and samplers are counted apart because they live in different heaps. Indices in the
    // set run across both, while the stored heap indices are relative to each heap's own
    // allocation. Two textures, a sampler and a constant buffer get the heap indices 0, 1, 0 and
    // 2, with three view slots and one sampler slot.
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;
    const uint32_t rangeCount = desc.descriptorRangesCount;
    for (uint32_t r = 0; r < rangeCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        const bool boundless = desc.lastRangeIsBoundless && r + 1 == rangeCount;
        // Immutable samplers live in the root signature: their descriptors
        // keep their indices but take no slot, so the views after them land
        // where the root signature's table expects them.
        const bool noSlot = range.immutableSampler != nullptr;
        uint32_t& counter = range.type == RenderDescriptorRangeType::SAMPLER ? samplerCount : viewCount;
        // A boundless range gets a single entry however many slots it reserves; slotOf works out
        // the further ones from it. This works only because the range is the last one.
        const uint32_t entries = boundless ? 1 : range.count;
        for (uint32_t i = 0; i < entries; i++) {
            descriptorTypes.push_back(range.type);
            if (noSlot) {
                descriptorHeapIndices.push_back(NoSlot);
            } else {
                descriptorHeapIndices.push_back(counter);
                // After three views, a boundless range of 100 stores index 3 and raises the count
                // to 103.
                counter += boundless ? desc.boundlessRangeSize : 1;
            }
        }
    }
    // The check for an empty list keeps size() - 1 from wrapping. Index 0 is then not valid
    // either, which is why slotOf tests for an empty list itself.
    descriptorTypeMaxIndex = descriptorTypes.empty() ? 0 : uint32_t(descriptorTypes.size() - 1);
    // The sampler range is taken only when the view range was.
    const auto take = [&](D3D12DescriptorHeapAllocator& heap, uint32_t count, D3D12DescriptorAllocation& allocation) {
        // Needing no slots counts as success, so a set with samplers only still goes on to the
        // sampler heap.
        if (count == 0) {
            return true;
        }
        const uint32_t offset = heap.allocate(count);
        if (offset == D3D12DescriptorHeapAllocator::NoSpace) {
            fprintf(stderr, "Allocator was unable to find free space for the set.");
            // From here on slotOf refuses every index, so later writes to this set do nothing.
            allocationFailed = true;
            return false;
        }
        // Recorded only after success, so the destructor gives back exactly what was obtained. If
        // the sampler range fails, the view range already taken is held until then.
        allocation = {offset, count};
        return true;
    };
    if (take(*device->viewHeapAllocator, viewCount, viewAllocation)) {
        take(*device->samplerHeapAllocator, samplerCount, samplerAllocation);
    }
}

// The slots can be handed to another set at once, so GPU work that still reads this set must have
// finished. The device and its two heap allocators have to outlive the set.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    if (viewAllocation.count > 0) {
        device->viewHeapAllocator->free(viewAllocation.offset, viewAllocation.count);
    }
    if (samplerAllocation.count > 0) {
        device->samplerHeapAllocator->free(samplerAllocation.offset, samplerAllocation.count);
    }
}

// Translates an index in the set into an absolute slot of the view or sampler heap. Indices beyond
// the last entry are measured from that entry, which is how a boundless range is reached. If the
// last entry is number 3 with heap index 3 and the allocation starts at slot 50, index 10 gives 3
// + 7 = 10 and so slot 60. It returns false for a set without slots, for an immutable sampler and
// for an index past the end; heapIndex is then not written.
bool D3D12DescriptorSet::slotOf(uint32_t descriptorIndex, RenderDescriptorRangeType& type, uint32_t& heapIndex) const {
    if (allocationFailed || descriptorTypes.empty()) {
        return false;
    }
    const uint32_t m = descriptorIndex < descriptorTypeMaxIndex ? descriptorIndex : descriptorTypeMaxIndex;
    type = descriptorTypes[m];
    if (descriptorHeapIndices[m] == NoSlot) {
        return false;
    }
    // The type chooses the allocation, and callers must take the handle from the matching heap,
    // because the slot number alone does not tell which one it belongs to.
    const D3D12DescriptorAllocation& allocation = type == RenderDescriptorRangeType::SAMPLER ? samplerAllocation : viewAllocation;
    const uint32_t inSet = descriptorHeapIndices[m] + (descriptorIndex - m);
    if (inSet >= allocation.count) {
        return false;  // past the end of the set: would land in another set's slots
    }
    heapIndex = allocation.offset + inSet;
    return true;
}

// Writes the view straight into the heap slot, in the form that the range's type calls for, not
// the buffer's. When an argument is missing or the type is not a buffer type, it returns silently
// and the slot keeps its former content.
void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderStructuredBufferView* structuredView, const RenderBufferFormattedView* formattedView) {
    RenderDescriptorRangeType type;
    uint32_t heapIndex = 0;
    const auto* d3d12Buffer = static_cast<const D3D12Buffer*>(buffer);
    // slotOf comes last in the test, and type is read only after it has succeeded, since it is
    // uninitialised until then.
    if (d3d12Buffer == nullptr || d3d12Buffer->d3d == nullptr || !slotOf(descriptorIndex, type, heapIndex)) {
        return;
    }
    // A size of zero selects the size derived from the buffer's description.
    const uint64_t size = bufferSize != 0 ? bufferSize : D3D12Buffer::resourceSize(d3d12Buffer->desc);
    ID3D12Device* d3d = device->d3d;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeapAllocator->getCPUHandleAt(heapIndex);
    const auto* formatted = static_cast<const D3D12BufferFormattedView*>(formattedView);
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC cbv{};
        cbv.BufferLocation = d3d12Buffer->d3d->GetGPUVirtualAddress();
        // Constant-buffer views must have a size that is a multiple of 256, so it is rounded up:
        // 100 becomes 256, 256 stays and 300 becomes 512.
        cbv.SizeInBytes = UINT((size + 255) / 256 * 256);
        d3d->CreateConstantBufferView(&cbv, handle);
        break;
    }
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: {
        if (formatted == nullptr) {
            return;
        }
        const DXGI_FORMAT format = toDxgiFormat(formatted->format);
        // The element size comes from the view's format, so nothing can be written without one.
        // The division drops an incomplete last element: 100 bytes of a 16-byte format make 6
        // elements.
        const UINT elements = UINT(size / RenderFormatSize(formatted->format));
        if (type == RenderDescriptorRangeType::FORMATTED_BUFFER) {
            srv.Format = format;
            srv.Buffer.NumElements = elements;
            d3d->CreateShaderResourceView(d3d12Buffer->d3d, &srv, handle);
        } else {
            uav.Format = format;
            uav.Buffer.NumElements = elements;
            d3d->CreateUnorderedAccessView(d3d12Buffer->d3d, nullptr, &uav, handle);
        }
        break;
    }
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER: {
        // The stride is the divisor below, so zero has to be turned away first.
        if (structuredView == nullptr || structuredView->structureByteStride == 0) {
            return;
        }
        const UINT elements = UINT(size / structuredView->structureByteStride);
        if (type == RenderDescriptorRangeType::STRUCTURED_BUFFER) {
            // Format stays at the zeroed DXGI_FORMAT_UNKNOWN, which Direct3D 12 requires for a
            // view with a structure stride.
            srv.Buffer.FirstElement = structuredView->firstElement;
            srv.Buffer.StructureByteStride = structuredView->structureByteStride;
            srv.Buffer.NumElements = elements;
            d3d->CreateShaderResourceView(d3d12Buffer->d3d, &srv, handle);
        } else {
            uav.Buffer.FirstElement = structuredView->firstElement;
            uav.Buffer.StructureByteStride = structuredView->structureByteStride;
            uav.Buffer.NumElements = elements;
            // The null argument is the counter resource: these views have no append or consume
            // counter.
            d3d->CreateUnorderedAccessView(d3d12Buffer->d3d, nullptr, &uav, handle);
        }
        break;
    }
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
        // Raw views need both this typeless format and the RAW flag. Their elements are 32-bit
        // words, so 256 bytes make 64 elements.
        srv.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        srv.Buffer.NumElements = UINT(size / 4);
        d3d->CreateShaderResourceView(d3d12Buffer->d3d, &srv, handle);
        break;
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        uav.Format = DXGI_FORMAT_R32_TYPELESS;
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        uav.Buffer.NumElements = UINT(size / 4);
        d3d->CreateUnorderedAccessView(d3d12Buffer->d3d, nullptr, &uav, handle);
        break;
    default:
        break;
    }
}

// The range's type decides between a shader-resource and an unordered-access view; other types
// write nothing. The layout parameter is unnamed and has no influence on the descriptor.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    RenderDescriptorRangeType type;
    uint32_t heapIndex = 0;
    if (!slotOf(descriptorIndex, type, heapIndex)) {
        return;
    }
    const auto* d3d12Texture = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    ID3D12Resource* resource = d3d12Texture != nullptr ? d3d12Texture->d3d : nullptr;
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->viewHeapAllocator->getCPUHandleAt(heapIndex);
    if (type == RenderDescriptorRangeType::TEXTURE) {
        if (resource != nullptr && view != nullptr) {
            D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
            srv.Format = view->format;
            srv.Shader4ComponentMapping = view->shader4ComponentMapping;
            // One array layer uses the plain dimension, two or more the array form.
            const bool array = view->arraySize >= 2;
            switch (view->desc.dimension) {
            case RenderTextureViewDimension::TEXTURE_1D:
                if (array) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
                    // These lists fill the Direct3D structures by position, so the order of the
                    // values must follow the order of their members.
                    srv.Texture1DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0.0f};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
                    srv.Texture1D = {view->mipSlice, view->mipLevels, 0.0f};
                }
                break;
            case RenderTextureViewDimension::TEXTURE_2D:
                // The sample count is taken from the texture, not from the view. Multisampled
                // views have no mip fields, so only the array range is passed on, and the
                // non-array form has nothing to fill in.
                if (d3d12Texture->desc.multisampling.sampleCount >= 2) {
                    if (array) {
                        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
                        srv.Texture2DMSArray = {view->arrayIndex, view->arraySize};
                    } else {
                        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
                    }
                } else if (array) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                    srv.Texture2DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0, 0.0f};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                    srv.Texture2D = {view->mipSlice, view->mipLevels, 0, 0.0f};
                }
                break;
            case RenderTextureViewDimension::TEXTURE_3D:
                srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
                srv.Texture3D = {view->mipSlice, view->mipLevels, 0.0f};
                break;
            case RenderTextureViewDimension::TEXTURE_CUBE:
                // Six layers form one cube, and seven or more select the array form, which counts
                // cubes instead of faces: 12 layers become 2 cubes. The first index stays in
                // faces.
                if (view->arraySize >= 7) {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
                    srv.TextureCubeArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize / 6, 0.0f};
                } else {
                    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
                    srv.TextureCube = {view->mipSlice, view->mipLevels, 0.0f};
                }
                break;
            default:
                // An unknown dimension leaves the slot as it was.
                return;
            }
            device->d3d->CreateShaderResourceView(resource, &srv, handle);
        } else if (resource != nullptr) {
            // With a null description, Direct3D 12 takes format and dimension from the resource
            // and covers all its mip levels.
            device->d3d->CreateShaderResourceView(resource, nullptr, handle);
        } else {
            // Without a texture a null descriptor is written, so the slot does not keep pointing
            // to an earlier one and reads return zero. Direct3D 12 needs a full description here,
            // as there is no resource to derive it from.
            D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
            srv.Format = DXGI_FORMAT_R32_FLOAT;
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            device->d3d->CreateShaderResourceView(nullptr, &srv, handle);
        }
    } else if (type == RenderDescriptorRangeType::READ_WRITE_TEXTURE && resource != nullptr) {
        // A null texture does not get this far, so a read-write slot keeps its former content
        // instead of receiving a null descriptor.
        if (view == nullptr) {
            device->d3d->CreateUnorderedAccessView(resource, nullptr, nullptr, handle);
            return;
        }
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = view->format;
        const bool array = view->arraySize >= 2;
        switch (view->desc.dimension) {
        case RenderTextureViewDimension::TEXTURE_1D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
                // An unordered-access view covers one mip level, so only mipSlice is passed and no
                // level count.
                uav.Texture1DArray = {view->mipSlice, view->arrayIndex, view->arraySize};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
                uav.Texture1D = {view->mipSlice};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_2D:
            if (array) {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
                uav.Texture2DArray = {view->mipSlice, view->arrayIndex, view->arraySize, 0};
            } else {
                uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
                uav.Texture2D = {view->mipSlice, 0};
            }
            break;
        case RenderTextureViewDimension::TEXTURE_3D:
            // Every depth slice of the level.
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D = {view->mipSlice, 0, UINT(-1)};
            break;
        default:
            return;  // cube textures have no unordered-access view
        }
        device->d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
    }
}

// Samplers go to the sampler heap, and only if the range is of that type, because a view's slot
// number would point to an unrelated sampler there. Immutable samplers have no slot, so slotOf
// turns them away and the call has no effect.
void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    RenderDescriptorRangeType type;
    uint32_t heapIndex = 0;
    if (sampler == nullptr || !slotOf(descriptorIndex, type, heapIndex) || type != RenderDescriptorRangeType::SAMPLER) {
        return;
    }
    // The description is written into the heap slot itself, so the descriptor does not depend on
    // the sampler object afterwards.
    device->d3d->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc,
                               device->samplerHeapAllocator->getCPUHandleAt(heapIndex));
}

// Acceleration-structure views need the ray-tracing interfaces this build
// does not use; nothing is written.
void D3D12DescriptorSet::setAccelerationStructure(uint32_t, const RenderAccelerationStructure*) {}

} // namespace vantil
