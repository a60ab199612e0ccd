// The decoder's pseudo-forms, targets, write flags and text form (its
// decoding of every encoding is compared with objdump and capstone in
// decoder_oracle_test.cpp).
#include "n64talvex/decoder.h"
#include "n64talvex/translate.h"

#include <gtest/gtest.h>

namespace N64Talvex {
namespace {

// Decodes fixed instruction words at chosen addresses and compares the ids, targets, flags and
// text with tables written out by hand. Which pseudo-forms the decoder reports is a setting that
// outlives a single decode call, so tests that depend on it call configure_decoder() first, and
// the fixture calls it again afterwards. One test switches further forms on and checks that this
// call takes them away. The last tests cover appending: text and hexadecimal numbers are added to
// a string that already has content.
class DecoderTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so forms switched on by one test cannot change what the
    // next one decodes.
    void TearDown() override { configure_decoder(); }
};

TEST_F(DecoderTest, PseudoFormsAreThoseTheTranslatorIsConfiguredFor) {
    configure_decoder();
    const struct {
        std::uint32_t word;
        InstrId id;
    } cases[] = {
        {0x10000003, InstrId::cpu_b},      // beq $zero, $zero
        {0x00051023, InstrId::cpu_negu},   // subu $v0, $zero, $a1
        {0x00000000, InstrId::cpu_nop},    // sll $zero, $zero, 0
        {0x00000040, InstrId::cpu_sll},    // sll $zero, $zero, 1 is no nop
        {0x10A00003, InstrId::cpu_beq},    // what beqz would name
        {0x14A00003, InstrId::cpu_bne},    // bnez
        {0x00A01021, InstrId::cpu_addu},   // move (addu)
        {0x00A01025, InstrId::cpu_or},     // move (or)
        {0x00A0102D, InstrId::cpu_daddu},  // move (daddu)
        {0x00A01027, InstrId::cpu_nor},    // not
        {0x04110003, InstrId::cpu_bgezal}, // bal
        {0x00051022, InstrId::cpu_sub},    // no negation form for sub
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.word, 0x80000000).id(), c.id) << std::hex << c.word;
    }
}

TEST_F(DecoderTest, EveryPseudoFormCanBeSwitchedOn) {
    // The values 0 to 7 are cast to the enum, matching the eight pseudo-form ids in the table
    // below. A form added with a higher value needs this bound raised.
    for (int form = 0; form < 8; ++form) {
        set_pseudo_form(static_cast<PseudoForm>(form), true);
    }
    // The branch rows share one target: the offset 3 counts words from the delay slot, so
    // 0x80000000 + 4 + 3 * 4 = 0x80000010. Two different encodings, addu and or with $zero, both
    // become move.
    const struct {
        std::uint32_t word;
        InstrId id;
        const char* text;
    } cases[] = {
        {0x10A00003, InstrId::cpu_beqz, "beqz $a1, 0x80000010"},
        {0x14A00003, InstrId::cpu_bnez, "bnez $a1, 0x80000010"},
        {0x00A01021, InstrId::cpu_move, "move $v0, $a1"},
        {0x00A01025, InstrId::cpu_move, "move $v0, $a1"},
        {0x00A01027, InstrId::cpu_not, "not $v0, $a1"},
        {0x04110003, InstrId::cpu_bal, "bal 0x80000010"},
        {0x10000003, InstrId::cpu_b, "b 0x80000010"},
        {0x00051023, InstrId::cpu_negu, "negu $v0, $a1"},
        {0x00000000, InstrId::cpu_nop, "nop"},
    };
    for (const auto& c : cases) {
        const Instruction instruction = decode(c.word, 0x80000000);
        EXPECT_EQ(instruction.id(), c.id) << c.text;
        EXPECT_EQ(instruction.text(), c.text);
        // A renamed branch must still count as a branch, while move, not, negu and nop must not.
        EXPECT_EQ(instruction.is_branch(),
            c.id == InstrId::cpu_beqz || c.id == InstrId::cpu_bnez || c.id == InstrId::cpu_bal || c.id == InstrId::cpu_b)
            << c.text;
    }
    // Checking both forms shows that the call restores a default set and does not just clear
    // everything: Move goes off and Nop stays on.
    EXPECT_TRUE(pseudo_form_enabled(PseudoForm::Move));
    configure_decoder();
    EXPECT_FALSE(pseudo_form_enabled(PseudoForm::Move));
    EXPECT_TRUE(pseudo_form_enabled(PseudoForm::Nop));
}

// A branch adds its signed word offset to the delay slot's address: 0xFFFE is -2, so from
// 0x90000000 the target is 0x90000004 - 8 = 0x8FFFFFFC. A jump replaces the low 28 bits of the
// delay slot's address with its index times four, here 0x10 * 4 = 0x40, and keeps the top four
// bits.
TEST_F(DecoderTest, BranchAndJumpTargetsAcrossA256MiBBoundary) {
    const struct {
        std::uint32_t word;
        std::uint32_t vram;
        std::uint32_t target;
    } cases[] = {
        {0x08000010, 0x8FFFFFF8, 0x80000040},                                       // delay slot still below 0x90000000
        {0x08000010, 0x8FFFFFFC, 0x90000040},                                       // delay slot at 0x90000000: its region
        {0x0C000004, 0x90000000, 0x90000010}, {0x10000001, 0x8FFFFFF8, 0x90000000}, // forward over the boundary
        {0x1000FFFE, 0x90000000, 0x8FFFFFFC},                                       // backward over it
        {0x1000FFFF, 0x00000000, 0x00000000},                                       // to itself
        {0x10000000, 0xFFFFFFFC, 0x00000000},                                       // wraps around 2^32
    };
    for (const auto& c : cases) {
        const Instruction instruction = decode(c.word, c.vram);
        // The table mixes both kinds, and each has its own accessor.
        const std::uint32_t target = instruction.is_jump() ? instruction.jump_target() : instruction.branch_target();
        EXPECT_EQ(target, c.target) << std::hex << c.word << " at " << c.vram;
    }
}

// Likely, linking and coprocessor condition branches count as well. The register jumps jr and jalr
// are neither branch nor jump here, since their target is not in the word.
TEST_F(DecoderTest, BranchesAreEverySixteenBitOffsetBranch) {
    configure_decoder();
    const struct {
        std::uint32_t word;
        bool branch;
        bool jump;
    } cases[] = {
        {0x10850005, true, false},  // beq
        {0x50800003, true, false},  // beql
        {0x5C800003, true, false},  // bgtzl
        {0x04110003, true, false},  // bgezal $zero (bal off)
        {0x04920003, true, false},  // bltzall
        {0x04930003, true, false},  // bgezall
        {0x45000003, true, false},  // bc1f
        {0x45030003, true, false},  // bc1tl
        {0x41000003, true, false},  // bc0f
        {0x08000010, false, true},  // j
        {0x0C000010, false, true},  // jal
        {0x03E00008, false, false}, // jr
        {0x0320F809, false, false}, // jalr
    };
    for (const auto& c : cases) {
        const Instruction instruction = decode(c.word, 0x80000000);
        EXPECT_EQ(instruction.is_branch(), c.branch) << instruction.text();
        EXPECT_EQ(instruction.is_jump(), c.jump) << instruction.text();
    }
}

// The flags speak of general registers only. In lwc1 the same bits that name rt in lw name an FPR,
// so the flag is false; sw and beq only read rt, and mult puts its result in HI and LO.
TEST_F(DecoderTest, WritesOfTheRegistersNamedByRdAndRt) {
    configure_decoder();
    const struct {
        std::uint32_t word;
        bool rd;
        bool rt;
    } cases[] = {
        {0x00A41021, true, false},  // addu $v0, $a1, $a0
        {0x00041080, true, false},  // sll
        {0x00001012, true, false},  // mflo
        {0x0320F809, true, false},  // jalr: $ra
        {0x00051023, true, false},  // negu
        {0x24A20001, false, true},  // addiu
        {0x3C028010, false, true},  // lui
        {0x8C820000, false, true},  // lw
        {0x88820000, false, true},  // lwl
        {0xE0820000, false, true},  // sc writes its success flag
        {0x44023800, false, true},  // mfc1
        {0x40026000, false, true},  // mfc0
        {0x4442F800, false, true},  // cfc1
        {0xC4870000, false, false}, // lwc1 writes an FPR
        {0xD4870000, false, false}, // ldc1 writes an FPR
        {0xAC820000, false, false}, // sw
        {0x44823800, false, false}, // mtc1
        {0x46241000, false, false}, // add.d
        {0x0C000010, false, false}, // jal ($ra is named by neither)
        {0x00850018, false, false}, // mult
        {0x10850005, false, false}, // beq
    };
    for (const auto& c : cases) {
        const Instruction instruction = decode(c.word, 0x80000000);
        EXPECT_EQ(instruction.writes_rd(), c.rd) << instruction.text();
        EXPECT_EQ(instruction.writes_rt(), c.rt) << instruction.text();
    }
}

// Signed immediates print as signed hexadecimal, so 0xFFE8 becomes -0x18, while lui keeps 0x8000
// unsigned. Parts with their usual value are dropped: jalr names its link register only when it is
// not $ra, and break omits codes that are zero. In 0x0000004D the second code is 1, so the zero
// first code has to be printed to keep its place.
TEST_F(DecoderTest, TextForm) {
    configure_decoder();
    const struct {
        std::uint32_t word;
        const char* text;
    } cases[] = {
        {0x27BDFFE8, "addiu $sp, $sp, -0x18"},
        {0x8FBF0014, "lw $ra, 0x14($sp)"},
        {0x3C1E8000, "lui $fp, 0x8000"},
        {0x0C000010, "jal 0x80000040"},
        {0x10850005, "beq $a0, $a1, 0x80000018"},
        {0x00041083, "sra $v0, $a0, 2"},
        {0x0085001A, "div $zero, $a0, $a1"},
        {0x4442F800, "cfc1 $v0, $31"},
        {0x40026000, "mfc0 $v0, $12"},
        {0xC487FFFC, "lwc1 $f7, -0x4($a0)"},
        {0x46241000, "add.d $f0, $f2, $f4"},
        {0x460E603C, "c.lt.s $f12, $f14"},
        {0xBC82FFFF, "cache 0x2, -0x1($a0)"},
        {0x0000004D, "break 0x0, 0x1"},
        {0x03FF000D, "break 0x3FF"},
        {0x0000000D, "break"},
        {0x00A4FFF4, "teq $a1, $a0, 0x3FF"},
        {0x03204009, "jalr $t0, $t9"},
        {0x0320F809, "jalr $t9"},
        {0x4C000000, ".word 0x4C000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.word, 0x80000000).text(), c.text);
    }
    // A label passed in takes the place of the numeric target.
    EXPECT_EQ(decode(0x10850005, 0x80000000).text("L_80000018"), "beq $a0, $a1, L_80000018");
    // A word that matches no instruction still has a mnemonic, although its text is a .word
    // directive.
    EXPECT_EQ(decode(0x4C000000, 0x80000000).mnemonic(), "invalid");
}

TEST_F(DecoderTest, TextAppendsToWhatIsThereAndKeepsLongTargetsWhole) {
    configure_decoder();
    std::string out = "0x80000000: ";
    decode(0x00000000, 0x80000000).append_text(out);
    EXPECT_EQ(out, "0x80000000: nop");
    out = "> ";
    // The index 0xF times four is 0x3C, and the delay slot at 4 adds no upper bits.
    decode(0x0800000F, 0x00000000).append_text(out); // a target below 0x10000000 keeps its eight digits
    EXPECT_EQ(out, "> j 0x0000003C");
    const std::string long_label(150, 'x');
    out.clear();
    decode(0x10850005, 0x80000000).append_text(out, long_label);
    EXPECT_EQ(out, "beq $a0, $a1, " + long_label);
    // Text longer than one buffer of pieces.
    out.clear();
    // An instruction without a target ignores the label, however long it is.
    decode(0x0085001A, 0x80000000).append_text(out, long_label);
    EXPECT_EQ(out, "div $zero, $a0, $a1");
}

// The width is a minimum: nine digits are printed in full at width 8. Padding ends at the sixteen
// digits of a 64-bit value, even when 20 are asked for.
TEST_F(DecoderTest, HexadecimalDigitsWithLeadingZerosUpToTheWidth) {
    const struct {
        std::uint64_t value;
        int width;
        const char* text;
    } cases[] = {
        {0, 1, "0x0"},
        {0, 8, "0x00000000"},
        {0x1A, 1, "0x1A"},
        {0x1A, 4, "0x001A"},
        {0xFFFFFFFF, 8, "0xFFFFFFFF"},
        {0x123456789, 8, "0x123456789"},
        {~std::uint64_t {0}, 20, "0xFFFFFFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        std::string out = "=";
        append_hex(out, c.value, c.width);
        EXPECT_EQ(out, std::string("=") + c.text) << c.value << " width " << c.width;
    }
}

} // namespace
} // namespace N64Talvex
