#pragma once
// Blocks of guest memory owned by the data API's memory containers.

#include <cstdint>

namespace talvex::data_api_detail {

// A block of `size` bytes from the guest heap with every byte 0; its console
// address, or 0 when the heap has none to give (or size is 0).
std::uint32_t allocate_zeroed_block(std::uint8_t* rdram, std::uint32_t size);

// Returns a block to the guest heap.
void free_block(std::uint8_t* rdram, std::uint32_t address);

} // namespace talvex::data_api_detail
