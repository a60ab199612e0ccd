// Sign, random numbers, float wrappers and the 3x3 matrices in 1.15 fixed
// point.
#include "harness/game_data.h"
#include "harness/harness.h"

#include "translated/game/routines.h"
#include "translated/game/sdk_math.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using harness::Args;
namespace data = harness::game_data;

// Guest buffers 0x100 bytes apart. A matrix takes 36 bytes, so operands and results overlap only
// where a test passes the same address twice.
constexpr std::uint32_t ma = 0x80100000u;
constexpr std::uint32_t mb = 0x80100100u;
constexpr std::uint32_t mo = 0x80100200u;
constexpr std::uint32_t vin = 0x80100300u;
constexpr std::uint32_t vout = 0x80100400u;
// The largest 1.15 value, 32767/32768, stands for one. Multiplying by it therefore loses a little:
// 1000 becomes 999, while -2000 stays -2000 because the shift rounds down.
constexpr std::int32_t one = 0x7FFF;

using Mat = std::array<std::int32_t, 9>;
// Row-major, as the put and get helpers and the expected products below index it: element (r, c)
// is at 3 * r + c.
constexpr Mat identity {one, 0, 0, 0, one, 0, 0, 0, one};

// (a * b) >> 15 on the low 32 bits of the product, computed in 64 bits here.
std::int32_t q15(std::int64_t a, std::int64_t b) {
    // The product is cut to 32 bits before the shift, so a large one wraps: 0x10000 times 0x10000
    // gives 0. The cast to signed makes the shift arithmetic, which rounds down: 32767 * 1000 >>
    // 15 = 999, and 32767 * -2000 >> 15 = -2000.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(a * b))) >> 15;
}

class Math3Test : public harness::TranslatedTest {
protected:
    void SetUp() override {
        TranslatedTest::SetUp();
        // Must follow the base SetUp. It puts the game's data into guest memory; the expected
        // values taken from sdk_sine_entry rely on the routines finding the same table there.
        data::write_all(image);
    }
    void put(std::uint32_t a, const Mat& m) {
        for (std::uint32_t i = 0; i < 9; ++i) {
            image.word(a + 4 * i, static_cast<std::uint32_t>(m[i]));
        }
    }
    Mat get(std::uint32_t a) {
        Mat m {};
        for (std::uint32_t i = 0; i < 9; ++i) {
            m[i] = image.read_s32(a + 4 * i);
        }
        return m;
    }
    std::array<std::int32_t, 3> vec(std::uint32_t a) { return {image.read_s32(a), image.read_s32(a + 4), image.read_s32(a + 8)}; }
    // Guest memory as the host holds it, byte for byte from a's host offset.
    std::vector<std::uint8_t> host_bytes(std::uint32_t a, std::uint32_t size) {
        const std::uint8_t* from = talvex::host_ptr(image.rdram(), a);
        // Returns a copy, so a snapshot keeps its bytes when later calls write to guest memory.
        return {from, from + size};
    }
};

TEST_F(Math3Test, Sign) {
    const struct {
        // The smallest integer is included because its negation does not fit in 32 bits; a sign
        // worked out by negating would go wrong there.
        std::int32_t in, out;
    } cases[] = {{-5, -1}, {0, 0}, {7, 1}, {std::numeric_limits<std::int32_t>::min(), -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(call(game_sign, Args().arg(c.in)).v0(), c.out);
    }
}

TEST_F(Math3Test, RandomFollowsTheSdkGenerator) {
    // Seed 0 follows the same formula as the loop: x = 0 gives 2 * 3 = 6, and 6 >> 2 = 1, which is
    // both returned and stored.
    image.word(korvalis::game::sdk_math::random_seed, 0);
    EXPECT_EQ(call(game_random).v0_u32(), 1u);
    EXPECT_EQ(image.read_word(korvalis::game::sdk_math::random_seed), 1u);
    std::uint32_t seed = 1;
    for (int i = 0; i < 5; ++i) {
        // Computed in 64 bits, since the seed can have 30 bits and the product of the two factors
        // nearly 64. The low 32 bits shifted by 2 become the next seed: 1 gives 6 * 7 >> 2 = 10,
        // and 10 gives 42 * 43 >> 2 = 451.
        const std::uint64_t x = static_cast<std::uint64_t>(seed) * 4;
        seed = static_cast<std::uint32_t>(((x + 2) * (x + 3)) & 0xFFFFFFFFu) >> 2;
        EXPECT_EQ(call(game_random).v0_u32(), seed);
    }
}

TEST_F(Math3Test, IdentityTimesVectorRoundsDown) {
    call(mtx3_identity, Args().arg(ma));
    EXPECT_EQ(get(ma), identity);
    image.words(vin, {1000, static_cast<std::uint32_t>(-2000), 3000});
    call(mtx3_mul_vec, Args().arg(vout).arg(ma).arg(vin));
    // With 0x7FFF on the diagonal the identity is not exact: positive components lose one, and the
    // negative one keeps its value, both from rounding down.
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {999, -2000, 2999}));
}

TEST_F(Math3Test, MulVecInPlaceSeesItsOwnResults) {
    // Row 1 reads x, which row 0 has already replaced.
    put(ma, {0, one, 0, one, 0, 0, 0, 0, one});
    // Output and input are the same address in the call below. x becomes 199, and y is then made
    // from that 199, giving 198; made from the original 100 it would be 99.
    image.words(vin, {100, 200, 300});
    call(mtx3_mul_vec, Args().arg(vin).arg(ma).arg(vin));
    const std::int32_t x = q15(one, 200);
    EXPECT_EQ(vec(vin), (std::array<std::int32_t, 3> {x, q15(one, x), q15(one, 300)}));
}

TEST_F(Math3Test, MulVecArray) {
    put(ma, {one, 0, 0, 0, 0, one, 0, one, 0}); // swaps y and z
    image.words(vin, {10, 20, 30, 40, 50, 60});
    // Fills room for three records though two are transformed; the third shows whether the routine
    // writes past its count.
    image.fill(vout, 36, 0xEE);
    call(mtx3_mul_vec_array, Args().arg(vout).arg(ma).arg(vin).arg(2));
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10), q15(one, 30), q15(one, 20)}));
    EXPECT_EQ(vec(vout + 12), (std::array<std::int32_t, 3> {q15(one, 40), q15(one, 60), q15(one, 50)}));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);
    // A count of zero, aimed at the untouched third record, must leave it as it was.
    call(mtx3_mul_vec_array, Args().arg(vout + 24).arg(ma).arg(vin).arg(0));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);
}

TEST_F(Math3Test, MultiplySumsBeforeShifting) {
    put(ma, identity);
    call(mtx3_mul, Args().arg(mo).arg(ma).arg(ma));
    // 0x7FFF squared is 1073676289, and shifted right by 15 that is 0x7FFE.
    EXPECT_EQ(get(mo), (Mat {0x7FFE, 0, 0, 0, 0x7FFE, 0, 0, 0, 0x7FFE}));

    // Products that only wrap-around keeps meaningful: the sum of three is
    // taken before the single shift.
    const Mat a {0x40000, 0x30000, -0x40000, 1, 1, 1, 0, 0, 1};
    // Element 0 shows the wrap: the first and third products are 2^32 and -2^32, which vanish in
    // 32 bits, and the middle one, 3 * 2^30, reads as -2^30 when signed. Shifted, that gives
    // -32768.
    const Mat b {0x4000, 0x30000, 2, 0x4000, 0x50000, 4, 0x4000, 5, 6};
    put(ma, a);
    put(mb, b);
    call(mtx3_mul, Args().arg(mo).arg(ma).arg(mb));
    Mat expect {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                // Unsigned arithmetic, because its wrap-around is defined, whereas overflow of a
                // signed sum would not be.
                sum += static_cast<std::uint32_t>(a[3 * r + k]) * static_cast<std::uint32_t>(b[3 * k + c]);
            }
            expect[3 * r + c] = static_cast<std::int32_t>(sum) >> 15;
        }
    }
    EXPECT_EQ(get(mo), expect);
    // Fails for a routine that shifts each product first: 0x4000 >> 15 is 0, but 0xC000 >> 15 is
    // 1.
    EXPECT_EQ(get(mo)[3], 1) << "3 x 0x4000 shifted once; each product alone would shift to 0";
}

TEST_F(Math3Test, MultiplyIntoAnOperandSeesElementsAlreadyWritten) {
    // The second entry in row 0 makes element 1 depend on element 0, which has been overwritten by
    // the time it is read.
    const Mat a {one, one, 0, 0, one, 0, 0, 0, one};
    put(ma, a);
    call(mtx3_mul, Args().arg(ma).arg(ma).arg(ma));
    // Element by element, reading the partly written matrix each time.
    Mat m = a;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            std::uint32_t sum = 0;
            for (int k = 0; k < 3; ++k) {
                sum += static_cast<std::uint32_t>(m[3 * r + k]) * static_cast<std::uint32_t>(m[3 * k + c]);
            }
            m[3 * r + c] = static_cast<std::int32_t>(sum) >> 15;
        }
    }
    EXPECT_EQ(get(ma), m);
    // Guards the test itself. Reading the partly written matrix gives (32766 + 32767) * 32767 >>
    // 15 = 65531; reading the original gives 65532. With a matrix where both agree, the check
    // above would prove nothing.
    EXPECT_NE(m[1], q15(one, one) + q15(one, one)) << "the case must tell the two readings apart";
}

TEST_F(Math3Test, RotationsMultiplyOnTheRight) {
    const std::int32_t c0 = data::sdk_sine_entry(1023); // cos_q15(0)
    put(ma, identity);
    // Angle 0 still changes the matrix: the cosine comes from the table's last entry, and the axis
    // entry is 0x7FFF, so the corner drops to 0x7FFE.
    call(mtx3_rotate_z, Args().arg(mo).arg(ma).arg(0));
    EXPECT_EQ(get(mo), (Mat {q15(one, c0), 0, 0, 0, q15(one, c0), 0, 0, 0, 0x7FFE}));

    // A quarter turn: cos 0, sin the table's last entry.
    const std::int32_t s = data::sdk_sine_entry(1023);
    // The rotation matrices for a quarter turn, where the cosines are 0 and only s and the axis
    // entry remain. The signs fix the direction of the turn.
    const struct {
        translated_func* routine;
        Mat r;
    } cases[] = {
        {mtx3_rotate_x, {one, 0, 0, 0, 0, -s, 0, s, 0}},
        {mtx3_rotate_y, {0, 0, s, 0, one, 0, -s, 0, 0}},
        {mtx3_rotate_z, {0, -s, 0, s, 0, 0, 0, 0, one}},
    };
    // Three different diagonal values tell the two orders apart. With the matrix on the left its
    // rows are scaled, with it on the right the columns would be, and the signs and sizes would
    // differ.
    const Mat in {one, 0, 0, 0, one / 2, 0, 0, 0, -one};
    put(ma, in);
    for (const auto& c : cases) {
        call(c.routine, Args().arg(mo).arg(ma).arg(1024));
        Mat expect {};
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                std::uint32_t sum = 0;
                for (int k = 0; k < 3; ++k) {
                    // Input row times rotation column, so the rotation is the right-hand factor.
                    // The sum is shifted once, as in mtx3_mul.
                    sum += static_cast<std::uint32_t>(in[3 * r + k]) * static_cast<std::uint32_t>(c.r[3 * k + col]);
                }
                expect[3 * r + col] = static_cast<std::int32_t>(sum) >> 15;
            }
        }
        EXPECT_EQ(get(mo), expect);
    }
}

TEST_F(Math3Test, TransformPoints) {
    // Keeps x, takes y from z and z from -y, so that a swapped row or column shows in the results.
    put(ma, {one, 0, 0, 0, 0, one, 0, -one, 0});
    image.words(mb, {100, 200, 300}); // translation
    // Two short points; the first has a non-zero fourth halfword.
    image.words(vin, {(10u << 16) | 0xFFECu, (30u << 16) | 0x7777u, (static_cast<std::uint32_t>(-5 & 0xFFFF) << 16) | 6u, 7u << 16});
    // Two records take 24 bytes; the rest of the 40 is there to catch a write beyond them.
    image.fill(vout, 40, 0xEE);
    Args args = Args().arg(vout).arg(ma).arg(vin).arg(2).arg(mb);
    call(mtx3_transform_points, args);
    // The point is (10, -20, 30), since 0xFFEC is -20 as a signed halfword; the 0x7777 after z has
    // no effect. The record is 9 + 100, 29 + 200 and 19 + 300, the translation being added
    // unscaled.
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10) + 100, q15(one, 30) + 200, q15(-one, -20) + 300}));
    EXPECT_EQ(vec(vout + 12), (std::array<std::int32_t, 3> {q15(one, -5) + 100, q15(one, 7) + 200, q15(-one, 6) + 300}));
    EXPECT_EQ(image.read_word(vout + 24), 0xEEEEEEEEu);

    // Same arguments without the translation, and one point instead of two.
    call(mtx3_rotate_points, Args().arg(vout).arg(ma).arg(vin).arg(1));
    EXPECT_EQ(vec(vout), (std::array<std::int32_t, 3> {q15(one, 10), q15(one, 30), q15(-one, -20)}));

    image.fill(vout, 40, 0xEE);
    call(mtx3_transform_points, Args().arg(vout).arg(ma).arg(vin).arg(0).arg(mb));
    // The count is signed here: -1 must behave like 0 and not like a huge unsigned count.
    call(mtx3_rotate_points, Args().arg(vout).arg(ma).arg(vin).arg(-1));
    EXPECT_EQ(image.read_word(vout), 0xEEEEEEEEu) << "no points, nothing written";
}

// Records written over the matrix change the words later elements read, as
// in the game, which reads the matrix again for every element.
TEST_F(Math3Test, TransformPointsOverItsOwnMatrix) {
    // Entries off the diagonal are non-zero so that a changed matrix word alters the results that
    // read it.
    const std::vector<std::int32_t> m0 = {one, 3000, -2000, 1000, one, 500, -700, 250, one};
    const std::int32_t pts[2][3] = {{10, -20, 30}, {-40, 50, 60}};
    std::vector<std::int32_t> words = m0; // the matrix, then the records that run past it
    words.resize(24, 0);
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < 3; ++r) {
            const std::int32_t* row = &words[static_cast<std::size_t>(3 * r)];
            // Writes into the same array it reads. Point 0 gives the record (5, -20, 27) over row
            // 0, so point 1 uses that as its first row, and its own first result, -2, replaces the
            // 1000 at the start of row 1 before row 1 is read. Each product is shifted before the
            // sum, unlike in mtx3_mul.
            words[static_cast<std::size_t>(3 * i + r)] = q15(row[0], pts[i][0]) + q15(row[1], pts[i][1]) + q15(row[2], pts[i][2]);
        }
    }
    put(ma, {m0[0], m0[1], m0[2], m0[3], m0[4], m0[5], m0[6], m0[7], m0[8]});
    image.words(vin, {(static_cast<std::uint32_t>(10) << 16) | static_cast<std::uint16_t>(-20), static_cast<std::uint32_t>(30) << 16,
                         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(-40)) << 16) | 50u, static_cast<std::uint32_t>(60) << 16});
    // Output and matrix are the same address. Two records fill six words, so the matrix's last row
    // stays as it was.
    call(mtx3_rotate_points, Args().arg(ma).arg(ma).arg(vin).arg(2));
    for (std::uint32_t w = 0; w < 6; ++w) {
        EXPECT_EQ(static_cast<std::int32_t>(image.read_word(ma + 4 * w)), words[w]) << "word " << w;
    }
}

// The transform on every layout of its arrays: aligned and apart (run on
// host pointers), the same points and records at other alignments or right
// beside each other, and records that run over later points or over the
// matrix. One call must give what a call per point, made in turn, gives;
// where the arrays stay apart the records are the products below and no
// host byte of the area outside them changes (a word at an odd address
// takes the four host bytes from there). The values wrap: the largest and
// smallest words and halfwords, a translation that overflows.
TEST_F(Math3Test, TransformPointsOnEveryLayout) {
    constexpr std::uint32_t area = 0x80101000u;
    constexpr std::uint32_t area_size = 0x200;
    constexpr std::uint32_t matrix_at = area + 0x180;
    // Seven points take 56 bytes and their records 84; the offsets in the layouts below depend on
    // these sizes.
    constexpr std::uint32_t n = 7;
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max(), min = std::numeric_limits<std::int32_t>::min();
    // Extreme entries make the products and sums wrap, so a routine that saturates or keeps wider
    // intermediates gives different records.
    const Mat m {one, -0x8000, max, min, 0x10000, -1, 12345, -54321, 0x40000000};
    const std::int32_t t[3] = {max, min, -1};
    const std::int16_t points[n][4] = {{32767, -32768, 0, 1}, {-1, 1, -32768, -1}, {12345, -12345, 32767, 0x7777}, {0, 0, 0, 0},
        {-32768, -32768, -32768, 5}, {100, -200, 300, -400}, {32767, 32767, 32767, 32767}};
    const auto product = [&](std::uint32_t i, std::uint32_t r) {
        // Starts from the translation and adds in unsigned arithmetic, so overflow wraps in a
        // defined way. The all-zero point must come out as the translation itself.
        std::uint32_t sum = static_cast<std::uint32_t>(t[r]);
        for (std::uint32_t c = 0; c < 3; ++c) {
            sum += static_cast<std::uint32_t>(q15(m[3 * r + c], points[i][c]));
        }
        return static_cast<std::int32_t>(sum);
    };
    const auto set_up = [&](std::uint32_t at) {
        // The fill must come first, since it covers the places of the matrix and the points. The
        // translation at mb lies outside the area, so no layout's records can change it.
        image.fill(area, area_size, 0xEE);
        put(matrix_at, m);
        image.words(mb, {static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]), static_cast<std::uint32_t>(t[2])});
        for (std::uint32_t i = 0; i < n; ++i) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                image.half(at + 8 * i + 2 * k, static_cast<std::uint16_t>(points[i][k]));
            }
        }
    };
    // A record is 12 bytes and a point 8, so records placed near the points gain on them. In the
    // overtaking layout records 0 to 2 touch only points already read, and record 3 is the first
    // to overwrite one still to come, point 4. In the last layout record 1 lands on the matrix's
    // first row.
    const struct {
        const char* name;
        std::uint32_t points, out;
        bool apart;
    } layouts[] = {
        {"aligned and apart", area, area + 0x100, true},
        {"records right before the points", area + 0x100, area + 0x100 - 12 * n, true},
        {"records right after the points", area, area + 8 * n, true},
        {"records at an odd address", area, area + 0x101, true},
        {"records two bytes off a word", area, area + 0x102, true},
        {"points at an odd address", area + 1, area + 0x100, true},
        {"points two bytes off a word", area + 2, area + 0x100, true},
        {"records over the later points", area, area + 8, false},
        {"records overtaking the points", area + 0x40, area + 0x40 - 12, false},
        {"records over the matrix", area, matrix_at - 12, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        set_up(l.points);
        const std::vector<std::uint8_t> before = host_bytes(area, area_size);
        call(mtx3_transform_points, Args().arg(l.out).arg(matrix_at).arg(l.points).arg(n).arg(mb));
        const std::vector<std::uint8_t> one_call = host_bytes(area, area_size);
        // Resets the area, because the first run may have overwritten the points or the matrix;
        // both runs must start from the same bytes.
        set_up(l.points);
        for (std::uint32_t i = 0; i < n; ++i) {
            // One point per call makes the routine read matrix and point afresh from memory, so
            // changes made by earlier records take effect. That defines the right answer even for
            // overlapping layouts.
            call(mtx3_transform_points, Args().arg(l.out + 12 * i).arg(matrix_at).arg(l.points + 8 * i).arg(1).arg(mb));
        }
        EXPECT_EQ(one_call, host_bytes(area, area_size)) << "one call against a call per point";
        // The plain products hold only where no record changes an input, so the overlapping
        // layouts stop at the comparison above.
        if (l.apart) {
            for (std::uint32_t i = 0; i < n; ++i) {
                for (std::uint32_t r = 0; r < 3; ++r) {
                    EXPECT_EQ(image.read_s32(l.out + 12 * i + 4 * r), product(i, r)) << "point " << i << " row " << r;
                }
            }
            for (std::uint32_t o = 0; o < area_size; ++o) {
                // Compares with the snapshot taken before the call, so a stray write is found even
                // on the matrix or the points, where the fill value is not present.
                if (area + o < l.out || area + o >= l.out + 12 * n) {
                    ASSERT_EQ(one_call[o], before[o]) << "byte " << o << " outside the records";
                }
            }
        }
    }
}

// The product on every placement against each operand: on it, inside it,
// on its first or last word, two bytes into it, right beside it, away from
// both, at word and odd addresses. The reference applies the same address
// rule to a copy of the area's host bytes, reading each element's operands
// just before storing it.
TEST_F(Math3Test, MultiplyOnEveryPlacement) {
    constexpr std::uint32_t area = 0x80101000u;
    constexpr std::uint32_t area_size = 0x100;
    // Leaves 0x40 bytes before a, and room after both operands, so a 36-byte result fits inside
    // the area at each placement below and the byte comparison covers it fully.
    constexpr std::uint32_t a = area + 0x40, b = area + 0xA0;
    const Mat x {one, 0x4000, -0x3000, 0x1234, one, 0x100, -one, 0x2000, 0x7FFFFFFF};
    const Mat y {0x2000, -one, 0x5555, one, 0x10000, -7, 0x3333, 0x4444, -0x8000};
    // The placements differ in what later elements see. On a's first word, only element 8 lands on
    // a, when its operands have been read; on a's last word, element 0 replaces a value that row 2
    // still needs; two bytes into a, each stored element touches two operand words.
    const struct {
        const char* name;
        std::uint32_t out;
    } placements[] = {
        {"away from both", area},
        {"away from both, at an odd address", area + 1},
        {"right before a", a - 36},
        {"on a's first word", a - 32},
        {"two bytes into a", a + 2},
        {"on a", a},
        {"inside a", a + 4},
        {"on a's last word", a + 32},
        {"right after a", a + 36},
        {"on b", b},
        {"on b's last two bytes", b + 34},
        {"right after b", b + 36},
    };
    for (const auto& p : placements) {
        SCOPED_TRACE(p.name);
        image.fill(area, area_size, 0xEE);
        put(a, x);
        put(b, y);
        // Taken after the operands are written and before the call, so the model starts from the
        // bytes the routine sees.
        std::vector<std::uint8_t> model = host_bytes(area, area_size);
        const auto word = [&](std::uint32_t at) {
            std::int32_t v;
            // memcpy works on host bytes at whatever offset they lie, without the alignment a
            // pointer cast would need.
            std::memcpy(&v, model.data() + (at - area), 4);
            return v;
        };
        for (std::uint32_t r = 0; r < 3; ++r) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                std::uint32_t sum = 0;
                for (std::uint32_t k = 0; k < 3; ++k) {
                    sum += static_cast<std::uint32_t>(word(a + 4 * (3 * r + k))) * static_cast<std::uint32_t>(word(b + 4 * (3 * k + c)));
                }
                const std::int32_t e = static_cast<std::int32_t>(sum) >> 15;
                // Stored before the next element is computed, so the next reads through word see
                // it. Gathering all nine results first would hide the overlap being tested.
                std::memcpy(model.data() + (p.out + 4 * (3 * r + c) - area), &e, 4);
            }
        }
        call(mtx3_mul, Args().arg(p.out).arg(a).arg(b));
        EXPECT_EQ(host_bytes(area, area_size), model);
    }
}

TEST_F(Math3Test, TableAnglesAndScaling) {
    const std::int32_t top = data::sdk_sine_entry(1023);
    // These two routines count 4096 steps to a turn: 1024 is a quarter, where the sine is the
    // table's last entry, and 2048 a half, where the cosine is its negative.
    EXPECT_EQ(call(sin_q15, Args().arg(1024)).v0(), top);
    EXPECT_EQ(call(cos_q15, Args().arg(0)).v0(), top);
    EXPECT_EQ(call(cos_q15, Args().arg(2048)).v0(), -top);
    EXPECT_EQ(call(sin_q15, Args().arg(256)).v0(), data::sdk_sine_entry(256));
    EXPECT_EQ(call(sin_q15, Args().arg(256 + 4096)).v0(), data::sdk_sine_entry(256)) << "low 16 bits of the SDK angle";
    // The scaling routines take finer angles, 0x10000 to a turn, so 0x4000 here is the quarter
    // that 1024 is above.
    EXPECT_EQ(call(scale_by_sin, Args().arg(1000).arg(0x4000)).v0(), q15(1000, top));
    // 0x14000 masked to 16 bits is 0x4000, a quarter turn, where the cosine is 0.
    EXPECT_EQ(call(scale_by_cos, Args().arg(-1000).arg(0x14000)).v0(), q15(-1000, 0)) << "angle masked to 16 bits";
    EXPECT_EQ(call(scale_by_cos, Args().arg(1000).arg(0)).v0(), q15(1000, top));
}

TEST_F(Math3Test, FloatWrappers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both components are truncated to integers first, which is why the angles are exact: (-0.9,
    // 5.0) becomes (0, 5) and gives 0, and (-7.9, 0.2) becomes (-7, 0) and gives 3072. The angle
    // is measured from the second argument towards the first.
    const struct {
        float x, y, angle;
    } atan_cases[] = {{-0.9f, 5.0f, 0.0f}, {5.0f, 0.0f, 1024.0f}, {0.0f, -2.5f, 2048.0f}, {-7.9f, 0.2f, 3072.0f}};
    for (const auto& c : atan_cases) {
        EXPECT_EQ(call(float_atan2, Args().f12(c.x).f14(c.y)).f0(), c.angle) << c.x << "," << c.y;
    }
    // A component with no 32-bit integer form takes the defined conversion
    // result; the routine still answers with an angle.
    const float odd = call(float_atan2, Args().f12(nan).f14(1.0f)).f0();
    // Also rejects a NaN answer, since both comparisons would be false for it.
    EXPECT_TRUE(odd >= 0.0f && odd <= 4096.0f);

    // The root is cut to an integer and returned as a float: 3.16 gives 3 and 0.71 gives 0. The
    // root of -1 is NaN and that of 1e20 is 1e10, beyond 32 bits; both give -2147483648.
    const struct {
        float x, result;
    } sqrt_cases[] = {{10.0f, 3.0f}, {16.0f, 4.0f}, {0.5f, 0.0f}, {-1.0f, -2147483648.0f}, {1e20f, -2147483648.0f}};
    for (const auto& c : sqrt_cases) {
        EXPECT_EQ(call(sqrt_truncated, Args().f12(c.x)).f0(), c.result) << c.x;
    }

    for (float x : {0.3f, -1.2f, 2.5f, 10.0f}) {
        const float s = call(sdk_sinf, Args().f12(x)).f0();
        const float c = call(sdk_cosf, Args().f12(x)).f0();
        // Exact equality, not a tolerance: the wrappers must return the SDK routine's result bit
        // for bit, and the tangent must be the single-precision quotient of the two. None of the
        // chosen angles has a cosine of zero.
        EXPECT_EQ(call(game_sinf, Args().f12(x)).f0(), s) << x;
        EXPECT_EQ(call(game_cosf, Args().f12(x)).f0(), c) << x;
        EXPECT_EQ(call(game_tanf, Args().f12(x)).f0(), s / c) << x;
    }
}

} // namespace
