/*
 * Checks how translated routines are found by guest address. Section tables, patches and exports
 * are registered first, init_overlays prepares the lookup, load_overlays adds the functions of
 * sections that lie wholly in a ROM range, and get_function reads the result. All of this lives in
 * state shared by the process, so the fixture resets it around each test. A failed get_function
 * ends the process, so those checks run in a death test's child and the test body carries on. The
 * tests without the fixture cover status register writes and calls that exit.
 */
#include "talvex/core_state.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace talvex;

// Small routines that say which one ran.
TALVEX_ROUTINE(test_entry) { ret_s32(ctx, 1); (void)rdram; }
TALVEX_ROUTINE(test_second) { ret_s32(ctx, 2); (void)rdram; }
TALVEX_ROUTINE(test_other_section) { ret_s32(ctx, 3); (void)rdram; }
// Returns 1 just as test_entry does, so the tests recognise it by its pointer and not by running
// it.
TALVEX_ROUTINE(test_patch) { ret_s32(ctx, 1); (void)rdram; }
TALVEX_ROUTINE(test_replacement) { ret_s32(ctx, 9); (void)rdram; }

// Passes a null rdram, so only routines that leave guest memory alone may be run through here.
int run_routine(translated_func* f) {
    cpu_context ctx;
    f(nullptr, &ctx);
    return static_cast<int>(ctx.r[r_v0]);
}

class OverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the registrations below, which would otherwise add to what an earlier
        // test in the same process left behind.
        talvex::test_hooks::reset_core_state();
        // Registered out of ROM order on purpose: init_overlays sorts them.
        sections_ = {
            section_table_entry {0x200000, 0x80400000u, 0x100, other_funcs_.data(), other_funcs_.size(), nullptr, 0, 1},
            section_table_entry {0x1000, 0x80000400u, 0x6F040, game_funcs_.data(), game_funcs_.size(), nullptr, 0, 0},
        };
        overlays::register_overlays(code_section_table {sections_.data(), sections_.size(), 3}, overlay_index_.data(), 1);
        overlays::register_patches(patch_code_.data(), patch_code_.size(), &patch_section_, 1);
    }
    // Runs before the fixture's arrays are destroyed, so the registry is cleared while the tables
    // it was given still exist.
    void TearDown() override { talvex::test_hooks::reset_core_state(); }

    // Each entry is a routine, its offset in the section and its size: test_second at 0x40 is
    // found at 0x80000400 + 0x40 = 0x80000440 once the section is loaded.
    std::array<func_entry, 2> game_funcs_ {func_entry {test_entry, 0, 0x40}, func_entry {test_second, 0x40, 0x20}};
    std::array<func_entry, 1> other_funcs_ {func_entry {test_other_section, 0x10, 0x10}};
    std::array<func_entry, 1> patch_funcs_ {func_entry {test_patch, 0, 8}};
    std::array<std::uint8_t, 8> patch_code_ {0x03, 0xE0, 0x00, 0x08, 0x24, 0x02, 0x00, 0x01};
    section_table_entry patch_section_ {0, 0x80801000u, 8, patch_funcs_.data(), 1, nullptr, 0, 2};
    std::array<section_table_entry, 2> sections_ {};
    std::array<std::uint32_t, 1> overlay_index_ {0xFFFFFFFFu};
};

// init_overlays alone makes patch functions findable; functions of game sections wait for
// load_overlays.
TEST_F(OverlaysTest, PatchFunctionIsCallableBeforeTheGameLoads) {
    init_overlays();
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80801000u)), &test_patch);
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80000400u)), ::testing::ExitedWithCode(1), "Failed to find function at 0x80000400");
}

TEST_F(OverlaysTest, LoadMakesWholeFunctionEntriesFindable) {
    init_overlays();
    // The range runs from ROM 0x1000 to 0x101000 and the game section ends at 0x1000 + 0x6F040 =
    // 0x70040, so it fits whole.
    load_overlays(0x1000, static_cast<std::int32_t>(0x80000400u), 0x100000);
    EXPECT_EQ(run_routine(get_function(static_cast<std::int32_t>(0x80000400u))), 1);
    EXPECT_EQ(run_routine(get_function(static_cast<std::int32_t>(0x80000440u))), 2);
    EXPECT_EQ(overlays::section_addresses()[0], 0x80000400u);
    // The section at ROM 0x200000 lies outside the range and stays unloaded.
    EXPECT_EQ(overlays::section_addresses()[1], 0x80400000u);
    // The address table already holds a section's linked address before any load, so only a lookup
    // shows that the section is not loaded.
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80400010u)), ::testing::ExitedWithCode(1), "Failed to find function");
    // An address inside a function is no entry.
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80000404u)), ::testing::ExitedWithCode(1), "Failed to find function at 0x80000404");
}

TEST_F(OverlaysTest, LoadAtAnotherAddressAndReinitForgetsIt) {
    init_overlays();
    // The size equals the section's 0x100 exactly, which still counts as whole. Its function at
    // offset 0x10 moves with the load address, to 0x80500010.
    load_overlays(0x200000, static_cast<std::int32_t>(0x80500000u), 0x100);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(0x80500010u)), &test_other_section);
    EXPECT_EQ(overlays::section_addresses()[1], 0x80500000u);
    init_overlays();
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80500010u)), ::testing::ExitedWithCode(1), "Failed to find function");
}

TEST_F(OverlaysTest, PartialRangeLoadsNothingOfASection) {
    init_overlays();
    // Four bytes short of the section's 0x6F040. test_entry's own 0x40 bytes lie inside the range,
    // yet it is not added.
    load_overlays(0x1000, static_cast<std::int32_t>(0x80000400u), 0x6F03C);
    EXPECT_EXIT(get_function(static_cast<std::int32_t>(0x80000400u)), ::testing::ExitedWithCode(1), "Failed to find function");
}

TEST_F(OverlaysTest, SectionAccessorsAfterSorting) {
    init_overlays();
    // Sorted by ROM address: the game section is position 0.
    EXPECT_EQ(overlays::get_section_ram_addr(0), 0x80000400u);
    EXPECT_EQ(get_function_by_section_offset(0, 0x40), &test_second);
    // 0x44 falls inside test_second, which covers 0x40 to 0x5F. Unlike get_function, this lookup
    // answers a miss with null, also for an offset at the section's end or a section number past
    // the table.
    EXPECT_EQ(get_function_by_section_offset(0, 0x44), nullptr);
    EXPECT_EQ(get_function_by_section_offset(0, 0x6F040), nullptr);
    EXPECT_EQ(get_function_by_section_offset(7, 0), nullptr);
    // Works without a load: the address is taken relative to the linked one, 0x80400010 -
    // 0x80400000 = 0x10. The ROM address must be a section's start; 0x2000 lies within the game
    // section and finds nothing.
    EXPECT_EQ(overlays::get_function_by_section_rom(0x200000, 0x80400010u), &test_other_section);
    EXPECT_EQ(overlays::get_function_by_section_rom(0x2000, 0x80400010u), nullptr);
    func_entry e {};
    EXPECT_TRUE(overlays::find_patch_section_function(0, 0, &e));
    EXPECT_EQ(e.func, &test_patch);
    EXPECT_FALSE(overlays::find_patch_section_function(1, 0, &e));
    EXPECT_EQ(get_patch_section_ram_addr(0), 0x80801000u);
    EXPECT_EQ(get_patch_section_ram_addr(1), 0xFFFFFFFFu);
    EXPECT_EQ(overlays::get_patch_section_rom_addr(5), 0xFFFFFFFFu);
    EXPECT_EQ(overlays::get_patch_section_function(0, 1), nullptr);
    EXPECT_EQ(overlays::get_section_relocs(9).first, nullptr);
    // This section was registered first, but the map gives its place after sorting.
    EXPECT_EQ(overlays::get_code_sections_by_rom().at(0x200000), 1);
    EXPECT_TRUE(overlays::get_patched_function_map().empty());
}

TEST_F(OverlaysTest, ManualPatchSymbols) {
    // The entry with a null function ends the list. These symbols are looked up by full address
    // where other sections take an offset.
    const overlays::manual_patch_symbol list[] = {{0x8F000010u, test_replacement}, {0, nullptr}};
    overlays::register_manual_patch_symbols(list);
    init_overlays();
    EXPECT_EQ(get_function_by_section_offset(manual_patch_symbol_section, 0x8F000010u), &test_replacement);
    EXPECT_EQ(get_function_by_section_offset(manual_patch_symbol_section, 0x90000000u), nullptr);
    const overlays::manual_patch_symbol dup[] = {{0x8F000010u, test_entry}, {0, nullptr}};
    // The message is matched as a regular expression, hence the escaped parentheses. A repeated
    // address is fatal even with a different routine.
    EXPECT_EXIT(overlays::register_manual_patch_symbols(dup), ::testing::ExitedWithCode(1),
        "Duplicate manual patch symbol address \\(syms.ld\\)!\nExiting with exit status '1'. Function talvex::overlays::register_manual_patch_symbols");
}

TEST_F(OverlaysTest, LaterAddReplacesEarlier) {
    init_overlays();
    overlays::add_loaded_function(static_cast<std::int32_t>(0x81000000u), test_entry);
    overlays::add_loaded_function(static_cast<std::int32_t>(0x81000000u), test_replacement);
    EXPECT_EQ(run_routine(get_function(static_cast<std::int32_t>(0x81000000u))), 9);
}

TEST_F(OverlaysTest, ManyFunctionsStayFindable) {
    init_overlays();
    for (std::uint32_t i = 0; i < 20000; ++i) {
        // Neighbours four bytes apart alternate between two routines, so a lookup that lands one
        // entry off is noticed.
        overlays::add_loaded_function(static_cast<std::int32_t>(0x81000000u + 4 * i), (i & 1) ? test_entry : test_second);
    }
    for (std::uint32_t i = 0; i < 20000; ++i) {
        ASSERT_EQ(get_function(static_cast<std::int32_t>(0x81000000u + 4 * i)), (i & 1) ? &test_entry : &test_second);
    }
}

TEST_F(OverlaysTest, PatchCodeIsWrittenInConsoleByteOrder) {
    auto mem = GuestMemory::reserve();
    ASSERT_TRUE(mem);
    overlays::read_patch_code(mem.rdram(), patch_code_address);
    // The bytes 03 E0 00 08 read back as 0x03E00008, first byte most significant, while
    // get_patch_code hands out the bytes as registered.
    EXPECT_EQ(load_u32(mem.rdram(), 0x80801000u), 0x03E00008u);
    EXPECT_EQ(load_u32(mem.rdram(), 0x80801004u), 0x24020001u);
    const auto [code, size] = overlays::get_patch_code();
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(code[0], 0x03);
}

TEST(Cop0, StatusWrites) {
    cpu_context ctx;
    auto* base = reinterpret_cast<std::uint8_t*>(&ctx);
    cop0_status_write(&ctx, 0x04000000u);
    EXPECT_EQ(ctx.fr_mode, 1);
    // f_odd points into the context itself. The offsets 264 and 260 tie this test to the field
    // layout of cpu_context.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.f_odd), base + 264);
    cop0_status_write(&ctx, 0x04000000u); // the same value again changes nothing
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(cop0_status_read(&ctx), 0x04000000u);
    cop0_status_write(&ctx, 0);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.f_odd), base + 260);
    // The status is 0 by now, so bit 0 is the only change, and changing it ends the process.
    EXPECT_EXIT(cop0_status_write(&ctx, 1), ::testing::ExitedWithCode(1), "");
}

TEST(ExceptionalPaths, SwitchErrorAndBreakExitWithStatusOne) {
    EXPECT_EXIT(switch_error("func_80001000", 0x80001234u, 0x8007F000u), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(do_break(0x80001238u), ::testing::ExitedWithCode(1), "");
}

// ---- Export registry ----------------------------------------------------

void mod_indexed(std::uint8_t*, cpu_context* ctx, std::uint64_t mod) { ctx->r[r_v0] = mod; }
void mod_indexed_other(std::uint8_t*, cpu_context*, std::uint64_t) {}

TEST_F(OverlaysTest, FirstExportWinsAndTablesAreSeparate) {
    overlays::register_export("talvex_alloc", test_entry);
    // The opposite of add_loaded_function, where the later entry wins.
    overlays::register_export("talvex_alloc", test_second);
    EXPECT_EQ(overlays::find_export("talvex_alloc"), &test_entry);
    overlays::register_export_with_mod_index("talvex_get_config_u32", mod_indexed);
    overlays::register_export_with_mod_index("talvex_get_config_u32", mod_indexed_other);
    EXPECT_EQ(overlays::find_export_with_mod_index("talvex_get_config_u32"), &mod_indexed);
    EXPECT_EQ(overlays::find_export("talvex_get_config_u32"), nullptr);
    EXPECT_EQ(overlays::find_export_with_mod_index("talvex_alloc"), nullptr);
    EXPECT_EQ(overlays::find_export("missing"), nullptr);
}

TEST_F(OverlaysTest, PatchFunctionExportsAndGameEvents) {
    const overlays::patch_function_export list[] = {{"patch_ret1", 0x80801000u}, {nullptr, 0}};
    overlays::register_patch_function_exports(list);
    EXPECT_EQ(overlays::find_export("patch_ret1"), &test_patch);
    // 0x80801004 is inside the eight bytes of test_patch but not its start, so the export is
    // refused and the process exits.
    const overlays::patch_function_export bad[] = {{"nowhere", 0x80801004u}, {nullptr, 0}};
    EXPECT_EXIT(overlays::register_patch_function_exports(bad), ::testing::ExitedWithCode(1), "0x80801004, which is no patch function");

    const char* const empty[] = {nullptr};
    overlays::register_game_events(empty);
    EXPECT_EQ(overlays::get_game_event_count(), 0u);
    EXPECT_EQ(overlays::get_game_event_index("anything"), -1);
    // The repeated name keeps its first index and takes no new one, so the count is 2.
    const char* const events[] = {"on_frame", "on_level", "on_frame", nullptr};
    overlays::register_game_events(events);
    EXPECT_EQ(overlays::get_game_event_index("on_frame"), 0);
    EXPECT_EQ(overlays::get_game_event_index("on_level"), 1);
    EXPECT_EQ(overlays::get_game_event_count(), 2u);
}

} // namespace
