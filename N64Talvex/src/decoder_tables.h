#pragma once
// What the decoder knows of each instruction identity: its mnemonic, how its
// operands are written and its properties (from instructions.inc).

#include "n64talvex/decoder.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace N64Talvex {

// How an instruction's operands are written in its text form.
enum class OperandFormat : std::uint8_t {
    None,         // no operands
    Word,         // the raw word (invalid)
    DST,          // rd, rs, rt
    DTS,          // rd, rt, rs (variable shifts)
    DTShift,      // rd, rt, sa
    DS,           // rd, rs
    DT,           // rd, rt
    D,            // rd
    S,            // rs
    ST,           // rs, rt
    ZeroST,       // $zero, rs, rt (divisions, as assemblers write them)
    STCode,       // rs, rt[, code] (traps)
    Jalr,         // rs, or rd, rs when rd is not $ra
    SyscallCode,  // [code]
    BreakCode,    // [code[, code]]
    TSSigned,     // rt, rs, signed immediate
    TSUnsigned,   // rt, rs, unsigned immediate
    TUnsigned,    // rt, unsigned immediate
    SSigned,      // rs, signed immediate
    TMemory,      // rt, offset(rs)
    FtMemory,     // ft, offset(rs)
    CopMemory,    // coprocessor register rt, offset(rs)
    OpMemory,     // operation code rt, offset(rs) (cache, pref)
    STBranch,     // rs, rt, target
    SBranch,      // rs, target
    Target,       // target
    TCopRegister, // rt, coprocessor register rd
    TFs,          // rt, fs
    FdFsFt,       // fd, fs, ft
    FdFs,         // fd, fs
    FsFt,         // fs, ft
};

enum class InstrProperty : std::uint8_t {
    None = 0,
    Branch = 1,
    Jump = 2,
    WritesRd = 4,
    WritesRt = 8,
};

struct InstructionInfo {
    std::string_view mnemonic;
    OperandFormat format;
    InstrProperty properties;
};

inline constexpr std::array instruction_info {
#define N64TALVEX_INSTRUCTION(id, mnemonic, format, properties)                                                                            \
    InstructionInfo {mnemonic, OperandFormat::format, InstrProperty::properties},
#include "n64talvex/instructions.inc"
#undef N64TALVEX_INSTRUCTION
};
static_assert(instruction_info.size() == static_cast<std::size_t>(InstrId::count));

inline bool has_property(InstrId id, InstrProperty property) {
    const auto index = static_cast<std::size_t>(id);
    return index < instruction_info.size() &&
        (static_cast<std::uint8_t>(instruction_info[index].properties) & static_cast<std::uint8_t>(property)) != 0;
}

inline OperandFormat operand_format(InstrId id) {
    const auto index = static_cast<std::size_t>(id);
    return index < instruction_info.size() ? instruction_info[index].format : OperandFormat::Word;
}

} // namespace N64Talvex
