// Our own memory allocator of the Direct3D 12 backend: committed resources,
// and linear pools that place buffers in heaps of their own.
#include "d3d12/d3d12_backend.h"

namespace vantil {

// ---- Pools ----------------------------------------------------------------------------

D3D12MemoryPool::D3D12MemoryPool(ID3D12Device* device, const D3D12MemoryPoolDesc& desc) : device(device), desc(desc) {
    device->AddRef();
    // Only a linear pool gets blocks up front; for other pools createResource uses just the heap
    // properties. The loop stops at the first failed block and leaves that result in
    // creationResult.
    if (desc.linear) {
        for (uint32_t i = 0; i < desc.minBlockCount && creationResult == S_OK; i++) {
            creationResult = addBlock(desc.blockSize != 0 ? desc.blockSize : DefaultBlockSize);
        }
    }
}

D3D12MemoryPool::~D3D12MemoryPool() {
    for (Block& block : blocks) {
        releaseCom(block.heap);
    }
    device->Release();
}

// Takes no lock itself: placeLinear calls it with the mutex held, and std::mutex cannot be locked
// twice by one thread. A failed heap leaves blocks unchanged.
HRESULT D3D12MemoryPool::addBlock(uint64_t size) {
    D3D12_HEAP_DESC heapDesc{};
    heapDesc.SizeInBytes = size;
    heapDesc.Properties = desc.heapProperties;
    heapDesc.Alignment = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
    // Only buffers are placed in blocks (textures of a pool are committed).
    heapDesc.Flags = D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS;
    Block block;
    block.size = size;
    const HRESULT result = device->CreateHeap(&heapDesc, __uuidof(ID3D12Heap), reinterpret_cast<void**>(&block.heap));
    if (FAILED(result)) {
        return result;
    }
    blocks.push_back(block);
    return S_OK;
}

bool D3D12MemoryPool::placeLinear(uint64_t size, uint64_t alignment, D3D12Allocation& allocation, ID3D12Heap*& heap) {
    std::lock_guard<std::mutex> lock(mutex);
    // Rounds up by division, so the alignment must not be zero; createResource replaces a zero
    // before calling. With alignment 65536, a value of 100000 becomes 165535 / 65536 = 2, times
    // 65536 = 131072.
    const auto alignUp = [alignment](uint64_t value) { return (value + alignment - 1) / alignment * alignment; };
    // The newest block first, then any block whose buffers are all gone.
    auto tryBlock = [&](uint32_t index) {
        Block& block = blocks[index];
        const uint64_t offset = alignUp(block.used);
        if (offset + size > block.size) {
            return false;
        }
        // Space is taken only at the end of the block; a gap left by rounding stays unused until
        // the block empties.
        block.used = offset + size;
        block.liveAllocations++;
        allocation.pool = this;
        allocation.block = index;
        allocation.offset = offset;
        allocation.size = size;
        heap = block.heap;
        return true;
    };
    // Testing before the decrement lets the unsigned counter reach block 0 and skips an empty
    // vector.
    for (uint32_t i = uint32_t(blocks.size()); i-- > 0;) {
        if (tryBlock(i)) {
            return true;
        }
    }
    // A maxBlockCount of zero sets no limit.
    if (desc.maxBlockCount != 0 && blocks.size() >= desc.maxBlockCount) {
        return false;
    }
    const uint64_t blockSize = desc.blockSize != 0 ? desc.blockSize : DefaultBlockSize;
    // An oversized request gets a block of its own size, so the placement that follows at offset 0
    // fits.
    if (FAILED(addBlock(size > blockSize ? alignUp(size) : blockSize))) {
        return false;
    }
    return tryBlock(uint32_t(blocks.size() - 1));
}

void D3D12MemoryPool::release(const D3D12Allocation& allocation) {
    std::lock_guard<std::mutex> lock(mutex);
    if (allocation.block >= blocks.size()) {
        return;
    }
    Block& block = blocks[allocation.block];
    // The place of a single buffer is not reused: the block starts again from 0 only when its last
    // buffer goes. The test for zero keeps the unsigned count from wrapping.
    if (block.liveAllocations > 0 && --block.liveAllocations == 0) {
        block.used = 0;
    }
}

uint32_t D3D12MemoryPool::blockCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(blocks.size());
}

// ---- Allocator -------------------------------------------------------------------------

D3D12MemoryAllocator::D3D12MemoryAllocator(ID3D12Device* device) : device(device) {
    device->AddRef();
}

D3D12MemoryAllocator::~D3D12MemoryAllocator() {
    device->Release();
}

HRESULT D3D12MemoryAllocator::createResource(bool committed, D3D12_HEAP_TYPE heapType, D3D12MemoryPool* pool,
                                             const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES initialState,
                                             const D3D12_CLEAR_VALUE* clearValue, std::unique_ptr<D3D12Allocation>& allocation,
                                             ID3D12Resource*& resource) {
    resource = nullptr;
    auto newAllocation = std::make_unique<D3D12Allocation>();
    newAllocation->pool = pool;
    HRESULT result;
    // A texture, or a buffer asked for as committed, takes the other branch even with a pool and
    // then uses only the pool's heap properties, with heapType ignored.
    if (pool != nullptr && pool->desc.linear && !committed && resourceDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        const D3D12_RESOURCE_ALLOCATION_INFO info = device->GetResourceAllocationInfo(0, 1, &resourceDesc);
        ID3D12Heap* heap = nullptr;
        if (!pool->placeLinear(info.SizeInBytes, info.Alignment != 0 ? info.Alignment : D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT,
                               *newAllocation, heap)) {
            return E_OUTOFMEMORY;
        }
        result = device->CreatePlacedResource(heap, newAllocation->offset, &resourceDesc, initialState, clearValue,
                                              __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
        if (FAILED(result)) {
            // Gives the reserved place back. The caller's allocation has not been touched, since
            // it is assigned only at the end.
            pool->release(*newAllocation);
            resource = nullptr;
            return result;
        }
    } else {
        D3D12_HEAP_PROPERTIES heapProperties{};
        if (pool != nullptr) {
            heapProperties = pool->desc.heapProperties;
        } else {
            heapProperties.Type = heapType;
        }
        result = device->CreateCommittedResource(&heapProperties, D3D12_HEAP_FLAG_NONE, &resourceDesc, initialState, clearValue,
                                                 __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
        if (FAILED(result)) {
            resource = nullptr;
            return result;
        }
    }
    allocation = std::move(newAllocation);
    return S_OK;
}

void D3D12MemoryAllocator::release(std::unique_ptr<D3D12Allocation>& allocation, ID3D12Resource*& resource) {
    // The resource goes before its place, because another thread may place a new buffer there as
    // soon as the pool has been told. A committed resource can carry a pool pointer too, so the
    // block index decides whether there is a place to return.
    releaseCom(resource);
    if (allocation != nullptr && allocation->pool != nullptr && allocation->block != 0xFFFFFFFFu) {
        allocation->pool->release(*allocation);
    }
    allocation.reset();
}

} // namespace vantil
