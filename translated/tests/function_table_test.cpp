// The game's function table, its registration and its game entry.
#include "harness/harness.h"

#include "translated/game.h"
#include "translated/game/routines.h"

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace talvex;

class FunctionTableTest : public harness::TranslatedTest {};

// Its body touches neither memory nor context, so whatever registers hold after calling it comes
// from the call machinery alone. EmptyRoutinesChangeNothing uses that result as its baseline
// instead of assuming fixed register values.
TALVEX_ROUTINE(reference_nothing) {
    (void)rdram;
    (void)ctx;
}

// Walks the whole table and looks each entry up again by its address, which is the section's link
// address plus the entry's offset. The lookup takes a signed 32-bit address, so one in the
// 0x80000000 range is passed as a negative number. An empty table is rejected first, since the
// loop would then pass without checking anything.
TEST_F(FunctionTableTest, EveryRoutineIsFoundAtItsConsoleAddress) {
    const auto funcs = korvalis::translated_functions();
    ASSERT_FALSE(funcs.empty());
    for (const func_entry& e : funcs) {
        const std::uint32_t address = korvalis::code_link_address + e.offset;
        EXPECT_EQ(get_function(static_cast<std::int32_t>(address)), e.func) << std::hex << address;
    }
    // Spot checks against the lists: a routine from each end of the base range.
    EXPECT_EQ(get_function(static_cast<std::int32_t>(korvalis::address_of::fatal_report)), fatal_report);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(korvalis::address_of::mem_move)), mem_move);
}

// A forwarder calls whatever stands at its routine's address: the routine
// itself, or a stand-in put there (by a test, or a mod's replacement).
TEST_F(FunctionTableTest, ForwardersCallWhatStandsAtTheAddress) {
    image.string(0x80100000u, "four");
    EXPECT_EQ(call(korvalis::by_address::game_strlen, harness::Args().arg(0x80100000u)).v0(), 4);
    fake(korvalis::address_of::game_strlen, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 99); });
    EXPECT_EQ(call(korvalis::by_address::game_strlen, harness::Args().arg(0x80100000u)).v0(), 99);
    EXPECT_EQ(call(game_strlen, harness::Args().arg(0x80100000u)).v0(), 4) << "a direct call stays direct";
}

// Strictly rising offsets prove order and distinctness in one comparison, as two equal neighbours
// would fail it too. Counting from 1 keeps `i - 1` in range and skips tables of fewer than two
// entries. Offsets must be multiples of 4 because MIPS instructions are four bytes wide.
TEST_F(FunctionTableTest, EntriesAreSortedDistinctAndInsideTheSection) {
    const auto funcs = korvalis::translated_functions();
    for (std::size_t i = 1; i < funcs.size(); ++i) {
        EXPECT_LT(funcs[i - 1].offset, funcs[i].offset);
    }
    for (const func_entry& e : funcs) {
        EXPECT_LT(e.offset, korvalis::code_size);
        EXPECT_EQ(e.offset % 4, 0u);
    }
}

TEST_F(FunctionTableTest, PatchFunctionReturnsOneAndItsCodeIsInGuestMemory) {
    const auto r = call_at(korvalis::patch_link_address);
    EXPECT_EQ(r.v0(), 1);
    // jr ra; addiu v0, zero, 1 — read as the console reads instruction words.
    EXPECT_EQ(image.read_word(korvalis::patch_link_address), 0x03E00008u);
    // The load of v0 follows the jump because it sits in the branch delay slot: the CPU executes
    // it before control reaches the caller, so the routine returns 1.
    EXPECT_EQ(image.read_word(korvalis::patch_link_address + 4), 0x24020001u);
}

TEST_F(FunctionTableTest, SectionRecordsMatchTheGame) {
    func_entry e {};
    // Sections are searched by offset, not address, hence the subtraction of the link address. The
    // assertion stops the test here on failure, because `e` would not hold a found entry.
    ASSERT_TRUE(overlays::find_section_function(0, korvalis::address_of::game_strchr - korvalis::code_link_address, &e));
    EXPECT_EQ(e.func, game_strchr);
    EXPECT_EQ(overlays::get_section_ram_addr(0), korvalis::code_link_address);
    EXPECT_EQ(overlays::section_address_count(), 1u);
    EXPECT_EQ(overlays::section_addresses()[0], korvalis::code_link_address) << "loaded at its link address";
    EXPECT_EQ(overlays::get_code_sections_by_rom().count(0x1000u), 1u);
    EXPECT_EQ(get_patch_section_ram_addr(0), 0x80801000u);
    ASSERT_NE(overlays::get_patch_section_function(0, 0), nullptr);
    // Eight bytes are the two instruction words that the previous test reads at the patch address.
    // The null check above must come first, as this line dereferences the result.
    EXPECT_EQ(overlays::get_patch_section_function(0, 0)->rom_size, 8u);
    EXPECT_EQ(overlays::get_game_event_count(), 0u);
    EXPECT_TRUE(overlays::get_patched_function_map().empty());
}

TEST_F(FunctionTableTest, GameEntryValues) {
    const talvex::GameEntry e = korvalis::game_entry();
    EXPECT_EQ(e.rom_hash, korvalis::expected_rom_digest);
    EXPECT_EQ(e.internal_name, "KORVALIS-64");
    EXPECT_EQ(e.display_name, "Korvalis 64");
    EXPECT_EQ(e.game_id, "korvalis64.us");
    EXPECT_EQ(e.mod_game_id, "korvalis64");
    EXPECT_EQ(e.save_type, 0u);
    EXPECT_TRUE(e.thumbnail.empty());
    EXPECT_EQ(e.rom_name_flag, 1u);
    // The 64-bit, sign-extended form of the 32-bit address 0x80000400: bit 31 is set, so the upper
    // half is all ones.
    EXPECT_EQ(e.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(e.thread_create_callback, nullptr);
    EXPECT_EQ(e.on_init_callback, nullptr);
    // The entry routine is whatever the table holds at the section's first
    // address (none until the boot code is listed).
    translated_func* at_entry = nullptr;
    // Offsets are distinct, so at most one entry can match. With no match `at_entry` stays null,
    // and the entry point is then expected to be null as well.
    for (const func_entry& f : korvalis::translated_functions()) {
        if (f.offset == 0) {
            at_entry = f.func;
        }
    }
    EXPECT_EQ(e.entrypoint, at_entry);
}

// The registry outlives a single test, so it is reset first to make the expected count of one
// independent of earlier registrations, and again at the end so that later tests don't find this
// game.
TEST_F(FunctionTableTest, TheRegistryHoldsTheOneGame) {
    talvex::test_hooks::reset_core_state();
    talvex::register_game(korvalis::game_entry());
    const auto games = talvex::registered_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].game_id, "korvalis64.us");
    EXPECT_NE(talvex::find_game("korvalis64.us"), nullptr);
    EXPECT_EQ(talvex::registered_mod_game_ids(), std::vector<std::string> {"korvalis64"}) << "the name the command line uses";
    talvex::test_hooks::reset_core_state();
}

// Empty routines: each returns with registers and the stack as they were.
TEST_F(FunctionTableTest, EmptyRoutinesChangeNothing) {
    namespace address_of = korvalis::address_of;
    const std::uint32_t empty[] = {
        address_of::defload_hook_nop, address_of::defload_nop, address_of::definst_nop, address_of::debug_flush_nop,
        address_of::pause_notify_nop, address_of::init_defs_done_nop, address_of::level_start_nop,
        address_of::menu_item_change_nop, address_of::sfx_positional_nop, address_of::sfx_hook_nop,
        address_of::clock_init_nop_a, address_of::clock_init_nop_b, address_of::clock_nop_c,
        address_of::fade_init_nop_a, address_of::fade_init_nop_b, address_of::input_records_nop,
        address_of::camera_init_nop, address_of::input_init_nop, address_of::wave_step_nop_a,
        address_of::wave_step_nop_b, address_of::frame_submit_nop, address_of::glyph_draw_nop,
        address_of::line_draw_nop, address_of::frame_debug_nop, address_of::file_helper_nop, address_of::sfx_init_nop,
        address_of::unused_nop_800360A0, address_of::unused_nop_8003BF5C, address_of::unused_nop_8003BF74,
        address_of::unused_nop_8003BF8C, address_of::unused_nop_8003C5DC, address_of::unused_nop_8003C5FC,
        address_of::unused_nop_8003C614, address_of::unused_nop_8003C61C, address_of::heap_unused_nop,
        address_of::unused_nop_80050300,
    };
    std::set<translated_func*> distinct;
    // Distinct non-zero values make a cleared, swapped or overwritten argument visible in the
    // comparison.
    const harness::Args args = harness::Args().arg(0x11u).arg(0x22u).arg(0x33u).arg(0x44u).arg(0x55u);
    for (std::uint32_t address : empty) {
        // The state a routine that does nothing at all leaves behind.
        const auto reference = call(reference_nothing, args);
        // The snapshot covers 256 bytes on either side of the stack top. It is taken after the
        // reference call, so anything that call leaves on the stack is already part of it.
        const auto stack_before = image.read_bytes(harness::stack_top - 256, 512);
        const auto r = call_at(address, args);
        EXPECT_EQ(std::memcmp(r.ctx.r, reference.ctx.r, sizeof r.ctx.r), 0) << std::hex << address;
        EXPECT_EQ(image.read_bytes(harness::stack_top - 256, 512), stack_before) << std::hex << address;
        distinct.insert(get_function(static_cast<std::int32_t>(address)));
    }
    // The set drops duplicates, so its size equals the list's only if no two addresses lead to the
    // same function. An address listed twice would fail here too.
    EXPECT_EQ(distinct.size(), std::size(empty));
}

} // namespace
