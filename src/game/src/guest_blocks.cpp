// Blocks of the memory containers, from the guest heap.
#include "guest_blocks.h"

#include "talvex/guest_memory.h"
#include "talvex/heap.h"

#include <cstring>

namespace talvex::data_api_detail {

std::uint32_t allocate_zeroed_block(std::uint8_t* rdram, std::uint32_t size) {
    void* block = alloc_guest_memory(rdram, size);
    if (block == nullptr) {
        return 0;
    }
    // Zero bytes read as zero whatever the byte order of guest memory.
    std::memset(block, 0, size);
    return guest_base + static_cast<std::uint32_t>(static_cast<std::uint8_t*>(block) - rdram);
}

void free_block(std::uint8_t* rdram, std::uint32_t address) {
    free_guest_memory(rdram, host_ptr(rdram, address));
}

} // namespace talvex::data_api_detail
