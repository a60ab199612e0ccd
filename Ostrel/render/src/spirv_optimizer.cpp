/*
 * Writes specialization constants into a copy of a SPIR-V module and, on request, folds what has
 * become constant. SpirvOptimizer::run patches the copy, then foldInstructions evaluates
 * instructions in shader.order and collapses constant branches, which drops references to blocks
 * and results until unused ones are erased. Phis are then trimmed to the parents that remain, and
 * the live words are packed. The steps share one thread-local OptimizerState, so the other methods
 * work only after run has set its pointers. Erasing just overwrites words, which keeps the parsed
 * word indices valid until packing.
 */
#include "ostrel/render/spirv_optimizer.h"

#include <cstdio>

#include "spirv_ops.h"

namespace Ostrel {

namespace {

using spv::Op;

// Marks words that have been removed. Read as an instruction it has opcode 0xFFFF, which matches
// none of the opcodes tested here, so a scan by opcode passes over erased instructions.
constexpr std::uint32_t optimizerErased = 0xFFFFFFFFu;
constexpr std::uint32_t resultUnsolved = 0;
constexpr std::uint32_t resultConstant = 1;
constexpr std::uint32_t resultVariable = 2;

// The value counts only when the state is constant. Booleans are held as 0 or 1.
struct OptimizerResult {
    std::uint32_t state = resultUnsolved;
    std::uint32_t value = 0;
};

// One per thread, kept between runs so that later runs allocate nothing.
struct OptimizerState {
    const SpirvShader* shader = nullptr;
    std::vector<std::uint32_t>* output = nullptr;
    // Indexed by result id, whereas the two count arrays below are indexed by the instruction that
    // defines the id. Use definition() to get from one to the other.
    std::vector<OptimizerResult> resultStates;
    // References to a label still held by branches and merges; the block goes when this reaches
    // zero. userCounts does the same for uses of a result.
    std::vector<std::uint32_t> dependencyCounts;
    std::vector<std::uint32_t> userCounts;
    std::vector<std::uint32_t> idWorklist;
    std::vector<std::uint32_t> labelWorklist;
    std::vector<std::uint32_t> branchWorklist;
    std::vector<std::uint32_t> phiWorklist;

    std::uint32_t* at(std::uint32_t instruction) { return output->data() + shader->instructions[instruction].wordIndex; }
    bool erased(std::uint32_t instruction) { return *at(instruction) == optimizerErased; }
    std::uint32_t opcode(std::uint32_t instruction) { return *at(instruction) & 0xFFFFu; }
    std::uint32_t wordCount(std::uint32_t instruction) { return *at(instruction) >> 16; }
    void erase(std::uint32_t instruction) {
        std::uint32_t* words = at(instruction);
        if (words[0] == optimizerErased) {
            return;
        }
        // Read before the loop, because the first pass overwrites the word that holds the count.
        const std::uint32_t count = wordCount(instruction);
        for (std::uint32_t w = 0; w < count; w++) {
            words[w] = optimizerErased;
        }
    }
    // Gives spirvNone for an id outside the table, so callers test for that before using the
    // index.
    std::uint32_t definition(std::uint32_t id) const { return id < shader->results.size() ? shader->results[id] : spirvNone; }
};

thread_local OptimizerState optimizerState;

bool isBlockTerminator(std::uint32_t opcode) {
    switch (static_cast<Op>(opcode)) {
    case Op::OpBranch:
    case Op::OpBranchConditional:
    case Op::OpSwitch:
    case Op::OpKill:
    case Op::OpReturn:
    case Op::OpReturnValue:
    case Op::OpUnreachable:
        return true;
    default:
        return false;
    }
}

// The value of an instruction whose operands are all constant; anything the
// table does not list is variable.
OptimizerResult evaluateInstruction(OptimizerState& s, std::uint32_t instruction) {
    const std::uint32_t* w = s.at(instruction);
    const auto op = static_cast<Op>(w[0] & 0xFFFFu);
    auto value = [&](std::uint32_t word) { return s.resultStates[w[word]].value; };
    auto constant = [](std::uint32_t v) { return OptimizerResult {resultConstant, v}; };
    auto truth = [](bool b) { return OptimizerResult {resultConstant, b ? 1u : 0u}; };
    const OptimizerResult variable {resultVariable, 0};
    switch (op) {
    case Op::OpConstantTrue:
        return constant(1);
    case Op::OpConstantFalse:
        return constant(0);
    case Op::OpConstant: {
        const std::uint32_t type = s.definition(w[1]);
        // Only 32-bit integer constants are tracked. Floats and other widths become variable,
        // which keeps everything computed from them unfolded.
        if (type != spirvNone && s.opcode(type) == spirv_ops::TypeInt && s.at(type)[2] == 32) {
            return constant(w[3]);
        }
        return variable;
    }
    case Op::OpBitcast:
        return constant(value(3));
    case Op::OpNot:
        return constant(~value(3));
    case Op::OpLogicalNot:
        return truth(value(3) == 0);
    case Op::OpSelect:
        // Both choices are constant at this point, so the chosen operand's result can be passed on
        // whole.
        return s.resultStates[value(3) != 0 ? w[4] : w[5]];
    default:
        break;
    }
    // The check comes before the operands are read, since words 3 and 4 of another instruction may
    // be missing or may not be ids. The opcode ranges also take in float operations such as
    // OpFAdd, which lies between OpIAdd and OpISub; those end in the default of the switch below.
    const bool twoOperands = (op >= Op::OpIAdd && op <= Op::OpSDiv) || (op >= Op::OpLogicalEqual && op <= Op::OpLogicalAnd) ||
        (op >= Op::OpIEqual && op <= Op::OpSLessThanEqual) || (op >= Op::OpShiftRightLogical && op <= Op::OpBitwiseAnd);
    if (!twoOperands || (w[0] >> 16) < 5) {
        return variable;
    }
    const std::uint32_t a = value(3);
    const std::uint32_t b = value(4);
    const auto sa = static_cast<std::int32_t>(a);
    const auto sb = static_cast<std::int32_t>(b);
    switch (op) {
    case Op::OpIAdd:
        return constant(a + b);
    case Op::OpISub:
        return constant(a - b);
    case Op::OpIMul:
        return constant(a * b);
    case Op::OpUDiv:
        return b == 0 ? variable : constant(a / b);
    case Op::OpSDiv:
        // Division by zero and INT32_MIN / -1 have no defined result in C++, so they are left for
        // the shader to compute.
        if (b == 0 || (sa == INT32_MIN && sb == -1)) {
            return variable;
        }
        return constant(static_cast<std::uint32_t>(sa / sb));
    case Op::OpIEqual:
        return truth(a == b);
    case Op::OpINotEqual:
        return truth(a != b);
    case Op::OpUGreaterThan:
        return truth(a > b);
    case Op::OpUGreaterThanEqual:
        return truth(a >= b);
    case Op::OpULessThan:
        return truth(a < b);
    case Op::OpULessThanEqual:
        return truth(a <= b);
    case Op::OpSGreaterThan:
        return truth(sa > sb);
    case Op::OpSGreaterThanEqual:
        return truth(sa >= sb);
    case Op::OpSLessThan:
        return truth(sa < sb);
    case Op::OpSLessThanEqual:
        return truth(sa <= sb);
    case Op::OpLogicalEqual:
        return truth((a != 0) == (b != 0));
    case Op::OpLogicalNotEqual:
        return truth((a != 0) != (b != 0));
    case Op::OpLogicalOr:
        return truth(a != 0 || b != 0);
    case Op::OpLogicalAnd:
        return truth(a != 0 && b != 0);
    case Op::OpShiftRightLogical:
        // The shift is reduced modulo 32 because C++ does not define a shift by the full width or
        // more: a shift of 33 acts as 1.
        return constant(a >> (b % 32));
    case Op::OpShiftRightArithmetic:
        return constant(static_cast<std::uint32_t>(sa >> (b % 32)));
    case Op::OpShiftLeftLogical:
        return constant(a << (b % 32));
    case Op::OpBitwiseOr:
        return constant(a | b);
    case Op::OpBitwiseXor:
        return constant(a ^ b);
    case Op::OpBitwiseAnd:
        return constant(a & b);
    default:
        return variable;
    }
}

// Replaces a conditional branch on a constant by an unconditional one; a
// selection merge right before it (the previous instruction still alive)
// goes too, and its merge block loses that reference.
void foldConditionalBranch(OptimizerState& s, std::uint32_t instruction) {
    // Take a selection merge M and a branch to A if true, else to M, with A ending in a branch to
    // M. M has three references. On a true condition it loses one as the label not taken and one
    // with the merge, and survives through A.
    std::uint32_t* w = s.at(instruction);
    const std::uint32_t condition = w[1];
    const std::uint32_t taken = s.resultStates[condition].value != 0 ? w[2] : w[3];
    const std::uint32_t notTaken = s.resultStates[condition].value != 0 ? w[3] : w[2];
    SpirvOptimizer::removeUnreachableBlocks(notTaken);
    // The instruction before the branch is found by index, never by the
    // word three words back: after an OpLoopMerge that word is an id.
    std::uint32_t start = instruction;
    for (std::uint32_t previous = instruction; previous > 0;) {
        previous--;
        if (s.erased(previous)) {
            continue;
        }
        if (s.opcode(previous) == spirv_ops::SelectionMerge) {
            SpirvOptimizer::removeUnreachableBlocks(s.at(previous)[1]);
            start = previous;
        }
        break;
    }
    std::uint32_t* first = s.at(start);
    std::uint32_t* end = s.at(instruction) + s.wordCount(instruction);
    // Two words are enough for the new branch, and they start at the merge if there was one. The
    // rest up to the end of the old branch is erased, so the old branch's own index then reads as
    // erased.
    first[0] = (2u << 16) | spirv_ops::Branch;
    first[1] = taken;
    for (std::uint32_t* word = first + 2; word < end; word++) {
        *word = optimizerErased;
    }
    // The condition is released last, when the branch no longer names it.
    s.branchWorklist.clear();
    s.branchWorklist.push_back(condition);
    SpirvOptimizer::removeDeadResults(s.branchWorklist);
}

// Keeps a switch on a constant as a switch without cases (its selection
// merge stays valid) whose default is the label taken.
void foldSwitch(OptimizerState& s, std::uint32_t instruction) {
    // Example: default 10, cases 0 to 11 and 1 to 12, selector 1. Labels 11 and 10 lose a
    // reference, and the seven words shrink to three with 12 as the default. If no case matches,
    // the default keeps its reference and remains the target.
    std::uint32_t* w = s.at(instruction);
    const std::uint32_t count = s.wordCount(instruction);
    const std::uint32_t selector = w[1];
    const std::uint32_t selected = s.resultStates[selector].value;
    std::uint32_t target = w[2];
    // The new selector gains its user before any case goes: a case may hold
    // the constant's last other use, and the switch must not be left naming
    // an erased id.
    const std::uint32_t switchConstant = s.shader->switchConstant;
    const std::uint32_t constantDefinition = s.definition(switchConstant);
    if (constantDefinition != spirvNone) {
        s.userCounts[constantDefinition]++;
    }
    if (count > 3) {
        bool matched = false;
        for (std::uint32_t k = 3; k + 1 < count; k += 2) {
            if (w[k] == selected) {
                target = w[k + 1];
                matched = true;
            } else {
                SpirvOptimizer::removeUnreachableBlocks(w[k + 1]);
            }
        }
        if (matched) {
            SpirvOptimizer::removeUnreachableBlocks(w[2]);
        }
    }
    w[0] = (3u << 16) | spirv_ops::Switch;
    w[1] = switchConstant;
    w[2] = target;
    for (std::uint32_t k = 3; k < count; k++) {
        w[k] = optimizerErased;
    }
    s.branchWorklist.clear();
    s.branchWorklist.push_back(selector);
    SpirvOptimizer::removeDeadResults(s.branchWorklist);
}

bool foldInstructions(OptimizerState& s) {
    const SpirvShader& shader = *s.shader;
    // The order must place operands before their users, as each result is computed once from
    // states already stored. An instruction may have been erased by an earlier fold, hence the
    // check.
    for (const std::uint32_t i : shader.order) {
        if (s.erased(i)) {
            continue;
        }
        const std::uint32_t* w = s.at(i);
        const std::uint32_t opcode = w[0] & 0xFFFFu;
        const std::uint32_t count = w[0] >> 16;
        if (opcode == spirv_ops::Phi) {
            // Parents that no longer lead here are dropped first, so that a phi with one live way
            // in can still count as constant.
            if (!SpirvOptimizer::resolvePhi(i)) {
                return false;
            }
            const std::uint32_t* phi = s.at(i);
            const std::uint32_t phiCount = phi[0] >> 16;
            bool variable = false;
            for (std::uint32_t k = 3; k < phiCount; k += 2) {
                variable = variable || s.resultStates[phi[k]].state == resultVariable;
            }
            OptimizerResult result {resultVariable, 0};
            // Five words mean exactly one value and parent pair. With more pairs the phi stays
            // variable, even if all the values are equal constants.
            if (!variable && phiCount == 5) {
                result = s.resultStates[phi[3]];
            }
            s.resultStates[phi[2]] = result;
            continue;
        }
        bool hasResult = false;
        bool hasResultType = false;
        spirvResultAndType(opcode, hasResult, hasResultType);
        if (hasResult) {
            std::uint32_t unsolved = spirvNone;
            bool variable = false;
            forEachSpirvIdOperand(w, count, [&](std::uint32_t word) {
                // The first variable or unsolved operand decides. A variable one settles the
                // result, so an unsolved operand after it is not reported.
                if (unsolved != spirvNone || variable) {
                    return;
                }
                const std::uint32_t state = s.resultStates[w[word]].state;
                if (state == resultUnsolved) {
                    unsolved = w[word];
                } else if (state == resultVariable) {
                    variable = true;
                }
            });
            if (unsolved != spirvNone) {
                std::fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n", unsolved);
                return false;
            }
            // A result type, when present, takes word 1 and moves the result id to word 2.
            const std::uint32_t id = w[hasResultType ? 2 : 1];
            s.resultStates[id] = variable ? OptimizerResult {resultVariable, 0} : evaluateInstruction(s, i);
        } else if (opcode == spirv_ops::BranchConditional) {
            if (s.resultStates[w[1]].state == resultConstant) {
                foldConditionalBranch(s, i);
            }
        } else if (opcode == spirv_ops::Switch) {
            if (s.resultStates[w[1]].state == resultConstant) {
                foldSwitch(s, i);
            }
        }
    }
    return true;
}

} // namespace

// Each entry in the list stands for one lost use, so an id listed twice loses two. When a
// definition has no users left it is erased and its operands join the list, which lets a whole
// chain disappear. The list is empty on return.
void SpirvOptimizer::removeDeadResults(std::vector<std::uint32_t>& ids) {
    OptimizerState& s = optimizerState;
    while (!ids.empty()) {
        const std::uint32_t id = ids.back();
        ids.pop_back();
        const std::uint32_t d = s.definition(id);
        if (d == spirvNone || s.erased(d)) {
            continue;
        }
        if (s.userCounts[d] > 0) {
            s.userCounts[d]--;
        }
        if (s.userCounts[d] != 0) {
            continue;
        }
        const std::uint32_t* w = s.at(d);
        forEachSpirvIdOperand(w, w[0] >> 16, [&](std::uint32_t word) { ids.push_back(w[word]); });
        s.erase(d);
    }
}

// Takes one reference from the label. At zero the block is erased from its label to its
// terminator, and the labels it named lose a reference in turn. The call clears labelWorklist and
// idWorklist, so neither may hold pending work from a caller.
void SpirvOptimizer::removeUnreachableBlocks(std::uint32_t label) {
    OptimizerState& s = optimizerState;
    const auto instructionCount = static_cast<std::uint32_t>(s.shader->instructions.size());
    s.labelWorklist.clear();
    s.idWorklist.clear();
    s.labelWorklist.push_back(label);
    while (!s.labelWorklist.empty()) {
        const std::uint32_t next = s.labelWorklist.back();
        s.labelWorklist.pop_back();
        const std::uint32_t d = s.definition(next);
        if (d == spirvNone || s.dependencyCounts[d] == 0) {
            continue;
        }
        if (--s.dependencyCounts[d] != 0) {
            continue;
        }
        for (std::uint32_t i = d; i < instructionCount; i++) {
            if (s.erased(i)) {
                continue;
            }
            const std::uint32_t* w = s.at(i);
            const std::uint32_t opcode = w[0] & 0xFFFFu;
            const std::uint32_t count = w[0] >> 16;
            spirv_ops::forEachNamedLabel(w, count, [&](std::uint32_t word) { s.labelWorklist.push_back(w[word]); });
            forEachSpirvIdOperand(w, count, [&](std::uint32_t word) { s.idWorklist.push_back(w[word]); });
            s.erase(i);
            if (isBlockTerminator(opcode)) {
                break;
            }
        }
    }
    // Operands are released only after the blocks are gone; those defined inside the erased blocks
    // are then skipped.
    removeDeadResults(s.idWorklist);
}

// Keeps only the pairs whose parent is alive and still branches to the phi's block. With pairs (a,
// P) and (b, Q) and Q erased, the count drops from 7 to 5, words 5 and 6 are erased and b loses a
// user.
bool SpirvOptimizer::resolvePhi(std::uint32_t phiInstruction) {
    OptimizerState& s = optimizerState;
    const auto instructionCount = static_cast<std::uint32_t>(s.shader->instructions.size());
    std::uint32_t blockLabel = spirvNone;
    for (std::uint32_t i = phiInstruction; i >= 1; i--) {
        if (s.opcode(i) == spirv_ops::Label) {
            blockLabel = s.at(i)[1];
            break;
        }
    }
    if (blockLabel == spirvNone) {
        std::fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    std::uint32_t* phi = s.at(phiInstruction);
    const std::uint32_t count = phi[0] >> 16;
    s.phiWorklist.clear();
    std::uint32_t kept = 0;
    for (std::uint32_t k = 3; k + 1 < count; k += 2) {
        const std::uint32_t valueId = phi[k];
        const std::uint32_t parent = phi[k + 1];
        const std::uint32_t d = s.definition(parent);
        bool keep = false;
        if (d != spirvNone && !s.erased(d)) {
            // The first live terminator after the parent's label ends that block, and its targets
            // tell whether the edge still exists.
            for (std::uint32_t i = d; i < instructionCount; i++) {
                if (s.erased(i) || !isBlockTerminator(s.opcode(i))) {
                    continue;
                }
                const std::uint32_t* w = s.at(i);
                const std::uint32_t opcode = w[0] & 0xFFFFu;
                if (opcode == spirv_ops::Branch || opcode == spirv_ops::BranchConditional || opcode == spirv_ops::Switch) {
                    spirv_ops::forEachNamedLabel(w, w[0] >> 16, [&](std::uint32_t word) { keep = keep || w[word] == blockLabel; });
                }
                break;
            }
        }
        if (keep) {
            // Pairs close up in place. kept cannot get ahead of the pair being read, so no unread
            // pair is overwritten.
            phi[3 + 2 * kept] = valueId;
            phi[4 + 2 * kept] = parent;
            kept++;
        } else {
            s.phiWorklist.push_back(valueId);
        }
    }
    const std::uint32_t newCount = 3 + 2 * kept;
    phi[0] = (newCount << 16) | spirv_ops::Phi;
    for (std::uint32_t w = newCount; w < count; w++) {
        phi[w] = optimizerErased;
    }
    removeDeadResults(s.phiWorklist);
    return true;
}

// Leaves the parsed shader untouched and works on the copy in output. On false a message has been
// printed and output holds a partly changed module that must not be used.
bool SpirvOptimizer::run(const SpirvShader& shader, const SpirvSpecConstant* constants, std::uint32_t constantCount,
    std::vector<std::uint32_t>& output, bool optimize) {
    OptimizerState& s = optimizerState;
    s.shader = &shader;
    s.output = &output;
    s.resultStates.assign(shader.results.size(), OptimizerResult {});
    s.dependencyCounts.assign(shader.inDegrees.begin(), shader.inDegrees.end());
    s.userCounts.assign(shader.outDegrees.begin(), shader.outDegrees.end());
    output.assign(shader.words, shader.words + shader.wordCount);

    for (std::uint32_t c = 0; c < constantCount; c++) {
        const SpirvSpecConstant& constant = constants[c];
        // A constant the shader does not declare is skipped without an error.
        if (constant.specId >= shader.specializations.size() || shader.specializations[constant.specId].constantIndex == spirvNone) {
            continue;
        }
        const SpirvSpecialization& specialization = shader.specializations[constant.specId];
        std::uint32_t* w = s.at(specialization.constantIndex);
        const std::uint32_t opcode = w[0] & 0xFFFFu;
        const std::uint32_t count = w[0] >> 16;
        // Only OpSpecConstant can be patched; boolean specialization constants have other opcodes
        // and fail here. So does a second value for the same id, because the first has already
        // turned the instruction into OpConstant.
        if (opcode != spirv_ops::SpecConstant) {
            std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (count < 4) {
            std::fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // Three words hold the opcode, type and result id, and the rest are the literal: one value
        // for a 32-bit constant of four words, two for a 64-bit one of five.
        if (constant.values.size() != count - 3) {
            std::fprintf(stderr, "Optimization error. Value count for specialization constant %u differs from the expected size.\n",
                constant.specId);
            return false;
        }
        w[0] = (count << 16) | spirv_ops::Constant;
        for (std::uint32_t k = 0; k < constant.values.size(); k++) {
            w[3 + k] = constant.values[k];
        }
        // SpecId may decorate only specialization constants, and this one is now an ordinary
        // constant.
        s.erase(specialization.decorationIndex);
    }

    if (optimize) {
        if (!foldInstructions(s)) {
            return false;
        }
        for (const std::uint32_t decoration : shader.decorations) {
            if (s.erased(decoration)) {
                continue;
            }
            // Word 1 names the decorated id. A decoration must not outlive its target, or it would
            // name an id that is no longer defined.
            const std::uint32_t target = s.definition(s.at(decoration)[1]);
            if (target != spirvNone && s.erased(target)) {
                s.erase(decoration);
            }
        }
    }
    // Runs again after folding, because a block erased later in the order may have been the parent
    // of a phi already visited.
    for (const std::uint32_t phi : shader.phis) {
        if (!s.erased(phi) && !resolvePhi(phi)) {
            return false;
        }
    }

    // Pack: the header stays, the live instructions close up behind it.
    std::uint32_t write = 5;
    // Reads use the original word index but the current word count, so words cut from shortened
    // instructions are dropped. The write position cannot pass the read position, which makes the
    // forward copy within one buffer work: if words 5 and 6 were erased, a three-word instruction
    // at 7 moves to 5 and the next write is at 8.
    for (std::uint32_t i = 0; i < shader.instructions.size(); i++) {
        if (s.erased(i)) {
            continue;
        }
        const std::uint32_t opcode = s.opcode(i);
        // Debug text is left out when optimizing, which also removes names that refer to erased
        // ids.
        if (optimize && (opcode == spirv_ops::Source || opcode == spirv_ops::Name || opcode == spirv_ops::MemberName)) {
            continue;
        }
        const std::uint32_t read = shader.instructions[i].wordIndex;
        const std::uint32_t count = s.wordCount(i);
        for (std::uint32_t k = 0; k < count; k++) {
            output[write + k] = output[read + k];
        }
        write += count;
    }
    output.resize(std::min<std::size_t>(write, output.size()));
    return true;
}

} // namespace Ostrel
