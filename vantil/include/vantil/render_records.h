#pragma once
// The plain records of the render interface: descriptions handed to the
// creating operations, arguments of command-list operations and the
// information records the interface and device hand back.
//
// Every record is a value type that owns nothing (except the byte vectors the
// device fills for acceleration structures and shader tables). Pointers in a
// record refer to caller-owned arrays that only have to live until the
// operation returns; the backends copy whatever they keep. Counts follow the
// pointer of the array they count.

#include <cstdint>
#include <string>
#include <vector>

#include "vantil/render_enums.h"

namespace vantil {

class RenderBuffer;
class RenderTexture;
class RenderTextureView;
class RenderSampler;
class RenderShader;
class RenderPipelineLayout;

// ---- Resources ------------------------------------------------------------

struct RenderBufferDesc {
    uint64_t size = 0;
    RenderHeapType heapType = RenderHeapType::DEFAULT;
    RenderBufferFlags flags = RenderBufferFlags::NONE;
    // A dedicated allocation of its own instead of a sub-allocation.
    bool committed = false;
};

// One programmable sample position: offsets from the pixel centre in
// sixteenths of a pixel, -8 to 7 on each axis.
struct RenderSamplePosition {
    int8_t x = 0;
    int8_t y = 0;
};

struct RenderMultisampling {
    uint32_t sampleCount = 1;
    RenderSamplePosition sampleLocations[16] = {};
    // The positions are programmed; needs the device capability sampleLocations.
    bool sampleLocationsEnabled = false;
};

struct RenderColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct RenderClearDepth {
    float depth = 0.0f;
    uint32_t stencil = 0;
};

struct RenderClearValue {
    RenderFormat format = RenderFormat::UNKNOWN;
    union {
        RenderColor color;
        RenderClearDepth depth;
    };
    RenderClearValue() : color() {}
};

struct RenderTextureDesc {
    RenderTextureDimension dimension = RenderTextureDimension::TEXTURE_2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;      // 1 unless the dimension is TEXTURE_3D
    uint32_t mipLevels = 1;  // at least 1
    uint32_t arraySize = 1;  // 1 for TEXTURE_3D, 6 per cube
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureTiling tiling = RenderTextureTiling::OPTIMAL;
    const RenderClearValue* optimizedClearValue = nullptr;  // read only during creation
    RenderTextureFlags flags = RenderTextureFlags::NONE;
    bool committed = false;
};

struct RenderComponentMapping {
    RenderSwizzle r = RenderSwizzle::IDENTITY;
    RenderSwizzle g = RenderSwizzle::IDENTITY;
    RenderSwizzle b = RenderSwizzle::IDENTITY;
    RenderSwizzle a = RenderSwizzle::IDENTITY;
};

// The counts are clamped by the backends to what the texture has past the
// first level or layer.
struct RenderTextureViewDesc {
    RenderFormat format = RenderFormat::UNKNOWN;
    RenderTextureViewDimension dimension = RenderTextureViewDimension::TEXTURE_2D;
    uint32_t mipLevels = 1;  // count of levels seen
    uint32_t mipSlice = 0;   // first level
    uint32_t arraySize = 1;  // count of layers seen
    uint32_t arrayIndex = 0; // first layer
    RenderComponentMapping componentMapping;
};

struct RenderStructuredBufferView {
    uint32_t structureByteStride = 0;
    uint32_t firstElement = 0;
};

// Byte offsets; end is exclusive.
struct RenderRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct RenderSamplerDesc {
    RenderFilter minFilter = RenderFilter::LINEAR;
    RenderFilter magFilter = RenderFilter::LINEAR;
    RenderMipmapMode mipmapMode = RenderMipmapMode::LINEAR;
    RenderTextureAddressMode addressU = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressV = RenderTextureAddressMode::WRAP;
    RenderTextureAddressMode addressW = RenderTextureAddressMode::WRAP;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 16;  // used only with anisotropyEnabled
    bool anisotropyEnabled = false;
    RenderComparisonFunction comparisonFunc = RenderComparisonFunction::LESS_EQUAL;  // used only with comparisonEnabled
    bool comparisonEnabled = false;
    RenderBorderColor borderColor = RenderBorderColor::OPAQUE_BLACK;
    float minLOD = 0.0f;
    float maxLOD = 1000.0f;
    RenderShaderVisibility shaderVisibility = RenderShaderVisibility::ALL;
};

struct RenderPoolDesc {
    RenderHeapType heapType = RenderHeapType::DEFAULT;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
    bool useLinearAlgorithm = false;
    bool allowOnlyBuffers = false;
};

// ---- Pipelines --------------------------------------------------------------

struct RenderSpecializationConstant {
    uint32_t index = 0;  // constant id
    uint32_t value = 0;  // u32 bits
};

struct RenderInputSlot {
    uint32_t index = 0;   // vertex-buffer slot
    uint32_t stride = 0;  // bytes
    RenderInputSlotClassification classification = RenderInputSlotClassification::PER_VERTEX_DATA;
};

struct RenderInputElement {
    const char* semanticName = nullptr;  // Direct3D semantic
    uint32_t semanticIndex = 0;
    uint32_t location = 0;  // Vulkan attribute location
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t slotIndex = 0;
    uint32_t alignedByteOffset = 0;
};

struct RenderBlendDesc {
    bool blendEnabled = false;
    RenderBlend srcBlend = RenderBlend::ONE;
    RenderBlend dstBlend = RenderBlend::ZERO;
    RenderBlendOperation blendOp = RenderBlendOperation::ADD;
    RenderBlend srcBlendAlpha = RenderBlend::ONE;
    RenderBlend dstBlendAlpha = RenderBlend::ZERO;
    RenderBlendOperation blendOpAlpha = RenderBlendOperation::ADD;
    RenderColorWriteEnable renderTargetWriteMask = RenderColorWriteEnable::ALL;
};

struct RenderStencilFaceDesc {
    RenderStencilOp passOp = RenderStencilOp::KEEP;
    RenderStencilOp failOp = RenderStencilOp::KEEP;
    RenderStencilOp depthFailOp = RenderStencilOp::KEEP;
    RenderComparisonFunction compareFunction = RenderComparisonFunction::ALWAYS;
};

constexpr uint32_t RenderMaxRenderTargets = 8;

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* vertexShader = nullptr;
    const RenderShader* geometryShader = nullptr;  // may be null
    const RenderShader* pixelShader = nullptr;
    RenderComparisonFunction depthFunction = RenderComparisonFunction::LESS;
    bool depthClipEnabled = true;
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool dynamicDepthBiasEnabled = false;  // the bias comes from the command list's setDepthBias
    bool depthEnabled = false;
    bool depthWriteEnabled = false;
    bool stencilEnabled = false;
    uint32_t stencilReadMask = 0xFF;   // low byte used
    uint32_t stencilWriteMask = 0xFF;  // low byte used
    uint32_t stencilReference = 0;
    RenderStencilFaceDesc stencilFrontFace;
    RenderStencilFaceDesc stencilBackFace;
    RenderMultisampling multisampling;
    bool alphaToCoverageEnabled = false;
    RenderPrimitiveTopology primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    RenderCullMode cullMode = RenderCullMode::NONE;
    RenderWindingOrder frontFace = RenderWindingOrder::CLOCKWISE;
    RenderFormat renderTargetFormat[RenderMaxRenderTargets] = {};
    RenderBlendDesc renderTargetBlend[RenderMaxRenderTargets];
    uint32_t renderTargetCount = 0;  // up to 8
    bool logicOpEnabled = false;
    RenderLogicOperation logicOp = RenderLogicOperation::NOOP;
    RenderFormat depthTargetFormat = RenderFormat::UNKNOWN;  // UNKNOWN for none
    const RenderInputSlot* inputSlots = nullptr;
    uint32_t inputSlotsCount = 0;
    const RenderInputElement* inputElements = nullptr;
    uint32_t inputElementsCount = 0;
    const RenderSpecializationConstant* specConstants = nullptr;  // Vulkan only
    uint32_t specConstantsCount = 0;
};

struct RenderComputePipelineDesc {
    const RenderPipelineLayout* pipelineLayout = nullptr;
    const RenderShader* computeShader = nullptr;
    const RenderSpecializationConstant* specConstants = nullptr;  // Vulkan only
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingLibraryExport {
    const char* importName = nullptr;  // the function's name in the library
    RenderRaytracingShaderKind kind = RenderRaytracingShaderKind::UNKNOWN;
    const char* exportName = nullptr;  // null: the import name is exported
    const RenderSpecializationConstant* specConstants = nullptr;
    uint32_t specConstantsCount = 0;
};

struct RenderRaytracingLibrary {
    const RenderShader* shader = nullptr;
    const RenderRaytracingLibraryExport* exports = nullptr;
    uint32_t exportsCount = 0;
};

struct RenderRaytracingHitGroup {
    const char* hitGroupName = nullptr;
    const char* closestHitName = nullptr;   // may be null
    const char* anyHitName = nullptr;       // may be null
    const char* intersectionName = nullptr; // may be null
};

struct RenderRaytracingPipelineDesc {
    const RenderRaytracingLibrary* libraries = nullptr;
    uint32_t librariesCount = 0;
    const RenderRaytracingHitGroup* hitGroups = nullptr;
    uint32_t hitGroupsCount = 0;
    const RenderPipelineLayout* pipelineLayout = nullptr;  // layout of the shader-table records
    uint32_t maxPayloadSize = 0;
    uint32_t maxAttributeSize = 0;
    uint32_t maxRecursionDepth = 1;
    bool stateUpdateEnabled = false;
};

struct RenderProgramId {
    uint32_t programIndex = 0;
};

// ---- Layouts and descriptors ------------------------------------------------

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    uint32_t count = 0;
    uint32_t binding = 0;  // first binding or shader register
    // Array of `count` samplers baked into the layout, or null.
    const RenderSampler* const* immutableSampler = nullptr;
};

struct RenderDescriptorSetDesc {
    const RenderDescriptorRange* descriptorRanges = nullptr;
    uint32_t descriptorRangesCount = 0;
    bool lastRangeIsBoundless = false;   // the last range is an unbounded array
    uint32_t boundlessRangeSize = 0;     // descriptors a set reserves for it
};

struct RenderPushConstantRange {
    uint32_t binding = 0;  // shader register (Direct3D)
    uint32_t set = 0;      // register space (Direct3D)
    uint32_t offset = 0;   // bytes (Vulkan)
    uint32_t size = 0;     // bytes
    RenderShaderStageFlags stageFlags = RenderShaderStageFlags::NONE;  // Vulkan
};

struct RenderRootDescriptorDesc {
    uint32_t shaderRegister = 0;
    uint32_t registerSpace = 0;
    RenderRootDescriptorType type = RenderRootDescriptorType::UNKNOWN;
};

struct RenderPipelineLayoutDesc {
    const RenderPushConstantRange* pushConstantRanges = nullptr;
    uint32_t pushConstantRangesCount = 0;
    const RenderDescriptorSetDesc* descriptorSetDescs = nullptr;
    uint32_t descriptorSetDescsCount = 0;
    const RenderRootDescriptorDesc* rootDescriptorDescs = nullptr;
    uint32_t rootDescriptorDescsCount = 0;
    bool isLocal = false;           // ray-tracing shader-record layout
    bool allowInputLayout = false;  // graphics pipelines with vertex input
};

// ---- Command-list arguments ---------------------------------------------------

struct RenderBufferLocation {
    const RenderBuffer* buffer = nullptr;
    uint64_t offset = 0;
};

struct RenderVertexBufferView {
    RenderBufferLocation location;
    uint32_t size = 0;
};

struct RenderIndexBufferView {
    RenderBufferLocation location;
    uint32_t size = 0;
    RenderFormat format = RenderFormat::R32_UINT;  // R16_UINT or R32_UINT
};

struct RenderViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// Right and bottom are exclusive.
struct RenderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The far edges are exclusive.
struct RenderBox {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t back = 0;
};

struct RenderBufferBarrier {
    RenderBuffer* buffer = nullptr;
    RenderBufferAccess accessBits = RenderBufferAccess::NONE;
};

struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;  // the layout it moves to
};

struct RenderTextureCopySubresource {
    uint32_t index = 0;  // mip level
    uint32_t arrayIndex = 0;
};

struct RenderTexturePlacedFootprint {
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t rowWidth = 0;  // texels per buffer row, at least width
    uint64_t offset = 0;    // bytes into the buffer
};

struct RenderTextureCopyLocation {
    const RenderTexture* texture = nullptr;  // for SUBRESOURCE
    const RenderBuffer* buffer = nullptr;    // for PLACED_FOOTPRINT
    RenderTextureCopyType type = RenderTextureCopyType::UNKNOWN;
    union {
        RenderTextureCopySubresource subresource;
        RenderTexturePlacedFootprint placedFootprint;
    };
    RenderTextureCopyLocation() : placedFootprint() {}

    static RenderTextureCopyLocation Subresource(const RenderTexture* texture, uint32_t mipLevel = 0, uint32_t arrayIndex = 0) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource = {mipLevel, arrayIndex};
        return location;
    }

    static RenderTextureCopyLocation PlacedFootprint(const RenderBuffer* buffer, RenderFormat format, uint32_t width, uint32_t height,
                                                     uint32_t depth, uint32_t rowWidth, uint64_t offset = 0) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint = {format, width, height, depth, rowWidth, offset};
        return location;
    }
};

struct RenderFramebufferDesc {
    const RenderTexture* const* colorAttachments = nullptr;
    // Views or null; where a view is given its texture is the attachment.
    const RenderTextureView* const* colorAttachmentViews = nullptr;
    uint32_t colorAttachmentsCount = 0;
    const RenderTexture* depthAttachment = nullptr;
    const RenderTextureView* depthAttachmentView = nullptr;
    bool depthAttachmentReadOnly = false;  // depth is tested but not written
};

// The platform's native window. On X11: the connection (a Display pointer)
// and the window id.
struct RenderWindow {
    void* display = nullptr;
    uint64_t window = 0;
};

struct RenderSwapChainDesc {
    RenderWindow renderWindow;
    RenderFormat format = RenderFormat::B8G8R8A8_UNORM;
    uint32_t textureCount = 2;
    bool presentWaitEnabled = false;  // frames are paced by waiting on the swap chain
    uint32_t maxFrameLatency = 0;     // frames that may be queued
};

// ---- Acceleration structures and shader tables -------------------------------

struct RenderAccelerationStructureDesc {
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;
    RenderBufferLocation location;  // in a buffer with the ACCELERATION_STRUCTURE flag
    uint64_t size = 0;
};

struct RenderBottomLevelGeometry {
    RenderBufferLocation indexBuffer;
    RenderBufferLocation vertexBuffer;
    RenderFormat indexFormat = RenderFormat::UNKNOWN;
    RenderFormat vertexFormat = RenderFormat::UNKNOWN;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    uint32_t vertexStride = 0;
    bool isOpaque = false;
};

// Filled by the device.
struct RenderBottomLevelBuild {
    uint32_t geometryCount = 0;
    uint32_t primitiveCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;               // multiple of 256
    uint64_t accelerationStructureSize = 0; // multiple of 256
    std::vector<uint8_t> buildData;         // the backend's geometry records
};

struct RenderTopLevelInstance {
    RenderBufferLocation bottomLevelAS;
    uint32_t instanceID = 0;                          // low 24 bits
    uint32_t instanceMask = 0xFF;                     // low 8 bits
    uint32_t instanceContributionToHitGroupIndex = 0; // low 24 bits
    uint32_t instanceFlags = 0;                       // low 8 bits
    float transform[3][4] = {};                       // row-major
};

// Filled by the device.
struct RenderTopLevelBuild {
    std::vector<uint8_t> instancesBufferData;  // one 64-byte API record per instance
    uint32_t instanceCount = 0;
    bool preferFastBuild = false;
    bool preferFastTrace = false;
    uint64_t scratchSize = 0;
    uint64_t accelerationStructureSize = 0;
};

struct RenderShaderTableGroup {
    const RenderProgramId* programs = nullptr;
    uint32_t programsCount = 0;
};

struct RenderShaderTableGroups {
    RenderShaderTableGroup rayGen;
    RenderShaderTableGroup miss;
    RenderShaderTableGroup hitGroup;
    RenderShaderTableGroup callable;
};

struct RenderShaderTableRegion {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t startIndex = 0;
};

struct RenderShaderTableLayout {
    RenderShaderTableRegion rayGen;
    RenderShaderTableRegion miss;
    RenderShaderTableRegion hitGroup;
    RenderShaderTableRegion callable;
};

// Filled by the device.
struct RenderShaderTable {
    std::vector<uint8_t> tableBufferData;  // multiple of 256 bytes
    RenderShaderTableLayout layout;
};

// ---- Information records (owned by the interface or device) -------------------

struct RenderInterfaceCapabilities {
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
};

struct RenderDeviceCapabilities {
    bool geometryShader = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool sampleLocations = false;     // programmable sample positions
    bool descriptorIndexing = false;  // unbounded ranges
    bool scalarBlockLayout = false;
    bool bufferDeviceAddress = false;
    bool samplerMirrorClampToEdge = false;
    bool presentWait = false;
    bool displayTiming = false;  // the swap chain can report the refresh rate
    bool preferHDR = false;      // more than 512 MiB of dedicated memory
};

struct RenderDeviceDescription {
    std::string name = "Unknown";
    RenderDeviceType type = RenderDeviceType::UNKNOWN;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;
    uint64_t dedicatedVideoMemory = 0;
};

} // namespace vantil
