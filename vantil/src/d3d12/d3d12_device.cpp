// The Direct3D 12 interface (DXGI factory, adapter names, tearing) and device
// (adapter choice, capabilities, memory allocator, descriptor heaps,
// timestamp frequency) with the device's creating operations.
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace vantil {

// {9218E6BB-F944-4F7E-A75C-B1B2C7B701F3}
const IID D3D12RequiredDeviceInterface = {0x9218E6BB, 0xF944, 0x4F7E, {0xA7, 0x5C, 0xB1, 0xB2, 0xC7, 0xB7, 0x01, 0xF3}};

namespace {

// Both adapter loops below test this mask, so the names the interface lists and the adapters the
// device constructor considers are filtered alike.
constexpr UINT AdapterFlagsSkipped = DXGI_ADAPTER_FLAG_REMOTE | DXGI_ADAPTER_FLAG_SOFTWARE;

} // namespace

std::unique_ptr<RenderInterface> createD3D12Interface() {
    return createD3D12Interface(D3D12InterfaceOptions{});
}

// A constructor cannot return a failure, so a null factory pointer serves as the sign of one: the
// interface is destroyed here and the caller gets null, after the constructor has printed the
// error.
std::unique_ptr<RenderInterface> createD3D12Interface(const D3D12InterfaceOptions& options) {
    auto renderInterface = std::make_unique<D3D12Interface>(options);
    if (renderInterface->dxgiFactory == nullptr) {
        return nullptr;
    }
    return renderInterface;
}

// ---- Interface ---------------------------------------------------------------------

D3D12Interface::D3D12Interface(const D3D12InterfaceOptions& options) : options(options) {
    HRESULT result = CreateDXGIFactory2(0, __uuidof(IDXGIFactory4), reinterpret_cast<void**>(&dxgiFactory));
    if (FAILED(result)) {
        printD3D12Error("CreateDXGIFactory2", result);
        dxgiFactory = nullptr;
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    if (SUCCEEDED(dxgiFactory->QueryInterface(__uuidof(IDXGIFactory5), reinterpret_cast<void**>(&factory5)))) {
        // It has to be BOOL and not bool, because the call is given the size of the data and DXGI
        // expects the four-byte type.
        BOOL allowTearing = FALSE;
        result = factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing));
        tearingSupported = SUCCEEDED(result) && allowTearing != FALSE;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    for (UINT index = 0;; index++) {
        IDXGIAdapter1* adapter = nullptr;
        if (dxgiFactory->EnumAdapters1(index, &adapter) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        DXGI_ADAPTER_DESC1 adapterDesc{};
        // No device is made here, so a listed name shows only that the adapter exists and passed
        // the flag test; the device constructor can still drop it.
        if (SUCCEEDED(adapter->GetDesc1(&adapterDesc)) && (adapterDesc.Flags & AdapterFlagsSkipped) == 0) {
            deviceNames.push_back(toUtf8(adapterDesc.Description));
        }
        adapter->Release();
    }
}

D3D12Interface::~D3D12Interface() {
    releaseCom(dxgiFactory);
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    if (device->d3d == nullptr) {
        return nullptr;
    }
    return device;
}

// ---- Adapter choice -----------------------------------------------------------------

int chooseD3D12Adapter(const std::vector<D3D12AdapterCandidate>& candidates, const std::string& preferredName) {
    // Stays -1 for an empty list, which the device constructor takes as no usable adapter.
    // Otherwise the result is the first exact name match or, failing that, the candidate with the
    // most dedicated video memory.
    int chosen = -1;
    for (size_t i = 0; i < candidates.size(); i++) {
        if (candidates[i].name == preferredName) {
            return int(i);
        }
        // The strict comparison keeps the earlier candidate on a tie: with 2, 8 and 8 GiB the
        // choice goes from 0 to 1 and stays at 1. The test for a negative value must come first,
        // as -1 is no valid index.
        if (chosen < 0 || candidates[size_t(chosen)].dedicatedVideoMemory < candidates[i].dedicatedVideoMemory) {
            chosen = int(i);
        }
    }
    return chosen;
}

// ---- Device -----------------------------------------------------------------------

D3D12Device::D3D12Device(D3D12Interface* renderInterface, const std::string& preferredDeviceName) : renderInterface(renderInterface) {
    // Adapters that make a device, in enumeration order, with what the choice
    // and the capabilities need; the candidate taken keeps its device.
    struct Candidate {
        // Plain pointers that own one reference each. The struct has no destructor, so copying it
        // into the vector leaves the reference count alone, and each skip in the loop below has to
        // release by hand.
        IDXGIAdapter1* adapter = nullptr;
        ID3D12Device* device = nullptr;
        DXGI_ADAPTER_DESC1 desc{};
        uint32_t shaderModel = 0;
        bool sampleLocations = false;
        bool uma = false;
    };
    std::vector<Candidate> candidates;
    std::vector<D3D12AdapterCandidate> choices;
    for (UINT index = 0;; index++) {
        Candidate candidate;
        if (renderInterface->dxgiFactory->EnumAdapters1(index, &candidate.adapter) == DXGI_ERROR_NOT_FOUND) {
            break;
        }
        if (FAILED(candidate.adapter->GetDesc1(&candidate.desc)) || (candidate.desc.Flags & AdapterFlagsSkipped) != 0) {
            candidate.adapter->Release();
            continue;
        }
        // Every device version begins with ID3D12Device's methods, so the
        // requested interface is used as that.
        if (FAILED(D3D12CreateDevice(candidate.adapter, D3D_FEATURE_LEVEL_11_0, *renderInterface->options.deviceInterface,
                                     reinterpret_cast<void**>(&candidate.device)))) {
            // The adapter is passed over rather than ending the search. Only the adapter needs
            // releasing, because a failed call hands back no device.
            candidate.adapter->Release();
            continue;
        }
        D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData{D3D_SHADER_MODEL_6_0};
        // The struct goes in holding the highest model of interest, 6.0, and comes back with the
        // highest supported one up to that. E_INVALIDARG, by which a runtime says it does not know
        // the model asked about, is let through; other failures drop the adapter.
        const HRESULT result = candidate.device->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData, sizeof(shaderModelData));
        if (FAILED(result) && result != E_INVALIDARG) {
            candidate.device->Release();
            candidate.adapter->Release();
            continue;
        }
        candidate.shaderModel = uint32_t(shaderModelData.HighestShaderModel);
        D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2{};
        candidate.sampleLocations = SUCCEEDED(candidate.device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2))) &&
                                    options2.ProgrammableSamplePositionsTier > 0;
        D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
        candidate.uma = SUCCEEDED(candidate.device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture))) &&
                        architecture.UMA != FALSE;
        // Pushed together with the candidate, so an index means the same adapter in both vectors,
        // which the lookup after the choice depends on. The name goes through the same conversion
        // as the interface's list, so a name taken from there compares equal.
        choices.push_back({toUtf8(candidate.desc.Description), uint64_t(candidate.desc.DedicatedVideoMemory)});
        candidates.push_back(candidate);
    }
    const int chosen = chooseD3D12Adapter(choices, preferredDeviceName);
    for (size_t i = 0; i < candidates.size(); i++) {
        if (int(i) == chosen) {
            continue;
        }
        candidates[i].device->Release();
        candidates[i].adapter->Release();
    }
    if (chosen < 0) {
        fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }
    const Candidate& taken = candidates[size_t(chosen)];
    // The two references pass from the local candidate to the members without an AddRef, and the
    // destructor releases them.
    d3d = taken.device;
    adapter = taken.adapter;
    shaderModel = taken.shaderModel;
    uma = taken.uma;
    // Ray tracing needs ID3D12Device5 and ID3D12GraphicsCommandList4, which
    // this build does not use (d3d12_backend.h): never offered.
    capabilities.raytracing = false;
    capabilities.raytracingStateUpdate = false;
    capabilities.sampleLocations = taken.sampleLocations;
    description.name = choices[size_t(chosen)].name;
    description.vendorId = taken.desc.VendorId;
    description.dedicatedVideoMemory = uint64_t(taken.desc.DedicatedVideoMemory);
    LARGE_INTEGER driverVersion{};
    if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &driverVersion))) {
        description.driverVersion = uint64_t(driverVersion.QuadPart);
    }

    allocator = std::make_unique<D3D12MemoryAllocator>(d3d);
    // This group is set without a query and is the same for each adapter that gets this far,
    // unlike sampleLocations above and preferHDR below.
    capabilities.geometryShader = true;
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    // 0x20000000 bytes are 512 MiB, and the comparison is strict: exactly 512 MiB gives false, 1
    // GiB gives true.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000ull;

    // There is one allocator per descriptor heap type, as D3D12 does not mix views, samplers,
    // render targets and depth targets in one heap.
    viewHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 65536, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 1024, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator = std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

    // The pool exists only on adapters that share memory with the CPU; createBuffer tests the same
    // flag before it uses the pointer.
    if (uma) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        customUploadPool = std::make_unique<D3D12Pool>(this, poolDesc, true);
    }

    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    // A zeroed description asks for a direct queue at normal priority. The queue lives only for
    // the frequency query, since D3D12 answers that on a queue and not on the device.
    ID3D12CommandQueue* queue = nullptr;
    HRESULT result = d3d->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandQueue", result);
        // The device still counts as created, because d3d is set; only timestampFrequency is left
        // as it was.
        return;
    }
    UINT64 frequency = 0;
    result = queue->GetTimestampFrequency(&frequency);
    if (FAILED(result)) {
        fprintf(stderr, "GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                static_cast<unsigned long>(static_cast<uint32_t>(result)));
    } else {
        timestampFrequency = frequency;
    }
    queue->Release();
}

D3D12Device::~D3D12Device() {
    // What was built through d3d goes first: the heap allocators, the upload pool and then the
    // memory allocator with its own device reference. The device and its adapter are released
    // last.
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    customUploadPool.reset();
    depthTargetHeapAllocator.reset();
    colorTargetHeapAllocator.reset();
    allocator.reset();
    releaseCom(d3d);
    releaseCom(adapter);
}

// This and the create methods below just build the backend object and pass this device along. They
// do not look at the outcome, so the caller gets a non-null pointer even when creation failed
// inside, as with a pipeline whose d3d is null.
std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc&, const RenderPipeline*) {
    return std::make_unique<D3D12RaytracingPipeline>(this);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // A GPU_UPLOAD buffer goes to the custom pool on a UMA adapter. With another heap type, or
    // without UMA, the buffer is given no pool.
    D3D12Pool* pool = (desc.heapType == RenderHeapType::GPU_UPLOAD && uma) ? customUploadPool.get() : nullptr;
    return std::make_unique<D3D12Buffer>(this, pool, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<D3D12Pool>(this, desc, uma);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return std::make_unique<D3D12Framebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    return std::make_unique<D3D12QueryPool>(this, queryCount);
}

// Acceleration structures need the ray-tracing interfaces this build does not
// use: the records get their counts and flags and no sizes.
void D3D12Device::prepareBottomLevelBuild(RenderBottomLevelBuild& out, const RenderBottomLevelGeometry*, uint32_t count,
                                          bool preferFastBuild, bool preferFastTrace) {
    printD3D12Refusal("prepareBottomLevelBuild", "ray tracing is not available on this device");
    // Overwrites the whole record, so values from an earlier use cannot survive, before the count
    // and flags are filled in. The geometry pointer is not read.
    out = RenderBottomLevelBuild{};
    out.geometryCount = count;
    out.preferFastBuild = preferFastBuild;
    out.preferFastTrace = preferFastTrace;
}

void D3D12Device::prepareTopLevelBuild(RenderTopLevelBuild& out, const RenderTopLevelInstance*, uint32_t count, bool preferFastBuild,
                                       bool preferFastTrace) {
    printD3D12Refusal("prepareTopLevelBuild", "ray tracing is not available on this device");
    out = RenderTopLevelBuild{};
    out.instanceCount = count;
    out.preferFastBuild = preferFastBuild;
    out.preferFastTrace = preferFastTrace;
}

void D3D12Device::prepareShaderTable(RenderShaderTable& out, const RenderShaderTableGroups&, const RenderPipeline*,
                                     const RenderDescriptorSet* const*, uint32_t) {
    printD3D12Refusal("prepareShaderTable", "ray tracing is not available on this device");
    out = RenderShaderTable{};
}

// Tries the sample counts 1, 2, 4 and so on up to 64. Since bit n stands for 1 << n samples, the
// mask is the sum of the supported counts: 1, 2, 4 and 8 give 15.
RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    uint32_t counts = 0;
    for (uint32_t bit = 0; bit <= 6; bit++) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{};
        levels.Format = toDxgiFormat(format);
        levels.SampleCount = 1u << bit;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        // The call can succeed for an unsupported count and report zero quality levels, so both
        // tests are needed.
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels != 0) {
            counts |= 1u << bit;
        }
    }
    return RenderSampleCounts(counts);
}

} // namespace vantil
