// The command loop: chunked fetching, dispatch through the data's table, the
// segment table, and the unhandled-jump exit.
#include "asp_test_support.h"

#include <gmock/gmock.h>

#include <string>

namespace asp_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class CommandLoopTest : public AspTest {};

// Every command sets one segment, so each one's effect shows in the table.
TEST_F(CommandLoopTest, FortyCommandsAreOneChunkFortyOneAreTwo) {
    for (const std::uint32_t count : {40u, 41u}) {
        new_list();
        for (std::uint32_t i = 0; i < count; ++i) {
            // Segments 1..15 in turn, each time with a new base.
            list().cmd_set_segment(static_cast<std::uint8_t>(1 + i % 15), 0x1000 * (i + 1));
        }
        ASSERT_EQ(run(), rsp::exit_list_done) << count;
        // The last command to set each segment wins.
        for (std::uint32_t s = 1; s <= 15; ++s) {
            std::uint32_t last = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (1 + i % 15 == s) {
                    last = 0x1000 * (i + 1);
                }
            }
            EXPECT_EQ(dmem_u32(0x320 + 4 * s), last) << count << " commands, segment " << s;
        }
        // The command buffer: a second chunk starts again at 0x380 and
        // leaves the rest of the first chunk behind it.
        const std::uint32_t first = count == 41 ? 40 : 0;
        EXPECT_EQ(dmem_u32(0x384), talvex::load_u32(rdram, list_address + 8 * first + 4)) << count;
        EXPECT_EQ(dmem_u32(0x38C), talvex::load_u32(rdram, list_address + 8 * 1 + 4)) << count;
        EXPECT_EQ(dmem_u32(0x4BC), talvex::load_u32(rdram, list_address + 8 * 39 + 4)) << count;
    }
}

// No end command: the byte length decides. Length 0 fetches nothing and
// still runs the command the microcode data leaves at 0x380; a length that
// is not a multiple of 8 runs its last command with the buffer's old bytes.
TEST_F(CommandLoopTest, ListLengthDecidesWhatRuns) {
    // The data's own command buffer: "segment 3 = 0x333333" at 0x380, and at
    // 0x38C a w1 "segment 5 = 0x123456" for a partial second command.
    data.set_u16(0x380, 0x0700).set_u16(0x382, 0).set_u16(0x384, 0x0333).set_u16(0x386, 0x3333);
    data.set_u16(0x38C, 0x0512).set_u16(0x38E, 0x3456);
    list().cmd_set_segment(4, 0x444444).cmd_set_segment(5, 0x555555);
    const struct {
        std::uint32_t length, segment3, segment4, segment5;
    } cases[] = {
        {0, 0x333333, 0, 0},
        {12, 0, 0x444444, 0x123456},
        {16, 0, 0x444444, 0x555555},
    };
    for (const auto& c : cases) {
        load();
        set_dmem_u32(0xFF4, c.length);
        ASSERT_EQ(execute(), rsp::exit_list_done) << c.length;
        EXPECT_EQ(dmem_u32(0x320 + 4 * 3), c.segment3) << c.length;
        EXPECT_EQ(dmem_u32(0x320 + 4 * 4), c.segment4) << c.length;
        EXPECT_EQ(dmem_u32(0x320 + 4 * 5), c.segment5) << c.length;
    }
}

TEST_F(CommandLoopTest, SegmentedAddressesUseTheTable) {
    const std::vector<std::int16_t> source = {1, 2, 3, 4, 5, 6, 7, 8};
    put_samples(0x80123460u, source);
    // Segment 0 is cleared at the start of every task, whatever the data holds.
    data.set_u16(0x320, 0x0012).set_u16(0x322, 0x3456);
    list()
        .cmd_set_segment(5, 0x123450)
        .cmd_set_buffers(0x000, 0x000, 16)
        .cmd_load_buffer(0x05000010)
        .cmd_set_buffers(0x100, 0x000, 16)
        .cmd_load_buffer(0x00123460);
    ASSERT_EQ(run(), rsp::exit_list_done);
    EXPECT_EQ(dmem_u32(0x320 + 4 * 5), 0x123450u);
    EXPECT_EQ(dmem_samples(buffer(0x000), 8), source);
    EXPECT_EQ(dmem_samples(buffer(0x100), 8), source);
}

// set_loop and the left set_volume share 0x370-0x373: the later one wins.
TEST_F(CommandLoopTest, LoopAddressAndLeftRampShareTheirBytes) {
    list().cmd_set_segment(2, 0x200000).cmd_set_volume(flag_left, 0x1111, 0x22223333).cmd_set_loop(0x02000040);
    ASSERT_EQ(run(), rsp::exit_list_done);
    EXPECT_EQ(dmem_u32(0x370), 0x200040u);
    EXPECT_EQ(dmem_u16(0x374), 0x3333u) << "the rate's low half stays";

    new_list();
    list().cmd_set_loop(0x00345678).cmd_set_volume(flag_left, 0x1111, 0x22223333);
    ASSERT_EQ(run(), rsp::exit_list_done);
    EXPECT_EQ(dmem_u16(0x370), 0x1111u);
    EXPECT_EQ(dmem_u32(0x372), 0x22223333u);
}

// The entries that lead straight to the next command may stand for any
// opcode; the first-chunk entry clears segment 0 and restarts the chunk.
TEST_F(CommandLoopTest, ReturnPointsAsDispatchTargets) {
    for (const std::uint16_t target : {0x118, 0x240, 0x280, 0x2BC, 0x6F8, 0x868, 0xB24, 0xE10}) {
        new_list();
        data = AudioMicrocodeData();
        data.set_dispatch(0x20, target);
        list().cmd_set_segment(1, 0x111111).word(0x20000000, 0x01FFFFFF).cmd_set_segment(2, 0x222222);
        ASSERT_EQ(run(), rsp::exit_list_done) << target;
        EXPECT_EQ(dmem_u32(0x324), 0x111111u) << target;
        EXPECT_EQ(dmem_u32(0x328), 0x222222u) << target;
    }
    // Opcode 0x21 -> 0x0C0: segment 0 is cleared and the buffer restarts at
    // 0x380, so the first command runs again (the counts still run down).
    new_list();
    data = AudioMicrocodeData();
    data.set_dispatch(0x21, 0x0C0);
    list().cmd_set_segment(0, 0x0ABCDE).word(0x21000000, 0).cmd_noop();
    ASSERT_EQ(run(), rsp::exit_list_done);
    EXPECT_EQ(dmem_u32(0x320), 0x0ABCDEu) << "the re-run set_segment came after the clear";
}

TEST_F(CommandLoopTest, UnknownJumpTargetEndsTheTaskWithBothMessages) {
    data.set_dispatch(op_mix, 0x0123);
    const std::vector<std::int16_t> kept = {7, 7, 7, 7, 7, 7, 7, 7};
    list()
        .cmd_set_buffers(0x000, 0x000, 16)
        .cmd_load_buffer(0x00100000)
        .cmd_save_buffer(0x00180000)
        .cmd_mix(0x4000, 0x000, 0x020)
        .cmd_set_segment(6, 0x666666);
    put_samples(0x80100000u, kept);
    load();
    ::testing::internal::CaptureStderr();
    const std::int32_t reason = execute();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason, rsp::exit_unhandled_jump);
    EXPECT_THAT(err, StartsWith("Unhandled jump target 0x0123 in microcode aspMain, coming from [rsp/aspMain:"));
    EXPECT_THAT(err, HasSubstr("]\nRegister dump: r0  = 00000000 r1  = "));
    EXPECT_THAT(err, HasSubstr("\n               r8  = "));
    EXPECT_THAT(err, HasSubstr("\n               r24 = 0C004000 r25 = 00000020 r26 = "));
    EXPECT_THAT(err, HasSubstr(" r31 = 00000123\n"));
    EXPECT_EQ(samples_at(0x80180000u, 8), kept) << "what was saved before stays";
    EXPECT_EQ(dmem_u32(0x320 + 4 * 6), 0u) << "nothing after the bad jump runs";
}

} // namespace
} // namespace asp_test
