/*
 * Exercises cartridge and save-memory transfers against a generated 64 KiB ROM image whose bytes
 * can be computed from their offsets, so a test can predict what any transfer must deliver. The
 * fixture reserves guest memory, clears the core state and installs the image. Requests then go in
 * through do_dma, read_rom_word or the register-level entry, and the results are read back byte by
 * byte from guest memory. Fatal requests run in GoogleTest's child processes, which keeps the
 * parent alive for the next check. Completion messages belong to the runtime's state, which this
 * fixture does not reset, so the one test that delivers them resets it itself.
 */
#include "nucleon/sdk.h"
#include "talvex/core_state.h"
#include "talvex/pi.h"

#include "talvex/game_registry.h"
#include "talvex/guest_memory.h"
#include "talvex/run_state.h"
#include "talvex/save.h"
#include "talvex/translated.h"
#include "translated/game/code_section.h"

#include "nucleon/external_messages.h"
#include "nucleon/runtime_state.h"

#include "platform_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace talvex;
using nucleon::do_dma;

// Just an argument in most tests. Only EachDmaPostsOneCompletionMessage builds a queue record here
// and delivers to it.
constexpr std::uint32_t completion_queue = 0x80300000u;

// 13 is odd, so the values repeat only after 256 bytes and a copy shifted by less than that cannot
// match. Offset 5 gives 5 * 13 + 7 = 72, and offset 0x40 gives 839, which is cut to 71.
std::uint8_t rom_byte(std::size_t i) {
    return static_cast<std::uint8_t>(i * 13 + 7);
}

class PiTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ = GuestMemory::reserve();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on with a
        // null rdram_.
        ASSERT_TRUE(mem_);
        rdram_ = mem_.rdram();
        talvex::test_hooks::reset_core_state();
        std::vector<std::uint8_t> rom(rom_size);
        for (std::size_t i = 0; i < rom.size(); ++i) {
            rom[i] = rom_byte(i);
        }
        set_rom(std::move(rom));
    }
    void TearDown() override {
        set_rom({});
        talvex::test_hooks::reset_core_state();
    }

    // Fills [a, a + n) with a sentinel byte.
    void fill(std::uint32_t a, std::uint32_t n, std::uint8_t v) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // Stores by guest address. A host memset would hit the wrong bytes whenever the range
            // does not begin and end on a word boundary.
            store_u8(rdram_, a + i, v);
        }
    }

    // Puts the image at physical 0x10000000 to 0x1000FFFF. The edge addresses in the tests, such
    // as 0x1000FFC0, 0x1000FFFE and 0x10010000, are written out and must change with this value.
    static constexpr std::size_t rom_size = 0x10000;
    GuestMemory mem_;
    std::uint8_t* rdram_ = nullptr;
};

// Bytes land at their console addresses (host offset XOR 3) and nothing
// around them changes, whatever the alignment and length.
TEST_F(PiTest, RomDmaPlacesEachByteByTheByteRule) {
    struct Case {
        std::uint32_t ram, physical, length;
    };
    const Case cases[] = {
        {0x80100001u, 0x10000005u, 1},
        {0x80100002u, 0x10000011u, 3},
        {0x80100004u, 0x10000020u, 4},
        {0x80100003u, 0x10000101u, 7},
        {0x80100001u, 0x10000003u, 37},
        {0x80100000u, 0x1000FFC0u, 64}, // up to the last byte of the image
    };
    for (const Case& c : cases) {
        // Refilled for each case so that no bytes of the previous copy remain. The 0x60-byte
        // window is longer than the largest transfer (64 bytes), so an overrun shows up behind
        // each destination.
        fill(0x80100000u, 0x60, 0xEE);
        do_dma(rdram_, completion_queue, c.ram, c.physical, c.length, 0);
        for (std::uint32_t a = 0x80100000u; a < 0x80100060u; ++a) {
            const bool inside = a >= c.ram && a < c.ram + c.length;
            // For the 7-byte case, guest address 0x80100005 is 2 past the start, so it must hold
            // the image byte at 0x101 + 2 = 0x103.
            const std::uint8_t expected = inside ? rom_byte(c.physical - 0x10000000u + (a - c.ram)) : 0xEE;
            ASSERT_EQ(load_u8(rdram_, a), expected) << "length " << c.length << " at 0x" << std::hex << a;
        }
    }
    // The first case in host terms: console byte 0x80100001 is host offset 0x100002.
    fill(0x80100000u, 4, 0);
    do_dma(rdram_, completion_queue, 0x80100001u, 0x10000005u, 1, 0);
    // Indexes the host memory directly, because a mistake shared by load_u8 and the copy would
    // cancel out in the loop above.
    EXPECT_EQ(rdram_[0x100002], rom_byte(5));
}

TEST_F(PiTest, StartDmaReadsItsStackArgumentsAndAddressesTheRom) {
    cpu_context ctx;
    ctx.r[r_sp] = sext32(0x80400000u);
    ctx.r[r_a0] = sext32(0x80500000u); // message block, ignored
    ctx.r[r_a2] = 0;                    // read
    // 0xB0000040 is the uncached view of physical 0x10000040, so the bytes come from image offset
    // 0x40.
    ctx.r[r_a3] = sext32(0xB0000040u);  // cartridge address as the game passes it
    // The fifth and later arguments start at sp + 0x10, because the MIPS calling convention
    // reserves the first 16 stack bytes for the four register arguments. Here they are the RAM
    // address, the length and the completion queue.
    store_u32(rdram_, 0x80400010u, 0x80100000u);
    store_u32(rdram_, 0x80400014u, 8);
    store_u32(rdram_, 0x80400018u, completion_queue);
    // A non-zero start value, so the check for 0 below proves that the routine wrote its result.
    ctx.r[r_v0] = 123;
    guest_pi_start_dma(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(load_u8(rdram_, 0x80100000u + i), rom_byte(0x40 + i));
    }
}

TEST_F(PiTest, SingleWordRead) {
    read_rom_word(rdram_, 0x80100008u, 0x10000010u);
    // The first ROM byte is the most significant one: offsets 16 to 19 hold 0xD7, 0xE4, 0xF1 and
    // 0xFE, which makes the word 0xD7E4F1FE.
    EXPECT_EQ(load_u32(rdram_, 0x80100008u),
        (std::uint32_t {rom_byte(16)} << 24) | (std::uint32_t {rom_byte(17)} << 16) | (std::uint32_t {rom_byte(18)} << 8) | rom_byte(19));
}

TEST_F(PiTest, RequestsForNoDeviceWarnAndAreDropped) {
    fill(0x80100000u, 8, 0xEE);
    ::testing::internal::CaptureStderr();
    // One byte below 0x08000000, where the save memory tests begin. The last argument selects the
    // direction, 0 for a read into RAM and 1 for a write from it.
    do_dma(rdram_, completion_queue, 0x80100000u, 0x07FFFFFFu, 4, 0);
    do_dma(rdram_, completion_queue, 0x80100000u, 0x00001000u, 4, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "[WARN] PI DMA read from unknown region, phys address 0x07FFFFFF\n"
        "[WARN] PI DMA write to unknown region, phys address 0x00001000\n");
    EXPECT_EQ(load_u8(rdram_, 0x80100000u), 0xEE);
}

TEST_F(PiTest, WritingTheRomIsFatalAndLeavesItUnchanged) {
    // EXPECT_EXIT demands a normal exit with status 1, while the EXPECT_DEATH used for bad ranges
    // accepts any abnormal end.
    EXPECT_EXIT(do_dma(rdram_, completion_queue, 0x80100000u, 0x10000000u, 4, 1), ::testing::ExitedWithCode(1),
        "ROM DMA write unimplemented");
    EXPECT_EQ(get_rom()[0], rom_byte(0));
}

TEST_F(PiTest, SramDmaReachesTheSaveMemory) {
    set_save_type(save_type_sram);
    set_selected_game("korvalis64.us", "");
    // A session without its writer thread: the buffer is all this test needs.
    const auto app = std::filesystem::temp_directory_path() / ("talvex_pi_test_" + std::to_string(::getpid()));
    set_app_folder_path(app);
    begin_save_session(rdram_);
    // The quit has to come before the join, because the writer thread must be told to stop before
    // it can be waited for.
    quit_program();
    join_save_writer();
    talvex::test_hooks::resume_after_quit();

    for (std::uint32_t i = 0; i < 5; ++i) {
        store_u8(rdram_, 0x80100001u + i, static_cast<std::uint8_t>(0xA0 + i));
    }
    // The RAM addresses of the write and of the read back differ in alignment (1 and 2), so a copy
    // by whole words would scramble the bytes. 0xA2 leaves from 0x80100003 and must arrive at
    // 0x80200004.
    do_dma(rdram_, completion_queue, 0x80100001u, 0x08000010u, 5, 1);
    fill(0x80200000u, 8, 0);
    do_dma(rdram_, completion_queue, 0x80200002u, 0x08000010u, 5, 0);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(load_u8(rdram_, 0x80200002u + i), 0xA0 + i);
    }
    // The bytes directly before and after the five copied ones, 0x80200002 to 0x80200006, keep the
    // 0 of the fill.
    EXPECT_EQ(load_u8(rdram_, 0x80200001u), 0);
    EXPECT_EQ(load_u8(rdram_, 0x80200007u), 0);
    std::filesystem::remove_all(app);
}

TEST_F(PiTest, CartRomInitWritesTheHandleRecord) {
    for (std::uint32_t i = 0; i < 0x74; ++i) {
        store_u8(rdram_, cart_handle_address + i, 0x77);
    }
    cpu_context ctx;
    guest_cart_rom_init(rdram_, &ctx);
    EXPECT_EQ(ctx.r[r_v0], 0xFFFFFFFF80800000ull);
    EXPECT_EQ(load_u8(rdram_, 0x80800004u), 0);
    EXPECT_EQ(load_u8(rdram_, 0x80800009u), 0);
    EXPECT_EQ(load_u32(rdram_, 0x8080000Cu), 0xB0000000u);
    // Samples neighbours of the written fields: 5 follows the byte at 4, 8 and 0xA surround the
    // byte at 9, and 0x10 follows the word at 0xC.
    for (std::uint32_t a : {0x80800000u, 0x80800005u, 0x80800008u, 0x8080000Au, 0x80800010u}) {
        EXPECT_EQ(load_u8(rdram_, a), 0x77) << std::hex << a;
    }
}

// The completion message reaches the game's queue at the next delivery; a
// request for no device posts none.
TEST_F(PiTest, EachDmaPostsOneCompletionMessage) {
    // Undelivered messages of earlier tests would be counted too. The reset is repeated at the end
    // because TearDown clears the core state only.
    nucleon::test_hooks::reset_runtime_state();
    // A guest message queue of four slots, empty.
    for (std::uint32_t off = 0; off < 0x10; off += 4) {
        store_u32(rdram_, completion_queue + off, 0);
    }
    store_u32(rdram_, completion_queue + 0x10, 4);
    store_u32(rdram_, completion_queue + 0x14, completion_queue + 0x100);
    // A marker in the first slot, so that a delivered message of 0 can be told from a slot nobody
    // wrote.
    store_u32(rdram_, completion_queue + 0x100, 0xDEADBEEFu);
    const auto valid_count = [&] { return load_u32(rdram_, completion_queue + 0x08); };

    do_dma(rdram_, completion_queue, 0x80100000u, 0x10000000u, 16, 0);
    EXPECT_EQ(valid_count(), 0u) << "delivered only by a game thread";
    nucleon::deliver_external_messages(rdram_);
    EXPECT_EQ(valid_count(), 1u);
    EXPECT_EQ(load_u32(rdram_, completion_queue + 0x100), 0u) << "the message is 0";

    ::testing::internal::CaptureStderr();
    do_dma(rdram_, completion_queue, 0x80100000u, 0x04000000u, 16, 0);
    ::testing::internal::GetCapturedStderr();
    nucleon::deliver_external_messages(rdram_);
    // Still 1 because the first message was never taken out of the queue.
    EXPECT_EQ(valid_count(), 1u) << "no message for no device";
    nucleon::test_hooks::reset_runtime_state();
}

TEST_F(PiTest, ReadsRunningPastTheImageEndSeeZeros) {
    const std::span<const std::uint8_t> rom = get_rom();
    ASSERT_EQ(rom.size(), 0x10000u);
    store_u32(rdram_, 0x80100000u, 0xFFFFFFFFu);
    store_u32(rdram_, 0x80100004u, 0xFFFFFFFFu);
    // Starts two bytes before the end: offsets 0xFFFE and 0xFFFF exist, and the other two bytes
    // must read as 0. Only a start at or beyond the end is fatal, as the range test below shows.
    read_rom_word(rdram_, 0x80100000u, 0x1000FFFEu);
    EXPECT_EQ(load_u8(rdram_, 0x80100000u), rom[0xFFFE]);
    EXPECT_EQ(load_u8(rdram_, 0x80100001u), rom[0xFFFF]);
    EXPECT_EQ(load_u16(rdram_, 0x80100002u), 0u);
    EXPECT_EQ(load_u32(rdram_, 0x80100004u), 0xFFFFFFFFu) << "nothing written past the requested range";
}

using PiDeathTest = PiTest;

// In the wrapping case 0x10000010 + 0xFFFFFFF8 becomes 0x10000008 in 32 bits, which looks like a
// valid end, so the bounds check must not add in 32 bits.
TEST_F(PiDeathTest, RangesOutsideTheImageOrGuestMemoryAreFatal) {
    // Starting at the end of the 64 KiB image.
    EXPECT_DEATH(do_dma(rdram_, completion_queue, 0x80100000u, 0x10010000u, 16, 0),
        "Cartridge read out of range: 16 bytes from physical 0x10010000 to RAM 0x80100000 \\(the ROM image spans physical "
        "0x10000000 to 0x10010000");
    // A length that would wrap around 32 bits.
    EXPECT_DEATH(do_dma(rdram_, completion_queue, 0x80100000u, 0x10000010u, 0xFFFFFFF8u, 0), "Cartridge read out of range: 4294967288 bytes");
    // Into the end of guest memory and into no guest memory at all.
    EXPECT_DEATH(do_dma(rdram_, completion_queue, 0x9FFFFFFCu, 0x10000000u, 8, 0), "Cartridge read out of range: 8 bytes from physical 0x10000000 to RAM 0x9FFFFFFC");
    EXPECT_DEATH(do_dma(rdram_, completion_queue, 0x00000000u, 0x10000000u, 4, 0), "to RAM 0x00000000");
    EXPECT_DEATH(read_rom_word(rdram_, 0x80100000u, 0x10010000u), "Cartridge read out of range: 4 bytes from physical 0x10010000");
    // An empty image (no ROM loaded).
    set_rom({});
    // Runs last because the image is now gone for the rest of this test. With no ROM the valid
    // range begins and ends at 0x10000000, so even offset 0x1000, valid in the fixture's image, is
    // refused.
    EXPECT_DEATH(read_rom_to_ram(rdram_, korvalis::code_link_address, 0x10001000u, 0x100000u),
        "the ROM image spans physical 0x10000000 to 0x10000000");
}

TEST_F(PiDeathTest, SramWithoutSramIsFatal) {
    set_save_type(save_type_none);
    // The pattern uses [\s\S]* because the two texts may stand on different lines of the output.
    EXPECT_EXIT(do_dma(rdram_, completion_queue, 0x80100000u, 0x08000000u, 4, 0), ::testing::ExitedWithCode(1),
        platform_testing::output_matches("Attempted to use SRAM saving with other save type[\\s\\S]*Function do_dma"));
    set_save_type(save_type_flashram);
    EXPECT_EXIT(do_dma(rdram_, completion_queue, 0x80100000u, 0x08000000u, 4, 1), ::testing::ExitedWithCode(1),
        "Attempted to use SRAM saving with other save type");
}

TEST_F(PiDeathTest, RawStartDmaStubEndsTheProgram) {
    cpu_context ctx;
    EXPECT_EXIT(osEPiRawStartDma_talvex(rdram_, &ctx), ::testing::ExitedWithCode(1), "Stub `osEPiRawStartDma_talvex` function called!");
}

} // namespace
