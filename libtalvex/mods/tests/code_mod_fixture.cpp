// The small game of the code-mod tests and the fixture around it.
#include "code_mod_fixture.h"

#include "talvex/core_state.h"
#include "talvex/mods/mod_api.h"
#include "talvex/mods/mod_system_state.h"

#include "n64talvex/translate.h"
#include "talvex/game_registry.h"

#include <cstring>

namespace {

// Each routine leaves its constant in r[2], which is v0, and does not touch guest memory. That is
// why expect_game_untouched can call it with a null rdram.
#define TEST_GAME_ROUTINE(name, value) \
    TALVEX_ROUTINE(name) {             \
        (void)rdram;                   \
        ctx->r[2] = value;             \
    }
// These values must agree with the results in game_routines(): SetUp encodes those into the ROM
// image, and expect_game_untouched compares them with what the routines return.
TEST_GAME_ROUTINE(test_game_f0, 10)
TEST_GAME_ROUTINE(test_game_replaced, 20)
TEST_GAME_ROUTINE(test_game_hooked, 30)
TEST_GAME_ROUTINE(test_game_patched, 40)
TEST_GAME_ROUTINE(test_game_host, 50)
TEST_GAME_ROUTINE(test_game_other, 60)
TEST_GAME_ROUTINE(test_game_third, 70)
TEST_GAME_ROUTINE(test_game_caller, 11) // f0's 10, plus one
#undef TEST_GAME_ROUTINE

// A routine outside the game, which no mod reaches: its entry is the padding
// every routine starts with.
TALVEX_ROUTINE(test_padding_reference) {
    (void)rdram;
    (void)ctx;
}

// Each row holds the host routine, its offset in the section and its ROM size in bytes. The
// host-only row has size 0 but its eight bytes of address space stay reserved, so the next row is
// at 0x28. The caller's 0x20 bytes are the eight words SetUp writes for it.
func_entry game_functions[] = {
    {test_game_f0, 0x00, 8},
    {test_game_replaced, 0x08, 8},
    {test_game_hooked, 0x10, 8},
    {test_game_patched, 0x18, 8},
    {test_game_host, 0x20, 0},
    {test_game_other, 0x28, 8},
    {test_game_third, 0x30, 8},
    {test_game_caller, 0x38, 0x20},
};
// The caller is last, so the section ends at 0x38 + 0x20 = 0x58.
constexpr std::uint32_t game_section_size = 0x58;
section_table_entry game_sections[] = {
    {talvex_test::game_rom, talvex_test::game_ram, game_section_size, game_functions, std::size(game_functions), nullptr, 0, 0},
};
// The same host routine also stands at offset 0x18 of the game section; only its MIPS code is
// supplied a second time here.
func_entry patch_functions[] = {{test_game_patched, 0, 8}};
section_table_entry patch_sections[] = {{0, talvex_test::patch_ram, 8, patch_functions, 1, nullptr, 0, 0}};

// Overwrites bytes in place and never grows the vector, so the caller must size it first to hold
// at + 4 * words.size() bytes.
void put_words(std::vector<std::uint8_t>& bytes, std::size_t at, const std::vector<std::uint32_t>& words) {
    const std::vector<std::uint8_t> big = modtools::big_endian_words(words);
    std::memcpy(bytes.data() + at, big.data(), big.size());
}

void test_export_five(std::uint8_t*, cpu_context* ctx) {
    ctx->r[2] = 5;
}

} // namespace

namespace talvex_test {

translated_func* game_function(std::uint32_t vram) {
    for (const GameRoutine& routine : game_routines()) {
        if (routine.vram == vram) {
            return routine.function;
        }
    }
    // Only exact start addresses match. A miss marks the test as failed without stopping it, and
    // the caller gets null.
    ADD_FAILURE() << "no game function at " << vram;
    return nullptr;
}

const std::vector<GameRoutine>& game_routines() {
    static const std::vector<GameRoutine> routines {
        {test_game_f0, f0_vram, 10},
        {test_game_replaced, replaced_vram, 20},
        {test_game_hooked, hooked_vram, 30},
        {test_game_patched, patched_vram, 40},
        {test_game_host, host_vram, 50},
        {test_game_other, other_vram, 60},
        {test_game_third, third_vram, 70},
        {test_game_caller, caller_vram, 11},
    };
    return routines;
}

std::array<std::uint8_t, 16> routine_padding() {
    return talvex::mods::read_entry(test_padding_reference);
}

// The mod system's and the core's resets, not every owner's: a test of the
// mod UI derives from this fixture with the UI already started.
void CodeModFixture::SetUp() {
    talvex::mods::test_hooks::reset_mod_system_state();
    talvex::test_hooks::reset_core_state();
    ModContextFixture::SetUp();
    memory_ = talvex::GuestMemory::reserve();
    // A failure here leaves SetUp at once; gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(memory_);
    talvex::set_project_version(talvex::Version {1, 0, 0, ""});
    talvex::mods::test_hooks::set_mod_context(&context());
    // What the runtime's start does before any mod is loaded.
    N64Talvex::configure_decoder();
    // The game's code: each function returns its value.
    rom_.assign(0x2000, 0);
    // A routine's ROM offset is its distance from game_ram added to game_rom: other_vram gives
    // 0x1000 + 0x28 = 0x1028. The load of v0 sits in the delay slot of jr ra, so it takes effect
    // before the return. Its immediate is sign-extended, so results must stay below 0x8000.
    for (const GameRoutine& routine : game_routines()) {
        put_words(rom_, game_rom + (routine.vram - game_ram), {jr_ra, li_v0(static_cast<std::uint16_t>(routine.result))});
    }
    // The caller is no leaf: it calls f0 and adds one to its result.
    put_words(rom_, game_rom + (caller_vram - game_ram),
        {
            0x27BDFFE8u,                                 // addiu sp, sp, -24
            0xAFBF0014u,                                 // sw ra, 20(sp)
            0x0C000000u | ((f0_vram >> 2) & 0x3FFFFFFu), // jal f0
            nop,
            0x8FBF0014u, // lw ra, 20(sp)
            0x27BD0018u, // addiu sp, sp, 24
            jr_ra,
            0x24420001u, // addiu v0, v0, 1
        });
    talvex::set_rom(rom_);
    register_game_code({jr_ra, li_v0(40)});
}

void CodeModFixture::TearDown() {
    // The undo comes first, while the mod context is still set. The game routines are shared by
    // the whole process, so a redirection left in them would reach the next test.
    context().reset_loaded_mods();
    talvex::mods::test_hooks::set_mod_context(nullptr);
    talvex::set_rom({});
    talvex::set_project_version(talvex::Version {});
    talvex::test_hooks::reset_core_state();
    ModContextFixture::TearDown();
}

void CodeModFixture::register_game_code(const std::vector<std::uint32_t>& patch_words) {
    // register_patches gets a raw pointer, so the bytes live in a member that outlasts this call.
    // A test may call this again with other patch words; two words fill the eight bytes
    // patch_sections declares.
    patch_code_.assign(patch_words.size() * 4, 0);
    put_words(patch_code_, 0, patch_words);
    talvex::overlays::register_overlays(code_section_table {game_sections, 1, 1}, nullptr, 0);
    talvex::overlays::register_patches(patch_code_.data(), patch_code_.size(), patch_sections, 1);
    talvex::overlays::register_export("game_export", test_export_five);
    init_overlays();
    load_overlays(game_rom, static_cast<std::int32_t>(game_ram), game_section_size);
}

void CodeModFixture::code_mod(const modtools::ModJson& manifest, const modtools::SymbolFileBuilder& symbols, modtools::ModFiles extra) {
    modtools::ModFiles files = symbols.files();
    files.insert(files.end(), extra.begin(), extra.end());
    add_mod(manifest, files);
}

modtools::SymbolFileBuilder CodeModFixture::word_mod(const std::vector<std::vector<std::uint32_t>>& functions) {
    std::vector<std::uint32_t> words;
    std::vector<modtools::SymbolFunction> records;
    for (const auto& function : functions) {
        // The record is made before the words are appended, so words.size() is still the
        // function's start. Lists of two and five words give offsets 0 and 8 and sizes 8 and 20.
        records.push_back(modtools::SymbolFunction {static_cast<std::uint32_t>(words.size() * 4), static_cast<std::uint32_t>(function.size() * 4)});
        words.insert(words.end(), function.begin(), function.end());
    }
    return modtools::SymbolFileBuilder().section(
        modtools::SymbolSection {.address = 0x80100000u, .bytes = modtools::big_endian_words(words), .functions = records});
}

void CodeModFixture::open_mods() {
    scan();
    context().load_mods_config();
}

std::vector<talvex::mods::ModLoadErrorRecord> CodeModFixture::load() {
    talvex::GameEntry entry;
    entry.game_id = "korvalis64";
    entry.mod_game_id = "korvalis64";
    ::testing::internal::CaptureStdout();
    // An empty result means the load succeeded. Standard output is captured around the call and
    // dropped, which keeps the loader's messages out of the test log.
    auto errors = context().load_mods_for_game(entry, memory_.rdram(), "", static_cast<std::int32_t>(0x81000000u), ram_used_);
    ::testing::internal::GetCapturedStdout();
    return errors;
}

std::int32_t CodeModFixture::run(translated_func* function, std::int64_t a0, std::int64_t a1, std::int64_t a2) {
    cpu_context ctx {};
    // Registers are 64 bits wide and hold 32-bit addresses sign-extended, so 0x80280000 becomes
    // 0xFFFFFFFF80280000.
    ctx.r[29] = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(stack_top)));
    ctx.r[4] = static_cast<gpr>(a0);
    ctx.r[5] = static_cast<gpr>(a1);
    ctx.r[6] = static_cast<gpr>(a2);
    function(memory_.rdram(), &ctx);
    return static_cast<std::int32_t>(ctx.r[2]);
}

std::string CodeModFixture::fixture(const std::string& name) {
    return std::string(TALVEX_MODS_FIXTURES) + "/" + name;
}

void expect_game_untouched() {
    // One context serves all routines. Since their results all differ, a routine that failed to
    // write v0 would show the previous one's value.
    cpu_context ctx {};
    for (const GameRoutine& routine : game_routines()) {
        EXPECT_EQ(talvex::mods::read_entry(routine.function), routine_padding()) << std::hex << routine.vram;
        routine.function(nullptr, &ctx);
        EXPECT_EQ(static_cast<std::int32_t>(ctx.r[2]), routine.result) << std::hex << routine.vram;
    }
}

} // namespace talvex_test
