/*
 * Checks how guest addresses map onto the host reservation, through single loads and stores, bulk
 * copies, range checks, stack frames and the register context. The fixture reserves guest memory
 * for each test and keeps its base pointer, which the access functions take together with a guest
 * address. Words sit in host order, so narrower accesses must flip their offset inside the word,
 * and some tests read the raw bytes to confirm it.
 */
#include "talvex/guest_memory.h"
#include "talvex/translated.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace talvex;

class GuestMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ = GuestMemory::reserve();
        ASSERT_TRUE(mem_);
        rdram_ = mem_.rdram();
    }
    GuestMemory mem_;
    std::uint8_t* rdram_ = nullptr;
};

// Where each access lands in the host reservation.
TEST_F(GuestMemoryTest, AddressRulePlacesEachWidth) {
    struct Case {
        const char* what;
        int width; // 1, 2, 4 bytes
        std::uint32_t address;
        std::size_t host_offset;
    };
    // A word keeps its offset, a byte has the low two bits flipped (0x400 ^ 3 = 0x403) and a
    // halfword has bit 1 flipped (0x402 ^ 2 = 0x400).
    const Case cases[] = {
        {"word at 0x80000400", 4, 0x80000400u, 0x400},
        {"byte at 0x80000400", 1, 0x80000400u, 0x403},
        {"byte at 0x80000403", 1, 0x80000403u, 0x400},
        {"byte at 0x80000401", 1, 0x80000401u, 0x402},
        {"halfword at 0x80000402", 2, 0x80000402u, 0x400},
        {"halfword at 0x80000400", 2, 0x80000400u, 0x402},
        {"last usable word", 4, 0x9FFFFFFCu, 0x1FFFFFFC},
    };
    for (const Case& c : cases) {
        // Clear the whole word around the target, so a value left by an earlier case can't satisfy
        // the comparison.
        std::memset(rdram_ + (c.host_offset & ~std::size_t(3)), 0, 4);
        switch (c.width) {
        case 1: store_u8(rdram_, c.address, 0xAB); EXPECT_EQ(rdram_[c.host_offset], 0xAB) << c.what; break;
        case 2: store_u16(rdram_, c.address, 0xBEEF); EXPECT_EQ(std::memcmp(rdram_ + c.host_offset, "\xEF\xBE", 2), 0) << c.what; break;
        case 4: store_u32(rdram_, c.address, 0x11223344); EXPECT_EQ(std::memcmp(rdram_ + c.host_offset, "\x44\x33\x22\x11", 4), 0) << c.what; break;
        }
    }
}

// The high word goes to the lower address and each word is in host order, so this is not a plain
// 8-byte copy on a little-endian host.
TEST_F(GuestMemoryTest, SixtyFourBitValuesAreHighWordFirst) {
    store_u64(rdram_, 0x80000008u, 0x0102030405060708ull);
    std::uint32_t hi, lo;
    std::memcpy(&hi, rdram_ + 0x8, 4);
    std::memcpy(&lo, rdram_ + 0xC, 4);
    EXPECT_EQ(hi, 0x01020304u);
    EXPECT_EQ(lo, 0x05060708u);
    EXPECT_EQ(load_u64(rdram_, 0x80000008u), 0x0102030405060708ull);
    store_f64(rdram_, 0x80000010u, -2.5);
    EXPECT_EQ(load_f64(rdram_, 0x80000010u), -2.5);
}

TEST_F(GuestMemoryTest, BytesOfAWordReadInConsoleOrder) {
    store_u32(rdram_, 0x80001000u, 0xAABBCCDDu);
    EXPECT_EQ(load_u8(rdram_, 0x80001000u), 0xAA);
    EXPECT_EQ(load_u8(rdram_, 0x80001003u), 0xDD);
    EXPECT_EQ(load_u16(rdram_, 0x80001000u), 0xAABB);
    EXPECT_EQ(load_u16(rdram_, 0x80001002u), 0xCCDD);
    EXPECT_EQ(load_s8(rdram_, 0x80001000u), static_cast<std::int8_t>(0xAA));
    EXPECT_EQ(load_s16(rdram_, 0x80001002u), static_cast<std::int16_t>(0xCCDD));
}

// 0xA0000000 is the first address past usable memory and 0x1000 lies below its start. EXPECT_DEATH
// runs each store in a child process, so the test run survives the fault.
TEST_F(GuestMemoryTest, AccessBeyondUsableMemoryFaults) {
    EXPECT_DEATH(store_u32(rdram_, 0xA0000000u, 1), "");
    EXPECT_DEATH(store_u32(rdram_, 0x00001000u, 1), "");
}

TEST_F(GuestMemoryTest, CopiesApplyTheByteRuleAtEveryAlignment) {
    // 37 bytes are nine words and one byte, so every start leaves a partial word somewhere: from
    // offset 1 the copy covers 3 bytes, 8 whole words and 2 bytes.
    std::vector<std::uint8_t> src(37);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    for (std::uint32_t start = 0x80002000u; start < 0x80002004u; ++start) {
        ASSERT_TRUE(copy_to_guest(rdram_, start, src.data(), src.size()));
        // Check the placement through load_u8 first, since a round trip alone would pass if both
        // copies made the same mistake.
        for (std::size_t i = 0; i < src.size(); ++i) {
            ASSERT_EQ(load_u8(rdram_, start + static_cast<std::uint32_t>(i)), src[i]) << "start " << start << " byte " << i;
        }
        std::vector<std::uint8_t> back(src.size());
        ASSERT_TRUE(copy_from_guest(rdram_, start, back.data(), back.size()));
        EXPECT_EQ(back, src);
    }
}

TEST_F(GuestMemoryTest, CopiesRefuseRangesOutsideUsableMemory) {
    std::array<std::uint8_t, 8> buf {};
    EXPECT_FALSE(copy_to_guest(rdram_, 0x9FFFFFFCu, buf.data(), 8));
    EXPECT_TRUE(copy_to_guest(rdram_, 0x9FFFFFF8u, buf.data(), 8));
    EXPECT_FALSE(copy_from_guest(rdram_, 0x7FFFFFFFu, buf.data(), 1));
    EXPECT_FALSE(copy_from_guest(rdram_, 0xFFFFFFF0u, buf.data(), 4));
    EXPECT_TRUE(copy_from_guest(rdram_, 0x80000000u, buf.data(), 0));
}

TEST(GuestRange, UsableRangeBounds) {
    EXPECT_TRUE(guest_range_usable(0x80000000u, 0x20000000u));
    EXPECT_FALSE(guest_range_usable(0x80000000u, 0x20000001u));
    EXPECT_TRUE(guest_range_usable(0xA0000000u, 0));  // empty range at the end
    EXPECT_FALSE(guest_range_usable(0xA0000000u, 1));
    EXPECT_TRUE(guest_range_usable(0xA0000000u - 1, 1));
    EXPECT_FALSE(guest_range_usable(0x00000000u, 1));
}

TEST_F(GuestMemoryTest, StackFrameLaysOutArgumentsAndRestoresSp) {
    cpu_context ctx;
    ctx.r[r_sp] = sext32(0x80100000u);
    {
        // Ten data bytes and two stack arguments: data begins at sp + 24, which is the 16 bytes
        // before the fifth argument plus 2 * 4 for the stack arguments.
        GuestStackFrame frame(rdram_, &ctx, 10, 2);
        EXPECT_EQ(frame.sp(), static_cast<std::uint32_t>(ctx.r[r_sp]));
        EXPECT_EQ(frame.sp() % 8, 0u);
        EXPECT_EQ(frame.data(), frame.sp() + 24);
        EXPECT_LE(frame.data() + 10, 0x80100000u);
        frame.stack_arg(4, 0x1234);
        frame.stack_arg(5, 0x5678);
        // The callee sees its fifth and sixth arguments at its caller's sp + 16.
        EXPECT_EQ(arg_u32(rdram_, &ctx, 4), 0x1234u);
        EXPECT_EQ(arg_u32(rdram_, &ctx, 5), 0x5678u);
    }
    EXPECT_EQ(ctx.r[r_sp], sext32(0x80100000u));
}

// f_odd points into its own context, so a copy must aim it at its own registers; a plain
// memberwise copy would leave b looking into a.
TEST(CpuContext, FreshContextAndCopiesKeepTheirOddView) {
    cpu_context a;
    const auto* base = reinterpret_cast<const std::uint8_t*>(&a);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(a.f_odd), base + 260);
    EXPECT_EQ(a.r[2], 0u);
    a.fr_mode = 1;
    a.point_odd_view();
    cpu_context b = a;
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(b.f_odd), reinterpret_cast<const std::uint8_t*>(&b) + 264);
}

TEST(CpuContext, ResultsAreSignExtended) {
    cpu_context ctx;
    ret_u32(&ctx, 0x80000000u);
    EXPECT_EQ(ctx.r[r_v0], 0xFFFFFFFF80000000ull);
    ret_s32(&ctx, 5);
    EXPECT_EQ(ctx.r[r_v0], 5u);
    // The high half goes to v0 and the low half to v1, each sign-extended on its own.
    ret_u64(&ctx, 0x123456789ABCDEF0ull);
    EXPECT_EQ(ctx.r[r_v0], 0x12345678ull);
    EXPECT_EQ(ctx.r[r_v1], 0xFFFFFFFF9ABCDEF0ull);
}

} // namespace
