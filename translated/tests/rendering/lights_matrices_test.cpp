// The light records from the colour table and from given colours; the RSP
// matrices of the three loaders, their slots, clamping and limit.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/frame.h"
#include "translated/game/rendering.h"
#include "translated/game/routines.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace {

using namespace korvalis::game;
namespace block = korvalis::game::rendering::transform_block;
using harness::Args;

// The two blocks lie 0x100 bytes apart, enough for the nine words each of them holds here.
constexpr std::uint32_t transform = 0x80300000u;
constexpr std::uint32_t rotation = 0x80300100u;
// Used by the matrix tests as the display list that the loaders write their commands to; the light
// tests do not touch it.
constexpr std::uint32_t lights_buffer = frame::dl_buffers[1];

// ---- Lights -----------------------------------------------------------------------

class LightsTest : public harness::TranslatedTest {
protected:
    std::uint32_t light(std::uint32_t n) const { return rendering::light_records + 16 * n; }
    // Copies a whole 16-byte record, so that one comparison also covers the padding bytes.
    std::array<std::uint8_t, 16> bytes(std::uint32_t n) const {
        std::array<std::uint8_t, 16> out {};
        for (std::uint32_t k = 0; k < 16; ++k) {
            out[k] = image.read_byte(light(n) + k);
        }
        return out;
    }
};

TEST_F(LightsTest, TableColoursAreBrightenedAndCappedFrom173) {
    // Entry n: red n, green 172, blue 173 (colour bytes +0..+2, a fourth byte never copied).
    for (std::uint32_t n = 0; n < 256; ++n) {
        image.bytes(rendering::colour_table + 4 * n, {static_cast<std::uint8_t>(n), 172, 173, 0x5A});
    }
    // Setting the direction is the only call made before the checks, so it also has to rebuild the
    // records from the table. Each component keeps its low byte: 0x1234 gives 0x34 and -2 gives
    // 0xFE.
    call(light_set_direction, Args().arg(0x1234).arg(-2).arg(0x80));
    for (const std::uint32_t n : {0u, 100u, 172u, 173u, 255u}) {
        SCOPED_TRACE(n);
        // The factor is 380 / 256. 172 * 380 = 65360 still shifts down to 255, but 173 * 380 =
        // 65740 gives 256, which no longer fits a byte; hence the cap from 173 on.
        const std::uint8_t red = n < 173 ? static_cast<std::uint8_t>((n * 380) >> 8) : 255;
        EXPECT_EQ(bytes(n), (std::array<std::uint8_t, 16> {red, 255, 255, 0, red, 255, 255, 0, 0x34, 0xFE, 0x80, 0, 0, 0, 0, 0}));
    }
    EXPECT_EQ(image.read_byte(light(100)), 148u);

    // One record again after its entry changed; light_refresh_b ignores its first argument.
    image.bytes(rendering::colour_table + 4 * 7, {10, 20, 30});
    // Only the record named is recomputed, from its changed entry: 30 * 380 = 11400 gives 44.
    call(light_refresh, Args().arg(7));
    EXPECT_EQ(image.read_byte(light(7) + 2), (30 * 380) >> 8);
    image.bytes(rendering::colour_table + 4 * 8, {40, 50, 60});
    call(light_refresh_b, Args().arg(7).arg(8));
    EXPECT_EQ(image.read_byte(light(8)), (40 * 380) >> 8);
}

TEST_F(LightsTest, GivenColoursKeepTheLowByteOfNegativeValues) {
    // Written straight to memory, since the light colour setter reads the stored direction and
    // needs no rebuild of the table's records.
    image.words(rendering::light_direction, {1, 2, 3});
    // The shift rounds down: -10 * 380 = -3800 gives -15, whose low byte is 0xF1. There is a cap
    // at the top but none at zero, so a negative colour turns into a bright one.
    call(light_set_color, Args().arg(9).arg(-10).arg(172).arg(100));
    EXPECT_EQ(bytes(9), (std::array<std::uint8_t, 16> {0xF1, 255, 148, 0, 0xF1, 255, 148, 0, 1, 2, 3, 0, 0, 0, 0, 0}));
    call(light_set_color, Args().arg(9).arg(171).arg(1000).arg(0));
    EXPECT_EQ(image.read_byte(light(9)), 253u);
    EXPECT_EQ(image.read_byte(light(9) + 1), 255u);
}

// ---- Matrices ---------------------------------------------------------------------

class MatricesTest : public harness::TranslatedTest {
protected:
    // The sine table serves the text loader, the cursor must point at writable memory before a
    // loader emits, and the format strings are what the overflow stop reads from the image to
    // build its report.
    void SetUp() override {
        TranslatedTest::SetUp();
        harness::game_data::write_sdk_sine_table(image);
        harness::game_data::write_digit_table(image);
        image.word(frame::dl_cursor, lights_buffer);
        image.string(rendering::text_matrix_overflow_format, "text matrices %d >= %d %s:%d");
        image.string(rendering::text_matrix_overflow_source, "text.c");
        image.string(rendering::object_matrix_overflow_format, "object matrices %d >= %d %s:%d");
        image.string(rendering::object_matrix_overflow_source, "object.c");
        image.string(rendering::model_matrix_overflow_format, "model matrices %d >= %d %s:%d");
        image.string(rendering::model_matrix_overflow_source, "model.c");
    }

    // Writes three groups of three words. A scale of 16 means 1.0, as the loaders multiply by it
    // and shift right by 4; translations are whole units.
    void place_block(std::array<std::int32_t, 3> scale, std::array<std::int32_t, 3> angles, std::array<std::int32_t, 3> t) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            image.word(transform + block::scale + 4 * k, static_cast<std::uint32_t>(scale[k]));
            image.word(transform + block::angles + 4 * k, static_cast<std::uint32_t>(angles[k]));
            image.word(transform + block::translation + 4 * k, static_cast<std::uint32_t>(t[k]));
        }
    }
    void place_rotation(const std::array<std::int32_t, 9>& m) {
        for (std::uint32_t k = 0; k < 9; ++k) {
            image.word(rotation + 4 * k, static_cast<std::uint32_t>(m[k]));
        }
    }
    // Element (row, column) of the RSP matrix at `m` as 16.16.
    std::int32_t element(std::uint32_t m, std::uint32_t row, std::uint32_t column) const {
        const std::uint32_t k = 4 * row + column;
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(image.read_half(m + 2 * k)) << 16) | image.read_half(m + 32 + 2 * k));
    }
};

TEST_F(MatricesTest, RotationIsTransposedIntoIntegerAndFractionParts) {
    // Game element (r, c) lands at RSP (c, r); 0.5 is integer 0 fraction 0x8000, -1.0 integer -1 fraction 0.
    place_rotation({16384, -32768, 3, 0x7FFF, 0, -1, 5, 6, -16384});
    const std::uint32_t m = 0x80300200u;
    call(mtx_fixed15_to_rsp, Args().arg(rotation).arg(m));
    EXPECT_EQ(image.read_half(m), 0u);
    EXPECT_EQ(image.read_half(m + 32), 0x8000u);
    EXPECT_EQ(static_cast<std::int16_t>(image.read_half(m + 2 * 4)), -1) << "game (0, 1) at RSP (1, 0)";
    EXPECT_EQ(image.read_half(m + 32 + 2 * 4), 0u);
    // Going from 1.15 to 16.16 doubles each value, so 16384 becomes 0x8000. The rows here are the
    // columns of the input, and the fourth row and column are filled in as those of an identity
    // matrix.
    const std::int32_t expected[4][4] = {
        {16384 * 2, 0x7FFF * 2, 5 * 2, 0}, {-32768 * 2, 0, 6 * 2, 0}, {3 * 2, -1 * 2, -16384 * 2, 0}, {0, 0, 0, 0x10000}};
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(element(m, r, c), expected[r][c]) << r << "," << c;
        }
    }
    EXPECT_EQ(image.read_word(frame::dl_cursor), lights_buffer) << "emits nothing";
}

TEST_F(MatricesTest, ModelMatrixClampsTheTranslationInTheCallersBlockAndLandsInTheFramesHalf) {
    place_block({4, 4, 4}, {0, 0, 0}, {100, -40000, 500});
    place_rotation({0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
    image.word(rendering::matrix_count, 5).word(rendering::frame_parity, 1);
    EXPECT_EQ(call(dl_load_model_matrix, Args().arg(transform).arg(rotation)).v0(), 5);
    // Every slot is 128 bytes, two matrices of 64, and the frame parity picks the half. Slot 5
    // with parity 1 is therefore 5 * 128 + 64 = 704 bytes in.
    const std::uint32_t m = rendering::matrix_buffer + 5 * 128 + 64;
    EXPECT_EQ(m, 0x80126E50u);
    EXPECT_EQ(image.read_word(lights_buffer), 0x01020040u);
    // The command carries the address without its 0x80000000 base.
    EXPECT_EQ(image.read_word(lights_buffer + 4), 0x00126E50u);
    EXPECT_EQ(element(m, 3, 0), 100 << 16);
    EXPECT_EQ(element(m, 3, 1), -32000 * 65536);
    EXPECT_EQ(element(m, 3, 2), 500 << 16);
    EXPECT_EQ(element(m, 3, 3), 1 << 16);
    // The clamped value is written back to the caller's block, so a caller that reuses the block
    // goes on from -32000, not from its own -40000.
    EXPECT_EQ(image.read_s32(transform + block::translation + 4), -32000);
    EXPECT_EQ(image.read_s32(rendering::matrix_count), 6);

    // The other half of the slot (the previous frame's) is untouched; parity 0 writes it.
    EXPECT_EQ(image.read_word(m - 64), 0u);
    image.word(rendering::frame_parity, 0).word(transform + block::translation, 40000);
    // The result is the slot just used, before the count goes up: 5 for the first call, 6 for this
    // one. At parity 0 the matrix starts at the beginning of the slot.
    EXPECT_EQ(call(dl_load_model_matrix, Args().arg(transform).arg(rotation)).v0(), 6);
    EXPECT_EQ(element(rendering::matrix_buffer + 6 * 128, 3, 0), 32000 << 16);
}

TEST_F(MatricesTest, ObjectMatrixScalesRowsByAQuarterOfTheFloatScale) {
    place_block({8, 16, 2}, {0, 0, 0}, {0, 0, 0});
    place_rotation({32768, 100, 3, 7, 32768, -9, 1000, 2000, -32768});
    call(dl_load_object_matrix, Args().arg(transform).arg(rotation));
    // Slot 0 and its first half, because the count and the parity were never set and read as 0 in
    // a fresh image.
    const std::uint32_t m = rendering::matrix_buffer;
    // Game row r scaled by s_r / 16 lands in RSP column r.
    EXPECT_EQ(element(m, 0, 0), (32768 * 8 >> 4) * 2);
    EXPECT_EQ(element(m, 1, 0), (100 * 8 >> 4) * 2);
    EXPECT_EQ(element(m, 0, 1), (7 * 16 >> 4) * 2);
    EXPECT_EQ(element(m, 2, 1), (-9 * 16 >> 4) * 2);
    EXPECT_EQ(element(m, 0, 2), (1000 * 2 >> 4) * 2);
    EXPECT_EQ(element(m, 2, 2), (-32768 * 2 >> 4) * 2);
    EXPECT_EQ(element(m, 2, 0), (3 * 8 >> 4) * 2) << "3 x 8 / 16 truncates to 1";
}

TEST_F(MatricesTest, TextMatrixIsRzRyRxOfTheBlocksAngles) {
    const auto radians = [](std::int32_t angle) { return angle * std::numbers::pi / 2048.0; };
    // The product is formed in 64 bits and shifted down, which rounds toward minus infinity. Each
    // such step drops bits, so the same factors grouped in another way can differ in the last
    // place.
    const auto q15 = [](std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>((a * b) >> 15); };
    // First no turn, then a quarter turn about each axis alone, which shows a swapped axis or
    // sign, and then mixed angles that exercise all the products. 4096 would be a full turn.
    const std::array<std::int32_t, 3> angle_sets[] = {
        {0, 0, 0}, {1024, 0, 0}, {0, 1024, 0}, {0, 0, 1024}, {300, 1500, 3000}, {4000, 77, 2048}};
    image.word(rendering::matrix_count, 0);
    std::uint32_t slot = 0;
    for (const auto& a : angle_sets) {
        SCOPED_TRACE(::testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        place_block({64, 32, 16}, a, {0, 0, 0});
        ASSERT_EQ(call(dl_load_text_matrix, Args().arg(transform)).v0(), static_cast<std::int32_t>(slot));
        // Each load takes the next slot, so the expected address moves on by 128 bytes per round
        // while the parity stays 0.
        const std::uint32_t m = rendering::matrix_buffer + 128 * slot++;

        // Exactly the game's grouping of the 1.15 products, from the engine's own sines.
        std::int32_t c[3];
        std::int32_t s[3];
        for (std::uint32_t k = 0; k < 3; ++k) {
            c[k] = call_at(korvalis::address_of::cos_q15, Args().arg(a[k])).v0();
            s[k] = call_at(korvalis::address_of::sin_q15, Args().arg(a[k])).v0();
        }
        const std::int32_t cx = c[0], sx = s[0], cy = c[1], sy = s[1], cz = c[2], sz = s[2];
        const std::int32_t table[3][3] = {{q15(cy, cz), q15(q15(sy, sx), cz) - q15(sz, cx), q15(q15(sy, cx), cz) + q15(sz, sx)},
            {q15(sz, cy), q15(cz, cx) + q15(q15(sy, sx), sz), q15(q15(sy, cx), sz) - q15(cz, sx)}, {-sy, q15(cy, sx), q15(cy, cx)}};

        // And, as a check on the formula itself, near the true Rz Ry Rx.
        const double fcx = std::cos(radians(a[0])), fsx = std::sin(radians(a[0]));
        const double fcy = std::cos(radians(a[1])), fsy = std::sin(radians(a[1]));
        const double fcz = std::cos(radians(a[2])), fsz = std::sin(radians(a[2]));
        const double r[3][3] = {{fcy * fcz, fsy * fsx * fcz - fsz * fcx, fsy * fcx * fcz + fsz * fsx},
            {fsz * fcy, fcz * fcx + fsy * fsx * fsz, fsy * fcx * fsz - fcz * fsx}, {-fsy, fcy * fsx, fcy * fcx}};
        for (std::uint32_t row = 0; row < 3; ++row) {
            for (std::uint32_t column = 0; column < 3; ++column) {
                SCOPED_TRACE(::testing::Message() << row << "," << column);
                // The block's scales 64, 32 and 16 are 64 >> row, so after the shift by 4 the rows
                // are enlarged 4, 2 and 1 times. The comparison then swaps row and column and
                // doubles, as for the other loaders.
                const std::int32_t scaled = (table[row][column] * (64 >> row)) >> 4;
                EXPECT_EQ(element(m, column, row), scaled * 2);
                // The fixture's sines are 1.15 values of a coarse table: within 1%.
                EXPECT_NEAR(table[row][column] / 32768.0, r[row][column], 0.01);
            }
        }
    }
}

TEST_F(MatricesTest, The250thMatrixIsWrittenAndEmittedBeforeTheStop) {
    place_block({16, 16, 16}, {0, 0, 0}, {1, 2, 3});
    place_rotation({0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF});
    const struct {
        translated_func* loader;
        const char* report;
    } loaders[] = {{dl_load_text_matrix, "text matrices 250 >= 250 text.c:160"},
        {dl_load_object_matrix, "object matrices 250 >= 250 object.c:247"},
        {dl_load_model_matrix, "model matrices 250 >= 250 model.c:315"}};
    for (const auto& l : loaders) {
        SCOPED_TRACE(l.report);
        // With 248 matrices counted, the first call fills slot 248 and brings the count to 249.
        // The second fills slot 249, reaches the limit of 250 and stops. Both values are reset for
        // each loader, as the stop leaves them advanced.
        image.word(rendering::matrix_count, 248).word(frame::dl_cursor, lights_buffer);
        EXPECT_EQ(call(l.loader, Args().arg(transform).arg(rotation)).v0(), 248) << "the 249th is fine";
        EXPECT_EQ(expect_fatal_stop([&] { call(l.loader, Args().arg(transform).arg(rotation)); }), l.report);
        const std::uint32_t m = rendering::matrix_buffer + 249 * 128;
        EXPECT_EQ(element(m, 3, 2), 3 << 16) << "written";
        // Commands are 8 bytes long, so this is the second word of the second command, pointing at
        // slot 249.
        EXPECT_EQ(image.read_word(lights_buffer + 8 + 4), 0x00126B90u + 249 * 128) << "emitted";
        EXPECT_EQ(image.read_s32(rendering::matrix_count), 250);
    }
}

} // namespace
