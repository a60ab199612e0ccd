// Every host entry of the game's code section (translated routines and host
// replacements) and of its patch section starts with the 16 no-op bytes that
// binding and hook regeneration overwrite with their jump.
#include "talvex/mods/code_handles.h"

#include "shell/game_code.h"
#include "talvex/overlays.h"

#include <gtest/gtest.h>

namespace {

std::array<std::uint8_t, 16> no_ops() {
    std::array<std::uint8_t, 16> bytes {};
    bytes.fill(0x90);
    return bytes;
}

TEST(GameEntries, EveryCodeAndPatchEntryStartsWithSixteenNoOps) {
    const std::span<func_entry> entries = shell::game_code_functions();
    ASSERT_FALSE(entries.empty());
    for (const func_entry& entry : entries) {
        EXPECT_EQ(talvex::mods::read_entry(entry.func), no_ops()) << "code section offset 0x" << std::hex << entry.offset;
    }
    shell::register_game_code();
    std::size_t patch_functions = 0;
    for (std::uint16_t section = 0; talvex::overlays::get_patch_section_rom_addr(section) != 0xFFFFFFFFu; ++section) {
        for (std::size_t i = 0; const func_entry* entry = talvex::overlays::get_patch_section_function(section, i); ++i) {
            EXPECT_EQ(talvex::mods::read_entry(entry->func), no_ops()) << "patch section " << section << " function " << i;
            ++patch_functions;
        }
    }
    EXPECT_GT(patch_functions, 0u);
}

} // namespace
