#pragma once
// A small game for tests of code mods: host routines (TALVEX_ROUTINE, each
// with its 16 patchable no-op bytes) in one code section at ROM 0x1000 /
// 0x80000400, their MIPS code in a synthetic ROM image, one of them also
// supplied by the base project's patch code, one replaced by host code (ROM
// size 0); guest memory; the mod system's real context on a fresh
// application folder; and the helpers that build code mods from words or
// from the assembled fixtures.

#include "mod_context_fixture.h"

#include "talvex/mods/code_handles.h"
#include "talvex/mods/hooks.h"

#include "modtools/elf_object.h"
#include "n64talvex/context.h"
#include "modtools/symbol_file_builder.h"

#include "talvex/guest_memory.h"
#include "talvex/overlays.h"
#include "talvex/run_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace talvex_test {

inline constexpr std::uint32_t game_rom = 0x1000;
inline constexpr std::uint32_t game_ram = 0x80000400;
// The game's functions, by address.
inline constexpr std::uint32_t f0_vram = 0x80000400;       // returns 10
inline constexpr std::uint32_t replaced_vram = 0x80000408; // returns 20
inline constexpr std::uint32_t hooked_vram = 0x80000410;   // returns 30
inline constexpr std::uint32_t patched_vram = 0x80000418;  // returns 40; its code comes from the patch section
inline constexpr std::uint32_t host_vram = 0x80000420;     // returns 50; host code only (ROM size 0)
inline constexpr std::uint32_t other_vram = 0x80000428;    // returns 60
inline constexpr std::uint32_t third_vram = 0x80000430;    // returns 70
inline constexpr std::uint32_t caller_vram = 0x80000438;   // returns f0's result + 1: it calls f0
inline constexpr std::uint32_t patch_ram = 0x80801000;
// Where the fixture mods keep their trace and mark words.
inline constexpr std::uint32_t trace_address = 0x80300000;
inline constexpr std::uint32_t mark_address = 0x80300004;
inline constexpr std::uint32_t stack_top = 0x80280000;

// MIPS encodings.
constexpr std::uint32_t jr_ra = 0x03E00008u;
constexpr std::uint32_t nop = 0;
constexpr std::uint32_t li_v0(std::uint16_t value) {
    return 0x24020000u | value;
}
constexpr std::uint32_t jal_zero = 0x0C000000u; // a jal whose target a relocation gives

translated_func* game_function(std::uint32_t vram);
// Every game function's host routine, in address order, with its result.
struct GameRoutine {
    translated_func* function;
    std::uint32_t vram;
    std::int32_t result;
};
const std::vector<GameRoutine>& game_routines();

// The 16 bytes each TALVEX_ROUTINE starts with (no-op instructions, whose
// encoding depends on the compiler), read from a routine no mod touches.
std::array<std::uint8_t, 16> routine_padding();

class CodeModFixture : public ModContextFixture {
public:
    // The assembled fixture at TALVEX_MODS_FIXTURES/<name>.
    static std::string fixture(const std::string& name);

protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the game's sections (the patch section with `patch_words`
    // as its code) and loads them as game start does.
    void register_game_code(const std::vector<std::uint32_t>& patch_words);

    // A folder mod with the manifest and the symbol files.
    void code_mod(const modtools::ModJson& manifest, const modtools::SymbolFileBuilder& symbols, modtools::ModFiles extra = {});
    // A code mod of one section at 0x80100000 whose functions are the given
    // word lists, in order.
    static modtools::SymbolFileBuilder word_mod(const std::vector<std::vector<std::uint32_t>>& functions);
    void open_mods();
    std::vector<talvex::mods::ModLoadErrorRecord> load();

    // Runs a host function with a fresh context (sp at stack_top, a0..a2
    // given) and returns v0 as a signed 32-bit value.
    std::int32_t run(translated_func* function, std::int64_t a0 = 0, std::int64_t a1 = 0, std::int64_t a2 = 0);
    std::uint32_t word(std::uint32_t address) { return talvex::load_u32(memory_.rdram(), address); }
    void set_word(std::uint32_t address, std::uint32_t value) { talvex::store_u32(memory_.rdram(), address, value); }

    talvex::GuestMemory memory_;
    std::vector<std::uint8_t> rom_;
    std::vector<std::uint8_t> patch_code_;
    std::uint32_t ram_used_ = 0;
};

// Every game function starts as it was built and returns its own result.
void expect_game_untouched();

} // namespace talvex_test
