// Swap chains (flip-model DXGI swap chains whose back buffers are textures),
// framebuffers (render-target and depth-stencil descriptors) and timestamp
// query pools of the Direct3D 12 backend.
#include "d3d12/d3d12_backend.h"

#include <cstring>

namespace vantil {

namespace {

HWND windowHandle(const RenderWindow& window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window.window));
}

void clientSize(const RenderWindow& window, uint32_t& width, uint32_t& height) {
    RECT rect{};
    if (!GetClientRect(windowHandle(window), &rect)) {
        width = height = 0;
        return;
    }
    width = uint32_t(rect.right - rect.left);
    height = uint32_t(rect.bottom - rect.top);
}

} // namespace

// ---- Swap chains -------------------------------------------------------------------------

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc) : desc(desc), commandQueue(commandQueue) {
    nativeFormat = toDxgiFormat(desc.format);
    clientSize(desc.renderWindow, width, height);
    D3D12Interface* renderInterface = commandQueue->device->renderInterface;
    swapChainFlags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    if (renderInterface->tearingSupported) {
        swapChainFlags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    }
    if (commandQueue->d3d == nullptr) {
        printD3D12Refusal("createSwapChain", "the command queue has no Direct3D 12 queue");
        return;
    }
    // A size of 0 asks DXGI for the window's size, which is 0 here too; some
    // runtimes end the process on it. A window without area gets no swap
    // chain.
    if (width == 0 || height == 0) {
        printD3D12Refusal("createSwapChain", "the window has no client area");
        return;
    }
    DXGI_SWAP_CHAIN_DESC1 chainDesc{};
    chainDesc.Width = width;
    chainDesc.Height = height;
    chainDesc.Format = nativeFormat;
    chainDesc.Stereo = FALSE;
    chainDesc.SampleDesc.Count = 1;
    chainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chainDesc.BufferCount = desc.textureCount;
    chainDesc.Scaling = DXGI_SCALING_STRETCH;
    chainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    chainDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    chainDesc.Flags = swapChainFlags;
    IDXGISwapChain1* chain = nullptr;
    HRESULT result = renderInterface->dxgiFactory->CreateSwapChainForHwnd(commandQueue->d3d, windowHandle(desc.renderWindow), &chainDesc,
                                                                          nullptr, nullptr, &chain);
    if (FAILED(result)) {
        printD3D12Error("CreateSwapChainForHwnd", result);
        return;
    }
    result = renderInterface->dxgiFactory->MakeWindowAssociation(windowHandle(desc.renderWindow), DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(result)) {
        printD3D12Error("MakeWindowAssociation", result);
        chain->Release();
        return;
    }
    result = chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&d3d));
    chain->Release();
    if (FAILED(result)) {
        printD3D12Error("QueryInterface", result);
        d3d = nullptr;
        return;
    }
    d3d->SetMaximumFrameLatency(desc.maxFrameLatency);
    waitableObject = d3d->GetFrameLatencyWaitableObject();
    for (uint32_t i = 0; i < desc.textureCount; i++) {
        textures.push_back(std::make_unique<D3D12Texture>(commandQueue->device));
    }
    getBackBuffers();
}

D3D12SwapChain::~D3D12SwapChain() {
    releaseBackBuffers();
    if (waitableObject != nullptr) {
        CloseHandle(waitableObject);
    }
    releaseCom(d3d);
}

void D3D12SwapChain::releaseBackBuffers() {
    for (auto& texture : textures) {
        releaseCom(texture->d3d);
    }
}

void D3D12SwapChain::getBackBuffers() {
    for (uint32_t i = 0; i < textures.size(); i++) {
        D3D12Texture& texture = *textures[i];
        if (FAILED(d3d->GetBuffer(i, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&texture.d3d)))) {
            texture.d3d = nullptr;
        }
        texture.resourceStates = D3D12_RESOURCE_STATE_PRESENT;
        texture.layout = RenderTextureLayout::PRESENT;
        texture.desc = RenderTextureDesc{};
        texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.desc.format = desc.format;
        texture.desc.flags = RenderTextureFlags::RENDER_TARGET;
    }
}

void D3D12SwapChain::presentArguments(UINT& syncInterval, UINT& flags) const {
    syncInterval = (vsyncEnabled && !desc.presentWaitEnabled) ? 1 : 0;
    flags = (!vsyncEnabled && (swapChainFlags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) != 0) ? DXGI_PRESENT_ALLOW_TEARING : 0;
}

bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore* const*, uint32_t) {
    if (d3d == nullptr) {
        return false;
    }
    UINT syncInterval = 0;
    UINT flags = 0;
    presentArguments(syncInterval, flags);
    return SUCCEEDED(d3d->Present(syncInterval, flags));
}

void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        WaitForSingleObject(waitableObject, INFINITE);
    }
}

bool D3D12SwapChain::resize() {
    clientSize(desc.renderWindow, width, height);
    if (width == 0 || height == 0 || d3d == nullptr) {
        return false;
    }
    releaseBackBuffers();
    const HRESULT result = d3d->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, swapChainFlags);
    if (FAILED(result)) {
        // The back buffers were released above: the textures keep no
        // pointer to them.
        printD3D12Error("ResizeBuffers", result);
        return false;
    }
    getBackBuffers();
    return true;
}

bool D3D12SwapChain::needsResize() const {
    if (d3d == nullptr) {
        return true;
    }
    uint32_t clientWidth = 0;
    uint32_t clientHeight = 0;
    clientSize(desc.renderWindow, clientWidth, clientHeight);
    return clientWidth != width || clientHeight != height;
}

RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    if (d3d == nullptr) {
        return false;
    }
    *textureIndex = d3d->GetCurrentBackBufferIndex();
    return true;
}

// ---- Framebuffers --------------------------------------------------------------------------

namespace {

// What the view descriptions of an attachment share: the dimension (the
// view's, or the texture's without a view), the levels and slices, and the
// array and multisampled forms, which follow the texture.
struct AttachmentShape {
    RenderTextureDimension dimension;
    uint32_t mipSlice;
    uint32_t firstSlice;
    uint32_t sliceCount;
    bool array;
    bool multisampled;
};

AttachmentShape attachmentShape(const D3D12Texture* texture, const D3D12TextureView* view) {
    AttachmentShape shape{texture->desc.dimension, 0, 0, texture->desc.arraySize, texture->desc.arraySize >= 2,
                          texture->desc.multisampling.sampleCount >= 2};
    if (view != nullptr) {
        shape.mipSlice = view->desc.mipSlice;
        shape.firstSlice = view->desc.arrayIndex;
        shape.sliceCount = view->desc.arraySize;
        shape.dimension = view->desc.dimension == RenderTextureViewDimension::TEXTURE_1D   ? RenderTextureDimension::TEXTURE_1D
                          : view->desc.dimension == RenderTextureViewDimension::TEXTURE_3D ? RenderTextureDimension::TEXTURE_3D
                                                                                           : RenderTextureDimension::TEXTURE_2D;
    }
    return shape;
}

} // namespace

D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const D3D12Texture* texture, const D3D12TextureView* view) {
    D3D12_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = view != nullptr ? view->format : toDxgiFormat(texture->desc.format);
    const AttachmentShape shape = attachmentShape(texture, view);
    switch (shape.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        if (shape.array) {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1DARRAY;
            viewDesc.Texture1DArray = {shape.mipSlice, shape.firstSlice, shape.sliceCount};
        } else {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D;
            viewDesc.Texture1D = {shape.mipSlice};
        }
        break;
    case RenderTextureDimension::TEXTURE_3D:
        viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
        viewDesc.Texture3D = {shape.mipSlice, 0, 1};
        break;
    default:
        if (shape.array && shape.multisampled) {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
            viewDesc.Texture2DMSArray = {shape.firstSlice, shape.sliceCount};
        } else if (shape.array) {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
            viewDesc.Texture2DArray = {shape.mipSlice, shape.firstSlice, shape.sliceCount, 0};
        } else if (shape.multisampled) {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS;
        } else {
            viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
            viewDesc.Texture2D = {shape.mipSlice, 0};
        }
        break;
    }
    return viewDesc;
}

D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const D3D12Texture* texture, const D3D12TextureView* view, bool readOnly) {
    D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    const RenderFormat format = view != nullptr ? view->desc.format : texture->desc.format;
    viewDesc.Format = format == RenderFormat::R32G8X24_TYPELESS ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : toDxgiFormat(format);
    viewDesc.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    const AttachmentShape shape = attachmentShape(texture, view);
    switch (shape.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        if (shape.array) {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1DARRAY;
            viewDesc.Texture1DArray = {shape.mipSlice, shape.firstSlice, shape.sliceCount};
        } else {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
            viewDesc.Texture1D = {shape.mipSlice};
        }
        break;
    case RenderTextureDimension::TEXTURE_2D:
        if (shape.array && shape.multisampled) {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
            viewDesc.Texture2DMSArray = {shape.firstSlice, shape.sliceCount};
        } else if (shape.array) {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
            viewDesc.Texture2DArray = {shape.mipSlice, shape.firstSlice, shape.sliceCount};
        } else if (shape.multisampled) {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMS;
        } else {
            viewDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
            viewDesc.Texture2D = {shape.mipSlice};
        }
        break;
    default:
        viewDesc.ViewDimension = D3D12_DSV_DIMENSION_UNKNOWN;  // a 3D texture has no depth-stencil view
        break;
    }
    return viewDesc;
}

D3D12Framebuffer::D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc) : device(device) {
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* view = desc.colorAttachmentViews != nullptr ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i]) : nullptr;
        const auto* texture = view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        if (texture == nullptr || texture->d3d == nullptr) {
            printD3D12Refusal("createFramebuffer", "a colour attachment has no texture");
            valid = false;
            continue;
        }
        const uint32_t slot = device->colorTargetHeapAllocator->allocate(1);
        if (slot == D3D12DescriptorHeapAllocator::NoSpace) {
            fprintf(stderr, "Allocator was unable to find free space for the set.");
            valid = false;
            continue;
        }
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->colorTargetHeapAllocator->getCPUHandleAt(slot);
        const D3D12_RENDER_TARGET_VIEW_DESC viewDesc = renderTargetViewDesc(texture, view);
        device->d3d->CreateRenderTargetView(texture->d3d, &viewDesc, handle);
        if (colorTargets.empty()) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
        colorHandleHeapIndices.push_back(slot);
    }
    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const auto* depthTexture = depthView != nullptr ? depthView->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    if (depthTexture != nullptr && depthTexture->d3d != nullptr) {
        const uint32_t slot = device->depthTargetHeapAllocator->allocate(1);
        if (slot == D3D12DescriptorHeapAllocator::NoSpace) {
            fprintf(stderr, "Allocator was unable to find free space for the set.");
            valid = false;
            return;
        }
        depthHandle = device->depthTargetHeapAllocator->getCPUHandleAt(slot);
        depthHandleHeapIndex = slot;
        depthTarget = depthTexture;
        const D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc = depthStencilViewDesc(depthTexture, depthView, desc.depthAttachmentReadOnly);
        device->d3d->CreateDepthStencilView(depthTexture->d3d, &viewDesc, depthHandle);
        if (colorTargets.empty()) {
            width = depthTexture->desc.width;
            height = depthTexture->desc.height;
        }
    }
}

D3D12Framebuffer::~D3D12Framebuffer() {
    for (uint32_t slot : colorHandleHeapIndices) {
        device->colorTargetHeapAllocator->free(slot, 1);
    }
    if (depthHandleHeapIndex != 0xFFFFFFFFu) {
        device->depthTargetHeapAllocator->free(depthHandleHeapIndex, 1);
    }
}

// ---- Query pools ------------------------------------------------------------------------------

uint64_t D3D12QueryPool::toNanoseconds(uint64_t ticks, uint64_t frequency) {
    return uint64_t(double(ticks) / double(frequency) * 1000000000.0);
}

D3D12QueryPool::D3D12QueryPool(D3D12Device* device, uint32_t queryCount) : device(device) {
    D3D12_QUERY_HEAP_DESC heapDesc{};
    heapDesc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    heapDesc.Count = queryCount;
    const HRESULT result = device->d3d->CreateQueryHeap(&heapDesc, __uuidof(ID3D12QueryHeap), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateQueryHeap", result);
        d3d = nullptr;
        return;
    }
    RenderBufferDesc bufferDesc;
    bufferDesc.size = uint64_t(queryCount) * 8;
    bufferDesc.heapType = RenderHeapType::READBACK;
    readbackBuffer = device->createBuffer(bufferDesc);
    results.assign(queryCount, 0);
}

D3D12QueryPool::~D3D12QueryPool() {
    readbackBuffer.reset();
    releaseCom(d3d);
}

void D3D12QueryPool::queryResults() {
    if (readbackBuffer == nullptr || results.empty()) {
        return;
    }
    const void* data = readbackBuffer->map();
    if (data == nullptr) {
        return;
    }
    std::memcpy(results.data(), data, results.size() * 8);
    const RenderRange nothingWritten;
    readbackBuffer->unmap(0, &nothingWritten);
    for (uint64_t& value : results) {
        value = toNanoseconds(value, device->timestampFrequency);
    }
}

} // namespace vantil
