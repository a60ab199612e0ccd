// Command queues, command lists, fences and semaphores of the Direct3D 12
// backend, with the translation of abstract barriers into tracked resource
// states.
#include "d3d12/d3d12_backend.h"

#include <cstdio>

namespace vantil {

namespace {

// D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE, newer than these headers.
constexpr D3D12_RESOURCE_STATES AccelerationStructureState = D3D12_RESOURCE_STATES(0x400000);

// The per-thread scratch lists of recording and submission.
struct CommandScratch {
    // barriers() collects its batch here and clears it on entry, so nothing carries over from an
    // earlier call. The other lists follow the same pattern: clear, fill, hand data() to one D3D12
    // call.
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    std::vector<ID3D12CommandList*> commandLists;
    std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexBufferViews;
    std::vector<D3D12_VIEWPORT> viewports;
    std::vector<D3D12_RECT> rects;
    std::vector<D3D12_SAMPLE_POSITION> samplePositions;
};

// One instance per thread, so lists recorded on different threads don't share scratch memory.
// Clearing a vector keeps its capacity, so repeated calls stop allocating once the vectors have
// grown. Contents last only until the next use of the same member on the same thread, so don't
// hold a pointer into it across other calls.
CommandScratch& scratch() {
    thread_local CommandScratch lists;
    return lists;
}

D3D12_RECT toRect(const RenderRect& rect) {
    return {LONG(rect.left), LONG(rect.top), LONG(rect.right), LONG(rect.bottom)};
}

// The rectangles of a clear in the scratch list; null for a count of 0.
const D3D12_RECT* scratchRects(const RenderRect* rects, uint32_t count) {
    // D3D12 clears take a null rectangle pointer together with a count of 0 to mean the whole
    // view, so an empty request must not yield a pointer into the list.
    if (count == 0 || rects == nullptr) {
        return nullptr;
    }
    std::vector<D3D12_RECT>& list = scratch().rects;
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back(toRect(rects[i]));
    }
    // The pointer is valid until the next scratchRects() call on this thread. That is long enough
    // here because the callers pass it straight to a D3D12 call, which reads the rectangles while
    // recording.
    return list.data();
}

// Yields 0 for a null buffer or one without a resource, and the offset is then dropped as well, so
// no bare offset can pass for an address. The offset is in bytes: a base of 0x10000 with offset
// 256 gives 0x10100.
D3D12_GPU_VIRTUAL_ADDRESS addressOf(RenderBufferLocation location) {
    const auto* buffer = static_cast<const D3D12Buffer*>(location.buffer);
    return (buffer != nullptr && buffer->d3d != nullptr) ? buffer->d3d->GetGPUVirtualAddress() + location.offset : 0;
}

// The static_cast has no runtime check, so the buffer must have been created by this backend. A
// null buffer becomes a null resource, which the callers hand on to D3D12 as it is.
ID3D12Resource* resourceOf(const RenderBuffer* buffer) {
    return buffer != nullptr ? static_cast<const D3D12Buffer*>(buffer)->d3d : nullptr;
}

ID3D12Resource* resourceOf(const RenderTexture* texture) {
    return texture != nullptr ? static_cast<const D3D12Texture*>(texture)->d3d : nullptr;
}

// before and after must differ, because D3D12 rejects a transition between equal states;
// barriers() compares them first.
D3D12_RESOURCE_BARRIER transitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = resource;
    // Each buffer and texture carries one tracked state for the whole resource, so a transition
    // has to move all mips and slices together. A transition of a single subresource would make
    // that one value untrue.
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// Used where the state doesn't change but earlier unordered access writes must finish before later
// accesses. A transition can't express that, as it needs two different states.
D3D12_RESOURCE_BARRIER unorderedAccessBarrier(ID3D12Resource* resource) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    return barrier;
}

} // namespace

// ---- Barrier states ---------------------------------------------------------------------------

D3D12_RESOURCE_STATES bufferBarrierState(RenderBarrierScope stages, RenderBufferFlags flags, RenderBufferAccess access) {
    // Tested before everything else because D3D12 keeps an acceleration structure buffer in this
    // one state for its whole life; no stage or access may move it out.
    if (hasAny(flags, RenderBufferFlags::ACCELERATION_STRUCTURE)) {
        return AccelerationStructureState;
    }
    // Only an exact COPY scope with a pure READ or pure WRITE is settled here. COPY with both
    // access bits falls through, ending in UNORDERED_ACCESS if the buffer has that flag and in
    // COMMON otherwise.
    if (stages == RenderBarrierScope::COPY) {
        if (access == RenderBufferAccess::WRITE) {
            return D3D12_RESOURCE_STATE_COPY_DEST;
        }
        if (access == RenderBufferAccess::READ) {
            return D3D12_RESOURCE_STATE_COPY_SOURCE;
        }
    }
    // Any write access counts, alone or with READ, and whatever the stages. This has to precede
    // the read-only cases below, which compare access for equality with READ.
    if (hasAny(flags, RenderBufferFlags::UNORDERED_ACCESS) && hasAny(access, RenderBufferAccess::WRITE)) {
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    }
    // With both stages reading, the two shader resource states are combined, so vertex, compute
    // and pixel shaders can all read without a further barrier. Read states may be merged like
    // this in D3D12; write states may not.
    if (stages == (RenderBarrierScope::GRAPHICS | RenderBarrierScope::COMPUTE) && access == RenderBufferAccess::READ) {
        return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    if (stages == RenderBarrierScope::GRAPHICS && access == RenderBufferAccess::READ) {
        if (hasAny(flags, RenderBufferFlags::VERTEX | RenderBufferFlags::CONSTANT)) {
            return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        }
        if (hasAny(flags, RenderBufferFlags::INDEX)) {
            return D3D12_RESOURCE_STATE_INDEX_BUFFER;
        }
        return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    // Reached for example by a compute-only read. D3D12 promotes a buffer in COMMON implicitly to
    // the state its first access needs, so such a read works without an explicit shader resource
    // state.
    return D3D12_RESOURCE_STATE_COMMON;
}

D3D12_RESOURCE_STATES textureBarrierState(RenderBarrierScope stages, RenderTextureFlags flags, RenderTextureLayout layout) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        // UNORDERED_ACCESS is legal only for a resource created with that capability, hence the
        // flag test before choosing it.
        return hasAny(flags, RenderTextureFlags::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS : D3D12_RESOURCE_STATE_COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierScope::GRAPHICS) {
            return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        }
        if (stages == RenderBarrierScope::COMPUTE) {
            return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        }
        // Any scope other than exactly GRAPHICS or exactly COMPUTE lands here, including both
        // together, and gets the union so that either kind of shader may sample the texture.
        return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COLOR_WRITE: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    case RenderTextureLayout::DEPTH_READ:
        // Combines the read-only depth state with both shader resource states, so a depth buffer
        // can be tested against and sampled at the same time. Depth writes need DEPTH_WRITE and
        // therefore another barrier.
        return D3D12_RESOURCE_STATE_DEPTH_READ | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COPY_SOURCE: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return D3D12_RESOURCE_STATE_COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return D3D12_RESOURCE_STATE_RESOLVE_DEST;
    default: return D3D12_RESOURCE_STATE_COMMON;
    }
}

// ---- Queues ------------------------------------------------------------------------------------

D3D12CommandQueue::D3D12CommandQueue(D3D12Device* device, RenderCommandListType type) : device(device), type(type) {
    bool supported = false;
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = toD3D12CommandListType(type, supported);
    if (!supported) {
        printD3D12Refusal("createCommandQueue", "the command list type is not DIRECT, COMPUTE or COPY");
        return;
    }
    const HRESULT result = device->d3d->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandQueue", result);
        d3d = nullptr;
    }
}

D3D12CommandQueue::~D3D12CommandQueue() {
    releaseCom(d3d);
}

// The new list keeps this queue as a raw pointer and reads its type and device while recording, so
// the queue must outlive the lists it creates.
std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<D3D12SwapChain>(this, desc);
}

// Queues work in a fixed order: semaphore waits, the lists, semaphore signals, then the fence. All
// of it runs on the GPU timeline and the call itself does not block. Reordering would let the
// lists start before their waits or let a signal arrive before the work it stands for.
void D3D12CommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                                            RenderCommandFence* signalFence) {
    if (d3d == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]);
        // Waits for the value of the latest signal queued through this semaphore, and leaves the
        // value alone; only signalling advances it.
        d3d->Wait(semaphore->d3d, semaphore->semaphoreValue);
    }
    std::vector<ID3D12CommandList*>& lists = scratch().commandLists;
    lists.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        lists.push_back(static_cast<const D3D12CommandList*>(commandLists[i])->d3d);
    }
    // A submission without lists is allowed and still performs its waits and signals.
    if (!lists.empty()) {
        d3d->ExecuteCommandLists(UINT(lists.size()), lists.data());
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        // Incremented before the signal so that the stored value is the one a later wait needs.
        // From the initial 1, the first signal writes 2 and the next wait asks for 2. The value
        // must keep growing, since a fence wait passes as soon as the fence reaches or exceeds it.
        semaphore->semaphoreValue++;
        d3d->Signal(semaphore->d3d, semaphore->semaphoreValue);
    }
    if (auto* fence = static_cast<D3D12CommandFence*>(signalFence); fence != nullptr && fence->d3d != nullptr) {
        d3d->Signal(fence->d3d, fence->fenceValue);
        // Ties the event to the value just queued; if the GPU has already reached it, the event is
        // set at once, so no completion is lost between the two calls. The increment follows
        // afterwards: the first submission signals 1 and leaves 2 for the next.
        fence->d3d->SetEventOnCompletion(fence->fenceValue, fence->fenceEvent);
        fence->fenceValue++;
    }
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* d3d12Fence = static_cast<D3D12CommandFence*>(fence);
    if (d3d12Fence != nullptr && d3d12Fence->fenceEvent != nullptr) {
        // Blocks the calling thread with no timeout. The event resets itself when a wait succeeds,
        // so one submission satisfies one wait; a second wait without another submission in
        // between would not return. A null fence or event returns immediately.
        WaitForSingleObjectEx(d3d12Fence->fenceEvent, INFINITE, FALSE);
    }
}

// ---- Fences and semaphores ------------------------------------------------------------------------

D3D12CommandFence::D3D12CommandFence(D3D12Device* device) : device(device) {
    // The fence starts at 0 while fenceValue starts at 1, so the first submission has a value the
    // fence hasn't reached yet. Equal starting values would make the first wait succeed before the
    // GPU had done anything.
    const HRESULT result = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateFence", result);
        d3d = nullptr;
        return;
    }
    // The second argument, FALSE, makes this an auto-reset event, so no ResetEvent is needed
    // between frames; the third leaves it unsignalled at first.
    fenceEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    fenceValue = 1;
}

D3D12CommandFence::~D3D12CommandFence() {
    releaseCom(d3d);
    if (fenceEvent != nullptr) {
        CloseHandle(fenceEvent);
    }
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device* device) : device(device) {
    // Unlike the command fence, the initial fence value equals semaphoreValue. Waiting on a
    // semaphore that has not been signalled yet therefore passes at once instead of stalling the
    // queue.
    const HRESULT result = device->d3d->CreateFence(1, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateFence", result);
        d3d = nullptr;
        return;
    }
    semaphoreValue = 1;
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    releaseCom(d3d);
}

// ---- Command lists ----------------------------------------------------------------------------------

D3D12CommandList::D3D12CommandList(D3D12CommandQueue* queue) : commandQueue(queue) {
    bool supported = false;
    const D3D12_COMMAND_LIST_TYPE type = toD3D12CommandListType(queue->type, supported);
    if (!supported) {
        printD3D12Refusal("createCommandList", "the queue's command list type is not DIRECT, COMPUTE or COPY");
        return;
    }
    ID3D12Device* device = queue->device->d3d;
    HRESULT result = device->CreateCommandAllocator(type, __uuidof(ID3D12CommandAllocator), reinterpret_cast<void**>(&commandAllocator));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandAllocator", result);
        commandAllocator = nullptr;
        return;
    }
    result = device->CreateCommandList(0, type, commandAllocator, nullptr, __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&d3d));
    if (FAILED(result)) {
        printD3D12Error("CreateCommandList", result);
        d3d = nullptr;
        return;
    }
    // The newer interface is optional. Without it applySamplePositions() falls back to the default
    // positions and resolveTextureRegion() does nothing.
    if (FAILED(d3d->QueryInterface(__uuidof(ID3D12GraphicsCommandList1), reinterpret_cast<void**>(&d3d1)))) {
        d3d1 = nullptr;
    }
    // D3D12 creates a list in the recording state, whereas begin() calls Reset, which requires a
    // closed list. Closing here puts a fresh list in the same state as one that has been through
    // end().
    d3d->Close();
}

D3D12CommandList::~D3D12CommandList() {
    releaseCom(d3d1);
    releaseCom(d3d);
    releaseCom(commandAllocator);
}

// Resetting the allocator frees the memory behind the previously recorded commands, so the GPU
// must have finished executing them. Callers ensure this by waiting on the fence of the last
// submission before recording again.
void D3D12CommandList::begin() {
    commandAllocator->Reset();
    d3d->Reset(commandAllocator, nullptr);
}

void D3D12CommandList::end() {
    // Has to come before Close, since restoring the default sample positions is itself a recorded
    // command.
    resetSamplePositions();
    d3d->Close();
    // The cached values return to what a freshly reset D3D12 list starts with: undefined topology,
    // stencil reference 0, no root signatures and no heaps. If one were left stale, checkState()
    // or setDescriptorHeaps() would skip a command the next recording needs.
    targetFramebuffer = nullptr;
    targetFramebufferSamplePositionsSet = false;
    activeSamplePositions = false;
    activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    activeStencilReference = 0;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
}

// Turns each requested access into a D3D12 state, compares it with the state tracked on the
// resource and records the difference. Tracking advances when the barrier is recorded, not when it
// executes, so lists that touch the same resource must be submitted in the order they were
// recorded.
void D3D12CommandList::barriers(RenderBarrierScope stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                                const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) {
    std::vector<D3D12_RESOURCE_BARRIER>& list = scratch().barriers;
    list.clear();
    // On a COPY queue no barrier commands are recorded, but the tracked states and layouts below
    // are still updated.
    const bool record = commandQueue->type != RenderCommandListType::COPY;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        if (buffer == nullptr || buffer->d3d == nullptr) {
            continue;
        }
        const D3D12_RESOURCE_STATES state = bufferBarrierState(stages, buffer->desc.flags, bufferBarriers[i].accessBits);
        if (record) {
            // An unchanged state needs no transition, yet two dispatches writing the same buffer
            // must still be ordered. With two compute write barriers in a row on a buffer in
            // COMMON, the first records COMMON to UNORDERED_ACCESS and the second an unordered
            // access barrier.
            if (state == buffer->resourceStates) {
                if (hasAny(buffer->desc.flags, RenderBufferFlags::UNORDERED_ACCESS | RenderBufferFlags::ACCELERATION_STRUCTURE)) {
                    list.push_back(unorderedAccessBarrier(buffer->d3d));
                }
            } else {
                list.push_back(transitionBarrier(buffer->d3d, buffer->resourceStates, state));
            }
        }
        // Updated inside the loop, so a resource listed twice in one call transitions from the
        // state its first entry gave it.
        buffer->resourceStates = state;
    }
    bool depthPositionsApplied = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        if (texture == nullptr || texture->d3d == nullptr) {
            continue;
        }
        const D3D12_RESOURCE_STATES state = textureBarrierState(stages, texture->desc.flags, textureBarriers[i].layout);
        if (record) {
            D3D12_RESOURCE_BARRIER barrier{};
            bool built = false;
            if (state == texture->resourceStates) {
                if (hasAny(texture->desc.flags, RenderTextureFlags::UNORDERED_ACCESS)) {
                    barrier = unorderedAccessBarrier(texture->d3d);
                    built = true;
                }
            } else {
                barrier = transitionBarrier(texture->d3d, texture->resourceStates, state);
                built = true;
            }
            if (built) {
                const RenderMultisampling& multisampling = texture->desc.multisampling;
                // A multisampled depth texture with custom sample locations may need its
                // compressed depth data resolved during the transition, and D3D12 expects the
                // positions it was rendered with to be set at that time. Its barrier is therefore
                // recorded alone, right after its positions, and lands ahead of the batched ones.
                if (hasAny(texture->desc.flags, RenderTextureFlags::DEPTH_TARGET) && multisampling.sampleCount >= 2 &&
                    multisampling.sampleLocationsEnabled) {
                    applySamplePositions(texture);
                    d3d->ResourceBarrier(1, &barrier);
                    depthPositionsApplied = true;
                } else {
                    list.push_back(barrier);
                }
            }
        }
        texture->resourceStates = state;
        texture->layout = textureBarriers[i].layout;
    }
    // Puts the default positions back once the depth barriers are done. The reset also clears
    // targetFramebufferSamplePositionsSet, so the next draw or clear sets the framebuffer's own
    // positions again.
    if (depthPositionsApplied && activeSamplePositions) {
        resetSamplePositions();
    }
    if (!list.empty()) {
        d3d->ResourceBarrier(UINT(list.size()), list.data());
    }
}

// Makes the list's sample positions match the texture: its custom ones if enabled and supported,
// the defaults otherwise. The else branch matters when another texture's positions are still
// active.
void D3D12CommandList::applySamplePositions(const D3D12Texture* texture) {
    const RenderMultisampling& multisampling = texture->desc.multisampling;
    if (multisampling.sampleLocationsEnabled && d3d1 != nullptr) {
        std::vector<D3D12_SAMPLE_POSITION>& positions = scratch().samplePositions;
        positions.clear();
        for (uint32_t i = 0; i < multisampling.sampleCount && i < 16; i++) {
            // D3D12 takes each coordinate as a signed count of sixteenths of a pixel from the
            // pixel centre, from -8 to 7, so {4, -4} lies a quarter pixel right and a quarter
            // pixel up.
            positions.push_back({INT8(multisampling.sampleLocations[i].x), INT8(multisampling.sampleLocations[i].y)});
        }
        // The 1 is the number of pixels in the pattern: the same positions repeat in every pixel
        // instead of varying over a 2x2 quad.
        d3d1->SetSamplePositions(multisampling.sampleCount, 1, positions.data());
        activeSamplePositions = true;
    } else {
        resetSamplePositions();
    }
}

// Records nothing when the defaults are already in force, so callers may invoke it freely. When it
// does reset, the framebuffer's positions are gone too, and clearing the flag makes checkState()
// apply them again.
void D3D12CommandList::resetSamplePositions() {
    if (activeSamplePositions) {
        if (d3d1 != nullptr) {
            d3d1->SetSamplePositions(0, 0, nullptr);
        }
        activeSamplePositions = false;
        targetFramebufferSamplePositionsSet = false;
    }
}

// Applies graphics state lazily, just before draws and clears. Topology and stencil reference
// belong to the pipeline here but are separate list commands in D3D12, so they are compared with
// the last recorded values and sent only on a change.
void D3D12CommandList::checkState() {
    if (activeGraphicsPipeline != nullptr) {
        if (activeGraphicsPipeline->topology != activeTopology) {
            d3d->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
            activeTopology = activeGraphicsPipeline->topology;
        }
        if (activeGraphicsPipeline->stencilReference != activeStencilReference) {
            d3d->OMSetStencilRef(activeGraphicsPipeline->stencilReference);
            activeStencilReference = activeGraphicsPipeline->stencilReference;
        }
    }
    if (!targetFramebufferSamplePositionsSet && targetFramebuffer != nullptr) {
        if (targetFramebuffer->depthTarget != nullptr) {
            applySamplePositions(targetFramebuffer->depthTarget);
        }
        // Set after applySamplePositions(), whose reset path can clear this very flag. It is also
        // set when there is no depth target, so the check isn't repeated for each draw.
        targetFramebufferSamplePositionsSet = true;
    }
}

// Skips checkState(), because topology, stencil reference and sample positions have no effect on
// compute work.
void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    d3d->Dispatch(x, y, z);
}

void D3D12CommandList::traceRays(uint32_t, uint32_t, uint32_t, RenderBufferLocation, const RenderShaderTableLayout&) {
    // Ray tracing is not built on this backend (d3d12_backend.h).
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                                     uint32_t startInstanceLocation) {
    checkState();
    d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                                            int32_t baseVertexLocation, uint32_t startInstanceLocation) {
    checkState();
    d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation, startInstanceLocation);
}

// D3D12 has one pipeline slot shared by compute and graphics, so setting a compute pipeline
// replaces the graphics one, which must be set again before the next draw. A null pipeline leaves
// everything as it was.
void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* d3d12Pipeline = static_cast<const D3D12Pipeline*>(pipeline);
    if (d3d12Pipeline == nullptr) {
        return;
    }
    switch (d3d12Pipeline->type) {
    case D3D12Pipeline::Type::Compute: {
        const auto* compute = static_cast<const D3D12ComputePipeline*>(d3d12Pipeline);
        if (compute->d3d != nullptr) {
            d3d->SetPipelineState(compute->d3d);
        }
        break;
    }
    case D3D12Pipeline::Type::Graphics: {
        const auto* graphics = static_cast<const D3D12GraphicsPipeline*>(d3d12Pipeline);
        if (graphics->d3d != nullptr) {
            d3d->SetPipelineState(graphics->d3d);
        }
        // Only remembered here; its topology and stencil reference are recorded by checkState() at
        // the next draw or clear.
        activeGraphicsPipeline = graphics;
        break;
    }
    default:
        break;
    }
}

void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    // Kept because push constants and descriptor sets look up their root parameters in the active
    // layout. Set the layout before them: D3D12 discards the bound root arguments when the root
    // signature changes.
    activeComputePipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetComputeRootSignature(activeComputePipelineLayout != nullptr ? activeComputePipelineLayout->rootSignature : nullptr);
}

void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetGraphicsRootSignature(activeGraphicsPipelineLayout != nullptr ? activeGraphicsPipelineLayout->rootSignature : nullptr);
}

namespace {

// Converts a byte range into the 32-bit units of root constants and returns false if there is no
// layout or the range doesn't exist. Offset plus size isn't checked against the range, so keeping
// within it is up to the caller.
bool pushConstantArguments(const D3D12PipelineLayout* layout, uint32_t rangeIndex, uint32_t offset, uint32_t size, UINT& count,
                           UINT& destination) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        return false;
    }
    // A size of 0 means the whole range. Sizes round up to full values: 10 bytes become 13 / 4 = 3
    // values, so data must have 12 readable bytes. An offset of 16 becomes 19 / 4 = value 4.
    count = ((size != 0 ? size : layout->pushConstantRanges[rangeIndex].size) + 3) / 4;
    destination = (offset + 3) / 4;
    return true;
}

} // namespace

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    UINT count = 0;
    UINT destination = 0;
    if (pushConstantArguments(activeComputePipelineLayout, rangeIndex, offset, size, count, destination)) {
        // rangeIndex doubles as the root parameter index, which requires the pipeline layout to
        // place its push constant ranges first, in order, in the root signature.
        d3d->SetComputeRoot32BitConstants(rangeIndex, count, data, destination);
    }
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    UINT count = 0;
    UINT destination = 0;
    if (pushConstantArguments(activeGraphicsPipelineLayout, rangeIndex, offset, size, count, destination)) {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, count, data, destination);
    }
}

// D3D12 allows one view heap and one sampler heap to be bound at a time, and changing them can be
// costly. All sets live in the device's two shared heaps, so binding them once per recording is
// enough; end() clears the flag.
void D3D12CommandList::setDescriptorHeaps() {
    if (descriptorHeapsSet) {
        return;
    }
    ID3D12DescriptorHeap* heaps[] = {commandQueue->device->viewHeapAllocator->heap, commandQueue->device->samplerHeapAllocator->heap};
    d3d->SetDescriptorHeaps(2, heaps);
    descriptorHeapsSet = true;
}

void D3D12CommandList::setDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex, bool compute) {
    // The heaps must be bound before any descriptor table, because the handles set below point
    // into them.
    setDescriptorHeaps();
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    const D3D12PipelineLayout* layout = compute ? activeComputePipelineLayout : activeGraphicsPipelineLayout;
    if (set == nullptr || layout == nullptr || setIndex >= layout->setCount) {
        return;
    }
    D3D12Device* device = commandQueue->device;
    const auto bind = [&](uint32_t rootIndex, D3D12_GPU_DESCRIPTOR_HANDLE handle) {
        if (compute) {
            d3d->SetComputeRootDescriptorTable(rootIndex, handle);
        } else {
            d3d->SetGraphicsRootDescriptorTable(rootIndex, handle);
        }
    };
    // A set may hold views, samplers or both, and each kind has its own root table. An empty
    // allocation has no descriptors to point at, so its table is left unbound.
    if (set->viewAllocation.count > 0) {
        bind(layout->setViewRootIndices[setIndex], device->viewHeapAllocator->getGPUHandleAt(set->viewAllocation.offset));
    }
    if (set->samplerAllocation.count > 0) {
        bind(layout->setSamplerRootIndices[setIndex], device->samplerHeapAllocator->getGPUHandleAt(set->samplerAllocation.offset));
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(descriptorSet, setIndex, true);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setDescriptorSet(descriptorSet, setIndex, false);
}

// Binds a buffer address directly in the root signature, with no descriptor heap involved.
// rootDescriptorIndex counts root descriptors only and is mapped to the real root parameter
// through the layout. A null buffer binds address 0.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferLocation bufferLocation, uint32_t rootDescriptorIndex) {
    const D3D12PipelineLayout* layout = activeGraphicsPipelineLayout;
    if (layout == nullptr || rootDescriptorIndex >= layout->rootDescriptorRootIndices.size()) {
        return;
    }
    const D3D12_GPU_VIRTUAL_ADDRESS address = addressOf(bufferLocation);
    const UINT rootIndex = layout->rootDescriptorRootIndices[rootDescriptorIndex];
    switch (layout->rootDescriptorTypes[rootDescriptorIndex]) {
    case RenderRootDescriptorType::CONSTANT_BUFFER: d3d->SetGraphicsRootConstantBufferView(rootIndex, address); break;
    case RenderRootDescriptorType::SHADER_RESOURCE: d3d->SetGraphicsRootShaderResourceView(rootIndex, address); break;
    case RenderRootDescriptorType::UNORDERED_ACCESS: d3d->SetGraphicsRootUnorderedAccessView(rootIndex, address); break;
    default: break;
    }
}

// Ray tracing in D3D12 uses the compute root signature, so this and the next two methods forward
// to the compute versions and overwrite any compute bindings.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    setComputePushConstants(rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    setComputeDescriptorSet(descriptorSet, setIndex);
}

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    D3D12_INDEX_BUFFER_VIEW indexView{};
    indexView.BufferLocation = addressOf(view->location);
    indexView.SizeInBytes = view->size;
    indexView.Format = toDxgiFormat(view->format);
    d3d->IASetIndexBuffer(&indexView);
}

// Input slots carry the strides, while D3D12 wants each stride in the buffer view, so the two are
// matched by slot number. inputSlots, when given, must have at least viewCount entries and may be
// in any order.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr || viewCount == 0) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    std::vector<D3D12_VERTEX_BUFFER_VIEW>& list = scratch().vertexBufferViews;
    list.clear();
    for (uint32_t i = 0; i < viewCount; i++) {
        D3D12_VERTEX_BUFFER_VIEW view{};
        view.BufferLocation = addressOf(views[i].location);
        view.SizeInBytes = views[i].size;
        for (uint32_t j = 0; inputSlots != nullptr && j < viewCount; j++) {
            // With startSlot 2, views[1] is bound to slot 3 and takes the stride of the entry
            // whose index is 3, wherever that stands. If none matches, the stride stays 0 and
            // every vertex reads the same element.
            if (inputSlots[j].index == startSlot + i) {
                view.StrideInBytes = inputSlots[j].stride;
                break;
            }
        }
        list.push_back(view);
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, list.data());
}

void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    static_assert(sizeof(RenderViewport) == sizeof(D3D12_VIEWPORT));
    // The common single viewport goes through a local variable and leaves the scratch list
    // untouched; setScissors() does the same.
    if (count == 1) {
        const D3D12_VIEWPORT viewport{viewports[0].x, viewports[0].y, viewports[0].width, viewports[0].height, viewports[0].minDepth,
                                      viewports[0].maxDepth};
        d3d->RSSetViewports(1, &viewport);
        return;
    }
    std::vector<D3D12_VIEWPORT>& list = scratch().viewports;
    list.clear();
    for (uint32_t i = 0; i < count; i++) {
        list.push_back({viewports[i].x, viewports[i].y, viewports[i].width, viewports[i].height, viewports[i].minDepth, viewports[i].maxDepth});
    }
    d3d->RSSetViewports(count, list.data());
}

void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (count == 1) {
        const D3D12_RECT rect = toRect(scissorRects[0]);
        d3d->RSSetScissorRects(1, &rect);
        return;
    }
    d3d->RSSetScissorRects(count, scratchRects(scissorRects, count));
}

void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    const auto* d3d12Framebuffer = static_cast<const D3D12Framebuffer*>(framebuffer);
    if (d3d12Framebuffer == nullptr) {
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        targetFramebuffer = nullptr;
        return;
    }
    const bool hasDepth = d3d12Framebuffer->depthTarget != nullptr;
    // The FALSE says that the colour handles are an array of separate descriptors, not the start
    // of one contiguous range. A framebuffer without colour targets passes a count of 0 and a null
    // array, as in a depth-only pass.
    d3d->OMSetRenderTargets(UINT(d3d12Framebuffer->colorHandles.size()),
                            d3d12Framebuffer->colorHandles.empty() ? nullptr : d3d12Framebuffer->colorHandles.data(), FALSE,
                            hasDepth ? &d3d12Framebuffer->depthHandle : nullptr);
    // Kept as a raw pointer and read by later draws and clears, so the framebuffer must stay alive
    // until another is set or end() is called. Clearing the flag makes the next of them apply the
    // new depth target's sample positions.
    targetFramebuffer = d3d12Framebuffer;
    targetFramebufferSamplePositionsSet = false;
}

void D3D12CommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects, uint32_t clearRectsCount) {
    // Clears go through the same state check as draws, so the framebuffer's sample positions are
    // in place before its contents are written.
    checkState();
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        return;
    }
    const FLOAT color[4] = {colorValue.r, colorValue.g, colorValue.b, colorValue.a};
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], color, clearRectsCount,
                               scratchRects(clearRects, clearRectsCount));
}

void D3D12CommandList::clearDepth(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                  const RenderRect* clearRects, uint32_t clearRectsCount) {
    checkState();
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTarget == nullptr) {
        return;
    }
    UINT flags = 0;
    flags |= clearDepth ? D3D12_CLEAR_FLAG_DEPTH : 0;
    flags |= clearStencil ? D3D12_CLEAR_FLAG_STENCIL : 0;
    // Stencil is 8 bits wide, so the cast keeps only the low byte: 0x1FF clears to 0xFF. The depth
    // and stencil flags are independent, and a part whose flag is off keeps its contents.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle, D3D12_CLEAR_FLAGS(flags), depthValue, UINT8(stencilValue), clearRectsCount,
                               scratchRects(clearRects, clearRectsCount));
}

// Records no transitions, as is true of the other copy and resolve methods; the caller first moves
// both resources to the right states with barriers().
void D3D12CommandList::copyBufferRegion(RenderBufferLocation dstLocation, RenderBufferLocation srcLocation, uint64_t size) {
    d3d->CopyBufferRegion(resourceOf(dstLocation.buffer), dstLocation.offset, resourceOf(srcLocation.buffer), srcLocation.offset, size);
}

namespace {

D3D12_TEXTURE_COPY_LOCATION copyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION out{};
    // A placed footprint describes texel rows laid out in a buffer; anything else names one
    // subresource of a texture.
    if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const RenderTexturePlacedFootprint& footprint = location.placedFootprint;
        const bool blocks = isBlockCompressed(footprint.format);
        out.pResource = resourceOf(location.buffer);
        out.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        out.PlacedFootprint.Offset = footprint.offset;
        out.PlacedFootprint.Footprint.Format = toDxgiFormat(footprint.format);
        // Block-compressed formats are stored in 4x4 blocks and D3D12 wants footprint sizes in
        // whole blocks, so a width of 10 becomes 13 / 4 * 4 = 12. Other formats keep their exact
        // size.
        out.PlacedFootprint.Footprint.Width = blocks ? (footprint.width + 3) / 4 * 4 : footprint.width;
        out.PlacedFootprint.Footprint.Height = blocks ? (footprint.height + 3) / 4 * 4 : footprint.height;
        out.PlacedFootprint.Footprint.Depth = footprint.depth;
        // For block formats the size is per block, so the row is counted in blocks: a rowWidth of
        // 256 is 64 blocks, and at 8 bytes each the pitch is 512. D3D12 requires a multiple of 256
        // bytes, and since nothing is rounded here, rowWidth must be chosen to fit.
        out.PlacedFootprint.Footprint.RowPitch = RenderFormatSize(footprint.format) * (blocks ? (footprint.rowWidth + 3) / 4 : footprint.rowWidth);
    } else {
        const auto* texture = static_cast<const D3D12Texture*>(location.texture);
        out.pResource = texture != nullptr ? texture->d3d : nullptr;
        out.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // D3D12 numbers all mips of slice 0 first, then those of slice 1 and so on. Mip 2 of slice
        // 3 in a texture with 5 mips is 2 + 3 * 5 = 17.
        out.SubresourceIndex = location.subresource.index + location.subresource.arrayIndex * (texture != nullptr ? texture->desc.mipLevels : 1);
    }
    return out;
}

} // namespace

void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                                         uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) {
    const D3D12_TEXTURE_COPY_LOCATION destination = copyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION source = copyLocation(srcLocation);
    D3D12_BOX box{};
    if (srcBox != nullptr) {
        box = {srcBox->left, srcBox->top, srcBox->front, srcBox->right, srcBox->bottom, srcBox->back};
    }
    // A copy into a buffer has no destination texture and so no sample positions to apply.
    if (const auto* texture = static_cast<const D3D12Texture*>(dstLocation.texture); texture != nullptr) {
        applySamplePositions(texture);
    }
    d3d->CopyTextureRegion(&destination, dstX, dstY, dstZ, &source, srcBox != nullptr ? &box : nullptr);
    // Returns to the defaults so the copied texture's positions don't leak into later work; the
    // next draw or clear restores those of the framebuffer.
    resetSamplePositions();
}

void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    d3d->CopyResource(resourceOf(dstBuffer), resourceOf(srcBuffer));
}

void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    applySamplePositions(static_cast<const D3D12Texture*>(dstTexture));
    d3d->CopyResource(resourceOf(dstTexture), resourceOf(srcTexture));
    resetSamplePositions();
}

void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    const auto* destination = static_cast<const D3D12Texture*>(dstTexture);
    applySamplePositions(destination);
    // Resolves subresource 0 only, that is the first mip of the first slice, and uses the
    // destination's format for the conversion.
    d3d->ResolveSubresource(destination->d3d, 0, resourceOf(srcTexture), 0, toDxgiFormat(destination->desc.format));
    resetSamplePositions();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY, const RenderTexture* srcTexture,
                                            const RenderRect* srcRect, RenderResolveMode resolveMode) {
    // Region resolves exist only on the newer interface, so without it the call records nothing
    // and the destination keeps its contents.
    if (d3d1 == nullptr) {
        return;
    }
    const auto* destination = static_cast<const D3D12Texture*>(dstTexture);
    D3D12_RECT rect{};
    if (srcRect != nullptr) {
        rect = toRect(*srcRect);
    }
    // Average is the default for every mode other than MIN and MAX. Those two pick one extreme
    // sample, which suits depth, where an averaged value may match no real surface.
    D3D12_RESOLVE_MODE mode = D3D12_RESOLVE_MODE_AVERAGE;
    if (resolveMode == RenderResolveMode::MIN) {
        mode = D3D12_RESOLVE_MODE_MIN;
    } else if (resolveMode == RenderResolveMode::MAX) {
        mode = D3D12_RESOLVE_MODE_MAX;
    }
    applySamplePositions(destination);
    // A null rectangle resolves the whole source subresource; dstX and dstY give the top-left
    // corner of the result in the destination.
    d3d1->ResolveSubresourceRegion(destination->d3d, 0, dstX, dstY, resourceOf(srcTexture), 0, srcRect != nullptr ? &rect : nullptr,
                                   toDxgiFormat(destination->desc.format), mode);
    resetSamplePositions();
}

void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    // The null region covers the whole resource. Its contents are undefined afterwards, so it must
    // be cleared or fully overwritten before being read.
    d3d->DiscardResource(resourceOf(texture), nullptr);
}

void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool == nullptr || pool->d3d == nullptr) {
        return;
    }
    // A timestamp is a single point in time, so D3D12 has only EndQuery for it and no matching
    // BeginQuery.
    d3d->EndQuery(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Resolved straight away, so each value reaches the readback buffer with the same submission.
    // Timestamps are 64-bit, so query 3 is written at byte 24. The CPU may read it only after the
    // list has finished on the GPU.
    d3d->ResolveQueryData(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1, resourceOf(pool->readbackBuffer.get()),
                          uint64_t(queryIndex) * 8);
}

} // namespace vantil
