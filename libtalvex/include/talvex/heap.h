#pragma once
// The guest heap: memory that translated code can address, for mods (the
// exports talvex_alloc and talvex_free) and for host code that hands blocks to
// the guest. It spans guest memory from above the game and the mods' code to
// the end of the usable 512 MiB. The game itself does not use it.
//
// Every operation is constant-time: free fragments sit in 32 size bins (bin i
// holds sizes 32 * 2^i up to 32 * 2^(i+1) - 32), a bit mask tells which bins
// are non-empty, and a request takes the head of the lowest non-empty bin that
// is certain to fit. Used fragments are powers of two; freed fragments merge
// with free neighbours at once.
//
// All allocator state lives inside the region, as 32-bit words in host order
// at 4-byte aligned offsets (the layout of guest memory words); every
// reference is an offset from the region start, 0 meaning none.
//
//   heap header (160 bytes)             fragment header (16 bytes)
//     0  bins[32]: first free fragment    0  next: following fragment (address order)
//   128  non-empty mask                   4  prev: preceding fragment
//   136  capacity                         8  size, header included (multiple of 32)
//   140  allocated                       12  used: 1 allocated, 0 free
//   144  peak of allocated              a free fragment also holds
//   148  largest request                 16  next_free in its bin
//   152  failed requests (64-bit,        20  prev_free in its bin
//        high word first)
//
// Thread safety: the guest_heap_* primitives do no locking. The process-wide
// heap (init_guest_heap, alloc_guest_memory, free_guest_memory and the two
// exports) serialises every call with one mutex: mods reach it from any
// thread, not only from the running game thread.

#include "talvex/cpu_context.h"

#include <cstddef>
#include <cstdint>

namespace talvex {

// Layout of the region (see above).
namespace heap_layout {
inline constexpr std::uint32_t bins = 0;
inline constexpr std::uint32_t bin_count = 32;
inline constexpr std::uint32_t mask = 128;
inline constexpr std::uint32_t capacity = 136;
inline constexpr std::uint32_t allocated = 140;
inline constexpr std::uint32_t peak = 144;
inline constexpr std::uint32_t largest_request = 148;
inline constexpr std::uint32_t failed_requests = 152;
inline constexpr std::uint32_t header_size = 160;

inline constexpr std::uint32_t frag_next = 0;
inline constexpr std::uint32_t frag_prev = 4;
inline constexpr std::uint32_t frag_size = 8;
inline constexpr std::uint32_t frag_used = 12;
inline constexpr std::uint32_t frag_next_free = 16;
inline constexpr std::uint32_t frag_prev_free = 20;
inline constexpr std::uint32_t frag_header_size = 16;
inline constexpr std::uint32_t min_fragment = 32;
// Capacity never exceeds this, so every offset fits in 32 bits.
inline constexpr std::uint32_t max_capacity = 0x80000000u;
} // namespace heap_layout

// A heap is the start of its region; the type only keeps it apart from other
// pointers.
struct GuestHeap;

// Makes a heap over [region, region + size). Fails (null) when region is null
// or not 16-byte aligned, or size is below 192 (the header plus one smallest
// fragment).
GuestHeap* guest_heap_init(void* region, std::size_t size);

// A block of at least `bytes` bytes, 16-byte aligned, or null when bytes is 0
// or no free fragment fits (the latter is counted as a failed request). A null
// heap gives null.
void* guest_heap_allocate(GuestHeap* heap, std::uint32_t bytes);

// Frees a block returned by guest_heap_allocate. Null does nothing and
// returns true. Anything that is not a live block of this heap (a pointer
// outside it, into the middle of a block, or to a block already freed) is
// refused: nothing changes and the result is false. A null heap refuses every
// non-null block.
bool guest_heap_free(GuestHeap* heap, void* block);

// ---- The process-wide heap ------------------------------------------------

// Starts the heap at `address` (rounded up to 16) up to the end of usable
// guest memory and prints "Initializing talvex heap at offset 0x%08X with size
// 0x%08X\n". Called once by the game start, after the mods are loaded. When
// the mods leave too little room the heap stays unusable: every request then
// fails.
void init_guest_heap(std::uint8_t* rdram, std::uint32_t address);

// Registers talvex_alloc and talvex_free in the export table.
void register_heap_exports();

// The same allocator for host code: a host pointer into guest memory (its
// console address is 0x80000000 + (pointer - rdram)), or null.
void* alloc_guest_memory(std::uint8_t* rdram, std::size_t bytes);
// Null does nothing; a pointer that is not a live block is refused with a line
// on standard error and changes nothing.
void free_guest_memory(std::uint8_t* rdram, void* block);

} // namespace talvex

extern "C" {
// Export: a0 = bytes (low 32 bits); v0 = console address of the block,
// sign-extended, or 0 when the request fails.
void talvex_alloc(std::uint8_t* rdram, cpu_context* ctx);
// Export: a0 = console address of a block; 0 does nothing.
void talvex_free(std::uint8_t* rdram, cpu_context* ctx);
}
