/*
 * Exercises a store that appends copies of memory bytes under an id and an address and finds them
 * again. Each add puts an entry at the end of one list and its bytes at the end of one shared
 * buffer; find picks an entry by id and address, and data turns that entry's offset into a
 * pointer. The second test follows the buffer through growth and reset.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "ostrel/memory/rdram_change_store.h"

namespace Ostrel {
namespace {

constexpr std::uint32_t addressA = 0x100000, addressB = 0x200000;

TEST(RDRAMChangeStoreTest, FindTakesTheLastChangeNotAfterTheId) {
    RDRAMChangeStore store;
    const std::uint8_t three[] = {3, 3}, five[] = {5, 5, 5}, seven[] = {7}, other[] = {9};
    store.add(3, addressA, three, sizeof(three));
    store.add(5, addressA, five, sizeof(five));
    // Id 4 comes after id 5, so ids rise within each address here but not over the whole store.
    store.add(4, addressB, other, sizeof(other));
    store.add(7, addressA, seven, sizeof(seven));

    const RDRAMChange* found = store.find(5, addressA);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &store.entries[1]);
    EXPECT_EQ(found->size, 3u);
    EXPECT_EQ(store.data(*found)[2], 5);
    EXPECT_EQ(store.find(2, addressA), nullptr);
    EXPECT_EQ(store.find(6, addressA), &store.entries[1]);
    EXPECT_EQ(store.find(100, addressA), &store.entries[3]);
    // Id 3 exists, but for addressA; the first change of addressB has id 4.
    EXPECT_EQ(store.find(3, addressB), nullptr);
    EXPECT_EQ(store.data(*store.find(4, addressB))[0], 9);
}

TEST(RDRAMChangeStoreTest, GrowsByHalfAgainAndKeepsStorageOverReset) {
    std::vector<std::uint8_t> frame(100);
    std::iota(frame.begin(), frame.end(), std::uint8_t(0));
    RDRAMChangeStore store;
    store.add(1, addressA, frame.data(), 100);
    EXPECT_EQ(store.usedBytes, 100u);
    EXPECT_EQ(store.bytes.size(), 150u);
    store.add(2, addressB, frame.data(), 40); // fits in the 150
    EXPECT_EQ(store.bytes.size(), 150u);
    EXPECT_EQ(store.entries[1].offset, 100u);
    EXPECT_EQ(store.data(store.entries[1])[39], 39);

    store.reset();
    EXPECT_TRUE(store.entries.empty());
    EXPECT_EQ(store.usedBytes, 0u);
    // Taken after the reset, so that an equal pointer below shows the next add reused the
    // allocation.
    const std::uint8_t* storage = store.bytes.data();
    store.add(3, addressA, frame.data(), 100);
    EXPECT_EQ(store.bytes.size(), 150u);
    EXPECT_EQ(store.bytes.data(), storage);
    EXPECT_EQ(store.entries[0].offset, 0u);

    store.add(4, addressA, frame.data(), 100); // 200 needed: grows to 300
    EXPECT_EQ(store.bytes.size(), 300u);
    EXPECT_EQ(store.data(store.entries[0])[99], 99); // earlier copies survive the growth
}

} // namespace
} // namespace Ostrel
