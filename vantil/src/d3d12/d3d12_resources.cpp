// Buffers, textures, views, pools, samplers, shaders and acceleration
// structures of the Direct3D 12 backend. Views and samplers are descriptions
// only: their descriptors are written where a set or framebuffer uses them.
#include "d3d12/d3d12_backend.h"

#include <algorithm>
#include <cstring>

namespace vantil {

namespace {

// Buffer and texture constructors both report through here, so a failed allocation of either kind
// is printed under the same call name.
void reportCreateResource(HRESULT result) {
    printD3D12Error("CreateResource", result);
}

} // namespace

// ---- Pools ---------------------------------------------------------------------------

D3D12Pool::D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool uma) : device(device), desc(desc) {
    D3D12MemoryPoolDesc poolDesc;
    // On a unified memory device the upload heap is described as a custom heap instead of by its
    // type. Direct3D 12 ties buffers in a plain upload heap to the GENERIC_READ state, while a
    // custom heap with the same CPU access has no such tie, which fits initialState leaving
    // GPU_UPLOAD buffers in COMMON.
    if (desc.heapType == RenderHeapType::GPU_UPLOAD && uma) {
        poolDesc.heapProperties = device->d3d->GetCustomHeapProperties(0, D3D12_HEAP_TYPE_UPLOAD);
    } else {
        poolDesc.heapProperties.Type = toD3D12HeapType(desc.heapType);
    }
    poolDesc.linear = desc.useLinearAlgorithm;
    poolDesc.onlyBuffers = desc.allowOnlyBuffers;
    poolDesc.minBlockCount = desc.minBlockCount;
    poolDesc.maxBlockCount = desc.maxBlockCount;
    d3d = std::make_unique<D3D12MemoryPool>(device->d3d, poolDesc);
    // A failure is only printed. The constructor still completes, so the caller gets a pool object
    // either way and must not take its existence as proof of success.
    if (d3d->status() != S_OK) {
        printD3D12Error("CreatePool", d3d->status());
    }
}

D3D12Pool::~D3D12Pool() = default;

// The buffer is handed this pool and its device as plain pointers, and its destructor goes through
// device->allocator, so the device must still exist when the buffer is destroyed.
std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<D3D12Buffer>(device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<D3D12Texture>(device, this, textureDesc);
}

// ---- Buffers ------------------------------------------------------------------------------

uint64_t D3D12Buffer::resourceSize(const RenderBufferDesc& desc) {
    // Constant buffer views must cover a multiple of 256 bytes, so the size is rounded up by
    // integer division: 300 becomes 555 / 256 = 2 blocks, or 512 bytes, while 256 stays 256. Other
    // buffers keep their exact size.
    return hasAny(desc.flags, RenderBufferFlags::CONSTANT) ? (desc.size + 255) / 256 * 256 : desc.size;
}

D3D12_RESOURCE_STATES D3D12Buffer::initialState(const RenderBufferDesc& desc) {
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
    if (hasAny(desc.flags, RenderBufferFlags::ACCELERATION_STRUCTURE)) {
        // D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, newer than these headers.
        state = D3D12_RESOURCE_STATES(0x400000);
    }
    // Direct3D 12 fixes the starting state by heap: upload buffers must begin in GENERIC_READ and
    // readback buffers in COPY_DEST. The remaining heap types add nothing here.
    if (desc.heapType == RenderHeapType::UPLOAD) {
        state = D3D12_RESOURCE_STATES(state | D3D12_RESOURCE_STATE_GENERIC_READ);
    } else if (desc.heapType == RenderHeapType::READBACK) {
        state = D3D12_RESOURCE_STATES(state | D3D12_RESOURCE_STATE_COPY_DEST);
    }
    return state;
}

D3D12Buffer::D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc) : device(device), pool(pool), desc(desc) {
    D3D12_RESOURCE_DESC resourceDesc{};
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resourceDesc.Width = resourceSize(desc);
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc.Count = 1;
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Acceleration structure builds write both the result and the scratch memory through unordered
    // access, so those buffers need the flag even when the caller did not ask for
    // UNORDERED_ACCESS.
    if (hasAny(desc.flags, RenderBufferFlags::ACCELERATION_STRUCTURE | RenderBufferFlags::ACCELERATION_STRUCTURE_SCRATCH |
                               RenderBufferFlags::UNORDERED_ACCESS)) {
        resourceDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    // The state is stored in the member and the same value is passed to the allocator, so the
    // recorded state matches the real one from the start.
    resourceStates = initialState(desc);
    const HRESULT result = device->allocator->createResource(desc.committed, toD3D12HeapType(desc.heapType),
                                                             pool != nullptr ? pool->d3d.get() : nullptr, resourceDesc, resourceStates,
                                                             nullptr, allocation, d3d);
    // Nothing is thrown on failure and the object stays alive, which is why map, unmap and
    // getDeviceAddress test d3d before using it.
    if (FAILED(result)) {
        reportCreateResource(result);
    }
}

D3D12Buffer::~D3D12Buffer() {
    if (allocation != nullptr) {
        device->allocator->release(allocation, d3d);
    }
}

// Returns null both when the buffer has no resource and when Map itself fails, so callers need a
// single check before writing through the pointer.
void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    if (d3d == nullptr) {
        return nullptr;
    }
    D3D12_RANGE range{};
    // A null range and an empty one mean different things to Map. Null says the CPU may read the
    // whole subresource, while a range whose begin equals its end says it will read nothing. The
    // caller's choice is therefore passed on instead of always sending the local range.
    if (readRange != nullptr) {
        range.Begin = SIZE_T(readRange->begin);
        range.End = SIZE_T(readRange->end);
    }
    void* data = nullptr;
    if (FAILED(d3d->Map(subresource, readRange != nullptr ? &range : nullptr, &data))) {
        return nullptr;
    }
    return data;
}

void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    if (d3d == nullptr) {
        return;
    }
    D3D12_RANGE range{};
    // As in map, null is passed through and tells Direct3D that the whole subresource may have
    // been written; an empty range says that nothing was.
    if (writtenRange != nullptr) {
        range.Begin = SIZE_T(writtenRange->begin);
        range.End = SIZE_T(writtenRange->end);
    }
    d3d->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    setObjectName(d3d, name);
}

uint64_t D3D12Buffer::getDeviceAddress() const {
    // Zero stands for a buffer without a resource, so check for it before adding an offset.
    return d3d != nullptr ? uint64_t(d3d->GetGPUVirtualAddress()) : 0;
}

// ---- Textures --------------------------------------------------------------------------

D3D12Texture::D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc) : device(device), pool(pool), desc(desc) {
    D3D12_RESOURCE_DESC resourceDesc{};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN; break;
    }
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    // Direct3D keeps depth and layer count in one field. A 3D texture 32 slices deep stores 32 and
    // its arraySize is ignored; a 2D texture with 6 layers stores 6. The value must fit in 16
    // bits, as the cast drops anything higher.
    resourceDesc.DepthOrArraySize = UINT16(desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize);
    resourceDesc.MipLevels = UINT16(desc.mipLevels);
    resourceDesc.Format = toDxgiFormat(desc.format);
    resourceDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    resourceDesc.Layout = desc.tiling == RenderTextureTiling::ROW_MAJOR ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    UINT flags = D3D12_RESOURCE_FLAG_NONE;
    if (hasAny(desc.flags, RenderTextureFlags::RENDER_TARGET)) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    }
    if (hasAny(desc.flags, RenderTextureFlags::DEPTH_TARGET)) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    }
    if (hasAny(desc.flags, RenderTextureFlags::UNORDERED_ACCESS)) {
        flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    resourceDesc.Flags = D3D12_RESOURCE_FLAGS(flags);
    D3D12_CLEAR_VALUE clearValue{};
    // Direct3D accepts an optimized clear value only for textures created as render or depth
    // targets, so callers should set it only together with one of those flags.
    if (desc.optimizedClearValue != nullptr) {
        clearValue.Format = toDxgiFormat(desc.optimizedClearValue->format);
        // The colour is copied as raw bytes, so this stops the build if either side ceases to be
        // 16 bytes.
        static_assert(sizeof(clearValue.Color) == 16 && sizeof(RenderColor) == 16);
        std::memcpy(clearValue.Color, &desc.optimizedClearValue->color, 16);
    }
    // A copy of the description must not keep the caller's pointer.
    this->desc.optimizedClearValue = nullptr;
    // Plain desc here is the constructor parameter, not the member whose pointer was just cleared,
    // so the test below still sees the caller's clear value. Switching it to this->desc would
    // silently drop that value for every texture.
    const HRESULT result = device->allocator->createResource(desc.committed, D3D12_HEAP_TYPE_DEFAULT,
                                                             pool != nullptr ? pool->d3d.get() : nullptr, resourceDesc,
                                                             D3D12_RESOURCE_STATE_COMMON,
                                                             desc.optimizedClearValue != nullptr ? &clearValue : nullptr, allocation, d3d);
    if (FAILED(result)) {
        reportCreateResource(result);
    }
}

D3D12Texture::~D3D12Texture() {
    if (allocation != nullptr) {
        device->allocator->release(allocation, d3d);
    }
}

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) {
    setObjectName(d3d, name);
}

// ---- Texture views ---------------------------------------------------------------------------

UINT D3D12TextureView::componentMapping(const RenderComponentMapping& mapping) {
    const RenderSwizzle swizzles[4] = {mapping.r, mapping.g, mapping.b, mapping.a};
    // Bit 12 is the marker Direct3D expects in every valid mapping, so that a zeroed field is not
    // mistaken for one. Each channel then takes three bits, red lowest. The identity mapping packs
    // to 0x1000 + (1 << 3) + (2 << 6) + (3 << 9) = 0x1688.
    UINT packed = 1u << 12;
    for (UINT channel = 0; channel < 4; channel++) {
        // Starting from the channel's own index makes any swizzle not listed below act as
        // identity.
        UINT source = channel;
        switch (swizzles[channel]) {
        case RenderSwizzle::ZERO: source = D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0; break;
        case RenderSwizzle::ONE: source = D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1; break;
        case RenderSwizzle::R: source = 0; break;
        case RenderSwizzle::G: source = 1; break;
        case RenderSwizzle::B: source = 2; break;
        case RenderSwizzle::A: source = 3; break;
        default: break;
        }
        packed |= source << (3 * channel);
    }
    return packed;
}

D3D12TextureView::D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc) : texture(texture), desc(desc) {
    // Shaders cannot sample a depth format directly, so the view uses the matching colour-style
    // format that exposes the depth values. The member desc still holds the format that was
    // requested.
    switch (desc.format) {
    case RenderFormat::D32_FLOAT: format = DXGI_FORMAT_R32_FLOAT; break;
    case RenderFormat::R32G8X24_TYPELESS: format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS; break;
    default: format = toDxgiFormat(desc.format); break;
    }
    const uint32_t textureMips = texture->desc.mipLevels;
    const uint32_t textureLayers = texture->desc.arraySize;
    mipSlice = desc.mipSlice;
    // Clamps the request to the mips that remain. With 10 mips and mipSlice 3, asking for 20 gives
    // 7. The comparison comes before the subtraction because these are unsigned: a mipSlice past
    // the end yields 0 levels instead of wrapping to a huge count.
    mipLevels = std::min(desc.mipLevels, textureMips > desc.mipSlice ? textureMips - desc.mipSlice : 0u);
    arrayIndex = desc.arrayIndex;
    // Same clamp for layers: with 6 layers and arrayIndex 4, a request for 6 is cut to 2.
    arraySize = std::min(desc.arraySize, textureLayers > desc.arrayIndex ? textureLayers - desc.arrayIndex : 0u);
    shader4ComponentMapping = componentMapping(desc.componentMapping);
}

// ---- Samplers, shaders, acceleration structures ----------------------------------------------

D3D12Sampler::D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc)
    : device(device), borderColor(desc.borderColor), shaderVisibility(desc.shaderVisibility) {
    UINT filter = 0;
    if (desc.anisotropyEnabled) {
        filter = D3D12_FILTER_ANISOTROPIC;
    } else {
        // Each linear choice sets its own bit of the D3D12_FILTER encoding, and point filtering
        // leaves it clear. Linear for all three gives 0x10 + 0x4 + 0x1 = 0x15, which is
        // MIN_MAG_MIP_LINEAR.
        filter |= desc.minFilter == RenderFilter::LINEAR ? 0x10u : 0u;
        filter |= desc.magFilter == RenderFilter::LINEAR ? 0x4u : 0u;
        filter |= desc.mipmapMode == RenderMipmapMode::LINEAR ? 0x1u : 0u;
    }
    // The comparison bit is added on top of either branch, so it turns 0x15 into 0x95 and also
    // works with the anisotropic filter.
    if (desc.comparisonEnabled) {
        filter |= 0x80u;
    }
    samplerDesc.Filter = D3D12_FILTER(filter);
    // Values 2 to 5 are cast straight across, so RenderTextureAddressMode must keep the same
    // numbering as the Direct3D enum. Everything else, including unknown values, becomes WRAP.
    const auto addressMode = [](RenderTextureAddressMode mode) {
        const uint32_t value = uint32_t(mode);
        return (value >= 2 && value <= 5) ? D3D12_TEXTURE_ADDRESS_MODE(value) : D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    };
    samplerDesc.AddressU = addressMode(desc.addressU);
    samplerDesc.AddressV = addressMode(desc.addressV);
    samplerDesc.AddressW = addressMode(desc.addressW);
    samplerDesc.MipLODBias = desc.mipLODBias;
    samplerDesc.MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    const uint32_t comparison = uint32_t(desc.comparisonFunc);
    // This also relies on matching enum numbers, here 2 to 8. With comparison disabled or a value
    // out of range, NEVER is stored.
    samplerDesc.ComparisonFunc = (desc.comparisonEnabled && comparison >= 2 && comparison <= 8) ? D3D12_COMPARISON_FUNC(comparison)
                                                                                               : D3D12_COMPARISON_FUNC_NEVER;
    // All zeros, transparent black, is the result for any border colour not handled below.
    float border[4] = {0, 0, 0, 0};
    if (desc.borderColor == RenderBorderColor::OPAQUE_BLACK) {
        border[3] = 1;
    } else if (desc.borderColor == RenderBorderColor::OPAQUE_WHITE) {
        border[0] = border[1] = border[2] = border[3] = 1;
    }
    std::memcpy(samplerDesc.BorderColor, border, sizeof(border));
    samplerDesc.MinLOD = desc.minLOD;
    samplerDesc.MaxLOD = desc.maxLOD;
}

// A null entry point name is turned into an empty string, because building a std::string from a
// null pointer is undefined.
D3D12Shader::D3D12Shader(D3D12Device* device, const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    if (data != nullptr && size > 0) {
        // The bytecode is copied, so the caller may free its data once the constructor returns.
        // Null data or a zero size leaves d3d empty.
        d3d.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
}

// Only records where the structure lives; no memory is allocated and no build happens here. The
// cast is unchecked, so the buffer in desc.location must have been created by this backend.
D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc)
    : device(device), buffer(static_cast<const D3D12Buffer*>(desc.location.buffer)), offset(desc.location.offset), size(desc.size),
      type(desc.type) {}

} // namespace vantil
