// Offline libraries and native libraries: the names functions are looked up
// under, the variables the handle writes, API versions, reference symbols,
// exports of several libraries, and names that would load a library from
// elsewhere.
#include "code_mod_fixture.h"

#include "talvex/mods/symbol_file.h"

#include "platform/platform.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace talvex_test;
using talvex::mods::CodeModLoadError;
using talvex::mods::DynamicLibraryCodeHandle;
using talvex::mods::NativeLibraryManifest;

// mod_a's symbols, without the game and mod tables a handle does not use.
N64Talvex::Context mod_a_context() {
    modtools::CodeModSideTable side;
    side.dependencies = {"*", ".", "mod_b"};
    side.imports = {{"game_export", "*"}, {"b_value", "mod_b"}};
    side.events = {"ping"};
    side.game_functions = {{"game_f0", game_rom, 0}};
    side.exports = {"fire"};
    const modtools::SymbolFileBuilder builder = modtools::symbols_from_object(CodeModFixture::fixture("mod_a.o"), side);
    const std::vector<std::uint8_t> symbols = builder.symbols();
    const std::vector<std::uint8_t> code = builder.code();
    N64Talvex::Context context;
    ::testing::internal::CaptureStdout();
    // The views passed in point into the two vectors above, so these must stay alive during the
    // call. What the reader prints is captured and shown only if the check below fails.
    const auto result = talvex::mods::read_mod_symbol_file({reinterpret_cast<const char*>(symbols.data()), symbols.size()},
        {reinterpret_cast<const char*>(code.data()), code.size()}, {{game_rom, 0}}, context);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // This is EXPECT because gtest's ASSERT macros return without a value and so work only in
    // functions that return void.
    EXPECT_EQ(result, talvex::mods::SymbolFileResult::Good) << printed;
    return context;
}

void fake_trigger(std::uint8_t*, cpu_context*, std::uint32_t) {}

talvex::mods::ModCodeHandleInputs test_inputs() {
    // Static, because the inputs carry a pointer to the array: it must outlive this call, and a
    // test compares the pointer stored in the library with that of a second call. Event index 7
    // differs from the 0 an untouched library holds, so a write can be told from none.
    static const std::uint32_t sections[] = {0x80000400u};
    return talvex::mods::ModCodeHandleInputs {.base_event_index = 7,
        .trigger_event = fake_trigger,
        .get_function = get_function,
        .cop0_status_write = cop0_status_write,
        .cop0_status_read = cop0_status_read,
        .switch_error = switch_error,
        .do_break = do_break,
        .reference_section_addresses = sections};
}

using CodeHandles = CodeModFixture;

TEST_F(CodeHandles, OfflineLibraryFunctionsByNameOrIndexAndItsVariables) {
    N64Talvex::Context context = mod_a_context();
    DynamicLibraryCodeHandle handle(fixture(library_file("mod_a.offline")), context, test_inputs());
    ASSERT_TRUE(handle.good());
    EXPECT_EQ(handle.get_api_version(), 1u);
    EXPECT_EQ(handle.get_base_event_index(), 7u);

    // Opening a library file that is already loaded gives the same module, not a second copy, so
    // the variables read here are the ones the code handle wrote.
    auto library = platform::DynamicLibrary::open(fs::absolute(fixture(library_file("mod_a.offline"))));
    ASSERT_NE(library, nullptr);
    // Function 0 is found as mod_func_0, a name made from its index, while function 3 is the
    // export and is found under its own name, fire.
    EXPECT_EQ(talvex::mods::function_pointer(handle.get_function_handle(0)), library->symbol("mod_func_0"));
    EXPECT_EQ(talvex::mods::function_pointer(handle.get_function_handle(3)), library->symbol("fire"));
    // The library's get_function is its own variable, now pointing at ours.
    EXPECT_EQ(*static_cast<void**>(library->symbol("get_function")), reinterpret_cast<void*>(&get_function));
    EXPECT_EQ(*static_cast<const std::uint32_t**>(library->symbol("reference_section_addresses")), test_inputs().reference_section_addresses);
    handle.set_local_section_address(1, 0x81000100);
    // The variable is a signed 32-bit integer and holds a negative number here; comparing it with
    // the unsigned constant converts it back, so the two match.
    EXPECT_EQ(static_cast<std::int32_t*>(library->symbol("section_addresses"))[1], 0x81000100);

    // The game function the code calls.
    std::string detail;
    // Slot 0 of the library's table receives the host function for game_f0, the one game function
    // in the side table.
    ASSERT_EQ(handle.populate_reference_symbols(context, detail), CodeModLoadError::Good);
    EXPECT_EQ(static_cast<translated_func**>(library->symbol("reference_symbol_funcs"))[0], game_function(f0_vram));
}

TEST_F(CodeHandles, OfflineLibraryWithoutSectionAddressesIsNotGoodAndUntouched) {
    N64Talvex::Context context = mod_a_context();
    DynamicLibraryCodeHandle handle(fixture(library_file("mod_a_partial.offline")), context, test_inputs());
    EXPECT_FALSE(handle.good());
    auto library = platform::DynamicLibrary::open(fs::absolute(fixture(library_file("mod_a_partial.offline"))));
    ASSERT_NE(library, nullptr);
    // The partial library does have these two variables, and they still hold their initial values:
    // a handle that turns out not to be good must not have written to the library.
    EXPECT_EQ(*static_cast<std::uint32_t*>(library->symbol("base_event_index")), 0u);
    EXPECT_EQ(*static_cast<void**>(library->symbol("get_function")), nullptr);

    // A missing function stops the handle too.
    context.functions[1].name = "no_such_function";
    EXPECT_FALSE(DynamicLibraryCodeHandle(fixture(library_file("mod_a.offline")), context, test_inputs()).good());
    EXPECT_FALSE(DynamicLibraryCodeHandle(fixture(library_file("absent")), context, test_inputs()).good());
}

TEST_F(CodeHandles, UnknownReferenceSymbolNamesSectionAndOffsetInHex) {
    N64Talvex::Context context = mod_a_context();
    DynamicLibraryCodeHandle handle(fixture(library_file("mod_a.offline")), context, test_inputs());
    ASSERT_TRUE(handle.good());
    // Section 5 reads the same in decimal and hex, so the second pair is the telling one: 26 must
    // appear as 1a, without the 0x prefix that the offset has.
    for (const auto& [section, text] : {std::pair {std::uint16_t {5}, "section: 5 func offset: 0x1a0"},
             std::pair {std::uint16_t {26}, "section: 1a func offset: 0x1a0"}}) {
        N64Talvex::Context broken = mod_a_context();
        for (N64Talvex::Reloc& reloc : broken.sections[0].relocs) {
            // Only jumps to real game functions are redirected. Imports and events can be
            // reference relocations as well, marked by their own section indices, and stay as they
            // were.
            if (reloc.type == N64Talvex::RelocType::R_MIPS_26 && reloc.reference_section &&
                reloc.target_section != N64Talvex::import_section_index && reloc.target_section != N64Talvex::event_section_index) {
                reloc.target_section = section;
                reloc.target_section_offset = 0x1A0;
            }
        }
        std::string detail;
        EXPECT_EQ(handle.populate_reference_symbols(broken, detail), CodeModLoadError::InvalidReferenceSymbol);
        EXPECT_EQ(detail, text);
    }
}

class NativeLibraries : public CodeModFixture {
protected:
    // A mod folder "holder" whose libraries lie in the mods folder beside it.
    talvex::mods::ModHandle& holder() {
        // The first call adds and scans the mod; later calls reuse it, so libraries and exports
        // add up in one handle over the course of a test.
        if (!opened_) {
            add_mod(modtools::ModJson("holder"));
            scan();
            opened_ = true;
        }
        // The context hands out its mods as const, but loading a library changes the handle's
        // records.
        return const_cast<talvex::mods::ModHandle&>(context().get_opened_mods()[index_of("holder")]);
    }
    // copy_file throws if the destination exists, so a test can provide each library only once.
    void provide(const std::string& library) { fs::copy_file(fixture(library_file(library)), mods_folder() / library_file(library)); }
    CodeModLoadError load_library(const NativeLibraryManifest& library, std::string& detail) {
        return talvex::mods::load_native_library(holder(), library, detail);
    }
    bool opened_ = false;
};

TEST_F(NativeLibraries, ApiVersionsAndExports) {
    for (const char* name : {"native_v1", "native_v2", "native_vneg", "native_none"}) {
        provide(name);
    }
    struct Case {
        NativeLibraryManifest library;
        CodeModLoadError error;
        std::string detail;
    };
    // The detail for native_vneg is 2^32 - 2, which is -2 read as an unsigned 32-bit number: a
    // negative version counts as unsupported, not as missing. The last case names one export twice
    // within a single library.
    const Case cases[] = {
        {{"native_v2", {}}, CodeModLoadError::UnsupportedApiVersion, library_file("native_v2") + ":2"},
        {{"native_vneg", {}}, CodeModLoadError::UnsupportedApiVersion, library_file("native_vneg") + ":4294967294"},
        {{"native_none", {}}, CodeModLoadError::NoSpecifiedApiVersion, library_file("native_none")},
        {{"native_absent", {}}, CodeModLoadError::FailedToLoadModLibrary, library_file("native_absent")},
        // cos comes from the maths library the library links, not from it.
        {{"native_v1", {"native_multiply", "cos"}}, CodeModLoadError::FailedToFindNativeExport, "native_v1:cos"},
        {{"native_v1", {"native_other", "native_other"}}, CodeModLoadError::DuplicateExport, "native_other"},
    };
    for (const Case& c : cases) {
        // Exports registered by one case could clash with those of the next, so they are cleared.
        // The library records are not, which is why the count at the end covers all the cases.
        holder().native_library_exports.clear();
        std::string detail;
        EXPECT_EQ(load_library(c.library, detail), c.error) << c.library.name;
        EXPECT_EQ(detail, c.detail) << c.library.name;
    }
    EXPECT_EQ(holder().loaded_native_libraries.size(), std::size(cases)); // failed ones keep their record
}

TEST_F(NativeLibraries, ExportsOfEveryLibraryStayAndClashAcrossLibraries) {
    provide("native_v1");
    provide("native_v2");
    // The copy holds the same code under another file name, so it loads as a second library and
    // can supply native_other while native_v1 supplies native_multiply.
    fs::copy_file(fixture(library_file("native_v1")), mods_folder() / library_file("native_copy"));
    std::string detail;
    ASSERT_EQ(load_library({"native_v1", {"native_multiply"}}, detail), CodeModLoadError::Good);
    ASSERT_EQ(load_library({"native_copy", {"native_other"}}, detail), CodeModLoadError::Good);
    EXPECT_TRUE(holder().native_library_exports.contains("native_multiply"));
    EXPECT_TRUE(holder().native_library_exports.contains("native_other"));
    // Calling through the first library's pointer after the second load shows that the first one
    // is still loaded.
    EXPECT_EQ(run(holder().native_library_exports.at("native_multiply"), 6, 7), 43);
    EXPECT_EQ(load_library({"native_v1", {"native_multiply"}}, detail), CodeModLoadError::DuplicateExport);
    EXPECT_EQ(detail, "native_multiply");
}

TEST_F(NativeLibraries, OnlyAPlainFileNameLoads) {
    provide("native_v1");
    holder(); // the mods folder is scanned before a folder that is no mod joins it
    // Every name below reaches a real copy of the library, so only the name
    // check can refuse it.
    const fs::path elsewhere = app_.path() / "elsewhere";
    for (const fs::path& folder : {elsewhere, mods_folder() / "sub"}) {
        fs::create_directories(folder);
        fs::copy_file(fixture(library_file("native_v1")), folder / library_file("native_v1"));
    }
    // These are an absolute path, a step up through the parent folder and a path into a subfolder.
    std::vector<std::string> names {(elsewhere / "native_v1").string(), "../elsewhere/native_v1", "sub/native_v1"};
#ifdef _WIN32
    // On other systems a backslash is an ordinary character in a file name, so this case applies
    // to Windows alone.
    names.emplace_back("sub\\native_v1"); // the other separator of Windows paths
#endif
    for (const std::string& name : names) {
        std::string detail;
        EXPECT_EQ(load_library({name, {}}, detail), CodeModLoadError::FailedToLoadModLibrary) << name;
        EXPECT_EQ(detail, library_file(name));
    }
}

} // namespace
