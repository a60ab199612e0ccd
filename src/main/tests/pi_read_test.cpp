/*
 * Runs guest_pi_read_io on a small patterned ROM and checks the word it leaves in guest memory and
 * the zero it returns in v0.
 */
#include "shell/pi_read.h"

#include "talvex/core_state.h"
#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace talvex;

TEST(PiReadTest, CopiesOneRomWordOrNothingForAddressZero) {
    GuestMemory memory = GuestMemory::reserve();
    ASSERT_TRUE(memory);
    std::uint8_t* rdram = memory.rdram();
    std::vector<std::uint8_t> rom(0x100);
    // Each byte equals its own offset, so an expected word spells out where it was read: offset
    // 0x40 gives 0x40414243.
    for (std::size_t i = 0; i < rom.size(); ++i) {
        rom[i] = static_cast<std::uint8_t>(i);
    }
    set_rom(rom);
    constexpr std::uint32_t dest = 0x80100000u;
    struct Case {
        std::uint32_t device_address;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0xB0000040u, 0x40414243u}, // the KSEG1 cartridge address the game uses
        {0x10000004u, 0x04050607u},
        {0x00000008u, 0x08090A0Bu}, // the ROM is selected whatever the high bits say
        {0xF00000FCu, 0xFCFDFEFFu},
        {0xB0000000u, 0xEEEEEEEEu}, // low 28 bits 0: nothing copied
        {0x00000000u, 0xEEEEEEEEu},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so a call that copies nothing leaves 0xEEEEEEEE rather than the
        // previous case's word.
        store_u32(rdram, dest, 0xEEEEEEEEu);
        cpu_context ctx;
        // Nonzero beforehand, so the 0 checked below must come from the call.
        ctx.r[r_v0] = 0x1234;
        set_arg(&ctx, 0, c.device_address);
        set_arg(&ctx, 1, dest);
        guest_pi_read_io(rdram, &ctx);
        EXPECT_EQ(load_u32(rdram, dest), c.expected) << std::hex << c.device_address;
        EXPECT_EQ(ctx.r[r_v0], 0u);
    }
    talvex::test_hooks::reset_core_state();
}

} // namespace
