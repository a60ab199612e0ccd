// The game's whole code section: translated routines and host replacements.
#include "shell/game_code.h"

#include "game/controller_pak.h"
#include "nucleon/sdk.h"
#include "shell/pi_read.h"
#include "translated/game.h"
#include "translated/game/routines.h"

#include "routine_entry.h"
#include "talvex/core_state.h"
#include "talvex/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace talvex;

class GameCodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvex::test_hooks::reset_core_state();
        shell::register_game_code();
        init_overlays();
        load_overlays(korvalis::code_rom_address, static_cast<std::int32_t>(korvalis::code_link_address), 0x100000);
    }
    void TearDown() override { talvex::test_hooks::reset_core_state(); }
};

TEST_F(GameCodeTest, HostReplacementsStandAtTheirSdkAddresses) {
    // Every console SDK replacement of the runtime is reached by address in
    // the game's section, with a MIPS size of 0.
    for (const nucleon::SdkReplacement& r : nucleon::sdk_replacements()) {
        EXPECT_EQ(get_function(static_cast<std::int32_t>(r.address)), r.func) << r.name;
    }
    EXPECT_EQ(get_function(static_cast<std::int32_t>(korvalis::address_of::guest_pi_read_io)), guest_pi_read_io);
    EXPECT_EQ(get_function(static_cast<std::int32_t>(korvalis::address_of::guest_pak_read_write_file)), guest_pak_read_write_file);
    const auto funcs = shell::game_code_functions();
    const auto replaced = std::count_if(funcs.begin(), funcs.end(), [](const func_entry& e) { return e.rom_size == 0; });
    EXPECT_EQ(replaced, 61);
}

TEST_F(GameCodeTest, TranslatedRoutinesKeepTheirAddresses) {
    for (const func_entry& e : korvalis::translated_functions()) {
        const std::uint32_t address = korvalis::code_link_address + e.offset;
        EXPECT_EQ(get_function(static_cast<std::int32_t>(address)), e.func) << std::hex << address;
    }
    EXPECT_EQ(shell::game_code_functions().size(), korvalis::translated_functions().size() + 61);
}

TEST_F(GameCodeTest, EveryRoutineHasADistinctPatchableBody) {
    // The mod system overwrites the first 16 bytes of a routine with a jump:
    // each must start with 16 bytes of no-op instructions, and the next
    // routine must not begin inside them.
    std::vector<std::uintptr_t> starts;
    for (const func_entry& e : shell::game_code_functions()) {
        const auto* code = reinterpret_cast<const std::uint8_t*>(e.func);
        const auto start = reinterpret_cast<std::uintptr_t>(code);
        EXPECT_EQ(start % 16, 0u) << "offset 0x" << std::hex << e.offset;
        std::array<std::uint8_t, 16> entry {};
        std::memcpy(entry.data(), code, entry.size());
        EXPECT_TRUE(talvex_test::is_no_op_entry(entry)) << "routine at offset 0x" << std::hex << e.offset << " lacks its no-op area";
        starts.push_back(start);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end()) << "two entries share one host body";
    for (std::size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GT(starts[i] - starts[i - 1], 16u) << "a body shorter than its no-op area";
    }
}

} // namespace
