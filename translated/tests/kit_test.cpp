// The test kit itself: neighbour fakes met through get_function and traced
// in order, scripted results, image manifests that land where the game start
// puts them and boot to a test entry, display-list text against golden files.
#include "harness/display_lists.h"
#include "harness/harness.h"
#include "harness/images.h"
#include "harness/neighbours.h"

#include "owner_reset.h"
#include "translated/game/files.h"
#include "translated/game/frame.h"
#include "translated/game/objects.h"
#include "translated/game/palette.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/tables.h"

#include "dltext/golden.h"
#include "talvex/game_registry.h"
#include "talvex/run_state.h"
#include "talvex/runtime/runtime.h"
#include "talvex/save.h"
#include "talvex/translated.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include "platform_testing.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace talvex;
using namespace korvalis::game;
namespace by_address = korvalis::by_address;
using harness::Lines;

// A routine that calls neighbours the way translated code does: through
// their forwarders, the fifth argument on the stack.
TALVEX_ROUTINE(kit_test_caller) {
    // The argument is read before the first call, because calling a neighbour reuses the argument
    // registers.
    const std::uint32_t position = a0(ctx);
    // The frame reserves 8 bytes of local data and room for one stack argument, the fifth one of
    // the animation call below.
    GuestStackFrame frame(rdram, ctx, 8, 1);
    // Guest memory is big-endian, so the first halfword of this word is 1, and that is what the
    // default fake returns.
    store_u32(rdram, frame.data(), 0x00010002u);
    const std::uint32_t object = call(rdram, ctx, by_address::object_create, 2, 0x80240000u, position).v0_u32();
    // This call goes through the frame because it has five arguments; the others fit in the four
    // argument registers.
    const std::int32_t first = frame.call(by_address::instance_kind_register_animation, 7, frame.data(), 11, -12, 13).v0_s32();
    const std::int32_t kind = call(rdram, ctx, by_address::instance_kind_register, 9).v0_s32();
    const std::uint32_t played = call(rdram, ctx, by_address::play_sfx, 0, 0, 1, 0).v0_u32();
    // The sum brings the four results out through one return register. Unsigned arithmetic lets a
    // result of -1 simply lower the total by one.
    ret_u32(ctx, object + static_cast<std::uint32_t>(first + kind) + played);
}

class KitTest : public harness::TranslatedTest {};

TEST_F(KitTest, NeighbourFakesAreMetThroughGetFunctionAndTracedInOrder) {
    fake_neighbours({korvalis::address_of::object_create, korvalis::address_of::instance_kind_register_animation,
        korvalis::address_of::instance_kind_register});
    // The reference to a single fake is kept, so that its own call count and arguments can be
    // checked beside the shared trace.
    auto& sfx = fake_neighbour(korvalis::address_of::play_sfx);
    // The position that `object_create` is given by address; -200 is later looked for in the new
    // object.
    image.words(0x80200000u, {100, static_cast<std::uint32_t>(-200), 300});

    const auto r = call(kit_test_caller, harness::Args().arg(0x80200000u));

    // The trace keeps the order across different fakes. Addresses are shown in hex and small
    // numbers as signed decimals, so -12 stays readable.
    EXPECT_EQ(trace(),
        (Lines {
            "object_create(2, 0x80240000, 0x80200000)",
            "instance_kind_register_animation(7, 0x807EFFF8, 11, -12, 13)",
            "instance_kind_register(9)",
            "play_sfx(0, 0, 1, 0)",
        }));
    // Their default behaviours: a new object at the front of the live list,
    // the part record's first halfword, kinds in use raised, cue played.
    const std::uint32_t object = objects::object_record::at(0);
    EXPECT_EQ(image.read_word(objects::object_list_head), object);
    EXPECT_EQ(image.read_byte(object + objects::object_record::object_class), 2);
    EXPECT_EQ(image.read_s32(object + objects::object_record::pos_y), -200);
    // Registering kind 9 raises the count to 10, one above the highest kind in use.
    EXPECT_EQ(image.read_s32(rendering::instance_kind_count), 10);
    // The terms in order are the object address, the halfword 1, the kind 9 and the 1 returned for
    // the cue.
    EXPECT_EQ(r.v0_u32(), object + 1 + 9 + 1);
    EXPECT_EQ(sfx.calls(), 1u);
    EXPECT_EQ(sfx.arguments(), (std::vector<std::vector<std::uint32_t>> {{0, 0, 1, 0}}));
}

TEST_F(KitTest, FakesAreScriptedWithResultsAndEffects) {
    // The first call gets 0 and the second 0x80240100; further calls repeat the last value.
    auto& create = fake_neighbour(korvalis::address_of::object_create).returns_each({0, 0x80240100u});
    int effects = 0;
    fake_neighbour(korvalis::address_of::play_sfx).instead([&effects](std::uint8_t*, cpu_context* ctx) {
        ++effects;
        ret_u32(ctx, 5);
    });
    // The default behaviour has already stored its own result when this runs, so -1 replaces the 9
    // but the raised kind count remains.
    fake_neighbour(korvalis::address_of::instance_kind_register).then([](std::uint8_t*, cpu_context* ctx) { ret_u32(ctx, 0xFFFFFFFFu); });
    fake_neighbour(korvalis::address_of::instance_kind_register_animation).returns(0);
    image.words(0x80200000u, {1, 2, 3});
    // Scripted results replace the default ones; `then` runs after the default
    // behaviour; `instead` replaces it.
    EXPECT_EQ(call(kit_test_caller, harness::Args().arg(0x80200000u)).v0_u32(), 0u + 0 - 1 + 5);
    EXPECT_EQ(call(kit_test_caller, harness::Args().arg(0x80200000u)).v0_u32(), 0x80240100u + 0 - 1 + 5);
    EXPECT_EQ(call(kit_test_caller, harness::Args().arg(0x80200000u)).v0_u32(), 0x80240100u + 0 - 1 + 5) << "the last result repeats";
    EXPECT_EQ(create.calls(), 3u);
    EXPECT_EQ(effects, 3);
    // The returned -1 hides the default result, so the count in memory is the evidence that `then`
    // did not replace the default behaviour.
    EXPECT_EQ(image.read_s32(rendering::instance_kind_count), 10) << "the default behaviour still ran";
    clear_trace();
    EXPECT_TRUE(trace().empty());
}

TEST_F(KitTest, EveryDescribedNeighbourHasAFakeAndTheyInstallTogether) {
    for (const std::uint32_t a : {korvalis::address_of::boss_group_begin, korvalis::address_of::definitions_prepare_fixed,
             korvalis::address_of::object_create, korvalis::address_of::object_set_animation, korvalis::address_of::object_set_position,
             korvalis::address_of::spawn_pick_position, korvalis::address_of::char_to_font_code, korvalis::address_of::colour_anim_step,
             korvalis::address_of::draw_backdrop_layers, korvalis::address_of::instance_kind_register_animation,
             korvalis::address_of::instance_kind_register, korvalis::address_of::instance_set_link,
             korvalis::address_of::instance_set_rot_y, korvalis::address_of::instance_set_scale, korvalis::address_of::instance_set_visible,
             korvalis::address_of::render_frame_buffers, korvalis::address_of::render_init, korvalis::address_of::render_level_setup,
             korvalis::address_of::render_mode_shaded, korvalis::address_of::render_state_reset, korvalis::address_of::boot_check,
             korvalis::address_of::game_frame_step, korvalis::address_of::game_init, korvalis::address_of::game_state_transition,
             korvalis::address_of::level_start, korvalis::address_of::menu_leave_screen, korvalis::address_of::menu_open_screen,
             korvalis::address_of::resource_cache_get, korvalis::address_of::audio_init, korvalis::address_of::play_sfx}) {
        // A missing fake is reported by routine name, and the loop goes on to the rest of the
        // list.
        EXPECT_NE(harness::find_neighbour(a), nullptr) << harness::routine_name(a);
    }
    fake_all_neighbours();
    // Calling by address goes straight to the installed fake, without a translated routine in
    // between.
    call_at(korvalis::address_of::boot_check);
    call_at(korvalis::address_of::menu_open_screen, harness::Args().arg(0x80076100u).arg(1));
    EXPECT_EQ(trace(), (Lines {"boot_check()", "menu_open_screen(0x80076100, 1)"}));
    // This fake is called directly as a function instead of by guest address, yet it writes to the
    // same trace.
    EXPECT_EQ(harness::fake_aspMain(rdram, 0x80123400u), 1);
    EXPECT_EQ(trace().back(), "aspMain(0x80123400)");
}

TEST_F(KitTest, AManifestImageLandsWhereTheGameStartPutsIt) {
    // The manifest yields both the ROM bytes and the registry entry that describes them; loading
    // then copies the game's part into guest memory.
    const auto built = harness::manifest_image("kit_image");
    harness::load_image(rdram, built.rom);
    // Console address a of the code area is ROM offset a - 0x7FFFF400.
    const auto rom_word = [&](std::uint32_t a) {
        // For example, 0x80001000 is found at ROM offset 0x1C00.
        const std::uint32_t at = a - 0x7FFFF400u;
        // The word is put together from single ROM bytes, high byte first, independently of the
        // image reader it is compared with. Widening before the shift keeps a high byte of 0x80 or
        // more out of the sign bit of an int.
        return std::uint32_t(built.rom.bytes[at]) << 24 | std::uint32_t(built.rom.bytes[at + 1]) << 16 |
            std::uint32_t(built.rom.bytes[at + 2]) << 8 | built.rom.bytes[at + 3];
    };
    for (std::uint32_t a : {tables::digit_table, 0x80001000u, 0x80001004u, 0x8000100Cu, 0x80001100u, files::not_found_format}) {
        EXPECT_EQ(image.read_word(a), rom_word(a)) << std::hex << a;
    }
    // The ASCII codes of the digits 0 to 3.
    EXPECT_EQ(image.read_word(tables::digit_table), 0x30313233u);
    // The manifest may name a game address where a number is expected; the word then holds that
    // address itself.
    EXPECT_EQ(image.read_word(0x80001004u), files::not_found_format) << "a game name as a value";
    EXPECT_EQ(image.read_s32(0x80001008u), -1);
    EXPECT_EQ(image.read_half(0x8000100Cu), 4660);
    // The halfwords are packed: 4660 takes the two bytes at 0x8000100C and this one, -2 in signed
    // form, the next two.
    EXPECT_EQ(image.read_half(0x8000100Eu), 0xFFFE);
    EXPECT_EQ(image.read_f32(0x80001010u), 0.75f);
    // The float before it ends at 0x80001014, so the double starts four bytes later, on an 8-byte
    // boundary.
    EXPECT_EQ(load_f64(rdram, 0x80001018u), 1e10);
    EXPECT_EQ(image.read_string(files::not_found_format), "no file %s");
    EXPECT_EQ(image.read_s32(0x80001100u), -5);
    EXPECT_EQ(image.read_half(0x80001104u), 300);
    // Mixed sizes follow each other without gaps here: a word at 0x80001100, a halfword at
    // 0x80001104, then this byte.
    EXPECT_EQ(image.read_byte(0x80001106u), 0xFF);
    EXPECT_EQ(image.read_half(0x8000110Cu), 65535);
    // Files and raw bytes stay in the ROM.
    const auto& file = built.rom.file("KIT.TXT");
    // The file is found through the offset and size recorded for its name, and its text is
    // compared by length, without a terminator.
    EXPECT_EQ(std::string(built.rom.bytes.begin() + file.rom_offset, built.rom.bytes.begin() + file.rom_offset + file.size), "kit file");
    EXPECT_EQ(built.rom.bytes.at(0x66BEE0 + 3), 0x44);
    // The entry carries the digest of these very bytes. The boot test below writes the same image
    // to a file and expects the ROM selection to accept it.
    EXPECT_EQ(built.entry.rom_hash, built.rom.digest);
}

// ---- Booting a manifest image ------------------------------------------------------

struct EntryView {
    int calls = 0;
    std::uint32_t digit_word = 0;
};
// The entry routine is a plain function that cannot capture test variables, so it reports through
// this global. The boot test clears it before use.
EntryView g_entry;

TALVEX_ROUTINE(kit_test_entry) {
    (void)ctx;
    ++g_entry.calls;
    // Reading the digits from inside the entry shows that the game data was already in memory when
    // the entry ran.
    g_entry.digit_word = load_u32(rdram, tables::digit_table);
}

TEST_F(KitTest, AManifestImageBootsToATestEntry) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    const fs::path folder = fs::temp_directory_path() / ("kit_boot_" + std::to_string(::getpid()));
    fs::create_directories(folder / "app");
    // Registered games and the app folder belong to the whole process, so the state is reset here
    // and once more at the end, for the tests that follow.
    talvex_test::reset_process_owners();
    set_app_folder_path(folder / "app");
    g_entry = {};

    auto built = harness::manifest_image("kit_image");
    // The entry point must be replaced before registration, so that the boot runs the test
    // routine.
    built.entry.entrypoint = kit_test_entry;
    ASSERT_TRUE(register_game(built.entry));
    {
        // The inner block closes the stream, which flushes the file before `select_rom` reads it.
        // Binary mode keeps the bytes unchanged.
        std::ofstream out(folder / "chosen.z64", std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.rom.bytes.data()), static_cast<std::streamsize>(built.rom.bytes.size()));
    }
    ASSERT_EQ(select_rom(folder / "chosen.z64", built.entry.game_id), RomSelectionResult::Good);
    // The start is requested before waiting for it, since both happen on this one thread.
    start_game(built.entry.game_id, "");
    ::testing::internal::CaptureStdout();
    cpu_context ctx;
    const bool done = await_and_boot_game(rdram, &ctx);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done);
    EXPECT_EQ(g_entry.calls, 1);
    EXPECT_EQ(g_entry.digit_word, 0x30313233u) << "the entry sees the manifest's data at its console address";

    quit_program();
    talvex_test::reset_process_owners();
    fs::remove_all(folder);
}

// ---- Display lists as text ----------------------------------------------------------

TEST_F(KitTest, TheFrameSetUpRowsDecodeByName) {
    // The 25 commands every frame's display list starts with, black clear
    // colour, framebuffer 0.
    const std::uint32_t start = 0x80300000u;
    // Two words make one command, so the 50 words here are the 25 commands.
    const std::uint32_t rows[] = {
        0xBC000006,
        0,
        0xBC000406,
        0,
        0x06000000,
        frame::setup_display_lists[0],
        0x06000000,
        frame::setup_display_lists[1],
        0xB7000000,
        0x00000001,
        0xBA000C02,
        0,
        0xBA000E02,
        0x00008000,
        0xFD100000,
        palette::packed_palette,
        0xE8000000,
        0,
        0xF5000100,
        0x07000000,
        0xE6000000,
        0,
        0xF0000000,
        0x073FC000,
        0xE7000000,
        0,
        0xFE000000,
        frame::depth_buffer_physical,
        0xBA001402,
        0x00300000,
        0xFF10013F,
        frame::depth_buffer_physical,
        0xF7000000,
        0xFFFCFFFC,
        0xF64FC3BC,
        0,
        0xE7000000,
        0,
        0xBA001402,
        0x00300000,
        0xFF10013F,
        frame::framebuffers[0] - 0x80000000u,
        0xF7000000,
        0x00010001,
        0xF64FC3BC,
        0,
        0xE7000000,
        0,
        0xBA001402,
        0,
    };
    image.words(start, rows);
    // The two static lists it calls, so that following them shows them too.
    image.words(frame::setup_display_lists[0], {0xE7000000u, 0, 0xB8000000u, 0});
    image.words(frame::setup_display_lists[1], {0xB6000000u, 0x00060000u, 0xB8000000u, 0});
    // The end address is exclusive, 200 bytes after the start, and the last argument makes the
    // decoder follow the called lists.
    const std::string text = harness::display_list_text(rdram, start, start + sizeof rows, true);
    // One decoded name is checked directly, so this holds even while the golden file is being
    // rewritten.
    EXPECT_THAT(text, ::testing::HasSubstr("G_SETOTHERMODE_H G_MDSFT_CYCLETYPE=G_CYC_FILL"));
    harness::expect_golden("frame_setup_rows", text);
}

TEST_F(KitTest, AGoldenMismatchFailsWithADiff) {
    // The comparison itself, also while golden files are being rewritten.
    const char* update = std::getenv("TALVEX_UPDATE_GOLDEN");
    // The value is copied because the pointer from `getenv` may not outlive the change to the
    // environment.
    const std::string saved = update != nullptr ? update : "";
    // With the variable set, the comparison would rewrite the golden file instead of failing.
    platform_testing::unset_environment("TALVEX_UPDATE_GOLDEN");
    // Start and end are equal, so the range has no commands and must decode to empty text, which
    // the last check confirms.
    const std::string text = harness::display_list_text(rdram, 0x80300000u, 0x80300000u);
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The golden file has a tile sync as its first command; a pipe sync is written instead, so
        // exactly that line must differ.
        image.words(0x80300000u, {0xE7000000u, 0, 0xB8000000u, 0});
        // The failure expected here goes into `failures` while the reporter lives, and does not
        // fail this test. The range covers two commands of 8 bytes.
        harness::expect_golden("golden_mismatch_example", harness::display_list_text(rdram, 0x80300000u, 0x80300010u));
    }
    // The environment is put back before the assertions, because a failed ASSERT leaves the test
    // at once. A variable that was unset stays unset instead of becoming empty.
    if (update != nullptr) {
        platform_testing::set_environment("TALVEX_UPDATE_GOLDEN", saved.c_str());
    }
    // This one is fatal because the next line reads entry 0, which must exist.
    ASSERT_EQ(failures.size(), 1);
    // Lines with a minus come from the golden file, lines with a plus from the decoded list.
    EXPECT_THAT(failures.GetTestPartResult(0).message(),
        ::testing::HasSubstr("- E8000000 00000000  G_RDPTILESYNC\n+ E7000000 00000000  G_RDPPIPESYNC\n"));
    EXPECT_TRUE(text.empty());
}

} // namespace
