// The game's own heap: a first-fit list of blocks in guest memory, each with a
// one-word header (translated/game/heap.h), laid out on the first allocation.
// Free neighbours are merged lazily while an allocation walks over them.
#include "translated/game/heap.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game;

namespace {

void init_heap(std::uint8_t* rdram, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t s = (start + 3u) & ~3u;
    const std::uint32_t e = end & ~3u;
    const std::uint32_t size = e - s - 8u;
    store_u32(rdram, s, size | 1u);
    store_u32(rdram, s + 4u + size, static_cast<std::uint32_t>(heap::end_marker));
    store_u32(rdram, heap::first_block_word, s);
}

// The header after the block at p whose header is h (h > 0): the data size
// is h without its free bit.
std::uint32_t next_block(std::uint32_t p, std::int32_t h) {
    return p + 4u + (static_cast<std::uint32_t>(h) & ~1u);
}

// Adds the free block at p (header h) to the run of adjacent free blocks that
// starts at `run`, or starts a run with it when `run` is 0. Merging adds the
// block's size and its header's four bytes to the run's first block (h holds
// the free bit, hence + 3). Returns the header of the run's first block.
std::int32_t join_free_run(std::uint8_t* rdram, std::uint32_t& run, std::uint32_t p, std::int32_t h) {
    if (run == 0) {
        run = p;
    } else {
        store_u32(rdram, run, load_u32(rdram, run) + static_cast<std::uint32_t>(h) + 3u);
    }
    return load_s32(rdram, run);
}

} // namespace

// heap_init(start, end): one free block over the aligned range and the end
// marker in its last word.
TALVEX_ROUTINE(heap_init) {
    init_heap(rdram, a0(ctx), a1(ctx));
}

// heap_alloc(n): data address of a block of n bytes rounded up to 4, carved
// from the top of the first run of free blocks that fits; 0 when none does.
//
// A request of 0 bytes is served as the smallest block (4 bytes): a block of
// size 0 has a header of 0, which every later walk would take for the end of
// the heap. A request whose rounded size leaves the positive 32-bit range
// (negative, or within 3 of 2 GiB) cannot fit a heap in 512 MiB of guest
// memory and returns 0 instead of wrapping to a small or negative size.
TALVEX_ROUTINE(heap_alloc) {
    if (load_u32(rdram, heap::initialised_word) == 0) {
        store_u32(rdram, heap::initialised_word, 1);
        init_heap(rdram, heap::start, heap::end);
    }
    const std::int32_t n = static_cast<std::int32_t>(a0(ctx));
    if (n < 0 || n > heap::max_request) {
        ret_u32(ctx, 0);
        return;
    }
    const std::int32_t need =
        n == 0 ? heap::min_block : static_cast<std::int32_t>((static_cast<std::uint32_t>(n) + 3u) & ~3u);
    std::uint32_t p = load_u32(rdram, heap::first_block_word);
    std::uint32_t run = 0; // first block of the current run of free blocks
    for (;;) {
        const std::int32_t h = load_s32(rdram, p);
        if (h <= 0) {
            ret_u32(ctx, 0);
            return;
        }
        if ((h & 1) == 0) {
            run = 0;
            p = next_block(p, h);
            continue;
        }
        const std::int32_t rh = join_free_run(rdram, run, p, h);
        if (rh == need + 1) {
            store_u32(rdram, run, static_cast<std::uint32_t>(rh) & ~1u);
            ret_u32(ctx, run + 4u);
            return;
        }
        if (rh > need + 1) {
            const std::uint32_t rest = static_cast<std::uint32_t>(rh - 1 - need - 4);
            store_u32(rdram, run, rest | 1u);
            const std::uint32_t block = run + 4u + rest;
            store_u32(rdram, block, static_cast<std::uint32_t>(need));
            ret_u32(ctx, block + 4u);
            return;
        }
        p = next_block(p, h);
    }
}

// heap_free(p): marks the block free; 0 is allowed. No merging, no check.
TALVEX_ROUTINE(heap_free) {
    const std::uint32_t p = a0(ctx);
    if (p != 0) {
        store_u32(rdram, p - 4u, load_u32(rdram, p - 4u) | 1u);
    }
}

// heap_free_bytes(): the data sizes of the free blocks summed, without
// merging. 0 before the heap is laid out.
TALVEX_ROUTINE(heap_free_bytes) {
    std::uint32_t p = load_u32(rdram, heap::first_block_word);
    std::uint32_t sum = 0;
    if (p != 0) {
        for (std::int32_t h = load_s32(rdram, p); h > 0; h = load_s32(rdram, p)) {
            if (h & 1) {
                sum += static_cast<std::uint32_t>(h - 1);
            }
            p = next_block(p, h);
        }
    }
    ret_u32(ctx, sum);
}

// heap_largest_free(): walks the heap as an allocation does, merging every run
// of adjacent free blocks into its first block, and returns the largest free
// size (0 when there is none, or before the heap is laid out: there is no
// first block to walk from then).
TALVEX_ROUTINE(heap_largest_free) {
    std::uint32_t p = load_u32(rdram, heap::first_block_word);
    std::uint32_t run = 0;
    std::int32_t largest = 0;
    if (p != 0) {
        for (std::int32_t h = load_s32(rdram, p); h > 0; h = load_s32(rdram, p)) {
            if ((h & 1) == 0) {
                run = 0;
            } else if (const std::int32_t size = join_free_run(rdram, run, p, h) - 1; size > largest) {
                largest = size;
            }
            p = next_block(p, h);
        }
    }
    ret_s32(ctx, largest);
}

// An empty routine of the heap's module; nothing calls it.
TALVEX_ROUTINE(heap_unused_nop) {
    (void)rdram;
    (void)ctx;
}
