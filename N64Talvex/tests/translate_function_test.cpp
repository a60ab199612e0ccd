// The translation driver on assembled functions (tests/fixtures/driver.S),
// observed through the recording generator: labels, the skip and after
// labels of likely branches and calls, stubs, trace lines and failures.
#include "fixture_context.h"
#include "mips_encoder.h"
#include "recording_generator.h"

#include "n64talvex/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace N64Talvex {
namespace {

using Calls = std::vector<std::string>;

// The calls that give a function its shape: labels, jumps, calls, returns and
// blocks in full; table operations as "emit".
Calls structure(const Calls& calls) {
    Calls result;
    for (const std::string& call : calls) {
        // A call without operands, such as "end_function", has no space: find then gives npos and
        // substr takes the whole string.
        const std::string word = call.substr(0, call.find(' '));
        if (word == "add_comment") {
            continue;
        }
        // Operands are dropped here, so a changed register or immediate does not disturb the
        // expected shapes.
        if (word == "emit_binary" || word == "emit_unary" || word == "emit_store") {
            result.push_back("emit");
        } else if (word == "open_branch" || word == "open_switch") {
            // A block keeps its name but not its condition, while the labels and calls inside it
            // still compare in full.
            result.push_back(word);
        } else {
            result.push_back(call);
        }
    }
    return result;
}

// What one run leaves behind: the calls made on the generator, the text written to the stream
// passed in, and the messages sent to standard output and standard error.
struct FunctionOutcome {
    bool ok = false;
    Calls calls;
    std::string text;
    std::string out;
    std::string err;
};

// The decoder is configured once for the suite, but the context is rebuilt before each test, so a
// test may stub a function or replace its words without affecting the next one.
class TranslateFunctionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { configure_decoder(); }
    void SetUp() override { context = test::fixture_context(N64TALVEX_FIXTURE_DIR, std::string("driver")); }

    // Uses a new generator and stream per run, so the outcome holds this function alone. Both
    // standard streams are captured around the translation only; googletest allows one capture per
    // stream at a time, so each must be collected before the next run begins.
    FunctionOutcome translate(std::size_t function_index) {
        test::RecordingGenerator generator;
        std::ostringstream text;
        FunctionOutcome outcome;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        outcome.ok = translate_function(generator, context, function_index, text, {}, true);
        outcome.err = ::testing::internal::GetCapturedStderr();
        outcome.out = ::testing::internal::GetCapturedStdout();
        outcome.calls = generator.calls;
        outcome.text = text.str();
        return outcome;
    }
    FunctionOutcome translate(const std::string& name) { return translate(test::function_named(context, name)); }

    Context context;
};

// Address labels are padded with zeros to eight digits (0x400 gives L_00000400), while counters
// are appended without padding.
TEST(LabelNames, AddressesTakeEightUpperCaseDigitsAndCountersTheirDecimalValue) {
    EXPECT_EQ(address_label(0x00000400), "L_00000400");
    EXPECT_EQ(address_label(0x8000ABCC), "L_8000ABCC");
    EXPECT_EQ(address_label(0xFFFFFFFC), "L_FFFFFFFC");
    EXPECT_EQ(counter_label("skip_", 0), "skip_0");
    EXPECT_EQ(counter_label("after_", 1234), "after_1234");
}

// The backward branch targets 0x80000408, the function's own first instruction, so its label must
// precede the first emit. The later jump goes to 0x80000400, the start of function 0, and becomes
// a call followed by a return, for which no label is needed.
TEST_F(TranslateFunctionTest, ALoopToInstructionZeroLabelsItFirstAndATailCallBelowGetsNoLabel) {
    const FunctionOutcome result = translate("loops");
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(structure(result.calls),
        (Calls {
            "begin_function loops 1",
            "place_label L_80000408",
            "emit",
            "open_branch",
            "jump_to_label L_80000408",
            "close_branch",
            "call_local_function 0 -1",
            "return_from_function 1",
            "end_function",
        }));
    EXPECT_EQ(result.out, "[Info] Tail call in loops to 0x80000400\n");
}

// The goto to L_8000041C is still recorded although no place_label for it follows. The translation
// counts as successful, and the warning is the only sign of it.
TEST_F(TranslateFunctionTest, ABranchBelowTheFunctionToNoFunctionStartIsNeverLabelled) {
    const FunctionOutcome result = translate("escapes");
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(structure(result.calls),
        (Calls {
            "begin_function escapes 2",
            "open_branch",
            "jump_to_label L_8000041C",
            "close_branch",
            "return_from_function 2",
            "end_function",
        }));
    EXPECT_EQ(result.err, "[Warn] Function escapes is branching outside of the function (to 0x8000041C)\n");
}

// The delay slot is emitted twice: inside the block for the taken path, and again at its own
// place. The not-taken path must not run it, so a jump to skip_N passes over the second copy. The
// counter rises from 0 to 1 between the two branches of the function.
TEST_F(TranslateFunctionTest, LikelyBranchesSkipTheirDelaySlotOnTheFallThroughPath) {
    const FunctionOutcome result = translate("likely");
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(structure(result.calls),
        (Calls {
            "begin_function likely 3",
            "open_branch",
            "emit",
            "jump_to_label L_80000444",
            "close_branch",
            "jump_to_label skip_0",
            "emit",
            "place_label skip_0",
            "open_branch",
            "emit",
            "jump_to_label L_80000444",
            "close_branch",
            "jump_to_label skip_1",
            "emit",
            "place_label skip_1",
            "place_label L_80000444",
            "return_from_function 3",
            "end_function",
        }));
}

// The delay slot runs before the call, so its copy at its own place has to be jumped over
// afterwards. The return address is the jal's address plus 8: the first jal, at 0x8000044C, gives
// 0x80000454, which is where the second jal stands.
TEST_F(TranslateFunctionTest, EachCallPlacesItsAfterLabelBehindItsDelaySlot) {
    const FunctionOutcome result = translate("calls");
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(structure(result.calls),
        (Calls {
            "begin_function calls 4",
            "write_return_address 0 0x80000454",
            "emit",
            "call_local_function 0 -1",
            "jump_to_label after_0",
            "emit",
            "place_label after_0",
            "write_return_address 0 0x8000045C",
            "emit",
            "call_local_function 0 -1",
            "jump_to_label after_1",
            "emit",
            "place_label after_1",
            "return_from_function 4",
            "end_function",
        }));
}

TEST_F(TranslateFunctionTest, JumpTableTargetsGetLabelsAndTheEntryLoadBecomesAnAdd) {
    const FunctionOutcome result = translate("dispatch");
    ASSERT_TRUE(result.ok) << result.err;
    const Calls shape = structure(result.calls);
    // A count of exactly one matters, because a label placed twice in one function could not be a
    // valid goto target.
    EXPECT_EQ(std::count(shape.begin(), shape.end(), "place_label L_80000490"), 1);
    EXPECT_EQ(std::count(shape.begin(), shape.end(), "place_label L_80000498"), 1);
    EXPECT_NE(std::find(result.calls.begin(), result.calls.end(), "add_switch_case 1 L_80000498"), result.calls.end());
    bool entry_address_added = false;
    for (const std::string& call : result.calls) {
        // The load from the table must show up as base register 1 plus an immediate into register
        // 8. The spaces around the searched text keep "rs=1" from matching "rs=16" and "rt=8" from
        // matching a longer number.
        entry_address_added = entry_address_added ||
            (call.starts_with("emit_binary Add32 RegRt RegRs ImmSigned16") && call.find(" rs=1 rt=8 ") != std::string::npos);
    }
    EXPECT_TRUE(entry_address_added);
}

// Two instructions are emitted before the teq is refused. The first message line names the
// instruction and the second the function; calls already recorded stay, but end_function is
// missing.
TEST_F(TranslateFunctionTest, AFailureStopsBeforeEndFunction) {
    const FunctionOutcome result = translate("broken");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(structure(result.calls), (Calls {"begin_function broken 5", "emit", "emit"}));
    EXPECT_EQ(result.err, "Unhandled instruction: teq\nError in talvexiling broken, clearing output file\n");
}

TEST_F(TranslateFunctionTest, StubbedAndEmptyFunctionsAreBegunAndEnded) {
    context.trace_mode = true;
    // Index 1 is "loops", whose body is not translated once it is stubbed; with trace mode on, the
    // entry trace line is still written.
    context.functions[1].stubbed = true;
    const FunctionOutcome stubbed = translate(1);
    ASSERT_TRUE(stubbed.ok);
    EXPECT_EQ(stubbed.calls, (Calls {"begin_function loops 1", "end_function"}));
    EXPECT_EQ(stubbed.text, "    TRACE_ENTRY()\n");

    context.trace_mode = false;
    // A function without words must not reach the instruction loop's output: only the begin and
    // end calls remain.
    context.functions[2].words.clear();
    const FunctionOutcome empty = translate(2);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.calls, (Calls {"begin_function escapes 2", "end_function"}));
}

TEST_F(TranslateFunctionTest, AnAnalysisFailureIsReportedWithTheFunctionName) {
    // Offset 2 from the stack pointer is not a multiple of 4, which makes the analysis fail. By
    // then begin_function has been recorded, so it is the single call. Words are stored in file
    // order, hence the conversion of each encoded instruction.
    context.functions[0].words = {
        test::file_order_word(test::mips::lw(test::mips::t0, 2, test::mips::sp)), test::file_order_word(test::mips::jr(test::mips::ra)), 0};
    const FunctionOutcome result = translate(0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.err, "Invalid alignment on offset for lw from stack: 2\nFailed to analyze before\n");
    EXPECT_EQ(result.calls, (Calls {"begin_function before 0"}));
}

TEST_F(TranslateFunctionTest, TextInsertionsGoBeforeTheirInstruction) {
    // The key 0xFFFFFFFF stands for the position before the first instruction, so this text must
    // start the output at offset 0. Other keys are instruction indices, such as 1 below.
    context.functions[0].text_insertions[0xFFFFFFFFu] = "first";
    context.functions[0].text_insertions[1] = "second";
    const FunctionOutcome result = translate(0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.text.find("    first\n"), 0u);
    EXPECT_NE(result.text.find("    second\n"), std::string::npos);
}

} // namespace
} // namespace N64Talvex
