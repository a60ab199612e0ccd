// What the stage images' boot files leave in the game's named variables
// that play depends on: the player's speed divides by the latch limit, so a
// limit of 0 leaves the player standing whatever the pad holds; the stages'
// chasers take a life with every hit, which a limit no latch count is below
// keeps.
#include "harness/boot_c.h"
#include "harness/boot_d.h"
#include "harness/definitions.h"

#include "translated/game/boot.h"
#include "translated/game/players.h"
#include "translated/game/routines.h"

#include <functional>

namespace {

using harness::Args;
namespace address_of = korvalis::address_of;
namespace players = korvalis::game::players;

class StageDataTest : public harness::defs::DefinitionTest {};

TEST_F(StageDataTest, TheBootFileLeavesALatchLimitThePlayerCanWalkWith) {
    const struct {
        const char* stage;
        std::function<harness::defs::DefinitionImage()> data;
    } stages[] = {
        {"c", [] { return harness::boot_c::definition_image(); }},
        {"d", [] { return harness::boot_d::definition_image(); }},
    };
    for (const auto& s : stages) {
        SCOPED_TRACE(std::string("stage ") + s.stage);
        s.data().load(rdram);
        image.word(players::latch_limit_word, 0x7FFFFFFFu); // overwritten by the boot file
        call_at(address_of::definitions_enable);
        call_at(address_of::definitions_reset);
        call_at(address_of::definitions_boot_load, Args().arg(korvalis::game::boot::game_init_argument));
        const std::int32_t limit = image.read_s32(players::latch_limit_word);
        EXPECT_NE(limit, 0) << "the player's speed would be 0";
        EXPECT_LT(limit, 0) << "a hit that leaves the player health would no longer take a life";
    }
}

} // namespace
