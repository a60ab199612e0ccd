#pragma once
// The Direct3D 12 backend's objects: the interface and device, the memory
// allocator that stands in for the usual Direct3D 12 one, resources, views,
// samplers, shaders, root signatures and pipelines, descriptor heaps and
// sets, swap chains, framebuffers, query pools, queues, command lists, fences
// and semaphores. One source per family (d3d12_<family>.cpp); the fields are
// public because the families read each other's API objects.
//
// Built with mingw-w64's own Direct3D 12 and DXGI headers. They declare no
// device interface past ID3D12Device1 and no command-list interface past
// ID3D12GraphicsCommandList2, so the device is used through ID3D12Device and
// ray tracing (ID3D12Device5, ID3D12GraphicsCommandList4) is not built.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vantil/d3d12/d3d12_formats.h"
#include "vantil/d3d12/d3d12_interface.h"
#include "vantil/render_interface.h"

// After our own headers: windows.h defines macros that collide with names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_6.h>

namespace vantil {

// ---- Shared helpers (d3d12_common.cpp) ----------------------------------------

// "<call> failed with error code 0x<result>." on standard error.
void printD3D12Error(const char* call, HRESULT result);
// "<operation> refused: <reason>." on standard error, for calls refused
// before they reach Direct3D 12.
void printD3D12Refusal(const char* operation, const char* reason);
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const wchar_t* wide);
// Releases a COM object and sets the pointer to null.
template <typename T> void releaseCom(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}
void setObjectName(ID3D12Object* object, const std::string& name);

D3D12_COMPARISON_FUNC toD3D12Comparison(RenderComparisonFunction function);
D3D12_BLEND toD3D12Blend(RenderBlend blend);
D3D12_BLEND_OP toD3D12BlendOp(RenderBlendOperation operation);
D3D12_LOGIC_OP toD3D12LogicOp(RenderLogicOperation operation);
D3D12_STENCIL_OP toD3D12StencilOp(RenderStencilOp operation);
D3D12_COMMAND_LIST_TYPE toD3D12CommandListType(RenderCommandListType type, bool& supported);
// The heap type of a render heap type for resources outside a pool:
// UPLOAD, READBACK, GPU_UPLOAD for 2, 3, 4 and DEFAULT otherwise.
D3D12_HEAP_TYPE toD3D12HeapType(RenderHeapType type);
// The heap type GPU_UPLOAD of newer runtimes (absent from these headers).
constexpr D3D12_HEAP_TYPE D3D12HeapTypeGpuUpload = D3D12_HEAP_TYPE(5);

// ---- Interface and device (d3d12_device.cpp) -------------------------------------

// ID3D12Device8, the device version the backend asks D3D12CreateDevice for.
extern const IID D3D12RequiredDeviceInterface;

// Test hooks of createD3D12Interface. Wine's Direct3D 12 offers no device
// version past ID3D12Device, so its tests ask for that one.
struct D3D12InterfaceOptions {
    const IID* deviceInterface = &D3D12RequiredDeviceInterface;
};

std::unique_ptr<RenderInterface> createD3D12Interface(const D3D12InterfaceOptions& options);

class D3D12Interface : public RenderInterface {
public:
    explicit D3D12Interface(const D3D12InterfaceOptions& options);
    ~D3D12Interface() override;

    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceList() const override { return deviceNames; }
    const RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    IDXGIFactory4* dxgiFactory = nullptr;
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    bool tearingSupported = false;
    D3D12InterfaceOptions options;
};

// One adapter as the device's choice sees it.
struct D3D12AdapterCandidate {
    std::string name;
    uint64_t dedicatedVideoMemory = 0;
};

// The adapter choice over the adapters that made a device, in enumeration
// order: the first whose name equals preferredName; otherwise the one with
// the most dedicated video memory, the earlier on a tie. -1 when empty.
int chooseD3D12Adapter(const std::vector<D3D12AdapterCandidate>& candidates, const std::string& preferredName);

class D3D12MemoryAllocator;
class D3D12DescriptorHeapAllocator;
class D3D12Pool;

class D3D12Device : public RenderDevice {
public:
    D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void prepareBottomLevelBuild(RenderBottomLevelBuild& out, const RenderBottomLevelGeometry* geometries, uint32_t count,
                                 bool preferFastBuild, bool preferFastTrace) override;
    void prepareTopLevelBuild(RenderTopLevelBuild& out, const RenderTopLevelInstance* instances, uint32_t count,
                              bool preferFastBuild, bool preferFastTrace) override;
    void prepareShaderTable(RenderShaderTable& out, const RenderShaderTableGroups& groups, const RenderPipeline* pipeline,
                            const RenderDescriptorSet* const* descriptorSets, uint32_t descriptorSetCount) override;
    const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
    const RenderDeviceDescription& getDescription() const override { return description; }
    RenderSampleCounts getSampleCountsSupported(RenderFormat format) const override;

    ID3D12Device* d3d = nullptr;
    D3D12Interface* renderInterface = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    std::unique_ptr<D3D12MemoryAllocator> allocator;
    uint32_t shaderModel = 0;
    std::unique_ptr<D3D12DescriptorHeapAllocator> viewHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> samplerHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> colorTargetHeapAllocator;
    std::unique_ptr<D3D12DescriptorHeapAllocator> depthTargetHeapAllocator;
    std::unique_ptr<D3D12Pool> customUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    uint64_t timestampFrequency = 1;
    bool uma = false;
};

// ---- Memory (d3d12_memory.cpp) -------------------------------------------------
// Our own allocator in the place of the usual Direct3D 12 memory allocator:
// resources outside a pool are committed resources; a pool with the linear
// algorithm places its buffers one after the other in heaps of its own
// (blocks), each block starting over once all its buffers are gone; other
// pool resources are committed resources of the pool's heap.

struct D3D12MemoryPoolDesc {
    D3D12_HEAP_PROPERTIES heapProperties{};
    bool linear = false;
    bool onlyBuffers = false;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
    uint64_t blockSize = 0;      // 0: the default
};

class D3D12MemoryPool;

// Where a resource's memory came from; released with its resource.
struct D3D12Allocation {
    D3D12MemoryPool* pool = nullptr;
    uint32_t block = 0xFFFFFFFFu;  // a linear block, or none for a committed resource
    uint64_t offset = 0;
    uint64_t size = 0;
};

class D3D12MemoryPool {
public:
    D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc);
    ~D3D12MemoryPool();
    // S_OK, or the failure of the heap's creation; the pool then places nothing.
    HRESULT status() const { return creationResult; }
    // A range of a block for a resource of that size and alignment; false
    // when the pool is full (every block taken and no more allowed).
    bool placeLinear(uint64_t size, uint64_t alignment, D3D12Allocation& allocation, ID3D12Heap*& heap);
    void release(const D3D12Allocation& allocation);
    uint32_t blockCount() const;

    static constexpr uint64_t DefaultBlockSize = 64ull << 20;

    ID3D12Device* device = nullptr;
    D3D12MemoryPoolDesc desc;

private:
    struct Block {
        ID3D12Heap* heap = nullptr;
        uint64_t size = 0;
        uint64_t used = 0;
        uint32_t liveAllocations = 0;
    };
    HRESULT addBlock(uint64_t size);

    mutable std::mutex mutex;
    std::vector<Block> blocks;
    HRESULT creationResult = S_OK;
};

class D3D12MemoryAllocator {
public:
    explicit D3D12MemoryAllocator(ID3D12Device* device);
    ~D3D12MemoryAllocator();
    // A committed resource (outside a pool, or a pool's non-linear or texture
    // resource) or a placed buffer in a linear pool.
    HRESULT createResource(bool committed, D3D12_HEAP_TYPE heapType, D3D12MemoryPool* pool, const D3D12_RESOURCE_DESC& resourceDesc,
                           D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                           std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource*& resource);
    void release(std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource*& resource);

    ID3D12Device* device = nullptr;
};

// ---- Resources (d3d12_resources.cpp) -----------------------------------------------

class D3D12Pool : public RenderPool {
public:
    D3D12Pool(D3D12Device* device, const RenderPoolDesc& desc, bool uma);
    ~D3D12Pool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    bool isValid() const override { return d3d != nullptr && d3d->status() == S_OK; }

    std::unique_ptr<D3D12MemoryPool> d3d;
    D3D12Device* device = nullptr;
    RenderPoolDesc desc;
};

class D3D12Buffer : public RenderBuffer {
public:
    D3D12Buffer(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
    bool isValid() const override { return d3d != nullptr; }

    // The size the resource was created with (CONSTANT buffers round up).
    static uint64_t resourceSize(const RenderBufferDesc& desc);
    static D3D12_RESOURCE_STATES initialState(const RenderBufferDesc& desc);

    ID3D12Resource* d3d = nullptr;
    D3D12Device* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool* pool = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    RenderBufferDesc desc;
};

class D3D12BufferFormattedView : public RenderBufferFormattedView {
public:
    D3D12BufferFormattedView(D3D12Buffer* buffer, RenderFormat format) : format(format), buffer(buffer) {}
    bool isValid() const override { return buffer != nullptr && buffer->isValid(); }

    RenderFormat format = RenderFormat::UNKNOWN;
    D3D12Buffer* buffer = nullptr;
};

class D3D12Texture : public RenderTexture {
public:
    // A texture whose resource the owner fills in (a swap chain's back buffer).
    explicit D3D12Texture(D3D12Device* device) : device(device) {}
    D3D12Texture(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc);
    ~D3D12Texture() override;
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12Resource* d3d = nullptr;
    D3D12Device* device = nullptr;
    std::unique_ptr<D3D12Allocation> allocation;
    D3D12Pool* pool = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    RenderTextureDesc desc;
};

class D3D12TextureView : public RenderTextureView {
public:
    D3D12TextureView(D3D12Texture* texture, const RenderTextureViewDesc& desc);
    bool isValid() const override { return texture != nullptr && texture->isValid(); }

    // The packed shader component mapping of a render component mapping.
    static UINT componentMapping(const RenderComponentMapping& mapping);

    D3D12Texture* texture = nullptr;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    RenderTextureViewDesc desc;
    uint32_t mipLevels = 0;
    uint32_t mipSlice = 0;
    uint32_t arraySize = 0;
    uint32_t arrayIndex = 0;
    UINT shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
};

class D3D12Sampler : public RenderSampler {
public:
    D3D12Sampler(D3D12Device* device, const RenderSamplerDesc& desc);
    bool isValid() const override { return true; }

    D3D12_SAMPLER_DESC samplerDesc{};
    D3D12Device* device = nullptr;
    RenderBorderColor borderColor = RenderBorderColor::UNKNOWN;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::UNKNOWN;
};

class D3D12Shader : public RenderShader {
public:
    D3D12Shader(D3D12Device* device, const void* data, uint64_t size, const char* entryPointName, RenderShaderFormat format);
    bool isValid() const override { return !d3d.empty(); }

    std::vector<uint8_t> d3d;
    std::string entryPointName;
    D3D12Device* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
};

class D3D12AccelerationStructure : public RenderAccelerationStructure {
public:
    D3D12AccelerationStructure(D3D12Device* device, const RenderAccelerationStructureDesc& desc);
    bool isValid() const override { return buffer != nullptr; }

    D3D12Device* device = nullptr;
    const D3D12Buffer* buffer = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
};

// ---- Root signatures and pipelines (d3d12_pipelines.cpp) ---------------------------------

class D3D12PipelineLayout : public RenderPipelineLayout {
public:
    D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
    bool isValid() const override { return rootSignature != nullptr; }

    ID3D12RootSignature* rootSignature = nullptr;
    D3D12Device* device = nullptr;
    std::vector<RenderPushConstantRange> pushConstantRanges;
    // Per set: the root parameter of its view table and of its sampler
    // table (valid only where the set has such a table).
    std::vector<uint32_t> setViewRootIndices;
    std::vector<uint32_t> setSamplerRootIndices;
    std::vector<uint32_t> rootDescriptorRootIndices;
    std::vector<RenderRootDescriptorType> rootDescriptorTypes;
    uint32_t setCount = 0;
    uint32_t rootCount = 0;
};

class D3D12Pipeline : public RenderPipeline {
public:
    enum class Type : uint32_t { Compute = 1, Graphics = 2, Raytracing = 3 };
    D3D12Pipeline(D3D12Device* device, Type type) : device(device), type(type) {}
    RenderProgramId getProgram(const std::string&) const override { return {}; }

    D3D12Device* device = nullptr;
    Type type;
};

class D3D12ComputePipeline : public D3D12Pipeline {
public:
    D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12PipelineState* d3d = nullptr;
};

class D3D12GraphicsPipeline : public D3D12Pipeline {
public:
    D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12PipelineState* d3d = nullptr;
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t stencilReference = 0;
    std::vector<RenderInputSlot> inputSlots;
};

// Ray tracing is not built on this backend (see the top of this file): the
// pipeline is refused and stays invalid.
class D3D12RaytracingPipeline : public D3D12Pipeline {
public:
    explicit D3D12RaytracingPipeline(D3D12Device* device);
    void setName(const std::string&) const override {}
    bool isValid() const override { return false; }
};

// ---- Descriptor heaps and sets (d3d12_descriptors.cpp) ---------------------------------

class D3D12DescriptorHeapAllocator {
public:
    D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t count, D3D12_DESCRIPTOR_HEAP_TYPE type);
    ~D3D12DescriptorHeapAllocator();
    static constexpr uint32_t NoSpace = 0xFFFFFFFFu;
    uint32_t allocate(uint32_t size);
    // False (and nothing changes) when some of the range is not allocated.
    bool free(uint32_t offset, uint32_t size);
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const;
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const;
    uint32_t getFreeCount() const;
    // The free blocks as offset and size, in offset order.
    std::vector<std::pair<uint32_t, uint32_t>> freeBlocks() const;

    ID3D12DescriptorHeap* heap = nullptr;
    uint32_t capacity = 0;
    D3D12Device* device = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuDescriptorHandleStart{};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuDescriptorHandleStart{};
    uint32_t descriptorHandleIncrement = 0;

private:
    // Free blocks by offset (with their entry in the size map) and by size
    // (with their offset); among equal sizes the size map keeps insertion order.
    using SizeMap = std::multimap<uint32_t, uint32_t>;
    struct FreeBlock {
        uint32_t size = 0;
        SizeMap::iterator sizeEntry;
    };
    using OffsetMap = std::map<uint32_t, FreeBlock>;
    void addFreeBlock(uint32_t offset, uint32_t size);
    void removeFreeBlock(OffsetMap::iterator block);

    uint32_t freeCount = 0;
    OffsetMap offsetFreeBlocks;
    SizeMap sizeFreeBlocks;
    mutable std::mutex mutex;
};

struct D3D12DescriptorAllocation {
    uint32_t offset = 0;
    uint32_t count = 0;
};

class D3D12DescriptorSet : public RenderDescriptorSet {
public:
    D3D12DescriptorSet(D3D12Device* device, const RenderDescriptorSetDesc& desc);
    ~D3D12DescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderStructuredBufferView* bufferStructuredView, const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex, const RenderAccelerationStructure* accelerationStructure) override;
    bool isValid() const override { return !allocationFailed; }

    // A descriptor's slot: its type and its slot in the set's view or sampler
    // allocation (absolute heap index). False when the descriptor has no
    // slot (an immutable sampler, an index of an empty set, a set whose
    // allocation failed).
    bool slotOf(uint32_t descriptorIndex, RenderDescriptorRangeType& type, uint32_t& heapIndex) const;

    // Marks descriptors that take no heap slot (immutable samplers).
    static constexpr uint32_t NoSlot = 0xFFFFFFFFu;

    D3D12Device* device = nullptr;
    D3D12DescriptorAllocation viewAllocation;
    D3D12DescriptorAllocation samplerAllocation;
    std::vector<RenderDescriptorRangeType> descriptorTypes;
    std::vector<uint32_t> descriptorHeapIndices;
    uint32_t descriptorTypeMaxIndex = 0;
    bool allocationFailed = false;
};

// ---- Swap chain, framebuffers, query pools (d3d12_swap_chain.cpp) ----------------------

class D3D12CommandQueue;

class D3D12SwapChain : public RenderSwapChain {
public:
    D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool enabled) override { vsyncEnabled = enabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return desc.textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.renderWindow; }
    bool isEmpty() const override { return d3d == nullptr || width == 0 || height == 0; }
    uint32_t getRefreshRate() const override { return 0; }
    bool isValid() const override { return d3d != nullptr; }

    // The sync interval and present flags of the next present.
    void presentArguments(UINT& syncInterval, UINT& flags) const;

    RenderSwapChainDesc desc;
    D3D12CommandQueue* commandQueue = nullptr;
    IDXGISwapChain3* d3d = nullptr;
    HANDLE waitableObject = nullptr;
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    UINT swapChainFlags = 0;

private:
    void releaseBackBuffers();
    void getBackBuffers();
};

class D3D12Framebuffer : public RenderFramebuffer {
public:
    D3D12Framebuffer(D3D12Device* device, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool isValid() const override { return valid; }

    D3D12Device* device = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture*> colorTargets;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorHandleHeapIndices;
    const D3D12Texture* depthTarget = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle{};
    uint32_t depthHandleHeapIndex = 0xFFFFFFFFu;
    bool valid = true;
};

// The render-target and depth-stencil view descriptions of a framebuffer
// attachment (a texture, and its view or null).
D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const D3D12Texture* texture, const D3D12TextureView* view);
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const D3D12Texture* texture, const D3D12TextureView* view, bool readOnly);

class D3D12QueryPool : public RenderQueryPool {
public:
    D3D12QueryPool(D3D12Device* device, uint32_t queryCount);
    ~D3D12QueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
    bool isValid() const override { return d3d != nullptr; }

    // Ticks to nanoseconds at a frequency of ticks per second.
    static uint64_t toNanoseconds(uint64_t ticks, uint64_t frequency);

    D3D12Device* device = nullptr;
    ID3D12QueryHeap* d3d = nullptr;
    std::unique_ptr<RenderBuffer> readbackBuffer;
    std::vector<uint64_t> results;
};

// ---- Queues, command lists, fences, semaphores (d3d12_command_list.cpp) ------------------

class D3D12CommandQueue : public RenderCommandQueue {
public:
    D3D12CommandQueue(D3D12Device* device, RenderCommandListType type);
    ~D3D12CommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    void executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    void waitForCommandFence(RenderCommandFence* fence) override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12CommandQueue* d3d = nullptr;
    D3D12Device* device = nullptr;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;
};

class D3D12CommandFence : public RenderCommandFence {
public:
    explicit D3D12CommandFence(D3D12Device* device);
    ~D3D12CommandFence() override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    HANDLE fenceEvent = nullptr;
    uint64_t fenceValue = 0;
};

class D3D12CommandSemaphore : public RenderCommandSemaphore {
public:
    explicit D3D12CommandSemaphore(D3D12Device* device);
    ~D3D12CommandSemaphore() override;
    bool isValid() const override { return d3d != nullptr; }

    ID3D12Fence* d3d = nullptr;
    D3D12Device* device = nullptr;
    uint64_t semaphoreValue = 0;
};

class D3D12Framebuffer;

// The resource state a buffer barrier moves to, and a texture barrier's.
D3D12_RESOURCE_STATES bufferBarrierState(RenderBarrierScope stages, RenderBufferFlags flags, RenderBufferAccess access);
D3D12_RESOURCE_STATES textureBarrierState(RenderBarrierScope stages, RenderTextureFlags flags, RenderTextureLayout layout);

class D3D12CommandList : public RenderCommandList {
public:
    explicit D3D12CommandList(D3D12CommandQueue* queue);
    ~D3D12CommandList() override;
    void begin() override;
    void end() override;
    void barriers(RenderBarrierScope stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferLocation shaderBindingTable,
                   const RenderShaderTableLayout& shaderBindingTableLayout) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferLocation bufferLocation, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float, float, float) override {}
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferLocation dstLocation, RenderBufferLocation srcLocation, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation, uint32_t dstX,
                           uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                              const RenderRect* srcRect, RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferLocation, const RenderBottomLevelBuild&) override {}
    void buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferLocation, RenderBufferLocation,
                         const RenderTopLevelBuild&) override {}
    void discardTexture(const RenderTexture* texture) override;
    void resetQueryPool(const RenderQueryPool*, uint32_t, uint32_t) override {}
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;
    bool isValid() const override { return d3d != nullptr; }

    // Binds the device's view and sampler heaps once per recording.
    void setDescriptorHeaps();

    ID3D12GraphicsCommandList* d3d = nullptr;
    ID3D12GraphicsCommandList1* d3d1 = nullptr;
    ID3D12CommandAllocator* commandAllocator = nullptr;
    D3D12CommandQueue* commandQueue = nullptr;
    const D3D12Framebuffer* targetFramebuffer = nullptr;
    bool targetFramebufferSamplePositionsSet = false;
    const D3D12PipelineLayout* activeComputePipelineLayout = nullptr;
    const D3D12PipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const D3D12GraphicsPipeline* activeGraphicsPipeline = nullptr;
    bool descriptorHeapsSet = false;
    D3D_PRIMITIVE_TOPOLOGY activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t activeStencilReference = 0;
    bool activeSamplePositions = false;

private:
    void checkState();
    void applySamplePositions(const D3D12Texture* texture);
    void resetSamplePositions();
    void setDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex, bool compute);
};

} // namespace vantil
