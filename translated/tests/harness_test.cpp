// The harness's own promises: arguments land where the calling convention puts
// them, and a routine that breaks the stack discipline is caught.
#include "harness/harness.h"

#include "display_list.h"
#include "translated/game/audio.h"
#include "translated/host_state.h"
#include "translated/synth_seams.h"

#include "talvex/translated.h"

#include <gtest/gtest-spi.h>

namespace {

using namespace talvex;

// Sums its first six arguments (four in registers, two on the stack) and the
// float in f12 truncated.
TALVEX_ROUTINE(harness_probe_sum) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 6; ++i) {
        sum += arg_u32(rdram, ctx, i);
    }
    ret_u32(ctx, sum + static_cast<std::uint32_t>(trunc_f32_s32(f12(ctx))));
}

// Leaves sp lowered by 8.
TALVEX_ROUTINE(harness_probe_leaks_sp) {
    (void)rdram;
    ctx->r[r_sp] -= 8;
}

// Writes one word just above its stack arguments: into its caller's frame.
TALVEX_ROUTINE(harness_probe_overruns) {
    store_u32(rdram, static_cast<std::uint32_t>(ctx->r[r_sp]) + 16, 0);
}

class HarnessTest : public harness::TranslatedTest {
protected:
    void call_leaking() { call(harness_probe_leaks_sp); }
    void call_overrunning() { call(harness_probe_overruns); }
};

// The translated game's host-side reset, which every fixture's set-up and
// tear-down run: what a test changed is back.
TEST(HostStateReset, PutsTheCommandListLengthAndTheDroppedCommandsBack) {
    korvalis::audio::set_command_list_capacity(100);
    korvalis::dl::detail::count_dropped(5);
    korvalis::test_hooks::reset_host_state();
    EXPECT_EQ(korvalis::audio::command_list_capacity(), korvalis::game::audio::default_command_capacity);
    EXPECT_EQ(korvalis::dl::report_dropped(), 0u);
}

TEST_F(HarnessTest, ArgumentsFollowTheCallingConvention) {
    const auto r = call(harness_probe_sum, harness::Args().arg(1).arg(2).arg(3).arg(4).arg(50).arg(600).f12(7000.9f));
    EXPECT_EQ(r.v0(), 7660);
}

TEST_F(HarnessTest, FloatArgumentsAfterIntegersTravelAsBitPatterns) {
    const auto ctx = harness::make_context(rdram, harness::Args().arg(1).float_arg(1.5f).arg(2).arg(3).float_arg(-2.0f));
    EXPECT_EQ(static_cast<std::uint32_t>(ctx.r[r_a1]), 0x3FC00000u);
    EXPECT_EQ(image.read_word(harness::stack_top + 16), 0xC0000000u);
}

TEST_F(HarnessTest, ALeakedStackPointerFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(call_leaking(), "sp");
}

TEST_F(HarnessTest, AWriteIntoTheCallersFrameFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(call_overrunning(), "caller's frame");
}

TEST_F(HarnessTest, ImageWriterKeepsConsoleByteOrder) {
    image.string(0x80100001u, "Ab").half(0x80100006u, 0x1234).word(0x80100008u, 0xCAFEF00Du);
    EXPECT_EQ(image.read_byte(0x80100001u), 'A');
    EXPECT_EQ(image.read_byte(0x80100002u), 'b');
    EXPECT_EQ(image.read_byte(0x80100003u), 0);
    EXPECT_EQ(image.read_byte(0x80100006u), 0x12);
    EXPECT_EQ(image.read_byte(0x80100007u), 0x34);
    EXPECT_EQ(image.read_word(0x80100000u) & 0x00FFFFFFu, 0x00416200u) << "bytes 1..3 of the word in console order";
    EXPECT_EQ(image.read_string(0x80100001u), "Ab");
}

TEST_F(HarnessTest, FakesStandAtTheirAddressAndRecordCalls) {
    auto& calls = record_calls(0x80012340u);
    call_at(0x80012340u, harness::Args().arg(9).arg(8).arg(7).arg(6));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], 9u);
    EXPECT_EQ(calls[0].a[3], 6u);
}

} // namespace
