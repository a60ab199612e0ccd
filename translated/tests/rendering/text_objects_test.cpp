// Text objects: font codes and advances, creation with its glyphs, string
// replacement that keeps the glyphs of unchanged characters, create-or-update
// with the type-in flag, the flag word's set-up actions and the value bits,
// the cursor colour and its restore, 60-character texts, the substring
// update (also past the 60th character), and the 31st creation's stop.
#include "harness/game_data.h"
#include "harness/harness.h"
#include "harness/text_objects.h"

#include "translated/game/clock.h"
#include "translated/game/debug.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"
#include "translated/game/text_objects.h"

#include <string>
#include <vector>

namespace {

using namespace korvalis::game;
using harness::Args;
namespace address_of = korvalis::address_of;
namespace field = text_objects::record;
namespace ri = rendering::render_instance;

// Scratch addresses in the game's memory. Strings take 0x100 bytes a slot, so slots 0 to 7 fit
// below the handle word.
constexpr std::uint32_t strings = 0x80400000u;
constexpr std::uint32_t handle_word = 0x80400800u;
constexpr std::uint32_t animation_list = 0x80401000u;
// The clock at the start of each test. Effects are timed from the moment their flag is set, so
// later times are written as now plus the elapsed units.
constexpr std::int32_t now = 5000;

// An animation step's layout: origin (x, 0, 0), the angles, spacing 1000,
// colour 24 unless given.
struct Layout {
    std::int32_t x = 0, a = 0, b = 0, c = 0, spacing = 1000;
    std::uint32_t centred = 0;
    std::int32_t colour = 24;
};

// Runs the text routines on a game image with an empty instance pool, made-up glyph definitions
// and a fixed clock. A handle is the index of a text's record; the record holds the text, the
// flags and one instance number per character, and the glyph's look and place live in that
// instance. Creating or replacing a string makes glyphs hidden, and an animation step then places
// and shows them, so tests of the layout call animate() first.
class TextObjectsTest : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_all(image); // the sine tables
        // Tests compare the live instance count with absolute numbers, so the pool has to start
        // empty.
        call(instance_free_all);
        image.word(rendering::instance_slot_count, 0);
        image.word(clock::now_word, static_cast<std::uint32_t>(now));
        // Every font code's glyph definition: render type 7, scale 100, an
        // animation list whose first entry is animation 0.
        for (std::uint32_t code = 0; code < definitions::class9_record::count; ++code) {
            const std::uint32_t def = text_objects::glyph_definition(code);
            image.byte(def + text_objects::glyph_field::render_type, 7);
            image.word(def + text_objects::glyph_field::scale, 100);
            image.word(def + text_objects::glyph_field::animations, animation_list);
        }
        image.string(debug::fatal_stop_format, "%s"); // a stop reads as the report itself
        image.string(text_objects::full_message, "no free text object");
        call(text_objects_init);
        // The layout scale makes instance positions the layout's units; the
        // ring's radius is (spacing x length x size) / 1000.
        image.f32(text_objects::layout_scale, 1400.0f).f32(text_objects::ring_radius_divisor, 1000.0f);
        // The ring's angle and speed are globals shared by the texts, not record fields, so they
        // are reset here along with the frame time.
        image.word(text_objects::ring_angle, 0).word(text_objects::ring_speed, 0).word(clock::frame_time, 20);
    }

    void animate(std::int32_t handle) { animate(handle, Layout {}); }
    // The routine takes 15 arguments by position: spacing is the eighth, centring the twelfth and
    // colour the last. The ones a layout does not vary stay 0.
    void animate(std::int32_t handle, const Layout& l) {
        call(text_object_animate,
            Args()
                .arg(handle)
                .arg(l.x)
                .arg(0)
                .arg(0)
                .arg(l.a)
                .arg(l.b)
                .arg(l.c)
                .arg(l.spacing)
                .arg(0)
                .arg(0)
                .arg(0)
                .arg(l.centred)
                .arg(0)
                .arg(0)
                .arg(l.colour));
    }
    float position(std::int32_t glyph, std::uint32_t axis) const {
        return image.read_f32(ri::at(static_cast<std::uint32_t>(glyph)) + ri::position + 4 * axis);
    }

    // Writes a string for a routine to read and returns its address. The helpers for creating,
    // showing and replacing share slot 0, which works because a record keeps its own copy of the
    // text.
    std::uint32_t text(const std::string& s, std::uint32_t slot = 0) {
        const std::uint32_t at = strings + 0x100 * slot;
        image.string(at, s);
        return at;
    }
    // Returns the handle, which is the lowest free record.
    std::int32_t create(const std::string& s, std::uint32_t flags = 0, std::int32_t size = 40) {
        return call(text_object_create, Args().arg(text(s)).arg(size).arg(0).arg(flags)).v0();
    }
    // Returns 1 if the call created the text and 0 if the handle word already named one. A handle
    // word of -1 means there is none yet.
    std::int32_t show(const std::string& s, std::uint32_t flags, std::uint32_t refresh = 1) {
        return call(text_object_show, Args().arg(handle_word).arg(text(s)).arg(40).arg(0).arg(refresh).arg(flags)).v0();
    }
    void set_string(std::int32_t handle, const std::string& s) { call(text_object_set_string, Args().arg(handle).arg(text(s))); }
    // The set word carries flags in its low 18 bits and a signed 14-bit value above them, hence
    // the shifts by 18 in the tests.
    void modify(std::int32_t handle, std::uint32_t set, std::uint32_t clear = 0) {
        call(text_object_modify, Args().arg(handle).arg(set).arg(clear));
    }
    static std::uint32_t record(std::int32_t handle) { return field::at(static_cast<std::uint32_t>(handle)); }
    std::vector<std::int32_t> glyphs(std::int32_t handle, std::int32_t count) const {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < count; ++i) {
            // Glyph numbers are halfwords; the sign extension turns 0xFFFF into -1, the mark of a
            // character without a glyph.
            out.push_back(static_cast<std::int16_t>(image.read_half(record(handle) + field::glyphs + 2 * static_cast<std::uint32_t>(i))));
        }
        return out;
    }
    // Sixty characters and the terminator.
    std::string stored(std::int32_t handle) const { return image.read_string(record(handle) + field::text, 61); }
    std::int32_t live_instances() const { return image.read_s32(rendering::instance_live_count); }
    std::uint8_t instance_byte(std::int32_t n, std::uint32_t f) const { return image.read_byte(ri::at(static_cast<std::uint32_t>(n)) + f); }
    // The 18 flag bits sit at bits 11 to 28 of the record's first word. The shift binds tighter
    // than the mask, so no brackets are needed.
    std::uint32_t flags(std::int32_t handle) const { return image.read_word(record(handle)) >> 11 & 0x3FFFF; }
};

// Letters fold to lower case, -2 marks a character that takes no glyph and -1 one the font lacks.
// Just the low byte counts: 0x141 is read as 0x41, 'A', and gives 'a'.
TEST_F(TextObjectsTest, FontCodesAndAdvances) {
    const struct {
        std::uint32_t c;
        std::int32_t code;
    } codes[] = {{'7', '7'}, {'Q', 'q'}, {'q', 'q'}, {175, 175}, {149, 149}, {23, 23}, {'&', '&'}, {';', ';'}, {' ', -2}, {'\\', -2},
        {'!', 92}, {'"', 58}, {'@', 58}, {'%', 93}, {'*', 96}, {',', 90}, {'-', 220}, {'^', 94}, {'[', 91}, {'_', 95}, {'~', -1},
        {0x141, 'a'}};
    for (const auto& row : codes) {
        EXPECT_EQ(call(char_to_font_code, Args().arg(row.c)).v0(), row.code) << row.c;
    }
    // The tables hold one word per letter or digit, from 'a' and '0': entry 2 is 'c' and entry 3
    // is '3'. The advance is the entry plus 1, so 4 gives 5 and 5 gives 6. Capital 'C' does not
    // use the letter table and gets 6, as does any character in the fixed-width case.
    image.word(text_objects::letter_advances + 4 * 2, 4).word(text_objects::digit_advances + 4 * 3, 5);
    const struct {
        std::uint32_t proportional, c;
        std::int32_t advance;
    } advances[] = {{0, 'c', 6}, {1, 'c', 5}, {1, '3', 6}, {1, 173, 6}, {1, ' ', 3}, {1, '-', 5}, {1, 'C', 6}};
    for (const auto& row : advances) {
        EXPECT_EQ(call(char_advance, Args().arg(row.proportional).arg(row.c)).v0(), row.advance) << row.c;
    }
}

TEST_F(TextObjectsTest, ReplacingOneDigitRecreatesOnlyItsGlyph) {
    const std::int32_t h = create("SCORE 100");
    EXPECT_EQ(h, 0);
    const std::vector<std::int32_t> before = glyphs(h, 9);
    EXPECT_EQ(before[5], -1) << "the space has no glyph";
    // Nine characters, but the space takes no instance.
    EXPECT_EQ(live_instances(), 8);
    EXPECT_EQ(instance_byte(before[0], ri::glyph_code), 'S');
    EXPECT_EQ(instance_byte(before[0], ri::visibility), 0) << "hidden until the animation step shows it";
    EXPECT_EQ(instance_byte(before[0], ri::glyph_colour), 24);
    EXPECT_EQ(instance_byte(before[0], ri::render_kind), 105);

    set_string(h, "SCORE 200");
    const std::vector<std::int32_t> after = glyphs(h, 9);
    for (std::size_t i = 0; i < 9; ++i) {
        // Position 6 is the changed digit. Its new instance may or may not reuse the old number,
        // so the code it carries is checked instead.
        if (i != 6) {
            EXPECT_EQ(after[i], before[i]) << "position " << i;
        }
    }
    EXPECT_GE(after[6], 0);
    EXPECT_EQ(instance_byte(after[6], ri::glyph_code), '2');
    EXPECT_EQ(live_instances(), 8);
    // The changed bit tells the next animation step to apply colour and rotation again.
    EXPECT_NE(image.read_word(record(h)) & text_objects::changed_bit, 0u);
}

TEST_F(TextObjectsTest, AShorterStringDropsTheTailAndShowDoesNotReplaceItAgain) {
    image.word(handle_word, 0xFFFFFFFFu);
    EXPECT_EQ(show("HELLO", 0), 1);
    const std::int32_t h = image.read_s32(handle_word);
    EXPECT_EQ(show("HE", 0), 0);
    EXPECT_EQ(stored(h), "HE");
    EXPECT_EQ(image.read_s32(record(h) + field::length), 2);
    // Both the last and the first dropped position must read -1, or a later replacement would find
    // a stale instance number there.
    EXPECT_EQ(glyphs(h, 5).back(), -1);
    EXPECT_EQ(glyphs(h, 3)[2], -1);
    EXPECT_EQ(live_instances(), 2);

    // The bit is cleared by hand so that an unneeded replacement would show by setting it again.
    image.word(record(h), image.read_word(record(h)) & ~text_objects::changed_bit);
    const std::vector<std::int32_t> kept = glyphs(h, 2);
    EXPECT_EQ(show("HE", 0), 0);
    EXPECT_EQ(glyphs(h, 2), kept);
    EXPECT_EQ(image.read_word(record(h)) & text_objects::changed_bit, 0u) << "no replacement";
    EXPECT_EQ(show("HX", 0, 0), 0);
    EXPECT_EQ(stored(h), "HE") << "without the refresh flag nothing changes";
}

// The second call with the same flag must not start the typing over, or a text shown every frame
// would stay at its first glyph.
TEST_F(TextObjectsTest, ShowWithTypeInCreatesOnceWithTheFlagsSetUp) {
    image.word(handle_word, 0xFFFFFFFFu);
    EXPECT_EQ(show("GO", 0x200), 1);
    const std::int32_t h = image.read_s32(handle_word);
    ASSERT_EQ(h, 0);
    EXPECT_EQ(flags(h), 0x200u);
    EXPECT_EQ(image.read_s32(record(h) + field::reveal_start), now);
    for (const std::int32_t g : glyphs(h, 2)) {
        EXPECT_EQ(image.read_word(ri::at(static_cast<std::uint32_t>(g)) + ri::owner), 1u) << "created with the third argument 1";
    }
    const std::vector<std::uint8_t> snapshot = image.read_bytes(record(h), field::bytes);
    // With the clock moved on, a repeated set-up would write 5010 to the start time and the record
    // would differ from the snapshot.
    image.word(clock::now_word, now + 10);
    EXPECT_EQ(show("GO", 0x200), 0);
    EXPECT_EQ(image.read_bytes(record(h), field::bytes), snapshot);
}

// Setting a flag runs its set-up once, such as storing the start time. The value bits reach the
// marked position with some flags, here 0x400 and 0x8000, and are ignored with 0x2.
TEST_F(TextObjectsTest, ModifyRunsSetUpActionsAndTakesTheValueBits) {
    const std::int32_t h = create("ABCD");
    image.word(record(h) + field::marked, 77);
    modify(h, 0x2 | 5u << 18);
    EXPECT_EQ(flags(h), 0x2u);
    EXPECT_EQ(image.read_s32(record(h) + field::size_start), now);
    EXPECT_EQ(image.read_s32(record(h) + field::marked), 77) << "flag 0x2 does not take the value";

    // The shift keeps the low 14 bits of -3, and the routine extends their sign again. The same
    // call clears 0x2, so 0x400 remains alone.
    modify(h, 0x400 | static_cast<std::uint32_t>(-3) << 18, 0x2);
    EXPECT_EQ(flags(h), 0x400u);
    EXPECT_EQ(image.read_s32(record(h) + field::marked), -3) << "a signed 14-bit value";
    // Flags 0x400 and 0x20000 together are 0x20400. Bit 17 is the top flag bit, so reading the
    // field as signed fills the bits above it.
    modify(h, 0x20000);
    EXPECT_EQ(call(text_object_get_flags, Args().arg(h)).v0(), static_cast<std::int32_t>(0xFFFE0400u)) << "sign-extended from bit 17";
    EXPECT_EQ(call(text_object_get_flags, Args().arg(-1)).v0(), -1);

    // The cursor glyph turns colour 88 and gets the text's colour back.
    modify(h, 0x8000 | 2u << 18);
    // This flag leaves the marked position at 2 although its value bits are 0; otherwise glyph 0
    // would change colour.
    modify(h, 0x10000);
    const std::int32_t cursor_glyph = glyphs(h, 3)[2];
    EXPECT_EQ(instance_byte(cursor_glyph, ri::glyph_colour), 88);
    EXPECT_EQ(instance_byte(glyphs(h, 1)[0], ri::glyph_colour), 24);
    // The colour is restored from the record, not from what the glyph had before, and is cut to a
    // byte: 0x131 gives 0x31.
    image.word(record(h) + field::colour, 0x131);
    modify(h, 0, 0x10000);
    EXPECT_EQ(instance_byte(cursor_glyph, ri::glyph_colour), 0x31);
    EXPECT_EQ(flags(h) & 0x10000u, 0u);
}

// Of 65 characters the last five are dropped without a stop, and no instances are made for them.
TEST_F(TextObjectsTest, SixtyCharactersEndAtTheZeroWord) {
    const std::string sixty(60, 'x');
    const std::int32_t h = create(sixty + "yyyyy");
    EXPECT_EQ(image.read_s32(record(h) + field::length), 60);
    EXPECT_EQ(stored(h), sixty);
    EXPECT_EQ(image.read_word(record(h) + 0x60), 0u);
    EXPECT_EQ(live_instances(), 60);
}

// The result is 1 if the text changed and 0 if it already read so. Writing at 8 in a text of three
// pads positions 3 to 7 with spaces, and the text ends where the substring ends, so "D" at 3 drops
// the old tail.
TEST_F(TextObjectsTest, SubstringUpdates) {
    const std::int32_t h = create("ABC");
    EXPECT_EQ(call(text_object_update_substring, Args().arg(h).arg(8).arg(text("42", 1))).v0(), 1);
    EXPECT_EQ(stored(h), "ABC     42");
    EXPECT_EQ(call(text_object_update_substring, Args().arg(h).arg(8).arg(text("42", 1))).v0(), 0) << "already so";
    EXPECT_EQ(call(text_object_update_substring, Args().arg(h).arg(3).arg(text("D", 1))).v0(), 1);
    EXPECT_EQ(stored(h), "ABCD");

    // Past the 60th character nothing is written (the harness checks the
    // caller's frame above the routine's 64-byte buffer); the text is cut.
    EXPECT_EQ(call(text_object_update_substring, Args().arg(h).arg(56).arg(text("0123456789ABCDEF", 1))).v0(), 1);
    // From position 56 just four characters fit below 60: "ABCD", 52 spaces and "0123".
    EXPECT_EQ(stored(h), "ABCD" + std::string(52, ' ') + "0123");
    EXPECT_EQ(image.read_s32(record(h) + field::length), 60);
}

// Records 0 to 29 exist. The creation that stops must not leave glyphs behind, since the later
// count of 58 is 30 x 2 less the two of the destroyed text.
TEST_F(TextObjectsTest, DestroyClearAllAndTheThirtyFirstCreation) {
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(create("AB"), k);
    }
    const std::string report = expect_fatal_stop([&] { create("AB"); });
    EXPECT_NE(report.find("no free text object"), std::string::npos) << report;

    image.word(handle_word, 4);
    call(text_object_destroy, Args().arg(handle_word));
    // Destroying takes the address of the handle, not the handle, so that it can write -1 back and
    // the next show creates a new text.
    EXPECT_EQ(image.read_s32(handle_word), -1);
    EXPECT_EQ(live_instances(), 58);
    EXPECT_EQ(create("C"), 4) << "the lowest free record";
    call(text_objects_clear_all);
    EXPECT_EQ(live_instances(), 0);
    // Record 29 is the last one, so the clearing has to reach the end of the table.
    EXPECT_EQ(image.read_word(record(29)) & text_objects::in_use_bit, 0u);

    // A character the font lacks is reported with the character.
    fake_routine("fatal_report", korvalis::address_of::fatal_report, 2);
    // The fake records the report and returns, so creation can run on past '~' and the trace can
    // be read.
    create("A~");
    EXPECT_EQ(trace(), (harness::Lines {harness::line("fatal_report", {text_objects::no_glyph_format, '~'})}));
}

// ---- The animation step ----------------------------------------------------------------

TEST_F(TextObjectsTest, ThePulseGrowsAndEndsByItself) {
    const std::int32_t h = create("AB", 0, 1000);
    modify(h, 0x1);
    // Halfway through the 100 units the sine is at its peak of 4095 / 4096, which adds 999 to
    // 1000.
    image.word(clock::now_word, now + 50);
    animate(h);
    EXPECT_EQ(image.read_s32(record(h) + field::size), 1000 + 1000 * 4095 / 4096) << "the sine's peak";
    // The effect ends once more than 100 units have passed. That step clears the flag without
    // setting the size back, so 1999 stays.
    image.word(clock::now_word, now + 101);
    animate(h);
    EXPECT_EQ(flags(h), 0u);
    EXPECT_EQ(image.read_s32(record(h) + field::size), 1999) << "where the last step left it";
}

TEST_F(TextObjectsTest, TypeInShowsOneGlyphPer75Units) {
    const std::int32_t h = create("ABCDE", 0x200);
    modify(h, 0x200);
    // Glyph j shows from 75 x j units on: at 150 these are glyphs 0, 1 and 2.
    image.word(clock::now_word, now + 150);
    animate(h);
    const std::vector<std::int32_t> g = glyphs(h, 5);
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_EQ(instance_byte(g[j], ri::visibility), j < 3 ? 1 : 0) << j;
    }
    // The flag clears at 5 x 75 = 375, one interval after the last glyph appeared at 300.
    image.word(clock::now_word, now + 375);
    animate(h);
    EXPECT_EQ(flags(h), 0u);
    EXPECT_EQ(instance_byte(g[4], ri::visibility), 1);
}

TEST_F(TextObjectsTest, TwoCentredLines) {
    // Advances of 6 each; size 1000, spacing 1000: a glyph step of
    // 6000 x 1000 / 7000 = 857, a line step of 1250 along -z (instance y).
    const std::int32_t h = create("AB\\CDE", 0, 1000);
    Layout l;
    // Each line is centred by its own width, so the longer second line starts further left than
    // the first.
    l.centred = 1;
    animate(h, l);
    // The backslash keeps a place in the glyph array, so the second line starts at index 3.
    const std::vector<std::int32_t> g = glyphs(h, 6);
    EXPECT_EQ(g[2], -1) << "the separator has no glyph";
    // First line: 12 units wide, from -(12 x 1000 / 14) x 1000 / 1000 =
    // -857. Layout vectors go through the 1.15 rotation, which may lose a
    // unit: within 1.
    EXPECT_NEAR(position(g[0], 0), -857.0f, 1.0f);
    EXPECT_NEAR(position(g[1], 0), 0.0f, 1.0f);
    EXPECT_EQ(position(g[0], 1), 0.0f);
    // Second line: 18 units, from -18 x 1000 x 1000 / 14000 = -1285, a line down.
    EXPECT_NEAR(position(g[3], 0), -1285.0f, 1.0f);
    EXPECT_NEAR(position(g[4], 0), -1285.0f + 857.0f, 1.0f);
    EXPECT_NEAR(position(g[3], 1), 1250.0f, 1.0f);
}

TEST_F(TextObjectsTest, RotationsAreAppliedOnceUntilTheyOrTheTextChange) {
    const std::int32_t h = create("AB");
    const std::int32_t g = glyphs(h, 1)[0];
    const auto rotation = [&](std::uint32_t axis) {
        return image.read_word(ri::at(static_cast<std::uint32_t>(g)) + ri::rotation + 4 * axis);
    };
    // Fills the rotation with a pattern that the tested angles do not produce, so that a write by
    // the routine can be seen.
    const auto mark = [&] {
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            image.word(ri::at(static_cast<std::uint32_t>(g)) + ri::rotation + 4 * axis, 0x5A5A5A5Au);
        }
    };
    Layout l;
    l.a = 100;
    l.b = 200;
    l.c = 300;
    mark();
    animate(h, l);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_NE(rotation(axis), 0x5A5A5A5Au) << "applied on the first step, axis " << axis;
    }
    // The record remembers the angles last applied; the next step compares against them to skip
    // the work.
    EXPECT_EQ(image.read_s32(record(h) + field::angles + 4), 200);
    mark();
    animate(h, l);
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(rotation(axis), 0x5A5A5A5Au) << "nothing changed, axis " << axis;
    }
    // Colour -1 makes the glyphs render kind 1; a new string brings the
    // colour and every rotation back.
    l.colour = -1;
    animate(h, l);
    EXPECT_EQ(instance_byte(g, ri::render_kind), 1);
    // "AC" keeps the 'A', so g still names a live instance after the replacement.
    set_string(h, "AC");
    // Sets the kind back by hand, to show that the step applies the unchanged colour -1 again
    // because the text changed.
    image.byte(ri::at(static_cast<std::uint32_t>(g)) + ri::render_kind, 105);
    animate(h, l);
    EXPECT_EQ(instance_byte(g, ri::render_kind), 1);
    EXPECT_NE(rotation(0), 0x5A5A5A5Au);
    // The step clears the bit after using it, or the glyphs would be set up again on each later
    // step.
    EXPECT_EQ(image.read_word(record(h)) & text_objects::changed_bit, 0u);
}

TEST_F(TextObjectsTest, TheRingComesToRestWithTheCursorInFront) {
    const std::int32_t h = create("ABCDEFGH", 0, 1000);
    // The value 2 makes the third letter the cursor.
    modify(h, 0x8000 | 2u << 18);
    // The ring turns a little with each step, so it gets plenty of steps to settle. The speed is
    // checked as well, because the angle alone could match in passing.
    for (int step = 0; step < 400; ++step) {
        animate(h);
    }
    EXPECT_EQ(image.read_s32(text_objects::ring_angle), -1280);
    EXPECT_EQ(image.read_s32(text_objects::ring_speed), 0);

    // An empty text with the ring flag: the ring is left alone (its step
    // would divide by the length).
    image.word(text_objects::ring_angle, 77);
    const std::int32_t empty = create("");
    // The flag is set on a text of length 0; the angle of 77 shows that the step did not touch the
    // ring.
    modify(empty, 0x8000);
    animate(empty);
    EXPECT_EQ(image.read_s32(text_objects::ring_angle), 77);
}

// ---- The harness's model of the text objects, held to the routines ------------------

// Each case the model (harness/text_objects.h) claims, run through the
// function table against the model's fakes and against the routines.
class TextObjectContractTest : public TextObjectsTest, public testing::WithParamInterface<bool> {
protected:
    // The fakes are installed after the base set-up, which needs the real routines. They catch
    // calls made by address, so cases here must use the helpers ending in _at; the base class's
    // create() and show() would miss the model.
    void SetUp() override {
        TextObjectsTest::SetUp();
        if (GetParam()) {
            for (const std::uint32_t a : {address_of::text_object_create, address_of::text_object_show, address_of::text_object_destroy,
                     address_of::text_objects_clear_all, address_of::text_object_modify, address_of::text_object_get_flags,
                     address_of::text_object_set_string, address_of::text_object_animate, address_of::text_object_update_substring}) {
                fake_neighbour_indirect(a);
            }
        }
    }
    bool model() const { return GetParam(); }
    std::int32_t create_at(const std::string& s, std::uint32_t flags = 0) {
        return call_at(address_of::text_object_create, Args().arg(text(s)).arg(40).arg(0).arg(flags)).v0();
    }
    // The refresh argument comes before the flags here, the reverse of show() in the base class.
    std::int32_t show_at(const std::string& s, std::uint32_t refresh, std::uint32_t flags = 0) {
        return call_at(address_of::text_object_show, Args().arg(handle_word).arg(text(s)).arg(40).arg(0).arg(refresh).arg(flags)).v0();
    }
    void modify_at(std::int32_t h, std::uint32_t set, std::uint32_t clear = 0) {
        call_at(address_of::text_object_modify, Args().arg(h).arg(set).arg(clear));
    }
    // Sets the clock and then passes the same 15 arguments as animate(), with spacing 1000 at
    // index 7 and colour 24 at index 14.
    void animate_at(std::int32_t h, std::int32_t at) {
        image.word(clock::now_word, static_cast<std::uint32_t>(at));
        Args args;
        args.arg(h);
        for (int k = 1; k < 15; ++k) {
            args.arg(k == 7 ? 1000 : k == 14 ? 24 : 0);
        }
        call_at(address_of::text_object_animate, args);
    }
    std::int32_t flags_at(std::int32_t h) { return call_at(address_of::text_object_get_flags, Args().arg(h)).v0(); }
    // The model keeps its texts in host objects and the routines keep theirs in the game image, so
    // the state has to be read from the side under test.
    std::string text_at(std::int32_t h) const { return model() ? harness::text_objects::record(h).text : stored(h); }
    bool in_use(std::int32_t h) const {
        return model() ? harness::text_objects::record(h).in_use : (image.read_word(record(h)) & text_objects::in_use_bit) != 0;
    }
};

// Record 0 is freed while 1 is still in use, so the next creation must go back to 0 and not on to
// 2.
TEST_P(TextObjectContractTest, RecordsAreHandedOutLowestFirstAndFreed) {
    EXPECT_EQ(create_at("ONE"), 0);
    EXPECT_EQ(create_at("TWO"), 1);
    image.word(handle_word, 0);
    call_at(address_of::text_object_destroy, Args().arg(handle_word));
    EXPECT_EQ(image.read_s32(handle_word), -1);
    EXPECT_FALSE(in_use(0));
    EXPECT_EQ(create_at("THREE"), 0);
    EXPECT_EQ(text_at(0), "THREE");
    call_at(address_of::text_objects_clear_all);
    EXPECT_FALSE(in_use(0));
    EXPECT_FALSE(in_use(1));
}

TEST_P(TextObjectContractTest, ShowCreatesOnceAndReplacesWhenAsked) {
    image.word(handle_word, 0xFFFFFFFFu);
    // A missing text is created even with refresh 0; that argument matters just for replacing an
    // existing one.
    EXPECT_EQ(show_at("HELLO", 0, 0x20), 1);
    const std::int32_t h = image.read_s32(handle_word);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(flags_at(h), 0x20);
    EXPECT_EQ(show_at("HELLO", 1), 0);
    EXPECT_EQ(show_at("WORLD", 1), 0);
    EXPECT_EQ(text_at(h), "WORLD");
    call_at(address_of::text_object_set_string, Args().arg(h).arg(text("HI")));
    EXPECT_EQ(text_at(h), "HI");
    // Position 4 in "HI" leaves two spaces between the texts.
    call_at(address_of::text_object_update_substring, Args().arg(h).arg(4).arg(text("42", 1)));
    EXPECT_EQ(text_at(h), "HI  42");
}

// For most rows the two times are neighbours and pin the exact end: 0x200 with five characters is
// still on at 374 and gone at 5 x 75 = 375. The row for 0x10 has a wide gap and leaves its end
// open.
TEST_P(TextObjectContractTest, EffectsThatEndClearTheirFlags) {
    const struct {
        std::uint32_t flag;
        std::int32_t still_on, gone;
    } rows[] = {{0x1, 100, 101}, {0x4, 100, 101}, {0x20, 500, 501}, {0x200, 374, 375}, {0x2000, 100, 101}, {0x10, 0, 1000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flag);
        // The clock goes back to the start for each row, because setting the flag takes its start
        // time from it.
        image.word(clock::now_word, now);
        const std::int32_t h = create_at("ABCDE");
        modify_at(h, row.flag);
        animate_at(h, now + row.still_on);
        EXPECT_EQ(flags_at(h), static_cast<std::int32_t>(row.flag));
        animate_at(h, now + row.gone);
        EXPECT_EQ(flags_at(h), 0);
    }
    // Flags that stay: the grow, the scatter and the marked glyph's growth.
    const std::int32_t h = create_at("AB");
    // The last row left the clock at now + 1000, so these flags have run for 4000 units at the
    // check, well past the longest end in the table.
    modify_at(h, 0x2 | 0x100 | 0x1000);
    animate_at(h, now + 5000);
    EXPECT_EQ(flags_at(h), 0x1102);
    // Such flags go when a caller clears them, and clearing one leaves the others: 0x1102 becomes
    // 0x1002.
    modify_at(h, 0, 0x100);
    EXPECT_EQ(flags_at(h), 0x1002);
}

// The model must stop with the same message as the routines, so that code tested against it meets
// the same limit of 30.
TEST_P(TextObjectContractTest, TheThirtyFirstTextStopsTheGame) {
    for (int k = 0; k < 30; ++k) {
        ASSERT_EQ(create_at("X"), k);
    }
    const std::string report = expect_fatal_stop([&] { create_at("X"); });
    EXPECT_NE(report.find("no free text object"), std::string::npos) << report;
}

// Runs each case twice, with false for the routines and true for the model; the names show which
// side failed.
INSTANTIATE_TEST_SUITE_P(ModelAndRoutines, TextObjectContractTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Model" : "Routines"; });

} // namespace
