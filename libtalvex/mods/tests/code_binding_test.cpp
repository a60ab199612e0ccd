// Binding code mods through the whole load: imports from the base game, from
// a mod itself and its native libraries, stubs for exports that receive the
// calling mod, imports and callbacks of optional dependencies that are not
// loaded, and every way a replacement can be refused; then hooks: slots, the
// game functions translated again, and what cannot be hooked.
#include "code_mod_fixture.h"

#include "talvex/mods/hook_regeneration.h"

#include "nucleon/threads.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace talvex_test;
using modtools::ModJson;
using modtools::SymbolReloc;
using talvex::mods::CodeModLoadError;
using talvex::mods::ModLoadError;
using talvex::mods::ModLoadErrorRecord;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Calls import `index` and returns what it returned.
std::vector<std::uint32_t> call_import() {
    // The jal is the third word, so its relocation lies 8 bytes into the function, which
    // import_call relies on. The nop fills the delay slot of the jal, and the last word runs in
    // that of jr_ra, before the return takes effect.
    return {0x27BDFFE8u, 0xAFBF0014u, jal_zero, nop, 0x8FBF0014u, jr_ra, 0x27BD0018u};
}
SymbolReloc import_call(std::uint32_t function_offset, std::uint32_t import) {
    // A calling function is 28 bytes long, so the second one in a mod starts at 28 and its
    // relocation lies at 36. Adding words before the jal in call_import means changing the 8 as
    // well.
    return SymbolReloc {function_offset + 8, 4, import, modtools::import_target};
}
// A mod whose function n (n < imports) calls import n, then the extra
// functions; its relocations listed last to first when `reversed`.
modtools::SymbolFileBuilder importer_with_relocs(
    std::size_t imports, const std::vector<std::vector<std::uint32_t>>& extra = {}, bool reversed = false) {
    std::vector<std::uint32_t> words;
    std::vector<modtools::SymbolFunction> records;
    std::vector<SymbolReloc> relocs;
    // The calling functions come first, so function n pairs with import n and the extra functions
    // start at the index equal to the number of imports: with two imports, the first extra is
    // function 2.
    std::vector<std::vector<std::uint32_t>> functions(imports, call_import());
    functions.insert(functions.end(), extra.begin(), extra.end());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const auto offset = static_cast<std::uint32_t>(words.size() * 4);
        records.push_back({offset, static_cast<std::uint32_t>(functions[i].size() * 4)});
        if (i < imports) {
            relocs.push_back(import_call(offset, static_cast<std::uint32_t>(i)));
        }
        words.insert(words.end(), functions[i].begin(), functions[i].end());
    }
    if (reversed) {
        std::reverse(relocs.begin(), relocs.end());
    }
    return modtools::SymbolFileBuilder().section(
        modtools::SymbolSection {.address = 0x80100000u, .bytes = modtools::big_endian_words(words), .functions = records, .relocs = relocs});
}

// Writes 7 to the trace word.
const std::vector<std::uint32_t> mark_trace {0x3C088030u, 0x24090007u, jr_ra, 0xAD090000u};

// The fakes return values in separate ranges through r2, the MIPS return register v0, so a result
// tells which export ran and, for the indexed ones, for which mod: 2001 means indexed_only called
// by the mod at index 1.
void plain_both(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = 111;
}
void plain_other(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = 222;
}
void indexed_both(std::uint8_t*, cpu_context* ctx, std::uint64_t mod_index) {
    ctx->r[2] = 1000 + mod_index;
}
void indexed_only(std::uint8_t*, cpu_context* ctx, std::uint64_t mod_index) {
    ctx->r[2] = 2000 + mod_index;
}

// The game thread's end, as the runtime signals it to code on its stack.
void end_thread(std::uint8_t*, cpu_context*) {
    throw nucleon::thread_terminated();
}

class Binding : public CodeModFixture {
protected:
    // Call this only after a load without errors, because the code handle is used unchecked. The
    // mod is found by id, so tests need not know its place in the opened list; index is the
    // function's place in the mod's symbol file.
    translated_func* mod_function(const std::string& id, std::size_t index) {
        return talvex::mods::function_pointer(context().get_opened_mods()[index_of(id)].code_handle->get_function_handle(index));
    }
};

TEST_F(Binding, GameImportsPreferThePlainExportAndEachImportGetsItsOwnStub) {
    talvex::overlays::register_export("both", plain_both);
    // The same name is registered in both forms: 111 shows that the plain one was bound, where the
    // indexed one would give 1000 or more.
    talvex::overlays::register_export_with_mod_index("both", indexed_both);
    talvex::overlays::register_export_with_mod_index("indexed_only", indexed_only);
    code_mod(ModJson("mod_x"), importer_with_relocs(3).dependency("*").import("both", 0).import("indexed_only", 0).import("indexed_only", 0));
    code_mod(ModJson("mod_y"), importer_with_relocs(1).dependency("*").import("indexed_only", 0));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(run(mod_function("mod_x", 0)), 111);
    // Functions 1 and 2 reach one export through separate imports, and mod_y imports it too. Each
    // call must pass the index of the mod it came from, so a stub shared between the mods would
    // give one of them the wrong number.
    EXPECT_EQ(run(mod_function("mod_x", 1)), 2000 + static_cast<int>(index_of("mod_x")));
    EXPECT_EQ(run(mod_function("mod_x", 2)), 2000 + static_cast<int>(index_of("mod_x")));
    EXPECT_EQ(run(mod_function("mod_y", 0)), 2000 + static_cast<int>(index_of("mod_y")));
}

// A game thread that ends inside an import the mod's live-translated code
// called: the exception unwinds through the generated frames (their unwind
// information registered with the system) to the code that ran the mod, and
// the mod's code runs again afterwards.
TEST_F(Binding, AThreadEndingInAnImportUnwindsThroughTheModsCode) {
    talvex::overlays::register_export("ends_thread", end_thread);
    talvex::overlays::register_export("both", plain_both);
    code_mod(ModJson("mod_t"), importer_with_relocs(2).dependency("*").import("ends_thread", 0).import("both", 0));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    // The second round calls the throwing function again after an exception has already passed
    // through the mod's code, so anything the first unwinding left unusable would show up there.
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(run(mod_function("mod_t", 0)), nucleon::thread_terminated) << "round " << round;
        EXPECT_EQ(run(mod_function("mod_t", 1)), 111) << "round " << round;
    }
}

// A symbol file may list a section's relocations in any order: each call
// still reaches its own import.
TEST_F(Binding, RelocationsListedOutOfOrderBindEachCall) {
    talvex::overlays::register_export("both", plain_both);
    talvex::overlays::register_export("other", plain_other);
    // The relocations are listed at 36, then 8, while the imports keep their order. Pairing calls
    // with list entries by position would swap 111 and 222.
    code_mod(ModJson("mod_r"), importer_with_relocs(2, {}, true).dependency("*").import("both", 0).import("other", 0));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(run(mod_function("mod_r", 0)), 111);
    EXPECT_EQ(run(mod_function("mod_r", 1)), 222);
}

TEST_F(Binding, OwnImportsComeFromOwnExportsThenOwnNativeLibraries) {
    fs::copy_file(fixture(library_file("native_v1")), mods_folder() / library_file("native_v1"));
    // Functions 0 and 1 call the two imports. Function 2, the extra one, returns 9 and is exported
    // as own. The dependency "." is the mod itself, so own resolves to function 2 and
    // native_multiply to the library named in the manifest.
    code_mod(ModJson("mod_n").set("native_libraries", {{"native_v1", {"native_multiply"}}}),
        importer_with_relocs(2, {{jr_ra, li_v0(9)}}).dependency(".").import("native_multiply", 0).import("own", 0).export_function(2, "own"));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(run(mod_function("mod_n", 0), 6, 7), 43);
    EXPECT_EQ(run(mod_function("mod_n", 1)), 9);
}

TEST_F(Binding, ImportsThatCannotBeFound) {
    code_mod(ModJson("mod_i"), importer_with_relocs(1).dependency("*").import("nowhere", 0));
    code_mod(ModJson("mod_j").set("dependencies", nlohmann::json::array({"mod_i"})),
        importer_with_relocs(1).dependency("mod_i").import("not_exported", 0));
    open_mods();
    const auto errors = load();
    // One mod's failure does not keep the other from being checked, so both errors are reported,
    // in either order. The detail joins the dependency and the import name with a colon.
    EXPECT_THAT(errors, ::testing::UnorderedElementsAre(
                            ModLoadErrorRecord {"mod_i", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::InvalidImport, "*:nowhere")},
                            ModLoadErrorRecord {"mod_j", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::InvalidImport, "mod_i:not_exported")}));
    expect_game_untouched();
}

TEST_F(Binding, OptionalDependencyThatIsNotLoaded) {
    // The import binds and ends the program when called; a callback on its
    // event is dropped without a word.
    code_mod(ModJson("needy").set("optional_dependencies", nlohmann::json::array({"absent"})),
        importer_with_relocs(1, {{jr_ra, nop}}).dependency("absent").import("helper", 0).dependency_event("tick", 0).callback(0, 1));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    // The loop looks through all registered events, since the dropped callback must not have
    // landed on some other event either.
    for (std::size_t event = 0; event < talvex::mods::event_count(); ++event) {
        EXPECT_THAT(talvex::mods::get_event_callbacks(event), IsEmpty());
    }
    // The threadsafe style starts the test program anew in a child process, which runs this test
    // up to the call that should end it. The load above is therefore repeated there, and the
    // parent carries on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run(mod_function("needy", 0)), ::testing::ExitedWithCode(1),
        "Fatal error in mod \"Mod needy\": Called function \"helper\" in unmet optional dependency \"absent\"\\.");
}

TEST_F(Binding, ReplacementsThatAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, modtools::SymbolFileBuilder>> mods;
        std::vector<ModLoadErrorRecord> errors;
    };
    // Builds a mod whose one function returns 1 and replaces the function at vram. With flags left
    // at 0 the replacement is not forced; the test after this one passes 1 to force it.
    const auto replacing = [](std::uint32_t vram, std::uint32_t flags = 0) {
        return CodeModFixture::word_mod({{jr_ra, li_v0(1)}}).replacement(0, game_rom, vram, flags);
    };
    const std::string patched_text = "section: 0x1000 func: 0x80000418";
    std::vector<Case> cases;
    cases.push_back({"twice by one mod", {{"twice", replacing(replaced_vram).replacement(0, game_rom, replaced_vram)}},
        {{"twice", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::ModConflict, "twice")}}});
    cases.push_back({"supplied by the patches", {{"base", replacing(patched_vram)}},
        {{"base", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::BaseTalvexConflict, patched_text)}}});
    // An address 4 bytes past a function's start is no function of its own, so it cannot be
    // replaced. The detail gives the requested address, 0x8000040c, not the start of the function
    // around it.
    cases.push_back({"inside a function", {{"inside", replacing(replaced_vram + 4)}},
        {{"inside", ModLoadError::FailedToLoadCode,
            code_text(CodeModLoadError::InvalidFunctionReplacement, "section: 0x1000 func: 0x8000040c")}}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [id, symbols] : c.mods) {
            code_mod(ModJson(id), symbols);
        }
        open_mods();
        EXPECT_EQ(load(), c.errors);
        expect_game_untouched();
        // Emptying the folder keeps the next open_mods from finding this case's mod beside its
        // own.
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
    }

    // Two mods: whichever binds first wins.
    code_mod(ModJson("first"), replacing(replaced_vram));
    code_mod(ModJson("second"), replacing(replaced_vram));
    open_mods();
    const auto errors = load();
    ASSERT_EQ(errors.size(), 1u);
    // The error belongs to the mod that bound second, and its detail names the other, which
    // already held the function. The game must still be untouched afterwards, so a failed load
    // takes back the winner's replacement too.
    const std::string winner = errors[0].mod_id == "first" ? "second" : "first";
    EXPECT_EQ(errors[0].detail, code_text(CodeModLoadError::ModConflict, winner));
    expect_game_untouched();
}

TEST_F(Binding, ForcedAndHostOnlyReplacementsAreWritten) {
    // Replacing patched_vram without the flag is refused as BaseTalvexConflict in the test above;
    // flag 1 lets it through. The replacement at host_vram needs no flag.
    code_mod(ModJson("forced"), word_mod({{jr_ra, li_v0(1)}, {jr_ra, li_v0(2)}})
                                    .replacement(0, game_rom, patched_vram, 1)
                                    .replacement(1, game_rom, host_vram));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(run(game_function(patched_vram)), 1);
    EXPECT_EQ(run(game_function(host_vram)), 2);
    EXPECT_EQ(context().get_patched_funcs().size(), 2u);
    // mov rax, <the mod's function>; jmp rax over the first 12 bytes; the
    // last 4 keep the padding they held.
    const std::array<std::uint8_t, 16> entry = talvex::mods::read_entry(game_function(host_vram));
    const auto target = reinterpret_cast<std::uint64_t>(mod_function("forced", 1));
    EXPECT_EQ(entry[0], 0x48);
    EXPECT_EQ(entry[1], 0xB8);
    for (int i = 0; i < 8; ++i) {
        // The address is stored low byte first, as x86-64 immediates are: entry[2] holds bits 0 to
        // 7 and entry[9] bits 56 to 63.
        EXPECT_EQ(entry[2 + i], static_cast<std::uint8_t>(target >> (8 * i)));
    }
    EXPECT_EQ(entry[10], 0xFF);
    EXPECT_EQ(entry[11], 0xE0);
    const std::array<std::uint8_t, 16> padding = routine_padding();
    EXPECT_EQ((std::array<std::uint8_t, 4> {entry[12], entry[13], entry[14], entry[15]}),
        (std::array<std::uint8_t, 4> {padding[12], padding[13], padding[14], padding[15]}));
    context().reset_loaded_mods();
    expect_game_untouched();
}

// ---- Hooks --------------------------------------------------------------------------

using HookInsertion = Binding;

TEST_F(HookInsertion, SlotsAreNumberedInTheOrderTheyAreFirstMet) {
    code_mod(ModJson("hook_a"), word_mod({mark_trace, mark_trace}).hook(0, game_rom, hooked_vram).hook(1, game_rom, other_vram, 1));
    code_mod(ModJson("hook_b"), word_mod({mark_trace, mark_trace}).hook(0, game_rom, hooked_vram).hook(1, game_rom, third_vram));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    const bool a_first = context().get_opened_mods()[context().get_loaded_code_mods().front()].manifest.mod_id == "hook_a";
    using Key = talvex::mods::HookKey;
    // Both mods list hooked_vram first, so it gets slot 0 whichever loads first. If hook_a leads,
    // its return hook on other_vram is met next and takes slot 1, leaving 2 for third_vram; if
    // hook_b leads, those two swap.
    const std::map<Key, std::size_t> expected {{Key {game_rom, hooked_vram, false}, 0},
        {Key {game_rom, other_vram, true}, a_first ? 1u : 2u}, {Key {game_rom, third_vram, false}, a_first ? 2u : 1u}};
    EXPECT_EQ(context().get_hook_slots(), expected);
    // Both mods' callbacks share this slot, because the key is made of section, address and entry
    // or return, and not of the mod.
    EXPECT_EQ(talvex::mods::get_hook_slot(0).callbacks.size(), 2u);
    for (const std::uint32_t vram : {hooked_vram, other_vram, third_vram}) {
        // The trace word is cleared before each run, so the 7 must come from the hook on this
        // function and not from an earlier round.
        set_word(trace_address, 0);
        EXPECT_EQ(run(game_function(vram)), vram == hooked_vram ? 30 : vram == other_vram ? 60 : 70);
        EXPECT_EQ(word(trace_address), 7u);
    }
    EXPECT_EQ(context().get_regenerated_entries().size(), 3u);
}

TEST_F(HookInsertion, EntryAndReturnHookOfOneFunctionRegenerateItOnce) {
    // Each entry holds section, address, whether it is a return hook, and slot. The return hook is
    // listed first, yet both must land on function 0: entry_hooks maps it to slot 0 and
    // return_hooks to slot 1.
    const std::vector<talvex::mods::PendingHook> pending {{game_rom, hooked_vram, true, 1}, {game_rom, hooked_vram, false, 0}};
    const auto described = talvex::mods::describe_hooked_functions(
        pending, talvex::overlays::get_code_sections_by_rom(), talvex::mods::HookedSections::Game, nullptr);
    const auto& set = std::get<talvex::mods::HookedFunctionSet>(described);
    ASSERT_EQ(set.functions.size(), 1u);
    EXPECT_EQ(set.host_entries, std::vector<translated_func*> {game_function(hooked_vram)});
    EXPECT_EQ(set.entry_hooks, (talvex::mods::HookSlotMap {{0, 0}}));
    EXPECT_EQ(set.return_hooks, (talvex::mods::HookSlotMap {{0, 1}}));
}

TEST_F(HookInsertion, AHookOnAReplacedFunctionRunsInTheReplacingFunction) {
    code_mod(ModJson("replacer"), word_mod({{jr_ra, li_v0(5)}}).replacement(0, game_rom, hooked_vram));
    code_mod(ModJson("hooker"), word_mod({mark_trace}).hook(0, game_rom, hooked_vram));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    // The hook goes into the replacing mod's code, so the game function is not regenerated. The 5
    // and the trace word below show that replacement and hook both run.
    EXPECT_THAT(context().get_regenerated_entries(), IsEmpty());
    set_word(trace_address, 0);
    EXPECT_EQ(run(game_function(hooked_vram)), 5);
    EXPECT_EQ(word(trace_address), 7u);
}

TEST_F(HookInsertion, AHookOnAPatchSuppliedFunctionRegeneratesThePatchCode) {
    register_game_code({jr_ra, li_v0(41)}); // the patch code differs from the game's
    // The last argument makes this a return hook. The result 41 then shows that the patch words
    // were the ones translated and that the hook left the return value in place.
    code_mod(ModJson("hooker"), word_mod({mark_trace}).hook(0, game_rom, patched_vram, 1));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_TRUE(context().get_regenerated_entries().contains(game_function(patched_vram)));
    set_word(trace_address, 0);
    EXPECT_EQ(run(game_function(patched_vram)), 41);
    EXPECT_EQ(word(trace_address), 7u);
    context().reset_loaded_mods();
    expect_game_untouched();
}

TEST_F(HookInsertion, PlacesThatCannotBeHooked) {
    struct Case {
        std::uint32_t section;
        std::uint32_t vram;
        CodeModLoadError error;
        std::string place;
    };
    // The first address lies 4 bytes into a function. The second can be replaced, as the forced
    // test shows, but not hooked. The third is a valid address in the wrong section: 0x2000 is not
    // in the section map below.
    const Case cases[] = {
        {game_rom, hooked_vram + 4, CodeModLoadError::InvalidHook, "section: 0x1000 func: 0x80000414"},
        {game_rom, host_vram, CodeModLoadError::CannotBeHooked, "section: 0x1000 func: 0x80000420"},
        {0x2000, hooked_vram, CodeModLoadError::InvalidHook, "section: 0x2000 func: 0x80000410"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const std::vector<talvex::mods::PendingHook> pending {{c.section, c.vram, false, 0}};
        const talvex::mods::SectionRomMap sections {{game_rom, 0}};
        // The pending hook is passed in directly, without loading a mod, so the records carry an
        // empty mod id.
        const std::vector<ModLoadErrorRecord> records =
            context().regenerate_hooked_functions(pending, sections, talvex::overlays::get_patched_function_map(), rom_);
        EXPECT_THAT(records, ElementsAre(ModLoadErrorRecord {"", ModLoadError::FailedToLoadCode,
                                 talvex::mods::code_mod_load_error_to_string(c.error) + ":" + c.place}));
    }
    EXPECT_THAT(context().get_regenerated_entries(), IsEmpty());
    expect_game_untouched();
}

} // namespace
