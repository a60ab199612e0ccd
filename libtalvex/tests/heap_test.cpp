/*
 * Tests the guest heap allocator at two levels: small heaps in host memory for its own rules, and
 * the process-wide heap in reserved guest memory, reached through the exported functions and the
 * host-side calls. Both rest on a checker that walks the raw words of the region, so a fault in
 * the allocator's own helpers can't hide itself. The process-wide tests must run init_guest_heap
 * on their reservation before they allocate. Offsets are counted from the start of the heap
 * region, where the header takes 160 bytes and each block follows a 16-byte fragment header.
 */
#include "talvex/core_state.h"
#include "talvex/heap.h"

#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace talvex;
namespace L = talvex::heap_layout;

// Reads one heap word in host byte order; memcpy keeps the read valid whatever type the storage
// has.
std::uint32_t word(const std::uint8_t* base, std::uint32_t off) {
    std::uint32_t v;
    std::memcpy(&v, base + off, 4);
    return v;
}

struct HeapStats {
    std::uint32_t capacity, allocated, peak, largest;
    std::uint64_t failed;
};

// The failure count is a 64-bit value stored high word first, so it is put together from two
// words.
HeapStats stats_of(const void* heap) {
    const auto* b = static_cast<const std::uint8_t*>(heap);
    return {word(b, L::capacity), word(b, L::allocated), word(b, L::peak), word(b, L::largest_request),
        (static_cast<std::uint64_t>(word(b, L::failed_requests)) << 32) | word(b, L::failed_requests + 4)};
}

// Walks the region from its raw words and returns the first broken rule, or
// an empty string. Written from the layout alone, without the allocator's own
// helpers.
std::string check_heap(const void* heap) {
    const auto* b = static_cast<const std::uint8_t*>(heap);
    std::ostringstream err;
    const std::uint32_t cap = word(b, L::capacity);
    // Capacity leaves out the header, so the end of the region is their sum, held in 64 bits so
    // that it can't wrap.
    const std::uint64_t end = L::header_size + static_cast<std::uint64_t>(cap);
    std::uint64_t used_sum = 0;
    std::set<std::uint32_t> free_frags;
    std::uint32_t f = L::header_size, prev = 0;
    bool prev_free = false;
    while (true) {
        const std::uint32_t size = word(b, f + L::frag_size);
        const bool used = word(b, f + L::frag_used) != 0;
        // Zero stands for no neighbour. That is unambiguous because offset 0 belongs to the header
        // and never to a fragment.
        if (word(b, f + L::frag_prev) != prev) {
            err << "fragment " << f << " prev " << word(b, f + L::frag_prev) << " expected " << prev;
            return err.str();
        }
        // The sum is widened to 64 bits so that a corrupt, huge size can't wrap round and look as
        // if it fits.
        if (size < 32 || size % 32 != 0 || f + static_cast<std::uint64_t>(size) > end) {
            err << "fragment " << f << " bad size " << size;
            return err.str();
        }
        if (used) {
            // Only used fragments must be powers of two: 64 & 63 is 0, but 96 & 95 is 64. A free
            // fragment may be any multiple of 32, as it is what remains after a split or a merge.
            if ((size & (size - 1)) != 0) {
                err << "used fragment " << f << " size " << size << " not a power of two";
                return err.str();
            }
            used_sum += size;
        } else {
            // Freeing has to merge neighbours, so two free fragments in a row mean that a merge
            // was missed.
            if (prev_free) {
                err << "free fragments " << prev << " and " << f << " are neighbours";
                return err.str();
            }
            free_frags.insert(f);
        }
        prev_free = !used;
        const std::uint32_t next = word(b, f + L::frag_next);
        if (next == 0) {
            // The last fragment must reach the end of the region exactly, or some bytes would
            // belong to no fragment.
            if (f + static_cast<std::uint64_t>(size) != end) {
                err << "last fragment " << f << " ends at " << f + size << " not at " << end;
                return err.str();
            }
            break;
        }
        if (next != f + size) {
            err << "fragment " << f << " next " << next << " expected " << f + size;
            return err.str();
        }
        prev = f;
        f = next;
    }
    // The allocated total counts whole fragments, with their headers and rounding, not the bytes
    // requested.
    if (used_sum != word(b, L::allocated)) {
        err << "allocated " << word(b, L::allocated) << " but used fragments sum to " << used_sum;
        return err.str();
    }
    if (word(b, L::peak) < word(b, L::allocated)) {
        return "peak below allocated";
    }
    // Every free fragment sits in exactly the right bin, the lists are doubly
    // linked, and the mask matches the non-empty bins.
    std::set<std::uint32_t> in_bins;
    const std::uint32_t mask = word(b, L::mask);
    for (std::uint32_t bin = 0; bin < L::bin_count; ++bin) {
        std::uint32_t g = word(b, L::bins + 4 * bin), back = 0;
        if (((mask >> bin) & 1) != (g != 0 ? 1u : 0u)) {
            err << "mask bit " << bin << " disagrees with its list";
            return err.str();
        }
        while (g != 0) {
            // The insert fails on a fragment already seen, which also stops the walk if a list
            // loops back on itself.
            if (!free_frags.count(g) || !in_bins.insert(g).second) {
                err << "bin " << bin << " holds " << g << " which is not a free fragment (or twice)";
                return err.str();
            }
            const std::uint32_t s = word(b, g + L::frag_size);
            // Bin n holds sizes from 32 << n up to, but not including, 64 << n. A fragment of 1888
            // bytes belongs in bin 5, which covers 1024 to 2047.
            if (s < (32u << bin) || (bin < 31 && s >= (64u << bin))) {
                err << "fragment of size " << s << " in bin " << bin;
                return err.str();
            }
            if (word(b, g + L::frag_prev_free) != back) {
                err << "bin " << bin << " back link of " << g << " broken";
                return err.str();
            }
            back = g;
            g = word(b, g + L::frag_next_free);
        }
    }
    // Each listed fragment was already checked to be free, so a difference here can only mean that
    // one is missing from the lists.
    if (in_bins != free_frags) {
        return "some free fragment is in no bin";
    }
    return {};
}

// A small heap in host memory for the allocator's own rules.
struct LocalHeap {
    // Aligned operator new: the C library's aligned_alloc is missing on Windows.
    explicit LocalHeap(std::size_t size)
        : storage(static_cast<std::uint8_t*>(::operator new(size, std::align_val_t {64}))), heap(guest_heap_init(storage.get(), size)) {}
    // Memory from the aligned operator new must be released by the aligned delete with the same
    // alignment, which the default deleter for a byte would not do.
    struct Free {
        void operator()(std::uint8_t* p) const { ::operator delete(p, std::align_val_t {64}); }
    };
    // Must stay declared before heap: members are initialised in declaration order, and heap is
    // built from this pointer.
    std::unique_ptr<std::uint8_t, Free> storage;
    GuestHeap* heap;
    std::uint32_t off(const void* p) const { return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - storage.get()); }
};

// A region must be non-null, aligned to 16 bytes and at least 192 bytes long, which is the
// 160-byte header plus one 32-byte fragment.
TEST(GuestHeap, InitRefusesBadRegions) {
    alignas(16) static std::uint8_t buf[512];
    EXPECT_EQ(guest_heap_init(nullptr, 4096), nullptr);
    EXPECT_EQ(guest_heap_init(buf + 8, 256), nullptr);
    EXPECT_EQ(guest_heap_init(buf, 191), nullptr);
    GuestHeap* smallest = guest_heap_init(buf, 192);
    ASSERT_NE(smallest, nullptr);
    EXPECT_EQ(stats_of(buf).capacity, 32u);
    EXPECT_EQ(check_heap(buf), "");
    // The header plus one smallest fragment: that fragment grants 16 bytes,
    // all of it but its own header.
    EXPECT_EQ(guest_heap_allocate(smallest, 17), nullptr);
    EXPECT_NE(guest_heap_allocate(smallest, 16), nullptr);
    EXPECT_EQ(stats_of(buf).allocated, 32u);
    EXPECT_EQ(check_heap(buf), "");
    // A failed heap gives nothing and takes nothing back.
    EXPECT_EQ(guest_heap_allocate(nullptr, 16), nullptr);
    EXPECT_TRUE(guest_heap_free(nullptr, nullptr));
    EXPECT_FALSE(guest_heap_free(nullptr, buf + 176));
}

TEST(GuestHeap, FragmentSizesFollowTheRequest) {
    struct Case {
        std::uint32_t request, fragment;
    };
    // A fragment is the request plus 16, rounded up to a power of two of at least 32. 1008 + 16 is
    // exactly 1024, while 1009 + 16 = 1025 goes up to 2048.
    const Case cases[] = {{1, 32}, {16, 32}, {17, 64}, {48, 64}, {49, 128}, {1000, 1024}, {1008, 1024}, {1009, 2048}};
    for (const Case& c : cases) {
        // A fresh heap for each case puts the first block at 176, the 160-byte header plus the
        // fragment's own 16.
        LocalHeap h(1 << 16);
        void* p = guest_heap_allocate(h.heap, c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(h.off(p), 176u) << c.request;
        EXPECT_EQ(stats_of(h.heap).allocated, c.fragment) << "request " << c.request;
        // The next block starts right after this fragment.
        EXPECT_EQ(h.off(guest_heap_allocate(h.heap, 1)), 176u + c.fragment) << c.request;
        EXPECT_EQ(check_heap(h.heap), "");
    }
}

// A request for zero bytes is not a failure, so it must leave both the failure count and the
// largest request alone.
TEST(GuestHeap, ZeroBytesGiveNullAndCountNothing) {
    LocalHeap h(4096);
    EXPECT_EQ(guest_heap_allocate(h.heap, 0), nullptr);
    EXPECT_EQ(stats_of(h.heap).failed, 0u);
    EXPECT_EQ(stats_of(h.heap).largest, 0u);
}

TEST(GuestHeap, NeighboursMergeInEitherOrder) {
    // Freeing a first makes b merge backwards into it; freeing b first makes a merge forwards.
    // Both orders must give the same fragment.
    for (bool a_first : {true, false}) {
        LocalHeap h(4096);
        void* a = guest_heap_allocate(h.heap, 16);
        void* b = guest_heap_allocate(h.heap, 16);
        // Keeps the merged pair apart from the free rest of the heap, so that its size can be seen
        // as exactly 64.
        void* guard = guest_heap_allocate(h.heap, 16);
        ASSERT_NE(guard, nullptr);
        EXPECT_TRUE(guest_heap_free(h.heap, a_first ? a : b));
        EXPECT_TRUE(guest_heap_free(h.heap, a_first ? b : a));
        EXPECT_EQ(check_heap(h.heap), "");
        const std::uint8_t* base = h.storage.get();
        EXPECT_EQ(word(base, 160 + L::frag_size), 64u) << "a_first " << a_first;
        EXPECT_EQ(word(base, 160 + L::frag_used), 0u);
        EXPECT_EQ(word(base, 160 + L::frag_next), 224u) << "merged fragment is followed by the guard";
        // Freeing the guard joins everything into one fragment again.
        EXPECT_TRUE(guest_heap_free(h.heap, guard));
        // The guard has a free fragment on both sides, so this free has to merge in both
        // directions: 64 + 32 + 3840 = 3936.
        EXPECT_EQ(word(base, 160 + L::frag_size), stats_of(h.heap).capacity);
        EXPECT_EQ(word(base, 160 + L::frag_next), 0u);
        EXPECT_EQ(stats_of(h.heap).allocated, 0u);
        EXPECT_EQ(stats_of(h.heap).peak, 96u);
        EXPECT_EQ(check_heap(h.heap), "");
        // The peak is the most ever allocated, not the latest total.
        ASSERT_NE(guest_heap_allocate(h.heap, 16), nullptr);
        EXPECT_EQ(stats_of(h.heap).allocated, 32u);
        EXPECT_EQ(stats_of(h.heap).peak, 96u);
    }
}

TEST(GuestHeap, StrayAndRepeatedFreesAreRefused) {
    LocalHeap h(4096);
    auto* a = static_cast<std::uint8_t*>(guest_heap_allocate(h.heap, 40));
    auto* b = static_cast<std::uint8_t*>(guest_heap_allocate(h.heap, 40));
    ASSERT_NE(b, nullptr);
    // A byte-for-byte copy of the region, to show that a refused free writes nothing, not even a
    // counter.
    const std::vector<std::uint8_t> before(h.storage.get(), h.storage.get() + 4096);
    std::uint8_t outside[32];
    // In order: inside a's block, a's fragment header, the place where a block after b would start
    // but which is still free, the heap header, past the end, memory outside the heap, and a
    // misaligned pointer.
    void* const refused[] = {a + 16, a - 16, b + 64, h.storage.get(), h.storage.get() + 4096 + 16, outside, a + 1};
    for (void* p : refused) {
        EXPECT_FALSE(guest_heap_free(h.heap, p));
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), h.storage.get())) << "a refused free changed the heap";
    EXPECT_TRUE(guest_heap_free(h.heap, a));
    // b is still in use, so a's fragment was not merged away and its header now reads as free,
    // which is what the second call must notice.
    EXPECT_FALSE(guest_heap_free(h.heap, a)) << "double free";
    EXPECT_EQ(check_heap(h.heap), "");
}

TEST(GuestHeap, RequestsThatCannotFitFailAndAreCounted) {
    LocalHeap h(4096);
    const std::uint32_t cap = stats_of(h.heap).capacity; // 3936
    EXPECT_EQ(guest_heap_allocate(h.heap, cap), nullptr);
    // Adding the 16-byte header in 32 bits would wrap this to 15 and make it look like a tiny
    // request.
    EXPECT_EQ(guest_heap_allocate(h.heap, 0xFFFFFFFFu), nullptr);
    EXPECT_NE(guest_heap_allocate(h.heap, 2048 - 16), nullptr);
    // 3936 - 2048 leaves 1888 bytes, too few for another fragment of 2048.
    EXPECT_EQ(guest_heap_allocate(h.heap, 2048 - 16), nullptr) << "the rest is 1888 bytes";
    const HeapStats s = stats_of(h.heap);
    EXPECT_EQ(s.failed, 3u);
    // The largest request is recorded even when it fails.
    EXPECT_EQ(s.largest, 0xFFFFFFFFu);
    EXPECT_EQ(check_heap(h.heap), "");
}

// Random allocations and frees, with every rule of the layout checked after
// each step and every block's contents checked before it is freed.
TEST(GuestHeap, RandomisedStressKeepsTheInvariants) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        LocalHeap h(1 << 20);
        std::mt19937 rng(seed);
        std::map<std::uint8_t*, std::pair<std::uint32_t, std::uint8_t>> live; // block -> size, fill byte
        std::uint32_t successes = 0, failures = 0;
        for (int step = 0; step < 3000; ++step) {
            // Allocating slightly more often than freeing lets the heap fill up over the run. An
            // empty map forces an allocation, since there is nothing to free.
            const bool do_alloc = live.empty() || rng() % 100 < 55;
            if (do_alloc) {
                const std::uint32_t kind = rng() % 100;
                // 70% of requests are up to 256 bytes, 25% up to 8 KiB and 5% up to 512 KiB, half
                // the region. The rare big ones are what make allocations fail.
                const std::uint32_t n = kind < 70 ? 1 + rng() % 256 : kind < 95 ? 1 + rng() % 8192 : 1 + rng() % (1 << 19);
                auto* p = static_cast<std::uint8_t*>(guest_heap_allocate(h.heap, n));
                if (p == nullptr) {
                    ++failures;
                } else {
                    ++successes;
                    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
                    const auto fill = static_cast<std::uint8_t>(rng());
                    // Filling all n bytes makes an overlap with another block or with a fragment
                    // header show up in one of the later checks.
                    std::memset(p, fill, n);
                    ASSERT_TRUE(live.emplace(p, std::make_pair(n, fill)).second) << "block handed out twice";
                }
            } else {
                auto it = live.begin();
                std::advance(it, static_cast<long>(rng() % live.size()));
                const auto [n, fill] = it->second;
                // The init-capture is needed because C++17 lambdas can't capture a structured
                // binding by its plain name.
                ASSERT_TRUE(std::all_of(it->first, it->first + n, [fill = fill](std::uint8_t v) { return v == fill; }))
                    << "a block was overwritten (seed " << seed << ", step " << step << ")";
                ASSERT_TRUE(guest_heap_free(h.heap, it->first));
                live.erase(it);
            }
            const std::string broken = check_heap(h.heap);
            ASSERT_EQ(broken, "") << "seed " << seed << ", step " << step;
        }
        EXPECT_GT(successes, 1000u);
        EXPECT_GT(failures, 0u) << "the workload should also exhaust the heap";
        // The counts can match exactly because n is at least 1, so no null result comes from a
        // request for zero bytes.
        EXPECT_EQ(stats_of(h.heap).failed, failures);
        for (auto& [p, info] : live) {
            ASSERT_TRUE(guest_heap_free(h.heap, p));
        }
        EXPECT_EQ(stats_of(h.heap).allocated, 0u);
        EXPECT_EQ(word(h.storage.get(), 160 + L::frag_size), stats_of(h.heap).capacity) << "all merged back into one";
        EXPECT_EQ(check_heap(h.heap), "");
    }
}

// The process-wide heap on real guest memory, through the exports.
class ProcessHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ = GuestMemory::reserve();
        ASSERT_TRUE(mem_);
        rdram_ = mem_.rdram();
    }
    // Calls the export as translated code would: the argument goes sign-extended into a0 and the
    // result is the low half of v0. The full v0 stays in ctx_ for a test to inspect.
    std::uint32_t alloc(std::uint32_t n) {
        ctx_.r[r_a0] = sext32(n);
        talvex_alloc(rdram_, &ctx_);
        return static_cast<std::uint32_t>(ctx_.r[r_v0]);
    }
    void free_(std::uint32_t a) {
        ctx_.r[r_a0] = sext32(a);
        talvex_free(rdram_, &ctx_);
    }
    GuestMemory mem_;
    std::uint8_t* rdram_ = nullptr;
    cpu_context ctx_;
};

TEST_F(ProcessHeapTest, WithoutModsTheHeapFillsGuestMemoryAboveTheModBase) {
    testing::internal::CaptureStdout();
    init_guest_heap(rdram_, mod_code_address);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initializing talvex heap at offset 0x01000000 with size 0x1F000000\n");
    const std::uint8_t* heap = rdram_ + 0x01000000;
    // 0x1F000000 less the 0xA0-byte header. Bin 23 starts at 32 << 23 = 0x10000000 and ends below
    // 0x20000000, so this size falls in it.
    EXPECT_EQ(stats_of(heap).capacity, 0x1EFFFF60u);
    EXPECT_EQ(word(heap, L::mask), 1u << 23) << "the first fragment starts in bin 23";

    const std::uint32_t a = alloc(16);
    const std::uint32_t b = alloc(16);
    EXPECT_EQ(a, 0x81000000u + 176);
    EXPECT_EQ(b - a, 32u);
    EXPECT_EQ(ctx_.r[r_v0], 0xFFFFFFFF810000D0ull) << "v0 is sign-extended";
    free_(a);
    free_(b);

    // With its header this request is 0x10000001 bytes, which rounds up to 0x20000000 and exceeds
    // the capacity. The next one comes to exactly 0x10000000 and fits.
    EXPECT_EQ(alloc(0x10000000u - 15), 0u) << "one byte more than the largest block";
    const std::uint32_t big = alloc(0x10000000u - 16);
    EXPECT_NE(big, 0u);
    store_u32(rdram_, big + 0x10000000u - 32, 0x12345678u); // the block's end is usable memory
    free_(big);
    EXPECT_EQ(alloc(0), 0u);
    EXPECT_EQ(check_heap(heap), "");
}

// 0x81001234 rounds up to 0x81001240, and the size shrinks with it: 0x20000000 - 0x01001240 =
// 0x1EFFEDC0.
TEST_F(ProcessHeapTest, ModCodeMovesTheStartToTheNextSixteenBytes) {
    testing::internal::CaptureStdout();
    init_guest_heap(rdram_, 0x81000000u + 0x1234);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Initializing talvex heap at offset 0x01001240 with size 0x1EFFEDC0\n");
    EXPECT_EQ(alloc(1), 0x81001240u + 176);
}

TEST_F(ProcessHeapTest, ModsFillingGuestMemoryLeaveAnEmptyHeap) {
    testing::internal::CaptureStdout();
    // Rounding this up to 16 bytes gives 0xA0000000, the end of guest memory, so no room is left
    // even for a header. Later allocations must then fail cleanly through both entry points.
    init_guest_heap(rdram_, 0x9FFFFFF8u);
    // The text is not needed here, but the capture has to be ended, as GoogleTest allows one
    // stdout capture at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(alloc(16), 0u);
    EXPECT_EQ(alloc_guest_memory(rdram_, 1), nullptr);
}

TEST_F(ProcessHeapTest, FreeOfZeroDoesNothingAndStrayAddressesAreRefused) {
    testing::internal::CaptureStdout();
    init_guest_heap(rdram_, mod_code_address);
    testing::internal::GetCapturedStdout();
    const std::uint32_t a = alloc(100);
    // 4096 bytes cover the heap header and the whole fragment of a, which ends at offset 160 + 128
    // = 288.
    const std::vector<std::uint8_t> before(rdram_ + 0x01000000, rdram_ + 0x01000000 + 4096);
    free_(0);
    testing::internal::CaptureStderr();
    // Still inside a's own block: a is at 0x810000B0, which gives the 0x810000D0 expected in the
    // message.
    free_(a + 32);
    free_(0x80000400u);
    free_(0x00001000u); // not guest memory at all
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("0x810000D0 is not an allocated block of the guest heap"), std::string::npos) << err;
    EXPECT_NE(err.find("0x00001000"), std::string::npos) << err;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rdram_ + 0x01000000));
    free_(a);
    EXPECT_EQ(stats_of(rdram_ + 0x01000000).allocated, 0u);
}

TEST_F(ProcessHeapTest, HostCodeAndModsShareOneHeap) {
    testing::internal::CaptureStdout();
    init_guest_heap(rdram_, mod_code_address);
    testing::internal::GetCapturedStdout();
    auto* p = static_cast<std::uint8_t*>(alloc_guest_memory(rdram_, 64));
    ASSERT_NE(p, nullptr);
    // Turns the host pointer back into a guest address: its offset in the reservation, 0x010000B0,
    // added to the guest base.
    const std::uint32_t address = guest_base + static_cast<std::uint32_t>(p - rdram_);
    EXPECT_EQ(address, 0x810000B0u);
    free_(address); // freed by a mod, as the data API hands blocks to mods
    EXPECT_EQ(stats_of(rdram_ + 0x01000000).allocated, 0u);
}

TEST_F(ProcessHeapTest, ConcurrentCallersKeepTheHeapConsistent) {
    testing::internal::CaptureStdout();
    init_guest_heap(rdram_, mod_code_address);
    testing::internal::GetCapturedStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // A seed for each thread gives each its own repeatable sequence, though how the
            // threads interleave still varies between runs.
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<void*> mine;
            for (int i = 0; i < 5000; ++i) {
                if (mine.empty() || rng() % 2 == 0) {
                    // At most 4 * 5000 fragments of 1024 bytes can be live, about 20 MB, so the
                    // heap can't run out here.
                    mine.push_back(alloc_guest_memory(rdram_, 1 + rng() % 512));
                } else {
                    free_guest_memory(rdram_, mine.back());
                    mine.pop_back();
                }
            }
            for (void* p : mine) {
                free_guest_memory(rdram_, p);
            }
        });
    }
    // Join before reading the heap: the checks below read its raw words without any lock.
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(stats_of(rdram_ + 0x01000000).allocated, 0u);
    EXPECT_EQ(check_heap(rdram_ + 0x01000000), "");
}

TEST(HeapExports, AreRegisteredByName) {
    // Exports live in state shared by the whole process, so it is reset before the test to start
    // from nothing and again afterwards so that other tests don't see these entries.
    talvex::test_hooks::reset_core_state();
    register_heap_exports();
    EXPECT_EQ(overlays::find_export("talvex_alloc"), &talvex_alloc);
    EXPECT_EQ(overlays::find_export("talvex_free"), &talvex_free);
    talvex::test_hooks::reset_core_state();
}

} // namespace
