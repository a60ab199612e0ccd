// Named data-file slots: opening by name, finding by base name, loading on
// demand, freeing and closing.
#include "harness/definitions.h"

#include "translated/game/files.h"
#include "translated/game/routines.h"

#include <string>

namespace {

using namespace harness::defs;
using namespace korvalis::game;
using namespace korvalis::game::files;
using harness::Args;

using harness::scratch;

// Drives the slot routines through small wrappers and reads the slot records straight from game
// memory, so that a test can compare what a routine returns with what it stored.
class FileSlotsTest : public DefinitionTest {
protected:
    void SetUp() override {
        DefinitionTest::SetUp();
        // MAP1.BIN and TUNE.BIN differ in length and content, which lets a test tell whose data a
        // block holds.
        DefinitionImage().file("MAP1.BIN", Bytes {1, 2, 3, 4, 5}).file("TUNE.BIN", Bytes(9, 7)).load(rdram);
        call(asset_size, Args().arg(put("MAP1.BIN"))); // the heap and the ROM directory's block first
    }

    std::uint32_t put(std::string_view text) {
        const std::uint32_t at = next_;
        image.string(at, text);
        // Leaves room for the closing zero and rounds up to a multiple of four: 3 characters take
        // 4 bytes, 8 take 12. Each string gets its own place, so earlier names stay intact while
        // later calls run.
        next_ += (static_cast<std::uint32_t>(text.size()) + 4) & ~3u;
        return at;
    }
    std::uint32_t open(std::string_view name) { return call(file_slot_open, Args().arg(put(name))).v0_u32(); }
    std::uint32_t find(std::string_view name) { return call(file_slot_find, Args().arg(put(name))).v0_u32(); }
    std::uint32_t load(std::uint32_t index) { return call(file_slot_load, Args().arg(index)).v0_u32(); }
    // Read from the slot itself, without calling a game routine that could change it.
    std::uint8_t flags(std::uint32_t index) const { return image.read_byte(file_slot::at(index) + file_slot::flags); }
    std::uint32_t heap_free() { return call(heap_free_bytes).v0_u32(); }

private:
    std::uint32_t next_ = scratch;
};

TEST_F(FileSlotsTest, TheBaseNameFollowsTheLastBackslashAndIsFoundInAnyCase) {
    EXPECT_EQ(open("DATA\\LEVELS\\Map1.bin"), 0u);
    const std::uint32_t slot = file_slot::at(0);
    EXPECT_EQ(image.read_string(slot + file_slot::base_name), "Map1.bin");
    EXPECT_EQ(image.read_string(slot + file_slot::full_name), "DATA\\LEVELS\\Map1.bin");
    EXPECT_EQ(flags(0), file_slot::flag_in_use);
    EXPECT_EQ(find("MAP1.BIN"), 0u);
    EXPECT_EQ(expect_fatal_stop([&] { find("LEVELS\\Map1.bin"); }), "not open LEVELS\\Map1.bin") << "the argument is compared as given";
}

// The clash is judged by base name, ignoring case and folder: X\map1.bin collides with MAP1.BIN.
// OTHER.BIN is not among the files set up, which shows that opening claims a slot without looking
// for the file.
TEST_F(FileSlotsTest, NamesTakeTheLowestFreeSlotAndMayNotBeOpenTwice) {
    EXPECT_EQ(open("MAP1.BIN"), 0u);
    EXPECT_EQ(open("TUNE.BIN"), 1u);
    EXPECT_EQ(expect_fatal_stop([&] { open("X\\map1.bin"); }), "open twice X\\map1.bin");
    call(file_slot_close, Args().arg(0u));
    EXPECT_EQ(open("OTHER.BIN"), 0u) << "a closed slot is free again";
}

TEST_F(FileSlotsTest, AFullTableGivesFFFFAndChangesNothing) {
    // Opens names until the table is full. ASSERT ends the test at the first wrong index, since
    // the comparison below makes sense only with a full table.
    for (std::uint32_t i = 0; i < file_slot_count; ++i) {
        ASSERT_EQ(open("F" + std::to_string(i)), i);
    }
    const auto before = image.read_bytes(file_slots, file_slot_count * file_slot::size);
    EXPECT_EQ(open("ONE.MORE"), 0xFFFFu);
    EXPECT_EQ(image.read_bytes(file_slots, file_slot_count * file_slot::size), before);
}

TEST_F(FileSlotsTest, AFileIsReadOnceAndFreedWithoutForgettingItsBlock) {
    open("MAP1.BIN");
    const std::uint32_t free_before = heap_free();
    const std::uint32_t block = load(0);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(image.read_bytes(block, 5), (Bytes {1, 2, 3, 4, 5}));
    EXPECT_EQ(image.read_word(file_slot::at(0) + file_slot::file_size), 5u);
    const std::uint32_t free_loaded = heap_free();
    EXPECT_LT(free_loaded, free_before);
    EXPECT_EQ(load(0), block);
    EXPECT_EQ(heap_free(), free_loaded) << "the second load reads nothing";
    EXPECT_EQ(flags(0), file_slot::flag_in_use | file_slot::flag_loaded);
    EXPECT_EQ(call(file_slot_data, Args().arg(0u)).v0_u32(), block);

    // Freeing clears the loaded flag and returns the memory but keeps the slot open under its
    // name. The flag decides whether the data may be used, not the address left in the slot:
    // file_slot_data stops although that address is still there.
    call(file_slot_free, Args().arg(0u));
    EXPECT_EQ(flags(0), file_slot::flag_in_use);
    EXPECT_EQ(image.read_word(file_slot::at(0) + file_slot::block), block) << "the address stays";
    EXPECT_GT(heap_free(), free_loaded) << "the block went back to the heap";
    EXPECT_EQ(expect_fatal_stop([&] { call(file_slot_data, Args().arg(0u)); }), "not loaded 0");
    EXPECT_EQ(load(7), 0u) << "a slot not in use";
}

TEST_F(FileSlotsTest, ClearedMarksKeepLoadedBlocksForTheNextOpen) {
    open("MAP1.BIN");
    const std::uint32_t block = load(0);
    call(file_slots_clear_marks);
    EXPECT_EQ(flags(0), file_slot::flag_loaded);
    // Clearing the marks drops the in-use flag alone. Slot 0 therefore counts as free, and the
    // newly opened name inherits its loaded flag and block. The first byte read below is 1, from
    // MAP1.BIN; TUNE.BIN consists of sevens.
    EXPECT_EQ(open("TUNE.BIN"), 0u);
    EXPECT_EQ(load(0), block) << "the old block comes back without reading TUNE.BIN";
    EXPECT_EQ(image.read_byte(block), 1u);
}

TEST_F(FileSlotsTest, ClosingASlotNeverLoadedOnlyMarksItFree) {
    open("MAP1.BIN");
    // Plants a block address without the loaded flag. Closing must go by the flag: the planted
    // value stays in the slot and the heap's free count does not move.
    image.word(file_slot::at(0) + file_slot::block, 0x12345678u);
    const std::uint32_t free_before = heap_free();
    call(file_slot_close, Args().arg(0u));
    EXPECT_EQ(flags(0), 0u);
    EXPECT_EQ(image.read_word(file_slot::at(0) + file_slot::block), 0x12345678u);
    EXPECT_EQ(heap_free(), free_before);
}

TEST_F(FileSlotsTest, NamesLongerThanTheSlotFieldsStop) {
    // The game copied them over the rest of the slot and into the next one.
    const std::string base13(13, 'b');
    EXPECT_EQ(open(base13), 0u);
    // 87 letters, a backslash and a base name of 13 make 101, so both fields are filled to their
    // limits at once.
    EXPECT_EQ(open(std::string(101 - 13 - 1, 'd') + "\\" + std::string(13, 'c')), 1u) << "101 characters fit";
    EXPECT_EQ(image.read_string(file_slot::at(1) + file_slot::full_name).size(), 101u);

    const std::string base14(14, 'e');
    EXPECT_EQ(expect_fatal_stop([&] { open(base14); }),
        "file_slot_open: the base name \"" + base14 + "\" has 14 characters, more than a slot holds (13)");
    // The base name has just 3 characters here, so the length of the full name alone causes the
    // stop.
    const std::string full102 = std::string(102 - 4, 'f') + "\\abc";
    EXPECT_EQ(expect_fatal_stop([&] { open(full102); }),
        "file_slot_open: the name \"" + full102 + "\" has 102 characters, more than a slot holds (101)");
    // Slots 0 and 1 are taken by the two names that fit, so slot 2 would be next; the refused
    // names must not have claimed it.
    EXPECT_EQ(flags(2), 0u);
}

} // namespace
