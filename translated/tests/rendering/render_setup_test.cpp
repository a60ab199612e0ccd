// Render start-up (resource pool, prebuilt arena, lights) and the level
// setup's render flags.
#include "harness/harness.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"
#include "translated/game/rendering.h"
#include "translated/game/resources.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

namespace {

using namespace korvalis::game;
using harness::Args;
namespace record = models::render_record;
namespace arena = rendering::prebuilt_dl_arena;
namespace class9 = definitions::class9_record;

class RenderSetupTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        fake_all_neighbours();
    }
    std::uint32_t flags(std::uint32_t type) { return image.read_word(record::at(type) + record::flags); }
    // The render type byte of a definition record.
    void type(std::uint32_t definition, std::uint8_t t) { image.byte(definition + definitions::record::kind, t); }
};

TEST_F(RenderSetupTest, FlagsDefaultTo0x80AndFollowTheListedDefinitions) {
    // Every definition record reads render type 0 unless set; give the
    // listed ones types of their own.
    type(class9::at(33), 40);                     // 0x4000
    type(class9::at(5), 41);                      // 0x0044
    type(class9::at(22), 42);                     // OR 0x1000 on an unassigned type
    type(definitions::class3_record::at(4), 43);  // OR 0x10 on an unassigned type
    type(class9::at(36), 44);                     // 0x4040 ...
    type(class9::at(181), 44);                    // ... OR 0x1000 keeps it
    type(class9::at(9), 45);                      // 0x0800 ...
    type(class9::at(150), 45);                    // ... the last entry, 0x0800 too
    type(class9::at(18), 46);                     // 0x0840 ...
    type(class9::at(211), 46);                    // ... then 0x0042 wins
    type(definitions::class1_record::at(9), 47);  // 0x4000
    type(definitions::class45_record::at(3), 48); // 0x2000
    type(definitions::class6_record::at(2), 49);  // 0x2000
    type(definitions::class0_record::at(2), 50);  // 0x0044
    image.word(record::at(399) + record::flags, 7);
    image.word(record::at(3) + record::display_list, 0x80300000u).word(record::at(3) + record::vertex_base, 12);
    call(render_level_setup);
    EXPECT_EQ(flags(40), 0x4000u);
    EXPECT_EQ(flags(41), 0x0044u);
    EXPECT_EQ(flags(42), 0x1080u);
    EXPECT_EQ(flags(43), 0x0090u);
    EXPECT_EQ(flags(44), 0x5040u);
    EXPECT_EQ(flags(45), 0x0800u);
    EXPECT_EQ(flags(46), 0x0042u);
    EXPECT_EQ(flags(47), 0x4000u);
    EXPECT_EQ(flags(48), 0x2000u);
    EXPECT_EQ(flags(49), 0x2000u);
    EXPECT_EQ(flags(50), 0x0044u);
    EXPECT_EQ(flags(51), 0x80u) << "a type no listed definition uses";
    for (std::uint32_t n = 256; n < 400; ++n) {
        ASSERT_EQ(flags(n), 0x80u) << n;
    }
    // The arena's lists are gone: no record keeps one.
    EXPECT_EQ(image.read_word(record::at(3) + record::display_list), 0u);
    EXPECT_EQ(image.read_word(record::at(3) + record::vertex_base), 0u);
}

TEST_F(RenderSetupTest, LevelSetupResetsTheTrackedInstanceThePoolAndTheArena) {
    image.word(rendering::tracked_instance, rendering::render_instance::at(1)).word(rendering::tracked_object, 0x80200000u);
    image.word(arena::start, 0x80300000u).word(arena::top, 0x80300400u).word(rendering::prebuilt_vertex_total, 77);
    clear_trace();
    call(render_level_setup);
    EXPECT_EQ(image.read_word(rendering::tracked_instance), 0u);
    EXPECT_EQ(image.read_word(rendering::tracked_object), 0u);
    EXPECT_EQ(image.read_word(arena::top), 0x80300000u);
    EXPECT_EQ(image.read_word(rendering::prebuilt_vertex_total), 0u);
}

TEST_F(RenderSetupTest, StartUpCreatesThePoolTheArenaAndEveryLight) {
    for (std::uint32_t n = 0; n < rendering::light_count; ++n) {
        image.bytes(rendering::colour_table + 4 * n, {static_cast<std::uint8_t>(n), 10, 20, 0});
    }
    constexpr std::uint32_t block = 0x80250004u; // a block on a 4-byte boundary only
    fake_routine("heap_alloc", korvalis::address_of::heap_alloc, 1).returns(block);
    call(render_init);
    EXPECT_EQ(trace(), (harness::Lines {"heap_alloc(0x00019000)"})) << "the pool takes its own block inside the engine base";
    const std::uint32_t pool = image.read_word(resources::pool_base_word);
    EXPECT_NE(pool, 0u);
    EXPECT_EQ(image.read_word(resources::pool_end_word), pool + resources::pool_size);
    EXPECT_EQ(image.read_word(arena::start), block - 4);
    EXPECT_EQ(image.read_word(arena::top), block - 4);
    EXPECT_EQ(image.read_word(arena::end), block - 4 + 102392u);
    // Light n from colour n: red brightened by 380 / 256 and capped, every record refreshed.
    EXPECT_EQ(image.read_byte(rendering::light_records), 0u);
    EXPECT_EQ(image.read_byte(rendering::light_records + 16 * 100), (100 * 380) >> 8);
    EXPECT_EQ(image.read_byte(rendering::light_records + 16 * 255), 255u);
    EXPECT_EQ(image.read_byte(rendering::light_records + 16 * 255 + 1), (10 * 380) >> 8);
    EXPECT_EQ(flags(1), 0x80u) << "the level setup ran";
}

TEST_F(RenderSetupTest, StartUpWithoutRoomForTheArenaStopsNamingIt) {
    fake_routine("heap_alloc", korvalis::address_of::heap_alloc, 1).returns(0u);
    const std::string report = expect_fatal_stop([&] { call(render_init); });
    EXPECT_NE(report.find("render_init: no room in the game heap for the prebuilt display-list arena of 102400 bytes"), std::string::npos)
        << report;
}

} // namespace
