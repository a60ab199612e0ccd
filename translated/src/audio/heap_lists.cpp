// The console SDK audio library's small services: the audio heap (a bump
// allocator that never frees), the doubly linked lists of the synthesizer,
// the filter header, a byte copy and two empty routines.
#include "translated/game/audio.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

using namespace talvex;
using namespace korvalis::game::audio;

// audio_heap_init(heap, base, length): the base rounded up to a multiple of
// 16; the length is kept as given.
TALVEX_ROUTINE(audio_heap_init) {
    const std::uint32_t heap = a0(ctx);
    std::uint32_t base = a1(ctx);
    if ((base & 15u) != 0) {
        base = base - (base & 15u) + 16u;
    }
    store_u32(rdram, heap + audio_heap::base, base);
    store_u32(rdram, heap + audio_heap::cur, base);
    store_u32(rdram, heap + audio_heap::len, a2(ctx));
    store_u32(rdram, heap + audio_heap::count, 0);
}

// audio_heap_alloc(unused, unused, heap, count, size): count x size bytes
// rounded up to 16, or 0 when they do not fit before base + len.
//
// The size and the new cursor are computed in 64 bits: in 32 a request
// such as 1 x 0xFFFFFFF8 or 0x10000 x 0x10000 wraps to nothing and would be
// granted, and 1 x 0x80000000 would carry the cursor round past the top of
// the address space. Such requests are refused like any other that does not
// fit.
TALVEX_ROUTINE(audio_heap_alloc) {
    const std::uint32_t heap = a2(ctx);
    const std::uint32_t count = a3(ctx);
    const std::uint32_t size = arg_u32(rdram, ctx, 4);
    const std::uint64_t n = (std::uint64_t {count} * size + 15u) & ~std::uint64_t {15};
    const std::uint32_t cur = load_u32(rdram, heap + audio_heap::cur);
    const std::uint64_t end = std::uint64_t {load_u32(rdram, heap + audio_heap::base)} + load_u32(rdram, heap + audio_heap::len);
    const std::uint64_t next = cur + n;
    if (next <= end && next <= 0xFFFFFFFFu) {
        store_u32(rdram, heap + audio_heap::cur, static_cast<std::uint32_t>(next));
        ret_u32(ctx, cur);
    } else {
        ret_u32(ctx, 0);
    }
}

// audio_list_unlink(node): its neighbours point past it; its own links stay.
TALVEX_ROUTINE(audio_list_unlink) {
    const std::uint32_t node = a0(ctx);
    const std::uint32_t next = load_u32(rdram, node + audio_link::next);
    const std::uint32_t prev = load_u32(rdram, node + audio_link::prev);
    if (next != 0) {
        store_u32(rdram, next + audio_link::prev, prev);
    }
    if (prev != 0) {
        store_u32(rdram, prev + audio_link::next, next);
    }
}

// audio_list_link(node, after): inserts the node after `after`.
TALVEX_ROUTINE(audio_list_link) {
    const std::uint32_t node = a0(ctx);
    const std::uint32_t after = a1(ctx);
    const std::uint32_t next = load_u32(rdram, after + audio_link::next);
    store_u32(rdram, node + audio_link::prev, after);
    store_u32(rdram, node + audio_link::next, next);
    if (next != 0) {
        store_u32(rdram, next + audio_link::prev, node);
    }
    store_u32(rdram, after + audio_link::next, node);
}

// filter_init(filter, pull, parameter handler, type).
TALVEX_ROUTINE(filter_init) {
    const std::uint32_t f = a0(ctx);
    store_u32(rdram, f + synth_filter::source, 0);
    store_u32(rdram, f + synth_filter::pull, a1(ctx));
    store_u32(rdram, f + synth_filter::param, a2(ctx));
    store_u16(rdram, f + synth_filter::in, 0);
    store_u16(rdram, f + synth_filter::out, 0);
    store_u32(rdram, f + synth_filter::type, a3(ctx));
}

// audio_byte_copy(source, destination, count): byte by byte, front to back.
TALVEX_ROUTINE(audio_byte_copy) {
    const std::uint32_t src = a0(ctx);
    const std::uint32_t dst = a1(ctx);
    const std::int32_t n = static_cast<std::int32_t>(a2(ctx));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t k = static_cast<std::uint32_t>(i);
        store_u8(rdram, dst + k, load_u8(rdram, src + k));
    }
}

// synth_empty_stub_1(), synth_empty_stub_2(): return at once. Nothing calls
// them.
TALVEX_ROUTINE(synth_empty_stub_1) {
    (void)rdram;
    (void)ctx;
}

TALVEX_ROUTINE(synth_empty_stub_2) {
    (void)rdram;
    (void)ctx;
}
