#pragma once
// The fixture of the native hooks' tests on the game's records: the
// translated-code fixture with the hooks' state reset around each test.

#include "harness/harness.h"

#include "native_hooks/hooks.h"
#include "native_hooks/settings.h"
#include "talvex/translated.h"
#include "translated/game/flow.h"
#include "translated/game/objects.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

namespace hooks_test {

namespace object_record = korvalis::game::objects::object_record;
namespace player_record = korvalis::game::players::player_record;
using harness::Lines;

inline constexpr std::uint32_t current_player =
    korvalis::game::flow::game_record::field(korvalis::game::flow::game_record::current_player);
inline constexpr std::uint32_t play_mode = korvalis::game::flow::game_record::field(korvalis::game::flow::game_record::play_mode);

class HooksTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        native_hooks::test_hooks::reset_native_hooks();
    }
    void TearDown() override {
        native_hooks::test_hooks::reset_native_hooks();
        TranslatedTest::TearDown();
    }
};

} // namespace hooks_test
