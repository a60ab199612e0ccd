// The load sequence at game start with stand-in code handles: which mods are
// selected, the one ROM patch, dependency checks, where code goes in guest
// memory, what the code handles are given, which hooks are left to
// regeneration, how every stage reports, and the undo.
#include "fake_code_handles.h"
#include "mod_context_fixture.h"

#include "talvex/mods/hooks.h"

#include "modtools/bps.h"
#include "modtools/symbol_file_builder.h"
#include "owner_reset.h"

#include "platform/platform.h"
#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace talvex::mods;
using modtools::ModJson;
using modtools::SymbolFileBuilder;
using modtools::SymbolSection;
using talvex_test::FakeCodeContext;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

// load() passes this unless a test gives another address. Expected section addresses are worked
// out from it, so a test that loads elsewhere must do its own sums.
constexpr std::uint32_t load_base = 0x81000000u;

ModLoadErrorRecord record(const std::string& mod_id, ModLoadError code, const std::string& detail) {
    return ModLoadErrorRecord {mod_id, code, detail};
}
using talvex_test::code_text;

// One code section of `size` bytes of 0x11 (and BSS) with one function.
SymbolSection code_section(std::uint32_t size, std::uint32_t bss = 0) {
    // 0x80100000 is the address the mod was built for, not where it ends up: the placement tests
    // find the section at the load address. The 0x11 fill lets them recognise copied bytes, since
    // fresh guest memory reads as 0.
    return SymbolSection {.address = 0x80100000u, .bytes = Bytes(size, 0x11), .bss_size = bss, .functions = {{0, 4}}};
}
SymbolFileBuilder one_section_mod(std::uint32_t size = 0x100, std::uint32_t bss = 0) {
    return SymbolFileBuilder().section(code_section(size, bss));
}

// Each test writes mods into the folder, opens them with open_mods(), runs load() and then looks
// at the returned records, the context, guest memory and what the fake recorded. The program
// version, the ROM and the hook and event tables belong to the whole process, not to the context,
// so set-up and tear-down both reset them to keep one test from leaking into the next.
class ModLoading : public talvex_test::ModContextFixture {
protected:
    std::unique_ptr<ModSystemContext> new_context() override { return std::make_unique<FakeCodeContext>(); }
    // The cast is valid because new_context() above is what makes the context; an override that
    // returned another type would break it.
    FakeCodeContext& fake() { return static_cast<FakeCodeContext&>(context()); }

    void SetUp() override {
        talvex_test::reset_process_owners();
        ModContextFixture::SetUp();
        memory_ = talvex::GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        // Minimum versions in the manifests are compared with this 1.0.0, so "1.0.0" is met and
        // "1.2.0-beta" is not. Changing it changes the outcome of the version test.
        talvex::set_project_version(talvex::Version {1, 0, 0, ""});
        talvex::set_rom(rom_);
    }
    void TearDown() override {
        context().reset_loaded_mods(); // puts back any function a test replaced
        talvex::set_rom({});
        talvex::set_project_version(talvex::Version {});
        talvex_test::reset_process_owners();
        ModContextFixture::TearDown();
    }

    // A folder mod for "korvalis64" with the manifest and files.
    void code_mod(const ModJson& manifest, const SymbolFileBuilder& symbols, modtools::ModFiles extra = {}) {
        // The builder supplies the symbol file and the binary; extra files are added after them.
        // The folder is named after the mod id, which is how tests find a file to delete later.
        modtools::ModFiles files = symbols.files();
        files.insert(files.end(), extra.begin(), extra.end());
        add_mod(manifest, files);
    }
    // Scans, then applies the mod list as the runtime does: with no stored
    // list every mod enabled by default is enabled.
    void open_mods() {
        scan();
        context().load_mods_config();
    }
    // A fresh mods folder: the previous case's mods are gone.
    void clear_mods() {
        // Goes from loaded to opened to on disk, so nothing is deleted while still in use. The
        // fake's recorded calls and settings are not touched: a looping test that compares them
        // per case has to reset them itself.
        context().reset_loaded_mods();
        context().close_mods(); // an open archive could not be removed on Windows
        fs::remove_all(mods_folder());
        fs::create_directories(mods_folder());
    }

    // Runs one whole load and keeps its side results: printed_ and ram_used_ are overwritten by
    // each call, so check them before loading again. The same name serves as the game's own id and
    // as its id for mods.
    std::vector<ModLoadErrorRecord> load(
        const std::string& mode = "", std::uint32_t address = load_base, const std::string& game = "korvalis64") {
        talvex::GameEntry entry;
        entry.game_id = game;
        entry.mod_game_id = game;
        ::testing::internal::CaptureStdout();
        // Guest addresses are passed as signed 32-bit values, so 0x81000000 arrives as
        // -0x7F000000. The cast keeps the bits, and load_base can stay readable as an unsigned
        // number.
        auto errors = context().load_mods_for_game(entry, memory_.rdram(), mode, static_cast<std::int32_t>(address), ram_used_);
        printed_ = ::testing::internal::GetCapturedStdout();
        return errors;
    }
    // The reference points into the context's list of opened mods, so don't hold it across
    // clear_mods().
    const ModHandle& mod(const std::string& id) { return context().get_opened_mods()[index_of(id)]; }
    // The loaded code mods' ids in loading order.
    std::vector<std::string> loaded_code_ids() {
        // The context lists loaded code mods as indices into the opened mods, and this turns them
        // into ids. Tests ask for the order here instead of assuming it matches the order in which
        // the mods were written.
        std::vector<std::string> ids;
        for (const std::size_t index : context().get_loaded_code_mods()) {
            ids.push_back(context().get_opened_mods()[index].manifest.mod_id);
        }
        return ids;
    }

    talvex::GuestMemory memory_;
    Bytes rom_ = Bytes(0x2000, 0x5A);
    // Starts at a value no test expects, so a check for 0 proves that the load wrote the result
    // rather than left it alone.
    std::uint32_t ram_used_ = 0xFFFF;
    std::string printed_;
};

// ---- Selection ---------------------------------------------------------------------------

TEST_F(ModLoading, NothingEnabledLoadsNothingAndTheGameRuns) {
    add_mod(ModJson("idle").set("enabled_by_default", false));
    open_mods();
    EXPECT_THAT(load(), IsEmpty());
    EXPECT_EQ(printed_, "");
    EXPECT_EQ(ram_used_, 0u);
    // Index 0 means the load went through for the game even though no mod took part; a failed load
    // leaves -1.
    EXPECT_EQ(context().get_loaded_game_index(), 0);
}

TEST_F(ModLoading, EnabledModsOfTheGameAreSelectedAndCustomModesOnlyInTheirMode) {
    add_mod(ModJson("plain"));
    add_mod(ModJson("off").set("enabled_by_default", false));
    add_mod(ModJson("mode_mod").set("custom_gamemode", true));
    add_mod(ModJson("needs").set("dependencies", {"helper"}));
    add_mod(ModJson("helper").set("enabled_by_default", false)); // enabled only as a dependency
    add_mod(ModJson("elsewhere", "other-game"));
    open_mods();
    // The helper is switched on while the mod list is applied, before any load, because "needs" is
    // enabled and depends on it.
    ASSERT_TRUE(context().is_mod_auto_enabled("helper"));

    const struct {
        std::string mode;
        std::vector<std::string> loaded;
    } cases[] = {
        {"", {"plain", "needs", "helper"}},
        {"mode_mod", {"plain", "mode_mod", "needs", "helper"}},
    };
    // "off" and "elsewhere" must stay out in both rounds, one for being disabled and one for its
    // game. "mode_mod" is enabled in both but joins only when the mode carries its id.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.mode);
        ASSERT_THAT(load(k.mode), IsEmpty());
        for (const char* id : {"plain", "off", "mode_mod", "needs", "helper", "elsewhere"}) {
            const bool expected = std::find(k.loaded.begin(), k.loaded.end(), id) != k.loaded.end();
            EXPECT_EQ(context().is_mod_loaded(id), expected) << id;
            // The newline is part of the search, so an id cannot match as the beginning of a
            // longer one.
            EXPECT_EQ(printed_.find("Loading mod " + std::string(id) + "\n") != std::string::npos, expected) << printed_;
        }
        // Without this the second round would stop at "Mods already loaded!" and still show the
        // mods of the first mode.
        context().reset_loaded_mods();
    }
}

TEST_F(ModLoading, AModNeedingANewerProgramFailsBeforeItsContentIsEnabled) {
    // 1.2.0 is above the program's 1.0.0, so the beta suffix does not help this mod. The expected
    // detail is the version text from the manifest.
    code_mod(ModJson("future").set("minimum_talvex_version", "1.2.0-beta"), one_section_mod());
    code_mod(ModJson("far_future").set("minimum_talvex_version", "3.0.0"), one_section_mod());
    code_mod(ModJson("current").set("minimum_talvex_version", "1.0.0"), one_section_mod());
    open_mods();
    const auto errors = load();
    // Every mod of the stage is reported; none of them joined the code mods.
    EXPECT_THAT(errors,
        ::testing::UnorderedElementsAre(record("future", ModLoadError::MinimumTalvexVersionNotMet, "1.2.0-beta"),
            record("far_future", ModLoadError::MinimumTalvexVersionNotMet, "3.0.0")));
    // "current" passed its own check and was listed as a code mod, yet the load failed as a whole.
    // That is why it appears here while is_mod_loaded() is false and no code handle was asked for.
    EXPECT_THAT(loaded_code_ids(), ElementsAre("current"));
    EXPECT_THAT(fake().calls, IsEmpty());
    EXPECT_FALSE(context().is_mod_loaded("current"));
    EXPECT_EQ(context().get_loaded_game_index(), -1);
}

// ---- ROM patches -------------------------------------------------------------------------

TEST_F(ModLoading, TheOneRomPatchReplacesTheRomImage) {
    // The target differs inside the old image (0x1800 to 0x18FF) and is also 0x400 bytes longer,
    // so the test covers both changed bytes and an image that grows from 0x2000 to 0x2400.
    Bytes target = rom_;
    std::fill(target.begin() + 0x1800, target.begin() + 0x1900, 0x77);
    target.resize(0x2400, 0x33);
    const Bytes patch = modtools::bps_encode(rom_, target);
    add_mod(ModJson("patcher"), {{"patch.bps", std::string(patch.begin(), patch.end())}});
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    const auto image = talvex::get_rom();
    EXPECT_EQ(Bytes(image.begin(), image.end()), target);
}

TEST_F(ModLoading, APatchThatCannotBeUsedLeavesTheRomAndLoadsNothing) {
    // A BPS patch records the size of its source. This one was made from 0x2001 bytes while the
    // ROM has 0x2000, so it is well formed but does not fit.
    const Bytes other_image(0x2001, 0);
    const Bytes wrong_size = modtools::bps_encode(other_image, other_image);
    const struct {
        const char* name;
        bool remove_after_scan;
        std::string detail;
    } cases[] = {{"rejected", false, ""}, {"unreadable", true, "Internal error"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear_mods();
        add_mod(ModJson("patcher"), {{"patch.bps", std::string(wrong_size.begin(), wrong_size.end())}});
        open_mods();
        // Deleting the file after the scan leaves a mod already known to carry a patch whose patch
        // can no longer be read. That is reported with a detail, unlike the patch that was read
        // and rejected.
        if (k.remove_after_scan) {
            fs::remove(mods_folder() / "patcher" / "patch.bps");
        }
        EXPECT_THAT(load(), ElementsAre(record("patcher", ModLoadError::InvalidRomPatch, k.detail)));
        const auto image = talvex::get_rom();
        EXPECT_EQ(Bytes(image.begin(), image.end()), rom_);
        EXPECT_FALSE(context().is_mod_loaded("patcher"));
        EXPECT_EQ(context().get_loaded_game_index(), -1);
    }
}

TEST_F(ModLoading, EveryPatchModAfterTheFirstConflicts) {
    // The patch fits the ROM and would apply without error. The unchanged ROM at the end therefore
    // shows that the conflict stops the load before the first mod's patch is used.
    const Bytes patch = modtools::bps_encode(rom_, Bytes(0x2000, 1));
    for (const char* id : {"patch_a", "patch_b", "patch_c"}) {
        add_mod(ModJson(id), {{"patch.bps", std::string(patch.begin(), patch.end())}});
    }
    open_mods();
    // The first in opening order is the patch mod.
    std::vector<std::string> opened;
    for (const ModHandle& m : context().get_opened_mods()) {
        opened.push_back(m.manifest.mod_id);
    }
    // Both later mods name the first one, not the one just before them, so opened[2] is reported
    // against opened[0] too.
    EXPECT_THAT(load(),
        ElementsAre(record(opened[1], ModLoadError::RomPatchConflict, "conflicts with Mod " + opened[0]),
            record(opened[2], ModLoadError::RomPatchConflict, "conflicts with Mod " + opened[0])));
    const auto image = talvex::get_rom();
    EXPECT_EQ(Bytes(image.begin(), image.end()), rom_);
}

// ---- Dependencies ------------------------------------------------------------------------

TEST_F(ModLoading, RequiredDependenciesMustBeLoadedInTheirVersion) {
    // A required version is a minimum on the three numbers: 2.0.0 satisfies 1.2.3, and so does
    // 1.2.3-beta because the suffix does not count, while 1.2.2 falls short. An absent mod is an
    // error when required and ignored when optional.
    const struct {
        const char* name;
        nlohmann::json dependencies;
        nlohmann::json optional;
        const char* dependency_version; // null: no such mod
        std::vector<ModLoadErrorRecord> errors;
    } cases[] = {
        {"newer major", {"dep:1.2.3"}, nlohmann::json::array(), "2.0.0", {}},
        {"same numbers, other suffix", {"dep:1.2.3"}, nlohmann::json::array(), "1.2.3-beta", {}},
        {"older patch", {"dep:1.2.3"}, nlohmann::json::array(), "1.2.2",
            {record("user", ModLoadError::WrongDependencyVersion, "requires mod \"dep\" 1.2.3, got 1.2.2")}},
        {"absent", {"dep:1.0.0"}, nlohmann::json::array(), nullptr, {record("user", ModLoadError::MissingDependency, "dep")}},
        {"absent but optional", nlohmann::json::array(), {"dep:1.0.0"}, nullptr, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear_mods();
        add_mod(ModJson("user").set("dependencies", k.dependencies).set("optional_dependencies", k.optional));
        if (k.dependency_version != nullptr) {
            // The dependency is disabled by default, so it takes part because "user" requires it
            // and not by its own setting.
            add_mod(ModJson("dep").set("version", k.dependency_version).set("enabled_by_default", false));
        }
        open_mods();
        EXPECT_EQ(load(), k.errors);
        // Mods with dependencies, and their dependencies, stay as they are
        // while the game runs.
        EXPECT_FALSE(context().get_details_for_mod("user")->runtime_toggleable);
        if (k.dependency_version != nullptr && !k.dependencies.empty()) {
            EXPECT_FALSE(context().get_details_for_mod("dep")->runtime_toggleable);
        }
    }
}

// ---- Code placement ----------------------------------------------------------------------

TEST_F(ModLoading, CodeModsArePlacedOneAfterTheOtherWithGaps) {
    code_mod(ModJson("big"), one_section_mod(0x100));
    code_mod(ModJson("small"), one_section_mod(0x0F, 3));
    open_mods();
    // The bytes after the small mod's section: its BSS must be cleared.
    for (std::uint32_t a = load_base; a < load_base + 0x1000; ++a) {
        talvex::store_u8(memory_.rdram(), a, 0xFF);
    }
    ASSERT_THAT(load(), IsEmpty());
    // Each section takes its bytes and BSS plus a gap of 0x400, with the next start on a multiple
    // of 16. The big mod needs 0x100 + 0x400 = 0x500; the small one 0x0F + 3 + 0x400 = 0x412,
    // rounded up to 0x420.
    const std::map<std::string, std::uint32_t> used = {{"big", 0x500}, {"small", 0x420}};
    const std::vector<std::string> order = loaded_code_ids();
    ASSERT_EQ(order.size(), 2u);
    std::uint32_t address = load_base;
    // Walks the mods in the order they were loaded and adds up the space used, so the test holds
    // whichever mod comes first. The total is the same either way: 0x500 + 0x420 = 0x920.
    for (const std::string& id : order) {
        SCOPED_TRACE(id);
        ASSERT_EQ(mod(id).section_load_addresses.size(), 1u);
        EXPECT_EQ(mod(id).section_load_addresses[0], address);
        const std::uint32_t size = id == "big" ? 0x100 : 0x0F;
        EXPECT_EQ(talvex::load_u8(memory_.rdram(), address), 0x11);
        EXPECT_EQ(talvex::load_u8(memory_.rdram(), address + size - 1), 0x11);
        if (id == "small") {
            // The BSS starts straight after the last section byte, at the odd offset 0x0F, with no
            // alignment in between. The 0xFF fill from before the load makes a missed clear
            // visible.
            for (std::uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(talvex::load_u8(memory_.rdram(), address + size + i), 0) << "BSS byte " << i;
            }
            EXPECT_EQ(talvex::load_u8(memory_.rdram(), address + size + 3), 0xFF); // past the BSS: untouched
        }
        // Its function runs from where its section went.
        EXPECT_EQ(get_function(static_cast<std::int32_t>(address)), talvex_test::fake_mod_functions[0]);
        address += used.at(id);
    }
    EXPECT_EQ(ram_used_, 0x920u);
}

TEST_F(ModLoading, DataRelocationsFollowTheirSectionAndFixedSectionsStayPut) {
    // Section 0 was built for 0x80100000, so the first data word, 0x80100008, points 8 bytes into
    // it. After placement at 0x81000000 that word has to read 0x81000008.
    code_mod(ModJson("relocated"),
        SymbolFileBuilder()
            .section(code_section(0x20))
            .section(SymbolSection {.address = 0x80200000u,
                .bytes = modtools::big_endian_words({0x80100008u, 0x12345678u}),
                .relocs = {{0, 2, 8, modtools::local_section(0)}, {4, 6, 0, modtools::local_section(0)}}})
            .section(SymbolSection {.address = 0x80700000u, .bytes = Bytes(8, 0x99), .flags = 3}));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    const auto& addresses = mod("relocated").section_load_addresses;
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0], load_base);
    EXPECT_EQ(addresses[1], load_base + 0x20 + 0x400);
    EXPECT_EQ(addresses[2], 0x80700000u);
    // The word that pointed 8 bytes into section 0 points there again; the
    // LO16 word is left to the translated code.
    EXPECT_EQ(talvex::load_u32(memory_.rdram(), addresses[1]), load_base + 8);
    EXPECT_EQ(talvex::load_u32(memory_.rdram(), addresses[1] + 4), 0x12345678u);
    // The fixed section was neither copied nor counted.
    EXPECT_EQ(talvex::load_u8(memory_.rdram(), 0x80700000u), 0);
    // Section 0 uses 0x20 + 0x400 = 0x420. The data section uses 8 + 0x400 = 0x408, rounded up to
    // 0x410.
    EXPECT_EQ(ram_used_, 0x420u + 0x410u);
}

TEST_F(ModLoading, CodeThatCannotBePlacedSafelyIsRejected) {
    // Every case ends in the same error, so the name in the trace is what tells a failing case
    // apart. Each one breaks a single bound and keeps the rest of the mod valid.
    const struct {
        const char* name;
        SymbolFileBuilder symbols;
        std::uint32_t address;
    } cases[] = {
        {"section bytes past the code file", SymbolFileBuilder().section([] {
             SymbolSection s = code_section(8);
             // The section claims 0x1000 bytes while the code file holds 8, so copying by the
             // claimed size would read past the file.
             s.size = 0x1000;
             return s;
         }()),
            load_base},
        {"section past the end of guest memory", one_section_mod(0x200), 0x9FFFFF00u},
        {"BSS past the end of guest memory", one_section_mod(0x10, 0x100), 0x9FFFFF80u},
        {"relocated word past its section", SymbolFileBuilder().section([] {
             SymbolSection s = code_section(8);
             // Offset 8 is the first byte after an 8-byte section, so the relocated word would lie
             // wholly outside it, in bytes 8 to 11.
             s.relocs = {{8, 2, 0, modtools::local_section(0)}};
             return s;
         }()),
            load_base},
        {"relocated word of a fixed section outside guest memory",
            SymbolFileBuilder().section(
                SymbolSection {.address = 0x1000, .bytes = Bytes(4, 0), .flags = 3, .relocs = {{0, 2, 0, modtools::local_section(0)}}}),
            load_base},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear_mods();
        code_mod(ModJson("unsafe"), k.symbols);
        open_mods();
        EXPECT_THAT(load("", k.address),
            ElementsAre(record("unsafe", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::FailedToParseSyms))));
        // The calls are not cleared between cases, so this also shows that no earlier case got as
        // far as asking for a code handle.
        EXPECT_THAT(fake().calls, IsEmpty());
    }
}

TEST_F(ModLoading, EveryCodeModThatFailsToLoadIsReportedAndNothingIsBound) {
    code_mod(ModJson("no_binary"), one_section_mod(), {});
    // Removed before the scan, so the mod is opened with symbols and no binary from the start.
    fs::remove(mods_folder() / "no_binary" / "mod_binary.bin");
    add_mod(ModJson("no_symbols"), {{"mod_binary.bin", "abcd"}, {"mod_syms.bin", "x"}});
    code_mod(ModJson("bad_symbols"), one_section_mod().header(modtools::SymbolHeaderField::Version, 2));
    // The manifest declares no dependencies at all, while the symbol file names three.
    code_mod(ModJson("undeclared"), one_section_mod().dependency("*").dependency(".").dependency("stranger"));
    code_mod(ModJson("fine"), one_section_mod());
    open_mods();
    // The symbol file goes after the scan found the mod to be a code mod.
    fs::remove(mods_folder() / "no_symbols" / "mod_syms.bin");
    // "fine" has no record of its own, but the empty call list below shows that it gets no code
    // handle either: one mod's failure at this stage stops the load for the rest.
    const auto errors = load();
    EXPECT_THAT(errors,
        ::testing::UnorderedElementsAre(
            record("no_binary", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::HasSymsButNoBinary)),
            record("no_symbols", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::HasBinaryButNoSyms)),
            record("bad_symbols", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::FailedToParseSyms)),
            record("undeclared", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::MissingDependencyInManifest))));
    EXPECT_THAT(fake().calls, IsEmpty());
    EXPECT_EQ(context().get_loaded_game_index(), -1);
}

TEST_F(ModLoading, HooksNeedTheGamesCodeBytes) {
    code_mod(ModJson("hooker"), one_section_mod().hook(0, 0x1000, 0x80000400u));
    open_mods();
    // The ROM is taken away after the mods were opened, so the failure comes from the load itself.
    // SetUp() gives the next test a ROM again.
    talvex::set_rom({});
    EXPECT_THAT(load(), ElementsAre(record("hooker", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::HooksUnavailable))));
}

// ---- Code handles ------------------------------------------------------------------------

TEST_F(ModLoading, EachCodeHandleGetsTheRuntimesEntryPointsAndItsBaseEventIndex) {
    // The null pointer ends the list. The game's two events take indices 0 and 1, which is why the
    // mods' events start at 2.
    static const char* const game_events[] = {"game_start", "game_end", nullptr};
    talvex::overlays::register_game_events(game_events);
    code_mod(ModJson("first"), one_section_mod().event("a").event("b").event("c"));
    code_mod(ModJson("second"), one_section_mod().event("d"));
    open_mods();
    ASSERT_THAT(load(), IsEmpty());
    const std::vector<std::string> order = loaded_code_ids();
    ASSERT_EQ(fake().handle_requests.size(), 2u);
    // Handle requests are taken to come in loading order. If "first" is loaded first the bases are
    // 2 and 5, otherwise 2 and 3; both ways the total is 2 + 3 + 1 = 6.
    std::uint32_t base = 2;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(order[i]);
        const ModCodeHandleInputs& inputs = fake().handle_requests[i].inputs;
        EXPECT_EQ(inputs.base_event_index, base);
        EXPECT_EQ(inputs.trigger_event, &talvex_trigger_event);
        EXPECT_EQ(inputs.get_function, &get_function);
        EXPECT_EQ(inputs.cop0_status_write, &cop0_status_write);
        EXPECT_EQ(inputs.cop0_status_read, &cop0_status_read);
        EXPECT_EQ(inputs.switch_error, &switch_error);
        EXPECT_EQ(inputs.do_break, &do_break);
        EXPECT_EQ(inputs.reference_section_addresses, talvex::overlays::section_addresses());
        base += order[i] == "first" ? 3 : 1;
    }
    EXPECT_EQ(context().get_num_events(), 6u);
    EXPECT_EQ(event_count(), 6u);
    // The index stored by name counts within the mod, so "c" is 2 whatever base the mod was given.
    // The process-wide index is the base plus this number.
    EXPECT_EQ(mod("first").events_by_name.at("c"), 2u);
}

TEST_F(ModLoading, OfflineModsLoadTheLibraryBesideThem) {
    // The ending ".offline.ntm" selects the library and its case matters: with ".Offline" the mod
    // is translated live. The version is read as signed, so 0xFFFFFFFF is -1 and means none was
    // given, while 0xFFFFFFFE is merely unsupported and printed as 4294967294.
    const struct {
        const char* file;
        std::uint32_t api_version;
        bool good;
        std::string handle;
        std::vector<ModLoadErrorRecord> errors;
    } cases[] = {
        {"quick.offline.ntm", 1, true, "offline handle " + library_file("quick.offline"), {}},
        {"quick.Offline.ntm", 1, true, "live handle of 1 functions", {}},
        {"quick.offline.ntm", 1, false, "offline handle " + library_file("quick.offline"),
            {record("quick", ModLoadError::FailedToLoadCode, "")}}, // detail: the library's path, below
        {"quick.offline.ntm", 2, true, "offline handle " + library_file("quick.offline"),
            {record("quick", ModLoadError::FailedToLoadCode,
                code_text(CodeModLoadError::UnsupportedApiVersion, library_file("quick.offline") + ":2"))}},
        {"quick.offline.ntm", 0xFFFFFFFEu, true, "offline handle " + library_file("quick.offline"),
            {record("quick", ModLoadError::FailedToLoadCode,
                code_text(CodeModLoadError::UnsupportedApiVersion, library_file("quick.offline") + ":4294967294"))}},
        {"quick.offline.ntm", 0xFFFFFFFFu, true, "offline handle " + library_file("quick.offline"),
            {record("quick", ModLoadError::FailedToLoadCode,
                code_text(CodeModLoadError::NoSpecifiedApiVersion, library_file("quick.offline")))}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " version " + std::to_string(k.api_version) + (k.good ? "" : " not good"));
        clear_mods();
        // The first call is compared below, so calls left from the previous case would be mistaken
        // for this one's.
        fake().calls.clear();
        fake().handles_good = k.good;
        fake().api_version = k.api_version;
        modtools::ModFiles files = one_section_mod().files();
        files.emplace_back("mod.json", ModJson("quick").text());
        // Written as a zip because the choice of handle hangs on the archive's file name, which
        // code_mod() does not let a test set.
        modtools::write_zip_mod(mods_folder() / k.file, files);
        open_mods();
        auto errors = load();
        ASSERT_FALSE(fake().calls.empty());
        EXPECT_EQ(fake().calls[0], k.handle);
        // The expected detail holds the full path of the library in the mods folder, so it is
        // built here and not in the table.
        if (!k.good) {
            ASSERT_EQ(errors.size(), 1u);
            const fs::path library = mods_folder() / library_file("quick.offline");
            EXPECT_EQ(errors[0].detail, code_text(CodeModLoadError::FailedToLoadOfflineLibrary, library.string()));
            EXPECT_TRUE(mod("quick").code_handle == nullptr);
            continue;
        }
        EXPECT_EQ(errors, k.errors);
    }
}

TEST_F(ModLoading, HandleAndNativeLibraryFailuresCarryTheirDetail) {
    // With a handle that is not good, a live mod reports a failed translation, where an offline
    // mod would report its library. In the second case the handle is good and the detail names the
    // missing library by file name with the platform's extension, without a folder.
    const struct {
        const char* name;
        bool good;
        nlohmann::json libraries;
        ModLoadErrorRecord error;
    } cases[] = {
        {"translation failed", false, nlohmann::json::object(),
            record("lib_mod", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::FailedToTalvexile))},
        {"a native library missing", true, {{"present", {"f"}}, {"missing", {"g"}}},
            record("lib_mod", ModLoadError::FailedToLoadCode,
                code_text(CodeModLoadError::FailedToLoadModLibrary, "missing" + std::string(native_library_extension)))},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        clear_mods();
        fake().calls.clear();
        fake().handles_good = k.good;
        code_mod(ModJson("lib_mod").set("native_libraries", k.libraries), one_section_mod());
        open_mods();
        EXPECT_THAT(load(), ElementsAre(k.error));
        // Both failures must stop the load before binding, since binding is the step that can
        // change game functions.
        EXPECT_THAT(fake().calls, ::testing::Not(::testing::Contains("bind lib_mod")));
    }
}

// ---- Hooks -------------------------------------------------------------------------------

TEST_F(ModLoading, HooksShareSlotsAndReplacedFunctionsCarryTheirOwn) {
    // A slot stands for one combination of section, function address and entry or return. The two
    // mods declare four hooks, but the sharer's equals the hooker's first, which leaves three
    // slots.
    code_mod(ModJson("hooker"),
        one_section_mod()
            .hook(0, 0x1000, 0x80000500u)    // slot 0
            .hook(0, 0x1000, 0x80000400u, 1) // slot 1, at return
            .hook(0, 0x0800, 0x80000100u));  // slot 2, an earlier section
    code_mod(ModJson("sharer"), one_section_mod().hook(0, 0x1000, 0x80000500u));
    // Replaces the function that the hooker hooks at its return, so slot 1 has to travel with the
    // replacing code.
    code_mod(ModJson("replacer"), one_section_mod().replacement(0, 0x1000, 0x80000400u));
    open_mods();
    // Slots are numbered in loading order; the sharer's one hook is the
    // hooker's first, so the numbers do not depend on it.
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(context().get_hook_slots().size(), 3u);
    EXPECT_EQ(hook_slot_count(), 3u);
    EXPECT_TRUE(get_hook_slot(1).at_return);
    EXPECT_FALSE(get_hook_slot(0).at_return);
    // The replacing mod's code carries the return hook of the function it replaces.
    const auto replacer_request = std::find_if(fake().handle_requests.begin(), fake().handle_requests.end(),
        [](const talvex_test::HandleRequest& r) { return !r.return_hooks.empty(); });
    ASSERT_NE(replacer_request, fake().handle_requests.end());
    // Maps function 0 of the replacing mod to slot 1.
    EXPECT_EQ(replacer_request->return_hooks, (HookSlotMap {{0, 1}}));
    EXPECT_TRUE(replacer_request->entry_hooks.empty());
    // Slot 1 is done because the replacing mod's code carries it. Slots 0 and 2 are still open,
    // and those are what regeneration receives.
    EXPECT_THAT(context().get_processed_hook_slots(), ElementsAre(false, true, false));
    // The rest is regenerated, sorted by section and address.
    ASSERT_EQ(fake().regenerations.size(), 1u);
    EXPECT_THAT(
        fake().regenerations[0], ElementsAre(PendingHook {0x0800, 0x80000100u, false, 2}, PendingHook {0x1000, 0x80000500u, false, 0}));
    // Regeneration comes after every other recorded call, so the mods are already bound by then.
    EXPECT_EQ(fake().calls.back(), "regenerate");
}

TEST_F(ModLoading, AFailedRegenerationFailsTheLoad) {
    code_mod(ModJson("hooker"), one_section_mod().hook(0, 0x1000, 0x80000500u));
    open_mods();
    fake().regeneration_records = {
        record("", ModLoadError::FailedToLoadCode, "Function to be hooked does not exist:section: 0x1000 func: 0x80000500")};
    // The records come back unchanged, and the slots that had been handed out are withdrawn again.
    EXPECT_EQ(load(), fake().regeneration_records);
    EXPECT_EQ(hook_slot_count(), 0u);
    EXPECT_TRUE(context().get_hook_slots().empty());
    EXPECT_EQ(context().get_loaded_game_index(), -1);
}

// ---- Binding and the undo ----------------------------------------------------------------

TALVEX_ROUTINE(replaceable_game_routine) {
    (void)rdram;
    // The two routines differ only in this result, 1 for the game's and 2 for the mod's, so the
    // value tells which code ran.
    ctx->r[2] = 1;
}
TALVEX_ROUTINE(replacing_mod_routine) {
    (void)rdram;
    ctx->r[2] = 2;
}

// What binding does for a replacement: the 12-byte jump over the entry, the
// 16 bytes before it recorded.
void replace_routine(FakeCodeContext& context, ModHandle& mod) {
    auto* const entry = reinterpret_cast<std::uint8_t*>(reinterpret_cast<void*>(&replaceable_game_routine));
    std::array<std::uint8_t, 16> original {};
    // The original bytes must be copied before the jump is written, otherwise the undo would
    // restore the jump itself.
    std::memcpy(original.data(), entry, original.size());
    const auto target = reinterpret_cast<std::uint64_t>(reinterpret_cast<void*>(&replacing_mod_routine));
    std::uint8_t jump[12] = {0x48, 0xB8};
    // The target's full 64-bit address goes in at offset 2, between two leading and two closing
    // bytes: 2 + 8 + 2 = 12. Being absolute, it reaches the routine however far away it lies.
    std::memcpy(jump + 2, &target, 8);
    jump[10] = 0xFF;
    jump[11] = 0xE0;
    // Code pages are normally not writable, so the write has to sit between this call and
    // restore_code(). On failure the assertion leaves this helper before anything is written.
    ASSERT_TRUE(platform::make_code_writable(entry, 16));
    std::memcpy(entry, jump, sizeof jump);
    platform::restore_code(entry, 16);
    // Registering the saved bytes is what lets reset_loaded_mods() put the function back. Without
    // it the jump would stay in place for the tests that follow.
    talvex::mods::test_hooks::add_patched_function(context, &replaceable_game_routine, original, mod.manifest.mod_id);
}

std::uint32_t run_replaceable() {
    cpu_context ctx;
    // The volatile pointer forces a real call through the function's entry. A direct call could be
    // inlined or folded to 1 and would not notice the jump. The null memory pointer is fine
    // because neither routine uses it.
    translated_func* volatile routine = &replaceable_game_routine;
    routine(nullptr, &ctx);
    return static_cast<std::uint32_t>(ctx.r[2]);
}

TEST_F(ModLoading, AFailedBindingUndoesTheReplacementsOfOthers) {
    code_mod(ModJson("replacer"), one_section_mod());
    code_mod(ModJson("broken"), one_section_mod());
    open_mods();
    fake().on_bind = [](FakeCodeContext& c, ModHandle& m) {
        if (m.manifest.mod_id == "replacer") {
            replace_routine(c, m);
            // Shows that the replacement was live during binding, so the 1 read after the load
            // comes from the undo and not from a replacement that never happened.
            EXPECT_EQ(run_replaceable(), 2u);
        }
    };
    fake().failing_binds = {"broken"};
    EXPECT_THAT(load(),
        ElementsAre(record("broken", ModLoadError::FailedToLoadCode, code_text(CodeModLoadError::InvalidImport, "missing_function"))));
    // Both mods are bound in whichever order they were loaded, so a failure in one does not keep
    // the other from being tried.
    EXPECT_THAT(fake().calls, ::testing::IsSupersetOf({"bind replacer", "bind broken"}));
    EXPECT_EQ(run_replaceable(), 1u);
    EXPECT_TRUE(context().get_patched_funcs().empty());
    EXPECT_FALSE(context().is_mod_loaded("replacer"));
    EXPECT_EQ(event_count(), 0u);
}

TEST_F(ModLoading, ASecondLoadAfterAReplacementChangesNothing) {
    code_mod(ModJson("replacer"), one_section_mod());
    open_mods();
    fake().on_bind = replace_routine;
    ASSERT_THAT(load(), IsEmpty());
    EXPECT_EQ(run_replaceable(), 2u);
    // One section of 0x100 bytes plus the gap of 0x400.
    EXPECT_EQ(ram_used_, 0x500u);
    fake().calls.clear();

    // The second load reports no error but uses no memory and makes no calls. Binding again would
    // record the jump as the original bytes, and the reset below could then no longer bring back
    // the game's routine.
    EXPECT_THAT(load(), IsEmpty());
    EXPECT_EQ(printed_, "Mods already loaded!\n");
    EXPECT_EQ(ram_used_, 0u);
    EXPECT_THAT(fake().calls, IsEmpty());
    EXPECT_EQ(run_replaceable(), 2u);

    context().reset_loaded_mods();
    EXPECT_EQ(run_replaceable(), 1u);
}

TEST_F(ModLoading, AGameTheModSystemDoesNotKnowIsReported) {
    // No mods are needed here. The record carries the game's id in the place of a mod id, with no
    // detail.
    EXPECT_THAT(load("", load_base, "unknown-game"), ElementsAre(record("unknown-game", ModLoadError::InvalidGame, "")));
}

TEST(ApiVersion, OnlyVersionOneIsSupported) {
    // The detail is left alone on success, emptied when no version was given, and otherwise set to
    // the version as an unsigned number, so -2 reads 4294967294. Starting from "kept" makes these
    // three outcomes distinguishable.
    const struct {
        int version;
        CodeModLoadError error;
        std::string detail;
    } cases[] = {
        {1, CodeModLoadError::Good, "kept"},
        {-1, CodeModLoadError::NoSpecifiedApiVersion, ""},
        {2, CodeModLoadError::UnsupportedApiVersion, "2"},
        {-2, CodeModLoadError::UnsupportedApiVersion, "4294967294"},
    };
    for (const auto& k : cases) {
        std::string detail = "kept";
        EXPECT_EQ(validate_api_version(k.version, detail), k.error) << k.version;
        EXPECT_EQ(detail, k.detail) << k.version;
    }
}

} // namespace
