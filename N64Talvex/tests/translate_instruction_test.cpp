// Instruction translation on assembled fixtures (tests/fixtures/*.S),
// observed through the recording generator: the exact generator calls, the
// text output, the requests to the driver and the messages.
#include "fixture_context.h"
#include "recording_generator.h"

#include "n64talvex/translate.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace N64Talvex {
namespace {

using Calls = std::vector<std::string>;

// The defaults describe an instruction translated at its own place, with label counter 0 and the
// search for relocations starting at the first one. Tests override fields with designated
// initialisers, which must follow the declaration order.
struct Options {
    bool in_delay_slot = false;
    bool place_after = false;
    int after_counter = 0;
    std::size_t cursor = 0;
    bool tag_reference_relocs = true;
    bool record_statics = true;
};

// The comments in calls carry the disassembly; tests that are not about it compare operations
// instead, which leaves them out.
struct Outcome {
    bool ok = false;
    InstructionRequests requests;
    Calls calls;      // every generator call
    Calls operations; // the calls without comments
    std::string text; // the text output
    std::string out;  // standard output
    std::string err;  // standard error
};

class TranslateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { configure_decoder(); }

    void load(const std::string& fixture) {
        context = test::fixture_context(N64TALVEX_FIXTURE_DIR, fixture);
        // One list of static addresses per section, emptied on each load so that addresses
        // recorded for an earlier fixture do not linger.
        statics.assign(context.sections.size(), {});
    }

    // Decodes the whole function but translates only the instruction at index. The rest is needed
    // because a jump or branch also translates the instruction after it, its delay slot.
    Outcome translate(const std::string& function, std::size_t index, const Options& options = {}) {
        const std::size_t function_index = test::function_named(context, function);
        const std::vector<Instruction> instructions = test::decode_function(context.functions[function_index]);
        test::RecordingGenerator generator;
        std::ostringstream output;
        // The jump tables are the fixture's own members and stay empty unless a test fills them.
        // An empty span in place of statics turns off the recording of static addresses.
        const FunctionTranslation translation {generator, context, function_index, instructions, jump_tables, jump_table_lw_addresses,
            output, options.tag_reference_relocs,
            options.record_statics ? std::span<std::vector<std::uint32_t>>(statics) : std::span<std::vector<std::uint32_t>>()};
        Outcome outcome;
        // With both flags set beforehand, a test that expects false fails if the translator leaves
        // them untouched.
        outcome.requests = {true, true}; // the translator clears both first
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        outcome.ok = translate_instruction(
            translation, index, options.in_delay_slot, options.place_after, options.after_counter, options.cursor, outcome.requests);
        outcome.err = ::testing::internal::GetCapturedStderr();
        outcome.out = ::testing::internal::GetCapturedStdout();
        outcome.calls = generator.calls;
        outcome.operations = generator.without_comments();
        outcome.text = output.str();
        return outcome;
    }

    // A context of one section holding one function of the given
    // instruction words at 0x80000400.
    void load_words(const std::vector<std::uint32_t>& instructions) {
        // Starting from a new context drops the function of the previous call, so this can be used
        // in a loop over many words.
        context = Context();
        Section section;
        section.ram_addr = 0x80000400;
        // Four bytes per instruction, so a word and its following nop give a section of 8 bytes.
        section.size = static_cast<std::uint32_t>(instructions.size() * 4);
        context.sections.push_back(section);
        Function function;
        function.vram = 0x80000400;
        function.name = "words";
        for (const std::uint32_t instruction : instructions) {
            function.words.push_back(test::file_order_word(instruction));
        }
        context.functions.push_back(function);
        // Registers the function under its start address with index 0, its position in
        // context.functions.
        context.functions_by_address[0x80000400].push_back(0);
        statics.assign(1, {});
    }

    Context context;
    std::vector<JumpTableRecord> jump_tables;
    std::set<std::uint32_t> jump_table_lw_addresses;
    std::vector<std::vector<std::uint32_t>> statics;
};

// The recording generator writes no text of its own, so the text output consists of the
// indentation put before each line, four spaces per level, plus line breaks. Comparing it counts
// the lines and levels: indents(2) is eight spaces.
std::string indents(int count) {
    return std::string(static_cast<std::size_t>(count) * 4, ' ');
}

// ---- Calls, jumps and returns (calls.S) -------------------------------------

TEST_F(TranslateTest, JalTranslatesItsDelaySlotCallsTheFunctionAndJumpsToTheAfterLabel) {
    load("calls");
    // The jal stands at 0x80000408, so the return address is 0x80000410, past the delay slot. It
    // is written before the slot is translated, and the call comes after the slot because the slot
    // here loads the argument register $a0 that the callee reads.
    const Outcome result = translate("caller", 0);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.calls,
        (Calls {
            "add_comment 0x80000408: jal 0x80000400",
            "write_return_address 0 0x80000410",
            "add_comment 0x8000040C: addiu $a0, $zero, 0x7",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0007",
            "call_local_function 0 -1",
            "jump_to_label after_0",
        }));
    // jal, the return address, delay slot (line and operation), the call,
    // the after jump
    EXPECT_EQ(result.text, indents(6));
    // The driver needs this request to place after_0 behind the delay slot's own copy, which the
    // jump above passes over.
    EXPECT_TRUE(result.requests.after);
    EXPECT_FALSE(result.requests.skip);
}

// The label must follow the operation: code arriving at after_3 has already run the delay slot
// ahead of the call. The number comes from the after_counter option, and a plain addiu makes no
// request of its own.
TEST_F(TranslateTest, TheDelaySlotAtItsOwnPlacePlacesTheAfterLabelItWasAskedFor) {
    load("calls");
    const Outcome result = translate("caller", 1, {.place_after = true, .after_counter = 3});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.operations,
        (Calls {
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0007",
            "place_label after_3",
        }));
    EXPECT_FALSE(result.requests.after);
    EXPECT_FALSE(result.requests.skip);
}

// The jump at 0x80000418 targets its own address, an idle loop. It becomes a pause rather than a
// goto to itself, and neither the comment nor the operation of the delay slot is recorded.
TEST_F(TranslateTest, JumpToItselfPausesTheThreadWithoutItsDelaySlot) {
    load("calls");
    const Outcome result = translate("spin", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls, (Calls {"add_comment 0x80000418: j L_80000418", "pause_thread"}));
    EXPECT_EQ(result.text, indents(2));
}

// The target 0x80000400 is the start of function 0, outside this one. No return address is
// written, since the callee returns to this function's caller; the return follows the call
// directly, so there is no after label to ask for.
TEST_F(TranslateTest, JumpToAFunctionOutsideIsATailCall) {
    load("calls");
    const Outcome result = translate("tail", 0);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.out, "[Info] Tail call in tail to 0x80000400\n");
    EXPECT_EQ(result.operations,
        (Calls {
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0003",
            "call_local_function 0 -1",
            "return_from_function 3",
        }));
    EXPECT_FALSE(result.requests.after);
}

// The target lies two instructions beyond the jump, inside the function, so a goto is enough. The
// delay slot is translated ahead of it, as nothing behind the goto would run on this path.
TEST_F(TranslateTest, JumpInsideTheFunctionGoesToTheTargetLabel) {
    load("calls");
    const Outcome result = translate("local_jump", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls,
        (Calls {
            "add_comment 0x80000428: j L_80000430",
            "add_comment 0x8000042C: addiu $a0, $zero, 0x1",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0001",
            "jump_to_label L_80000430",
        }));
}

// An unconditional jump to an address that is neither inside the function nor a function start is
// an error, whereas a conditional branch in the same position only warns.
TEST_F(TranslateTest, JumpOutsideToNoFunctionFails) {
    load("calls");
    const Outcome result = translate("jump_nowhere", 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.err, "Unhandled branch in jump_nowhere at 0x80000450 to 0x80100000\n");
}

// 0x80000410 lies inside "caller", where no function starts. The name is built from the section
// index and the address, static_0_80000410, and the address goes into the list of section 0.
TEST_F(TranslateTest, CallIntoTheMiddleOfTheSectionCallsTheStaticNameAndRecordsIt) {
    load("calls");
    const Outcome result = translate("call_static", 0);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.operations, (Calls {"write_return_address 0 0x80000440", "call_by_name static_0_80000410", "jump_to_label after_0"}));
    EXPECT_EQ(statics, (std::vector<std::vector<std::uint32_t>> {{0x80000410}}));

    // With the list emptied and an empty span passed, the call must still translate by name while
    // nothing is recorded.
    statics.assign(1, {});
    ASSERT_TRUE(translate("call_static", 0, {.record_statics = false}).ok);
    EXPECT_TRUE(statics[0].empty());
}

// The target is resolved before anything is emitted: the return address write, which would come
// first, is absent.
TEST_F(TranslateTest, CallToAnAddressNoFunctionCoversFails) {
    load("calls");
    const Outcome result = translate("call_nowhere", 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.err, "No function found for jal target: 0x80100000\n");
    EXPECT_TRUE(result.calls.size() == 1) << "nothing but the comment";
}

// Functions at 0x80100000 in two further sections, outside the caller's.
void add_functions_elsewhere(Context& context, bool second_relocatable) {
    // Both functions share one address, and only the second section can be made relocatable. That
    // gives either two fixed candidates for a call or just one.
    for (int i = 0; i < 2; ++i) {
        Section section;
        section.ram_addr = 0x80100000;
        section.size = 8;
        section.relocatable = i == 1 && second_relocatable;
        context.sections.push_back(section);
        Function function;
        function.vram = 0x80100000;
        function.words = {0, 0};
        // The section has already been appended, so its index is the size less one.
        function.section_index = static_cast<std::uint16_t>(context.sections.size() - 1);
        // The function has not been appended yet, so the current size is the index it is about to
        // get; moving this line below the push_back would register an index one too high.
        context.functions_by_address[0x80100000].push_back(context.functions.size());
        context.functions.push_back(function);
    }
}

// Two fixed sections claim 0x80100000, so the translator cannot tell which function is meant and
// leaves the choice to a lookup by address. The translation succeeds and the message is
// informational.
TEST_F(TranslateTest, CallTargetsInSeveralFixedSectionsGoThroughTheAddressLookup) {
    load("calls");
    add_functions_elsewhere(context, false);
    const Outcome ambiguous = translate("call_nowhere", 0);
    ASSERT_TRUE(ambiguous.ok);
    EXPECT_EQ(ambiguous.err, "[Info] Ambiguous jal target 0x80100000 in function call_nowhere, falling back to function lookup\n");
    EXPECT_EQ(ambiguous.operations, (Calls {"write_return_address 0 0x80000450", "call_by_address 0x80100000", "jump_to_label after_0"}));

    // Reloading discards the two functions added above. Now the second one is in a relocatable
    // section and is no candidate for a fixed address, leaving the first, which has index 11
    // because the fixture itself holds functions 0 to 10.
    load("calls");
    add_functions_elsewhere(context, true);
    const Outcome single = translate("call_nowhere", 0);
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.err, "");
    EXPECT_EQ(single.operations, (Calls {"write_return_address 0 0x80000450", "call_local_function 11 -1", "jump_to_label after_0"}));
}

// The target 0x80000400 would otherwise resolve to function 0, as the jal test shows. The option
// sends it through the address lookup all the same, without the message about ambiguity, while the
// delay slot and after label stay as in a direct call.
TEST_F(TranslateTest, CallLookupForAllSendsEveryPlainCallThroughTheLookupQuietly) {
    load("calls");
    context.call_lookup_for_all = true;
    const Outcome result = translate("caller", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000410",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0007",
            "call_by_address 0x80000400",
            "jump_to_label after_0",
        }));
}

// The target is known only at run time, so the call names the register, 25 ($t9). Otherwise it
// follows the jal pattern: return address 0x80000460 for a jalr at 0x80000458, then delay slot,
// call and after label.
TEST_F(TranslateTest, JalrThroughRaCallsByRegister) {
    load("calls");
    const Outcome result = translate("through_register", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000460",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0002",
            "call_by_register 25",
            "jump_to_label after_0",
        }));
    EXPECT_TRUE(result.requests.after);
}

// No jump table is loaded here, so the jr cannot become a switch and is taken as a call through
// register 25 followed by a return. As in a direct tail call, $ra is not written and no after
// label is requested.
TEST_F(TranslateTest, JrThroughAnotherRegisterWithoutTableIsAnIndirectTailCall) {
    load("calls");
    const Outcome result = translate("through_register", 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.out, "[Info] Indirect tail call in through_register\n");
    EXPECT_EQ(result.operations,
        (Calls {
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=5 sa=0 imm=0x0004",
            "call_by_register 25",
            "return_from_function 8",
        }));
    EXPECT_FALSE(result.requests.after);
}

// The jalr links into register 8 instead of $ra (register 31), which is refused; the message gives
// the register's number.
TEST_F(TranslateTest, JalrWithAnotherReturnRegisterFails) {
    load("calls");
    const Outcome result = translate("bad_link", 0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.err, "Invalid return address reg for jalr: r8\n"); // a general register
}

// The delay slot is translated before the return, since nothing behind the return would run. A nop
// yields its comment and a line break but no operation.
TEST_F(TranslateTest, JrRaReturnsAfterItsDelaySlot) {
    load("calls");
    const Outcome result = translate("caller", 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls, (Calls {"add_comment 0x80000410: jr $ra", "add_comment 0x80000414: nop", "return_from_function 1"}));
    // jr, the nop's line and its line break, the return
    EXPECT_EQ(result.text, indents(2) + "\n" + indents(1));
}

// Both operations receive the address of the instruction itself. A system call is followed by a
// return from the function, whereas the break is recorded as a trap with nothing after it.
TEST_F(TranslateTest, SyscallReturnsAndBreakTraps) {
    load("calls");
    const Outcome syscall = translate("system", 0);
    ASSERT_TRUE(syscall.ok);
    EXPECT_EQ(syscall.operations, (Calls {"system_call 0x80000470", "return_from_function 10"}));
    const Outcome trap = translate("system", 1);
    ASSERT_TRUE(trap.ok);
    EXPECT_EQ(trap.calls, (Calls {"add_comment 0x80000474: break 0x7", "break_trap 0x80000474"}));
}

// ---- Conditional branches (branches.S) -------------------------------------

TEST_F(TranslateTest, BranchInsideTheFunctionOpensABlockAroundItsDelaySlotAndGoto) {
    load("branches");
    // The target is the delay slot's address plus four times the immediate: 0x8000040C + 5 * 4 =
    // 0x80000420. The slot is translated inside the block for the taken path; the other path
    // passes the block and meets the slot at its own place, so neither a skip nor an after label
    // is needed.
    const Outcome result = translate("conditional", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls,
        (Calls {
            "add_comment 0x80000408: beq $a0, $a1, L_80000420",
            "open_branch Equal RegRs RegRt | rd=0 rs=4 rt=5 sa=0 imm=0x0005",
            "add_comment 0x8000040C: addiu $v0, $zero, 0x1",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=2 sa=0 imm=0x0001",
            "jump_to_label L_80000420",
            "close_branch",
        }));
    // beq, open (2), delay slot line and operation, two before the goto,
    // close
    EXPECT_EQ(result.text, indents(8));
    EXPECT_FALSE(result.requests.skip);
    EXPECT_FALSE(result.requests.after);
}

// A likely branch annuls its delay slot when not taken. The block looks like that of an ordinary
// branch, so the skip request is what tells the driver to route the fall-through path around the
// slot's own copy.
TEST_F(TranslateTest, LikelyBranchAsksToSkipItsDelaySlot) {
    load("branches");
    const Outcome result = translate("conditional", 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.operations,
        (Calls {
            "open_branch Equal RegRs RegRt likely | rd=0 rs=4 rt=0 sa=0 imm=0x0003",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=2 sa=0 imm=0x0002",
            "jump_to_label L_80000420",
            "close_branch",
        }));
    EXPECT_TRUE(result.requests.skip);
}

// The assembler's b compares a register with itself, so no block is opened and no condition
// tested. Its target is both a function start and inside this function; the local goto has to win,
// or a loop would turn into a call of the function by itself.
TEST_F(TranslateTest, UnconditionalBranchToTheFunctionStartIsALocalGoto) {
    load("branches");
    const Outcome result = translate("conditional", 4);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls,
        (Calls {
            "add_comment 0x80000418: b L_80000408",
            "add_comment 0x8000041C: nop",
            "jump_to_label L_80000408",
        }));
}

// The immediate 0xFFF5 is -11, so the target is 0x8000042C - 44 = 0x80000400, the start of
// function 0, and the branch becomes a call. The delay slot, the call and the jump to after_0 all
// stay inside the block, because the not-taken path must reach the slot at its own place.
TEST_F(TranslateTest, LinkingBranchCallsInsideTheBlock) {
    load("branches");
    const Outcome result = translate("linking", 0);
    ASSERT_TRUE(result.ok);
    // $ra is written before the condition: taken or not, the branch links.
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000430",
            "open_branch GreaterEqual RegRs:Signed64 ConstZero link | rd=31 rs=4 rt=17 sa=31 imm=0xFFF5",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0005",
            "call_local_function 0 -1",
            "jump_to_label after_0",
            "close_branch",
        }));
    EXPECT_TRUE(result.requests.after);
    EXPECT_FALSE(result.requests.skip);
}

// The target 0x80000450 is no function start, yet the branch is kept as a goto and only a warning
// is given. The skip request is unaffected by where the branch leads.
TEST_F(TranslateTest, LikelyBranchOutOfTheFunctionToNoFunctionWarnsAndStillGoesToTheLabel) {
    load("branches");
    const Outcome result = translate("leaving", 0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.err, "[Warn] Function leaving is branching outside of the function (to 0x80000450)\n");
    EXPECT_EQ(result.operations,
        (Calls {
            "open_branch NotEqual RegRs RegRt likely | rd=0 rs=4 rt=0 sa=0 imm=0x0005",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=2 sa=0 imm=0x0003",
            "jump_to_label L_80000450",
            "close_branch",
        }));
    EXPECT_TRUE(result.requests.skip);
}

// The immediate 0xFFEF is -17: 0x80000444 - 68 = 0x80000400, a function start outside this
// function. Call and return sit inside the block, so the not-taken path continues behind it. The
// message carries no "[Info]" prefix, unlike the one for a plain jump.
TEST_F(TranslateTest, BranchToAnotherFunctionIsAnIndentedTailCallInsideTheBlock) {
    load("branches");
    const Outcome result = translate("leaving", 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.out, "Tail call in leaving to 0x80000400\n");
    EXPECT_EQ(result.operations,
        (Calls {
            "open_branch NotEqual RegRs RegRt | rd=31 rs=4 rt=0 sa=31 imm=0xFFEF",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=0 rt=2 sa=0 imm=0x0004",
            "call_local_function 0 -1",
            "return_from_function 3",
            "close_branch",
        }));
    // bne, open (2), the tail call's own indent, delay slot (2), call,
    // return, close
    EXPECT_EQ(result.text, indents(9));
    EXPECT_FALSE(result.requests.after);
}

// ---- Coprocessors, multiplies and the tables (special.S) --------------------

TEST_F(TranslateTest, StatusRegisterAndFpuControlWordAreTheOnlyCoprocessorRegisters) {
    load("special");
    // The index is the instruction's position in "coprocessors", and the numbers 8 to 11 in the
    // operations are general registers. The refused cases reach for COP0 register 9 or FPU control
    // register 0.
    const struct {
        std::size_t index;
        bool ok;
        std::string operation;
        std::string error;
    } cases[] = {
        {0, true, "read_status_register 8", ""},
        {1, true, "write_status_register 9", ""},
        {2, true, "read_fp_control 10", ""},
        {3, true, "write_fp_control 11", ""},
        {4, false, "", "Unhandled cop0 register in mfc0: 9\n"},
        {5, false, "", "Unhandled cop0 register in mtc0: 9\n"},
        {6, false, "", "Invalid FP control register for cfc1: 0\n"},
        {7, false, "", "Invalid FP control register for ctc1: 0\n"},
    };
    for (const auto& c : cases) {
        const Outcome result = translate("coprocessors", c.index);
        EXPECT_EQ(result.ok, c.ok) << c.index;
        EXPECT_EQ(result.err, c.error) << c.index;
        // A refused access must leave no operation behind, only its message.
        EXPECT_EQ(result.operations, c.ok ? Calls {c.operation} : Calls {}) << c.index;
    }
}

TEST_F(TranslateTest, MultipliesTableOperationsAndTheirChecks) {
    load("special");
    // The expected records show raw encoding fields, even where an instruction has no such
    // operand. For the lui in case 11, rd=16 is just the top five bits of the immediate: 0x8010 >>
    // 11 = 16. In case 9, 0xFFFC gives rd=31 and sa=31 in the same way.
    const struct {
        std::size_t index;
        Calls operations;
        std::string text;
    } cases[] = {
        {0, {"multiply_divide mult 4 5"}, indents(2)},
        {1, {"multiply_divide ddivu 6 7"}, indents(2)},
        {2, {}, indents(1) + "\n"},
        {3, {"emit_binary Sub32 RegRd RegRs RegRt | rd=2 rs=0 rt=5 sa=0 imm=0x1023"}, indents(2)},
        {5,
            {"check_float_mode 0", "check_float_mode 2", "check_float_mode 4", "check_nan_operand 2 double", "check_nan_operand 4 double",
                "emit_binary AddDouble DoubleFd DoubleFs DoubleFt fr nan | rd=2 rs=17 rt=4 sa=0 imm=0x1000"},
            indents(2) + "\n" + indents(1)},
        {6,
            {"check_float_mode 12", "check_float_mode 14",
                "emit_binary LessSingle FpCondition SingleFs SingleFt fr | rd=12 rs=16 rt=14 sa=0 imm=0x603C"},
            indents(2)},
        {7,
            {"check_float_mode 6", "check_float_mode 8",
                "emit_unary CvtWordFromSingle LowWordFd SingleFs fr | rd=8 rs=16 rt=0 sa=6 imm=0x41A4"},
            indents(2)},
        {8, {"check_float_mode 20", "emit_store StoreFprDoubleword RawFt | rd=0 rs=29 rt=20 sa=0 imm=0x0010"}, indents(2)},
        {9, {"emit_binary LoadWord LowWordFt RegRs ImmSigned16 | rd=31 rs=4 rt=7 sa=31 imm=0xFFFC"}, indents(2)},
        {10, {"emit_unary SignExtendWord RegRt LowWordFs | rd=7 rs=0 rt=3 sa=0 imm=0x3800"}, indents(2)},
        {11, {"emit_unary LoadUpper RegRt ImmUnsigned16 | rd=16 rs=0 rt=1 sa=0 imm=0x8010"}, indents(2)},
    };
    // For floating-point operations the registers sit in other fields: fd in sa, fs in rd and ft
    // in rt. Case 5 thus checks the mode of registers 0, 2 and 4, but tests only the sources 2 and
    // 4 for NaN. The compare in case 6 writes the condition flag instead of a register, so only
    // its two sources are checked.
    for (const auto& c : cases) {
        const Outcome result = translate("arithmetic", c.index);
        ASSERT_TRUE(result.ok) << c.index << result.err;
        EXPECT_EQ(result.operations, c.operations) << c.index;
        EXPECT_EQ(result.text, c.text) << c.index;
    }
}

TEST_F(TranslateTest, EveryRefusedInstructionIsNamedInTheMessage) {
    // The words hold just the bits that select the operation, with the operands left at zero. The
    // teq is the exception: 0x00850034 compares registers 4 and 5. The last word belongs to no
    // known instruction and is reported as "invalid".
    const struct {
        std::uint32_t word;
        const char* mnemonic;
    } cases[] = {
        {0xC0000000, "ll"},
        {0xD0000000, "lld"},
        {0xE0000000, "sc"},
        {0xF0000000, "scd"},
        {0xBC000000, "cache"},
        {0xCC000000, "pref"},
        {0x0000000F, "sync"},
        {0xC8000000, "lwc2"},
        {0xD8000000, "ldc2"},
        {0xE8000000, "swc2"},
        {0xF8000000, "sdc2"},
        {0x48000000, "mfc2"},
        {0x48800000, "mtc2"},
        {0x48400000, "cfc2"},
        {0x48C00000, "ctc2"},
        {0x0000000A, "movz"},
        {0x0000000B, "movn"},
        {0x00000030, "tge"},
        {0x00000031, "tgeu"},
        {0x00000032, "tlt"},
        {0x00000033, "tltu"},
        {0x00850034, "teq"},
        {0x00000036, "tne"},
        {0x04080000, "tgei"},
        {0x04090000, "tgeiu"},
        {0x040A0000, "tlti"},
        {0x040B0000, "tltiu"},
        {0x040C0000, "teqi"},
        {0x040E0000, "tnei"},
        {0x40200000, "dmfc0"},
        {0x40A00000, "dmtc0"},
        {0x40400000, "cfc0"},
        {0x40C00000, "ctc0"},
        {0x41000000, "bc0f"},
        {0x41010000, "bc0t"},
        {0x41020000, "bc0fl"},
        {0x41030000, "bc0tl"},
        {0x42000001, "tlbr"},
        {0x42000002, "tlbwi"},
        {0x42000006, "tlbwr"},
        {0x42000008, "tlbp"},
        {0x42000018, "eret"},
        {0x46000008, "round.l.s"},
        {0x46000009, "trunc.l.s"},
        {0x4600000A, "ceil.l.s"},
        {0x4600000B, "floor.l.s"},
        {0x46200008, "round.l.d"},
        {0x46200009, "trunc.l.d"},
        {0x4620000A, "ceil.l.d"},
        {0x4620000B, "floor.l.d"},
        {0x4C000000, "invalid"},
    };
    for (const auto& c : cases) {
        // The zero word is a nop, which gives the tested instruction a successor as in real code.
        load_words({c.word, 0});
        const Outcome result = translate("words", 0);
        EXPECT_FALSE(result.ok) << c.mnemonic;
        EXPECT_EQ(result.err, std::string("Unhandled instruction: ") + c.mnemonic + "\n");
        // Refusal has to come before any generator operation, otherwise a failed function would
        // contain part of the instruction.
        EXPECT_EQ(result.operations, Calls {}) << c.mnemonic;
    }
}

TEST_F(TranslateTest, TextInsertionsComeBeforeTheirInstruction) {
    load("calls");
    // The key is the instruction's index within the function, here the delay slot of the jal at
    // index 0.
    context.functions[test::function_named(context, "caller")].text_insertions[1] = "INSERTED";
    const Outcome own_place = translate("caller", 1);
    EXPECT_EQ(own_place.text, "    INSERTED\n" + indents(2));
    // As a delay slot the same instruction is indented by one more level in total, while the
    // inserted line keeps its four spaces.
    const Outcome in_delay_slot = translate("caller", 1, {.in_delay_slot = true});
    EXPECT_EQ(in_delay_slot.text, "    INSERTED\n" + indents(3));
}

// ---- Jump tables (switch.S) --------------------------------------------------

class JumpTableTest : public TranslateTest {
protected:
    // Supplies by hand a table record for "dispatch", which starts at 0x80000400: the addu is
    // instruction 2, the lw 3 and the jr 4. Each test below translates one of the three, and the
    // translator recognises them by these addresses.
    void SetUp() override {
        load("switch");
        JumpTableRecord table;
        table.address = 0x80000428;
        // Register 8 holds the offset into the table when the addu runs, and is later overwritten
        // by the lw.
        table.addend_reg = 8;
        table.lw_address = 0x8000040C;
        table.addu_address = 0x80000408;
        table.jr_address = 0x80000410;
        table.entries = {0x80000418, 0x80000420};
        jump_tables = {table};
        // The load is looked up in this set, so it must hold the same address as the record.
        jump_table_lw_addresses = {table.lw_address};
    }
};

// The next instruction, the lw, writes register 8, so this is the last point where the register
// still holds the addend that the switch needs. The addition is emitted as well, because the load
// that follows depends on its result in register 1.
TEST_F(JumpTableTest, TheAdduDeclaresTheAddendAndStillAdds) {
    const Outcome result = translate("dispatch", 2);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.operations,
        (Calls {
            "declare_table_addend 0x80000428 8",
            "emit_binary Add32 RegRd RegRs RegRt | rd=1 rs=1 rt=8 sa=0 imm=0x0821",
        }));
}

// Instead of reading the entry, the lw leaves its address in register 8: register 1 plus 0x428.
// With an addend of 4 that is 0x80000000 + 4 + 0x428 = 0x8000042C, the second entry.
TEST_F(JumpTableTest, TheTableLoadLeavesTheEntryAddress) {
    const Outcome result = translate("dispatch", 3);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.calls,
        (Calls {
            "add_comment 0x8000040C: lw $t0, 0x428($at)",
            "emit_binary Add32 RegRt RegRs ImmSigned16 | rd=0 rs=1 rt=8 sa=16 imm=0x0428",
        }));
}

// Case numbers are positions in the table, not byte offsets: entry 1 is the word at table address
// + 4. The error call receives the addresses of the jr and of the table, for an index that matches
// no case. The delay slot comes ahead of the switch, so it runs whichever case is taken.
TEST_F(JumpTableTest, TheJrSwitchesOverTheEntries) {
    const Outcome result = translate("dispatch", 4);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.operations,
        (Calls {
            "open_switch 0x80000428 8",
            "add_switch_case 0 L_80000418",
            "add_switch_case 1 L_80000420",
            "add_switch_error 0x80000410 0x80000428",
            "close_switch",
        }));
    // jr, the nop (line, line break), open, two per case, two for the
    // error, close
    EXPECT_EQ(result.text, indents(2) + "\n" + indents(1 + 2 + 2 + 2 + 1));
}

// ---- Relocations (relocs.S) ---------------------------------------------------

Reloc reloc(
    std::uint32_t address, RelocType type, std::uint16_t target_section, std::uint32_t offset, std::uint32_t symbol, bool reference) {
    // The last parameter decides how the target is read: true for a section of the reference
    // context, an import or an event, false for a section of this context.
    Reloc r;
    r.address = address;
    r.type = type;
    r.target_section = target_section;
    r.target_section_offset = offset;
    r.symbol_index = symbol;
    r.reference_section = reference;
    return r;
}

// In the expected strings these types appear by number: HI16 as 5 and LO16 as 6. A 0 there means
// that the relocation was dropped and the instruction keeps its own immediate.
constexpr auto HI16 = RelocType::R_MIPS_HI16;
constexpr auto LO16 = RelocType::R_MIPS_LO16;
constexpr auto R26 = RelocType::R_MIPS_26;

TEST_F(TranslateTest, EffectiveRelocationOfAnInstruction) {
    // The record of an instruction without relocation. The cases append to it whatever the
    // relocation adds, so a case that expects only this string states that the relocation has no
    // effect at all.
    const std::string plain = "emit_unary LoadUpper RegRt ImmUnsigned16 | rd=0 rs=0 rt=4 sa=0 imm=0x0000";
    // A relocation takes effect only if its target can move. A fixed local section adds nothing,
    // and a fixed reference section is reduced to type 0 although section and offset are still
    // reported. Imports and events keep theirs regardless. The "reference" mark needs a live
    // reference relocation and the tag option, as the untagged import shows.
    const struct {
        const char* name;
        Reloc reloc;
        bool section_relocatable;
        bool keep_all;
        bool game_section_relocatable;
        bool remap;
        bool tag;
        std::string expected;
    } cases[] = {
        {"absolute address", reloc(0x80000400, HI16, absolute_section_index, 0x10, 0, false), false, false, false, false, true,
            plain + " reloc=0 section=0xFFFE offset=0x0"},
        {"fixed local section", reloc(0x80000400, HI16, 0, 0x10, 0, false), false, false, false, false, true, plain},
        {"placed local section", reloc(0x80000400, HI16, 0, 0x10, 0, false), true, false, false, false, true,
            plain + " reloc=5 section=0x0 offset=0x10"},
        {"placed local section, remapped", reloc(0x80000400, HI16, 0, 0x10, 0, false), true, false, false, true, true,
            plain + " reloc=5 section=0x7 offset=0x10"},
        {"import", reloc(0x80000400, HI16, import_section_index, 0, 3, true), false, false, false, false, true,
            plain + " reloc=5 section=0xFFFD offset=0x0 reference"},
        {"import, untagged", reloc(0x80000400, HI16, import_section_index, 0, 3, true), false, false, false, false, false,
            plain + " reloc=5 section=0xFFFD offset=0x0"},
        {"event", reloc(0x80000400, LO16, event_section_index, 0, 1, true), false, false, false, false, true,
            plain + " reloc=6 section=0xFFFC offset=0x0 reference"},
        {"fixed game section: dropped", reloc(0x80000400, HI16, 2, 0x10, 0, true), false, false, false, false, true,
            plain + " reloc=0 section=0x2 offset=0x10"},
        {"fixed game section, dropped, remapped", reloc(0x80000400, HI16, 2, 0x10, 0, true), false, false, false, true, true,
            plain + " reloc=0 section=0x9 offset=0x10"},
        {"fixed game section kept by keep_all_reference_relocs", reloc(0x80000400, HI16, 2, 0x10, 0, true), false, true, false, false, true,
            plain + " reloc=5 section=0x2 offset=0x10 reference"},
        {"placed game section", reloc(0x80000400, HI16, 2, 0x10, 0, true), false, false, true, false, true,
            plain + " reloc=5 section=0x2 offset=0x10 reference"},
        {"absolute reference: dropped", reloc(0x80000400, HI16, absolute_section_index, 0x10, 0, true), false, false, true, false, true,
            plain + " reloc=0 section=0xFFFE offset=0x10"},
        {"word relocation names no symbol", reloc(0x80000400, RelocType::R_MIPS_32, 2, 0x10, 4, true), false, false, false, false, true,
            plain + " reloc=2 section=0x2 offset=0x10"},
        {"another instruction's relocation", reloc(0x80000404, LO16, import_section_index, 0, 3, true), false, false, false, false, true,
            plain},
    };
    for (const auto& c : cases) {
        // Reloading for each case undoes the flags, relocations and remapping set by the one
        // before.
        load("relocs");
        context.sections[0].relocatable = c.section_relocatable;
        context.sections[0].relocs = {c.reloc};
        context.keep_all_reference_relocs = c.keep_all;
        // Three entries make index 2, the target of the game section cases, exist.
        context.reference_sections.resize(3);
        context.reference_sections[2].relocatable = c.game_section_relocatable;
        if (c.remap) {
            // The remapping changes the reported section number only: section 0 appears as 0x7 and
            // section 2 as 0x9, the latter even when the relocation has been dropped.
            context.section_index_remap = {{0, 7}, {2, 9}};
        }
        const Outcome result = translate("relocated", 0, {.tag_reference_relocs = c.tag});
        ASSERT_TRUE(result.ok) << c.name;
        EXPECT_EQ(result.operations, Calls {c.expected}) << c.name;
    }
}

// The relocation takes precedence over the target encoded in the jal, which without it would
// resolve to function 0, as the last test shows. The call goes out by section and symbol index;
// the delay slot and labels are handled as for a direct call.
TEST_F(TranslateTest, JalWithAnImportRelocationCallsTheSymbol) {
    load("relocs");
    context.sections[0].relocs = {reloc(0x80000408, R26, import_section_index, 0, 1, true)};
    const Outcome result = translate("relocated", 2);
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000410",
            "emit_unary LoadUpper RegRt ImmUnsigned16 | rd=0 rs=0 rt=5 sa=0 imm=0x0000",
            "call_reference_symbol section=0xFFFD symbol=1 offset=0x0",
            "jump_to_label after_0",
        }));
}

// The event section turns the jal into raise_event with the symbol index, 2. The counter 4 passed
// in shows that the after label takes its number from the driver.
TEST_F(TranslateTest, JalWithAnEventRelocationRaisesTheEvent) {
    load("relocs");
    context.sections[0].relocs = {reloc(0x80000408, R26, event_section_index, 0, 2, true)};
    const Outcome result = translate("relocated", 2, {.after_counter = 4});
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000410",
            "emit_unary LoadUpper RegRt ImmUnsigned16 | rd=0 rs=0 rt=5 sa=0 imm=0x0000",
            "raise_event 2",
            "jump_to_label after_4",
        }));
    EXPECT_TRUE(result.requests.after);
}

// HI16 patches half of an address in an immediate, which a jal does not have. Even with an import
// as its target the relocation is refused, and the message prints its numeric type.
TEST_F(TranslateTest, JalWithAHighHalfRelocationFailsNamingType5) {
    load("relocs");
    context.sections[0].relocs = {reloc(0x80000408, HI16, import_section_index, 0, 1, true)};
    const Outcome result = translate("relocated", 2);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.err, "Unsupported reloc type 5 on jal instruction in relocated\n");
}

TEST_F(TranslateTest, JalAddendsAreRefusedOnlyWhenTheContextSaysSo) {
    load("relocs");
    // Two symbols make index 1, the one the relocation names, exist for the check further down.
    context.import_symbols.resize(2);
    context.sections[0].relocs = {reloc(0x80000408, R26, import_section_index, 4, 1, true)};
    // By default the offset of 4 is accepted although it differs from the symbol's own offset.
    EXPECT_TRUE(translate("relocated", 2).ok);

    context.accept_jal_addends = false;
    const Outcome refused = translate("relocated", 2);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.err, "Function relocated uses a MIPS_R_26 addend, which is not supported yet\n");

    // The offset is compared with the symbol's position in its section. Once both are 4, the
    // addend is 4 - 4 = 0 and the call is accepted despite the stricter setting.
    context.import_symbols[1].section_offset = 4;
    EXPECT_TRUE(translate("relocated", 2).ok);

    // A symbol the context does not hold cannot be checked: refused too.
    context.import_symbols.resize(1);
    const Outcome unknown = translate("relocated", 2);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.err, "Function relocated uses a MIPS_R_26 addend, which is not supported yet\n");
}

// One relocation cursor serves a jump and its delay slot. It has to advance when the jal uses up
// its entry and stay put when it does not, or the slot would miss its own relocation.
TEST_F(TranslateTest, TheRelocationCursorFollowsIntoTheDelaySlot) {
    load("relocs");
    const std::string delay_slot = "emit_unary LoadUpper RegRt ImmUnsigned16 | rd=0 rs=0 rt=5 sa=0 imm=0x0000";
    // Both the jal and its delay slot relocated: the cursor moves on.
    context.sections[0].relocs = {
        reloc(0x80000408, R26, import_section_index, 0, 1, true), reloc(0x8000040C, HI16, import_section_index, 0, 6, true)};
    Outcome result = translate("relocated", 2);
    ASSERT_TRUE(result.ok) << result.err;
    // Index 1 is the delay slot's operation; the return address write comes first.
    EXPECT_EQ(result.operations[1], delay_slot + " reloc=5 section=0xFFFD offset=0x0 reference");

    // Only the delay slot relocated: the cursor already rests on it.
    context.sections[0].relocs = {reloc(0x8000040C, HI16, import_section_index, 0, 6, true)};
    result = translate("relocated", 2);
    ASSERT_TRUE(result.ok) << result.err;
    // Without a relocation the jal resolves through its encoded target to function 0, while the
    // slot still receives the import's relocation.
    EXPECT_EQ(result.operations,
        (Calls {
            "write_return_address 0 0x80000410",
            delay_slot + " reloc=5 section=0xFFFD offset=0x0 reference",
            "call_local_function 0 -1",
            "jump_to_label after_0",
        }));
}

} // namespace
} // namespace N64Talvex
