/*
 * Drives the data API the way guest code would: the fixture looks an export up by its registered
 * name, puts the arguments in a context and reads v0 back. Guest memory is reserved once for the
 * suite, while container owners, exports and the guest heap are set up anew for each test, so
 * exact handle values and heap totals can be expected. The cases cover handle reuse, the results
 * of each container kind, and the zeroing and return of heap blocks. Calls that must end the
 * program run inside GoogleTest exit assertions, in a child process, so the containers of the
 * running test survive them.
 */
#include "game/talvex_data_api.h"

#include "data_containers.h"
#include "talvex/guest_memory.h"
#include "talvex/heap.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include "owner_reset.h"
#include "platform_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace talvex;

// Guest word that receives the results of the get exports. It lies below heap_start, so writing it
// cannot disturb a heap block or the heap's own counters.
constexpr std::uint32_t out_address = 0x80100000u;

class DataApiTest : public ::testing::Test {
protected:
    // The reservation is shared by the tests of the suite and its bytes are not cleared between
    // them. A test that checks an untouched or freshly written word therefore stores a known value
    // there first.
    static void SetUpTestSuite() { memory_ = new GuestMemory(GuestMemory::reserve()); }
    static void TearDownTestSuite() {
        delete memory_;
        memory_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure here ends SetUp and GoogleTest skips the test body, so nothing goes on
        // to use memory that was not reserved.
        ASSERT_TRUE(*memory_);
        // Expectations such as 0x00100000 for the first handle hold only if no container is left
        // from an earlier test in the same process, hence the reset before anything is registered
        // or created.
        talvex_test::reset_process_owners();
        register_data_api_exports();
        ::testing::internal::CaptureStdout(); // the heap's start line
        // Starts the heap again at the same address with nothing allocated. The tests that expect
        // heap_in_use() to come back to exactly 0 depend on this.
        init_guest_heap(rdram(), heap_start);
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override { talvex_test::reset_process_owners(); }

    static std::uint8_t* rdram() { return memory_->rdram(); }
    // Bytes the guest heap has handed out and not taken back.
    static std::uint32_t heap_in_use() { return load_u32(rdram(), heap_start + heap_layout::allocated); }
    // Reads through load_u8 because the address is a guest one, not a host pointer. A size of 0
    // gives true, so callers check first that the block address is not 0.
    static bool all_zero(std::uint32_t address, std::uint32_t size) {
        for (std::uint32_t i = 0; i < size; ++i) {
            if (load_u8(rdram(), address + i) != 0) {
                return false;
            }
        }
        return true;
    }
    // Leaves a freed block full of 0xFF where the next block of that size
    // will be placed, so that a block handed out unzeroed shows.
    static void dirty_heap(std::uint32_t size) {
        // The host pointer can be filled directly since every byte gets the same value, which
        // makes byte order irrelevant. Call this after the container is created and right before
        // the entry is, with the container's block size, or the entry may be given other memory. A
        // failed assertion leaves only this helper, not the calling test.
        void* block = alloc_guest_memory(rdram(), size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xFF, size);
        free_guest_memory(rdram(), block);
    }

    // Also the base for reading the heap's allocated counter, so it has to be the address given to
    // init_guest_heap.
    static constexpr std::uint32_t heap_start = 0x81000000u;

    // Calls an export by its registered name; returns v0's low word.
    static std::uint32_t call(const std::string& name, std::uint32_t x = 0, std::uint32_t y = 0, std::uint32_t z = 0) {
        translated_func* func = overlays::find_export(name);
        EXPECT_NE(func, nullptr) << name;
        cpu_context ctx;
        // A marker that an export without a result leaves in place. The get of the memory slotmap
        // is recognised this way: its call() returns 0xDEADBEEF.
        ctx.r[r_v0] = 0xDEADBEEFu;
        // All three argument registers are set on each call, with 0 for those left out, and the
        // context is new each time, so no argument carries over from one call to the next.
        set_arg(&ctx, 0, x);
        set_arg(&ctx, 1, y);
        set_arg(&ctx, 2, z);
        func(rdram(), &ctx);
        // The cast drops the upper half of the 64-bit register, so a sign-extended
        // 0xFFFFFFFF80000000 compares as 0x80000000.
        return static_cast<std::uint32_t>(ctx.r[r_v0]);
    }

    static inline GuestMemory* memory_ = nullptr;
};

// The kind words of the five container kinds, and how each is created.
struct Kind {
    const char* creator;
    const char* destroyer;
    const char* size;
};
// The three names in a row must belong to the same kind, because a handle from the creator is
// passed to the other two. The loops call each creator with 16, which the two memory kinds take as
// their block size.
const Kind kinds[] = {
    {"talvexutil_create_u32_value_hashmap", "talvexutil_destroy_u32_value_hashmap", "talvexutil_u32_value_hashmap_size"},
    {"talvexutil_create_u32_memory_hashmap", "talvexutil_destroy_u32_memory_hashmap", "talvexutil_u32_memory_hashmap_size"},
    {"talvexutil_create_u32_hashset", "talvexutil_destroy_u32_hashset", "talvexutil_u32_hashset_size"},
    {"talvexutil_create_u32_slotmap", "talvexutil_destroy_u32_slotmap", "talvexutil_u32_slotmap_size"},
    {"talvexutil_create_memory_slotmap", "talvexutil_destroy_memory_slotmap", "talvexutil_memory_slotmap_size"},
};

TEST_F(DataApiTest, RegistersAllExportsUnderTheirNames) {
    // Comparing function pointers catches a name bound to a different export, which a call by name
    // could miss when both give the same result.
    const std::pair<const char*, translated_func*> expected[] = {
        {"talvexutil_create_u32_value_hashmap", talvexutil_create_u32_value_hashmap},
        {"talvexutil_u32_value_hashmap_get", talvexutil_u32_value_hashmap_get},
        {"talvexutil_u32_memory_hashmap_create", talvexutil_u32_memory_hashmap_create},
        {"talvexutil_u32_hashset_size", talvexutil_u32_hashset_size},
        {"talvexutil_u32_slotmap_set", talvexutil_u32_slotmap_set},
        {"talvexutil_memory_slotmap_size", talvexutil_memory_slotmap_size},
    };
    for (const auto& [name, func] : expected) {
        EXPECT_EQ(overlays::find_export(name), func) << name;
    }
}

TEST_F(DataApiTest, HandlesOfEachKindCountFromTheFirstKey) {
    // Nothing is reset between the kinds, so each one starting again at 0x00100000 shows that
    // handles are counted per kind. The same number can thus be a live handle of several kinds at
    // once.
    for (const Kind& kind : kinds) {
        EXPECT_EQ(call(kind.creator, 16), 0x00100000u) << kind.creator;
        EXPECT_EQ(call(kind.creator, 16), 0x00100001u) << kind.creator;
    }
}

TEST_F(DataApiTest, DestroyedHandleSlotIsReusedOnlyAfter64MoreUnderANewHandle) {
    for (const Kind& kind : kinds) {
        std::vector<std::uint32_t> handles;
        // The 66 handles run from 0x00100000 to 0x00100041. The first 65 are then destroyed, one
        // more than the 64 that must be waiting before a slot is used again, and the last
        // container stays alive.
        for (int i = 0; i < 66; ++i) {
            handles.push_back(call(kind.creator, 16));
        }
        for (int i = 0; i < 65; ++i) {
            call(kind.destroyer, handles[i]);
        }
        // Slot 0, the first one freed, comes back with its low part still 0 and its upper part
        // raised from 1 to 2. The old handle 0x00100000 therefore does not match the new
        // container, which starts empty.
        EXPECT_EQ(call(kind.creator, 16), 0x00200000u) << kind.creator;
        EXPECT_EQ(call(kind.size, 0x00200000u), 0u);
    }
}

TEST_F(DataApiTest, ValueHashmap) {
    const std::uint32_t map = call("talvexutil_create_u32_value_hashmap");
    // Insert answers 1 for a new key and 0 when the key was already there, but it stores the value
    // in both cases: key 5 goes from 50 to 55 and the size stays at 2.
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_insert", map, 5, 50), 1u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_insert", map, 6, 60), 1u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_insert", map, 5, 55), 0u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_get", map, 5, out_address), 1u);
    EXPECT_EQ(load_u32(rdram(), out_address), 55u);
    // The marker shows that a failed lookup leaves the output word alone. Without it, the 55 from
    // the lookup before could not be told from a wrong write of the same value.
    store_u32(rdram(), out_address, 0x12345678u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_get", map, 7, out_address), 0u);
    EXPECT_EQ(load_u32(rdram(), out_address), 0x12345678u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_contains", map, 6), 1u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_size", map), 2u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_erase", map, 6), 1u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_erase", map, 6), 0u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_contains", map, 6), 0u);
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_size", map), 1u);
    // A result is the sign-extended 32-bit value.
    EXPECT_EQ(call("talvexutil_u32_value_hashmap_insert", map, 0xFFFFFFFFu, 0x80000000u), 1u);
    // The largest key is an ordinary key, not a reserved marker, and a value with its top bit set
    // comes back unchanged.
    call("talvexutil_u32_value_hashmap_get", map, 0xFFFFFFFFu, out_address);
    EXPECT_EQ(load_u32(rdram(), out_address), 0x80000000u);
}

TEST_F(DataApiTest, Hashset) {
    const std::uint32_t set = call("talvexutil_create_u32_hashset");
    EXPECT_EQ(call("talvexutil_u32_hashset_insert", set, 9), 1u);
    // A repeated insert answers 0 and adds nothing. With 0 accepted as a normal member below, the
    // set holds 9 and 0, hence the size of 2.
    EXPECT_EQ(call("talvexutil_u32_hashset_insert", set, 9), 0u);
    EXPECT_EQ(call("talvexutil_u32_hashset_insert", set, 0), 1u);
    EXPECT_EQ(call("talvexutil_u32_hashset_contains", set, 9), 1u);
    EXPECT_EQ(call("talvexutil_u32_hashset_contains", set, 8), 0u);
    EXPECT_EQ(call("talvexutil_u32_hashset_size", set), 2u);
    EXPECT_EQ(call("talvexutil_u32_hashset_erase", set, 9), 1u);
    EXPECT_EQ(call("talvexutil_u32_hashset_erase", set, 9), 0u);
    EXPECT_EQ(call("talvexutil_u32_hashset_size", set), 1u);
}

TEST_F(DataApiTest, U32Slotmap) {
    const std::uint32_t map = call("talvexutil_create_u32_slotmap");
    // Entry keys have the same form as container handles and also begin at 0x00100000. The two are
    // separate numbers even when equal, as map and key are here.
    const std::uint32_t key = call("talvexutil_u32_slotmap_create", map);
    EXPECT_EQ(key, 0x00100000u);
    // A new entry must read as 0. Putting 0xFF in the output word first proves that get wrote that
    // 0 rather than leaving the word as it was.
    store_u32(rdram(), out_address, 0xFFu);
    EXPECT_EQ(call("talvexutil_u32_slotmap_get", map, key, out_address), 1u);
    EXPECT_EQ(load_u32(rdram(), out_address), 0u);
    EXPECT_EQ(call("talvexutil_u32_slotmap_set", map, key, 42), 1u);
    call("talvexutil_u32_slotmap_get", map, key, out_address);
    EXPECT_EQ(load_u32(rdram(), out_address), 42u);
    EXPECT_EQ(call("talvexutil_u32_slotmap_size", map), 1u);
    EXPECT_EQ(call("talvexutil_u32_slotmap_erase", map, key), 1u);
    EXPECT_EQ(call("talvexutil_u32_slotmap_contains", map, key), 0u);
    // Once erased, the key is stale: contains and erase answer 0 for it and the size stays at 0,
    // whereas get, below, ends the program.
    EXPECT_EQ(call("talvexutil_u32_slotmap_erase", map, key), 0u);
    EXPECT_EQ(call("talvexutil_u32_slotmap_size", map), 0u);
    EXPECT_EXIT(call("talvexutil_u32_slotmap_get", map, key, out_address), ::testing::ExitedWithCode(1),
                "Fatal error in mod - talvexutil_u32_slotmap_get : slotmap key is invalid");
}

TEST_F(DataApiTest, SlotmapKeyIsCheckedByGetAndSet) {
    const std::uint32_t u32_map = call("talvexutil_create_u32_slotmap");
    const std::uint32_t memory_map = call("talvexutil_create_memory_slotmap", 16);
    // Gives this map one live entry, 0x00100000, so the key 0x00100005 used below fails in a map
    // that has entries as well as in the empty memory map.
    call("talvexutil_u32_slotmap_create", u32_map);
    struct Case {
        const char* name;
        std::uint32_t handle;
    };
    const Case cases[] = {
        {"talvexutil_u32_slotmap_get", u32_map},
        {"talvexutil_u32_slotmap_set", u32_map},
        {"talvexutil_memory_slotmap_get", memory_map},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string("Fatal error in mod - ") + c.name + " : slotmap key is invalid";
        // The last argument is an address for the get exports and merely a value for set. The
        // expected text includes the export's name, so a message from a different export fails the
        // case.
        EXPECT_EXIT(call(c.name, c.handle, 0x00100005u, out_address), ::testing::ExitedWithCode(1), expected) << c.name;
        // Contains and erase answer 0 instead.
    }
    EXPECT_EQ(call("talvexutil_u32_slotmap_contains", u32_map, 0x00100005u), 0u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_erase", memory_map, 0x00100005u), 0u);
}

TEST_F(DataApiTest, EveryExportThatTakesAHandleRejectsAnInvalidOne) {
    // Handle 0x00100000 of the other kinds exists, and a destroyed value map
    // leaves its old handle behind: neither is a handle of the kind asked.
    call("talvexutil_create_u32_hashset");
    // The first value map handle is 0x00100000, the same number as the live hash set. It is
    // therefore stale for the value map and was never issued for the memory hashmap and the two
    // slotmaps.
    const std::uint32_t destroyed = call("talvexutil_create_u32_value_hashmap");
    call("talvexutil_destroy_u32_value_hashmap", destroyed);
    const char* const names[] = {
        "talvexutil_destroy_u32_value_hashmap", "talvexutil_u32_value_hashmap_contains",
        "talvexutil_u32_value_hashmap_insert", "talvexutil_u32_value_hashmap_get",
        "talvexutil_u32_value_hashmap_erase", "talvexutil_u32_value_hashmap_size",
        "talvexutil_destroy_u32_memory_hashmap", "talvexutil_u32_memory_hashmap_contains",
        "talvexutil_u32_memory_hashmap_create", "talvexutil_u32_memory_hashmap_get",
        "talvexutil_u32_memory_hashmap_erase", "talvexutil_u32_memory_hashmap_size",
        "talvexutil_destroy_u32_slotmap", "talvexutil_u32_slotmap_contains",
        "talvexutil_u32_slotmap_create", "talvexutil_u32_slotmap_get",
        "talvexutil_u32_slotmap_set", "talvexutil_u32_slotmap_erase", "talvexutil_u32_slotmap_size",
        "talvexutil_destroy_memory_slotmap", "talvexutil_memory_slotmap_contains",
        "talvexutil_memory_slotmap_create", "talvexutil_memory_slotmap_get",
        "talvexutil_memory_slotmap_erase", "talvexutil_memory_slotmap_size",
    };
    for (const char* name : names) {
        // The pattern [\s\S]* also spans line breaks, which joins the message to the later line
        // with the exit status, function and source file. Dots are escaped so that they match only
        // themselves.
        const std::string expected = std::string("Fatal error in mod - ") + name + " : handle is invalid[\\s\\S]*" +
                                     "Exiting with exit status '1'\\. Function " + name + ", at file src/game/src/talvex_data_api\\.cpp";
        EXPECT_EXIT(call(name, destroyed, 1, out_address), ::testing::ExitedWithCode(1), platform_testing::output_matches(expected)) << name;
    }
    // The hash set's own exports, with a handle never issued.
    const char* const set_names[] = {
        "talvexutil_destroy_u32_hashset", "talvexutil_u32_hashset_contains", "talvexutil_u32_hashset_insert",
        "talvexutil_u32_hashset_erase", "talvexutil_u32_hashset_size",
    };
    // These need a list of their own because 0x00100000 is a live hash set here and would be
    // accepted. The handle 0x00100001 is the next one, not yet given out.
    for (const char* name : set_names) {
        const std::string expected = std::string("Fatal error in mod - ") + name + " : handle is invalid";
        EXPECT_EXIT(call(name, 0x00100001u, 1), ::testing::ExitedWithCode(1), expected) << name;
    }
}

TEST_F(DataApiTest, ContainerDestroyedWhileAnotherThreadHoldsItStaysAlive) {
    using namespace data_api_detail;
    const std::uint32_t handle = call("talvexutil_create_u32_value_hashmap");
    call("talvexutil_u32_value_hashmap_insert", handle, 1, 2);
    // What an export on another thread holds between its handle check and its
    // work on the container.
    std::shared_ptr<U32ValueHashmap> held = find_container<U32ValueHashmap>(handle);
    ASSERT_NE(held, nullptr);
    call("talvexutil_destroy_u32_value_hashmap", handle);
    EXPECT_EQ(find_container<U32ValueHashmap>(handle), nullptr);
    // The record is still there (the address checker would report a freed
    // one), emptied and marked.
    {
        // The flag and the values are read under the record's own mutex, and the braces release it
        // before the next step uses the same record.
        std::lock_guard lock(held->mutex);
        EXPECT_TRUE(held->destroyed);
        EXPECT_TRUE(held->values.empty());
    }
    // The late export ends as one that came after the destroyer.
    EXPECT_EXIT(Held<U32ValueHashmap>("talvexutil_u32_value_hashmap_size", held), ::testing::ExitedWithCode(1),
                "Fatal error in mod - talvexutil_u32_value_hashmap_size : handle is invalid");
}

TEST_F(DataApiTest, MemoryHashmapGivesEachKeyAZeroedBlock) {
    const std::uint32_t map = call("talvexutil_create_u32_memory_hashmap", 48);
    dirty_heap(48);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_create", map, 77), 1u);
    // This get returns the block's address in v0, with 0 for a missing key such as 78. A second
    // create for 77 answers 0 and must leave the first block in place.
    const std::uint32_t block = call("talvexutil_u32_memory_hashmap_get", map, 77);
    ASSERT_NE(block, 0u);
    EXPECT_TRUE(all_zero(block, 48));
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_create", map, 77), 0u);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_get", map, 77), block);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_get", map, 78), 0u);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_contains", map, 77), 1u);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_size", map), 1u);
    // Taken while the block is still held, so the drop after erase shows that the block itself
    // went back to the heap and not just the key.
    const std::uint32_t in_use = heap_in_use();
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_erase", map, 77), 1u);
    EXPECT_LT(heap_in_use(), in_use);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_erase", map, 77), 0u);
    EXPECT_EQ(call("talvexutil_u32_memory_hashmap_size", map), 0u);
}

TEST_F(DataApiTest, MemorySlotmapGivesEachEntryAZeroedBlock) {
    const std::uint32_t map = call("talvexutil_create_memory_slotmap", 64);
    dirty_heap(64);
    const std::uint32_t key = call("talvexutil_memory_slotmap_create", map);
    EXPECT_EQ(key, 0x00100000u);
    // No result: v0 keeps what it held.
    EXPECT_EQ(call("talvexutil_memory_slotmap_get", map, key, out_address), 0xDEADBEEFu);
    // The block's address arrives through the output word, unlike in the memory hashmap, where v0
    // carries it.
    const std::uint32_t block = load_u32(rdram(), out_address);
    ASSERT_NE(block, 0u);
    EXPECT_TRUE(all_zero(block, 64));
    EXPECT_EQ(call("talvexutil_memory_slotmap_contains", map, key), 1u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_size", map), 1u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_erase", map, key), 1u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_size", map), 0u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_erase", map, key), 0u);
    EXPECT_EQ(call("talvexutil_memory_slotmap_contains", map, key), 0u);
    // The map still exists at this point, so a total of 0 also shows that an empty container keeps
    // no guest heap bytes for itself.
    EXPECT_EQ(heap_in_use(), 0u);
}

TEST_F(DataApiTest, DestroyingMemoryContainersReturnsEveryBlock) {
    const std::uint32_t map = call("talvexutil_create_u32_memory_hashmap", 100);
    const std::uint32_t slots = call("talvexutil_create_memory_slotmap", 3000);
    // Keys 0, 7 and so on up to 133 each take 100 bytes and each slot takes 3000, at least 62000
    // bytes in all. Entry keys start at 0x00100000, so a 0 from the slotmap's create can only mean
    // failure.
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_EQ(call("talvexutil_u32_memory_hashmap_create", map, i * 7), 1u);
        ASSERT_NE(call("talvexutil_memory_slotmap_create", slots), 0u);
    }
    // Makes the final 0 meaningful: blocks were held, and destroying the containers gave them back
    // without an erase for each entry.
    EXPECT_GT(heap_in_use(), 0u);
    call("talvexutil_destroy_u32_memory_hashmap", map);
    call("talvexutil_destroy_memory_slotmap", slots);
    EXPECT_EQ(heap_in_use(), 0u);
}

TEST_F(DataApiTest, MemoryContainersWithoutBlocksCreateNothing) {
    // Block size 0 (the heap gives no block) and a block larger than the heap.
    for (const std::uint32_t size : {0u, 0x7FFFFFFFu}) {
        // Creating the container succeeds even for these sizes; it is the entry that fails. Its
        // create answers 0 and must leave no key behind, so contains, get and size act as if it
        // had never been asked for.
        const std::uint32_t map = call("talvexutil_create_u32_memory_hashmap", size);
        EXPECT_EQ(call("talvexutil_u32_memory_hashmap_create", map, 3), 0u) << size;
        EXPECT_EQ(call("talvexutil_u32_memory_hashmap_contains", map, 3), 0u) << size;
        EXPECT_EQ(call("talvexutil_u32_memory_hashmap_get", map, 3), 0u) << size;
        const std::uint32_t slots = call("talvexutil_create_memory_slotmap", size);
        EXPECT_EQ(call("talvexutil_memory_slotmap_create", slots), 0u) << size;
        EXPECT_EQ(call("talvexutil_memory_slotmap_size", slots), 0u) << size;
    }
    EXPECT_EQ(heap_in_use(), 0u);
}

} // namespace
