// A fake at the address of a routine that base code calls directly would
// never be met: the kit refuses it, loudly.
#include "harness/harness.h"

#include "talvex/translated.h"

#include "translated/game/routines.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

class FakeCheckTest : public harness::TranslatedTest {};

TEST_F(FakeCheckTest, FakingARoutineItsOwnFolderCallsDirectlyFailsAndLeavesTheRoutine) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        fake(korvalis::address_of::game_strlen, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 99); });
        fake_routine("game_strlen", korvalis::address_of::game_strlen, 1);
        record_calls(korvalis::address_of::game_strchr);
    }
    ASSERT_EQ(failures.size(), 3);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("(game_strlen) would never be met: it is a base routine"));
    EXPECT_THAT(failures.GetTestPartResult(2).message(), ::testing::HasSubstr("(game_strchr)"));
    EXPECT_EQ(get_function(static_cast<std::int32_t>(korvalis::address_of::game_strlen)), &game_strlen);

    // Routines of other folders, pending ones, and a stored address reached
    // through get_function are fine.
    fake_neighbour(korvalis::address_of::play_sfx);
    fake(korvalis::address_of::game_init, [](std::uint8_t*, cpu_context*) {});
    fake_indirect(korvalis::address_of::game_strlen, [](std::uint8_t*, cpu_context* ctx) { talvex::ret_u32(ctx, 99); });
    image.string(0x80200000u, "abc");
    EXPECT_EQ(call_at(korvalis::address_of::game_strlen, harness::Args().arg(0x80200000u)).v0(), 99);
}

} // namespace
