#include "talvex/slot_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using talvex::SlotMap;
using Map = SlotMap<std::uint32_t>;

std::vector<Map::Key> create_n(Map& map, std::uint32_t n) {
    std::vector<Map::Key> keys;
    for (std::uint32_t i = 0; i < n; ++i) {
        keys.push_back(map.create(i));
    }
    return keys;
}

TEST(SlotMapTest, KeysCountIndexPageAndGeneration) {
    Map map;
    const auto keys = create_n(map, 4097);
    EXPECT_EQ(keys[0], 0x00100000u);
    EXPECT_EQ(keys[1], 0x00100001u);
    EXPECT_EQ(keys[4095], 0x00100FFFu);
    EXPECT_EQ(keys[4096], 0x00101000u); // page 1, slot 0
    EXPECT_EQ(map.size(), 4097u);
    EXPECT_EQ(*map.get(keys[4096]), 4096u);
    EXPECT_EQ(Map::key_page(keys[4096]), 1u);
    EXPECT_EQ(Map::key_slot(keys[4096]), 0u);
    EXPECT_EQ(Map::key_generation(keys[4096]), 1u);
}

TEST(SlotMapTest, DefaultCreateValueInitialises) {
    Map map;
    const auto key = map.create();
    ASSERT_NE(map.get(key), nullptr);
    EXPECT_EQ(*map.get(key), 0u);
}

TEST(SlotMapTest, EraseRetiresTheKey) {
    Map map;
    const auto keys = create_n(map, 3);
    EXPECT_TRUE(map.erase(keys[1]));
    EXPECT_FALSE(map.contains(keys[1]));
    EXPECT_EQ(map.get(keys[1]), nullptr);
    EXPECT_FALSE(map.erase(keys[1]));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.contains(keys[0]));
    EXPECT_TRUE(map.contains(keys[2]));
}

TEST(SlotMapTest, InvalidKeysFailTheCheck) {
    Map map;
    const auto keys = create_n(map, 5);
    map.erase(keys[2]);
    struct Case {
        const char* what;
        Map::Key key;
    };
    const Case cases[] = {
        {"zero", 0},
        {"generation 0 of a live slot", 0x00000001u},
        {"index above the highest", 0x00100005u},
        {"page that does not exist", 0x00102000u},
        {"erased slot", keys[2]},
        {"queued key of an erased slot", Map::make_key(2, 2)},
        {"wrong generation of a live slot", Map::make_key(1, 2)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(map.contains(c.key)) << c.what;
        EXPECT_EQ(map.get(c.key), nullptr) << c.what;
        EXPECT_FALSE(map.erase(c.key)) << c.what;
        EXPECT_FALSE(map.extract(c.key).has_value()) << c.what;
    }
    EXPECT_EQ(map.size(), 4u);
    // Bits 30 and 31 are not part of the check (the UI keeps a flag there).
    EXPECT_TRUE(map.contains(keys[0] | 0x40000000u));
    Map empty;
    EXPECT_FALSE(empty.contains(0x00100000u));
}

TEST(SlotMapTest, ErasedSlotsAreReusedOnlyAfterMoreThan64Wait) {
    Map map;
    const auto keys = create_n(map, 70);
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(map.erase(keys[i]));
    }
    // 64 waiting: still a new slot at the end.
    EXPECT_EQ(map.create(), 0x00100046u);
    ASSERT_TRUE(map.erase(keys[64]));
    // 65 waiting: the oldest erased slot comes back under generation 2.
    const auto reused = map.create(7u);
    EXPECT_EQ(reused, 0x00200000u);
    EXPECT_EQ(*map.get(reused), 7u);
    EXPECT_FALSE(map.contains(keys[0]));
    // Back to 64 waiting: the next create again takes a new slot.
    EXPECT_EQ(map.create(), 0x00100047u);
}

TEST(SlotMapTest, SlotIsRetiredAfterItsLastGeneration) {
    Map map;
    // 66 erased slots wait; each create then takes the one erased longest
    // ago and erasing it again sends it to the back, so the slots take turns
    // through their generations.
    const auto keys = create_n(map, 66);
    for (const auto key : keys) {
        map.erase(key);
    }
    std::vector<Map::Key> slot0_keys {keys[0]};
    for (int i = 0; i < 66 * 1100; ++i) {
        const auto key = map.create();
        ASSERT_NE(key, Map::invalid_key);
        if (Map::key_index(key) == 0) {
            slot0_keys.push_back(key);
        }
        ASSERT_TRUE(map.erase(key));
    }
    // Slot 0 was issued under generations 1..1023, once each, and never after.
    ASSERT_EQ(slot0_keys.size(), 1023u);
    for (std::size_t i = 0; i < slot0_keys.size(); ++i) {
        EXPECT_EQ(Map::key_generation(slot0_keys[i]), i + 1);
        EXPECT_FALSE(map.contains(slot0_keys[i]));
    }
    EXPECT_EQ(map.size(), 0u);
}

TEST(SlotMapTest, IterationVisitsLiveValuesInIndexOrderWithTheirKeys) {
    Map map;
    const auto keys = create_n(map, 6);
    map.erase(keys[0]);
    map.erase(keys[3]);
    map.erase(keys[5]);
    std::vector<std::pair<Map::Key, std::uint32_t>> seen;
    for (auto [key, value] : map) {
        seen.emplace_back(key, value);
    }
    const std::vector<std::pair<Map::Key, std::uint32_t>> expected {{keys[1], 1}, {keys[2], 2}, {keys[4], 4}};
    EXPECT_EQ(seen, expected);
    Map empty;
    EXPECT_TRUE(empty.begin() == empty.end());
}

TEST(SlotMapTest, ValuesStayInPlaceWhilePagesAreAdded) {
    Map map;
    const auto first = map.create(11u);
    const std::uint32_t* where = map.get(first);
    create_n(map, 3 * Map::slots_per_page);
    EXPECT_EQ(map.get(first), where);
    EXPECT_EQ(*where, 11u);
}

TEST(SlotMapTest, ExtractMovesTheValueOutAndDestructionFreesTheRest) {
    SlotMap<std::unique_ptr<int>> map;
    const auto a = map.create(std::make_unique<int>(1));
    const auto b = map.create(std::make_unique<int>(2));
    map.create(std::make_unique<int>(3));
    auto taken = map.extract(a);
    ASSERT_TRUE(taken.has_value());
    ASSERT_NE(taken->get(), nullptr);
    EXPECT_EQ(**taken, 1);
    EXPECT_FALSE(map.contains(a));
    EXPECT_TRUE(map.erase(b));
    EXPECT_EQ(map.size(), 1u);
    // The remaining value is released by the map's destructor (the leak
    // checker reports it otherwise).
}

TEST(SlotMapTest, MovedMapKeepsItsValues) {
    Map map;
    const auto key = map.create(5u);
    Map other(std::move(map));
    EXPECT_EQ(*other.get(key), 5u);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_FALSE(map.contains(key));
    map = std::move(other);
    EXPECT_EQ(*map.get(key), 5u);
}

TEST(SlotMapTest, FullMapRefusesAndThenReusesErasedSlots) {
    Map map;
    const std::uint32_t capacity = Map::max_pages * Map::slots_per_page;
    Map::Key last = 0;
    for (std::uint32_t i = 0; i < capacity; ++i) {
        last = map.create();
        ASSERT_NE(last, Map::invalid_key);
    }
    EXPECT_EQ(last, Map::make_key(capacity - 1, 1));
    EXPECT_EQ(map.create(), Map::invalid_key);
    EXPECT_EQ(map.size(), capacity);
    // At capacity an erased slot is handed out again at once, under a new
    // generation; keys never name another slot.
    ASSERT_TRUE(map.erase(Map::make_key(12345, 1)));
    EXPECT_EQ(map.create(), Map::make_key(12345, 2));
    EXPECT_EQ(map.create(), Map::invalid_key);
}

} // namespace
