// Function analysis on assembled dispatches (tests/fixtures/analysis.S): the
// tables found, their sizes, and the stack-access checks.
#include "fixture_context.h"

#include "n64talvex/analysis.h"
#include "n64talvex/translate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace N64Talvex {
namespace {

class AnalysisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { configure_decoder(); }
    void SetUp() override { context = test::fixture_context(N64TALVEX_FIXTURE_DIR, std::string("analysis")); }

    std::uint32_t symbol(const std::string& name) const { return test::fixture_symbol(N64TALVEX_FIXTURE_DIR, "analysis", name); }
    const Function& function(const std::string& name) const { return context.functions[test::function_named(context, name)]; }
    // Address of instruction `index` of a function.
    std::uint32_t at(const std::string& name, std::uint32_t index) const { return function(name).vram + 4 * index; }

    bool analyze(const std::string& name) {
        const Function& f = function(name);
        tables.assign(1, JumpTableRecord {}); // emptied by the analysis
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool ok = analyze_function(context, f, test::decode_function(f), tables);
        err = ::testing::internal::GetCapturedStderr();
        out = ::testing::internal::GetCapturedStdout();
        return ok;
    }

    Context context;
    std::vector<JumpTableRecord> tables;
    std::string out;
    std::string err;
};

TEST_F(AnalysisTest, LuiAdduLwJrIsATableOfHiPlusSignExtendedLo) {
    ASSERT_TRUE(analyze("hi_lo")) << err << out;
    ASSERT_EQ(tables.size(), 1u);
    const JumpTableRecord& table = tables[0];
    EXPECT_EQ(table.address, symbol("hi_lo_table"));
    EXPECT_EQ(table.addend_reg, 8u); // $t0
    EXPECT_EQ(table.addu_address, at("hi_lo", 2));
    EXPECT_EQ(table.lw_address, at("hi_lo", 3));
    EXPECT_EQ(table.jr_address, at("hi_lo", 4));
    EXPECT_EQ(table.rom, table.address - context.sections[0].ram_addr);
    EXPECT_EQ(table.section_index, 0);
    EXPECT_FALSE(table.uses_got);
    // Three words are targets inside the function; the next word (an
    // instruction of the next function) is not.
    EXPECT_EQ(table.entries, (std::vector<std::uint32_t> {at("hi_lo", 6), at("hi_lo", 8), at("hi_lo", 6)}));
}

TEST_F(AnalysisTest, AnAddiuAfterTheLuiCountsOnlyWithAZeroLoadOffset) {
    ASSERT_TRUE(analyze("with_addiu")) << err << out;
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].address, symbol("with_addiu_table"));
    EXPECT_EQ(tables[0].entries, (std::vector<std::uint32_t> {at("with_addiu", 6)}));

    ASSERT_TRUE(analyze("addiu_and_offset")) << err << out;
    EXPECT_TRUE(tables.empty());
}

TEST_F(AnalysisTest, ATableBaseSpilledToTheStackAndReloadedStillLeadsToTheTable) {
    ASSERT_TRUE(analyze("spilled")) << err << out;
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].address, symbol("spilled_table"));
    EXPECT_EQ(tables[0].addend_reg, 8u);
    EXPECT_EQ(tables[0].lw_address, at("spilled", 6));
    EXPECT_EQ(tables[0].jr_address, at("spilled", 7));
}

TEST_F(AnalysisTest, TheFirstOfTwoTablesEndsWhereTheSecondBegins) {
    ASSERT_TRUE(analyze("two_tables")) << err << out;
    ASSERT_EQ(tables.size(), 2u);
    const std::uint32_t one = at("two_tables", 10);
    const std::uint32_t two = at("two_tables", 12);
    EXPECT_EQ(tables[0].address, symbol("first_table"));
    EXPECT_EQ(tables[0].entries, (std::vector<std::uint32_t> {one, two}));
    EXPECT_EQ(tables[0].jr_address, at("two_tables", 3));
    EXPECT_EQ(tables[1].address, symbol("second_table"));
    EXPECT_EQ(tables[1].entries, (std::vector<std::uint32_t> {two, one, two}));
    EXPECT_EQ(tables[1].jr_address, at("two_tables", 8));
}

TEST_F(AnalysisTest, ATableWhoseFirstWordIsNoTargetFailsWithTheSizeMessage) {
    EXPECT_FALSE(analyze("bad_table"));
    EXPECT_TRUE(tables.empty());
    EXPECT_EQ(out,
        fmt::format("Failed to determine size of jump table at 0x{:08X} for instruction at 0x{:08X}\n", symbol("bad_table_words"),
            at("bad_table", 3)));
}

TEST_F(AnalysisTest, JrThroughRaOrAPlainlyLoadedRegisterMakesNoTable) {
    ASSERT_TRUE(analyze("plain_jumps")) << err << out;
    EXPECT_TRUE(tables.empty());
}

TEST_F(AnalysisTest, StackAccessesMustBeAlignedAndNonNegative) {
    EXPECT_FALSE(analyze("misaligned_load"));
    EXPECT_EQ(err, "Invalid alignment on offset for lw from stack: 2\n");
    EXPECT_FALSE(analyze("negative_store"));
    EXPECT_EQ(err, "Negative offset for sw to stack: -8\n");
}

TEST_F(AnalysisTest, ATableThatRunsOffTheImageEndsThere) {
    // The image ends inside the table: the whole words that remain still
    // count, and a word is read only when all four of its bytes are in the
    // image.
    const Function& f = function("hi_lo");
    const std::uint32_t table_rom = symbol("hi_lo_table") - context.sections[0].ram_addr;
    const std::vector<std::uint8_t> whole = context.rom;
    const struct {
        std::uint32_t image_end; // after the table's start
        std::vector<std::uint32_t> entries;
    } cases[] = {
        {6, {f.vram + 24}},
        {7, {f.vram + 24}}, // three bytes of the second word
        {8, {f.vram + 24, f.vram + 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image_end);
        context.rom.assign(whole.begin(), whole.begin() + table_rom + c.image_end);
        context.rom.shrink_to_fit(); // a read past the end reaches no spare capacity
        ASSERT_TRUE(analyze("hi_lo")) << out;
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].entries, c.entries);
    }
}

// A table word is an entry only when it is an address inside the function:
// from its first instruction up to, not including, its end.
TEST_F(AnalysisTest, ATableWordIsAnEntryOnlyInsideTheFunction) {
    const Function& f = function("hi_lo");
    const std::uint32_t end = f.vram + 4 * static_cast<std::uint32_t>(f.words.size());
    // The word after hi_lo's three entries (the next function's first
    // instruction) is overwritten in the image.
    const std::uint32_t fourth = symbol("hi_lo_table") + 12 - context.sections[0].ram_addr;
    const std::vector<std::uint32_t> three {f.vram + 24, f.vram + 32, f.vram + 24};
    const struct {
        const char* name;
        std::uint32_t word;
        bool entry;
    } cases[] = {
        {"the first instruction", f.vram, true},
        {"the last instruction", end - 4, true},
        {"the function's end", end, false},
        {"just before the function", f.vram - 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) {
            context.rom[fourth + i] = static_cast<std::uint8_t>(c.word >> (24 - 8 * i));
        }
        ASSERT_TRUE(analyze("hi_lo")) << out;
        ASSERT_EQ(tables.size(), 1u);
        std::vector<std::uint32_t> expected = three;
        if (c.entry) {
            expected.push_back(c.word);
        }
        EXPECT_EQ(tables[0].entries, expected);
    }
}

TEST(TrackInstruction, AddiuTwiceOnATrackForgetsIt) {
    configure_decoder();
    RegisterTracks regs {};
    std::vector<RegisterTrack> slots;
    std::vector<JumpTableRecord> tables;
    // lui $at, 0x8001; addiu $at, $at, 0x10; addiu $at, $at, 0x10
    ASSERT_TRUE(track_instruction(decode(0x3C018001, 0x80000400), tables, regs, slots, false));
    ASSERT_TRUE(track_instruction(decode(0x24210010, 0x80000404), tables, regs, slots, false));
    EXPECT_TRUE(regs[1].has_lui);
    EXPECT_TRUE(regs[1].has_addiu);
    EXPECT_EQ(regs[1].lui_value + regs[1].addiu_value, 0x80010010u);
    ASSERT_TRUE(track_instruction(decode(0x24210010, 0x80000408), tables, regs, slots, false));
    EXPECT_FALSE(regs[1].has_lui);
    EXPECT_FALSE(regs[1].has_addiu);
    // sw $at, 40($sp) grows the stack slots to index 10.
    ASSERT_TRUE(track_instruction(decode(0xAFA10028, 0x8000040C), tables, regs, slots, false));
    EXPECT_EQ(slots.size(), 11u);
    // The slot just past the end grows them by one: lui $at, 0x8002;
    // sw $at, 44($sp); lw $t2, 44($sp) gives $t2 the track of $at.
    ASSERT_TRUE(track_instruction(decode(0x3C018002, 0x80000410), tables, regs, slots, false));
    ASSERT_TRUE(track_instruction(decode(0xAFA1002C, 0x80000414), tables, regs, slots, false));
    EXPECT_EQ(slots.size(), 12u);
    ASSERT_TRUE(track_instruction(decode(0x8FAA002C, 0x80000418), tables, regs, slots, false));
    EXPECT_TRUE(regs[10].has_lui);
    EXPECT_EQ(regs[10].lui_value, 0x80020000u);
}

// A table load followed by a jump through the loaded register is a
// dispatch, except through $ra: jr $ra is a return, whatever $ra holds.
TEST(TrackInstruction, JrRaAfterATableLoadIntoRaMakesNoTable) {
    configure_decoder();
    const struct {
        const char* name;
        std::uint32_t lui, addu, lw, jr;
        std::size_t tables;
    } cases[] = {
        // lui $t1, 0x8001; addu $t1, $t1, $t0; lw $t1, 16($t1); jr $t1
        {"through $t1", 0x3C098001, 0x01284821, 0x8D290010, 0x01200008, 1},
        // the same through $ra
        {"through $ra", 0x3C1F8001, 0x03E8F821, 0x8FFF0010, 0x03E00008, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterTracks regs {};
        std::vector<RegisterTrack> slots;
        std::vector<JumpTableRecord> tables;
        std::uint32_t vram = 0x80000400;
        for (const std::uint32_t word : {c.lui, c.addu, c.lw, c.jr}) {
            ASSERT_TRUE(track_instruction(decode(word, vram), tables, regs, slots, false));
            vram += 4;
        }
        EXPECT_EQ(tables.size(), c.tables);
    }
}

} // namespace
} // namespace N64Talvex
