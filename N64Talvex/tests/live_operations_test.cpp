// The live generator's arithmetic, conversions, loads, stores and
// multiply/divide, run on guest memory: the edge values of each construct,
// and the unaligned forms at every misalignment against the reference
// interpreter.
#include "live_fixture.h"

#include <bit>
#include <cfenv>

namespace N64Talvex {
namespace {

using namespace test::mips;
using test::Body;
using test::ReferenceMemory;
using test::ReferenceState;

constexpr std::uint32_t operand_address = 0x80001000;

class LiveOperationsTest : public test::LiveTest {
protected:
    // Guest bytes 0x11, 0x12, ... from data_address on.
    void fill_pattern(ReferenceMemory& memory) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            memory.byte(operand_address + i) = static_cast<std::uint8_t>(0x11 + i);
        }
    }
    std::uint64_t r(int n) const { return ctx.r[n]; }
    std::int64_t s(int n) const { return static_cast<std::int64_t>(ctx.r[n]); }
};

TEST_F(LiveOperationsTest, AnInstructionIntoGprZeroWritesNothing) {
    Body body;
    body.add("f", {addiu(zero, zero, 5), addu(zero, a0, a0), lui(zero, 0x1234), lw(zero, 0, a1), mflo(zero), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[0] = 0xC0FFEE; // a canary: generated code never writes register 0
    ctx.r[4] = 7;
    ctx.r[5] = operand_address;
    run(output, 0);
    EXPECT_EQ(r(0), 0xC0FFEEu);
}

TEST_F(LiveOperationsTest, BytesAndHalfwordsLieAtTheirAddressXorThreeAndTwo) {
    Body body;
    body.add("f", {lbu(t0, 0, a0), lhu(t1, 2, a0), lb(t2, 1, a0), sb(a1, 5, a0), sh(a1, 6, a0), jr(ra), nop()});
    const auto output = link(body);
    rdram[3] = 0xAB; // guest 0x80000000
    rdram[1] = 0x80; // guest 0x80000002, high byte of the halfword at rdram + 0
    rdram[0] = 0x01;
    rdram[2] = 0xF0; // guest 0x80000001
    ctx.r[4] = 0xFFFFFFFF80000000ull;
    ctx.r[5] = 0x1234;
    run(output, 0);
    EXPECT_EQ(r(8), 0xABu);
    EXPECT_EQ(r(9), 0x8001u);
    EXPECT_EQ(s(10), -16); // 0xF0 sign-extended
    EXPECT_EQ(rdram[5 ^ 3], 0x34);
    EXPECT_EQ(rdram[4], 0x34); // halfword at guest 6 lives at host 4
    EXPECT_EQ(rdram[5], 0x12);
}

TEST_F(LiveOperationsTest, ADoublewordStoredWithSdReadsBackHighWordFirst) {
    Body body;
    body.add("f", {sd(a1, 0, a0), lw(t0, 0, a0), lw(t1, 4, a0), ld(t2, 0, a0), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[4] = operand_address;
    ctx.r[5] = 0x0123456789ABCDEFull;
    run(output, 0);
    EXPECT_EQ(r(8), 0x01234567u);
    EXPECT_EQ(r(9), 0xFFFFFFFF89ABCDEFull);
    EXPECT_EQ(r(10), 0x0123456789ABCDEFull);
}

TEST_F(LiveOperationsTest, AnAddressIsTheLowWordOfTheSumSignExtended) {
    // A base register whose upper half is not the sign extension of its low
    // word still addresses guest memory, as the game's own code does.
    Body body;
    body.add("f", {lw(t0, 0x10, a0), sw(a1, -4, a2), jr(ra), nop()});
    const auto output = link(body);
    test::rdram_byte(rdram, 0x80000013) = 0x5A; // the low byte of the word at 0x80000010
    ctx.r[4] = 0x0000000180000000ull;
    ctx.r[5] = 0x77;
    ctx.r[6] = 0x7FFFFFFF80000104ull;
    run(output, 0);
    EXPECT_EQ(r(8), 0x5Au);
    EXPECT_EQ(test::rdram_byte(rdram, 0x80000103), 0x77);
}

TEST_F(LiveOperationsTest, PairsOfUnalignedLoadsAssembleTheAlignedValueAtEveryMisalignment) {
    ReferenceMemory memory(0x80000000, 0x2000);
    fill_pattern(memory);
    for (std::int32_t k = 0; k < 8; ++k) {
        Body body;
        body.add("f", {lwl(t0, k, a0), lwr(t0, k + 3, a0), ldl(t1, k, a0), ldr(t1, k + 7, a0), jr(ra), nop()});
        const auto output = link(body);
        memory.load(Body::base, body.context.rom);
        test::copy_to_rdram(memory, rdram);
        ctx.r[4] = operand_address;
        run(output, 0);
        const std::uint32_t address = operand_address + static_cast<std::uint32_t>(k);
        EXPECT_EQ(r(8), static_cast<std::uint64_t>(static_cast<std::int32_t>(memory.read(address, 4)))) << "lwl/lwr at +" << k;
        EXPECT_EQ(r(9), memory.read(address, 8)) << "ldl/ldr at +" << k;
    }
}

TEST_F(LiveOperationsTest, PairsOfUnalignedStoresWriteTheBytesOfAnAlignedStoreAndNothingElse) {
    for (std::int32_t k = 0; k < 8; ++k) {
        Body body;
        body.add("f", {swl(a1, k, a0), swr(a1, k + 3, a0), sdl(a2, k + 16, a0), sdr(a2, k + 23, a0), jr(ra), nop()});
        const auto output = link(body);
        ReferenceMemory memory(0x80000000, 0x2000);
        fill_pattern(memory);
        test::copy_to_rdram(memory, rdram);
        ctx.r[4] = operand_address;
        ctx.r[5] = 0xFFFFFFFFA1B2C3D4ull;
        ctx.r[6] = 0x0102030405060708ull;
        run(output, 0);
        const std::uint32_t word_at = operand_address + static_cast<std::uint32_t>(k);
        memory.write(word_at, 4, 0xA1B2C3D4u);
        memory.write(word_at + 16, 8, 0x0102030405060708ull);
        for (std::uint32_t i = 0; i < 32; ++i) {
            EXPECT_EQ(test::rdram_byte(rdram, operand_address + i), memory.byte(operand_address + i)) << "byte " << i << " with k = " << k;
        }
    }
}

TEST_F(LiveOperationsTest, EachUnalignedFormAloneMergesAsTheReferenceDoes) {
    // One form at a time, into a register whose upper half is not a sign
    // extension: the partial merges, not only the pairs.
    const std::uint32_t forms[] = {
        lwl(t0, 0, a0), lwr(t0, 0, a0), ldl(t0, 0, a0), ldr(t0, 0, a0), swl(t0, 0, a0), swr(t0, 0, a0), sdl(t0, 0, a0), sdr(t0, 0, a0)};
    for (const std::uint32_t form : forms) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            Body body;
            body.add("f", {form | k, jr(ra), nop()});
            const auto output = link(body);
            ReferenceMemory memory(0x80000000, 0x2000);
            fill_pattern(memory);
            ReferenceState state;
            state.gpr[4] = operand_address;
            state.gpr[8] = 0x7766554433221100ull;
            const auto differences = run_both(output, body, 0, state, memory);
            EXPECT_TRUE(differences.empty()) << fmt::format("form 0x{:08X} at +{}: {}", form, k, fmt::join(differences, "; "));
        }
    }
}

TEST_F(LiveOperationsTest, ShiftByZeroOfANonCanonicalRegisterGivesTheSignExtendedLowWord) {
    Body body;
    body.add("f", {sll(t1, t0, 0), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[8] = 0x123456789ABCDEF0ull;
    run(output, 0);
    EXPECT_EQ(r(9), 0xFFFFFFFF9ABCDEF0ull);
}

TEST_F(LiveOperationsTest, SetLessThanComparesSignedOrUnsigned) {
    Body body;
    body.add("f", {slt(t0, a0, zero), sltu(t1, a0, zero), slt(t2, zero, a0), sltu(t3, zero, a0), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[4] = ~0ull; // -1
    run(output, 0);
    EXPECT_EQ(r(8), 1u);
    EXPECT_EQ(r(9), 0u);
    EXPECT_EQ(r(10), 0u);
    EXPECT_EQ(r(11), 1u);
}

struct DivideCase {
    std::uint32_t instruction;
    std::uint64_t dividend;
    std::uint64_t divisor;
    std::uint64_t lo;
    std::uint64_t hi;
};

TEST_F(LiveOperationsTest, MultiplyAndDivideGiveTheProcessorsResultsWithoutATrap) {
    const DivideCase cases[] = {
        {div(a0, a1), static_cast<std::uint64_t>(-7), 0, 1, static_cast<std::uint64_t>(-7)}, {div(a0, a1), 7, 0, ~0ull, 7},
        {divu(a0, a1), 7, 0, ~0ull, 7}, {div(a0, a1), 0xFFFFFFFF80000000ull, ~0ull, 0xFFFFFFFF80000000ull, 0},
        {div(a0, a1), static_cast<std::uint64_t>(-7), 2, static_cast<std::uint64_t>(-3), static_cast<std::uint64_t>(-1)},
        {divu(a0, a1), 0xFFFFFFFFFFFFFFF9ull, 2, 0x7FFFFFFC, 1}, {ddiv(a0, a1), 0x8000000000000000ull, ~0ull, 0x8000000000000000ull, 0},
        {ddiv(a0, a1), static_cast<std::uint64_t>(-9), 0, 1, static_cast<std::uint64_t>(-9)}, {ddivu(a0, a1), 100, 0, ~0ull, 100},
        {ddivu(a0, a1), ~0ull, 16, 0x0FFFFFFFFFFFFFFFull, 15}, {multu(a0, a1), 0xFFFFFFFF, 0xFFFFFFFF, 1, static_cast<std::uint64_t>(-2)},
        {mult(a0, a1), 0xFFFFFFFF, 0xFFFFFFFF, 1, 0}, {mult(a0, a1), 0x40000000, 4, 0, 1},
        {muldiv(28, a0, a1), ~0ull, 3, static_cast<std::uint64_t>(-3), ~0ull}, // dmult
        {muldiv(29, a0, a1), ~0ull, 3, static_cast<std::uint64_t>(-3), 2},     // dmultu
    };
    for (const DivideCase& c : cases) {
        Body body;
        body.add("f", {c.instruction, mflo(v0), mfhi(v1), jr(ra), nop()});
        const auto output = link(body);
        ctx.r[4] = c.dividend;
        ctx.r[5] = c.divisor;
        run(output, 0);
        EXPECT_EQ(r(2), c.lo) << fmt::format("0x{:08X} of 0x{:X}, 0x{:X}", c.instruction, c.dividend, c.divisor);
        EXPECT_EQ(r(3), c.hi) << fmt::format("0x{:08X} of 0x{:X}, 0x{:X}", c.instruction, c.dividend, c.divisor);
    }
}

TEST_F(LiveOperationsTest, RoundingConversionsOfTwoAndAHalf) {
    Body body;
    // f0 = 2.5; t0 = round.w.s, t1 = cvt.w.s, t2 = trunc, t3 = ceil, t4 = floor;
    // t5 = round.w.s into an odd register (through the odd-FPR view, across
    // the rounding helper's call).
    body.add("f",
        {mtc1(a0, 0), fpu(fmt_s, 12, 2, 0), mfc1(t0, 2), fpu(fmt_s, 36, 2, 0), mfc1(t1, 2), fpu(fmt_s, 13, 2, 0), mfc1(t2, 2),
            fpu(fmt_s, 14, 2, 0), mfc1(t3, 2), fpu(fmt_s, 15, 2, 0), mfc1(t4, 2), fpu(fmt_s, 12, 3, 0), mfc1(t5, 3), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[4] = std::bit_cast<std::uint32_t>(2.5f);
    run(output, 0);
    EXPECT_EQ(r(8), 2u); // round.w: halves to even, as the processor rounds them
    EXPECT_EQ(r(9), 2u);
    EXPECT_EQ(r(10), 2u);
    EXPECT_EQ(r(11), 3u);
    EXPECT_EQ(r(12), 2u);
    EXPECT_EQ(r(13), 2u);
    EXPECT_EQ(ctx.f[2].u64 >> 32, 2u); // f3 is the high half of f2's slot

    ctx.r[4] = std::bit_cast<std::uint32_t>(-2.5f);
    run(output, 0);
    EXPECT_EQ(s(8), -2);
    EXPECT_EQ(s(9), -2);

    ctx.r[4] = std::bit_cast<std::uint32_t>(3.0e9f); // does not fit: the most negative integer
    run(output, 0);
    EXPECT_EQ(s(8), INT32_MIN);
    EXPECT_EQ(s(9), INT32_MIN);
    EXPECT_EQ(s(10), INT32_MIN);
}

// round.w.s and round.w.d round to the nearest integer and halves to the even
// one, in every rounding mode (the mode set by ctc1 in a0); numbers just
// beside a half round to their nearest.
TEST_F(LiveOperationsTest, RoundWordRoundsHalvesToEvenInEveryMode) {
    Body body;
    // ctc1 a0; f0 = a1 (single): t0 = round.w.s; f2/f3 = a2 (double):
    // t1 = round.w.d; ctc1 zero.
    body.add("f",
        {ctc1(a0, 31), mtc1(a1, 0), fpu(fmt_s, 12, 4, 0), mfc1(t0, 4), dmtc1(a2, 2), fpu(fmt_d, 12, 6, 2), mfc1(t1, 6), ctc1(zero, 31),
            jr(ra), nop()});
    const auto output = link(body);
    const struct {
        double value;
        std::int32_t rounded;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {-3.5, -4},
        {0.0, 0},
        {-0.0, 0},
        {2.4375, 2},
        {2.5625, 3},
        {-2.4375, -2},
        {-2.5625, -3},
        {8388607.5, 8388608},
        {-8388606.5, -8388606},
        {1073741824.5, 1073741824},
        {-1073741823.5, -1073741824},
    };
    for (const std::uint32_t mode : {0u, 1u, 2u, 3u}) {
        for (const auto& c : cases) {
            ctx.r[4] = mode;
            const float single = static_cast<float>(c.value);
            ctx.r[5] = std::bit_cast<std::uint32_t>(single);
            ctx.r[6] = std::bit_cast<std::uint64_t>(c.value);
            run(output, 0);
            const std::int32_t single_rounded =
                static_cast<double>(single) == c.value ? c.rounded : static_cast<std::int32_t>(std::nearbyint(single));
            EXPECT_EQ(s(8), single_rounded) << "single " << c.value << " in mode " << mode;
            EXPECT_EQ(s(9), c.rounded) << "double " << c.value << " in mode " << mode;
        }
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// cfc1 reads back the whole word that ctc1 wrote, not only its rounding
// mode, while the mode still follows the word's low two bits.
TEST_F(LiveOperationsTest, Cfc1ReadsBackTheWholeWordCtc1Wrote) {
    Body body;
    body.add("f", {ctc1(a0, 31), cfc1(v0, 31), cfc1(v1, 31), ctc1(zero, 31), cfc1(t0, 31), jr(ra), nop()});
    const auto output = link(body);
    for (const std::uint32_t control : {0x01000003u, 0x00000F82u, 0x80000001u, 0u}) {
        ctx.r[4] = test::sext32(control);
        run(output, 0);
        EXPECT_EQ(r(2), test::sext32(control)) << control;
        EXPECT_EQ(r(3), test::sext32(control)) << control;
        EXPECT_EQ(r(8), 0u) << control;
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(LiveOperationsTest, TheRoundingModeFollowsTheLowBitsOfCtc1) {
    Body body;
    body.add("f", {ctc1(a0, 31), cfc1(v0, 31), mtc1(a1, 0), fpu(fmt_s, 36, 2, 0), mfc1(v1, 2), ctc1(zero, 31), jr(ra), nop()});
    const auto output = link(body);
    ctx.r[5] = std::bit_cast<std::uint32_t>(2.5f);
    // cfc1 reads the whole word back; the conversion shows the mode.
    for (const auto& [control, mode, converted] :
        {std::tuple {3u, 3u, 2}, std::tuple {0x1000003u, 0x1000003u, 2}, std::tuple {2u, 2u, 3}, std::tuple {1u, 1u, 2}}) {
        ctx.r[4] = control;
        run(output, 0);
        EXPECT_EQ(r(2), mode) << control;
        EXPECT_EQ(s(3), converted) << control;
    }
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST_F(LiveOperationsTest, ALoadedSingleFillsOnlyItsOwnWordOfThePair) {
    // lwc1 $f1, then lwc1 $f0: with FR = 0 both share f0's slot.
    Body body;
    body.add("f", {lwc1(1, 0, a0), lwc1(0, 4, a0), mfc1(t0, 1), mfc1(t1, 0), jr(ra), nop()});
    const auto output = link(body);
    ReferenceMemory memory(0x80000000, 0x2000);
    fill_pattern(memory);
    ReferenceState state;
    state.gpr[4] = operand_address;
    const auto differences = run_both(output, body, 0, state, memory);
    EXPECT_TRUE(differences.empty()) << test::joined(differences, "; ");
    EXPECT_EQ(r(8), 0x11121314u);
    EXPECT_EQ(r(9), 0x15161718u);
    EXPECT_EQ(ctx.f[0].u64, 0x1112131415161718ull);
}

TEST_F(LiveOperationsTest, OrderedFloatComparisonsOfNaNAreFalse) {
    // v0 = 1 if the condition holds (bc1t), for c.eq.s, c.lt.s and c.le.s.
    const std::uint32_t compares[] = {fpu(fmt_s, 50, 0, 0, 2), fpu(fmt_s, 60, 0, 0, 2), fpu(fmt_s, 62, 0, 0, 2)};
    for (const std::uint32_t compare : compares) {
        Body body;
        body.add("f",
            {mtc1(a0, 0), mtc1(a1, 2), compare, addiu(v0, zero, 0), (17u << 26) | (8u << 21) | (1u << 16) | 3, nop(), jr(ra), nop(), jr(ra),
                addiu(v0, zero, 1)});
        const auto output = link(body);
        ctx.r[4] = 0x7FC00000; // NaN
        ctx.r[5] = std::bit_cast<std::uint32_t>(1.0f);
        run(output, 0);
        EXPECT_EQ(r(2), 0u) << fmt::format("0x{:08X}", compare);
        ctx.r[4] = std::bit_cast<std::uint32_t>(1.0f);
        run(output, 0);
        const bool holds = compare != fpu(fmt_s, 60, 0, 0, 2); // 1 < 1 is false, 1 == 1 and 1 <= 1 hold
        EXPECT_EQ(r(2), holds ? 1u : 0u) << fmt::format("0x{:08X}", compare);
    }
}

} // namespace
} // namespace N64Talvex
