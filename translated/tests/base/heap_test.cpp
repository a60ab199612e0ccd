// The game heap: first fit from the top of the first free run, lazy merging.
#include "harness/harness.h"

#include "translated/game/heap.h"
#include "translated/game/routines.h"

#include <vector>

namespace {

using harness::Args;
using namespace korvalis::game;

class HeapTest : public harness::TranslatedTest {
protected:
    // A small heap of 56 data bytes at `base` (one free block, header 57),
    // marked as laid out so that heap_alloc does not replace it.
    static constexpr std::uint32_t base = 0x80200000u;
    void small_heap() {
        image.word(heap::initialised_word, 1);
        call(heap_init, Args().arg(base).arg(base + 0x40));
    }
    std::uint32_t alloc(std::int32_t n) { return call(heap_alloc, Args().arg(n)).v0_u32(); }
    void free(std::uint32_t p) { call(heap_free, Args().arg(p)); }
    std::int32_t header(std::uint32_t a) { return image.read_s32(a); }
};

TEST_F(HeapTest, FirstAllocationLaysOutTheHeapAndTakesItsTop) {
    EXPECT_EQ(alloc(16), 0x803CDFE8u);
    EXPECT_EQ(image.read_word(heap::initialised_word), 1u);
    EXPECT_EQ(image.read_word(heap::first_block_word), heap::start);
    EXPECT_EQ(header(heap::start), 1738720 | 1);
    EXPECT_EQ(header(0x803CDFE4u), 16);
    EXPECT_EQ(header(0x803CDFF8u), -2) << "end marker";
    EXPECT_EQ(call(heap_free_bytes).v0(), 1738720);
}

TEST_F(HeapTest, InitAlignsTheRange) {
    call(heap_init, Args().arg(base + 1).arg(base + 0x43));
    EXPECT_EQ(image.read_word(heap::first_block_word), base + 4);
    EXPECT_EQ(header(base + 4), (0x40 - 4 - 8) | 1);
    EXPECT_EQ(header(base + 0x3C), -2);
}

TEST_F(HeapTest, SizesRoundUpToWords) {
    small_heap();
    const std::uint32_t p = alloc(33);
    EXPECT_EQ(header(p - 4), 36);
    EXPECT_EQ(p, base + 4 + (56 - 36 - 4) + 4) << "carved from the top";
    EXPECT_EQ(header(base), (56 - 36 - 4) | 1);
}

TEST_F(HeapTest, ExactFitAndSplitLeavingAnEmptyFreeBlock) {
    small_heap();
    EXPECT_EQ(alloc(56), base + 4) << "exact fit takes the whole block";
    EXPECT_EQ(header(base), 56);
    EXPECT_EQ(alloc(4), 0u) << "nothing left";

    small_heap();
    EXPECT_EQ(alloc(52), base + 8) << "4 bytes larger: split";
    EXPECT_EQ(header(base), 1) << "a free block of size 0 stays behind";
    EXPECT_EQ(header(base + 4), 52);
}

TEST_F(HeapTest, AWalkMergesAdjacentFreeBlocks) {
    small_heap();
    const std::uint32_t top = alloc(20);   // base+40, free block of 32 below it
    const std::uint32_t below = alloc(28); // base+8, free block of 0 at base
    EXPECT_EQ(top, base + 40);
    EXPECT_EQ(below, base + 8);
    free(top);
    free(below);
    EXPECT_EQ(call(heap_free_bytes).v0(), 0 + 28 + 20) << "freeing merges nothing";
    // Neither block holds 40, the three merged (0 + 28 + 20 + two headers) do.
    EXPECT_EQ(alloc(40), base + 20);
    EXPECT_EQ(header(base), 13);
    EXPECT_EQ(header(base + 16), 40);
}

TEST_F(HeapTest, ARequestThatFitsNowhereKeepsOnlyTheMerges) {
    small_heap();
    const std::uint32_t top = alloc(20);
    const std::uint32_t below = alloc(28);
    free(below);
    (void)top;
    const auto before = image.read_bytes(base, 0x40);
    EXPECT_EQ(alloc(100), 0u);
    auto after = image.read_bytes(base, 0x40);
    EXPECT_EQ(header(base), 1 + 29 + 3) << "the walk merged the free run";
    // Apart from the merged header, nothing changed.
    for (int i = 0; i < 4; ++i) {
        after[i] = before[i];
    }
    EXPECT_EQ(after, before);
}

TEST_F(HeapTest, ZeroByteRequestIsTheSmallestBlock) {
    small_heap();
    const std::uint32_t p = alloc(0);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(header(p - 4), 4) << "a header of 0 would read as the end of the heap";
    EXPECT_EQ(alloc(48), base + 4);
    free(base + 4);
    free(p);
    // The walk must pass the small block to merge it: 48 + 4 + its header.
    EXPECT_EQ(alloc(56), base + 4);
}

TEST_F(HeapTest, RequestsBeyondTheWordRangeFail) {
    small_heap();
    const auto before = image.read_bytes(base, 0x40);
    for (std::int32_t n : {-1, -4, INT32_MIN, 0x7FFFFFFD, 0x7FFFFFFF}) {
        EXPECT_EQ(alloc(n), 0u) << n;
    }
    EXPECT_EQ(image.read_bytes(base, 0x40), before);
}

TEST_F(HeapTest, FreeOfNullDoesNothing) {
    small_heap();
    const auto before = image.read_bytes(base, 0x40);
    free(0);
    EXPECT_EQ(image.read_bytes(base, 0x40), before);
}

TEST_F(HeapTest, LargestFreeMergesRuns) {
    small_heap();
    const std::uint32_t top = alloc(20);
    const std::uint32_t below = alloc(28);
    free(top);
    EXPECT_EQ(call(heap_largest_free).v0(), 20);
    free(below);
    EXPECT_EQ(call(heap_largest_free).v0(), 0 + 28 + 20 + 8);
    EXPECT_EQ(header(base), 57) << "merged into the run's first block";
}

TEST_F(HeapTest, StatisticsBeforeTheHeapIsLaidOut) {
    // No first block yet: nothing to walk.
    EXPECT_EQ(call(heap_largest_free).v0(), 0);
    EXPECT_EQ(call(heap_free_bytes).v0(), 0);
}

} // namespace
