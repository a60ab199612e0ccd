// The SPIR-V specialiser: parsing into the instruction graph (header checks,
// every parse failure, SpecIds, levels, the switch constant) and the
// specialisation (constants, folding of branches, switches and phis, the
// integer evaluation table, packing, per-thread state and its failures).
// Modules are written in SPIR-V assembly (tests/spirv/) and assembled at
// build time; SPIRV-Tools' validator checks what the specialiser writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <spirv-tools/libspirv.hpp>

#include "ostrel/render/gpu_raster_shader_cache.h"
#include "ostrel/render/spirv_optimizer.h"
#include "ostrel/render/spirv_shader.h"
// clang-format off
#include "ostrel_render_test_spirv/binary_op.h"
#include "ostrel_render_test_spirv/debug_only.h"
#include "ostrel_render_test_spirv/fold_branch.h"
#include "ostrel_render_test_spirv/fold_switch.h"
#include "ostrel_render_test_spirv/loop_merge.h"
#include "ostrel_render_test_spirv/loop_phi.h"
#include "ostrel_render_test_spirv/phi_no_label.h"
#include "ostrel_render_test_spirv/specialisation_ids.h"
#include "ostrel_render_test_spirv/bool_specialisation_constant.h"
#include "ostrel_render_test_spirv/straight.h"
#include "ostrel_render_test_spirv/switch_late.h"
// clang-format on

namespace Ostrel {
namespace {

// Opcodes as they stand in the low 16 bits of an instruction's first word. The helpers below
// compare them after masking off the length in the high half.
constexpr std::uint32_t kOpName = 5;
constexpr std::uint32_t kOpSource = 3;
constexpr std::uint32_t kOpConstant = 43;
constexpr std::uint32_t kOpSpecConstant = 50;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kOpPhi = 245;
constexpr std::uint32_t kOpLoopMerge = 246;
constexpr std::uint32_t kOpSelectionMerge = 247;
[[maybe_unused]] constexpr std::uint32_t kOpLabel = 248;
constexpr std::uint32_t kOpBranch = 249;
constexpr std::uint32_t kOpBranchConditional = 250;
constexpr std::uint32_t kOpSwitch = 251;
constexpr std::uint32_t kOpIAdd = 128;

// Taking the array by reference keeps its length N. The result is a copy, so tests can patch words
// without touching the embedded module.
template <std::size_t N>
std::vector<std::uint32_t> moduleWords(const std::uint32_t (&words)[N]) {
    return std::vector<std::uint32_t>(words, words + N);
}

// The word index of the n-th instruction with `opcode` (from 0), or none.
std::uint32_t findOp(const std::vector<std::uint32_t>& words, std::uint32_t opcode, std::uint32_t n = 0) {
    for (std::uint32_t w = 5; w < words.size(); w += words[w] >> 16) {
        // The counter goes down only when the opcode matches, because the right side of && is
        // skipped otherwise. With n = 1 the first match lowers it to 0 and the second one returns.
        if ((words[w] & 0xFFFFu) == opcode && n-- == 0) {
            return w;
        }
        // A zero length would keep w in place for ever, so a damaged module ends the search.
        if ((words[w] >> 16) == 0) {
            break;
        }
    }
    return spirvNone;
}

// The word index of the instruction defining `id` (a label or a result with
// type), or none.
std::uint32_t findDefinition(const std::vector<std::uint32_t>& words, std::uint32_t id) {
    for (std::uint32_t w = 5; w < words.size(); w += words[w] >> 16) {
        const std::uint32_t opcode = words[w] & 0xFFFFu;
        bool hasResult = false;
        bool hasType = false;
        // Tells where the id sits: in word 2 when a type comes first, as in a phi, and in word 1
        // without a type, as in a label. Opcodes without a result must be skipped, or one of their
        // operands could pass for a definition.
        spirvResultAndType(opcode, hasResult, hasType);
        if (hasResult && words[w + (hasType ? 2 : 1)] == id) {
            return w;
        }
        if ((words[w] >> 16) == 0) {
            break;
        }
    }
    return spirvNone;
}

std::uint32_t countOps(const std::vector<std::uint32_t>& words, std::uint32_t opcode) {
    std::uint32_t count = 0;
    // Asks for match 0, 1, 2 and so on until there is none, so the first index that fails is the
    // count. Each step scans from the start again, which is fine for small test modules.
    while (findOp(words, opcode, count) != spirvNone) {
        count++;
    }
    return count;
}

// The outcome of one parse together with what it wrote to stderr, which is where the parser
// reports its errors.
struct ParseResult {
    bool ok = false;
    std::string messages;
};

// The byte size is separate from the vector so that a test can claim a length which is not a whole
// number of words. The capture has to enclose the parse exactly: the tests compare the messages in
// full, so stray output would fail them.
ParseResult parseCapturing(SpirvShader& shader, const std::vector<std::uint32_t>& words, std::size_t byteSize) {
    testing::internal::CaptureStderr();
    ParseResult result;
    result.ok = shader.parse(words.data(), byteSize);
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

ParseResult parseCapturing(SpirvShader& shader, const std::vector<std::uint32_t>& words) {
    return parseCapturing(shader, words, words.size() * 4);
}

// Returns an empty string only for a valid module. A rejection without a message becomes
// "invalid", so that comparing with "" cannot hide it.
std::string validationErrors(const std::vector<std::uint32_t>& words) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    std::string errors;
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        errors += message;
        errors += "\n";
    });
    if (!tools.Validate(words)) {
        return errors.empty() ? "invalid" : errors;
    }
    return {};
}

// What one specialisation returned, what it printed and the module it wrote. The words mean
// something only when ok is set.
struct Specialized {
    bool ok = false;
    std::string messages;
    std::vector<std::uint32_t> words;
};

// Runs the optimiser on the calling thread, with stderr captured around the call. With optimize
// false, constants are replaced but no branch, switch or phi is folded.
Specialized specialize(const SpirvShader& shader, const std::vector<SpirvSpecConstant>& constants, bool optimize = true) {
    Specialized out;
    testing::internal::CaptureStderr();
    out.ok = SpirvOptimizer::run(shader, constants.data(), static_cast<std::uint32_t>(constants.size()), out.words, optimize);
    out.messages = testing::internal::GetCapturedStderr();
    return out;
}

// ---- Parsing -------------------------------------------------------------------------

TEST(SpirvShaderTest, HeaderChecks) {
    struct Case {
        const char* name;
        // Passed to the parser instead of the vector's real size: the header is 5 words or 20
        // bytes, so 19 is the largest size that must be refused.
        std::size_t byteSize;
        std::uint32_t magic;
        std::uint32_t version;
        bool ok;
        const char* message;
    };
    const Case cases[] = {
        {"19 bytes", 19, 0x07230203u, 0x10000, false, "Not enough words in SPIR-V.\n"},
        {"wrong magic", 20, 0x03022307u, 0x10000, false, "Invalid SPIR-V Magic Number on header.\n"},
        {"version 1.6", 20, 0x07230203u, 0x10600, true, ""},
        {"above 1.6", 20, 0x07230203u, 0x10601, false,
            "SPIR-V Version is too new for the library. Max version for the library is 0x10600.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Magic, version, generator, id bound and schema: a complete header with no instruction
        // after it.
        const std::vector<std::uint32_t> words = {c.magic, c.version, 0, 1, 0};
        SpirvShader shader;
        const ParseResult result = parseCapturing(shader, words, c.byteSize);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.messages, c.message);
        // A bare header is a valid module. Having no switch, it also needs no replacement
        // constant, so the missing constant is no error here.
        if (c.ok) {
            EXPECT_TRUE(shader.instructions.empty());
            EXPECT_EQ(shader.switchConstant, spirvNone);
        }
    }
}

// Each case overwrites one word of a module that parses, so the message can only come from that
// word.
TEST(SpirvShaderTest, EveryParseFailureNamesWhatItFound) {
    const std::vector<std::uint32_t> base = moduleWords(spirv_binary_op);
    // Word 3 of the header is the id bound, which ids in the module have to stay below.
    const std::uint32_t bound = base[3];
    // The add is laid out as opcode, type, result, then two operands, so the offsets 1 to 4 in the
    // cases pick these words. In the conditional branch, word 1 is the condition and word 2 the
    // first label.
    const std::uint32_t add = findOp(base, kOpIAdd);
    const std::uint32_t branch = findOp(base, kOpBranchConditional);
    ASSERT_NE(add, spirvNone);
    ASSERT_NE(branch, spirvNone);
    const std::string boundText = std::to_string(bound + 1);
    const std::string gapText = std::to_string(bound + 2);
    struct Case {
        const char* name;
        std::uint32_t word;
        std::uint32_t value;
        bool widenBound;
        std::string message;
    };
    // The unknown opcode keeps the add's length of 5 words, so the parser still meets the next
    // instruction at the right place and only the opcode is wrong.
    const Case cases[] = {
        {"result id at the bound", add + 2, bound + 1, false, "SPIR-V Parsing error. Invalid Result ID: " + boundText + ".\n"},
        {"type id at the bound", add + 1, bound + 1, false, "SPIR-V Parsing error. Invalid Type ID: " + boundText + ".\n"},
        {"type never defined", add + 1, bound + 2, true, "SPIR-V Parsing error. Result " + gapText + " is not valid.\n"},
        {"operand at the bound", add + 3, bound + 1, false, "SPIR-V Parsing error. Invalid Operand ID: " + boundText + ".\n"},
        {"operand never defined", add + 4, bound + 2, true, "SPIR-V Parsing error. Result " + gapText + " is not valid.\n"},
        {"branch label at the bound", branch + 2, bound + 1, false, "SPIR-V Parsing error. Invalid Operand ID: " + boundText + ".\n"},
        {"unknown opcode", add, (5u << 16) | 0x7FF0u, false, "Unknown is not supported yet.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> words = base;
        words[c.word] = c.value;
        // Raising the bound to bound + 10 lets the id bound + 2 pass the range check. It is still
        // defined nowhere, so the parse gets as far as the other error, the one for a missing
        // result.
        if (c.widenBound) {
            words[3] = bound + 10;
        }
        SpirvShader shader;
        const ParseResult result = parseCapturing(shader, words);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.messages, c.message);
    }
}

TEST(SpirvShaderTest, ModuleLevelFailures) {
    std::vector<std::uint32_t> badParent = moduleWords(spirv_fold_branch);
    const std::uint32_t phi = findOp(badParent, kOpPhi);
    ASSERT_NE(phi, spirvNone);
    // A phi holds opcode, type, result and then pairs of value and parent, so word 4 is the first
    // parent. The new id lies beyond the bound.
    badParent[phi + 4] = badParent[3] + 1;
    // The late constant turned into a specialisation constant: no integer
    // constant is left for the switch.
    std::vector<std::uint32_t> noConstant = moduleWords(spirv_switch_late);
    const std::uint32_t constant = findOp(noConstant, kOpConstant);
    ASSERT_NE(constant, spirvNone);
    // Only the opcode half changes. Both kinds of constant share one layout, so the length and the
    // other words remain right.
    noConstant[constant] = (noConstant[constant] & 0xFFFF0000u) | kOpSpecConstant;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        std::string message;
    };
    // The loop phi fails because a value that comes round the back edge depends on the phi itself,
    // and such a cycle has no order in which definitions come first.
    const Case cases[] = {
        {"phi parent", badParent, "SPIR-V Parsing error. Invalid Parent ID: " + std::to_string(badParent[3] + 1) + ".\n"},
        {"boolean specialisation constant", moduleWords(spirv_bool_specialisation_constant), "OpSpecConstantTrue is not supported yet.\n"},
        {"loop phi", moduleWords(spirv_loop_phi),
            "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
            "operations).\n"},
        {"switch without constant", noConstant,
            "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically is "
            "not supported yet.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpirvShader shader;
        const ParseResult result = parseCapturing(shader, c.words);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.messages, c.message);
    }
}

TEST(SpirvShaderTest, SpecIdsIndexTheirConstantAndDecoration) {
    const std::vector<std::uint32_t> words = moduleWords(spirv_specialisation_ids);
    SpirvShader shader;
    ASSERT_TRUE(parseCapturing(shader, words).ok);
    // The table is indexed by SpecId, so its size is the largest id plus one: ids 0 and 4 give
    // five entries.
    ASSERT_EQ(shader.specializations.size(), 5u);
    // Instructions: capability, memory model, decorate (SpecId 4), decorate
    // (SpecId 0), type, constant a, constant b.
    EXPECT_EQ(shader.specializations[4].constantIndex, 5u);
    // Both fields are instruction indices, not word offsets or result ids. The decorations stand
    // in the module as SpecId 4, then 0, so the entries show that the id and not the position
    // selects the slot.
    EXPECT_EQ(shader.specializations[4].decorationIndex, 2u);
    EXPECT_EQ(shader.specializations[0].constantIndex, 6u);
    EXPECT_EQ(shader.specializations[0].decorationIndex, 3u);
    // The ids 1 to 3 lie in the gap and have to read as absent, since an index of 0 would point at
    // a real instruction.
    for (std::uint32_t s = 1; s <= 3; s++) {
        EXPECT_EQ(shader.specializations[s].constantIndex, spirvNone);
        EXPECT_EQ(shader.specializations[s].decorationIndex, spirvNone);
    }
    // This list follows module order, not SpecId order.
    EXPECT_EQ(shader.decorations, (std::vector<std::uint32_t> {2, 3}));
}

// An instruction's level is one more than the highest level among those it depends on. Instruction
// 6 therefore comes before 5: it is a constant at level 1, while the add needs constants and sits
// at level 2.
TEST(SpirvShaderTest, LevelsPutDefinitionsFirstAndKeepModuleOrderOnTies) {
    const std::vector<std::uint32_t> words = moduleWords(spirv_straight);
    SpirvShader shader;
    ASSERT_TRUE(parseCapturing(shader, words).ok);
    // 0 capability, 1 memory model, 2 type: level 0; the constants 3, 4, 6:
    // level 1; the add 5: level 2; the multiply 7: level 3.
    EXPECT_EQ(shader.order, (std::vector<std::uint32_t> {0, 1, 2, 3, 4, 6, 5, 7}));
    // Five edges leave the type: to the three constants, the add and the multiply.
    EXPECT_EQ(shader.outDegrees[2], 5u); // the type of every result
    EXPECT_EQ(shader.inDegrees[7], 3u);  // type, add, constant
}

TEST(SpirvShaderTest, GraphCountsBranchesMergesAndUsers) {
    const std::vector<std::uint32_t> words = moduleWords(spirv_fold_branch);
    SpirvShader shader;
    ASSERT_TRUE(parseCapturing(shader, words).ok);
    // The results table leads from a result id to the index of the instruction that defines it,
    // and the degree tables are read by that index.
    const std::uint32_t merge = shader.results[40];
    const std::uint32_t phi = shader.results[41];
    // Merge block: named by the selection merge and both arms' branches.
    EXPECT_EQ(shader.inDegrees[merge], 3u);
    // Phi: type, two values, two parents.
    EXPECT_EQ(shader.inDegrees[phi], 5u);
    EXPECT_EQ(shader.phis, (std::vector<std::uint32_t> {phi}));
    // The phi's users: the comparison and the store.
    EXPECT_EQ(shader.outDegrees[phi], 2u);
    // Every edge points forward in the order.
    std::vector<std::uint32_t> position(shader.instructions.size());
    // Turns the order round, from place to instruction into instruction to place, so that both
    // ends of an edge can be compared.
    for (std::uint32_t k = 0; k < shader.order.size(); k++) {
        position[shader.order[k]] = k;
    }
    for (std::uint32_t i = 0; i < shader.instructions.size(); i++) {
        // The edges of an instruction form a linked list through the shared edge array: firstEdge
        // starts it, nextEdge continues it and spirvNone ends it.
        for (std::uint32_t e = shader.instructions[i].firstEdge; e != spirvNone; e = shader.edges[e].nextEdge) {
            // Strictly less, so an instruction that depends on itself would fail as well. The
            // optimiser can then rely on definitions being dealt with before their users.
            EXPECT_LT(position[i], position[shader.edges[e].target]) << "edge " << i << " -> " << shader.edges[e].target;
        }
    }
}

TEST(SpirvShaderTest, SwitchConstantDeclaredAfterTheSwitch) {
    const std::vector<std::uint32_t> words = moduleWords(spirv_switch_late);
    SpirvShader shader;
    const ParseResult result = parseCapturing(shader, words);
    EXPECT_TRUE(result.ok) << result.messages;
    // The value is a result id, not an instruction index: a folded switch writes it directly into
    // its selector word.
    EXPECT_EQ(shader.switchConstant, 9u);
}

// ---- Specialisation ------------------------------------------------------------------

class SpirvOptimizerTest : public testing::Test {
protected:
    // Copies and parses a module into the fixture's members. The reference returned is to the
    // member, so a second call in the same test replaces the module behind the first reference.
    template <std::size_t N>
    const SpirvShader& parsed(const std::uint32_t (&module)[N]) {
        words = moduleWords(module);
        const ParseResult result = parseCapturing(shader, words);
        // A non-fatal check, because the fatal kind needs a function that returns void. After a
        // failed parse the caller still goes on with the shader.
        EXPECT_TRUE(result.ok) << result.messages;
        return shader;
    }
    // The module as it was parsed. Tests that compare output with the input read it, so it has to
    // stay in step with the shader below.
    std::vector<std::uint32_t> words;
    // Tests with a table of cases parse into this one object again and again, so each parse has to
    // replace the graph of the one before.
    SpirvShader shader;
};

std::vector<SpirvSpecConstant> constantValues(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> values) {
    std::vector<SpirvSpecConstant> out;
    for (const auto& [specId, value] : values) {
        // Each value becomes a list of one word, the size of a 32-bit constant. A test that needs
        // another count builds its list by hand.
        out.push_back({specId, {value}});
    }
    return out;
}

// Rebuilds the expected module by hand from the input and compares it word for word, so that an
// unwanted change anywhere shows up.
TEST_F(SpirvOptimizerTest, WithoutOptimisationOnlyConstantsDecorationsAndPackingChange) {
    const SpirvShader& module = parsed(spirv_fold_branch);
    const Specialized out = specialize(module, constantValues({{0, 1}, {4, 3}}), false);
    ASSERT_TRUE(out.ok) << out.messages;
    // Expected: the module with its SpecId decorations left out and its
    // specialisation constants turned into constants of the values.
    std::vector<std::uint32_t> expected(words.begin(), words.begin() + 5);
    std::uint32_t constantIndex = 0;
    for (std::uint32_t w = 5; w < words.size(); w += words[w] >> 16) {
        const std::uint32_t opcode = words[w] & 0xFFFFu;
        // Word 2 of a decoration says which kind it is, and 1 is SpecId. The others, such as the
        // output's location, have to be kept.
        if (opcode == kOpDecorate && words[w + 2] == 1) {
            continue;
        }
        // The place in the expected module, not in the input: once decorations are left out the
        // two offsets differ.
        const std::size_t at = expected.size();
        expected.insert(expected.end(), words.begin() + w, words.begin() + w + (words[w] >> 16));
        if (opcode == kOpSpecConstant) {
            // The length half is kept, since a plain constant has the same layout. Word 3 is the
            // value, replaced just below.
            expected[at] = (expected[at] & 0xFFFF0000u) | kOpConstant;
            expected[at + 3] = constantIndex++ == 0 ? 1u : 3u; // the module declares SpecId 0 first
        }
    }
    EXPECT_EQ(out.words, expected);
    // Names and both conditional branches are still there, although the values given would decide
    // the branches.
    EXPECT_EQ(countOps(out.words, kOpName), 2u);
    EXPECT_EQ(countOps(out.words, kOpBranchConditional), 2u);
    EXPECT_EQ(validationErrors(out.words), "");
}

// The first constant picks the arm: zero goes to the else arm, which adds 1 to the second
// constant, and any other value to the then arm, which adds 2. The phi joins the two sums, and the
// store runs only when the result is 5. With 9 and 4 the sum is 4 + 2 = 6, so block 20 stays and
// block 50 goes.
TEST_F(SpirvOptimizerTest, ConstantBranchesFoldAndPhisLoseErasedPredecessors) {
    const SpirvShader& module = parsed(spirv_fold_branch);
    struct Case {
        std::uint32_t constant0;
        std::uint32_t constant4;
        bool thenAlive;  // block %20
        bool elseAlive;  // block %30
        bool storeAlive; // block %50: the phi's value equals 5
    };
    const Case cases[] = {
        {0, 4, false, true, true},  // else arm: 4 + 1 = 5
        {0, 5, false, true, false}, // else arm: 6
        {1, 3, true, false, true},  // then arm: 3 + 2 = 5
        {9, 4, true, false, false}, // then arm: 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "constant0 " << c.constant0 << ", constant4 " << c.constant4);
        const Specialized out = specialize(module, constantValues({{0, c.constant0}, {4, c.constant4}}));
        ASSERT_TRUE(out.ok) << out.messages;
        EXPECT_EQ(findDefinition(out.words, 20) != spirvNone, c.thenAlive);
        // Id 21 needs both the then arm and the store. With 9 and 4 its block survives, but with
        // the store gone the id is no longer needed and is removed as well.
        EXPECT_EQ(findDefinition(out.words, 21) != spirvNone, c.thenAlive && c.storeAlive);
        EXPECT_EQ(findDefinition(out.words, 30) != spirvNone, c.elseAlive);
        EXPECT_EQ(findDefinition(out.words, 50) != spirvNone, c.storeAlive);
        // Both selections folded: the first into a branch where its merge
        // stood, the second because the phi kept one constant value.
        EXPECT_EQ(countOps(out.words, kOpBranchConditional), 0u);
        EXPECT_EQ(countOps(out.words, kOpSelectionMerge), 0u);
        // The phi keeps the pair of the arm left; without the store nothing
        // uses it any more.
        const std::uint32_t phi = findDefinition(out.words, 41);
        ASSERT_EQ(phi != spirvNone, c.storeAlive);
        if (c.storeAlive) {
            // Opcode, type, result and one pair of value and parent make 5 words; with both arms
            // it would be 7. A pair left behind for an erased block would name a label that no
            // longer exists.
            EXPECT_EQ(out.words[phi] >> 16, 5u);
            EXPECT_EQ(out.words[phi + 4], c.thenAlive ? 20u : 30u);
        }
        // Optimising also drops names and source information, which the unoptimised run keeps.
        EXPECT_EQ(countOps(out.words, kOpName) + countOps(out.words, kOpSource), 0u);
        EXPECT_EQ(countOps(out.words, kOpDecorate), 1u); // the output's location
        EXPECT_EQ(validationErrors(out.words), "");
    }
}

// The folded switch takes the module's first integer constant as its
// selector; here that constant's only other user sits in a case that goes
// away, and it must stay defined.
TEST_F(SpirvOptimizerTest, ConstantSwitchKeepsOnlyTheLabelTaken) {
    const SpirvShader& module = parsed(spirv_fold_switch);
    struct Case {
        std::uint32_t selector;
        std::uint32_t target;
    };
    const Case cases[] = {{1, 20}, {2, 30}, {7, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const Specialized out = specialize(module, constantValues({{0, c.selector}}));
        ASSERT_TRUE(out.ok) << out.messages;
        const std::uint32_t sw = findOp(out.words, kOpSwitch);
        ASSERT_NE(sw, spirvNone);
        // A length of 3 and opcode 251: the switch is reduced to its selector and default label,
        // with no literal cases left.
        EXPECT_EQ(out.words[sw], 0x000300FBu);
        // With only the default label left, the selector's value no longer matters, but it still
        // has to be the id of a defined integer.
        EXPECT_EQ(out.words[sw + 1], module.switchConstant);
        EXPECT_EQ(out.words[sw + 2], c.target);
        // Exactly one of the three blocks may remain, the one the selector led to.
        for (const std::uint32_t label : {20u, 30u, 40u}) {
            EXPECT_EQ(findDefinition(out.words, label) != spirvNone, label == c.target) << label;
        }
        EXPECT_EQ(validationErrors(out.words), "");
    }
}

// The module applies one operation to a and b, compares the result with a third constant and
// branches on that. Whether the branch is folded, and to which side, shows what the evaluator
// computed.
TEST_F(SpirvOptimizerTest, IntegerEvaluation) {
    // Taken means the result equalled the compared value and block 30 remains. NotTaken means the
    // branch folded the other way. Unfolded means the operation was left for run time.
    enum Outcome { Taken, NotTaken, Unfolded };
    struct Case {
        const char* name;
        std::uint32_t opcode;
        std::uint32_t a;
        std::uint32_t b;
        std::uint32_t compared;
        Outcome outcome;
    };
    // Arithmetic wraps at 32 bits: 0xFFFFFFFF + 2 gives 1. Signed operations read the same bits as
    // negative, so 0xFFFFFFFF is greater than 1 for ugt but not for sgt. Logical operations count
    // any nonzero word as true, so 2 and 1 are equal. Shift counts use their low five bits: 33
    // acts as 1. Dividing by zero, or the smallest integer by -1, has no 32-bit result and stays
    // unfolded.
    const Case cases[] = {
        {"add wraps", 128, 0xFFFFFFFFu, 2, 1, Taken},
        {"sub wraps", 130, 1, 2, 0xFFFFFFFFu, Taken},
        {"mul wraps", 132, 0x80000000u, 2, 0, Taken},
        {"udiv", 134, 7, 2, 3, Taken},
        {"udiv by zero stays", 134, 7, 0, 0, Unfolded},
        {"sdiv truncates", 135, static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3), Taken},
        {"sdiv overflow stays", 135, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, Unfolded},
        {"ieq", 170, 4, 4, 1, Taken},
        {"ine", 171, 4, 4, 1, NotTaken},
        {"ugt", 172, 0xFFFFFFFFu, 1, 1, Taken},
        {"sgt", 173, 0xFFFFFFFFu, 1, 1, NotTaken},
        {"uge", 174, 1, 1, 1, Taken},
        {"sge", 175, 0xFFFFFFFFu, 0, 0, Taken},
        {"ult", 176, 1, 0xFFFFFFFFu, 1, Taken},
        {"slt", 177, 1, 0xFFFFFFFFu, 1, NotTaken},
        {"ule", 178, 2, 1, 0, Taken},
        {"sle", 179, 0xFFFFFFFEu, 0xFFFFFFFFu, 1, Taken},
        {"logical equal", 164, 2, 1, 1, Taken},
        {"logical not equal", 165, 2, 0, 1, Taken},
        {"logical or", 166, 0, 0, 0, Taken},
        {"logical and", 167, 2, 3, 1, Taken},
        {"shift left by 33", 196, 1, 33, 2, Taken},
        {"shift right logical by 33", 194, 0x80000000u, 33, 0x40000000u, Taken},
        {"shift right arithmetic by 33", 195, 0x80000000u, 33, 0xC0000000u, Taken},
        {"or", 197, 0x0Fu, 0xF0u, 0xFFu, Taken},
        {"xor", 198, 0xFFu, 0x0Fu, 0xF0u, Taken},
        {"and", 199, 0xFFu, 0x0Fu, 0x0Fu, Taken},
        {"float add stays", 129, 1, 1, 2, Unfolded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words = moduleWords(spirv_binary_op);
        const std::uint32_t add = findOp(words, kOpIAdd);
        ASSERT_NE(add, spirvNone);
        // All the operations in the table have a result type, a result and two operands, so
        // swapping the opcode keeps the instruction well formed. The type remains the add's
        // integer type, which does not suit every opcode, and the validator is not run on these
        // modules.
        words[add] = (words[add] & 0xFFFF0000u) | c.opcode;
        ASSERT_TRUE(parseCapturing(shader, words).ok);
        const Specialized out = specialize(shader, constantValues({{0, c.a}, {1, c.b}, {2, c.compared}}));
        ASSERT_TRUE(out.ok) << out.messages;
        // A folded operation makes the comparison and the branch constant too; an unfolded one
        // leaves the conditional branch and both its targets in place.
        EXPECT_EQ(countOps(out.words, kOpBranchConditional), c.outcome == Unfolded ? 1u : 0u);
        EXPECT_EQ(findDefinition(out.words, 30) != spirvNone, c.outcome != NotTaken);
        // What depends on an unfolded result stays too.
        EXPECT_EQ(findDefinition(out.words, 20) != spirvNone, c.outcome == Unfolded);
    }
}

// The merge block's id is 247, the same number as the opcode of a selection merge. Code that looks
// at the word before a branch, and not at whole instructions, would mistake the operand for an
// instruction.
TEST_F(SpirvOptimizerTest, LoopExitAfterLoopMergeWhoseMergeIdLooksLikeAnOpcode) {
    const SpirvShader& module = parsed(spirv_loop_merge);
    const Specialized out = specialize(module, constantValues({{0, 0}}));
    ASSERT_TRUE(out.ok) << out.messages;
    // The loop merge stays whole and the exit becomes a plain branch after it.
    const std::uint32_t merge = findOp(out.words, kOpLoopMerge);
    ASSERT_NE(merge, spirvNone);
    // A loop merge is 4 words: opcode, merge block, continue target and loop control. The next
    // instruction is therefore read at merge + 4.
    EXPECT_EQ(out.words[merge], (4u << 16) | kOpLoopMerge);
    EXPECT_EQ(out.words[merge + 1], 247u);
    EXPECT_EQ(out.words[merge + 2], 40u);
    // The conditional exit of the loop shrinks to 2 words, a branch straight to the merge block.
    EXPECT_EQ(out.words[merge + 4], (2u << 16) | kOpBranch);
    EXPECT_EQ(out.words[merge + 5], 247u);
    // The loop merge still names block 40, so its label has to remain defined even though the body
    // is gone.
    EXPECT_NE(findDefinition(out.words, 40), spirvNone); // the continue target
    EXPECT_EQ(findDefinition(out.words, 30), spirvNone); // the body
    EXPECT_EQ(validationErrors(out.words), "");
}

TEST_F(SpirvOptimizerTest, NothingLeftPacksToTheHeader) {
    const SpirvShader& module = parsed(spirv_debug_only);
    // No constants are given, and without optimisation the output has to equal the input in every
    // word, debug instructions included.
    const Specialized kept = specialize(module, {}, false);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.words, words);
    const Specialized packed = specialize(module, {}, true);
    ASSERT_TRUE(packed.ok);
    // Optimising removes every instruction, and the five header words are what a module without
    // any comes down to.
    EXPECT_EQ(packed.words, std::vector<std::uint32_t>(words.begin(), words.begin() + 5));
}

// The optimiser keeps working state per thread. A result from a new thread, which has no earlier
// run behind it, is the reference for a second run on this thread.
TEST_F(SpirvOptimizerTest, SecondRunDependsOnlyOnItsOwnValues) {
    const SpirvShader& module = parsed(spirv_fold_branch);
    const auto second = constantValues({{0, 0}, {4, 4}});
    std::vector<std::uint32_t> fresh;
    // Joined at once, so the result is complete before it is read and the two threads never run
    // the optimiser together. If the run fails, the vector stays empty and the check below stops
    // the test.
    std::thread([&] {
        std::vector<std::uint32_t> out;
        if (SpirvOptimizer::run(module, second.data(), 2, out, true)) {
            fresh = out;
        }
    }).join();
    ASSERT_FALSE(fresh.empty());
    // Takes the other arm with other values, so whatever it leaves behind would disturb the next
    // run.
    const Specialized first = specialize(module, constantValues({{0, 1}, {4, 3}}));
    const Specialized again = specialize(module, second);
    ASSERT_TRUE(first.ok && again.ok);
    // The two sets of values have to give different modules; otherwise the comparison below could
    // not tell a stale result from a right one.
    EXPECT_NE(first.words, again.words);
    EXPECT_EQ(again.words, fresh);
}

// The patched modules still parse, so each error comes from the specialisation. It has to return
// false and print exactly one message.
TEST_F(SpirvOptimizerTest, FailuresPrintTheirMessage) {
    struct Case {
        const char* name;
        std::uint32_t patchedOpcode; // for the first specialisation constant, 0 none
        bool shortConstant;
        std::vector<SpirvSpecConstant> constants;
        std::string message;
    };
    const Case cases[] = {
        {"not a specialisation constant", kOpConstant, false, constantValues({{0, 1}}), "Optimization error. Can't patch opCode 43.\n"},
        {"too few words", 0, true, constantValues({{0, 1}}), "Optimization error. Specialization constant has less words than expected.\n"},
        {"two values for one word", 0, false, {{0, {1, 2}}},
            "Optimization error. Value count for specialization constant 0 differs from the expected size.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words = moduleWords(spirv_binary_op);
        const std::uint32_t constant = findOp(words, kOpSpecConstant);
        ASSERT_NE(constant, spirvNone);
        if (c.patchedOpcode != 0) {
            // The SpecId decoration still points at this instruction, so the optimiser finds a
            // plain constant where it expects one it can specialise.
            words[constant] = (words[constant] & 0xFFFF0000u) | c.patchedOpcode;
        }
        if (c.shortConstant) {
            // Three words, its value word turned into a one-word OpExtension.
            words[constant] = (3u << 16) | kOpSpecConstant;
            // The shortened constant and this one-word instruction together fill the original 4
            // words, so everything after them is still read from the right offset.
            words[constant + 3] = (1u << 16) | 10u;
        }
        ASSERT_TRUE(parseCapturing(shader, words).ok);
        const Specialized out = specialize(shader, c.constants);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.messages, c.message);
    }
    // Parsing accepts a phi with no label before it; the error appears only when the module is
    // specialised, even without optimisation.
    const SpirvShader& noLabel = parsed(spirv_phi_no_label);
    const Specialized out = specialize(noLabel, {}, false);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.messages, "Unable to find a label before OpPhi.\n");
}

TEST_F(SpirvOptimizerTest, UndeclaredSpecIdIsIgnored) {
    const SpirvShader& module = parsed(spirv_fold_switch);
    // An undeclared SpecId can fall beyond the end of the table or on an entry without a constant.
    // Both have to be skipped silently, while the value 2 for SpecId 0 still selects label 30.
    const Specialized out = specialize(module, constantValues({{0, 2}, {3, 9}, {40, 1}}));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.messages, "");
    EXPECT_NE(findDefinition(out.words, 30), spirvNone);
}

} // namespace
} // namespace Ostrel

namespace Ostrel {
namespace {

// A build takes the vertex module by the key's flat colour and the pixel
// module by it and by multisampling: changing the antialiasing switches the
// pixel module of every later build.
TEST(SpirvRasterModulesTest, FlatColourAndMultisamplingChooseTheModules) {
    // The modules belong to this test through the pointer, and the addresses compared below are
    // those of its arrays.
    const std::shared_ptr<SpirvRasterModules> modules = setupSpirvRasterModules(false);
    for (int noFlat = 0; noFlat < 2; noFlat++) {
        for (const std::uint32_t samples : {1u, 2u, 4u}) {
            ShaderKey key;
            // Bit 3 of the flags is the first index of both module arrays: 0 selects entry 0 and 8
            // selects entry 1.
            key.flags = noFlat != 0 ? 1u << 3 : 0u;
            vantil::RenderMultisampling multisampling;
            multisampling.sampleCount = samples;
            const SpirvRasterModulePair pair = selectSpirvRasterModules(*modules, key, multisampling);
            EXPECT_EQ(pair.vertex, &modules->vertex[noFlat]);
            // Two and four samples share a module, since only the step from one sample to more
            // matters. Comparing addresses shows which entry was chosen, even if two modules had
            // equal contents.
            EXPECT_EQ(pair.pixel, &modules->pixel[noFlat][samples >= 2 ? 1 : 0]) << noFlat << " " << samples;
            EXPECT_TRUE(pair.parsed);
        }
    }
    // The four pixel modules differ.
    EXPECT_NE(modules->pixel[0][0].wordCount, modules->pixel[0][1].wordCount);
    // The lengths are compared as a cheap sign of different contents, once across multisampling
    // and once across the flat colour index.
    EXPECT_NE(modules->pixel[0][0].wordCount, modules->pixel[1][0].wordCount);
    // Marks only one pixel module as not parsed. The pair has to report failure although its
    // vertex module is good, so both halves count. This changes the modules and therefore comes
    // last.
    modules->pixelParsed[1][1] = false;
    vantil::RenderMultisampling four;
    four.sampleCount = 4;
    ShaderKey smooth;
    smooth.flags = 1u << 3;
    EXPECT_FALSE(selectSpirvRasterModules(*modules, smooth, four).parsed);
}

// Random keys (a fixed seed) specialise the embedded raster modules of both
// device kinds into modules the validator accepts, with the scalar block
// layout the raster programs use.
TEST(SpirvRasterModulesTest, RandomKeysSpecialiseIntoValidModules) {
    // The start value must not be zero, because shifts and exclusive ors would then give zero for
    // ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Each call advances the shared state and returns 32 bits from its middle. The sequence is the
    // same on every run, so a failing key comes up again.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    };
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    std::string errors;
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) { errors += message; });
    spvtools::ValidatorOptions options;
    options.SetScalarBlockLayout(true);
    // The generator is not restarted between the two kinds of device, so each is tried with its
    // own hundred keys.
    for (const bool descriptorIndexing : {false, true}) {
        const std::shared_ptr<SpirvRasterModules> modules = setupSpirvRasterModules(descriptorIndexing);
        for (int noFlat = 0; noFlat < 2; noFlat++) {
            EXPECT_TRUE(modules->vertexParsed[noFlat]);
            for (int ms = 0; ms < 2; ms++) {
                EXPECT_TRUE(modules->pixelParsed[noFlat][ms]);
            }
        }
        // The same two vectors receive every result, so a run has to replace what the previous key
        // left in them.
        std::vector<std::uint32_t> vertexWords;
        std::vector<std::uint32_t> pixelWords;
        // The render parameters reach every test of the uber program as SSA
        // values, so a key keeps only its own paths: the all-zero key (one
        // cycle, one combiner input, no blending) keeps less than a third of
        // the module. A parameter read through a variable or a struct copy
        // would stay unknown and leave nearly every path in.
        const std::vector<SpirvSpecConstant> zero = spirvSpecConstants(ShaderKey {});
        // The count is passed by hand and has to match the list: five constants, as many as the
        // key words filled in below.
        ASSERT_TRUE(SpirvOptimizer::run(modules->pixel[0][0], zero.data(), 5, pixelWords, true));
        EXPECT_LT(pixelWords.size(), modules->pixel[0][0].wordCount / 3);
        for (int k = 0; k < 100; k++) {
            ShaderKey key;
            // Five draws per key in a fixed order. Adding one or moving it changes all keys that
            // follow.
            key.ccL = next();
            key.ccH = next();
            key.omL = next();
            key.omH = next();
            key.flags = next();
            const std::vector<SpirvSpecConstant> constants = spirvSpecConstants(key);
            // The modules have to be picked by the same flag bit that goes into the constants, as
            // the selection above does; otherwise a module would be specialised with a key it is
            // not used for.
            const int noFlat = (key.flags >> 3) & 1;
            // Alternates with the loop counter and not with the key, so each kind of pixel module
            // gets fifty keys.
            const int ms = k & 1;
            // Prints the whole key, so that a failure can be repeated with that key alone.
            SCOPED_TRACE(testing::Message() << "key " << key.ccL << " " << key.ccH << " " << key.omL << " " << key.omH << " " << key.flags
                                            << (descriptorIndexing ? " unbounded" : " bounded"));
            ASSERT_TRUE(SpirvOptimizer::run(modules->vertex[noFlat], constants.data(), 5, vertexWords, true));
            ASSERT_TRUE(SpirvOptimizer::run(modules->pixel[noFlat][ms], constants.data(), 5, pixelWords, true));
            // Even a random key has to leave something out, so an output as long as the input
            // means that nothing was specialised.
            EXPECT_LT(pixelWords.size(), modules->pixel[noFlat][ms].wordCount);
            // Cleared before each validation, so the text shown belongs to the module that failed.
            errors.clear();
            EXPECT_TRUE(tools.Validate(vertexWords.data(), vertexWords.size(), options)) << errors;
            errors.clear();
            EXPECT_TRUE(tools.Validate(pixelWords.data(), pixelWords.size(), options)) << errors;
        }
    }
}

} // namespace
} // namespace Ostrel
