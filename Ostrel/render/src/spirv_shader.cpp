/*
 * Turns a SPIR-V module into a dependency graph and a sorted instruction order. A first pass over
 * the words records where each instruction starts and which instruction defines each id. A second
 * pass checks each opcode and its ids and links instructions with edges, and a topological sort
 * then assigns levels and fills the final order. The passes share index-based tables, with
 * spirvNone marking an absent entry, and must run in that sequence because each reads what the one
 * before it stored. The free functions describe opcodes: their names, support, results and the
 * words that hold ids.
 */
#include "ostrel/render/spirv_shader.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "ostrel_spirv/spirv_opcode_names.h"
#include "spirv_ops.h"

namespace Ostrel {

namespace {

using spv::Op;

// The instructions the raster modules use; any other fails the parse.
constexpr Op spirvSupportedOps[] = {Op::OpUndef, Op::OpSource, Op::OpName, Op::OpMemberName, Op::OpExtension, Op::OpExtInstImport,
    Op::OpExtInst, Op::OpMemoryModel, Op::OpEntryPoint, Op::OpExecutionMode, Op::OpCapability, Op::OpTypeVoid, Op::OpTypeBool,
    Op::OpTypeInt, Op::OpTypeFloat, Op::OpTypeVector, Op::OpTypeMatrix, Op::OpTypeImage, Op::OpTypeSampler, Op::OpTypeSampledImage,
    Op::OpTypeArray, Op::OpTypeRuntimeArray, Op::OpTypeStruct, Op::OpTypePointer, Op::OpTypeFunction, Op::OpConstantTrue,
    Op::OpConstantFalse, Op::OpConstant, Op::OpConstantComposite, Op::OpConstantNull, Op::OpSpecConstant, Op::OpFunction,
    Op::OpFunctionParameter, Op::OpFunctionEnd, Op::OpFunctionCall, Op::OpVariable, Op::OpLoad, Op::OpStore, Op::OpAccessChain,
    Op::OpDecorate, Op::OpMemberDecorate, Op::OpVectorShuffle, Op::OpCompositeConstruct, Op::OpCompositeExtract, Op::OpCompositeInsert,
    Op::OpCopyObject, Op::OpTranspose, Op::OpSampledImage, Op::OpImageSampleImplicitLod, Op::OpImageSampleExplicitLod,
    Op::OpImageSampleDrefImplicitLod, Op::OpImageSampleDrefExplicitLod, Op::OpImageSampleProjImplicitLod, Op::OpImageSampleProjExplicitLod,
    Op::OpImageSampleProjDrefImplicitLod, Op::OpImageSampleProjDrefExplicitLod, Op::OpImageFetch, Op::OpImageGather, Op::OpImageDrefGather,
    Op::OpImageRead, Op::OpImageWrite, Op::OpImage, Op::OpImageQuerySizeLod, Op::OpImageQueryLevels, Op::OpConvertFToU, Op::OpConvertFToS,
    Op::OpConvertSToF, Op::OpConvertUToF, Op::OpBitcast, Op::OpSNegate, Op::OpFNegate, Op::OpIAdd, Op::OpFAdd, Op::OpISub, Op::OpFSub,
    Op::OpIMul, Op::OpFMul, Op::OpUDiv, Op::OpSDiv, Op::OpFDiv, Op::OpUMod, Op::OpSRem, Op::OpSMod, Op::OpFRem, Op::OpFMod,
    Op::OpVectorTimesScalar, Op::OpMatrixTimesScalar, Op::OpVectorTimesMatrix, Op::OpMatrixTimesVector, Op::OpMatrixTimesMatrix,
    Op::OpOuterProduct, Op::OpDot, Op::OpIAddCarry, Op::OpISubBorrow, Op::OpUMulExtended, Op::OpSMulExtended, Op::OpAny, Op::OpAll,
    Op::OpLogicalEqual, Op::OpLogicalNotEqual, Op::OpLogicalOr, Op::OpLogicalAnd, Op::OpLogicalNot, Op::OpSelect, Op::OpIEqual,
    Op::OpINotEqual, Op::OpUGreaterThan, Op::OpSGreaterThan, Op::OpUGreaterThanEqual, Op::OpSGreaterThanEqual, Op::OpULessThan,
    Op::OpSLessThan, Op::OpULessThanEqual, Op::OpSLessThanEqual, Op::OpFOrdEqual, Op::OpFUnordEqual, Op::OpFOrdNotEqual,
    Op::OpFUnordNotEqual, Op::OpFOrdLessThan, Op::OpFUnordLessThan, Op::OpFOrdGreaterThan, Op::OpFUnordGreaterThan, Op::OpFOrdLessThanEqual,
    Op::OpFUnordLessThanEqual, Op::OpFOrdGreaterThanEqual, Op::OpFUnordGreaterThanEqual, Op::OpShiftRightLogical,
    Op::OpShiftRightArithmetic, Op::OpShiftLeftLogical, Op::OpBitwiseOr, Op::OpBitwiseXor, Op::OpBitwiseAnd, Op::OpNot,
    Op::OpBitFieldInsert, Op::OpBitFieldSExtract, Op::OpBitFieldUExtract, Op::OpBitReverse, Op::OpBitCount, Op::OpDPdx, Op::OpDPdy,
    Op::OpFwidth, Op::OpPhi, Op::OpLoopMerge, Op::OpSelectionMerge, Op::OpLabel, Op::OpBranch, Op::OpBranchConditional, Op::OpSwitch,
    Op::OpKill, Op::OpReturn, Op::OpReturnValue, Op::OpUnreachable, Op::OpCopyLogical};
// The count is spelled out so that an entry dropped or added by accident stops the build. A
// deliberate change to the list has to change this number too. The order of the entries does not
// matter, since the lookup is a linear search.
static_assert(std::size(spirvSupportedOps) == 153);

// Both ends are included. This relies on the fixed numbering of SPIR-V opcodes, where related
// instructions have neighbouring values.
bool spirvOpBetween(std::uint32_t opcode, Op first, Op last) {
    return opcode >= spirv_ops::code(first) && opcode <= spirv_ops::code(last);
}

} // namespace

// Says which words of an instruction hold ids. The values are, in order: the first id word, how
// many ids follow, the step between them, the position of one operand that is not an id (counted
// from the first id word, spirvNone if there is none), and whether that operand is a string of
// variable length. Word 0 is the opcode word. Labels named by branches and merges, and the parents
// of a phi, are left out here because processInstructions links them separately.
SpirvOperandLayout spirvOperandLayout(std::uint32_t opcode) {
    const auto op = static_cast<Op>(opcode);
    constexpr std::uint32_t all = spirvAllOperands;
    switch (op) {
    case Op::OpExtInst:
        // Word 3 is the instruction set id. Position 1 after it, word 4, is the literal
        // instruction number and must not be read as an id; the arguments from word 5 on are ids
        // again.
        return {3, all, 1, 1, false};
    case Op::OpEntryPoint:
        // Word 2 is the function id and the name starts at word 3. The name takes as many words as
        // its text needs, so the interface ids after it have no fixed position.
        return {2, all, 1, 1, true};
    case Op::OpExecutionMode:
    case Op::OpDecorate:
    case Op::OpMemberDecorate:
    case Op::OpBranchConditional:
    case Op::OpSwitch:
    case Op::OpReturnValue:
        // Word 1 is the one id taken here: the target, condition, selector or returned value. What
        // follows it is literals, or labels that are handled as control flow.
        return {1, 1, 1, spirvNone, false};
    case Op::OpTypeVector:
    case Op::OpTypeImage:
    case Op::OpTypeSampledImage:
    case Op::OpTypeRuntimeArray:
        return {2, 1, 1, spirvNone, false};
    case Op::OpTypeArray:
        return {2, 2, 1, spirvNone, false};
    case Op::OpTypeStruct:
    case Op::OpTypeFunction:
        return {2, all, 1, spirvNone, false};
    case Op::OpTypePointer:
    case Op::OpLoad:
    case Op::OpCompositeExtract:
    case Op::OpCopyObject:
    case Op::OpTranspose:
    case Op::OpImage:
    case Op::OpImageQueryLevels:
    case Op::OpConvertFToU:
    case Op::OpConvertFToS:
    case Op::OpConvertSToF:
    case Op::OpConvertUToF:
    case Op::OpBitcast:
    case Op::OpSNegate:
    case Op::OpFNegate:
    case Op::OpAny:
    case Op::OpAll:
    case Op::OpLogicalNot:
    case Op::OpNot:
    case Op::OpBitReverse:
    case Op::OpBitCount:
    case Op::OpDPdx:
    case Op::OpDPdy:
    case Op::OpFwidth:
    case Op::OpCopyLogical:
        return {3, 1, 1, spirvNone, false};
    case Op::OpConstantComposite:
    case Op::OpFunctionCall:
    case Op::OpAccessChain:
    case Op::OpCompositeConstruct:
        return {3, all, 1, spirvNone, false};
    case Op::OpFunction:
    case Op::OpVariable:
        // Word 3 is a literal, the function control or storage class. Word 4 is the function type
        // for OpFunction and the optional initializer for OpVariable.
        return {4, 1, 1, spirvNone, false};
    case Op::OpStore:
        return {1, 2, 1, spirvNone, false};
    case Op::OpVectorShuffle:
    case Op::OpCompositeInsert:
    case Op::OpSampledImage:
    case Op::OpImageQuerySizeLod:
        return {3, 2, 1, spirvNone, false};
    case Op::OpImageSampleImplicitLod:
    case Op::OpImageSampleExplicitLod:
    case Op::OpImageSampleProjImplicitLod:
    case Op::OpImageSampleProjExplicitLod:
    case Op::OpImageFetch:
    case Op::OpImageRead:
        // The image operand mask sits at position 2, word 3 + 2 = 5. It is a bit mask, so reading
        // it as an id would create a false dependency; the words after it are ids.
        return {3, all, 1, 2, false};
    case Op::OpImageSampleDrefImplicitLod:
    case Op::OpImageSampleDrefExplicitLod:
    case Op::OpImageSampleProjDrefImplicitLod:
    case Op::OpImageSampleProjDrefExplicitLod:
    case Op::OpImageGather:
    case Op::OpImageDrefGather:
        // One more id, the depth reference or gather component, comes before the mask and moves it
        // to word 3 + 3 = 6.
        return {3, all, 1, 3, false};
    case Op::OpImageWrite:
        // There is no result type or result id, so the ids start at word 1: image, coordinate and
        // texel, with the mask at word 1 + 3 = 4.
        return {1, all, 1, 3, false};
    case Op::OpSelect:
    case Op::OpBitFieldSExtract:
    case Op::OpBitFieldUExtract:
        return {3, 3, 1, spirvNone, false};
    case Op::OpBitFieldInsert:
        return {3, 4, 1, spirvNone, false};
    case Op::OpPhi:
        // A phi holds pairs of value and parent label from word 3 on. A step of 2 picks the values
        // at words 3, 5, 7 and leaves the parents between them to processInstructions.
        return {3, all, 2, spirvNone, false};
    default:
        break;
    }
    // The two-operand arithmetic, logical, comparison, shift and bitwise
    // ranges.
    if (spirvOpBetween(opcode, Op::OpIAdd, Op::OpSMulExtended) || spirvOpBetween(opcode, Op::OpLogicalEqual, Op::OpLogicalAnd) ||
        spirvOpBetween(opcode, Op::OpIEqual, Op::OpFUnordGreaterThanEqual) ||
        spirvOpBetween(opcode, Op::OpShiftRightLogical, Op::OpBitwiseAnd)) {
        return {3, 2, 1, spirvNone, false};
    }
    // A count of 0 gives the caller no operand to visit. A newly supported opcode that takes ids
    // needs a case above, or its dependencies get no edges and the sort cannot respect them.
    return {0, 0, 1, spirvNone, false};
}

// The binary search needs the name table sorted by ascending opcode. lower_bound stops at the
// first entry that is not smaller, so a gap in the table lands on a different opcode and the
// equality test turns that into "Unknown".
const char* spirvOpcodeName(std::uint32_t opcode) {
    const auto& table = spirv_names::spirvOpcodeNameTable;
    const auto* found = std::lower_bound(std::begin(table), std::end(table), opcode,
        [](const spirv_names::OpcodeName& entry, std::uint32_t value) { return entry.opcode < value; });
    if (found == std::end(table) || found->opcode != opcode) {
        return "Unknown";
    }
    return found->name;
}

bool spirvOpcodeSupported(std::uint32_t opcode) {
    return std::find(std::begin(spirvSupportedOps), std::end(spirvSupportedOps), static_cast<Op>(opcode)) != std::end(spirvSupportedOps);
}

// Works for opcodes outside the supported list as well, which matters because parseWords calls it
// before support has been checked.
void spirvResultAndType(std::uint32_t opcode, bool& hasResult, bool& hasResultType) {
    spv::HasResultAndType(static_cast<Op>(opcode), &hasResult, &hasResultType);
}

// Resets the state of an earlier parse, so one object can be used for several modules. The words
// are not copied: the shader keeps the caller's pointer, and the stored word indices mean
// something only while that memory stays alive and unchanged. The first step that fails ends the
// chain, and the tables then keep whatever was filled up to that point.
bool SpirvShader::parse(const std::uint32_t* moduleWords, std::size_t byteSize) {
    instructions.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    edges.clear();
    inDegrees.clear();
    outDegrees.clear();
    order.clear();
    switchConstant = spirvNone;
    hasSwitch = false;
    words = moduleWords;
    wordCount = 0;
    return parseWords(byteSize) && processInstructions() && sortInstructions();
}

bool SpirvShader::parseWords(std::size_t byteSize) {
    // Division drops trailing bytes that do not make up a whole word. The size test below asks for
    // 20 bytes, the five header words, before any of them is read.
    wordCount = static_cast<std::uint32_t>(byteSize / 4);
    if (byteSize < 20) {
        std::fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    if (words[0] != 0x07230203u) {
        std::fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    // The version holds major and minor in separate bytes, so 0x10600 is 1.6 and still passes,
    // while 0x10601 is the first value refused.
    if (words[1] >= 0x10601u) {
        std::fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n", 0x10600u);
        return false;
    }
    // The header promises that ids are smaller than this bound, so results can be a plain array
    // indexed by id. For the two reserve calls it is just an estimate of the size.
    const std::uint32_t idBound = words[3];
    instructions.reserve(idBound);
    edges.reserve(idBound);
    results.assign(idBound, spirvNone);
    for (std::uint32_t w = 5; w < wordCount;) {
        const std::uint32_t op = words[w];
        const std::uint32_t opcode = op & 0xFFFFu;
        const std::uint32_t count = op >> 16;
        bool hasResult = false;
        bool hasResultType = false;
        spirvResultAndType(opcode, hasResult, hasResultType);
        const auto index = static_cast<std::uint32_t>(instructions.size());
        if (hasResult) {
            // The result id comes after the result type if there is one: word 2 with a type, word
            // 1 without. A position past the end of the module is not read and yields spirvNone
            // instead.
            const std::uint32_t idWord = w + (hasResultType ? 2 : 1);
            const std::uint32_t id = idWord < wordCount ? words[idWord] : spirvNone;
            if (id >= idBound) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", id);
                return false;
            }
            // Definitions are all recorded before any operand is resolved, so that the second pass
            // can follow references to later instructions, such as a branch to a label further
            // down. If an id is defined twice, the later instruction wins.
            results[id] = index;
        }
        if (opcode == spirv_ops::Decorate || opcode == spirv_ops::MemberDecorate) {
            decorations.push_back(index);
        } else if (opcode == spirv_ops::Phi) {
            phis.push_back(index);
        }
        instructions.push_back({w, spirvNone});
        // A word count of 0 is malformed; step one word so the walk ends.
        w += count == 0 ? 1 : count;
    }
    return true;
}

// Puts the edge at the head of the source's linked list, so walking a list visits the newest edge
// first. An edge means that `from` has to come before `to` in the sorted order. Links are indices
// and not pointers, so they stay valid when the edges vector grows.
void SpirvShader::addEdge(std::uint32_t from, std::uint32_t to) {
    const auto edge = static_cast<std::uint32_t>(edges.size());
    edges.push_back({to, instructions[from].firstEdge});
    instructions[from].firstEdge = edge;
}

// Builds the graph and stops at the first unsupported opcode or unresolved id. Types and operands
// point from their definition to the user, while branches and merges point from themselves to the
// labels they name, which places a block's label after the jump to it.
bool SpirvShader::processInstructions() {
    const auto resultCount = static_cast<std::uint32_t>(results.size());
    auto defined = [&](std::uint32_t id) { return id < resultCount && results[id] != spirvNone; };
    for (std::uint32_t i = 0; i < instructions.size(); i++) {
        const std::uint32_t* inst = words + instructions[i].wordIndex;
        const std::uint32_t opcode = inst[0] & 0xFFFFu;
        // Limits the instruction's own word count to what is left of the module. An instruction at
        // word 98 of 100 that claims 5 words is handled as having 2, so the operand loops end with
        // the module.
        const std::uint32_t count = std::min(inst[0] >> 16, wordCount - instructions[i].wordIndex);
        if (!spirvOpcodeSupported(opcode)) {
            std::fprintf(stderr, "%s is not supported yet.\n", spirvOpcodeName(opcode));
            return false;
        }
        bool hasResult = false;
        bool hasResultType = false;
        spirvResultAndType(opcode, hasResult, hasResultType);
        if (hasResultType) {
            const std::uint32_t type = inst[1];
            if (type >= resultCount) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Type ID: %u.\n", type);
                return false;
            }
            if (results[type] == spirvNone) {
                std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", type);
                return false;
            }
            addEdge(results[type], i);
            // Remembers the id, not the instruction index, of the first OpConstant with an integer
            // type. Specialization constants have another opcode and do not qualify.
            if (opcode == spirv_ops::Constant && switchConstant == spirvNone && opcodeOf(results[type]) == spirv_ops::TypeInt) {
                switchConstant = inst[2];
            }
        }
        // The visitor cannot break out of the iteration, so after the first bad id this flag turns
        // the remaining calls into no-ops and the failure is returned afterwards.
        bool operandsValid = true;
        forEachSpirvIdOperand(inst, count, [&](std::uint32_t w) {
            if (!operandsValid) {
                return;
            }
            const std::uint32_t id = inst[w];
            if (id >= resultCount) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", id);
                operandsValid = false;
            } else if (results[id] == spirvNone) {
                std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
                operandsValid = false;
            } else {
                addEdge(results[id], i);
            }
        });
        if (!operandsValid) {
            return false;
        }
        if (opcode == spirv_ops::Phi) {
            // Parents are at words 4, 6 and so on. A phi of 7 words has its values at 3 and 5 and
            // its parents at 4 and 6, and it gets an edge from each of the four.
            for (std::uint32_t w = 4; w < count; w += 2) {
                if (!defined(inst[w])) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", inst[w]);
                    return false;
                }
                addEdge(results[inst[w]], i);
            }
        }
        bool labelsValid = true;
        const bool branchOrMerge = spirv_ops::forEachNamedLabel(inst, count, [&](std::uint32_t w) {
            if (!labelsValid) {
                return;
            }
            if (!defined(inst[w])) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", inst[w]);
                labelsValid = false;
                return;
            }
            addEdge(i, results[inst[w]]);
        });
        if (!labelsValid) {
            return false;
        }
        if (branchOrMerge && opcode == spirv_ops::Switch) {
            hasSwitch = true;
        }
        // The specialization number is in word 3, so more than 3 words are needed before it can be
        // read.
        if (opcode == spirv_ops::Decorate && count > 3 && inst[2] == spirv_ops::DecorationSpecId) {
            if (!defined(inst[1])) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", inst[1]);
                return false;
            }
            const std::uint32_t specId = inst[3];
            // The table is indexed by specialization number: number 5 in an empty table grows it
            // to 6 entries, and the gaps keep default values. Widening before adding 1 keeps the
            // largest 32-bit number from wrapping to 0. A number used again replaces the earlier
            // entry.
            if (specializations.size() <= specId) {
                specializations.resize(std::size_t(specId) + 1);
            }
            specializations[specId] = {results[inst[1]], i};
        }
    }
    // Tested after the loop, when every instruction has been seen, so the result does not depend
    // on whether the constant or the switch comes first.
    if (hasSwitch && switchConstant == spirvNone) {
        std::fprintf(stderr,
            "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
            "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Orders the instructions so that each one comes after everything it depends on. A module with a
// header and no instructions gives an empty order and succeeds.
bool SpirvShader::sortInstructions() {
    const auto count = static_cast<std::uint32_t>(instructions.size());
    inDegrees.assign(count, 0);
    outDegrees.assign(count, 0);
    for (std::uint32_t i = 0; i < count; i++) {
        for (std::uint32_t e = instructions[i].firstEdge; e != spirvNone; e = edges[e].nextEdge) {
            // Parallel edges are counted separately: adding a value to itself gives two edges from
            // that value. The loop below also subtracts once per edge, so the counts still reach
            // 0.
            outDegrees[i]++;
            inDegrees[edges[e].target]++;
        }
    }
    // The sort counts down on a copy, which leaves the member inDegrees with the full counts.
    std::vector<std::uint32_t> remaining = inDegrees;
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> provisional;
    provisional.reserve(count);
    for (std::uint32_t i = 0; i < count; i++) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        provisional.push_back(i);
        for (std::uint32_t e = instructions[i].firstEdge; e != spirvNone; e = edges[e].nextEdge) {
            if (--remaining[edges[e].target] == 0) {
                stack.push_back(edges[e].target);
            }
        }
    }
    // Instructions on a cycle, and those that depend on one, never reach a count of 0 and are
    // missing here. A loop counter does this: its phi needs the incremented value, which in turn
    // needs the phi.
    if (provisional.size() < count) {
        std::fprintf(stderr,
            "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
            "from loop operations).\n");
        return false;
    }
    // A level is the length of the longest path leading to an instruction. With an integer type at
    // level 0, a constant of that type is at 1, and an addition using both is at max(0 + 1, 1 + 1)
    // = 2. Walking in provisional order ensures that a level is final before it is passed on.
    std::vector<std::uint32_t> levels(count, 0);
    for (const std::uint32_t i : provisional) {
        for (std::uint32_t e = instructions[i].firstEdge; e != spirvNone; e = edges[e].nextEdge) {
            levels[edges[e].target] = std::max(levels[edges[e].target], levels[i] + 1);
        }
    }
    order.resize(count);
    for (std::uint32_t i = 0; i < count; i++) {
        order[i] = i;
    }
    // Edges lead to strictly higher levels, so sorting by level keeps dependencies first.
    // Stability leaves instructions of equal level in module order, so the result does not depend
    // on the order in which the stack was emptied.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return levels[a] < levels[b]; });
    return true;
}

} // namespace Ostrel
