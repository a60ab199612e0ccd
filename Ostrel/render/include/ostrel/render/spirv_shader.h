#pragma once
// A parsed SPIR-V module for the specialiser: every instruction and result
// id indexed, the specialisation constants by SpecId, and the instructions
// ordered by their dependencies.
//
// The module is parsed once (the raster shader cache's setup) and then only
// read, by any number of threads. Only the instructions the raster modules
// use are accepted; anything else fails the parse with a message on the
// standard error stream. The words are not copied: they must outlive the
// record.
//
// An edge A -> B means that B depends on A: B's result type, each id
// operand of B, each parent label of a phi B, and from a branch or merge
// instruction A to each label it names.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ostrel {

// "No index" and "no id" in every table of the specialiser.
inline constexpr std::uint32_t spirvNone = 0xFFFFFFFFu;

// Where an instruction's id operands lie: from word `first` on, `count` of
// them (spirvAllOperands: up to the end of the instruction), `stride` words
// apart; the operand at position `literal` (spirvNone: none) is a literal
// that is skipped, one word, or a string's words when `literalIsString`.
inline constexpr std::uint32_t spirvAllOperands = 0xFFFFFFFFu;
struct SpirvOperandLayout {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t stride = 1;
    std::uint32_t literal = spirvNone;
    bool literalIsString = false;
};
SpirvOperandLayout spirvOperandLayout(std::uint32_t opcode);

// Calls visit(word index) for each id operand of the instruction starting
// at words[0] with `wordCount` words.
template <typename Visit>
void forEachSpirvIdOperand(const std::uint32_t* words, std::uint32_t wordCount, Visit&& visit);

// The opcode's name as the SPIR-V grammar gives it, or "Unknown".
const char* spirvOpcodeName(std::uint32_t opcode);
// Whether the instructions the specialiser accepts include the opcode.
bool spirvOpcodeSupported(std::uint32_t opcode);
// Whether instructions of the opcode have a result id and a result type.
void spirvResultAndType(std::uint32_t opcode, bool& hasResult, bool& hasResultType);

struct SpirvInstruction {
    std::uint32_t wordIndex = 0;
    std::uint32_t firstEdge = spirvNone;
};

struct SpirvEdge {
    std::uint32_t target = spirvNone;
    std::uint32_t nextEdge = spirvNone;
};

struct SpirvSpecialization {
    std::uint32_t constantIndex = spirvNone;
    std::uint32_t decorationIndex = spirvNone;
};

class SpirvShader {
public:
    // Empties the record, keeps `words` and runs parseWords,
    // processInstructions and sortInstructions, stopping at the first
    // failure (the record is then partly filled). True when all succeed.
    bool parse(const std::uint32_t* words, std::size_t byteSize);

    bool parseWords(std::size_t byteSize);
    bool processInstructions();
    bool sortInstructions();

    std::uint32_t opcodeOf(std::uint32_t instruction) const { return words[instructions[instruction].wordIndex] & 0xFFFFu; }
    std::uint32_t wordCountOf(std::uint32_t instruction) const { return words[instructions[instruction].wordIndex] >> 16; }

    const std::uint32_t* words = nullptr;
    std::uint32_t wordCount = 0;
    std::vector<SpirvInstruction> instructions;
    // Per id below the bound: the index of the defining instruction.
    std::vector<std::uint32_t> results;
    // Per SpecId; undeclared entries are {none, none}.
    std::vector<SpirvSpecialization> specializations;
    std::vector<std::uint32_t> decorations;
    std::vector<std::uint32_t> phis;
    std::vector<SpirvEdge> edges;
    std::vector<std::uint32_t> inDegrees;
    std::vector<std::uint32_t> outDegrees;
    // Instruction indices sorted by (dependency level, index).
    std::vector<std::uint32_t> order;
    // The first 32-bit integer constant's result id, which a folded switch
    // takes as its selector.
    std::uint32_t switchConstant = spirvNone;

private:
    void addEdge(std::uint32_t from, std::uint32_t to);
    bool hasSwitch = false;
};

template <typename Visit>
void forEachSpirvIdOperand(const std::uint32_t* words, std::uint32_t wordCount, Visit&& visit) {
    const SpirvOperandLayout layout = spirvOperandLayout(words[0] & 0xFFFFu);
    if (layout.count == 0) {
        return;
    }
    std::uint32_t w = layout.first;
    for (std::uint32_t position = 0; w < wordCount && (layout.count == spirvAllOperands || position < layout.count); position++) {
        if (position == layout.literal) {
            if (layout.literalIsString) {
                // (byte length + 4) / 4 words: the string and its terminator.
                const char* text = reinterpret_cast<const char*>(words + w);
                std::uint32_t length = 0;
                const std::uint32_t maxBytes = (wordCount - w) * 4;
                while (length < maxBytes && text[length] != '\0') {
                    length++;
                }
                w += (length + 4) / 4;
            } else {
                w += 1;
            }
            continue;
        }
        visit(w);
        w += layout.stride;
    }
}

} // namespace Ostrel
