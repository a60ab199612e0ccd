// The call helper: arguments placed by the calling convention, results read
// back, stack arguments in the calling frame's outgoing-argument slots.
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using namespace talvex;

constexpr std::uint32_t stack_top = 0x80300000u;
constexpr std::uint32_t canary = 0x5EED5EEDu;

// What a callee saw: a0..a3, f12, f14, its stack arguments 5..8 and its sp.
struct CalleeSeen {
    std::uint32_t a[4];
    float f12, f14;
    std::uint32_t stacked[4];
    std::uint32_t sp;
};
CalleeSeen g_callee_seen;

// Records its arguments and returns v0 = -2, v1 = 7, f0 = 2.5.
TALVEX_ROUTINE(call_probe) {
    for (int i = 0; i < 4; ++i) {
        g_callee_seen.a[i] = arg_u32(rdram, ctx, i);
        g_callee_seen.stacked[i] = arg_u32(rdram, ctx, 4 + i);
    }
    g_callee_seen.f12 = f12(ctx);
    g_callee_seen.f14 = f14(ctx);
    g_callee_seen.sp = static_cast<std::uint32_t>(ctx->r[r_sp]);
    ret_s32(ctx, -2);
    ctx->r[r_v1] = 7;
    ret_f32(ctx, 2.5f);
}

class TranslatedCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_ = GuestMemory::reserve();
        ASSERT_TRUE(memory_);
        rdram = memory_.rdram();
        ctx.r[r_sp] = sext32(stack_top);
        for (std::uint32_t i = 0; i < 8; ++i) {
            store_u32(rdram, stack_top + 4 * i, canary);
        }
        for (int i = 0; i < 4; ++i) {
            ctx.r[r_a0 + i] = 0x1111 * static_cast<gpr>(i + 1);
        }
        ctx.f[12].fl = -1.0f;
        ctx.f[14].fl = -1.0f;
        g_callee_seen = {};
    }

    std::uint8_t* rdram = nullptr;
    cpu_context ctx;

private:
    GuestMemory memory_;
};

TEST_F(TranslatedCallTest, IntegerArgumentsFillA0ToA3SignExtended) {
    const CallResult r = call(rdram, &ctx, call_probe, 1u, -1, std::int16_t {-2}, '.');
    EXPECT_EQ(g_callee_seen.a[0], 1u);
    EXPECT_EQ(g_callee_seen.a[1], 0xFFFFFFFFu);
    EXPECT_EQ(g_callee_seen.a[2], 0xFFFFFFFEu);
    EXPECT_EQ(g_callee_seen.a[3], std::uint32_t {'.'});
    EXPECT_EQ(ctx.r[r_a1], 0xFFFFFFFFFFFFFFFFull) << "registers hold sign-extended words";
    EXPECT_EQ(g_callee_seen.stacked[0], canary) << "four arguments write nothing on the stack";
    EXPECT_EQ(r.v0_s32(), -2);
    EXPECT_EQ(r.v0_u32(), 0xFFFFFFFEu);
    EXPECT_EQ(r.v1_u32(), 7u);
    EXPECT_EQ(r.f0(), 2.5f);
}

TEST_F(TranslatedCallTest, FloatsFollowTheConsoleRule) {
    // (float, float): f12 and f14; the integer registers stay as they were.
    call(rdram, &ctx, call_probe, 1.5f, -3.0f);
    EXPECT_EQ(g_callee_seen.f12, 1.5f);
    EXPECT_EQ(g_callee_seen.f14, -3.0f);
    EXPECT_EQ(g_callee_seen.a[0], 0x1111u);
    EXPECT_EQ(g_callee_seen.a[1], 0x2222u);

    // (float, int, float): f12, then a1, then the float's bits in a2.
    g_callee_seen = {};
    ctx.f[14].fl = -1.0f;
    call(rdram, &ctx, call_probe, 4.0f, 9u, 0.5f);
    EXPECT_EQ(g_callee_seen.f12, 4.0f);
    EXPECT_EQ(g_callee_seen.a[1], 9u);
    EXPECT_EQ(g_callee_seen.a[2], std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(g_callee_seen.f14, -1.0f) << "a float after an integer never goes to f14";

    // (int, float): the float's bits in a1.
    call(rdram, &ctx, call_probe, 2u, -0.25f);
    EXPECT_EQ(g_callee_seen.a[0], 2u);
    EXPECT_EQ(g_callee_seen.a[1], std::bit_cast<std::uint32_t>(-0.25f));
}

TEST_F(TranslatedCallTest, AFrameWritesStackArgumentsIntoItsOutgoingSlots) {
    {
        GuestStackFrame frame(rdram, &ctx, 8, 3);
        const CallResult r = frame.call(call_probe, 1u, 2u, 3u, 4u, 5u, 6.5f, -7);
        EXPECT_EQ(r.v0_s32(), -2);
        EXPECT_EQ(g_callee_seen.sp, frame.sp());
        EXPECT_EQ(g_callee_seen.a[3], 4u);
        EXPECT_EQ(g_callee_seen.stacked[0], 5u);
        EXPECT_EQ(g_callee_seen.stacked[1], std::bit_cast<std::uint32_t>(6.5f));
        EXPECT_EQ(g_callee_seen.stacked[2], 0xFFFFFFF9u);
    }
    EXPECT_EQ(ctx.r[r_sp], sext32(stack_top));
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(load_u32(rdram, stack_top + 4 * i), canary) << "the caller's own slots are untouched";
    }
}

} // namespace
