// Debug hooks with a body.
#include "harness/harness.h"

#include "translated/game/debug.h"
#include "translated/game/frame.h"
#include "translated/game/routines.h"

#include "talvex/translated.h"

namespace {

using harness::Args;

class DebugHooksTest : public harness::TranslatedTest {};

TEST_F(DebugHooksTest, MarkerKeepsItsArgumentAndReturnsMinusOne) {
    // The first argument travels in a register, so the caller's slot at stack_top holds it
    // afterwards because the routine stored it there. The second argument, 5, must not reach the
    // slot four bytes up, which keeps its fill pattern.
    const auto r = call(debug_marker, Args().arg(0x80091234u).arg(5));
    EXPECT_EQ(r.v0(), -1);
    EXPECT_EQ(image.read_word(harness::stack_top), 0x80091234u) << "the caller's first argument slot";
    EXPECT_EQ(image.read_word(harness::stack_top + 4), 0x5EED5EEDu) << "the other slots untouched";
}

TEST_F(DebugHooksTest, IdentityAndStepIf) {
    // 0xFFFFFFF0 read as a signed word is -16, so the comparison shows the argument coming back
    // bit for bit.
    EXPECT_EQ(call(identity_stub, Args().arg(0xFFFFFFF0u)).v0(), -16);
    // Its only call goes to an empty routine: registers come back as given.
    for (std::uint32_t v : {0u, 1u}) {
        // Registers 4 and 5 carry the first two arguments and register 2 the result, so these
        // checks cover both outcomes of the test on the first argument.
        const auto r = call(debug_step_if, Args().arg(v).arg(2).arg(3));
        EXPECT_EQ(r.ctx.r[4], v);
        EXPECT_EQ(r.ctx.r[5], 2u);
        EXPECT_EQ(r.ctx.r[2], 0u);
    }
}

TEST_F(DebugHooksTest, CurrentTimeIsTheClockInMillisecondsWithoutAStamp) {
    // The rate is a 64-bit value stored as two words, high word first. The faked clock returns
    // 234,375,000 + 46,875 = 234,421,875 ticks, which is 5001 ms at this rate.
    constexpr std::uint64_t rate = 46'875'000;
    image.words(korvalis::game::frame::console_clock_rate, {0, static_cast<std::uint32_t>(rate)});
    image.words(0x80100000u, {0, 7}); // what a stamp at its argument would replace
    fake(korvalis::address_of::guest_get_time, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u64(ctx, 5 * rate + rate / 1000); });
    const auto r = call(current_time_ms, Args().arg(0x80100000u));
    EXPECT_EQ(r.v0(), 5001);
    EXPECT_EQ(image.read_word(0x80100004u), 7u) << "its argument is not taken as a stamp";
}

TEST_F(DebugHooksTest, DrawTextAndOutlineDrawNothing) {
    constexpr std::uint32_t font = 0x80100100u;
    image.string(0x80100000u, "a _").word(font + korvalis::game::debug::debug_font::advance, 9);
    // The 0x200 bytes cover both the text and the font at offset 0x100, so a write to either would
    // show.
    const auto before = image.read_bytes(0x80100000u, 0x200);
    EXPECT_EQ(call(debug_draw_text, Args().arg(0x80100000u).arg(10).arg(20).arg(font)).v0(), 0);
    call(debug_rect_outline, Args().arg(0).arg(0).arg(10).arg(10).arg(7));
    EXPECT_EQ(image.read_bytes(0x80100000u, 0x200), before);
}

} // namespace
