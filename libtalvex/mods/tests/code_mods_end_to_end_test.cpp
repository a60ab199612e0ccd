// Code mods from start to finish on the small test game: mod_a (assembled
// MIPS, or the same mod as an offline library) and mod_b are loaded at
// 0x81000000, their imports bind, mod_a's function runs in place of a game
// function, both mods' hooks run around a regenerated game function, an
// event reaches its callback; the undo, and loads that fail on a replacement
// conflict or after regeneration wrote its jumps, leave every game function
// as it was built.
#include "code_mod_fixture.h"
#include "routine_entry.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace talvex_test;
using modtools::CodeModSideTable;
using modtools::ModJson;
using talvex::mods::CodeModLoadError;
using talvex::mods::ModLoadError;
using ::testing::IsEmpty;

modtools::SymbolFileBuilder mod_a_symbols() {
    CodeModSideTable side;
    side.dependencies = {"*", ".", "mod_b"};
    side.imports = {{"game_export", "*"}, {"b_value", "mod_b"}};
    side.events = {"ping"};
    side.game_functions = {{"game_f0", game_rom, f0_vram - game_ram}};
    side.exports = {"fire"};
    side.callbacks = {{".", "ping", "on_ping"}};
    side.replacements = {{"replace_fn", game_rom, replaced_vram, 0}};
    side.hooks = {{"entry_hook", game_rom, hooked_vram, 0}, {"return_hook", game_rom, hooked_vram, 1}};
    return modtools::symbols_from_object(CodeModFixture::fixture("mod_a.o"), side);
}

modtools::SymbolFileBuilder mod_b_symbols() {
    CodeModSideTable side;
    side.exports = {"b_value"};
    side.hooks = {{"b_entry_hook", game_rom, hooked_vram, 0}, {"b_return_hook", game_rom, hooked_vram, 1}};
    return modtools::symbols_from_object(CodeModFixture::fixture("mod_b.o"), side);
}

ModJson mod_a_manifest() {
    return ModJson("mod_a").set("dependencies", nlohmann::json::array({"mod_b:1.0.0"}));
}

class CodeModsEndToEnd : public CodeModFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool offline() const { return GetParam(); }

    // mod_a (live or offline), then mod_b, in that mod order.
    void add_both_mods() {
        if (offline()) {
            modtools::write_zip_mod(mods_folder() / "mod_a.offline.ntm", [] {
                modtools::ModFiles files = mod_a_symbols().files();
                files.emplace_back("mod.json", mod_a_manifest().text());
                return files;
            }());
            fs::copy_file(fixture(library_file("mod_a.offline")), mods_folder() / library_file("mod_a.offline"));
        } else {
            code_mod(mod_a_manifest(), mod_a_symbols());
        }
        code_mod(ModJson("mod_b"), mod_b_symbols());
        open_mods();
        context().set_mod_index("korvalis64", "mod_a", 0);
        context().set_mod_index("korvalis64", "mod_b", 1);
    }
    const talvex::mods::ModHandle& mod(const std::string& id) { return context().get_opened_mods()[index_of(id)]; }
};

TEST_P(CodeModsEndToEnd, ModsRunInPlaceOfAndAroundGameFunctions) {
    add_both_mods();
    ASSERT_THAT(load(), IsEmpty());

    // Placed from 0x81000000 in loading order, every function registered.
    const std::size_t first = context().get_loaded_code_mods().front();
    EXPECT_EQ(context().get_opened_mods()[first].section_load_addresses.front(), 0x81000000u);
    const talvex::mods::ModHandle& a = mod("mod_a");
    const std::uint32_t fire_address = a.section_load_addresses[0] + 0x88;
    talvex::mods::GenericFunction fire;
    ASSERT_TRUE(a.find_export_function("fire", fire));
    EXPECT_EQ(get_function(static_cast<std::int32_t>(fire_address)), talvex::mods::function_pointer(fire));

    // The replaced function: game_export (5) + mod_b's b_value (7) + the
    // game's f0 (10) + 100.
    EXPECT_EQ(run(game_function(replaced_vram)), 122);
    EXPECT_EQ(run(game_function(f0_vram)), 10);

    // Entry hooks in mod order, return hooks in reverse, the result unchanged.
    set_word(trace_address, 0);
    EXPECT_EQ(run(game_function(hooked_vram)), 30);
    EXPECT_EQ(word(trace_address), 1234u);

    // The event reaches mod_a's callback, which reads the counter fire
    // raised through a relocated pointer.
    set_word(mark_address, 0);
    run(talvex::mods::function_pointer(fire));
    EXPECT_EQ(word(a.section_load_addresses[1] + 4), 1u);
    EXPECT_EQ(word(mark_address), 77u);

    context().reset_loaded_mods();
    expect_game_untouched();
    ASSERT_THAT(load(), IsEmpty()); // a new load may run after the undo
    EXPECT_EQ(run(game_function(replaced_vram)), 122);
}

TEST_P(CodeModsEndToEnd, ReplacementConflictUndoesEverything) {
    add_both_mods();
    code_mod(ModJson("mod_c"), word_mod({{jr_ra, li_v0(1)}}).replacement(0, game_rom, replaced_vram));
    open_mods();
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ModLoadError::FailedToLoadCode);
    EXPECT_EQ(errors[0].detail, code_text(CodeModLoadError::ModConflict, "mod_a"));
    expect_game_untouched();
}

TEST_P(CodeModsEndToEnd, FailureAfterRegenerationWroteItsJumpsUndoesThem) {
    // The patch code of the patched function branches out of itself: it
    // cannot be translated, after the hooked game function has been.
    register_game_code({0x10000040u, nop});
    add_both_mods();
    code_mod(ModJson("mod_p"), word_mod({{jr_ra, nop}}).hook(0, game_rom, patched_vram));
    open_mods();
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "");
    EXPECT_EQ(errors[0].detail, talvex::mods::code_mod_load_error_to_string(CodeModLoadError::InternalError));
    expect_game_untouched();
    EXPECT_THAT(context().get_regenerated_entries(), IsEmpty());
}

// A hooked game function that calls another game function: the regenerated
// code reaches the callee through the run-time lookup (the body translated
// again holds only the hooked function), runs the hook and returns the
// callee's result plus one, as the function built ahead of time does.
TEST_F(CodeModFixture, AHookedFunctionThatCallsAnotherRunsWithItsHook) {
    // The hook writes 77 to the mark word.
    code_mod(ModJson("mod_h"),
        word_mod({{
                     0x3C018030u, // lui at, 0x8030
                     0x2408004Du, // addiu t0, zero, 77
                     0xAC280004u, // sw t0, 4(at)
                     jr_ra,
                     nop,
                 }})
            .hook(0, game_rom, caller_vram));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    set_word(mark_address, 0);
    EXPECT_EQ(run(game_function(caller_vram)), 11);
    EXPECT_EQ(word(mark_address), 77u);
}

// A load in which no mod replaced a game function does not refuse a second
// one: the second starts from a clean slate, so the first load's hooks (whose
// code went with the code handles the second load replaced) do not run
// beside the new ones.
class CodeModsLoadedTwice : public CodeModFixture {};

TEST_F(CodeModsLoadedTwice, OnlyTheSecondLoadsHooksRun) {
    code_mod(ModJson("mod_b"), mod_b_symbols());
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    ASSERT_THAT(context().get_patched_funcs(), IsEmpty()) << "hooks only: nothing refuses the second load";
    ASSERT_THAT(load(), IsEmpty());

    set_word(trace_address, 0);
    EXPECT_EQ(run(game_function(hooked_vram)), 30);
    EXPECT_EQ(word(trace_address), 23u) << "mod_b's entry hook (2), then its return hook (3), once each";
    ASSERT_EQ(talvex::mods::hook_slot_count(), 2u);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(talvex::mods::get_hook_slot(slot).callbacks.size(), 1u) << "slot " << slot;
    }

    context().reset_loaded_mods();
    expect_game_untouched();
}

INSTANTIATE_TEST_SUITE_P(LiveAndOffline, CodeModsEndToEnd, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Offline" : "Live"; });

// Every host entry of the game's code and patch sections is a routine whose
// first 16 bytes are the no-ops a redirection overwrites.
TEST(GameRoutines, StartWithSixteenNoOpBytes) {
    EXPECT_TRUE(talvex_test::is_no_op_entry(routine_padding()));
    for (const GameRoutine& routine : game_routines()) {
        EXPECT_EQ(talvex::mods::read_entry(routine.function), routine_padding()) << std::hex << routine.vram;
    }
}

} // namespace
