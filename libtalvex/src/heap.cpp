#include "talvex/heap.h"

#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

namespace talvex {

namespace {

using namespace heap_layout;

// Field access inside the region: 32-bit words in host order.
class Region {
public:
    explicit Region(GuestHeap* heap) : base_(reinterpret_cast<std::uint8_t*>(heap)) {}

    std::uint32_t rd(std::uint32_t off) const {
        std::uint32_t v;
        std::memcpy(&v, base_ + off, 4);
        return v;
    }
    void wr(std::uint32_t off, std::uint32_t v) const { std::memcpy(base_ + off, &v, 4); }

    std::uint32_t next(std::uint32_t f) const { return rd(f + frag_next); }
    std::uint32_t prev(std::uint32_t f) const { return rd(f + frag_prev); }
    std::uint32_t size(std::uint32_t f) const { return rd(f + frag_size); }
    bool used(std::uint32_t f) const { return rd(f + frag_used) != 0; }
    void set_next(std::uint32_t f, std::uint32_t v) const { wr(f + frag_next, v); }
    void set_prev(std::uint32_t f, std::uint32_t v) const { wr(f + frag_prev, v); }
    void set_size(std::uint32_t f, std::uint32_t v) const { wr(f + frag_size, v); }
    // The used flag is one byte followed by three unused ones; writing the
    // whole word keeps those zero.
    void set_used(std::uint32_t f, bool v) const { wr(f + frag_used, v ? 1u : 0u); }

    std::uint8_t* at(std::uint32_t off) const { return base_ + off; }
    std::uint8_t* base() const { return base_; }

    static std::uint32_t bin_of(std::uint32_t size) {
        return static_cast<std::uint32_t>(std::bit_width(size / min_fragment)) - 1;
    }

    // Puts a free fragment at the head of its bin.
    void insert(std::uint32_t f) const {
        const std::uint32_t bin = bin_of(size(f));
        const std::uint32_t head = rd(bins + 4 * bin);
        wr(f + frag_next_free, head);
        wr(f + frag_prev_free, 0);
        if (head != 0) {
            wr(head + frag_prev_free, f);
        }
        wr(bins + 4 * bin, f);
        wr(mask, rd(mask) | (1u << bin));
    }

    // Takes a free fragment out of its bin (its size must still be the one it
    // was inserted with).
    void unlink(std::uint32_t f) const {
        const std::uint32_t bin = bin_of(size(f));
        const std::uint32_t nf = rd(f + frag_next_free);
        const std::uint32_t pf = rd(f + frag_prev_free);
        if (pf != 0) {
            wr(pf + frag_next_free, nf);
        } else {
            wr(bins + 4 * bin, nf);
            if (nf == 0) {
                wr(mask, rd(mask) & ~(1u << bin));
            }
        }
        if (nf != 0) {
            wr(nf + frag_prev_free, pf);
        }
    }

    void count_failure(std::uint32_t n) const {
        wr(largest_request, std::max(rd(largest_request), n));
        // 64-bit counter, high word first like every 64-bit guest value.
        std::uint64_t failed = (static_cast<std::uint64_t>(rd(failed_requests)) << 32) | rd(failed_requests + 4);
        ++failed;
        wr(failed_requests, static_cast<std::uint32_t>(failed >> 32));
        wr(failed_requests + 4, static_cast<std::uint32_t>(failed));
    }

    // Offset of the fragment that owns `block` when it is a live block of this
    // heap, else 0. Every check is a comparison of a few header words, so a
    // stray or repeated free is caught in constant time before anything is
    // written.
    std::uint32_t live_fragment(const void* block) const {
        const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base_);
        const std::uint64_t end = header_size + static_cast<std::uint64_t>(rd(capacity));
        if (b < start || b - start < header_size + frag_header_size || b - start >= end) {
            return 0;
        }
        const std::uint32_t f = static_cast<std::uint32_t>(b - start) - frag_header_size;
        if ((f - header_size) % min_fragment != 0 || !used(f)) {
            return 0;
        }
        const std::uint32_t s = size(f);
        if (s < min_fragment || !std::has_single_bit(s) || f + static_cast<std::uint64_t>(s) > end) {
            return 0;
        }
        const std::uint32_t n = next(f);
        if (n == 0 ? f + static_cast<std::uint64_t>(s) != end : n != f + s) {
            return 0;
        }
        const std::uint32_t p = prev(f);
        if (f == header_size) {
            return p == 0 ? f : 0;
        }
        if (p < header_size || p >= f || (p - header_size) % min_fragment != 0 || next(p) != f) {
            return 0;
        }
        return f;
    }

private:
    std::uint8_t* base_;
};

} // namespace

GuestHeap* guest_heap_init(void* region, std::size_t size) {
    if (region == nullptr || reinterpret_cast<std::uintptr_t>(region) % 16 != 0 || size < header_size + min_fragment) {
        return nullptr;
    }
    const std::uint32_t cap = static_cast<std::uint32_t>(std::min<std::size_t>(size - header_size, max_capacity)) & ~(min_fragment - 1);
    GuestHeap* heap = static_cast<GuestHeap*>(region);
    const Region r(heap);
    std::memset(r.base(), 0, header_size);
    const std::uint32_t f = header_size;
    r.set_next(f, 0);
    r.set_prev(f, 0);
    r.set_size(f, cap);
    r.set_used(f, false);
    r.insert(f);
    r.wr(capacity, cap);
    return heap;
}

void* guest_heap_allocate(GuestHeap* heap, std::uint32_t n) {
    if (heap == nullptr || n == 0) {
        return nullptr;
    }
    const Region r(heap);
    const std::uint32_t cap = r.rd(capacity);
    if (n > cap - frag_header_size) {
        r.count_failure(n);
        return nullptr;
    }
    // n + 16 <= capacity <= 2^31, so the power of two fits in 32 bits.
    const std::uint32_t f_size = std::bit_ceil(n + frag_header_size < min_fragment ? min_fragment : n + frag_header_size);
    const std::uint32_t first_bin = static_cast<std::uint32_t>(std::countr_zero(f_size / min_fragment));
    const std::uint32_t candidates = r.rd(mask) & (~0u << first_bin);
    if (candidates == 0) {
        r.count_failure(n);
        return nullptr;
    }
    const std::uint32_t bin = static_cast<std::uint32_t>(std::countr_zero(candidates));
    const std::uint32_t f = r.rd(bins + 4 * bin);
    r.unlink(f);

    const std::uint32_t leftover = r.size(f) - f_size;
    r.set_size(f, f_size);
    if (leftover >= min_fragment) {
        const std::uint32_t g = f + f_size;
        const std::uint32_t old_next = r.next(f);
        r.set_size(g, leftover);
        r.set_used(g, false);
        r.set_next(g, old_next);
        if (old_next != 0) {
            r.set_prev(old_next, g);
        }
        r.set_next(f, g);
        r.set_prev(g, f);
        r.insert(g);
    }
    const std::uint32_t alloc = r.rd(allocated) + f_size;
    r.wr(allocated, alloc);
    r.wr(peak, std::max(r.rd(peak), alloc));
    r.set_used(f, true);
    r.wr(largest_request, std::max(r.rd(largest_request), n));
    return r.at(f + frag_header_size);
}

bool guest_heap_free(GuestHeap* heap, void* block) {
    if (block == nullptr) {
        return true;
    }
    if (heap == nullptr) {
        return false;
    }
    const Region r(heap);
    const std::uint32_t f = r.live_fragment(block);
    if (f == 0) {
        return false;
    }
    r.set_used(f, false);
    r.wr(allocated, r.rd(allocated) - r.size(f));
    const std::uint32_t p = r.prev(f);
    const std::uint32_t n = r.next(f);
    const bool p_free = p != 0 && !r.used(p);
    const bool n_free = n != 0 && !r.used(n);
    if (p_free && n_free) {
        r.unlink(p);
        r.unlink(n);
        r.set_size(p, r.size(p) + r.size(f) + r.size(n));
        r.set_size(f, 0);
        const std::uint32_t nn = r.next(n);
        r.set_size(n, 0);
        r.set_next(p, nn);
        if (nn != 0) {
            r.set_prev(nn, p);
        }
        r.insert(p);
    } else if (p_free) {
        r.unlink(p);
        r.set_size(p, r.size(p) + r.size(f));
        r.set_size(f, 0);
        r.set_next(p, n);
        if (n != 0) {
            r.set_prev(n, p);
        }
        r.insert(p);
    } else if (n_free) {
        r.unlink(n);
        r.set_size(f, r.size(f) + r.size(n));
        r.set_size(n, 0);
        const std::uint32_t nn = r.next(n);
        r.set_next(f, nn);
        if (nn != 0) {
            r.set_prev(nn, f);
        }
        r.insert(f);
    } else {
        r.insert(f);
    }
    return true;
}

// ---- The process-wide heap ------------------------------------------------

namespace {

// The heap's lock. Calls are short (a few dozen loads and stores) and
// contention is rare (the game's threads run one at a time; mods may call
// from their own threads), so a test-and-set lock that spins briefly and then
// yields is cheaper than a full mutex: one atomic exchange to take it, one
// store to release it, no library call.
class HeapLock {
public:
    void lock() {
        for (int spins = 0; lock_.exchange(true, std::memory_order_acquire); ++spins) {
            // Wait on plain loads until the holder releases, so the cache
            // line is not written on every try; yield after a while so that a
            // holder that was pre-empted can run.
            while (lock_.load(std::memory_order_relaxed)) {
                if (++spins > 64) {
                    std::this_thread::yield();
                } else {
                    cpu_relax();
                }
            }
        }
    }
    void unlock() { lock_.store(false, std::memory_order_release); }

private:
    static void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<bool> lock_ {false};
};
static_assert(std::is_trivially_destructible_v<std::atomic<bool>>);

struct ProcessHeap {
    HeapLock mutex;
    GuestHeap* heap = nullptr;
};

// Constant-initialised and trivially destructible: no guard on each call, and
// nothing is destroyed at exit (mods may call until the process ends).
constinit ProcessHeap g_process_heap;

ProcessHeap& process_heap() {
    return g_process_heap;
}
std::uint32_t console_address_of(std::uint8_t* rdram, const void* p) {
    return guest_base + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - rdram);
}

} // namespace

void init_guest_heap(std::uint8_t* rdram, std::uint32_t address) {
    // 64-bit arithmetic: mods may have used guest memory up to (or past) its
    // end, and rounding must not wrap.
    const std::uint64_t start = (static_cast<std::uint64_t>(address) + 15) & ~std::uint64_t {15};
    const std::uint64_t offset = start - guest_base;
    const std::uint64_t size = offset < guest_usable_size ? guest_usable_size - offset : 0;
    std::printf("Initializing talvex heap at offset 0x%08" PRIX32 " with size 0x%08" PRIX32 "\n", static_cast<std::uint32_t>(offset),
        static_cast<std::uint32_t>(size));
    std::fflush(stdout);
    ProcessHeap& ph = process_heap();
    std::lock_guard lock(ph.mutex);
    ph.heap = size == 0 ? nullptr : guest_heap_init(rdram + offset, static_cast<std::size_t>(size));
}

void* alloc_guest_memory(std::uint8_t* rdram, std::size_t bytes) {
    (void)rdram;
    if (bytes > UINT32_MAX) {
        return nullptr;
    }
    ProcessHeap& ph = process_heap();
    std::lock_guard lock(ph.mutex);
    return guest_heap_allocate(ph.heap, static_cast<std::uint32_t>(bytes));
}

void free_guest_memory(std::uint8_t* rdram, void* block) {
    if (block == nullptr) {
        return;
    }
    ProcessHeap& ph = process_heap();
    bool freed;
    {
        std::lock_guard lock(ph.mutex);
        freed = guest_heap_free(ph.heap, block);
    }
    if (!freed) {
        std::fprintf(stderr, "[WARN] talvex_free: 0x%08" PRIX32 " is not an allocated block of the guest heap; ignored\n",
            console_address_of(rdram, block));
    }
}

void register_heap_exports() {
    overlays::register_export("talvex_alloc", talvex_alloc);
    overlays::register_export("talvex_free", talvex_free);
}

} // namespace talvex

extern "C" void talvex_alloc(std::uint8_t* rdram, cpu_context* ctx) {
    void* block = talvex::alloc_guest_memory(rdram, talvex::a0(ctx));
    talvex::ret_u32(ctx, block == nullptr ? 0u : talvex::console_address_of(rdram, block));
}

extern "C" void talvex_free(std::uint8_t* rdram, cpu_context* ctx) {
    const std::uint32_t address = talvex::a0(ctx);
    if (address == 0) {
        return;
    }
    if (!talvex::guest_range_usable(address, 1)) {
        std::fprintf(stderr, "[WARN] talvex_free: 0x%08" PRIX32 " is not an allocated block of the guest heap; ignored\n", address);
        return;
    }
    talvex::free_guest_memory(rdram, talvex::host_ptr(rdram, address));
}
