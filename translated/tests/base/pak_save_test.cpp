// The controller-pak save layer on the program's emulated pak: probing,
// opening, reading and writing the game's note, free space, deleting and
// naming notes, and the pak's answers it passes on.
#include "harness/game_data.h"
#include "harness/harness.h"
#include "harness/pak.h"

#include "translated/game/controllers.h"
#include "translated/game/flow.h"
#include "translated/game/pak.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using namespace korvalis::game::pak;
using game::PakRoutine;
using harness::Args;
using harness::Lines;
namespace address_of = korvalis::address_of;

constexpr std::uint32_t buffer = 0x80450000u;
constexpr std::uint32_t pak_scratch = 0x80460000u;
constexpr std::uint32_t pages_word = pak_scratch;
constexpr std::uint32_t text = pak_scratch + 0x10;
constexpr std::uint32_t mode_read = pak_scratch + 0x200;
constexpr std::uint32_t mode_write = pak_scratch + 0x204;

// "KORV 64" in pak codes: the game's note as the fixture names it.
const std::vector<std::uint8_t> game_note_name = {36, 40, 43, 47, 15, 22, 20, 0};

// Display characters of the pak codes 15..65.
constexpr std::string_view display = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@";

class PakSaveTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        pak.emplace();
        image.string(search_name, "KORV 64").string(create_name, "KORV 64").string(research_name, "KORV 64");
        for (const std::uint32_t e : {search_extension, create_extension, research_extension}) {
            image.bytes(e, {26, 0, 0, 0});
        }
        image.string(display_characters, display);
        image.string(note_text_format, "%s.%c");
        image.string(reprobe_format, "reprobe %d");
        harness::game_data::write_digit_table(image);
        image.string(mode_read, "r").string(mode_write, "wb");
        fake_all_neighbours();
        fake_routine("guest_controller_init", address_of::guest_controller_init, 3, [](std::uint8_t* rdram, cpu_context* ctx) {
            talvex::store_u8(rdram, talvex::a1(ctx), 1); // a controller in port 0
            talvex::ret_u32(ctx, 0);
        });
    }
    void TearDown() override {
        pak.reset();
        TranslatedTest::TearDown();
    }

    std::int32_t open(std::uint32_t mode) { return call(pak_open_save, Args().arg(0u).arg(mode)).v0(); }
    std::int32_t free_pages() { return call(pak_free_pages).v0(); }
    std::int32_t access() const { return image.read_s32(flow::pak_access_word); }
    // Opens the game's note three times, so that the access word is in use.
    void open_three_times() {
        open(mode_read);
        open(mode_read);
        open(mode_write);
    }
    static game::ControllerPakNote note_of(std::vector<std::uint8_t> name, std::uint32_t length, std::uint16_t company = company_code,
        std::uint32_t game = game_code, std::uint8_t extension = 26) {
        game::ControllerPakNote n;
        n.used = true;
        n.company_code = company;
        n.game_code = game;
        std::copy(name.begin(), name.end(), n.name.begin());
        n.extension = {extension, 0, 0, 0};
        n.data.assign(length, 0x5A);
        return n;
    }

    std::optional<harness::EmulatedPak> pak;
};

TEST_F(PakSaveTest, EncodingNames) {
    image.string(pak_scratch, "AB1 x");
    EXPECT_EQ(call(pak_encode_name, Args().arg(pak_scratch)).v0_u32(), encoded_name);
    EXPECT_EQ(image.read_bytes(encoded_name, 6), (std::vector<std::uint8_t> {26, 27, 17, 15, 'x', 0}));
}

TEST_F(PakSaveTest, DecodingNames) {
    image.fill(decoded_name, decoded_name_size, 0x77);
    image.bytes(pak_scratch, {26, 16, 15, 51, 65, 0, 30});
    EXPECT_EQ(call(pak_decode_name, Args().arg(pak_scratch)).v0_u32(), decoded_name);
    EXPECT_EQ(image.read_bytes(decoded_name, 8), (std::vector<std::uint8_t> {'A', '0', ' ', 'Z', '@', ' ', 0, 0}))
        << "the terminator becomes a space, the rest is cleared";
    // Sixteen codes and no terminator: the name field's 16 bytes only.
    image.fill(pak_scratch, 20, 27);
    call(pak_decode_name, Args().arg(pak_scratch));
    EXPECT_EQ(image.read_string(decoded_name), std::string(16, 'B'));
    // Codes outside 15..65 show as spaces.
    image.bytes(pak_scratch, {14, 66, 200, 0});
    call(pak_decode_name, Args().arg(pak_scratch));
    EXPECT_EQ(image.read_string(decoded_name), "    ");
}

// On an empty pak: a mode that does not start with 'w' finds no note; 'w'
// creates the 4096-byte note, which the search after it finds. The first
// two opens leave the access word alone; from the third on it tells reading
// from writing, and a write clears it.
TEST_F(PakSaveTest, OpeningCreatesTheNoteForWriting) {
    EXPECT_EQ(free_pages(), 123);
    EXPECT_EQ(open(mode_read), 0);
    EXPECT_EQ(access(), 0);
    image.word(open_note_word, 9);
    EXPECT_EQ(open(mode_write), 1);
    EXPECT_EQ(access(), 0) << "the second open";
    EXPECT_EQ(image.read_word(open_note_word), 0u);
    EXPECT_EQ(free_pages(), 107);
    EXPECT_TRUE(pak->note(0).used);
    EXPECT_EQ(pak->note(0).data.size(), note_size);
    EXPECT_EQ(pak->note(0).name[0], 36) << "'K' in pak codes";

    EXPECT_EQ(open(mode_write), 1);
    EXPECT_EQ(access(), flow::pak_access_writing);
    image.fill(buffer, note_size, 0x3C);
    EXPECT_EQ(call(pak_write_save, Args().arg(buffer).arg(256u).arg(16u)).v0_u32(), note_size);
    EXPECT_EQ(access(), 0);
    EXPECT_EQ(pak->note(0).data, std::vector<std::uint8_t>(note_size, 0x3C));

    EXPECT_EQ(open(mode_read), 1);
    EXPECT_EQ(access(), flow::pak_access_reading);
    EXPECT_EQ(call(pak_status_clear, Args().arg(0u)).v0(), 0);
    EXPECT_EQ(access(), 0);
    EXPECT_EQ(image.read_word(open_call_count), 4u);
}

// The pak's error answers, and a full pak, as pak_open_save passes them on.
TEST_F(PakSaveTest, OpeningPassesOnThePaksAnswers) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> finds;
        std::vector<std::uint32_t> allocations;
        std::int32_t result;
        std::int32_t access;
    };
    const Case cases[] = {
        {"the first search answers 10", {10}, {}, -1, flow::pak_access_writing},
        {"the first search answers 11", {11}, {}, -1, flow::pak_access_writing},
        {"a full pak", {}, {7}, 0, 0},
        {"no directory entry left", {}, {8}, 0, 0},
        {"the second search answers 11", {5, 11}, {7}, -1, 0},
        {"the note is there", {0}, {}, 1, flow::pak_access_writing},
    };
    open(mode_read);
    open(mode_read);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pak->inject(PakRoutine::find_file, c.finds);
        pak->inject(PakRoutine::allocate_file, c.allocations);
        EXPECT_EQ(open(mode_write), c.result);
        EXPECT_EQ(access(), c.access);
        EXPECT_FALSE(pak->note(0).used) << "nothing was created";
    }
}

// A read returns the byte count whatever the pak answers; a failed one
// leaves the buffer zeroed.
TEST_F(PakSaveTest, ReadingTheNote) {
    pak->add_note(3, note_of(game_note_name, note_size));
    open_three_times();
    ASSERT_EQ(open(mode_read), 1);
    EXPECT_EQ(image.read_word(open_note_word), 3u);
    image.fill(buffer, note_size + 4, 0xEE);
    EXPECT_EQ(call(pak_read_save, Args().arg(buffer).arg(256u).arg(16u)).v0_u32(), note_size);
    EXPECT_EQ(image.read_bytes(buffer, note_size), std::vector<std::uint8_t>(note_size, 0x5A));
    EXPECT_EQ(image.read_byte(buffer + note_size), 0xEEu);
    EXPECT_EQ(access(), 0);

    open(mode_read);
    pak->inject(PakRoutine::read_write_file, {5});
    image.fill(buffer, note_size, 0xEE);
    EXPECT_EQ(call(pak_read_save, Args().arg(buffer).arg(256u).arg(16u)).v0_u32(), note_size);
    EXPECT_EQ(image.read_bytes(buffer, note_size), std::vector<std::uint8_t>(note_size, 0));
    EXPECT_EQ(access(), 0);
}

// A failed write reports 0 bytes (the game's save screen then says the save
// failed) instead of the byte count.
TEST_F(PakSaveTest, AFailedWriteIsNotReportedAsSaved) {
    open_three_times();
    ASSERT_TRUE(pak->note(0).used);
    open(mode_write);
    pak->inject(PakRoutine::read_write_file, {5});
    image.fill(buffer, note_size, 0x3C);
    EXPECT_EQ(call(pak_write_save, Args().arg(buffer).arg(256u).arg(16u)).v0_u32(), 0u);
    EXPECT_EQ(access(), 0);
    EXPECT_EQ(pak->note(0).data, std::vector<std::uint8_t>(note_size, 0)) << "nothing was written";

    // A write that runs past the note fails in the pak itself.
    open(mode_write);
    EXPECT_EQ(call(pak_write_save, Args().arg(buffer).arg(256u).arg(17u)).v0_u32(), 0u);
}

TEST_F(PakSaveTest, FreePagesAndNoteCount) {
    EXPECT_EQ(free_pages(), 123);
    EXPECT_EQ(call(pak_note_count).v0(), 0);
    pak->add_note(0, note_of({36, 0}, note_size));
    pak->add_note(5, note_of({37, 0}, 300));
    EXPECT_EQ(free_pages(), 123 - 16 - 1);
    EXPECT_EQ(call(pak_note_count).v0(), 2);
    pak->inject(PakRoutine::free_blocks, {1});
    pak->inject(PakRoutine::num_files, {1});
    EXPECT_EQ(free_pages(), -1);
    EXPECT_EQ(call(pak_note_count).v0(), 0);
    EXPECT_EQ(call(pak_check).v0(), 0);
}

// The probe reads the directory of 16 notes; other accessories and a pak
// that does not answer give their results.
TEST_F(PakSaveTest, Probing) {
    pak->add_note(2, note_of({36, 0}, note_size));
    EXPECT_EQ(call(pak_probe, Args().arg(0u)).v0(), 1);
    for (std::uint32_t i = 0; i < note_count; ++i) {
        EXPECT_EQ(image.read_s32(note_status_words + 4 * i), i == 2 ? 0 : 5) << i;
    }
    EXPECT_EQ(image.read_word(note_state::at(2) + note_state::length), note_size);
    EXPECT_EQ(image.read_word(note_state::at(2) + note_state::game_code), game_code);
    EXPECT_EQ(image.read_byte(controllers::accessory_bits), 1u) << "the presence test";
    EXPECT_EQ(image.read_word(controllers::pak_handle::at(0)), 1u) << "the handle is initialised";

    struct Case {
        const char* what;
        std::uint32_t retry;
        std::vector<std::uint32_t> inits;
        std::uint32_t rumble;
        std::int32_t result;
    };
    const Case cases[] = {
        {"a rumble pak", 0, {11}, 0, -2},
        {"another accessory", 0, {10}, 1, -1},
        {"no answer", 0, {1}, 0, 0},
        {"no answer, then a pak", 1, {1}, 0, 1},
        {"no answer twice", 1, {1, 4}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image.fill(note_status_words, 4 * note_count, 0x77);
        pak->inject(PakRoutine::init, c.inits);
        fake_routine("guest_rumble_init", address_of::guest_rumble_init, 3).returns(c.rumble);
        EXPECT_EQ(call(pak_probe, Args().arg(c.retry)).v0(), c.result);
        EXPECT_EQ(image.read_word(note_status_words) == 0x77777777u, c.result != 1) << "the directory is read only with a pak";
    }
}

TEST_F(PakSaveTest, ReprobingReportsItsResult) {
    std::vector<std::string> reports;
    fake_indirect(address_of::debug_print,
        [&](std::uint8_t* rdram, cpu_context* ctx) { reports.push_back(harness::GuestImage(rdram).read_string(talvex::a0(ctx))); });
    EXPECT_EQ(call(pak_reprobe).v0(), 1);
    pak->inject(PakRoutine::init, {11});
    fake_routine("guest_rumble_init", address_of::guest_rumble_init, 3).returns(0u);
    EXPECT_EQ(call(pak_reprobe).v0(), -2);
    EXPECT_EQ(reports.front(), "reprobe 1");
    EXPECT_EQ(reports.back(), "reprobe -2");
}

TEST_F(PakSaveTest, NoteTexts) {
    // The game's note: 'K' 'O' ' ' '6', and a note whose name has a character
    // the font lacks ('!'), extension code 0, 300 bytes.
    pak->add_note(0, note_of({36, 40, 15, 22, 0}, note_size));
    pak->add_note(1, note_of({26, 27, 52, 0}, 300, 0x3131, 0x41414141, 0));
    call(pak_probe, Args().arg(0u));
    image.fill(text, 64, 0xEE);
    image.word(pages_word, 99);
    EXPECT_EQ(call(pak_note_name_text, Args().arg(2u).arg(pages_word).arg(text)).v0(), 0) << "a free note";
    EXPECT_EQ(image.read_word(pages_word), 99u);
    EXPECT_EQ(image.read_byte(text), 0xEEu);

    EXPECT_EQ(call(pak_note_name_text, Args().arg(0u).arg(pages_word).arg(text)).v0(), 1);
    EXPECT_EQ(image.read_string(text), "KO 6 .A");
    EXPECT_EQ(image.read_word(pages_word), 16u);
    EXPECT_EQ(call(pak_note_name_text, Args().arg(1u).arg(pages_word).arg(text)).v0(), 1);
    EXPECT_EQ(image.read_string(text), "AB  . ");
    EXPECT_EQ(image.read_word(pages_word), 2u);
}

// Deleting the game's own note also clears the save block's note words;
// another game's note goes alone. The directory is the probe's: a note
// deleted since is not found again.
TEST_F(PakSaveTest, DeletingNotes) {
    pak->add_note(0, note_of({36, 0}, note_size));
    pak->add_note(1, note_of({26, 0}, 512, 0x3131, 0x41414141));
    call(pak_probe, Args().arg(0u));
    auto fill_note_words = [&] {
        for (std::uint32_t w = 0; w < flow::save_block_note_word_count; ++w) {
            image.word(flow::save_block_note_words + 4 * w, 0x1000 + w);
        }
    };
    auto note_words_cleared = [&] {
        for (std::uint32_t w = 0; w < flow::save_block_note_word_count; ++w) {
            if (image.read_word(flow::save_block_note_words + 4 * w) != 0) {
                return false;
            }
        }
        return true;
    };
    fill_note_words();
    EXPECT_EQ(call(pak_delete_note, Args().arg(1u)).v0(), 1);
    EXPECT_FALSE(pak->note(1).used);
    EXPECT_FALSE(note_words_cleared());
    EXPECT_EQ(call(pak_delete_note, Args().arg(1u)).v0(), 0) << "already gone";

    EXPECT_EQ(call(pak_delete_note, Args().arg(0u)).v0(), 1);
    EXPECT_FALSE(pak->note(0).used);
    EXPECT_TRUE(note_words_cleared());
    EXPECT_EQ(free_pages(), 123);
}

} // namespace
