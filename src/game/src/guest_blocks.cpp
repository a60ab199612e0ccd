// Interim: no guest heap is linked in yet, so memory containers get no blocks.
#include "guest_blocks.h"

namespace talvex::data_api_detail {

std::uint32_t allocate_zeroed_block(std::uint8_t* rdram, std::uint32_t size) {
    (void)rdram;
    (void)size;
    return 0;
}

void free_block(std::uint8_t* rdram, std::uint32_t address) {
    (void)rdram;
    (void)address;
}

} // namespace talvex::data_api_detail
