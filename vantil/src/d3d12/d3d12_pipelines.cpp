// Root signatures (pipeline layouts) and the compute and graphics pipeline
// states of the Direct3D 12 backend.
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace vantil {

namespace {

// A value without a case of its own becomes ALL, which makes the sampler visible to every stage
// rather than failing.
D3D12_SHADER_VISIBILITY toVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: return D3D12_SHADER_VISIBILITY_VERTEX;
    case RenderShaderVisibility::GEOMETRY: return D3D12_SHADER_VISIBILITY_GEOMETRY;
    case RenderShaderVisibility::PIXEL: return D3D12_SHADER_VISIBILITY_PIXEL;
    default: return D3D12_SHADER_VISIBILITY_ALL;
    }
}

// Samplers do not reach this function, since addTableRange handles them first. What is neither a
// constant buffer nor one of the read-write types counts as a read-only view.
D3D12_DESCRIPTOR_RANGE_TYPE viewRangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

// The counting pass and the filling pass both ask this function. They have to agree, or
// addTableRange would write past the ranges that sizeTableRanges made room for.
bool hasImmutableSamplers(const RenderDescriptorRange& range) {
    return range.immutableSampler != nullptr;
}

// The root-signature builder's scratch arrays, kept per thread and only grown.
struct RootSignatureScratch {
    // Root parameters in final order: push constants, then the tables of each set, then root
    // descriptors. A position here is the root index that the layout records.
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    // The descriptor tables in parameters point into this array and the next, so neither may grow
    // once the first table has been added.
    std::vector<D3D12_DESCRIPTOR_RANGE> viewRanges;
    std::vector<D3D12_DESCRIPTOR_RANGE> samplerRanges;
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;
};

// A null shader or one without code gives a zeroed result, which D3D12 reads as a stage that is
// not used. Otherwise the result borrows the shader's bytes, so the shader must stay alive until
// the pipeline has been created.
D3D12_SHADER_BYTECODE bytecodeOf(const RenderShader* shader) {
    D3D12_SHADER_BYTECODE bytecode{};
    if (const auto* d3d12Shader = static_cast<const D3D12Shader*>(shader); d3d12Shader != nullptr && !d3d12Shader->d3d.empty()) {
        bytecode.pShaderBytecode = d3d12Shader->d3d.data();
        bytecode.BytecodeLength = d3d12Shader->d3d.size();
    }
    return bytecode;
}

ID3D12RootSignature* rootSignatureOf(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout*>(layout)->rootSignature : nullptr;
}

} // namespace

// ---- Pipeline layouts ------------------------------------------------------------------------

namespace {

D3D12_ROOT_PARAMETER pushConstantParameter(const RenderPushConstantRange& range) {
    D3D12_ROOT_PARAMETER parameter {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameter.Constants.ShaderRegister = range.binding;
    parameter.Constants.RegisterSpace = range.set;
    // The size in bytes is rounded up to whole 32-bit values: 10 bytes give 13 / 4 = 3, and 16
    // bytes give 19 / 4 = 4.
    parameter.Constants.Num32BitValues = (range.size + 3) / 4;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

// The static sampler of an immutable sampler at `binding` of set `space`;
// a null sampler keeps the defaults.
D3D12_STATIC_SAMPLER_DESC staticSamplerOf(const D3D12Sampler* sampler, uint32_t binding, uint32_t space) {
    D3D12_STATIC_SAMPLER_DESC staticSampler {};
    if (sampler != nullptr) {
        const D3D12_SAMPLER_DESC& samplerDesc = sampler->samplerDesc;
        staticSampler.Filter = samplerDesc.Filter;
        staticSampler.AddressU = samplerDesc.AddressU;
        staticSampler.AddressV = samplerDesc.AddressV;
        staticSampler.AddressW = samplerDesc.AddressW;
        staticSampler.MipLODBias = samplerDesc.MipLODBias;
        staticSampler.MaxAnisotropy = samplerDesc.MaxAnisotropy;
        staticSampler.ComparisonFunc = samplerDesc.ComparisonFunc;
        staticSampler.MinLOD = samplerDesc.MinLOD;
        staticSampler.MaxLOD = samplerDesc.MaxLOD;
        // A static sampler can name only a few fixed border colours, not the free colour of a
        // normal sampler, so the colour comes from the stored enum. What is neither opaque black
        // nor opaque white becomes transparent black.
        switch (sampler->borderColor) {
        case RenderBorderColor::OPAQUE_BLACK:
            staticSampler.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
            break;
        case RenderBorderColor::OPAQUE_WHITE:
            staticSampler.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
            break;
        default:
            staticSampler.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
            break;
        }
        staticSampler.ShaderVisibility = toVisibility(sampler->shaderVisibility);
    }
    staticSampler.ShaderRegister = binding;
    staticSampler.RegisterSpace = space;
    return staticSampler;
}

// Counting pass: the range arrays are sized once, so the tables can point
// into them.
void sizeTableRanges(const RenderPipelineLayoutDesc& desc, RootSignatureScratch& scratch) {
    size_t viewCount = 0;
    size_t samplerCount = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            // Immutable samplers become static samplers in the root signature and take no place in
            // a table, so they are not counted.
            if (hasImmutableSamplers(range)) {
                continue;
            }
            (range.type == RenderDescriptorRangeType::SAMPLER ? samplerCount : viewCount)++;
        }
    }
    scratch.viewRanges.resize(viewCount);
    scratch.samplerRanges.resize(samplerCount);
}

// The table range of range `r` of set `s`, into the next place of the view
// or the sampler ranges; each set's ranges are offset from its table's start.
void addTableRange(const RenderDescriptorSetDesc& set, uint32_t s, uint32_t r, RootSignatureScratch& scratch, size_t& viewRangeIndex,
    size_t& samplerRangeIndex, uint32_t& viewOffset, uint32_t& samplerOffset) {
    const RenderDescriptorRange& range = set.descriptorRanges[r];
    const bool last = r + 1 == set.descriptorRangesCount;
    D3D12_DESCRIPTOR_RANGE tableRange {};
    // Only the last range of a set can be boundless, and 0xFFFFFFFF is D3D12's mark for an
    // unbounded range. Being last, it has no later range that would need an offset behind it.
    tableRange.NumDescriptors = (last && set.lastRangeIsBoundless) ? 0xFFFFFFFFu : range.count;
    tableRange.BaseShaderRegister = range.binding;
    // The set index serves as register space, so equal bindings in different sets do not collide.
    tableRange.RegisterSpace = s;
    if (range.type == RenderDescriptorRangeType::SAMPLER) {
        tableRange.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
        // Views and samplers count their offsets apart, because D3D12 wants them in separate
        // tables. For ranges of 2 views, 1 sampler and 3 views, the views get offsets 0 and 2 and
        // the sampler gets 0.
        tableRange.OffsetInDescriptorsFromTableStart = samplerOffset;
        samplerOffset += range.count;
        scratch.samplerRanges[samplerRangeIndex++] = tableRange;
    } else {
        tableRange.RangeType = viewRangeType(range.type);
        tableRange.OffsetInDescriptorsFromTableStart = viewOffset;
        viewOffset += range.count;
        scratch.viewRanges[viewRangeIndex++] = tableRange;
    }
}

D3D12_ROOT_PARAMETER descriptorTableParameter(const D3D12_DESCRIPTOR_RANGE* ranges, size_t count) {
    D3D12_ROOT_PARAMETER parameter {};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = UINT(count);
    parameter.DescriptorTable.pDescriptorRanges = ranges;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

D3D12_ROOT_PARAMETER rootDescriptorParameter(const RenderRootDescriptorDesc& rootDescriptor) {
    D3D12_ROOT_PARAMETER parameter {};
    switch (rootDescriptor.type) {
    case RenderRootDescriptorType::SHADER_RESOURCE:
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
        break;
    case RenderRootDescriptorType::UNORDERED_ACCESS:
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
        break;
    default:
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
        break;
    }
    parameter.Descriptor.ShaderRegister = rootDescriptor.shaderRegister;
    parameter.Descriptor.RegisterSpace = rootDescriptor.registerSpace;
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return parameter;
}

// The root signature of the gathered parameters and static samplers,
// serialized and created; null (the failure printed) when either step fails.
ID3D12RootSignature* createRootSignature(D3D12Device* device, const RenderPipelineLayoutDesc& desc, RootSignatureScratch& scratch) {
    D3D12_ROOT_SIGNATURE_DESC rootDesc{};
    // The description points into the scratch arrays, which are read during serialization. The
    // created root signature does not need them, so the next layout on this thread may overwrite
    // them.
    rootDesc.NumParameters = UINT(scratch.parameters.size());
    rootDesc.pParameters = scratch.parameters.data();
    rootDesc.NumStaticSamplers = UINT(scratch.staticSamplers.size());
    rootDesc.pStaticSamplers = scratch.staticSamplers.data();
    UINT flags = 0;
    if (desc.allowInputLayout) {
        flags |= D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    }
    if (desc.isLocal) {
        flags |= 0x80;  // D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE, newer than these headers
    }
    rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAGS(flags);
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result = D3D12SerializeRootSignature(&rootDesc, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &errors);
    if (FAILED(result)) {
        // The serializer's own text can say more than the bare error code, so the code is printed
        // only when there is no text.
        if (errors != nullptr) {
            fprintf(stderr, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        } else {
            printD3D12Error("D3D12SerializeRootSignature", result);
        }
        releaseCom(errors);
        releaseCom(blob);
        return nullptr;
    }
    releaseCom(errors);
    ID3D12RootSignature* rootSignature = nullptr;
    result = device->d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), __uuidof(ID3D12RootSignature),
                                              reinterpret_cast<void**>(&rootSignature));
    blob->Release();
    if (FAILED(result)) {
        printD3D12Error("CreateRootSignature", result);
        return nullptr;
    }
    return rootSignature;
}

} // namespace

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device* device, const RenderPipelineLayoutDesc& desc) : device(device) {
    // One set of arrays per thread lets layouts be built on several threads without a lock.
    // Clearing keeps the capacity but must be done first, or parameters of the previous layout
    // would stay in this one.
    thread_local RootSignatureScratch scratch;
    scratch.parameters.clear();
    scratch.viewRanges.clear();
    scratch.samplerRanges.clear();
    scratch.staticSamplers.clear();

    // Push constants come first, so range i is also root parameter i. The ranges are copied into
    // the layout as well and outlive the description.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        pushConstantRanges.push_back(desc.pushConstantRanges[i]);
        scratch.parameters.push_back(pushConstantParameter(desc.pushConstantRanges[i]));
    }

    // Has to run before a table is made: it fixes the size of both range arrays, after which their
    // addresses do not change.
    sizeTableRanges(desc, scratch);
    setCount = desc.descriptorSetDescsCount;
    setViewRootIndices.resize(setCount);
    setSamplerRootIndices.resize(setCount);
    size_t viewRangeIndex = 0;
    size_t samplerRangeIndex = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) {
        const RenderDescriptorSetDesc& set = desc.descriptorSetDescs[s];
        // The running indices go on across sets, while the offsets restart at 0 for each set. The
        // first index is remembered so that the table covers just the ranges this set added.
        const size_t firstViewRange = viewRangeIndex;
        const size_t firstSamplerRange = samplerRangeIndex;
        uint32_t viewOffset = 0;
        uint32_t samplerOffset = 0;
        for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
            const RenderDescriptorRange& range = set.descriptorRanges[r];
            if (hasImmutableSamplers(range)) {
                // The samplers are read now and copied into static samplers. A range with
                // immutable samplers therefore needs an array of as many pointers as its count,
                // though single entries may be null.
                for (uint32_t i = 0; i < range.count; i++) {
                    scratch.staticSamplers.push_back(
                        staticSamplerOf(static_cast<const D3D12Sampler*>(range.immutableSampler[i]), range.binding, s));
                }
                continue;
            }
            addTableRange(set, s, r, scratch, viewRangeIndex, samplerRangeIndex, viewOffset, samplerOffset);
        }
        // The index is recorded before the test, so a set without views records the position that
        // the next parameter will take. Take one push constant, set 0 with views and samplers, and
        // set 1 with views only: set 0 records 1 and 2, set 1 records 3 and 4, and 4 goes to
        // whatever is added next, such as the first root descriptor.
        setViewRootIndices[s] = uint32_t(scratch.parameters.size());
        if (viewRangeIndex > firstViewRange) {
            scratch.parameters.push_back(
                descriptorTableParameter(scratch.viewRanges.data() + firstViewRange, viewRangeIndex - firstViewRange));
        }
        setSamplerRootIndices[s] = uint32_t(scratch.parameters.size());
        if (samplerRangeIndex > firstSamplerRange) {
            scratch.parameters.push_back(
                descriptorTableParameter(scratch.samplerRanges.data() + firstSamplerRange, samplerRangeIndex - firstSamplerRange));
        }
    }

    for (uint32_t i = 0; i < desc.rootDescriptorDescsCount; i++) {
        const RenderRootDescriptorDesc& rootDescriptor = desc.rootDescriptorDescs[i];
        // Here each index has its own parameter, since a root descriptor is added without a test.
        // The type is stored at the same position, so the two arrays can be read side by side.
        rootDescriptorRootIndices.push_back(uint32_t(scratch.parameters.size()));
        rootDescriptorTypes.push_back(rootDescriptor.type);
        scratch.parameters.push_back(rootDescriptorParameter(rootDescriptor));
    }
    rootCount = uint32_t(scratch.parameters.size());
    // Comes last, as it needs all the parameters. On failure the pointer is null and the layout
    // object exists all the same.
    rootSignature = createRootSignature(device, desc, scratch);
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    releaseCom(rootSignature);
}

// ---- Compute pipelines -----------------------------------------------------------------------

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device* device, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(device, Type::Compute) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC stateDesc{};
    stateDesc.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    stateDesc.CS = bytecodeOf(desc.computeShader);
    // The result is reported like every other creation failure.
    const HRESULT result = device->d3d->CreateComputePipelineState(&stateDesc, __uuidof(ID3D12PipelineState), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        // The object survives with a null d3d, which is how a caller can tell that creation
        // failed.
        printD3D12Error("CreateComputePipelineState", result);
        d3d = nullptr;
    }
}

D3D12ComputePipeline::~D3D12ComputePipeline() {
    releaseCom(d3d);
}

void D3D12ComputePipeline::setName(const std::string& name) const {
    setObjectName(d3d, name);
}

// ---- Graphics pipelines ----------------------------------------------------------------------

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device* device, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(device, Type::Graphics), stencilReference(desc.stencilReference) {
    const uint32_t topologyValue = uint32_t(desc.primitiveTopology);
    // Values 1 to 5 are taken as D3D topology numbers directly, so the enum has to keep the same
    // numbering, from point list to triangle strip. A value outside that range becomes undefined.
    topology = (topologyValue >= 1 && topologyValue <= 5) ? D3D_PRIMITIVE_TOPOLOGY(topologyValue) : D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    if (desc.inputSlots != nullptr) {
        inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    }
    // Must come before the cast to D3D12_CULL_MODE, which takes the number as it is. A refused
    // mode returns before a pipeline state is created.
    if (desc.cullMode != RenderCullMode::NONE && desc.cullMode != RenderCullMode::FRONT && desc.cullMode != RenderCullMode::BACK) {
        printD3D12Refusal("createGraphicsPipeline", "the cull mode is not NONE, FRONT or BACK");
        return;
    }

    D3D12_GRAPHICS_PIPELINE_STATE_DESC stateDesc{};
    switch (desc.primitiveTopology) {
    case RenderPrimitiveTopology::POINT_LIST: stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT; break;
    case RenderPrimitiveTopology::LINE_LIST:
    case RenderPrimitiveTopology::LINE_STRIP: stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE; break;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
    case RenderPrimitiveTopology::TRIANGLE_FAN: stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE; break;
    default: stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED; break;
    }
    const bool strip = desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
                       desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;
    // Only strips can be cut by an index. For the other topologies the cut is disabled, so index
    // 0xFFFF remains an ordinary vertex there.
    stateDesc.IBStripCutValue = strip ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    stateDesc.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    stateDesc.VS = bytecodeOf(desc.vertexShader);
    stateDesc.GS = bytecodeOf(desc.geometryShader);
    stateDesc.PS = bytecodeOf(desc.pixelShader);

    D3D12_RASTERIZER_DESC& rasterizer = stateDesc.RasterizerState;
    rasterizer.FillMode = D3D12_FILL_MODE_SOLID;
    rasterizer.CullMode = D3D12_CULL_MODE(uint32_t(desc.cullMode));
    rasterizer.FrontCounterClockwise = desc.frontFace == RenderWindingOrder::COUNTER_CLOCKWISE;
    rasterizer.DepthBias = desc.depthBias;
    rasterizer.DepthBiasClamp = desc.depthBiasClamp;
    rasterizer.SlopeScaledDepthBias = desc.slopeScaledDepthBias;
    rasterizer.DepthClipEnable = desc.depthClipEnabled;
    rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

    D3D12_DEPTH_STENCIL_DESC& depthStencil = stateDesc.DepthStencilState;
    depthStencil.DepthEnable = desc.depthEnabled;
    depthStencil.DepthWriteMask = desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    depthStencil.DepthFunc = toD3D12Comparison(desc.depthFunction);
    depthStencil.StencilEnable = desc.stencilEnabled;
    // D3D12 stencil masks have eight bits, so higher bits of the description are dropped.
    depthStencil.StencilReadMask = UINT8(desc.stencilReadMask);
    depthStencil.StencilWriteMask = UINT8(desc.stencilWriteMask);
    const auto stencilFace = [](const RenderStencilFaceDesc& face) {
        // Values 2 to 8 pass through and the rest become 1. For the three operations 1 means keep;
        // for the comparison, which shares the helper, 1 means never. A zeroed face therefore
        // keeps the stencil value and fails the test where stencil is enabled.
        const auto keepOr = [](uint32_t value) { return (value >= 2 && value <= 8) ? value : 1u; };
        D3D12_DEPTH_STENCILOP_DESC op{};
        op.StencilFailOp = D3D12_STENCIL_OP(keepOr(uint32_t(face.failOp)));
        op.StencilDepthFailOp = D3D12_STENCIL_OP(keepOr(uint32_t(face.depthFailOp)));
        op.StencilPassOp = D3D12_STENCIL_OP(keepOr(uint32_t(face.passOp)));
        op.StencilFunc = D3D12_COMPARISON_FUNC(keepOr(uint32_t(face.compareFunction)));
        return op;
    };
    depthStencil.FrontFace = stencilFace(desc.stencilFrontFace);
    depthStencil.BackFace = stencilFace(desc.stencilBackFace);

    D3D12_BLEND_DESC& blend = stateDesc.BlendState;
    blend.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    blend.IndependentBlendEnable = FALSE;
    // Clamped because the loop writes into arrays of fixed size: a larger count is cut to
    // RenderMaxRenderTargets, and the same number is reported as NumRenderTargets.
    const uint32_t targetCount = desc.renderTargetCount < RenderMaxRenderTargets ? desc.renderTargetCount : RenderMaxRenderTargets;
    for (uint32_t i = 0; i < targetCount; i++) {
        const RenderBlendDesc& target = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC& out = blend.RenderTarget[i];
        out.BlendEnable = target.blendEnabled;
        out.LogicOpEnable = desc.logicOpEnabled;
        out.SrcBlend = toD3D12Blend(target.srcBlend);
        out.DestBlend = toD3D12Blend(target.dstBlend);
        out.BlendOp = toD3D12BlendOp(target.blendOp);
        out.SrcBlendAlpha = toD3D12Blend(target.srcBlendAlpha);
        out.DestBlendAlpha = toD3D12Blend(target.dstBlendAlpha);
        out.BlendOpAlpha = toD3D12BlendOp(target.blendOpAlpha);
        out.LogicOp = toD3D12LogicOp(desc.logicOp);
        out.RenderTargetWriteMask = UINT8(target.renderTargetWriteMask);
        stateDesc.RTVFormats[i] = toDxgiFormat(desc.renderTargetFormat[i]);
    }
    stateDesc.NumRenderTargets = targetCount;
    // All bits are set because a zero mask, as left by the zeroed description, would write no
    // sample at all.
    stateDesc.SampleMask = 0xFFFFFFFFu;
    stateDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    // A depth view needs a typed format, so the typeless one is replaced by its depth-stencil
    // form; other formats are converted as usual.
    stateDesc.DSVFormat = desc.depthTargetFormat == RenderFormat::R32G8X24_TYPELESS ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT
                                                                                    : toDxgiFormat(desc.depthTargetFormat);

    // Has to live until the pipeline has been created, as stateDesc points to its data. The
    // semantic names are borrowed from the description too.
    std::vector<D3D12_INPUT_ELEMENT_DESC> elements;
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement& element = desc.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC out{};
        out.SemanticName = element.semanticName;
        out.SemanticIndex = element.semanticIndex;
        out.Format = toDxgiFormat(element.format);
        out.InputSlot = element.slotIndex;
        out.AlignedByteOffset = element.alignedByteOffset;
        // This is the starting value: an element whose slot is not described stays per vertex,
        // with the step rate of 0 that D3D12 demands for such data.
        out.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        // The first slot with the same index decides and ends the search. Per-instance data
        // advances by one element for each instance.
        for (const RenderInputSlot& slot : inputSlots) {
            if (slot.index == element.slotIndex) {
                if (slot.classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                    out.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
                    out.InstanceDataStepRate = 1;
                }
                break;
            }
        }
        elements.push_back(out);
    }
    stateDesc.InputLayout.NumElements = UINT(elements.size());
    stateDesc.InputLayout.pInputElementDescs = elements.data();

    // The result is reported like every other creation failure.
    const HRESULT result = device->d3d->CreateGraphicsPipelineState(&stateDesc, __uuidof(ID3D12PipelineState), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateGraphicsPipelineState", result);
        d3d = nullptr;
    }
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    releaseCom(d3d);
}

void D3D12GraphicsPipeline::setName(const std::string& name) const {
    setObjectName(d3d, name);
}

// ---- Ray tracing ---------------------------------------------------------------------------

D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device* device) : D3D12Pipeline(device, Type::Raytracing) {
    // Constructing the object is allowed and has no other effect here than the message.
    printD3D12Refusal("createRaytracingPipeline", "ray tracing is not available on this device");
}

} // namespace vantil
