// Sprite-drawn objects: the animation entry found by definition (entry 30
// the last searched), the frame, alpha, scale and height lines over the
// object's clock with their rounding, a frame before the sheet's start, the
// facing and flat quads, and the uncalled single-frame routine.
#include "rendering/effect_lists.h"

#include "translated/game/definitions.h"
#include "translated/game/models.h"

namespace {

using namespace korvalis::game;
using namespace rendering_tests;
using harness::Args;
namespace sprite_owner = objects::object_record;
namespace anim = rendering::sprite_anim_entry;

constexpr std::uint32_t sprite_definition = 0x80310000u;
constexpr std::uint32_t other_definition = 0x80310100u;
constexpr std::uint32_t sheet = 0x80320000u;
constexpr std::uint32_t entry_palette = 0x80330000u;
constexpr std::uint32_t default_palette = 0x80330200u;
constexpr std::int16_t sprite_bank = 6;

// The defaults describe a sprite that does not change with the clock: frame 0, alpha 255, and
// scale 256, which reaches the instance as 256 >> 4 = 16. A test names just the fields it varies.
struct Line {
    std::int32_t frame_base = 0, frame_rate = 0, scale_base = 256, scale_rate = 0, height = 0, alpha_base = 255, alpha_rate = 0, flat = 0;
};

class ObjectSpritesTest : public EffectListTest {
protected:
    // Builds the chain the routine follows: the owner points to its definition, the definition
    // names a bank, and the bank points to the sheet. The other entries name a different
    // definition, so entry 30 alone matches.
    void SetUp() override {
        EffectListTest::SetUp();
        image.half(sprite_definition + definitions::record::kind2_slot, static_cast<std::uint16_t>(sprite_bank));
        image.word(models::texture_bank::at(sprite_bank) + models::texture_bank::data, sheet);
        image.word(owner + sprite_owner::definition, sprite_definition);
        // The bound is inclusive, so the slot just past the table is filled too and cannot match
        // by accident.
        for (std::uint32_t i = 0; i <= anim::count; ++i) {
            image.word(anim::at(i) + anim::definition, other_definition);
        }
        // Entry 0 gets its own palette so that the palette left current tells which entry was
        // used.
        image.word(anim::at(0) + anim::palette, default_palette);
        entry(30, {});
    }
    // Entry i serves the sprite's definition with these lines.
    void entry(std::uint32_t i, const Line& l) {
        // Ten consecutive words in the record's field order, so the order of this list matters.
        // The whole record is rewritten, which puts fields a test leaves out back to their
        // defaults.
        image.words(anim::at(i),
            {static_cast<std::uint32_t>(l.frame_base), static_cast<std::uint32_t>(l.frame_rate), static_cast<std::uint32_t>(l.scale_base),
                static_cast<std::uint32_t>(l.scale_rate), static_cast<std::uint32_t>(l.height), static_cast<std::uint32_t>(l.alpha_base),
                static_cast<std::uint32_t>(l.alpha_rate), static_cast<std::uint32_t>(l.flat), entry_palette, sprite_definition});
    }
    // The list and the budget start afresh, so several draws in one test do not add up.
    void draw(std::int32_t clock) {
        restart_list();
        budget_used(0);
        age(clock);
        EXPECT_EQ(call(draw_object_sprite, Args().arg(owner).arg(instance_record())).v0(), 0);
    }
    std::uint32_t drawn_image() const { return image.read_word(rendering::last_texture_image); }
    std::int32_t scale_word(std::uint32_t k) const {
        return image.read_s32(instance_record() + rendering::render_instance::integer_scale + 4 * k);
    }
};

// Entry 0 names the other definition as well, so its palette in the second half shows a fallback
// and not a match.
TEST_F(ObjectSpritesTest, TheEntryIsFoundUpToEntry30AndOtherwiseEntry0Applies) {
    draw(0);
    EXPECT_EQ(image.read_word(rendering::current_tlut_image), entry_palette);
    // Served only by the slot past the table: not searched.
    image.word(anim::at(30) + anim::definition, other_definition);
    image.word(anim::at(31) + anim::definition, sprite_definition);
    draw(0);
    EXPECT_EQ(image.read_word(rendering::current_tlut_image), default_palette);
}

// Each line is base + rate x clock / 256, and a frame takes 1024 bytes of the sheet: frame 14 is
// at 14336. The fraction is dropped toward zero: -100 / 256 gives 0 and -300 / 256 gives -1, where
// an arithmetic shift would give -1 and -2. In the last row 1 - 2 = -1 is drawn as frame 0.
TEST_F(ObjectSpritesTest, TheLinesOverTheClock) {
    const struct {
        const char* what;
        Line line;
        std::int32_t clock;
        std::uint32_t image_offset;
        std::int32_t alpha, scale;
    } rows[] = {
        {"frame 10 + 256 x 4 / 256", {.frame_base = 10, .frame_rate = 256}, 4, 14336, 255, 16},
        {"alpha 200 - 256 x 4 / 256", {.alpha_base = 200, .alpha_rate = -256}, 4, 0, 196, 16},
        {"scale (4096 - 512 x 4 / 256) >> 4", {.scale_base = 4096, .scale_rate = -512}, 4, 0, 255, 255},
        {"rate -100 at clock 1 rounds to 0", {.frame_base = 3, .frame_rate = -100, .alpha_base = 100, .alpha_rate = -100}, 1, 3072, 100,
            16},
        {"rate -100 at clock 3 subtracts 1", {.frame_base = 3, .frame_rate = -100, .alpha_base = 100, .alpha_rate = -100}, 3, 2048, 99, 16},
        {"a frame before the sheet draws frame 0", {.frame_base = 1, .frame_rate = -512}, 1, 0, 255, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        entry(30, row.line);
        draw(row.clock);
        EXPECT_EQ(drawn_image(), sheet + row.image_offset);
        EXPECT_EQ(image.read_s32(rendering::alpha_level), row.alpha);
        // One scale line drives the three axes, and the draw writes the result into the instance
        // itself.
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(scale_word(k), row.scale);
        }
    }
}

// A height unit counts as 12: 7 x 12 = 84, and (500 + 84) / 2 = 292. Adding it after the halving
// would give 250 + 84 = 334.
TEST_F(ObjectSpritesTest, TheHeightRaisesTheReferencePointBeforeHalving) {
    instance_at(1000, 500, -400);
    entry(30, {.height = 7});
    draw(0);
    EXPECT_EQ(view_translation(0), 500);
    EXPECT_EQ(view_translation(1), (500 + 84) / 2);
    EXPECT_EQ(view_translation(2), -200);
}

TEST_F(ObjectSpritesTest, TheStateCommandsThenAFacingOrAFlatQuad) {
    const ListCommands state {{0xE7000000u, 0}, {0xBA000C02u, 0x00002000u}, {0xBA001001u, 0}, {0xBA001301u, 0x00080000u}};
    for (const std::int32_t flat : {0, 1}) {
        SCOPED_TRACE(flat);
        // With mode 15 already current the state commands come first in the list, which the
        // comparison of the first four depends on.
        image.word(rendering::render_mode_current, 15); // no mode switch
        entry(30, {.flat = flat});
        draw(0);
        const ListCommands commands = list();
        ASSERT_GT(commands.size(), state.size());
        EXPECT_EQ(ListCommands(commands.begin(), commands.begin() + 4), state);
        // The facing quad stands in x-y under the identity; the flat one
        // lies in x-z.
        const std::int32_t first = frame_base;
        // Fields 1 and 2 are y and z. The two checks together require exactly one of them to be
        // zero in the first corner, and which one depends on the flag.
        EXPECT_EQ(vx(first, 1) == 0, flat != 0);
        EXPECT_EQ(vx(first, 2) == 0, flat == 0);
    }
}

// This routine is given the bank and the frame directly, so no definition or entry is involved:
// frame 3 lies at 3 x 1024, and the 40 comes back as the first vertex's x.
TEST_F(ObjectSpritesTest, ASingleFrameWithTheGamePalette) {
    image.word(rendering::render_mode_current, 15);
    call(draw_sprite_frame, Args().arg(sprite_bank).arg(3).arg(40));
    EXPECT_EQ(image.read_word(rendering::current_tlut_image), palette::packed_palette);
    EXPECT_EQ(drawn_image(), sheet + 3 * 1024);
    EXPECT_EQ(count_of(0x01), 0u) << "no matrix of its own";
    EXPECT_EQ(vx(frame_base, 0), 40);
}

} // namespace
