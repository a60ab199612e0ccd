#include "talvex/rsp_tasks.h"

#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace talvex;

TEST(RspTables, SampleEntries) {
    rsp_constants_init();
    EXPECT_EQ(rsp_reciprocal_table[0], 0xFFFF);
    EXPECT_EQ(rsp_reciprocal_table[1], 0xFF00);
    EXPECT_EQ(rsp_reciprocal_table[2], 0xFE01);
    EXPECT_EQ(rsp_reciprocal_table[511], 0x0040);
    EXPECT_EQ(rsp_inverse_sqrt_table[0], 0x6A09);
    EXPECT_EQ(rsp_inverse_sqrt_table[1], 0xFFFF);
    EXPECT_EQ(rsp_inverse_sqrt_table[511], 0x6A64);
}

// Every entry against a computation that takes another road: floating-point
// quotients and square roots, corrected by exact integer checks.
TEST(RspTables, EveryEntryMatchesAnIndependentComputation) {
    rsp_constants_init();
    // Entry 0 stands outside the formula: (2^25 + 1) / 256 is 0x20000, which would truncate to 0,
    // but the table holds 0xFFFF.
    for (int i = 1; i < 512; ++i) {
        // 2^34 / (512 + i) is never within 2^-10 of an integer for i > 0, so
        // the double's floor is exact.
        const double q = std::floor(std::ldexp(1.0, 34) / (512 + i));
        // The cast drops bit 16. For i = 511 the floor is 16793616, (16793616 + 1) / 256 is
        // 0x10040, and the entry is 0x0040.
        const auto expected = static_cast<std::uint16_t>((static_cast<std::uint64_t>(q) + 1) / 256);
        ASSERT_EQ(rsp_reciprocal_table[i], expected) << "reciprocal entry " << i;
    }
    for (int i = 0; i < 512; ++i) {
        // Odd entries use half the value, rounded down: i = 1 gives a = 256, so c = 2^18 - 1 and c
        // / 2 = 0x1FFFF, stored as 0xFFFF.
        const std::uint64_t a = (i % 2 == 1) ? (512 + i) / 2 : 512 + i;
        // c + 1 is about sqrt(2^44 / a); step to the exact smallest c.
        auto c = static_cast<std::uint64_t>(std::sqrt(std::ldexp(1.0, 44) / static_cast<double>(a))) + 2;
        const auto fits = [a](std::uint64_t v) { return a * (v + 1) * (v + 1) >= (std::uint64_t {1} << 44); };
        while (c > 0x20000 && fits(c - 1)) {
            --c;
        }
        // The loop tests only c - 1, so a start value that was already too small would otherwise
        // go unnoticed.
        ASSERT_TRUE(fits(c)) << "inverse sqrt entry " << i;
        ASSERT_EQ(rsp_inverse_sqrt_table[i], static_cast<std::uint16_t>(c / 2)) << "inverse sqrt entry " << i;
    }
}

// What the microcode saw when it was called.
struct UcodeSeen {
    bool called = false;
    std::uint32_t ucode_address = 0;
    std::vector<std::uint8_t> dmem;
};
// The microcode is a plain function pointer and can carry no state, so its record and its exit
// reason are globals that SetUp resets.
UcodeSeen g_ucode_seen;
std::int32_t g_exit_reason = 1;

std::int32_t recording_ucode(std::uint8_t*, std::uint32_t ucode_address) {
    g_ucode_seen.called = true;
    g_ucode_seen.ucode_address = ucode_address;
    // Copied during the call, so later changes to data memory cannot affect the checks.
    g_ucode_seen.dmem.assign(rsp_dmem, rsp_dmem + rsp_dmem_size);
    return g_exit_reason;
}

nucleon::RspMicrocode* audio_only_getter(const nucleon::OSTask* task) {
    std::uint32_t type;
    std::memcpy(&type, task, 4);
    return type == 2 ? recording_ucode : nullptr;
}

class RspTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        mem_ = GuestMemory::reserve();
        ASSERT_TRUE(mem_);
        rdram_ = mem_.rdram();
        g_ucode_seen = {};
        g_exit_reason = 1;
        store_rsp_microcode_getter({audio_only_getter});
    }
    // The getter outlives the fixture object, so it is cleared for whatever test follows.
    void TearDown() override { store_rsp_microcode_getter({}); }

    // A task record at 0x80200000 and its host address.
    const nucleon::OSTask* make_task(std::uint32_t type, std::uint32_t ucode, std::uint32_t ucode_data) {
        // Every word gets a different value first, so a record word copied to the wrong place
        // shows up.
        for (std::uint32_t k = 0; k < 16; ++k) {
            store_u32(rdram_, task_address + 4 * k, 0xA0000000u + k);
        }
        store_u32(rdram_, task_address + 0x00, type);
        store_u32(rdram_, task_address + 0x10, ucode);
        store_u32(rdram_, task_address + 0x18, ucode_data);
        return reinterpret_cast<const nucleon::OSTask*>(host_ptr(rdram_, task_address));
    }

    static constexpr std::uint32_t task_address = 0x80200000u;
    GuestMemory mem_;
    std::uint8_t* rdram_ = nullptr;
};

TEST_F(RspTaskTest, RecordAndMicrocodeDataLandInDataMemory) {
    // The data address 0x801234AF is read from 0x801234A8: top byte dropped,
    // aligned down to 8.
    for (std::uint32_t n = 0; n < 0x1000; ++n) {
        store_u8(rdram_, 0x801234A0u + n, static_cast<std::uint8_t>(n * 7 + 3));
    }
    const auto* task = make_task(2, 0x80300000u, 0x801234AFu);
    ASSERT_TRUE(run_rsp_task(rdram_, task));
    ASSERT_TRUE(g_ucode_seen.called);
    EXPECT_EQ(g_ucode_seen.ucode_address, 0x80300000u);
    for (std::uint32_t n = 0; n < 0xF80; ++n) {
        // Bytes are reversed within each 32-bit word of data memory: guest byte 0 lies at index 3,
        // byte 5 at index 6.
        ASSERT_EQ(g_ucode_seen.dmem[n ^ 3], load_u8(rdram_, 0x801234A8u + n)) << "data byte " << n;
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        std::uint32_t w;
        // The 64-byte record fills 0xFC0 to 0xFFF; whole words compare without the index swap.
        std::memcpy(&w, g_ucode_seen.dmem.data() + 0xFC0 + 4 * k, 4);
        EXPECT_EQ(w, load_u32(rdram_, task_address + 4 * k)) << "record word " << k;
    }
}

TEST_F(RspTaskTest, TypeWithoutMicrocodeFailsNamingTheType) {
    const auto* task = make_task(7, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram_, task));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 7 (returned `nullptr`)\n");
    EXPECT_FALSE(g_ucode_seen.called);
}

TEST_F(RspTaskTest, MicrocodeThatStopsEarlyFails) {
    g_exit_reason = -3;
    const auto* task = make_task(2, 0x80300000u, 0x80100000u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram_, task));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: -3\n");
    // Tells this failure apart from a missing microcode, where nothing is called.
    EXPECT_TRUE(g_ucode_seen.called);
}

TEST_F(RspTaskTest, NoGetterStoredMeansNoMicrocode) {
    // Replaces the getter from SetUp, which would have supplied a microcode for type 2.
    store_rsp_microcode_getter({});
    const auto* task = make_task(2, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_rsp_task(rdram_, task));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No registered RSP ucode for 2 (returned `nullptr`)\n");
}

} // namespace
