// Every host entry of the game's code section (translated routines and host
// replacements) and of its patch section starts with the 16 no-op bytes that
// binding and hook regeneration overwrite with their jump.
#include "talvex/mods/code_handles.h"

#include "routine_entry.h"

#include "shell/game_code.h"
#include "talvex/overlays.h"

#include <gtest/gtest.h>

namespace {

TEST(GameEntries, EveryCodeAndPatchEntryStartsWithSixteenNoOps) {
    const std::span<func_entry> entries = shell::game_code_functions();
    ASSERT_FALSE(entries.empty());
    for (const func_entry& entry : entries) {
        EXPECT_TRUE(talvex_test::is_no_op_entry(talvex::mods::read_entry(entry.func)))
            << "code section offset 0x" << std::hex << entry.offset;
    }
    shell::register_game_code();
    std::size_t patch_functions = 0;
    for (std::uint16_t section = 0; talvex::overlays::get_patch_section_rom_addr(section) != 0xFFFFFFFFu; ++section) {
        for (std::size_t i = 0; const func_entry* entry = talvex::overlays::get_patch_section_function(section, i); ++i) {
            EXPECT_TRUE(talvex_test::is_no_op_entry(talvex::mods::read_entry(entry->func)))
                << "patch section " << section << " function " << i;
            ++patch_functions;
        }
    }
    EXPECT_GT(patch_functions, 0u);
}

} // namespace
