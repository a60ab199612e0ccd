/*
 * Calls the pak routines as the game does, with raw 32-bit arguments and guest addresses, and
 * checks the answer code, the guest memory written, the notes table and the host file. The fixture
 * leaves a handle for channel 0 and a default name and extension in guest memory before each test.
 * The allocate and find helpers pass those addresses, so a test picks another note by changing the
 * name first. restart() followed by init stands for a new run that must find its notes in the
 * file. The last test scripts results in place of the real routines.
 */
#include "pak_fixture.h"

#include <functional>
#include <unistd.h>

namespace {

using namespace pak_test;
using namespace game;

// The helpers pass the same two codes for each note, so name and extension are what tell the notes
// apart.
constexpr std::uint16_t company = 0x3431;
constexpr std::uint32_t game_code = 0x4E4B4F45;

// The helpers take signed sizes and offsets and pass their bit patterns on, so tests can hand a
// routine negative numbers: -256 arrives as 0xFFFFFF00.
class PakRoutinesTest : public PakTest {
protected:
    void SetUp() override {
        PakTest::SetUp();
        set_name("KORVALIS SAVE");
        put_guest_bytes(ext_address, Bytes {'A', 0, 0, 0});
        // A handle on channel 0, as init leaves it.
        ASSERT_EQ(call(guest_pak_init, {0x80201000u, handle, 0}), pak_ok);
    }

    void set_name(const std::string& text) {
        // Names are fixed at 16 bytes with zeros after the text. The copy does not check the
        // length, so text must not be longer than 16 characters.
        Bytes name(16, 0);
        std::copy(text.begin(), text.end(), name.begin());
        put_guest_bytes(name_address, name);
    }
    std::uint32_t allocate(std::int32_t size) {
        return call(guest_pak_allocate_file,
                    {handle, company, game_code, name_address, ext_address, static_cast<std::uint32_t>(size), out_address});
    }
    std::uint32_t find() { return call(guest_pak_find_file, {handle, company, game_code, name_address, ext_address, out_address}); }
    std::uint32_t read_write(std::uint32_t note, bool write, std::int32_t offset, std::int32_t size, std::uint32_t buffer = buffer_address) {
        return call(guest_pak_read_write_file, {handle, note, write ? 1u : 0u, static_cast<std::uint32_t>(offset),
                                                static_cast<std::uint32_t>(size), buffer});
    }
    // Uses the same output word as allocate and find. Read out() first when the note number is
    // still needed.
    std::uint32_t free_bytes() {
        EXPECT_EQ(call(guest_pak_free_blocks, {handle, out_address}), pak_ok);
        return talvex::load_u32(rdram(), out_address);
    }
    std::uint32_t out() { return talvex::load_u32(rdram(), out_address); }
};

TEST_F(PakRoutinesTest, InitFillsTheHandleOnlyForTheFirstPort) {
    constexpr std::uint32_t other = 0x80200040u;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // A pattern no routine here writes, so the checks below can tell an untouched word from a
        // written one.
        talvex::store_u32(rdram(), other + 4 * i, 0xEEEEEEEEu);
    }
    // Channel 1 has no pak, and the refusal must leave the handle alone.
    EXPECT_EQ(call(guest_pak_init, {0x80201000u, other, 1}), pak_no_pak);
    EXPECT_EQ(talvex::load_u32(rdram(), other), 0xEEEEEEEEu);
    EXPECT_EQ(talvex::load_u32(rdram(), other + 8), 0xEEEEEEEEu);
    EXPECT_EQ(call(guest_pak_init, {0x80201234u, other, 0}), pak_ok);
    // The handle is three words: 1 once it is set up, then init's first argument as given, then
    // the channel.
    EXPECT_EQ(talvex::load_u32(rdram(), other), 1u);
    EXPECT_EQ(talvex::load_u32(rdram(), other + 4), 0x80201234u);
    EXPECT_EQ(talvex::load_u32(rdram(), other + 8), 0u);
}

TEST_F(PakRoutinesTest, PlugTestAndConsistencyCheck) {
    // Cleared first, so the 1 read below must come from the routine.
    talvex::store_u8(rdram(), out_address, 0);
    EXPECT_EQ(call(guest_pak_is_plugged, {0, out_address}), pak_ok);
    EXPECT_EQ(talvex::load_u8(rdram(), out_address), 1u);
    EXPECT_EQ(call(pak_stub_zero_talvex, {handle}), pak_ok);
}

TEST_F(PakRoutinesTest, HandleOfAnotherChannelAnswersNoPakWithoutLoading) {
    // Forgets the pak loaded so far; otherwise the last check of this test would prove nothing.
    restart();
    constexpr std::uint32_t other = 0x80200040u;
    // The handle's third word is its channel, and 1 is not the pak's port.
    talvex::store_u32(rdram(), other + 8, 1);
    struct Case {
        const char* what;
        translated_func* routine;
        std::initializer_list<std::uint32_t> args;
    };
    // The other arguments are plausible, so the channel is what decides the answer.
    const Case cases[] = {
        {"find", guest_pak_find_file, {other, company, game_code, name_address, ext_address, out_address}},
        {"allocate", guest_pak_allocate_file, {other, company, game_code, name_address, ext_address, 256, out_address}},
        {"read", guest_pak_read_write_file, {other, 0, 0, 0, 0, buffer_address}},
        {"free blocks", guest_pak_free_blocks, {other, out_address}},
        {"delete", guest_pak_delete_file, {other, company, game_code, name_address, ext_address}},
        {"state", guest_pak_file_state, {other, 0, out_address}},
        {"count", guest_pak_num_files, {other, out_address, out_address + 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.routine, c.args), pak_no_pak) << c.what;
    }
    std::lock_guard lock(controller_pak_mutex());
    EXPECT_FALSE(controller_pak_loaded());
}

TEST_F(PakRoutinesTest, EmptyPak) {
    // 0x7B00 is 31488 bytes, 123 pages of 256.
    EXPECT_EQ(free_bytes(), 0x7B00u);
    EXPECT_EQ(call(guest_pak_num_files, {handle, out_address, out_address + 4}), pak_ok);
    // The first output word is the number of notes a pak can hold, the second how many are in use.
    EXPECT_EQ(talvex::load_u32(rdram(), out_address), 16u);
    EXPECT_EQ(talvex::load_u32(rdram(), out_address + 4), 0u);
    EXPECT_EQ(find(), pak_invalid);
}

TEST_F(PakRoutinesTest, AllocateTakesWholePages) {
    EXPECT_EQ(allocate(4096), pak_ok);
    EXPECT_EQ(out(), 0u);
    // 4096 bytes are 16 pages: 0x7B00 - 0x1000 = 0x6B00.
    EXPECT_EQ(free_bytes(), 0x6B00u);
    // Same codes, name and extension as the note just made, so it is refused although there is
    // room.
    EXPECT_EQ(allocate(4096), pak_note_exists);
    set_name("ONE BYTE");
    EXPECT_EQ(allocate(1), pak_ok);
    EXPECT_EQ(out(), 1u);
    // A single byte costs a full page, 0x100.
    EXPECT_EQ(free_bytes(), 0x6A00u);
    std::lock_guard lock(controller_pak_mutex());
    // The note holds the rounded size, filled with zeros, not the one byte asked for.
    EXPECT_EQ(controller_pak_notes()[1].data, Bytes(256, 0));
}

TEST_F(PakRoutinesTest, AllocateRefusals) {
    struct Case {
        std::int32_t size;
        std::uint32_t expected;
    };
    // 31489 is one byte more than the pak holds. 0x7FFFFF01 is the smallest size for which adding
    // 255 leaves the signed 32-bit range: the sum is 0x80000000, which would read as a negative
    // and so seemingly small size.
    const Case cases[] = {
        {0, pak_invalid},
        {-256, pak_invalid},
        {31489, pak_no_free_pages},
        // Rounding up to pages must not wrap around.
        {0x7FFFFFFF, pak_no_free_pages},
        {0x7FFFFF01, pak_no_free_pages},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allocate(c.size), c.expected) << c.size;
    }
    EXPECT_EQ(free_bytes(), 0x7B00u);
    // A refused allocation does not save, so the file has not been created yet.
    EXPECT_FALSE(std::filesystem::exists(pak_path()));
    EXPECT_EQ(allocate(31488), pak_ok); // the whole pak
    EXPECT_EQ(free_bytes(), 0u);
}

TEST_F(PakRoutinesTest, SeventeenthNoteFindsNoDirectoryEntry) {
    for (int i = 0; i < 16; ++i) {
        set_name("NOTE " + std::to_string(i));
        // Sixteen notes of one page use 4096 bytes, so the refusal after the loop is about
        // directory entries, not about space. Each note also gets the lowest free number.
        ASSERT_EQ(allocate(256), pak_ok);
        EXPECT_EQ(out(), static_cast<std::uint32_t>(i));
    }
    set_name("NOTE 16");
    EXPECT_EQ(allocate(256), pak_directory_full);
}

TEST_F(PakRoutinesTest, FindComparesEveryNameAndExtensionByte) {
    set_name("ABCDEFGHIJKLMNOP");
    ASSERT_EQ(allocate(256), pak_ok);
    // Differs from the stored name in the last of the 16 bytes only.
    set_name("ABCDEFGHIJKLMNOQ");
    EXPECT_EQ(find(), pak_invalid);
    set_name("ABCDEFGHIJKLMNOP");
    // Filled with ones, so the 0 checked below is known to be written by find.
    talvex::store_u32(rdram(), out_address, 0xFFFFFFFFu);
    EXPECT_EQ(find(), pak_ok);
    EXPECT_EQ(out(), 0u);
    // The same test for the last of the four extension bytes, which lies behind two zeros: the
    // comparison does not stop at a zero.
    put_guest_bytes(ext_address, Bytes {'A', 0, 0, 1});
    EXPECT_EQ(find(), pak_invalid);
    put_guest_bytes(ext_address, Bytes {'A', 0, 0, 0});
    EXPECT_EQ(call(guest_pak_find_file, {handle, company + 1u, game_code, name_address, ext_address, out_address}), pak_invalid);
    // The company code is the argument's low 16 bits.
    EXPECT_EQ(call(guest_pak_find_file, {handle, 0xFFFF0000u | company, game_code, name_address, ext_address, out_address}), pak_ok);
}

TEST_F(PakRoutinesTest, ReadAndWriteStayInsideTheNote) {
    ASSERT_EQ(allocate(512), pak_ok);
    struct Case {
        const char* what;
        std::uint32_t note;
        std::int32_t offset;
        std::int32_t size;
        std::uint32_t buffer;
        std::uint32_t expected;
    };
    // The note has 512 bytes, so 500 + 12 just fits and 500 + 13 does not. Twice 0x7FFFFFFF wraps
    // to -2 in 32 bits, which a plain "sum <= 512" check would let through. The buffer 8 bytes
    // below 0xA0000000 starts inside guest memory, but its 16 bytes run past the end.
    const Case cases[] = {
        {"up to the end", 0, 500, 12, buffer_address, pak_ok},
        {"whole note", 0, 0, 512, buffer_address, pak_ok},
        {"nothing", 0, 512, 0, buffer_address, pak_ok},
        {"one byte past", 0, 500, 13, buffer_address, pak_invalid},
        {"negative offset", 0, -1, 4, buffer_address, pak_invalid},
        {"negative size", 0, 0, -4, buffer_address, pak_invalid},
        {"sum past the top", 0, 0x7FFFFFFF, 0x7FFFFFFF, buffer_address, pak_invalid},
        {"offset past the end", 0, 0x7FFFFF00, 1, buffer_address, pak_invalid},
        {"free note", 1, 0, 4, buffer_address, pak_invalid},
        {"note 16", 16, 0, 4, buffer_address, pak_invalid},
        {"note -1", 0xFFFFFFFFu, 0, 4, buffer_address, pak_invalid},
        {"buffer beyond guest memory", 0, 0, 16, 0xA0000000u - 8, pak_invalid},
        {"buffer below guest memory", 0, 0, 16, 0x00001000u, pak_invalid},
    };
    // The limits are the same in both directions.
    for (const bool write : {false, true}) {
        for (const Case& c : cases) {
            EXPECT_EQ(read_write(c.note, write, c.offset, c.size, c.buffer), c.expected) << c.what << (write ? " (write)" : " (read)");
        }
    }
}

TEST_F(PakRoutinesTest, WriteReachesTheFileAtOnceAndReadsBackAfterARestart) {
    ASSERT_EQ(allocate(512), pak_ok);
    Bytes payload(13);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Thirteen different values, 0xC0 to 0xCC, so data stored one byte off would show.
        payload[i] = static_cast<std::uint8_t>(0xC0 + i);
    }
    put_guest_bytes(buffer_address + 1, payload); // no alignment needed
    const Bytes before = read_file(pak_path());
    ASSERT_EQ(read_write(0, true, 257, 13, buffer_address + 1), pak_ok);
    const Bytes after = read_file(pak_path());
    // Allocation already stored the note at full size, so writing into it changes bytes but not
    // the length of the file. The payload is looked for at 12 + 34 + 257 = 303.
    ASSERT_EQ(after.size(), before.size());
    // The note's data starts after the 12-byte header and 34-byte record head.
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), after.begin() + 12 + 34 + 257));

    restart();
    // Clears the payload out of guest memory, so what is read back must come from the file.
    put_guest_bytes(buffer_address, Bytes(32, 0));
    ASSERT_EQ(call(guest_pak_init, {0x80201000u, handle, 0}), pak_ok);
    ASSERT_EQ(find(), pak_ok);
    // Starts one byte before the payload and ends one after it: 1 + 13 + 1 = 15 bytes, with the
    // outer two still zero.
    ASSERT_EQ(read_write(out(), false, 256, 15), pak_ok);
    Bytes expected(15, 0);
    std::copy(payload.begin(), payload.end(), expected.begin() + 1);
    EXPECT_EQ(guest_bytes(buffer_address, 15), expected);
}

TEST_F(PakRoutinesTest, AWriteOfNoBytesStillSavesThePak) {
    ASSERT_EQ(allocate(512), pak_ok);
    // With the file gone, only a save brings it back.
    std::filesystem::remove(pak_path());
    // The read comes first as the counterpart: it must not bring the file back.
    ASSERT_EQ(read_write(0, false, 0, 0), pak_ok);
    EXPECT_FALSE(std::filesystem::exists(pak_path())) << "a read saved the pak";
    // Offset 512 with size 0 is the very end of the note, which is still in range.
    ASSERT_EQ(read_write(0, true, 512, 0), pak_ok);
    EXPECT_TRUE(std::filesystem::exists(pak_path())) << "a write of 0 bytes did not save the pak";
}

// The host file cannot take a change (a folder holds the temporary file's
// name). The write answers that it failed, so that the game does not show the
// save as made; the allocation and the deletion answer done: the game reads no
// result of them but its own search, which finds the table in memory as they
// left it. Each prints the saver's message, and the next save that succeeds
// writes the whole table, the failed write's bytes included.
TEST_F(PakRoutinesTest, ASaveThatFailsIsReportedByTheWrite) {
    ASSERT_EQ(allocate(512), pak_ok);
    // The folder takes the temporary file's name, and the entry inside keeps a plain remove from
    // clearing it away.
    const std::filesystem::path blocker = std::filesystem::path(pak_path().string() + ".temp") / "in the way";
    std::filesystem::create_directories(blocker);
    put_guest_bytes(buffer_address, Bytes {1, 2, 3});
    // The cases run in this order and build on each other: the deletion removes the note the
    // allocation made, because the name in guest memory is still "SECOND".
    const struct {
        const char* what;
        std::function<std::uint32_t()> run;
        std::uint32_t expected;
    } cases[] = {
        {"write", [&] { return read_write(0, true, 10, 3); }, pak_write_failed},
        {"allocation",
            [&] {
                set_name("SECOND");
                return allocate(256);
            },
            pak_ok},
        {"deletion",
            [&] {
                return call(guest_pak_delete_file, {handle, company, game_code, name_address, ext_address});
            },
            pak_ok},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(), c.expected) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[korvalis] Could not write Controller Pak file " + pak_path().string() + "\n")
            << c.what;
    }

    // Removes the folder with the temporary file's name together with the entry inside it.
    std::filesystem::remove_all(blocker.parent_path());
    // A write of no bytes is enough to save the whole table, and it adds nothing that could
    // explain the bytes found below.
    ASSERT_EQ(read_write(0, true, 0, 0), pak_ok);
    restart();
    ASSERT_EQ(call(guest_pak_init, {0x80201000u, handle, 0}), pak_ok);
    put_guest_bytes(buffer_address, Bytes(3, 0));
    // Offset 10 is where the failed write put its three bytes; they stayed in memory and reached
    // the file with the save above.
    ASSERT_EQ(read_write(0, false, 10, 3), pak_ok);
    EXPECT_EQ(guest_bytes(buffer_address, 3), (Bytes {1, 2, 3}));
    set_name("SECOND");
    EXPECT_EQ(find(), pak_invalid) << "the deletion was saved";
}

TEST_F(PakRoutinesTest, ModeIsTheLowByte) {
    ASSERT_EQ(allocate(256), pak_ok);
    put_guest_bytes(buffer_address, Bytes {9, 9});
    ASSERT_EQ(read_write(0, false, 0, 2), pak_ok); // a read: the buffer gets zeros
    EXPECT_EQ(guest_bytes(buffer_address, 2), (Bytes {0, 0}));
    put_guest_bytes(buffer_address, Bytes {7, 7});
    // 0x101 has the low byte 1, which means write; the higher bits are ignored.
    ASSERT_EQ(call(guest_pak_read_write_file, {handle, 0, 0x101, 0, 2, buffer_address}), pak_ok); // write
    put_guest_bytes(buffer_address, Bytes {0, 0});
    // 2 is not the write mode although it is not zero, so the buffer gets back the 7s stored
    // before.
    ASSERT_EQ(call(guest_pak_read_write_file, {handle, 0, 2, 0, 2, buffer_address}), pak_ok); // read
    EXPECT_EQ(guest_bytes(buffer_address, 2), (Bytes {7, 7}));
}

TEST_F(PakRoutinesTest, DeleteFreesTheNoteAndSavesOnlyWhenItFoundOne) {
    ASSERT_EQ(allocate(1024), pak_ok);
    const Bytes stored = read_file(pak_path());
    // The same bytes could also come from saving an unchanged table. The time stamp and the
    // missing backup show that no save took place.
    const auto stamp = std::filesystem::last_write_time(pak_path());
    set_name("MISSING");
    EXPECT_EQ(call(guest_pak_delete_file, {handle, company, game_code, name_address, ext_address}), pak_invalid);
    EXPECT_EQ(read_file(pak_path()), stored);
    EXPECT_EQ(std::filesystem::last_write_time(pak_path()), stamp);
    EXPECT_FALSE(std::filesystem::exists(backup_path()));

    set_name("KORVALIS SAVE");
    EXPECT_EQ(call(guest_pak_delete_file, {handle, company, game_code, name_address, ext_address}), pak_ok);
    EXPECT_EQ(free_bytes(), 0x7B00u);
    // Only the header is left once the last note is gone.
    EXPECT_EQ(read_file(pak_path()).size(), 12u);
    EXPECT_EQ(find(), pak_invalid);
    std::lock_guard lock(controller_pak_mutex());
    // The freed entry is cleared, not just marked unused, so nothing of the old note shows in the
    // next one.
    const ControllerPakNote& freed = controller_pak_notes()[0];
    EXPECT_FALSE(freed.used);
    EXPECT_EQ(freed.company_code, 0);
    EXPECT_TRUE(freed.data.empty());
}

TEST_F(PakRoutinesTest, FileStateRecord) {
    constexpr std::uint32_t record = 0x80200200u;
    // Sixteen characters with no zero at the end, so the full width of the field is checked.
    set_name("0123456789ABCDEF");
    put_guest_bytes(ext_address, Bytes {'W', 'X', 'Y', 'Z'});
    ASSERT_EQ(allocate(700), pak_ok);
    // The record ends at 0x1E, while 32 bytes are filled: the last two must still hold 0xEE
    // afterwards.
    put_guest_bytes(record, Bytes(32, 0xEE));
    ASSERT_EQ(call(guest_pak_file_state, {handle, 0, record}), pak_ok);
    // 700 bytes were rounded up to three pages, and the record gives that size rather than the one
    // asked for.
    EXPECT_EQ(talvex::load_u32(rdram(), record), 768u);
    EXPECT_EQ(talvex::load_u32(rdram(), record + 4), game_code);
    EXPECT_EQ(talvex::load_u16(rdram(), record + 8), company);
    EXPECT_EQ(guest_bytes(record + 0x0A, 4), (Bytes {'W', 'X', 'Y', 'Z'}));
    const std::string name = "0123456789ABCDEF";
    EXPECT_EQ(guest_bytes(record + 0x0E, 16), Bytes(name.begin(), name.end()));
    EXPECT_EQ(guest_bytes(record + 0x1E, 2), (Bytes {0xEE, 0xEE}));

    // Note 1 exists but is free; 16 is past the last note. Both get the same answer.
    EXPECT_EQ(call(guest_pak_file_state, {handle, 1, record}), pak_invalid);
    EXPECT_EQ(call(guest_pak_file_state, {handle, 16, record}), pak_invalid);
    EXPECT_EQ(call(guest_pak_num_files, {handle, out_address, out_address + 4}), pak_ok);
    EXPECT_EQ(talvex::load_u32(rdram(), out_address + 4), 1u);
}

TEST_F(PakRoutinesTest, NotesFromTheFileCountByTheirPages) {
    restart();
    Bytes file = header(2);
    put_record(file, 4, 300); // one page
    put_record(file, 9, 512); // two pages
    write_file(pak_path(), file);
    ASSERT_EQ(call(guest_pak_init, {0x80201000u, handle, 0}), pak_ok);
    // 300 bytes count as one page and 512 as two, which leaves 123 - 3 = 120 pages. One more than
    // that is refused below, and exactly that many fit.
    EXPECT_EQ(free_bytes(), 0x7B00u - 3 * 256u);
    // 120 pages are left.
    EXPECT_EQ(allocate(121 * 256), pak_no_free_pages);
    EXPECT_EQ(allocate(120 * 256), pak_ok);
    // The file's notes are 4 and 9, so the lowest free number is 0.
    EXPECT_EQ(out(), 0u);
}

// A file whose notes hold more pages than the pak has (no pak of the
// program's writes one, but the file is the user's): every note is kept and
// readable, and the pak is full, not a wrapped-around free count.
TEST_F(PakRoutinesTest, NotesBeyondTheCapacityLeaveNoFreeSpace) {
    restart();
    Bytes file = header(2);
    // Each of the two notes fills the pak on its own. Together they hold 62976 bytes against a
    // capacity of 31488, and an unsigned subtraction would wrap to a huge free count.
    put_record(file, 0, 0x7B00, 0x11);
    put_record(file, 1, 0x7B00, 0x22);
    write_file(pak_path(), file);
    ASSERT_EQ(call(guest_pak_init, {0x80201000u, handle, 0}), pak_ok);
    EXPECT_EQ(free_bytes(), 0u);
    EXPECT_EQ(allocate(256), pak_no_free_pages);
    // Reads the last byte of the second note, which shows that it was kept in full.
    EXPECT_EQ(read_write(1, false, 0x7AFF, 1), pak_ok);
    EXPECT_EQ(talvex::load_u8(rdram(), buffer_address), 0x22);
}

} // namespace

namespace {

// Scripted results answer first, in order, and change nothing; then the
// routine works on the pak again. A reset forgets what is left.
TEST_F(PakRoutinesTest, InjectedResultsComeFirstAndDoNothingElse) {
    ASSERT_EQ(allocate(256), pak_ok);
    // Two results for three calls: the first two calls take 5 and 11, and the third finds the
    // script empty and does the real work.
    test_hooks::inject_pak_results(PakRoutine::read_write_file, {5, 11});
    put_guest_bytes(buffer_address, Bytes(4, 0x77));
    EXPECT_EQ(read_write(0, true, 0, 4), 5u) << "a failing write";
    EXPECT_EQ(read_write(0, false, 0, 4), 11u);
    EXPECT_EQ(read_write(0, false, 0, 4), pak_ok) << "the script is used up";
    // The third call read the note, and it still holds the zeros from its allocation. This also
    // shows that the read wrote to the buffer, which held 0x77.
    EXPECT_EQ(guest_bytes(buffer_address, 4), Bytes(4, 0)) << "the failed write stored nothing";

    constexpr std::uint32_t other = 0x80200040u;
    talvex::store_u32(rdram(), other, 0xEEEEEEEEu);
    test_hooks::inject_pak_results(PakRoutine::init, {10});
    EXPECT_EQ(call(guest_pak_init, {0x80201000u, other, 0}), 10u);
    EXPECT_EQ(talvex::load_u32(rdram(), other), 0xEEEEEEEEu) << "the handle is left alone";

    // Two results are scripted but one is used before the reset, so a second answer of 1 would
    // mean that the script had survived.
    test_hooks::inject_pak_results(PakRoutine::num_files, {1, 1});
    EXPECT_EQ(call(guest_pak_num_files, {handle, out_address, out_address + 4}), 1u);
    test_hooks::reset_services_state();
    EXPECT_EQ(call(guest_pak_num_files, {handle, out_address, out_address + 4}), pak_ok);
}

} // namespace
