// The ROM file directory and the asset loader on synthetic ROM images.
#include "base/rom_fixture.h"
#include "platform_testing.h"

#include "translated/game/code_section.h"
#include "translated/game/files.h"
#include "translated/game/heap.h"
#include "translated/game/routines.h"

#include "talvex/game_registry.h"

#include <string>

namespace {

using namespace rom_test;
using namespace korvalis::game;
using files::directory_entry::file_offset;
using files::directory_entry::file_size;

constexpr std::uint32_t loaded_flag = files::directory_loaded_word;
constexpr std::uint32_t directory_word = files::directory_address_word;
constexpr std::uint32_t rom_count_word = files::directory_count_word;
// Lies 0x20000 bytes above the start of the scratch strings, which leaves 128 KiB for the names
// put_string lays down.
constexpr std::uint32_t rom_destination = 0x80460000u;

class RomFilesTest : public RomTest {
protected:
    void SetUp() override {
        RomTest::SetUp();
        image.string(files::not_found_format, "file %s not among %d files (%s:%d)");
        image.string(files::not_found_source, "files.c");
        image.string(files::wave_data_prefixes[0], "WAVE_");
        image.string(files::wave_data_prefixes[1], "BONUS");
        image.string(files::wave_data_prefixes[2], "BOSS_");
        image.string(files::wave_data_extension, ".DAT");
        image.string(files::zero_divide_message, "div by 0");
    }

    // No set-up call is needed first: the lookup builds the directory if it is not there yet, so a
    // test must call use_rom before this.
    std::uint32_t size_of(std::string_view name) { return call(asset_size, harness::Args().arg(put_string(name))).v0_u32(); }
    // Returns the file's size, though the copy itself goes by whole words and may write up to 3
    // bytes more.
    std::uint32_t load(std::string_view name, std::uint32_t to = rom_destination) {
        return call(load_asset_by_name, harness::Args().arg(put_string(name)).arg(to)).v0_u32();
    }
};

TEST_F(RomFilesTest, TheDirectoryIsCopiedOnceWithAbsoluteOffsetsInConsoleOrder) {
    // The three sizes differ, and 300 (0x12C) needs two bytes, so mixed-up entries or a wrong byte
    // order show.
    const Bytes a(5, 1);
    const Bytes b(300, 2);
    const Bytes c(64, 3);
    use_rom(romtools::RomBuilder().file("ALPHA.BIN", a).file("beta.txt", b, {.align = 64}).file("GAMMA", c));
    call(rom_directory_init);
    EXPECT_EQ(image.read_word(loaded_flag), 1u);
    EXPECT_EQ(image.read_word(rom_count_word), 3u);
    const std::uint32_t dir = image.read_word(directory_word);
    EXPECT_GE(dir, heap::start);
    EXPECT_LT(dir + 3 * 32, heap::end);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const auto& f = rom.files[k];
        // Entries are 32 bytes apart and the name starts at byte 1: for k = 2 it is read at dir +
        // 65.
        EXPECT_EQ(image.read_string(dir + 32 * k + 1), f.name);
        EXPECT_EQ(image.read_word(dir + 32 * k + file_offset), f.rom_offset);
        EXPECT_EQ(image.read_word(dir + 32 * k + file_size), f.size);
    }

    // A second call keeps the directory it has, whatever the cartridge says.
    talvex::set_rom(romtools::RomBuilder().file("OTHER", a).build().bytes);
    call(rom_directory_init);
    EXPECT_EQ(image.read_word(directory_word), dir);
    EXPECT_EQ(image.read_word(rom_count_word), 3u);
    EXPECT_EQ(size_of("beta.txt"), 300u);
}

TEST_F(RomFilesTest, NamesMatchRegardlessOfCaseAndTheFirstMatchWins) {
    use_rom(romtools::RomBuilder()
                .file("Level1.Def", Bytes(11, 0))
                .file("LEVEL1.DEF", Bytes(22, 0))
                .file("level2.def", Bytes(33, 0)));
    // The second file matches this spelling exactly, yet the answer is 11: the search takes the
    // first match and does not prefer an exact one.
    EXPECT_EQ(size_of("LEVEL1.DEF"), 11u);
    EXPECT_EQ(size_of("level1.def"), 11u);
    EXPECT_EQ(size_of("LeVeL2.DeF"), 33u);
    call(rom_directory_init);
    EXPECT_EQ(call(rom_directory_find, harness::Args().arg(put_string("LEVEL2.DEF"))).v0_u32(), 2u);
}

TEST_F(RomFilesTest, ANameNotInTheDirectoryIsTheGamesFatalReport) {
    use_rom(romtools::RomBuilder().file("A", Bytes(4, 0)).file("B", Bytes(4, 0)));
    const std::string report = expect_fatal_stop([&] { load("MISSING.BIN"); });
    EXPECT_EQ(report, "file MISSING.BIN not among 2 files (files.c:203)");
}

TEST_F(RomFilesTest, FilesAreCopiedInWholeWords) {
    use_rom(romtools::RomBuilder()
                .file("FIVE", Bytes {1, 2, 3, 4, 5}, {.align = 16})
                .file("NEXT", Bytes {6, 7, 8, 9}, {.align = 1}));
    image.fill(rom_destination, 16, 0xCC);
    EXPECT_EQ(load("five"), 5u);
    // 5 bytes round up to 8, so 6, 7, 8 come from NEXT, which align 1 puts directly behind. The
    // ninth byte shows where the copy stops.
    EXPECT_EQ(image.read_bytes(rom_destination, 9), (Bytes {1, 2, 3, 4, 5, 6, 7, 8, 0xCC}))
        << "a file of 5 bytes copies two words: 3 bytes of what follows it in the ROM";
}

// ROM words come through the PI read routine, with the runtime's rule for the
// image's end: a word that starts inside the image reads zeros for its bytes
// past the end; a word that starts past the end is a damaged image and ends
// the program with the cartridge's message.
TEST_F(RomFilesTest, AWordRunningPastTheImageEndReadsZerosThere) {
    // The image ends with the file: a 4-byte count, one 32-byte entry and 8 bytes of content.
    const std::uint32_t end = files::directory_rom_offset + 4 + 32 + 8;
    use_rom(romtools::RomBuilder()
                .file("TAIL", Bytes {1, 2, 3, 4, 5, 6, 7, 8}, {.listed_size = 8})
                .size(end));
    // The image ends two bytes into the file's second word.
    Bytes cut = rom.bytes;
    // The second word starts at end - 4, still inside, and keeps its bytes 5 and 6; the two cut
    // off read as 0.
    cut.resize(end - 2);
    talvex::set_rom(cut);
    image.fill(rom_destination, 12, 0xCC);
    EXPECT_EQ(load("TAIL"), 8u);
    EXPECT_EQ(image.read_bytes(rom_destination, 12), (Bytes {1, 2, 3, 4, 5, 6, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC}));
}

using RomFilesDeathTest = RomFilesTest;

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test run and
// changes the child makes to guest memory are lost.
TEST_F(RomFilesDeathTest, AFileOrDirectoryStartingPastTheImageEndEndsTheProgram) {
    const std::uint32_t end = files::directory_rom_offset + 4 + 32 + 8;
    // 20 bytes are listed but 8 exist: two words are read and the third starts at the image's end,
    // which is already outside.
    use_rom(romtools::RomBuilder()
                .file("TAIL", Bytes {1, 2, 3, 4, 5, 6, 7, 8}, {.listed_size = 20})
                .size(end));
    EXPECT_EXIT(load("TAIL"), ::testing::ExitedWithCode(1),
        platform_testing::output_matches("Cartridge read out of range: 4 bytes from physical 0x1[0-9A-F]+"));

    Bytes short_image(files::directory_rom_offset + 1, 0xFF);
    // The count still reads as 3, since its word starts inside the image and is little-endian. The
    // first entry's word then starts past the end, and that ends the program.
    short_image[files::directory_rom_offset] = 3; // the count's low byte, the rest past the end
    talvex::set_rom(short_image);
    EXPECT_EXIT(call(rom_directory_init), ::testing::ExitedWithCode(1), "Cartridge read out of range");
}

TEST_F(RomFilesTest, ReadsGoThroughThePiReadRoutine) {
    use_rom(romtools::RomBuilder().file("TWO", Bytes {1, 2, 3, 4, 5, 6, 7, 8}));
    call(rom_directory_init);
    // Recording starts after the directory is built, so its own reads are not counted.
    const auto& reads = record_calls(korvalis::address_of::guest_pi_read_io);
    call(rom_read, harness::Args().arg(rom_destination).arg(0x1234u).arg(8u));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].a[0], 0x1234u);
    EXPECT_EQ(reads[0].a[1], rom_destination);
    EXPECT_EQ(reads[1].a[0], 0x1238u);
    EXPECT_EQ(reads[1].a[1], rom_destination + 4);
}

TEST_F(RomFilesTest, ReadingFromDeviceAddressZeroCopiesNothing) {
    use_rom(romtools::RomBuilder());
    image.fill(rom_destination, 8, 0xCC);
    // Addresses 0 and 4 are read in turn. Only the word at address 0 is skipped; the one at 4
    // arrives in the second slot.
    call(rom_read, harness::Args().arg(rom_destination).arg(0u).arg(8u));
    EXPECT_EQ(image.read_word(rom_destination), 0xCCCCCCCCu) << "the word at address 0 is not read";
    EXPECT_EQ(image.read_word(rom_destination + 4), 0x0000000Fu) << "the header's clock rate word";
    call(rom_read, harness::Args().arg(rom_destination).arg(0x10000000u).arg(4u));
    EXPECT_EQ(image.read_word(rom_destination), 0xCCCCCCCCu) << "the device address is masked to 28 bits";
    // 0xB0000008 masked to 28 bits is 8, while 0x10000000 above gives 0 and is skipped like it.
    call(rom_read, harness::Args().arg(rom_destination).arg(0xB0000008u).arg(4u));
    EXPECT_EQ(image.read_word(rom_destination), korvalis::code_link_address) << "the header's entry point word";
}

TEST_F(RomFilesTest, ACopyThatWouldLeaveGuestMemoryStops) {
    use_rom(romtools::RomBuilder().file("HUGE", Bytes(8, 0), {.listed_size = 0x20000000u}));
    // The size is checked before the copy runs: the ROM holds only 8 bytes of content, and reading
    // on past its end would end the program instead of giving this report.
    const std::string report = expect_fatal_stop([&] { load("HUGE"); });
    EXPECT_NE(report.find("rom_read: 536870912 bytes"), std::string::npos) << report;
    EXPECT_NE(report.find("do not fit in memory at 0x80460000"), std::string::npos) << report;
}

TEST_F(RomFilesTest, ADirectoryTooLargeForTheHeapStops) {
    // At 32 bytes an entry, 0x08000000 entries need 2^32 bytes, which is 0 in 32 bits, and
    // 0xFFFFFFFF entries wrap to 0xFFFFFFE0. The first count needs 3200000 bytes and does not
    // wrap.
    for (std::uint32_t count : {100000u, 0x08000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        use_rom(romtools::RomBuilder().file("A", Bytes(4, 0)).listed_count(count));
        const std::string report = expect_fatal_stop([&] { call(rom_directory_init); });
        EXPECT_EQ(report, "rom_directory_init: no room in the game heap for the ROM file directory of " +
                              std::to_string(count) + " entries");
        // The flag stays 0, so the next count in the loop tries to build a directory again instead
        // of keeping an old one.
        EXPECT_EQ(image.read_word(loaded_flag), 0u);
        EXPECT_EQ(image.read_word(directory_word), 0u) << "nothing stored for address 0";
    }
}

TEST_F(RomFilesTest, OnlyWaveDataFilesAreSwapped) {
    // Bytes 01 02 03 04 at +0x48 become 03 04 01 02; the third word of the
    // record stays.
    Bytes data(0xC54 + 100, 0);
    for (std::uint8_t i = 0; i < 12; ++i) {
        data[0x48 + i] = static_cast<std::uint8_t>(i + 1);
    }
    const Bytes swapped_record {3, 4, 1, 2, 7, 8, 5, 6, 9, 10, 11, 12};
    const Bytes original_record(data.begin() + 0x48, data.begin() + 0x54);
    struct Case {
        const char* name;
        bool swapped;
    };
    // A file is swapped when its name starts with a prefix in either case and the extension is
    // spelled exactly. WAVES.DAT fails at the fifth character.
    const Case cases[] = {
        {"wave_01.DAT", true},
        {"BONUS.DAT", true},
        {"Boss_2.DAT", true},
        {"WAVE_01.dat", false}, // the extension is compared as it is
        {"WAVE_01", false},     // no extension at all
        {"WAVES.DAT", false},
        {"other.DAT", false},
    };
    romtools::RomBuilder builder;
    for (const Case& c : cases) {
        builder.file(c.name, data);
    }
    use_rom(builder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is shared by all cases; zeros keep the bytes of the last load from passing
        // for this one.
        image.fill(rom_destination, 0xC54 + 100, 0);
        load(c.name);
        EXPECT_EQ(image.read_bytes(rom_destination + 0x48, 12), c.swapped ? swapped_record : original_record);
    }
}

TEST_F(RomFilesTest, TheUnusedZeroDivideRoutinePrintsItsMessage) {
    // The print routine is reached through its address.
    std::vector<std::string> prints;
    fake_indirect(korvalis::address_of::debug_print,
        [this, &prints](std::uint8_t*, cpu_context* ctx) { prints.push_back(image.read_string(static_cast<std::uint32_t>(ctx->r[4]))); });
    call(debug_zero_divide);
    ASSERT_FALSE(prints.empty());
    EXPECT_EQ(prints.back(), "div by 0");
}

} // namespace
